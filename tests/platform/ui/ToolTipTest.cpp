// Tooltips: the control's delays, hiding and texts (fixed, resource, asked for), windows with
// tool tips enabled (their own hit test, child controls with resource tips), and tool bars whose
// buttons ask their parent for tips.
#include "ui/controls/ToolTip.h"
#include "linux/AClock.h"
#include "support/TempFolder.h"
#include "ui/controls/ToolBar.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CWnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kX = 25000; // away from other tests' windows (packed coordinates stay below 32768)

// Global because a window procedure is a plain function without access to the fixture. SetUp
// clears it, so that codes from an earlier test cannot satisfy a later one.
std::vector<UINT> g_notifications;

// Answers TTN_NEEDTEXT with "Tip for <id>" (not for id 9) and records the tooltip notifications.
LRESULT tipParentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // NMHDR is the first member of TOOLTIPTEXT, so the same lParam can be read as either once the
    // code is known. For id 9 the code is recorded but the text is left as it came.
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        g_notifications.push_back(header->code);
        if (header->code == TTN_NEEDTEXT && header->idFrom != 9) {
            auto* request = reinterpret_cast<TOOLTIPTEXT*>(lParam);
            std::snprintf(request->szText, sizeof request->szText, "Tip for %u",
                          static_cast<unsigned>(header->idFrom));
        }
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Runs tooltips on a manual clock: wait() moves the time on and pumps the queue, so a delay can be
// tested to the millisecond without sleeping.
class ToolTips : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        g_notifications.clear();
        WNDCLASS c{};
        c.lpfnWndProc = &tipParentProcedure;
        c.lpszClassName = "TipTestWindow";
        c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
        RegisterClass(&c);
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = "TipPlainWindow";
        RegisterClass(&c);
        // A popup without border or caption: its client origin is its screen origin, so client
        // point (20, 20) is screen point (kX + 20, 20).
        ASSERT_TRUE(m_parent.CreateEx(0, "TipTestWindow", "", WS_POPUP | WS_VISIBLE, kX, 0, 300, 200, nullptr,
                                      nullptr));
    }
    void TearDown() override
    {
        m_parent.DestroyWindow();
        pump();
        AInput::reset();
    }
    // Runs the queue, offering every message to the pre-translation of its windows and to `tip`.
    void pump(CToolTipCtrl* tip = nullptr)
    {
        MSG m{};
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A tooltip control that does not subclass its tool's window sees the mouse only
            // through relayed messages. Tests that pass no `tip` leave this to the windows
            // themselves.
            if (tip && m.hwnd == m_parent.m_hWnd)
                tip->SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
            // A message that pre-translation has consumed must not be dispatched as well.
            if (!CWnd::WalkPreTranslateTree(nullptr, &m))
                DispatchMessage(&m);
        }
    }
    // The text the tip shows now (empty while hidden).
    static std::string shownText(const CToolTipCtrl& tip)
    {
        // Visibility is checked first, since a hidden window can still hold its last text.
        if (!IsWindowVisible(tip.m_hWnd))
            return {};
        char text[1024] = {};
        GetWindowText(tip.m_hWnd, text, sizeof text);
        return text;
    }
    // Takes coordinates relative to the parent and handles the resulting messages before it
    // returns.
    void moveTo(int x, int y, CToolTipCtrl* tip = nullptr)
    {
        AInput::mouseMove(kX + x, y);
        pump(tip);
    }
    void wait(int ms, CToolTipCtrl* tip = nullptr)
    {
        // The clock has to move before the pump, so that whatever came due in the meantime is
        // handled in this call.
        m_clock.advance(static_cast<std::uint64_t>(ms));
        pump(tip);
    }

    AManualClock m_clock;
    // Declared after the clock it refers to, and so destroyed before it.
    AClockScope m_scope{m_clock};
    CWnd m_parent;
};

} // namespace

TEST_F(ToolTips, TheTipShowsAfterTheInitialDelayAndHidesAgain)
{
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&m_parent));
    // Three tools side by side in the parent's client coordinates with gaps between them, one for
    // each source of text: given, asked for with TTN_NEEDTEXT, and a string resource.
    const RECT fixed{10, 10, 60, 40};
    const RECT asked{100, 10, 150, 40};
    const RECT resource{200, 10, 250, 40};
    ASSERT_TRUE(tip.AddTool(&m_parent, "Fixed text", &fixed, 5));
    ASSERT_TRUE(tip.AddTool(&m_parent, LPSTR_TEXTCALLBACK, &asked, 6));
    ASSERT_TRUE(tip.AddTool(&m_parent, 2001u, &resource, 7));
    EXPECT_EQ(tip.SendMessage(TTM_GETTOOLCOUNT), 3);

    moveTo(20, 20, &tip);
    // 499 ms and then 1 ms more pin the initial delay at exactly 500.
    wait(499, &tip);
    EXPECT_EQ(shownText(tip), "") << "not before the initial delay";
    wait(1, &tip);
    EXPECT_EQ(shownText(tip), "Fixed text");
    RECT where{};
    GetWindowRect(tip.m_hWnd, &where);
    EXPECT_EQ(where.left, kX + 20);
    EXPECT_EQ(where.top, 40) << "below the pointer";
    {
        vxtest::TempFolder folder("tooltip");
        EXPECT_EQ(WriteWindowPNG(tip.m_hWnd, (folder.path() / "tip.png").c_str()), 1);
    }
    moveTo(30, 25, &tip);
    EXPECT_EQ(shownText(tip), "Fixed text") << "moves within the tool keep it";

    moveTo(120, 20, &tip);
    EXPECT_EQ(shownText(tip), "") << "another tool hides it";
    wait(500, &tip);
    EXPECT_EQ(shownText(tip), "Tip for 6") << "asked of the tool's window";
    EXPECT_NE(std::find(g_notifications.begin(), g_notifications.end(), TTN_SHOW), g_notifications.end());

    AInput::mouseDown(AInput::Button::left, kX + 120, 20);
    pump(&tip);
    EXPECT_EQ(shownText(tip), "") << "a press hides it";
    AInput::mouseUp(AInput::Button::left, kX + 120, 20);
    // (121, 21) is still inside the tool at 100..150, so the pointer has not left it since the
    // press and even twice the delay brings no tip.
    moveTo(121, 21, &tip);
    wait(1000, &tip);
    EXPECT_EQ(shownText(tip), "") << "and it stays hidden on that tool";

    // Entering another tool ends the suppression left by the press. A tool added with a resource
    // id shows both lines of the string, whereas a child control's tip in the next test shows just
    // the second.
    moveTo(220, 20, &tip);
    wait(500, &tip);
    EXPECT_EQ(shownText(tip), "Width of the line\nLine width") << "a string resource, all of it";
    // The pointer rests on the tool all the while, so it is time alone that hides the tip.
    wait(5000, &tip);
    EXPECT_EQ(shownText(tip), "") << "the automatic pop";

    tip.Activate(FALSE);
    moveTo(20, 20, &tip);
    wait(1000, &tip);
    EXPECT_EQ(shownText(tip), "") << "an inactive tooltip stays hidden";
    tip.Activate(TRUE);
    // The window and the id identify the tool to delete; its rectangle and text are not needed.
    TOOLINFO fixedTool{};
    fixedTool.cbSize = sizeof fixedTool;
    fixedTool.hwnd = m_parent.m_hWnd;
    fixedTool.uId = 5;
    tip.SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&fixedTool));
    EXPECT_EQ(tip.SendMessage(TTM_GETTOOLCOUNT), 2);
    // The tooltip is active again and (25, 20) lies in the deleted tool's old rectangle, so a tool
    // left behind would show here.
    moveTo(25, 20, &tip);
    wait(1000, &tip);
    EXPECT_EQ(shownText(tip), "");
}

// A window of its own hit test, as a status bar's swatches: the tip text given by the hit test,
// the tool answered only while the hit test says so.
class SwatchWindow : public CWnd
{
  public:
    // Returns the tool's id, or -1 for none. The base class is asked first, so a child control
    // under the point wins over the swatches, which fill the area left of 150 and above 100.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override
    {
        const INT_PTR own = CWnd::OnToolHitTest(point, info);
        if (own != -1)
            return own;
        if (point.x >= 150 || point.y >= 100)
            return -1;
        info->hwnd = m_hWnd;
        info->uId = 1;
        // The tool is the single pixel under the pointer, so any move leads to a new hit test.
        info->rect = RECT{point.x, point.y, point.x + 1, point.y + 1};
        info->lpszText = const_cast<LPSTR>("Default Pen");
        return 1;
    }
};

TEST_F(ToolTips, WindowsWithToolTipsEnabledAskTheirHitTest)
{
    SwatchWindow window;
    // The plain class does not answer TTN_NEEDTEXT, so the texts must come from the hit test or
    // from the string resources. The window sits at the parent's origin, so moveTo() coordinates
    // are its own too.
    ASSERT_TRUE(window.CreateEx(0, "TipPlainWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200,
                                m_parent.m_hWnd, reinterpret_cast<HMENU>(50)));
    CWnd withTip, withoutTip;
    // The control ids decide the tips: 2001 has a string resource, 9 has none.
    ASSERT_TRUE(withTip.CreateEx(0, "Button", "w", WS_CHILD | WS_VISIBLE, 200, 10, 40, 20, window.m_hWnd,
                                 reinterpret_cast<HMENU>(2001)));
    ASSERT_TRUE(withoutTip.CreateEx(0, "Button", "x", WS_CHILD | WS_VISIBLE, 200, 50, 40, 20, window.m_hWnd,
                                    reinterpret_cast<HMENU>(9)));
    // EnableToolTips returns the previous setting: off at first, then on.
    EXPECT_FALSE(window.EnableToolTips(TRUE));
    EXPECT_TRUE(window.EnableToolTips(TRUE));

    // The window's tooltip is not handed out, so it is looked up among the top-level windows by
    // class name. The result is empty when no tooltip is visible.
    auto shown = [] {
        HWND tip = nullptr;
        for (HWND w : windowChildren(nullptr)) {
            char name[64] = {};
            GetClassName(w, name, sizeof name);
            if (std::string(name) == TOOLTIPS_CLASS && IsWindowVisible(w)) {
                tip = w;
                break;
            }
        }
        char text[256] = {};
        if (tip)
            GetWindowText(tip, text, sizeof text);
        return std::string(text);
    };
    moveTo(20, 20);
    wait(500);
    EXPECT_EQ(shown(), "Default Pen");
    moveTo(200, 150);
    EXPECT_EQ(shown(), "") << "off the swatches";
    moveTo(210, 15);
    wait(500);
    EXPECT_EQ(shown(), "Line width") << "a child control: the tip line of its string";
    moveTo(210, 55);
    wait(500);
    EXPECT_EQ(shown(), "") << "no string resource, no tip";
}

TEST_F(ToolTips, ToolBarButtonsAskTheBarsParent)
{
    // With TBSTYLE_TOOLTIPS the bar has a tooltip of its own, and its buttons' command ids arrive
    // as idFrom in the parent's procedure. Index 2 is command 101, hence "Tip for 101".
    HWND bar = CreateWindowEx(0, TOOLBARCLASSNAME, "", WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS, 0, 0, 300,
                              30, m_parent.m_hWnd, reinterpret_cast<HMENU>(99), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    SendMessage(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    const TBBUTTON buttons[] = {
        {0, 100, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {0, 0, 0, TBSTYLE_SEP, {}, 0, 0},
        {0, 101, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
    };
    ASSERT_TRUE(SendMessage(bar, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(buttons)));
    RECT r{};
    ASSERT_TRUE(SendMessage(bar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)));
    moveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    wait(500);
    HWND tips = reinterpret_cast<HWND>(SendMessage(bar, TB_GETTOOLTIPS, 0, 0));
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(IsWindowVisible(tips));
    char text[64] = {};
    GetWindowText(tips, text, sizeof text);
    EXPECT_STREQ(text, "Tip for 101");
    SendMessage(bar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    moveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_FALSE(IsWindowVisible(tips)) << "a separator has no tip";
    DestroyWindow(bar);
    // The bar's tooltip goes with the bar.
    EXPECT_FALSE(IsWindow(tips));
}

// The tip of a bar's button goes when the pointer leaves for another window (the bar hears no
// more of it) or for no window of the program at all, and comes back on the button after the delay.
TEST_F(ToolTips, ABarsTipGoesWhenThePointerLeavesForAnotherWindowOrNone)
{
    HWND bar = CreateWindowEx(0, TOOLBARCLASSNAME, "", WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS, 0, 0, 300,
                              30, m_parent.m_hWnd, reinterpret_cast<HMENU>(99), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    HWND beside = CreateWindowEx(0, "TipPlainWindow", "", WS_CHILD | WS_VISIBLE, 0, 60, 300, 100,
                                 m_parent.m_hWnd, reinterpret_cast<HMENU>(98), nullptr, nullptr);
    ASSERT_NE(beside, nullptr);
    SendMessage(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    const TBBUTTON button{0, 100, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0};
    ASSERT_TRUE(SendMessage(bar, TB_ADDBUTTONS, 1, reinterpret_cast<LPARAM>(&button)));
    RECT r{};
    ASSERT_TRUE(SendMessage(bar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)));
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const struct {
        // The first point is inside `beside`, which covers 60 to 160 down the parent; the second
        // is far below every test window.
        const char* where;
        int x, y;
    } cases[] = {{"onto the window below the bar", x, 100}, {"off every window", x, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        moveTo(x, y);
        wait(500);
        const HWND tips = reinterpret_cast<HWND>(SendMessage(bar, TB_GETTOOLTIPS, 0, 0));
        ASSERT_NE(tips, nullptr);
        ASSERT_TRUE(IsWindowVisible(tips));
        moveTo(c.x, c.y);
        // Once the pointer is elsewhere no mouse message tells the bar to hide its tip, so it has
        // to go as time passes, here within 300 ms.
        wait(300);
        EXPECT_FALSE(IsWindowVisible(tips)) << "the tip stayed after the pointer left";
        // Back on the button: the tip again, after its delay.
        moveTo(x, y);
        // Returning does not bring the tip back at once; the full 500 ms run again.
        EXPECT_FALSE(IsWindowVisible(tips));
        wait(500);
        EXPECT_TRUE(IsWindowVisible(tips));
        // Leaves once more, so that the next case starts with the tip hidden.
        moveTo(c.x, c.y);
        wait(300);
    }
    DestroyWindow(beside);
    DestroyWindow(bar);
}
