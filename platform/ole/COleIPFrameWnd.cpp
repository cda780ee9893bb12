/*
 * Creates the in-place frame as a visible child of the container's window, and its resize bar at 4
 * by 4.
 */
#include "ole/COleIPFrameWnd.h"

#include "ole/COleDocument.h"

IMPLEMENT_DYNAMIC(COleResizeBar, CControlBar)
IMPLEMENT_DYNCREATE(COleIPFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(COleDocIPFrameWnd, COleIPFrameWnd)

BOOL COleResizeBar::Create(CWnd* parent, DWORD style, UINT id)
{
    return CreateBar(parent, style, id, SIZE{4, 4});
}

BOOL COleIPFrameWnd::CreateInPlace(CWnd* container, const RECT& rect, COleServerDoc* document)
{
    // The document is stored before the container check, so it stays set even when FALSE is
    // returned.
    m_pServerDoc = document;
    if (!container || !container->m_hWnd)
        return FALSE;
    return Create(windowClass(), "in place", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, container);
}

BOOL COleIPFrameWnd::OnCreateControlBars(CFrameWnd*, CFrameWnd*)
{
    return FALSE;
}
