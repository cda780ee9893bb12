#include "tavion/model/AParent.h"

#include "tavion/model/ACachedCast.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AResult.h"
#include "tavion/model/ATransaction.h"
#include "tavion/model/AUndoRedoOp.h"
#include "vxutil/AArchive.h"
#include "vxutil/AListNodePool.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

VX_IMPLEMENT_PERSISTENT(AParent)

// ---------------------------------------------------------------- position records

// Records live in the list node pool: an edit of a page of objects makes one per object with the
// list node that holds it, and both come from the same slabs, in order.
static_assert(sizeof(ITEM_POSITION) <= vxlist::kNodeBytes && alignof(ITEM_POSITION) <= alignof(void*) &&
                  std::is_trivially_destructible_v<ITEM_POSITION>,
              "a position record fits a list node");

namespace
{
// What children that come or go count together: 1 each, a parent whose children count its kept
// count. Not known when one of them keeps none. Many children are of few classes, so the class
// test is remembered per class.
class ChildCounts
{
  public:
    void add(const AObject* child)
    {
        const AParent* parent = m_asParent(child);
        const int n = parent && parent->countsChildren() ? parent->getKeptObjectCount() : 1;
        m_known = m_known && n >= 0;
        m_count += n;
    }
    int count() const { return m_count; }
    bool known() const { return m_known; }

  private:
    ACachedCast<const AObject, const AParent, 4> m_asParent;
    int m_count = 0;
    bool m_known = true;
};

// The children a removal takes out of a parent: what they count together and, when they are to be
// destroyed, the children themselves, freed only once every one of them is out.
class TakenChildren
{
  public:
    TakenChildren(bool counting, bool destroy, size_t expected) : m_counting(counting), m_destroy(destroy)
    {
        if (destroy)
            m_removed.reserve(expected);
    }
    void add(AObject* child)
    {
        if (m_counting)
            m_counts.add(child);
        if (m_destroy)
            m_removed.push_back(child);
    }
    bool counting() const { return m_counting; }
    const ChildCounts& counts() const { return m_counts; }
    void destroyAll()
    {
        for (AObject* child : m_removed)
            delete child;
        m_removed.clear();
    }

  private:
    bool m_counting;
    bool m_destroy;
    ChildCounts m_counts;
    std::vector<AObject*> m_removed;
};

// Asks for the memory a stretch beyond a node of a list, in the direction of a walk. The nodes of
// a list made in one go, and the records made with them, lie in the list node pool's slabs in the
// list's order: those a walk comes to next lie there. A hint only: any address may be given.
void prefetchStretch(POSITION pos, long bytes)
{
    const char* at = reinterpret_cast<const char*>(pos) + bytes;
    __builtin_prefetch(at);
    __builtin_prefetch(at + (bytes < 0 ? -64 : 64));
}
constexpr long kStretchAhead = 2048;
// How many objects ahead undo and redo ask for an object's owner: their visits are short, and a
// line from memory takes several of them to arrive.
constexpr int kOwnersAhead = 16;
// The same for a run of objects side by side, whose addresses are at hand without a walk.
constexpr size_t kRunOwnersAhead = 16;

// The object a position record of a list names (none for a missing record).
const AObject* positionObject(const void* rec)
{
    return rec ? static_cast<const ITEM_POSITION*>(rec)->object : nullptr;
}
} // namespace

ITEM_POSITION* AParent::getNewItem()
{
    return new (vxlist::takeNode()) ITEM_POSITION();
}

void AParent::releaseItem(ITEM_POSITION* item)
{
    vxlist::giveNode(item);
}

void AParent::releaseFreeItems()
{
    // The pool keeps the nodes of released records for its next nodes; there is nothing of our own.
}

void AParent::releaseObjPosList(APtrList* positions)
{
    if (!positions)
        return;
    while (!positions->IsEmpty())
        releaseItem(static_cast<ITEM_POSITION*>(positions->RemoveHead()));
}

// ---------------------------------------------------------------- construction

AParent::AParent()
{
    setObjectCaps(OC_OBSCURES_CHILDREN, 0);
}

AParent::AParent(APen* pen, const ABrush* brush) : AFigure(pen, brush)
{
    setObjectCaps(OC_OBSCURES_CHILDREN, 0);
}

AParent::~AParent()
{
    destroyResult();
    // The parent owns its children.
    while (!m_children.IsEmpty()) {
        auto* child = static_cast<AObject*>(m_children.RemoveHead());
        child->setParent(nullptr);
        delete child;
    }
}

void AParent::setObjectCount(int count, bool known)
{
    if (!countsChildren())
        return;
    if (!known)
        forgetObjectCounts();
    else if (m_keptObjectCount >= 0)
        addToObjectCounts(count - m_keptObjectCount);
    else
        m_keptObjectCount = count; // none above keeps a count either
}

bool AParent::isChildObject(const ARoot* object)
{
    return dynamic_cast<const AObject*>(object) != nullptr;
}

// ---------------------------------------------------------------- list access

POSITION AParent::locate(int index)
{
    const int count = m_children.GetCount();
    if (index < 0 || index >= count)
        return nullptr;
    // Distances from the three starting points.
    const int fromHead = index;
    const int fromTail = count - 1 - index;
    const int fromCursor = m_cursor ? std::abs(index - m_cursorIndex) : count;
    POSITION pos;
    int at;
    if (fromCursor <= fromHead && fromCursor <= fromTail) {
        pos = m_cursor;
        at = m_cursorIndex;
    } else if (fromHead <= fromTail) {
        pos = m_children.GetHeadPosition();
        at = 0;
    } else {
        pos = m_children.GetTailPosition();
        at = count - 1;
    }
    while (at < index) {
        m_children.GetNext(pos);
        ++at;
    }
    while (at > index) {
        m_children.GetPrev(pos);
        --at;
    }
    m_cursor = pos;
    m_cursorIndex = index;
    return pos;
}

int AParent::getObjectIndex(const AObject* object) const
{
    if (!object || object->getParent() != this)
        return m_children.GetCount();
    return m_children.getIndex(object);
}

AObject* AParent::getObjectAt(int index) const
{
    POSITION pos = m_children.FindIndex(index);
    return pos ? static_cast<AObject*>(m_children.GetAt(pos)) : nullptr;
}

AObject* AParent::getPrevObject(const AObject* child, int wrap) const
{
    POSITION pos = child ? m_children.Find(child) : nullptr;
    if (!pos)
        return nullptr;
    m_children.GetPrev(pos);
    if (pos)
        return static_cast<AObject*>(m_children.GetAt(pos));
    return wrap ? static_cast<AObject*>(m_children.GetTail()) : nullptr;
}

AObject* AParent::getNextObject(const AObject* child, int wrap) const
{
    POSITION pos = child ? m_children.Find(child) : nullptr;
    if (!pos)
        return nullptr;
    m_children.GetNext(pos);
    if (pos)
        return static_cast<AObject*>(m_children.GetAt(pos));
    return wrap ? static_cast<AObject*>(m_children.GetHead()) : nullptr;
}

bool AParent::verifyChild(const AObject* object) const
{
    return object && object->getParent() == this && m_children.Find(object) != nullptr;
}

bool AParent::verifyChildren(const AObList* objects, int areChildren) const
{
    if (!objects)
        return false;
    for (POSITION pos = objects->GetHeadPosition(); pos;) {
        auto* object = dynamic_cast<const AObject*>(objects->GetNext(pos));
        const bool isChild = object && object->getParent() == this;
        if (areChildren ? !isChild : isChild)
            return false;
    }
    return true;
}

bool AParent::hasAnyLockedChildren() const
{
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        if (static_cast<AObject*>(m_children.GetNext(pos))->isLocked())
            return true;
    return false;
}

// ---------------------------------------------------------------- primitive edits

void AParent::insertChild(AObject* child, AObject* anchor, int before)
{
    if (!child)
        return;
    forgetCursor();
    POSITION at = anchor ? m_children.Find(anchor) : nullptr;
    if (at)
        before ? m_children.InsertBefore(at, child) : m_children.InsertAfter(at, child);
    else
        before ? m_children.AddHead(child) : m_children.AddTail(child);
    child->setParent(this);
    if (m_keptObjectCount >= 0) {
        ChildCounts added;
        added.add(child);
        changeObjectCounts(added.count(), added.known());
    }
}

void AParent::putChildAt(AObject* object, int index)
{
    POSITION at = locate(index);
    POSITION added = at ? m_children.InsertBefore(at, object) : m_children.AddTail(object);
    object->setParent(this);
    m_cursor = added;
    m_cursorIndex = at ? index : m_children.GetCount() - 1;
}

void AParent::insertChildren(const APtrList* positions)
{
    if (!positions)
        return;
    const bool counting = m_keptObjectCount >= 0;
    ChildCounts counts;
    POSITION ahead = positions->GetHeadPosition();
    for (int i = 0; i < kOwnersAhead && ahead; ++i)
        prefetchOwner(positionObject(positions->GetNext(ahead)));
    for (POSITION p = positions->GetHeadPosition(); p;) {
        if (ahead) {
            prefetchStretch(ahead, kStretchAhead);
            prefetchOwner(positionObject(positions->GetNext(ahead)));
        }
        auto* rec = static_cast<ITEM_POSITION*>(positions->GetNext(p));
        if (!rec || !rec->object)
            continue;
        putChildAt(rec->object, rec->index);
        if (counting)
            counts.add(rec->object);
    }
    if (counting)
        changeObjectCounts(counts.count(), counts.known());
}

void AParent::insertChildren(int first, const std::vector<AObject*>& objects)
{
    const bool counting = m_keptObjectCount >= 0;
    ChildCounts counts;
    const size_t n = objects.size();
    for (size_t k = 0; k < n; ++k) {
        if (k + kRunOwnersAhead < n)
            prefetchOwner(objects[k + kRunOwnersAhead]);
        AObject* object = objects[k];
        if (!object)
            continue;
        putChildAt(object, first + static_cast<int>(k));
        if (counting)
            counts.add(object);
    }
    if (counting)
        changeObjectCounts(counts.count(), counts.known());
}

void AParent::deleteChild(AObject* child, int destroy)
{
    POSITION pos = child ? m_children.Find(child) : nullptr;
    if (!pos)
        return;
    forgetCursor();
    m_children.RemoveAt(pos);
    child->setParent(nullptr);
    if (m_keptObjectCount >= 0) {
        ChildCounts removed;
        removed.add(child);
        changeObjectCounts(-removed.count(), removed.known());
    }
    if (destroy)
        delete child;
}

AObject* AParent::takeChildAt(AObject* object, int index)
{
    POSITION at = locate(index);
    if (!at || (object && m_children.GetAt(at) != object)) {
        forgetCursor();
        at = object ? m_children.Find(object) : nullptr;
        if (!at)
            return nullptr;
    }
    POSITION previous = at;
    m_children.GetPrev(previous);
    auto* child = static_cast<AObject*>(m_children.GetAt(at));
    const bool cursorKnown = m_cursor == at;
    const int cursorIndex = m_cursorIndex;
    m_children.RemoveAt(at);
    if (cursorKnown && previous) {
        m_cursor = previous;
        m_cursorIndex = cursorIndex - 1;
    } else {
        forgetCursor();
    }
    child->setParent(nullptr);
    return child;
}

void AParent::deleteChildren(const APtrList* positions, int destroy)
{
    if (!positions)
        return;
    TakenChildren taken(m_keptObjectCount >= 0, destroy, static_cast<size_t>(positions->GetCount()));
    POSITION ahead = positions->GetTailPosition();
    for (int i = 0; i < kOwnersAhead && ahead; ++i)
        prefetchOwner(positionObject(positions->GetPrev(ahead)));
    for (POSITION p = positions->GetTailPosition(); p;) {
        if (ahead) {
            prefetchStretch(ahead, -kStretchAhead);
            prefetchOwner(positionObject(positions->GetPrev(ahead)));
        }
        auto* rec = static_cast<ITEM_POSITION*>(positions->GetPrev(p));
        if (!rec)
            continue;
        AObject* child = takeChildAt(rec->object, rec->index);
        if (!child)
            continue;
        taken.add(child);
    }
    if (taken.counting())
        changeObjectCounts(-taken.counts().count(), taken.counts().known());
    taken.destroyAll();
}

void AParent::deleteChildren(int first, const std::vector<AObject*>& objects, int destroy)
{
    TakenChildren taken(m_keptObjectCount >= 0, destroy, objects.size());
    for (size_t k = objects.size(); k-- > 0;) {
        if (k >= kRunOwnersAhead)
            prefetchOwner(objects[k - kRunOwnersAhead]);
        AObject* child = takeChildAt(objects[k], first + static_cast<int>(k));
        if (!child)
            continue;
        taken.add(child);
    }
    if (taken.counting())
        changeObjectCounts(-taken.counts().count(), taken.counts().known());
    taken.destroyAll();
}

void AParent::removeAllChildren(AObList* out)
{
    forgetCursor();
    // Only this parent itself is left to count.
    if (m_keptObjectCount >= 0)
        addToObjectCounts(1 - m_keptObjectCount);
    // A plain list takes the children's nodes over whole; a list with an AddTail of its own (a
    // result) is given them one by one.
    if (!out || typeid(*out) == typeid(AObList)) {
        for (POSITION pos = m_children.GetHeadPosition(); pos;)
            static_cast<AObject*>(m_children.GetNext(pos))->setParent(nullptr);
        if (out)
            out->spliceTail(m_children);
        else
            m_children.RemoveAll();
        return;
    }
    while (!m_children.IsEmpty()) {
        auto* child = static_cast<AObject*>(m_children.RemoveHead());
        child->setParent(nullptr);
        out->AddTail(child);
    }
}

void AParent::orderChild(long from, long to, AParent* target)
{
    if (!target)
        target = this;
    POSITION at = locate(static_cast<int>(from));
    if (!at)
        return;
    auto* child = static_cast<AObject*>(m_children.GetAt(at));
    m_children.RemoveAt(at);
    forgetCursor();
    // A move within this parent leaves the counts as they are; to another, its count goes with it
    // (from both lines of parents: those above both lose and gain it).
    if (target != this && (m_keptObjectCount >= 0 || target->m_keptObjectCount >= 0)) {
        ChildCounts moved;
        moved.add(child);
        changeObjectCounts(-moved.count(), moved.known());
        target->changeObjectCounts(moved.count(), moved.known());
    }
    child->setParent(nullptr);
    target->forgetCursor();
    POSITION place = target->m_children.FindIndex(static_cast<int>(to));
    if (place)
        target->m_children.InsertBefore(place, child);
    else
        target->m_children.AddTail(child);
    child->setParent(target);
}

void AParent::getObjPosList(APtrList* out, const AObList* objects, long start) const
{
    if (!out || !objects)
        return;
    if (start >= 0) {
        long index = start;
        for (POSITION pos = objects->GetHeadPosition(); pos;) {
            ITEM_POSITION* rec = getNewItem();
            rec->object = static_cast<AObject*>(objects->GetNext(pos));
            rec->index = static_cast<int32_t>(index++);
            out->AddTail(rec);
        }
        return;
    }
    std::vector<ITEM_POSITION*> records;
    records.reserve(objects->GetCount());
    if (objects->GetCount() > 8) {
        // One walk of the children gives every index.
        std::unordered_map<const ARoot*, int> indexOf;
        indexOf.reserve(m_children.GetCount());
        int i = 0;
        for (POSITION pos = m_children.GetHeadPosition(); pos; ++i)
            indexOf.emplace(m_children.GetNext(pos), i);
        for (POSITION pos = objects->GetHeadPosition(); pos;) {
            ARoot* object = objects->GetNext(pos);
            auto it = indexOf.find(object);
            ITEM_POSITION* rec = getNewItem();
            rec->object = static_cast<AObject*>(object);
            rec->index = it == indexOf.end() ? m_children.GetCount() : it->second;
            records.push_back(rec);
        }
    } else {
        for (POSITION pos = objects->GetHeadPosition(); pos;) {
            ARoot* object = objects->GetNext(pos);
            ITEM_POSITION* rec = getNewItem();
            rec->object = static_cast<AObject*>(object);
            rec->index = m_children.getIndex(object);
            records.push_back(rec);
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const ITEM_POSITION* a, const ITEM_POSITION* b) { return a->index < b->index; });
    for (ITEM_POSITION* rec : records)
        out->AddTail(rec);
}

// ---------------------------------------------------------------- undoable edits

bool AParent::deleteSelfWhenEmpty()
{
    if (!m_children.IsEmpty() || dynamic_cast<ALayer*>(this) || dynamic_cast<ADatabase*>(this))
        return false;
    AParent* owner = getParent();
    if (!owner)
        return false;
    owner->onDeleteChild(this, 1);
    return true;
}

int AParent::onInsertChildren(const AObList* objects, AObject* anchor, int before, int opArg)
{
    if (isLocked() || !objects)
        return 0;
    if (objects->IsEmpty())
        return 1;
    int index;
    if (anchor)
        index = getObjectIndex(anchor) + (before ? 0 : 1);
    else
        index = before ? 0 : m_children.GetCount();
    // Each child in turn is checked, goes in at the next index (the children go in side by side:
    // the undo operation keeps them as one run from index, not a position record each), is
    // reported inserted (when both record) and has its area damaged: one visit per child while
    // it is at hand, not one walk of a page of them per step. A child that may not go in (an
    // object is held by one owner only, and the list may name it twice) takes the children
    // before it out again. The children sit in this parent, so their database is this parent's:
    // it is looked up once, not per child.
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    ADatabase* database = getDatabase();
    ATransaction* transaction = database ? database->getCurTransaction() : nullptr;
    const ATransaction::Mark mark = transaction ? transaction->mark() : ATransaction::Mark();
    std::vector<AObject*> run;
    run.reserve(static_cast<size_t>(objects->GetCount()));
    // What the children that went in count, added to the kept counts once they are all in.
    const bool counting = m_keptObjectCount >= 0;
    ChildCounts counts;
    // Areas of children that are databases of their own, damaged once all are in.
    std::vector<std::pair<ADatabase*, AFRect>> ownAreas;
    // A page of objects of a few classes: the class tests are remembered per class.
    thread_local ACachedCast<ARoot, AObject, 4> asObject;
    thread_local ACachedCast<AObject, ADatabase, 4> asDatabase;
    // No operation records this insertion yet: the children that went in come out again (an
    // object that did not get in is passed over), their reports and areas are taken back, and the
    // caller keeps them all.
    auto takeBack = [&]() {
        if (counting)
            changeObjectCounts(counts.count(), counts.known());
        deleteChildren(index, run, 0);
        if (transaction)
            transaction->rollBack(mark);
    };
    POSITION ahead = objects->GetHeadPosition();
    for (int i = 0; i < kPrefetchAhead && ahead; ++i)
        prefetch(objects->GetNext(ahead), 4);
    try {
        for (POSITION pos = objects->GetHeadPosition(); pos;) {
            if (ahead)
                prefetch(objects->GetNext(ahead), 4);
            auto* child = asObject(objects->GetNext(pos));
            if (!child || child == this || child->getParent() || child->getResultParent()) {
                takeBack();
                return 0;
            }
            const int at = index + static_cast<int>(run.size());
            run.push_back(child);
            putChildAt(child, at);
            if (counting)
                counts.add(child);
            if (recording && transaction && child->getObjectFlags(OF_RECORDING))
                transaction->receiveReportItem(child, RCF_INSERTED);
            if (child->getObjectFlags(OF_HIDDEN))
                continue;
            AFRect box;
            if (auto* own = asDatabase(child)) {
                if (own->getBoundingBox(&box))
                    ownAreas.emplace_back(own, box);
            } else if (transaction && child->getBoundingBox(&box)) {
                transaction->receiveReportItem(&box);
            }
        }
    } catch (...) {
        takeBack();
        throw;
    }
    for (const auto& [own, box] : ownAreas)
        own->getCurTransaction()->receiveReportItem(&box);
    if (counting)
        changeObjectCounts(counts.count(), counts.known());
    AUndoRedoOp* op = nullptr;
    if (recording)
        op = new AUROP_Insert_Delete(this, 1, index, std::move(run), opArg);
    reportChange(op, 0);
    if (m_flags & OF_NOTIFY_PARENT)
        onNotifyChildrenInsert(objects);
    else
        invalidateResult();
    return 1;
}

int AParent::onInsertChild(AObject* child, AObject* anchor, int before, int opArg)
{
    if (isLocked() || !child)
        return 0;
    AObList list;
    list.AddTail(child);
    return onInsertChildren(&list, anchor, before, opArg);
}

int AParent::onDeleteChildren(const AObList* objects, int opArg)
{
    if (isLocked() || !objects || !verifyChildren(objects, 1))
        return 0;
    if (objects->IsEmpty())
        return 1;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    auto* positions = new APtrList();
    getObjPosList(positions, objects, -1);
    for (POSITION pos = objects->GetTailPosition(); pos;) {
        auto* child = static_cast<AObject*>(objects->GetPrev(pos));
        child->reportChange_DrawArea();
        reportChange(child, 1);
        child->invalidateResult();
    }
    // The children leave the list first; they are destroyed only after everyone was told.
    deleteChildren(positions, 0);
    AUndoRedoOp* op = recording ? new AUROP_Insert_Delete(this, 0, positions, opArg) : nullptr;
    reportChange(op, 0);
    if (m_flags & OF_NOTIFY_PARENT)
        onNotifyChildrenDeleted(objects, 1);
    else if (!m_children.IsEmpty())
        invalidateResult();
    if (!recording) {
        for (POSITION p = positions->GetHeadPosition(); p;)
            delete static_cast<ITEM_POSITION*>(positions->GetNext(p))->object;
        releaseObjPosList(positions);
        delete positions;
    }
    deleteSelfWhenEmpty();
    return 1;
}

int AParent::onDeleteChild(AObject* child, int opArg)
{
    if (isLocked() || !child || child->isLocked())
        return 0;
    AObList list;
    list.AddTail(child);
    return onDeleteChildren(&list, opArg);
}

int AParent::onOrderChild(AObject* child, AObject* anchor, int before)
{
    if (isLocked() || !child || child->isLocked() || !verifyChild(child))
        return 0;
    if (anchor && !verifyChild(anchor))
        return 0;
    const long count = m_children.GetCount();
    long wanted;
    if (!anchor)
        wanted = before ? 1 : count + 1;
    else
        wanted = getObjectIndex(anchor) + 1 + (before ? 0 : 1);
    const long present = getObjectIndex(child) + 1;
    if (wanted > present)
        return onOrderChildEx(child, wanted - 1, this);
    if (wanted < present)
        return onOrderChildEx(child, wanted, this);
    return 1;
}

int AParent::onOrderChildEx(AObject* child, long index, AParent* target)
{
    if (!target)
        target = this;
    if (isLocked() || !child || child->isLocked() || target->isLocked() || !verifyChild(child) || index == 0)
        return 0;
    const long present = getObjectIndex(child);
    const long last = m_children.GetCount() - 1;
    const bool same = target == this;
    // The final index in target, counted from 0.
    long final;
    if (index > 0) {
        final = index - 1;
        const long limit = same ? last : target->m_children.GetCount();
        if (final > limit)
            return 0;
    } else if (index == -1) {
        final = same ? last : target->m_children.GetCount();
    } else if ((index == -2 || index == -3) && same) {
        final = index == -2 ? std::min(present + 1, last) : std::max(present - 1, 0L);
    } else {
        return 0;
    }
    if (same && final == present)
        return 1;

    child->reportChange_DrawArea();
    orderChild(present, final, target);
    AUndoRedoOp* op =
        getObjectFlags(OF_RECORDING) ? new AUROP_OrderChild(this, present, final, target) : nullptr;
    reportChange(child, 1);
    target->reportChange(child, 0);
    reportChange(op, 1);
    if (ADatabase* db = target->getDatabase())
        db->getCurTransaction()->receiveReportItem(target, nullptr, 1);
    child->reportChange_DrawArea();
    if (m_flags & OF_NOTIFY_PARENT) {
        if (!same) {
            AObList moved;
            moved.AddTail(child);
            onNotifyChildrenDeleted(&moved, 1);
            target->onNotifyChildrenInsert(&moved);
        } else if (getParent()) {
            onNotifyChildChangeAttribute(this);
        }
    }
    deleteSelfWhenEmpty();
    return 1;
}

// ---------------------------------------------------------------- notifications

void AParent::damageAndInvalidate()
{
    reportChange_DrawArea();
    invalidateResult();
    reportChange_DrawArea();
}

void AParent::invalidateForChild()
{
    damageAndInvalidate();
}

void AParent::onNotifyChildMove(AObject* child, double dx, double dy)
{
    invalidateForChild();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildMove(child, dx, dy);
}

void AParent::onNotifyChildScale(AObject* child, const AFPoint& centre, double sx, double sy)
{
    invalidateForChild();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildScale(child, centre, sx, sy);
}

void AParent::onNotifyChildRotate(AObject* child, const AFPoint& centre, double angle)
{
    invalidateForChild();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildRotate(child, centre, angle);
}

void AParent::onNotifyChildShear(AObject* child, const AFPoint& centre, double amount, double angle)
{
    invalidateForChild();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildShear(child, centre, amount, angle);
}

void AParent::onNotifyChildApplyMatrix(AObject* child, const AQuickMatrix& m)
{
    invalidateForChild();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildApplyMatrix(child, m);
}

void AParent::onNotifyChildChangeAttribute(AObject* child)
{
    invalidateForChild();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildChangeAttribute(child);
}

void AParent::onNotifyChildrenDeleted(const AObList* objects, int depth)
{
    reportChange_DrawArea();
    invalidateResult();
    if (!m_children.IsEmpty())
        reportChange_DrawArea();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildrenDeleted(objects, depth + 1);
}

void AParent::onNotifyChildrenInsert(const AObList* objects)
{
    damageAndInvalidate();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildrenInsert(objects);
}

void AParent::onNotifyChildPen(AObject* child, const APen* pen)
{
    invalidateResult();
    reportChange_DrawArea();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildPen(child, pen);
}

void AParent::onNotifyChildBrush(AObject* child, const ABrush* brush)
{
    invalidateResult();
    reportChange_DrawArea();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildBrush(child, brush);
}

// ---------------------------------------------------------------- hit search

AObject* AParent::getTopHitObject(const AFPoint& point, unsigned flags, double tolerance)
{
    if (isLocked() || (m_flags & OF_HIDDEN))
        return nullptr;
    if (!(flags & HT_CHILDREN))
        return hitTest(point, flags, tolerance) ? this : nullptr;
    for (POSITION pos = m_children.GetTailPosition(); pos;) {
        auto* child = static_cast<AObject*>(m_children.GetPrev(pos));
        if (auto* parent = dynamic_cast<AParent*>(child)) {
            if (AObject* hit = parent->getTopHitObject(point, flags & ~HT_CHILDREN, tolerance))
                return hit;
        } else if (child->hitTest(point, flags, tolerance)) {
            return child;
        }
    }
    return nullptr;
}

AObject* AParent::getTopHitObject(const AFPoint& point, const AString& className, unsigned flags,
                                  double tolerance)
{
    if (isLocked() || (m_flags & OF_HIDDEN))
        return nullptr;
    if (!(flags & HT_CHILDREN) && hitTest(point, flags, tolerance) && getClassName() == className)
        return this;
    for (POSITION pos = m_children.GetTailPosition(); pos;) {
        auto* child = static_cast<AObject*>(m_children.GetPrev(pos));
        AObject* candidate = nullptr;
        if (auto* parent = dynamic_cast<AParent*>(child))
            candidate = parent->getTopHitObject(point, className, flags & ~HT_CHILDREN, tolerance);
        else if (child->hitTest(point, flags, tolerance))
            candidate = child;
        if (candidate && candidate->getClassName() == className)
            return candidate;
    }
    return nullptr;
}

namespace
{
constexpr unsigned kAttributeHit = HT_CHILDREN | HT_EDGE | HT_INTERIOR;
} // namespace

APen* AParent::getPenAtPoint(const AFPoint& p, APen*& pen, int& owned)
{
    pen = nullptr;
    owned = 0;
    AObject* hit = getTopHitObject(p, kAttributeHit, 0.0);
    return hit ? hit->getPenAtPoint(p, pen, owned) : nullptr;
}

ABrush* AParent::getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned)
{
    brush = nullptr;
    owned = 0;
    AObject* hit = getTopHitObject(p, kAttributeHit, 0.0);
    return hit ? hit->getBrushAtPoint(p, brush, owned) : nullptr;
}

AColorItem* AParent::getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                         const AColorItem* unused)
{
    item = nullptr;
    owned = 0;
    AObject* hit = getTopHitObject(p, kAttributeHit, 0.0);
    return hit ? hit->getColorItemAtPoint(p, item, owned, unused) : nullptr;
}

// ---------------------------------------------------------------- propagated operations

int AParent::move(double dx, double dy)
{
    int r = AFigure::move(dx, dy);
    if (!r)
        return r;
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        if (!(r = static_cast<AObject*>(m_children.GetNext(pos))->move(dx, dy)))
            break;
    m_flags &= ~OF_BBOX_VALID;
    return r;
}

int AParent::scale(const AFPoint& centre, double sx, double sy)
{
    int r = AFigure::scale(centre, sx, sy);
    if (!r)
        return r;
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        if (!(r = static_cast<AObject*>(m_children.GetNext(pos))->scale(centre, sx, sy)))
            break;
    m_flags &= ~OF_BBOX_VALID;
    return r;
}

int AParent::rotate(const AFPoint& centre, double angle)
{
    int r = AFigure::rotate(centre, angle);
    if (!r)
        return r;
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        if (!(r = static_cast<AObject*>(m_children.GetNext(pos))->rotate(centre, angle)))
            break;
    m_flags &= ~OF_BBOX_VALID;
    return r;
}

int AParent::shear(const AFPoint& centre, double amount, double angle)
{
    int r = AFigure::shear(centre, amount, angle);
    if (!r)
        return r;
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        if (!(r = static_cast<AObject*>(m_children.GetNext(pos))->shear(centre, amount, angle)))
            break;
    m_flags &= ~OF_BBOX_VALID;
    return r;
}

int AParent::applyMatrix(const AQuickMatrix& m)
{
    int r = AFigure::applyMatrix(m);
    if (!r)
        return r;
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        if (!(r = static_cast<AObject*>(m_children.GetNext(pos))->applyMatrix(m)))
            break;
    m_flags &= ~OF_BBOX_VALID;
    return r;
}

int AParent::setMatrix(const AQuickMatrix* m)
{
    if (!m)
        return 0;
    AQuickMatrix current;
    getMatrix(&current);
    AQuickMatrix inverse;
    if (!current.getInverse(inverse))
        return 0;
    return applyMatrix(inverse * *m);
}

void AParent::lock()
{
    AObject::lock();
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        static_cast<AObject*>(m_children.GetNext(pos))->lock();
}

void AParent::unlock()
{
    AObject::unlock();
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        static_cast<AObject*>(m_children.GetNext(pos))->unlock();
}

void AParent::setContourCut(int on)
{
    AObject::setContourCut(on);
    for (POSITION pos = m_children.GetHeadPosition(); pos;)
        static_cast<AObject*>(m_children.GetNext(pos))->setContourCut(on);
}

// ---------------------------------------------------------------- copy and storage

int AParent::deepCopy(const ARoot& src)
{
    if (!AFigure::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const AParent*>(&src);
    if (!o)
        return 0;
    forgetCursor();
    while (!m_children.IsEmpty()) {
        auto* child = static_cast<AObject*>(m_children.RemoveHead());
        child->setParent(nullptr);
        delete child;
    }
    // The copies are counted as they are made (a copied parent counts its own copies), so the
    // count here follows them; a copy that fails part way forgets the counts here and above.
    ChildCounts copies;
    try {
        for (POSITION pos = o->m_children.GetHeadPosition(); pos;) {
            auto* copy = dynamic_cast<AObject*>(o->m_children.GetNext(pos)->duplicate());
            if (!copy) {
                forgetObjectCounts();
                return 0;
            }
            m_children.AddTail(copy);
            copy->setParent(this);
            copies.add(copy);
        }
    } catch (...) {
        forgetObjectCounts();
        throw;
    }
    setObjectCount(1 + copies.count(), copies.known());
    return 1;
}

int AParent::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AFigure::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1);
        ok = m_children.vextoSerialize(ar) && ok;
    } else if (ar.GetTag(1)) {
        AObList loaded;
        ar.Tag(1);
        // The parents being read right now: a child naming one of them would close a loop.
        static std::vector<const AParent*> s_loading;
        struct LoadingMark {
            explicit LoadingMark(const AParent* p) { s_loading.push_back(p); }
            ~LoadingMark() { s_loading.pop_back(); }
        } mark(this);
        // The drawing objects read here that nobody owns go when the block is given up.
        auto freeLoaded = [&] {
            std::unordered_set<const ARoot*> freed;
            for (POSITION pos = loaded.GetHeadPosition(); pos;) {
                ARoot* object = loaded.GetNext(pos);
                if (!freed.insert(object).second)
                    continue;
                auto* child = dynamic_cast<AObject*>(object);
                if (child && child != this && !child->getParent() && !child->getResultParent() &&
                    std::find(s_loading.begin(), s_loading.end(), child) == s_loading.end())
                    delete child;
            }
        };
        int listOk = 0;
        try {
            listOk = loaded.loadAccepting(
                ar, [](const ARoot* object) { return dynamic_cast<const AObject*>(object) != nullptr; },
                "a child that cannot belong to a parent");
        } catch (...) {
            // A failure (or a cancel) part way through the list.
            freeLoaded();
            throw;
        }
        // Every child read must be a drawing object that belongs nowhere yet. Each one that does
        // is given this parent right away, so an object listed twice is found by its parent on
        // its second appearance (no table of the children seen is needed).
        bool valid = true;
        int adopted = 0;
        ChildCounts counts; // counted while each child is at hand

        // Children come in long runs of a few classes.
        ACachedCast<ARoot, AObject, 4> asObject;
        for (POSITION pos = loaded.GetHeadPosition(); pos; ++adopted) {
            ARoot* object = loaded.GetNext(pos);
            AObject* child = asObject(object);
            if (!child || child->getParent() || child->getResultParent() || child == this ||
                std::find(s_loading.begin(), s_loading.end(), child) != s_loading.end()) {
                valid = false;
                break;
            }
            child->setParent(this);
            counts.add(child);
        }
        if (!valid) {
            // A child that is not a drawing object, or one object listed twice: the block is
            // malformed. The children given this parent above lose it again, and the drawing
            // objects read here that nobody owns go with the block, each once.
            POSITION pos = loaded.GetHeadPosition();
            for (int i = 0; i < adopted; ++i)
                static_cast<AObject*>(loaded.GetNext(pos))->setParent(nullptr);
            freeLoaded();
            throw AArchiveException(AArchiveException::badClass, AString(),
                                    "a child that cannot belong to a parent");
        }
        forgetCursor();
        // The loaded list's nodes become the children's: nothing is copied.
        const bool hadChildren = !m_children.IsEmpty();
        m_children.spliceTail(loaded);
        // Children read into a parent that had none are all there is to count.
        if (hadChildren)
            forgetObjectCounts();
        else
            setObjectCount(1 + counts.count(), counts.known());
        ok = listOk && ok;
    }
    ar.TagEnd();
    return ok;
}
