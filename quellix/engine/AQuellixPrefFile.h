// The production core's preferences and the file that keeps them, "SETTINGS.PRF".
//
// The file is a compound file holding, in this order: the stream "PMHeader" (8 bytes), the
// stream "PM Preference" (the settings, plain archive encoding), the storage "Setup Database"
// with the stream "SetupTable" and the storage "Job Database" with the stream "JobTable". The two
// tables belong to the setup and job databases; they plug in through APrefTableHandler, and until
// one is registered an empty table is written.
//
// Threads: loading, saving and changing the preferences happen on the host's thread, while worker
// threads read them. Readers take an immutable snapshot (GetPreferences); a change edits a copy
// outside the snapshot lock and publishes it under that lock, so a reader never sees a string
// being replaced and an edit may itself read the preferences (construct records, for instance).
#pragma once

#include "vxutil/AString.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AArchive;
class IStorage;

struct _QuellixPreferences {
    static constexpr int kDeviceIdSize = 3072;
    static constexpr int16_t kVersion = 3;

    AString databaseName;
    AString cpsiLogFile;
    AString logFile;
    AString jobFolder;
    AString archiveFolder;
    AString tempFolder;
    AString colorTableFolder;
    AString crdFolder;
    AString screenSpotIndexFile;
    AString printersCfgFile;
    AString printersInfFile;
    AString cmykProfileFolder;
    AString rgbProfileFolder;
    AString grayProfileFolder;
    AString densityFolder;
    AString iccProfileFolder;
    uint8_t deviceId[kDeviceIdSize] = {}; // run-time only, never stored
    int32_t prefValue1 = 0;
    int16_t version = kVersion;
    int16_t jobDbFlag1 = 0;
    int16_t jobDbFlag2 = 1;
    int16_t setupInstallMode = 3;
    int16_t serviceFlags = -1;
    int16_t prefValue2 = 1023;
    int16_t unitType = 4;
    int16_t prefValue3 = 0;
    int16_t threadPriority = 1;
    int16_t defaultDoneMode = 1;
    int16_t fileTypeFlags = -1;
    int16_t defaultRipFlags = 0;
    int16_t ripThreadLimit = 1;
    int16_t archiveFlags = 64;
    uint8_t prefBlock[64] = {};
    int32_t bandHeight = 0;
    // Non-zero: intake makes a job's preview at once (print-ready files excepted). Run-time only,
    // never stored (the stream's layout has no room for it); the host sets it.
    int16_t previewAtIntake = 0;
};

// The "PM Preference" stream. Writing always writes version 3; reading keeps the stored version,
// takes tempFolder from version 2 on and bandHeight from version 3 on, and drops the stored
// service and file-type flags (the values of this run stay).
void vxWritePreferenceStream(AArchive& ar, const _QuellixPreferences& prefs);
void vxReadPreferenceStream(AArchive& ar, _QuellixPreferences& prefs);

// A table kept inside the preferences file (the setup table, the job table). The preferences file
// hands it its mode after loading and lets it write or read its own stream.
class APrefTableHandler
{
  public:
    virtual ~APrefTableHandler() = default;
    // The mode the preferences give the table: the job database mode (1, 2 or 4) for the job
    // table, the setup install mode for the setup table.
    virtual void SetPrefMode(int mode) = 0;
    virtual void StoreTable(AArchive& ar) = 0;
    // Throws (an archive failure) when the stream is damaged.
    virtual void LoadTable(AArchive& ar) = 0;
};

class AQuellixPrefFile
{
  public:
    static constexpr const char* kFileName = "SETTINGS.PRF";
    static constexpr const char* kOldFileName = "rzs.dat";
    static constexpr const char* kBadSuffix = ".bad";
    // Bits of the service flag word and the file-type flag word a run starts with.
    static constexpr uint16_t kServiceCommServer = 0x100; // the communication server runs
    static constexpr uint16_t kAllFileTypes = 0xFFFF;     // every job file type is enabled

    // The flag words of this run and the host's device record (kDeviceIdSize bytes, or null).
    AQuellixPrefFile(uint16_t serviceFlags, uint16_t fileTypeFlags, const void* deviceRecord);
    // A copy takes the header, the preferences and the file name; never an open storage or the
    // table handlers.
    AQuellixPrefFile(const AQuellixPrefFile& other);
    AQuellixPrefFile& operator=(const AQuellixPrefFile& other);
    ~AQuellixPrefFile();

    // Reads the file; when it cannot be read, keeps it aside under the first free name of
    // "SETTINGS.PRF.bad", "SETTINGS.PRF.bad.1" to "SETTINGS.PRF.bad.<kMaxKeptAside>" (earlier ones
    // are never replaced) and writes a new file with the preferences it holds then (see
    // LoadPrefFile); when it cannot be moved aside (no free name, or the move fails), nothing is
    // written and the reason is kept (GetLastErrorText). Then creates the preference folders.
    // Returns 1 when the file was read or the new one written, else 0.
    int Load();
    // 1 when the file was read, else 0 with the reason kept (GetLastErrorText). When the
    // preference stream was read whole but a table after it is damaged, the preferences read stay
    // (nothing readable is thrown away) and the file counts as unreadable; a preference stream
    // that cannot be read whole leaves the preferences as they were.
    int LoadPrefFile();
    // Writes the whole file beside the old one and renames it over; 1 on success, else 0 (the old
    // file is then untouched) with the reason kept (GetLastErrorText). Never throws.
    int SavePrefFile();
    // The same file, built now, written by a thread of its own: returns once the content is
    // taken (1), or 0 when it could not be built. It does not wait for a save still being
    // written: the new content waits behind it, and replaces content handed over before it that
    // the thread has not begun to write (the newer holds all the older held). Saves reach the
    // disk in order and the file ends with the last content; SavePrefFile waits for them first,
    // and so does the destructor.
    int SavePrefFileInBackground();
    // Waits until no save is on its way; 0 when the last one written in the background failed.
    int WaitForBackgroundSave();
    // True once (then cleared) when the last background save has failed: the caller saves again.
    bool TakeBackgroundSaveFailure();

    // Why the last LoadPrefFile, Load or SavePrefFile failed (a full disk, a permission error, a
    // damaged stream, ...), for the host to show and log; empty after one that succeeded. When
    // Load could not read the file, why and under which name the old file was kept stay here,
    // through the saves that follow, until the host takes them (TakeLoadNotice).
    AString GetLastErrorText() const;
    // Why the last Load could not read the file and where the old file was kept (empty when it was
    // read); cleared by the call: the host has it then.
    AString TakeLoadNotice();
    bool HasLoadNotice() const;
    // The host path the unreadable file was kept under by the last Load (empty when none).
    std::string GetKeptFileName() const;
    // The error number the engine broadcasts when the file could not be read.
    static constexpr int kErrUnreadable = -34;

    // The highest N of the kept-aside names "SETTINGS.PRF.bad.N".
    static constexpr int kMaxKeptAside = 99;

    // An immutable snapshot of the preferences, safe to hold on any thread.
    std::shared_ptr<const _QuellixPreferences> GetPreferences() const;
    // Does nothing (kept for callers of the exported interface).
    void SetPreferences(const _QuellixPreferences&) {}
    // Changes the preferences: `change` edits a copy that is then published as a whole. The edit
    // runs without the snapshot lock, so it may read the preferences (GetPreferences, record
    // constructors); changes are serialised, so it must not call ChangePreferences itself.
    void ChangePreferences(const std::function<void(_QuellixPreferences&)>& change);

    // The job database mode that the preferences give (SetDBsPref): 4 when jobDbFlag1 is set (it
    // is cleared first when databaseName is empty), else 2 when jobDbFlag2 is set, else 1.
    // Hands the modes to the registered table handlers.
    int SetDBsPref();

    // Registers the handlers of the two tables (not owned; null returns to the empty table).
    void SetSetupTableHandler(APrefTableHandler* handler) { m_setupTable = handler; }
    void SetJobTableHandler(APrefTableHandler* handler) { m_jobTable = handler; }

    // Fills the preferences with their defaults (folders under the program's folder).
    void DefaultPreferences();

    // Creates every folder along a Windows-style path (up to each backslash, then the whole
    // path). Failures are ignored; a path without a backslash creates nothing.
    static void CreateFolders(const AString& path);

    const AString& GetFileName() const { return m_fileName; }
    int IsModified() const { return m_modified; }
    void SetModified(int modified = 1) { m_modified = modified; }
    const uint8_t* GetHeader() const { return m_header; }
    int16_t GetHeaderValue() const { return m_headerValue; }
    int16_t GetHeaderVersion() const { return m_headerVersion; }

    // Reads the header, the preferences and the tables from an open root storage. A missing
    // preference stream, table storage or table stream is skipped; a damaged one throws (an
    // archive failure); the preferences read before the failure stay (a damaged preference stream
    // itself leaves them as they were).
    void LoadFromStorage(IStorage* root);
    // Writes the header, the preferences and the tables into a root storage and commits it;
    // throws on failure.
    void SaveToStorage(IStorage* root);
    // The whole file as it would be saved now: a compound file built in memory.
    std::vector<uint8_t> BuildFileImage();

  private:
    void saverLoop();
    void stopSaver();
    void setSnapshot(std::shared_ptr<const _QuellixPreferences> prefs);
    void setLastError(const AString& text);

    int m_modified = 0;
    uint8_t m_header[4] = {4, 8, 5, 0x20};
    int16_t m_headerValue = 1;
    int16_t m_headerVersion = 1;
    AString m_fileName;
    APrefTableHandler* m_setupTable = nullptr;
    APrefTableHandler* m_jobTable = nullptr;
    // The stored bytes of a table that no handler read: written back unchanged on save, so a
    // table stored by an earlier run is not lost while its database is not there to read it.
    std::vector<uint8_t> m_setupTableBytes;
    std::vector<uint8_t> m_jobTableBytes;

    std::mutex m_changeLock;        // one change (copy, edit, publish) at a time
    mutable std::mutex m_prefsLock; // guards m_prefs (the pointer, not the record it points to)
    std::shared_ptr<const _QuellixPreferences> m_prefs;
    mutable std::mutex m_errorLock; // guards m_lastError, m_loadNotice and m_keptFile
    AString m_lastError;
    AString m_loadNotice;
    std::string m_keptFile;

    // The background save: the file's bytes and where they go, handed to the saver thread.
    std::mutex m_saverLock; // guards the members below up to m_saverStop
    std::condition_variable m_saverCv;
    std::vector<uint8_t> m_saverBytes;
    std::string m_saverTarget;
    AString m_saverName;
    bool m_saverBusy = false;    // handed over and not yet written
    bool m_saverWaiting = false; // m_saverBytes hold content the thread has not taken yet
    bool m_saverFailed = false;
    bool m_saverStop = false;
    std::thread m_saver;
};

// The preferences object of the running core (null before start-up and after shut-down).
extern AQuellixPrefFile* gCorePref;
AQuellixPrefFile* GetCorePref();
// The default number of RIP slots: 2 on a machine with at least 2 processors and at least 0x10000
// bytes of memory (bytes, not megabytes: the old test, kept as it was), else 1.
int16_t vxRipThreadLimitFor(unsigned processors, uint64_t physicalMemoryBytes);
// A snapshot of the running core's preferences, or null when there is none.
std::shared_ptr<const _QuellixPreferences> GetCorePreferences();
// The folder of the running program (Windows form, no trailing backslash).
AString PMGetApplDir();
// The installation folder: the parent of the program's folder, PMGetApplDir() up to its last
// backslash (empty without one). The driver libraries are in its "OutputDrivers".
AString PMGetApplParentDir();
// The folder of the settings file: PMGetApplParentDir(), or the folder set with vxSetPrefParentDir.
AString vxPrefParentDir();
// Copies the colour profiles the program ships (its folder's "ICCProfile": the "RGB", "CMYK" and
// "Gray" input profiles, one folder per printer, and the files beside them) into the profile
// folders of `prefs` where a file of that name is missing, so that a home of its own starts with
// them. Links and other than regular files are not copied; a file that cannot be copied is named
// on standard error. Nothing happens when the folders are the program's own.
void vxProvideShippedProfiles(const _QuellixPreferences& prefs);
// Puts the settings file and the folders made beside it into `folder` (Windows form, no trailing
// backslash) instead of the program's parent; empty restores the program's parent. Set before the
// core starts.
void vxSetPrefParentDir(const AString& folder);
