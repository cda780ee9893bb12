// Modality, activation and focus: a modal dialog disables its owner, whose clicks and keys are
// refused with a beep and bring the dialog forward; nested dialogs end in order and give the
// input back to the dialog below; activation and focus return to the window that had them; a
// click gives a child window the chance to take the focus; the desktop's focus-in and focus-out
// activate and deactivate the application and end a capture drag.
#include "WindowTestSupport.h"

#include "linux/AScriptedAgent.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinBeep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

ui::ADialogItem item(const char* className, const char* text, int id, int x, int y, int cx, int cy,
                     DWORD style)
{
    ui::ADialogItem i;
    i.className = className;
    i.text = text;
    i.id = id;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.style = style | WS_CHILD | WS_VISIBLE;
    return i;
}

// An edit, a check box, OK and Cancel.
ui::ADialogTemplate dialogTemplate(const char* caption, int cx, int cy)
{
    ui::ADialogTemplate t;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.items = {
        item("Edit", "", 10, 7, 7, 100, 12, WS_TABSTOP | WS_BORDER),
        item("Button", "Check", 14, 7, 24, 60, 10, WS_TABSTOP | BS_AUTOCHECKBOX),
        item("Button", "OK", IDOK, 10, 40, 45, 14, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON),
        item("Button", "Cancel", IDCANCEL, 60, 40, 45, 14, WS_TABSTOP),
    };
    return t;
}

INT_PTR endingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// A modal dialog of `cx` x `cy` dialog units, centred over its owner.
INT_PTR runModal(const char* caption, HWND owner, int cx = 120, int cy = 60)
{
    ui::ADialogTemplate t = dialogTemplate(caption, cx, cy);
    HWND dialog = CreateDialogIndirectParam(&t, owner, &endingProcedure, 0);
    if (!dialog)
        return -1;
    const INT_PTR result = RunModalDialog(dialog);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return result;
}

POINT centreOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A point just inside the left edge of a window, half way down.
POINT leftEdgeOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{r.left + 3, (r.top + r.bottom) / 2};
}

bool contains(HWND window, POINT p)
{
    RECT r{};
    GetWindowRect(window, &r);
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void clickAt(POINT p)
{
    AInput::click(AInput::Button::left, p.x, p.y);
}

void pressKey(UINT key)
{
    AInput::keyDown(key);
    AInput::keyUp(key);
}

// A display that records what the window layer asks of it.
class RecordingDisplay : public AHeadlessDisplay
{
  public:
    void windowActivated(HWND window) override { activated.push_back(window); }
    void raiseWindow(HWND window) override { raised.push_back(window); }
    void captureChanged(HWND window) override { captures.push_back(window); }
    std::vector<HWND> activated;
    std::vector<HWND> raised;
    std::vector<HWND> captures;
};

class Modality : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        m_frame = makeTopLevel(kRecording, 0, 0, 640, 480);
        // The "view": a child in the top-left corner, outside where dialogs are centred.
        m_view = makeChild(kRecording, m_frame, 1, 0, 0, 100, 100);
        SetFocus(m_view);
        pumpWaiting();
        MessageLog::instance().take();
    }
    void TearDown() override
    {
        for (HWND top : windowChildren(nullptr))
            if (GetWindowThreadId(top) == GetCurrentThreadId())
                DestroyWindow(top);
        pumpWaiting();
        MessageLog::instance().take();
        AInput::reset();
    }
    // Messages of the recording windows among `wanted`, after dispatching what waits.
    std::vector<Logged> pumped(std::initializer_list<UINT> wanted)
    {
        pumpWaiting();
        return MessageLog::instance().take(wanted);
    }
    POINT inView() const
    {
        POINT p{50, 50};
        ClientToScreen(m_view, &p);
        return p;
    }

    HWND m_frame = nullptr;
    HWND m_view = nullptr;
    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
};

TEST_F(Modality, AModalDialogRefusesItsOwnersClicksAndKeysWithABeepAndFocusReturnsAfter)
{
    unsigned beeps = 0;
    std::vector<Logged> reached;
    HWND activeAfterClick = nullptr;
    HWND activeAfterDesktop = nullptr;
    HWND modal = nullptr;
    m_agent.answerDialog([&](HWND dialog) {
        modal = dialog;
        EXPECT_FALSE(IsWindowEnabled(m_frame));
        EXPECT_FALSE(contains(dialog, inView()));
        MessageLog::instance().take();
        // Another window gets the activation meanwhile, then the owner's view is clicked.
        HWND other = makeTopLevel(kRecordingPlain, 700, 0, 100, 100);
        SetActiveWindow(other);
        beeps = vxMessageBeepCount();
        clickAt(inView());
        activeAfterClick = GetActiveWindow();
        // The frame's own caption area too.
        clickAt(POINT{300, 10});
        // The desktop gives the disabled frame's surface the focus: the dialog takes it.
        SetActiveWindow(other);
        AInput::desktopFocusIn(m_frame);
        activeAfterDesktop = GetActiveWindow();
        DestroyWindow(other);
        pumpWaiting();
        beeps = vxMessageBeepCount() - beeps;
        reached =
            MessageLog::instance().take({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN, WM_MOUSEACTIVATE});
        pressKey(VK_ESCAPE); // ends the dialog (IDCANCEL)
    });
    EXPECT_EQ(runModal("Modal", m_frame), IDCANCEL);
    EXPECT_TRUE(reached.empty()) << reached.size() << " messages reached the disabled frame";
    EXPECT_EQ(beeps, 2u);
    EXPECT_NE(modal, nullptr);
    EXPECT_EQ(activeAfterClick, modal) << "the dialog comes forward";
    EXPECT_EQ(activeAfterDesktop, modal);
    EXPECT_EQ(m_agent.unscripted(), 0);

    // The owner is active again and its view has the focus it had before the dialog.
    EXPECT_TRUE(IsWindowEnabled(m_frame));
    EXPECT_EQ(GetActiveWindow(), m_frame);
    EXPECT_EQ(GetFocus(), m_view);
    const std::vector<Logged> focus = pumped({WM_SETFOCUS});
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().window, m_view);
    // Clicks reach the view again, without a beep.
    const unsigned before = vxMessageBeepCount();
    clickAt(inView());
    EXPECT_EQ(pumped({WM_LBUTTONDOWN}).size(), 1u);
    EXPECT_EQ(vxMessageBeepCount(), before);
}

TEST_F(Modality, KeysForADisabledActiveWindowBeepAndBringTheDialogForward)
{
    HWND dialog = nullptr;
    std::vector<Logged> keys;
    unsigned beeps = 0;
    m_agent.answerDialog([&](HWND d) {
        dialog = d;
        // The frame becomes the active window with nothing focused (as after the desktop moved
        // its focus there): a key for it is refused.
        SetFocus(nullptr);
        SetActiveWindow(m_frame);
        MessageLog::instance().take();
        beeps = vxMessageBeepCount();
        pressKey('P');
        AInput::character('p');
        beeps = vxMessageBeepCount() - beeps;
        keys = MessageLog::instance().take({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
        EXPECT_EQ(GetActiveWindow(), d);
        EndDialog(d, IDOK);
    });
    EXPECT_EQ(runModal("Keys", m_frame), IDOK);
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(beeps, 1u);
}

TEST_F(Modality, NestedDialogsEndInOrderAndTheOuterOneTakesInputAgain)
{
    std::vector<std::string> ended;
    HWND outer = nullptr;
    HWND inner = nullptr;
    HWND activeAfterInner = nullptr;
    HWND focusAfterInner = nullptr;
    HWND outerCheck = nullptr;
    unsigned beeps = 0;
    // The outer dialog opens a smaller inner one from its own loop.
    m_agent.answerDialog([&](HWND d) {
        outer = d;
        outerCheck = GetDlgItem(d, 14);
        SetFocus(outerCheck);
        const INT_PTR result = runModal("Inner", d, 40, 50);
        ended.push_back("inner " + std::to_string(result));
        activeAfterInner = GetActiveWindow();
        focusAfterInner = GetFocus();
    });
    m_agent.answerDialog([&](HWND d) {
        inner = d;
        EXPECT_FALSE(IsWindowEnabled(outer));
        EXPECT_FALSE(IsWindowEnabled(m_frame));
        // The outer dialog's check box is refused while the inner one runs.
        EXPECT_FALSE(contains(d, leftEdgeOf(outerCheck)));
        beeps = vxMessageBeepCount();
        clickAt(leftEdgeOf(outerCheck));
        pumpWaiting();
        beeps = vxMessageBeepCount() - beeps;
        EXPECT_EQ(GetActiveWindow(), d);
        // Asked to end first, the outer dialog still waits for the inner one.
        EndDialog(outer, 99);
        SendMessage(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
    });
    const INT_PTR result = runModal("Outer", m_frame);
    ended.push_back("outer " + std::to_string(result));
    EXPECT_EQ(ended, (std::vector<std::string>{"inner 2", "outer 99"}));
    EXPECT_EQ(beeps, 1u);
    EXPECT_EQ(activeAfterInner, outer);
    EXPECT_EQ(focusAfterInner, outerCheck) << "the outer dialog's focus comes back";
    EXPECT_NE(inner, nullptr);
    EXPECT_EQ(GetActiveWindow(), m_frame);
    EXPECT_EQ(GetFocus(), m_view);
}

TEST_F(Modality, AfterACancelledInnerDialogTheOuterOneTakesClicksAndNoneFallsThrough)
{
    int checked = -1;
    std::vector<Logged> underneath;
    m_agent.answerDialog([&](HWND outer) {
        EXPECT_EQ(runModal("Inner", outer, 40, 50), IDCANCEL);
        MessageLog::instance().take();
        // A click on the outer dialog's check box checks it; nothing reaches the frame below.
        clickAt(centreOf(GetDlgItem(outer, 14)));
        pumpWaiting();
        checked = static_cast<int>(IsDlgButtonChecked(outer, 14));
        underneath = MessageLog::instance().take({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEACTIVATE});
        pressKey(VK_RETURN); // OK, the default button
    });
    m_agent.answerDialog([](HWND) { pressKey(VK_ESCAPE); });
    EXPECT_EQ(runModal("Outer", m_frame), IDOK);
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(underneath.empty());
}

TEST_F(Modality, ActivationReturnsTheFocusToTheWindowThatHadIt)
{
    HWND other = makeTopLevel(kRecordingPlain, 700, 0, 100, 100);
    SetActiveWindow(other);
    EXPECT_EQ(GetFocus(), other);
    const std::vector<Logged> lost = pumped({WM_KILLFOCUS});
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].window, m_view);
    SetActiveWindow(m_frame);
    EXPECT_EQ(GetFocus(), m_view);

    // A click on a child of the active window asks it whether to activate (so it may take the
    // focus); the recording window does not take it itself.
    HWND second = makeChild(kRecording, m_frame, 2, 200, 0, 100, 100);
    POINT p{10, 10};
    ClientToScreen(second, &p);
    MessageLog::instance().take();
    clickAt(p);
    const std::vector<Logged> asked = pumped({WM_MOUSEACTIVATE});
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().window, second);
    EXPECT_EQ(GetActiveWindow(), m_frame);
}

TEST_F(Modality, TheDesktopsFocusOutEndsACaptureDragAndItsFocusInActivatesAgain)
{
    SetCapture(m_view);
    MessageLog::instance().take();
    AInput::mouseDown(AInput::Button::left, 20, 40);
    AInput::desktopFocusOut();
    EXPECT_FALSE(AInput::hasDesktopFocus());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0) << "no button counts as held";
    const std::vector<Logged> out =
        pumped({WM_CANCELMODE, WM_CAPTURECHANGED, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS});
    std::vector<UINT> order;
    for (const Logged& entry : out)
        order.push_back(entry.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_CANCELMODE, WM_CAPTURECHANGED, WM_ACTIVATE, WM_ACTIVATEAPP,
                                        WM_KILLFOCUS}));
    if (out.size() == 5) {
        EXPECT_EQ(out[1].window, m_view);
        EXPECT_EQ(LOWORD(out[2].wParam), WA_INACTIVE);
        EXPECT_EQ(out[3].wParam, static_cast<WPARAM>(FALSE));
        EXPECT_EQ(out[4].window, m_view);
    }
    // Moves after the loss no longer go to the former capture window.
    AInput::mouseMove(2000, 2000);
    EXPECT_TRUE(pumped({WM_MOUSEMOVE}).empty());

    AInput::desktopFocusIn(m_frame);
    EXPECT_TRUE(AInput::hasDesktopFocus());
    EXPECT_EQ(GetActiveWindow(), m_frame);
    EXPECT_EQ(GetFocus(), m_view);
    const std::vector<Logged> in = pumped({WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS});
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].message, static_cast<UINT>(WM_ACTIVATEAPP));
    EXPECT_EQ(in[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(in[1].message, static_cast<UINT>(WM_ACTIVATE));
    EXPECT_EQ(in[2].window, m_view);
}

TEST_F(Modality, TheDisplayHearsOfCaptureActivationAndTheDialogARefusedClickBringsForward)
{
    RecordingDisplay display;
    ADisplay::setCurrent(&display);
    SetCapture(m_view);
    SetCapture(m_view); // no change
    ReleaseCapture();
    EXPECT_EQ(display.captures, (std::vector<HWND>{m_view, nullptr}));

    HWND modal = nullptr;
    m_agent.answerDialog([&](HWND dialog) {
        modal = dialog;
        display.raised.clear();
        clickAt(inView());
        EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(runModal("Raised", m_frame), IDOK);
    ADisplay::setCurrent(nullptr);
    EXPECT_EQ(display.raised, (std::vector<HWND>{modal}));
    // The dialog was activated when it opened, the frame again when it ended.
    ASSERT_GE(display.activated.size(), 2u);
    EXPECT_EQ(display.activated.front(), modal);
    EXPECT_EQ(display.activated.back(), m_frame);
}

} // namespace
