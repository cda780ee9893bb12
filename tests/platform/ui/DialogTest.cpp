// Dialogs of the window layer: templates in dialog units, the modal loop and the user agent,
// keyboard navigation inside groups, and the tab control.
#include "WindowTestSupport.h"

#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "linux/ADefaultAgent.h"
#include "linux/AScriptedAgent.h"
#include "ui/controls/ImageList.h"
#include "ui/controls/TabCtrl.h"
#include "ui/dialog/ModalThreadMessages.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/ADisplay.h"

#include <gtest/gtest.h>

namespace
{

// Drives real dialogs and tab controls through scripted answers and simulated input, then checks
// focus, styles, results and pixels. Most tests build their dialog from sampleTemplate with
// sampleProcedure behind it; runModal hands it to the modal loop, where the answers queued on the
// fixture's m_agent act in place of a user. Those answers must be queued before runModal, which
// returns once the loop is over. Window procedures share globals with the test bodies: g_ends and
// g_refuse steer them, while g_posts, g_ticks and g_tabCodes carry back what they saw.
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
    // Callers pass just the styles in which the controls differ; without WS_VISIBLE here a control
    // would stay hidden even in a shown dialog.
    i.style = style | WS_CHILD | WS_VISIBLE;
    return i;
}

// Name edit, a group of three radio buttons (the middle one disabled), a check box, OK, Cancel.
ui::ADialogTemplate sampleTemplate()
{
    ui::ADialogTemplate t;
    t.caption = "Sample";
    t.cx = 160;
    t.cy = 90;
    // WS_VISIBLE is left out, so a test that needs the dialog on screen adds it to its own copy.
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // The order of the items is the tab order, and WS_GROUP opens a group that runs up to the next
    // item carrying it. So 11 opens the radio group, 12 and 13 belong to it, and 14 opens the
    // next. Moving an item or its WS_GROUP changes the steps the keyboard test expects.
    t.items = {
        item("Edit", "", 10, 7, 7, 100, 12, WS_TABSTOP | WS_BORDER),
        item("Button", "One", 11, 7, 24, 60, 10, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON),
        item("Button", "Two", 12, 7, 36, 60, 10, BS_AUTORADIOBUTTON | WS_DISABLED),
        item("Button", "Three", 13, 7, 48, 60, 10, BS_AUTORADIOBUTTON),
        item("Button", "Check", 14, 80, 24, 60, 10, WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX),
        item("Button", "OK", IDOK, 50, 70, 50, 14, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON),
        item("Button", "Cancel", IDCANCEL, 104, 70, 50, 14, WS_TABSTOP),
    };
    return t;
}

// Cancel obeys it too: at 0 it is swallowed like OK, at any other value it ends the dialog with
// IDCANCEL.
int g_ends = 0;  // how a procedure ends its dialog: 0 never, else the result of IDOK
int g_posts = 0; // posted messages of another window handled meanwhile
int g_ticks = 0; // the owner's timer ticks

// Expects the creation parameter to point to a zero-terminated string, which becomes the text of
// edit 10. Tests compare that text to see that the parameter came through.
INT_PTR sampleProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemText(dialog, 10, reinterpret_cast<const char*>(lParam));
        CheckDlgButton(dialog, 11, BST_CHECKED);
        // TRUE leaves the first focus to the dialog manager, which gives it to the first tab stop,
        // the edit.
        return TRUE;
    case WM_COMMAND:
        if (g_ends && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(dialog, LOWORD(wParam) == IDOK ? g_ends : IDCANCEL);
            return TRUE;
        }
        // Claiming OK and Cancel while g_ends is 0 gives a dialog that no button can end, the case
        // the cancelling test relies on.
        return LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL; // taken, nothing done
    default:
        return FALSE;
    }
}

// Makes a hidden dialog from the template and runs it modally: the value given to EndDialog, or
// -1 when it could not be made or went without one.
INT_PTR runModal(const ui::ADialogTemplate* dialogTemplate, HWND owner, DLGPROC procedure, LPARAM param)
{
    // Works on a copy, so the caller's template keeps its own style and can be run a second time.
    ui::ADialogTemplate hidden = *dialogTemplate;
    hidden.style &= ~WS_VISIBLE;
    HWND dialog = CreateDialogIndirectParam(&hidden, owner, procedure, param);
    if (!dialog)
        return -1;
    const INT_PTR result = RunModalDialog(dialog);
    // EndDialog ends the loop but the window may still stand, or an answer may have destroyed it;
    // the handle is tested so that both ways end with no dialog left.
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return result;
}

// Procedure of the owner window. It counts and then passes the message on, so the counters rise
// only if the running loop really dispatches messages of windows other than the dialog.
LRESULT countingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 5)
        ++g_posts;
    if (message == WM_TIMER)
        ++g_ticks;
    return DefWindowProc(window, message, wParam, lParam);
}

// The key messages wait in the queue afterwards: outside a modal loop the caller has to follow
// with pump before it checks anything.
void pressKey(UINT key)
{
    AInput::keyDown(key);
    AInput::keyUp(key);
}

// Runs until the queue is empty and does not ask IsDialogMessage, so Tab and the arrows are not
// turned into dialog navigation here. It also removes a WM_QUIT, so a test that looks for one must
// peek for it itself.
void pump()
{
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Each test gets a new fixture and with it an empty script, but the globals and the input state
// outlive a test, which is why SetUp resets them.
class DialogLayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        g_ends = 0;
        g_posts = 0;
        g_ticks = 0;
        WNDCLASS c{};
        c.lpfnWndProc = &countingProcedure;
        c.lpszClassName = "DialogLayerOwner";
        // Runs again for every test with the same class name, so its result is not checked; the
        // check of m_owner below tells whether the class can be used.
        RegisterClass(&c);
        m_owner = CreateWindowEx(0, "DialogLayerOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_owner);
        // The queue belongs to the thread and outlives the test. What is left in it, a WM_QUIT
        // included, is dropped undispatched so that the next test does not meet it.
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND m_owner = nullptr;
    AScriptedAgent m_agent;
    // Declared after m_agent because it is built from it: members are destroyed in reverse order,
    // so the scope ends while the agent still exists.
    AUserAgentScope m_scope{m_agent};
};

TEST_F(DialogLayerTest, DialogUnitsMapThroughFixedBaseUnits)
{
    struct Case {
        int points;
        int baseX, baseY;
    };
    // The low word of the result is the horizontal base and the high word the vertical one. A
    // horizontal dialog unit is a quarter of the first, a vertical unit an eighth of the second.
    for (const Case& c : {Case{8, 6, 13}, Case{10, 8, 16}, Case{12, 9, 20}, Case{1, 1, 2}}) {
        SCOPED_TRACE(c.points);
        const LONG base = DialogBaseUnitsForFont(c.points);
        EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(base)), c.baseX);
        EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(base)), c.baseY);
    }
    ui::ADialogTemplate t = sampleTemplate();
    HWND dialog = CreateDialogIndirectParam(&t, m_owner, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    // These are the corners of edit 10 in dialog units: 7 + 100 = 107 and 7 + 12 = 19. The
    // template names no font size, and the results follow the 6 by 13 base of 8 points: 107 * 6 /
    // 4 = 160.5 gives 161, and 19 * 13 / 8 = 30.875 gives 31.
    RECT r{7, 7, 107, 19};
    ASSERT_TRUE(MapDialogRect(dialog, &r));
    EXPECT_EQ(r.left, 11); // 7 * 6 / 4 = 10.5, rounded
    EXPECT_EQ(r.top, 11);  // 7 * 13 / 8 = 11.4
    EXPECT_EQ(r.right, 161);
    EXPECT_EQ(r.bottom, 31);
    // The edit must stand where MapDialogRect puts its corner, which shows that creation and
    // mapping round alike. Window rectangles are in screen coordinates, hence the conversion.
    RECT edit{};
    GetWindowRect(GetDlgItem(dialog, 10), &edit);
    POINT corner{edit.left, edit.top};
    ScreenToClient(dialog, &corner);
    EXPECT_EQ(corner.x, 11);
    EXPECT_EQ(corner.y, 11);
    // The template's size is that of the client area, without caption and frame: 160 * 6 / 4 =
    // 240, and 90 * 13 / 8 = 146.25 gives 146.
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 240);  // 160 units
    EXPECT_EQ(client.bottom, 146); // 90 units
    EXPECT_FALSE(MapDialogRect(nullptr, &r));
    DestroyWindow(dialog);
}

TEST_F(DialogLayerTest, TheModalLoopRunsOtherWindowsAndEndsWithTheProceduresResult)
{
    g_ends = 42;
    ui::ADialogTemplate t = sampleTemplate();
    bool ownerDisabled = false;
    std::string text;
    // The answers are used in order, one for each question of the loop. What they see is stored in
    // locals, since the owner is enabled again and the dialog gone by the time runModal returns.
    m_agent.answerDialog([&](HWND d) {
        ownerDisabled = !IsWindowEnabled(m_owner);
        text = GetDlgItemString(d, 10);
        PostMessage(m_owner, WM_USER + 5, 0, 0); // handled inside the loop
    });
    m_agent.answerDialog([&](HWND d) {
        EXPECT_EQ(g_posts, 1);
        SetFocus(GetDlgItem(d, 10));
        // Return in the edit presses the default button OK; its IDOK reaches sampleProcedure,
        // which ends the dialog with g_ends, so 42 comes back instead of IDOK.
        pressKey(VK_RETURN); // the default button
    });
    EXPECT_EQ(runModal(&t, m_owner, &sampleProcedure, reinterpret_cast<LPARAM>("hello")), 42);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(m_owner));
    EXPECT_EQ(text, "hello");
    // Zero means that the loop asked no question beyond the two answers queued.
    EXPECT_EQ(m_agent.unscripted(), 0);
}

TEST_F(DialogLayerTest, ThreadMessagesMetByTheModalLoopGoToTheThreadsHandler)
{
    g_ends = IDOK;
    ui::ADialogTemplate t = sampleTemplate();
    std::vector<UINT> taken;
    // TRUE takes the message, FALSE leaves it to the loop. The handler refers to the local vector,
    // so it has to be unset before the test returns.
    SetModalThreadMessageHandler([&](MSG* m) {
        if (m->message != WM_USER + 9)
            return FALSE;
        taken.push_back(static_cast<UINT>(m->wParam));
        return TRUE;
    });
    m_agent.answerDialog([&](HWND) {
        // Posted to the thread, not to a window, while the dialog is open.
        PostThreadMessage(GetCurrentThreadId(), WM_USER + 9, 1, 0);
        // The differing wParam values make the order visible: the handler must get 1 before 2.
        PostThreadMessage(GetCurrentThreadId(), WM_USER + 9, 2, 0);
    });
    m_agent.answerDialog([&](HWND d) { SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); });
    EXPECT_EQ(runModal(&t, m_owner, &sampleProcedure, reinterpret_cast<LPARAM>("")), IDOK);
    EXPECT_EQ(taken, (std::vector<UINT>{1, 2}));

    // Without a handler the loop has nowhere to send them.
    SetModalThreadMessageHandler(nullptr);
    m_agent.clear();
    m_agent.answerDialog([&](HWND) { PostThreadMessage(GetCurrentThreadId(), WM_USER + 9, 3, 0); });
    m_agent.answerDialog([&](HWND d) { SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); });
    EXPECT_EQ(runModal(&t, m_owner, &sampleProcedure, reinterpret_cast<LPARAM>("")), IDOK);
    // Still two entries: message 3 did not reach the handler that was unset, and it did not keep
    // the dialog from ending.
    EXPECT_EQ(taken.size(), 2u);
}

TEST_F(DialogLayerTest, TimersTickAsOftenAsDueInsideTheModalLoop)
{
    AManualClock clock(0);
    // The manual clock must be in place before SetTimer, so that the timer's due times count from
    // its 0.
    AClockScope scope(clock);
    SetTimer(m_owner, 7, 10, nullptr);
    g_ends = IDOK;
    ui::ADialogTemplate t = sampleTemplate();
    int ticksSeen = -1;
    // With a period of 10 the timer is due at 10, 20, 30 and 40 within these 45, so four ticks are
    // expected; merging overdue ticks into one would give 1.
    m_agent.answerDialog([&](HWND) { clock.advance(45); });
    m_agent.answerDialog([&](HWND d) {
        // Read before OK is clicked, so ticks arriving after the dialog's end cannot be counted. A
        // value still at -1 would mean this answer did not run.
        ticksSeen = g_ticks;
        SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(runModal(&t, m_owner, &sampleProcedure, reinterpret_cast<LPARAM>("")), IDOK);
    EXPECT_EQ(ticksSeen, 4);
    KillTimer(m_owner, 7);
}

TEST_F(DialogLayerTest, ADialogThatCannotBeEndedIsCancelledAndAQuitEndsTheLoop)
{
    // The procedure takes OK and Cancel and does nothing: the default button, then the cancel
    // do not end it, so the loop ends it with IDCANCEL after one question.
    ui::ADialogTemplate t = sampleTemplate();
    EXPECT_EQ(runModal(&t, m_owner, &sampleProcedure, reinterpret_cast<LPARAM>("")), IDCANCEL);
    // SetUp left g_ends at 0 and no answer is queued, so the single question counts both as a
    // prompt and as an unscripted one.
    EXPECT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_EQ(m_agent.unscripted(), 1);

    // A quit message leaves the loop without a result and stays for the outer loop.
    m_agent.clear();
    m_agent.answerDialog([](HWND) { PostQuitMessage(3); });
    EXPECT_EQ(runModal(&t, m_owner, &sampleProcedure, reinterpret_cast<LPARAM>("")), -1);
    MSG m{};
    // The inner loop must not swallow the quit: an application's outer loop needs it to end as
    // well. Its wParam is the exit code given to PostQuitMessage.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_TRUE(IsWindowEnabled(m_owner));
}

TEST_F(DialogLayerTest, TabSkipsDisabledControlsAndArrowsStayInTheirGroup)
{
    ui::ADialogTemplate t = sampleTemplate();
    t.style |= WS_VISIBLE;
    HWND dialog = CreateDialogIndirectParam(&t, m_owner, &sampleProcedure, reinterpret_cast<LPARAM>("x"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 10)); // the first tab stop
    struct Step {
        UINT key;
        bool shift;
        int focus;   // the control with the focus afterwards
        int checked; // the radio button checked afterwards
    };
    // Each step starts from the state the one before left, so their order matters. Going back with
    // Shift+Tab from 14 lands on 11, the group's one tab stop, while 13 stays checked: Tab moves
    // the focus without checking, arrows do both. The last step goes round from the first control
    // to Cancel, the last.
    const Step steps[] = {
        {VK_TAB, false, 11, 11},  {VK_DOWN, false, 13, 13}, // "Two" is disabled: skipped
        {VK_DOWN, false, 11, 11},                           // round inside the group
        {VK_UP, false, 13, 13},   {VK_TAB, false, 14, 13},
        {VK_TAB, true, 11, 13}, // back to the group's stop
        {VK_TAB, true, 10, 13},   {VK_TAB, true, IDCANCEL, 13},
    };
    for (const Step& s : steps) {
        // Shift has to be down before the key and stay down until IsDialogMessage has handled it,
        // because that decides the direction; it is released after the loop.
        if (s.shift)
            AInput::keyDown(VK_SHIFT);
        AInput::keyDown(s.key);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessage(dialog, &m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        AInput::keyUp(s.key);
        if (s.shift)
            AInput::keyUp(VK_SHIFT);
        pump();
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus) << "key " << s.key;
        const int checked = IsDlgButtonChecked(dialog, 11) ? 11 : IsDlgButtonChecked(dialog, 13) ? 13 : 0;
        EXPECT_EQ(checked, s.checked) << "key " << s.key;
    }
    // A focused push button is the default one; the template's default comes back after it.
    EXPECT_EQ(GetWindowLongPtr(GetDlgItem(dialog, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    // OK gives up the default look while Cancel has the focus, so that Return presses the button
    // the user is on.
    EXPECT_EQ(GetWindowLongPtr(GetDlgItem(dialog, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    // The check box is no push button, so the default returns to OK, the button DM_GETDEFID
    // reports in its low word.
    SetDialogFocus(dialog, GetDlgItem(dialog, 14));
    EXPECT_EQ(GetWindowLongPtr(GetDlgItem(dialog, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(SendMessage(dialog, DM_GETDEFID, 0, 0))), IDOK);
    DestroyWindow(dialog);
    EXPECT_FALSE(IsDialogWindow(dialog));
}

TEST_F(DialogLayerTest, NumbersOfControlsAreReadStrictly)
{
    ui::ADialogTemplate t = sampleTemplate();
    HWND dialog = CreateDialogIndirectParam(&t, m_owner, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    struct Case {
        const char* text;
        BOOL isSigned;
        BOOL ok;
        UINT value;
    };
    // Blanks around a number are accepted; a lone sign, trailing letters and a minus in unsigned
    // reading are not. The long numbers sit on the limits: 4294967295 is the largest 32-bit
    // unsigned value, and 2147483648 is one more than the largest signed one. A failed reading
    // gives 0, so only the flag tells it from a real zero.
    const Case cases[] = {
        {"12", TRUE, TRUE, 12},          {"  -7 ", TRUE, TRUE, static_cast<UINT>(-7)},
        {"-7", FALSE, FALSE, 0},         {"4294967295", FALSE, TRUE, 4294967295u},
        {"4294967296", FALSE, FALSE, 0}, {"2147483648", TRUE, FALSE, 0},
        {"12a", TRUE, FALSE, 0},         {"", TRUE, FALSE, 0},
        {"+", TRUE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetDlgItemText(dialog, 10, c.text);
        // Neither TRUE nor FALSE, so the comparison also shows that the flag was written.
        BOOL ok = -1;
        EXPECT_EQ(GetDlgItemInt(dialog, 10, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    BOOL ok = TRUE;
    EXPECT_EQ(GetDlgItemInt(dialog, 999, &ok, TRUE), 0u); // no such control
    EXPECT_FALSE(ok);
    DestroyWindow(dialog);
}

// ---- The tab control ----

int g_refuse = 0;
// Codes in order of arrival. SetUp does not empty it, so a test clears it right before the click
// whose notifications it compares.
std::vector<UINT> g_tabCodes;

// A nonzero answer to TCN_SELCHANGING forbids the change, so g_refuse set to 1 makes the parent
// veto it; other notifications are answered with 0.
LRESULT tabParentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        g_tabCodes.push_back(header->code);
        return header->code == TCN_SELCHANGING ? g_refuse : 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(DialogLayerTest, TheTabControlAsksBeforeItChangesAndKeepsItsItems)
{
    WNDCLASS c{};
    c.lpfnWndProc = &tabParentProcedure;
    c.lpszClassName = "TabParent";
    RegisterClass(&c);
    HWND parent = CreateWindowEx(0, "TabParent", "Tabs", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 320, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND tab = CreateWindowEx(0, WC_TABCONTROL, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 8, 8, 300, 150,
                              parent, reinterpret_cast<HMENU>(std::uintptr_t{77}), nullptr, nullptr);
    ASSERT_NE(tab, nullptr);
    for (const char* text : {"Fill", "Stroke", "Text"}) {
        TCITEM t{};
        t.mask = TCIF_TEXT | TCIF_PARAM;
        t.pszText = const_cast<char*>(text);
        t.lParam = static_cast<LPARAM>(text[0]);
        SendMessage(tab, TCM_INSERTITEM, 99, reinterpret_cast<LPARAM>(&t)); // past the end: appended
    }
    EXPECT_EQ(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);

    // TCM_GETITEMRECT answers in the tab control's client coordinates while the click takes screen
    // ones. The pump makes sure the click has been handled when the lambda returns.
    auto clickTab = [&](int index) {
        RECT r{};
        SendMessage(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tab, &p);
        AInput::click(AInput::Button::left, p.x, p.y);
        pump();
    };
    g_tabCodes.clear();
    g_refuse = 1;
    clickTab(2);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);
    // After a veto TCN_SELCHANGE must not follow, as a parent takes that code to mean that the
    // page has already changed.
    EXPECT_EQ(g_tabCodes, (std::vector<UINT>{TCN_SELCHANGING}));
    g_tabCodes.clear();
    g_refuse = 0;
    clickTab(2);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(g_tabCodes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    // No control is named here: the key goes to the tab control because the click gave it the
    // focus, and moves the selection from 2 to 1.
    pressKey(VK_LEFT);
    pump();
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetFocus(), tab);
    UpdateWindow(tab);
    EXPECT_EQ(WriteWindowPNG(parent, VX_BINARY_DIR "/ui-tab-control.png"), 1);

    // Items read back with their text cut to the buffer; the selection follows deletions.
    char small[4] = {};
    TCITEM read{};
    read.mask = TCIF_TEXT | TCIF_PARAM;
    read.pszText = small;
    // The size includes the closing zero, so four bytes leave room for three letters of "Stroke".
    read.cchTextMax = sizeof small;
    ASSERT_TRUE(SendMessage(tab, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&read)));
    EXPECT_STREQ(small, "Str");
    EXPECT_EQ(read.lParam, 'S');
    EXPECT_FALSE(SendMessage(tab, TCM_GETITEM, 3, reinterpret_cast<LPARAM>(&read)));
    EXPECT_TRUE(SendMessage(tab, TCM_DELETEITEM, 0, 0));
    // The index falls from 1 to 0, but the same tab stays selected.
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0); // "Stroke" moved down
    EXPECT_TRUE(SendMessage(tab, TCM_DELETEITEM, 0, 0));
    // "Text" remains, yet it is not selected in place of the deleted tab; a caller has to choose
    // the next one itself.
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), -1); // the selected one went
    EXPECT_EQ(SendMessage(tab, TCM_SETCURSEL, 5, 0), -1);

    // FALSE turns the control's rectangle into the page area below the tabs, TRUE does the
    // reverse. Going there and back must return exactly the starting values, or a dialog sized
    // this way would drift.
    RECT area{0, 0, 300, 150};
    SendMessage(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    EXPECT_GT(area.top, 0);
    SendMessage(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 300);
    EXPECT_EQ(area.bottom, 150);
    DestroyWindow(parent);
}

TEST_F(DialogLayerTest, TabItemsShowTheirImagesFromTheImageList)
{
    WNDCLASS c{};
    c.lpfnWndProc = &tabParentProcedure;
    c.lpszClassName = "TabImageParent";
    RegisterClass(&c);
    HWND parent = CreateWindowEx(0, "TabImageParent", "Tab images", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50,
                                 50, 320, 120, nullptr, nullptr, nullptr, nullptr);
    HWND tab = CreateWindowEx(0, WC_TABCONTROL, "", WS_CHILD | WS_VISIBLE, 8, 8, 300, 80, parent, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(tab, nullptr);
    // Two 12 × 12 images, red and blue, each with a masked left column.
    CImageList images;
    ASSERT_TRUE(images.Create(12, 12, ILC_COLOR24 | ILC_MASK, 2, 1));
    CBitmap strip, mask;
    // Both images lie side by side in one strip, 2 * 12 = 24 pixels wide; Add cuts it by the image
    // width and returns the index of the first one, 0.
    ASSERT_TRUE(strip.CreateBitmap(24, 12, 1, 24));
    ASSERT_TRUE(mask.CreateBitmap(24, 12, 1, 1));
    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 12; ++y) {
            strip.SetPixel(x, y, x < 12 ? RGB(255, 0, 0) : RGB(0, 0, 255));
            // White in the mask means transparent. x % 12 == 0 holds for columns 0 and 12, the
            // left column of each image.
            mask.SetPixel(x, y, x % 12 == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
    ASSERT_EQ(images.Add(&strip, &mask), 0);
    // The message returns the list set before, and 0 says that there was none.
    EXPECT_EQ(SendMessage(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images.m_hImageList)), 0);
    struct Item {
        const char* text;
        int image;
    };
    const Item items[] = {{"Fill", 0}, {"Stroke", 1}, {"Text", -1}, {"Odd", 7}}; // 7: not in the list
    for (const Item& item : items) {
        TCITEM t{};
        t.mask = TCIF_TEXT | TCIF_IMAGE;
        t.pszText = const_cast<char*>(item.text);
        t.iImage = item.image;
        SendMessage(tab, TCM_INSERTITEM, 99, reinterpret_cast<LPARAM>(&t));
    }
    SendMessage(tab, TCM_SETCURSEL, 1, 0);
    pump();
    UpdateWindow(parent);
    UpdateWindow(tab);
    EXPECT_EQ(WriteWindowPNG(parent, VX_BINARY_DIR "/ui-tab-images.png"), 1);

    CBitmap shot;
    ASSERT_EQ(composeWindow(parent, &shot), 1);
    RECT frame{};
    GetWindowRect(parent, &frame);
    // Where the first image pixel of an item would be: its tab's left edge plus the padding,
    // centred in its height.
    auto tabRect = [&](int index) {
        RECT r{};
        SendMessage(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT corner{r.left, r.top};
        ClientToScreen(tab, &corner);
        // The picture begins at the parent's outer corner, caption and frame included, so the
        // window's corner is subtracted from the screen position; the size of the tab stays as it
        // was.
        return RECT{corner.x - frame.left, corner.y - frame.top, corner.x - frame.left + (r.right - r.left),
                    corner.y - frame.top + (r.bottom - r.top)};
    };
    struct Case {
        int index;
        COLORREF inside; // a pixel well inside where the image goes
    };
    const Case cases[] = {{0, RGB(255, 0, 0)}, {1, RGB(0, 0, 255)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        const RECT r = tabRect(k.index);
        int found = 0;
        COLORREF masked = 0;
        // Columns are scanned from the left, so the first hit lies in the image's leftmost visible
        // column and the pixel before it belongs to the masked one.
        for (int x = r.left; x < r.right; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                if (shot.GetPixel(x, y) == k.inside) {
                    if (!found)
                        masked = shot.GetPixel(x - 1, y);
                    ++found;
                }
        // Twelve columns less the masked one, each 12 high, make 132 pixels; an ignored mask would
        // give 144.
        EXPECT_EQ(found, 11 * 12) << "the image without its masked column";
        EXPECT_EQ(masked, gdi::GetSysColor(COLOR_BTNFACE)) << "the masked column shows the tab";
    }
    // Items without an image the list holds show none and are no wider for it.
    for (int index : {2, 3}) {
        const RECT r = tabRect(index);
        for (int x = r.left; x < r.right; ++x)
            for (int y = r.top; y < r.bottom; ++y) {
                const COLORREF p = shot.GetPixel(x, y);
                // ASSERT stops at the first wrong pixel instead of reporting each one of the tab.
                ASSERT_TRUE(p != RGB(255, 0, 0) && p != RGB(0, 0, 255)) << index;
            }
    }
    // Both labels have four letters, so the image has to account for the extra width.
    RECT withImage{}, without{};
    SendMessage(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&withImage));
    SendMessage(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&without));
    EXPECT_GT(withImage.right - withImage.left, without.right - without.left)
        << "\"Fill\" with its image is wider than \"Text\"";
    DestroyWindow(parent);
}

} // namespace
