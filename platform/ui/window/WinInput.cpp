/*
 * Turns pointer and keyboard events into window messages and keeps the input state of the process:
 * focus, active window, capture, held keys, cursor and caret. The AInput functions update that
 * state, pick a target by capture, hit test or focus, and post the mouse or key message to it,
 * while changes of focus, activation and capture are sent at once. State is copied out under
 * g_mutex and the lock is let go before a window is called, because a handler may call back into
 * these functions and the mutex is not recursive. Handles are often tested again after a send,
 * since the handler may have destroyed the window. The hooks for destroyed, hidden and disabled
 * windows clear or hand on the same state.
 */
#include "ui/window/WinInput.h"

#include "ui/window/ADisplay.h"

#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "ui/window/WinBeep.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinWindow.h"
#include "ui/window/internal/WindowState.h"
#include "vxutil/ACodePage.h"
#include "win/WinLibrary.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace
{

// The last press that could start a double click. It is made invalid once a double click is
// formed, so three quick presses give down, double click, down.
struct ClickHistory {
    bool valid = false;
    AInput::Button button = AInput::Button::left;
    HWND window = nullptr;
    std::uint64_t time = 0;
    POINT point{0, 0};
};

// The one caret of the process. `hidden` works as a count: a new caret starts at 1, ShowCaret
// takes it down to 0, and drawCaretOn draws at 0 alone.
struct Caret {
    HWND owner = nullptr;
    int width = 0;
    int height = 0;
    POINT pos{0, 0};
    int hidden = 1;
};

// The input state of the process. Guarded by g_mutex, which is never held while a message is
// sent or a window function is called.
std::mutex g_mutex;
HWND g_focus = nullptr;
HWND g_active = nullptr;
HWND g_capture = nullptr;
// Indexed by virtual key: bit 0x80 means held, bit 0x01 flips with each new press (the toggle
// state of Caps Lock and the like).
std::array<BYTE, 256> g_keys{};
POINT g_cursorPos{0, 0};
// The cursor shown: written under g_mutex, read without it (tools ask for it at every input).
std::atomic<HCURSOR> g_cursor{nullptr};
int g_cursorCount = 0;
UINT g_doubleClickTime = 500;
ClickHistory g_lastClick;
std::uint64_t g_pressCount = 0;
Caret g_caret;
// Number of CWaitCursor objects alive; g_beforeWait belongs to the outermost of them.
int g_waitDepth = 0;
HCURSOR g_beforeWait = nullptr;
// Whether the desktop gives the application its input (its focus-in and focus-out), and the
// window that was active when it went elsewhere.
bool g_appActive = true;
HWND g_activeBeforeLoss = nullptr;
// The window that had the focus inside each top-level window when it was last deactivated.
std::map<HWND, HWND> g_lastFocus;

// A scan code does not name a key by itself: 0x47 is Num 7 without the extended bit and Home with
// it, so lookups by scan code have to consider both fields.
struct KeyName {
    UINT vk;
    UINT scan;
    bool extended;
    const char* name;
};

// US keyboard: virtual key, scan code (set 1), extended bit and name.
constexpr KeyName kKeys[] = {
    {VK_ESCAPE, 0x01, false, "Esc"},
    {'1', 0x02, false, "1"},
    {'2', 0x03, false, "2"},
    {'3', 0x04, false, "3"},
    {'4', 0x05, false, "4"},
    {'5', 0x06, false, "5"},
    {'6', 0x07, false, "6"},
    {'7', 0x08, false, "7"},
    {'8', 0x09, false, "8"},
    {'9', 0x0A, false, "9"},
    {'0', 0x0B, false, "0"},
    {VK_OEM_MINUS, 0x0C, false, "-"},
    {VK_OEM_PLUS, 0x0D, false, "="},
    {VK_BACK, 0x0E, false, "Backspace"},
    {VK_TAB, 0x0F, false, "Tab"},
    {'Q', 0x10, false, "Q"},
    {'W', 0x11, false, "W"},
    {'E', 0x12, false, "E"},
    {'R', 0x13, false, "R"},
    {'T', 0x14, false, "T"},
    {'Y', 0x15, false, "Y"},
    {'U', 0x16, false, "U"},
    {'I', 0x17, false, "I"},
    {'O', 0x18, false, "O"},
    {'P', 0x19, false, "P"},
    {VK_OEM_4, 0x1A, false, "["},
    {VK_OEM_6, 0x1B, false, "]"},
    {VK_RETURN, 0x1C, false, "Enter"},
    {VK_CONTROL, 0x1D, false, "Ctrl"},
    {'A', 0x1E, false, "A"},
    {'S', 0x1F, false, "S"},
    {'D', 0x20, false, "D"},
    {'F', 0x21, false, "F"},
    {'G', 0x22, false, "G"},
    {'H', 0x23, false, "H"},
    {'J', 0x24, false, "J"},
    {'K', 0x25, false, "K"},
    {'L', 0x26, false, "L"},
    {VK_OEM_1, 0x27, false, ";"},
    {VK_OEM_7, 0x28, false, "'"},
    {VK_OEM_3, 0x29, false, "`"},
    {VK_SHIFT, 0x2A, false, "Shift"},
    {VK_OEM_5, 0x2B, false, "\\"},
    {'Z', 0x2C, false, "Z"},
    {'X', 0x2D, false, "X"},
    {'C', 0x2E, false, "C"},
    {'V', 0x2F, false, "V"},
    {'B', 0x30, false, "B"},
    {'N', 0x31, false, "N"},
    {'M', 0x32, false, "M"},
    {VK_OEM_COMMA, 0x33, false, ","},
    {VK_OEM_PERIOD, 0x34, false, "."},
    {VK_OEM_2, 0x35, false, "/"},
    {VK_RSHIFT, 0x36, false, "Right Shift"},
    {VK_MULTIPLY, 0x37, false, "Num *"},
    {VK_MENU, 0x38, false, "Alt"},
    {VK_SPACE, 0x39, false, "Space"},
    {VK_CAPITAL, 0x3A, false, "Caps Lock"},
    {VK_F1, 0x3B, false, "F1"},
    {VK_F1 + 1, 0x3C, false, "F2"},
    {VK_F1 + 2, 0x3D, false, "F3"},
    {VK_F1 + 3, 0x3E, false, "F4"},
    {VK_F1 + 4, 0x3F, false, "F5"},
    {VK_F1 + 5, 0x40, false, "F6"},
    {VK_F1 + 6, 0x41, false, "F7"},
    {VK_F1 + 7, 0x42, false, "F8"},
    {VK_F1 + 8, 0x43, false, "F9"},
    {VK_F10, 0x44, false, "F10"},
    {VK_NUMLOCK, 0x45, true, "Num Lock"},
    {VK_SCROLL, 0x46, false, "Scroll Lock"},
    {VK_NUMPAD0 + 7, 0x47, false, "Num 7"},
    {VK_NUMPAD0 + 8, 0x48, false, "Num 8"},
    {VK_NUMPAD0 + 9, 0x49, false, "Num 9"},
    {VK_SUBTRACT, 0x4A, false, "Num -"},
    {VK_NUMPAD0 + 4, 0x4B, false, "Num 4"},
    {VK_NUMPAD0 + 5, 0x4C, false, "Num 5"},
    {VK_NUMPAD0 + 6, 0x4D, false, "Num 6"},
    {VK_ADD, 0x4E, false, "Num +"},
    {VK_NUMPAD0 + 1, 0x4F, false, "Num 1"},
    {VK_NUMPAD0 + 2, 0x50, false, "Num 2"},
    {VK_NUMPAD0 + 3, 0x51, false, "Num 3"},
    {VK_NUMPAD0, 0x52, false, "Num 0"},
    {VK_DECIMAL, 0x53, false, "Num Del"},
    {VK_F1 + 10, 0x57, false, "F11"},
    {VK_F1 + 11, 0x58, false, "F12"},
    {VK_RCONTROL, 0x1D, true, "Right Ctrl"},
    {VK_DIVIDE, 0x35, true, "Num /"},
    {VK_RMENU, 0x38, true, "Right Alt"},
    {VK_HOME, 0x47, true, "Home"},
    {VK_UP, 0x48, true, "Up"},
    {VK_PRIOR, 0x49, true, "Page Up"},
    {VK_LEFT, 0x4B, true, "Left"},
    {VK_RIGHT, 0x4D, true, "Right"},
    {VK_END, 0x4F, true, "End"},
    {VK_DOWN, 0x50, true, "Down"},
    {VK_NEXT, 0x51, true, "Page Down"},
    {VK_INSERT, 0x52, true, "Insert"},
    {VK_DELETE, 0x53, true, "Delete"},
    {VK_APPS, 0x5D, true, "Application"},
};

// Null for a key outside the table; its key messages then go out without scan code and extended
// bit.
const KeyName* keyOf(UINT vk)
{
    for (const KeyName& key : kKeys)
        if (key.vk == vk)
            return &key;
    return nullptr;
}

// Reads g_keys without locking, so the caller must hold g_mutex. The mask keeps the index inside
// the 256 entries.
bool isDown(UINT vk)
{
    return (g_keys[vk & 0xFF] & 0x80) != 0;
}

// Keys held around a click rather than typed between clicks (Shift, Ctrl, Alt and the Windows keys).
bool isModifier(UINT vk)
{
    // VK_LSHIFT to VK_RMENU is one unbroken run holding the left and right forms of Shift, Ctrl
    // and Alt.
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= VK_LSHIFT && vk <= VK_RMENU) ||
           vk == VK_LWIN || vk == VK_RWIN;
}

// Call with g_mutex held. mouseEvent has already recorded its own button by then, so the flags of
// a press include that button and those of a release do not.
WPARAM mouseFlagsLocked()
{
    WPARAM flags = 0;
    if (isDown(VK_LBUTTON))
        flags |= MK_LBUTTON;
    if (isDown(VK_RBUTTON))
        flags |= MK_RBUTTON;
    if (isDown(VK_MBUTTON))
        flags |= MK_MBUTTON;
    if (isDown(VK_SHIFT))
        flags |= MK_SHIFT;
    if (isDown(VK_CONTROL))
        flags |= MK_CONTROL;
    return flags;
}

UINT buttonKey(AInput::Button button)
{
    switch (button) {
    case AInput::Button::left:
        return VK_LBUTTON;
    case AInput::Button::right:
        return VK_RBUTTON;
    default:
        return VK_MBUTTON;
    }
}

// The client message for a button: down, up, double click (non-client: add the offset).
UINT buttonMessage(AInput::Button button, int kind)
{
    const UINT base = button == AInput::Button::left    ? WM_LBUTTONDOWN
                      : button == AInput::Button::right ? WM_RBUTTONDOWN
                                                        : WM_MBUTTONDOWN;
    // Relies on the down, up and double click messages of a button being consecutive: for the left
    // button 0x201, 0x202 and 0x203 for kinds 0, 1 and 2.
    return base + static_cast<UINT>(kind);
}

// Unsigned arithmetic makes the wrap well defined: the offset is 0xFFFFFEA0, and adding it to
// WM_RBUTTONDOWN (0x204) wraps round to 0xA4, WM_NCRBUTTONDOWN.
constexpr UINT kNonClientOffset = WM_NCLBUTTONDOWN - WM_LBUTTONDOWN; // 0xA1 - 0x201 (wraps)

// Declared ahead because refuseInput needs it before its definition.
HWND activate(HWND window, WORD how);

// IsChild does not count a window as its own child, hence the separate comparison.
bool isAncestorOrSelf(HWND ancestor, HWND window)
{
    return ancestor && (ancestor == window || IsChild(ancestor, window));
}

// A window takes input only while it and every window it lies in are enabled.
bool takesInput(HWND window)
{
    for (HWND w = window; w; w = GetAncestor(w, GA_PARENT))
        if (!IsWindowEnabled(w))
            return false;
    // For a null window the loop does not run at all, so this test makes the answer FALSE.
    return window != nullptr;
}

// The window a disabled top-level window gives way to: the topmost visible, enabled top-level
// window it owns, directly or through other owned windows (the modal dialog over it).
HWND enabledPopupOf(HWND top)
{
    // The walk goes from the top of the z-order down, so the first match is the topmost. A dialog
    // that is itself disabled by a message box is passed over, and the message box is found
    // through its owner chain.
    for (HWND candidate = GetTopWindow(nullptr); candidate; candidate = GetWindow(candidate, GW_HWNDNEXT)) {
        if (candidate == top || !IsWindowVisible(candidate) || !IsWindowEnabled(candidate))
            continue;
        // Bounds the climb, so a circular owner chain cannot hang the search.
        int depth = 0;
        // Each owner is compared by its root, as a popup may be owned by a child window inside
        // `top`.
        for (HWND owner = GetWindow(candidate, GW_OWNER); owner && depth < 64;
             owner = GetWindow(owner, GW_OWNER), ++depth)
            if (GetAncestor(owner, GA_ROOT) == top)
                return candidate;
    }
    return nullptr;
}

// Input refused by a disabled window: the warning beep, and the window that holds the input
// (the modal dialog over it) comes forward.
void refuseInput(HWND window)
{
    MessageBeep(0);
    HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
    // Raised separately from the activation, because activate returns early when the popup is
    // already the active window and would then not bring it forward.
    if (HWND popup = top ? enabledPopupOf(top) : nullptr) {
        activate(popup, WA_ACTIVE);
        ADisplay::current().raiseWindow(popup);
    }
}

// Routes one mouse event: `kind` 0 press, 1 release, -1 move.
void mouseEvent(AInput::Button button, int kind, int x, int y)
{
    HWND capture;
    {
        // The position and button state are recorded before a target is sought, so a release over
        // no window, or over a disabled one, still clears its button.
        std::lock_guard lock(g_mutex);
        g_cursorPos = POINT{x, y};
        if (kind == 0)
            g_keys[buttonKey(button)] |= 0x80;
        else if (kind == 1)
            g_keys[buttonKey(button)] &= static_cast<BYTE>(~0x80);
        capture = g_capture;
    }
    const POINT screen{x, y};
    // With a capture the pointer's place does not matter: the capturing window gets the event even
    // when the pointer is outside it or the window is disabled.
    HWND target = capture ? capture : WindowFromPoint(screen);
    if (!target || !IsWindow(target))
        return;
    if (!capture && !takesInput(target)) {
        // A disabled window (the owner of a modal dialog) takes no clicks; a press beeps and
        // brings the dialog forward.
        if (kind == 0)
            refuseInput(target);
        return;
    }
    const LPARAM screenParam = pointToLParam(x, y);
    // A captured event skips the hit test and counts as client input, so its client coordinates
    // may be negative or lie beyond the window's size.
    LRESULT hit = capture ? HTCLIENT : SendMessage(target, WM_NCHITTEST, 0, screenParam);
    // A top-level window the pointer passes through (a tooltip over a tool button) hands the
    // event to the window below it at the point, as a press there would have reached it.
    for (int depth = 0; !capture && hit == HTTRANSPARENT && depth < 16; ++depth) {
        // Only a top-level window can pass the event on. A child that answers HTTRANSPARENT leaves
        // the loop with that answer, and nothing is posted for it at the end.
        HWND top = GetAncestor(target, GA_ROOT);
        if (top != target)
            break;
        HWND below = windowFromPointBelow(screen, top);
        if (!below || !IsWindow(below))
            return;
        // The window below has to pass the same checks as the first: a disabled one refuses the
        // press, and its own hit test decides whether the search goes on.
        target = below;
        if (!takesInput(target)) {
            if (kind == 0)
                refuseInput(target);
            return;
        }
        hit = SendMessage(target, WM_NCHITTEST, 0, screenParam);
    }
    const UINT clientMessage = kind < 0 ? WM_MOUSEMOVE : buttonMessage(button, kind);
    // Set when the window wants the press used up by the activation; WM_SETCURSOR is still sent,
    // but no button message follows.
    bool eaten = false;
    if (kind == 0 && !capture) {
        // A press on an inactive window, or on a child window (which may take the focus, as a
        // view does), asks it whether to activate.
        HWND top = GetAncestor(target, GA_ROOT);
        // A press directly on the top-level window that is already active has nothing to decide,
        // so the question is left out.
        if (top && (top != GetActiveWindow() || target != top)) {
            const LRESULT answer =
                SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                            MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(clientMessage)));
            // An answer of 0 counts as MA_ACTIVATE, so a window function that does not deal with
            // the message still has its top-level window activated.
            if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT || answer == 0) &&
                top != GetActiveWindow())
                activate(top, WA_CLICKACTIVE);
            eaten = answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
        }
    }
    // The activation messages above ran window code, which may have destroyed the target.
    if (!IsWindow(target))
        return;
    // Not sent during a capture, so the cursor the capturing window chose stays while the pointer
    // crosses other windows.
    if (!capture)
        SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                    MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(clientMessage)));
    // Returning here also keeps an eaten press out of the press count and the double click
    // history.
    if (eaten || !IsWindow(target) || (!IsWindowEnabled(target) && !capture))
        return;
    UINT message = clientMessage;
    if (kind == 0) {
        // A second press of the same button on the same window, soon enough and near enough.
        const std::uint64_t now = AClock::current().milliseconds();
        const int nearX = GetSystemMetrics(SM_CXDOUBLECLK);
        const int nearY = GetSystemMetrics(SM_CYDOUBLECLK);
        // Asked before the lock is taken, since it goes to the window. Non-client parts such as a
        // caption get double clicks whatever the class says; the client area needs CS_DBLCLKS.
        const bool classWants = hit != HTCLIENT || (GetClassStyle(target) & CS_DBLCLKS);
        std::lock_guard lock(g_mutex);
        ++g_pressCount;
        const ClickHistory& last = g_lastClick;
        // All limits are inclusive. With 500 ms and 4 pixels, a press at (100, 50) at time 1000
        // pairs with one at (104, 47) at time 1500, but not with one at x = 105 or at time 1501.
        const bool again = last.valid && last.button == button && last.window == target &&
                           now - last.time <= g_doubleClickTime && std::abs(x - last.point.x) <= nearX &&
                           std::abs(y - last.point.y) <= nearY;
        if (again && classWants) {
            message = buttonMessage(button, 2);
            g_lastClick.valid = false;
        } else {
            // Also reached by a second press whose class wants no double clicks; that press then
            // becomes the new starting point.
            g_lastClick = ClickHistory{true, button, target, now, screen};
        }
    }
    WPARAM flags;
    {
        std::lock_guard lock(g_mutex);
        flags = mouseFlagsLocked();
    }
    // Client messages carry the key and button flags with client coordinates; non-client messages
    // carry the hit code with screen coordinates. Both are posted, so they are handled in queue
    // order rather than inside this call.
    if (hit == HTCLIENT) {
        POINT client = screen;
        ScreenToClient(target, &client);
        PostMessage(target, message, flags, pointToLParam(client.x, client.y));
    } else if (hit != HTNOWHERE && hit != HTTRANSPARENT && hit != HTERROR) {
        // A double click maps as well: 0x203 plus the offset is 0xA3, WM_NCLBUTTONDBLCLK.
        const UINT nonClient = kind < 0 ? WM_NCMOUSEMOVE : message + kNonClientOffset;
        PostMessage(target, nonClient, static_cast<WPARAM>(hit), screenParam);
    }
}

// Without a focus window the active window gets the keys, so its shortcuts still work when no
// control has the focus.
HWND keyTarget()
{
    std::lock_guard lock(g_mutex);
    return g_focus ? g_focus : g_active;
}

// The window keys go to, or null when there is none or it is disabled (a press then beeps and
// brings forward the dialog that holds the input).
HWND keyTargetFor(bool press)
{
    HWND target = keyTarget();
    if (target && !takesInput(target)) {
        if (press)
            refuseInput(target);
        return nullptr;
    }
    return target;
}

} // namespace

HWND SetFocus(HWND window)
{
    if (window && !IsWindow(window))
        return nullptr;
    // The activation comes first, so the focus does not land in an inactive top-level window.
    // Clearing the focus with null leaves the activation as it is.
    if (window) {
        HWND top = GetAncestor(window, GA_ROOT);
        if (top != GetActiveWindow())
            SetActiveWindow(top);
    }
    HWND old;
    {
        std::lock_guard lock(g_mutex);
        old = g_focus;
        // The handlers run by the activation above may already have moved the focus here; nothing
        // is sent twice then.
        if (old == window)
            return old;
        // Stored before either message goes out, so a handler that calls GetFocus sees the new
        // window.
        g_focus = window;
    }
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // Tested again because the WM_KILLFOCUS handler may have destroyed the window about to gain
    // the focus.
    if (window && IsWindow(window))
        SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    std::lock_guard lock(g_mutex);
    return g_focus;
}

namespace
{

// Makes a top-level window, or none for null, the active one: the state changes first, then the
// old window is told and loses the focus, then the new one is raised and told. Returns the
// previous active window; null can also mean that `window` was refused as dead or not top-level.
HWND activate(HWND window, WORD how)
{
    if (window && (!IsWindow(window) || GetAncestor(window, GA_ROOT) != window))
        return nullptr;
    HWND old;
    {
        std::lock_guard lock(g_mutex);
        old = g_active;
        // Stops the recursion when a handler activates the window that is already becoming active.
        if (old == window)
            return old;
        g_active = window;
    }
    if (old && IsWindow(old)) {
        SendMessage(old, WM_NCACTIVATE, FALSE, 0);
        SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, static_cast<WORD>(IsIconic(old))),
                    reinterpret_cast<LPARAM>(window));
        // The focus leaves with the activation; it comes back to the same window when the
        // top-level window is activated again.
        HWND focus = GetFocus();
        // A focus already moved elsewhere by the WM_ACTIVATE handler is left alone; only one
        // inside the old window is remembered and taken away.
        if (focus && isAncestorOrSelf(old, focus)) {
            bool lost = false;
            {
                std::lock_guard lock(g_mutex);
                g_lastFocus[old] = focus;
                // The focus was read before this lock, so it is cleared only if it is still the
                // same window. WM_KILLFOCUS is then sent for exactly the change made here.
                if (g_focus == focus) {
                    g_focus = nullptr;
                    lost = true;
                }
            }
            if (lost && IsWindow(focus))
                SendMessage(focus, WM_KILLFOCUS, 0, 0);
        }
    }
    // The new window gets its focus not from here but from whoever handles WM_ACTIVATE;
    // focusToRestore gives the window to use.
    if (window) {
        BringWindowToTop(window);
        SendMessage(window, WM_NCACTIVATE, TRUE, 0);
        SendMessage(window, WM_ACTIVATE, MAKEWPARAM(how, static_cast<WORD>(IsIconic(window))),
                    reinterpret_cast<LPARAM>(old));
        // The desktop's keyboard focus follows (the display raises the window).
        if (GetActiveWindow() == window)
            ADisplay::current().windowActivated(window);
    }
    return old;
}

// Every top-level window learns that the application gained or lost the desktop's input.
void tellActivateApp(bool active)
{
    // A handler may destroy a window further down the list, so each is tested when its turn comes.
    for (HWND top : windowChildren(nullptr))
        if (IsWindow(top))
            SendMessage(top, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

} // namespace

HWND SetActiveWindow(HWND window)
{
    return activate(window, WA_ACTIVE);
}

HWND GetActiveWindow()
{
    std::lock_guard lock(g_mutex);
    return g_active;
}

// Accepts a child window too and activates its top-level window. Returns 1 for any live window,
// even when the activation did not change.
BOOL SetForegroundWindow(HWND window)
{
    if (!IsWindow(window))
        return 0;
    SetActiveWindow(GetAncestor(window, GA_ROOT));
    return 1;
}

// Null gives the capture up. Setting the window that already has it changes nothing and tells
// nobody.
HWND SetCapture(HWND window)
{
    if (window && !IsWindow(window))
        return nullptr;
    HWND old;
    {
        std::lock_guard lock(g_mutex);
        old = g_capture;
        g_capture = window;
    }
    if (old != window)
        ADisplay::current().captureChanged(window);
    // The loser learns who took the capture from the message's second parameter, after the state
    // and the display already show the new holder.
    if (old && old != window && IsWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return old;
}

HWND GetCapture()
{
    std::lock_guard lock(g_mutex);
    return g_capture;
}

// The capture is cleared before WM_CAPTURECHANGED goes out, so a handler that calls this again
// finds none and does not recurse. Returns 1 even when nothing was captured.
BOOL ReleaseCapture()
{
    HWND old;
    {
        std::lock_guard lock(g_mutex);
        old = g_capture;
        g_capture = nullptr;
    }
    if (old)
        ADisplay::current().captureChanged(nullptr);
    if (old && IsWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return 1;
}

// The remembered window is used only if it still exists inside `topLevel`, is visible and takes
// input. Otherwise null is returned and the entry stays, so a window that is merely hidden or
// disabled now can be found later.
HWND focusToRestore(HWND topLevel)
{
    HWND focus = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto at = g_lastFocus.find(topLevel);
        if (at == g_lastFocus.end())
            return nullptr;
        focus = at->second;
    }
    if (!IsWindow(focus) || !isAncestorOrSelf(topLevel, focus) || !IsWindowVisible(focus) ||
        !takesInput(focus))
        return nullptr;
    return focus;
}

// Drops each place the state names the window, so no stale handle is used later. No message is
// sent; only the display hears of a lost capture, after the lock is released.
void windowDestroyed(HWND window)
{
    bool captured = false;
    {
        std::lock_guard lock(g_mutex);
        if (g_focus == window)
            g_focus = nullptr;
        if (g_active == window)
            g_active = nullptr;
        if (g_activeBeforeLoss == window)
            g_activeBeforeLoss = nullptr;
        if (g_capture == window) {
            g_capture = nullptr;
            captured = true;
        }
        // The window may be a key here as a top-level window, or a value as the focus remembered
        // for another, so both sides are cleaned.
        g_lastFocus.erase(window);
        for (auto at = g_lastFocus.begin(); at != g_lastFocus.end();)
            at = at->second == window ? g_lastFocus.erase(at) : std::next(at);
        if (g_caret.owner == window)
            g_caret = Caret{};
        if (g_lastClick.window == window)
            g_lastClick.valid = false;
    }
    if (captured)
        ADisplay::current().captureChanged(nullptr);
}

void windowHidden(HWND window)
{
    HWND focus = GetFocus();
    if (focus && isAncestorOrSelf(window, focus))
        SetFocus(nullptr);
    if (GetCapture() == window)
        ReleaseCapture();
    if (GetActiveWindow() == window) {
        // The activation goes back to the owner when it can take it.
        HWND owner = GetWindow(window, GW_OWNER);
        // The owner may be a child window, while activate accepts only top-level ones, hence the
        // step to its root.
        owner = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
        const bool ownerTakes = owner && IsWindowVisible(owner) && IsWindowEnabled(owner);
        // With no owner able to take it, null leaves the application without an active window.
        activate(ownerTakes ? owner : nullptr, WA_ACTIVE);
    }
}

void windowDisabled(HWND window)
{
    HWND focus = GetFocus();
    if (focus && isAncestorOrSelf(window, focus)) {
        // Given back when the window is activated again (after the modal dialog).
        if (HWND top = GetAncestor(focus, GA_ROOT)) {
            std::lock_guard lock(g_mutex);
            // Must be stored before the focus is cleared, because SetFocus(nullptr) remembers
            // nothing.
            g_lastFocus[top] = focus;
        }
        SetFocus(nullptr);
    }
    if (GetCapture() == window)
        ReleaseCapture();
}

SHORT GetKeyState(int virtualKey)
{
    std::lock_guard lock(g_mutex);
    const BYTE state = g_keys[static_cast<std::size_t>(virtualKey) & 0xFF];
    // A held key gives a negative value, as callers testing `< 0` or 0x8000 expect: held and
    // toggled is 0xFF81 (-127), released but toggled is 1.
    return static_cast<SHORT>(((state & 0x80) ? 0xFF80 : 0) | (state & 1));
}

int GetKeyNameText(LONG lParam, LPSTR out, int size)
{
    if (!out || size <= 0)
        return 0;
    // Takes the lParam of a key message: bits 16 to 23 are the scan code, bit 24 the extended bit.
    // 0x01470000 gives "Home", 0x00470000 gives "Num 7".
    const UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
    const bool extended = (static_cast<DWORD>(lParam) >> 24) & 1;
    for (const KeyName& key : kKeys) {
        if (key.scan == scan && key.extended == extended) {
            // One byte is kept for the terminator: with size 4, "Backspace" becomes "Bac" and 3 is
            // returned.
            const int n = std::min<int>(size - 1, static_cast<int>(std::strlen(key.name)));
            std::memcpy(out, key.name, static_cast<std::size_t>(n));
            out[n] = 0;
            return n;
        }
    }
    out[0] = 0;
    return 0;
}

UINT MapVirtualKey(UINT code, UINT mapType)
{
    for (const KeyName& key : kKeys) {
        if (mapType == MAPVK_VK_TO_VSC && key.vk == code)
            return key.scan;
        // A scan code without its extended bit is ambiguous, so only plain keys match: 0x1D gives
        // VK_CONTROL, not VK_RCONTROL.
        if (mapType == MAPVK_VSC_TO_VK && key.scan == code && !key.extended)
            return key.vk;
    }
    return 0;
}

namespace
{
// The characters of the US keyboard's keys other than letters: unshifted and shifted.
struct KeyChars {
    UINT vk;
    char plain;
    char shifted;
};
constexpr KeyChars kKeyChars[] = {
    {'1', '1', '!'},       {'2', '2', '@'},       {'3', '3', '#'},          {'4', '4', '$'},
    {'5', '5', '%'},       {'6', '6', '^'},       {'7', '7', '&'},          {'8', '8', '*'},
    {'9', '9', '('},       {'0', '0', ')'},       {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PLUS, '=', '+'},
    {VK_OEM_4, '[', '{'},  {VK_OEM_6, ']', '}'},  {VK_OEM_1, ';', ':'},     {VK_OEM_7, '\'', '"'},
    {VK_OEM_3, '`', '~'},  {VK_OEM_5, '\\', '|'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_PERIOD, '.', '>'},
    {VK_OEM_2, '/', '?'},  {VK_SPACE, ' ', ' '},  {VK_TAB, '\t', '\t'},     {VK_RETURN, '\r', '\r'},
    {VK_BACK, '\b', '\b'}, {VK_ESCAPE, 27, 27},
};
} // namespace

// The low byte of the result is the virtual key, and 0x100 says that Shift is needed: 'a' gives
// 0x41, 'A' gives 0x141, '!' gives 0x131. A character the keyboard does not have gives -1.
SHORT VkKeyScan(char character)
{
    const int c = static_cast<unsigned char>(character);
    if (c >= 'a' && c <= 'z')
        return static_cast<SHORT>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return static_cast<SHORT>(0x100 | c);
    for (const KeyChars& key : kKeyChars) {
        // Tested before the shifted character, so keys with the same character for both, such as
        // Space, are reported without Shift.
        if (key.plain == character)
            return static_cast<SHORT>(key.vk);
        if (key.shifted == character)
            return static_cast<SHORT>(0x100 | key.vk);
    }
    return -1;
}

int ToAscii(UINT virtualKey, UINT, const std::uint8_t* keyState, std::uint16_t* out, UINT)
{
    if (!out)
        return 0;
    // A null key state counts as no key held and Caps Lock off.
    const bool shift = keyState && (keyState[VK_SHIFT] & 0x80);
    const bool control = keyState && (keyState[VK_CONTROL] & 0x80);
    const bool capsLock = keyState && (keyState[VK_CAPITAL] & 1);
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        // Ctrl with a letter gives control codes 1 to 26, so Ctrl+C gives 3. Without Ctrl, Shift
        // and Caps Lock cancel each other: both together give a small letter.
        if (control)
            out[0] = static_cast<std::uint16_t>(virtualKey - 'A' + 1);
        else
            out[0] = static_cast<std::uint16_t>(shift != capsLock ? virtualKey : virtualKey - 'A' + 'a');
        return 1;
    }
    for (const KeyChars& key : kKeyChars) {
        if (key.vk == virtualKey) {
            // Ctrl suppresses printable characters, but Space, Tab, Enter, Backspace and Esc
            // (codes up to 32) still give theirs.
            if (control && key.plain > ' ')
                return 0;
            out[0] = static_cast<unsigned char>(shift ? key.shifted : key.plain);
            return 1;
        }
    }
    return 0;
}

UINT GetACP()
{
    // Matches the code page that unicodeCharacter converts typed characters to.
    return 1252;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return 0;
    std::lock_guard lock(g_mutex);
    *point = g_cursorPos;
    return 1;
}

UINT GetDoubleClickTime()
{
    std::lock_guard lock(g_mutex);
    return g_doubleClickTime;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name)
{
    // The name is a number carried in a pointer (MAKEINTRESOURCE). Values above 0xFFFF would be
    // real strings, which are not accepted here.
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (instance) {
        // A cursor resource of the library.
        if (id == 0 || id > 0xFFFF)
            return nullptr;
        const std::string module = vxLibraryResourceModule(instance);
        return module.empty() ? nullptr : LoadResourceCursor(module.c_str(), static_cast<UINT>(id));
    }
    if (id < IDC_ARROW || id > IDC_HELP)
        return nullptr;
    return reinterpret_cast<HCURSOR>(id); // the standard cursors are their own handles
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous;
    {
        std::lock_guard lock(g_mutex);
        previous = g_cursor.exchange(cursor);
    }
    // The display is told only of a real change, so setting the same cursor at each mouse move
    // costs little.
    if (previous != cursor)
        ADisplay::current().cursorChanged(cursor);
    return previous;
}

HCURSOR GetCursor()
{
    return g_cursor.load();
}

int ShowCursor(BOOL show)
{
    std::lock_guard lock(g_mutex);
    // Returns the count after the change: from 0, a hide gives -1 and the matching show gives 0
    // again.
    g_cursorCount += show ? 1 : -1;
    return g_cursorCount;
}

CWaitCursor::CWaitCursor()
{
    HCURSOR wait = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT));
    // Called before the lock below, because SetCursor locks g_mutex itself.
    HCURSOR old = SetCursor(wait);
    std::lock_guard lock(g_mutex);
    // Only the outermost object saves the cursor. A nested one would save the wait cursor, and
    // restoring that would leave it on screen.
    if (g_waitDepth++ == 0)
        g_beforeWait = old;
}

CWaitCursor::~CWaitCursor()
{
    HCURSOR restore = nullptr;
    bool last = false;
    {
        std::lock_guard lock(g_mutex);
        // An inner object that ends leaves the wait cursor in place; the cursor saved by the
        // outermost comes back when the depth reaches 0.
        last = --g_waitDepth == 0;
        restore = g_beforeWait;
    }
    if (last)
        SetCursor(restore);
}

// Shows the wait cursor again after something else has changed it; the depth and the saved cursor
// stay as they are.
void CWaitCursor::Restore()
{
    SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT)));
}

BOOL CreateCaret(HWND window, HBITMAP, int width, int height)
{
    if (!IsWindow(window))
        return 0;
    std::lock_guard lock(g_mutex);
    // Replaces whatever caret there was, even another window's. A width or height below 1 becomes
    // 1, and the final 1 keeps the caret hidden until ShowCaret.
    g_caret = Caret{window, width > 0 ? width : 1, height > 0 ? height : 1, POINT{0, 0}, 1};
    return 1;
}

BOOL DestroyCaret()
{
    std::lock_guard lock(g_mutex);
    const bool had = g_caret.owner != nullptr;
    g_caret = Caret{};
    return had ? 1 : 0;
}

BOOL ShowCaret(HWND window)
{
    std::lock_guard lock(g_mutex);
    // Null stands for whichever window owns the caret. Showing a visible caret fails, which keeps
    // the count from going below 0.
    if (!g_caret.owner || (window && window != g_caret.owner) || g_caret.hidden == 0)
        return 0;
    --g_caret.hidden;
    return 1;
}

BOOL SetCaretPos(int x, int y)
{
    std::lock_guard lock(g_mutex);
    if (!g_caret.owner)
        return 0;
    g_caret.pos = POINT{x, y};
    return 1;
}

// (x, y) is the point in `dc` that caret positions are counted from. The caret is copied under the
// lock and drawn after it is released.
void drawCaretOn(HWND window, CDC& dc, int x, int y)
{
    Caret caret;
    {
        std::lock_guard lock(g_mutex);
        caret = g_caret;
    }
    if (caret.owner != window || caret.hidden > 0)
        return;
    // DSTINVERT only inverts what is there, so no source is needed, and drawing a second time in
    // the same place brings the pixels back.
    dc.BitBlt(x + caret.pos.x, y + caret.pos.y, caret.width, caret.height, nullptr, 0, 0, DSTINVERT);
}

RECT screenWorkArea()
{
    const gdi::ScreenInfo screen = gdi::screenInfo();
    return RECT{screen.workLeft, screen.workTop, screen.workRight, screen.workBottom};
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return gdi::screenInfo().width;
    case SM_CYSCREEN:
        return gdi::screenInfo().height;
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: {
        const gdi::ScreenInfo screen = gdi::screenInfo();
        return screen.workRight - screen.workLeft;
    }
    case SM_CYMAXIMIZED: {
        const gdi::ScreenInfo screen = gdi::screenInfo();
        return screen.workBottom - screen.workTop;
    }
    case SM_CYFULLSCREEN: {
        const gdi::ScreenInfo screen = gdi::screenInfo();
        // The work area less a caption of 19 pixels, the value given for SM_CYCAPTION: a work area
        // 1040 high gives 1021. Both numbers have to change together.
        return screen.workBottom - screen.workTop - 19;
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYCAPTION:
    case SM_CYMENU:
        return 19;
    case SM_CYSMCAPTION:
        return 15;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE:
        return 13;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
        return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
    // mouseEvent uses the double click values as the distance allowed to each side of the first
    // press.
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return 18;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXMIN:
        return 112;
    case SM_CYMIN:
        return 27;
    case SM_CMOUSEBUTTONS:
        return 3;
    case SM_SWAPBUTTON:
    default:
        return 0;
    }
}

void AInput::mouseMove(int x, int y)
{
    // The button is only a filler, as a move (-1) never looks at it.
    mouseEvent(Button::left, -1, x, y);
}

void AInput::mouseDown(Button button, int x, int y)
{
    mouseEvent(button, 0, x, y);
}

void AInput::mouseUp(Button button, int x, int y)
{
    mouseEvent(button, 1, x, y);
}

void AInput::wheel(int notches, int x, int y)
{
    // The wheel goes to the window with the focus, not the one under the pointer, and a disabled
    // target drops it without a beep. This call locks g_mutex itself, so it has to precede the
    // block below.
    HWND target = keyTargetFor(false);
    WPARAM flags;
    {
        std::lock_guard lock(g_mutex);
        g_cursorPos = POINT{x, y};
        flags = mouseFlagsLocked();
    }
    if (!target)
        return;
    // The signed distance is carried as a 16-bit word: one notch back is -120, stored as 0xFF88.
    const auto delta = static_cast<WORD>(static_cast<SHORT>(notches * WHEEL_DELTA));
    PostMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(flags), delta), pointToLParam(x, y));
}

void AInput::keyDown(UINT virtualKey, int repeat)
{
    const UINT vk = virtualKey & 0xFF;
    const KeyName* key = keyOf(vk);
    bool wasDown;
    bool alt;
    bool ctrl;
    {
        std::lock_guard lock(g_mutex);
        // Read before the key is marked as held. It tells a new press from auto-repeat, so holding
        // Caps Lock down flips its toggle once only.
        wasDown = isDown(vk);
        if (!wasDown)
            g_keys[vk] ^= 1; // toggled by each press
        g_keys[vk] |= 0x80;
        // Read after the key is recorded, so pressing Alt itself already counts as Alt held and
        // goes out as WM_SYSKEYDOWN.
        alt = isDown(VK_MENU);
        ctrl = isDown(VK_CONTROL);
        // A key typed between two presses makes them two clicks, not a double click: the second
        // press after a menu chosen by its letter, or after a letter typed into a field, is a
        // press of its own however soon it follows.
        if (!wasDown && !isModifier(vk))
            g_lastClick.valid = false;
    }
    HWND target = keyTargetFor(true);
    if (!target)
        return;
    // The low 16 bits hold the repeat count, so it is kept within 1 to 0xFFFF; the scan code sits
    // above it. A first press of A (scan code 0x1E) gives 0x001E0001.
    LPARAM lParam = static_cast<LPARAM>(std::clamp(repeat, 1, 0xFFFF));
    if (key)
        lParam |= static_cast<LPARAM>(key->scan) << 16 | (key->extended ? KF_EXTENDED_BIT : 0);
    if (alt)
        lParam |= KF_ALTDOWN_BIT;
    if (wasDown)
        lParam |= KF_REPEAT_BIT;
    // Ctrl with Alt is how AltGr arrives, so that pair stays an ordinary key; F10 is a system key
    // even alone, as it opens the menu.
    const bool system = (alt && !ctrl) || vk == VK_F10;
    PostMessage(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lParam);
}

void AInput::keyUp(UINT virtualKey)
{
    const UINT vk = virtualKey & 0xFF;
    const KeyName* key = keyOf(vk);
    bool alt;
    bool ctrl;
    {
        std::lock_guard lock(g_mutex);
        // Read before the key is cleared, unlike in keyDown, so that releasing Alt itself still
        // goes out as WM_SYSKEYUP to match its press.
        alt = isDown(VK_MENU);
        ctrl = isDown(VK_CONTROL);
        g_keys[vk] &= static_cast<BYTE>(~0x80);
    }
    HWND target = keyTargetFor(false);
    if (!target)
        return;
    // A release has a count of 1 and says that the key was down before, hence the repeat bit.
    LPARAM lParam = 1 | KF_REPEAT_BIT | KF_UP_BIT;
    if (key)
        lParam |= static_cast<LPARAM>(key->scan) << 16 | (key->extended ? KF_EXTENDED_BIT : 0);
    if (alt && vk != VK_MENU)
        lParam |= KF_ALTDOWN_BIT;
    const bool system = (alt && !ctrl) || vk == VK_F10;
    PostMessage(target, system ? WM_SYSKEYUP : WM_KEYUP, vk, lParam);
}

void AInput::character(char32_t codePoint, int repeat)
{
    bool alt;
    {
        std::lock_guard lock(g_mutex);
        alt = isDown(VK_MENU) && !isDown(VK_CONTROL);
    }
    HWND target = keyTargetFor(false);
    if (!target)
        return;
    LPARAM lParam = static_cast<LPARAM>(std::clamp(repeat, 1, 0xFFFF));
    if (alt)
        lParam |= KF_ALTDOWN_BIT;
    PostMessage(target, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(codePoint), lParam);
}

bool AInput::unicodeCharacter(char32_t codePoint, int repeat)
{
    // Window messages here carry one byte of code page 1252: the euro sign U+20AC goes out as
    // 0x80. A character outside the page beeps and returns false; true does not mean that a window
    // received it.
    const int byte = vx1252ByteOf(codePoint);
    if (byte < 0) {
        MessageBeep(0);
        return false;
    }
    character(static_cast<char32_t>(byte), repeat);
    return true;
}

// Plays text as key strokes: 'A' gives Shift down, A down, the character, A up, Shift up.
// Characters other than letters, digits and space send only the character, with no key messages.
void AInput::typeText(std::u32string_view text)
{
    for (char32_t c : text) {
        UINT vk = 0;
        bool shift = false;
        if (c >= 'a' && c <= 'z')
            vk = static_cast<UINT>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') {
            vk = static_cast<UINT>(c);
            shift = true;
        } else if (c >= '0' && c <= '9')
            vk = static_cast<UINT>(c);
        else if (c == ' ')
            vk = VK_SPACE;
        if (shift)
            keyDown(VK_SHIFT);
        if (vk)
            keyDown(vk);
        unicodeCharacter(c);
        if (vk)
            keyUp(vk);
        if (shift)
            keyUp(VK_SHIFT);
    }
}

void AInput::desktopFocusIn(HWND topLevel)
{
    bool returning = false;
    HWND before = nullptr;
    {
        std::lock_guard lock(g_mutex);
        returning = !g_appActive;
        g_appActive = true;
        // Taken and cleared in one step, so the window remembered at the loss serves one return
        // only.
        before = std::exchange(g_activeBeforeLoss, nullptr);
    }
    if (returning)
        tellActivateApp(true);
    HWND target = topLevel && IsWindow(topLevel) ? GetAncestor(topLevel, GA_ROOT) : nullptr;
    // Used when the desktop names no live window of ours: the one active before the loss is taken
    // instead.
    if (!target && before && IsWindow(before))
        target = before;
    if (!target)
        return;
    if (!IsWindowEnabled(target)) {
        // The owner of a modal dialog: the dialog takes the activation and comes forward.
        HWND popup = enabledPopupOf(target);
        if (!popup)
            return;
        target = popup;
        ADisplay::current().raiseWindow(target);
    }
    // desktopFocusOut leaves no window active, so a return normally goes through activate. The
    // other branch serves a target that has become active again in the meantime but has no focus.
    if (GetActiveWindow() != target)
        activate(target, WA_ACTIVE);
    else if (returning && !GetFocus()) {
        // Activated again as it was: the focus goes back where it was.
        HWND focus = focusToRestore(target);
        SetFocus(focus ? focus : target);
    }
}

void AInput::desktopFocusOut()
{
    HWND active;
    {
        std::lock_guard lock(g_mutex);
        // A repeated loss does nothing; otherwise it would overwrite g_activeBeforeLoss with the
        // null left by the first.
        if (!g_appActive)
            return;
        g_appActive = false;
        active = g_active;
        g_activeBeforeLoss = active;
    }
    // A drag in progress ends: the capture window is told to cancel it, and loses the capture.
    if (HWND capture = GetCapture()) {
        if (IsWindow(capture))
            SendMessage(capture, WM_CANCELMODE, 0, 0);
        // The WM_CANCELMODE handler may already have released the capture; this covers the ones
        // that did not.
        if (GetCapture())
            ReleaseCapture();
    }
    // These messages go out while the active and focus windows are still recorded, so handlers can
    // still ask for them; both are cleared further down.
    if (active && IsWindow(active)) {
        SendMessage(active, WM_NCACTIVATE, FALSE, 0);
        SendMessage(active, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, static_cast<WORD>(IsIconic(active))), 0);
    }
    tellActivateApp(false);
    // The tree is asked before the input state is locked (never the other way round).
    HWND focus = GetFocus();
    const bool inActive = active && focus && isAncestorOrSelf(active, focus);
    {
        std::lock_guard lock(g_mutex);
        // Saved only if the focus did not change since it was read above, so the remembered window
        // is one known to lie inside `active`.
        if (inActive && g_focus == focus)
            g_lastFocus[active] = focus;
        // Read again under the lock, so that WM_KILLFOCUS goes to the window that really loses the
        // focus here.
        focus = g_focus;
        g_focus = nullptr;
        g_active = nullptr;
        // Keys and buttons released elsewhere never come back: none is held.
        for (BYTE& key : g_keys)
            key &= 1;
    }
    if (focus && IsWindow(focus))
        SendMessage(focus, WM_KILLFOCUS, 0, 0);
}

bool AInput::hasDesktopFocus()
{
    std::lock_guard lock(g_mutex);
    return g_appActive;
}

// Counts presses that got as far as a window, not refused or eaten ones. It only rises, and reset
// leaves it alone, so two readings tell whether a press came between them.
std::uint64_t AInput::pressCount()
{
    std::lock_guard lock(g_mutex);
    return g_pressCount;
}

// Puts the state back without sending a message or telling the display. g_beforeWait can keep its
// value, as the next outermost CWaitCursor overwrites it.
void AInput::reset()
{
    std::lock_guard lock(g_mutex);
    g_appActive = true;
    g_activeBeforeLoss = nullptr;
    g_lastFocus.clear();
    g_keys.fill(0);
    g_lastClick = ClickHistory{};
    g_focus = nullptr;
    g_active = nullptr;
    g_capture = nullptr;
    g_caret = Caret{};
    g_cursor = nullptr;
    g_cursorCount = 0;
    g_waitDepth = 0;
    g_doubleClickTime = 500;
}
