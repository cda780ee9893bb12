// Input through AInput: double clicks by class, time and distance; hit tests, cursors and the
// non-client messages; capture routing; focus and activation messages naming the other window;
// keys with repeat counts and lParam bits, system keys, WM_CHAR code points and key names; the
// wheel; the context-menu request after a right release; cursors and the caret.

#include "WindowTestSupport.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "linux/AClock.h"

#include "ui/controls/ToolTip.h"
#include "ui/window/WinBeep.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class Input : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        registerRecordingClasses();
        AInput::reset();
        // A frame at (100, 100) whose client area starts at (104, 123), with two children.
        m_top = makeTopLevel(kRecording, 100, 100, 300, 200);
        m_plainTop = makeTopLevel(kRecordingPlain, 500, 100, 100, 100, WS_POPUP | WS_VISIBLE);
        m_a = makeChild(kRecording, m_top, 1, 0, 0, 100, 100);
        m_b = makeChild(kRecording, m_top, 2, 150, 0, 100, 100);
        pumpWaiting();
        MessageLog::instance().take();
    }
    void TearDown() override
    {
        for (HWND top : windowChildren(nullptr))
            if (GetWindowThreadId(top) == GetCurrentThreadId())
                DestroyWindow(top);
        pumpWaiting();
        AInput::reset();
    }
    std::vector<Logged> pumped(std::initializer_list<UINT> wanted)
    {
        pumpWaiting();
        return MessageLog::instance().take(wanted);
    }

    HWND m_top = nullptr;
    HWND m_plainTop = nullptr;
    HWND m_a = nullptr;
    HWND m_b = nullptr;
};

TEST_F(Input, DoubleClicksNeedTheClassStyleTimeAndDistance)
{
    struct Case {
        bool dblclks;
        int waitMs;
        int dx;
        int dy;
        UINT second;
    };
    const Case cases[] = {
        {true, 100, 0, 0, WM_LBUTTONDBLCLK}, {true, 500, 0, 0, WM_LBUTTONDBLCLK},
        {true, 501, 0, 0, WM_LBUTTONDOWN},   {true, 100, 4, -4, WM_LBUTTONDBLCLK},
        {true, 100, 5, 0, WM_LBUTTONDOWN},   {true, 100, 0, 5, WM_LBUTTONDOWN},
        {false, 100, 0, 0, WM_LBUTTONDOWN},  {false, 10, 1, 1, WM_LBUTTONDOWN},
    };
    for (const Case& c : cases) {
        AManualClock clock(1000);
        AClockScope scope(clock);
        AInput::reset();
        const int x = c.dblclks ? 104 + 50 : 500 + 50;
        const int y = c.dblclks ? 123 + 50 : 100 + 50;
        AInput::click(AInput::Button::left, x, y);
        clock.advance(static_cast<std::uint64_t>(c.waitMs));
        AInput::click(AInput::Button::left, x + c.dx, y + c.dy);
        const std::vector<Logged> got = pumped({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
        EXPECT_EQ(got[1].message, c.second)
            << "dblclks " << c.dblclks << " after " << c.waitMs << " ms, moved " << c.dx << "," << c.dy;
        EXPECT_EQ(got[1].window, c.dblclks ? m_a : m_plainTop);
        // A third click right after a double click starts again.
        if (c.second == WM_LBUTTONDBLCLK) {
            AInput::click(AInput::Button::left, x, y);
            EXPECT_EQ(pumped({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}).at(0).message,
                      static_cast<UINT>(WM_LBUTTONDOWN));
        }
    }
}

// A key typed between two quick presses (a menu opened by the first press and chosen from by its
// letter) makes the second press a press of its own; a modifier pressed or a key held through both
// (its repeats) keeps the double click.
TEST_F(Input, AKeyTypedBetweenTwoPressesEndsTheDoubleClick)
{
    struct Case {
        const char* between;
        UINT key;
        bool heldBefore; // down before the first press: what comes between is its repeat
        UINT second;
    };
    const Case cases[] = {
        {"a letter", 'F', false, WM_LBUTTONDOWN},           {"Escape", VK_ESCAPE, false, WM_LBUTTONDOWN},
        {"Enter", VK_RETURN, false, WM_LBUTTONDOWN},        {"Shift", VK_SHIFT, false, WM_LBUTTONDBLCLK},
        {"Ctrl", VK_CONTROL, false, WM_LBUTTONDBLCLK},      {"Alt", VK_MENU, false, WM_LBUTTONDBLCLK},
        {"a letter's repeat", 'F', true, WM_LBUTTONDBLCLK},
    };
    for (const Case& c : cases) {
        AManualClock clock(1000);
        AClockScope scope(clock);
        AInput::reset();
        if (c.heldBefore)
            AInput::keyDown(c.key);
        AInput::click(AInput::Button::left, 104 + 50, 123 + 50);
        clock.advance(100);
        AInput::keyDown(c.key);
        AInput::keyUp(c.key);
        AInput::click(AInput::Button::left, 104 + 50, 123 + 50);
        const std::vector<Logged> got = pumped({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
        ASSERT_EQ(got.size(), 2u) << c.between;
        EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN)) << c.between;
        EXPECT_EQ(got[1].message, c.second) << c.between << " between the presses";
        EXPECT_EQ(got[1].window, m_a) << c.between;
    }
}

TEST_F(Input, ClicksCarryClientPointsFlagsHitTestsAndCursors)
{
    AInput::keyDown(VK_SHIFT);
    AInput::mouseDown(AInput::Button::left, 104 + 160, 123 + 30);
    std::vector<Logged> got = pumped({WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONDOWN});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_NCHITTEST));
    EXPECT_EQ(got[1], (Logged{m_b, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_b),
                              MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)}));
    EXPECT_EQ(got[2].window, m_top) << "a child's default processing asks its parent first";
    EXPECT_EQ(got[3].window, m_b);
    EXPECT_EQ(got[3].wParam, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(GET_X_LPARAM(got[3].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(got[3].lParam), 30);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(IDC_CROSS))) << "the class cursor";
    AInput::mouseUp(AInput::Button::left, 104 + 160, 123 + 30);
    AInput::keyUp(VK_SHIFT);
    // The caption is non-client: WM_NCLBUTTONDOWN with the hit code and the screen point.
    AInput::mouseDown(AInput::Button::left, 200, 110);
    got = pumped({WM_NCLBUTTONDOWN});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(got[0].lParam, MAKELPARAM(200, 110));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
}

// A tooltip shown over a button passes the pointer through: a click on it reaches the window
// below it at that point, as if the tooltip were not there.
TEST_F(Input, AClickOnATooltipReachesTheWindowBelowIt)
{
    ui::registerToolTipClass();
    HWND tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, "", WS_POPUP, 104 + 150, 123 + 20, 80, 20, m_top,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    ShowWindow(tip, SW_SHOWNA);
    ASSERT_EQ(WindowFromPoint(POINT{104 + 160, 123 + 30}), tip);
    pumpWaiting();
    MessageLog::instance().take();
    AInput::mouseDown(AInput::Button::left, 104 + 160, 123 + 30);
    AInput::mouseUp(AInput::Button::left, 104 + 160, 123 + 30);
    std::vector<Logged> got = pumped({WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(got.size(), 2u);
    for (const Logged& each : got) {
        EXPECT_EQ(each.window, m_b);
        EXPECT_EQ(GET_X_LPARAM(each.lParam), 10);
        EXPECT_EQ(GET_Y_LPARAM(each.lParam), 30);
    }
    DestroyWindow(tip);
}

TEST_F(Input, CaptureRoutesTheMouseToItsWindow)
{
    AInput::mouseDown(AInput::Button::left, 104 + 10, 123 + 10);
    SetCapture(m_a);
    AInput::mouseMove(104 + 170, 123 + 20); // over b
    AInput::mouseMove(20, 20);              // outside every window
    std::vector<Logged> got = pumped({WM_MOUSEMOVE});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].window, m_a);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 170);
    EXPECT_EQ(GET_X_LPARAM(got[1].lParam), 20 - 104) << "negative client coordinates outside";
    SetCapture(m_b);
    got = pumped({WM_CAPTURECHANGED});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, m_a);
    EXPECT_EQ(got[0].lParam, reinterpret_cast<LPARAM>(m_b));
    SendMessage(m_b, WM_CANCELMODE, 0, 0); // the default processing releases the capture
    EXPECT_EQ(GetCapture(), nullptr);
    got = pumped({WM_CAPTURECHANGED});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, m_b);
    EXPECT_EQ(got[0].lParam, 0);
    AInput::mouseMove(104 + 170, 123 + 20);
    EXPECT_EQ(pumped({WM_MOUSEMOVE}).at(0).window, m_b);
}

TEST_F(Input, FocusAndActivationMessagesNameTheOtherWindow)
{
    EXPECT_EQ(GetActiveWindow(), m_plainTop) << "the last one shown";
    SetFocus(m_a); // activates its top-level window
    EXPECT_EQ(GetActiveWindow(), m_top);
    MessageLog::instance().take();
    SetFocus(m_b);
    const std::vector<Logged> focus = MessageLog::instance().take({WM_KILLFOCUS, WM_SETFOCUS});
    const std::vector<Logged> expected{{m_a, WM_KILLFOCUS, reinterpret_cast<WPARAM>(m_b), 0},
                                       {m_b, WM_SETFOCUS, reinterpret_cast<WPARAM>(m_a), 0}};
    EXPECT_EQ(focus, expected);
    // A click on the other top-level window asks WM_MOUSEACTIVATE and activates it by click.
    AInput::click(AInput::Button::left, 550, 150);
    const std::vector<Logged> got = pumped({WM_MOUSEACTIVATE, WM_ACTIVATE});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_MOUSEACTIVATE));
    EXPECT_EQ(got[0].wParam, reinterpret_cast<WPARAM>(m_plainTop));
    EXPECT_EQ(got[1], (Logged{m_top, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(m_plainTop)}));
    EXPECT_EQ(got[2], (Logged{m_plainTop, WM_ACTIVATE, WA_CLICKACTIVE, reinterpret_cast<LPARAM>(m_top)}));
    EXPECT_EQ(GetFocus(), m_plainTop) << "activation focuses the window";
    // Destroying the focus window leaves no focus behind.
    DestroyWindow(m_plainTop);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Input, KeysCarryRepeatCountsScanCodesAndStateBits)
{
    SetFocus(m_a);
    MessageLog::instance().take();
    AInput::keyDown('A');
    AInput::keyDown('A', 3); // held: auto-repeat
    EXPECT_LT(GetKeyState('A'), 0);
    AInput::keyUp('A');
    EXPECT_GE(GetKeyState('A'), 0);
    AInput::keyDown(VK_PRIOR);
    std::vector<Logged> got = pumped({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (Logged{m_a, WM_KEYDOWN, 'A', 0x001E0001}));
    EXPECT_EQ(got[1], (Logged{m_a, WM_KEYDOWN, 'A', 0x401E0003}));
    EXPECT_EQ(got[2], (Logged{m_a, WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u)}));
    EXPECT_EQ(got[3], (Logged{m_a, WM_KEYDOWN, VK_PRIOR, 0x01490001}));
    AInput::keyUp(VK_PRIOR);
    // Alt makes system keys with the context bit.
    AInput::keyDown(VK_MENU);
    AInput::keyDown('F');
    AInput::keyUp('F');
    AInput::keyUp(VK_MENU);
    got = pumped({WM_SYSKEYDOWN, WM_SYSKEYUP});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], (Logged{m_a, WM_SYSKEYDOWN, 'F', 0x20210001}));
    EXPECT_EQ(got[2].message, static_cast<UINT>(WM_SYSKEYUP));
    AInput::keyDown(VK_F10);
    EXPECT_EQ(pumped({WM_SYSKEYDOWN}).size(), 1u) << "F10 is a system key";
    AInput::keyUp(VK_F10);

    struct Name {
        UINT vk;
        const char* name;
    };
    const Name names[] = {{'A', "A"},           {VK_F1 + 4, "F5"},         {VK_PRIOR, "Page Up"},
                          {VK_CONTROL, "Ctrl"}, {VK_NUMPAD0 + 7, "Num 7"}, {VK_HOME, "Home"},
                          {VK_ESCAPE, "Esc"},   {VK_RETURN, "Enter"}};
    for (const Name& n : names) {
        AInput::keyDown(n.vk);
        AInput::keyUp(n.vk);
        const std::vector<Logged> down = pumped({WM_KEYDOWN});
        ASSERT_EQ(down.size(), 1u) << n.name;
        char text[32];
        GetKeyNameText(static_cast<LONG>(down[0].lParam), text, sizeof text);
        EXPECT_STREQ(text, n.name);
    }
    EXPECT_EQ(GetACP(), 1252u);
}

TEST_F(Input, TypedCharactersArriveInTheAnsiCodePage)
{
    SetFocus(m_b);
    const unsigned beeps = vxMessageBeepCount();
    AInput::typeText(U"a\u00e9\u20ac\U0001F600\u0153\u4e2d");
    std::vector<Logged> got = pumped({WM_CHAR});
    std::vector<WPARAM> codes;
    for (const Logged& entry : got)
        codes.push_back(entry.wParam);
    // The euro is 0x80 and the oe ligature 0x9C; what the code page lacks beeps and posts nothing.
    EXPECT_EQ(codes, (std::vector<WPARAM>{'a', 0xE9, 0x80, 0x9C}));
    EXPECT_EQ(vxMessageBeepCount() - beeps, 2u);
    EXPECT_FALSE(AInput::unicodeCharacter(U'\u2713'));
    EXPECT_TRUE(AInput::unicodeCharacter(U'\u2122')); // the trade mark sign: 0x99
    got = pumped({WM_CHAR});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 0x99u);
    AInput::character(U'x', 2);
    got = pumped({WM_CHAR});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam & 0xFFFF, 2);
}

TEST_F(Input, TheWheelGoesToTheFocusWindow)
{
    SetFocus(m_a);
    AInput::wheel(-2, 104 + 170, 123 + 20); // over b
    const std::vector<Logged> got = pumped({WM_MOUSEWHEEL});
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].window, m_a);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), -240);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(104 + 170, 123 + 20));
    EXPECT_EQ(got.back().window, m_top) << "a child's default processing hands the wheel to its parent";
}

TEST_F(Input, ARightReleaseAsksForTheContextMenu)
{
    AInput::click(AInput::Button::right, 104 + 160, 123 + 30);
    const std::vector<Logged> got = pumped({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_RBUTTONDOWN));
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_RBUTTONUP));
    EXPECT_EQ(got[2], (Logged{m_b, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_b), MAKELPARAM(264, 153)}));
    EXPECT_EQ(got[3], (Logged{m_top, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_b), MAKELPARAM(264, 153)}))
        << "unhandled by the child, the request goes to its parent";
}

// From the keyboard, the Menu key (on its release) and Shift+F10 ask the focus window for its
// contextual menu at no point (-1, -1); F10 alone and Ctrl+Shift+F10 do not.
TEST_F(Input, TheMenuKeyAndShiftF10AskForTheContextMenu)
{
    struct Case {
        const char* name;
        std::vector<UINT> held; // pressed before the key, released after it
        UINT key;
        bool asks;
    };
    const Case cases[] = {
        {"Menu key", {}, VK_APPS, true},
        {"Shift+F10", {VK_SHIFT}, VK_F10, true},
        {"F10", {}, VK_F10, false},
        {"Ctrl+Shift+F10", {VK_CONTROL, VK_SHIFT}, VK_F10, false},
    };
    for (const Case& c : cases) {
        SetFocus(m_b);
        pumped({});
        for (UINT key : c.held)
            AInput::keyDown(key);
        AInput::keyDown(c.key);
        // Handled while the keys are still held, as the desktop delivers them.
        pumpWaiting();
        AInput::keyUp(c.key);
        for (UINT key : c.held)
            AInput::keyUp(key);
        const std::vector<Logged> got = pumped({WM_CONTEXTMENU});
        if (!c.asks) {
            EXPECT_TRUE(got.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_EQ(got[0],
                  (Logged{m_b, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_b), static_cast<LPARAM>(-1)}))
            << c.name;
        EXPECT_EQ(got[1].window, m_top) << c.name;
    }
}

TEST_F(Input, CursorsAndTheCaret)
{
    HCURSOR arrow = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    ASSERT_TRUE(arrow);
    EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(1)), nullptr);
    SetCursor(arrow);
    {
        CWaitCursor wait;
        EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT)));
        {
            CWaitCursor nested;
        }
        EXPECT_EQ(GetCursor(), LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT))) << "nested waits share it";
    }
    EXPECT_EQ(GetCursor(), arrow);

    ASSERT_EQ(CreateCaret(m_a, nullptr, 2, 10), 1);
    SetCaretPos(5, 5);
    CBitmap composed;
    composeWindow(m_top, &composed);
    EXPECT_EQ(composed.GetPixel(4 + 5, 23 + 5), RGB(255, 255, 255)) << "hidden after CreateCaret";
    ShowCaret(m_a);
    composeWindow(m_top, &composed);
    EXPECT_EQ(composed.GetPixel(4 + 5, 23 + 5), RGB(0, 0, 0)) << "shown: the pixels inverted";
    DestroyWindow(m_a);
    EXPECT_EQ(SetCaretPos(5, 5), 0) << "the caret goes with its window";
}

} // namespace
