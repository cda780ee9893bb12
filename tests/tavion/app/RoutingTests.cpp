// The application's overrides of the framework: commands and their update requests reach the tool
// engine first (with the contextual menu's position while one is open), what it leaves reaches the
// message maps; idle work enables the third-level menu items; the automatic and the asking save
// of the open documents; window-procedure failures and the emergency save.
#include "framework/CCommonDialogs.h"
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "support/TempFolder.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/model/AListener.h"
#include "tavion/model/AToolServices.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinInput.h"
#include "vxutil/AException.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Together the three ids reach the branches of the fakes below. RoutedApp also has command
// handlers for the first two and an update handler for the third, so a test can tell whether the
// engine or the message map answered.
constexpr UINT kToolCommand = 0xC321;  // a command the engine takes
constexpr UINT kPlainCommand = 0xC322; // one it leaves to the message maps
constexpr UINT kMenuCommand = 0xC323;  // enabled by the engine only with a menu position

// What the fake engine calls saw.
struct EngineLog {
    std::vector<std::string> calls;
    bool menuOpen = false;
    // Makes fakeUpdate close the menu during the request, as if it had gone away while the engine
    // was being asked.
    bool closeMenuWhenAsked = false;
    AFPoint menuPoint{3, 4};
};
// The fakes are installed as plain function pointers and cannot carry state, so they share this
// one log. SetUp replaces it, which keeps the tests independent of each other.
EngineLog g_log;

// The call is logged before the decision, so refused commands show up too. A result of 1 means
// taken and ends the routing; 0 passes the command on.
int fakeCommand(AToolEngine*, unsigned id)
{
    g_log.calls.push_back("command " + std::to_string(id));
    return id == kToolCommand ? 1 : 0;
}
// The position is null when no contextual menu is open. The log text records the difference,
// \"update <id>\" against \"update <id> at menu\", so the tests can check how the application
// asked as well as how often.
int fakeUpdate(AToolEngine*, unsigned id, CCmdUI* cmdUI, const AFPoint* position)
{
    g_log.calls.push_back(std::string("update ") + std::to_string(id) + (position ? " at menu" : ""));
    if (position && g_log.closeMenuWhenAsked)
        g_log.menuOpen = false;
    if (id == kToolCommand) {
        cmdUI->Enable(TRUE);
        return 1;
    }
    if (id == kMenuCommand && position && position->x == g_log.menuPoint.x) {
        cmdUI->Enable(TRUE);
        return 1;
    }
    return 0;
}
// The position is written only while the menu is open; with a result of 0 the caller must not use
// it.
int fakeMenu(AFPoint* position)
{
    if (g_log.menuOpen)
        *position = g_log.menuPoint;
    return g_log.menuOpen ? 1 : 0;
}

// Its handlers only note that they ran. onTool should never appear in the notes, since the engine
// takes that command first, and onUpdateMenu disables the item so that its answer differs from the
// engine's enabling one.
class RoutedApp : public AApplication
{
  public:
    std::vector<std::string> handled;
    void onPlain() { handled.push_back("plain"); }
    void onTool() { handled.push_back("tool"); }
    void onUpdateMenu(CCmdUI* cmdUI)
    {
        handled.push_back("update menu");
        cmdUI->Enable(FALSE);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RoutedApp, AApplication)
ON_COMMAND(kPlainCommand, onPlain)
ON_COMMAND(kToolCommand, onTool)
ON_UPDATE_COMMAND_UI(kMenuCommand, onUpdateMenu)
END_MESSAGE_MAP()

// A command element that records what it was told.
class RecordingCmdUI : public CCmdUI
{
  public:
    int enabled = -1;
    void Enable(BOOL on) override { enabled = on ? 1 : 0; }
};

// A document whose save succeeds or fails as told.
class SaveDoc : public CDocument
{
  public:
    bool saveWorks = true;
    std::vector<std::string> saves;
    // Nothing is written to disk and the modified flag is not touched. When a test finds the flag
    // cleared after a save, the calling code cleared it.
    BOOL OnSaveDocument(LPCSTR path) override
    {
        saves.push_back(path ? path : "");
        return saveWorks ? TRUE : FALSE;
    }
};

// A design document of the framework whose save succeeds or fails as told.
class DesignSaveDoc : public SaveDoc, public ADocument
{
  public:
    ADocView* getDocView(int) const override { return nullptr; }
    // Path and modified flag are passed to the framework's half of the object, so both base
    // classes report the same state.
    AFilePath getFilePath() const override { return AFilePath(GetPathName()); }
    void setFilePath(const AFilePath& path) override { SetPathName(path.c_str(), FALSE); }
    void setModifiedFlag(int modified) override { SetModifiedFlag(modified); }
    long broadcastMessage(unsigned, unsigned, long) override { return 0; }
    ADocument* createMiniDocument() override { return nullptr; }
    void releaseMiniDocument(ADocument*) override {}
    bool closed = false;
    // Only notes the call. These documents live on the tests' stacks, and the framework's own
    // version would delete the document.
    void OnCloseDocument() override { closed = true; }
};

// A window whose handler throws what it is told.
class ThrowingWnd : public CWnd
{
  public:
    std::function<void()> fail;
    // Throws for two messages only. The window can therefore be created normally while fail is
    // still empty; calling an empty function object would itself throw.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER || message == WM_PAINT)
            fail();
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class Routing : public ::testing::Test
{
  public:
    // The three fakes go into a copy of the current factory and are installed before the
    // application is initialised, so its tool engine is reached through them. The registry and the
    // program folder are redirected before that, which keeps start-up away from the user's
    // settings and plugins.
    void SetUp() override
    {
        g_log = EngineLog();
        ARegistry::useMemoryHive();
        m_previousProgramFolder = vxProgramFolder();
        vxSetProgramFolder((m_folder.path() / "program").string());
        fs::create_directories(m_folder.path() / "program" / "Plugins");
        m_previousFactory = AApplication::getToolEngineFactory();
        AToolEngineFactory factory = m_previousFactory;
        factory.onToolCommand = &fakeCommand;
        factory.onToolUpdateCmdUI = &fakeUpdate;
        factory.contextualMenuPosition = &fakeMenu;
        AApplication::setToolEngineFactory(factory);
        app = std::make_unique<RoutedApp>();
        frame = new APCMainFrame; // deletes itself with its window
        ASSERT_TRUE(frame->Create(nullptr, "main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200)));
        // Tests here pump the message queue and move the clock by hand, so the frame's periodic
        // purge is switched off to keep its ticks out of them.
        frame->KillTimer(APCMainFrame::kTimerPurge);
        app->m_pMainWnd = frame;
        ASSERT_EQ(app->initialize(), 1);
        ASSERT_TRUE(app->getToolEngine());
        m_agentScope.emplace(agent);
    }
    // The application is cleaned up before the frame's window is destroyed. The global factory and
    // program folder are put back only once no application is left that could use the
    // replacements.
    void TearDown() override
    {
        m_agentScope.reset();
        if (app) {
            app->cleanup();
            app.reset();
        }
        if (frame && frame->IsWindow())
            frame->DestroyWindow(); // deletes itself
        AApplication::setToolEngineFactory(m_previousFactory);
        vxSetProgramFolder(m_previousProgramFolder);
    }

    // A template holding the given documents (it does not own them).
    CMultiDocTemplate* addTemplate(std::vector<CDocument*> documents)
    {
        // The application is given the template, while the documents are usually locals of the
        // test. Each test must call releaseTemplates before they go out of scope, or the template
        // would keep pointers to dead objects.
        auto* docTemplate = new CMultiDocTemplate(0, nullptr, nullptr, nullptr);
        app->AddDocTemplate(docTemplate);
        for (CDocument* d : documents)
            docTemplate->AddDocument(d);
        m_templates.push_back({docTemplate, documents});
        return docTemplate;
    }
    void releaseTemplates()
    {
        for (auto& [docTemplate, documents] : m_templates)
            for (CDocument* d : documents)
                docTemplate->RemoveDocument(d);
        m_templates.clear();
    }
    // The file dialog is answered with a name typed and Enter.
    void answerSaveDialog(const std::string& name)
    {
        // The answer runs later, when the dialog opens, so the name is captured by value. The
        // focus must be on the name field first, because the key strokes go to whatever window has
        // it.
        agent.answerDialog([name](HWND d) {
            SetDlgItemText(d, kFileNameEdit, name.c_str());
            SetFocus(GetDlgItem(d, kFileNameEdit));
            AInput::keyDown(VK_RETURN);
            AInput::keyUp(VK_RETURN);
        });
    }
    // Counts file and print dialogs only. Message boxes are recorded in the same list under
    // another kind and are left out.
    int dialogsAsked() const
    {
        int n = 0;
        for (const AUserPrompt& p : agent.prompts())
            n += p.kind == AUserPrompt::Kind::Dialog ? 1 : 0;
        return n;
    }

    vxtest::TempFolder m_folder;
    std::string m_previousProgramFolder;
    AToolEngineFactory m_previousFactory;
    std::unique_ptr<RoutedApp> app;
    CFrameWnd* frame = nullptr;
    AScriptedAgent agent;
    std::optional<AUserAgentScope> m_agentScope;
    std::vector<std::pair<CMultiDocTemplate*, std::vector<CDocument*>>> m_templates;
};

} // namespace

TEST_F(Routing, TheToolEngineSeesCommandsFirst)
{
    // Taken by the engine: the message map never sees it.
    EXPECT_TRUE(app->OnCmdMsg(kToolCommand, CN_COMMAND, nullptr, nullptr));
    EXPECT_TRUE(app->handled.empty());
    // Left by the engine: the message map runs.
    EXPECT_TRUE(app->OnCmdMsg(kPlainCommand, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(app->handled, (std::vector<std::string>{"plain"}));
    // Unknown to both.
    EXPECT_FALSE(app->OnCmdMsg(0xC3FF, CN_COMMAND, nullptr, nullptr));
    // Each command was offered to the engine exactly once and in order, including the one that
    // nobody handled.
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"command " + std::to_string(kToolCommand),
                                                     "command " + std::to_string(kPlainCommand),
                                                     "command " + std::to_string(0xC3FF)}));
    // Other codes with data go the framework's way only.
    g_log.calls.clear();
    AFX_CMDHANDLERINFO info{};
    RecordingCmdUI probe;
    EXPECT_TRUE(app->OnCmdMsg(kPlainCommand, CN_COMMAND, &probe, &info));
    EXPECT_TRUE(g_log.calls.empty());
}

// Each case sends one update request and compares three traces: what the element was told, how the
// engine was called and which map handlers ran. In the first case the engine refuses without a
// position, then the map's handler disables the item, hence 0. In the fourth the menu closes
// during the first question, so the engine is asked a second time without a position.
TEST_F(Routing, UpdateRequestsAskTheEngineFirstWithTheMenuPosition)
{
    struct Case {
        const char* what;
        bool menuOpen;
        bool menuClosesWhenAsked;
        UINT id;
        BOOL handled;
        int enabled; // what the element was told (-1 nothing)
        std::vector<std::string> calls;
        std::vector<std::string> maps;
    };
    const std::string menu = std::to_string(kMenuCommand);
    const Case cases[] = {
        {"no menu: the engine without position, then the maps",
         false,
         false,
         kMenuCommand,
         TRUE,
         0,
         {"update " + menu},
         {"update menu"}},
        {"a menu open: the tool enables it at the menu's position",
         true,
         false,
         kMenuCommand,
         TRUE,
         1,
         {"update " + menu + " at menu"},
         {}},
        {"a menu still open after a refusal: the maps",
         true,
         false,
         kPlainCommand,
         FALSE,
         -1,
         {"update " + std::to_string(kPlainCommand) + " at menu"},
         {}},
        {"a menu that closed meanwhile: asked again without position",
         true,
         true,
         kPlainCommand,
         FALSE,
         -1,
         {"update " + std::to_string(kPlainCommand) + " at menu", "update " + std::to_string(kPlainCommand)},
         {}},
        {"the engine's own command",
         false,
         false,
         kToolCommand,
         TRUE,
         1,
         {"update " + std::to_string(kToolCommand)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.calls.clear();
        app->handled.clear();
        // Set anew for each case, because fakeUpdate may have closed the menu in the one before.
        g_log.menuOpen = c.menuOpen;
        g_log.closeMenuWhenAsked = c.menuClosesWhenAsked;
        RecordingCmdUI cmdUI;
        cmdUI.m_nID = c.id;
        EXPECT_EQ(app->OnCmdMsg(c.id, CN_UPDATE_COMMAND_UI, &cmdUI, nullptr), c.handled);
        EXPECT_EQ(cmdUI.enabled, c.enabled);
        EXPECT_EQ(g_log.calls, c.calls);
        EXPECT_EQ(app->handled, c.maps);
    }
}

// The bar is the first level, File the second and Recent the third. Only the two Recent entries
// are expected to change, and only in the second idle step: after OnIdle(0) they are still grey,
// after OnIdle(1) they are enabled.
TEST_F(Routing, IdleWorkEnablesTheThirdLevelMenuItems)
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    AppendMenu(recent, MF_STRING | MF_GRAYED, 0xC401, "one");
    AppendMenu(recent, MF_STRING | MF_GRAYED, 0xC402, "two");
    AppendMenu(file, MF_STRING | MF_GRAYED, 0xC400, "second level");
    AppendMenu(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "Recent");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
    frame->SetMenuHandle(bar);
    EXPECT_TRUE(app->OnIdle(0)); // the framework wants more idle time
    EXPECT_EQ(GetMenuState(recent, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
    EXPECT_FALSE(app->OnIdle(1));
    EXPECT_EQ(GetMenuState(recent, 0, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(GetMenuState(recent, 1, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED); // two levels only: as it was
    // Without a menu bar the walk stops quietly.
    frame->SetMenuHandle(nullptr);
    EXPECT_FALSE(app->OnIdle(1));
    DestroyMenu(bar);
}

// The broadcast depends on the answer. Cancel returns false and sends nothing; No lets the
// operation continue and sends one message. MySaveAllModified asks the same question but does not
// broadcast, so the counter stays at 1.
TEST_F(Routing, SaveAllModifiedBroadcastsUnlessCancelled)
{
    struct Counter : AListener {
        int count = 0;
        long listenMessage(unsigned, unsigned message, long) override
        {
            count += message == kSaveAllMessage ? 1 : 0;
            return 0;
        }
    } counter;
    app->attachListener(kSaveAllChannel, &counter);
    SaveDoc doc;
    doc.SetPathName((m_folder.path() / "a.vx").c_str(), FALSE);
    doc.SetModifiedFlag(TRUE);
    addTemplate({&doc});
    agent.answerMessageBox(IDCANCEL);
    EXPECT_FALSE(app->SaveAllModified());
    EXPECT_EQ(counter.count, 0);
    agent.answerMessageBox(IDNO);
    EXPECT_TRUE(app->SaveAllModified());
    EXPECT_EQ(counter.count, 1);
    // Set again so that the question is asked once more, whatever the earlier No did to the flag.
    doc.SetModifiedFlag(TRUE);
    agent.answerMessageBox(IDNO);
    EXPECT_TRUE(app->MySaveAllModified());
    EXPECT_EQ(counter.count, 1);
    app->detachListener(kSaveAllChannel, &counter);
    releaseTemplates();
}

// The listener reads the profile at the moment the message arrives. If the bar state were written
// after the broadcast, it would still see the default of -1 instead of 1.
TEST_F(Routing, SaveAllModifiedKeepsTheBarStateBeforeItBroadcasts)
{
    app->SetRegistryKey("Vexto Tests");
    app->m_pszProfileName = "Design";
    auto* mainFrame = new APCMainFrame; // deletes itself with its window
    ASSERT_TRUE(mainFrame->Create(nullptr, "design", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300)));
    app->m_pMainWnd = mainFrame;
    struct BarsAtBroadcast : AListener {
        RoutedApp* app = nullptr;
        std::vector<int> seen;
        long listenMessage(unsigned, unsigned message, long) override
        {
            if (message == kSaveAllMessage)
                seen.push_back(static_cast<int>(app->GetProfileInt("ControlBarInfo-Summary", "Bars", -1)));
            return 0;
        }
    } listener;
    listener.app = app.get();
    app->attachListener(kSaveAllChannel, &listener);
    // Shows that no count is stored yet, so the 1 seen later can only come from this call. The
    // profile function returns an unsigned value, hence -1u.
    ASSERT_EQ(app->GetProfileInt("ControlBarInfo-Summary", "Bars", -1), -1u);
    EXPECT_TRUE(app->SaveAllModified());
    // Written before the message: the frame has one bar, its status bar.
    EXPECT_EQ(listener.seen, std::vector<int>{1});
    app->detachListener(kSaveAllChannel, &listener);
    // The application gets its earlier main window back before this one is destroyed and deletes
    // itself, so it is not left pointing at a dead frame.
    app->m_pMainWnd = frame;
    mainFrame->DestroyWindow();
    // The name points at a string literal that the application did not allocate, so it is taken
    // away before the application is destroyed.
    app->m_pszProfileName = nullptr;
}

TEST_F(Routing, PrintSetupRunsThePrintDialogAndRestoresTheFloatingPointEnvironment)
{
    agent.answerDialogDefault();
    // The rounding mode and an exception flag are disturbed before the command. Afterwards both
    // are at the defaults, to nearest and no flags, so the command resets the environment and does
    // not bring back the caller's settings.
    std::fesetround(FE_UPWARD);
    std::feraiseexcept(FE_INEXACT);
    EXPECT_TRUE(app->OnCmdMsg(ID_FILE_PRINT_SETUP, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(dialogsAsked(), 1);
    EXPECT_EQ(g_log.calls, std::vector<std::string>{"command " + std::to_string(ID_FILE_PRINT_SETUP)});
}

// Automatic saving asks nothing for a titled document and opens the file dialog for an untitled
// one. Asking mode puts a message box first, and its No clears the modified flag without saving. A
// cancelled dialog or a failed save must leave the document modified, so that a later save tries
// again.
TEST_F(Routing, AutomaticAndAskingSavesLeaveTheRightDocumentsModified)
{
    const fs::path saveFolder = m_folder.path() / "saves";
    fs::create_directories(saveFolder);
    struct Case {
        const char* what;
        int automatic;
        bool titled;
        bool saveWorks;
        bool folderMissing;
        int messageBoxAnswer;   // 0: none asked
        const char* dialogName; // null: no dialog; "": cancelled
        // True when a save was attempted, even one that fails. The two failed-save cases therefore
        // expect both this and modified to be true.
        bool saved;
        bool modified;
        int dialogs;
    };
    const Case cases[] = {
        {"automatic, a path", 1, true, true, false, 0, nullptr, true, false, 0},
        {"automatic, untitled, OK", 1, false, true, false, 0, "fresh", true, false, 1},
        {"automatic, untitled, Cancel", 1, false, true, false, 0, "", false, true, 1},
        {"automatic, a failed save", 1, true, false, false, 0, nullptr, true, true, 0},
        {"automatic, the save folder missing", 1, false, true, true, 0, nullptr, false, true, 0},
        {"asking, Yes", 0, true, true, false, IDYES, nullptr, true, false, 0},
        {"asking, Yes, untitled, Cancel", 0, false, true, false, IDYES, "", false, true, 1},
        {"asking, Yes, a failed save", 0, true, false, false, IDYES, nullptr, true, true, 0},
        {"asking, No", 0, false, true, false, IDNO, nullptr, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        agent.clear();
        // The missing folder is a name that was never created. An untitled document is then
        // skipped without a dialog, because there is no folder to open it in.
        app->getConfig()->setFileSavePath(
            AFilePath(c.folderMissing ? (m_folder.path() / "gone").string() : saveFolder.string()));
        SaveDoc doc;
        doc.saveWorks = c.saveWorks;
        if (c.titled)
            doc.SetPathName((saveFolder / "kept.vx").c_str(), FALSE);
        doc.SetTitle("Drawing");
        doc.SetModifiedFlag(TRUE);
        SaveDoc clean; // not modified: never saved
        // The unmodified document comes first, so a loop that stopped at it would never reach the
        // one that needs saving.
        addTemplate({&clean, &doc});
        if (c.messageBoxAnswer)
            agent.answerMessageBox(c.messageBoxAnswer);
        if (c.dialogName) {
            if (*c.dialogName)
                answerSaveDialog(c.dialogName);
            else
                agent.answerDialogCancel();
        }
        app->doSaveDocuments(c.automatic);
        EXPECT_EQ(!doc.saves.empty(), c.saved);
        EXPECT_EQ(doc.IsModified() != FALSE, c.modified);
        EXPECT_TRUE(clean.saves.empty());
        EXPECT_EQ(dialogsAsked(), c.dialogs);
        // A prompt without a prepared answer would be counted here, so this catches questions the
        // case did not expect.
        EXPECT_EQ(agent.unscripted(), 0);
        if (c.messageBoxAnswer) {
            ASSERT_FALSE(agent.prompts().empty());
            EXPECT_EQ(agent.prompts().front().text, "Save changes to Drawing ?");
        }
        if (c.dialogName && *c.dialogName) {
            EXPECT_NE(doc.GetPathName().Find(c.dialogName), -1);
        }
        // The documents end with this round of the loop, so the template has to let go of them
        // now.
        releaseTemplates();
    }
}

TEST_F(Routing, TheAskingSaveOpensItsDialogInTheFolderAboveTheProgram)
{
    // The folder above the program's folder, where the program's tests run from.
    const fs::path above = fs::path(AFilePath(VXGetApplDir()).hostPath());
    ASSERT_TRUE(fs::is_directory(above));
    SaveDoc doc;
    doc.SetTitle("Drawing");
    doc.SetModifiedFlag(TRUE);
    addTemplate({&doc});
    // Yes leads on to the file dialog, since the document has no path. Only a bare file name is
    // typed there, so the folder of the resulting path is the one the dialog opened in.
    agent.answerMessageBox(IDYES);
    answerSaveDialog("asked.vx");
    app->doSaveDocuments(0);
    ASSERT_EQ(doc.saves.size(), 1u);
    const fs::path chosen(AFilePath(doc.GetPathName()).hostPath());
    // Both sides are resolved first, because the same folder may be reached through a symbolic
    // link.
    EXPECT_EQ(fs::weakly_canonical(chosen.parent_path()), fs::weakly_canonical(above)) << chosen;
    releaseTemplates();
}

TEST_F(Routing, TheAutomaticSaveTakesTheDocumentsFolderForTheDefaultFolderAndMakesIt)
{
    // The user's documents folder is the home folder's "Documents", not made yet.
    struct Env {
        const char* name;
        std::string old;
        bool had;
        // Keeps the old value, or the fact that there was none, and the destructor puts it back.
        // As a local object it also does so when a failed assertion leaves the test early.
        Env(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr)
        {
            if (had)
                old = std::getenv(n);
            setenv(n, value.c_str(), 1);
        }
        ~Env()
        {
            if (had)
                setenv(name, old.c_str(), 1);
            else
                unsetenv(name);
        }
    };
    const fs::path home = m_folder.path() / "home";
    fs::create_directories(home / ".config");
    Env homeEnv("HOME", home.string());
    Env configEnv("XDG_CONFIG_HOME", (home / ".config").string());
    Env documentsEnv("XDG_DOCUMENTS_DIR", "");
    const fs::path documents = home / "Documents";
    // The rest depends on this: creating the folder is expected for the default setting, while a
    // missing folder chosen by the user only makes the automatic save skip untitled documents.
    ASSERT_EQ(app->getConfig()->getFileSavePath(), app->getConfig()->getDefaultFileSavePath());

    SaveDoc doc;
    doc.SetTitle("Drawing");
    doc.SetModifiedFlag(TRUE);
    addTemplate({&doc});
    answerSaveDialog("backup.vx");
    // The notice about the new folder goes to standard error, so the output is captured around
    // this one call. It is fetched before the checks, which may leave the test early.
    testing::internal::CaptureStderr();
    app->doSaveDocuments(1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(documents));
    EXPECT_NE(log.find("made the documents folder " + documents.string()), std::string::npos) << log;
    ASSERT_EQ(doc.saves.size(), 1u);
    const fs::path chosen(AFilePath(doc.GetPathName()).hostPath());
    EXPECT_EQ(fs::weakly_canonical(chosen.parent_path()), fs::weakly_canonical(documents)) << chosen;

    // The next tick finds the folder: nothing is made, nothing said.
    doc.SetModifiedFlag(TRUE);
    testing::internal::CaptureStderr();
    // No dialog answer is prepared this time: the first save gave the document a path, and the
    // tick can use it directly.
    app->doSaveDocuments(1);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");
    EXPECT_EQ(doc.saves.size(), 2u);
    releaseTemplates();
}

// The prepared answer calls the save again from inside the open dialog. If that nested call were
// not turned away, it would open a dialog of its own and the count would be 2. The starting value
// of -1 would remain if the answer never ran.
TEST_F(Routing, ATickDuringTheSaveDialogDoesNothing)
{
    app->getConfig()->setFileSavePath(AFilePath(m_folder.str()));
    SaveDoc doc;
    doc.SetModifiedFlag(TRUE);
    addTemplate({&doc});
    int nestedDialogs = -1;
    agent.answerDialog([&](HWND d) {
        // The timer fires while the dialog is open.
        app->doSaveDocuments(1);
        nestedDialogs = dialogsAsked();
        SendMessage(d, WM_COMMAND, IDCANCEL, 0);
    });
    app->doSaveDocuments(1);
    EXPECT_EQ(nestedDialogs, 1);
    EXPECT_EQ(dialogsAsked(), 1);
    EXPECT_TRUE(doc.IsModified());
    releaseTemplates();
}

// The ticks are taken from the queue and not dispatched; the test calls the save itself. At 59999
// ms nothing may have arrived, and one more millisecond completes the interval of 60000 and must
// give exactly one tick.
TEST_F(Routing, TheAutomaticSaveTimerRunsOnTheClock)
{
    // The main frame's timer 0xB002 on the manual clock: its tick, handed to the application,
    // saves the titled document once the interval has passed.
    AManualClock clock;
    AClockScope scope(clock);
    app->getConfig()->setFileSavePath(AFilePath(m_folder.str()));
    SaveDoc doc;
    doc.SetPathName((m_folder.path() / "t.vx").c_str(), FALSE);
    doc.SetModifiedFlag(TRUE);
    addTemplate({&doc});
    ASSERT_TRUE(frame->SetTimer(kAutoSaveTimerID, 60000, nullptr));
    clock.advance(59999);
    MSG message{};
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message == WM_TIMER && message.wParam == kAutoSaveTimerID)
            app->doSaveDocuments(1);
    EXPECT_TRUE(doc.saves.empty());
    clock.advance(1);
    int ticks = 0;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message == WM_TIMER && message.wParam == kAutoSaveTimerID &&
            message.hwnd == frame->m_hWnd) {
            ++ticks;
            app->doSaveDocuments(1);
        }
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(doc.saves.size(), 1u);
    EXPECT_FALSE(doc.IsModified());
    frame->KillTimer(kAutoSaveTimerID);
    releaseTemplates();
}

// Tool services whose open change depth the test sets.
class ChangeLevelServices : public AToolServices
{
  public:
    int level = 0;
    int getPreChangeLevel() const override { return level; }
};

// While a tool's change is open or a drag holds the pointer, the drawing may hold what the change
// has not recorded (a preview drag's copies): an automatic save tick then saves nothing, and the
// next tick after the change saves. A save the user asks for is not held back.
TEST_F(Routing, TheAutomaticSaveWaitsWhileAChangeIsOpenOrADragRuns)
{
    app->getConfig()->setFileSavePath(AFilePath(m_folder.str()));
    SaveDoc doc;
    doc.SetPathName((m_folder.path() / "t.vx").c_str(), FALSE);
    addTemplate({&doc});
    AToolServices* previous = &AToolServices::get();
    ChangeLevelServices services;
    AToolServices::install(&services);
    // Puts the earlier services back when the test ends in whatever way. It is declared after the
    // replacement and so destroyed before it, which means the global never refers to a dead
    // object.
    struct Restore {
        AToolServices* services;
        ~Restore() { AToolServices::install(services); }
    } restore{previous};

    doc.SetModifiedFlag(TRUE);
    services.level = 1;
    // The message goes straight to the frame without a timer or clock, so the frame's own handler
    // decides whether to save.
    frame->SendMessage(WM_TIMER, APCMainFrame::kTimerAutoSave, 0);
    EXPECT_TRUE(doc.saves.empty()) << "saved while a change was open";
    services.level = 0;
    frame->SendMessage(WM_TIMER, APCMainFrame::kTimerAutoSave, 0);
    EXPECT_EQ(doc.saves.size(), 1u);

    doc.SetModifiedFlag(TRUE);
    // Holding the mouse capture is what marks a running drag here. The change level is back at 0,
    // so the capture alone must hold the save back.
    SetCapture(frame->m_hWnd);
    frame->SendMessage(WM_TIMER, APCMainFrame::kTimerAutoSave, 0);
    EXPECT_EQ(doc.saves.size(), 1u) << "saved during a drag";
    EXPECT_TRUE(doc.IsModified());
    ReleaseCapture();
    frame->SendMessage(WM_TIMER, APCMainFrame::kTimerAutoSave, 0);
    EXPECT_EQ(doc.saves.size(), 2u);
    EXPECT_FALSE(doc.IsModified());
    releaseTemplates();
}

// The exception type and the message decide what happens. A user's cancel is swallowed quietly, a
// failure while painting shows one message box, and another failure starts the emergency save with
// its file dialog. In each case the exception stays inside the window procedure and SendMessage
// returns 0.
TEST_F(Routing, WindowProcedureFailures)
{
    ThrowingWnd window;
    ASSERT_TRUE(window.CreateEx(0, CFrameWnd::windowClass(), "w", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    DesignSaveDoc untitled;
    untitled.SetModifiedFlag(TRUE);
    addTemplate({&untitled});
    struct Case {
        const char* what;
        UINT message;
        std::function<void()> fail;
        int messageBoxes;
        int dialogs; // the emergency save's
    };
    const Case cases[] = {
        {"a user's cancel is no failure", WM_USER, [] { throw AUserException(); }, 0, 0},
        {"a paint failure: the framework's message", WM_PAINT,
         [] { throw AException(AString("paint failed")); }, 1, 0},
        {"any other failure: the emergency save", WM_USER, [] { throw AException(AString("broken")); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        agent.clear();
        window.fail = c.fail;
        if (c.messageBoxes)
            agent.answerMessageBox(IDOK);
        if (c.dialogs)
            agent.answerDialogCancel();
        EXPECT_EQ(window.SendMessage(c.message, 0, 0), 0);
        int boxes = 0;
        for (const AUserPrompt& p : agent.prompts())
            boxes += p.kind == AUserPrompt::Kind::MessageBox ? 1 : 0;
        EXPECT_EQ(boxes, c.messageBoxes);
        EXPECT_EQ(dialogsAsked(), c.dialogs);
    }
    // The emergency save's dialog was declined: the document is closed without a question.
    EXPECT_TRUE(untitled.closed);
    EXPECT_FALSE(untitled.IsModified());
    window.DestroyWindow();
    releaseTemplates();
}

// The dialogs are answered in document order: \"first\" for the failing document, \"second\" for
// the saved one, Cancel for the last. A failure must neither end the loop nor close its document,
// whose changes exist only in memory; the other two are closed, the declined one with its modified
// flag cleared.
TEST_F(Routing, AnEmergencySaveThatFailsLeavesThatDocumentOpen)
{
    app->getConfig()->setFileSavePath(AFilePath(m_folder.str()));
    DesignSaveDoc failing, saved, declined;
    failing.saveWorks = false;
    for (DesignSaveDoc* d : {&failing, &saved, &declined})
        d->SetModifiedFlag(TRUE);
    addTemplate({&failing, &saved, &declined});
    answerSaveDialog("first");
    answerSaveDialog("second");
    agent.answerDialogCancel();
    app->doEmergencySave();
    EXPECT_EQ(failing.saves.size(), 1u);
    EXPECT_EQ(saved.saves.size(), 1u);
    EXPECT_TRUE(declined.saves.empty());
    EXPECT_NE(failing.saves[0].find("first"), std::string::npos);
    EXPECT_FALSE(failing.closed);
    EXPECT_TRUE(failing.IsModified());
    EXPECT_TRUE(saved.closed);
    EXPECT_TRUE(declined.closed);
    EXPECT_FALSE(declined.IsModified());
    // Three documents and three prepared answers: a repeated dialog for the failed save would have
    // had no answer left and would be counted here.
    EXPECT_EQ(agent.unscripted(), 0);
    releaseTemplates();
}
