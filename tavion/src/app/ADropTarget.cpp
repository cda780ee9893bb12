#include "tavion/app/ADropTarget.h"

#include "framework/CDialog.h"
#include "tavion/app/ADragFeedback.h"
#include "tavion/app/ADragSource.h"
#include "tavion/model/AReferItem.h"
#include "ui/controls/ImageList.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinIcon.h"
#include "vxutil/AObList.h"

// ---------------------------------------------------------------- the drop manager

ADragDropMgr::~ADragDropMgr()
{
    // A widget destroyed under a drag gives the cursor back.
    endImage();
}

unsigned ADragDropMgr::formatOfBit(uint16_t bit)
{
    switch (bit) {
    case eColor:
        return AReferItem::kColorDragTag;
    case ePen:
        return AReferItem::kPenDragTag;
    case eGradient:
        return AReferItem::kGradientDragTag;
    case ePattern:
        return AReferItem::kPatternDragTag;
    case eLayer:
        return AReferItem::kLayerDragTag;
    default:
        return 0;
    }
}

void ADragDropMgr::endImage()
{
    if (m_imageList)
        dragfeedback::endImage(m_savedCursor);
    m_imageList = nullptr;
    m_lastCursor = nullptr;
}

DROPEFFECT ADragDropMgr::OnDragEnter(CWnd*, COleDataObject* data, DWORD, CPoint)
{
    endImage();
    m_accepted = false;
    m_acceptedFormat = 0;
    if (!data)
        return DROPEFFECT_NONE;
    FORMATETC offered{};
    data->BeginEnumFormats();
    while (!m_accepted && data->GetNextFormat(&offered))
        for (uint16_t bit = eColor; bit <= eLayer; bit = static_cast<uint16_t>(bit << 1))
            if ((m_formats & bit) && formatOfBit(bit) == offered.cfFormat) {
                m_acceptedFormat = offered.cfFormat;
                m_accepted = true;
                break;
            }
    if (!m_accepted)
        return DROPEFFECT_NONE;
    // Without a drag image the entry is answered "none", but the format stays accepted: the
    // following drag-over and drop calls take the drag.
    if (!data->IsDataAvailable(ADragSource::getDragImageFormat()))
        return DROPEFFECT_NONE;
    m_imageList = ADragSource::imageListOf(data);
    if (!m_imageList)
        return DROPEFFECT_MOVE;
    m_savedCursor = dragfeedback::hideCursor();
    m_lastCursor = nullptr;
    return DROPEFFECT_MOVE;
}

DROPEFFECT ADragDropMgr::OnDragOver(CWnd* window, COleDataObject*, DWORD keyState, CPoint point)
{
    if (!m_accepted)
        return DROPEFFECT_NONE;
    int id = m_target ? m_target->getDragCursorID(keyState, point) : 0;
    if (id < 1)
        id = kRefusedCursor;
    if (m_imageList) {
        CPoint screen = point;
        if (window)
            window->ClientToScreen(&screen);
        dragfeedback::keepCursorHidden();
        HCURSOR cursor = AfxLoadCursorResource(static_cast<UINT>(id));
        if (cursor != m_lastCursor) {
            // The image's hot spot follows the cursor's own (the cursor is merged at half size
            // steps from the image's corner); a cursor without one keeps the standard (8, 15).
            CPoint hotspot(8, 15);
            AIconImage image;
            if (cursor && vxGetIconImage(cursor, &image) && (image.hotspot.x != 0 || image.hotspot.y != 0))
                hotspot = CPoint(image.hotspot.x / 2 + 6, image.hotspot.y / 2);
            dragfeedback::restartImage(m_imageList, cursor, hotspot, screen);
            m_lastCursor = cursor;
        }
        dragfeedback::moveImage(screen);
        CImageList::DragShowNolock(FALSE);
    }
    if (m_target)
        m_target->onDragOver(point);
    if (m_imageList)
        CImageList::DragShowNolock(TRUE);
    return DROPEFFECT_MOVE;
}

void ADragDropMgr::OnDragLeave(CWnd* window)
{
    if (m_accepted)
        endImage();
    m_accepted = false;
    COleDropTarget::OnDragLeave(window);
}

BOOL ADragDropMgr::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint point)
{
    if (!m_accepted)
        return FALSE;
    endImage();
    m_accepted = false;
    AObList* items = getGlobalData(data, m_acceptedFormat);
    if (!items || !m_target)
        return TRUE; // taken, and nothing to do: a payload that names no list
    if (items->GetCount() == 1) {
        // One item, or the "none" entry (null); anything else is no shared item.
        ARoot* head = items->GetHead();
        auto* item = dynamic_cast<AReferItem*>(head);
        if (item || !head)
            m_target->updateTarget(item, point);
    } else if (items->GetCount() > 1)
        m_target->updateTarget(items, point);
    return TRUE;
}

AObList* ADragDropMgr::getGlobalData(COleDataObject* data, unsigned format)
{
    return ADragSource::itemsOf(data, format);
}

// ---------------------------------------------------------------- the widget's side

ADropTarget::ADropTarget(uint16_t formats) : m_dragDropMgr(std::make_unique<ADragDropMgr>(this, formats)) {}

ADropTarget::~ADropTarget() = default;

void ADropTarget::updateTarget(AObList*, const CPoint&) {}

void ADropTarget::updateTarget(AReferItem*, const CPoint&) {}

void ADropTarget::onDragOver(const CPoint&) {}

int ADropTarget::registerWnd(CWnd* window)
{
    return m_dragDropMgr->Register(window) ? 1 : 0;
}
