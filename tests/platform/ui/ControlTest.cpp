// Controls driven through AInput: buttons and radio groups, edits, list boxes, drop-down combo
// boxes, scroll bars (controls and frame bars), up-down controls with a buddy and a reflected
// UDN_DELTAPOS, ScrollDC; a window with one of each written to PNG.

#include "WindowTestSupport.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "ui/clipboard/WinClipboard.h"
#include "ui/controls/CControls.h"
#include "ui/controls/StatusBar.h"
#include "ui/menu/WinAccel.h"
#include "ui/window/ADisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{

// Fixture that drives real child controls the way a user would and checks the result from both
// sides. A test makes controls under a visible parent of the message-recording class, queues mouse
// or key input in AInput or sends a message, lets pumpWaiting dispatch it, then compares the
// control's own state with the WM_COMMAND, WM_VSCROLL or WM_DRAWITEM entries that MessageLog kept.
// Input has to be pumped before state is read, and the log is emptied just before the action under
// test. AInput and MessageLog are shared by the tests, so SetUp starts from a reset input state
// and an emptied log.
class Controls : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Input state outlives a test, so a key or button still down from an earlier one would
        // change how the first click or key here is understood.
        AInput::reset();
        registerRecordingClasses();
        m_parent = CreateWindowEx(0, kRecordingPlain, "controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                  520, 400, nullptr, nullptr, nullptr, nullptr);
        // Creating and showing the parent produces messages of its own. They are dispatched first
        // and then dropped from the log, so that a test's first take() sees just what the test
        // caused.
        pumpWaiting();
        MessageLog::instance().take();
    }
    void TearDown() override
    {
        // Destroying the parent destroys its children too, which is why tests may leave controls
        // from make() alive at their end.
        DestroyWindow(m_parent);
        pumpWaiting();
        // CWnd::FromHandle(m_parent) in the tests can leave temporary wrapper objects behind. No
        // idle loop runs here to drop them, so it is done by hand once the window is gone.
        CWnd::DeleteTempMap();
        AInput::reset();
    }
    // Creates a visible child of m_parent at client coordinates. For a child window the menu
    // argument of CreateWindowEx carries the control id, hence the cast of id by way of a
    // pointer-sized integer. The pump lets creation finish before the handle is used.
    HWND make(const char* className, const char* text, DWORD style, int id, int x, int y, int cx, int cy)
    {
        HWND w = CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, m_parent,
                                reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
        pumpWaiting();
        return w;
    }
    // A point of a child's client area in screen coordinates.
    static POINT screenOf(HWND window, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(window, &p);
        return p;
    }
    // Takes client coordinates and clicks at the matching screen point. The pointer stays there
    // afterwards, so a second click at the same spot can count as a double click; tests that want
    // two single clicks move the pointer to 0,0 in between.
    static void clickAt(HWND window, int x, int y)
    {
        const POINT p = screenOf(window, x, y);
        AInput::click(AInput::Button::left, p.x, p.y);
        pumpWaiting();
    }
    // Both halves of the keystroke are queued before the pump. A modifier that the caller holds
    // down around press() is therefore still down while the key is handled.
    static void press(UINT key)
    {
        AInput::keyDown(key);
        AInput::keyUp(key);
        pumpWaiting();
    }
    static void type(std::u32string_view text)
    {
        AInput::typeText(text);
        pumpWaiting();
    }
    // The notification codes the parent got from a control, in order.
    std::vector<WORD> notifications(HWND control)
    {
        // WM_COMMAND from a control carries its handle in lParam and the notification code in the
        // high word of wParam; the low word is the id and is not looked at. Reading consumes the
        // entries, so a call whose result is ignored serves to clear the log.
        std::vector<WORD> codes;
        for (const Logged& entry : MessageLog::instance().take({WM_COMMAND}))
            if (entry.window == m_parent && reinterpret_cast<HWND>(entry.lParam) == control)
                codes.push_back(HIWORD(entry.wParam));
        return codes;
    }
    static std::string textOf(HWND window)
    {
        char buffer[256] = {};
        GetWindowText(window, buffer, sizeof buffer);
        return buffer;
    }
    // Line `index` of an edit control, read with EM_GETLINE (the buffer's size in its first WORD).
    static std::string lineOf(HWND edit, int index)
    {
        char buffer[64] = {};
        const WORD size = sizeof buffer;
        // The size is copied in as bytes because a char array need not be aligned for a WORD.
        std::memcpy(buffer, &size, sizeof size);
        const LRESULT n =
            SendMessage(edit, EM_GETLINE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
        // EM_GETLINE does not end the text with a null, so the returned count sets the string's
        // length. For a line \"two\" it is 3, and the bytes after that are not text.
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    // A list's or combo's answer to a search message (LB_FINDSTRING, CB_FINDSTRINGEXACT, ...).
    static int find(HWND control, UINT message, int after, const char* text)
    {
        // `after` is the index the search starts behind. -1 starts at the first item and becomes
        // the all-ones WPARAM through the cast.
        return static_cast<int>(
            SendMessage(control, message, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
    }

    HWND m_parent = nullptr;
};

TEST_F(Controls, ButtonsClickCheckAndNotify)
{
    // `check` is the BM_GETCHECK answer after all the clicks, and `clicked` is the number of
    // BN_CLICKED codes the parent must get, which can differ from `clicks`.
    struct Case {
        const char* name;
        DWORD style;
        int clicks;
        bool releaseOutside;
        WPARAM check;
        std::size_t clicked;
    };
    // The automatic styles change their own state: one click checks a check box, a second clears
    // it, and a three-state box goes from unchecked to checked to indeterminate. The plain check
    // box notifies but leaves its state to the parent, and a group box does not react at all.
    const Case cases[] = {
        {"push", BS_PUSHBUTTON, 1, false, BST_UNCHECKED, 1},
        {"default push", BS_DEFPUSHBUTTON, 2, false, BST_UNCHECKED, 2},
        {"released outside", BS_PUSHBUTTON, 1, true, BST_UNCHECKED, 0},
        {"auto check box", BS_AUTOCHECKBOX, 1, false, BST_CHECKED, 1},
        {"auto check box twice", BS_AUTOCHECKBOX, 2, false, BST_UNCHECKED, 2},
        {"plain check box", BS_CHECKBOX, 1, false, BST_UNCHECKED, 1},
        {"auto three states", BS_AUTO3STATE, 2, false, BST_INDETERMINATE, 2},
        {"owner drawn", BS_OWNERDRAW, 1, false, BST_UNCHECKED, 1},
        {"group box", BS_GROUPBOX, 1, false, BST_UNCHECKED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND button = make(WC_BUTTON, "&Go", c.style, 10, 10, 10, 80, 24);
        MessageLog::instance().take();
        for (int i = 0; i < c.clicks; ++i) {
            const POINT p = screenOf(button, 5, 5);
            AInput::mouseDown(AInput::Button::left, p.x, p.y);
            // The button is 80 wide and pressed at x = 5, so moving 300 to the right ends well
            // outside it. The press is then abandoned: the release must not produce BN_CLICKED.
            if (c.releaseOutside)
                AInput::mouseMove(p.x + 300, p.y);
            AInput::mouseUp(AInput::Button::left, c.releaseOutside ? p.x + 300 : p.x, p.y);
            pumpWaiting();
            AInput::mouseMove(0, 0); // no double click next time
            AClock::current();
        }
        EXPECT_EQ(static_cast<WPARAM>(SendMessage(button, BM_GETCHECK, 0, 0)), c.check);
        // The parentheses choose the count constructor of vector: clicked = 2 gives two BN_CLICKED
        // entries, and 0 gives an empty list, which also proves that no other code was sent.
        EXPECT_EQ(notifications(button), std::vector<WORD>(c.clicked, BN_CLICKED));
        // Each case puts its button at the same place with the same id, so the previous one has to
        // go before the next is made.
        DestroyWindow(button);
    }
    // The keyboard: Space presses and releases the focused button.
    HWND button = make(WC_BUTTON, "Key", BS_AUTOCHECKBOX, 11, 10, 10, 80, 24);
    SetFocus(button);
    // Taking the focus can notify the parent as well, so the log is emptied after SetFocus and
    // holds just what Space causes.
    MessageLog::instance().take();
    press(VK_SPACE);
    EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(notifications(button), std::vector<WORD>{BN_CLICKED});
    // The comparison is for equality, so a check box must not report itself as a default button;
    // the default push button below adds that one flag.
    EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
    HWND def = make(WC_BUTTON, "OK", BS_DEFPUSHBUTTON, 12, 100, 10, 80, 24);
    EXPECT_EQ(SendMessage(def, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
}

TEST_F(Controls, AutoRadioButtonsCheckOneOfTheirGroup)
{
    // WS_GROUP marks the first control of a group, and the group runs in creation order up to the
    // next WS_GROUP. So a, b and c form one group and d begins another.
    HWND a = make(WC_BUTTON, "a", BS_AUTORADIOBUTTON | WS_GROUP, 1, 10, 10, 80, 20);
    HWND b = make(WC_BUTTON, "b", BS_AUTORADIOBUTTON, 2, 10, 30, 80, 20);
    HWND c = make(WC_BUTTON, "c", BS_AUTORADIOBUTTON, 3, 10, 50, 80, 20);
    HWND d = make(WC_BUTTON, "d", BS_AUTORADIOBUTTON | WS_GROUP, 4, 10, 70, 80, 20);
    // d is checked beforehand so that the steps can show that clicks among a, b and c leave the
    // other group alone.
    SendMessage(d, BM_SETCHECK, BST_CHECKED, 0);
    struct Step {
        HWND clicked;
        std::vector<LRESULT> checks; // a, b, c, d
    };
    // Each row gives the state of all four buttons after the click. Clicking c after a moves the
    // check from a to c, {1,0,0,1} to {0,0,1,1}, and the last step clicks a button that is already
    // checked, which keeps it checked.
    const Step steps[] = {
        {a, {1, 0, 0, 1}},
        {c, {0, 0, 1, 1}},
        {b, {0, 1, 0, 1}},
        {d, {0, 1, 0, 1}},
    };
    for (const Step& step : steps) {
        clickAt(step.clicked, 3, 3);
        AInput::mouseMove(0, 0);
        std::vector<LRESULT> checks;
        for (HWND w : {a, b, c, d})
            checks.push_back(SendMessage(w, BM_GETCHECK, 0, 0));
        EXPECT_EQ(checks, step.checks);
    }
}

TEST_F(Controls, EditsTakeTextKeysAndLimits)
{
    // An input pair with a nonzero key presses that key and ignores the string; a zero key types
    // the string. selStart and selEnd are equal in the table's rows, so they give the caret
    // position.
    struct Case {
        const char* name;
        DWORD style;
        int limit;
        std::vector<std::pair<UINT, std::u32string>> input; // a key, or text typed
        std::string text;
        DWORD selStart, selEnd;
        bool maxText;
    };
    // \"left and insert\" types \"held\", steps the caret from 4 to 3 and inserts an l: \"helld\"
    // with the caret at 4. Enter in a multi-line field stores two characters, so \"ab\", Enter,
    // \"cd\" ends at 6. In \"multi-line up\" the caret is at 6, one character into the second
    // line, and Up takes it to 1. The euro and the curly quotes become one byte each, 0x80, 0x93
    // and 0x94, which makes that text 6 long.
    const Case cases[] = {
        {"typed", 0, 0, {{0, U"hello"}}, "hello", 5, 5, false},
        {"backspace", 0, 0, {{0, U"hello\b"}}, "hell", 4, 4, false},
        {"left and insert", 0, 0, {{0, U"held"}, {VK_LEFT, U""}, {0, U"l"}}, "helld", 4, 4, false},
        {"home, delete", 0, 0, {{0, U"xab"}, {VK_HOME, U""}, {VK_DELETE, U""}}, "ab", 0, 0, false},
        {"limit", 0, 5, {{0, U"abcdefg"}}, "abcde", 5, 5, true},
        {"numbers only", ES_NUMBER, 0, {{0, U"a1b2"}}, "12", 2, 2, false},
        {"upper case", ES_UPPERCASE, 0, {{0, U"abc"}}, "ABC", 3, 3, false},
        {"Latin-1 kept, beyond refused", 0, 0, {{0, U"caf\u00e9\u4e2d"}}, "caf\xe9", 4, 4, false},
        {"euro and quotes in the code page",
         0,
         0,
         {{0, U"5\u20ac \u201cx\u201d"}},
         "5\x80 \x93x\x94",
         6,
         6,
         false},
        {"multi-line enter", ES_MULTILINE, 0, {{0, U"ab\rcd"}}, "ab\r\ncd", 6, 6, false},
        {"multi-line up", ES_MULTILINE, 0, {{0, U"abc\rd"}, {VK_UP, U""}}, "abc\r\nd", 1, 1, false},
        {"single line ignores enter", 0, 0, {{0, U"ab\rcd"}}, "abcd", 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND edit = make(WC_EDIT, "", c.style | WS_BORDER, 20, 10, 10, 200, 60);
        // A limit of 0 in the table means that the message is not sent and the control keeps its
        // default.
        if (c.limit)
            SendMessage(edit, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        SetFocus(edit);
        MessageLog::instance().take();
        for (const auto& [key, text] : c.input) {
            if (key)
                press(key);
            else
                type(text);
        }
        EXPECT_EQ(textOf(edit), c.text);
        // 99 is no valid answer here. If EM_GETSEL left the variables alone, a start value of 0
        // would let the \"home, delete\" case pass by accident.
        DWORD from = 99, to = 99;
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, c.selStart);
        EXPECT_EQ(to, c.selEnd);
        const auto codes = notifications(edit);
        // Just the presence of EN_MAXTEXT is compared, not how often it comes: \"abcdefg\" with a
        // limit of 5 has two characters too many.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT) > 0, c.maxText);
        EXPECT_GT(std::count(codes.begin(), codes.end(), EN_CHANGE), 0);
        DestroyWindow(edit);
    }
}

// While an edit control has the focus, keys that type characters are its own: an accelerator
// without Ctrl or Alt on Space, a letter or a digit does not fire (the key types its character),
// while one with Ctrl still does, and the same keys fire their accelerators where the focus takes
// no characters.
TEST_F(Controls, AcceleratorsWithoutAModifierLeaveTypedKeysToAnEdit)
{
    HWND edit = make(WC_EDIT, "", WS_BORDER, 7, 10, 10, 200, 24);
    HWND button = make(WC_BUTTON, "b", 0, 8, 10, 50, 80, 24);
    ASSERT_TRUE(edit);
    ASSERT_TRUE(button);
    // The letter S appears twice, plain and with Ctrl, so the table can tell the two apart by the
    // modifier alone. F1 stands for a key that types no character.
    HACCEL table = CreateAcceleratorTable({{ui::kAccelVirtKey, VK_SPACE, 501},
                                           {ui::kAccelVirtKey, 'S', 502},
                                           {ui::kAccelVirtKey, '4', 503},
                                           {ui::kAccelVirtKey | ui::kAccelControl, 'S', 504},
                                           {ui::kAccelVirtKey, VK_F1, 505}});
    ASSERT_TRUE(table);
    struct Case {
        UINT key;
        bool control;
        bool inEdit; // fires with the focus in the edit
    };
    const Case cases[] = {{VK_SPACE, false, false},
                          {'S', false, false},
                          {'4', false, false},
                          {'S', true, true},
                          {VK_F1, false, true}};
    for (HWND focus : {edit, button})
        for (const Case& c : cases) {
            SetFocus(focus);
            if (c.control)
                AInput::keyDown(VK_CONTROL);
            // The message is built by hand and goes straight to TranslateAccelerator. An MSG has
            // no field for modifiers, so Ctrl has to be held in AInput for the length of the call.
            MSG message{};
            message.hwnd = focus;
            message.message = WM_KEYDOWN;
            message.wParam = c.key;
            const BOOL fired = TranslateAccelerator(m_parent, table, &message);
            if (c.control)
                AInput::keyUp(VK_CONTROL);
            // With the button focused each of the five must fire; with the edit focused only the
            // rows with inEdit set. Plain S, for example, gives true for the button and false for
            // the edit, while Ctrl+S gives true for both.
            EXPECT_EQ(fired != FALSE, focus == button || c.inEdit)
                << "key " << c.key << (c.control ? " with Ctrl" : "")
                << (focus == edit ? " in the edit" : "");
        }
    DestroyAcceleratorTable(table);
}

TEST_F(Controls, EditSelectionLinesAndUndo)
{
    CEdit edit;
    ASSERT_TRUE(edit.Create(ES_MULTILINE | WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 210, 110},
                            CWnd::FromHandle(m_parent), 21));
    // A line break takes two characters, so \"one\" starts at 0, \"two\" at 5 and \"three\" at 10.
    // The indexes in the checks below follow from that.
    edit.SetWindowText("one\r\ntwo\r\nthree");
    EXPECT_EQ(edit.SendMessage(EM_GETLINECOUNT), 3);
    EXPECT_EQ(edit.SendMessage(EM_LINEINDEX, 2), 10);
    // EM_LINELENGTH takes a character index, not a line number: 10 lies in the third line, whose
    // length is 5.
    EXPECT_EQ(edit.SendMessage(EM_LINELENGTH, 10), 5);
    EXPECT_EQ(edit.SendMessage(EM_LINEFROMCHAR, 6), 1);
    EXPECT_EQ(lineOf(edit, 1), "two");
    // Text set by the program does not count as a change by the user, so the modify flag stays
    // clear until something is typed.
    EXPECT_FALSE(edit.SendMessage(EM_GETMODIFY));
    // 5 to 8 covers \"two\" without its line break. Typing \"2\" replaces the three characters and
    // leaves the line structure as it was.
    edit.SendMessage(EM_SETSEL, 5, 8);
    edit.SetFocus();
    type(U"2");
    EXPECT_EQ(lineOf(edit, 1), "2");
    EXPECT_TRUE(edit.SendMessage(EM_GETMODIFY));
    // Shift+Left extends the selection backwards from the caret.
    edit.SendMessage(EM_SETSEL, 4, 4);
    // Shift stays down through the pump inside press(). The caret goes from 4 to 3 while the other
    // end stays at 4, and EM_GETSEL reports the lower end first: 3, 4.
    AInput::keyDown(VK_SHIFT);
    press(VK_LEFT);
    AInput::keyUp(VK_SHIFT);
    DWORD a = 0, b = 0;
    edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 4u);
    EXPECT_TRUE(edit.SendMessage(EM_CANUNDO));
    // Moving the caret and selecting are not edits, so undo still reaches the typed \"2\" and
    // brings back the \"two\" it replaced.
    EXPECT_TRUE(edit.Undo());
    char all[32] = {};
    edit.GetWindowText(all, sizeof all);
    EXPECT_STREQ(all, "one\r\ntwo\r\nthree");
    // A click places the caret under the pointer.
    clickAt(edit, 1, 3);
    edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    edit.DestroyWindow();
}

// Cut, copy, paste, select-all and undo by the keys, by the messages and by the field's context
// menu, through the shared clipboard.
TEST_F(Controls, EditsCutCopyPasteAndUndo)
{
    vxtest::TempFolder folder("edit-clipboard");
    // Points the clipboard at a directory inside the temporary folder, so the test works on
    // contents of its own. The variable is set before the first clipboard use and removed at the
    // end.
    setenv("VX_CLIPBOARD_DIR", (folder.path() / "clip").c_str(), 1);
    // Reads the clipboard's text, or gives an empty string when the clipboard cannot be opened or
    // holds no CF_TEXT. The block stays the clipboard's property, so the text is copied out while
    // it is locked and the block is not freed.
    auto clipboard = [] {
        std::string text;
        if (OpenClipboard(nullptr)) {
            if (HGLOBAL block = GetClipboardData(CF_TEXT)) {
                text = static_cast<const char*>(GlobalLock(block));
                GlobalUnlock(block);
            }
            CloseClipboard();
        }
        return text;
    };
    auto selection = [](HWND edit) {
        DWORD from = 0, to = 0;
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        return std::make_pair(from, to);
    };
    // With Ctrl held, a letter arrives as a control character whose value is its place in the
    // alphabet: A is 0x01, C 0x03, V 0x16, X 0x18 and Z 0x1A.
    auto ctrl = [](char32_t c) {
        AInput::keyDown(VK_CONTROL);
        AInput::character(c);
        AInput::keyUp(VK_CONTROL);
        pumpWaiting();
    };
    // For keys that type no character. Modifier and key go down together and are both held over
    // the first pump, then released in reverse order.
    auto with = [](UINT modifier, UINT key) {
        AInput::keyDown(modifier);
        AInput::keyDown(key);
        pumpWaiting(); // the key is handled while the modifier is down
        AInput::keyUp(key);
        AInput::keyUp(modifier);
        pumpWaiting();
    };
    HWND edit = make(WC_EDIT, "hello world", WS_BORDER, 22, 10, 10, 200, 24);
    SetFocus(edit);

    // Keys: Ctrl+C copies, Ctrl+X cuts, Ctrl+Z undoes, Ctrl+A selects all, Ctrl+V pastes.
    SendMessage(edit, EM_SETSEL, 0, 5);
    ctrl(0x03);
    EXPECT_EQ(clipboard(), "hello");
    EXPECT_EQ(textOf(edit), "hello world");
    // 5 to 11 is \" world\" with its leading space, so the cut leaves \"hello\" and the later
    // paste brings the space back.
    SendMessage(edit, EM_SETSEL, 5, 11);
    ctrl(0x18);
    EXPECT_EQ(textOf(edit), "hello");
    EXPECT_EQ(clipboard(), " world");
    ctrl(0x1A);
    EXPECT_EQ(textOf(edit), "hello world");
    ctrl(0x01);
    EXPECT_EQ(selection(edit), std::make_pair(DWORD(0), DWORD(11)));
    // Ctrl+A has just selected all 11 characters, so the paste replaces the whole text. The caret
    // ends behind the 6 pasted characters.
    ctrl(0x16);
    EXPECT_EQ(textOf(edit), " world");
    EXPECT_EQ(selection(edit), std::make_pair(DWORD(6), DWORD(6)));

    // The other keys: Ctrl+Insert copies, Shift+Delete cuts, Shift+Insert pastes.
    SendMessage(edit, EM_SETSEL, 1, 6);
    // 1 to 6 is \"world\" without the space. Cutting it leaves \" \", and pasting at 0 puts it in
    // front of that space: \"world \".
    with(VK_CONTROL, VK_INSERT);
    EXPECT_EQ(clipboard(), "world");
    with(VK_SHIFT, VK_DELETE);
    EXPECT_EQ(textOf(edit), " ");
    SendMessage(edit, EM_SETSEL, 0, 0);
    with(VK_SHIFT, VK_INSERT);
    EXPECT_EQ(textOf(edit), "world ");

    // Messages; a one-line field takes pasted text up to its first line break.
    SendMessage(edit, EM_SETSEL, 0, 3);
    SendMessage(edit, WM_COPY, 0, 0);
    EXPECT_EQ(clipboard(), "wor");
    SendMessage(edit, WM_CUT, 0, 0);
    EXPECT_EQ(textOf(edit), "ld ");
    SendMessage(edit, WM_UNDO, 0, 0);
    EXPECT_EQ(textOf(edit), "world ");
    // Puts a text with a line break on the clipboard. GHND gives a movable, zero-filled block, and
    // 16 bytes hold the 10 characters and their null. After SetClipboardData the block belongs to
    // the clipboard, so it is neither unlocked again nor freed here.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GHND, 16);
        std::strcpy(static_cast<char*>(GlobalLock(block)), "two\r\nlines");
        GlobalUnlock(block);
        SetClipboardData(CF_TEXT, block);
        CloseClipboard();
    }
    // 0 to -1 selects the whole text, so the paste leaves nothing of the old contents.
    SendMessage(edit, EM_SETSEL, 0, -1);
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(textOf(edit), "two");
    HWND lines = make(WC_EDIT, "", WS_BORDER | ES_MULTILINE, 23, 10, 40, 200, 60);
    SendMessage(lines, WM_PASTE, 0, 0);
    EXPECT_EQ(textOf(lines), "two\r\nlines");

    // A read-only field copies but neither cuts nor pastes; a password field gives nothing away.
    HWND fixed = make(WC_EDIT, "fixed", WS_BORDER | ES_READONLY, 24, 10, 110, 200, 24);
    SendMessage(fixed, EM_SETSEL, 0, -1);
    SendMessage(fixed, WM_CUT, 0, 0);
    SendMessage(fixed, WM_PASTE, 0, 0);
    EXPECT_EQ(textOf(fixed), "fixed");
    // WM_CUT on the read-only field must not copy either, so the clipboard still holds the earlier
    // text. The selection has survived, and the WM_COPY that follows uses it.
    EXPECT_EQ(clipboard(), "two\r\nlines");
    SendMessage(fixed, WM_COPY, 0, 0);
    EXPECT_EQ(clipboard(), "fixed");
    HWND secret = make(WC_EDIT, "secret", WS_BORDER | ES_PASSWORD, 25, 10, 140, 200, 24);
    SendMessage(secret, EM_SETSEL, 0, -1);
    SendMessage(secret, WM_COPY, 0, 0);
    // \"fixed\" is what the previous copy left: copying from the password field must not touch the
    // clipboard.
    EXPECT_EQ(clipboard(), "fixed");

    // The context menu offers the commands, greyed where they cannot run, and runs the one picked.
    AScriptedAgent agent;
    // While the scope lives, menus that a control opens are answered by the agent instead of a
    // user. Each answer is given before WM_CONTEXTMENU is sent, because the menu may be answered
    // while that message is being handled.
    AUserAgentScope scope(agent);
    SendMessage(edit, EM_SETSEL, 0, 2);
    // The menu's commands are named by the message they stand for: WM_CUT here, WM_UNDO further
    // down, and EM_SETSEL for Select All. The selection 0 to 2 of \"two\" is \"tw\", so the cut
    // leaves \"o\".
    agent.answerMenu(WM_CUT);
    const POINT p = screenOf(edit, 5, 5);
    SendMessage(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), MAKELPARAM(p.x, p.y));
    pumpWaiting();
    EXPECT_EQ(textOf(edit), "o");
    EXPECT_EQ(clipboard(), "tw");
    const auto prompts = agent.prompts();
    // An assertion rather than an expectation, because prompts[0] is read next.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].kind, AUserPrompt::Kind::Menu);
    EXPECT_EQ(prompts[0].choices,
              (std::vector<std::string>{"Undo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
    agent.answerMenu(EM_SETSEL);
    SendMessage(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), MAKELPARAM(p.x, p.y));
    pumpWaiting();
    EXPECT_EQ(selection(edit), std::make_pair(DWORD(0), DWORD(1)));
    // Select All ran in between but is not an edit, so Undo takes back the cut and \"o\" becomes
    // \"two\" again.
    agent.answerMenu(WM_UNDO);
    SendMessage(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), MAKELPARAM(p.x, p.y));
    pumpWaiting();
    EXPECT_EQ(textOf(edit), "two");

    for (HWND w : {edit, lines, fixed, secret})
        DestroyWindow(w);
    unsetenv("VX_CLIPBOARD_DIR");
}

TEST_F(Controls, ListBoxesSortSearchSelectAndNotify)
{
    // Type-ahead in the list depends on the time between characters. A manual clock lets the steps
    // set those pauses exactly, without waiting. It is declared before the scope that refers to
    // it, so it is destroyed after it.
    AManualClock clock(0);
    AClockScope scope(clock);
    CListBox list;
    ASSERT_TRUE(list.Create(LBS_SORT | LBS_NOTIFY | WS_CHILD | WS_VISIBLE | WS_VSCROLL,
                            RECT{10, 10, 160, 110}, CWnd::FromHandle(m_parent), 30));
    for (const char* s : {"pear", "Apple", "banana", "apricot", "plum", "cherry", "peach", "fig", "grape"})
        list.AddString(s);
    const char* sorted[] = {"Apple", "apricot", "banana", "cherry", "fig", "grape", "peach", "pear", "plum"};
    ASSERT_EQ(list.GetCount(), 9);
    for (int i = 0; i < 9; ++i) {
        char text[16] = {};
        list.GetText(i, text);
        EXPECT_STREQ(text, sorted[i]);
    }
    // The searches compare beginnings without regard to case and start behind the given index:
    // \"AP\" after -1 finds Apple at 0, and after 0 goes on to apricot at 1.
    EXPECT_EQ(find(list, LB_FINDSTRING, -1, "AP"), 0);
    EXPECT_EQ(find(list, LB_FINDSTRING, 0, "ap"), 1);
    EXPECT_EQ(find(list, LB_FINDSTRINGEXACT, -1, "PEAR"), 7);
    EXPECT_EQ(find(list, LB_FINDSTRING, -1, "zz"), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);

    list.SetFocus();
    // A zero key types `character` instead. waitMs passes before the input, and `changed` tells
    // whether the parent must hear LBN_SELCHANGE, which it must not when the selection stays where
    // it was.
    struct Step {
        UINT key;
        char32_t character;
        std::uint64_t waitMs;
        int selected;
        bool changed;
    };
    const Step steps[] = {
        {0, U'p', 0, 6, true},    // first "p": peach
        {0, U'l', 100, 8, true},  // "pl": plum
        {0, U'c', 2000, 3, true}, // after a pause: "c"herry
        {VK_DOWN, 0, 0, 4, true}, // fig
        {VK_HOME, 0, 0, 0, true}, // Apple
        {VK_UP, 0, 0, 0, false},  // stays
        {VK_END, 0, 0, 8, true},  // plum
        {0, U'a', 2000, 0, true}, // "a": Apple
        {0, U'a', 100, 1, true},  // "a" again steps to apricot
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.selected);
        // After 100 ms a character still joins the search, so p then l looks for \"pl\"; after
        // 2000 ms it starts a new one. The same letter repeated quickly does not look for \"aa\"
        // but steps to the next item with that letter.
        clock.advance(step.waitMs);
        MessageLog::instance().take();
        if (step.key)
            press(step.key);
        else
            type(std::u32string(1, step.character));
        EXPECT_EQ(list.GetCurSel(), step.selected);
        EXPECT_EQ(notifications(list), step.changed ? std::vector<WORD>{LBN_SELCHANGE} : std::vector<WORD>{});
    }
    // The top index stops where the last item is at the bottom; a click selects, a double click
    // notifies.
    list.SendMessage(LB_SETTOPINDEX, 8);
    // How many rows fit depends on the item height, so the top index is only bounded: above 0
    // because nine items do not all fit, below 8 because the last item alone may not be at the
    // top.
    EXPECT_GT(list.SendMessage(LB_GETTOPINDEX), 0);
    EXPECT_LT(list.SendMessage(LB_GETTOPINDEX), 8);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    // The scroll range is counted in items, so nine items give 0 to 8, and the position is the top
    // index.
    EXPECT_EQ(info.nMax, 8);
    EXPECT_EQ(info.nPos, list.SendMessage(LB_GETTOPINDEX));
    // Scrolled back to the top so that item 2 is in view and its rectangle gives a point that can
    // be clicked.
    list.SendMessage(LB_SETTOPINDEX, 0);
    RECT item{};
    ASSERT_EQ(list.GetItemRect(2, &item), 1);
    MessageLog::instance().take();
    clickAt(list, 5, item.top + 2);
    EXPECT_EQ(list.GetCurSel(), 2);
    // The pointer has not moved since the first click, so this one completes a double click. The
    // selection is already on item 2, hence LBN_DBLCLK without a second LBN_SELCHANGE.
    const POINT p = screenOf(list, 5, item.top + 2);
    AInput::click(AInput::Button::left, p.x, p.y);
    pumpWaiting();
    EXPECT_EQ(notifications(list), (std::vector<WORD>{LBN_SELCHANGE, LBN_DBLCLK}));
    list.DestroyWindow();
}

TEST_F(Controls, MultipleSelectionAndOwnerDrawnListBoxes)
{
    CListBox list;
    // LBS_HASSTRINGS makes the list keep its strings although the parent draws the items.
    ASSERT_TRUE(list.Create(LBS_MULTIPLESEL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_CHILD | WS_VISIBLE,
                            RECT{10, 10, 160, 110}, CWnd::FromHandle(m_parent), 31));
    for (const char* s : {"a", "b", "c"})
        list.AddString(s);
    list.SendMessage(LB_SETITEMDATA, 1, 42);
    EXPECT_EQ(list.SendMessage(LB_GETITEMDATA, 1), 42);
    const int h = static_cast<int>(list.SendMessage(LB_GETITEMHEIGHT, 0));
    clickAt(list, 5, 2);
    AInput::mouseMove(0, 0);
    // Row i starts at i times the item height, so 2 * h + 2 is two pixels into the third row. The
    // click adds item 2 to the selection instead of replacing item 0.
    clickAt(list, 5, 2 * h + 2);
    EXPECT_EQ(list.SendMessage(LB_GETSELCOUNT), 2);
    int selected[3] = {};
    // 3 is the room in the array. Two indexes are written, in ascending order, and the count is
    // returned.
    EXPECT_EQ(list.SendMessage(LB_GETSELITEMS, 3, reinterpret_cast<LPARAM>(selected)), 2);
    EXPECT_EQ(selected[0], 0);
    EXPECT_EQ(selected[1], 2);
    EXPECT_EQ(list.SetCurSel(1), LB_ERR); // not for multiple selection
    UpdateWindow(list);
    // The log has not been read since SetUp, so it still holds the WM_MEASUREITEM from the list's
    // creation. It has to come before the first WM_DRAWITEM, since the height is needed to place a
    // row.
    const auto drawn = MessageLog::instance().take({WM_MEASUREITEM, WM_DRAWITEM});
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].message, WM_MEASUREITEM);
}

TEST_F(Controls, DropDownListCombos)
{
    CComboBox combo;
    ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | CBS_SORT | WS_CHILD | WS_VISIBLE, RECT{10, 10, 160, 34},
                             CWnd::FromHandle(m_parent), 40));
    for (const char* s : {"red", "green", "blue"})
        combo.AddString(s);
    // CBS_SORT orders the items as blue 0, green 1, red 2, and the indexes in this test refer to
    // that order.
    EXPECT_EQ(find(combo, CB_FINDSTRINGEXACT, -1, "green"), 1);
    combo.SetCurSel(0);
    combo.SetFocus();
    MessageLog::instance().take();

    // Keys while closed move the selection.
    press(VK_DOWN);
    EXPECT_EQ(combo.GetCurSel(), 1);
    // With the list closed there is nothing left to confirm, so a key's change is announced and
    // accepted at once, by two codes.
    EXPECT_EQ(notifications(combo), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK}));
    type(U"r");
    EXPECT_EQ(combo.GetCurSel(), 2);
    notifications(combo);

    // A click drops the list down; a click on an item picks it.
    clickAt(combo, 5, 5);
    EXPECT_TRUE(combo.SendMessage(CB_GETDROPPEDSTATE));
    EXPECT_EQ(notifications(combo), std::vector<WORD>{CBN_DROPDOWN});
    const int h = static_cast<int>(combo.SendMessage(CB_GETITEMHEIGHT));
    RECT self{};
    combo.GetWindowRect(&self);
    // The dropped list hangs below the combo's lower edge. Half an item height plus one pixel
    // further down lies in its first row, which is blue, index 0.
    AInput::mouseMove(self.left + 5, self.bottom + h / 2 + 1);
    AInput::click(AInput::Button::left, self.left + 5, self.bottom + h / 2 + 1);
    pumpWaiting();
    EXPECT_FALSE(combo.SendMessage(CB_GETDROPPEDSTATE));
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(notifications(combo), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));

    // Escape while dropped puts the selection back.
    combo.SendMessage(CB_SHOWDROPDOWN, TRUE);
    press(VK_DOWN);
    EXPECT_EQ(combo.GetCurSel(), 1);
    press(VK_ESCAPE);
    EXPECT_EQ(combo.GetCurSel(), 0);
    // Down moved the selection inside the open list, yet there is no CBN_SELCHANGE: the parent
    // hears only that the list opened, that the choice was cancelled and that the list closed.
    EXPECT_EQ(notifications(combo), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
    combo.DestroyWindow();
}

TEST_F(Controls, TheWheelScrollsListsAndStepsClosedCombos)
{
    CListBox list;
    ASSERT_TRUE(list.Create(LBS_NOTIFY | WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT{10, 10, 160, 110},
                            CWnd::FromHandle(m_parent), 31));
    for (int i = 0; i < 30; ++i)
        list.AddString(std::to_string(i).c_str());
    list.SetCurSel(1);
    list.SetFocus();
    const POINT inList = screenOf(list, 20, 20);
    // Three lines a notch, towards the end when turned towards the user; the selection stays.
    AInput::wheel(-1, inList.x, inList.y);
    pumpWaiting();
    EXPECT_EQ(list.SendMessage(LB_GETTOPINDEX), 3);
    AInput::wheel(-2, inList.x, inList.y);
    pumpWaiting();
    // Two notches move six lines, from 3 to 9. The five notches back would be 15 lines and stop at
    // the first item.
    EXPECT_EQ(list.SendMessage(LB_GETTOPINDEX), 9);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 9);
    AInput::wheel(5, inList.x, inList.y);
    pumpWaiting();
    EXPECT_EQ(list.SendMessage(LB_GETTOPINDEX), 0);
    EXPECT_EQ(list.GetCurSel(), 1);

    CComboBox combo;
    ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | WS_CHILD | WS_VISIBLE, RECT{200, 10, 350, 34},
                             CWnd::FromHandle(m_parent), 42));
    for (int i = 0; i < 20; ++i)
        combo.AddString(std::to_string(i).c_str());
    combo.SetCurSel(4);
    combo.SetFocus();
    MessageLog::instance().take();
    const POINT inCombo = screenOf(combo, 5, 5);
    // Closed: one item a notch, with the usual notifications.
    AInput::wheel(-1, inCombo.x, inCombo.y);
    pumpWaiting();
    EXPECT_EQ(combo.GetCurSel(), 5);
    EXPECT_EQ(notifications(combo), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK}));
    AInput::wheel(3, inCombo.x, inCombo.y);
    pumpWaiting();
    // Three notches away from the user move three items back, from 5 to 2.
    EXPECT_EQ(combo.GetCurSel(), 2);
    // Dropped: the list scrolls, the selection stays.
    combo.SendMessage(CB_SHOWDROPDOWN, TRUE);
    ASSERT_TRUE(combo.SendMessage(CB_GETDROPPEDSTATE));
    // Opening the list may scroll it to the selected item, so the top is set to 0 to give the next
    // figures a known start.
    combo.SendMessage(CB_SETTOPINDEX, 0);
    AInput::wheel(-2, inCombo.x, inCombo.y);
    pumpWaiting();
    EXPECT_EQ(combo.SendMessage(CB_GETTOPINDEX), 6);
    AInput::wheel(-10, inCombo.x, inCombo.y);
    pumpWaiting();
    // Ten notches ask for 30 lines, from 6 to 36, but the top index stops where the last row is
    // filled: 20 - 8 = 12.
    EXPECT_EQ(combo.SendMessage(CB_GETTOPINDEX), 12); // 20 items, 8 rows shown
    EXPECT_EQ(combo.GetCurSel(), 2);
    combo.SendMessage(CB_SHOWDROPDOWN, FALSE);
    combo.DestroyWindow();
    list.DestroyWindow();
}

TEST_F(Controls, DropDownCombosHaveAnEditField)
{
    HWND combo = make(WC_COMBOBOX, "typed", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP, 41, 10, 10, 150, 24);
    ASSERT_NE(combo, nullptr);
    HWND edit = GetDlgItem(combo, 1001);
    ASSERT_NE(edit, nullptr) << "the edit field is the combo's child 1001";
    EXPECT_EQ(textOf(edit), "typed");
    EXPECT_EQ(textOf(combo), "typed");
    for (const char* s : {"cyan", "magenta", "yellow"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));

    // The focus goes to the field; typing edits the text and tells the parent, the selection stays.
    SetFocus(combo);
    pumpWaiting();
    EXPECT_EQ(GetFocus(), edit);
    MessageLog::instance().take();
    // End puts the caret behind the text and drops any selection that taking the focus may have
    // made, so \"!\" is appended and does not replace \"typed\".
    press(VK_END);
    type(U"!");
    EXPECT_EQ(textOf(combo), "typed!");
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(notifications(combo), (std::vector<WORD>{CBN_EDITUPDATE, CBN_EDITCHANGE}));

    // A selection, by program or by key, shows the item's text selected whole and is no edit.
    struct Case {
        const char* what;
        std::function<void()> act;
        int selected;
        std::vector<WORD> codes;
    };
    // The rows build on each other: magenta is chosen, Down goes to yellow, Up comes back to
    // magenta, and \"cy\" finds cyan. Selections made by message notify nobody, while those made
    // by key send two codes.
    const Case cases[] = {
        {"CB_SETCURSEL", [&] { SendMessage(combo, CB_SETCURSEL, 1, 0); }, 1, {}},
        {"Down", [&] { press(VK_DOWN); }, 2, {CBN_SELCHANGE, CBN_SELENDOK}},
        {"Up", [&] { press(VK_UP); }, 1, {CBN_SELCHANGE, CBN_SELENDOK}},
        {"CB_SELECTSTRING",
         [&] {
             SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("cy"));
         },
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageLog::instance().take();
        c.act();
        pumpWaiting();
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), c.selected);
        char item[32] = {};
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(c.selected), reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(textOf(combo), item);
        // 9 is no expected value for either end, so a message that wrote nothing would be noticed.
        // For magenta the answer has to be 0 and 7, the whole text.
        DWORD from = 9, to = 9;
        SendMessage(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, 0u);
        EXPECT_EQ(to, std::string(item).size());
        EXPECT_EQ(notifications(combo), c.codes);
    }

    // Typing over the selected text replaces it; the parent hears of the edit.
    MessageLog::instance().take();
    type(U"teal");
    EXPECT_EQ(textOf(combo), "teal");
    // Four typed letters produce a series of update and change codes; only the last one is
    // checked.
    EXPECT_EQ(notifications(combo).back(), CBN_EDITCHANGE);

    // Alt+Down drops the list; typing then highlights the first item the text begins with and Enter
    // takes it into the field.
    SendMessage(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF));
    // Alt is held around Down so that the key opens the list instead of moving the selection. The
    // field's text was selected whole just before, so the letters typed next replace \"teal\".
    AInput::keyDown(VK_MENU);
    press(VK_DOWN);
    AInput::keyUp(VK_MENU);
    pumpWaiting();
    EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    type(U"ye");
    EXPECT_EQ(textOf(combo), "ye");
    // The list highlights yellow at 2, but the field keeps the typed \"ye\" until Enter takes the
    // item over.
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
    MessageLog::instance().take();
    press(VK_RETURN);
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(textOf(combo), "yellow");
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(notifications(combo), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));

    // The text set on the combo is the field's; a limit holds for typing.
    SetWindowText(combo, "");
    SendMessage(combo, CB_LIMITTEXT, 3, 0);
    type(U"abcdef");
    EXPECT_EQ(textOf(combo), "abc");
    UpdateWindow(m_parent);
    EXPECT_EQ(WriteWindowPNG(m_parent, (std::string(VX_BINARY_DIR) + "/ui-combo-edit.png").c_str()), 1);
    DestroyWindow(combo);
    // The field is a child window of the combo and has to be destroyed along with it.
    EXPECT_FALSE(IsWindow(edit));
}

TEST_F(Controls, ScrollBarControlsSendTheirCodes)
{
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(SBS_VERT | WS_CHILD | WS_VISIBLE, RECT{300, 10, 316, 210},
                           CWnd::FromHandle(m_parent), 50));
    struct Clamp {
        int min, max;
        UINT page;
        int pos, expected;
    };
    // The highest position is max - page + 1, so a page of 10 in 0 to 100 turns 200 into 91.
    // Without a page the limit is max itself, and a position below the range is raised to min,
    // from 0 to 10.
    const Clamp clamps[] = {
        {0, 100, 10, 50, 50}, {0, 100, 10, 200, 91}, {0, 100, 0, 200, 100}, {10, 20, 0, 0, 10}};
    for (const Clamp& c : clamps) {
        SCROLLINFO s{sizeof s, SIF_RANGE | SIF_PAGE | SIF_POS, c.min, c.max, c.page, c.pos, 0};
        EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &s, TRUE), c.expected);
        EXPECT_EQ(bar.GetScrollPos(), c.expected);
    }
    SCROLLINFO s{sizeof s, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 20, 0, 0};
    bar.SetScrollInfo(&s);
    // Gives each WM_VSCROLL as a pair of scroll code and position. The position is filled in for
    // the two thumb codes and is 0 for the others.
    auto codes = [&] {
        std::vector<std::pair<WORD, WORD>> out;
        for (const Logged& e : MessageLog::instance().take({WM_VSCROLL}))
            out.push_back({LOWORD(e.wParam), HIWORD(e.wParam)});
        return out;
    };
    MessageLog::instance().take();
    clickAt(bar, 8, 3);
    EXPECT_EQ(codes(), (std::vector<std::pair<WORD, WORD>>{{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}));
    AInput::mouseMove(0, 0);
    // y = 150 is in the trough below the thumb, which asks for a page. The bar only reports:
    // nobody sets a new position, so it stays at 0 through these clicks and the drag further down
    // can rely on that.
    clickAt(bar, 8, 150);
    EXPECT_EQ(codes(), (std::vector<std::pair<WORD, WORD>>{{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));
    AInput::mouseMove(0, 0);
    clickAt(bar, 8, 196);
    EXPECT_EQ(codes(), (std::vector<std::pair<WORD, WORD>>{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}));
    // The thumb (16..49 at 0) dragged down by half its travel of 134 pixels: position 40.
    const POINT grab = screenOf(bar, 8, 20);
    AInput::mouseMove(grab.x, grab.y);
    AInput::mouseDown(AInput::Button::left, grab.x, grab.y);
    AInput::mouseMove(grab.x, grab.y + 67);
    AInput::mouseUp(AInput::Button::left, grab.x, grab.y + 67);
    pumpWaiting();
    // With a range of 0 to 100 and a page of 20 the highest position is 81. Dragging 67 of the 134
    // pixels gives 81 * 67 / 134 = 40.5, reported as 40: first while tracking, then once more on
    // release.
    EXPECT_EQ(codes(), (std::vector<std::pair<WORD, WORD>>{
                           {SB_THUMBTRACK, 40}, {SB_THUMBPOSITION, 40}, {SB_ENDSCROLL, 0}}));
    bar.DestroyWindow();
}

TEST_F(Controls, FrameScrollBarsKeepInfoAndTrack)
{
    HWND view = CreateWindowEx(0, kRecordingPlain, "view", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL,
                               10, 10, 216, 216, m_parent, reinterpret_cast<HMENU>(60), nullptr, nullptr);
    pumpWaiting();
    SCROLLINFO s{sizeof s, SIF_ALL, 0, 999, 200, 100, 0};
    EXPECT_EQ(SetScrollInfo(view, SB_VERT, &s, TRUE), 100);
    SCROLLINFO back{sizeof back, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(view, SB_VERT, &back));
    EXPECT_EQ(back.nMax, 999);
    EXPECT_EQ(back.nPage, 200u);
    EXPECT_EQ(back.nPos, 100);
    // SetScrollPos returns the position before the call, 100. The new one is clamped to 999 - 200
    // + 1 = 800.
    EXPECT_EQ(SetScrollPos(view, SB_VERT, 5000, TRUE), 100);
    EXPECT_EQ(GetScrollPos(view, SB_VERT), 800);
    EXPECT_EQ(GetScrollPos(view, SB_HORZ), 0);
    // A click on the lower arrow of the frame's bar.
    RECT client{};
    GetClientRect(view, &client);
    // The client area leaves out the bars, so a point 8 to the right of its edge is in the
    // vertical bar, and 4 above its bottom is in that bar's lower arrow.
    POINT arrow{client.right + 8, client.bottom - 4};
    ClientToScreen(view, &arrow);
    MessageLog::instance().take();
    AInput::click(AInput::Button::left, arrow.x, arrow.y);
    pumpWaiting();
    const auto scrolls = MessageLog::instance().take({WM_VSCROLL});
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(LOWORD(scrolls[0].wParam), SB_LINEDOWN);
    EXPECT_EQ(scrolls[0].window, view);
    // Drawn beside the client area.
    CBitmap shot;
    ASSERT_EQ(composeWindow(m_parent, &shot), 1);
    RECT frame{};
    GetWindowRect(m_parent, &frame);
    // The bitmap starts at the corner of the parent's frame, so the frame's origin is taken off
    // the screen point. The sample is 8 pixels above the clicked one, to meet the plain face of
    // the bar.
    EXPECT_EQ(shot.GetPixel(arrow.x - frame.left, arrow.y - frame.top - 8), gdi::GetSysColor(COLOR_BTNFACE));
}

// A spin control that refuses steps past 3 through its reflected UDN_DELTAPOS.
class ALimitedSpin : public CSpinButtonCtrl
{
  public:
    // Runs before a step is taken. The cast holds because NMUPDOWN begins with its NMHDR. A
    // nonzero result refuses the step: at 3 with a delta of 1 the sum 4 exceeds 3 and gives 1,
    // while a step down gives 2 and is let through.
    void OnDeltaPos(NMHDR* header, LRESULT* result)
    {
        const auto* change = reinterpret_cast<NMUPDOWN*>(header);
        *result = change->iPos + change->iDelta > 3;
    }
    DECLARE_MESSAGE_MAP()
};

// The notification goes to the parent window, and the reflect entry brings it back to the spin
// control that sent it, so the limit can live in the control's own class.
BEGIN_MESSAGE_MAP(ALimitedSpin, CSpinButtonCtrl)
ON_NOTIFY_REFLECT(UDN_DELTAPOS, OnDeltaPos)
END_MESSAGE_MAP()

// The parent as a window object, so that notifications are reflected.
class AParent : public CWnd
{
};

TEST_F(Controls, UpDownStepsItsBuddyAndHonoursTheReflectedRefusal)
{
    AParent parent;
    ASSERT_TRUE(parent.CreateEx(0, kRecordingPlain, "spin", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                200, nullptr, nullptr));
    CEdit buddy;
    ASSERT_TRUE(buddy.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 110, 34}, &parent, 70));
    ALimitedSpin spin;
    // UDS_AUTOBUDDY takes the control that comes just before this one as the buddy, so the edit
    // has to be created first. UDS_SETBUDDYINT then keeps the position as text in it.
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT,
                            RECT{0, 0, 16, 24}, &parent, 71));
    EXPECT_EQ(reinterpret_cast<HWND>(spin.SendMessage(UDM_GETBUDDY)), buddy.GetSafeHwnd());
    RECT b{}, s{};
    buddy.GetWindowRect(&b);
    spin.GetWindowRect(&s);
    EXPECT_EQ(s.left, b.right); // placed at the buddy's right edge
    spin.SendMessage(UDM_SETRANGE32, 0, 10);
    spin.SendMessage(UDM_SETPOS32, 0, 1);
    char text[8] = {};
    buddy.GetWindowText(text, sizeof text);
    EXPECT_STREQ(text, "1");
    struct Step {
        bool up;
        int pos;
    };
    // Starting from 1, two steps up reach 3, the third is refused and leaves 3, and one down gives
    // 2.
    for (const Step& step : {Step{true, 2}, Step{true, 3}, Step{true, 3}, Step{false, 2}}) {
        // The control is 24 high with the up arrow in its upper half, so y = 2 steps up and y = 21
        // steps down.
        clickAt(spin, 8, step.up ? 2 : 21);
        AInput::mouseMove(0, 0);
        EXPECT_EQ(spin.SendMessage(UDM_GETPOS32), step.pos);
    }
    buddy.GetWindowText(text, sizeof text);
    EXPECT_STREQ(text, "2");
    // A number typed into the buddy is where the next step starts.
    buddy.SetWindowText("7");
    spin.SendMessage(UDM_SETRANGE32, 0, 100);
    // The position is read from the buddy's text. 7 is above the limit of 3, but that limit is
    // applied to steps and no step is taken here.
    EXPECT_EQ(spin.SendMessage(UDM_GETPOS32), 7);
    parent.DestroyWindow();
}

TEST_F(Controls, ScrollDCMovesPixelsAndReportsTheUncoveredPart)
{
    HWND view = CreateWindowEx(0, kRecordingPlain, "view", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, m_parent,
                               reinterpret_cast<HMENU>(80), nullptr, nullptr);
    pumpWaiting();
    HDC handle = GetDC(view);
    CDC* dc = dcFromHandle(handle);
    ASSERT_NE(dc, nullptr);
    dc->FillSolidRect(ARect{0, 0, 100, 100}, RGB(255, 255, 255));
    // A red square on white makes the movement visible: it covers y 20 to 30 before the scroll and
    // 5 to 15 after it.
    dc->FillSolidRect(ARect{10, 20, 20, 30}, RGB(255, 0, 0));
    RECT uncovered{};
    CRgn region;
    // ScrollDC writes into an existing region, so an empty one is created first.
    region.CreateRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(ScrollDC(handle, 0, -15, nullptr, nullptr, &region, &uncovered));
    // After moving up by 15, the pixel at y = 10 comes from y = 25 inside the square, and the one
    // at y = 20 comes from y = 35, which was white.
    EXPECT_EQ(dc->GetPixel(15, 10), RGB(255, 0, 0));
    EXPECT_EQ(dc->GetPixel(15, 20), RGB(255, 255, 255));
    // Nothing moves into the lowest 15 rows, so the part to repaint is 100 - 15 = 85 to 100.
    EXPECT_EQ(uncovered.top, 85);
    EXPECT_EQ(uncovered.bottom, 100);
    ReleaseDC(view, handle);
}

TEST_F(Controls, StatusBarPartsTextsAndOwnerDrawing)
{
    HWND bar = make(STATUSCLASSNAME, "Ready", SBARS_SIZEGRIP, 90, 0, 350, 500, 22);
    ASSERT_NE(bar, nullptr);
    // These are right edges, not widths. -1 lets the last part run to the end of the bar.
    const int rights[] = {200, 300, -1};
    ASSERT_TRUE(SendMessage(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights)));
    EXPECT_FALSE(SendMessage(bar, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(rights)));
    int back[3] = {};
    EXPECT_EQ(SendMessage(bar, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(back)), 3);
    EXPECT_EQ(back[1], 300);
    struct Case {
        WPARAM part;
        const char* text;
        UINT kind;
    };
    const Case cases[] = {{0, "Ready", 0}, {1, "CAP", SBT_NOBORDERS}, {2, "left\tcentre\tright", SBT_POPOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One parameter holds both the part number and the drawing kind, combined by or.
        // SB_GETTEXT gives them back apart, with the text's length in the low word and the kind in
        // the high word, so \"CAP\" answers 3 with SBT_NOBORDERS. Tabs count as characters.
        ASSERT_TRUE(SendMessage(bar, SB_SETTEXT, c.part | c.kind, reinterpret_cast<LPARAM>(c.text)));
        char text[64] = {};
        const LRESULT got = SendMessage(bar, SB_GETTEXT, c.part, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(got)), std::strlen(c.text));
        EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(got)), c.kind);
    }
    EXPECT_FALSE(SendMessage(bar, SB_SETTEXT, 7, reinterpret_cast<LPARAM>("nowhere")));
    RECT second{};
    ASSERT_TRUE(SendMessage(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&second)));
    // The second part begins 2 pixels behind the right edge of the first, 200 + 2, and ends at its
    // own edge.
    EXPECT_EQ(second.left, 202);
    EXPECT_EQ(second.right, 300);
    // An owner-drawn part goes to the parent with its data.
    ASSERT_TRUE(SendMessage(bar, SB_SETTEXT, 1 | SBT_OWNERDRAW, 77));
    // For an owner-drawn part the bar keeps the caller's value instead of a text, and the answer
    // is that value rather than a length.
    EXPECT_EQ(SendMessage(bar, SB_GETTEXT, 1, 0), 77);
    MessageLog::instance().take();
    UpdateWindow(bar);
    const auto drawn = MessageLog::instance().take({WM_DRAWITEM});
    // Three parts are painted but only part 1 is owner-drawn, so the parent is asked exactly once.
    ASSERT_EQ(drawn.size(), 1u);
    const std::string path = std::string(VX_BINARY_DIR) + "/ui-statusbar.png";
    EXPECT_EQ(WriteWindowPNG(m_parent, path.c_str()), 1);
    // Simple mode shows one text.
    SendMessage(bar, SB_SIMPLE, TRUE, 0);
    EXPECT_TRUE(SendMessage(bar, SB_ISSIMPLE, 0, 0));
    RECT whole{};
    ASSERT_TRUE(SendMessage(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&whole)));
    // In simple mode the part edges no longer apply, and part 0 covers the full width of 500.
    EXPECT_EQ(whole.right, 500);
}

TEST_F(Controls, AWindowWithOneOfEachControl)
{
    make(WC_BUTTON, "&Push", BS_PUSHBUTTON, 1, 10, 10, 90, 26);
    make(WC_BUTTON, "Default", BS_DEFPUSHBUTTON, 2, 110, 10, 90, 26);
    HWND check = make(WC_BUTTON, "&Check", BS_AUTOCHECKBOX, 3, 10, 46, 90, 20);
    SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
    HWND radio = make(WC_BUTTON, "Radio", BS_AUTORADIOBUTTON | WS_GROUP, 4, 110, 46, 90, 20);
    SendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
    make(WC_BUTTON, "Group", BS_GROUPBOX, 5, 220, 10, 140, 80);
    make(WC_STATIC, "A static text", SS_LEFT, 6, 10, 76, 190, 18);
    HWND edit = make(WC_EDIT, "", WS_BORDER, 7, 10, 100, 190, 22);
    SetWindowText(edit, "Edit text");
    // 5 to 9 selects \"text\" in \"Edit text\", so the picture shows a selection in the focused
    // field.
    SendMessage(edit, EM_SETSEL, 5, 9);
    SetFocus(edit);
    HWND list = make(WC_LISTBOX, "", WS_BORDER | LBS_NOTIFY, 8, 10, 130, 120, 90);
    for (const char* s : {"first", "second", "third"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessage(list, LB_SETCURSEL, 1, 0);
    HWND combo = make(WC_COMBOBOX, "", CBS_DROPDOWNLIST, 9, 140, 130, 130, 24);
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("combo item"));
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    HWND bar = make(WC_SCROLLBAR, "", SBS_VERT, 10, 380, 10, 16, 200);
    SCROLLINFO s{sizeof s, SIF_ALL, 0, 100, 25, 40, 0};
    SetScrollInfo(bar, SB_CTL, &s, TRUE);
    // Created directly before the up-down control, whose UDS_AUTOBUDDY style takes the preceding
    // control as its buddy.
    HWND spinBuddy = make(WC_EDIT, "5", WS_BORDER, 11, 220, 100, 60, 22);
    make(UPDOWN_CLASS, "", UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT, 12, 0, 0, 16, 22);
    (void)spinBuddy;
    make(WC_SCROLLBAR, "", SBS_HORZ, 13, 10, 240, 300, 16);
    UpdateWindow(m_parent);
    // The children are painted one by one after the parent, so that nothing is still waiting to be
    // drawn when the picture is taken.
    for (HWND child : windowChildren(m_parent))
        UpdateWindow(child);
    const std::string path = std::string(VX_BINARY_DIR) + "/ui-controls.png";
    EXPECT_EQ(WriteWindowPNG(m_parent, path.c_str()), 1);
    CBitmap shot;
    ASSERT_EQ(composeWindow(m_parent, &shot), 1);
    RECT frame{}, item{};
    GetWindowRect(m_parent, &frame);
    SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    // Near the right end and the top of the selected row, away from the short text \"second\", so
    // the sample meets the highlight background and not a letter.
    POINT p{item.right - 3, item.top + 2};
    ClientToScreen(list, &p);
    EXPECT_EQ(shot.GetPixel(p.x - frame.left, p.y - frame.top), gdi::GetSysColor(COLOR_HIGHLIGHT));
}

} // namespace
