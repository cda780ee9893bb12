// The design host's File, Edit and View commands sent to its main frame as a menu item, a shortcut
// or a button sends them (WM_COMMAND), through the framework's routing: each does what its name
// says to the active drawing window's view and document, none is only reported in the status bar.
#include "ADesignCommands.h"
#include "ADesignHostApp.h"
#include "ADrawingWindow.h"
#include "AHostMainFrame.h"

#include "framework/CCommonDialogs.h"
#include "framework/CDocTemplate.h"
#include "framework/CWinApp.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "support/TempFolder.h"
#include "tavion/app/ADocView.h"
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
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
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
