// The design host's File, Edit and View commands sent to its main frame as a menu item, a shortcut
// or a button sends them (WM_COMMAND), through the framework's routing: each does what its name
// says to the active drawing window's view and document, none is only reported in the status bar.
#include "ADesignCommands.h"
#include "ADesignHostApp.h"
#include "ADrawingWindow.h"
#include "AHostMainFrame.h"
#include "AKerningCommand.h"
#include "AProfileCommands.h"

#include "framework/CCommonDialogs.h"
#include "framework/CDocTemplate.h"
#include "framework/CWinApp.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "support/TempFolder.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/AKerningFile.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCChildFrame.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/ARulerBar.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/AUPCFile.h"
#include "ui/menu/CMenu.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace design_commands;

namespace
{

constexpr UINT kFileSave = 0xE103;
constexpr UINT kFileSaveAs = 0xE104;
constexpr UINT kViewStatusBar = 0xE801;

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DesignCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        app = std::make_unique<ADesignHostApp>([this](const std::string& line) { log.push_back(line); });
        ASSERT_EQ(app->initialize(), 1);
        frame = dynamic_cast<AHostMainFrame*>(app->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        frame->MoveWindow(0, 0, 800, 600);
        frame->ShowWindow(SW_SHOWNA);
        document = app->newDocument();
        ASSERT_NE(document, nullptr);
        std::string error;
        view = openDrawingWindow(frame, app->getDocTemplate(), *document, error);
        ASSERT_NE(view, nullptr) << error;
        frame->RecalcLayout();
        ADocView::SetActiveView(view);
        // Two rectangles on the page, each its own undo step.
        addRectangle(AFRect(1, 5, 3, 3));
        addRectangle(AFRect(4, 5, 6, 3));
    }
    void TearDown() override
    {
        ADocView::SetActiveView(nullptr);
        if (view && view->IsWindow())
            if (CWnd* child = CWnd::FromHandlePermanent(::GetParent(view->m_hWnd)))
                child->DestroyWindow();
        app->cleanup();
        app.reset();
    }

    void addRectangle(const AFRect& r)
    {
        auto* path = new APath(AFPoint(r.left, r.top));
        path->appendLine({r.right, r.top});
        path->appendLine({r.right, r.bottom});
        path->appendLine({r.left, r.bottom});
        path->appendLine({r.left, r.top});
        ADatabase* page = document->getDatabase(0);
        ASSERT_EQ(page->beginTransaction(), 1);
        ASSERT_TRUE(page->onInsertChild(path, nullptr, 0, static_cast<ALayer*>(nullptr)));
        page->endTransaction("Create");
    }
    // The command as the menu, a shortcut or a button sends it.
    void send(UINT id)
    {
        ::SendMessage(frame->m_hWnd, WM_COMMAND, id, 0);
        // Never only reported.
        EXPECT_EQ(std::string(frame->getStatusBar()->GetPaneText(0).c_str()).rfind("Command 0x", 0),
                  std::string::npos);
    }
    int objects() const { return document->getDatabase(0)->getCurrentLayer()->getChildCount(); }
    long selected() const { return view->getSelection()->getCount(); }
    std::string lastUndo() const
    {
        const char* name = document->getUndoRedoManager()->getUndoString();
        return name ? name : "";
    }
    // Whether the command's menu item would be enabled now (the framework's update request).
    bool enabled(UINT id)
    {
        struct Probe : CCmdUI {
            bool on = false;
            void Enable(BOOL state) override { on = state != FALSE; }
        } probe;
        probe.m_nID = id;
        probe.DoUpdate(frame, TRUE);
        return probe.on;
    }

    std::vector<std::string> log;
    std::unique_ptr<ADesignHostApp> app;
    AHostMainFrame* frame = nullptr;
    AOSDocument* document = nullptr;
    ADocView* view = nullptr;
};

TEST_F(DesignCommands, EditCommandsReachTheViewAndTheDocumentsHistory)
{
    struct Row {
        const char* name;
        UINT id;
        int objects;      // on the page afterwards
        long selected;    // in the selection afterwards
        const char* undo; // the last undo step's name afterwards
    };
    // One sitting, row after row, as a person would go: each row starts where the last ended.
    const Row rows[] = {
        {"Select All", kEditSelectAll, 2, 2, "Create"},
        {"Duplicate", kEditDuplicate, 4, 2, "Duplicate"},
        // An undo or a redo selects the figures it brought back or changed.
        {"Undo", kEditUndo, 2, 0, "Create"},
        {"Redo", kEditRedo, 4, 2, "Duplicate"},
        {"Select All again", kEditSelectAll, 4, 4, "Duplicate"},
        {"Delete", kEditClear, 0, 0, "Delete"},
        {"Undo the delete", kEditUndo, 4, 4, "Duplicate"},
        {"Select All for the copy", kEditSelectAll, 4, 4, "Duplicate"},
        {"Copy", kEditCopy, 4, 4, "Duplicate"},
        {"Cut", kEditCut, 0, 0, "Delete"},
        {"Paste", kEditPaste, 4, 4, "Paste"},
    };
    EXPECT_FALSE(enabled(kEditCopy)) << "nothing selected yet";
    EXPECT_TRUE(enabled(kEditUndo));
    EXPECT_FALSE(enabled(kEditRedo));
    for (const Row& row : rows) {
        send(row.id);
        EXPECT_EQ(objects(), row.objects) << row.name;
        EXPECT_EQ(selected(), row.selected) << row.name;
        EXPECT_EQ(lastUndo(), row.undo) << row.name;
    }
    EXPECT_TRUE(document->isModified());
    EXPECT_TRUE(enabled(kEditCopy));
    EXPECT_TRUE(enabled(kEditClear));
    EXPECT_TRUE(enabled(kEditPaste));
}

TEST_F(DesignCommands, ViewCommandsZoomTheViewAndShowOrHideTheBars)
{
    send(kViewActualSize);
    EXPECT_EQ(view->getZoomMode(), ADocView::eActualSize);
    const double actual = view->getZoomFactor();
    send(kViewZoomIn);
    EXPECT_DOUBLE_EQ(view->getZoomFactor(), actual * 2);
    send(kViewZoomOut);
    send(kViewZoomOut);
    EXPECT_DOUBLE_EQ(view->getZoomFactor(), actual / 2);
    send(kViewFitPage);
    EXPECT_EQ(view->getZoomMode(), ADocView::eFitPage);
    send(kViewActualSize);
    EXPECT_DOUBLE_EQ(view->getZoomFactor(), actual);

    auto* child = dynamic_cast<APCChildFrame*>(CWnd::FromHandlePermanent(::GetParent(view->m_hWnd)));
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->getRulerBar(1), nullptr);
    EXPECT_TRUE(child->getRulerBar(1)->IsWindowVisible());
    send(kViewRulers);
    EXPECT_FALSE(child->getRulerBar(1)->IsWindowVisible());
    EXPECT_FALSE(child->getRulerBar(0)->IsWindowVisible());
    send(kViewRulers);
    EXPECT_TRUE(child->getRulerBar(1)->IsWindowVisible());

    EXPECT_TRUE(frame->getStatusBar()->IsWindowVisible());
    send(kViewStatusBar);
    EXPECT_FALSE(frame->getStatusBar()->IsWindowVisible());
    send(kViewStatusBar);
    EXPECT_TRUE(frame->getStatusBar()->IsWindowVisible());

    AToolGUIManager* palettes = app->getToolGUIManager();
    ASSERT_NE(palettes, nullptr);
    auto visiblePalettes = [&] {
        int shown = 0;
        for (int i = 0; i < palettes->getNumberOfToolPalettes(); ++i)
            if (AToolPalette* palette = palettes->getToolPaletteByIndex(i))
                shown += palette->IsWindow() && palette->IsWindowVisible() ? 1 : 0;
        return shown;
    };
    const int before = visiblePalettes();
    ASSERT_GT(before, 0);
    send(kViewPalettes);
    EXPECT_EQ(visiblePalettes(), 0);
    send(kViewPalettes);
    EXPECT_EQ(visiblePalettes(), before);
}

TEST_F(DesignCommands, SaveAsAndSaveWriteTheFileAndAFailedSaveKeepsTheOldOne)
{
    vxtest::TempFolder folder("vxcommands");
    const fs::path target = folder.path() / "a.vx";
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // The file dialog, answered with the name typed (without its extension) and Enter.
    agent.answerDialog([name = (folder.path() / "a").string()](HWND dialog) {
        SetDlgItemText(dialog, kFileNameEdit, name.c_str());
        SetFocus(GetDlgItem(dialog, kFileNameEdit));
        AInput::keyDown(VK_RETURN);
        AInput::keyUp(VK_RETURN);
    });
    send(kFileSaveAs);
    std::string asked;
    for (const AUserPrompt& prompt : agent.prompts())
        asked += prompt.text + "\n";
    ASSERT_TRUE(fs::is_regular_file(target)) << "Save As wrote no a.vx; asked:\n" << asked;
    EXPECT_FALSE(fs::exists(folder.path() / "a"));
    EXPECT_FALSE(document->isModified());
    EXPECT_EQ(std::string(document->GetTitle().c_str()), "a.vx");
    EXPECT_TRUE(ADocument::isVextoDocument(AFilePath(target.string()), nullptr));

    // An edit, then Save (Ctrl+S) to the same file, no question asked.
    send(kEditSelectAll);
    send(kEditClear);
    EXPECT_TRUE(document->isModified());
    const size_t questions = agent.prompts().size();
    send(kFileSave);
    EXPECT_EQ(agent.prompts().size(), questions);
    EXPECT_FALSE(document->isModified());
    const std::string saved = bytesOf(target);
    ASSERT_FALSE(saved.empty());

    // A save that cannot finish (the disk takes no more than 1 KiB: the file limit works for
    // every user) keeps the old file whole, says why, and leaves the document modified.
    send(kEditUndo);
    ASSERT_GT(saved.size(), 1024u);
    struct rlimit old {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    send(kFileSave);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(bytesOf(target), saved);
    EXPECT_TRUE(document->isModified());
    ASSERT_GT(agent.prompts().size(), questions);
    EXPECT_EQ(agent.prompts().back().kind, AUserPrompt::Kind::MessageBox);
    EXPECT_FALSE(agent.prompts().back().text.empty());
}

// Edit > Kern Pair... asks for "family, style, pair, amount"; the pair goes into the font's custom
// kerning and the kerning file of the per-user folder is written at once: read back, it holds the
// pair. A line that is no pair, a font that is not installed or an amount the file cannot hold is
// refused with a message, and the file stays as it was.
TEST_F(DesignCommands, KernPairSetsThePairAndWritesTheKerningFile)
{
    vxtest::TempFolder user("vxkerning");
    AFontMgr* fonts = app->getFontMgr();
    ASSERT_NE(fonts, nullptr);
    // The per-user folder is the test's while it runs; the pairs set here go with it, so that the
    // manager's last write at the end of the run keeps none elsewhere.
    struct UserFolder {
        AFontMgr* fonts;
        const char* before = std::getenv("VX_USER_DIR");
        std::string saved = before ? before : "";
        explicit UserFolder(AFontMgr* f, const std::string& folder) : fonts(f)
        {
            setenv("VX_USER_DIR", folder.c_str(), 1);
        }
        ~UserFolder()
        {
            fonts->customKerning().clear();
            if (before)
                setenv("VX_USER_DIR", saved.c_str(), 1);
            else
                unsetenv("VX_USER_DIR");
        }
    } scopedUser(fonts, user.str());
    ASSERT_GT(fonts->NumberOfFontFamilies(), 0);
    AFont* font = fonts->GetFont(uint16_t(0), uint16_t(0));
    ASSERT_NE(font, nullptr);
    AString family, style;
    font->GetFontAndStyleNames(&family, &style);
    const std::string named = family.str() + ", " + style.str();
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    EXPECT_TRUE(enabled(kEditKernPair));

    agent.answerText(named + ", AV, -80");
    send(kEditKernPair);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].kind, AUserPrompt::Kind::Text);
    const fs::path file = user.path() / "kerning.wkn";
    ASSERT_TRUE(fs::is_regular_file(file));
    // The stored pairs follow the font's own ones: the last AV pair is the one set.
    auto storedAV = [&]() -> std::optional<double> {
        AKerningFile::Tables tables;
        if (AKerningFile(AString(file.string().c_str())).readKerningFile(*fonts, tables) != 1 ||
            tables.size() != 1)
            return std::nullopt;
        std::optional<double> last;
        for (const KerningPair& pair : tables[0]->getPairs())
            if (pair.first == 'A' && pair.second == 'V')
                last = pair.amount;
        return last;
    };
    ASSERT_TRUE(storedAV().has_value());
    EXPECT_NEAR(*storedAV(), -0.080, 1e-9);
    const std::string written = bytesOf(file);

    const std::string refused[] = {"AV -80",
                                   "No Such Family, Regular, AV, -80",
                                   named + ", A, -80",
                                   named + ", AVA, -80",
                                   named + ", AV, 40000",
                                   named + ", AV, -8.5"};
    for (const std::string& typed : refused) {
        SCOPED_TRACE(typed);
        agent.answerText(typed);
        agent.answerMessageBox(IDOK);
        send(kEditKernPair);
        ASSERT_FALSE(agent.prompts().empty());
        EXPECT_EQ(agent.prompts().back().kind, AUserPrompt::Kind::MessageBox);
        EXPECT_EQ(bytesOf(file), written);
    }
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_EQ(agent.pendingAnswers(), 0u);
}

// A program folder of its own: the test program's folder's entries, with a "Profiles" folder that
// holds the shipped profile and a second one, "shop.upc", whose Window menu is called "&Shop".
class DesignProfiles : public DesignCommands
{
  protected:
    void SetUp() override
    {
        m_previousProgram = vxProgramFolder();
        const fs::path real = m_previousProgram;
        for (const fs::directory_entry& entry : fs::directory_iterator(real))
            if (entry.path().filename() != "Profiles")
                fs::create_symlink(entry.path(), m_program.path() / entry.path().filename());
        fs::create_directory(m_program.path() / "Profiles");
        const std::string shipped = bytesOf(real / "Profiles" / "default.upc");
        ASSERT_FALSE(shipped.empty());
        std::string shop = shipped;
        const std::string window = "(POPUP, \"&Window\"";
        ASSERT_NE(shop.find(window), std::string::npos);
        shop.replace(shop.find(window), window.size(), "(POPUP, \"&Shop\"");
        std::ofstream(m_program.path() / "Profiles" / "default.upc") << shipped;
        std::ofstream(m_program.path() / "Profiles" / "shop.upc") << shop;
        std::ofstream(m_elsewhere.file("away.upc")) << shop;
        vxSetProgramFolder(m_program.path().string());
        DesignCommands::SetUp();
    }
    void TearDown() override
    {
        DesignCommands::TearDown();
        vxSetProgramFolder(m_previousProgram);
    }
    // The titles of the frame's menu bar.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        const HMENU menu = frame->GetMenuHandle();
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[64] = {};
            GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            out.emplace_back(text);
        }
        return out;
    }
    // The texts of the File menu's recent profile entries.
    std::vector<std::string> recentEntries() const
    {
        std::vector<std::string> out;
        const HMENU file = GetSubMenu(frame->GetMenuHandle(), 0);
        for (int i = 0; i < GetMenuItemCount(file); ++i) {
            const UINT id = GetMenuItemID(file, i);
            AString text;
            if (id >= kFileRecentProfile1 && id < kFileRecentProfile1 + kRecentProfiles &&
                AToolGUIManager::menuItemText(CMenu::FromHandle(file), i, &text))
                out.emplace_back(text.c_str());
        }
        return out;
    }
    std::string current() const { return AUPCFile::getInstance()->getMRUListMgr().getCurrentName().str(); }
    bool logged(const std::string& line) const
    {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // The file dialog answered with `typed` and Enter; what its list showed goes to `listed`.
    static void answerFileDialog(AScriptedAgent& agent, const std::string& typed,
                                 std::vector<std::string>* listed)
    {
        agent.answerDialog([typed, listed](HWND dialog) {
            if (listed)
                for (LRESULT i = 0, n = SendDlgItemMessage(dialog, kFileList, LB_GETCOUNT, 0, 0); i < n;
                     ++i) {
                    char text[260] = {};
                    SendDlgItemMessage(dialog, kFileList, LB_GETTEXT, static_cast<WPARAM>(i),
                                       reinterpret_cast<LPARAM>(text));
                    listed->emplace_back(text);
                }
            SetDlgItemText(dialog, kFileNameEdit, typed.c_str());
            SetFocus(GetDlgItem(dialog, kFileNameEdit));
            AInput::keyDown(VK_RETURN);
            AInput::keyUp(VK_RETURN);
        });
    }

    vxtest::TempFolder m_program{"vxprofiles-program"};
    vxtest::TempFolder m_elsewhere{"vxprofiles-elsewhere"};
    std::string m_previousProgram;
};

// File > Command Profile... lists the program's profiles in the file dialog and loads the one
// chosen: new menus, and the File menu's recent entries name the profiles loaded last (the one
// loaded first in front); a recent entry loads its profile again, the order staying; a profile from
// another folder is refused with a message.
TEST_F(DesignProfiles, AChosenProfileLoadsAndTheRecentEntriesLoadThemAgain)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    EXPECT_EQ(recentEntries(), (std::vector<std::string>{"&1 default.upc"}));
    EXPECT_TRUE(logged("command profile default.upc"));
    EXPECT_TRUE(enabled(kFileCommandProfile));
    EXPECT_TRUE(enabled(kFileRecentProfile1));
    EXPECT_FALSE(enabled(kFileRecentProfile1 + 1));

    std::vector<std::string> listed;
    answerFileDialog(agent, "shop.upc", &listed);
    send(kFileCommandProfile);
    EXPECT_EQ(listed, (std::vector<std::string>{"[..]", "default.upc", "shop.upc"}));
    EXPECT_EQ(current(), "shop.upc");
    EXPECT_TRUE(logged("command profile shop.upc"));
    const std::vector<std::string> shopTitles = titles();
    EXPECT_NE(std::find(shopTitles.begin(), shopTitles.end(), "&Shop"), shopTitles.end());
    EXPECT_EQ(recentEntries(), (std::vector<std::string>{"&1 shop.upc", "&2 default.upc"}));
    EXPECT_TRUE(enabled(kFileRecentProfile1 + 1));

    send(kFileRecentProfile1 + 1);
    EXPECT_EQ(current(), "default.upc");
    const std::vector<std::string> shippedTitles = titles();
    EXPECT_NE(std::find(shippedTitles.begin(), shippedTitles.end(), "&Window"), shippedTitles.end());
    EXPECT_EQ(recentEntries(), (std::vector<std::string>{"&1 shop.upc", "&2 default.upc"}));

    const std::size_t asked = agent.prompts().size();
    answerFileDialog(agent, m_elsewhere.file("away.upc"), nullptr);
    agent.answerMessageBox(IDOK);
    send(kFileCommandProfile);
    EXPECT_EQ(current(), "default.upc");
    ASSERT_GT(agent.prompts().size(), asked);
    EXPECT_EQ(agent.prompts().back().text.rfind("Command profiles are loaded from the folder ", 0), 0u)
        << agent.prompts().back().text;
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_EQ(agent.pendingAnswers(), 0u);
}

} // namespace

namespace
{

// Takes the quit request a closing frame posts off the queue; whether there was one.
bool quitPosted()
{
    MSG message;
    bool quit = false;
    // Bounded: timers come due again while the queue is walked.
    for (int i = 0; i < 200 && PeekMessage(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (message.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return quit;
}

TEST_F(DesignCommands, ClosingAsksAboutAModifiedDocumentAndCancelKeepsItOpen)
{
    frame->askBeforeClose(true);
    frame->endLoopOnClose(true);
    send(kEditSelectAll);
    send(kEditClear);
    ASSERT_TRUE(document->isModified());
    AScriptedAgent agent;
    AUserAgentScope scope(agent);

    // Cancel: the frame stays, nothing ends.
    agent.answerMessageBox(AButton::cancel);
    ::SendMessage(frame->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text, "Save changes to Untitled1?");
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_FALSE(quitPosted());
    EXPECT_TRUE(document->isModified());

    // No: the frame closes (File > Exit takes the same way) without saving.
    agent.answerMessageBox(AButton::no);
    ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_APP_EXIT, 0);
    quitPosted(); // the exit's close request is posted, then handled here
    EXPECT_EQ(agent.prompts().size(), 2u);
    EXPECT_FALSE(frame->IsWindowVisible());
    frame->askBeforeClose(false);
}

} // namespace
