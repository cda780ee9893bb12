#include "tevral/TOF_Stroke.h"

#include "tevral/internal/HTOClipper.h"
#include "tevral/internal/HTOGeometry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace ClipperLib;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Cumulative walk over a path's segments (a closed path whose end is not its start gets the
// closing line).
struct Walk {
    explicit Walk(const HTOPath& p) : path(p)
    {
        const int n = p.getNumSegments();
        for (int i = 0; i < n; ++i) {
            tagPathSegment s;
            p.getSegmentData(i, s);
            segs.push_back(s);
            starts.push_back(p.segmentStart(i));
        }
        if (p.isClosed() && n > 0) {
            const AFPoint e = p.getEndPoint(), st = p.getStartPoint();
            if (e.x != st.x || e.y != st.y) {
                segs.push_back(tagPathSegment{HTO_SEG_LINE, st, {}, {}});
                starts.push_back(e);
            }
        }
        for (size_t i = 0; i < segs.size(); ++i) {
            const double l = segs[i].type == HTO_SEG_CURVE
                                 ? htogeo::length({starts[i], segs[i].ctrl1, segs[i].ctrl2, segs[i].end})
                                 : htogeo::dist(starts[i], segs[i].end);
            lengths.push_back(l);
            total += l;
        }
    }

    htogeo::Cubic cubic(size_t i) const
    {
        const tagPathSegment& s = segs[i];
        if (s.type == HTO_SEG_CURVE)
            return {starts[i], s.ctrl1, s.ctrl2, s.end};
        const AFPoint d = s.end - starts[i];
        return {starts[i], starts[i] + d * (1.0 / 3.0), starts[i] + d * (2.0 / 3.0), s.end};
    }

    // The part of the path between the distances a < b.
    HTOPath range(double a, double b) const
    {
        std::vector<tagPathSegment> out;
        AFPoint start;
        bool started = false;
        double done = 0.0;
        for (size_t i = 0; i < segs.size() && done < b; ++i) {
            const double l = lengths[i];
            const double s0 = std::max(a - done, 0.0), s1 = std::min(b - done, l);
            if (s1 > s0 || (l == 0.0 && done >= a)) {
                const double t0 = l > 0 ? htogeo::paramAtLength(cubic(i), s0, l) : 0.0;
                const double t1 = l > 0 ? htogeo::paramAtLength(cubic(i), s1, l) : 1.0;
                const htogeo::Cubic c = htogeo::subCurve(cubic(i), t0, t1);
                if (!started) {
                    start = c.p0;
                    started = true;
                }
                if (segs[i].type == HTO_SEG_CURVE)
                    out.push_back({HTO_SEG_CURVE, c.p3, c.p1, c.p2});
                else
                    out.push_back({HTO_SEG_LINE, c.p3, {}, {}});
            }
            done += l;
        }
        HTOPath piece;
        if (!started)
            return piece;
        piece.setStartPoint(start);
        piece.resize(static_cast<int>(out.size()), 1);
        for (size_t i = 0; i < out.size(); ++i)
            piece.appendSegmentData(static_cast<int>(i), out[i], 0);
        return piece;
    }

    const HTOPath& path;
    std::vector<tagPathSegment> segs;
    std::vector<AFPoint> starts;
    std::vector<double> lengths;
    double total = 0.0;
};

bool dashes(const penPattern* pattern, double unit, double& cycle)
{
    cycle = 0.0;
    if (!pattern || !(unit > 0.0) || !std::isfinite(unit))
        return false;
    const penPattern* e = pattern;
    int count = 0;
    bool anyGap = false;
    do {
        if (!std::isfinite(e->length) || e->length < 0.0)
            return false;
        cycle += e->length * unit;
        anyGap = anyGap || (!e->draw && e->length > 0.0);
        e = e->next;
        if (++count > 1024)
            return false; // not a proper ring
    } while (e && e != pattern);
    return anyGap && cycle > 0.0;
}

struct Vec {
    double x, y;
};

// Pieces that meet the segments' outlines along a common edge reach a few grid units (a few
// hundred-thousandths of an inch) into them, so that rounding leaves no crack between.
constexpr double kOverlap = 4.0;

// The nearest grid unit, halfway cases away from zero: std::llround without the library call (the
// difference from the truncated value is exact, and every coordinate lies well within the range of
// cInt, as scaleFor keeps it to kMaxCoordinate).
cInt nearest(double v)
{
    const double whole = std::trunc(v);
    const cInt n = static_cast<cInt>(whole);
    return std::fabs(v - whole) >= 0.5 ? (v < 0.0 ? n - 1 : n + 1) : n;
}

IntPoint grid(double x, double y)
{
    return IntPoint(nearest(x), nearest(y));
}

// Adds the polygon turned counter-clockwise, so that overlapping pieces add up under the non-zero
// rule instead of cancelling.
void addPiece(Path piece, Paths& out)
{
    if (piece.size() < 3)
        return;
    if (!Orientation(piece))
        ReversePath(piece);
    out.push_back(std::move(piece));
}

// Half a disk of radius delta around c, on the side away from direction u (a round cap), or the
// whole disk when u is zero; chords stay within tol of the circle.
void addDisk(const Vec& c, const Vec& u, double delta, double tol, Paths& out)
{
    const bool whole = u.x == 0.0 && u.y == 0.0;
    const double step = 2.0 * std::acos(std::max(-1.0, 1.0 - std::min(tol, delta) / delta));
    const double sweep = whole ? 2 * kPi : kPi;
    const int pieces = std::max(2, static_cast<int>(std::ceil(sweep / std::max(step, 1e-3))));
    // A half disk runs from the left normal round the back to the right normal.
    const double from = whole ? 0.0 : std::atan2(u.x, -u.y);
    Path disk;
    for (int i = 0; i <= pieces - (whole ? 1 : 0); ++i) {
        const double a = from + sweep * i / pieces;
        disk.push_back(grid(c.x + delta * std::cos(a), c.y + delta * std::sin(a)));
    }
    addPiece(std::move(disk), out);
}

// The join on the outer side of a turn from direction u1 to u2 at c: the triangle up to the bevel
// line, or the miter quad while the miter ratio (the tip's distance from c over delta,
// 1 / cos(turn / 2)) stays within miterLimit (0: always the bevel).
void addJoin(const Vec& c, const Vec& u1, const Vec& u2, double miterLimit, double delta, Paths& out)
{
    const double turn = u1.x * u2.y - u1.y * u2.x, along = u1.x * u2.x + u1.y * u2.y;
    if (turn == 0.0)
        return; // straight on, or an exact reversal: no join area
    // The outer side of a left turn is on the right.
    const double side = turn > 0 ? -delta : delta;
    // The join's outer corners, each moved a little back along its segment's edge.
    const Vec a{c.x - u1.y * side - u1.x * kOverlap, c.y + u1.x * side - u1.y * kOverlap};
    const Vec b{c.x - u2.y * side + u2.x * kOverlap, c.y + u2.x * side + u2.y * kOverlap};
    if (miterLimit > 0.0 && along > -1.0 && 2.0 / (1.0 + along) <= miterLimit * miterLimit) {
        const double k = side / (1.0 + along);
        const Vec tip{c.x - (u1.y + u2.y) * k, c.y + (u1.x + u2.x) * k};
        addPiece({grid(c.x, c.y), grid(a.x, a.y), grid(tip.x, tip.y), grid(b.x, b.y)}, out);
    } else {
        addPiece({grid(c.x, c.y), grid(a.x, a.y), grid(b.x, b.y)}, out);
    }
}

// The unit tangent of a curve at its start (or end), pointing along the curve, from the control
// points: the first handle, or the next control point where a handle lies on its end point.
Vec curveTangent(const htogeo::Cubic& c, bool atEnd)
{
    const AFPoint candidates[3] = {atEnd ? c.p3 - c.p2 : c.p1 - c.p0, atEnd ? c.p3 - c.p1 : c.p2 - c.p0,
                                   c.p3 - c.p0};
    for (const AFPoint& v : candidates) {
        const double len = std::hypot(v.x, v.y);
        if (len > 0.0)
            return Vec{v.x / len, v.y / len};
    }
    return Vec{0.0, 0.0};
}

// A segment of the piece as a run of grid points (at least two distinct ones), with the exact
// directions in which it leaves its first point and reaches its last. A curve also keeps its
// exact direction at every point (zero where it has none: a cusp).
struct Run {
    std::vector<Vec> pts;
    std::vector<Vec> dirs;
    bool curve = false;
    Vec startDir{0, 0}, endDir{0, 0};
};

Vec direction(const Vec& a, const Vec& b)
{
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    return Vec{(b.x - a.x) / len, (b.y - a.y) / len};
}

Vec unitOr0(const AFPoint& v)
{
    const double len = std::hypot(v.x, v.y);
    return len > 0.0 ? Vec{v.x / len, v.y / len} : Vec{0.0, 0.0};
}

double dotv(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y;
}

// Appends the parameters strictly inside (0, 1) where the curve's direction stops turning one
// way and starts turning the other: the roots of cross(B', B'') = 0, with the derivative written
// 3·(a + 2·e·t + f·t²) (a = P1 - P0, e = P2 - 2·P1 + P0, f = P3 - 3·P2 + 3·P1 - P0), which give
// cross(e, f)·t² + cross(a, f)·t + cross(a, e) = 0.
void inflections(const htogeo::Cubic& c, std::vector<double>& out)
{
    const AFPoint a = c.p1 - c.p0, e = c.p2 - c.p1 * 2.0 + c.p0, f = c.p3 - c.p2 * 3.0 + c.p1 * 3.0 - c.p0;
    const double qa = htogeo::cross(e, f), qb = htogeo::cross(a, f), qc = htogeo::cross(a, e);
    auto keep = [&](double t) {
        if (t > 0.0 && t < 1.0 && std::isfinite(t))
            out.push_back(t);
    };
    const double scaleQ = std::max({std::fabs(qa), std::fabs(qb), std::fabs(qc)});
    if (!(scaleQ > 0.0))
        return;
    if (std::fabs(qa) <= 1e-12 * scaleQ) {
        if (std::fabs(qb) > 1e-12 * scaleQ)
            keep(-qc / qb);
        return;
    }
    const double disc = qb * qb - 4.0 * qa * qc;
    if (disc < 0.0)
        return;
    // The root of larger size first, the other from their product, for accuracy.
    const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
    keep(q / qa);
    if (q != 0.0)
        keep(qc / q);
}

// The points of a curve (scaled to the grid) and its exact directions there: uniform steps that
// keep the chords within the flattening tolerance, each cut further while the direction turns by
// more than maxTurn across it, or while the far end of the pen (half the width away on either
// side) strays from the line between its places at the step's ends by more than the tolerance
// at the step's middle. Inside a bend tighter than half the width the pen's far end runs back
// against the curve and its track bends more sharply than the curve, so that the curve's own
// flatness is not enough.
void sampleCurve(const htogeo::Cubic& c, double scale, double tol, double maxTurn, double halfWidth, Run& run)
{
    const double cosMax = std::cos(maxTurn);
    auto add = [&](double t) {
        const AFPoint q = htogeo::eval(c, t);
        const Vec g{std::round(q.x * scale), std::round(q.y * scale)};
        const Vec dir = unitOr0(htogeo::derivative(c, t));
        if (run.pts.empty() || g.x != run.pts.back().x || g.y != run.pts.back().y) {
            run.pts.push_back(g);
            run.dirs.push_back(dir);
        } else if (t == 1.0) {
            run.dirs.back() = dir; // the end point keeps the end's direction
        }
    };
    // The far end of the pen at t on the given side (+1 left, -1 right); the point itself where
    // the curve has no direction.
    auto penEnd = [&](double t, double side) {
        const AFPoint q = htogeo::eval(c, t);
        const Vec d = unitOr0(htogeo::derivative(c, t));
        return AFPoint(q.x - d.y * side * halfWidth, q.y + d.x * side * halfWidth);
    };
    auto strays = [&](double t0, double t1) {
        const double tm = 0.5 * (t0 + t1);
        for (const double side : {1.0, -1.0}) {
            double d2 = 0.0;
            htogeo::nearestParamLine(penEnd(t0, side), penEnd(t1, side), penEnd(tm, side), &d2);
            if (d2 > tol * tol)
                return true;
        }
        return false;
    };
    // Cuts [t0, t1] while it is not yet fine enough and the points are more than a few grid
    // units apart (a cusp turns the direction round on the spot).
    auto refine = [&](auto& self, double t0, double t1, int depth) -> void {
        if (depth < 10) {
            const Vec d0 = unitOr0(htogeo::derivative(c, t0)), d1 = unitOr0(htogeo::derivative(c, t1));
            const AFPoint q0 = htogeo::eval(c, t0), q1 = htogeo::eval(c, t1);
            if ((dotv(d0, d1) < cosMax || strays(t0, t1)) && htogeo::dist(q0, q1) * scale > 2.0 * kOverlap) {
                const double tm = 0.5 * (t0 + t1);
                self(self, t0, tm, depth + 1);
                add(tm);
                self(self, tm, t1, depth + 1);
            }
        }
    };
    // Between inflections the direction turns one way only, so that the turn across a step is
    // the angle between its ends' directions; the inflections themselves are points of the run
    // (where the pen stands furthest round, the edge of its sweep).
    const int n = htogeo::flattenSteps(c, tol);
    std::vector<double> ts;
    for (int i = 1; i < n; ++i)
        ts.push_back(static_cast<double>(i) / n);
    inflections(c, ts);
    std::sort(ts.begin(), ts.end());
    ts.push_back(1.0);
    add(0.0);
    double t0 = 0.0;
    for (const double t1 : ts) {
        refine(refine, t0, t1, 0);
        add(t1);
        t0 = t1;
    }
}

// Where the segments a-b and c-d cross (strictly inside both), in *at.
bool crossing(const Vec& a, const Vec& b, const Vec& c, const Vec& d, Vec* at)
{
    const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const double den = rx * sy - ry * sx;
    if (den == 0.0)
        return false;
    const double t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / den;
    const double u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / den;
    if (!(t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0))
        return false;
    *at = Vec{a.x + rx * t, a.y + ry * t};
    return true;
}

// The area the pen sweeps along a curve: between each two neighbouring points, on each side,
// the quadrilateral between the pen's halves at the two points, which stand on the curve's
// exact normals there (so the band ends on the exact end lines, and neighbouring steps share
// their edges). Where the two halves cross (the inside of a bend tighter than half the width),
// the two triangles the pen sweeps between them. A step across which the curve turns back (a
// cusp) is covered by the disks about its ends and the rectangle about its chord: everything
// within half the width of the cusp belongs to the outline. The first and last steps reach a few
// grid units past the ends, so that the pieces meeting there overlap instead of leaving a crack.
void curveBand(const Run& run, double delta, double arcTol, Paths& out)
{
    // Runs of neighbouring quadrilaterals on one side go out as one polygon (the points forward,
    // the pen's far ends back): far fewer pieces for the union, and the same area, as the steps
    // of a run all turn the same way round.
    struct Strip {
        std::vector<Vec> nearPts, farPts;
    } strips[2];
    auto flush = [&](Strip& st) {
        if (st.nearPts.size() >= 2) {
            Path poly;
            for (const Vec& q : st.nearPts)
                poly.push_back(grid(q.x, q.y));
            for (auto it = st.farPts.rbegin(); it != st.farPts.rend(); ++it)
                poly.push_back(grid(it->x, it->y));
            addPiece(std::move(poly), out);
        }
        st.nearPts.clear();
        st.farPts.clear();
    };
    const size_t m = run.pts.size();
    for (size_t k = 0; k + 1 < m; ++k) {
        Vec a = run.pts[k], b = run.pts[k + 1];
        const Vec chord = direction(a, b);
        if (k > 0 && run.dirs[k].x == 0.0 && run.dirs[k].y == 0.0)
            addDisk(a, {0, 0}, delta, arcTol, out); // a cusp on the point itself
        Vec ua = k == 0 ? run.startDir : run.dirs[k], ub = k + 2 == m ? run.endDir : run.dirs[k + 1];
        if (ua.x == 0.0 && ua.y == 0.0)
            ua = chord;
        if (ub.x == 0.0 && ub.y == 0.0)
            ub = chord;
        if (dotv(ua, chord) <= 0.0 || dotv(ub, chord) <= 0.0 || dotv(ua, ub) <= 0.0) {
            flush(strips[0]);
            flush(strips[1]);
            const Vec n{-chord.y * delta, chord.x * delta};
            addPiece({grid(a.x + n.x, a.y + n.y), grid(b.x + n.x, b.y + n.y), grid(b.x - n.x, b.y - n.y),
                      grid(a.x - n.x, a.y - n.y)},
                     out);
            addDisk(a, {0, 0}, delta, arcTol, out);
            addDisk(b, {0, 0}, delta, arcTol, out);
            continue;
        }
        if (k == 0)
            a = Vec{a.x - ua.x * kOverlap, a.y - ua.y * kOverlap};
        if (k + 2 == m)
            b = Vec{b.x + ub.x * kOverlap, b.y + ub.y * kOverlap};
        for (int s = 0; s < 2; ++s) {
            const double side = s == 0 ? delta : -delta;
            const Vec pa{a.x - ua.y * side, a.y + ua.x * side}, pb{b.x - ub.y * side, b.y + ub.x * side};
            Strip& st = strips[s];
            Vec x;
            if (crossing(a, pa, b, pb, &x)) {
                flush(st);
                addPiece({grid(a.x, a.y), grid(b.x, b.y), grid(x.x, x.y)}, out);
                addPiece({grid(x.x, x.y), grid(pb.x, pb.y), grid(pa.x, pa.y)}, out);
                continue;
            }
            if (st.nearPts.empty()) {
                st.nearPts.push_back(a);
                st.farPts.push_back(pa);
            }
            st.nearPts.push_back(b);
            st.farPts.push_back(pb);
        }
    }
    flush(strips[0]);
    flush(strips[1]);
}

// The outline of one piece (scaled to the grid), as a union: each line a rectangle, each curve
// the band its pen sweeps (curveBand; a curve is smooth, so the points of its flattening are no
// corners of the path, and its cusps are rounded), the pen's join where segments meet (a round
// join the whole disk about the corner; else addJoin with miterLimit), and the caps of an open
// piece (0 butt, 1 round, 2 square). Joins and caps take the curves' exact tangents.
void joinedOutline(const HTOPath& path, bool closed, double scale, bool roundJoins, double miterLimit,
                   int cap, double delta, double arcTol, Paths& out)
{
    // The turn of the curve's direction across one step that keeps the ends of the pen within
    // the tolerance of the offset curve: delta·(1 - cos(turn / 2)) <= arcTol (worked out at the
    // first curve; lines need no steps).
    double maxTurn = -1.0;
    std::vector<Run> runs;
    runs.reserve(static_cast<size_t>(path.getNumSegments()) + 1);
    AFPoint prev = path.getStartPoint();
    for (int i = 0; i < path.getNumSegments(); ++i) {
        tagPathSegment seg;
        path.getSegmentData(i, seg);
        Run run;
        if (seg.type == HTO_SEG_CURVE) {
            if (maxTurn < 0.0)
                maxTurn = 2.0 * std::acos(std::max(0.0, 1.0 - arcTol / delta));
            const htogeo::Cubic c{prev, seg.ctrl1, seg.ctrl2, seg.end};
            sampleCurve(c, scale, htoclip::kFlattenTolerance, maxTurn, delta / scale, run);
            run.curve = true;
            run.startDir = curveTangent(c, false);
            run.endDir = curveTangent(c, true);
        } else {
            for (const AFPoint& q : {prev, seg.end}) {
                const Vec g{std::round(q.x * scale), std::round(q.y * scale)};
                if (run.pts.empty() || g.x != run.pts.back().x || g.y != run.pts.back().y)
                    run.pts.push_back(g);
            }
            if (run.pts.size() == 2)
                run.startDir = run.endDir = direction(run.pts.front(), run.pts.back());
        }
        if (run.pts.size() >= 2)
            runs.push_back(std::move(run));
        prev = seg.end;
    }
    if (closed) {
        Run run;
        for (const AFPoint& q : {prev, path.getStartPoint()}) {
            const Vec g{std::round(q.x * scale), std::round(q.y * scale)};
            if (run.pts.empty() || g.x != run.pts.back().x || g.y != run.pts.back().y)
                run.pts.push_back(g);
        }
        if (run.pts.size() == 2) {
            run.startDir = run.endDir = direction(run.pts.front(), run.pts.back());
            runs.push_back(std::move(run));
        }
    }

    if (runs.empty()) {
        // A dot: an open piece shows its caps.
        const Vec c{std::round(prev.x * scale), std::round(prev.y * scale)};
        if (closed || cap == 0)
            return;
        if (cap == 1)
            addDisk(c, {0, 0}, delta, arcTol, out);
        else
            addPiece({grid(c.x - delta, c.y - delta), grid(c.x + delta, c.y - delta),
                      grid(c.x + delta, c.y + delta), grid(c.x - delta, c.y + delta)},
                     out);
        return;
    }
    const size_t count = runs.size();
    for (size_t r = 0; r < count; ++r) {
        const Run& run = runs[r];
        if (run.curve) {
            curveBand(run, delta, arcTol, out);
        } else {
            const Vec a = run.pts.front(), b = run.pts.back(), u = run.startDir;
            const Vec n{-u.y * delta, u.x * delta};
            addPiece({grid(a.x + n.x, a.y + n.y), grid(b.x + n.x, b.y + n.y), grid(b.x - n.x, b.y - n.y),
                      grid(a.x - n.x, a.y - n.y)},
                     out);
        }
        if (r + 1 < count || closed) {
            if (roundJoins)
                addDisk(run.pts.back(), {0, 0}, delta, arcTol, out);
            else
                addJoin(run.pts.back(), run.endDir, runs[(r + 1) % count].startDir, miterLimit, delta, out);
        }
    }
    if (closed || cap == 0)
        return;
    const Vec us = runs.front().startDir, ue{-runs.back().endDir.x, -runs.back().endDir.y};
    for (const auto& [c, u] : {std::pair<Vec, Vec>{runs.front().pts.front(), us},
                               std::pair<Vec, Vec>{runs.back().pts.back(), ue}}) {
        if (cap == 1) {
            // The whole disk: everything within half the width of the end point belongs to a round
            // cap's outline, and no seam lies across the end.
            addDisk(c, {0, 0}, delta, arcTol, out);
        } else {
            // Reaching a little into the segment, past the end's line.
            const Vec n{-u.y * delta, u.x * delta}, back{c.x - u.x * delta, c.y - u.y * delta};
            const Vec front{c.x + u.x * kOverlap, c.y + u.y * kOverlap};
            addPiece({grid(front.x + n.x, front.y + n.y), grid(back.x + n.x, back.y + n.y),
                      grid(back.x - n.x, back.y - n.y), grid(front.x - n.x, front.y - n.y)},
                     out);
        }
    }
}

// Drops the vertices of the outline's contours that lie within a few grid units of their
// neighbours or of the line between them: the pieces of an outline meet along common edges, and
// where two of them round a shared corner differently the contour takes a jog of a unit or two,
// which the fit back to curves would keep as two corners.
void dropJogs(PolyNode& node)
{
    CleanPolygon(node.Contour, kOverlap - 1.0);
    for (PolyNode* child : node.Childs)
        dropJogs(*child);
}

// The union of an outline's pieces, fitted into out. One Clipper and one tree per thread serve
// every union: emptied before each (a union with nothing to unite leaves the tree it is given as
// it was), they give what new ones give, and their storage is not made anew for every stroke. The
// tree's contours go once they are fitted.
void outlineOf(const Paths& pieces, double scale, HTOCompound& out)
{
    thread_local Clipper clipper;
    thread_local PolyTree tree;
    clipper.Clear();
    tree.Clear();
    clipper.AddPaths(pieces, ptSubject, true);
    clipper.Execute(ctUnion, tree, pftNonZero, pftNonZero);
    for (PolyNode* node : tree.Childs)
        dropJogs(*node);
    htoclip::treeToCompound(tree, scale, htoclip::kFitTolerance, false, out);
    tree.Clear();
}

} // namespace

void TOF_Stroke::dashPieces(const HTOPath& path, const penPattern* pattern, double unit,
                            std::vector<HTOPath>& out)
{
    double cycle = 0.0;
    if (path.getNumSegments() == 0)
        return;
    // Without a pattern that dashes, the path is its own piece (its lengths are not needed).
    if (!dashes(pattern, unit, cycle)) {
        out.push_back(path);
        return;
    }
    const Walk walk(path);
    if (walk.total / cycle * 8 > kMaxPieces) {
        out.push_back(path);
        return;
    }
    double at = 0.0;
    const penPattern* e = pattern;
    while (at < walk.total) {
        const double len = e->length * unit;
        const double end = std::min(at + len, walk.total);
        // Rounding can leave a sliver at the very end; it is no dash.
        if (e->draw && end - at > 1e-9 * std::max(1.0, walk.total)) {
            HTOPath piece = walk.range(at, end);
            if (piece.getNumSegments() > 0)
                out.push_back(std::move(piece));
        }
        at += len;
        e = e->next ? e->next : pattern;
    }
}

int TOF_Stroke::doAction(AProgressReporter*)
{
    return 0;
}

int TOF_Stroke::doAction(double width, int join, int cap, double miter, const penPattern* pattern, double tol)
{
    return stroke(width, join, cap, miter, pattern, tol, false);
}

int TOF_Stroke::doWeldStrokeAction(double width, int join, int cap, double miter, const penPattern* pattern,
                                   double tol)
{
    return stroke(width, join, cap, miter, pattern, tol, true);
}

int TOF_Stroke::stroke(double width, int join, int cap, double miter, const penPattern* pattern, double tol,
                       bool weld)
{
    std::vector<const HTOPath*> paths;
    collectPaths(paths);
    if (paths.empty() || !std::isfinite(width) || width == 0.0)
        return 0;
    // The pieces to outline: an undashed path is its own piece, read where it is; dash pieces are
    // made.
    struct Piece {
        const HTOPath* path;
        bool whole; // a whole closed path
    };
    std::vector<Piece> pieces;
    std::vector<std::unique_ptr<HTOPath>> made;
    const double unit = width > 0.0 ? width : (tol > 0.0 ? tol : kHairlineDashUnit);
    double cycle = 0.0;
    const bool dashing = dashes(pattern, unit, cycle);
    for (const HTOPath* p : paths) {
        if (p->getNumSegments() == 0)
            continue;
        if (!dashing) {
            pieces.push_back({p, p->isClosed() != 0});
            continue;
        }
        std::vector<HTOPath> cut;
        dashPieces(*p, pattern, unit, cut);
        const bool whole = cut.size() == 1 && cut.front().getNumSegments() == p->getNumSegments();
        for (HTOPath& piece : cut) {
            made.push_back(std::make_unique<HTOPath>(std::move(piece)));
            pieces.push_back({made.back().get(), whole && p->isClosed()});
        }
    }
    if (pieces.empty())
        return 0;
    if (width < 0.0) {
        // Copies first: the undashed pieces are the entries about to go.
        std::vector<std::unique_ptr<HTOPath>> lines;
        for (const Piece& piece : pieces) {
            lines.push_back(std::make_unique<HTOPath>(*piece.path));
            lines.back()->setClosure(piece.whole ? 1 : 0);
        }
        deleteAll();
        for (auto& line : lines)
            appendObj(HTO_PATH, line.release(), 0);
        return 1;
    }
    if (width > 1e4)
        return -1;
    std::vector<const HTOPath*> all;
    for (const Piece& piece : pieces)
        all.push_back(piece.path);
    // The outline reaches beyond the centre lines by half the width, a miter further.
    const double scale = htoclip::scaleFor(all, width * 0.5 * std::max(miter, 1.0) + width);
    if (!(scale > 0.0))
        return -1;
    const double delta = width * 0.5 * scale;
    const double arcTolerance = htoclip::kFlattenTolerance * scale;
    auto outline = [&](const Piece& piece, Paths& out) {
        // Round joins with round caps, or on a closed piece, make everything within half the width
        // of the centre line: the offset of the whole flattened line. Butt and square ends must
        // stand on the exact end tangents, not on the end chords of a flattened curve.
        if (join != 2 || (!piece.whole && cap != 1)) {
            joinedOutline(*piece.path, piece.whole, scale, join == 2, join == 1 ? std::max(miter, 1.0) : 0.0,
                          cap, delta, arcTolerance, out);
            return;
        }
        Path poly = htoclip::toClipper(*piece.path, htoclip::kFlattenTolerance, scale);
        // A closed piece of no length has no caps and covers nothing (Clipper would make a disk).
        if (poly.empty() || (piece.whole && poly.size() < 2))
            return;
        ClipperOffset off(2.0, arcTolerance);
        off.AddPath(poly, jtRound, piece.whole ? etClosedLine : etOpenRound);
        Paths made;
        off.Execute(made, delta);
        out.insert(out.end(), made.begin(), made.end());
    };
    if (weld) {
        Paths all2;
        for (const auto& piece : pieces)
            outline(piece, all2);
        auto* compound = new HTOCompound();
        outlineOf(all2, scale, *compound);
        if (compound->getNumPaths() == 0) {
            delete compound;
            return 0;
        }
        deleteAll();
        appendObj(HTO_COMPOUND, compound, 0);
        return 1;
    }
    std::vector<HTOCompound*> results;
    for (const auto& piece : pieces) {
        Paths out;
        outline(piece, out);
        auto* compound = new HTOCompound();
        outlineOf(out, scale, *compound);
        if (compound->getNumPaths() == 0)
            delete compound;
        else
            results.push_back(compound);
    }
    if (results.empty())
        return 0;
    deleteAll();
    for (HTOCompound* c : results)
        appendObj(HTO_COMPOUND, c, 0);
    return 1;
}
