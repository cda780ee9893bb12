/*
 * Combines objects into containers that are shown through a computed result, and turns that result
 * back into free objects. Children supply their final results, getNewResult copies and reshapes
 * them, and the generated AResult then stands in for the children until invalidateResult drops it.
 * A result obtained with getFinalResult(1) is given back with releaseFinalResult once it has been
 * read or copied. Pen and fill changes run downwards from the effect to its children, while a
 * compound also takes a change reported by one child and spreads it to the rest.
 */
#include "tavion/model/AEffect.h"

#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AStringIds.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <memory>

// ADrawEffect has pure virtual methods, so no object of that class itself can exist; it gets the
// class-name macro only.
VX_IMPLEMENT_PERSISTENT(AEffect)
VX_IMPLEMENT_PERSISTENT(AComposite)
VX_IMPLEMENT_CLASSNAME(ADrawEffect)

namespace
{
const AStringTable s_effectStrings("Tavion.effect", {{IDS_COMPOUND, "Object/Compound"}});

constexpr uint32_t kEffectCaps = 0x00080000u | OC_SHAPE_IMAGE | OC_KEEP_RESULT;
// Set by a compound on itself and on the compounds of its merged result.
constexpr uint32_t kMergedCompound = 0x04000000u;
// Context flag: nested compounds draw their children one by one.
constexpr unsigned kPlainChildren = 0x40000u;

// Null in gives null out, so an absent pen travels through the callers as "no pen" without a
// special case.
std::unique_ptr<APen> copyOf(const APen* pen)
{
    return std::unique_ptr<APen>(pen ? dynamic_cast<APen*>(pen->duplicate()) : nullptr);
}
std::unique_ptr<ABrush> copyOf(const ABrush* brush)
{
    return std::unique_ptr<ABrush>(brush ? dynamic_cast<ABrush*>(brush->duplicate()) : nullptr);
}

// Deletes the objects of a list that nothing else holds.
void deleteAll(AObList& list)
{
    // The pointer leaves the list before its object is deleted, so the list never holds a dead
    // entry.
    while (!list.IsEmpty())
        delete list.RemoveHead();
}
} // namespace

// ================================================================ AEffect

AEffect::AEffect()
{
    setObjectCaps(kEffectCaps, 1);
}

AEffect::~AEffect() = default;

// The effect's area is reported both before and after makeGroup, since taking in the objects can
// change what it covers. A refusal by makeGroup returns before the attributes are touched, and the
// parent hears of the insertion only when OF_NOTIFY_PARENT is set.
int AEffect::onCombine(const AObList* objects, AParent* parent)
{
    auto* owner = dynamic_cast<AGroup*>(parent);
    if (isLocked() || !owner)
        return 0;
    reportChange_DrawArea();
    const int r = owner->makeGroup(objects, this);
    if (!r)
        return 0;
    initAttributes();
    reportChange_DrawArea();
    if (m_flags & OF_NOTIFY_PARENT) {
        AObList inserted;
        inserted.AddTail(this);
        parent->onNotifyChildrenInsert(&inserted);
    }
    return r;
}

int AEffect::onUnCombine()
{
    // Fetched before ungrouping, because afterwards this object may no longer exist and only the
    // local pointer can be used.
    auto* owner = dynamic_cast<AGroup*>(getParent());
    if (isLocked() || !owner)
        return 0;
    reportChange_DrawArea();
    // The ungrouping may destroy this effect (when nothing is recorded): the owner reports last.
    const int r = owner->onUngroup(this);
    if (r)
        owner->reportChange_DrawArea();
    return r;
}

// Children with no result or an empty one are passed over; the first with a non-empty result
// decides and ends the loop. With no such child both pointers stay null, and the effect ends up
// without pen and fill.
void AEffect::initAttributes()
{
    std::unique_ptr<APen> pen;
    std::unique_ptr<ABrush> brush;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        // Asking with 0 only looks for an existing result, while asking with 1 builds one when
        // needed. The look has to come first, or a result built here could not be told from one
        // that was there before.
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        // A result built only to read its attributes is not kept: it would hold items the
        // drawing does not show.
        const bool had = child->getFinalResult(0) != nullptr;
        auto release = [&] {
            child->releaseFinalResult();
            if (!had)
                child->destroyResult();
        };
        AResult* result = child->getFinalResult(1);
        if (!result)
            continue;
        if (result->IsEmpty()) {
            release();
            continue;
        }
        auto* first = dynamic_cast<AObject*>(result->GetHead());
        if (first) {
            // Copied before release(), which may destroy the result together with the pen and
            // brush that first refers to.
            pen = copyOf(first->getPen());
            brush = copyOf(first->getBrush());
            if (brush)
                brush->ApplyBrush(this);
        }
        release();
        break;
    }
    // Naming AObject bypasses the virtual onChange path, so the children keep their own attributes
    // here.
    AObject::changePen(pen.get());
    AObject::changeBrush(brush.get());
}

// The list receives the children's own results, not copies, so the caller must not delete them and
// has to call releaseChildrenFinalResult when done. A child without a result contributes a null
// entry.
void AEffect::getChildrenFinalResult(AObList* out)
{
    if (!out)
        return;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        out->AddTail(static_cast<AObject*>(getChildrenList().GetNext(pos))->getFinalResult(1));
}

void AEffect::releaseChildrenFinalResult()
{
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        static_cast<AObject*>(getChildrenList().GetNext(pos))->releaseFinalResult();
}

// The flag is only ever set here: a child that is not contour cut leaves the effect's flag as it
// was.
void AEffect::applyChildAttrs(AObject* child)
{
    if (!child) {
        if (getChildrenList().IsEmpty())
            return;
        child = static_cast<AObject*>(getChildrenList().GetHead());
    }
    if (child->getObjectFlags(OF_CONTOUR_CUT))
        setObjectFlags(OF_CONTOUR_CUT, 1);
}

// Children that are not paths, nested compounds among them, are skipped. Null comes back only for
// a null argument; under the default services no child counts as a path, so the new compound is
// then empty.
AComposite* AEffect::convertComposite(const AComposite* compound)
{
    if (!compound)
        return nullptr;
    auto* made = new AComposite();
    made->AObject::changePen(compound->getPen());
    made->AObject::changeBrush(compound->getBrush());
    ADeviceServices& services = ADeviceServices::get();
    for (POSITION pos = compound->getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(compound->getChildrenList().GetNext(pos));
        if (!services.isPath(child))
            continue;
        if (AObject* editPath = services.newEditPath(child))
            made->insertChild(editPath, nullptr, 0);
    }
    return made;
}

int AEffect::separate(AObList* out)
{
    AResult* result = getFinalResult(1);
    if (!result)
        return 0;
    ADeviceServices& services = ADeviceServices::get();
    int made = 0;
    for (POSITION pos = result->GetHeadPosition(); pos;) {
        auto* object = dynamic_cast<AObject*>(result->GetNext(pos));
        if (!object)
            continue;
        // The result still belongs to the effect, so each object is converted or duplicated
        // instead of being moved out of it.
        AObject* free = nullptr;
        if (services.isPath(object))
            free = services.newEditPath(object);
        else if (auto* compound = dynamic_cast<AComposite*>(object))
            free = convertComposite(compound);
        else
            free = dynamic_cast<AObject*>(object->duplicate());
        if (!free)
            continue;
        // Free objects carry no trace of the result they came from, and keep the effect's name.
        free->setResultParent(nullptr);
        free->setName(getName());
        free->setObjectFlags(OF_RECORDING, 1);
        // Without a list the new object is discarded but still counted, so the return value tells
        // whether the effect yields anything.
        if (out)
            out->AddTail(free);
        else
            delete free;
        ++made;
    }
    releaseFinalResult();
    return made ? 1 : 0;
}

// Until the owner accepts the new objects they belong to the local list, and both failure exits
// delete them. After the insertion they are the owner's, and out merely receives pointers to them.
int AEffect::onSeparate(AObList* out)
{
    AParent* owner = getParent();
    if (!owner || isLocked())
        return 0;
    AObList made;
    if (!separate(&made) || made.IsEmpty()) {
        deleteAll(made);
        return 0;
    }
    // The new objects go just before the effect; only when they are in does the effect go.
    if (!owner->onInsertChildren(&made, this, 1, 1)) {
        deleteAll(made);
        return 0;
    }
    if (out)
        for (POSITION pos = made.GetHeadPosition(); pos;)
            out->AddTail(made.GetNext(pos));
    // Comes last, as deleting the child may destroy this effect; nothing after it touches a
    // member.
    owner->onDeleteChild(this, 1);
    return 1;
}

// One locked child locks the whole effect, and since the call is virtual, a locked object deep
// inside nested effects does so too. Combining, uncombining and separating all refuse on this
// answer.
int AEffect::isLocked() const
{
    if (AObject::isLocked())
        return 1;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (static_cast<AObject*>(getChildrenList().GetNext(pos))->isLocked())
            return 1;
    return 0;
}

// Here and in the other plain forwards below, naming AObject steps over AGroup, so the group's
// handling of children does not come into play.
void AEffect::getPenAttr(ALogPen& out) const
{
    AObject::getPenAttr(out);
}

int AEffect::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    return AObject::getNearestPoint(p, tolerance, out);
}

int AEffect::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    return AObject::getNearestControlPoint(p, tolerance, out);
}

uint32_t AEffect::getObjectCaps(uint32_t mask) const
{
    return AObject::getObjectCaps(mask);
}

// The effect's own change goes first, and if it is refused no child is touched. The loop stops at
// the first child that refuses, but children before it keep the new pen.
int AEffect::onChangePen(APen* pen, const AFPoint* point)
{
    if (!AObject::onChangePen(pen, point))
        return 0;
    // The children take the pen too, without reporting back one by one.
    int result = 1;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos && result;) {
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        const int notify = child->getObjectFlags(OF_NOTIFY_PARENT) != 0;
        // Switched off during the change because a compound answers a child's pen report by
        // calling onChangePen again, which would lead straight back into this loop. The old
        // setting is restored even when the child refuses.
        child->setObjectFlags(OF_NOTIFY_PARENT, 0);
        result = child->onChangePen(pen, point);
        child->setObjectFlags(OF_NOTIFY_PARENT, notify);
    }
    // Runs after a refusal as well, since some children may already have changed and the old
    // result no longer matches them.
    invalidateResult();
    return result;
}

int AEffect::onChangePenIndirect(const ALogPen* logPen, const AFPoint* point)
{
    return AObject::onChangePenIndirect(logPen, point);
}

// Works like onChangePen, with the same early stop and the same muting of child reports.
int AEffect::onChangeBrush(const ABrush* brush, const AFPoint* point)
{
    if (!AObject::onChangeBrush(brush, point))
        return 0;
    int result = 1;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos && result;) {
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        const int notify = child->getObjectFlags(OF_NOTIFY_PARENT) != 0;
        child->setObjectFlags(OF_NOTIFY_PARENT, 0);
        result = child->onChangeBrush(brush, point);
        if (ABrush* now = child->getBrush())
            now->AssociateBrush();
        child->setObjectFlags(OF_NOTIFY_PARENT, notify);
    }
    invalidateResult();
    return result;
}

int AEffect::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    return AObject::hitTest(point, flags, tolerance);
}

int AEffect::hitTest(const AFRect& rect, unsigned flags, double tolerance)
{
    return AObject::hitTest(rect, flags, tolerance);
}

int AEffect::draw(ADevice* device, ADrawInfo* info)
{
    if (m_flags & OF_HIDDEN)
        return 1;
    if (info && info->getIgnoreEffect()) {
        // Only the branch that holds the object being edited draws.
        AObject* top = info->getTopObject();
        if (!top)
            return 1;
        // Nested effects repeat this choice with the same info. If A holds effect B and a path,
        // and the top object lies in B, A draws only B, and B draws only the child leading to the
        // top object.
        for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
            auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
            if (child == top || top->isParent(child))
                return child->draw(device, info);
        }
        return 1;
    }
    return AObject::draw(device, info);
}

int AEffect::replaceReferItem(const VXPREPLACEITEM* replace)
{
    return AObject::replaceReferItem(replace);
}

void AEffect::updateBoundingBox()
{
    AFigure::updateBoundingBox();
}

// Each class wraps its base's block as tag 0, so a compound nests effect inside compound and group
// inside effect. TagEnd runs even when the inner block fails, which keeps start and end paired.
int AEffect::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = AGroup::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}

// ================================================================ AComposite

AComposite::AComposite()
{
    setDefaultName(0);
    // The base constructor has already set this cap. With it cleared, a new compound is drawn
    // directly by drawCompound and takes the group's bounding box, until the cap is set again.
    setObjectCaps(OC_KEEP_RESULT, 0);
}

AComposite::~AComposite() = default;

bool AComposite::isTopComposite() const
{
    // Starts at the parent, so the compound does not count itself. A compound inside a plain group
    // inside another compound is still not the top one.
    for (AParent* owner = getParent(); owner; owner = owner->getParent())
        if (dynamic_cast<AComposite*>(owner))
            return false;
    return true;
}

bool AComposite::liesInResult() const
{
    return getResultParent() != nullptr;
}

void AComposite::passAttributesToChildren()
{
    // Copies are handed down because the change may replace the compound's own pen and fill while
    // they are being passed on.
    std::unique_ptr<APen> pen = copyOf(getPen());
    std::unique_ptr<ABrush> brush = copyOf(getBrush());
    AGroup::onChangePen(pen.get(), nullptr);
    AGroup::onChangeBrush(brush.get(), nullptr);
}

int AComposite::onCombine(const AObList* objects, AParent* parent)
{
    const int r = AEffect::onCombine(objects, parent);
    if (r)
        passAttributesToChildren();
    return r;
}

void AComposite::onNotifyChildrenInsert(const AObList* objects)
{
    AEffect::onNotifyChildrenInsert(objects);
    // Applies to the whole group again, not just to the inserted objects.
    passAttributesToChildren();
}

void AComposite::onNotifyChildPen(AObject* child, const APen* pen)
{
    AEffect::onNotifyChildPen(child, pen);
    if (!child || !isTopComposite())
        return;
    // Reads the pen the child has now, not the one passed in. The onChangePen call then reaches
    // every child with its reports muted, so the change does not echo back here.
    std::unique_ptr<APen> copy = copyOf(child->getPen());
    onChangePen(copy.get(), nullptr);
}

void AComposite::onNotifyChildBrush(AObject* child, const ABrush* brush)
{
    AEffect::onNotifyChildBrush(child, brush);
    if (!child || !isTopComposite())
        return;
    std::unique_ptr<ABrush> copy = copyOf(child->getBrush());
    onChangeBrush(copy.get(), nullptr);
}

APen* AComposite::getPenAtPoint(const AFPoint& p, APen*& pen, int& owned)
{
    // Zero tells the caller that the pen stays the compound's and must not be deleted.
    owned = 0;
    pen = hitTest(p, HT_EDGE, 0.0) ? getPen() : nullptr;
    return pen;
}

ABrush* AComposite::getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned)
{
    owned = 0;
    // With HT_INTERIOR_ALWAYS, hitTest skips the view filter's check of the fill, so a fill hidden
    // by the filter is still found.
    brush = hitTest(p, HT_INTERIOR | HT_INTERIOR_ALWAYS, 0.0) ? getBrush() : nullptr;
    return brush;
}

AColorItem* AComposite::getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                            const AColorItem*)
{
    owned = 0;
    item = nullptr;
    // The pen wins where a point lies on both edge and interior. The fill answers only when its
    // item is a solid one; otherwise the item stays null.
    if (getPen() && hitTest(p, HT_EDGE, 0.0))
        item = getPen()->ColorItem();
    else if (auto* solid = getBrush() ? dynamic_cast<ASolidBrushItem*>(getBrush()->BrushItem()) : nullptr;
             solid && hitTest(p, HT_INTERIOR, 0.0))
        item = solid->ColorItem();
    return item;
}

int AComposite::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    if (m_flags & OF_HIDDEN)
        return 0;
    // A pure edge query goes straight to the group and skips the view filter below.
    if ((flags & HT_EDGE) && !(flags & HT_INTERIOR))
        return AGroup::hitTest(point, flags, tolerance);
    AShellServices& shell = AShellServices::get();
    if (ADocView* view = shell.getActiveView()) {
        if (AViewFilter* filter = shell.getViewFilter(view)) {
            APen* pen = getPen();
            // Parts the active view's filter hides are dropped from the query, so they cannot be
            // hit. If both go, the function falls through to 0.
            if ((flags & HT_EDGE) && pen && pen->getPenItem() && !shell.isVisible(filter, pen->getPenItem()))
                flags &= ~HT_EDGE;
            ABrush* brush = getBrush();
            if ((flags & HT_INTERIOR) && !(flags & HT_INTERIOR_ALWAYS) && brush && brush->BrushItem() &&
                !shell.isVisible(filter, brush->BrushItem()))
                flags &= ~HT_INTERIOR;
        }
    }
    if (flags & HT_INTERIOR) {
        auto* solid = dynamic_cast<ASolidBrush*>(getBrush());
        if (!getBrush() || (solid && solid->isShowWireFrameOnly()))
            flags |= HT_INTERIOR_ALWAYS;
        // Counts the children hit at the point. Inside a ring's outer outline alone there is 1
        // hit, which is odd and so inside; in its hole both outlines are hit, and 2 is even, so
        // outside.
        int hits = 0;
        for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
            if (static_cast<AObject*>(getChildrenList().GetNext(pos))->hitTest(point, flags, 0.0))
                ++hits;
        if (hits % 2)
            return 1;
    }
    if (flags & HT_EDGE)
        return AGroup::hitTest(point, flags & ~HT_INTERIOR, tolerance);
    return 0;
}

int AComposite::hitTest(const AFRect& rect, unsigned flags, double tolerance)
{
    return AGroup::hitTest(rect, flags, tolerance);
}

int AComposite::draw(ADevice* device, ADrawInfo* info)
{
    if (m_flags & OF_HIDDEN)
        return 1;
    const unsigned mode = info ? info->getDrawMode() : ADrawInfo::kModeNormal;
    // These cases show the sub-paths themselves, so no result is built and nothing is merged.
    if (mode == ADrawInfo::kModeOutline || mode == ADrawInfo::kModePointEdit ||
        (info && (info->getFlags() & kPlainChildren)))
        return drawChildren(device, info);
    // A compound that keeps a result takes the effect's route, including its ignore-effect branch.
    // One that already lies in a result is painted directly instead of through a further result of
    // its own.
    if (getObjectCaps(OC_KEEP_RESULT) && !liesInResult())
        return AEffect::draw(device, info);
    return ADeviceServices::get().drawCompound(this, device, info);
}

// Gathers copies in a temporary compound, gives them all the compound's pen and fill, then either
// merges them or puts the temporary compound itself into the result.
AResult* AComposite::getNewResult()
{
    // The shapes: each child's final result, copied, compounds in it opened one level.
    auto shapes = std::make_unique<AComposite>();
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        AResult* childResult = child->getFinalResult(1);
        if (!childResult)
            continue;
        std::unique_ptr<ARoot> copy(childResult->duplicate());
        // The copy is independent, so the child's result can be given back at once.
        child->releaseFinalResult();
        auto* copied = dynamic_cast<AResult*>(copy.get());
        if (!copied)
            continue;
        while (!copied->IsEmpty()) {
            auto* object = dynamic_cast<AObject*>(copied->RemoveHead());
            if (!object)
                continue;
            if (auto* inner = dynamic_cast<AComposite*>(object)) {
                AObList taken;
                // The children are taken out before inner is deleted, so they survive it. A
                // compound found among them goes in unopened.
                inner->removeAllChildren(&taken);
                while (!taken.IsEmpty())
                    shapes->insertChild(static_cast<AObject*>(taken.RemoveHead()), nullptr, 0);
                delete inner;
            } else {
                shapes->insertChild(object, nullptr, 0);
            }
        }
    }
    APen* pen = getPen();
    ABrush* brush = getBrush();
    shapes->AObject::changePen(pen);
    shapes->AObject::changeBrush(brush);
    for (POSITION pos = shapes->getChildrenList().GetHeadPosition(); pos;) {
        auto* object = static_cast<AObject*>(shapes->getChildrenList().GetNext(pos));
        object->changePen(pen);
        object->changeBrush(brush);
    }
    const bool contourCut = (m_flags & OF_CONTOUR_CUT) != 0;
    shapes->setObjectFlags(OF_CONTOUR_CUT, contourCut ? 1 : 0);
    // Counts shapes, not children: two paths and a child whose result is a compound of three make
    // 5, which is merged, while 10 or more are not.
    const int count = shapes->getChildCount();
    if (count == 0)
        return nullptr;
    auto* result = new AResult(this, 1);
    if (count < kMergeLimit) {
        AObList merged;
        if (ADeviceServices::get().mergeCompound(shapes.get(), pen, brush, &merged) > 0) {
            for (POSITION pos = merged.GetHeadPosition(); pos;) {
                auto* object = static_cast<AObject*>(merged.GetNext(pos));
                if (dynamic_cast<AComposite*>(object))
                    object->setObjectFlags(kMergedCompound, 1);
                if (contourCut)
                    object->setContourCut(1);
                // The merged objects pass to the result, and the temporary compound with its
                // copies is destroyed on return.
                result->AddTail(object);
            }
            m_flags |= kMergedCompound;
            result->updateBoundingBox();
            return result;
        }
        deleteAll(merged);
    }
    // Too many shapes to merge, or the engine gave nothing: the shapes as they are.
    result->AddTail(shapes.release());
    result->updateBoundingBox();
    return result;
}

void AComposite::updateBoundingBox()
{
    // The exact opposite of the test in draw, so the box follows the way the compound is painted;
    // change both together.
    if (!getObjectCaps(OC_KEEP_RESULT) || liesInResult())
        AGroup::updateBoundingBox();
    else
        AFigure::updateBoundingBox();
}

int AComposite::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = AEffect::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}

// ================================================================ ADrawEffect

ADrawEffect::ADrawEffect()
{
    // The AEffect constructor ran first and set this bit as part of kEffectCaps; it is taken away
    // again here.
    setObjectCaps(0x00080000u, 0);
}

ADrawEffect::~ADrawEffect() = default;

// Compounds stay whole here, unlike in AComposite::getNewResult, which opens them one level.
void ADrawEffect::getShapeList(AObList* out)
{
    if (!out)
        return;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(getChildrenList().GetNext(pos));
        AResult* childResult = child->getFinalResult(1);
        if (!childResult)
            continue;
        std::unique_ptr<ARoot> copy(childResult->duplicate());
        child->releaseFinalResult();
        auto* copied = dynamic_cast<AResult*>(copy.get());
        if (!copied)
            continue;
        while (!copied->IsEmpty()) {
            ARoot* object = copied->RemoveHead();
            if (auto* shape = dynamic_cast<AObject*>(object))
                shape->setResultParent(nullptr);
            out->AddTail(object);
        }
    }
}

// The shapes move into the new instance. With none, an empty instance is still added; if no
// instance can be made, the shapes stay in the caller's list.
void ADrawEffect::propagateResult(AObList* shapes, AObList* result, int atTail)
{
    if (!result)
        return;
    auto* instance = dynamic_cast<ADrawEffect*>(createInstance());
    if (!instance)
        return;
    if (shapes && !shapes->IsEmpty())
        instance->onInsertChildren(shapes, nullptr, 0, 1);
    if (atTail)
        result->AddTail(instance);
    else
        result->AddHead(instance);
}

// Returns a result object even when there are no children, whereas a compound without shapes
// returns null. Subclasses can change either step, as both calls are virtual.
AResult* ADrawEffect::getNewResult()
{
    auto* result = new AResult(this, 1);
    AObList shapes;
    getShapeList(&shapes);
    propagateResult(&shapes, result, 1);
    return result;
}

int ADrawEffect::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = AEffect::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
