/*
 * Each operation holds what it needs to apply one elementary change in either direction. A flag
 * tells whether the change stands done: execute then reverses it, otherwise applies it again, and
 * flips the flag at the end, so that successive calls alternate. Geometry is reversed by computing
 * the opposite transformation, attributes by keeping both values, and children or list items by
 * keeping the objects with their places. Operations that take objects out also use the flag in
 * their destructors, to decide whether those objects still belong to someone else.
 */
#include "tavion/model/AUndoRedoOp.h"

#include "tavion/model/AAttrib.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferItem.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AObList.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

VX_IMPLEMENT_CLASSNAME(AUndoRedoOp)
VX_IMPLEMENT_CLASSNAME(AUROP_EditPath_Reverse)
VX_IMPLEMENT_CLASSNAME(AUROP_ChangeAttributes)
VX_IMPLEMENT_CLASSNAME(AUROP_ChangePen)
VX_IMPLEMENT_CLASSNAME(AUROP_ChangeBrush)
VX_IMPLEMENT_CLASSNAME(AUROP_MoveObject)
VX_IMPLEMENT_CLASSNAME(AUROP_ScaleObject)
VX_IMPLEMENT_CLASSNAME(AUROP_RotateObject)
VX_IMPLEMENT_CLASSNAME(AUROP_ShearObject)
VX_IMPLEMENT_CLASSNAME(AUROP_ApplyMatrix)
VX_IMPLEMENT_CLASSNAME(AUROP_SetContourCut)
VX_IMPLEMENT_CLASSNAME(AUROP_Insert_Delete)
VX_IMPLEMENT_CLASSNAME(AUROP_OrderChild)
VX_IMPLEMENT_CLASSNAME(AUROP_ObList_Insert_Delete)
VX_IMPLEMENT_CLASSNAME(AUROP_ObList_OrderChild)
VX_IMPLEMENT_CLASSNAME(AUROP_ToggleLock)
VX_IMPLEMENT_CLASSNAME(AUROP_ReverseObjectOrient)

namespace
{
// Null covers both a missing object and one without a parent, so callers need only one test before
// notifying.
AParent* ownerToNotify(const AObject* object)
{
    return object ? object->getParent() : nullptr;
}

void announceAttributeChange()
{
    AShellServices::get().broadcastMessage(kChannelItemManagers, kMsgAttributesChanged, 0);
}
} // namespace

// ---------------------------------------------------------------- attributes, pens, fills

AUROP_ChangeAttributes::AUROP_ChangeAttributes(ARevertible* object, AAttrib* before, AAttrib* after)
    : m_object(object), m_before(before), m_after(after)
{
}

// Both sets belong to the operation for its whole life, whichever of them was applied last.
AUROP_ChangeAttributes::~AUROP_ChangeAttributes()
{
    delete m_before;
    delete m_after;
}

int AUROP_ChangeAttributes::execute()
{
    // The target need not be an AObject; for another kind of revertible, only the attributes are
    // set, with no result to invalidate and no owner to notify.
    auto* object = dynamic_cast<AObject*>(m_object);
    if (object)
        object->invalidateResult();
    if (m_object)
        m_object->setAttributes(isUndoEnabled() ? m_before : m_after);
    if (AParent* owner = ownerToNotify(object))
        owner->onNotifyChildChangeAttribute(object);
    toggleUndoEnabledFlag();
    return 1;
}

// Takes over the before pen but duplicates the after pen, so the caller keeps its own. A null
// after pen stays null and is what a redo passes to changePen.
AUROP_ChangePen::AUROP_ChangePen(AObject* object, APen* before, const APen* after)
    : m_object(object), m_before(before), m_after(after ? dynamic_cast<APen*>(after->duplicate()) : nullptr)
{
}

AUROP_ChangePen::~AUROP_ChangePen()
{
    delete m_before;
    delete m_after;
}

int AUROP_ChangePen::execute()
{
    m_object->changePen(isUndoEnabled() ? m_before : m_after);
    announceAttributeChange();
    toggleUndoEnabledFlag();
    return 1;
}

// Ownership is as for pens: the before brush is taken over, the after brush is copied.
AUROP_ChangeBrush::AUROP_ChangeBrush(AObject* object, ABrush* before, const ABrush* after)
    : m_object(object), m_before(before), m_after(after ? dynamic_cast<ABrush*>(after->duplicate()) : nullptr)
{
}

AUROP_ChangeBrush::~AUROP_ChangeBrush()
{
    delete m_before;
    delete m_after;
}

int AUROP_ChangeBrush::execute()
{
    m_object->changeBrush(isUndoEnabled() ? m_before : m_after);
    announceAttributeChange();
    toggleUndoEnabledFlag();
    return 1;
}

// ---------------------------------------------------------------- geometry

int AUROP_MoveObject::execute()
{
    // The owner must hear the offsets really applied, sign included: a recorded move by 5 is
    // undone and reported as -5.
    const double sign = isUndoEnabled() ? -1.0 : 1.0;
    m_object->move(sign * m_dx, sign * m_dy);
    if (AParent* owner = ownerToNotify(m_object))
        owner->onNotifyChildMove(m_object, sign * m_dx, sign * m_dy);
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_ScaleObject::execute()
{
    // Undo scales by the reciprocal about the same point, so a factor of 2 comes back as 0.5. This
    // needs factors other than zero.
    const double sx = isUndoEnabled() ? 1.0 / m_sx : m_sx;
    const double sy = isUndoEnabled() ? 1.0 / m_sy : m_sy;
    m_object->scale(m_point, sx, sy);
    if (AParent* owner = ownerToNotify(m_object))
        owner->onNotifyChildScale(m_object, m_point, sx, sy);
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_RotateObject::execute()
{
    const double angle = isUndoEnabled() ? -m_angle : m_angle;
    m_object->rotate(m_centre, angle);
    if (AParent* owner = ownerToNotify(m_object))
        owner->onNotifyChildRotate(m_object, m_centre, angle);
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_ShearObject::execute()
{
    // Only the amount changes sign; the angle and the fixed point must stay the same for the two
    // shears to cancel out.
    const double amount = isUndoEnabled() ? -m_amount : m_amount;
    m_object->shear(m_point, amount, m_angle);
    if (AParent* owner = ownerToNotify(m_object))
        owner->onNotifyChildShear(m_object, m_point, amount, m_angle);
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_ApplyMatrix::execute()
{
    // Works on a copy, so the recorded matrix stays as it was for the next redo. Undo requires a
    // matrix that has an inverse.
    AQuickMatrix applied = m_matrix;
    if (isUndoEnabled())
        applied = m_matrix.getInverse();
    m_object->applyMatrix(applied);
    if (AParent* owner = ownerToNotify(m_object))
        owner->onNotifyChildApplyMatrix(m_object, applied);
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_SetContourCut::execute()
{
    // Only the new value is stored and undo sets its opposite, so the operation fits a change that
    // really switched the setting.
    m_object->setContourCut(isUndoEnabled() ? !m_value : m_value);
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_ToggleLock::execute()
{
    // lock and unlock reach the children of a parent and the result, as the change itself did.
    if (isUndoEnabled() ? m_before : m_after)
        m_object->lock();
    else
        m_object->unlock();
    toggleUndoEnabledFlag();
    return 1;
}

// Reversing is its own inverse, so undo and redo make the same call and the flag only keeps track
// of the state.
int AUROP_ReverseObjectOrient::execute()
{
    m_object->reverseDesiredOrient();
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_EditPath_Reverse::execute()
{
    // The same function serves both directions, so applying it twice must give back the original
    // path. The flag flips even when there is nothing to call, which keeps this operation in step
    // with the others.
    if (m_path && m_reverse) {
        m_reverse(m_path);
        if (AParent* owner = ownerToNotify(m_path))
            owner->onNotifyChildChangeAttribute(m_path);
    }
    toggleUndoEnabledFlag();
    return 1;
}

// ---------------------------------------------------------------- children

AUROP_Insert_Delete::AUROP_Insert_Delete(AParent* parent, int inserted, APtrList* positions, int opArg)
    : m_parent(parent), m_inserted(inserted), m_positions(positions), m_opArg(opArg)
{
}

// This form describes a run of children by its first index and the objects themselves; the absence
// of a position list is what tells the other methods to use it.
AUROP_Insert_Delete::AUROP_Insert_Delete(AParent* parent, int inserted, int first,
                                         std::vector<AObject*>&& objects, int opArg)
    : m_parent(parent), m_inserted(inserted), m_first(first), m_run(std::move(objects)), m_opArg(opArg)
{
}

AUROP_Insert_Delete::~AUROP_Insert_Delete()
{
    // The objects are out after an insertion that was undone or a deletion that stands done. Only
    // then, and only if the operation owns them, are they deleted here; otherwise they are still
    // in the parent.
    const bool outOfDrawing = (m_inserted && !isUndoEnabled()) || (!m_inserted && isUndoEnabled());
    if (!m_positions) {
        if (outOfDrawing && m_owns)
            for (AObject* object : m_run)
                delete object;
        return;
    }
    if (outOfDrawing && m_owns) {
        for (POSITION pos = m_positions->GetHeadPosition(); pos;)
            delete static_cast<ITEM_POSITION*>(m_positions->GetNext(pos))->object;
    }
    // The records go last, because the loop above reads the object pointers from them.
    AParent::releaseObjPosList(m_positions);
    delete m_positions;
}

int AUROP_Insert_Delete::execute()
{
    m_parent->invalidateResult();
    // Undoing an insertion and redoing a deletion both remove. The object pointers stay in the
    // operation, since the opposite call inserts the same objects again.
    const bool remove = (isUndoEnabled() && m_inserted) || (!isUndoEnabled() && !m_inserted);
    if (!m_positions) {
        if (remove)
            m_parent->deleteChildren(m_first, m_run, 0);
        else
            m_parent->insertChildren(m_first, m_run);
    } else if (remove) {
        m_parent->deleteChildren(m_positions, 0);
    } else {
        m_parent->insertChildren(m_positions);
    }
    toggleUndoEnabledFlag();
    return 1;
}

// Undo swaps both the parents and the indices: a child moved from index 2 of the old parent to
// index 5 of the new one is ordered from 5 back to 2.
int AUROP_OrderChild::execute()
{
    if (isUndoEnabled())
        m_newParent->orderChild(m_newIndex, m_oldIndex, m_oldParent);
    else
        m_oldParent->orderChild(m_oldIndex, m_newIndex, m_newParent);
    toggleUndoEnabledFlag();
    return 1;
}

// ---------------------------------------------------------------- plain lists

void AObListEdit::getItemPosList(const AObList& list, const AObList& items, APtrList& out)
{
    // The map avoids searching the list once per item. For an item that occurs twice in the list,
    // emplace keeps the first index.
    std::unordered_map<const ARoot*, int> indexOf;
    int i = 0;
    for (POSITION pos = list.GetHeadPosition(); pos; ++i)
        indexOf.emplace(list.GetNext(pos), i);
    std::vector<ALIST_POSITION*> records;
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        ARoot* item = items.GetNext(pos);
        auto it = indexOf.find(item);
        // An item that is not in the list gets the list's length as its index, so it sorts behind
        // the found ones and insertItems appends it if the list has not grown.
        records.push_back(new ALIST_POSITION{item, it == indexOf.end() ? list.GetCount() : it->second});
    }
    // insertItems and deleteItems rely on ascending indices; the stable sort keeps items with
    // equal indices in the order given.
    std::stable_sort(records.begin(), records.end(),
                     [](const ALIST_POSITION* a, const ALIST_POSITION* b) { return a->index < b->index; });
    for (ALIST_POSITION* rec : records)
        out.AddTail(rec);
}

// Goes forward because each index counts the items inserted before it. With A C in the list and
// records B at 1 and D at 3, B goes before C, and D finds no position 3 and is appended, giving A
// B C D.
void AObListEdit::insertItems(AObList& list, const APtrList& positions)
{
    for (POSITION p = positions.GetHeadPosition(); p;) {
        auto* rec = static_cast<ALIST_POSITION*>(positions.GetNext(p));
        POSITION at = list.FindIndex(rec->index);
        if (at)
            list.InsertBefore(at, rec->item);
        else
            list.AddTail(rec->item);
    }
}

// Goes backward so that a removal does not shift the places still to be visited. If the recorded
// place holds something else, the item is searched for, and one that is no longer there is
// skipped. Items are only unlinked, not deleted.
void AObListEdit::deleteItems(AObList& list, const APtrList& positions)
{
    for (POSITION p = positions.GetTailPosition(); p;) {
        auto* rec = static_cast<ALIST_POSITION*>(positions.GetPrev(p));
        POSITION at = list.FindIndex(rec->index);
        if (!at || list.GetAt(at) != rec->item)
            at = list.Find(rec->item);
        if (at)
            list.RemoveAt(at);
    }
}

void AObListEdit::orderItem(AObList& from, long fromIndex, long toIndex, AObList& to)
{
    POSITION at = from.FindIndex(static_cast<int>(fromIndex));
    if (!at)
        return;
    ARoot* item = from.GetAt(at);
    // Removal comes first, so within a single list the target index counts without the item.
    // Moving index 0 to 2 in A B C D leaves B C D, then inserts before D, giving B C A D; moving 2
    // to 0 restores it exactly.
    from.RemoveAt(at);
    POSITION place = to.FindIndex(static_cast<int>(toIndex));
    if (place)
        to.InsertBefore(place, item);
    else
        to.AddTail(item);
}

void AObListEdit::releaseItemPosList(APtrList& positions)
{
    while (!positions.IsEmpty())
        delete static_cast<ALIST_POSITION*>(positions.RemoveHead());
}

AUROP_ObList_Insert_Delete::AUROP_ObList_Insert_Delete(AObList* list, int inserted, APtrList* positions)
    : m_list(list), m_inserted(inserted), m_positions(positions)
{
    if (!m_positions)
        return;
    // The operation counts as a user of each shared item, so the item's count cannot fall to zero
    // through other users while an undo or redo may still need it.
    for (POSITION p = m_positions->GetHeadPosition(); p;)
        if (auto* item =
                dynamic_cast<AReferItem*>(static_cast<ALIST_POSITION*>(m_positions->GetNext(p))->item))
            item->incrRefCount();
}

AUROP_ObList_Insert_Delete::~AUROP_ObList_Insert_Delete()
{
    if (!m_positions)
        return;
    const bool outOfList = (m_inserted && !isUndoEnabled()) || (!m_inserted && isUndoEnabled());
    for (POSITION p = m_positions->GetHeadPosition(); p;) {
        ARoot* item = static_cast<ALIST_POSITION*>(m_positions->GetNext(p))->item;
        auto* shared = dynamic_cast<AReferItem*>(item);
        // Gives back the reference taken in the constructor. An item without a count is treated as
        // having no other users, so only its being out of the list decides.
        const int remaining = shared ? shared->decrRefCount() : 0;
        // An item out of the list goes with the operation only when nobody uses it any more.
        if (outOfList && remaining <= 0)
            delete item;
    }
    AObListEdit::releaseItemPosList(*m_positions);
    delete m_positions;
}

int AUROP_ObList_Insert_Delete::execute()
{
    const bool remove = (isUndoEnabled() && m_inserted) || (!isUndoEnabled() && !m_inserted);
    if (remove)
        AObListEdit::deleteItems(*m_list, *m_positions);
    else
        AObListEdit::insertItems(*m_list, *m_positions);
    toggleUndoEnabledFlag();
    return 1;
}

// Works like the reordering of children: undo exchanges the lists along with the indices, and both
// may be the same list.
int AUROP_ObList_OrderChild::execute()
{
    if (isUndoEnabled())
        AObListEdit::orderItem(*m_newList, m_newIndex, m_oldIndex, *m_oldList);
    else
        AObListEdit::orderItem(*m_oldList, m_oldIndex, m_newIndex, *m_newList);
    toggleUndoEnabledFlag();
    return 1;
}
