/*
 * Maps drawing inches to ruler values by scaling with the unit's factor, subtracting the origin
 * and negating an axis whose direction is 0; the way back undoes these steps in reverse. The
 * origin is held in ruler units and the grid in inches, so a change of unit must rescale the first
 * and leave the second. m_factor is derived from m_unit, and code that sets one has to keep the
 * other in step.
 */
#include "tavion/figures/ARulerInfo.h"

#include "tavion/figures/ASaturate.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <cmath>

VX_IMPLEMENT_PERSISTENT(ARulerInfo)

namespace
{
// Decimals shown per unit; the first two belong to the fraction units and are not used.
constexpr int kDecimals[ARulerInfo::kUnitCount] = {3, 4, 3, 2, 3, 5, 0, 1};
} // namespace

// Keeps the unit usable as a table index: -5 becomes -1 (no unit), and 8 or more becomes inches.
EUnitType ARulerInfo::validUnit(int unit)
{
    if (unit < 0)
        return EUnitType(-1);
    return unit < kUnitCount ? EUnitType(unit) : kUnitInches;
}

ARulerInfo::ARulerInfo()
{
    AShellServices& shell = AShellServices::get();
    m_unit = validUnit(shell.getSystemUnits());
    m_factor = unitFactor(m_unit);
    shell.readPrefs(this);
    shell.getSnapFlags(m_snapFlags);
    setUnitType(m_unit);
}

ARulerInfo::ARulerInfo(EUnitType unit, AFPoint origin, int directionX, int directionY, double gridX,
                       double gridY, unsigned short snapFlags)
    : m_unit(validUnit(unit)), m_origin(origin), m_directionX(directionX), m_directionY(directionY),
      m_snapFlags(snapFlags)
{
    // The factor must be known before the grid is divided by it; with a factor of 72, a grid of 36
    // is kept as 0.5 inch.
    m_factor = unitFactor(m_unit);
    m_grid = AFPoint(gridX / m_factor, gridY / m_factor);
    setUnitType(m_unit);
}

// With factor 10 and origin 5, x = 2 gives 15, or -15 when m_directionX is 0. Either output may be
// null.
void ARulerInfo::drawingToRuler(double x, double y, double* rx, double* ry) const
{
    const double vx = x * m_factor - m_origin.x;
    const double vy = y * m_factor - m_origin.y;
    if (rx)
        *rx = m_directionX ? vx : -vx;
    if (ry)
        *ry = m_directionY ? vy : -vy;
}

void ARulerInfo::drawingToRuler(const AFPoint* p, AFPoint* out) const
{
    drawingToRuler(p->x, p->y, &out->x, &out->y);
}

void ARulerInfo::drawingToRuler(const AFRect* r, AFRect* out) const
{
    AFRect o;
    drawingToRuler(r->left, r->top, &o.left, &o.top);
    drawingToRuler(r->right, r->bottom, &o.right, &o.bottom);
    // A negated axis swaps its two edges, so the result is put back in order.
    o.NormalizeRect();
    *out = o;
}

// The sign is undone before the origin is added: 15 with origin 5 and factor 10 gives 20 / 10 = 2.
void ARulerInfo::rulerToDrawing(double rx, double ry, double* x, double* y) const
{
    if (x)
        *x = ((m_directionX ? rx : -rx) + m_origin.x) / m_factor;
    if (y)
        *y = ((m_directionY ? ry : -ry) + m_origin.y) / m_factor;
}

void ARulerInfo::rulerToDrawing(const AFPoint* p, AFPoint* out) const
{
    rulerToDrawing(p->x, p->y, &out->x, &out->y);
}

void ARulerInfo::rulerToDrawing(const AFRect* r, AFRect* out) const
{
    AFRect o;
    rulerToDrawing(r->left, r->top, &o.left, &o.top);
    rulerToDrawing(r->right, r->bottom, &o.right, &o.bottom);
    o.NormalizeRect();
    *out = o;
}

// Applies origin and direction only and stays in inches, so the origin is divided by the factor
// first.
void ARulerInfo::drawingToRulerNC(AFPoint& p) const
{
    p.x -= m_origin.x / m_factor;
    p.y -= m_origin.y / m_factor;
    if (!m_directionX)
        p.x = -p.x;
    if (!m_directionY)
        p.y = -p.y;
}

void ARulerInfo::rulerToDrawingNC(AFPoint& p) const
{
    if (!m_directionX)
        p.x = -p.x;
    if (!m_directionY)
        p.y = -p.y;
    p.x += m_origin.x / m_factor;
    p.y += m_origin.y / m_factor;
}

void ARulerInfo::setOrientation(int directionX, int directionY)
{
    m_directionX = directionX;
    m_directionY = directionY;
}

void ARulerInfo::setUnitType(EUnitType unit)
{
    // Must be read while m_factor still belongs to the old unit: an origin of 2 at factor 1
    // becomes 144 at factor 72.
    const AFPoint inches = getOriginInInches();
    m_unit = validUnit(unit);
    m_factor = unitFactor(m_unit);
    m_origin = AFPoint(inches.x * m_factor, inches.y * m_factor);
}

void ARulerInfo::setGridInterval(double gx, double gy)
{
    m_grid = AFPoint(gx / m_factor, gy / m_factor);
}

void ARulerInfo::getGridInterval(double& gx, double& gy) const
{
    gx = m_grid.x;
    gy = m_grid.y;
}

void ARulerInfo::setSnapFlags(unsigned short mask, int on)
{
    // Touches only the bits in mask; the other switches keep their state.
    m_snapFlags = on ? uint16_t(m_snapFlags | mask) : uint16_t(m_snapFlags & ~mask);
}

void ARulerInfo::inchToString(double inches, int withUnit, AString& out) const
{
    lengthToString(inches * m_factor, withUnit, out);
}

void ARulerInfo::lengthToString(double len, int withUnit, AString& out) const
{
    const double a = std::fabs(len);
    // The fraction comes from the absolute value, while whole is truncated toward zero and keeps
    // the sign: -2.375 splits into 0.375 and -2.
    const double frac = a - std::floor(a);
    const int whole = saturateToInt(std::trunc(len));
    if (m_unit == kUnitInches || m_unit == kUnitFeet) {
        int denominator = 1;
        double f = frac;
        // Doubles until f is whole within 0.00001 or the denominator reaches 1024; f is then the
        // numerator. For 0.375, f runs 0.75, 1.5, 3 and the text is 3/8.
        do {
            denominator *= 2;
            f *= 2;
        } while (denominator < 1024 && f - std::floor(f) >= 0.00001);
        if (f > 0.5) {
            const int numerator = int(f);
            // Below 1 the whole part is 0 and cannot show a sign, so the numerator carries it:
            // -0.5 gives -1/2.
            if (a < 1)
                out.Format("%d/%d", len < 0 ? -numerator : numerator, denominator);
            else
                out.Format("%d %d/%d", whole, numerator, denominator);
        } else {
            out.Format("%d", whole);
        }
    } else {
        // A fraction within half a display step of a whole number shows as that number, so the
        // text is never more than half a step off the value.
        const int decimals = m_unit < 0 ? 3 : kDecimals[m_unit];
        // With 3 decimals this is 0.0005, so 2.9997 shows as 3 and -2.9997 as -3.
        const double halfStep = std::pow(10.0, -decimals) / 2;
        if (frac < halfStep)
            out.Format("%d", whole);
        else if (frac > 1 - halfStep)
            out.Format("%d", len < 0 ? whole - 1 : whole + 1);
        else
            out.LocalDecimalFormat(len, decimals);
    }
    if (withUnit && m_unit >= 0)
        out += AUnits::s_UnitSymbols[m_unit];
}

int ARulerInfo::deepCopy(const ARoot& src)
{
    // A source of another type copies nothing and returns 0.
    const auto* other = dynamic_cast<const ARulerInfo*>(&src);
    if (!other)
        return 0;
    m_unit = other->m_unit;
    m_factor = other->m_factor;
    m_origin = other->m_origin;
    m_directionX = other->m_directionX;
    m_directionY = other->m_directionY;
    m_grid = other->m_grid;
    m_snapFlags = other->m_snapFlags;
    return 1;
}

int ARulerInfo::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        // The cast through int32_t lets -1 (no unit) survive the unsigned field; loading casts it
        // back.
        ar.Tag(1) << uint32_t(int32_t(m_unit));
        ar.Tag(2) << m_origin.x << m_origin.y;
        ar.Tag(3) << uint32_t(m_directionX) << uint32_t(m_directionY);
        ar.Tag(4) << m_grid.x << m_grid.y;
        ar.Tag(5) << m_snapFlags;
    } else {
        // A tag that is absent leaves its field at the present value.
        if (ar.GetTag(1)) {
            uint32_t unit = 0;
            ar.Tag(1) >> unit;
            m_unit = validUnit(int32_t(unit));
        }
        if (ar.GetTag(2))
            ar.Tag(2) >> m_origin.x >> m_origin.y;
        if (ar.GetTag(3)) {
            uint32_t dx = 1, dy = 1;
            ar.Tag(3) >> dx >> dy;
            m_directionX = int32_t(dx);
            m_directionY = int32_t(dy);
        }
        if (ar.GetTag(4))
            ar.Tag(4) >> m_grid.x >> m_grid.y;
        if (ar.GetTag(5))
            ar.Tag(5) >> m_snapFlags;
        // The factor is not stored. It is set directly because the loaded origin is already in the
        // loaded unit, and setUnitType would rescale it.
        m_factor = unitFactor(m_unit);
    }
    ar.TagEnd();
    return ok;
}
