#pragma once

// The setup database: owns every output setup in a circular, doubly linked ring, numbers them,
// finds them by id and name, makes the right kind from a common record, deletes them (a busy one
// when its output has ended), lets one setup at a time be active on a port, stores the ring in the
// setup table of the preferences file, and watches the setups' job folders.
//
// Threads: the host's thread changes the ring; other threads may look setups up. The ring lock
// (recursive) guards the links, the head and the count. Each hot-folder watcher thread is given
// its setups when it starts and never walks the ring; watchers are stopped cooperatively (a stop
// event, then a join) before any setup is unlinked or destroyed, so a watcher never sees a setup
// go away under it, and a setup's scan flag is never left set.

#include "quellix/devices/ASetup.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"
#include "win/WinHandle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ASetupDatabase : public ARoot
{
  public:
    static constexpr int16_t kTableVersion = 1;
    static constexpr uint16_t kFirstId = 101;
    static constexpr int kSetupsPerWatcher = 64;
    // Service flag bits the database reads.
    static constexpr uint16_t kServiceCreateFolders = 0x002;
    static constexpr uint16_t kServiceWatchFolders = 0x400;

    ASetupDatabase();
    ~ASetupDatabase() override;
    ASetupDatabase(const ASetupDatabase&) = delete;
    ASetupDatabase& operator=(const ASetupDatabase&) = delete;

    // The setup table: version, printer count, stored count, then type and body of each setup
    // whose setupState is 2. Reading appends the stored setups to the ring; an entry of a type
    // no kind has ends the reading with an archive failure, keeping the setups read before it.
    int vextoSerialize(AArchive& ar) override;
    virtual int CreateJobFolder(AString folder);

    // Creates and registers a setup (the existing one when a setup has that name, compared
    // without case); null for an unknown type.
    ASetup* AddSetup(const ASetupCommonRec* record);
    ASetup* GetSetup(unsigned short id) const;
    // Exactly that name (case counts).
    ASetup* GetSetup(const char* name) const;
    ASetup* GetSetupHead() const;
    int GetCount() const;
    // The setups in ring order (a snapshot of the pointers).
    std::vector<ASetup*> GetSetups() const;

    int DeleteSetup(const char* name);
    int DeleteSetup(ASetup* setup, int force);
    void DeleteAllSetups();
    int RemoveJobFolder(const char* name);

    int GetNumberOfJobs(const char* name, int mask) const;
    int GetNumberOfSetups(int mask) const;

    int SetActiveSetup(const char* name, int force);
    int DisableActiveSetup(const char* name);
    int SetupChose(const char* name);

    // The periodic check of the setups: each takes in its complete pending files, sends its
    // deferred broadcast and is deleted when marked; then further passes take the files named
    // meanwhile while passes take any, for at most kIntakePassesMs since the check began.
    int CheckStatus();
    static constexpr int kIntakePassesMs = 100;
    static constexpr int kBurstGapMs = 5;
    void RefreshHotFolder();
    int NotifyFolder(int initial);
    void TerminateNotifyThread();
    // Watcher threads now running.
    int GetWatcherCount() const;
    // The number of setups each running watcher was given, in start order.
    std::vector<int> GetWatchedFolderCounts() const;

    int CopyFilesToNewFolder(AString from, AString to);
    void SetSetupInstallMode(int mode) { m_installMode = mode; }
    int GetSetupInstallMode() const { return m_installMode; }
    uint16_t GetCurrentCheckId() const { return m_currentCheckId; }

    // Shares and printer files (ASetupShares.cpp).
    // Folder bits of the service flag word: folder shares, printer shares.
    static constexpr uint16_t kServiceShareFolders = 0x004;
    static constexpr uint16_t kServiceSharePrinters = 0x008;
    // NetShareFunc modes.
    static constexpr int kShareFolder = 0x1;
    static constexpr int kSharePrinter = 0x2;
    static constexpr int kShareExists = 0x4;
    static constexpr int kShareRemove = 0x8;

    // Shares the setup's job folder through the sharing library on a thread of its own (joined by
    // JoinShareThreads); 0 for a null setup, else 1.
    int ShareFolder(ASetup* setup);
    // Withdraws that share at once, then takes one waiting message of the calling thread (an
    // "AppleTalk Event" is dropped, any other dispatched); 1.
    int UnShareFolder(ASetup* setup);
    int ShareFolders();
    int UnShareToMac();
    // Waits for every sharing thread to end (before the sharing library is unloaded).
    void JoinShareThreads();
    // Network shares (Samba user shares; mode 0x2 shares the printer's print queue); 1 on success
    // (mode 0x4: the share exists), else 0.
    int NetShareFunc(ASetup* setup, const char* name, int mode);
    int AddSharePrinter(ASetup*) { return 1; }
    int DeleteSharePrinter(ASetup*) { return 1; }
    int CheckCreateShareName(AString*) { return 1; }
    // 1 when a setup of the ring has that job folder (share name), compared without case.
    int IsFolderUsedByOtherSetup(AString folder) const;
    int IsShareUsedByOtherSetup(AString share) const;
    // A folder name no setup uses (the last component of `path`, renamed while a setup's folder
    // is exactly the path); 1.
    int CreateDefaultFolderName(AString* path) const;
    // "X" -> "X_1", "X_n" -> "X_<n+1>"; with `limit`, cut to 12 characters before the underscore.
    static int CreateNewName(AString* name, int limit);
    // Rewrite the printer INF file (1 when rewritten) and the printer configuration file (1 when
    // written); each writes a new file beside the old one and renames it over.
    int ChangeInf();
    int ChangeCfg();
    // Makes the setup's print queue: the setup's PPD from the installation's "PPD" folder, a port
    // of the "Hot Folder" backend naming the job folder, shared under the printer share name.
    void InstallAdobePSDriver(ASetup* setup);

  private:
    int insertSetup(ASetup* setup);
    void unlinkSetup(ASetup* setup);
    void assignId(ASetup* setup);
    int disableSetup(ASetup* setup);
    void watcherLoop(std::vector<ASetup*> setups, HANDLE stop);

    mutable std::recursive_mutex m_ringLock; // guards m_head, m_count and the setups' links
    ASetup* m_head = nullptr;
    int m_count = 0;
    int m_installMode = 0;
    uint16_t m_currentCheckId = 0;

    // Watchers: started and stopped on the host's thread only.
    struct AShareThread {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::mutex m_shareLock; // guards m_shareThreads
    std::vector<std::unique_ptr<AShareThread>> m_shareThreads;

    std::vector<HANDLE> m_watchers;
    std::vector<int> m_watcherFolders;
    HANDLE m_stopWatchers = nullptr;
};

// The running core's setup database (null before start-up and after shut-down).
extern ASetupDatabase* gCoreSetupDB;
ASetupDatabase* GetSetupDatabase();
