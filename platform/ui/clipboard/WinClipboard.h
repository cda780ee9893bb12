// The clipboard, shared by every process of the user through a folder (VX_CLIPBOARD_DIR, else
// $XDG_RUNTIME_DIR/vx-clipboard, else /tmp/vx-clipboard-<uid>): data is rendered to bytes when it
// is set, and a change becomes visible to all at CloseClipboard as a whole. The folder holds a
// sequence number, the current set of formats ("set-<sequence>": a list of format names in the
// order set and a file per format) and a lock file: writers hold it exclusively (flock) while
// they replace the set, readers shared while they read one, so nobody reads half a clipboard.
// Every file is written under a temporary name and renamed, never overwritten in place.
//
// Formats are named across processes: the standard ones by "CF_TEXT", "CF_UNICODETEXT", "CF_DIB",
// "CF_METAFILEPICT" and "CF_HDROP", registered ones by their registered name.
//
// Text meets the desktop: CF_TEXT is code-page text (1252) and CF_UNICODETEXT UTF-16, each given
// converted where only the other was set. While a display is open (on its thread), text set here
// is offered on the desktop's clipboard (UTF-8, LF line breaks; an empty text when the set has
// none, so the desktop's older text is no longer taken for newer), and text another program put
// there since is what the clipboard holds: both text formats, converted, and nothing else.
#pragma once

#include "ui/window/WindowDefs.h"
#include "win/WinGlobal.h"

using CLIPFORMAT = WORD;

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_HDROP = 15;

inline constexpr LONG ERROR_CLIPBOARD_NOT_OPEN = 1418;
inline constexpr LONG ERROR_INVALID_DATA = 13;

// The id of a clipboard format name, shared with RegisterWindowMessage (0xC000 up, names
// ignore case); 0 for an empty name.
UINT RegisterClipboardFormat(LPCSTR name);
#define RegisterClipboardFormatA RegisterClipboardFormat
// Copies the name of a registered format (at most maxCount - 1 characters and a zero) and
// answers its length; 0 for a standard or unknown format.
int GetClipboardFormatName(UINT format, LPSTR name, int maxCount);
#define GetClipboardFormatNameA GetClipboardFormatName

// Opens the clipboard for the calling thread (FALSE with ERROR_ACCESS_DENIED while another thread
// of the process has it open) and reads the current set.
BOOL OpenClipboard(HWND owner);
// Publishes the changes made since EmptyClipboard (if any) and closes; FALSE when not open or
// when the change could not be written.
BOOL CloseClipboard();
// Empties the clipboard; the calling thread becomes its owner and may set data.
BOOL EmptyClipboard();
// Takes the data in `data` for `format` (replacing any of the same format), rendered to bytes at
// once; the clipboard owns and frees the block. Null on failure (not open, not emptied by this
// opener, an unknown format, an invalid block).
HGLOBAL SetClipboardData(UINT format, HGLOBAL data);
// The data of a format while open: a block owned by the clipboard until CloseClipboard; null
// when there is none.
HGLOBAL GetClipboardData(UINT format);
// Whether a format is on the clipboard (open or not).
BOOL IsClipboardFormatAvailable(UINT format);
// The format after `format` in the order set (0: the first); 0 after the last. Open only.
UINT EnumClipboardFormats(UINT format);
// Counts the changes of the shared clipboard.
DWORD GetClipboardSequenceNumber();
