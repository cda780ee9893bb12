/*
 * Drives the engine through QuellixInit, QuellixCheck and QuellixExit in a temporary program
 * folder and checks what each leaves behind. An observer receives the name of each step; the
 * fixture's one collects the names, which takeSteps() hands over, and can make a chosen step fail.
 * Messages for the host window reach g_posted once pump() dispatches them. Where time matters, a
 * manual clock replaces the real one. The engine's state and the environment variables belong to
 * the whole process, so SetUp and TearDown put them in order around each test.
 */
#include "framework/CWinApp.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/devices/ASetupServices.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/internal/QuellixSteps.h"
#include "support/TempFolder.h"
#include "ui/window/CWnd.h"
#include "vxutil/AArchive.h"
#include "win/WinLibrary.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Keeps the raw message number; a test compares it with what the broadcaster's GetMessageId
// returns for a broadcast type.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The fixture does not empty this list, so a test that reads it clears it first.
std::vector<Posted> g_posted;

LRESULT recordWindow(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_posted.push_back({message, wParam, lParam});
    return 0;
}

// The host program: its application object with a message window as the main window.
class HostApp : public CWinApp
{
  public:
    HostApp() : CWinApp("Production host test")
    {
        m_window.Attach(CreateMessageWindow(recordWindow));
        m_pMainWnd = &m_window;
    }
    ~HostApp() override
    {
        // The application lets go of the window before it is destroyed, and the handle is detached
        // because m_window outlives this body.
        m_pMainWnd = nullptr;
        DestroyMessageWindow(m_window.Detach());
    }
    HWND window() const { return m_window.GetSafeHwnd(); }

  private:
    CWnd m_window;
};

// Returns as soon as the calling thread's queue is empty. Until it runs, posted messages have not
// reached recordWindow.
void pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

// Sets a file's modification time (seconds since 1970, UTC).
void setWritten(const fs::path& file, std::time_t when)
{
    timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// Gives a typed pointer to a variable the library exports. The cast is unchecked, so T must be the
// exact type of that variable, and the pointer is good only while the module stays loaded.
template <class T> T* entry(HMODULE module, const char* name)
{
    return reinterpret_cast<T*>(GetProcAddress(module, name));
}

class LifeCycleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directories(m_program);
        ::setenv("VX_USER_DIR", (m_root.path() / "user").c_str(), 1);
        vxSetProgramFolder(m_program.string());
        withPorts(true);
        fs::copy_file(VX_TEST_QUIVLINK, m_program / "AQuivlinkNT.so");
        // These values live in process-wide state, so each test sets them afresh instead of taking
        // what the one before left.
        vxQuellixState().platformClass = kPlatformNT;
        vxQuellixState().sharePending = 1;
        m_threadsBefore = RunningThreadCount();
        // Returning false makes the step fail. An empty m_fail lets every step through. The lambda
        // holds the fixture's address, so TearDown removes it before the fixture goes away.
        vxSetQuellixStepObserver([this](const char* step) {
            m_steps.push_back(step);
            return m_fail.empty() || m_fail != step;
        });
    }
    void TearDown() override
    {
        // Runs whether or not the test has already exited the engine, and before the folder and
        // the variables are reset, so that the exit still finds them. The threads are counted
        // last, when the engine's own should have ended.
        QuellixExit();
        vxSetQuellixStepObserver({});
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
        ::unsetenv("VX_TEST_QUIVLINK_INIT");
        ::unsetenv("VX_TEST_QUIVLINK_SHARE_MS");
        EXPECT_EQ(RunningThreadCount(), m_threadsBefore) << "no thread is left";
    }
    void withPorts(bool on)
    {
        // Removes the link only, not the folder it points to. In SetUp there is no link yet, and
        // removing nothing is no error.
        fs::remove(m_program / "Ports");
        if (on)
            fs::create_directory_symlink(VX_TEST_PORTS_DIR, m_program / "Ports");
    }
    std::vector<std::string> takeSteps()
    {
        std::vector<std::string> out;
        // The swap leaves m_steps empty, so the next call returns only the steps run in between.
        out.swap(m_steps);
        return out;
    }
    // Runs the exit while another thread lets the manual clock's time pass for its waits.
    void exitWithTimePassing(AManualClock& clock)
    {
        // The exit waits by the manual clock, which stands still unless someone advances it;
        // without the second thread a wait could go on for ever. Each pass adds 50 ms of clock
        // time for about 1 ms of real time.
        std::atomic<bool> done{false};
        std::thread time([&] {
            while (!done.load()) {
                clock.advance(50);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // An EXPECT, not an ASSERT: leaving here on a failure would destroy a thread that has not
        // been joined, which ends the whole program.
        EXPECT_EQ(QuellixExit(), 1);
        done.store(true);
        time.join();
    }

    // Members are made in this order and destroyed in reverse. m_program needs m_root, and
    // m_agentScope must go before the agent it refers to.
    vxtest::TempFolder m_root{"quellix-life"};
    fs::path m_program = m_root.path() / "Program";
    std::vector<std::string> m_steps;
    std::string m_fail;
    size_t m_threadsBefore = 0;
    AScriptedAgent m_agent;
    AUserAgentScope m_agentScope{m_agent};
};

TEST_F(LifeCycleTest, ExitWaitsForSharingThreadsBeforeUnloadingTheLibrary)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    HostApp host;
    ::setenv("VX_TEST_QUIVLINK_SHARE_MS", "400", 1);
    ASSERT_EQ(QuellixInit(0x001 | 0x200 | 0x400, 0xFFFF, nullptr, nullptr, &host, 2), 1);
    // This second reference keeps the library loaded after the engine has given up its own, so its
    // counter can still be read after the exit. The .dll name finds the AQuivlinkNT.so that SetUp
    // copied.
    HMODULE quivlink = LoadLibrary((vxWinPath(m_program.string()) + "\\AQuivlinkNT.dll").c_str());
    ASSERT_NE(quivlink, nullptr);
    ASetupCommonRec record;
    record.setupName = "Shared";
    record.setupType = ASetupCommonRec::kCutter;
    record.shareName = "SHARED";
    record.setupID = 0;
    ASSERT_NE(gCoreSetupDB->AddSetup(&record), nullptr); // its folder is shared on a thread
    exitWithTimePassing(clock);
    // The share had ended when the exit returned: the library was not unloaded under it.
    EXPECT_EQ(entry<std::atomic<int>>(quivlink, "vxTestQuivlinkSharesDone")->load(), 1);
    FreeLibrary(quivlink);
}

TEST_F(LifeCycleTest, StartCheckAndExitRunTheirStepsInOrder)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    HostApp host;
    EXPECT_EQ(AfxGetApp(), &host) << "the library's application object does not take the host's place";
    ASSERT_EQ(QuellixInit(0x001 | 0x200 | 0x400, 0xFFFF, nullptr, nullptr, &host, 2), 1);
    // The comparison is exact, so a step that is added, dropped or moved in the start has to be
    // changed here too. The preferences are loaded before the ports are opened, and the watchers
    // start only when all else is done.
    EXPECT_EQ(takeSteps(),
              (std::vector<std::string>{"create preferences", "create setup database", "create job database",
                                        "create broadcaster", "create poll-size manager", "note save time",
                                        "load preferences", "init ports", "read host window",
                                        "load sharing library", "init sharing library", "delete aged logs",
                                        "set thread limit", "clean temporary folder", "check job files",
                                        "change printer files", "save preferences", "start watchers"}));
    ASSERT_NE(gCorePref, nullptr);
    ASSERT_NE(gCoreSetupDB, nullptr);
    EXPECT_EQ(GetSetupDatabase(), gCoreSetupDB);
    EXPECT_EQ(vxQuellixState().hostWindow, host.window());
    EXPECT_TRUE(fs::exists(m_root.path() / "SETTINGS.PRF"));
    // The flags given to the start are stored in the preferences: 0x001, 0x200 and 0x400 together
    // make 0x601.
    EXPECT_EQ(gCorePref->GetPreferences()->serviceFlags, static_cast<int16_t>(0x601));

    // The sharing library was started once (its counters, through a second reference).
    HMODULE quivlink = LoadLibrary((vxWinPath(m_program.string()) + "\\AQuivlinkNT.dll").c_str());
    ASSERT_NE(quivlink, nullptr);
    EXPECT_EQ(entry<std::atomic<int>>(quivlink, "vxTestQuivlinkInitCalls")->load(), 1);

    EXPECT_EQ(QuellixCheck(), 1);
    EXPECT_EQ(takeSteps(),
              (std::vector<std::string>{"share folders", "check size polls", "check jobs", "check setups"}));
    EXPECT_EQ(QuellixCheck(), 1);
    EXPECT_EQ(takeSteps(), (std::vector<std::string>{"check size polls", "check jobs", "check setups"}))
        << "folders are shared once";

    exitWithTimePassing(clock);
    // The sharing library is closed, waited for and unloaded before any database is deleted, and
    // the preferences are saved while the databases still exist.
    EXPECT_EQ(takeSteps(), (std::vector<std::string>{
                               "unshare to mac", "close sharing library", "wait for the sharing library",
                               "unload sharing library", "clean temporary folder", "save preferences",
                               "delete job database", "delete setup database", "delete poll-size manager",
                               "delete preferences", "delete broadcaster", "delete port manager"}));
    // Read through the test's own reference, as the engine has unloaded the library by now.
    // Freeing that reference must come after this line.
    EXPECT_EQ(entry<std::atomic<int>>(quivlink, "vxTestQuivlinkCloseCalls")->load(), 1);
    FreeLibrary(quivlink);
    EXPECT_EQ(gCorePref, nullptr);
    EXPECT_EQ(gCoreSetupDB, nullptr);
    EXPECT_EQ(vxQuellixState().broadcaster.load(), nullptr);
    EXPECT_EQ(vxQuellixState().sharingLibrary, nullptr);
    EXPECT_EQ(APortMgr::existingInstance(), nullptr);
}

TEST_F(LifeCycleTest, AFailedCreationFreesEverythingMade)
{
    for (const char* failing :
         {"create preferences", "create setup database", "create job database", "create broadcaster"}) {
        SCOPED_TRACE(failing);
        // The observer answers false for this step only, so the rounds fail one after the other
        // with more and more objects already made.
        m_fail = failing;
        EXPECT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 0);
        const std::vector<std::string> steps = takeSteps();
        ASSERT_FALSE(steps.empty());
        // The start cleans up by itself: freeing is the last step, no preferences are loaded and
        // both globals are null again. No settings file may appear either, as a start that failed
        // has nothing worth saving.
        EXPECT_EQ(steps.back(), "free created objects");
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "load preferences"), 0);
        EXPECT_EQ(gCorePref, nullptr);
        EXPECT_EQ(gCoreSetupDB, nullptr);
        EXPECT_EQ(vxQuellixState().broadcaster.load(), nullptr);
        EXPECT_FALSE(fs::exists(m_root.path() / "SETTINGS.PRF"));
    }
    // Without this the observer would go on failing the last name of the list, and the start below
    // could not succeed.
    m_fail.clear();
    EXPECT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1) << "a later start works";
}

TEST_F(LifeCycleTest, WithoutPortLibrariesTheStartFailsAndExitCleansUp)
{
    withPorts(false);
    EXPECT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 0);
    const std::vector<std::string> steps = takeSteps();
    // The ports come after the creation steps, and a failure here does not free what was made.
    // That is the difference from a failed creation: the caller must still call QuellixExit, which
    // the lines below do.
    EXPECT_EQ(steps.back(), "init ports");
    EXPECT_NE(gCorePref, nullptr) << "the objects made stay for the exit";
    EXPECT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_EQ(QuellixExit(), 1);
    EXPECT_EQ(gCorePref, nullptr);
    EXPECT_EQ(gCoreSetupDB, nullptr);
}

TEST_F(LifeCycleTest, ASecondStartWhileRunningChangesNothing)
{
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    AQuellixPrefFile* pref = gCorePref;
    ASetupDatabase* setups = gCoreSetupDB;
    takeSteps();
    // The flags and file types differ from those of the first start. The call returns 0 before any
    // step runs, and the running engine keeps its objects.
    EXPECT_EQ(QuellixInit(0x400, 0, nullptr, nullptr, nullptr, 1), 0);
    EXPECT_TRUE(takeSteps().empty());
    EXPECT_EQ(gCorePref, pref);
    EXPECT_EQ(gCoreSetupDB, setups);
}

TEST_F(LifeCycleTest, PreferencesAreSavedAt300000MsNot299999AlsoAcrossTheTickWrap)
{
    // The second start value lies 100000 ms below the largest 32-bit tick. After 300000 ms a
    // 32-bit tick has wrapped round to 199999, yet the unsigned difference from the start,
    // 4294867295, is still 300000.
    for (uint64_t start : {uint64_t{5000}, uint64_t{0xFFFFFFFFu} - 100000}) {
        SCOPED_TRACE(start);
        AManualClock clock(start);
        AClockScope scope(clock);
        ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
        // Steps that run only in the first check after a start are got out of the way here, so the
        // lists below hold just the regular ones.
        QuellixCheck();
        takeSteps();
        clock.advance(299999);
        QuellixCheck();
        EXPECT_EQ(takeSteps(), (std::vector<std::string>{"check size polls", "check jobs", "check setups"}));
        // Completes the 300000 ms. The save then comes first in the check, ahead of the polls,
        // jobs and setups.
        clock.advance(1);
        QuellixCheck();
        EXPECT_EQ(takeSteps(), (std::vector<std::string>{"save preferences", "check size polls", "check jobs",
                                                         "check setups"}));
        // 599999 ms after the start, but only 299999 after the save, so nothing is due yet.
        clock.advance(299999);
        QuellixCheck();
        EXPECT_EQ(takeSteps(), (std::vector<std::string>{"check size polls", "check jobs", "check setups"}))
            << "counted from the last save";
        // The engine has to stop inside the loop: the clock of this round ends with it, and the
        // next round needs a fresh start.
        QuellixExit();
        takeSteps();
    }
}

TEST_F(LifeCycleTest, ANestedCheckReturnsOneAndDoesNothing)
{
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    QuellixCheck();
    int nested = -1;
    std::vector<std::string> nestedSteps;
    // Takes the place of the fixture's observer, so it must fill m_steps itself. It calls
    // QuellixCheck from within a running check, at the step "check setups".
    vxSetQuellixStepObserver([&](const char* step) {
        m_steps.push_back(step);
        if (std::string(step) == "check setups" && nested < 0) {
            // Taken after the current step was added, so whatever stands beyond this size was
            // added by the nested call.
            const size_t before = m_steps.size();
            nested = QuellixCheck();
            nestedSteps.assign(m_steps.begin() + static_cast<std::ptrdiff_t>(before), m_steps.end());
        }
        return true;
    });
    EXPECT_EQ(QuellixCheck(), 1);
    EXPECT_EQ(nested, 1);
    EXPECT_TRUE(nestedSteps.empty());
    // The outer check has released the busy mark on its way out; left set, it would turn later
    // checks away.
    EXPECT_EQ(vxQuellixState().checkBusy, 0);
}

TEST_F(LifeCycleTest, OtherPlatformsAndARefusingLibraryRunWithoutSharing)
{
    vxQuellixState().platformClass = kPlatformWin95;
    // Sharing is asked for with 0x001, but on this platform class the start succeeds without
    // loading the library, and the exit then has none to wait for.
    ASSERT_EQ(QuellixInit(0x001, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    std::vector<std::string> steps = takeSteps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "load sharing library"), 0);
    QuellixExit();
    steps = takeSteps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "wait for the sharing library"), 0);

    vxQuellixState().platformClass = kPlatformNT;
    ::setenv("VX_TEST_QUIVLINK_INIT", "0", 1);
    // The variable makes the library's own init refuse. The step is run, the library is dropped
    // again and the start still returns 1.
    ASSERT_EQ(QuellixInit(0x001, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    steps = takeSteps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "init sharing library"), 1);
    EXPECT_EQ(vxQuellixState().sharingLibrary, nullptr) << "a refusing library is unloaded";
    QuellixExit();
    steps = takeSteps();
    // With no library held, the exit must leave out the steps that would call into it.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "unshare to mac"), 0);

    // The numbers have the form GetVersion returns: the major version in the lowest byte, and the
    // highest bit clear on NT. With that bit set, 4 means Windows 95 and 3 means Win32s.
    EXPECT_EQ(vxPlatformClassOf(0x00000004), kPlatformNT);
    EXPECT_EQ(vxPlatformClassOf(0x80000004), kPlatformWin95);
    EXPECT_EQ(vxPlatformClassOf(0x80000003), kPlatformWin32s);
}

TEST_F(LifeCycleTest, LogsWrittenBeforeTodayAreDeletedAtStart)
{
    const char* oldTz = std::getenv("TZ");
    // Copied before setenv, which may make the pointer from getenv invalid. Afterwards oldTz only
    // tells whether the variable was set at all. UTC is fixed so that local midnight falls exactly
    // 12 hours before noon below.
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Today is 2026-03-10, 12:00 local time.
    const std::time_t noon = 1773144000;
    AManualClock clock(0, static_cast<int64_t>(noon) * 1000);
    AClockScope scope(clock);
    const fs::path cpsi = m_root.path() / "CPSI.LOG";
    const fs::path log = m_root.path() / "PM.LOG";
    std::ofstream(cpsi) << "rip";
    std::ofstream(log) << "engine";
    // The two files lie a minute either side of midnight. The day decides, not the age: this one
    // is only 12 hours and 1 minute old and is deleted all the same.
    setWritten(cpsi, noon - 12 * 3600 - 60); // yesterday 23:59
    setWritten(log, noon - 12 * 3600 + 60);  // today 00:01
    ASSERT_EQ(QuellixInit(0x200, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_FALSE(fs::exists(cpsi));
    EXPECT_TRUE(fs::exists(log));
    QuellixExit();
    // Without the service bit nothing is deleted.
    std::ofstream(cpsi) << "rip";
    // Three days old and kept, since the start below is made without 0x200.
    setWritten(cpsi, noon - 3 * 86400);
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_TRUE(fs::exists(cpsi));
    if (oldTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(LifeCycleTest, SetupBroadcastsReachTheHostWindowAndErrorsAreKeptInTheSetup)
{
    HostApp host;
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, &host, 1), 1);
    // The messages of the start are delivered and dropped, so the count of two below covers only
    // the new setup and the error.
    pump();
    g_posted.clear();
    ASetupCommonRec r;
    r.setupName = "Cutter";
    r.setupType = 1;
    r.portName = "FILE:";
    ASetup* setup = gCoreSetupDB->AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load();
    // The number travels as an unsigned value and comes back as -5. It is kept in the setup at
    // once, before the posted message is dispatched.
    vxSetupServices().Broadcast(kBroadcastQuellixError, setup->GetSetupID(), static_cast<uint32_t>(-5), 1);
    EXPECT_EQ(setup->GetErrorNumber(), -5);
    pump();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].message, broadcaster->GetMessageId(kBroadcastUpdateSetup));
    EXPECT_EQ(g_posted[0].wParam, setup->GetSetupID());
    EXPECT_EQ(g_posted[0].lParam, 1) << "the new setup became active";
    EXPECT_EQ(g_posted[1].message, broadcaster->GetMessageId(kBroadcastQuellixError));
    // The message does not carry the -5 itself; the host has the setup's ID in wParam and can read
    // the number from there.
    EXPECT_EQ(g_posted[1].lParam, 0x800000);
    EXPECT_EQ(PMDllMsg(nullptr), 0);
    EXPECT_EQ(PMCanQuit(), 1);
}

TEST_F(LifeCycleTest, SetupsSurviveARestartInTheSettingsFile)
{
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    ASetupCommonRec cutter;
    cutter.setupName = "Plotter";
    cutter.setupType = 1;
    cutter.portName = "COM1:";
    ASetupCommonRec printer;
    printer.setupName = "Inkjet";
    printer.setupType = 19;
    printer.portName = "FILE:";
    ASSERT_NE(gCoreSetupDB->AddSetup(&cutter), nullptr);
    ASSERT_NE(gCoreSetupDB->AddSetup(&printer), nullptr);
    // Status 3 is the active value 1 plus the busy bit 2. After the restart only the 1 is left.
    gCoreSetupDB->GetSetup("Inkjet")->setRawStatus(3);
    EXPECT_EQ(QuellixExit(), 1);

    // Another reader lists the stream.
    const fs::path file = m_root.path() / "SETTINGS.PRF";
    // The path is handed over in single quotes. Error output goes into the same list file, so the
    // failure message below can show it.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, olefile; f = olefile.OleFileIO(sys.argv[1]); "
        "print(\"\\n\".join(\"/\".join(e) for e in f.listdir()))' '" +
        file.string() + "' > '" + (m_root.path() / "list.txt").string() + "' 2>&1";
    // Tried only where python3 and its olefile module are installed; elsewhere the test goes on
    // without this part.
    if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0) {
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream list(m_root.path() / "list.txt");
        const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("Setup Database/SetupTable"), std::string::npos) << text;
    }

    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    ASSERT_EQ(gCoreSetupDB->GetCount(), 2);
    ASetup* back = gCoreSetupDB->GetSetup("Inkjet");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSetupStatus(), 1) << "the busy bit is dropped";
    EXPECT_EQ(back->GetSetupType(), 19);
    // The record set no ID. The first setup added gets 101, and the restart must keep it.
    EXPECT_EQ(gCoreSetupDB->GetSetup("Plotter")->GetSetupID(), 101);
}

TEST_F(LifeCycleTest, ADamagedSetupTableKeepsTheSetupsReadAndTheFileAside)
{
    // A file whose table holds a cutter, then an entry of a type no setup kind has.
    class Damaged : public APrefTableHandler
    {
      public:
        void SetPrefMode(int) override {}
        void StoreTable(AArchive& ar) override
        {
            ASetupCommonRec r;
            r.setupName = "Plotter";
            r.setupType = 1;
            r.setupID = 120;
            ACutterSetup cutter(r);
            // The cutter is written whole before the bad entry, so the loader has one good setup
            // in hand when it meets type 42.
            ar << int16_t{1} << int32_t{0} << int32_t{2} << int16_t{1};
            cutter.vextoSerialize(ar);
            ar << int16_t{42} << int32_t{16};
        }
        void LoadTable(AArchive&) override {}
    } damaged;
    {
        // The table is written through the engine's own file class, with this handler in place of
        // the setup database. The block ends the writer before the engine opens the file.
        AQuellixPrefFile writer(0, 0xFFFF, nullptr);
        writer.SetSetupTableHandler(&damaged);
        ASSERT_EQ(writer.SavePrefFile(), 1);
    }
    // A damaged table does not make the start fail: it returns 1, keeps the one setup and tells
    // the user once.
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    ASSERT_EQ(gCoreSetupDB->GetCount(), 1);
    EXPECT_EQ(gCoreSetupDB->GetSetupHead()->GetSetupName(), "Plotter");
    EXPECT_EQ(gCoreSetupDB->GetSetupHead()->GetSetupID(), 120);
    EXPECT_TRUE(fs::exists(m_root.path() / "SETTINGS.PRF.bad")) << "the damaged file is kept aside";
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_NE(m_agent.prompts()[0].text.find("unknown type 42"), std::string::npos)
        << m_agent.prompts()[0].text;
    // The new file holds the setup that was read.
    QuellixExit();
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(gCoreSetupDB->GetCount(), 1);
}

// A settings file that cannot be read is kept aside and replaced: the host hears of it by an
// error broadcast, and the reason with the kept file's name stays in the last error text through
// the saves that follow, until the host takes it.
TEST_F(LifeCycleTest, AnUnreadableSettingsFileIsReportedWithTheNameItIsKeptUnder)
{
    std::ofstream(m_root.path() / "SETTINGS.PRF", std::ios::binary) << "not a settings file\n";
    HostApp host;
    g_posted.clear();
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, &host, 1), 1);
    pump();
    APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load();
    const auto error = std::find_if(g_posted.begin(), g_posted.end(), [&](const Posted& p) {
        return p.message == broadcaster->GetMessageId(kBroadcastQuellixError);
    });
    ASSERT_NE(error, g_posted.end()) << "the host is told";
    // A setup's broadcast has its ID in wParam; this error belongs to no setup, so it is 0.
    EXPECT_EQ(error->wParam, 0u);
    EXPECT_EQ(error->lParam, 0x800000);

    const fs::path kept = m_root.path() / "SETTINGS.PRF.bad";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(gCorePref->GetKeptFileName(), kept.string());
    // A save that succeeds must not wipe the notice, or the host could miss why its settings are
    // gone.
    ASSERT_EQ(gCorePref->SavePrefFile(), 1);
    const std::string text = gCorePref->GetLastErrorText().str();
    EXPECT_NE(text.find("not a compound file"), std::string::npos) << text;
    EXPECT_NE(text.find(kept.string()), std::string::npos) << text;
    // Taking hands over the text and clears it in one go, so a second call gives an empty string.
    EXPECT_EQ(gCorePref->TakeLoadNotice().str(), text);
    EXPECT_TRUE(gCorePref->GetLastErrorText().IsEmpty()) << "taken by the host";
    EXPECT_TRUE(gCorePref->TakeLoadNotice().IsEmpty());

    // A start that reads its file has nothing to report.
    QuellixExit();
    g_posted.clear();
    ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, &host, 1), 1);
    pump();
    EXPECT_FALSE(gCorePref->HasLoadNotice());
    for (const Posted& p : g_posted)
        EXPECT_NE(p.message, broadcaster->GetMessageId(kBroadcastQuellixError));
}

TEST_F(LifeCycleTest, PrintFilesInAHotFolderGetTheirFinalNamesWithoutReplacingAnother)
{
    ASSERT_EQ(QuellixInit(0x002, 0xFFFF, nullptr, nullptr, nullptr, 1), 1);
    const fs::path folder = m_root.path() / "Jobs" / "Cutter";
    ASetupCommonRec r;
    r.setupName = "Cutter";
    r.setupType = 1;
    r.portName = "FILE:";
    // The folder does not exist yet. The engine takes Windows paths, hence the conversion.
    r.jobFolder = vxWinPath(folder.string()).c_str();
    ASetup* setup = gCoreSetupDB->AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(fs::is_directory(folder)) << "service 0x002 makes the job folder";
    auto printFile = [](const fs::path& path, const std::string& title) {
        std::ofstream out(path, std::ios::binary);
        out << "%!PS-Adobe-3.0\n";
        if (!title.empty())
            out << "%%Title: " << title << "\n";
        out << std::string(1100, '%') << "\nshowpage\n";
    };
    // Two files with the same title: whichever is renamed first becomes Sign.PS and the other
    // Sign-0.PS. The one without a title becomes UNKNOWN.PRT.
    printFile(folder / "~A.TMP", "Sign");
    printFile(folder / "~B.TMP", "Sign");
    printFile(folder / "~C.TMP", "");
    std::ofstream(folder / "~D.TMP").flush(); // empty: deleted by the scan
    gCoreSetupDB->RefreshHotFolder();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory lists its entries in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sign-0.PS", "Sign.PS", "UNKNOWN.PRT"}));
    // The renamed files are handed to the job database (no identification library is beside this
    // program, so each becomes a port-copy job of an unknown type) and leave the pending list.
    EXPECT_TRUE(setup->GetPendingFiles().empty());
    ASSERT_NE(gCoreJobDB, nullptr);
    // Three jobs from four files, as the empty one made none.
    EXPECT_EQ(gCoreJobDB->CountJobs("Cutter", -1), 3);
    EXPECT_EQ(gCoreJobDB->JobClaimsFile("Cutter", vxWinPath((folder / "Sign.PS").string()).c_str()), 1);
}

} // namespace
