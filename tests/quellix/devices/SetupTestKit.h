// Services that record what the setups ask of the engine, for the setup and setup-database tests.
#pragma once

#include "quellix/devices/ASetupServices.h"
#include "win/WinFile.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxtest
{

// One Broadcast call as the setups made it. The defaulted equality lets a test compare a whole
// vector of them, order included, with an expected list.
struct SentBroadcast {
    unsigned type;
    uint32_t wParam;
    uint32_t lParam;
    int toClients;
    bool operator==(const SentBroadcast&) const = default;
};

class RecordingServices : public ASetupServices
{
  public:
    // Installs itself as the setup services for its own lifetime. The destructor installs null
    // rather than whatever was there before, so two of these must not overlap.
    RecordingServices() { vxInstallSetupServices(this); }
    ~RecordingServices() override { vxInstallSetupServices(nullptr); }

    void Broadcast(unsigned type, uint32_t wParam, uint32_t lParam, int toClients) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        broadcasts.push_back({type, wParam, lParam, toClients});
    }
    int SavePreferences() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++saves;
        return 1;
    }
    uint16_t ServiceFlags() const override { return flags; }
    AString JobRootFolder() const override { return jobRoot; }
    int ScanPrintFile(AString& path, uint8_t* settings) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        scanned.push_back(path.str());
        // Marks the settings block so a test can tell that it was handed on; the other bytes stay
        // as the caller left them.
        settings[0] = 0x5A;
        return scanResult;
    }
    int CountJobs(const AString&, int) override { return 0; }
    int JobClaimsFile(const AString&, const AString& path) override
    {
        // The empty check matters: find("") matches every path, so the default would claim each
        // file.
        return !claimed.empty() && path.str().find(claimed) != std::string::npos;
    }
    int AddJob(const AString& path, const AString& setupName, const uint8_t* settings) override
    {
        // The callback is copied under the lock but run after its release. It may call back into
        // these services, and the mutex is not recursive.
        std::function<void()> then;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // A file handed over with settings reads "Name|path|settings"; without them the last
            // part is missing.
            added.push_back(setupName.str() + "|" + path.str() + (settings ? "|settings" : ""));
            if (takeJobs && removeOnAdd)
                DeleteFile(path.c_str()); // the job database moves an admitted file away
            then = onAdd;
        }
        if (then)
            then(); // what happens meanwhile (files named by the watcher, ...)
        // Read after the callback has run, so onAdd can still change the answer for this very
        // file.
        return takeJobs;
    }

    // With `prepare`, each file named gets a prepared object carrying its path.
    std::shared_ptr<void> PrepareFile(const AString& path) override
    {
        if (!prepare)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_lock);
        preparedPaths.push_back(path.str());
        return std::make_shared<std::string>(path.str());
    }
    int AddPreparedJob(const AString& path, const AString& setupName, const uint8_t* settings,
                       const std::shared_ptr<void>& prepared) override
    {
        {
            // The lock ends with this block because AddJob takes it again. The prepared object
            // must be the non-null string PrepareFile made; the cast relies on that.
            std::lock_guard<std::mutex> lock(m_lock);
            handedPrepared.push_back(*static_cast<const std::string*>(prepared.get()));
        }
        return AddJob(path, setupName, settings);
    }

    std::vector<SentBroadcast> takeBroadcasts()
    {
        // Swapping empties the list, so each call returns only what came since the last one.
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<SentBroadcast> out;
        out.swap(broadcasts);
        return out;
    }

    uint16_t flags = 0;
    AString jobRoot;
    int scanResult = 0;
    std::string claimed;
    int takeJobs = 1;
    bool removeOnAdd = false;
    int saves = 0;
    std::vector<SentBroadcast> broadcasts;
    std::vector<std::string> scanned;
    std::vector<std::string> added;
    std::function<void()> onAdd; // called after each file handed over, without the lock
    bool prepare = false;
    std::vector<std::string> preparedPaths;  // files PrepareFile was asked for
    std::vector<std::string> handedPrepared; // what AddPreparedJob was handed

  private:
    std::mutex m_lock;
};

} // namespace vxtest
