// The frame a server shows while one of its documents is edited in place inside a container: a
// child window over the item's rectangle in the container's view, with a resize bar along its edge.
#pragma once

#include "framework/CFrameWnd.h"

class COleServerDoc;

// Id of the in-place frame's resize bar.
inline constexpr UINT AFX_IDW_RESIZE_BAR = 0xE803;

// A thin bar along the frame's edge that stands for its resize handles.
class COleResizeBar : public CControlBar
{
    DECLARE_DYNAMIC(COleResizeBar)
  public:
    COleResizeBar() = default;
    // A child of `parent` with the given style and id; FALSE when the window cannot be made.
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_RESIZE_BAR);
};

class COleIPFrameWnd : public CFrameWnd
{
    DECLARE_DYNCREATE(COleIPFrameWnd)
  public:
    COleIPFrameWnd() = default;
    // Makes the frame a child of the container's window over `rect` (the parent's client pixels).
    BOOL CreateInPlace(CWnd* container, const RECT& rect, COleServerDoc* document);
    // The container's own frames get the server's bars here; the frame answers whether it made them.
    virtual BOOL OnCreateControlBars(CFrameWnd* frame, CFrameWnd* docFrame);
    COleServerDoc* GetServerDocument() const { return m_pServerDoc; }

  protected:
    COleServerDoc* m_pServerDoc = nullptr;
};

class COleDocIPFrameWnd : public COleIPFrameWnd
{
    DECLARE_DYNCREATE(COleDocIPFrameWnd)
  public:
    COleDocIPFrameWnd() = default;
};
