// Menus and accelerator tables.
//
// A menu is a list of items (text, owner-drawn or separator; a command id or a sub-menu) kept by
// the process under a lock. Its handle is a slot index and a generation, like a window's, so a
// handle of a destroyed menu is refused: a second DestroyMenu returns 0 and touches nothing.
// Destroying a menu destroys the sub-menus attached to it.
//
// TrackPopupMenu(Ex) shows a menu as a pop-up window (class "#32768") beside the point and runs a
// modal loop on the calling thread: the owner gets WM_ENTERMENULOOP, WM_INITMENUPOPUP for each
// menu opened, WM_MEASUREITEM and WM_DRAWITEM for owner-drawn items, WM_MENUSELECT as the
// selection moves (and with 0xFFFF, 0 when the menu closes), WM_MENUCHAR for a character that is
// no item's mnemonic, and WM_EXITMENULOOP. Mouse input (the first pop-up holds the capture) and
// keys (arrows, Enter, Escape, mnemonics) drive the loop; other messages, timers included, are
// dispatched as usual. On the headless display the user agent is asked once the menu shows
// (AUserAgent::trackMenu): it names a command, cancels, or feeds input that the loop then runs
// on; when that input has run out with the menu still open the agent is asked again, and an
// answer that feeds nothing cancels (headless runs never wait). The chosen command is returned with
// TPM_RETURNCMD, else posted to the owner as WM_COMMAND. Cancelled: 0.
//
// Menu bars belong to frames, which draw them with drawMenuBar in a rectangle of their own
// non-client area, hit-test them with menuBarHitTest and track them with trackMenuBar.
#pragma once

#include "ui/window/WindowDefs.h"

#include <string>
#include <vector>

class CDC;

// Messages of menus and owner-drawn items.
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_UNINITMENUPOPUP = 0x0125;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;

// Menu flags (AppendMenu, InsertMenu, ModifyMenu, EnableMenuItem, CheckMenuItem, GetMenuState).
inline constexpr UINT MF_INSERT = 0x0000;
inline constexpr UINT MF_CHANGE = 0x0080;
inline constexpr UINT MF_APPEND = 0x0100;
inline constexpr UINT MF_DELETE = 0x0200;
inline constexpr UINT MF_REMOVE = 0x1000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BITMAP = 0x0004;
inline constexpr UINT MF_OWNERDRAW = 0x0100;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_UNHILITE = 0x0000;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_DEFAULT = 0x1000;
inline constexpr UINT MF_SYSMENU = 0x2000;
inline constexpr UINT MF_HELP = 0x4000;
inline constexpr UINT MF_RIGHTJUSTIFY = 0x4000;
inline constexpr UINT MF_MOUSESELECT = 0x8000;

inline constexpr UINT MFT_STRING = MF_STRING;
inline constexpr UINT MFT_BITMAP = MF_BITMAP;
inline constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
inline constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
inline constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
inline constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
inline constexpr UINT MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;
inline constexpr UINT MFS_GRAYED = 0x0003;
inline constexpr UINT MFS_DISABLED = MFS_GRAYED;
inline constexpr UINT MFS_CHECKED = MF_CHECKED;
inline constexpr UINT MFS_HILITE = MF_HILITE;
inline constexpr UINT MFS_ENABLED = MF_ENABLED;
inline constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
inline constexpr UINT MFS_DEFAULT = MF_DEFAULT;

inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_CHECKMARKS = 0x0008;
inline constexpr UINT MIIM_TYPE = 0x0010;
inline constexpr UINT MIIM_DATA = 0x0020;
inline constexpr UINT MIIM_STRING = 0x0040;
inline constexpr UINT MIIM_BITMAP = 0x0080;
inline constexpr UINT MIIM_FTYPE = 0x0100;

struct MENUITEMINFO {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFO = MENUITEMINFO*;
using LPCMENUITEMINFO = const MENUITEMINFO*;

// TrackPopupMenu.
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude; // screen rectangle the menu must not cover
};
using LPTPMPARAMS = TPMPARAMS*;

// WM_MENUCHAR answers (high word).
inline constexpr WORD MNC_IGNORE = 0;
inline constexpr WORD MNC_CLOSE = 1;
inline constexpr WORD MNC_EXECUTE = 2;
inline constexpr WORD MNC_SELECT = 3;

// Owner-drawn items.
inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;
inline constexpr UINT ODS_DEFAULT = 0x0020;

struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

// For menus hwndItem carries the menu's handle.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// Menus.
HMENU CreateMenu();
HMENU CreatePopupMenu();
// 0 for a handle that is no menu (never made, or destroyed already).
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// A menu made from a module's menu resource (a menu bar whose items are pop-ups); null with
// the reason in error when the module or the menu is missing.
HMENU LoadMenu(const char* module, UINT id, std::string* error = nullptr);

// `item` is the command id, or the sub-menu's handle with MF_POPUP; `text` the item's text, or
// its data (ULONG_PTR) with MF_OWNERDRAW. A sub-menu may belong to one menu only.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, ULONG_PTR ownerDrawData);
// Inserts before the item that `position` names (MF_BYPOSITION: its index, -1 or past the end
// appends; else its command id).
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, ULONG_PTR ownerDrawData);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, ULONG_PTR ownerDrawData);
// RemoveMenu keeps a removed sub-menu alive; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// The previous state (MF_GRAYED | MF_DISABLED, or MF_CHECKED), -1 (0xFFFFFFFF) for no such item.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Checks `item` and unchecks the others of first..last (by position or by command).
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu); // -1 for no menu
// The command id at a position: -1 (0xFFFFFFFF) for a sub-menu or a position out of range, 0 for
// a separator.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// State and type flags of an item; for a sub-menu the item count in the high byte. -1 when
// missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Copies the text (up to size - 1 bytes, terminated); the length. With a null buffer the length.
int GetMenuString(HMENU menu, UINT item, LPSTR out, int size, UINT flags);
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFO info);
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFO info);
// The bitmaps a text item of a pop-up shows in place of the check mark when checked or unchecked
// (null: the check mark, or nothing). A handle here is the `CBitmap*` of the picture, not owned: it
// must outlive the item. Up to 16 pixels square are drawn; light grey (192, 192, 192) leaves the
// background. MIIM_CHECKMARKS reads and sets them too.
BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked);
// Redraws the menu bar of the window: the window and its children (where a bar of its own draws
// the menu) are invalidated. FALSE for no window.
BOOL DrawMenuBar(HWND window);

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, LPCRECT ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
// The screen rectangle of an item (by position) of a menu open on the calling thread.
BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, LPRECT rect);

// Menu bars drawn by frames. The bar's items run left to right in the font of menus and wrap to
// further rows when the width is used up; the rectangles are in the coordinates of `bar`.
namespace ui
{
// The height of the bar for the menu at this width (one row of SM_CYMENU at least).
int menuBarHeight(HMENU menu, int width);
std::vector<RECT> layoutMenuBar(HMENU menu, const RECT& bar);
// Draws the bar in COLOR_MENU; `hot` (or -1) is drawn selected.
void drawMenuBar(CDC* dc, HMENU menu, const RECT& bar, int hot);
// The index of the bar item under the point, or -1.
int menuBarHitTest(HMENU menu, const RECT& bar, POINT point);
// Opens the pop-up of bar item `index` below it (the bar in screen coordinates) and tracks it;
// Left and Right (and the pointer over another bar item) move to the neighbouring pop-ups. A
// chosen command is posted to `frame` as WM_COMMAND and returned; 0 when cancelled.
UINT trackMenuBar(HWND frame, HMENU menu, const RECT& barScreen, int index);
// While a tracked menu sends WM_MEASUREITEM for one of its owner-drawn items: that menu; else null.
HMENU measuredMenu();
} // namespace ui
