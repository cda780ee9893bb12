// The document view as a drop target: drags handed to tools, drag images, foreign drops.
#include "tavion/app/ADocView.h"

#include "tavion/app/ADragFeedback.h"
#include "tavion/app/ADragInfo.h"
#include "tavion/app/ADragSource.h"
#include "tavion/model/AToolServices.h"
#include "ui/controls/ImageList.h"
#include "ui/window/WinInput.h"

CImageList* ADocView::getImageList(COleDataObject* data)
{
    return ADragSource::imageListOf(data);
}

void ADocView::endDragImage()
{
    if (m_dragImageList)
        dragfeedback::endImage(m_dragSavedCursor);
    m_dragImageList = nullptr;
    m_dragLastCursor = nullptr;
}

DROPEFFECT ADocView::OnDragEnter(COleDataObject* data, DWORD, CPoint)
{
    endDragImage();
    m_dragHandler = nullptr;
    if (!data)
        return DROPEFFECT_NONE;
    AToolServices& tools = AToolServices::get();
    ATool* active = tools.getActiveTool();
    FORMATETC offered{};
    data->BeginEnumFormats();
    while (!m_dragHandler && data->GetNextFormat(&offered)) {
        if (active && tools.toolCanHandleDrag(active, offered.cfFormat))
            m_dragHandler = active;
        else
            m_dragHandler = tools.getDragHandler(offered.cfFormat);
    }
    if (!m_dragHandler)
        return DROPEFFECT_NONE;
    // Without a drag image the entry is answered "none", but the handler stays chosen: the
    // following drag-over calls answer a move.
    if (!data->IsDataAvailable(ADragSource::getDragImageFormat()))
        return DROPEFFECT_NONE;
    m_dragImageList = getImageList(data);
    tools.setToolDragging(m_dragHandler, 1);
    if (m_dragImageList) {
        m_dragSavedCursor = dragfeedback::hideCursor();
        m_dragLastCursor = nullptr;
    }
    return DROPEFFECT_MOVE;
}

DROPEFFECT ADocView::OnDragScroll(DWORD, CPoint)
{
    SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
    return DROPEFFECT_SCROLL;
}

DROPEFFECT ADocView::OnDragOver(COleDataObject* data, DWORD keyState, CPoint point)
{
    if (!m_dragHandler)
        return DROPEFFECT_MOVE; // the drop is then turned into objects
    AToolServices::get().toolDragOver(m_dragHandler,
                                      ADragInfo(this, clientToDrawing(point), dragFlags(keyState), data));
    if (m_dragImageList) {
        CPoint screen = point;
        ClientToScreen(&screen);
        dragfeedback::keepCursorHidden();
        // The cursor the tool set for the point goes into the image.
        HCURSOR current = GetCursor();
        if (current != m_dragLastCursor) {
            dragfeedback::restartImage(m_dragImageList, current, CPoint(8, 15), screen);
            m_dragLastCursor = current;
        }
        dragfeedback::moveImage(screen);
    }
    return DROPEFFECT_MOVE;
}

void ADocView::OnDragLeave()
{
    endDragImage();
    if (m_dragHandler)
        AToolServices::get().setToolDragging(m_dragHandler, 0);
    m_dragHandler = nullptr;
    CScrollView::OnDragLeave();
}

BOOL ADocView::OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    endDragImage();
    ATool* handler = m_dragHandler;
    m_dragHandler = nullptr;
    const AFPoint at = clientToDrawing(point);
    if (!handler)
        return dropForeign(data, effect, at) ? TRUE : FALSE;
    AToolServices& tools = AToolServices::get();
    ATool* active = tools.getActiveTool();
    bool activated = false;
    if (handler != active && !(active && tools.isToolStackable(active))) {
        tools.setToolDragging(handler, 1);
        tools.onToolCommand(handler, nullptr, nullptr);
        activated = true;
    }
    const int result = tools.toolDrop(handler, ADragInfo(this, at, 0, data));
    if (activated)
        tools.toolNotifyEnd(handler);
    tools.setToolDragging(handler, 0);
    return result ? TRUE : FALSE;
}

int ADocView::dropForeign(COleDataObject*, DROPEFFECT, const AFPoint&)
{
    return 0;
}
