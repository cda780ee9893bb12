// The frame of a drawing edited in place inside another container: the framework's in-place frame
// with a resize bar (id 0xE803) and a drop target; every timer goes to the active tool, through
// the tools' failure-guarded entry.
#pragma once

#include "framework/CFrameWnd.h"
#include "framework/CToolBar.h"
#include "ole/COleIPFrameWnd.h"
#include "ui/dragdrop/DragDrop.h"

class COleClientItem;

class APCInPlaceFrame : public COleDocIPFrameWnd
{
    DECLARE_DYNCREATE(APCInPlaceFrame)
    DECLARE_MESSAGE_MAP()
  public:
    APCInPlaceFrame() = default;

    // The in-place frame, then the resize bar (a visible child, id 0xE803) and the drop target;
    // -1 when one of them cannot be made.
    int OnCreate(LPCREATESTRUCT create);
    // The container's frames get no bars of this frame.
    BOOL OnCreateControlBars(CFrameWnd* frame, CFrameWnd* docFrame) override;
    // The active tool's timer, under the tools' failure guard (a tool that throws does not reach
    // the window procedure); a timer the tool does not take runs the default processing.
    void OnTimer(UINT_PTR id);
    // Escape ends the in-place session.
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);

    COleResizeBar& getResizeBar() { return m_wndResizeBar; }
    COleDropTarget& getDropTarget() { return m_dropTarget; }
    // The item the frame is edited for (told by the server object that made it).
    void setSite(COleClientItem* site) { m_site = site; }

  private:
    CToolBar m_wndToolBar; // not created by this frame
    COleResizeBar m_wndResizeBar;
    COleDropTarget m_dropTarget;
    COleClientItem* m_site = nullptr;
};
