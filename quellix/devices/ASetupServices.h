#pragma once

// What the setups and the setup database need of the engine above them: status broadcasts, the
// preferences (service flags, job folder, saving), the print-file header scan and the job
// database. The engine installs its implementation when it starts and removes it when it stops;
// with nothing installed every call answers "none" (no broadcast, nothing saved, no jobs), so the
// devices layer works on its own in tests and tools.
//
// Calls come from the host's thread and from the hot-folder watcher threads: an implementation
// must be safe to call from both.

#include "vxutil/AString.h"
#include "win/WinTypes.h"

#include <cstdint>
#include <memory>

class APollSizeRequest;

class ASetupServices
{
  public:
    // Size of the driver-settings record the header scan fills.
    static constexpr int kDriverSettingsSize = 748;
    // AddJob's answer for a file the job database refused.
    static constexpr int kRefused = 2;

    virtual ~ASetupServices() = default;

    // Posts a status broadcast (message type, wParam, lParam; toClients: also to the clients of
    // the production server).
    virtual void Broadcast(unsigned type, uint32_t wParam, uint32_t lParam, int toClients) = 0;
    // Saves the preferences file (with the setup table); 1 on success.
    virtual int SavePreferences() = 0;
    // The service flag word of this run (0 without preferences).
    virtual uint16_t ServiceFlags() const = 0;
    // The preferences' job folder (Windows form; empty without preferences).
    virtual AString JobRootFolder() const = 0;
    // Scans a print file dropped into a hot folder (it may be renamed: `path` follows) and fills
    // `settings` (kDriverSettingsSize bytes, cleared by the caller). Returns the scan's result
    // (10: the file was empty and has been deleted; 1 and 3: `settings` holds driver settings).
    virtual int ScanPrintFile(AString& path, uint8_t* settings) = 0;
    // The number of jobs of the named setup (compared without case) whose status has a bit of
    // `mask`.
    virtual int CountJobs(const AString& setupName, int mask) = 0;
    // Whether a job of the named setup claims the file (its job file, previews or companions).
    virtual int JobClaimsFile(const AString& setupName, const AString& path) = 0;
    // Hands an admitted file to the job database (a file no longer there gives no job and no
    // error: a file whose writer was seen closing it comes without a look of its own). 1 when it
    // was taken (it leaves the pending list), 0 while there is no job database to take it (it
    // stays pending), kRefused when the job database refused it and said why (it leaves the
    // pending list and is not offered again until it changes).
    virtual int AddJob(const AString& path, const AString& setupName, const uint8_t* settings) = 0;
    // The preferences' ICC profile folder (Windows form; empty without preferences).
    virtual AString IccProfileFolder() const { return AString(); }
    // The program's folder (Windows form; empty when unknown), where the angled-screen spot index
    // file lives.
    virtual AString ApplFolder() const { return AString(); }
    // The host's main window (0: none), handed to cutter drivers.
    virtual std::uintptr_t HostWindow() const { return 0; }
    // Identifies a file ahead of its intake on the calling thread (a watcher's, for a file it saw
    // closed); what it gives goes with the file to AddPreparedJob. Null: nothing prepared.
    virtual std::shared_ptr<void> PrepareFile(const AString&) { return nullptr; }
    // AddJob with what PrepareFile gave for the file (the job database uses it while the file is
    // unchanged).
    virtual int AddPreparedJob(const AString& path, const AString& setupName, const uint8_t* settings,
                               const std::shared_ptr<void>&)
    {
        return AddJob(path, setupName, settings);
    }
    // The preferences' printer INF file and printer configuration file (Windows form; empty
    // without preferences).
    virtual AString PrinterInfFile() const { return AString(); }
    virtual AString PrinterCfgFile() const { return AString(); }
    // The computer name taken at start (empty when unknown).
    virtual AString ComputerName() const { return AString(); }
    // The installation folder, the parent of the program's folder (Windows form).
    virtual AString ApplParentFolder() const { return AString(); }
    // The hot-folder sharing library loaded at start (null: none).
    virtual HMODULE SharingLibrary() const { return nullptr; }
    // Hands a queued size poll to the engine's poll-size manager, which lists it and starts its
    // cutter command thread; on success the manager owns the request (and its port) and `request`
    // is null. 0 while there is no manager: the caller keeps the request.
    virtual int HandOffPollSize(std::unique_ptr<APollSizeRequest>& request)
    {
        (void)request;
        return 0;
    }
};

// Installs the engine's services (null: back to "none"). Not owned.
void vxInstallSetupServices(ASetupServices* services);
// The installed services, or an object that answers "none" to everything; never null.
ASetupServices& vxSetupServices();
