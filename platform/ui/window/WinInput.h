// Input: focus, activation, mouse capture, the keyboard state, cursors, the caret and system
// metrics, and `AInput`, the one interface through which every display back end (and every
// headless test) feeds mouse and keyboard events.
//
// AInput turns events into the platform's messages as a desktop does: the window under the
// pointer (or the capture window) is asked for its hit-test code (WM_NCHITTEST) and told to set
// its cursor (WM_SETCURSOR); a press on a window of an inactive top-level window asks
// WM_MOUSEACTIVATE and activates it; a second press of the same button on the same window within
// the double-click time and SM_CXDOUBLECLK × SM_CYDOUBLECLK pixels becomes a double click when
// the window's class has CS_DBLCLKS and no key but a modifier went down between the two presses
// (a menu bar's item pressed again right after its menu was chosen from by a letter is pressed
// anew); client-area messages carry client coordinates and MK_* flags, non-client ones the
// hit-test code and screen coordinates. A right release is followed, by the default processing,
// by WM_CONTEXTMENU. The wheel goes to the focus window. Keys go to the
// focus window (to the active window when nothing has the focus) with the virtual-key code, the
// repeat count, the scan code, the extended, context (Alt) and previous-state bits; with Alt held,
// or for F10, as system keys. Characters typed are Unicode; they reach WM_CHAR as characters of
// the ANSI code page (1252: the euro is 0x80), and one the code page lacks is refused with a beep.
//
// A window takes no input while it or a window it lies in is disabled (the owner of a modal
// dialog): a press on it, or a key for it, sounds the warning beep (MessageBeep) and brings the
// enabled window it owns (the dialog) forward and activates it. A press on a child window asks
// WM_MOUSEACTIVATE even in the active window, so a view can take the focus. Deactivating a
// top-level window takes the focus from it (WM_KILLFOCUS) and remembers where it was: activating
// the window again gives it back (DefWindowProc's WM_ACTIVATE). The desktop's focus-in and
// focus-out reach the application through desktopFocusIn and desktopFocusOut.
//
// Input messages are posted to the window's thread; the questions (hit test, cursor, activation)
// are sent at once. Focus, capture and activation are one state for the process, under a lock.
#pragma once

#include "ui/window/WindowDefs.h"

#include <cstdint>
#include <string_view>

HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND SetCapture(HWND window);
HWND GetCapture();
BOOL ReleaseCapture();

// The keyboard as input left it: the high bit (negative result) while down, bit 0 toggled by
// each press.
SHORT GetKeyState(int virtualKey);
// The US name of the key in a key message's lParam (scan code and extended bit): "Ctrl", "F5",
// "Page Up", "Num 7"...; 0 for an unknown key.
int GetKeyNameText(LONG lParam, LPSTR out, int size);
inline constexpr UINT MAPVK_VK_TO_VSC = 0;
inline constexpr UINT MAPVK_VSC_TO_VK = 1;
UINT MapVirtualKey(UINT code, UINT mapType);
// The key that types a character on the US keyboard: the virtual-key code in the low byte and the
// Shift state in the high byte (1 = Shift); -1 when no key types it.
SHORT VkKeyScan(char character);
// The character that a key types on the US keyboard with the given key state (256 entries, high
// bit = down, bit 0 of VK_CAPITAL = Caps Lock on): Shift and Caps Lock choose the case, Ctrl with a
// letter gives its control character. Returns 1 with the character in out[0], 0 when the key
// types nothing.
int ToAscii(UINT virtualKey, UINT scanCode, const std::uint8_t* keyState, std::uint16_t* out, UINT flags);
// The ANSI code page: 1252 (Western).
UINT GetACP();

BOOL GetCursorPos(LPPOINT point);
UINT GetDoubleClickTime();

// Cursors: the standard ones by IDC_* with no instance; SetCursor returns the previous one.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Moves the display counter of the cursor up or down and returns it: the cursor shows while it is
// 0 or more (drag images hide it while they stand in for it).
int ShowCursor(BOOL show);

// The caret: one for the process, owned by a window; hidden once after CreateCaret.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND window);
BOOL SetCaretPos(int x, int y);

int GetSystemMetrics(int index);
// The part of the screen windows are maximised over (screen coordinates).
RECT screenWorkArea();

// Shows the wait cursor for its lifetime (nested ones share it) and restores the previous one.
class CWaitCursor
{
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};

class AInput
{
  public:
    enum class Button { left, right, middle };

    // Positions are in screen coordinates.
    static void mouseMove(int x, int y);
    static void mouseDown(Button button, int x, int y);
    static void mouseUp(Button button, int x, int y);
    static void click(Button button, int x, int y)
    {
        mouseDown(button, x, y);
        mouseUp(button, x, y);
    }
    // `notches` steps of WHEEL_DELTA (positive: away from the user).
    static void wheel(int notches, int x, int y);
    // A key press (`repeat` key-down messages' worth, in one message) and its release.
    static void keyDown(UINT virtualKey, int repeat = 1);
    static void keyUp(UINT virtualKey);
    // A character of the ANSI code page (or a control character) as WM_CHAR carries it.
    static void character(char32_t codePoint, int repeat = 1);
    // A Unicode character typed: WM_CHAR with its code-page character; false (and a beep, nothing
    // posted) when the code page lacks it.
    static bool unicodeCharacter(char32_t codePoint, int repeat = 1);
    // Types a Unicode text: for each code point WM_CHAR (and the key down and up of its key where
    // it has one on a US keyboard); characters the code page lacks beep instead.
    static void typeText(std::u32string_view text);

    // The desktop gave the keyboard focus to the surface of `topLevel` (null: the application's
    // windows as a whole). When the application had lost it, every top-level window gets
    // WM_ACTIVATEAPP(TRUE); the window is activated (the enabled dialog over it instead when it
    // is disabled, brought forward) and the focus returns to the window that had it.
    static void desktopFocusIn(HWND topLevel);
    // The desktop's keyboard focus went to another program: a capture drag is cancelled
    // (WM_CANCELMODE, WM_CAPTURECHANGED), the active window is deactivated (WM_NCACTIVATE,
    // WM_ACTIVATE(WA_INACTIVE)), every top-level window gets WM_ACTIVATEAPP(FALSE), the focus
    // window WM_KILLFOCUS, and no key or button counts as held any more.
    static void desktopFocusOut();
    // Whether the application has the desktop's input (true headless).
    static bool hasDesktopFocus();

    // How many button presses have been handed to windows so far (a press is counted before its
    // message is posted, after the activation it asked for). Never goes back, not even on reset.
    static std::uint64_t pressCount();

    // Forgets buttons, keys, the click history, focus, capture and the active window (tests).
    static void reset();
};
