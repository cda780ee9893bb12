/*
 * Keeps a list of child objects and answers for them as one: hits, boxes, pens, fills, results and
 * drawing are worked out from the children on demand. Grouping and ungrouping first build a list
 * of position records, then let group or ungroup do the moves, and hand the same list to an undo
 * operation when recording is on. The moves clear the box-valid flag, which updateBoundingBox sets
 * again. Head-to-tail order is drawing order, so searches for the topmost object run from the
 * tail. Several answers depend on whether the object is exactly an AGroup or of a derived class.
 */
#include "tavion/model/AGroup.h"

#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AStringIds.h"
#include "tavion/model/AUROP_MakeGroup.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <cfloat>
#include <memory>
#include <vector>

VX_IMPLEMENT_PERSISTENT(AGroup)

namespace
{
const AStringTable s_groupStrings("Tavion.group", {{IDS_UNDO_GROUP, "Object/Group"},
                                                   {IDS_GROUP_DESCRIPTION, "%s (%d Objects)"}});

// Inside the box grown by tolerance: low edges inclusive, high edges exclusive.
bool insideGrown(const AFRect& box, const AFPoint& p, double tolerance)
{
    return p.x >= box.left - tolerance && p.x < box.right + tolerance && p.y >= box.top - tolerance &&
           p.y < box.bottom + tolerance;
}
// Inserts before the child now at index, or at the tail when there is none.
void insertAt(AParent* parent, AObject* object, int index)
{
    AObject* anchor = parent->getObjectAt(index);
    parent->insertChild(object, anchor, anchor ? 1 : 0);
}
} // namespace

AGroup::AGroup()
{
    setObjectCaps(OC_OBSCURES_CHILDREN, 0);
    setDefaultName(1);
    setObjectCaps(OC_SHAPE_IMAGE | OC_KEEP_RESULT, 0);
}

AGroup::~AGroup() = default;

// ---------------------------------------------------------------- position-list moves

void AGroup::group(const APtrList* positions)
{
    if (!positions || positions->IsEmpty())
        return;
    // The tail record stands for the group itself and the records before it for the children, so
    // the walk below starts one before the tail.
    auto* last = static_cast<ITEM_POSITION*>(positions->GetTail());
    auto* g = static_cast<AGroup*>(last->object);
    g->removeAllChildren(nullptr);
    POSITION p = positions->GetTailPosition();
    positions->GetPrev(p);
    while (p) {
        auto* rec = static_cast<ITEM_POSITION*>(positions->GetPrev(p));
        deleteChild(rec->object, 0);
        // Going backwards and inserting at the head keeps the order: for A, B, C the group
        // receives C, then B, then A, and ends up as A, B, C.
        g->insertChild(rec->object, nullptr, 1);
    }
    // The index in the group's record counts the container without the moved children, so this
    // insertion must come after they have all been taken out.
    insertAt(this, g, last->index);
    g->m_flags &= ~OF_BBOX_VALID;
    g->invalidateResult();
    m_flags &= ~OF_BBOX_VALID;
}

void AGroup::ungroup(APtrList* positions)
{
    if (!positions || positions->IsEmpty())
        return;
    // The group's record is taken off so that the loop sees children only, and is put back at the
    // end because the undo operation uses the same list again.
    auto* last = static_cast<ITEM_POSITION*>(positions->RemoveTail());
    auto* g = static_cast<AGroup*>(last->object);
    // The children leave the group before they enter this container, so none is listed in both.
    // The group is unlinked but stays alive, as its record still points to it.
    g->removeAllChildren(nullptr);
    deleteChild(g, 0);
    for (POSITION p = positions->GetHeadPosition(); p;) {
        auto* rec = static_cast<ITEM_POSITION*>(positions->GetNext(p));
        // Ascending order makes each index right at the moment it is used. Children from 2, 4 and
        // 5 return to a container that holds the old 0, 1, 3 and 6: the first goes in at 2, which
        // moves the old 3 back to 3, and then 4 and 5 fit as well.
        insertAt(this, rec->object, rec->index);
    }
    positions->AddTail(last);
    m_flags &= ~OF_BBOX_VALID;
}

// ---------------------------------------------------------------- structural edits

int AGroup::makeGroup(const AObList* objects, AGroup* g)
{
    if (!objects || objects->IsEmpty() || !g || isLocked())
        return 0;
    // The group must be new: one already in a container would be listed twice, and children it
    // holds would be dropped by the move.
    if (g->getParent() || g->getResultParent() || g->getChildCount() != 0 || g == this)
        return 0;
    // Every object is checked before the first one moves, so a locked, ownerless or foreign entry
    // refuses the call with nothing changed.
    for (POSITION pos = objects->GetHeadPosition(); pos;) {
        auto* object = dynamic_cast<AObject*>(objects->GetNext(pos));
        if (!object || object == g || object->isLocked() || !object->getParent())
            return 0;
    }
    if (!verifyChildren(objects, 1)) {
        // Objects of other owners are gathered here first, in list order, so that the positions
        // below are positions in this container.
        for (POSITION pos = objects->GetHeadPosition(); pos;) {
            auto* object = static_cast<AObject*>(objects->GetNext(pos));
            AParent* owner = object->getParent();
            if (owner == this)
                continue;
            if (!owner || !owner->onOrderChildEx(object, -1, this))
                return 0;
        }
        // The indices below have meaning only if all objects are now children of this container,
        // so this is checked again after the gathering.
        if (!verifyChildren(objects, 1))
            return 0;
    }
    // The flag decides who ends up with the position list: the undo operation when recording,
    // otherwise this method, which frees it.
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    auto* positions = new APtrList();
    getObjPosList(positions, objects, -1);
    auto* last = static_cast<ITEM_POSITION*>(positions->GetTail());
    ITEM_POSITION* rec = getNewItem();
    rec->object = g;
    // The group takes the place of its topmost child, counted after the children are gone. For
    // children at 2, 4 and 5 this is 5 - 3 + 1 = 3: the old 0, 1 and 3 stay below the group and
    // the old 6 above it.
    rec->index = last->index - objects->GetCount() + 1;
    positions->AddTail(rec);
    group(positions);
    AUndoRedoOp* op = nullptr;
    if (recording)
        op = new AUROP_MakeGroup(this, 1, positions);
    else {
        // Without recording nothing will replay the moves, so the records are released first and
        // then the list that held them.
        releaseObjPosList(positions);
        delete positions;
    }
    for (POSITION pos = objects->GetHeadPosition(); pos;) {
        auto* object = static_cast<AObject*>(objects->GetNext(pos));
        object->reportChange_DrawArea();
        reportChange(object, 1);
    }
    reportChange(g, 0);
    // The operation is reported last, after the moves and the changes of the single objects; op is
    // null when nothing is recorded.
    reportChange(op, 1);
    return 1;
}

AGroup* AGroup::onMakeGroup(const AObList* objects)
{
    if (isLocked())
        return nullptr;
    if (objects) {
        for (POSITION pos = objects->GetHeadPosition(); pos;) {
            auto* object = dynamic_cast<AObject*>(objects->GetNext(pos));
            if (!object || object->isLocked())
                return nullptr;
        }
    }
    auto* g = new AGroup();
    int ok;
    // A null or empty list is not an error: it yields an empty group inserted through
    // onInsertChild. Only a non-empty list goes through makeGroup, which requires the group to be
    // new and without children.
    if (objects && !objects->IsEmpty())
        ok = makeGroup(objects, g);
    else
        ok = onInsertChild(g, nullptr, 0, 1);
    if (!ok) {
        delete g;
        return nullptr;
    }
    return g;
}

int AGroup::onUngroup(AGroup* g)
{
    if (isLocked() || !g || !verifyChild(g) || g->isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    const int index = getObjectIndex(g);
    auto* positions = new APtrList();
    // The children have no positions in this container yet, so they are counted from the group's
    // own slot. As ungroup unlinks the group first, three children of a group at 3 go in at 3, 4
    // and 5.
    getObjPosList(positions, &g->getChildrenList(), index);
    ITEM_POSITION* rec = getNewItem();
    rec->object = g;
    rec->index = index;
    positions->AddTail(rec);
    if (recording) {
        reportChange(g, 1);
        // This loop must run before ungroup, which empties the child list it walks.
        for (POSITION pos = g->getChildrenList().GetHeadPosition(); pos;) {
            auto* child = static_cast<AObject*>(g->getChildrenList().GetNext(pos));
            child->reportChange_DrawArea();
            reportChange(child, 0);
        }
    }
    ungroup(positions);
    onNotifyChildChangeAttribute(g);
    if (!recording) {
        releaseObjPosList(positions);
        delete positions;
        // Without recording the group is destroyed here, so callers must not use the pointer after
        // a successful call. With recording it has to live on, because the list given to the undo
        // operation refers to it.
        delete g;
    } else {
        reportChange(new AUROP_MakeGroup(this, 0, positions), 1);
    }
    return 1;
}

AComposite* AGroup::onMakeComposite(const AObList* objects)
{
    if (isLocked())
        return nullptr;
    if (objects) {
        for (POSITION pos = objects->GetHeadPosition(); pos;) {
            auto* object = dynamic_cast<AObject*>(objects->GetNext(pos));
            if (!object || object->isLocked())
                return nullptr;
        }
    }
    auto* compound = new AComposite();
    // The compound does the combining itself and is given this container as its destination; when
    // it refuses, the new object is deleted here and the caller gets null.
    if (!compound->onCombine(objects, this)) {
        delete compound;
        return nullptr;
    }
    return compound;
}

int AGroup::onReleaseComposite(AComposite* compound)
{
    if (isLocked())
        return 0;
    // A successful onUngroup may have deleted the compound, so only this container is touched
    // afterwards.
    const int r = onUngroup(compound);
    if (r)
        reportChange_DrawArea();
    return r;
}

// ---------------------------------------------------------------- group forms

void AGroup::getPenAttr(ALogPen& out) const
{
    const AObList& children = getChildrenList();
    if (children.IsEmpty()) {
        out.width = DBL_MAX;
        out.colorItem = nullptr;
        out.miterLimit = FLT_MAX;
        out.style = -1;
        out.cap = -1;
        out.join = -1;
        out.matrix = AQuickMatrix();
        out.scaleWithObject = 1;
        return;
    }
    POSITION pos = children.GetHeadPosition();
    static_cast<AObject*>(children.GetNext(pos))->getPenAttr(out);
    while (pos) {
        // The mixed markers hold once set: widths 0.01, 0.02, 0.01 turn DBL_MAX at the second
        // child, and the third differs from DBL_MAX, so it stays. A nested group that already
        // reports mixed makes the whole field mixed too. The matrix and scaleWithObject are not
        // compared and stay those of the first child.
        ALogPen other;
        static_cast<AObject*>(children.GetNext(pos))->getPenAttr(other);
        if (other.width != out.width)
            out.width = DBL_MAX;
        if (other.miterLimit != out.miterLimit)
            out.miterLimit = FLT_MAX;
        if (other.style != out.style)
            out.style = -1;
        if (other.cap != out.cap)
            out.cap = -1;
        if (other.join != out.join)
            out.join = -1;
        if (!out.colorItem || !other.colorItem || !out.colorItem->equal(*other.colorItem))
            out.colorItem = nullptr;
    }
}

ABrush* AGroup::getBrushAttr() const
{
    // The test is on the exact class name, so a class derived from AGroup takes the single-object
    // answer even though it has children.
    if (getClassName() != "AGroup")
        return AObject::getBrushAttr();
    const AObList& children = getChildrenList();
    if (children.IsEmpty())
        return nullptr;
    POSITION pos = children.GetHeadPosition();
    ABrush* first = static_cast<AObject*>(children.GetNext(pos))->getBrushAttr();
    if (!first)
        return nullptr;
    while (pos) {
        ABrush* other = static_cast<AObject*>(children.GetNext(pos))->getBrushAttr();
        if (!other)
            return nullptr;
        ABrushItem* a = first->BrushItem();
        ABrushItem* b = other->BrushItem();
        // The same item, or no item on both sides, counts as equal without calling equal; an item
        // on one side only counts as different.
        if (a != b && (!a || !b || !a->equal(*b)))
            return nullptr;
    }
    return first;
}

int AGroup::getStroke(AObList& out, int unused1, int unused2)
{
    if (getClassName() != "AGroup")
        return AObject::getStroke(out, unused1, unused2);
    return AParent::getStroke(out, unused1, unused2);
}

AResult* AGroup::getNewResult()
{
    if (getChildCount() == 0)
        return nullptr;
    const bool keeps = getObjectCaps(OC_KEEP_RESULT) != 0;
    auto* result = new AResult(this, keeps ? 1 : 0);
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        // Set before the child is asked, so that releaseFinalResult knows this group has requested
        // results from its children and has to release them.
        m_childResultsHeld = 1;
        AResult* childResult = child->getFinalResult(1);
        if (!childResult)
            continue;
        // Without the keep capability the entries still belong to the children's results. They are
        // only listed here, and the result is created with 0 so that it does not own them.
        if (!keeps) {
            for (POSITION p = childResult->GetHeadPosition(); p;)
                result->AddTail(childResult->GetNext(p));
            continue;
        }
        // A kept result must not share the children's objects: it takes copies, moved out of a
        // copy of the child's result that is then destroyed empty.
        std::unique_ptr<ARoot> copy(childResult->duplicate());
        auto* copied = dynamic_cast<AResult*>(copy.get());
        if (!copied)
            continue;
        // Each entry is taken out of the copy as it is added, so destroying the copy cannot
        // destroy objects that the group's result now owns.
        while (!copied->IsEmpty())
            result->AddTail(copied->RemoveHead());
    }
    result->updateBoundingBox();
    return result;
}

void AGroup::releaseFinalResult()
{
    // Children are released only if getNewResult asked them for results, and the flag is cleared
    // so that a second call does not release them again.
    if (m_childResultsHeld) {
        for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
            static_cast<AObject*>(getChildrenList().GetNext(pos))->releaseFinalResult();
        m_childResultsHeld = 0;
    }
    AParent::releaseFinalResult();
}

uint32_t AGroup::getObjectCaps(uint32_t mask) const
{
    // These three describe the group itself and are recognised only when asked for one at a time.
    // Any other mask is a question to the children: one child that lacks it makes the answer 0,
    // and an empty group answers with the full mask.
    if (mask == OC_KEEP_RESULT || mask == OC_OBSCURES_CHILDREN || mask == OC_SHAPE_IMAGE)
        return AParent::getObjectCaps(mask);
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (!static_cast<AObject*>(getChildrenList().GetNext(pos))->getObjectCaps(mask))
            return 0;
    return mask;
}

template <class F> int AGroup::changeChildren(F&& change)
{
    int result = 1;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        // The bit is saved and put back, not simply set, so a child that had it cleared stays that
        // way. While it is off the child does not notify this group, and the caller sends its own
        // parent one notice for the whole change.
        const int notify = child->getObjectFlags(OF_NOTIFY_PARENT) != 0;
        child->setObjectFlags(OF_NOTIFY_PARENT, 0);
        result = change(child);
        child->setObjectFlags(OF_NOTIFY_PARENT, notify);
        if (!result)
            break;
    }
    return result;
}

int AGroup::onChangePen(APen* pen, const AFPoint* point)
{
    if (isLocked())
        return 0;
    const int result = changeChildren([&](AObject* child) { return child->onChangePen(pen, point); });
    // A cached result is given the new pen in place, so it need not be rebuilt. The parent is
    // notified even if a child failed, since children before it may already have changed.
    if (AResult* cached = cachedResult())
        cached->onChangePen(pen);
    if (AParent* parent = notifyParent())
        parent->onNotifyChildPen(this, pen);
    return result;
}

int AGroup::onChangePenIndirect(const ALogPen* logPen, const AFPoint* point)
{
    if (isLocked())
        return 0;
    const int result =
        changeChildren([&](AObject* child) { return child->onChangePenIndirect(logPen, point); });
    // Here the cached result is dropped and built anew when next needed, unlike in onChangePen.
    // There is no APen to pass on, so the parent receives null.
    invalidateResult();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildPen(this, nullptr);
    return result;
}

int AGroup::onChangeBrush(const ABrush* brush, const AFPoint* point)
{
    if (isLocked())
        return 0;
    const int result = changeChildren([&](AObject* child) {
        const int r = child->onChangeBrush(brush, point);
        // The fill is looked up again after the change because the child may now hold a different
        // brush from before.
        if (ABrush* now = child->getBrush())
            now->AssociateBrush();
        return r;
    });
    if (AResult* cached = cachedResult())
        cached->onChangeBrush(brush);
    if (AParent* parent = notifyParent())
        parent->onNotifyChildBrush(this, brush);
    return result;
}

void AGroup::updateBoundingBox()
{
    // Two unions are built side by side, one of the bounding boxes and one of the frame extents. A
    // child that reports no box or no frame adds nothing to that union.
    AFRect bbox, frame;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        AFRect b, f;
        if (child->getBoundingBox(&b))
            bbox.unionRect(b);
        if (child->getFrameExtent(&f))
            frame.unionRect(f);
    }
    setCachedBoxes(bbox, frame);
    // Set only after both boxes are stored; group and ungroup clear this bit so that the boxes are
    // computed again after a move.
    m_flags |= OF_BBOX_VALID;
}

int AGroup::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    if (m_flags & OF_HIDDEN)
        return 0;
    if (flags & HT_BOX_ONLY) {
        AFRect box;
        getBoundingBox(&box);
        return insideGrown(box, point, tolerance) ? 1 : 0;
    }
    // The tail is drawn last and so lies on top; starting there lets the topmost child answer
    // first.
    for (POSITION pos = getChildrenList().GetTailPosition(); pos;)
        if (static_cast<AObject*>(getChildrenList().GetPrev(pos))->hitTest(point, flags, tolerance))
            return 1;
    return 0;
}

int AGroup::hitTest(const AFRect& rect, unsigned flags, double tolerance)
{
    if (m_flags & OF_HIDDEN)
        return 0;
    if ((flags & HT_BOX_ONLY) && (flags & HT_ENCLOSE)) {
        AFRect box;
        getBoundingBox(&box);
        // An empty box is refused, so a group without any extent is not reported as enclosed by
        // every rectangle.
        return (!box.isEmpty() && box.left >= rect.left && box.top >= rect.top && box.right <= rect.right &&
                box.bottom <= rect.bottom)
                   ? 1
                   : 0;
    }
    if (flags & HT_BOX_ONLY) {
        AFRect box;
        getBoundingBox(&box);
        AFRect i(std::max(box.left, rect.left), std::max(box.top, rect.top), std::min(box.right, rect.right),
                 std::min(box.bottom, rect.bottom));
        if (i.left > i.right || i.top > i.bottom)
            return 0;
        // Sharing an edge is a hit, touching at one corner is not. For a box 0 to 2 by 0 to 1, a
        // rectangle 2 to 3 by 0 to 1 leaves an overlap of height 1 and hits, while 2 to 3 by 1 to
        // 2 leaves a single point and misses.
        if (i.Width() == 0 && i.Height() == 0)
            return 0;
        return 1;
    }
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (static_cast<AObject*>(getChildrenList().GetNext(pos))->hitTest(rect, flags, tolerance))
            return 1;
    return 0;
}

int AGroup::draw(ADevice* device, ADrawInfo* info)
{
    // Hidden counts as success: a 0 here would make an enclosing group stop drawing the children
    // that follow.
    if (m_flags & OF_HIDDEN)
        return 1;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (!static_cast<AObject*>(getChildrenList().GetNext(pos))->draw(device, info))
            return 0;
    return 1;
}

void AGroup::reverseDesiredOrient()
{
    AParent::reverseDesiredOrient();
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        static_cast<AObject*>(getChildrenList().GetNext(pos))->reverseDesiredOrient();
}

AString AGroup::getInfoString() const
{
    AString text;
    // The arguments must keep the order of the format text, name first and then count: a group
    // named Logo with 3 children gives "Logo (3 Objects)".
    text.Format(AStringTable::getString(IDS_GROUP_DESCRIPTION).c_str(), getName().c_str(), getChildCount());
    return text;
}

int AGroup::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AParent::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    // Done after the parent block is read, so it overrides whatever capability that block
    // restored. A plain group therefore shares its children's entries after loading, while derived
    // classes keep the loaded setting.
    if (ar.IsLoading() && getClassName() == "AGroup")
        setObjectCaps(OC_KEEP_RESULT, 0);
    return ok;
}

// ---------------------------------------------------------------- snapping

int AGroup::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    // The box test comes first, so a group far from the point is dismissed without asking its
    // children.
    if ((m_flags & OF_HIDDEN) || !nearBox(p, tolerance))
        return 0;
    const AObList& children = getChildrenList();
    for (POSITION pos = children.GetTailPosition(); pos;)
        if (static_cast<AObject*>(children.GetPrev(pos))->getNearestPoint(p, tolerance, out))
            return 1;
    return 0;
}

int AGroup::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    if ((m_flags & OF_HIDDEN) || !nearBox(p, tolerance))
        return 0;
    const AObList& children = getChildrenList();
    for (POSITION pos = children.GetTailPosition(); pos;)
        if (static_cast<AObject*>(children.GetPrev(pos))->getNearestControlPoint(p, tolerance, out))
            return 1;
    return 0;
}
