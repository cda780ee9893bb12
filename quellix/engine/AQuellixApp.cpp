#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/APollSizeMgr.h"

#include "quellix/engine/ARipManager.h"

#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupServices.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/AProductionServer.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/ASetupTableHandler.h"
#include "quellix/engine/PMPrintFileScan.h"
#include "quellix/engine/internal/QuellixSteps.h"
#include "vxutil/ABufferPool.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"
#include "win/WinSystem.h"
#include "win/WinThread.h"
#include "win/WinTime.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

AJobDatabase* gCoreJobDB = nullptr;

namespace
{

AQuellixStepObserver& stepObserver()
{
    static AQuellixStepObserver observer;
    return observer;
}

// Reports a step; false when the observer makes it fail.
bool step(const char* name)
{
    const AQuellixStepObserver& observer = stepObserver();
    return observer ? observer(name) : true;
}

// What the setups reach of the engine.
class AEngineSetupServices : public ASetupServices
{
  public:
    void Broadcast(unsigned type, uint32_t wParam, uint32_t lParam, int toClients) override
    {
        if (APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load())
            broadcaster->Broadcast(type, wParam, lParam, toClients);
    }
    int SavePreferences() override { return gCorePref ? gCorePref->SavePrefFile() : 0; }
    std::uintptr_t HostWindow() const override
    {
        APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load();
        return broadcaster ? reinterpret_cast<std::uintptr_t>(broadcaster->GetHostWindow()) : 0;
    }
    uint16_t ServiceFlags() const override
    {
        const auto prefs = GetCorePreferences();
        return prefs ? static_cast<uint16_t>(prefs->serviceFlags) : 0;
    }
    AString JobRootFolder() const override
    {
        const auto prefs = GetCorePreferences();
        return prefs ? prefs->jobFolder : AString();
    }
    AString IccProfileFolder() const override
    {
        const auto prefs = GetCorePreferences();
        return prefs ? prefs->iccProfileFolder : AString();
    }
    AString ApplFolder() const override { return PMGetApplDir(); }
    AString PrinterInfFile() const override
    {
        const auto prefs = GetCorePreferences();
        return prefs ? prefs->printersInfFile : AString();
    }
    AString PrinterCfgFile() const override
    {
        const auto prefs = GetCorePreferences();
        return prefs ? prefs->printersCfgFile : AString();
    }
    AString ComputerName() const override { return vxQuellixState().computerName; }
    // The installation folder (the program folder's parent), where the shipped printer files lie;
    // a home set for the settings and job folders does not move them.
    AString ApplParentFolder() const override
    {
        const AString program = PMGetApplDir();
        const int cut = program.ReverseFind('\\');
        return cut < 0 ? AString() : program.Left(cut);
    }
    HMODULE SharingLibrary() const override { return vxQuellixState().sharingLibrary; }
    int HandOffPollSize(std::unique_ptr<APollSizeRequest>& request) override
    {
        APollSizeMgr* mgr = vxQuellixState().pollSizeMgr;
        return mgr ? mgr->Start(request) : 0;
    }
    int ScanPrintFile(AString& path, uint8_t* settings) override
    {
        ADriverSettings record;
        const int result = PMScanPrintFileHeader(path, record);
        std::memcpy(settings, record.bytes, sizeof record.bytes);
        return result;
    }
    // Without a job database no job claims a file and admitted files stay pending.
    int CountJobs(const AString& setupName, int mask) override
    {
        AJobDatabase* db = gCoreJobDB;
        return db ? db->CountJobs(setupName, mask) : 0;
    }
    int JobClaimsFile(const AString& setupName, const AString& path) override
    {
        AJobDatabase* db = gCoreJobDB;
        return db ? db->JobClaimsFile(setupName, path) : 0;
    }
    // The file is taken whether or not it became a job (a file refused with a word is not offered
    // again until it changes); the save is made at the end of the check.
    int AddJob(const AString& path, const AString& setupName, const uint8_t*) override
    {
        AJobDatabase* db = gCoreJobDB;
        if (!db)
            return 0;
        bool refused = false;
        db->AddaJobDeferred(path.c_str(), setupName.c_str(), 0, 0, nullptr, &refused);
        return refused ? kRefused : 1;
    }
    // The watchers run while the job database exists (they are stopped before it goes).
    std::shared_ptr<void> PrepareFile(const AString& path) override
    {
        AJobDatabase* db = gCoreJobDB;
        return db ? db->PrepareIntake(path.c_str()) : nullptr;
    }
    int AddPreparedJob(const AString& path, const AString& setupName, const uint8_t*,
                       const std::shared_ptr<void>& prepared) override
    {
        AJobDatabase* db = gCoreJobDB;
        if (!db)
            return 0;
        bool refused = false;
        db->AddaJobDeferred(path.c_str(), setupName.c_str(), 0, 0, prepared, &refused);
        return refused ? kRefused : 1;
    }
};

// Where a broadcast error number is kept.
class AEngineBroadcastPeers : public APMBroadcastPeers
{
  public:
    bool StoreJobError(uint32_t jobId, int32_t error) override
    {
        AJobDatabase* db = gCoreJobDB;
        AJob* job = db ? db->GetJob(jobId) : nullptr;
        if (!job)
            return false;
        job->SetErrorNumber(error);
        return true;
    }
    bool StoreSetupError(uint16_t setupId, int32_t error) override
    {
        ASetupDatabase* db = gCoreSetupDB;
        ASetup* setup = db ? db->GetSetup(setupId) : nullptr;
        if (!setup)
            return false;
        setup->SetErrorNumber(error);
        return true;
    }
    void ForwardToClients(unsigned type, uint32_t wParam, uint32_t lParam) override
    {
        vxForwardToServerClients(type, wParam, lParam);
    }
};

AEngineSetupServices g_services;
AEngineBroadcastPeers g_peers;
ASetupTableHandler g_setupTable;
AJobTableHandler g_jobTable;

// Deletes a log file last written before today (local dates of the current clock).
void deleteIfAged(const AString& file)
{
    if (file.IsEmpty())
        return;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(file.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    FindClose(find);
    FILETIME local;
    SYSTEMTIME written;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &written))
        return;
    SYSTEMTIME today;
    GetLocalTime(&today);
    const bool before =
        written.wYear < today.wYear || (written.wYear == today.wYear && written.wMonth < today.wMonth) ||
        (written.wYear == today.wYear && written.wMonth == today.wMonth && written.wDay < today.wDay);
    if (before)
        DeleteFile(file.c_str());
}

// Frees the objects of a start that failed or of a shut-down, in the shut-down's order.
void freeObjects(AQuellixPrefFile* pref, ASetupDatabase* setups, AJobDatabase* jobs,
                 APMBroadcaster* broadcaster)
{
    delete jobs;
    delete setups;
    delete pref;
    delete broadcaster;
}

} // namespace

void vxSetQuellixStepObserver(AQuellixStepObserver observer)
{
    stepObserver() = std::move(observer);
}

AQuellixModuleState& vxQuellixState()
{
    static AQuellixModuleState state;
    return state;
}

int vxPlatformClassOf(DWORD versionWord)
{
    if (!(versionWord & 0x80000000u))
        return kPlatformNT;
    return (versionWord & 0xFF) > 3 ? kPlatformWin95 : kPlatformWin32s;
}

AQuellixApp::AQuellixApp() : CWinApp("Quellix")
{
    AQuellixModuleState& st = vxQuellixState();
    char name[64] = {};
    DWORD size = sizeof name;
    st.computerName = GetComputerName(name, &size) ? AString(name) : AString();
    st.loadingThreadId = m_nThreadID;
    st.broadcaster.store(nullptr);
    st.pollSizeMgr = nullptr;
    st.commServer = nullptr;
    st.hostApp = nullptr;
    st.hostWindow = nullptr;
    st.sharingLibrary = nullptr;
    st.runningRips.store(0);
    st.lastSave = 0;
    st.checkBusy = 0;
    st.sharePending = 1;
    st.platformClass = vxPlatformClassOf(GetVersion());
}

// The library's own application object, made when the library loads.
AQuellixApp theQuellixApp;

extern "C" int QuellixInit(int serviceFlags, int fileTypeFlags, ACMSignature* signature,
                           DeviceIDRecord* device, CWinApp* hostApp, int threadLimit)
{
    // A second start while the engine runs changes nothing.
    if (gCorePref)
        return 0;
    AQuellixModuleState& st = vxQuellixState();
    // The job table is saved at every check that changed it, an image of megabytes with many
    // jobs: freed memory stays with the process, so the next save does not fault in fresh pages.
    vxKeepFreedMemory();

    // 1-2. The engine-wide objects; when one cannot be made, none stays.
    AQuellixPrefFile* pref = nullptr;
    ASetupDatabase* setups = nullptr;
    AJobDatabase* jobs = nullptr;
    APMBroadcaster* broadcaster = nullptr;
    try {
        if (step("create preferences"))
            pref = new AQuellixPrefFile(static_cast<uint16_t>(serviceFlags),
                                        static_cast<uint16_t>(fileTypeFlags), device);
        if (step("create setup database"))
            setups = new ASetupDatabase();
        if (step("create job database"))
            jobs = new AJobDatabase();
        if (step("create broadcaster"))
            broadcaster = new APMBroadcaster(nullptr, &g_peers);
        if (step("create poll-size manager"))
            st.pollSizeMgr = new APollSizeMgr();
    } catch (const std::bad_alloc&) {
    }
    if (!pref || !setups || !jobs || !broadcaster) {
        step("free created objects");
        freeObjects(pref, setups, jobs, broadcaster);
        delete st.pollSizeMgr;
        st.pollSizeMgr = nullptr;
        return 0;
    }
    gCorePref = pref;
    gCoreSetupDB = setups;
    gCoreJobDB = jobs;
    st.broadcaster.store(broadcaster);
    pref->SetSetupTableHandler(&g_setupTable);
    pref->SetJobTableHandler(&g_jobTable);
    vxInstallSetupServices(&g_services);

    // 3. The communication server, when the host asks for it.
    if (serviceFlags & kServiceCommServer) {
        step("start communication server");
        if (!AProductionServer::Start(signature, serviceFlags))
            std::fprintf(stderr, "Quellix: the communication server could not be made\n");
    }

    // 4. The periodic save counts from now.
    step("note save time");
    st.lastSave = GetTickCount();

    // 5. Preferences, then the setup table.
    step("load preferences");
    pref->Load();

    // 6. Ports; a failure leaves everything for QuellixExit.
    step("init ports");
    if (!APortMgr::getInstance()->initPorts())
        return 0;

    // 7. The host's main window receives the broadcasts.
    if (hostApp) {
        step("read host window");
        st.hostApp = hostApp;
        st.hostWindow = hostApp->m_pMainWnd ? hostApp->m_pMainWnd->GetSafeHwnd() : nullptr;
        broadcaster->SetHostWindow(st.hostWindow);
    }

    // A preferences file that could not be read was kept aside and replaced: every setup and job
    // it held is missing from this run, so the host hears of it at once (the reason and the kept
    // file's name wait in the preferences' last error until the host takes them).
    if (pref->HasLoadNotice())
        broadcaster->Broadcast(kBroadcastQuellixError, 0,
                               static_cast<uint32_t>(AQuellixPrefFile::kErrUnreadable), 0);

    const auto prefs = pref->GetPreferences();
    const auto services = static_cast<uint16_t>(prefs->serviceFlags);

    // 8. The hot-folder sharing library (NT family only).
    if ((services & kServiceSharingLibrary) && st.platformClass == kPlatformNT) {
        step("load sharing library");
        const AString path = PMGetApplDir() + "\\AQuivlinkNT.dll";
        if (HMODULE module = LoadLibrary(path.c_str())) {
            st.sharingLibrary = module;
            if (auto init = reinterpret_cast<int (*)()>(GetProcAddress(module, "InitAQuivlink"))) {
                step("init sharing library");
                if (init() == 0) {
                    FreeLibrary(module);
                    st.sharingLibrary = nullptr;
                }
            }
        }
    }

    // 9. Log files last written before today.
    if (services & kServiceAgedLogs) {
        step("delete aged logs");
        deleteIfAged(prefs->cpsiLogFile);
        deleteIfAged(prefs->logFile);
    }

    // 10. The thread limit, the temporary folder and last run's job files.
    step("set thread limit");
    jobs->SetNumThread(threadLimit);
    step("clean temporary folder");
    jobs->CleanTempFolder();
    step("check job files");
    jobs->CheckJobFiles();

    // 11-13.
    step("change printer files");
    setups->ChangeInf();
    setups->ChangeCfg();
    step("save preferences");
    pref->SavePrefFile();
    // RIP processes post to this (the host's) thread through its channel. What the RIPs of an
    // engine that died left behind goes first.
    vxClearDeadRipFiles();
    vxOpenRipChannel();
    step("start watchers");
    return setups->NotifyFolder(0);
}

extern "C" int QuellixCheck()
{
    AQuellixModuleState& st = vxQuellixState();
    if (st.checkBusy)
        return 1;
    st.checkBusy = 1;
    const uint32_t now = GetTickCount();
    if (gCorePref && now - st.lastSave > 299999u) {
        step("save preferences");
        gCorePref->SavePrefFile();
        st.lastSave = now;
    }
    if (st.sharePending && gCoreSetupDB) {
        step("share folders");
        gCoreSetupDB->ShareFolders();
        st.sharePending = 0;
    }
    if (APollSizeMgr* polls = st.pollSizeMgr) {
        step("check size polls");
        polls->Check();
    }
    if (AJobDatabase* jobs = gCoreJobDB) {
        step("check jobs");
        jobs->CheckStatus();
    }
    if (gCoreSetupDB) {
        step("check setups");
        gCoreSetupDB->CheckStatus();
    }
    // Files the hot folders took in during this check are saved once; the file is written while
    // the host goes on, and the next save waits for it (a crash loses one check's records at most,
    // and the files they came from are taken in again from their folders).
    if (AJobDatabase* jobs = gCoreJobDB)
        jobs->FlushSave(true);
    st.checkBusy = 0;
    return 1;
}

extern "C" int QuellixExit()
{
    AQuellixModuleState& st = vxQuellixState();
    // 1. The RIP slots: every RIP is asked to end and reaped; then the channel closes.
    PMKillAllRips();
    vxCloseRipChannel();

    // 2. The sharing library.
    if (st.sharingLibrary) {
        step("unshare to mac");
        if (gCoreSetupDB)
            gCoreSetupDB->UnShareToMac();
        if (auto close = reinterpret_cast<void (*)()>(GetProcAddress(st.sharingLibrary, "CloseAQuivlink"))) {
            step("close sharing library");
            close();
        }
        step("wait for the sharing library");
        Delay(3000);
        // No sharing thread may still be inside the library when it goes.
        if (gCoreSetupDB)
            gCoreSetupDB->JoinShareThreads();
        step("unload sharing library");
        FreeLibrary(st.sharingLibrary);
        st.sharingLibrary = nullptr;
    }

    // 3. The communication server.
    if (AProductionServer::GetServer()) {
        step("stop communication server");
        AProductionServer::Stop();
    }

    // 4. The temporary folder.
    if (AJobDatabase* jobs = gCoreJobDB) {
        step("clean temporary folder");
        jobs->CleanTempFolder();
    }

    // 5. Preferences.
    if (gCorePref) {
        step("save preferences");
        gCorePref->SavePrefFile();
    }

    // 6. Free in order: job database, setup database, (poll-size manager,) preferences,
    // broadcaster, port manager.
    if (AJobDatabase* jobs = gCoreJobDB) {
        step("delete job database");
        // The hot-folder watchers hand files to the job database: they end first, then the
        // job threads.
        if (gCoreSetupDB)
            gCoreSetupDB->TerminateNotifyThread();
        jobs->StopAllWorkers();
        if (gCorePref)
            gCorePref->SetJobTableHandler(nullptr);
        g_jobTable.ReleaseBuffer();
        gCoreJobDB = nullptr;
        delete jobs;
    }
    // The size polls' command threads end (each bounded by its port's timeouts) before the
    // setups they talk to go.
    if (APollSizeMgr* polls = st.pollSizeMgr)
        polls->StopThreads();
    if (ASetupDatabase* setups = gCoreSetupDB) {
        step("delete setup database");
        if (gCorePref)
            gCorePref->SetSetupTableHandler(nullptr);
        gCoreSetupDB = nullptr;
        delete setups;
    }
    if (APollSizeMgr* polls = st.pollSizeMgr) {
        step("delete poll-size manager");
        st.pollSizeMgr = nullptr;
        delete polls;
    }
    if (AQuellixPrefFile* pref = gCorePref) {
        step("delete preferences");
        gCorePref = nullptr;
        delete pref;
    }
    if (APMBroadcaster* broadcaster = st.broadcaster.exchange(nullptr)) {
        step("delete broadcaster");
        delete broadcaster;
    }
    vxInstallSetupServices(nullptr);
    step("delete port manager");
    APortMgr::deleteInstance();
    st.hostApp = nullptr;
    st.hostWindow = nullptr;
    return 1;
}

extern "C" int PMDllMsg(MSG* message)
{
    return PMDllMsgDispatch(message);
}

extern "C" int PMCanQuit()
{
    AJobDatabase* jobs = gCoreJobDB;
    return jobs && jobs->IsJobBusy() ? 0 : 1;
}
