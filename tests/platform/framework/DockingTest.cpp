// Docking by drag, driven through the input interface: a bar's gripper drags it off the frame to
// float and its mini frame's caption drags it onto a side, with the drag rectangle shown while the
// pointer moves; the sides the bar allows, Ctrl, rows that take bars dropped into them and wrap,
// a double click on the caption docking the bar back where it was, a lost capture ending the drag,
// and the dock state keeping rows and offsets.
#include "framework/CDockContext.h"
#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

constexpr COLORREF kPaneColour = RGB(255, 255, 255);

// A bar painted in one colour, with its gripper.
class ColourBar : public CControlBar
{
  public:
    COLORREF m_colour = RGB(200, 60, 60);
    BOOL make(CFrameWnd* frame, UINT id, const char* name, COLORREF colour, CSize size = CSize(250, 28))
    {
        m_colour = colour;
        if (!CreateBar(frame, WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER, id, size))
            return FALSE;
        SetWindowText(name);
        EnableDocking(CBRS_ALIGN_ANY);
        return TRUE;
    }
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(client, m_colour);
        DrawGripper(&dc);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ColourBar, CControlBar)
ON_WM_PAINT()
END_MESSAGE_MAP()

LRESULT paneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

const char kPaneClass[] = "DockTestPane";

void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

std::vector<HWND> trackers()
{
    std::vector<HWND> out;
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
        char name[64] = {};
        GetClassName(top, name, sizeof name);
        if (std::strcmp(name, "VxDockTracker") == 0 && IsWindowVisible(top))
            out.push_back(top);
    }
    return out;
}

// The union of the windows' rectangles.
CRect unionOf(const std::vector<HWND>& windows)
{
    CRect all;
    bool first = true;
    for (HWND window : windows) {
        CRect r;
        GetWindowRect(window, &r);
        if (first)
            all = r;
        all = CRect(std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                    std::max(all.bottom, r.bottom));
        first = false;
    }
    return all;
}

class Docking : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        AInput::reset();
        m_app.SetRegistryKey("Vexto Tests");
        WNDCLASS pane{};
        pane.lpfnWndProc = &paneProcedure;
        pane.lpszClassName = kPaneClass;
        pane.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
        RegisterClass(&pane);
        m_frame = new CFrameWnd;
        ASSERT_TRUE(
            m_frame->Create(nullptr, "Dock", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(100, 100, 740, 520)));
        m_frame->EnableDocking(CBRS_ALIGN_ANY);
        m_pane = CreateWindowEx(0, kPaneClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_frame->m_hWnd,
                                reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST)),
                                nullptr, nullptr);
        ASSERT_TRUE(m_tools.make(m_frame, 0xE810, "Tools", RGB(200, 60, 60)));
        m_frame->DockControlBar(&m_tools, AFX_IDW_DOCKBAR_TOP);
        m_frame->GetClientRect(&m_client);
        pump();
    }
    void TearDown() override
    {
        if (m_frame && m_frame->IsWindow())
            m_frame->DestroyWindow();
        pump();
        AInput::reset();
    }
    // A point of the frame's client area on the screen.
    CPoint onScreen(int x, int y) const
    {
        CPoint p(x, y);
        m_frame->ClientToScreen(&p);
        return p;
    }
    CPoint onScreen(const CWnd& window, int x, int y) const
    {
        CPoint p(x, y);
        window.ClientToScreen(&p);
        return p;
    }
    static void press(CPoint p)
    {
        AInput::mouseDown(AInput::Button::left, p.x, p.y);
        pump();
    }
    static void move(CPoint p)
    {
        AInput::mouseMove(p.x, p.y);
        pump();
    }
    static void release(CPoint p)
    {
        AInput::mouseUp(AInput::Button::left, p.x, p.y);
        pump();
    }
    // Presses at `from`, leaves the drag distance and goes to `to` (the button still down).
    static void dragTo(CPoint from, CPoint to)
    {
        press(from);
        move(CPoint(from.x + 10, from.y + 10));
        move(to);
    }
    CRect inFrame(const CWnd& window) const
    {
        CRect r;
        window.GetWindowRect(&r);
        m_frame->ScreenToClient(&r);
        return r;
    }
    CRect paneRect() const
    {
        CRect r;
        GetWindowRect(m_pane, &r);
        m_frame->ScreenToClient(&r);
        return r;
    }
    // The colour the frame shows at a client point.
    COLORREF frameColourAt(int x, int y) const
    {
        CBitmap picture;
        EXPECT_TRUE(composeWindow(m_frame->m_hWnd, &picture));
        picture.flush();
        CRect window;
        m_frame->GetWindowRect(&window);
        const CPoint at = onScreen(x, y);
        return picture.GetPixel(at.x - window.left, at.y - window.top);
    }
    // A point on the caption of the mini frame the bar floats in.
    static CPoint captionOf(const CControlBar& bar)
    {
        CRect mini;
        bar.GetFloatingFrame()->GetWindowRect(&mini);
        const RECT in = nonClientInsets(WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW);
        return CPoint(mini.left + 60, mini.top + in.top / 2);
    }

    CWinApp m_app{"DockTest"};
    CFrameWnd* m_frame = nullptr;
    HWND m_pane = nullptr;
    ColourBar m_tools;
    CRect m_client;
};

TEST_F(Docking, GripperDragFloatsTheBarAndItsCaptionDragsItOntoTheLeftEdge)
{
    const int W = m_client.Width(), H = m_client.Height();
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, W, 28));
    EXPECT_EQ(paneRect(), CRect(0, 28, W, H));
    CDockContext* dock = m_tools.m_pDockContext.get();
    ASSERT_NE(dock, nullptr);

    // A press on the gripper takes the capture; a move within the drag distance shows nothing.
    const CPoint grip = onScreen(m_tools, 3, 10);
    press(grip);
    EXPECT_TRUE(dock->IsDragging());
    EXPECT_EQ(GetCapture(), m_tools.m_hWnd);
    move(CPoint(grip.x + 1, grip.y + 1));
    EXPECT_FALSE(dock->IsTracking());
    EXPECT_TRUE(trackers().empty());

    // Over the view: the rectangle of the mini frame the bar would float in, the pointer holding
    // it where it held the bar.
    const CPoint middle = onScreen(300, 200);
    move(middle);
    ASSERT_TRUE(dock->IsTracking());
    EXPECT_EQ(dock->GetDropSide(), 0u);
    CRect floating(0, 0, 250, 28);
    AdjustWindowRectEx(&floating, WS_POPUP | WS_CAPTION, FALSE, WS_EX_TOOLWINDOW);
    const CRect expected(middle.x - 3, middle.y - 10, middle.x - 3 + floating.Width(),
                         middle.y - 10 + floating.Height());
    EXPECT_EQ(dock->GetDragRect(), expected);
    const std::vector<HWND> shown = trackers();
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(unionOf(shown), expected);

    // Released: it floats there, the capture and the rectangle are gone, the view takes the top.
    release(middle);
    EXPECT_FALSE(dock->IsDragging());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(trackers().empty());
    ASSERT_TRUE(m_tools.IsFloating());
    CFrameWnd* mini = m_tools.GetFloatingFrame();
    ASSERT_NE(mini, nullptr);
    CRect miniRect;
    mini->GetWindowRect(&miniRect);
    EXPECT_EQ(miniRect, expected);
    char caption[32] = {};
    mini->GetWindowText(caption, sizeof caption);
    EXPECT_STREQ(caption, "Tools");
    EXPECT_EQ(paneRect(), CRect(0, 0, W, H));
    // The mini frame drags itself: the desktop is told to leave its caption alone.
    EXPECT_EQ(mini->SendMessage(desktopDragQueryMessage(), 0, 0), 1);

    // Its caption drags it onto the left edge: the bar stands there along the whole side.
    const HWND miniWindow = mini->m_hWnd;
    const CPoint cap = captionOf(m_tools);
    EXPECT_EQ(mini->SendMessage(WM_NCHITTEST, 0, pointToLParam(cap.x, cap.y)), HTCAPTION);
    const CPoint edge = onScreen(1, 150);
    dragTo(cap, edge);
    ASSERT_TRUE(dock->IsTracking());
    EXPECT_EQ(dock->GetDropSide(), AFX_IDW_DOCKBAR_LEFT);
    EXPECT_EQ(dock->GetDragRect().Width(), 28);
    EXPECT_EQ(dock->GetDragRect().Height(), 250);
    EXPECT_EQ(unionOf(trackers()), dock->GetDragRect());
    release(edge);
    EXPECT_EQ(m_tools.GetDockBarID(), AFX_IDW_DOCKBAR_LEFT);
    EXPECT_FALSE(m_tools.IsHorz());
    EXPECT_FALSE(IsWindow(miniWindow));
    EXPECT_EQ(m_tools.GetParent(), m_frame);
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, 28, H));
    EXPECT_EQ(paneRect(), CRect(28, 0, W, H));

    // The picture: the bar down the left with its gripper across its top, the view beside it.
    m_frame->UpdateWindow();
    EXPECT_EQ(frameColourAt(14, 100), RGB(200, 60, 60));
    EXPECT_EQ(frameColourAt(40, 100), kPaneColour);
    EXPECT_EQ(frameColourAt(14, 2), gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(frameColourAt(14, 3), gdi::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(WriteWindowPNG(m_frame->m_hWnd, VX_BINARY_DIR "/framework-docked-left.png"), 1);
}

TEST_F(Docking, TheBarsSidesAndCtrlDecideWhereItMayDock)
{
    const int W = m_client.Width(), H = m_client.Height();
    m_tools.EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);
    CDockContext* dock = m_tools.m_pDockContext.get();
    ASSERT_NE(dock, nullptr);
    // Over the left edge, which the bar does not allow: it would float.
    dragTo(onScreen(m_tools, 3, 10), onScreen(1, H / 2));
    EXPECT_EQ(dock->GetDropSide(), 0u);
    // At the bottom edge it would dock there; with Ctrl held it would not.
    move(onScreen(100, H - 2));
    EXPECT_EQ(dock->GetDropSide(), AFX_IDW_DOCKBAR_BOTTOM);
    EXPECT_EQ(dock->GetDragRect().Height(), 28);
    AInput::keyDown(VK_CONTROL);
    pump();
    move(onScreen(101, H - 2));
    EXPECT_EQ(dock->GetDropSide(), 0u);
    release(onScreen(101, H - 2));
    AInput::keyUp(VK_CONTROL);
    pump();
    EXPECT_TRUE(m_tools.IsFloating());
    EXPECT_EQ(paneRect(), CRect(0, 0, W, H));

    // Without Ctrl the caption drags it onto the bottom.
    const CPoint bottom = onScreen(100, H - 2);
    dragTo(captionOf(m_tools), bottom);
    EXPECT_EQ(dock->GetDropSide(), AFX_IDW_DOCKBAR_BOTTOM);
    release(bottom);
    EXPECT_EQ(m_tools.GetDockBarID(), AFX_IDW_DOCKBAR_BOTTOM);
    EXPECT_EQ(inFrame(m_tools), CRect(0, H - 28, W, H));
    EXPECT_EQ(paneRect(), CRect(0, 0, W, H - 28));
}

TEST_F(Docking, BarsDroppedIntoARowShareItAndWrapAtItsEnd)
{
    const int W = m_client.Width(), H = m_client.Height();
    ASSERT_LT(W, 797); // the third bar cannot follow the second on one line
    ASSERT_GT(W, 547);
    ColourBar second, third;
    ASSERT_TRUE(second.make(m_frame, 0xE811, "Second", RGB(60, 200, 60)));
    ASSERT_TRUE(third.make(m_frame, 0xE812, "Third", RGB(60, 60, 200)));
    m_frame->DockControlBar(&second, AFX_IDW_DOCKBAR_TOP);
    m_frame->DockControlBar(&third, AFX_IDW_DOCKBAR_TOP);
    // Each in a row of its own, along the whole side.
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, W, 28));
    EXPECT_EQ(inFrame(second), CRect(0, 28, W, 56));
    EXPECT_EQ(inFrame(third), CRect(0, 56, W, 84));
    EXPECT_EQ(paneRect(), CRect(0, 84, W, H));

    // The second dropped into the first row at x = 300: beside the first.
    CPoint to = onScreen(300, 10);
    dragTo(onScreen(second, 3, 10), to);
    EXPECT_EQ(second.m_pDockContext->GetDropSide(), AFX_IDW_DOCKBAR_TOP);
    release(to);
    EXPECT_EQ(second.GetDockRow(), 0);
    EXPECT_EQ(third.GetDockRow(), 1);
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, 250, 28));
    EXPECT_EQ(inFrame(second), CRect(297, 0, 547, 28));
    EXPECT_EQ(inFrame(third), CRect(0, 28, W, 56));

    // The third dropped into it too: no room after the second, so it wraps to a line of its own.
    to = onScreen(400, 10);
    dragTo(onScreen(third, 3, 10), to);
    release(to);
    EXPECT_EQ(third.GetDockRow(), 0);
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, 250, 28));
    EXPECT_EQ(inFrame(second), CRect(297, 0, 547, 28));
    EXPECT_EQ(inFrame(third), CRect(0, 28, W, 56));
    EXPECT_EQ(paneRect(), CRect(0, 56, W, H));

    // Dropped with its middle past the last row (its edge still touching it): a new inner row.
    to = onScreen(100, 60);
    dragTo(onScreen(third, 3, 10), to);
    EXPECT_EQ(third.m_pDockContext->GetDropSide(), AFX_IDW_DOCKBAR_TOP);
    release(to);
    EXPECT_EQ(third.GetDockRow(), 1);
    EXPECT_EQ(inFrame(third), CRect(0, 28, W, 56));

    // The dock state keeps sides, rows and offsets by bar id, through the profile.
    m_frame->SaveBarState("Docking");
    m_frame->DockControlBar(&m_tools, AFX_IDW_DOCKBAR_RIGHT);
    m_frame->DockControlBar(&second, AFX_IDW_DOCKBAR_LEFT);
    m_frame->FloatControlBar(&third, onScreen(200, 200));
    CDockState state;
    ASSERT_TRUE(state.LoadState("Docking"));
    ASSERT_EQ(state.m_arrBarInfo.size(), 3u);
    m_frame->SetDockState(state);
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, 250, 28));
    EXPECT_EQ(inFrame(second), CRect(297, 0, 547, 28));
    EXPECT_EQ(inFrame(third), CRect(0, 28, W, 56));
    EXPECT_EQ(paneRect(), CRect(0, 56, W, H));
}

TEST_F(Docking, DoubleClickOnTheCaptionDocksTheBarBackWhereItWas)
{
    const int W = m_client.Width();
    ColourBar second;
    ASSERT_TRUE(second.make(m_frame, 0xE811, "Second", RGB(60, 200, 60)));
    // Asked for by a rectangle: into the first row at x = 300.
    CRect asked(300, 0, 550, 28);
    m_frame->ClientToScreen(&asked);
    m_frame->DockControlBar(&second, AFX_IDW_DOCKBAR_TOP, &asked);
    EXPECT_EQ(inFrame(second), CRect(300, 0, 550, 28));

    const CPoint middle = onScreen(300, 200);
    dragTo(onScreen(second, 3, 10), middle);
    release(middle);
    ASSERT_TRUE(second.IsFloating());
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, W, 28)); // alone again
    const HWND mini = second.GetFloatingFrame()->m_hWnd;
    const CPoint cap = captionOf(second);
    AInput::click(AInput::Button::left, cap.x, cap.y);
    pump();
    EXPECT_TRUE(second.IsFloating()); // one click does nothing
    AInput::click(AInput::Button::left, cap.x, cap.y);
    pump();
    EXPECT_EQ(second.GetDockBarID(), AFX_IDW_DOCKBAR_TOP);
    EXPECT_FALSE(IsWindow(mini));
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, 250, 28));
    EXPECT_EQ(inFrame(second), CRect(300, 0, 550, 28));

    // A bar that had its row to itself gets it back.
    m_frame->DockControlBar(&second, AFX_IDW_DOCKBAR_TOP);
    EXPECT_EQ(inFrame(second), CRect(0, 28, W, 56));
    m_frame->FloatControlBar(&second, onScreen(200, 200));
    const CPoint cap2 = captionOf(second);
    AInput::click(AInput::Button::left, cap2.x, cap2.y);
    AInput::click(AInput::Button::left, cap2.x, cap2.y);
    pump();
    EXPECT_EQ(second.GetDockBarID(), AFX_IDW_DOCKBAR_TOP);
    EXPECT_EQ(second.GetDockRow(), 1);
    EXPECT_EQ(inFrame(second), CRect(0, 28, W, 56));
}

TEST_F(Docking, LosingTheCaptureEndsTheDragWithTheBarWhereItWas)
{
    const int W = m_client.Width(), H = m_client.Height();
    CDockContext* dock = m_tools.m_pDockContext.get();
    const CPoint middle = onScreen(300, 200);
    dragTo(onScreen(m_tools, 3, 10), middle);
    ASSERT_TRUE(dock->IsTracking());
    ASSERT_EQ(trackers().size(), 4u);
    ReleaseCapture();
    EXPECT_FALSE(dock->IsDragging());
    EXPECT_TRUE(trackers().empty());
    release(middle);
    EXPECT_EQ(m_tools.GetDockBarID(), AFX_IDW_DOCKBAR_TOP);
    EXPECT_EQ(inFrame(m_tools), CRect(0, 0, W, 28));
    EXPECT_EQ(paneRect(), CRect(0, 28, W, H));
    // A press elsewhere on the bar than its gripper starts nothing.
    press(onScreen(m_tools, 100, 10));
    EXPECT_FALSE(dock->IsDragging());
    release(onScreen(m_tools, 100, 10));
}

} // namespace
