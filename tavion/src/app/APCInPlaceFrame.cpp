/*
 * Gives the in-place frame its resize bar and drop target once the window exists, then sends
 * timers to the active tool and Escape to the edited item, with default processing for the rest.
 */
#include "tavion/app/APCInPlaceFrame.h"

#include "ole/COleDocument.h"
#include "tavion/model/AToolServices.h"

IMPLEMENT_DYNCREATE(APCInPlaceFrame, COleDocIPFrameWnd)

BEGIN_MESSAGE_MAP(APCInPlaceFrame, COleDocIPFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

int APCInPlaceFrame::OnCreate(LPCREATESTRUCT create)
{
    if (COleDocIPFrameWnd::OnCreate(create) == -1)
        return -1;
    if (!m_wndResizeBar.Create(this, WS_CHILD | WS_VISIBLE, AFX_IDW_RESIZE_BAR))
        return -1;
    m_dropTarget.Register(this);
    return 0;
}

BOOL APCInPlaceFrame::OnCreateControlBars(CFrameWnd*, CFrameWnd*)
{
    return TRUE;
}

void APCInPlaceFrame::OnTimer(UINT_PTR)
{
    AToolServices& tools = AToolServices::get();
    if (ATool* tool = tools.getActiveTool())
        if (tools.toolTimer(tool))
            return;
    Default();
}

void APCInPlaceFrame::OnKeyDown(UINT vk, UINT, UINT)
{
    // Without a site there is nothing to deactivate, and Escape is handled as an ordinary key.
    if (vk == VK_ESCAPE && m_site) {
        m_site->Deactivate();
        return;
    }
    Default();
}
