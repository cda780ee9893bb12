/*
 * Joins a drawing object to its embedded OLE item through two pointers, one each way, and the
 * item's number. The geometry lives in the object's matrix over the unit square; updateBoundingBox
 * turns that into the cached boxes, and drawing hands the pixel rectangle of the box to the item.
 * Copies clone the item, so two objects do not share one. Loading looks the item up by number in
 * the document's list, and during a paste clones it into the document named by a thread-local
 * target, which PasteTarget scopes set and restore.
 */
#include "tavion/app/AOleObject.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AResult.h"
#include "ui/clipboard/COleData.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cmath>
#include <memory>

VX_IMPLEMENT_PERSISTENT(AOleObject)

namespace
{
const AStringTable s_strings("Tavion.oleObject", {{2060, "Object/OLE"}});
// The document a paste in progress on this thread lands in (null: none named).
thread_local AOSDocument* t_pasteTarget = nullptr;
} // namespace

// Remembers the target of the enclosing scope, which the destructor puts back; scopes must
// therefore end in the reverse order of their creation.
AOleObject::PasteTarget::PasteTarget(AOSDocument* target) : m_previous(t_pasteTarget)
{
    t_pasteTarget = target;
}

AOleObject::PasteTarget::~PasteTarget()
{
    t_pasteTarget = m_previous;
}

namespace
{

// The OLE document that holds a design document (null for another kind).
AOSDocument* oleDocumentOf(ADocument* document)
{
    return dynamic_cast<AOSDocument*>(document);
}

// State 2 is the one vextoSerialize treats as a paste; without an application the state is 0 and
// items are bound directly.
int serializeState()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getSerializeState() : 0;
}

} // namespace

AOleObject::AOleObject(APCCntrItem* item)
{
    if (item) {
        // Must precede setRect below, which does nothing for an item without an owner.
        setItem(item);
        AFRect view(0, 0, 0, 0);
        if (ADocView* active = ADocView::GetActiveView())
            active->getViewRect(&view);
        // Without an active view the rectangle stays empty and the object lands at 0,0. For a
        // visible area from 0,0 to 10,8 the centre is 5,4 and the object covers 5,4 to 6,5.
        const double x = (view.left + view.right) / 2, y = (view.top + view.bottom) / 2;
        // setRect scales from the present box and refuses one without width or height, so the box
        // has to be computed first.
        updateBoundingBox();
        item->setRect(AFRect(x, y, x + 1, y + 1));
        setName(AString(item->GetUserType(USERCLASSTYPE_SHORT).c_str()));
    }
    setObjectFlags(0x4C100u, 0);
}

AOleObject::~AOleObject()
{
    // Both links are cut before Delete: otherwise the item's destructor would call setItem on an
    // object that is already being destroyed.
    if (APCCntrItem* item = std::exchange(m_item, nullptr)) {
        item->setOwner(nullptr);
        item->Delete(); // leaves its document and deletes itself
    }
}

// Changes the links of this object and the new item, nothing more: a former item is neither
// deleted nor told, so a caller replacing one detaches and deletes it first, as deepCopy does. The
// item's own destructor calls this with null, which also resets the number.
void AOleObject::setItem(APCCntrItem* item)
{
    m_item = item;
    if (item) {
        item->setOwner(this);
        m_itemNumber = item->m_dwItemNumber;
    } else {
        m_itemNumber = 0;
    }
}

AOleObject* AOleObject::duplicateSpecial(ADocument* target) const
{
    AOSDocument* document = oleDocumentOf(target);
    if (!m_item || !document)
        return nullptr;
    // The unique_ptr guards the item until it is handed over. When cloning fails it is released
    // and ended through Delete, which also takes it out of its document; letting the unique_ptr
    // free it as well would delete it twice.
    auto item = std::make_unique<APCCntrItem>(document);
    if (!item->CreateCloneFrom(m_item)) {
        item.release()->Delete();
        return nullptr;
    }
    // The fitted state and scale travel with the clone, so its next change of extent is scaled
    // like the source's and not fitted to the page as a first one.
    item->setExtentInitialized(m_item->isExtentInitialized());
    item->setScale(m_item->getScale());
    // The constructor places the object at the centre of the active view and names it after the
    // item's type; the calls that follow replace both with the source's matrix, boxes and name.
    auto* copy = new AOleObject(item.release());
    AQuickMatrix m;
    getMatrix(&m);
    copy->setMatrix(&m);
    copy->setCachedBoxes(cachedBoundingBox(), cachedFrameExtent());
    copy->setName(getName());
    return copy;
}

int AOleObject::deepCopy(const ARoot& source)
{
    if (!ASubDrawing::deepCopy(source))
        return 0;
    const auto* other = dynamic_cast<const AOleObject*>(&source);
    if (!other)
        return 0;
    // A number copied from the source would name the source's item. It stays 0 until setItem takes
    // over the clone's own number.
    m_itemNumber = 0;
    if (!other->m_item)
        return 1;
    auto item = std::make_unique<APCCntrItem>(other->m_item->GetDocument());
    if (!item->CreateCloneFrom(other->m_item)) {
        item.release()->Delete();
        return 0;
    }
    item->setExtentInitialized(other->m_item->isExtentInitialized());
    item->setScale(other->m_item->getScale());
    // The present item goes only after the clone has succeeded, so a failed clone does not cost
    // the object its item. Clearing the owner first keeps the item's destructor from calling back
    // into setItem.
    if (m_item) {
        m_item->setOwner(nullptr);
        m_item->Delete();
    }
    setItem(item.release());
    return 1;
}

int AOleObject::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ASubDrawing::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        AFRect box;
        getBoundingBox(&box);
        ar.Tag(1) << box.left << box.top << box.right << box.bottom;
        // The item's current number wins over the remembered one; an object without an item writes
        // the number it still holds, and tag 2 is left out when that is 0.
        if (m_item)
            m_itemNumber = m_item->m_dwItemNumber;
        if (m_itemNumber)
            ar.Tag(2) << m_itemNumber;
        ar.TagEnd();
        return ok;
    }
    // The stored box is read into a local and dropped; nothing in the loaded object is set from
    // it.
    if (ar.GetTag(1)) {
        AFRect box;
        ar.Tag(1) >> box.left >> box.top >> box.right >> box.bottom;
    }
    uint32_t number = 0;
    if (ar.GetTag(2))
        ar.Tag(2) >> number;
    // The tagged block is closed before the base result is checked, so a failed sub-drawing does
    // not leave it open.
    ar.TagEnd();
    if (!ok)
        return 0;
    // From here the number is 0 unless an item is bound, so a missing item leaves no stale number
    // behind.
    m_itemNumber = 0;
    AOSDocument* document = oleDocumentOf(static_cast<ADocument*>(ar.m_pDocument));
    if (!number || !document)
        return ok;
    APCCntrItem* found = nullptr;
    // The document's items must already be in its list when its objects load; an item read later
    // would not be found here.
    for (COleClientItem* item : document->m_docItemList)
        if (item->m_dwItemNumber == number) {
            found = dynamic_cast<APCCntrItem*>(item);
            break;
        }
    // A damaged file may give two objects one number: the item goes to the first, the other
    // object stays without one (so that deleting either never takes the other's item).
    if (!found || found->getOwner())
        return ok;
    // In a paste the item found belongs to the document being read, so the object gets a clone in
    // the receiving document, with that clone's own number. The target comes from the innermost
    // PasteTarget, else from the active view; with neither, loading fails.
    if (serializeState() == 2) {
        AOSDocument* target = t_pasteTarget;
        if (!target)
            if (ADocView* view = ADocView::GetActiveView())
                target = view->getOSDocument();
        if (!target)
            return 0;
        auto clone = std::make_unique<APCCntrItem>(target);
        if (!clone->CreateCloneFrom(found)) {
            clone.release()->Delete();
            return 0;
        }
        clone->setExtentInitialized(found->isExtentInitialized());
        clone->setScale(found->getScale());
        setItem(clone.release());
        return ok;
    }
    setItem(found);
    return ok;
}

int AOleObject::hitTest(const AFPoint& point, unsigned, double tolerance)
{
    if (getObjectFlags(OF_HIDDEN))
        return 0;
    AFRect box;
    getBoundingBox(&box);
    const double left = std::min(box.left, box.right) - tolerance,
                 right = std::max(box.left, box.right) + tolerance;
    const double top = std::min(box.top, box.bottom) - tolerance,
                 bottom = std::max(box.top, box.bottom) + tolerance;
    // The box itself is tested, whatever the picture shows there. Left and top edges count, right
    // and bottom do not: a box from 0 to 10 with tolerance 2 is hit from -2 up to, but not
    // including, 12.
    const int hit = point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    if (hit)
        releaseFinalResult();
    return hit;
}

int AOleObject::hitTest(const AFRect& rect, unsigned flags, double)
{
    if (getObjectFlags(OF_HIDDEN))
        return 0;
    AFRect box;
    getBoundingBox(&box);
    const double bl = std::min(box.left, box.right), br = std::max(box.left, box.right);
    const double bt = std::min(box.top, box.bottom), bb = std::max(box.top, box.bottom);
    const double rl = std::min(rect.left, rect.right), rr = std::max(rect.left, rect.right);
    const double rt = std::min(rect.top, rect.bottom), rb = std::max(rect.top, rect.bottom);
    // Closed comparisons, so touching edges overlap: a box from 0 to 10 meets a rectangle from 10
    // to 20.
    const bool overlap = bl <= rr && rl <= br && bt <= rb && rt <= bb;
    // Flag 16 asks for plain overlap and returns before the final result is released.
    if (flags & 16)
        return overlap ? 1 : 0;
    int hit = 0;
    // Flag 1 without flag 2 demands that the box lie wholly inside the rectangle; other
    // combinations accept overlap.
    if ((flags & 1) && !(flags & 2))
        hit = bl >= rl && br <= rr && bt >= rt && bb <= rb;
    else
        hit = overlap;
    if (hit)
        releaseFinalResult();
    return hit;
}

int AOleObject::draw(ADevice* device, ADrawInfo* info)
{
    if (getObjectFlags(OF_HIDDEN) || !m_item || !device)
        return 1;
    AQuickMatrix* m = info ? info->getMatrix() : nullptr;
    // The item can fill only an upright rectangle. The angle is also non-zero for a horizontal
    // flip: with a = -1 and b = 0 it is pi, so mirrored contexts take the raster path too.
    if (m && std::atan2(m->b, m->a) != 0.0)
        return AObject::draw(device, info);
    AFRect box;
    if (!getBoundingBox(&box, m))
        return 1;
    const AScreenInfo* screen = device->ScreenInfo();
    CDC* dc = device->GetDC();
    if (!screen || !dc)
        return 1;
    // Rounds to the nearest pixel with halves going up, also below zero: 2.5 becomes 3 and -2.5
    // becomes -2.
    auto px = [&](double x) {
        return int(std::floor(x * screen->getScaleX() + screen->getPixelOffsetX() + 0.5));
    };
    auto py = [&](double y) {
        return int(std::floor(y * screen->getScaleY() + screen->getPixelOffsetY() + 0.5));
    };
    const int x0 = px(box.left), x1 = px(box.right), y0 = py(box.top), y1 = py(box.bottom);
    // Sorted because a negative screen scale would otherwise give a rectangle with its sides
    // swapped.
    const CRect rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    m_item->Draw(dc, rect);
    return 1;
}

void AOleObject::getShapeImage(uint16_t& image, uint16_t& mask)
{
    setObjectCaps(OC_SHAPE_IMAGE, 0);
    image = 1019;
    mask = 1020;
}

AResult* AOleObject::getNewResult()
{
    AObject* raster = rasterize(72.0, 0, 0);
    if (!raster)
        return nullptr;
    auto* result = new AResult(this, 1);
    result->AddTail(raster);
    return result;
}

int AOleObject::move(double dx, double dy)
{
    const int r = ASubDrawing::move(dx, dy);
    // An item being edited in place has a window of its own, which has to follow. Its position is
    // derived from this object's box, so the base class must have moved the object first.
    if (r && m_item && m_item->IsInPlaceActive())
        m_item->SetItemRects();
    return r;
}

int AOleObject::scale(const AFPoint& centre, double sx, double sy)
{
    const int r = ASubDrawing::scale(centre, sx, sy);
    if (r && m_item && m_item->IsInPlaceActive())
        m_item->SetItemRects();
    return r;
}

void AOleObject::updateBoundingBox()
{
    AQuickMatrix m;
    getMatrix(&m);
    // All four corners are needed because a rotation can make any of them the outermost. With a
    // scale of 3 by 2 and a shift of 5,4 they are 5,4, 5,6, 8,6 and 8,4, giving the box 5,4 to
    // 8,6.
    const AFPoint corners[4] = {m.transform(AFPoint(0, 0)), m.transform(AFPoint(0, 1)),
                                m.transform(AFPoint(1, 1)), m.transform(AFPoint(1, 0))};
    AFRect box(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
    for (const AFPoint& p : corners) {
        box.left = std::min(box.left, p.x);
        box.right = std::max(box.right, p.x);
        box.top = std::min(box.top, p.y);
        box.bottom = std::max(box.bottom, p.y);
    }
    setCachedBoxes(box, box);
    setObjectFlags(OF_BBOX_VALID, 1);
}

int AOleObject::canConvert()
{
    COleDataObject data;
    if (!m_item || !m_item->GetIDataObject(&data))
        return 0;
    return AImportFilter::isClipFilterAvailable(data);
}

// Makes a new object and leaves this one and its item as they are; putting the result in its place
// is up to the caller.
AObject* AOleObject::convert()
{
    COleDataObject data;
    if (!m_item || !m_item->GetIDataObject(&data))
        return nullptr;
    AFRect box;
    getBoundingBox(&box);
    const AFPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    return AImportFilter::importClip(data, centre, getDocument(), nullptr);
}
