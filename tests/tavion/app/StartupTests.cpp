// The application's start-up and shut-down, the configuration's class registry and the plug-in
// libraries of the "Plugins" folder.
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/app/ASplashScreen.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AListener.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AShellServices.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/clipboard/WinClipboard.h"
#include "ui/window/WinIcon.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AObArray.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AReservedMemory.h"
#include "vxutil/AStringTable.h"
#include "win/WinGlobal.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinProfile.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Hears the channel it is attached to and keeps the status texts in arrival order. Each text is
// copied out during the call, so the recorded lines do not depend on how long the sender's AString
// lives.
class StatusRecorder : public AListener
{
  public:
    std::vector<std::string> lines;
    long listenMessage(unsigned, unsigned message, long param) override
    {
        // The parameter is a plain long that holds an AString pointer only for kStatusText, so the
        // cast must stay behind this test; other messages are answered with 0 and dropped.
        if (message == kStatusText)
            lines.push_back(reinterpret_cast<const AString*>(param)->str());
        return 0;
    }
};

// Whether a library file is loaded in the process now.
bool isLoaded(const fs::path& file)
{
    // RTLD_NOLOAD makes dlopen answer without loading: it gives a handle only for a library
    // already in the process, so asking cannot itself change the answer.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen raises the library's reference count even with RTLD_NOLOAD. Without the
    // dlclose each question would keep the library in memory, and later checks that it was
    // unloaded would fail.
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// A program folder of its own with a "Plugins" tree laid out from the test plug-ins.
class Startup : public ::testing::Test
{
  protected:
    // The registry, clipboard folder and program folder are all redirected before the window or an
    // application is made, because these look up their surroundings through process-wide settings.
    // A failed window creation ends the test here, but TearDown still runs.
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        // A clipboard of the test's own, not the user's.
        setenv("VX_CLIPBOARD_DIR", (m_folder.path() / "clip").c_str(), 1);
        // The program folder is global to the process, so the earlier value is kept for TearDown;
        // otherwise later tests would look in a temporary folder that is gone.
        m_previousProgramFolder = vxProgramFolder();
        vxSetProgramFolder(m_folder.path().string());
        m_mainWnd = new APCMainFrame; // deletes itself with its window
        ASSERT_TRUE(m_mainWnd->Create(nullptr, "main", WS_POPUP, CRect(0, 0, 100, 100)));
        // Only the timers the start arms are looked at.
        m_mainWnd->KillTimer(APCMainFrame::kTimerPurge);
    }
    void TearDown() override
    {
        // The application goes first because it holds the main window as a raw pointer. stop()
        // does nothing when the test has already stopped it, so the call needs no condition.
        stop();
        if (m_mainWnd && m_mainWnd->IsWindow())
            m_mainWnd->DestroyWindow();
        vxSetProgramFolder(m_previousProgramFolder);
        unsetenv("VX_CLIPBOARD_DIR");
    }

    fs::path plugins() const { return m_folder.path() / "Plugins"; }
    // Where the test plug-ins lie after the build. install() copies from here, so isLoaded() on a
    // path below "Plugins" asks about this test's own copy and not about a library another test
    // may hold.
    static fs::path built(const char* name) { return fs::path(VX_TEST_PLUGINS) / name; }
    // Copies a test plug-in into the "Plugins" tree under the given relative name.
    void install(const char* plugin, const std::string& as)
    {
        // The relative name may contain folders, as in "more/PlugB.so"; the missing parents are
        // made, "Plugins" included. A test that installs something therefore needs no
        // create_directories of its own.
        const fs::path target = plugins() / as;
        fs::create_directories(target.parent_path());
        fs::copy_file(built(plugin), target, fs::copy_options::overwrite_existing);
    }
    void writeFile(const std::string& relative, const std::string& bytes)
    {
        const fs::path target = plugins() / relative;
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << bytes;
    }

    // Builds a fresh application and runs its start, giving back what initialize() returns: 1 for
    // success, 0 for failure. Call stop() before a second start: make_unique builds the new
    // application before the assignment frees the old one, so two would exist at once.
    int start()
    {
        app = std::make_unique<AApplication>();
        app->m_pMainWnd = m_mainWnd;
        // Attached before initialize(), or the first status lines would be missed. The recorder is
        // not emptied between starts, so its lines add up when a test starts more than once.
        app->attachListener(kChannelStatus, &status);
        return app->initialize();
    }
    // Ends the application in two steps, clean-up and then destruction. It may follow a cleanup()
    // the test made itself, a failed start or an earlier stop(), since a second cleanup() is
    // harmless and an empty pointer is skipped.
    void stop()
    {
        if (app) {
            app->cleanup();
            app.reset();
        }
    }

    vxtest::TempFolder m_folder;
    std::string m_previousProgramFolder;
    APCMainFrame* m_mainWnd = nullptr;
    // Declared before the application so that it is destroyed after it: members go in reverse
    // order, and the application keeps this listener's address.
    StatusRecorder status;
    std::unique_ptr<AApplication> app;
};

// Follows one complete life with a single plug-in. The plug-in adds exactly one "Loading Plugin"
// line, between the configuration's line and the reference library's.
TEST_F(Startup, StatusLinesInOrderAndAnOrderlyShutDown)
{
    fs::create_directories(plugins());
    install("PlugB.so", "PlugB.so");
    ASSERT_EQ(start(), 1);
    // The empty line at the end takes the last stage's text out of the status bar.
    EXPECT_EQ(status.lines,
              (std::vector<std::string>{"Loading preference...", "Loading config...",
                                        "Loading Plugin PlugB.so", "loading reference library...",
                                        "Loading fonts...", "Loading tool engine...", ""}));
    // The main window is titled, the archive creates by name through the registry, and the
    // reference classes of the built-in table have their tables.
    char title[64] = {};
    m_mainWnd->GetWindowText(title, sizeof title);
    EXPECT_STREQ(title, "Tavion");
    EXPECT_STREQ(app->m_pszAppName, "Tavion");
    EXPECT_TRUE(VXGetProgressReporter());
    EXPECT_TRUE(APreferenceManager::s_pSelf);
    AConfig* config = app->getConfig();
    ASSERT_TRUE(config);
    // Eight rows of the built-in table carry the bit 0x4, from ASolidBrushItem to AXYZColorItem;
    // PlugB adds none, so the count is 8 and index 0 is the first of those rows.
    EXPECT_EQ(config->getReferenceClassTableSize(), 8);
    EXPECT_STREQ(config->getReferenceClassNameByIndex(0), "ASolidBrushItem");

    // cleanup() is called directly rather than through stop(), so the application object is still
    // there to be asked what it let go. TearDown later cleans it up a second time.
    app->cleanup();
    EXPECT_EQ(app->getConfig(), nullptr);
    EXPECT_EQ(app->getToolEngine(), nullptr);
    EXPECT_EQ(VXGetProgressReporter(), nullptr);
    EXPECT_EQ(APreferenceManager::s_pSelf, nullptr);
    EXPECT_FALSE(isLoaded(plugins() / "PlugB.so"));
    // Channel 8 is closed: nothing more reaches the recorder.
    EXPECT_EQ(app->broadcastMessage(kChannelStatus, kStatusText, 0), -1);
}

// A splash window that records what the start does with it.
class RecordingSplash : public ASplashScreen
{
  public:
    // Stays 0 until create() is called, then becomes 1 for the start-up use and -1 for another
    // use, so a single comparison with 1 proves both the call and its argument.
    int made = 0;
    int shown = 0;
    // What create() answers. Setting it to 0 before the start plays a splash window that could not
    // be made.
    int result = 1;
    std::vector<std::string> lines;
    int create(USE_TYPE type) override
    {
        made = type == kStartup ? 1 : -1;
        return result;
    }
    void changeText(const AString& text) override { lines.push_back(text.str()); }
    void showNow() override { ++shown; }
};

TEST_F(Startup, EveryStageIsShownOnTheSplashWindow)
{
    fs::create_directories(plugins());
    install("PlugB.so", "PlugB.so");
    // start() cannot be used here: the splash window has to be set between constructing the
    // application and initialize(), so its steps are repeated by hand.
    RecordingSplash splash;
    app = std::make_unique<AApplication>();
    app->m_pMainWnd = m_mainWnd;
    app->attachListener(kChannelStatus, &status);
    app->setSplashWindow(&splash);
    ASSERT_EQ(app->initialize(), 1);
    EXPECT_EQ(splash.made, 1);
    EXPECT_EQ(splash.shown, 1);
    // Six texts, against seven on the status bar in the test above: the empty one that clears the
    // status bar at the end is not sent to the splash window.
    EXPECT_EQ(splash.lines,
              (std::vector<std::string>{"Loading preference...", "Loading config...",
                                        "Loading Plugin PlugB.so", "loading reference library...",
                                        "Loading fonts...", "Loading tool engine..."}));
    // The status bar hears none of them while the splash window shows them.
    EXPECT_TRUE(status.lines.empty());
    // The splash window is a local object that the application knows only by address, while the
    // fixture's application outlives the test body. It has to be detached before the function
    // returns.
    app->setSplashWindow(nullptr);
    stop();
}

TEST_F(Startup, FailsWhenTheSplashWindowCannotBeMade)
{
    RecordingSplash splash;
    splash.result = 0;
    app = std::make_unique<AApplication>();
    app->m_pMainWnd = m_mainWnd;
    app->setSplashWindow(&splash);
    // The start gives up before its first stage, which is why not even "Loading preference..."
    // reaches the splash window.
    EXPECT_EQ(app->initialize(), 0);
    EXPECT_TRUE(splash.lines.empty());
    app->setSplashWindow(nullptr);
}

// What the application holds when its tool engine is made, started, ended and freed: the engine
// comes after the configuration and the standard library, and goes before them.
std::vector<std::string> g_engineEvents;
// The recording functions below capture nothing, so the real factory they forward to has to live
// at namespace scope, like the list of events.
AToolEngineFactory g_realFactory;

// Writes one line per engine event: the event's name, then " config" if the current application
// has its configuration, then " library" if the standard library knows "APenItem". With both in
// place "create" becomes "create config library"; with neither it stays "create".
void recordEngineEvent(const char* what)
{
    AApplication* app = AApplication::getApp();
    const bool config = app && app->getConfig();
    const bool library = AReferenceManager::getReferLibrary("APenItem") != nullptr;
    g_engineEvents.push_back(std::string(what) + (config ? " config" : "") + (library ? " library" : ""));
}

TEST_F(Startup, ToolEngineComesAfterAndGoesBeforeConfigurationAndLibrary)
{
    fs::create_directories(plugins());
    g_realFactory = AApplication::getToolEngineFactory();
    g_engineEvents.clear();
    AToolEngineFactory recording;
    // Each of the four functions records first and forwards afterwards, so a line shows what
    // existed at the moment the application made the call, before the engine's own work could
    // change it.
    recording.create = [] {
        recordEngineEvent("create");
        return g_realFactory.create();
    };
    recording.initialize = [](AToolEngine* e) {
        recordEngineEvent("initialize");
        g_realFactory.initialize(e);
    };
    recording.cleanup = [](AToolEngine* e) {
        recordEngineEvent("cleanup");
        g_realFactory.cleanup(e);
    };
    recording.destroy = [](AToolEngine* e) {
        recordEngineEvent("destroy");
        g_realFactory.destroy(e);
    };
    // Set before the start, because the engine is made inside initialize(), and put back only
    // after stop(), so that the cleanup and destroy calls are recorded as well.
    AApplication::setToolEngineFactory(recording);
    ASSERT_EQ(start(), 1);
    stop();
    AApplication::setToolEngineFactory(g_realFactory);
    EXPECT_EQ(g_engineEvents, (std::vector<std::string>{"create config library", "initialize config library",
                                                        "cleanup config library", "destroy config library"}));
    // The last event still saw the library, so finding it gone now shows that it was removed after
    // the engine was destroyed.
    EXPECT_EQ(AReferenceManager::getReferLibrary("APenItem"), nullptr);
}

TEST_F(Startup, FailsWithoutPluginsFolderAfterMessage2003)
{
    // Answers message boxes in the user's place and keeps their texts. The scope is declared after
    // the agent and so ends before it, never leaving a destroyed agent in use.
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    EXPECT_EQ(start(), 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text, "Plugin directory not found " + plugins().string());
    // The last line is the configuration's: the start stopped in that stage, before the reference
    // library, and no empty line followed to clear the text.
    EXPECT_EQ(status.lines.back(), "Loading config...");
    stop(); // cleanup after a failed start is safe
}

// An icon file with a 16 x 16 and a 32 x 32 image (their bytes are not looked into).
std::string iconFile(bool damaged)
{
    // The length 6 is given because the literal begins with a zero byte; without it the string
    // would end up empty. The six bytes are an icon file's header: reserved 0, type 1 and an image
    // count of 2, each as a 16-bit little-endian number.
    std::string bytes("\0\0\1\0\2\0", 6);
    // Appends one 16-byte directory entry: width, height, six bytes left zero, then the image's
    // length and offset. The two numbers are written lowest byte first, so 4000 (0x0FA0) becomes
    // A0 0F 00 00.
    auto entry = [&](int size, uint32_t length, uint32_t offset) {
        bytes += static_cast<char>(size);
        bytes += static_cast<char>(size);
        bytes += std::string(6, '\0');
        for (uint32_t v : {length, offset})
            for (int i = 0; i < 4; ++i)
                bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The header and two entries take 6 + 2 * 16 = 38 bytes, so the first image starts at 38 and,
    // being 8 bytes long, is followed by the second at 46. The 16 bytes added at the end fill
    // both, making 54 in all.
    entry(16, 8, 38);
    // The damaged form claims 4000 bytes from offset 46 in a file of 54, so the second image runs
    // past the end while the first entry stays valid.
    entry(32, damaged ? 4000 : 8, 46);
    return bytes + std::string(16, 'x');
}

TEST_F(Startup, IconsFromAppIco)
{
    fs::create_directories(plugins());
    struct Case {
        const char* what;
        int file; // 0 none, 1 whole, 2 damaged
        int small, big;
    };
    // The damaged file is expected to give no icon at all, although its 16 x 16 entry is sound:
    // the file is taken as a whole or not at all.
    for (const Case& c : {Case{"missing", 0, 0, 0}, Case{"whole", 1, 16, 32}, Case{"damaged", 2, 0, 0}}) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case wrote; removing a file that is not there is no error, so
        // the first pass needs no condition.
        fs::remove(m_folder.path() / "App.ico");
        if (c.file)
            std::ofstream(m_folder.path() / "App.ico", std::ios::binary) << iconFile(c.file == 2);
        ASSERT_EQ(start(), 1);
        auto small = reinterpret_cast<HICON>(m_mainWnd->SendMessage(WM_GETICON, ICON_SMALL));
        auto big = reinterpret_cast<HICON>(m_mainWnd->SendMessage(WM_GETICON, ICON_BIG));
        int w = 0, h = 0;
        // A missing icon makes vxGetIconSize fail and counts as size 0, which lets one comparison
        // serve the cases with and without icons.
        EXPECT_EQ(vxGetIconSize(small, &w, &h) ? w : 0, c.small);
        EXPECT_EQ(vxGetIconSize(big, &w, &h) ? h : 0, c.big);
        stop();
        // The window outlives the application, so the shut-down has to take the icons off it as
        // well as free them. The handle saved before the stop must no longer name an icon.
        EXPECT_EQ(m_mainWnd->SendMessage(WM_GETICON, ICON_SMALL), 0);
        EXPECT_FALSE(vxGetIconSize(small, &w, &h));
    }
}

// A framework document that is a design document.
class DesignDoc : public CDocument, public ADocument
{
  public:
    // The overrides do nothing or answer null and zero, because the test looks only at which
    // documents are found and in what order, not at what they do.
    ADocView* getDocView(int) const override { return nullptr; }
    AFilePath getFilePath() const override { return AFilePath(); }
    void setFilePath(const AFilePath&) override {}
    void setModifiedFlag(int) override {}
    long broadcastMessage(unsigned, unsigned, long) override { return 0; }
    ADocument* createMiniDocument() override { return nullptr; }
    void releaseMiniDocument(ADocument*) override {}
};

TEST_F(Startup, GetDocumentWalksTheTemplates)
{
    fs::create_directories(plugins());
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(app->getDocument(0), nullptr);
    auto* first = new CMultiDocTemplate(0, nullptr, nullptr, nullptr);
    auto* second = new CMultiDocTemplate(0, nullptr, nullptr, nullptr);
    app->AddDocTemplate(first);
    app->AddDocTemplate(second);
    DesignDoc a, c;
    CDocument plain;
    DesignDoc b;
    // Documents are numbered through the templates in the order both were added. The first
    // template holds a and plain, the second b and c; plain takes no number, so a is 0, b is 1 and
    // c is 2.
    first->AddDocument(&a);
    first->AddDocument(&plain); // not a design document: not counted
    second->AddDocument(&b);
    second->AddDocument(&c);
    // ADocument is the second base class, so its part of the object has another address than the
    // CDocument part the template was given. The cast makes the comparison use the ADocument
    // address.
    EXPECT_EQ(app->getDocument(0), static_cast<ADocument*>(&a));
    EXPECT_EQ(app->getDocument(1), static_cast<ADocument*>(&b));
    EXPECT_EQ(app->getDocument(2), static_cast<ADocument*>(&c));
    EXPECT_EQ(app->getDocument(3), nullptr); // index equal to the count
    EXPECT_EQ(app->getDocument(-1), nullptr);
    // The documents are local objects, destroyed at the end of this function, while the templates
    // live on with the application until TearDown. Removing them leaves no template with a
    // dangling pointer.
    for (CDocument* d : {static_cast<CDocument*>(&a), &plain})
        first->RemoveDocument(d);
    for (CDocument* d : {static_cast<CDocument*>(&b), static_cast<CDocument*>(&c)})
        second->RemoveDocument(d);
}

TEST_F(Startup, LoadAndSaveProgress)
{
    fs::create_directories(plugins());
    ASSERT_EQ(start(), 1);
    AProgressReporter* reporter = VXGetProgressReporter();
    ASSERT_TRUE(reporter);
    struct Case {
        int total;
        int updates;
        int percent; // the reporter's last value; -1: nothing reported
    };
    // 5 objects or fewer show no per-cent progress; counts beyond the total are not reported.
    for (const Case& c : {Case{5, 5, -1}, Case{8, 2, 25}, Case{8, 8, 100}, Case{8, 9, 100}}) {
        SCOPED_TRACE(c.total);
        // Puts the reporter at a known 0, since its value survives from one case to the next. A
        // case where nothing is reported can then be recognised by the 0 still standing there.
        reporter->setProgress(static_cast<short>(0));
        AString prefix("Saving ");
        app->startSerializeProgress(&prefix);
        EXPECT_EQ(app->getSerializeState(), 3);
        EXPECT_TRUE(reporter->isRunning());
        EXPECT_EQ(reporter->getPrefix(), AString("Saving "));
        // The total may arrive after the start, as here, or as the second argument of
        // startSerializeProgress, as further down.
        app->setSerializeTotal(c.total);
        for (int i = 0; i < c.updates; ++i)
            app->updateSerializeProgress(nullptr);
        EXPECT_EQ(reporter->getPercent(), c.percent < 0 ? 0 : c.percent);
        app->endSerializeProgress();
        EXPECT_EQ(app->getSerializeState(), 0);
        EXPECT_FALSE(reporter->isRunning());
        EXPECT_EQ(reporter->getPrefix(), AString(""));
    }
    // A cancel asked through the reporter aborts with the user exception.
    app->startSerializeProgress(nullptr, 10);
    reporter->requestCancel();
    EXPECT_THROW(app->updateSerializeProgress(nullptr), AUserException);
    app->endSerializeProgress();
    // During a paste (state 2) a start changes nothing but the total; the end goes back to idle.
    app->setSerializeState(2);
    app->startSerializeProgress(nullptr, 10);
    EXPECT_EQ(app->getSerializeState(), 2);
    // The start inside a paste leaves the reporter alone, yet the one end that follows closes the
    // paste as well: starts are not counted against ends.
    EXPECT_FALSE(reporter->isRunning());
    app->endSerializeProgress();
    EXPECT_EQ(app->getSerializeState(), 0);
}

// Every object of a load or save moves the reporter to count * 100 / total as soon as that value
// changes, and a cancel asked between two changes is seen at the very next object.
TEST_F(Startup, LoadAndSaveProgressFollowsEveryObject)
{
    fs::create_directories(plugins());
    ASSERT_EQ(start(), 1);
    AProgressReporter* reporter = VXGetProgressReporter();
    ASSERT_TRUE(reporter);
    // Six is the smallest total that reports at all. The others lie below, at and above 100, so
    // that the percentage jumps by several points per object or stands still for several objects.
    for (const int total : {6, 7, 99, 100, 101, 300, 1001, 20003}) {
        SCOPED_TRACE(total);
        app->startSerializeProgress(nullptr, total);
        for (int count = 1; count <= total; ++count) {
            app->updateSerializeProgress(nullptr);
            // The quotient is cut, not rounded: with a total of 7 the first object gives 14 and
            // the second 28; with 300 the first two give 0 and the third 1. ASSERT stops at the
            // first mismatch, which keeps a failure from printing thousands of lines.
            ASSERT_EQ(reporter->getPercent(), static_cast<int>(static_cast<long long>(count) * 100 / total))
                << "after object " << count;
        }
        app->endSerializeProgress();
    }
    struct Cancel {
        int total;
        int cancelAfter; // objects counted before the cancel is asked
    };
    // Between two changes of the percentage, right before one, and at the last object.
    for (const Cancel& c :
         {Cancel{300, 1}, Cancel{300, 4}, Cancel{300, 5}, Cancel{1001, 500}, Cancel{1001, 1000}}) {
        // Packs both numbers of the case into one for the failure message: 300 and 4 show as
        // 3000004.
        SCOPED_TRACE(c.total * 10000 + c.cancelAfter);
        app->startSerializeProgress(nullptr, c.total);
        for (int i = 0; i < c.cancelAfter; ++i)
            app->updateSerializeProgress(nullptr);
        reporter->requestCancel();
        EXPECT_THROW(app->updateSerializeProgress(nullptr), AUserException);
        app->endSerializeProgress();
    }
    // Past the total nothing is reported any more, a cancel included; a new total starts afresh.
    app->startSerializeProgress(nullptr, 10);
    // The tenth update reaches 100 and the eleventh passes the total. From there on the updates no
    // longer ask the reporter, so the cancel requested below goes unnoticed for now.
    for (int i = 0; i < 11; ++i)
        app->updateSerializeProgress(nullptr);
    reporter->requestCancel();
    EXPECT_NO_THROW(app->updateSerializeProgress(nullptr));
    EXPECT_EQ(reporter->getPercent(), 100);
    // The cancel is still waiting in the reporter. Setting the total starts the count again, so
    // the next object is the first of 10, asks the reporter and throws.
    app->setSerializeTotal(10);
    EXPECT_THROW(app->updateSerializeProgress(nullptr), AUserException);
    app->endSerializeProgress();
}

// Objects being loaded or stored ask the application for the progress only while it counts them:
// from a start (or a paste) to its end, whatever the states went through in between.
TEST_F(Startup, ObjectsAskForProgressOnlyWhileOneRuns)
{
    fs::create_directories(plugins());
    ASSERT_EQ(start(), 1);
    EXPECT_FALSE(AShellServices::serializeProgressRuns());
    struct Step {
        const char* what;
        int state; // -1: start a progress, -2: end it, else the state set
        bool runs;
    };
    // The steps run on one application and build on each other, so their order matters. State 2
    // counts as running just as a start does, one end closes any mix of the two, and a further end
    // changes nothing.
    const Step steps[] = {
        {"start", -1, true},
        {"end", -2, false},
        {"end again", -2, false},
        {"paste", 2, true},
        {"start in a paste", -1, true},
        {"end of the paste", -2, false},
        {"start", -1, true},
        {"start again", -1, true},
        {"paste state", 2, true},
        {"idle state", 0, false},
        {"end when idle", -2, false},
        {"start", -1, true},
        {"end", -2, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.state == -1)
            app->startSerializeProgress(nullptr, 10);
        else if (step.state == -2)
            app->endSerializeProgress();
        else
            app->setSerializeState(step.state);
        EXPECT_EQ(AShellServices::serializeProgressRuns(), step.runs);
    }
    // An application that goes while its progress runs does not leave the objects asking.
    app->startSerializeProgress(nullptr, 10);
    EXPECT_TRUE(AShellServices::serializeProgressRuns());
    // Destroyed without cleanup() and without ending the progress, so the destructor alone has to
    // take the flag back. The flag is read through a static function and can still be asked when
    // no application is left.
    app.reset();
    EXPECT_FALSE(AShellServices::serializeProgressRuns());
}

TEST_F(Startup, EmergencyReserveLivesWithTheApplication)
{
    // Frees a reserve that may be left from earlier in the process, so that finding one below
    // proves the constructor took it.
    ReleaseReservedMemory();
    app = std::make_unique<AApplication>();
    // The reserve and the new-handler come with construction alone; initialize() is not called in
    // this test.
    EXPECT_TRUE(HasReservedMemory());
    EXPECT_EQ(std::get_new_handler(), &NewMemoryHandler);
    app.reset();
    EXPECT_FALSE(HasReservedMemory());
}

TEST_F(Startup, FailsWithoutMainWindow)
{
    fs::create_directories(plugins());
    app = std::make_unique<AApplication>();
    // The "Plugins" folder exists, so the missing window is what makes this start fail, and it
    // fails before a configuration is made.
    EXPECT_EQ(app->initialize(), 0);
    EXPECT_EQ(app->getConfig(), nullptr);
}

TEST_F(Startup, FailsWhenTheMainWindowIsNotTheDesignMainFrame)
{
    fs::create_directories(plugins());
    // Gets the same window class as a frame window but is a plain CWnd object. The start therefore
    // has to judge the object's C++ type; the window class would not tell the two apart.
    CWnd plain;
    ASSERT_TRUE(
        plain.CreateEx(0, CFrameWnd::windowClass(), "main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    app = std::make_unique<AApplication>();
    app->m_pMainWnd = &plain;
    EXPECT_EQ(app->initialize(), 0);
    EXPECT_EQ(app->getConfig(), nullptr);
    EXPECT_EQ(app->getToolEngine(), nullptr);
    // The window is a local object, so it is taken out of the application before the application
    // goes, and its handle is destroyed only after that.
    app->m_pMainWnd = nullptr;
    app.reset();
    plain.DestroyWindow();
    // The design main frame starts it.
    EXPECT_EQ(start(), 1);
}

TEST_F(Startup, ExitQuestionOnlyAboveLargeNativeData)
{
    fs::create_directories(plugins());
    struct Case {
        size_t bytes;
        bool asked;
    };
    // The limit is 100 * 1024 = 102400 bytes and belongs to the quiet side: data of exactly that
    // size is left without a question, one byte more brings it up.
    for (const Case& c : {Case{102400, false}, Case{102401, true}}) {
        SCOPED_TRACE(c.bytes);
        ASSERT_EQ(start(), 1);
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.bytes);
        // On success the clipboard takes over the memory block, so the test does not free it.
        ASSERT_TRUE(SetClipboardData(AApplication::m_cfNative, block));
        ASSERT_TRUE(CloseClipboard());
        AScriptedAgent agent;
        AUserAgentScope scope(agent);
        // In the case without a question the prepared answer is No. A question asked by mistake
        // would then show twice: as a recorded prompt and as an emptied clipboard.
        agent.answerMessageBox(c.asked ? IDYES : IDNO);
        app->cleanup();
        app->cleanup(); // a second clean-up asks nothing more
        stop();
        ASSERT_EQ(agent.prompts().size(), c.asked ? 1u : 0u);
        EXPECT_TRUE(IsClipboardFormatAvailable(AApplication::m_cfNative)); // kept: Yes or not asked
        if (c.asked) {
            EXPECT_NE(agent.prompts()[0].text.find("after you exit Tavion?"), std::string::npos);
        }
    }
    // No: the clipboard is emptied.
    ASSERT_EQ(start(), 1);
    {
        AScriptedAgent agent;
        AUserAgentScope scope(agent);
        agent.answerMessageBox(IDNO);
        stop();
        EXPECT_EQ(agent.prompts().size(), 1u);
    }
    EXPECT_FALSE(IsClipboardFormatAvailable(AApplication::m_cfNative));
    EXPECT_NE(AApplication::m_cfNative, 0u);
    EXPECT_NE(AApplication::m_cfObjectDescriptor, 0u);
    // Registering a format name that is already known gives back the existing number, so equality
    // shows under which name the application registered its format.
    EXPECT_EQ(RegisterClipboardFormat("Object Descriptor"), AApplication::m_cfObjectDescriptor);
}

TEST_F(Startup, AutoSaveTimerFromTheBackupSettings)
{
    fs::create_directories(plugins());
    // Time moves only when the test advances this clock, which lets it stand exactly one
    // millisecond before the timer is due without waiting.
    AManualClock clock;
    AClockScope clockScope(clock);
    struct Case {
        int on;
        unsigned minutes;
        uint64_t expectedMs; // 0: no timer
    };
    for (const Case& c : {Case{0, 15, 0}, Case{1, 2, 120000}}) {
        SCOPED_TRACE(c.minutes);
        ASSERT_EQ(start(), 1);
        // The settings are changed in one run, stored by its stop() and used by the next start.
        // The timer is armed at the start, so this shows the value coming back from the store.
        app->getConfig()->setBackupOnOff(c.on);
        app->getConfig()->setBackupTimer(c.minutes);
        stop(); // stores the settings
        ASSERT_EQ(start(), 1);
        MSG msg{};
        // With the backup on, 2 minutes are 120000 ms and the first step ends at 119999, so the
        // next single millisecond must bring the timer. With it off, a whole hour passes, four
        // times the 15 minutes set.
        clock.advance(c.on ? c.expectedMs - 1 : 3600000);
        EXPECT_FALSE(PeekMessage(&msg, m_mainWnd->GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_REMOVE));
        if (c.on) {
            clock.advance(1);
            ASSERT_TRUE(PeekMessage(&msg, m_mainWnd->GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_REMOVE));
            EXPECT_EQ(msg.wParam, kAutoSaveTimerID);
            // The window stays for the rest of the test while the application is replaced, so a
            // timer left on it could still post messages.
            m_mainWnd->KillTimer(kAutoSaveTimerID);
        }
        stop();
    }
}

TEST_F(Startup, BackupTimerOutOfRangeReadsAsDefault)
{
    fs::create_directories(plugins());
    // At 60000 ms a minute, 71583 minutes make 4294980000 ms, more than the 4294967295 that 32
    // bits hold; 71582 make 4294920000 and fit. Zero is out of range at the lower end.
    for (unsigned stored : {0u, 71583u, 4000000000u}) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(start(), 1);
        // The value out of range is stored as given and looked at only after the next start, so it
        // is reading it back that puts the default of 15 in its place.
        app->getConfig()->setBackupTimer(stored);
        stop();
        ASSERT_EQ(start(), 1);
        EXPECT_EQ(app->getConfig()->getBackupTimer(), 15u);
        stop();
    }
    ASSERT_EQ(start(), 1);
    app->getConfig()->setBackupTimer(71582); // 71582 minutes still fit 32-bit milliseconds
    stop();
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(app->getConfig()->getBackupTimer(), 71582u);
}

// Reads the exported table directly, without starting the application. The positions matter: class
// lists built from the table keep its order, so a row put in between moves the indexes other tests
// rely on.
TEST_F(Startup, BuiltInTableRows)
{
    const APlugInClassEntry* table = APlugInExportGetList();
    const char* names[] = {
        nullptr,           "AGroup",       "AMask",        "ADatabase",  "ALayer",         "ASubstrateLayer",
        "AGridLayer",      "AGuideLayer",  "APath",        "AEditPath",  "APathPoint",     "AComposite",
        "AOleObject",      "ABitmap",      "APostScript",  "AByteArray", "ADWordArray",    "AObArray",
        "AObList",         "AStringList",  "AStringArray", "AMergeTool", "APen",           "ASolidBrush",
        "ASolidBrushItem", "APenItem",     "AColorItem",   "ALayerItem", "ACMYKColorItem", "ARGBColorItem",
        "ALABColorItem",   "AXYZColorItem"};
    const uint32_t flags[] = {0x2, 0, 0,    0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0,     0x400,
                              0,   0, 0,    0,     0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0,
                              0,   0, 0x24, 0x44,  0x84,  0x4,   0x84,  0x84,  0x84,  0x84};
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        // Row 0 has type 3, row 21 (AMergeTool) is the only tool with type 2, and the other 30 are
        // database classes with type 1.
        EXPECT_EQ(table[i].type, i == 0 ? 3u : i == 21 ? 2u : 1u);
        if (names[i]) {
            EXPECT_STREQ(table[i].className, names[i]);
        }
        EXPECT_EQ(table[i].flags, flags[i]);
        if (i > 0 && i != 21) {
            EXPECT_STREQ(table[i].editToolName, "NoEditTool");
        }
    }
    // A row of type 0 ends the table; whoever walks it has to stop there, as no length is passed
    // along.
    EXPECT_EQ(table[32].type, 0u);
}

TEST_F(Startup, RegistryFromTheBuiltInTable)
{
    fs::create_directories(plugins());
    ASSERT_EQ(start(), 1);
    AConfig* config = app->getConfig();
    // Of the 32 rows, row 0 and the tool in row 21 are not database classes, which leaves 30.
    // Valid indexes are 0 to 29, and asking for 30 gives null.
    EXPECT_EQ(config->getDBClassTableSize(), 30);
    EXPECT_EQ(config->getToolClassTableSize(), 1);
    EXPECT_STREQ(config->getToolClassNameByIndex(0), "AMergeTool");
    EXPECT_EQ(config->getDBClassNameByIndex(30), nullptr);
    // An instance belongs to the caller, hence the unique_ptr. The name asked for is not in the
    // table; it is served by an ARGBColorItem, so old names can still create an object.
    std::unique_ptr<ARoot> vinyl(config->getDBClassInstance("AVinylColorItem"));
    ASSERT_TRUE(vinyl);
    EXPECT_EQ(vinyl->getClassName(), AString("ARGBColorItem"));
    std::unique_ptr<ARoot> group(config->getDBClassInstance("AGroup"));
    ASSERT_TRUE(group);
    std::unique_ptr<ARoot> mask(config->getDBClassInstance("AMask"));
    EXPECT_TRUE(mask);
    std::unique_ptr<ARoot> placed(config->getDBClassInstance("APostScript"));
    EXPECT_TRUE(placed);
    EXPECT_EQ(config->getDBClassInstance("NoSuchClass"), nullptr);
    // The last argument is the type from the table: 1 for database classes, 2 for tools. ALayer
    // exists only under 1, so the same name under 2 gives no flags.
    EXPECT_EQ(config->getClassFlags("ALayer", 1), 0x400u);
    EXPECT_EQ(config->getClassFlags("ALayer", 2), 0u);
    AString name;
    ASSERT_EQ(config->getClassDisplayName("AGroup", name, 1), 1);
    EXPECT_EQ(name, AString("Group"));
    ASSERT_EQ(config->getClassDisplayStructure("AGroup", name, 1), 1);
    EXPECT_EQ(name, AString("Object/Group"));
    EXPECT_EQ(config->getClassDisplayName("ADatabase", name, 1), 0);
    unsigned f = 0, n = 0, i = 0;
    EXPECT_EQ(config->getClassInfo("AGroup", 1, &f, &n, &i), 1);
    EXPECT_EQ(n, 2015u);
    EXPECT_EQ(i, 1015u);
    EXPECT_EQ(config->getClassInfo("Nothing", 1, &f, nullptr, nullptr), 0);
    EXPECT_STREQ(config->getDBClassEditToolName("AGroup"), "NoEditTool");
    // The counts follow the flag column: five rows carry 0x80, only ASolidBrushItem carries 0x20,
    // and no built-in row describes a font.
    EXPECT_EQ(config->getColorItemClassTableSize(), 5);
    EXPECT_EQ(config->getBrushClassTableSize(), 1);
    EXPECT_STREQ(config->getBrushClassNameByIndex(0), "ASolidBrushItem");
    EXPECT_EQ(config->getFontClassTableSize(), 0);
    EXPECT_EQ(config->getDefaultTool(), nullptr);
}

TEST_F(Startup, PluginTreeLoadsBesideTheBuiltInTable)
{
    // The tree mixes the cases a scan meets: a sub-folder, an extension in capitals, libraries
    // without an entry point or a table, a text file named like a library and a file with another
    // extension.
    install("PlugA.so", "PlugA.so");
    install("PlugB.so", "more/PlugB.so");
    install("PlugFlags.so", "PlugFlags.so");
    install("PlugUnload.so", "Unload.SO");
    install("PlugNullTable.so", "PlugNullTable.so");
    install("PlugNoEntry.so", "PlugNoEntry.so");
    writeFile("NotALib.so", "this is not a library");
    writeFile("readme.txt", "not a plug-in");
    const char* path = std::getenv("PATH");
    // Copied into a string at once, because the pointer getenv returns may stop being valid when
    // the environment changes during the start.
    const std::string pathBefore = path ? path : "";
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(std::string(std::getenv("PATH") ? std::getenv("PATH") : ""), pathBefore);
    AConfig* config = app->getConfig();

    struct Case {
        const char* file;
        bool registered;
        bool loaded;
    };
    // Sorted by name, sub-folders in their place: PlugA, PlugFlags, PlugNoEntry, PlugNullTable,
    // Unload.SO, more/PlugB (byte-wise, capitals first).
    for (const Case& c :
         {Case{"PlugA.so", true, true}, Case{"more/PlugB.so", true, true}, Case{"PlugFlags.so", false, false},
          Case{"Unload.SO", true, false}, Case{"PlugNullTable.so", false, false},
          Case{"PlugNoEntry.so", false, false}, Case{"NotALib.so", false, false}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(isLoaded(plugins() / c.file), c.loaded);
        bool found = false;
        for (int i = 0; i < config->getPlugInLibCount(); ++i)
            found |= fs::path(config->getPlugInLib(i)->getPath().str()) == plugins() / c.file;
        EXPECT_EQ(found, c.registered);
    }
    // Entry 0 is the built-in table, which has no file and so an empty path. The three plug-ins
    // that registered something follow in the order they were loaded.
    ASSERT_EQ(config->getPlugInLibCount(), 4);
    EXPECT_EQ(config->getPlugInLib(0)->getPath(), AString(""));
    EXPECT_EQ(fs::path(config->getPlugInLib(1)->getPath().str()).filename(), "PlugA.so");
    EXPECT_EQ(fs::path(config->getPlugInLib(2)->getPath().str()).filename(), "Unload.SO");
    EXPECT_EQ(fs::path(config->getPlugInLib(3)->getPath().str()).filename(), "PlugB.so");
    // A status line for every library that loads with a table, whether it registers anything.
    const std::vector<std::string> loading(status.lines.begin() + 2, status.lines.begin() + 6);
    // The first two status lines belong to the preferences and the configuration, so the plug-ins'
    // lines are the four at positions 2 to 5.
    EXPECT_EQ(loading, (std::vector<std::string>{"Loading Plugin PlugA.so", "Loading Plugin PlugFlags.so",
                                                 "Loading Plugin Unload.SO", "Loading Plugin PlugB.so"}));

    // Two default tools: the one loaded last wins.
    EXPECT_STREQ(config->getDefaultTool(), "PlugToolArc");
    // The override reaches the registered class; one for an unknown class is dropped.
    EXPECT_STREQ(config->getDBClassEditToolName("AGroup"), "PlugGroupEditor");
    EXPECT_EQ(config->isDBClassSupported("NoSuchClass"), 0);
    // Flag lists take the plug-in's classes after the built-in ones.
    EXPECT_EQ(config->getReferenceClassTableSize(), 9);
    EXPECT_STREQ(config->getReferenceClassNameByIndex(8), "PlugStar");
    EXPECT_EQ(config->getFontClassTableSize(), 1);
    EXPECT_EQ(config->getColorItemClassTableSize(), 6);
    AString display;
    ASSERT_EQ(config->getClassDisplayName("PlugToolZoom", display, 2), 1);
    EXPECT_EQ(display, AString("&Zoom"));
    EXPECT_EQ(config->getClassIconID("PlugToolZoom", 2), 0u); // 7 is below 20

    // Tools sorted by caption without "&": Arc, (merge tool: no caption), Zoom.
    AObArray tools;
    // The list is filled with newly made tools that belong to the caller, which is why they are
    // deleted one by one after use.
    config->getToolInstanceList(&tools);
    ASSERT_EQ(tools.GetSize(), 3);
    std::vector<std::string> order;
    for (int i = 0; i < tools.GetSize(); ++i)
        order.push_back(AStringTable::getString(tools[i]->getDisplayNameID()).str());
    // Compared byte by byte with its "&", "&Zoom" would come before "Arc", as "&" is less than
    // "A"; leaving the mark out puts Arc first. The merge tool without a caption stands ahead of
    // both.
    EXPECT_EQ(order[1], "Arc");
    EXPECT_EQ(order[2], "&Zoom");
    for (int i = 0; i < tools.GetSize(); ++i)
        delete tools[i];
    AObArray imports;
    config->getImportFilterInstanceList(&imports);
    ASSERT_EQ(imports.GetSize(), 1);
    delete imports[0];

    // The tool engine took the drag handlers at start: the plug-in's "tool" is no tool, so it maps
    // none, and the list is used up.
    ASSERT_TRUE(app->getToolEngine());
    EXPECT_EQ(app->getToolEngine()->getDragHandler(0x10), nullptr);
    EXPECT_TRUE(config->getDragHandlers().empty());
    // Registered again, the handlers map to the tools found.
    static APlugInClassEntry again[] = {{6, "PlugToolZoom", nullptr, 0x10, nullptr, nullptr, nullptr},
                                        {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};
    // The table is static because the configuration lives on until TearDown, after this function
    // has returned. Its second row, of type 0, marks the end.
    config->addClassTable(again);
    ASSERT_FALSE(config->getDragHandlers().empty());
    int zoomTool = 0;
    AMapPtrToPtr handlers;
    // The configuration asks the given function for the tool behind each handler's class name and
    // enters the answer under the handler's number, here 0x10. Doing so empties the list, so a
    // second call would find nothing to map.
    config->getDragHandlerTable(
        [&](const char* name) -> void* { return std::string(name) == "PlugToolZoom" ? &zoomTool : nullptr; },
        handlers);
    EXPECT_EQ(handlers.GetCount(), 1);
    void* tool = nullptr;
    EXPECT_TRUE(handlers.Lookup(reinterpret_cast<void*>(0x10), tool));
    EXPECT_EQ(tool, &zoomTool);
    EXPECT_TRUE(config->getDragHandlers().empty());
}

TEST_F(Startup, LinkBackUpTheTreeIsScannedOnce)
{
    install("PlugB.so", "sub/PlugB.so");
    fs::create_directory_symlink(plugins(), plugins() / "sub" / "loop");
    ASSERT_EQ(start(), 1);
    // The link leads from "sub" back to "Plugins", where a scan that followed it would meet PlugB
    // again and again. The two entries are the built-in table and PlugB, and the two tools
    // AMergeTool and the one PlugB adds.
    EXPECT_EQ(app->getConfig()->getPlugInLibCount(), 2);
    EXPECT_EQ(app->getConfig()->getToolClassTableSize(), 2);
}

TEST_F(Startup, UnloadableLibraryComesBackThroughCreateInstance)
{
    install("PlugUnload.so", "Unload.SO");
    ASSERT_EQ(start(), 1);
    const fs::path file = plugins() / "Unload.SO";
    AConfig* config = app->getConfig();
    EXPECT_FALSE(isLoaded(file));
    // Reading the flags loads it for the call only.
    EXPECT_EQ(config->getClassFlags("PlugUnloadable", 1), 0x80u);
    EXPECT_FALSE(isLoaded(file));
    // Creating an object loads the library again and keeps it, as the object's code lies inside
    // it. For the same reason the object has to be gone before stop() unloads the library.
    std::unique_ptr<ARoot> object(config->getDBClassInstance("PlugUnloadable"));
    ASSERT_TRUE(object);
    EXPECT_TRUE(isLoaded(file));
    // The library stays while its object lives (and after: the load is not given back).
    object.reset();
    EXPECT_TRUE(isLoaded(file));
    stop();
    EXPECT_FALSE(isLoaded(file));
}

TEST(ProfileReader, SectionsAndValues)
{
    vxtest::TempFolder folder;
    const std::string file = folder.path().string() + "/Photoshop.ini";
    std::ofstream(file)
        << "; comment\n[General]\nName = x\n[Paths]\r\nPlugInDirectory = \"C:\\PS\\Plug\\\"\r\n"
        << "[More]\nplugindirectory=second\n";
    char names[64];
    // The list holds each name with its own zero. The returned length counts those zeros but not
    // the extra one that ends the list: 8 + 6 + 5 = 19.
    const DWORD n = GetPrivateProfileSectionNames(names, sizeof names, file.c_str());
    EXPECT_EQ(std::string(names, n), std::string("General\0Paths\0More\0", 19));
    char value[8];
    // Section and key are matched without regard to case, and the quotation marks are dropped. Of
    // the 8 bytes one is needed for the zero, so 7 characters are copied and 7 is returned. The
    // like-named key in [More] is not taken.
    EXPECT_EQ(GetPrivateProfileString("paths", "PLUGINDIRECTORY", "", value, sizeof value, file.c_str()), 7u);
    EXPECT_STREQ(value, "C:\\PS\\P"); // cut to the buffer
    EXPECT_EQ(GetPrivateProfileString("Paths", "Missing", "dflt", value, sizeof value, file.c_str()), 4u);
    EXPECT_STREQ(value, "dflt");
    EXPECT_EQ(
        GetPrivateProfileSectionNames(names, sizeof names, (folder.path().string() + "/none.ini").c_str()),
        0u);
    // A small buffer keeps whole names only, with the list's two zeros.
    char small[10];
    // "General" with its zero takes 8 of the 10 bytes and the list's end one more. "Paths" would
    // need 6, so it is left out entirely instead of being cut, and 8 is returned.
    const DWORD m = GetPrivateProfileSectionNames(small, sizeof small, file.c_str());
    EXPECT_EQ(std::string(small, m), std::string("General\0", 8));
}

TEST_F(Startup, PhotoshopFolderFromTheRegisteredProgram)
{
    const std::string ps = m_folder.path().string() + "/ps";
    fs::create_directories(ps + "/Prefs");
    std::ofstream(ps + "/Prefs/Photoshop 5 Prefs.ini")
        << "[General]\nx=1\n[Plug-ins]\nPlugInDirectory=C:\\Filters\\\n";
    // With nothing registered yet the search falls back to a fixed path, without requiring that
    // folder to exist.
    EXPECT_EQ(vxFindAdobePluginPath(), AString("c:\\adobe\\photoshop\\Plugins"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "Photoshop.PlugIn\\DefaultIcon", 0, nullptr, 0, KEY_WRITE,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The registered value names a program file followed by a comma and an icon number. Both have
    // to be taken off to get the program's folder.
    const std::string icon = vxWinPath(ps) + "\\Photoshp.exe,1";
    ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(icon.c_str()),
                            static_cast<DWORD>(icon.size() + 1)),
              ERROR_SUCCESS);
    // The setting in the preference file comes before the program's own folder, and its closing
    // backslash is removed. It stands in the second section, so the search must get past
    // [General].
    EXPECT_EQ(vxFindAdobePluginPath(), AString("C:\\Filters"));
    fs::remove(ps + "/Prefs/Photoshop 5 Prefs.ini");
    // Without the preference file the answer is "Plugins" below the registered program's folder,
    // which is the middle step between the setting and the fixed path.
    EXPECT_EQ(vxFindAdobePluginPath(), AString(vxWinPath(ps) + "\\Plugins"));
    RegCloseKey(key);
}

TEST_F(Startup, LicenceNamesAreBounded)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Microsoft\\MS Setup (ACME)\\User Info", 0, nullptr,
                             0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(AConfig::getLicenseUserName(), AString(""));
    // A value without its zero, longer than the 128-byte buffer.
    const std::string longName(200, 'n');
    // Exactly 200 bytes are stored, with no closing zero among them. The registry keeps a string
    // value as given, so the reader must neither overrun its buffer nor count on finding an end.
    ASSERT_EQ(RegSetValueEx(key, "DefName", 0, REG_SZ, reinterpret_cast<const BYTE*>(longName.data()), 200),
              ERROR_SUCCESS);
    // Four bytes without a zero fit the buffer easily; the reader has to end the text itself to
    // give "Shop" and nothing behind it.
    ASSERT_EQ(RegSetValueEx(key, "DefCompany", 0, REG_SZ, reinterpret_cast<const BYTE*>("Shop"), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_LE(AConfig::getLicenseUserName().GetLength(), 128);
    EXPECT_EQ(AConfig::getLicenceCompanyName(), AString("Shop"));
}

// A stored configuration blob with only some of its tags.
class PartialConfigBlob : public ARoot
{
  public:
    // Goes by the configuration's class name, so that what writePrefs() stores for this object is
    // what an AConfig later finds as its own.
    const AString& getClassName() const override { return AConfig::m_ClassName; }
    int vextoSerialize(AArchive& ar) override
    {
        // The fields stand between TagStart() and TagEnd() under their numbers, with the base
        // class in tag 0. Only tags 1 and 21 follow, so a reader has to cope with every other one
        // missing.
        ar.TagStart();
        ARoot::vextoSerialize(ar.Tag(0));
        ar.Tag(1) << uint32_t(9);
        ar.Tag(21) << uint32_t(0);
        ar.TagEnd();
        return 1;
    }
};

TEST_F(Startup, AbsentTagsKeepTheDefaults)
{
    app = std::make_unique<AApplication>(); // the preferences live under its registry key
    // Only the preferences are started, not the whole application, so the configuration below is
    // the first to read the stored blob.
    APreferenceManager::initialize();
    PartialConfigBlob blob;
    APreferenceManager::writePrefs(&blob);
    {
        // Made after the blob is written, because the constructor reads it. The inner block
        // destroys the configuration while the preference manager is still there for it.
        AConfig config;
        // The 9 and the ruler's 0 come from the two stored tags; the values after them were not
        // stored and must come from the defaults.
        EXPECT_EQ(config.getMaximumURLevel(), 9u);
        EXPECT_EQ(config.getShowRuler(), 0);
        EXPECT_EQ(config.getShowFillColor(), eShowFillNormal); // no tag 33
        EXPECT_EQ(config.getBackupTimer(), 15u);
        EXPECT_EQ(config.getPlaceOffset(), AFPoint(1.0, 1.0));
        EXPECT_EQ(config.getSnapFlags(), 2);
        ASSERT_TRUE(config.getPrintOptions());
        ASSERT_TRUE(config.getACMSManager());
        EXPECT_EQ(std::string(std::getenv("TMP") ? std::getenv("TMP") : ""), config.getTempPath().str());
    }
    APreferenceManager::cleanup();
}

TEST_F(Startup, PatchInfoFirstLine)
{
    EXPECT_EQ(AConfig::getPatchInfo(), AString(""));
    std::ofstream(m_folder.path().string() + "/Patch Info.txt") << "Patch 3\r\nsecond line\n";
    // The file appeared after the first call had returned an empty text, so it is read anew each
    // time. The line ends before the carriage return as well as the line feed.
    EXPECT_EQ(AConfig::getPatchInfo(), AString("Patch 3"));
}

} // namespace
