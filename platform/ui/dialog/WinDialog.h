// Dialogs made from resource dialog templates.
//
// A dialog is a window of the class "#32770" whose controls come from a template in dialog units.
// Dialog units map to pixels through fixed base units: for the template's font at 8 points a
// horizontal unit is 6/4 pixel and a vertical one 13/8 pixel; other point sizes scale both bases
// in proportion (MapDialogRect). Top-level dialogs are placed at the template's position relative
// to their owner's client area, or centred over the owner (or the screen) with DS_CENTER or a
// template position of (0, 0); child dialogs (DS_CONTROL or WS_CHILD, property pages) at the
// template position in their parent's client area.
//
// The dialog's procedure (a DLGPROC, optional) sees every message first; what it leaves (returns
// FALSE for) takes the default dialog handling: WM_CLOSE becomes the command IDCANCEL, the face
// colour fills the background, the focus returns to the control that last had it, DM_GETDEFID /
// DM_SETDEFID keep the default button, WM_NEXTDLGCTL moves the focus.
//
// Keyboard navigation (IsDialogMessage): Tab and Shift+Tab move through the visible, enabled
// controls with WS_TABSTOP; the arrow keys move inside a group (a control with WS_GROUP opens one)
// and click automatic radio buttons they reach; Enter runs the focused push button or else the
// default button (IDOK without one); Escape runs IDCANCEL. Controls keep the keys their
// WM_GETDLGCODE asks for.
//
// A modal dialog (RunModalDialog, for a dialog made already) disables
// its owner and runs its own loop on the calling thread until EndDialog; the owner is enabled
// again before the dialog goes. Timers and posted messages of other windows run inside the loop.
// Headless, whenever the loop finds its queue empty it asks the user agent (AUserAgent::runDialog)
// with the live dialog: a script sets texts, clicks and ends it; an agent that takes the default
// answer presses the default button. An answer that leaves the dialog open with nothing to do is
// followed by the default button, then by IDCANCEL, then by EndDialog(IDCANCEL), so no agent can
// keep a headless loop turning for ever.
#pragma once

#include "ui/AMessageBox.h"
#include "ui/resources/AResourceScript.h"
#include "ui/window/WindowDefs.h"

#include <cstdint>
#include <functional>
#include <string>

// Dialog styles.
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD DS_CONTEXTHELP = 0x2000;

using INT_PTR = std::intptr_t;

// Dialog messages.
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT DM_GETDEFID = 0x0400; // WM_USER
inline constexpr UINT DM_SETDEFID = 0x0401;
inline constexpr WORD DC_HASDEFID = 0x534B;

// The dialog's own procedure: TRUE when it handled the message (the result then is the one set
// with SetDialogMessageResult; for WM_INITDIALOG, TRUE also asks the focus on the first tab stop).
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr char WC_DIALOG[] = "#32770";

// The template of a module's dialog (see AResources.h), or null with the reason in error.
const ui::ADialogTemplate* FindDialogTemplate(const char* module, int id, std::string* error = nullptr);

// Makes a modeless dialog (hidden unless the template has WS_VISIBLE). `owner` is the owner of
// a top-level dialog or the parent of a child one. WM_INITDIALOG carries `param`. Null when the
// template is null, a window cannot be made or the procedure destroys the dialog.
HWND CreateDialogIndirectParam(const ui::ADialogTemplate* dialogTemplate, HWND owner, DLGPROC procedure,
                               LPARAM param);
// Runs an existing dialog modally. `preTranslate`, when given, sees each message of the loop
// first (TRUE: taken); else IsDialogMessage does. The dialog is shown; its top-level owner is
// disabled for the loop. Returns the value given to EndDialog (-1 when the dialog went without
// one). The dialog is not destroyed.
INT_PTR RunModalDialog(HWND dialog, const std::function<BOOL(MSG*)>& preTranslate = nullptr);
// Ends a modal dialog's loop with `result` (a modeless dialog is only marked ended).
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL IsDialogWindow(HWND window);
// The result of the message the dialog procedure is handling.
void SetDialogMessageResult(HWND dialog, LRESULT result);
// Gives a window the dialog behaviour (property sheets and pages made as windows of their own
// class call it from their procedure): the default handling of one message.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Keyboard navigation for a message meant for the dialog or one of its controls: TRUE when the
// message was taken (and dispatched).
BOOL IsDialogMessage(HWND dialog, MSG* message);

// Dialog units to pixels with the dialog's base units.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The base units of a template font of `pointSize` points: low word horizontal, high word vertical.
LONG DialogBaseUnitsForFont(int pointSize);

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Moves the focus to a control the way the dialog does (edits select their text; the default
// button follows a focused push button).
void SetDialogFocus(HWND dialog, HWND control);

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR out, int size);
// The whole text of a control ("" for a missing one).
std::string GetDlgItemString(HWND dialog, int id);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text as a decimal number (blanks around it allowed); *ok FALSE when it is not one
// or does not fit.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
