// Tooltips: the "tooltips_class32" control and CToolTipCtrl.
//
// A tooltip control knows tools: a window (TTF_IDISHWND, uId is the window) or a rectangle of a
// window's client area (uId is the caller's id). Mouse messages relayed to it (TTM_RELAYEVENT)
// tell it where the pointer is: once the pointer rests on a tool for the initial delay, the
// control shows itself (a top-most pop-up below the pointer, the text in the GUI font on the
// info colours) and hides again when the pointer leaves the tool, a button is pressed, or the
// auto-pop time passes. A tool's text is fixed, a string resource, or asked for when it shows
// (LPSTR_TEXTCALLBACK: WM_NOTIFY TTN_NEEDTEXT with a TOOLTIPTEXT to the tool's window).
//
// Windows take tooltips through CWnd::EnableToolTips: their PreTranslateMessage hands mouse
// messages to FilterToolTipMessage, which asks OnToolHitTest for the tool under the pointer and
// keeps the thread's tooltip on it. A tool whose window answers TTN_NEEDTEXT with nothing shows
// the part after the first line break of the string resource of its id (its control id for
// window tools). Tool bars with TBSTYLE_TOOLTIPS keep a tooltip of their own whose TTN_NEEDTEXT
// (the button's command as the id) goes to the bar's parent.
#pragma once

#include "ui/window/CWnd.h"

#include <string>

inline constexpr char TOOLTIPS_CLASS[] = "tooltips_class32";

inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;

inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_CENTERTIP = 0x0002;
inline constexpr UINT TTF_SUBCLASS = 0x0010;

inline constexpr DWORD TTDT_AUTOMATIC = 0;
inline constexpr DWORD TTDT_RESHOW = 1;
inline constexpr DWORD TTDT_AUTOPOP = 2;
inline constexpr DWORD TTDT_INITIAL = 3;

inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
inline constexpr UINT TTM_ADDTOOL = WM_USER + 4;
inline constexpr UINT TTM_DELTOOL = WM_USER + 5;
inline constexpr UINT TTM_NEWTOOLRECT = WM_USER + 6;
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
inline constexpr UINT TTM_GETTEXT = WM_USER + 11;
inline constexpr UINT TTM_UPDATETIPTEXT = WM_USER + 12;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
inline constexpr UINT TTM_POP = WM_USER + 28;

inline constexpr UINT TTN_FIRST = 0u - 520u;
inline constexpr UINT TTN_NEEDTEXT = TTN_FIRST;
inline constexpr UINT TTN_GETDISPINFO = TTN_NEEDTEXT;
inline constexpr UINT TTN_SHOW = TTN_FIRST - 1;
inline constexpr UINT TTN_POP = TTN_FIRST - 2;

// Tool bars: their tooltip control.
inline constexpr UINT TB_GETTOOLTIPS = WM_USER + 35;

inline const LPSTR LPSTR_TEXTCALLBACK = reinterpret_cast<LPSTR>(static_cast<std::intptr_t>(-1));

struct TOOLINFO {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPSTR lpszText; // a text, LPSTR_TEXTCALLBACK, or a string resource id (MAKEINTRESOURCE)
    LPARAM lParam;
};
using LPTOOLINFO = TOOLINFO*;

struct TOOLTIPTEXT {
    NMHDR hdr;
    LPSTR lpszText; // points at szText when the handler copies the text there
    char szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
using NMTTDISPINFO = TOOLTIPTEXT;

namespace ui
{
// Registers the tooltip class (done by the functions that make tooltips).
void registerToolTipClass();
// The text of a string resource from the loaded modules; empty when there is none.
std::string loadResourceString(UINT id);
} // namespace ui

class CToolTipCtrl : public CWnd
{
  public:
    // Makes the control: a hidden top-most pop-up owned by `parent`'s top-level window.
    BOOL Create(CWnd* parent, DWORD style = 0);

    // A window tool (`id` 0: the window itself, text asked of its parent) or a rectangle of the
    // window (`id` and `rect`, text asked of the window).
    BOOL AddTool(CWnd* window, LPCSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr, UINT_PTR id = 0);
    BOOL AddTool(CWnd* window, UINT textId, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void Activate(BOOL activate);
    void Pop();

  private:
    static void fill(TOOLINFO& info, CWnd* window, LPCSTR text, LPCRECT rect, UINT_PTR id);
};
