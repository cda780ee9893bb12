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

#include <cstdint>
#include <mutex>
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

    // The shares and the printer INF and configuration files. Until the sharing service and the
    // printer files are built these change nothing and succeed.
    int ShareFolder(const AString& folder, const AString& share);
    int UnShareFolder(const AString& folder);
    int ShareFolders();
    int UnShareToMac();
    int ChangeInf();
    int ChangeCfg();

    // Unique names (ASetupShares.cpp). 1 when any setup of the ring (the one being edited too)
    // has that job folder, or that share name, compared without regard to case; else 0.
    int IsFolderUsedByOtherSetup(AString folder);
    int IsShareUsedByOtherSetup(AString share);
    // The next name of a series: "_1" appended to a name without an underscore, else the number
    // after the last underscore (no number counts as 0) plus one. With `limit` the part before
    // the last underscore is cut so that the whole name has at most 12 characters. 1.
    int CreateNewName(AString* name, int limit);
    // Makes a share name valid: 1, the name as it is.
    int CheckCreateShareName(AString* name);
    // Installs a printer queue that prints into the setup's job folder; grown by the share and
    // spooler work, until then it installs nothing and returns 0.
    int InstallAdobePSDriver(ASetup* setup);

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
    std::vector<HANDLE> m_watchers;
    std::vector<int> m_watcherFolders;
    HANDLE m_stopWatchers = nullptr;
};

// The running core's setup database (null before start-up and after shut-down).
extern ASetupDatabase* gCoreSetupDB;
ASetupDatabase* GetSetupDatabase();
