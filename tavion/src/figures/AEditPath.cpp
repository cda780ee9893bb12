/*
 * Implements a path that is edited point by point, with the points kept as child objects. A
 * segment has no object of its own: the type of its end point says whether it is a line, and a
 * curve takes its handles from the start point's second and the end point's first control point.
 * Plain methods change the children directly and invalidate the cached result, while the "on"
 * methods go through the undoable operations of the base class and the points. convertToPath turns
 * the points back into an APath, which hit testing reads through the final result. A single point
 * on an open path has no segment, so drawing, boxes and hit tests treat it separately.
 */
#include "tavion/figures/AEditPath.h"

#include "tavion/figures/ADevice.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AUndoRedoOp.h"
#include "tevral/HTOPath.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

VX_IMPLEMENT_PERSISTENT(AEditPathAttrib)
VX_IMPLEMENT_PERSISTENT(AEditPath)

namespace
{
const AStringTable s_editPathStrings("Tavion.editpath", {{10953, "Object/Path"}, {2062, "%s (%d Points)"}});

constexpr double kPi = std::numbers::pi;
constexpr double kTolerance = APathPointAttrib::kTolerance;

AFPoint sub(const AFPoint& a, const AFPoint& b)
{
    return AFPoint(a.x - b.x, a.y - b.y);
}

// An exact test, meant for vectors that have no direction at all; nearly coincident points still
// count as distinct.
bool isZero(const AFPoint& v)
{
    return v.x == 0.0 && v.y == 0.0;
}

// Compares each axis by itself, so the accepted area is a small square around the anchor, its
// border excluded.
bool onAnchor(const AFPoint& p, const AFPoint& anchor)
{
    return std::fabs(p.x - anchor.x) < kTolerance && std::fabs(p.y - anchor.y) < kTolerance;
}

// The result lies between -pi and pi, so the difference of two directions may need a full turn
// added before it can be used as an angle.
double direction(const AFPoint& v)
{
    return std::atan2(v.y, v.x);
}

// p rotated about centre by angle.
AFPoint rotated(const AFPoint& p, const AFPoint& centre, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const AFPoint v = sub(p, centre);
    return AFPoint(centre.x + v.x * c - v.y * s, centre.y + v.x * s + v.y * c);
}

// The orthogonal projection of a onto the line through anchor and b.
AFPoint project(const AFPoint& a, const AFPoint& anchor, const AFPoint& b)
{
    const AFPoint u = sub(b, anchor);
    const AFPoint w = sub(a, anchor);
    // b must differ from anchor or this divides by zero; fitCurveToCurve tests that with onAnchor
    // first. With anchor (0,0), b (2,0) and a (3,4), k is 6/4 = 1.5 and the result is (3,0).
    const double k = (w.x * u.x + w.y * u.y) / (u.x * u.x + u.y * u.y);
    return AFPoint(anchor.x + k * u.x, anchor.y + k * u.y);
}

bool finite(const AFPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Leaves by exception, so a refused block ends the reading at once and no code after the call
// runs.
[[noreturn]] void refuseBlock(int cause, const char* why)
{
    throw AArchiveException(cause, AString(), AString(why));
}
} // namespace

// ---------------------------------------------------------------- AEditPathAttrib

int AEditPathAttrib::deepCopy(const ARoot& src)
{
    if (!AAttrib::deepCopy(src))
        return 0;
    const auto* other = dynamic_cast<const AEditPathAttrib*>(&src);
    if (!other)
        return 0;
    m_closed = other->m_closed;
    return 1;
}

int AEditPathAttrib::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AAttrib::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}

// ---------------------------------------------------------------- construction

AEditPath::AEditPath()
{
    initEditPath();
}

AEditPath::AEditPath(APen* pen, const ABrush* brush, const AFPoint& start) : AParent(pen, brush)
{
    initEditPath();
    appendPoint(new APathPoint(start, EPT_LINE));
}

// Converts the engine's segments to points. Each segment adds its end point, except the closing
// one of a closed path, which ends at the first point and only passes its data to it.
AEditPath::AEditPath(const APath& path)
{
    initEditPath();
    const HTOPath* engine = path.engine();
    auto* first = new APathPoint(engine->getStartPoint(), EPT_LINE);
    appendPoint(first);
    const int segments = engine->getNumSegments();
    const bool closed = path.isClosed() && segments > 0;
    // A closed outline of four segments gives the first point plus three more. Adding a fourth
    // would duplicate the first point.
    const int n = closed ? segments - 1 : segments;
    bool lastCurve = false;
    for (int i = 0; i < n; ++i) {
        tagPathSegment s;
        engine->getSegmentData(i, s);
        APathPoint* prev = getPoint(-1);
        auto* point = new APathPoint(s.end, EPT_LINE);
        lastCurve = s.type == HTO_SEG_CURVE;
        if (lastCurve) {
            // The first control point of a curve belongs to the point it leaves, the second to the
            // point it enters.
            prev->setControlPoint2(s.ctrl1);
            point->setControlPoint1(s.ctrl2);
            // Only a provisional curve type: the second handle is not known until the following
            // segment has been read, and syncPointType settles the type then.
            point->setPointType(EPT_SYMMETRIC);
        }
        // Both handles of prev are known by now, so its real type can be derived. Points that end
        // a line are left out so that they stay lines.
        if (prev->getPointType() != EPT_LINE)
            prev->syncPointType();
        // At the point limit appendPoint has already deleted the point, so it must not be touched
        // again. The code below works on the last point that was accepted.
        if (appendPoint(point) < 0)
            break;
    }
    APathPoint* last = getPoint(-1);
    if (last->getPointType() != EPT_LINE)
        last->syncPointType();
    if (closed) {
        m_attrib.m_closed = 1;
        tagPathSegment s;
        // n is the index of the closing segment here, which the loop left out.
        engine->getSegmentData(n, s);
        if (s.type == HTO_SEG_CURVE) {
            last->setControlPoint2(s.ctrl1);
            // A line ending at the last point stays a line: only a curve point re-derives its
            // type from its handles (which never gives a line).
            if (last->getPointType() != EPT_LINE)
                last->syncPointType();
            first->setControlPoint1(s.ctrl2);
            first->syncPointType();
        } else {
            first->setPointType(EPT_LINE);
        }
    } else {
        // The first point of an open path ends no segment, so a curve type does no harm there. Its
        // unused first handle is filled in by extrapolation, as is the second handle of a last
        // point that ends a curve.
        first->setPointType(EPT_SYMMETRIC);
        first->extrapolatePoint1();
        if (lastCurve) {
            last->setPointType(EPT_SYMMETRIC);
            last->extrapolatePoint2();
        }
        m_attrib.m_closed = 0;
    }
    changePen(path.getPen());
    changeBrush(path.getBrush());
    if (path.getObjectFlags(OF_CONTOUR_CUT))
        m_flags |= OF_CONTOUR_CUT;
}

AEditPath::~AEditPath() = default;

void AEditPath::initEditPath()
{
    m_flags |= OC_OBSCURES_CHILDREN;
    // The points are the path's own: the path counts as one object.
    setChildrenUncounted();
    setDefaultName(1);
}

AString AEditPath::getInfoString() const
{
    AString text;
    text.Format(AStringTable::getString(2062).c_str(), getName().c_str(), getPointCount());
    return text;
}

// ---------------------------------------------------------------- queries

int AEditPath::getSegmentCount() const
{
    // A closed path has one more segment, from the last point back to the first: four points make
    // four segments when closed and three when open.
    const int n = getPointCount();
    if (isClosed())
        return n;
    return n > 0 ? n - 1 : 0;
}

APathPoint* AEditPath::getPoint(int i) const
{
    // -1 names the last point. Callers test the returned pointer, since an empty path has no last
    // point.
    if (i == -1)
        i = getPointCount() - 1;
    return static_cast<APathPoint*>(getObjectAt(i));
}

APathPoint* AEditPath::findNextPoint(const APathPoint* p) const
{
    return static_cast<APathPoint*>(getNextObject(p, isClosed()));
}

APathPoint* AEditPath::findPrevPoint(const APathPoint* p) const
{
    return static_cast<APathPoint*>(getPrevObject(p, isClosed()));
}

void AEditPath::setClosure(char closed)
{
    // Any nonzero value is stored as 1, and the cached result is dropped because closing adds a
    // segment to the outline.
    m_attrib.m_closed = closed ? 1 : 0;
    invalidateResult();
}

AFPoint AEditPath::getStartPoint() const
{
    const APathPoint* p = getPoint(0);
    return p ? p->getLocation() : AFPoint();
}

AFPoint AEditPath::getEndPoint() const
{
    const APathPoint* p = getPoint(-1);
    return p ? p->getLocation() : AFPoint();
}

int AEditPath::endsLine(int i) const
{
    if (i == -1)
        i = getPointCount() - 1;
    // The first point of an open path ends nothing, so its type must not be read as the kind of a
    // segment.
    if (i == 0 && !isClosed())
        return 0;
    const APathPoint* p = getPoint(i);
    return p && p->getPointType() == EPT_LINE ? 1 : 0;
}

APath* AEditPath::getAPath()
{
    // The path comes from the final result, so a caller has to finish with it before calling
    // releaseFinalResult, as hitTestEdge does.
    AResult* result = getFinalResult(1);
    if (!result || result->IsEmpty())
        return nullptr;
    return dynamic_cast<APath*>(static_cast<ARoot*>(result->GetHead()));
}

// ---------------------------------------------------------------- direct edits

void AEditPath::setStartPoint(const AFPoint& p)
{
    if (APathPoint* first = getPoint(0)) {
        first->setLocation(p);
        invalidateResult();
    } else {
        appendPoint(new APathPoint(p, EPT_LINE));
    }
}

int AEditPath::appendLine(const AFPoint& p)
{
    APathPoint* last = getPoint(-1);
    // The limit is tested before the last point is changed, so a refused line leaves the path as
    // it was.
    if (!last || getPointCount() >= kMaxPoints)
        return -1;
    // A straight segment leaves this point, so its second handle is folded onto the anchor. A
    // curve type must then be derived again, since the handles may no longer match it.
    last->setControlPoint2(last->getLocation());
    if (last->getPointType() != EPT_LINE)
        last->syncPointType();
    return appendPoint(new APathPoint(p, EPT_LINE));
}

int AEditPath::appendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end)
{
    APathPoint* last = getPoint(-1);
    if (!last || getPointCount() >= kMaxPoints)
        return -1;
    last->setControlPoint2(c1);
    if (last->getPointType() != EPT_LINE)
        last->syncPointType();
    // The type has to be a curve type, because EPT_LINE would make the new segment straight
    // whatever its handles say.
    auto* point = new APathPoint(end, EPT_SYMMETRIC);
    point->setControlPoint1(c2);
    return appendPoint(point);
}

int AEditPath::appendPoint(APathPoint* p)
{
    // A point that already has a parent is refused but not deleted, since it belongs elsewhere. A
    // point refused because the path is full is deleted, so after -1 the caller should not use a
    // point it had just made.
    if (!p || p->getParent() || p->getResultParent())
        return -1;
    if (getPointCount() >= kMaxPoints) {
        delete p;
        return -1;
    }
    const int index = getPointCount();
    insertChild(p, nullptr, 0);
    invalidateResult();
    return index;
}

int AEditPath::insertPoint(APathPoint* p, int i)
{
    if (i == -1)
        return appendPoint(p);
    if (!p || p->getParent() || p->getResultParent())
        return -1;
    APathPoint* anchor = getPoint(i);
    if (!anchor || i < 0 || getPointCount() >= kMaxPoints) {
        delete p;
        return -1;
    }
    // The new point goes in front of the anchor and so takes index i itself; the anchor and all
    // points after it move up by one.
    insertChild(p, anchor, 1);
    invalidateResult();
    return i;
}

int AEditPath::removePoint(APathPoint* p)
{
    if (!ownsPoint(p))
        return -1;
    // The index has to be read first, since the point is no longer in the list after deleteChild.
    const int index = getObjectIndex(p);
    deleteChild(p, 0);
    invalidateResult();
    return index;
}

APathPoint* AEditPath::removePoint(int i)
{
    APathPoint* p = getPoint(i);
    if (p)
        removePoint(p);
    return p;
}

void AEditPath::reverse()
{
    const int n = getPointCount();
    // Moving child i to the front on each pass reverses the list: A B C becomes B A C, then C B A.
    // Handles are swapped because what left a point now enters it.
    for (int i = 0; i < n; ++i) {
        orderChild(i, 0, this);
        getPoint(0)->swapControlPoints();
    }
    // Each point still carries the kind of the segment it used to end, which now starts at it:
    // the kinds move one step forward.
    std::vector<EPointType> r(static_cast<size_t>(n));
    // The types are copied first because the next loop overwrites them while it still needs the
    // old value of the preceding point.
    for (int j = 0; j < n; ++j)
        r[static_cast<size_t>(j)] = getPoint(j)->getPointType();
    for (int j = 0; j < n; ++j) {
        APathPoint* p = getPoint(j);
        if (j == 0 && !isClosed()) {
            // The first point of an open path ends no segment: it takes the type every open path
            // gives its first point, so that reversing twice restores every type.
            p->setPointType(EPT_SYMMETRIC);
            continue;
        }
        // Take open A, B, C with AB a line and BC a curve. Reversed to C, B, A, the saved types
        // are curve, line and A's own. B follows a curve type and becomes a curve end, A follows a
        // line type and becomes a line end. On a closed path the first point looks at the last.
        const EPointType prev = r[static_cast<size_t>(j > 0 ? j - 1 : n - 1)];
        if (prev == EPT_LINE)
            p->setPointType(EPT_LINE);
        else if (r[static_cast<size_t>(j)] == EPT_LINE)
            p->syncPointType();
    }
    invalidateResult();
}

// ---------------------------------------------------------------- undoable edits

int AEditPath::onSetStartPoint(const AFPoint& p)
{
    if (APathPoint* first = getPoint(0))
        return first->onChangeLocation(p);
    return onAppendPoint(new APathPoint(p, EPT_LINE));
}

int AEditPath::onAppendLine(const AFPoint& p)
{
    APathPoint* last = getPoint(-1);
    if (!last || isLocked() || getPointCount() >= kMaxPoints)
        return 0;
    // Folds the outgoing handle onto the anchor before the line is added, as appendLine does, but
    // through the undoable call.
    last->onChangeControlPoint2(last->getLocation(), 0);
    const int r = onAppendPoint(new APathPoint(p, EPT_LINE));
    // Adding a line this way always asks for an open path. The return value still reports the
    // append, not this step.
    onSetClosure(0);
    return r;
}

int AEditPath::onAppendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end)
{
    APathPoint* last = getPoint(-1);
    if (!last || isLocked() || getPointCount() >= kMaxPoints)
        return 0;
    last->onChangeControlPoint2(c1, 0);
    auto* point = new APathPoint(end, EPT_SYMMETRIC);
    point->onChangeControlPoint1(c2, 1);
    return onAppendPoint(point);
}

// Continues from the last point around centre by sweep radians, the sign giving the direction. The
// radius is the last point's distance from centre, and each piece becomes one cubic curve.
int AEditPath::onAppendArc(const AFPoint& centre, double sweep)
{
    APathPoint* last = getPoint(-1);
    if (!last || !std::isfinite(sweep) || sweep == 0.0 || !finite(centre) || isLocked())
        return 0;
    // The whole sweep, halved until each piece turns a quarter turn at most; a sweep whose pieces
    // would not fit under the point limit is refused.
    int pieces = 1;
    // For a sweep of 3*pi/2 (4.71) one piece is too long, two give 2.36 each, and four give 1.18,
    // below pi/2. The test inside stops the doubling before a huge sweep could overflow pieces.
    while (std::fabs(sweep) / pieces > kPi / 2) {
        if (pieces > kMaxPoints)
            return 0;
        pieces *= 2;
    }
    if (getPointCount() + pieces > kMaxPoints)
        return 0;
    const double s = sweep / pieces;
    // The usual handle length for approximating an arc of the unit circle by a cubic. A quarter
    // turn gives 4/3 * tan(pi/8), about 0.552.
    const double k = 4.0 / 3.0 * std::tan(s / 4.0);
    int r = 0;
    for (int i = 0; i < pieces; ++i) {
        // Read again for each piece, because the previous pass has appended the point from which
        // this one starts.
        const AFPoint v = sub(getPoint(-1)->getLocation(), centre);
        const double radius = std::hypot(v.x, v.y);
        const double phi = direction(v);
        // The piece is worked out on the unit circle starting at (1,0), then turned, scaled and
        // shifted onto the last point. With centre (0,0), last point (2,0) and a quarter turn, the
        // handles are about (2, 1.105) and (1.105, 2) and the end is (0,2).
        AQuickMatrix m;
        m.rotate(phi);
        m.scale(radius, radius);
        m.translate(centre.x, centre.y);
        const AFPoint c1 = m.transform(AFPoint(1, k));
        const AFPoint c2 = m.transform(AFPoint(std::cos(s) + k * std::sin(s), std::sin(s) - k * std::cos(s)));
        const AFPoint end = m.transform(AFPoint(std::cos(s), std::sin(s)));
        r = onAppendCurve(c1, c2, end);
        if (r <= 0)
            break;
    }
    return r;
}

// Returns 0 for a null point or one that has a parent, without deleting it. On a full path it
// deletes the point and returns -1, so callers must test for a positive result.
int AEditPath::onAppendPoint(APathPoint* p)
{
    if (!p || p->getParent() || p->getResultParent())
        return 0;
    if (getPointCount() >= kMaxPoints) {
        delete p;
        return -1;
    }
    return onInsertChild(p, nullptr, 0, 1);
}

int AEditPath::onInsertPoint(APathPoint* p, int i)
{
    if (i == -1)
        return onAppendPoint(p);
    if (!p || p->getParent() || p->getResultParent())
        return 0;
    APathPoint* anchor = i >= 0 ? getPoint(i) : nullptr;
    if (!anchor || getPointCount() >= kMaxPoints) {
        delete p;
        return -1;
    }
    return onInsertChild(p, anchor, 1, 1);
}

int AEditPath::onRemovePoint(APathPoint* p)
{
    if (!ownsPoint(p))
        return 0;
    return onDeleteChild(p, 1);
}

APathPoint* AEditPath::onRemovePoint(int i)
{
    APathPoint* p = getPoint(i);
    if (!p || !onDeleteChild(p, 1))
        return nullptr;
    return p;
}

// A line ends at p and a curve leaves it. Once p is gone the curve starts at prev, which therefore
// takes over p's outgoing handle; next already has the right type and handle.
void AEditPath::fitLineToCurve(APathPoint* prev, APathPoint* p, APathPoint*)
{
    prev->onChangeControlPoint2(p->getControlPoint2(), 0);
}

void AEditPath::fitCurveToLine(APathPoint*, APathPoint* p, APathPoint* next)
{
    // A curve ends at p and a line leaves it. The joined segment is to be a curve, so next must
    // stop being a line end before p's incoming handle is given to it.
    next->onChangePointType(EPT_CORNER, 1);
    next->onChangeControlPoint1(p->getControlPoint1(), 0);
}

void AEditPath::fitCurveToCurve(APathPoint* prev, APathPoint* p, APathPoint* next)
{
    const AFPoint a = p->getControlPoint1();
    const AFPoint b = prev->getControlPoint2();
    const AFPoint prevAnchor = prev->getLocation();
    // Projecting p's handle onto the line through prev and its own handle keeps the tangent at
    // prev: with prev at (0,0), its handle at (1,0) and p's at (3,4), the new handle is (3,0). A
    // handle folded onto its anchor gives no line to project on, so p's handle is used unchanged.
    prev->onChangeControlPoint2(onAnchor(b, prevAnchor) ? a : project(a, prevAnchor, b), 0);
    const AFPoint h = p->getControlPoint2();
    const AFPoint e = next->getControlPoint1();
    const AFPoint nextAnchor = next->getLocation();
    next->onChangeControlPoint1(onAnchor(e, nextAnchor) ? h : project(h, nextAnchor, e), 0);
}

int AEditPath::onPrettyRemovePoint(APathPoint* p)
{
    if (!ownsPoint(p) || isLocked())
        return 0;
    APathPoint* prev = findPrevPoint(p);
    APathPoint* next = findNextPoint(p);
    // Fitting needs a neighbour on both sides that is not p itself. An end point of an open path
    // is simply removed, and so is a point between two lines, where no handle matters.
    if (prev && next && prev != p && next != p) {
        const bool curveHere = p->getPointType() != EPT_LINE;
        const bool curveNext = next->getPointType() != EPT_LINE;
        if (curveHere && curveNext)
            fitCurveToCurve(prev, p, next);
        else if (curveHere)
            fitCurveToLine(prev, p, next);
        else if (curveNext)
            fitLineToCurve(prev, p, next);
    }
    // Removal comes last because the fitting reads p's handles and finds the neighbours through
    // p's place in the list.
    return onRemovePoint(p);
}

int AEditPath::onSetClosure(char closed)
{
    // Closure travels as an attribute object, the form that setAttributes reads, so the change
    // goes through onChangeAttributes.
    AEditPathAttrib copy(closed ? 1 : 0);
    return onChangeAttributes(&copy);
}

// Expects the last point to lie on the first, which is not checked. The first point takes over the
// end of the last segment, so that data must be copied before the last point is removed.
int AEditPath::onMergeAndClose()
{
    if (getPointCount() < 2 || isLocked())
        return 0;
    APathPoint* first = getPoint(0);
    APathPoint* last = getPoint(-1);
    if (last->getPointType() != EPT_LINE)
        first->onChangeControlPoint1(last->getControlPoint1(), 0);
    else
        first->onChangePointType(EPT_LINE, 1);
    if (!onRemovePoint(last))
        return 0;
    return onSetClosure(1);
}

void AEditPath::reverseThunk(AParent* path)
{
    // The undo operation knows the path only as an AParent, hence the cast back before reversing.
    if (auto* editPath = dynamic_cast<AEditPath*>(path))
        editPath->reverse();
}

int AEditPath::onReverse()
{
    if (isLocked())
        return 0;
    reverse();
    // Reversing is its own inverse, so the operation needs only the path and the function, no
    // saved points. When nothing is being recorded, op is null and the change is still reported.
    AUndoRedoOp* op =
        getObjectFlags(OF_RECORDING) ? new AUROP_EditPath_Reverse(this, &reverseThunk) : nullptr;
    reportChange(op, 1);
    if (AParent* owner = getParent())
        if (m_flags & OF_NOTIFY_PARENT)
            owner->onNotifyChildChangeAttribute(this);
    return 1;
}

// Keeps a in place and moves b, so that the segment gets the wanted direction, length or both.
// Angles are in radians, and a value is checked only if its flag asks for it.
int AEditPath::onAdjustSegment(APathPoint* a, APathPoint* b, int setLength, int setAngle, double length,
                               double angle, int either)
{
    if (!ownsPoint(a) || !ownsPoint(b) || a == b || isLocked())
        return 0;
    if ((setLength && !std::isfinite(length)) || (setAngle && !std::isfinite(angle)))
        return 0;
    const AFPoint origin = a->getLocation();
    AFPoint d = sub(b->getLocation(), origin);
    // Coincident points have no direction to turn or stretch.
    if (isZero(d))
        return 0;
    if (setAngle) {
        const double phi = direction(d);
        double delta = angle - phi;
        // The opposite direction is acceptable too, and the smaller turn wins. With angle 0 and a
        // present direction of 3, turning by -3 loses to turning by about 0.14 to reach pi.
        if (either) {
            double other = angle + kPi;
            while (other > kPi)
                other -= 2 * kPi;
            while (other < -kPi)
                other += 2 * kPi;
            if (std::fabs(other - phi) < std::fabs(delta))
                delta = other - phi;
        }
        b->onRotate(origin, delta);
        // The offset has to be read again after the turn, or the length step would put b back on
        // its old direction.
        d = sub(b->getLocation(), origin);
    }
    if (setLength) {
        const double l = std::hypot(d.x, d.y);
        if (l == 0.0)
            return 0;
        // Scales the offset from a: with offset (3,4) the length is 5, so a wanted length of 10
        // puts b at a plus (6,8).
        b->onChangeLocation(AFPoint(origin.x + d.x * length / l, origin.y + d.y * length / l));
    }
    return 1;
}

// ---------------------------------------------------------------- angles

void AEditPath::incomingDirection(const APathPoint* p, AFPoint& d1) const
{
    const APathPoint* prev = findPrevPoint(p);
    // d1 points backwards from p, towards where the segment comes from. A line takes the previous
    // anchor, a curve p's first handle, and if that lies on p, the previous point's second handle
    // gives the tangent.
    if (p->getPointType() == EPT_LINE && prev) {
        d1 = sub(prev->getLocation(), p->getLocation());
        return;
    }
    d1 = p->getRelativeControlPoint1();
    if (isZero(d1) && prev)
        d1 = sub(prev->getControlPoint2(), p->getLocation());
}

bool AEditPath::outgoingDirection(const APathPoint* p, AFPoint& d2) const
{
    const APathPoint* next = findNextPoint(p);
    if (!next || next->getPointType() != EPT_LINE) {
        // At a smooth or symmetric point with no line following, the type itself fixes how the two
        // sides meet, so there is no angle to report or set.
        if (p->getPointType() == EPT_SMOOTH || p->getPointType() == EPT_SYMMETRIC)
            return false;
        d2 = p->getRelativeControlPoint2();
    } else {
        d2 = sub(next->getLocation(), p->getLocation());
        if (isZero(d2))
            return false;
    }
    if (isZero(d2)) {
        if (!next)
            return false;
        // With the handle folded onto p, the curve sets out towards the far handle, so that one
        // gives the direction.
        d2 = sub(next->getControlPoint1(), p->getLocation());
    }
    return true;
}

int AEditPath::getPointAngle(APathPoint* p, double& angle) const
{
    if (!ownsPoint(p))
        return 0;
    AFPoint d1, d2;
    incomingDirection(p, d1);
    if (!outgoingDirection(p, d2))
        return 0;
    // The angle from the incoming side to the outgoing one. A straight run from left to right has
    // d1 at pi and d2 at 0, giving -pi, which the loop below turns into pi.
    double a = direction(d2) - direction(d1);
    while (a > 2 * kPi)
        a -= 2 * kPi;
    while (a < 0)
        a += 2 * kPi;
    angle = a;
    return 1;
}

// side 0 turns the incoming side and leaves the outgoing one alone; any other value does the
// reverse. A line is turned by moving the neighbouring point, a curve by moving p's handle.
int AEditPath::onSetPointAngle(APathPoint* p, double angle, int side)
{
    if (!ownsPoint(p) || !std::isfinite(angle) || isLocked())
        return 0;
    AFPoint d1;
    incomingDirection(p, d1);
    APathPoint* prev = findPrevPoint(p);
    APathPoint* next = findNextPoint(p);
    const EPointType type = p->getPointType();
    const bool smooth = type == EPT_SMOOTH || type == EPT_SYMMETRIC;
    if (side == 0) {
        AFPoint d2;
        if (!outgoingDirection(p, d2))
            return 0;
        if (type == EPT_LINE && prev) {
            if (isZero(sub(prev->getLocation(), p->getLocation())))
                return 0;
            // The incoming side must end up at direction(d2) - angle. With d1 at pi, d2 at 0 and a
            // wanted angle of pi/2, the turn is -3*pi/2, which brings d1 to -pi/2, a quarter turn
            // from d2.
            const double turn = direction(d2) - direction(d1) - angle;
            return prev->onChangeLocation(rotated(prev->getLocation(), p->getLocation(), turn)) ? 1 : 0;
        }
        // The first handle may be turned by itself only if the type does not tie it to the second,
        // or if a line follows and the second handle is not in use.
        if (!smooth || (next && next->getPointType() == EPT_LINE)) {
            const double a = direction(d2) - angle;
            return p->onChangeControlPoint1(nullptr, &a, 0) ? 1 : 0;
        }
        return 0;
    }
    if (next && next->getPointType() == EPT_LINE) {
        const AFPoint v = sub(next->getLocation(), p->getLocation());
        if (isZero(v))
            return 0;
        // Here the outgoing line must end up at direction(d1) + angle, so next is turned about p
        // by what is lacking.
        const double turn = direction(d1) + angle - direction(v);
        return next->onChangeLocation(rotated(next->getLocation(), p->getLocation(), turn)) ? 1 : 0;
    }
    if (!smooth) {
        const double a = direction(d1) + angle;
        return p->onChangeControlPoint2(nullptr, &a, 0) ? 1 : 0;
    }
    return 0;
}

// ---------------------------------------------------------------- hit tests and geometry

int AEditPath::hitTestEdge(const AFPoint& p, double tol, AFPoint* hit, unsigned* startIndex,
                           unsigned* endIndex, double* t)
{
    // A lone point has no segment to search, so the point itself is tested, and both indexes and t
    // come back as 0.
    if (singleOpenPoint()) {
        APathPoint* only = getPoint(0);
        if (!only->hitTest(p, 0, tol))
            return 0;
        if (hit)
            *hit = only->getLocation();
        if (startIndex)
            *startIndex = 0;
        if (endIndex)
            *endIndex = 0;
        if (t)
            *t = 0;
        return 1;
    }
    APath* path = getAPath();
    if (!path)
        return 0;
    unsigned segment = 0;
    const int r = path->hitTestEdge(p, tol, &segment, hit, t);
    // Released only after the search is done with path; hit and t were filled in by that call.
    releaseFinalResult();
    if (!r)
        return 0;
    const unsigned count = static_cast<unsigned>(getPointCount());
    if (startIndex)
        *startIndex = segment - 1;
    if (endIndex)
        *endIndex = count ? segment % count : 0;
    return 1;
}

AFPoint AEditPath::getArbitraryPoint(const APathPoint* a, const APathPoint* b, double t)
{
    const AFPoint pa = a->getLocation();
    const AFPoint pb = b->getLocation();
    // The type of the end point b decides: a line blends the two anchors, a curve uses the cubic
    // weights. At t = 0.5 these are 1/8, 3/8, 3/8 and 1/8, and t = 0 and t = 1 give a and b
    // exactly.
    if (b->getPointType() == EPT_LINE)
        return AFPoint((1 - t) * pa.x + t * pb.x, (1 - t) * pa.y + t * pb.y);
    const AFPoint c1 = a->getControlPoint2();
    const AFPoint c2 = b->getControlPoint1();
    const double u = 1 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    return AFPoint(w0 * pa.x + w1 * c1.x + w2 * c2.x + w3 * pb.x,
                   w0 * pa.y + w1 * c1.y + w2 * c2.y + w3 * pb.y);
}

AObject* AEditPath::convertToPath()
{
    const int n = getPointCount();
    // No segment means no path. A closed single point passes, since its two handles can form a
    // loop.
    if (n == 0 || (n == 1 && !isClosed()))
        return nullptr;
    auto* path = new APath(getPoint(0)->getLocation());
    for (int k = 1; k < n; ++k) {
        const APathPoint* prev = getPoint(k - 1);
        const APathPoint* p = getPoint(k);
        if (p->getPointType() == EPT_LINE)
            path->appendLine(p->getLocation(), 0);
        else
            path->appendCurve(prev->getControlPoint2(), p->getControlPoint1(), p->getLocation(), 0);
    }
    const APathPoint* first = getPoint(0);
    if (isClosed()) {
        const APathPoint* last = getPoint(-1);
        // A lone closed point takes the curve branch even if its type is a line, because a line
        // from the point to itself would have no extent.
        if (n >= 2 && first->getPointType() == EPT_LINE)
            path->appendLine(first->getLocation(), 0);
        else
            path->appendCurve(last->getControlPoint2(), first->getControlPoint1(), first->getLocation(), 0);
    }
    path->updateBoundingBox();
    const AFPoint start = path->getStartPoint(), end = path->getEndPoint();
    // The closed flag is set only if the outline really returns to its start within the tolerance.
    const bool meet = std::fabs(end.x - start.x) < kTolerance && std::fabs(end.y - start.y) < kTolerance;
    path->setClosure(isClosed() && meet ? 1 : 0);
    path->changePen(getPen());
    path->changeBrush(getBrush());
    return path;
}

int AEditPath::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    if (!singleOpenPoint())
        return AParent::getNearestPoint(p, tolerance, out);
    // The point is asked directly here, so the path's own hidden flag must be tested first.
    if (m_flags & OF_HIDDEN)
        return 0;
    return getPoint(0)->getNearestPoint(p, tolerance, out);
}

int AEditPath::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    if (!singleOpenPoint())
        return AParent::getNearestControlPoint(p, tolerance, out);
    if (m_flags & OF_HIDDEN)
        return 0;
    return getPoint(0)->getNearestPoint(p, tolerance, out);
}

int AEditPath::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    if (!singleOpenPoint())
        return AObject::hitTest(point, flags, tolerance);
    return getPoint(0)->hitTest(point, flags, tolerance);
}

int AEditPath::hitTest(const AFRect& rect, unsigned flags, double tolerance)
{
    if (!singleOpenPoint())
        return AObject::hitTest(rect, flags, tolerance);
    const AFPoint& p = getPoint(0)->getLocation();
    // The left and top borders count as inside, the right and bottom ones do not: with left 0 and
    // right 10, a point at x = 10 is missed.
    return rect.left <= p.x && p.x < rect.right && rect.top <= p.y && p.y < rect.bottom ? 1 : 0;
}

void AEditPath::updateBoundingBox()
{
    if (!singleOpenPoint()) {
        AFigure::updateBoundingBox();
        return;
    }
    AFRect box;
    const int ok = getPoint(0)->getBoundingBox(&box);
    setCachedBoxes(box, box);
    // The box is marked valid only if the point could supply one. draw relies on this flag before
    // it skips anything.
    if (ok)
        m_flags |= OF_BBOX_VALID;
    else
        m_flags &= ~OF_BBOX_VALID;
}

int AEditPath::draw(ADevice* device, ADrawInfo* info)
{
    if (!device)
        return 0;
    // Skipping needs both an area to redraw and a valid box. Boxes that merely touch the area are
    // still drawn, and a skipped path returns 1 because leaving it out is no failure.
    if (info && info->getInvalidRect() && (m_flags & OF_BBOX_VALID)) {
        AFRect box;
        getBoundingBox(&box, info->getMatrix());
        const AFRect& area = *info->getInvalidRect();
        if (std::max(box.left, area.left) > std::min(box.right, area.right) ||
            std::max(box.top, area.top) > std::min(box.bottom, area.bottom))
            return 1;
    }
    if (singleOpenPoint()) {
        APathPoint* only = getPoint(0);
        if (!only->draw(device, info))
            return 0;
        // A lone point has no outline to show, so a ring handle marks its place.
        device->DrawToolHandle(only->getLocation(), ADevice::eHandleNormal, ADevice::eHandleRing,
                               ADevice::eHandleMedium);
    } else if (!AObject::draw(device, info)) {
        return 0;
    }
    // The points are drawn after the outline so that they lie on top of it.
    if (info && (info->getFlags() & kDrawPoints))
        for (int i = 0; i < getPointCount(); ++i)
            getPoint(i)->draw(device, info);
    return 1;
}

// ---------------------------------------------------------------- attributes, copies, storage

int AEditPath::getAttributes(AAttrib* attrib) const
{
    auto* out = dynamic_cast<AEditPathAttrib*>(attrib);
    if (!out)
        return 0;
    out->m_closed = m_attrib.m_closed;
    return 1;
}

int AEditPath::setAttributes(const AAttrib* attrib)
{
    const auto* in = dynamic_cast<const AEditPathAttrib*>(attrib);
    if (!in)
        return 0;
    // Goes through setClosure so that the cached result is dropped along with the change.
    setClosure(in->m_closed);
    return 1;
}

AAttrib* AEditPath::createAttrib() const
{
    return new AEditPathAttrib();
}

int AEditPath::deepCopy(const ARoot& src)
{
    if (!AParent::deepCopy(src))
        return 0;
    const auto* other = dynamic_cast<const AEditPath*>(&src);
    if (!other)
        return 0;
    m_attrib.deepCopy(other->m_attrib);
    invalidateResult();
    return 1;
}

void AEditPath::readPoints(AArchive& ar, int form)
{
    uint32_t count = 0;
    ar >> count;
    if (count > static_cast<uint32_t>(kMaxPoints))
        refuseBlock(AArchiveException::generic, "too many path points");
    // The smallest point of each form: type and location, plus both handles in the newest form.
    const uint64_t least = form == 3 ? 49 : 17;
    // One type byte and six doubles make 49 bytes, one byte and two doubles 17. Three points of
    // form 3 need 147 bytes, so a block with 100 left is refused before any point is made.
    if (static_cast<uint64_t>(count) * least > ar.remaining())
        refuseBlock(AArchiveException::generic, "path point count beyond its block");
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t type = 0;
        AFPoint location, cp1, cp2;
        ar >> type >> location.x >> location.y;
        // In form 2 a line point is stored without handles, so cp1 and cp2 keep their default
        // values; form 3 holds them for every point.
        if (form == 3 || type != EPT_LINE)
            ar >> cp1.x >> cp1.y >> cp2.x >> cp2.y;
        // Tested before the value is cast to EPointType below, so no point is made with a type
        // outside the known range.
        if (type > EPT_SYMMETRIC)
            refuseBlock(AArchiveException::badSchema, "unknown path point type");
        if (!finite(location) || !finite(cp1) || !finite(cp2))
            refuseBlock(AArchiveException::badSchema, "path point not finite");
        appendPoint(new APathPoint(location, static_cast<EPointType>(type), cp1, cp2));
    }
}

// Storing writes form 3 only, while loading also accepts the forms under tags 0 and 2. Loading
// replaces all points, and a refused block leaves by exception.
int AEditPath::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = 1;
    if (ar.IsStoring()) {
        // The figure part is stored without the child list, because the points follow in their own
        // compact form.
        ok = AFigure::vextoSerialize(ar.Tag(3));
        const int n = getPointCount();
        ar << static_cast<uint32_t>(n);
        for (int i = 0; i < n; ++i) {
            const APathPoint* p = getPoint(i);
            const AFPoint& l = p->getLocation();
            // Handles are stored relative to their point, the form in which readPoints hands them
            // to the constructor.
            const AFPoint& c1 = p->getRelativeControlPoint1();
            const AFPoint& c2 = p->getRelativeControlPoint2();
            ar << static_cast<uint8_t>(p->getPointType()) << l.x << l.y << c1.x << c1.y << c2.x << c2.y;
        }
        // The tag carries no data; its presence alone means closed, which is how the loading
        // branch reads it.
        if (isClosed())
            ar.Tag(1);
        ar.TagEnd();
        return ok;
    }

    AObList old;
    // The old points must go first, since the read points are appended and would otherwise follow
    // them. The list takes them out of the path, and the loop deletes them.
    removeAllChildren(&old);
    for (POSITION pos = old.GetHeadPosition(); pos;)
        delete static_cast<AObject*>(old.GetNext(pos));
    if (ar.GetTag(0)) {
        ok = AParent::vextoSerialize(ar.Tag(0));
        // This form reads the children as general objects, so their class has to be checked:
        // getPoint uses a static_cast and depends on every child being an APathPoint.
        bool foreign = false;
        for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
            if (!dynamic_cast<APathPoint*>(getChildrenList().GetNext(pos)))
                foreign = true;
        if (foreign)
            refuseBlock(AArchiveException::badClass, "an editable path holds only path points");
        if (getPointCount() > kMaxPoints)
            refuseBlock(AArchiveException::generic, "too many path points");
    } else if (ar.GetTag(2)) {
        ok = AFigure::vextoSerialize(ar.Tag(2));
        readPoints(ar, 2);
    } else if (ar.GetTag(3)) {
        ok = AFigure::vextoSerialize(ar.Tag(3));
        readPoints(ar, 3);
    }
    m_attrib.m_closed = ar.GetTag(1) ? 1 : 0;
    m_flags |= OC_KEEP_RESULT;
    invalidateResult();
    ar.TagEnd();
    return ok;
}
