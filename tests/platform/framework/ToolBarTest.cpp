// The docking tool bar: the control's buttons inside a control bar, one row lying and one column
// standing, docked and floating in its frame.
#include "framework/CFrameWnd.h"
#include "framework/CToolBar.h"
#include "gdi/CBitmap.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

namespace
{

void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

CRect rectIn(HWND window, HWND parent)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    CRect out(r);
    POINT origin{0, 0};
    ::ClientToScreen(parent, &origin);
    out.OffsetRect(-origin.x, -origin.y);
    return out;
}

TEST(ToolBar, ButtonsRunInARowLyingAndInAColumnStanding)
{
    auto* frame = new CFrameWnd; // deletes itself with its window
    ASSERT_TRUE(frame->Create(nullptr, "Tools", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 400)));
    frame->EnableDocking(CBRS_ALIGN_ANY);
    CBitmap strip;
    strip.CreateBitmap(48, 15, 1, 24);
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(frame, TBSTYLE_FLAT, WS_VISIBLE | CBRS_TOP, 0xE810));
    bar.EnableDocking(CBRS_ALIGN_ANY);
    TBADDBITMAP images{nullptr, reinterpret_cast<UINT_PTR>(&strip)};
    ASSERT_EQ(bar.SendMessage(TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&images)), 0);
    TBBUTTON buttons[4] = {};
    buttons[0] = TBBUTTON{0, 101, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0};
    buttons[1] = TBBUTTON{1, 102, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0};
    buttons[2] = TBBUTTON{8, 0, TBSTATE_ENABLED, TBSTYLE_SEP, {}, 0, 0};
    buttons[3] = TBBUTTON{2, 103, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTYLE_BUTTON, {}, 0, 0};
    ASSERT_TRUE(bar.SendMessage(TB_ADDBUTTONS, 4, reinterpret_cast<LPARAM>(buttons)));
    EXPECT_EQ(bar.GetCount(), 4);
    EXPECT_EQ(bar.CommandToIndex(103), 3);
    EXPECT_EQ(bar.CommandToIndex(999), -1);
    EXPECT_EQ(bar.GetItemID(1), 102u);
    EXPECT_TRUE(bar.GetButtonState(3) & TBSTATE_CHECKED);

    // Lying: three buttons of 24 and a separator of 8 in one row, 2 pixels of border around.
    EXPECT_EQ(bar.CalcFixedLayout(FALSE, TRUE), CSize(3 * 24 + 8 + 4, 22 + 4));
    frame->DockControlBar(&bar, AFX_IDW_DOCKBAR_TOP);
    RECT first{}, last{};
    bar.GetItemRect(0, &first);
    bar.GetItemRect(3, &last);
    EXPECT_EQ(first.top, last.top);
    EXPECT_EQ(last.left, 2 * 24 + 8);

    // Standing: one column, every button and the separator one row of it.
    frame->DockControlBar(&bar, AFX_IDW_DOCKBAR_LEFT);
    EXPECT_FALSE(bar.IsHorz());
    EXPECT_EQ(bar.CalcFixedLayout(FALSE, FALSE), CSize(24 + 4, 4 * 22 + 4));
    bar.GetItemRect(0, &first);
    bar.GetItemRect(3, &last);
    EXPECT_EQ(first.left, last.left);
    EXPECT_EQ(last.top, 3 * 22);
    EXPECT_EQ(rectIn(bar.m_hWnd, frame->m_hWnd).Width(), 24 + 4);
    // The fixed layout of a docking direction is what the dynamic layout gives for length -1.
    EXPECT_EQ(bar.CalcDynamicLayout(-1, LM_HORZ | LM_HORZDOCK), CSize(3 * 24 + 8 + 4, 22 + 4));
    EXPECT_EQ(bar.CalcDynamicLayout(-1, LM_VERTDOCK), CSize(24 + 4, 4 * 22 + 4));

    // Floating: a mini frame of its own.
    frame->FloatControlBar(&bar, CPoint(100, 100), CBRS_ALIGN_TOP);
    EXPECT_TRUE(bar.IsFloating());
    EXPECT_TRUE(bar.IsHorz());
    frame->DestroyWindow(); // the bar's window goes with it
    pump();
}

} // namespace
