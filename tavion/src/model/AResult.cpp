/*
 * Keeps a list of generated objects, passes edits, locks, hit tests and drawing on to them, and
 * caches two unions of their boxes under one validity flag. Adding and removing go through
 * overrides that, in an owning result, set or clear an object's link back to the result; the bulk
 * forms build on the single ones. The geometric edits reach the children when the result owns
 * them, then either carry the cached boxes along or mark them for recalculation at the next query.
 * Copying and loading fill the list through AddTail, so ownership is set up the same way there.
 */
#include "tavion/model/AResult.h"

#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "vxutil/AArchive.h"

#include <algorithm>

VX_IMPLEMENT_PERSISTENT(AResult)

AResult::AResult(AObject* parent, int owns) : AObList(10), m_parent(parent), m_owns(owns ? 1 : 0) {}

AResult::~AResult()
{
    // This has to happen here: when the base destructor runs, m_owns is already gone and nothing
    // could tell whether the objects are to be deleted.
    deleteChildren();
}

// Uses the base class's RemoveHead, which bypasses ReleaseResultChild: a child about to be deleted
// needs no keep-result capability back. A non-owning result merely empties its list.
void AResult::deleteChildren()
{
    while (!IsEmpty()) {
        ARoot* object = AObList::RemoveHead();
        if (m_owns) {
            // The link is cleared before the delete, so the child's destructor finds no result as
            // its owner.
            if (auto* child = dynamic_cast<AObject*>(object))
                child->setResultParent(nullptr);
            delete object;
        }
    }
}

AObject* AResult::setParent(AObject* parent)
{
    AObject* previous = m_parent;
    m_parent = parent;
    return previous;
}

void AResult::setBoundingBox(const AFRect* box)
{
    // A null box keeps the present m_bbox but still marks the cache as valid, so the next query
    // does not recalculate it.
    if (box)
        m_bbox = *box;
    m_bboxValid = 1;
}

void AResult::getBoundingBox(AFRect* box)
{
    if (!m_bboxValid)
        updateBoundingBox();
    if (box)
        *box = m_bbox;
}

void AResult::getFrameExtent(AFRect* box)
{
    if (!m_bboxValid)
        updateBoundingBox();
    if (box)
        *box = m_frame;
}

// Refills both boxes, since one flag stands for the two. A child that reports no box adds nothing,
// and a result without children ends with two default rectangles that count as valid.
void AResult::updateBoundingBox()
{
    m_bbox = AFRect();
    m_frame = AFRect();
    for (POSITION pos = GetHeadPosition(); pos;) {
        auto* child = dynamic_cast<AObject*>(GetNext(pos));
        if (!child)
            continue;
        AFRect box;
        if (child->getBoundingBox(&box))
            m_bbox.unionRect(box);
        if (child->getFrameExtent(&box))
            m_frame.unionRect(box);
    }
    m_bboxValid = 1;
}

void AResult::MakeResultChild(AObject* object)
{
    // Callers pass the outcome of a dynamic_cast, which is null for a listed object that is not an
    // AObject; such an object stays in the list without a link.
    if (!object)
        return;
    object->setResultParent(this);
    object->setObjectCaps(OC_KEEP_RESULT, 0);
}

void AResult::ReleaseResultChild(AObject* object)
{
    if (!object)
        return;
    object->setResultParent(nullptr);
    object->setObjectCaps(OC_KEEP_RESULT, 1);
}

POSITION AResult::AddHead(ARoot* object)
{
    POSITION pos = AObList::AddHead(object);
    if (m_owns)
        MakeResultChild(dynamic_cast<AObject*>(object));
    return pos;
}

POSITION AResult::AddTail(ARoot* object)
{
    POSITION pos = AObList::AddTail(object);
    if (m_owns)
        MakeResultChild(dynamic_cast<AObject*>(object));
    return pos;
}

void AResult::AddHead(AObList* other)
{
    if (!other)
        return;
    // The other list is walked backwards because each object goes to the front: adding A, B, C to
    // a list holding X gives C X, then B C X, then A B C X. The other list keeps its entries.
    for (POSITION pos = other->GetTailPosition(); pos;)
        AddHead(other->GetPrev(pos));
}

void AResult::AddTail(AObList* other)
{
    if (!other)
        return;
    for (POSITION pos = other->GetHeadPosition(); pos;)
        AddTail(other->GetNext(pos));
}

// In an owning result this hands the object over: it is no longer in the list, so deleteChildren
// will not reach it and the caller has to see to it.
ARoot* AResult::RemoveHead()
{
    ARoot* object = AObList::RemoveHead();
    if (m_owns)
        ReleaseResultChild(dynamic_cast<AObject*>(object));
    return object;
}

ARoot* AResult::RemoveTail()
{
    ARoot* object = AObList::RemoveTail();
    if (m_owns)
        ReleaseResultChild(dynamic_cast<AObject*>(object));
    return object;
}

void AResult::RemoveAt(POSITION pos)
{
    // The object is read first because pos no longer refers to an entry once the base class has
    // removed it.
    ARoot* object = GetAt(pos);
    AObList::RemoveAt(pos);
    if (m_owns)
        ReleaseResultChild(dynamic_cast<AObject*>(object));
}

// Going through the RemoveHead override releases the children one by one. Unlike deleteChildren,
// it destroys none of them.
void AResult::RemoveAll()
{
    while (!IsEmpty())
        RemoveHead();
}

namespace
{
template <class F> void forEachChild(AResult& result, F f)
{
    for (POSITION pos = result.GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(result.GetNext(pos)))
            f(child);
}
} // namespace

int AResult::onMove(double dx, double dy)
{
    if (m_owns)
        forEachChild(*this, [&](AObject* c) { c->move(dx, dy); });
    m_bbox.OffsetRect(dx, dy);
    m_frame.OffsetRect(dx, dy);
    return 1;
}

int AResult::onMoves(const AFPoint* moves, size_t count)
{
    if (m_owns)
        forEachChild(*this, [&](AObject* c) {
            // The moves are applied one at a time rather than summed first, because a sum could
            // round differently from separate onMove calls.
            for (size_t i = 0; i < count; ++i)
                c->move(moves[i].x, moves[i].y);
        });
    for (size_t i = 0; i < count; ++i) {
        m_bbox.OffsetRect(moves[i].x, moves[i].y);
        m_frame.OffsetRect(moves[i].x, moves[i].y);
    }
    return 1;
}

int AResult::onScale(const AFPoint& centre, double sx, double sy)
{
    if (m_owns)
        forEachChild(*this, [&](AObject* c) { c->scale(centre, sx, sy); });
    AQuickMatrix m(1, 0, 0, 1, -centre.x, -centre.y);
    m.scale(sx, sy);
    m.translate(centre.x, centre.y);
    for (AFRect* box : {&m_bbox, &m_frame}) {
        // A negative factor swaps the corners, hence the minimum and maximum. With centre x 10 and
        // sx -1, a box from 10 to 30 maps to 10 and -10, and is stored as -10 to 10.
        AFPoint a = m.transform(AFPoint(box->left, box->top));
        AFPoint b = m.transform(AFPoint(box->right, box->bottom));
        *box = AFRect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    }
    return 1;
}

int AResult::onRotate(const AFPoint& centre, double angle)
{
    if (m_owns)
        forEachChild(*this, [&](AObject* c) { c->rotate(centre, angle); });
    // An upright box that is turned no longer bounds its contents tightly, so the boxes are taken
    // from the children again when next asked for.
    m_bboxValid = 0;
    return 1;
}

int AResult::onShear(const AFPoint& centre, double amount, double angle)
{
    if (m_owns)
        forEachChild(*this, [&](AObject* c) { c->shear(centre, amount, angle); });
    m_bboxValid = 0;
    return 1;
}

int AResult::onApplyMatrix(const AQuickMatrix& m)
{
    if (m_owns)
        forEachChild(*this, [&](AObject* c) { c->applyMatrix(m); });
    m_bboxValid = 0;
    return 1;
}

int AResult::onChangePen(APen* pen)
{
    forEachChild(*this, [&](AObject* c) { c->changePen(pen); });
    // A pen of another width can change the frame extent, so the boxes are recalculated;
    // onChangeBrush below leaves them valid.
    m_bboxValid = 0;
    return 1;
}

int AResult::onChangeBrush(const ABrush* brush)
{
    forEachChild(*this, [&](AObject* c) { c->changeBrush(brush); });
    return 1;
}

void AResult::onLock()
{
    forEachChild(*this, [](AObject* c) { c->lock(); });
}

void AResult::onUnlock()
{
    forEachChild(*this, [](AObject* c) { c->unlock(); });
}

int AResult::hitTest(const AFRect& rect, unsigned flags, double tolerance)
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(GetNext(pos)))
            if (child->hitTest(rect, flags, tolerance))
                return 1;
    return 0;
}

int AResult::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(GetNext(pos)))
            if (child->hitTest(point, flags, tolerance))
                return 1;
    return 0;
}

int AResult::draw(ADevice* device, ADrawInfo* info)
{
    // Drawing runs from head to tail, so later objects cover earlier ones, and stops at the first
    // child that fails. An empty result counts as drawn.
    for (POSITION pos = GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(GetNext(pos)))
            if (!child->draw(device, info))
                return 0;
    return 1;
}

namespace
{
// Paths live in the layer above; this layer knows them by their class name.
void collectPaths(const AObList& list, AObList& out)
{
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        auto* child = dynamic_cast<AObject*>(list.GetNext(pos));
        if (!child)
            continue;
        // A path is taken whole and not searched further, even if it is a parent too.
        if (child->getClassName() == "APath")
            out.AddTail(child);
        else if (auto* parent = dynamic_cast<AParent*>(child))
            collectPaths(parent->getChildrenList(), out);
    }
}
} // namespace

void AResult::getAllPaths(AObList& out) const
{
    collectPaths(*this, out);
}

void AResult::inheritObjAttrs()
{
    if (!m_parent || !m_parent->getObjectFlags(OF_CONTOUR_CUT))
        return;
    forEachChild(*this, [](AObject* c) { c->setContourCut(1); });
}

int AResult::deepCopy(const ARoot& src)
{
    const auto* o = dynamic_cast<const AResult*>(&src);
    if (!o)
        return 0;
    // This must come before m_owns changes: a result that did not own its objects would otherwise
    // delete those of another owner. m_parent is not copied, so the copy keeps its own.
    deleteChildren();
    // A copy holding children always owns duplicates of them: sharing the source's objects
    // would give them two owners.
    if (!o->IsEmpty())
        m_owns = 1;
    for (POSITION pos = o->GetHeadPosition(); pos;) {
        ARoot* copy = o->GetNext(pos)->duplicate();
        if (!copy)
            return 0;
        AddTail(copy);
    }
    m_bbox = o->m_bbox;
    m_bboxValid = o->m_bboxValid;
    return 1;
}

int AResult::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = 1;
    if (ar.IsStoring()) {
        ar.Tag(0);
        ok = AObList::vextoSerialize(ar);
        ar.Tag(1).vextoWriteObject(m_parent);
    } else {
        if (ar.GetTag(0)) {
            // The children are read into a plain list and checked before one of them is adopted,
            // so a wrong class throws while this result's own list is still unchanged.
            AObList loaded;
            ar.Tag(0);
            ok = loaded.vextoSerialize(ar);
            for (POSITION pos = loaded.GetHeadPosition(); pos;)
                if (!dynamic_cast<AObject*>(loaded.GetNext(pos)))
                    throw AArchiveException(
                        AArchiveException::badClass, AString(),
                        "a generated result holds an object that is not a drawing object");
            for (POSITION pos = loaded.GetHeadPosition(); pos;)
                AddTail(loaded.GetNext(pos));
        }
        if (ar.GetTag(1))
            m_parent = ar.Tag(1).readObjectAs<AObject>();
    }
    ar.TagEnd();
    // The boxes are not part of the stored block, so they are worked out once the children are in
    // the list.
    if (ar.IsLoading())
        updateBoundingBox();
    forEachChild(*this, [](AObject* c) { c->setObjectFlags(OF_RECORDING, 0); });
    return ok;
}
