/*
 * Keeps a path anchor and its two handles as one attribute record, and edits, draws, transforms
 * and stores it. An undoable edit fills a local copy through getAttributes, changes it, lets the
 * coupling rules adjust the other handle or the type, and hands it to onChangeAttributes. The
 * direct setters write m_attrib at once. Handles are offsets from the location, so changing the
 * location carries them along, while matrix work goes through absolute positions. The handle size
 * is the one cached value, and OF_BBOX_VALID says whether it is current.
 */
#include "tavion/figures/APathPoint.h"

#include "tavion/figures/ADevice.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <cmath>

VX_IMPLEMENT_PERSISTENT(APathPointAttrib)
VX_IMPLEMENT_PERSISTENT(APathPoint)

namespace
{
// Compares each axis on its own, so the zone is a square: (0.000009, 0.000009) counts as zero
// although its length is above the tolerance.
bool nearZero(const AFPoint& v)
{
    return std::fabs(v.x) < APathPointAttrib::kTolerance && std::fabs(v.y) < APathPointAttrib::kTolerance;
}

double length(const AFPoint& v)
{
    return std::hypot(v.x, v.y);
}

// The handle opposite to `from`, keeping the length of `own`.
AFPoint opposite(const AFPoint& from, const AFPoint& own)
{
    // For from = (3, 4) and own = (0, 10) the lengths are 5 and 10, so k is 2 and the result is
    // (-6, -8): reversed direction, own length kept. A zero `from` has no direction, hence the (0,
    // 0) below instead of a division by zero.
    const double l = length(from);
    if (l > 0.0) {
        const double k = length(own) / l;
        return AFPoint(-from.x * k, -from.y * k);
    }
    return AFPoint(0, 0);
}
} // namespace

// ---------------------------------------------------------------- APathPointAttrib

APathPointAttrib::APathPointAttrib(const AFPoint& location, const AFPoint& cp1, const AFPoint& cp2,
                                   EPointType type)
    : m_location(location), m_cp1(cp1.x - location.x, cp1.y - location.y),
      m_cp2(cp2.x - location.x, cp2.y - location.y), m_type(type)
{
}

void APathPointAttrib::syncPointType()
{
    // The order of tests matters. A handle lying on its anchor gives a zero cross product with
    // anything, so it must be sorted out as a corner first. Mirrored handles are collinear too, so
    // symmetric has to be tried before smooth. Handles (3, 0) and (-1, 0) sum to (2, 0) but have
    // cross product 0, which gives smooth.
    if (nearZero(m_cp1) || nearZero(m_cp2))
        m_type = EPT_CORNER;
    else if (std::fabs(m_cp1.x + m_cp2.x) < kTolerance && std::fabs(m_cp1.y + m_cp2.y) < kTolerance)
        m_type = EPT_SYMMETRIC;
    else if (std::fabs(m_cp1.x * m_cp2.y - m_cp1.y * m_cp2.x) < kTolerance)
        m_type = EPT_SMOOTH;
    else
        m_type = EPT_CORNER;
}

void APathPointAttrib::extrapolatePoint1()
{
    // Line and corner points fall through unchanged, since their handles are not coupled. The type
    // must therefore be set before this is called.
    if (m_type == EPT_SYMMETRIC)
        m_cp1 = AFPoint(-m_cp2.x, -m_cp2.y);
    else if (m_type == EPT_SMOOTH)
        m_cp1 = opposite(m_cp2, m_cp1);
}

void APathPointAttrib::extrapolatePoint2()
{
    // The mirror image of extrapolatePoint1: handle 1 leads here, and line and corner points are
    // again left alone.
    if (m_type == EPT_SYMMETRIC)
        m_cp2 = AFPoint(-m_cp1.x, -m_cp1.y);
    else if (m_type == EPT_SMOOTH)
        m_cp2 = opposite(m_cp1, m_cp2);
}

int APathPointAttrib::deepCopy(const ARoot& src)
{
    if (!AAttrib::deepCopy(src))
        return 0;
    // The base part has already been copied when a source of another type is refused here, so a 0
    // does not mean that nothing changed.
    const auto* other = dynamic_cast<const APathPointAttrib*>(&src);
    if (!other)
        return 0;
    m_type = other->m_type;
    m_location = other->m_location;
    m_cp1 = other->m_cp1;
    m_cp2 = other->m_cp2;
    return 1;
}

// ---------------------------------------------------------------- APathPoint

APathPoint::APathPoint()
{
    init();
}

APathPoint::APathPoint(const AFPoint& location, EPointType type)
{
    // The handles stay at their default until they are set separately.
    m_attrib.m_location = location;
    m_attrib.m_type = type;
    init();
}

APathPoint::APathPoint(const AFPoint& location, EPointType type, const AFPoint& cp1, const AFPoint& cp2)
{
    m_attrib.m_location = location;
    // Taken over as offsets without subtracting the location, unlike the APathPointAttrib
    // constructor, which expects absolute control points.
    m_attrib.m_cp1 = cp1;
    m_attrib.m_cp2 = cp2;
    m_attrib.m_type = type;
    init();
}

APathPoint::~APathPoint() = default;

void APathPoint::init()
{
    m_flags &= ~(0x10000u | OC_ACCEPT_BRUSH | OC_ACCEPT_PEN | 0x100u);
    m_flags |= OC_SNAP_BOUNDARY;
    setObjectFlags(OF_PATH_POINT, 1);
    // Marks the handle size as stale, so that the first getFrameExtent computes it instead of
    // using the tiny initial value.
    m_flags &= ~OF_BBOX_VALID;
}

AFPoint APathPoint::getControlPoint1() const
{
    return AFPoint(m_attrib.m_location.x + m_attrib.m_cp1.x, m_attrib.m_location.y + m_attrib.m_cp1.y);
}

AFPoint APathPoint::getControlPoint2() const
{
    return AFPoint(m_attrib.m_location.x + m_attrib.m_cp2.x, m_attrib.m_location.y + m_attrib.m_cp2.y);
}

void APathPoint::setControlPoint1(const AFPoint& p)
{
    // Subtracts the present location, so when both change, the location has to be set first. With
    // the location at (2, 3), p = (5, 7) is stored as (3, 4).
    m_attrib.m_cp1 = AFPoint(p.x - m_attrib.m_location.x, p.y - m_attrib.m_location.y);
}

void APathPoint::setControlPoint2(const AFPoint& p)
{
    m_attrib.m_cp2 = AFPoint(p.x - m_attrib.m_location.x, p.y - m_attrib.m_location.y);
}

// ---------------------------------------------------------------- undoable edits

int APathPoint::changeAttrib(const APathPointAttrib& copy)
{
    // The common exit of the undoable edits: m_attrib is not written here, the finished copy goes
    // to the base class, whose result is returned.
    return onChangeAttributes(&copy);
}

int APathPoint::onChangeLocation(const AFPoint& p)
{
    APathPointAttrib copy;
    getAttributes(&copy);
    // The handles are offsets and stay as they are in the copy, so they travel with the anchor.
    copy.m_location = p;
    return changeAttrib(copy);
}

int APathPoint::onChangeControlPoint1(const AFPoint& p, int follow)
{
    APathPointAttrib copy;
    getAttributes(&copy);
    copy.m_cp1 = AFPoint(p.x - copy.m_location.x, p.y - copy.m_location.y);
    // With follow the type is kept and decides how handle 2 reacts; on a corner or line point
    // handle 2 does not move. Without it the type is derived afresh, so pulling one handle of a
    // symmetric point out of line turns it into a corner.
    if (follow)
        copy.extrapolatePoint2();
    else
        copy.syncPointType();
    return changeAttrib(copy);
}

int APathPoint::onChangeControlPoint2(const AFPoint& p, int follow)
{
    APathPointAttrib copy;
    getAttributes(&copy);
    copy.m_cp2 = AFPoint(p.x - copy.m_location.x, p.y - copy.m_location.y);
    // A line point must skip syncPointType, which never yields EPT_LINE and would turn the segment
    // ending here into a curve.
    if (copy.m_type != EPT_LINE) {
        if (follow)
            copy.extrapolatePoint1();
        else
            copy.syncPointType();
    }
    return changeAttrib(copy);
}

namespace
{
AFPoint polarPoint(const AFPoint& location, const AFPoint& handle, const double* length, const double* angle)
{
    // Each missing part is taken from the present handle. For handle (3, 4) with length 10 and no
    // angle, the angle stays atan2(4, 3) and the offset becomes (6, 8). The angle is in radians,
    // and the result is absolute, as the point forms of the edits expect.
    const double l = length ? *length : std::hypot(handle.x, handle.y);
    const double a = angle ? *angle : std::atan2(handle.y, handle.x);
    return AFPoint(location.x + l * std::cos(a), location.y + l * std::sin(a));
}
} // namespace

int APathPoint::onChangeControlPoint1(const double* length, const double* angle, int follow)
{
    return onChangeControlPoint1(polarPoint(getLocation(), m_attrib.m_cp1, length, angle), follow);
}

int APathPoint::onChangeControlPoint2(const double* length, const double* angle, int follow)
{
    return onChangeControlPoint2(polarPoint(getLocation(), m_attrib.m_cp2, length, angle), follow);
}

int APathPoint::onChangePointType(EPointType type, int fromHandle2)
{
    APathPointAttrib copy;
    getAttributes(&copy);
    // The new type has to be in the copy before the extrapolation, which reads it to choose
    // between mirroring and turning.
    copy.m_type = type;
    // fromHandle2 names the handle that leads. If handle 1 leads, handle 2 is adjusted, and a
    // change to a line leaves both handles as they are. If handle 2 leads, a line clears handle 1
    // and the other types derive it from handle 2.
    if (!fromHandle2)
        copy.extrapolatePoint2();
    else if (type == EPT_LINE)
        copy.m_cp1 = AFPoint(0, 0);
    else
        copy.extrapolatePoint1();
    return changeAttrib(copy);
}

// ---------------------------------------------------------------- AObject

int APathPoint::deepCopy(const ARoot& src)
{
    if (!AObject::deepCopy(src))
        return 0;
    const auto* other = dynamic_cast<const APathPoint*>(&src);
    if (!other)
        return 0;
    m_attrib.deepCopy(other->m_attrib);
    // The size is copied along with the geometry, so the copy can answer getHandleSize before its
    // own box is computed.
    m_handleSize = other->m_handleSize;
    return 1;
}

int APathPoint::getAttributes(AAttrib* attrib) const
{
    // A null pointer fails the cast as well, so null and foreign attribute types both return 0
    // without being touched.
    auto* out = dynamic_cast<APathPointAttrib*>(attrib);
    if (!out)
        return 0;
    out->m_location = m_attrib.m_location;
    out->m_cp1 = m_attrib.m_cp1;
    out->m_cp2 = m_attrib.m_cp2;
    out->m_type = m_attrib.m_type;
    return 1;
}

int APathPoint::setAttributes(const AAttrib* attrib)
{
    const auto* in = dynamic_cast<const APathPointAttrib*>(attrib);
    if (!in)
        return 0;
    // OF_BBOX_VALID can stay set: it covers just the handle size, and getFrameExtent reads the
    // location afresh on each call.
    m_attrib.m_location = in->m_location;
    m_attrib.m_cp1 = in->m_cp1;
    m_attrib.m_cp2 = in->m_cp2;
    m_attrib.m_type = in->m_type;
    return 1;
}

AAttrib* APathPoint::createAttrib() const
{
    // Made with new, and no pointer to it is kept here.
    return new APathPointAttrib();
}

APen* APathPoint::getPen() const
{
    AParent* owner = getParent();
    return owner ? owner->getPen() : nullptr;
}

ABrush* APathPoint::getBrush() const
{
    AParent* owner = getParent();
    return owner ? owner->getBrush() : nullptr;
}

void APathPoint::updateBoundingBox()
{
    double size = kDefaultHandleSize;
    AShellServices& shell = AShellServices::get();
    double scale = 0.0;
    // The size is 6 divided by the view's scale: 144 gives about 0.0417, and 72 gives the same
    // 0.0833 as the default. A missing view, a failed query or a scale that is zero, negative or
    // not finite keeps the default, so the division cannot yield an infinite box.
    if (ADocView* view = shell.getActiveView())
        if (shell.getViewScale(view, scale) && std::isfinite(scale) && scale > 0.0)
            size = 6.0 / scale;
    m_handleSize = size;
    m_flags |= OF_BBOX_VALID;
}

int APathPoint::getFrameExtent(AFRect* box)
{
    // The size is reused until the flag is cleared. A null box is allowed and still brings the
    // size up to date.
    if (!(m_flags & OF_BBOX_VALID))
        updateBoundingBox();
    if (box) {
        const AFPoint& p = m_attrib.m_location;
        *box = AFRect(p.x - m_handleSize, p.y - m_handleSize, p.x + m_handleSize, p.y + m_handleSize);
    }
    return 1;
}

int APathPoint::getBoundingBox(AFRect* box)
{
    return getFrameExtent(box);
}

int APathPoint::hitTest(const AFPoint& point, unsigned, double tolerance)
{
    const AFPoint& p = m_attrib.m_location;
    // Both comparisons are strict: with tolerance 0.1 an offset of 0.05 hits, and an offset equal
    // to the tolerance does not.
    return std::fabs(point.x - p.x) < tolerance && std::fabs(point.y - p.y) < tolerance ? 1 : 0;
}

int APathPoint::hitTest(const AFRect& rect, unsigned, double tolerance)
{
    const AFPoint& p = m_attrib.m_location;
    // Half-open after growing by the tolerance: for left 0, right 10 and tolerance 1, x = -1 hits
    // and x = 11 does not. The rectangle has to be ordered, with left not above right and top not
    // above bottom.
    return rect.left - tolerance <= p.x && p.x < rect.right + tolerance && rect.top - tolerance <= p.y &&
                   p.y < rect.bottom + tolerance
               ? 1
               : 0;
}

int APathPoint::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    // `out` is written on a hit alone, so the caller's value survives a miss.
    if (!hitTest(p, 0, tolerance))
        return 0;
    out = m_attrib.m_location;
    return 1;
}

int APathPoint::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    return getNearestPoint(p, tolerance, out);
}

void APathPoint::lock()
{
    AObject::lock();
    // The owner loses OC_KEEP_RESULT as soon as one child is locked; unlock gives it back.
    if (AParent* owner = getParent())
        owner->setObjectCaps(OC_KEEP_RESULT, 0);
}

void APathPoint::unlock()
{
    // The base call comes first so that the check below sees this point's new state. The owner's
    // flag returns once no other child is locked, so of two locked points the second unlock
    // restores it.
    AObject::unlock();
    if (AParent* owner = getParent())
        if (!owner->hasAnyLockedChildren())
            owner->setObjectCaps(OC_KEEP_RESULT, 1);
}

int APathPoint::draw(ADevice* device, ADrawInfo* info)
{
    if (!device)
        return 0;
    AFPoint p = m_attrib.m_location;
    // The transform precedes the clip test, so the invalid rectangle is compared in the same
    // coordinates the handle is drawn in.
    if (info && info->getMatrix())
        p = info->getMatrix()->transform(p);
    if (info && info->getInvalidRect()) {
        const AFRect& r = *info->getInvalidRect();
        // A point outside the rectangle is skipped but still reported as 1; 0 is kept for a
        // missing device.
        if (!(p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom))
            return 1;
    }
    if (isLocked()) {
        device->DrawStart(nullptr, nullptr, nullptr, 1);
        device->DrawIcon(p, 1008, ADevice::eHandleNormal);
        device->DrawEnd(nullptr);
        return 1;
    }
    const auto state = info && info->getDrawMode() == ADrawInfo::kModePointEdit ? ADevice::eHandleSelected
                                                                                : ADevice::eHandleDisabled;
    const auto type = m_attrib.m_type != EPT_LINE ? ADevice::eHandleCircle : ADevice::eHandleSquare;
    AParent* owner = getParent();
    // The path's first child gets a large handle, and the medium one is then drawn over it, which
    // marks where the path starts.
    if (owner && owner->getObjectAt(0) == this)
        device->DrawToolHandle(p, state, type, ADevice::eHandleLarge);
    device->DrawToolHandle(p, state, type, ADevice::eHandleMedium);
    return 1;
}

// ---------------------------------------------------------------- transformations

int APathPoint::move(double dx, double dy)
{
    if (!isLocked()) {
        m_attrib.m_location.x += dx;
        m_attrib.m_location.y += dy;
    }
    return 1;
}

int APathPoint::applyMatrix(const AQuickMatrix& m)
{
    if (isLocked())
        return 1;
    // Both absolute handle positions must be taken before the location changes, since they are
    // computed from it, and stored after it, since the setters subtract the new location. For a
    // pure translation the offsets thus come out the same, apart from rounding.
    const AFPoint c1 = m.transform(getControlPoint1());
    const AFPoint c2 = m.transform(getControlPoint2());
    m_attrib.m_location = m.transform(m_attrib.m_location);
    setControlPoint1(c1);
    setControlPoint2(c2);
    return 1;
}

int APathPoint::scale(const AFPoint& centre, double sx, double sy)
{
    // Moves the centre to the origin, scales there and moves back, so the centre stays fixed.
    // Scaling by 2 about (1, 0) takes x = 3 to 2, then 4, then 5. If the matrix refuses the
    // factors, the point is left alone and the result is still 1.
    AQuickMatrix m(1, 0, 0, 1, -centre.x, -centre.y);
    if (!m.scale(sx, sy))
        return 1;
    m.translate(centre.x, centre.y);
    return applyMatrix(m);
}

int APathPoint::rotate(const AFPoint& centre, double angle)
{
    AQuickMatrix m(1, 0, 0, 1, -centre.x, -centre.y);
    if (!m.rotate(angle))
        return 1;
    m.translate(centre.x, centre.y);
    return applyMatrix(m);
}

int APathPoint::shear(const AFPoint& centre, double amount, double angle)
{
    AQuickMatrix m;
    // When no shear matrix can be built, the point stays unchanged and 1 is returned, as in scale
    // and rotate.
    if (!APen::shearMatrix(centre, amount, angle, m))
        return 1;
    return applyMatrix(m);
}

int APathPoint::setMatrix(const AQuickMatrix* m)
{
    if (!m)
        return 0;
    m_attrib.m_location = AFPoint(0, 0);
    return applyMatrix(*m);
}

int APathPoint::getMatrix(AQuickMatrix* m) const
{
    if (m)
        *m = AQuickMatrix(1, 0, 0, 1, m_attrib.m_location.x, m_attrib.m_location.y);
    return 1;
}

// ---------------------------------------------------------------- storage

int APathPoint::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    // The base result is held back until this block's own tags are done and TagEnd has closed it,
    // so the archive stays balanced even when it is 0.
    int ok = AObject::vextoSerialize(ar.Tag(4));
    if (ar.IsStoring()) {
        ar.Tag(1) << static_cast<uint8_t>(m_attrib.m_type);
        ar.Tag(3) << m_attrib.m_location.x << m_attrib.m_location.y;
        ar.Tag(2) << m_attrib.m_cp1.x << m_attrib.m_cp1.y << m_attrib.m_cp2.x << m_attrib.m_cp2.y;
    } else {
        // Reading goes into locals first. Both checks below throw before any member is assigned,
        // so bad data leaves the point's own geometry as it was.
        uint8_t type = 0;
        AFPoint location, cp1, cp2;
        ar.Tag(1) >> type;
        ar.Tag(3) >> location.x >> location.y;
        ar.Tag(2) >> cp1.x >> cp1.y >> cp2.x >> cp2.y;
        // Checked on the raw byte before the cast, so m_type never receives a value outside
        // EPointType; 3 is the highest accepted.
        if (type > EPT_SYMMETRIC)
            throw AArchiveException(AArchiveException::badSchema, AString(),
                                    AString("unknown path point type"));
        if (!std::isfinite(location.x) || !std::isfinite(location.y) || !std::isfinite(cp1.x) ||
            !std::isfinite(cp1.y) || !std::isfinite(cp2.x) || !std::isfinite(cp2.y))
            throw AArchiveException(AArchiveException::badSchema, AString(),
                                    AString("path point not finite"));
        m_attrib.m_type = static_cast<EPointType>(type);
        m_attrib.m_location = location;
        m_attrib.m_cp1 = cp1;
        m_attrib.m_cp2 = cp2;
        m_flags &= ~OF_BBOX_VALID;
    }
    ar.TagEnd();
    return ok;
}
