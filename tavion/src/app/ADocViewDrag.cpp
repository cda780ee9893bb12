// The document view as a drop target: drags handed to tools, drag images, foreign drops.
#include "tavion/app/ADocView.h"

#include "tavion/app/ADragFeedback.h"
#include "tavion/app/ADragInfo.h"
#include "tavion/app/ADragSource.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/app/APCSrvrItem.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AToolServices.h"
#include "tavion/model/ATransaction.h"
#include "ui/controls/ImageList.h"
#include "ui/window/WinInput.h"
#include "vxutil/AFRegion.h"
#include "vxutil/AObList.h"
#include "vxutil/AStringTable.h"

#include <cmath>
#include <memory>

namespace
{

constexpr unsigned kUndoDelete = 2016;

// Clears the document's in-drag flag however the drag ends.
struct InDragScope {
    AOSDocument* document;
    // The document is used unchecked and must outlive the scope. Copying is barred because a
    // copy's destructor would clear the flag while the drag still runs.
    explicit InDragScope(AOSDocument* d) : document(d) { document->setInDragFlag(1); }
    ~InDragScope() { document->setInDragFlag(0); }
    InDragScope(const InDragScope&) = delete;
    InDragScope& operator=(const InDragScope&) = delete;
};

} // namespace

CImageList* ADocView::getImageList(COleDataObject* data)
{
    return ADragSource::imageListOf(data);
}

// Ends the drag image, if there is one, handing over the cursor saved when it started. With no
// image it only clears the two fields, so it can be called at any time. The image list is dropped
// here, not deleted.
void ADocView::endDragImage()
{
    if (m_dragImageList)
        dragfeedback::endImage(m_dragSavedCursor);
    m_dragImageList = nullptr;
    m_dragLastCursor = nullptr;
}

// Picks the tool for this drag by going through the offered formats in their order. For each
// format the active tool is asked first, then the registered handlers, so an early format with a
// registered handler wins over a later one the active tool could take. What an earlier drag left
// behind is cleared first.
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
        // Null differs from any real cursor handle, so the first drag-over that finds a cursor
        // builds the image with it.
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
    if (!m_dragHandler) // the drop is then turned into objects, unless it came from here
        return m_dragSourceHere ? DROPEFFECT_NONE : DROPEFFECT_MOVE;
    AToolServices::get().toolDragOver(m_dragHandler,
                                      ADragInfo(this, clientToDrawing(point), dragFlags(keyState), data));
    if (m_dragImageList) {
        CPoint screen = point;
        ClientToScreen(&screen);
        dragfeedback::keepCursorHidden();
        // The cursor the tool set for the point goes into the image.
        HCURSOR current = GetCursor();
        // The image is rebuilt only when the cursor has changed; otherwise moving it is enough.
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

// Hands the drop to the tool chosen during the drag or, without one, turns foreign data into
// objects. The image and handler fields are cleared before either runs, so neither is still set
// while the tool works.
BOOL ADocView::OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    endDragImage();
    ATool* handler = m_dragHandler;
    m_dragHandler = nullptr;
    const AFPoint at = clientToDrawing(point);
    if (!handler)
        return !m_dragSourceHere && dropForeign(data, effect, at) ? TRUE : FALSE;
    AToolServices& tools = AToolServices::get();
    ATool* active = tools.getActiveTool();
    bool activated = false;
    // A handler that is not the active tool is started for the drop, unless the active tool is
    // stackable; then it takes the drop without being started. With no active tool it is started
    // too. Only a handler started here is told to end afterwards.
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

int ADocView::dropForeign(COleDataObject* data, DROPEFFECT effect, const AFPoint& point)
{
    if (!data)
        return 0;
    // Inside the drag loop nothing may escape: a drop that cannot be turned into objects is
    // refused.
    try {
        if (data->IsDataAvailable(CF_HDROP)) {
            HGLOBAL list = data->GetGlobalData(CF_HDROP);
            return list ? FileDrop(list, point) : 0; // FileDrop releases the list
        }
        return OleDrop(data, effect, point);
    } catch (...) {
        return 0;
    }
}

// Runs a whole drag out of this view and returns its effect. DoDragDrop comes back only when the
// drag is over, so this view's own OnDragOver and OnDrop may run inside it. Only a move goes on to
// delete the dragged objects.
DROPEFFECT ADocView::doDragDrop(const AFPoint& start)
{
    AOSDocument* document = getOSDocument();
    ADatabase* database = getCurDatabase();
    ASelection* selection = getSelection();
    if (!document || !database || !selection)
        return DROPEFFECT_NONE;
    // What a move takes away is what is dragged: gathered now, as a drop on a view of this process
    // selects what it made there.
    AObList dragged;
    selection->getSelectedChildren(&dragged);
    DROPEFFECT effect = DROPEFFECT_NONE;
    AFRect box;
    {
        InDragScope dragging(document);
        int isClient = 0;
        CCmdTarget* item = prepareOleItem(&isClient, &box);
        if (!item)
            return DROPEFFECT_NONE;
        // A server item is owned here and deleted after the drag; for a client item the pointer
        // stays empty, as that one is not ours to delete.
        std::unique_ptr<APCSrvrItem> server(isClient ? nullptr : static_cast<APCSrvrItem*>(item));
        // The item's rectangle in pixels and where the pointer is in it.
        ARect pixels;
        APoint at;
        if (AScreenInfo* info = getScreenInfo()) {
            info->drawingToScreen(&box, &pixels);
            info->drawingToScreen(&start, &at);
        }
        const CRect rect(pixels.left, pixels.top, pixels.right, pixels.bottom);
        // With the rectangle's left edge at pixel 100 and the pointer at 130, the horizontal
        // offset is 30.
        const POINT offset{at.x - rect.left, at.y - rect.top};
        const DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        // While the flag is set and no tool handles the data, OnDragOver answers none and OnDrop
        // refuses, so the view does not turn its own drag into foreign objects.
        struct SourceScope {
            bool& flag;
            explicit SourceScope(bool& f) : flag(f) { flag = true; }
            ~SourceScope() { flag = false; }
            SourceScope(const SourceScope&) = delete;
            SourceScope& operator=(const SourceScope&) = delete;
        } source(m_dragSourceHere);
        effect = isClient ? static_cast<APCCntrItem*>(item)->DoDragDrop(&rect, offset, FALSE, allowed)
                          : server->DoDragDrop(&rect, offset, FALSE, allowed);
    }
    if (effect != DROPEFFECT_MOVE || dragged.IsEmpty())
        return effect;
    // Moved away: the objects leave their page as one step.
    for (POSITION pos = dragged.GetHeadPosition(); pos;)
        selection->removeSelection(static_cast<const AObject*>(dragged.GetNext(pos)));
    // The objects were deselected before this deletion, so that the selection keeps none that is
    // about to go. An object that no longer has a parent is skipped.
    database->beginTransaction();
    for (POSITION pos = dragged.GetHeadPosition(); pos;) {
        auto* object = static_cast<AObject*>(dragged.GetNext(pos));
        if (AParent* parent = object ? object->getParent() : nullptr)
            parent->onDeleteChild(object, 1);
    }
    database->endTransaction(AStringTable::getString(kUndoDelete).c_str());
    document->broadcastMessage(kChannelObjectsRemoved, kMsgObjectList, reinterpret_cast<long>(&dragged));
    // The box was measured before the drag, while the objects were in place, so it covers the area
    // they leave. The region and the object list are locals, so listeners may use them only during
    // the broadcast.
    AFRegion region(box);
    ATransactionRedraw damage{nullptr, database, &region};
    document->broadcastMessage(kChannelRedrawRegion, kMsgRedraw, reinterpret_cast<long>(&damage));
    return effect;
}
