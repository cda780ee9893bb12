// What the document and its views ask of the tool engine: closing the last window ends the
// current tool, menu notifications about a tool are not commands, and a view's switch to the
// default tool cannot be taken by the active tool.
#include "ToolFixture.h"

#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/ui/ATool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace tooltest;

namespace
{

using ViewTools = ToolFixture;

// A frame holding one window of `document`'s design view; both go with the frame's window.
struct DrawingWindow {
    CFrameWnd* frame = nullptr;
    ADocView* view = nullptr;

    explicit DrawingWindow(AOSDocument* document)
    {
        frame = new CFrameWnd; // deletes itself with its window
        if (!frame->Create(nullptr, "drawing", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200))) {
            delete frame;
            frame = nullptr;
            return;
        }
        view = new ADocView(document); // deletes itself with its window
        if (!view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame->m_hWnd,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(AFX_IDW_PANE_FIRST)))) {
            delete view;
            view = nullptr;
        }
    }
    ~DrawingWindow()
    {
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
    }
};

TEST_F(ViewTools, ClosingTheLastViewOfTheLastDocumentEndsTheCurrentTool)
{
    AOSDocument drawing;
    DrawingWindow window(&drawing);
    ASSERT_NE(window.view, nullptr);
    CMultiDocTemplate kind(0, RUNTIME_CLASS(AOSDocument), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(ADocView));
    kind.AddDocument(&drawing);
    engine->onToolCommand(0xC103u);
    ASSERT_EQ(engine->getActiveTool(), tool('C'));
    g_calls.clear();

    // Another view of the document stays open: the tool stays.
    {
        ADocView second(&drawing);
        drawing.PreCloseFrame(window.frame);
        EXPECT_EQ(engine->getActiveTool(), tool('C'));
    }
    // Another document of the same kind stays open: the tool stays.
    {
        AOSDocument other;
        kind.AddDocument(&other);
        drawing.PreCloseFrame(window.frame);
        EXPECT_EQ(engine->getActiveTool(), tool('C'));
        kind.RemoveDocument(&other);
    }
    EXPECT_TRUE(g_calls.empty());

    // The last window onto the last document: the tool ends before the view goes.
    drawing.PreCloseFrame(window.frame);
    EXPECT_EQ(engine->getCurTool(), nullptr);
    EXPECT_EQ(engine->getActiveTool(), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C.onToolEnd"}));
    kind.RemoveDocument(&drawing);
}

TEST_F(ViewTools, AToolNotificationFromTheMenuIsNotACommand)
{
    // Tool C is current; a report that C finished brings the default tool back instead of
    // leaving C running as a command for C would.
    engine->onToolCommand(0xC103u);
    ASSERT_EQ(engine->getCurTool(), tool('C'));
    constexpr unsigned kToolFinished = 0x1001;
    EXPECT_TRUE(view->OnCommand(MAKEWPARAM(0xC103, kToolFinished), 0));
    EXPECT_EQ(engine->getCurTool(), tool('A'));

    // Another notification code about a mapped tool is taken and starts nothing.
    g_calls.clear();
    EXPECT_TRUE(view->OnCommand(MAKEWPARAM(0xC104, 0x1005), 0));
    EXPECT_EQ(engine->getCurTool(), tool('A'));
    EXPECT_EQ(tool('D')->getState(), ATool::eInactive);

    // A plain command (code 0) still chooses its tool.
    EXPECT_TRUE(view->OnCommand(MAKEWPARAM(0xC106, 0), 0));
    EXPECT_EQ(engine->getCurTool(), tool('F'));
}

TEST_F(ViewTools, ActivatingAViewSwitchesToTheDefaultToolEvenWhenTheActiveToolTakesItsCommand)
{
    ADocView second(doc.get());
    second.OnInitialUpdate();
    engine->onToolCommand(0xC103u);
    ASSERT_EQ(engine->getCurTool(), tool('C'));
    // Tool C would take the default tool's command for itself.
    tool('C')->takesCommand = 0xC101;
    second.OnActivateView(TRUE, &second, view.get());
    EXPECT_EQ(engine->getCurTool(), tool('A'));
    EXPECT_EQ(tool('C')->getState(), ATool::eInactive);
    ADocView::SetActiveView(view.get());
}

} // namespace
