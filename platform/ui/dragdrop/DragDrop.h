// Drag and drop: drop targets per window, drop sources, the modal drag loop and dropped file
// lists.
//
// A window takes drops once a COleDropTarget is registered for it (on the window's thread). The
// drag loop (COleDataSource::DoDragDrop) renders the source's formats to bytes, then follows the
// pointer: over a window of this process it calls the drop target of the deepest window under
// the pointer that has one (enter, then drag scroll and over at every step, leave or drop), on
// that window's thread; over a top-level window of another process of the user it sends the same
// events with the formats' bytes through that process's local socket and takes the effect it
// answers (see ADragRegistry.h). Bytes that come from another process are data, never addresses:
// the data object says so (COleDataObject::isFromOtherProcess).
//
// Input: on a display the loop captures the mouse and runs on the mouse and key messages of the
// thread's queue. Headless, the user agent gives the pointer's path one step at a time
// (AUserAgent::dragStep); a path that ends with the button still held cancels the drag.
#pragma once

#include "ui/clipboard/COleData.h"
#include "ui/window/CWnd.h"
#include "vxutil/IStorage.h"

#include <string>
#include <vector>

using DROPEFFECT = DWORD;
inline constexpr DROPEFFECT DROPEFFECT_NONE = 0;
inline constexpr DROPEFFECT DROPEFFECT_COPY = 1;
inline constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
inline constexpr DROPEFFECT DROPEFFECT_LINK = 4;
inline constexpr DROPEFFECT DROPEFFECT_SCROLL = 0x80000000u;

using SCODE = HRESULT; // S_OK: vxutil/IStorage.h
inline constexpr SCODE DRAGDROP_S_DROP = 0x00040100;
inline constexpr SCODE DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr SCODE DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

// The key state of drag events: the MK_* bits, and Alt.
inline constexpr DWORD MK_ALT = 0x20;

// The cursors the drag loop shows by default for each effect (SetCursor handles; IDC_NO when
// the drop is refused).
inline constexpr std::uintptr_t VX_IDC_DRAGMOVE = 32760;
inline constexpr std::uintptr_t VX_IDC_DRAGCOPY = 32761;
inline constexpr std::uintptr_t VX_IDC_DRAGLINK = 32762;
inline constexpr std::uintptr_t VX_IDC_DRAGSCROLL = 32763;

// A window object that takes its own drag events (the framework's views): the default handlers
// of a drop target registered for such a window hand the events to it. Its OnDragScroll answering
// DROPEFFECT_SCROLL alone asks for the drop target's automatic scrolling.
class ADropTargetWindow
{
  public:
    virtual ~ADropTargetWindow() = default;
    virtual DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point);
    virtual void OnDragLeave();
    virtual BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
    virtual DROPEFFECT OnDropEx(COleDataObject* data, DROPEFFECT effect, DROPEFFECT allowed, CPoint point);
    virtual DROPEFFECT OnDragScroll(DWORD keyState, CPoint point);
};

class COleDropTarget : public CCmdTarget
{
  public:
    // Drag scrolling: the band inside the client edge that scrolls (pixels) and the time between
    // two scroll steps (milliseconds of the current clock).
    static constexpr int nScrollInset = 11;
    static constexpr DWORD nScrollInterval = 50;

    COleDropTarget() = default;
    ~COleDropTarget() override;
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;

    // Makes this the drop target of `window`; FALSE when it is no window, the window already has
    // a target, or this target serves another window.
    BOOL Register(CWnd* window);
    virtual void Revoke();

    // The events, in the window's client coordinates; the effects returned are limited to the
    // ones the source allows. The defaults hand them to a window that is an ADropTargetWindow and
    // refuse every drop for other windows.
    virtual DROPEFFECT OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point);
    virtual void OnDragLeave(CWnd* window);
    virtual BOOL OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point);
    // -1 hands the drop to OnDrop.
    virtual DROPEFFECT OnDropEx(CWnd* window, COleDataObject* data, DROPEFFECT effect, DROPEFFECT allowed,
                                CPoint point);
    // Asked before every drag over: near the client edge of a window with scroll bars it scrolls
    // the window (WM_HSCROLL / WM_VSCROLL line steps, one per interval) and answers
    // DROPEFFECT_SCROLL with the effect of the keys; elsewhere DROPEFFECT_NONE. An
    // ADropTargetWindow is asked first; only its DROPEFFECT_SCROLL answer scrolls.
    virtual DROPEFFECT OnDragScroll(CWnd* window, DWORD keyState, CPoint point);

  private:
    HWND m_hWnd = nullptr;
    DWORD m_lastScroll = 0;
    bool m_scrolled = false;
};

class COleDropSource : public CCmdTarget
{
  public:
    COleDropSource() = default;
    ~COleDropSource() override = default;

    // Whether the drag goes on (S_OK), ends with a drop (the drop button released once the drag
    // started) or is cancelled (Escape, the other button pressed, a release before the start).
    virtual SCODE QueryContinueDrag(BOOL escapePressed, DWORD keyState);
    // Shows the cursor for an effect; DRAGDROP_S_USEDEFAULTCURSORS lets the loop show its own.
    virtual SCODE GiveFeedback(DROPEFFECT effect);
    // Called as the loop starts: takes the button that drops (the one held) and the one that
    // cancels. FALSE stops the drag before it begins.
    virtual BOOL OnBeginDrag(CWnd* window);

    BOOL m_bDragStarted = FALSE;
    DWORD m_dwButtonCancel = MK_RBUTTON;
    DWORD m_dwButtonDrop = MK_LBUTTON;
    CRect m_rectStartDrag; // empty: the drag starts at once
};

// Dropped file lists (CF_HDROP): a DROPFILES header (offset of the names, point, non-client
// flag, wide flag; 20 bytes) followed by zero-terminated names ending with an empty one.
using HDROP = HGLOBAL;
struct DROPFILES {
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
// A new block listing `paths` (8-bit names), dropped at `point`; null when memory is short.
HGLOBAL makeFileDrop(const std::vector<std::string>& paths, POINT point = POINT{0, 0});
// With 0xFFFFFFFF: the number of names; else the length of name `index` and, with `out`, the
// name copied (cut to `size` - 1 characters and terminated). 0 for a malformed list or an
// index past the end.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR out, UINT size);
#define DragQueryFileA DragQueryFile
// Frees the list.
void DragFinish(HDROP drop);

// Files another program (the desktop's file manager) dropped at a screen point: the drop target
// of the deepest window there with one takes them as a dropped-file list (CF_HDROP from another
// process), entered, dragged over and dropped at once. The effect it took;
// DROPEFFECT_NONE when no window there takes drops or the target refused.
DROPEFFECT dropFilesAt(const std::vector<std::string>& paths, POINT screen);
