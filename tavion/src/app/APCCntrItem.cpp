/*
 * Keeps an embedded item's size and place in step with the drawing object that owns it. A change
 * reported by the server enters at OnChange, which repaints and lets updateExtent derive a new
 * size; setRect then writes it into the owner's matrix. In-place editing takes the opposite path,
 * from window pixels through OnChangeItemPosition to the same setRect. The owner's box is the one
 * source of position, so without an owner the geometry methods do nothing.
 */
#include "tavion/app/APCCntrItem.h"

#include "ole/OleServers.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/AOleObject.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ATransaction.h"
#include "vxutil/AArchive.h"
#include "vxutil/AFRegion.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNCREATE(APCCntrItem, COleClientItem)

APCCntrItem::APCCntrItem(AOSDocument* document) : COleClientItem(document) {}

APCCntrItem::~APCCntrItem()
{
    // An object that outlives its item must not keep the pointer. An owner that deletes the item
    // itself clears m_owner first, so this is skipped.
    if (m_owner)
        m_owner->setItem(nullptr);
}

AOSDocument* APCCntrItem::GetDocument() const
{
    return dynamic_cast<AOSDocument*>(m_pDocument);
}

ADocView* APCCntrItem::GetActiveView() const
{
    return dynamic_cast<ADocView*>(GetInPlaceView());
}

// The base part comes first in both directions, followed by flag, scale, width and height; the
// reading order must match the writing order.
void APCCntrItem::Serialize(AArchive& ar)
{
    COleClientItem::Serialize(ar);
    if (ar.IsStoring()) {
        ar << int32_t(m_extentInitialized) << m_scale << int32_t(m_cachedExtent.cx)
           << int32_t(m_cachedExtent.cy);
        return;
    }
    int32_t initialized = 0, cx = 0, cy = 0;
    double scale = 1.0;
    ar >> initialized >> scale >> cx >> cy;
    m_extentInitialized = initialized ? 1 : 0;
    // A scale that is no positive number would make the geometry meaningless.
    m_scale = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    m_cachedExtent = CSize(cx, cy);
}

void APCCntrItem::OnChange(OLE_NOTIFICATION notification, DWORD param)
{
    COleClientItem::OnChange(notification, param);
    if (notification == OLE_CHANGED) {
        // Marks the old area before updateExtent may resize the object.
        invalidateItem();
        updateExtent();
    } else if (notification == OLE_CHANGED_STATE || notification == OLE_CHANGED_ASPECT) {
        invalidateItem();
    }
}

namespace
{

// The view the item is active in takes precedence; the active view stands in when there is none.
ADocView* viewFor(const APCCntrItem* item)
{
    ADocView* view = item->GetActiveView();
    return view ? view : ADocView::GetActiveView();
}

} // namespace

BOOL APCCntrItem::OnGetItemPosition(CRect& position)
{
    // Emptied first, so a FALSE return leaves an empty rectangle.
    position = CRect();
    ADocView* view = viewFor(this);
    if (!m_owner || !view || !view->getScreenInfo())
        return FALSE;
    AFRect box;
    getRect(box);
    ARect pixels;
    view->getScreenInfo()->drawingToScreen(&box, &pixels);
    position = CRect(pixels);
    return TRUE;
}

BOOL APCCntrItem::OnChangeItemPosition(const CRect& position)
{
    if (!COleClientItem::OnChangeItemPosition(position))
        return FALSE;
    ADocView* view = viewFor(this);
    if (!m_owner || !view || !view->getScreenInfo())
        return TRUE;
    const ARect pixels(position.left, position.top, position.right, position.bottom);
    AFRect target;
    view->getScreenInfo()->screenToDrawing(&pixels, &target);
    AFRect box;
    getRect(box);
    // The conversion may swap the sides, while setRect expects a right side beyond the left and a
    // bottom beyond the top.
    const AFRect ordered(std::min(target.left, target.right), std::min(target.top, target.bottom),
                         std::max(target.left, target.right), std::max(target.top, target.bottom));
    // Differences under 0.00001 come from converting to pixels and back; taking them as a move
    // would mark the document modified for nothing.
    if (std::fabs(ordered.left - box.left) < 0.00001 && std::fabs(ordered.top - box.top) < 0.00001 &&
        std::fabs(ordered.right - box.right) < 0.00001 && std::fabs(ordered.bottom - box.bottom) < 0.00001)
        return TRUE;
    // Invalidated before and after the change, so that both the old and the new area are
    // repainted.
    invalidateItem();
    setRect(ordered);
    if (AOSDocument* document = GetDocument())
        document->setModifiedFlag(1);
    invalidateItem();
    // Remembering this extent keeps the next updateExtent from taking it for a change and resizing
    // the object again.
    SIZE extent{};
    if (GetCachedExtent(&extent))
        m_cachedExtent = CSize(extent.cx, extent.cy);
    return TRUE;
}

BOOL APCCntrItem::CanActivate()
{
    // Refuses in-place activation while this document is itself being edited in place inside
    // another container.
    if (AOSDocument* document = GetDocument())
        if (document->IsInPlaceActive())
            return FALSE;
    return COleClientItem::CanActivate();
}

void APCCntrItem::OnActivate()
{
    ADocView* view = ADocView::GetActiveView();
    if (AOSDocument* document = GetDocument()) {
        // Works on a copy because closing an item can change the document's list during the loop.
        const std::vector<COleClientItem*> items = document->m_docItemList;
        // With an active view, just the items in place in that view are closed; without one, every
        // other in-place item is.
        for (COleClientItem* other : items)
            if (other != this && other->IsInPlaceActive() &&
                (!view || other->GetInPlaceView() == static_cast<CWnd*>(view)))
                other->Close(OLECLOSE_SAVEIFDIRTY);
    }
    COleClientItem::OnActivate();
}

void APCCntrItem::OnActivateUI()
{
    COleClientItem::OnActivateUI();
    if (ADocView* view = viewFor(this))
        view->HideGUI(0);
}

void APCCntrItem::OnDeactivateUI(BOOL undoable)
{
    // Looked up before the base call, while the item can still name its in-place view.
    ADocView* view = viewFor(this);
    COleClientItem::OnDeactivateUI(undoable);
    // An inside-out server may stay active without its user interface, so it is hidden explicitly.
    AOleServerInfo info;
    if (AfxOleFindServer(GetClassID(), &info) && (info.miscStatus & OLEMISC_INSIDEOUT))
        DoVerb(OLEIVERB_HIDE, nullptr);
    if (view)
        view->RestoreGUI(0);
}

// Without an owner the caller's rectangle is left untouched.
void APCCntrItem::getRect(AFRect& rect) const
{
    if (m_owner)
        m_owner->getBoundingBox(&rect);
}

void APCCntrItem::setRect(const AFRect& rect)
{
    if (!m_owner)
        return;
    AFRect box;
    m_owner->getBoundingBox(&box);
    const double bw = box.right - box.left, bh = box.bottom - box.top;
    const double rw = rect.right - rect.left, rh = rect.bottom - rect.top;
    // Written as !(bw > 0) so that NaN is refused along with zero and negative sizes; an infinite
    // ratio or an empty target would ruin the matrix for good.
    if (!(bw > 0) || !(bh > 0) || !std::isfinite(rw / bw) || !std::isfinite(rh / bh) || rw == 0 || rh == 0)
        return;
    // Moves the box's centre to the origin, scales, then moves it to the target's centre. From
    // 0,0–1,1 to 2,3–6,5 the scale is 4 by 2, and corner 0,0 goes to -0.5,-0.5, then -2,-1, then
    // 2,3. Applied after the owner's own matrix, so an existing rotation is kept.
    AQuickMatrix m;
    m.translate(-(box.left + box.right) / 2, -(box.top + box.bottom) / 2);
    AQuickMatrix s;
    s.scale(rw / bw, rh / bh);
    m *= s;
    m.translate((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    AQuickMatrix current;
    m_owner->getMatrix(&current);
    current *= m;
    m_owner->setMatrix(&current);
    m_owner->updateBoundingBox();
}

void APCCntrItem::invalidateItem()
{
    if (!m_owner)
        return;
    // Done before the early return, so the owner's number is right even when nothing can be
    // redrawn.
    m_owner->setItemNumber(m_dwItemNumber);
    AOSDocument* document = GetDocument();
    ADatabase* database = m_owner->getDatabase();
    if (!document || !database)
        return;
    AFRect box;
    getRect(box);
    AFRegion region(box);
    // Record and region live on the stack and travel as a pointer, so receivers must be done with
    // them when broadcastMessage returns.
    ATransactionRedraw record{nullptr, database, &region};
    document->broadcastMessage(kChannelRedrawRegion, kMsgRedraw, reinterpret_cast<long>(&record));
}

void APCCntrItem::updateExtent()
{
    SIZE extent{};
    if (!GetCachedExtent(&extent) || (extent.cx == m_cachedExtent.cx && extent.cy == m_cachedExtent.cy))
        return;
    // A side of 0 or less has no scale to fit: such an extent is not taken.
    if (extent.cx <= 0 || extent.cy <= 0)
        return;
    m_cachedExtent = CSize(extent.cx, extent.cy);
    // OLE extents are in hundredths of a millimetre, 2540 to the inch, so these are inches.
    double w = extent.cx / 2540.0, h = extent.cy / 2540.0;
    // The first extent settles the scale. 5080 by 2540 is 2 by 1 inches; the smaller side is
    // raised to 4, giving scale 4 and 8 by 4. On a page 6 wide the factor 0.75 makes it scale 3
    // and 6 by 3. A later extent of 2540 by 2540 then becomes 3 by 3.
    if (!m_extentInitialized) {
        m_extentInitialized = 1;
        const double smaller = std::min(w, h);
        m_scale = 1.0;
        if (smaller < 4.0) {
            m_scale = 4.0 / smaller;
            w *= m_scale;
            h *= m_scale;
        }
        AFPoint page = ADocument::getDefaultPageSize();
        if (ADocView* view = ADocView::GetActiveView())
            if (AOSDocument* document = view->getOSDocument())
                page = document->getPageSize();
        if (w > page.x && page.x > 0) {
            const double f = page.x / w;
            m_scale *= f;
            w = page.x;
            h *= f;
        }
        // Shrinking for the height reduces the width too, so the width limit met above still
        // holds.
        if (h > page.y && page.y > 0) {
            const double f = page.y / h;
            m_scale *= f;
            h = page.y;
            w *= f;
        }
    } else {
        w *= m_scale;
        h *= m_scale;
    }
    // Extent and scale are already stored, so an item without an owner still keeps its fit.
    if (!m_owner)
        return;
    AFRect box;
    getRect(box);
    // While the item is in place its window governs the size, so the box is left alone; otherwise
    // it is resized about its centre.
    if ((std::fabs((box.right - box.left) - w) > 1e-9 || std::fabs((box.bottom - box.top) - h) > 1e-9) &&
        !IsInPlaceActive()) {
        invalidateItem();
        const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        setRect(AFRect(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2));
        invalidateItem();
        if (AOSDocument* document = GetDocument())
            document->setModifiedFlag(1);
    }
}
