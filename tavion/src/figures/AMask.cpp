/*
 * Shows a group's content through a shape: the last child is the shape and the children before it
 * are the content. draw picks between drawClipped, which turns the shape's recorded outline into a
 * clip region, and drawOffscreen, which combines two lent devices. A container shape is first
 * welded into one result, which drawing and getAllPathsInResult share. The weld and the clip
 * region are caches, so edits to the children or their geometry must go through dropWeld. The
 * figures made by cutting content paths stay in m_pathResult until releaseFinalResult.
 */
#include "tavion/figures/AMask.h"

#include "gdi/CDC.h"
#include "gdi/CRgn.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AResult.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AArchive.h"
#include "vxutil/AObList.h"

#include <algorithm>
#include <cmath>
#include <vector>

VX_IMPLEMENT_PERSISTENT(AMask)

namespace
{
// Two boxes overlap when their common part is not inverted and not a single point.
bool overlaps(const AFRect& a, const AFRect& b)
{
    const double l = std::max(a.left, b.left), r = std::min(a.right, b.right);
    const double t = std::max(a.top, b.top), btm = std::min(a.bottom, b.bottom);
    if (l > r || t > btm)
        return false;
    // A shared edge still counts: x ranges 0 to 10 and 10 to 20 give l == r == 10, which overlaps
    // as long as t < btm. Boxes without width or height, such as that of a straight line, are
    // therefore not skipped.
    return !(l == r && t == btm);
}

// The content children: every child but the last.
std::vector<AObject*> contentOf(const AParent& parent)
{
    std::vector<AObject*> out;
    const AObList& children = parent.getChildrenList();
    for (POSITION pos = children.GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(children.GetNext(pos));
        // GetNext leaves pos null once it has returned the tail, which keeps the shape out. An
        // empty list or a single child gives no content.
        if (pos)
            out.push_back(child);
    }
    return out;
}

// Lent devices go back to the manager however the drawing ends.
class LentDevice
{
  public:
    LentDevice(ADeviceMgr& mgr, AOffscreenDevice* device) : m_mgr(mgr), m_device(device) {}
    LentDevice(const LentDevice&) = delete;
    LentDevice& operator=(const LentDevice&) = delete;
    ~LentDevice()
    {
        if (m_device)
            m_mgr.ReleaseDevice(m_device);
    }
    AOffscreenDevice* get() const { return m_device; }
    void release()
    {
        if (m_device)
            m_mgr.ReleaseDevice(m_device);
        // Cleared so that the destructor does not give the same device back a second time.
        m_device = nullptr;
    }

  private:
    ADeviceMgr& m_mgr;
    AOffscreenDevice* m_device;
};

// Recording is switched off again however the clip route ends.
class Recording
{
  public:
    explicit Recording(ADevice* device) : m_device(device) { m_device->EnableRecording(1); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() { stop(); }
    void stop()
    {
        if (m_device)
            m_device->EnableRecording(0);
        m_device = nullptr;
    }

  private:
    ADevice* m_device;
};
} // namespace

// The points and counts are the key of the cache: the region is reused only while a new recording
// yields the same polygons.
struct AMask::ClipCache {
    std::vector<APoint> points;
    std::vector<int> counts;
    CRgn region; // in the device's logical units, before the viewport origin is applied
};

AMask::AMask()
{
    setDefaultName(0);
    setObjectCaps(0x40000u, 0);
    setObjectCaps(0x100u, 0);
}

AMask::~AMask() = default;

AObject* AMask::getShape() const
{
    const AObList& children = getChildrenList();
    return children.IsEmpty() ? nullptr : static_cast<AObject*>(children.GetTail());
}

// getAllPathsInResult puts pointers to objects held by m_pathResult into its caller's list, so
// that list must not be used after this call.
void AMask::releaseFinalResult()
{
    AObject::releaseFinalResult();
    m_pathResult.reset();
}

void AMask::dropWeld()
{
    m_weld.reset();
    m_weldShape = nullptr;
    // Cleared as well, so that a shape whose weld failed gets another attempt after a change.
    m_weldTried = false;
    m_clip.reset();
}

void AMask::invalidateForChild()
{
    dropWeld();
    ADrawEffect::invalidateForChild();
}

AResult* AMask::weldedShape(AObject* shape)
{
    if (m_weldShape != shape)
        dropWeld();
    if (!m_weldTried) {
        // Set before the attempt: a shape that cannot be welded then yields null on later calls
        // without running the engine again, until dropWeld.
        m_weldTried = true;
        m_weldShape = shape;
        TOF_CombineWeld weld;
        auto result = std::make_unique<AResult>();
        AObList shapes;
        shapes.AddTail(shape);
        if (TOF_Action(&weld, &shapes, result.get(), 1, 1) >= 1) {
            result->updateBoundingBox();
            m_weld = std::move(result);
        }
    }
    return m_weld.get();
}

// Only the shape decides the extent, since content outside it does not show. Without a shape the
// boxes keep their default state and are still marked valid.
void AMask::updateBoundingBox()
{
    AFRect bbox, frame;
    if (AObject* shape = getShape()) {
        shape->getBoundingBox(&bbox);
        shape->getFrameExtent(&frame);
    }
    setCachedBoxes(bbox, frame);
    m_flags |= OF_BBOX_VALID;
}

int AMask::draw(ADevice* device, ADrawInfo* info)
{
    if (!device || !info || (m_flags & OF_HIDDEN))
        return 1;
    if (info->getIgnoreEffect())
        return AEffect::draw(device, info);
    AFRect box;
    if (!AObject::getBoundingBox(&box, info->getMatrix()))
        return 1;
    if (const AFRect* invalid = info->getInvalidRect(); invalid && !overlaps(box, *invalid))
        return 1;
    AObject* shape = getShape();
    if (!shape)
        return 1;
    // In the other draw modes the shape alone stands for the mask, and the content is not drawn.
    if (info->getDrawMode() != ADrawInfo::kModeNormal)
        return shape->draw(device, info);
    if (const AFRect* invalid = info->getInvalidRect()) {
        box = AFRect(std::max(box.left, invalid->left), std::max(box.top, invalid->top),
                     std::min(box.right, invalid->right), std::min(box.bottom, invalid->bottom));
        if (box.left > box.right || box.top > box.bottom)
            return 1;
    }
    const bool container = dynamic_cast<AParent*>(shape) != nullptr;
    const bool pixelShape =
        dynamic_cast<ADrawEffect*>(shape) != nullptr || shape->getClassName() == "ABitmap";
    // Only a container needs the weld, to become one outline. A plain figure is clipped to
    // directly; an effect, a bitmap or a container whose weld failed goes through the offscreen
    // devices.
    AResult* welded = (container && !pixelShape) ? weldedShape(shape) : nullptr;
    if (!pixelShape && (!container || welded))
        return drawClipped(device, info, box, shape);
    return drawOffscreen(device, info, box, shape);
}

int AMask::drawClipped(ADevice* device, ADrawInfo* info, const AFRect& box, AObject* shape)
{
    ADrawInfo outline(*info);
    outline.setFlags(0x80002u); // outline mode with the pen taken from the device
    Recording recording(device);
    const AColor black(0, 0, 0);
    device->DrawStart(&black, nullptr);
    if (m_weld)
        m_weld->draw(device, &outline);
    else
        shape->draw(device, &outline);
    device->DrawEnd(nullptr);

    AExPointArray* points = nullptr;
    ADWordArray* counts = nullptr;
    // Without recorded polygons there is nothing to show the content through: it stays undrawn and
    // the call counts as done.
    if (!device->GetPolyPolygon(points, counts))
        return 1;
    const int polygons = counts->GetSize();
    long total = 0;
    for (int i = 0; i < polygons; ++i)
        total += long((*counts)[i]);
    CDC* dc = device->GetDC();
    // The region call reads as many points as the counts add up to. Counts of 4 and 3 need 7
    // points; with only 6 recorded the drawing is given up here.
    if (!dc || total > points->GetSize())
        return 0;
    const APoint* recorded = points->GetData();
    const auto samePoint = [](const APoint& a, const APoint& b) { return a.x == b.x && a.y == b.y; };
    // The sizes are compared first, which keeps both std::equal calls within the recorded arrays.
    // One differing point or count is enough to build the region anew.
    const bool cached = m_clip && m_clip->counts.size() == size_t(polygons) &&
                        m_clip->points.size() == size_t(total) &&
                        std::equal(m_clip->counts.begin(), m_clip->counts.end(), counts->GetData(),
                                   [](int a, auto b) { return a == int(b); }) &&
                        std::equal(m_clip->points.begin(), m_clip->points.end(), recorded, samePoint);
    if (!cached) {
        auto fresh = std::make_unique<ClipCache>();
        fresh->counts.reserve(size_t(polygons));
        for (int i = 0; i < polygons; ++i)
            fresh->counts.push_back(int((*counts)[i]));
        fresh->points.assign(recorded, recorded + total);
        // ALTERNATE fills by the odd-even rule, so a polygon lying inside another one leaves a
        // hole in the clip.
        if (!fresh->region.CreatePolyPolygonRgn(fresh->points.data(), fresh->counts.data(), polygons,
                                                ALTERNATE)) {
            m_clip.reset();
            return 0;
        }
        m_clip = std::move(fresh);
    }
    // The origin is added to a copy. Shifting the cached region would add up over reuses: with an
    // origin of (100, 50), the second draw would clip at (200, 100).
    CRgn region(m_clip->region);
    const APoint origin = dc->GetViewportOrg();
    region.OffsetRgn(origin.x, origin.y);
    // Recording ends before the content is drawn, so that the children are not drawn in recording
    // mode.
    recording.stop();
    // The state is saved before the clip is set, so that RestoreDC removes it again on the normal
    // path and on an exception. RGN_AND narrows a clip the device context already has instead of
    // replacing it.
    const int saved = dc->SaveDC();
    dc->ExtSelectClipRgn(&region, RGN_AND);

    int result = 1;
    try {
        for (AObject* child : contentOf(*this)) {
            AFRect childBox;
            if (!child->getBoundingBox(&childBox, info->getMatrix()) || !overlaps(childBox, box))
                continue;
            result = child->draw(device, info);
            if (!result)
                break;
        }
    } catch (...) {
        if (saved)
            dc->RestoreDC(saved);
        throw;
    }
    if (saved)
        dc->RestoreDC(saved);
    return result;
}

int AMask::drawOffscreen(ADevice* device, ADrawInfo* info, AFRect box, AObject* shape)
{
    const double scale = std::fabs(device->ScreenInfo()->getScaleX());
    // With a scale of 4 each side moves out by 2 / 4 = 0.5. A zero scale leaves the box as it is
    // and avoids the division.
    if (scale > 0.0) {
        const double grow = 2.0 / scale;
        box.InflateRect(grow, grow);
    }
    ADeviceMgr* mgr = VXGetDeviceMgr();
    if (!mgr)
        return 0;
    LentDevice maskDevice(*mgr, mgr->GetOffscreenDevice(*device, box, ADeviceMgr::eFillMask));
    LentDevice contentDevice(*mgr, mgr->GetOffscreenDevice(*device, box, ADeviceMgr::eFillWhite));
    AOffscreenDevice* a = maskDevice.get();
    AOffscreenDevice* b = contentDevice.get();
    // When only one device could be had, its holder still returns it to the manager on this exit.
    if (!a || !b)
        return 0;

    ADrawInfo copy(*info);
    shape->draw(a, &copy);
    const std::vector<AObject*> content = contentOf(*this);
    auto drawContent = [&](ADrawInfo* with) {
        int r = 1;
        for (AObject* child : content) {
            AFRect childBox;
            if (!child->getBoundingBox(&childBox, info->getMatrix()) || !overlaps(childBox, box))
                continue;
            r = child->draw(b, with);
            if (!r)
                break;
        }
        return r;
    };
    // The content is drawn into b twice. This first pass supplies the pixels that CopyBits
    // combines into the mask in a; the second, with the caller's own info, supplies what CopyMask
    // then puts on the target through a. The passes must stay on their own sides of CopyBits.
    drawContent(&copy);
    a->DrawStart(nullptr, nullptr, nullptr, 1);
    a->CopyBits(*b, 0x00EE0086);
    a->DrawEnd(nullptr);
    drawContent(info);
    device->DrawStart(nullptr, nullptr, nullptr, 1);
    device->CopyMask(*b, *a);
    device->DrawEnd(nullptr);
    maskDevice.release();
    contentDevice.release();
    return 1;
}

int AMask::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    AObject* shape = getShape();
    if ((m_flags & OF_HIDDEN) || !shape)
        return 0;
    // Three outcomes: a miss with the widened flags ends the test, a hit with flag 1 alone is
    // enough by itself, and anything between the two also needs a hit on a content child.
    if (!shape->hitTest(point, flags | 7, tolerance))
        return 0;
    if (shape->hitTest(point, 1, tolerance))
        return 1;
    for (AObject* child : contentOf(*this))
        if (child->hitTest(point, flags, tolerance))
            return 1;
    return 0;
}

int AMask::hitTest(const AFRect& rect, unsigned flags, double tolerance)
{
    AObject* shape = getShape();
    if ((m_flags & OF_HIDDEN) || !shape)
        return 0;
    const int r = shape->hitTest(rect, flags | 3, tolerance);
    // With bit 1 set and bit 2 clear, the shape's own answer is returned unchanged and the content
    // is not asked.
    if ((flags & 1) && !(flags & 2))
        return r;
    if (!r)
        return 0;
    for (AObject* child : contentOf(*this))
        if (child->hitTest(rect, flags, tolerance))
            return 1;
    return 0;
}

AObject* AMask::getTopHitObject(const AFPoint& point, unsigned flags, double tolerance)
{
    AObject* shape = getShape();
    if (isLocked() || (m_flags & OF_HIDDEN) || !shape)
        return nullptr;
    if (!(flags & HT_CHILDREN))
        return hitTest(point, flags, tolerance) ? this : nullptr;
    // The tolerance is zero here, so a point just outside the shape cannot pick content that is
    // masked away there.
    if (!shape->hitTest(point, 3, 0.0))
        return nullptr;
    const std::vector<AObject*> content = contentOf(*this);
    // Content is drawn from first to last, so the search runs backwards to meet the topmost child
    // first. HT_CHILDREN is cleared for a nested parent; a nested mask, for one, then answers with
    // itself instead of one of its children.
    for (auto it = content.rbegin(); it != content.rend(); ++it) {
        AObject* child = *it;
        if (auto* parent = dynamic_cast<AParent*>(child)) {
            if (AObject* hit = parent->getTopHitObject(point, flags & ~HT_CHILDREN, tolerance))
                return hit;
        } else if (child->hitTest(point, flags, tolerance)) {
            return child;
        }
    }
    return nullptr;
}

AObject* AMask::getTopHitObject(const AFPoint& point, const AString& className, unsigned flags,
                                double tolerance)
{
    // The class is checked on the topmost hit only: an object of that class lying beneath another
    // one is not found.
    AObject* found = getTopHitObject(point, flags, tolerance);
    return (found && found->getClassName() == className) ? found : nullptr;
}

void AMask::getShapeList(AObList* out)
{
    AObject* shape = getShape();
    if (!out || !shape)
        return;
    AResult* result = shape->getFinalResult(1);
    if (!result) {
        shape->releaseFinalResult();
        return;
    }
    // The objects are taken from a duplicate, so the shape's own result can be released at once.
    // Each is removed from the duplicate before it goes into out, and its link to the result
    // parent is cut because that result ends with this call.
    std::unique_ptr<ARoot> copy(result->duplicate());
    shape->releaseFinalResult();
    auto* copied = dynamic_cast<AResult*>(copy.get());
    if (!copied)
        return;
    while (!copied->IsEmpty()) {
        ARoot* object = copied->RemoveHead();
        if (auto* figure = dynamic_cast<AObject*>(object))
            figure->setResultParent(nullptr);
        out->AddTail(object);
    }
}

void AMask::propagateResult(AObList* shapes, AObList* result, int atTail)
{
    if (!result)
        return;
    auto* mask = new AMask();
    // Content goes in first and the shape last, because getShape takes the tail. Each child's
    // result is duplicated before it is released.
    for (AObject* child : contentOf(*this)) {
        AResult* childResult = child->getFinalResult(1);
        if (childResult) {
            std::unique_ptr<ARoot> copy(childResult->duplicate());
            if (auto* copied = dynamic_cast<AResult*>(copy.get())) {
                AObList moved;
                while (!copied->IsEmpty()) {
                    ARoot* object = copied->RemoveHead();
                    if (auto* figure = dynamic_cast<AObject*>(object))
                        figure->setResultParent(nullptr);
                    moved.AddTail(object);
                }
                if (!moved.IsEmpty())
                    mask->onInsertChildren(&moved, nullptr, 0, 1);
            }
        }
        child->releaseFinalResult();
    }
    AObject* newShape = nullptr;
    if (shapes && shapes->GetCount() == 1) {
        newShape = dynamic_cast<AObject*>(shapes->GetHead());
    } else if (shapes && !shapes->IsEmpty()) {
        // Only one child can be the shape, so several shapes are wrapped in a group.
        auto* group = new AGroup();
        group->onInsertChildren(shapes, nullptr, 0, 1);
        newShape = group;
    }
    if (newShape)
        mask->onInsertChild(newShape, nullptr, 0, 1);
    if (atTail)
        result->AddTail(mask);
    else
        result->AddHead(mask);
}

void AMask::getAllPathsInResult(AObList& out, uint16_t flags)
{
    // These two flags skip the cutting: 0x100 gathers the paths of every child's result, the
    // shape's included, while 0x200 passes the request on to the content children only.
    if (flags & 0x100) {
        const AObList& children = getChildrenList();
        for (POSITION pos = children.GetHeadPosition(); pos;) {
            auto* child = static_cast<AObject*>(children.GetNext(pos));
            if (AResult* result = child->getFinalResult(1))
                result->getAllPaths(out);
        }
        return;
    }
    if (flags & 0x200) {
        for (AObject* child : contentOf(*this))
            child->getAllPathsInResult(out, flags);
        return;
    }
    // Replaces the result of an earlier call, so lists filled by that call are no longer valid.
    m_pathResult = std::make_unique<AResult>(this, 1);
    AObject* shape = getShape();
    if (!shape)
        return;
    AObList shapePaths, contentPaths;
    for (AObject* child : contentOf(*this))
        child->getAllPathsInResult(contentPaths, flags);
    auto duplicateInto = [this](ARoot* object) {
        if (ARoot* copy = object->duplicate())
            m_pathResult->AddTail(copy);
    };
    // A container shape cuts as the outline drawing clips to: all its paths welded into one
    // figure, so that overlapping parts count once and the holes of a compound cut.
    AObList welded;
    if (!contentPaths.IsEmpty() && dynamic_cast<AParent*>(shape) && !dynamic_cast<ADrawEffect*>(shape) &&
        shape->getClassName() != "ABitmap") {
        if (AResult* weld = weldedShape(shape))
            for (POSITION pos = weld->GetHeadPosition(); pos;)
                welded.AddTail(weld->GetNext(pos));
    }
    if (welded.IsEmpty())
        shape->getAllPathsInResult(shapePaths, flags);
    // The closed content paths cut by one shape operand.
    auto cutBy = [&](const AObList& operand) {
        for (POSITION cp = contentPaths.GetHeadPosition(); cp;) {
            ARoot* c = contentPaths.GetNext(cp);
            auto* path = dynamic_cast<APath*>(c);
            if (path && !path->isClosed())
                continue;
            // A fresh operation is set up for each content path, so every piece can take the pen
            // and brush of the path it was cut from.
            TOF_CombineCommon common;
            AObList content;
            content.AddTail(c);
            TOF_InputTwoGroup(&common, &operand, &content);
            const int r = common.doAction(nullptr);
            auto* figure = dynamic_cast<AObject*>(c);
            if (r >= 1)
                TOF_Output(&common, figure ? figure->getPen() : nullptr,
                           figure ? figure->getBrush() : nullptr, m_pathResult.get(), 1, 1, 0);
            else if (r < 0)
                // The engine failed: the content path is kept whole. An empty common area (0)
                // contributes nothing.
                duplicateInto(c);
        }
    };
    // A mask whose content has no paths gives copies of the shape's paths instead.
    if (contentPaths.IsEmpty()) {
        for (POSITION pos = shapePaths.GetHeadPosition(); pos;)
            duplicateInto(shapePaths.GetNext(pos));
    } else {
        // Open content paths are not cut: each goes out once, whatever the number of shape paths.
        for (POSITION pos = contentPaths.GetHeadPosition(); pos;) {
            ARoot* c = contentPaths.GetNext(pos);
            if (auto* path = dynamic_cast<APath*>(c); path && !path->isClosed())
                duplicateInto(c);
        }
        if (!welded.IsEmpty()) {
            cutBy(welded);
        } else {
            // Each shape path cuts on its own here: one closed content path lying across two
            // separate shape paths comes out as two results, one from each pass.
            for (POSITION sp = shapePaths.GetHeadPosition(); sp;) {
                AObList one;
                one.AddTail(shapePaths.GetNext(sp));
                cutBy(one);
            }
        }
    }
    // out receives pointers only; m_pathResult goes on holding the same objects, so the caller
    // must not delete them.
    for (POSITION pos = m_pathResult->GetHeadPosition(); pos;)
        out.AddTail(m_pathResult->GetNext(pos));
}

void AMask::onNotifyChildrenDeleted(const AObList* objects, int depth)
{
    // Only told here: a mask left with one child dissolves, and one left empty goes, once the
    // deletion that emptied it has finished with it (onDeleteChildren).
    dropWeld();
    // Each level passes the notice on with depth raised by one, so an ancestor can tell how far
    // below it the deletion took place.
    if ((m_flags & OF_NOTIFY_PARENT) && getParent())
        getParent()->onNotifyChildrenDeleted(objects, depth + 1);
    if (getChildCount() > 1) {
        // The area is reported on both sides of the invalidation, once with the old result and
        // once without it.
        reportChange_DrawArea();
        invalidateResult();
        reportChange_DrawArea();
    }
}

int AMask::onDeleteChildren(const AObList* objects, int opArg)
{
    // Both counts are taken before the base call, as the mask may not exist afterwards. With 3
    // children, deleting 2 leaves 1 and the code goes on to dissolve the mask; deleting 1 or all 3
    // returns straight away.
    const int before = getChildCount();
    const int going = objects ? objects->GetCount() : 0;
    const int r = ADrawEffect::onDeleteChildren(objects, opArg);
    // An emptied mask has already been handed to its owner for deletion: it may be gone.
    if (!r || before - going != 1)
        return r;
    dropWeld();
    // The count is asked again because the list may have named objects that were not children of
    // this mask.
    if (getChildCount() == 1)
        onUnCombine();
    return r;
}

void AMask::onNotifyChildrenInsert(const AObList* objects)
{
    // An inserted child may become the tail and with it the new shape, so the old weld goes before
    // the base class reacts.
    dropWeld();
    ADrawEffect::onNotifyChildrenInsert(objects);
}

int AMask::move(double dx, double dy)
{
    // The weld is a separate figure that does not follow the children, so this and the other
    // transforms drop it and let the next use build it from the changed shape.
    dropWeld();
    return ADrawEffect::move(dx, dy);
}

int AMask::scale(const AFPoint& centre, double sx, double sy)
{
    dropWeld();
    return ADrawEffect::scale(centre, sx, sy);
}

int AMask::rotate(const AFPoint& centre, double angle)
{
    dropWeld();
    return ADrawEffect::rotate(centre, angle);
}

int AMask::shear(const AFPoint& centre, double amount, double angle)
{
    dropWeld();
    return ADrawEffect::shear(centre, amount, angle);
}

int AMask::applyMatrix(const AQuickMatrix& m)
{
    dropWeld();
    return ADrawEffect::applyMatrix(m);
}

int AMask::setMatrix(const AQuickMatrix* m)
{
    dropWeld();
    return ADrawEffect::setMatrix(m);
}

int AMask::deepCopy(const ARoot& src)
{
    // Both caches were made from the children this object had before the copy.
    dropWeld();
    m_pathResult.reset();
    return ADrawEffect::deepCopy(src);
}

namespace
{
// Loading: whether tag 0 of the open mask block holds the effect's block itself, the form masks
// were stored in before, rather than a block of the composite's form around it. The parent's
// block, whose tag 1 carries the child list, lies three blocks below tag 0 in the earlier form and
// four in the current one.
bool effectBlockAtTagZero(AArchive& ar)
{
    if (!ar.GetTag(0))
        return false;
    ar.Tag(0);
    ar.TagStart(); // the composite-form block, or the effect's
    ar.Tag(0);
    ar.TagStart(); // the effect's block, or the group's
    ar.Tag(0);
    ar.TagStart(); // the group's block, or the parent's
    // At this depth a child list under tag 1 means the earlier form; in the current form it lies
    // one block deeper, so the tag is not found here.
    const bool parentBlock = ar.GetTag(1) != 0;
    // The three ends match the three starts, which leaves the archive in the mask's block for the
    // caller to select tag 0 again.
    ar.TagEnd();
    ar.TagEnd();
    ar.TagEnd();
    return parentBlock;
}
} // namespace

int AMask::vextoSerialize(AArchive& ar)
{
    dropWeld();
    // Tag 0 holds a block of the composite's form: its own tag 0 holds the effect's block.
    ar.TagStart();
    int ok = 0;
    // The check needs the mask's block to be open already. Saving takes the other branch, so the
    // earlier form is read but not written.
    if (ar.IsLoading() && effectBlockAtTagZero(ar)) {
        ok = AEffect::vextoSerialize(ar.Tag(0));
    } else {
        ar.Tag(0);
        ar.TagStart();
        ok = AEffect::vextoSerialize(ar.Tag(0));
        ar.TagEnd();
    }
    ar.TagEnd();
    return ok;
}
