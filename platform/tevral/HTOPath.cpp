/*
 * Stores a contour as a start point and a run of line or cubic segments, each beginning where the
 * one before it ends, and answers questions about its shape. Boxes are worked out on demand and
 * kept, so a method that changes points must mark them stale. Two flags guard them, one for the
 * whole box and one for the boxes of single segments, since moving straight lines can keep the
 * first alone. Lengths and nearest points come from the segments themselves, while the inside,
 * overlap and containment tests work on flattened polygons.
 */
#include "tevral/HTOPath.h"

#include "tevral/internal/HTOGeometry.h"

#include <algorithm>
#include <cmath>

using htogeo::Cubic;

namespace
{
bool finite(const AFPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

Cubic cubicOf(const AFPoint& start, const tagPathSegment& s)
{
    if (s.type == HTO_SEG_CURVE)
        return {start, s.ctrl1, s.ctrl2, s.end};
    // A line as a cubic with its control points at the thirds (same shape, same speed).
    const AFPoint d = s.end - start;
    // From x 0 to 9 the control points fall at 3 and 6, and t = 0.5 gives 4.5, the middle, so t
    // means the same on a line as a fraction of its length.
    return {start, start + d * (1.0 / 3.0), start + d * (2.0 / 3.0), s.end};
}
} // namespace

HTOPath::HTOPath(int segments, int points, int flag)
{
    // Bad arguments leave an empty path, as a constructor has no result to return. The point count
    // is only checked, not stored.
    if (segments < 0 || segments > kMaxSegments || points < 1)
        return;
    // With a flag the segments exist at once and can be filled by index. Without it there are none
    // until resize, and the reserve stops at 1024 so that a large count does not claim its memory
    // early.
    if (flag)
        m_segs.resize(static_cast<size_t>(segments));
    else
        m_segs.reserve(static_cast<size_t>(std::min(segments, 1024)));
}

int HTOPath::setStartPoint(const AFPoint& p)
{
    if (!finite(p))
        return -1;
    m_start = p;
    invalidate();
    return 0;
}

int HTOPath::resize(int segments, int points)
{
    if (segments < 0 || segments > kMaxSegments || points < 1)
        return -1;
    m_segs.resize(static_cast<size_t>(segments));
    invalidate();
    return 0;
}

int HTOPath::appendSegmentData(int index, const tagPathSegment& seg, int)
{
    // Overwrites a segment that must already exist; the path does not grow here, so the
    // constructor's flag or resize has to make room first.
    if (index < 0 || index >= getNumSegments())
        return -1;
    if (seg.type != HTO_SEG_LINE && seg.type != HTO_SEG_CURVE)
        return -1;
    // The control points must be finite for a line too, although they are cleared just below.
    if (!finite(seg.end) || !finite(seg.ctrl1) || !finite(seg.ctrl2))
        return -1;
    tagPathSegment& s = m_segs[static_cast<size_t>(index)];
    s = seg;
    if (s.type == HTO_SEG_LINE)
        s.ctrl1 = s.ctrl2 = AFPoint();
    invalidate();
    return 0;
}

int HTOPath::getSegmentData(int index, tagPathSegment& seg) const
{
    if (index < 0 || index >= getNumSegments())
        return -1;
    seg = m_segs[static_cast<size_t>(index)];
    return 0;
}

int HTOPath::getNumPoints() const
{
    // The start counts once, then each segment adds the points it brings: one line and one curve
    // give 1 + 1 + 3 = 5.
    int n = 1;
    for (const auto& s : m_segs)
        n += s.type == HTO_SEG_CURVE ? 3 : 1;
    return n;
}

AFPoint HTOPath::segmentStart(int index) const
{
    // An index equal to the segment count is allowed and gives the end of the last segment.
    if (index <= 0 || index > getNumSegments())
        return m_start;
    return m_segs[static_cast<size_t>(index - 1)].end;
}

int HTOPath::isDegenerated(int mode) const
{
    if (m_segs.empty())
        return 1;
    auto same = [&](const AFPoint& p) {
        return std::fabs(p.x - m_start.x) <= 1e-5 && std::fabs(p.y - m_start.y) <= 1e-5;
    };
    bool allSame = true;
    for (const auto& s : m_segs) {
        if (!same(s.end) || (s.type == HTO_SEG_CURVE && (!same(s.ctrl1) || !same(s.ctrl2)))) {
            allSame = false;
            break;
        }
    }
    if (allSame)
        return 1;
    // A closed path that runs out and back along the same line has distinct points but no area;
    // only a non-zero mode counts it as degenerate.
    if (mode && m_closed && std::fabs(getArea()) < 1e-10)
        return 1;
    return 0;
}

void HTOPath::setColor(int r, int g, int b)
{
    // One negative component clears all three, which is why getColor needs to test only the first.
    if (r < 0 || g < 0 || b < 0) {
        m_color[0] = m_color[1] = m_color[2] = -1;
        return;
    }
    m_color[0] = std::min(r, 255);
    m_color[1] = std::min(g, 255);
    m_color[2] = std::min(b, 255);
}

int HTOPath::getColor(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    if (m_color[0] < 0) {
        r = g = b = 0;
        return 0;
    }
    r = static_cast<uint8_t>(m_color[0]);
    g = static_cast<uint8_t>(m_color[1]);
    b = static_cast<uint8_t>(m_color[2]);
    return 1;
}

void HTOPath::genAllBBox() const
{
    // Tests the flag of the segment boxes, because translate can leave the whole box valid while
    // these are stale. Both are then made anew.
    if (m_boxesValid)
        return;
    const size_t n = m_segs.size();
    m_boxMin.resize(n);
    m_boxMax.resize(n);
    // Starting from the start point gives an empty path a box of that single point.
    m_totalMin = m_totalMax = m_start;
    AFPoint prev = m_start;
    for (size_t i = 0; i < n; ++i) {
        htogeo::bounds(cubicOf(prev, m_segs[i]), m_boxMin[i], m_boxMax[i]);
        m_totalMin = {std::min(m_totalMin.x, m_boxMin[i].x), std::min(m_totalMin.y, m_boxMin[i].y)};
        m_totalMax = {std::max(m_totalMax.x, m_boxMax[i].x), std::max(m_totalMax.y, m_boxMax[i].y)};
        prev = m_segs[i].end;
    }
    m_boxesValid = true;
    m_totalValid = true;
}

int HTOPath::getBBox(AFPoint& mn, AFPoint& mx) const
{
    if (!m_totalValid)
        genAllBBox();
    mn = m_totalMin;
    mx = m_totalMax;
    // The corners are set even for an empty path; only the result tells the caller that there is
    // no extent to use.
    return m_segs.empty() ? -1 : 0;
}

int HTOPath::getSegmentBBox(int index, AFPoint& mn, AFPoint& mx) const
{
    if (index < 0 || index >= getNumSegments())
        return -1;
    genAllBBox();
    mn = m_boxMin[static_cast<size_t>(index)];
    mx = m_boxMax[static_cast<size_t>(index)];
    return 0;
}

double HTOPath::getArea() const
{
    double a = 0.0;
    AFPoint prev = m_start;
    for (const auto& s : m_segs) {
        if (s.type == HTO_SEG_CURVE)
            a += htogeo::areaTerm(Cubic{prev, s.ctrl1, s.ctrl2, s.end});
        else
            a += htogeo::areaTerm(prev, s.end);
        prev = s.end;
    }
    // The closing line is counted for an open path as well, so the area is that of the shape once
    // closed.
    a += htogeo::areaTerm(prev, m_start);
    return a;
}

double HTOPath::getSegmentLength(int index) const
{
    if (index < 0 || index >= getNumSegments())
        return 0.0;
    const tagPathSegment& s = m_segs[static_cast<size_t>(index)];
    const AFPoint a = segmentStart(index);
    if (s.type == HTO_SEG_CURVE)
        return htogeo::length(Cubic{a, s.ctrl1, s.ctrl2, s.end});
    return htogeo::dist(a, s.end);
}

double HTOPath::getApprTotalLength() const
{
    double total = 0.0;
    for (int i = 0; i < getNumSegments(); ++i)
        total += getSegmentLength(i);
    return total;
}

AFPoint HTOPath::getPoint(int index, double t) const
{
    if (index < 0 || index >= getNumSegments())
        return getEndPoint();
    return htogeo::eval(cubicOf(segmentStart(index), m_segs[static_cast<size_t>(index)]), t);
}

AFPoint HTOPath::getTangentVector(int index, double t) const
{
    if (index < 0 || index >= getNumSegments())
        return {};
    const Cubic c = cubicOf(segmentStart(index), m_segs[static_cast<size_t>(index)]);
    AFPoint d = htogeo::derivative(c, t);
    double len = htogeo::norm(d);
    // Written as a negation so that a length that is not a number also takes this branch.
    if (!(len > 1e-12)) {
        // A cusp or a control point on an end: the direction of the nearby curve.
        const double t2 = t < 0.5 ? t + 1e-3 : t - 1e-3;
        // The earlier point is subtracted from the later one in both cases, so the direction stays
        // forward: at t = 0 the step goes to 0.001, at t = 1 it comes from 0.999.
        d = t < 0.5 ? htogeo::eval(c, t2) - htogeo::eval(c, t) : htogeo::eval(c, t) - htogeo::eval(c, t2);
        len = htogeo::norm(d);
        if (!(len > 1e-12))
            return {};
    }
    return d * (1.0 / len);
}

int HTOPath::subdivideCurve(int index, double t, tagPathSegment& first, tagPathSegment& second) const
{
    if (index < 0 || index >= getNumSegments() || !std::isfinite(t))
        return -1;
    // A t beyond an end is moved to that end, which leaves one part without length instead of
    // failing.
    t = std::clamp(t, 0.0, 1.0);
    const tagPathSegment& s = m_segs[static_cast<size_t>(index)];
    const AFPoint a = segmentStart(index);
    if (s.type != HTO_SEG_CURVE) {
        first = tagPathSegment{HTO_SEG_LINE, a + (s.end - a) * t, {}, {}};
        second = tagPathSegment{HTO_SEG_LINE, s.end, {}, {}};
        return 0;
    }
    Cubic c1, c2;
    htogeo::split(Cubic{a, s.ctrl1, s.ctrl2, s.end}, t, c1, c2);
    // A segment lists its end before its control points, so p3 comes first; its start is implied
    // by the segment before it.
    first = tagPathSegment{HTO_SEG_CURVE, c1.p3, c1.p1, c1.p2};
    second = tagPathSegment{HTO_SEG_CURVE, c2.p3, c2.p1, c2.p2};
    return 0;
}

void HTOPath::flatten(double tol, std::vector<AFPoint>& out) const
{
    // Points are added to what out already holds, so a caller that wants this path alone passes an
    // empty vector.
    out.push_back(m_start);
    AFPoint prev = m_start;
    for (const auto& s : m_segs) {
        if (s.type == HTO_SEG_CURVE)
            htogeo::flatten(Cubic{prev, s.ctrl1, s.ctrl2, s.end}, tol, out);
        else
            out.push_back(s.end);
        prev = s.end;
    }
}

int HTOPath::ptInsideClosedPath(const AFPoint& p) const
{
    if (m_segs.empty())
        return -1;
    AFPoint mn, mx;
    getBBox(mn, mx);
    // The box test spares the flattening for points that are clearly outside. Note the result: 0
    // means inside and 1 outside.
    if (p.x < mn.x || p.x > mx.x || p.y < mn.y || p.y > mx.y)
        return 1;
    std::vector<AFPoint> poly;
    flatten(kFlatTolerance, poly);
    return htogeo::windingNumber(poly, p) != 0 ? 0 : 1;
}

int HTOPath::segSelect(const AFPoint& p, double tol2, int* index, AFPoint* nearest, double* dist2,
                       double* t) const
{
    if (index)
        *index = -1;
    if (m_segs.empty() || !finite(p) || std::isnan(tol2))
        return -1;
    genAllBBox();
    // Boxes are compared by plain distance while tol2 and best are squares: a tol2 of 9 reaches 3
    // units beyond a box. A negative tol2 counts as 0 here to keep the root defined, and is then
    // refused by the final test.
    const double tol = std::sqrt(std::max(tol2, 0.0));
    int bestIndex = -1;
    double best = 1e300, bestT = 0.0;
    AFPoint prev = m_start;
    for (size_t i = 0; i < m_segs.size(); ++i) {
        const tagPathSegment& s = m_segs[i];
        const AFPoint a = prev;
        prev = s.end;
        // Segments whose box lies farther than the tolerance (or the best so far) are skipped.
        const double reach = std::min(tol, std::sqrt(best));
        if (std::isfinite(reach) && (p.x < m_boxMin[i].x - reach || p.x > m_boxMax[i].x + reach ||
                                     p.y < m_boxMin[i].y - reach || p.y > m_boxMax[i].y + reach))
            continue;
        double d2 = 0.0, tt = 0.0;
        if (s.type == HTO_SEG_CURVE)
            tt = htogeo::nearestParam(Cubic{a, s.ctrl1, s.ctrl2, s.end}, p, &d2);
        else
            tt = htogeo::nearestParamLine(a, s.end, p, &d2);
        // The strict comparison keeps the earlier segment on a tie, such as a point nearest to a
        // corner that two segments share.
        if (d2 < best) {
            best = d2;
            bestIndex = static_cast<int>(i);
            bestT = tt;
        }
    }
    if (bestIndex < 0 || best > tol2)
        return -1;
    if (index)
        *index = bestIndex;
    if (t)
        *t = bestT;
    if (dist2)
        *dist2 = best;
    if (nearest)
        *nearest = getPoint(bestIndex, bestT);
    return 0;
}

int HTOPath::intersectWithBBox(const AFPoint& mn, const AFPoint& mx, double tol) const
{
    if (m_segs.empty())
        return 0;
    // The corners may come in either order: (5, 5) and (1, 1) with tol 0.5 give a box from 0.5 to
    // 5.5 on both axes.
    const AFPoint lo{std::min(mn.x, mx.x) - tol, std::min(mn.y, mx.y) - tol};
    const AFPoint hi{std::max(mn.x, mx.x) + tol, std::max(mn.y, mx.y) + tol};
    std::vector<AFPoint> poly;
    flatten(kFlatTolerance, poly);
    auto inside = [&](const AFPoint& q) { return q.x >= lo.x && q.x <= hi.x && q.y >= lo.y && q.y <= hi.y; };
    const AFPoint corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    const size_t n = poly.size();
    // Four points make three edges when the path is open and a fourth, back to the start, when it
    // is closed.
    const size_t edges = m_closed ? n : n - 1;
    for (size_t i = 0; i < n; ++i)
        if (inside(poly[i]))
            return 1;
    // Catches an edge that passes right through the box with both ends outside. A path that
    // surrounds the box without touching it gives 0.
    for (size_t i = 0; i < edges; ++i) {
        const AFPoint& a = poly[i];
        const AFPoint& b = poly[(i + 1) % n];
        for (int k = 0; k < 4; ++k)
            if (htogeo::segmentsMeet(a, b, corners[k], corners[(k + 1) % 4]))
                return 1;
    }
    return 0;
}

int HTOPath::contain(const HTOPath& other) const
{
    if (m_segs.empty() || other.m_segs.empty())
        return 0;
    std::vector<AFPoint> mine, theirs;
    flatten(kFlatTolerance, mine);
    other.flatten(kFlatTolerance, theirs);
    for (const AFPoint& q : theirs)
        if (htogeo::windingNumber(mine, q) == 0)
            return 0;
    // No edge of the other path may cross this one.
    for (size_t i = 0; i < theirs.size(); ++i) {
        // Points inside are not enough: an edge between two of them can still leave and re-enter
        // through a notch in this path.
        const AFPoint& a = theirs[i];
        const AFPoint& b = theirs[(i + 1) % theirs.size()];
        for (size_t j = 0; j < mine.size(); ++j) {
            const AFPoint& c = mine[j];
            const AFPoint& d = mine[(j + 1) % mine.size()];
            // A crossing needs c and d on opposite sides of a-b, and a and b on opposite sides of
            // c-d. A zero, as when edges touch or overlap, does not count as one.
            const double d1 = htogeo::cross(b - a, c - a), d2 = htogeo::cross(b - a, d - a);
            const double d3 = htogeo::cross(d - c, a - c), d4 = htogeo::cross(d - c, b - c);
            if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
                return 0;
        }
    }
    return 1;
}

int HTOPath::applyQuickMatrix(double a, double b, double c, double d, double tx, double ty)
{
    if (!(std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx) &&
          std::isfinite(ty)))
        return -1;
    // Both refusals come before any point is changed, so after -1 the path is as it was.
    if (std::fabs(a * d - b * c) < 1e-80)
        return -1;
    // A pure move goes to translate, which can keep the whole box of a path made of lines.
    if (a == 1 && b == 0 && c == 0 && d == 1) {
        translate(tx, ty);
        return 0;
    }
    // Both sums read the old p before it is replaced. With a = 2, d = 3, b = c = 0 and a shift of
    // (1, 1), the point (4, 5) becomes (9, 16).
    auto map = [&](AFPoint& p) { p = AFPoint{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; };
    map(m_start);
    for (auto& s : m_segs) {
        map(s.end);
        if (s.type == HTO_SEG_CURVE) {
            map(s.ctrl1);
            map(s.ctrl2);
        }
    }
    invalidate();
    return 0;
}

void HTOPath::translate(double dx, double dy)
{
    const AFPoint by{dx, dy};
    m_start = m_start + by;
    bool lines = true;
    for (auto& s : m_segs) {
        s.end = s.end + by;
        if (s.type == HTO_SEG_CURVE) {
            s.ctrl1 = s.ctrl1 + by;
            s.ctrl2 = s.ctrl2 + by;
            lines = false;
        }
    }
    // A line's box is the box of its two ends (a line shorter than about 1e-13 aside), and the
    // rounding of a sum keeps the order of the ends, so the moved whole box is the one a new
    // calculation would give. A curve's box comes from points inside it, which the move can round
    // differently, so it is made anew. The boxes of the single segments are only made again when
    // asked for (hit tests): a drag of many paths writes only their points and whole boxes.
    if (!m_totalValid || !lines) {
        invalidate();
        return;
    }
    // Only the segment boxes become stale; getBBox goes on using the moved whole box, and the next
    // genAllBBox makes them all again.
    m_boxesValid = false;
    m_totalMin = m_totalMin + by;
    m_totalMax = m_totalMax + by;
}

void HTOPath::reverse()
{
    if (m_segs.empty())
        return;
    std::vector<tagPathSegment> out;
    out.reserve(m_segs.size());
    const AFPoint newStart = m_segs.back().end;
    // The index is tested before it is lowered, so the unsigned k runs from the last segment down
    // to 0 without wrapping inside the body.
    for (size_t k = m_segs.size(); k-- > 0;) {
        const tagPathSegment& s = m_segs[k];
        tagPathSegment r;
        r.type = s.type;
        // A path A, B, C becomes C, B, A: each reversed segment ends where the original one
        // started.
        r.end = k > 0 ? m_segs[k - 1].end : m_start;
        if (s.type == HTO_SEG_CURVE) {
            // The control point nearest the old end is now met first, so the two change places to
            // keep the curve's shape.
            r.ctrl1 = s.ctrl2;
            r.ctrl2 = s.ctrl1;
        }
        out.push_back(r);
    }
    // The start is replaced only after the loop, because the last reversed segment ends at the old
    // one.
    m_start = newStart;
    m_segs.swap(out);
    invalidate();
}
