// Pen outlines held against the area the pen covers, measured on a fine raster: the reference is
// built here from the path alone (a band per chord of the finely flattened path, the join at each
// corner, the caps), the outline is filled by the non-zero rule as the drawing fills it, and the
// two are compared row by row by the area where they differ (their exclusive or), so that a hole
// and a bulge elsewhere cannot cancel.
#include "tevral/TOF_Stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Row spacing of the raster (inches). A row measures its spans exactly; between rows an edge
// that runs nearly along them is off by at most this much, well below the accuracy.
constexpr double kRow = 0.0002;
// Side of the cells the difference is summed in.
constexpr double kCell = 0.05;
// The engine's accuracy (TOF_ROOT.h): curves are flattened within 0.00025 inch and the outline
// fitted back within 0.0005 inch, so its boundary lies within 0.00075 inch of the exact one; on
// average along any stretch of boundary it is off by no more than that. 0.001 leaves room for
// the grid and for the reference's own flattening (within 1e-5).
constexpr double kMeanDeviation = 0.001;

struct Pt {
    double x, y;
};
Pt operator+(Pt a, Pt b)
{
    return {a.x + b.x, a.y + b.y};
}
Pt operator-(Pt a, Pt b)
{
    return {a.x - b.x, a.y - b.y};
}
Pt operator*(Pt a, double k)
{
    return {a.x * k, a.y * k};
}
double crossOf(Pt a, Pt b)
{
    return a.x * b.y - a.y * b.x;
}
double dotOf(Pt a, Pt b)
{
    return a.x * b.x + a.y * b.y;
}
double lengthOf(Pt a)
{
    return std::hypot(a.x, a.y);
}
Pt unit(Pt a)
{
    const double l = lengthOf(a);
    return l > 0 ? a * (1 / l) : Pt{0, 0};
}
Pt leftNormal(Pt u)
{
    return {-u.y, u.x};
}

// One segment of a test path: a line (from p[0] to p[3]) or a cubic curve.
struct Seg {
    bool curve;
    Pt p[4];
};

struct TestPath {
    std::vector<Seg> segs;
    bool closed = false;
};

Pt bezierAt(const Seg& s, double t)
{
    const double u = 1 - t;
    return s.p[0] * (u * u * u) + s.p[1] * (3 * u * u * t) + s.p[2] * (3 * u * t * t) + s.p[3] * (t * t * t);
}

double controlLength(const Seg& s)
{
    return s.curve ? lengthOf(s.p[1] - s.p[0]) + lengthOf(s.p[2] - s.p[1]) + lengthOf(s.p[3] - s.p[2])
                   : lengthOf(s.p[3] - s.p[0]);
}

// Uniform steps that keep the chords within 1e-5 inch of the curve: a chord over a parameter
// step h departs from the curve by at most h^2/8 times the largest second derivative, which is
// 6 times the largest second difference of the control points.
int fineSteps(const Seg& s)
{
    const double m = std::max(lengthOf(s.p[0] - s.p[1] * 2 + s.p[2]), lengthOf(s.p[1] - s.p[2] * 2 + s.p[3]));
    return std::max(8, static_cast<int>(std::ceil(std::sqrt(6 * m / (8 * 1e-5)))));
}

Pt derivativeAt(const Seg& s, double t)
{
    const double u = 1 - t;
    return (s.p[1] - s.p[0]) * (3 * u * u) + (s.p[2] - s.p[1]) * (6 * u * t) +
           (s.p[3] - s.p[2]) * (3 * t * t);
}

// The direction a segment leaves its start (or reaches its end) in: the limit of the curve's
// derivative, which is the first control point that differs from the end point.
Pt endDirection(const Seg& s, bool atEnd)
{
    if (!s.curve)
        return unit(s.p[3] - s.p[0]);
    const Pt c[3] = {atEnd ? s.p[3] - s.p[2] : s.p[1] - s.p[0], atEnd ? s.p[3] - s.p[1] : s.p[2] - s.p[0],
                     s.p[3] - s.p[0]};
    for (const Pt& v : c)
        if (lengthOf(v) > 0)
            return unit(v);
    return {0, 0};
}

// Points of the curve between the end at tEnd and the point at tOther, closer and closer to the
// end, until the curve turns by at most a thousandth of a radian between the end and the last
// one: the first (or last) chord's rectangle then ends within 1e-4 inch of the pen standing on
// the curve's exact end normal, however tight the bend there. Their parameters, from tEnd on.
std::vector<double> nearEnd(const Seg& s, double tEnd, double tOther)
{
    const Pt dEnd = endDirection(s, tEnd == 1.0);
    std::vector<double> ts;
    double t = tOther;
    for (int i = 0; i < 60; ++i) {
        if (dotOf(dEnd, unit(derivativeAt(s, t))) >= std::cos(0.001) ||
            lengthOf(bezierAt(s, t) - bezierAt(s, tEnd)) < 1e-7)
            break;
        t = (t + tEnd) / 2;
        ts.push_back(t);
    }
    return ts;
}

// Points of the curve inside (t0, t1) where it bends tighter than half the width d: the pen
// turning about a point of the run reaches, past the centre of the bend, up to half a chord
// beside where the pen standing on the curve between the points reaches; chords of at most
// 2e-4 inch there keep that within 1e-4 inch. Appended in order.
void refineTight(const Seg& s, double t0, double t1, double d, int depth, std::vector<Pt>& out)
{
    const double chord = lengthOf(bezierAt(s, t1) - bezierAt(s, t0));
    const double turn =
        std::acos(std::clamp(dotOf(unit(derivativeAt(s, t0)), unit(derivativeAt(s, t1))), -1.0, 1.0));
    if (depth > 30 || chord <= 2e-4 || turn * d <= chord)
        return;
    const double tm = (t0 + t1) / 2;
    refineTight(s, t0, tm, d, depth + 1, out);
    out.push_back(bezierAt(s, tm));
    refineTight(s, tm, t1, d, depth + 1, out);
}

HTOPath toEngine(const TestPath& tp)
{
    HTOPath path(0, 1, 0);
    path.setStartPoint({tp.segs[0].p[0].x, tp.segs[0].p[0].y});
    int points = 1;
    for (const Seg& s : tp.segs)
        points += s.curve ? 3 : 1;
    path.resize(static_cast<int>(tp.segs.size()), points);
    for (size_t i = 0; i < tp.segs.size(); ++i) {
        const Seg& s = tp.segs[i];
        const AFPoint end(s.p[3].x, s.p[3].y);
        path.appendSegmentData(
            static_cast<int>(i),
            s.curve ? tagPathSegment{HTO_SEG_CURVE, end, {s.p[1].x, s.p[1].y}, {s.p[2].x, s.p[2].y}}
                    : tagPathSegment{HTO_SEG_LINE, end, {}, {}},
            0);
    }
    path.setClosure(tp.closed ? 1 : 0);
    return path;
}

// The area the pen covers: convex polygons and disks.
struct Coverage {
    std::vector<std::vector<Pt>> polys;
    std::vector<std::pair<Pt, double>> disks;
};

// Builds the area a pen of width w covers along the path: every chord of the finely flattened
// path is a rectangle; inside a curve the pen turns from one chord's normal to the next about
// the point between them, covering the small wedges between their ends on both sides (where a
// curve's own cusp turns it by more than a right angle, a disk, as the engine rounds the inside
// of a curve); where segments meet, the pen's join on the outer side built on
// the exact tangents (0 bevel, 1 miter within the limit, else bevel, 2 round); the caps of an
// open path (0 butt, 1 round, 2 square, all on the exact end tangents). Segments of no length
// are passed over.
Coverage coverage(const TestPath& tp, double w, int join, int cap, double miter)
{
    const double d = w / 2;
    Coverage cov;
    struct Run {
        std::vector<Pt> pts;
        Pt startDir, endDir;
    };
    std::vector<Run> runs;
    std::vector<Seg> segs = tp.segs;
    if (tp.closed) {
        const Pt e = segs.back().p[3], s = segs.front().p[0];
        if (e.x != s.x || e.y != s.y)
            segs.push_back(Seg{false, {e, e, s, s}});
    }
    for (const Seg& s : segs) {
        if (controlLength(s) <= 0)
            continue;
        Run run;
        run.pts.push_back(s.p[0]);
        if (s.curve) {
            const int n = fineSteps(s);
            std::vector<double> ts;
            for (int k = 1; k <= n; ++k)
                ts.push_back(static_cast<double>(k) / n);
            // Where the curve's turn changes sense (B' x B'' = 0, solved numerically here), so
            // that the pen's furthest position is a point of the run.
            const int probes = 4096;
            auto bend = [&](double t) {
                const double h = 1e-6;
                return crossOf(derivativeAt(s, t), derivativeAt(s, t + h) - derivativeAt(s, t - h));
            };
            for (int k = 0; k < probes; ++k) {
                double lo = static_cast<double>(k) / probes, hi = static_cast<double>(k + 1) / probes;
                if ((bend(lo) > 0) == (bend(hi) > 0))
                    continue;
                for (int it = 0; it < 60; ++it)
                    ((bend((lo + hi) / 2) > 0) == (bend(lo) > 0) ? lo : hi) = (lo + hi) / 2;
                ts.push_back((lo + hi) / 2);
            }
            std::sort(ts.begin(), ts.end());
            const std::vector<double> first = nearEnd(s, 0.0, ts.front());
            const std::vector<double> last = nearEnd(s, 1.0, ts.size() > 1 ? ts[ts.size() - 2] : 0.0);
            ts.insert(ts.end(), first.begin(), first.end());
            ts.insert(ts.end(), last.begin(), last.end());
            std::sort(ts.begin(), ts.end());
            double t0 = 0.0;
            for (const double t : ts) {
                refineTight(s, t0, t, d, 0, run.pts);
                run.pts.push_back(bezierAt(s, t));
                t0 = t;
            }
        } else {
            run.pts.push_back(s.p[3]);
        }
        run.startDir = endDirection(s, false);
        run.endDir = endDirection(s, true);
        runs.push_back(std::move(run));
    }
    auto wedge = [&](Pt c, Pt u1, Pt u2, int how) {
        const double turn = crossOf(u1, u2), along = dotOf(u1, u2);
        if (how == 2) {
            cov.disks.push_back({c, d});
            return;
        }
        if (turn == 0 && along > 0)
            return;
        const double s = turn > 0 ? -d : d; // the outer side of a left turn is on the right
        const Pt a = c + leftNormal(u1) * s, b = c + leftNormal(u2) * s;
        const double ratio = along > -1 ? std::sqrt(2 / (1 + along)) : HUGE_VAL;
        if (how == 1 && ratio <= miter) {
            const Pt bis = unit(leftNormal(u1) + leftNormal(u2));
            cov.polys.push_back({c, a, c + bis * (s * ratio), b});
        } else {
            cov.polys.push_back({c, a, b});
        }
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        Pt prevDir{0, 0};
        for (size_t k = 0; k + 1 < run.pts.size(); ++k) {
            const Pt a = run.pts[k], b = run.pts[k + 1];
            const Pt u = unit(b - a);
            // Chords far below the grid carry rounding noise for their direction.
            if (lengthOf(b - a) < 1e-9)
                continue;
            const Pt n = leftNormal(u) * d;
            cov.polys.push_back({a + n, b + n, b - n, a - n});
            if ((prevDir.x != 0 || prevDir.y != 0) && dotOf(prevDir, u) < 0) {
                cov.disks.push_back({a, d});
            } else if (prevDir.x != 0 || prevDir.y != 0) {
                // The pen turns about the point: a wedge on either side (on the inner side of a
                // bend tighter than half the width it reaches past the chords' rectangles).
                const Pt n1 = leftNormal(prevDir) * d, n2 = leftNormal(u) * d;
                cov.polys.push_back({a, a + n1, a + n2});
                cov.polys.push_back({a, a - n1, a - n2});
            }
            prevDir = u;
        }
        if (r + 1 < runs.size() || tp.closed)
            wedge(run.pts.back(), run.endDir, runs[(r + 1) % runs.size()].startDir,
                  join == 1 || join == 2 ? join : 0);
    }
    if (runs.empty()) {
        // A path of no length draws a dot with its caps: a disk, or a square standing on the
        // axes (it has no direction).
        const Pt c = tp.segs.front().p[0];
        if (!tp.closed && cap == 1)
            cov.disks.push_back({c, d});
        else if (!tp.closed && cap == 2)
            cov.polys.push_back(
                {{c.x - d, c.y - d}, {c.x + d, c.y - d}, {c.x + d, c.y + d}, {c.x - d, c.y + d}});
        return cov;
    }
    if (!tp.closed && cap != 0) {
        const Pt ends[2] = {runs.front().pts.front(), runs.back().pts.back()};
        const Pt out[2] = {runs.front().startDir * -1.0, runs.back().endDir};
        for (int e = 0; e < 2; ++e) {
            if (cap == 1) {
                cov.disks.push_back({ends[e], d});
            } else {
                const Pt n = leftNormal(out[e]) * d, far = ends[e] + out[e] * d;
                cov.polys.push_back({ends[e] + n, far + n, far - n, ends[e] - n});
            }
        }
    }
    return cov;
}

// The outline's contours as fine polygons.
std::vector<std::vector<Pt>> outlineContours(const HTOCollectable& result)
{
    std::vector<const HTOPath*> paths;
    result.collectPaths(paths);
    std::vector<std::vector<Pt>> out;
    for (const HTOPath* p : paths) {
        std::vector<Pt> poly{{p->getStartPoint().x, p->getStartPoint().y}};
        for (int i = 0; i < p->getNumSegments(); ++i) {
            tagPathSegment s;
            p->getSegmentData(i, s);
            const Pt end{s.end.x, s.end.y};
            if (s.type == HTO_SEG_CURVE) {
                const Seg c{true, {poly.back(), {s.ctrl1.x, s.ctrl1.y}, {s.ctrl2.x, s.ctrl2.y}, end}};
                const int n = fineSteps(c);
                for (int k = 1; k <= n; ++k)
                    poly.push_back(bezierAt(c, static_cast<double>(k) / n));
            } else {
                poly.push_back(end);
            }
        }
        out.push_back(std::move(poly));
    }
    return out;
}

using Spans = std::vector<std::pair<double, double>>;

// Edges sorted into bands of rows, so that a row looks only at the edges that can reach it.
template <class Item> class Bands
{
  public:
    Bands(double y0, double band) : m_y0(y0), m_band(band) {}
    void add(double ymin, double ymax, const Item& item)
    {
        for (long b = index(ymin); b <= index(ymax); ++b)
            m_bands[b].push_back(item);
    }
    const std::vector<Item>& at(double y) const
    {
        static const std::vector<Item> none;
        const auto it = m_bands.find(index(y));
        return it == m_bands.end() ? none : it->second;
    }

  private:
    long index(double y) const { return static_cast<long>(std::floor((y - m_y0) / m_band)); }
    double m_y0, m_band;
    std::map<long, std::vector<Item>> m_bands;
};

void mergeSpans(Spans& s)
{
    std::sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Spans out;
    for (const auto& sp : s) {
        if (!out.empty() && sp.first <= out.back().second)
            out.back().second = std::max(out.back().second, sp.second);
        else
            out.push_back(sp);
    }
    s.swap(out);
}

// Length of the spans that lie in [lo, hi).
double measureIn(const Spans& s, double lo, double hi)
{
    double m = 0;
    for (const auto& [a, b] : s)
        m += std::max(0.0, std::min(b, hi) - std::max(a, lo));
    return m;
}

// The parts of a that b does not cover, and of b that a does not, together.
Spans exclusiveOr(const Spans& a, const Spans& b)
{
    std::vector<std::pair<double, int>> ev;
    for (const auto& [l, r] : a) {
        ev.push_back({l, 1});
        ev.push_back({r, -1});
    }
    for (const auto& [l, r] : b) {
        ev.push_back({l, 2});
        ev.push_back({r, -2});
    }
    std::sort(ev.begin(), ev.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    Spans out;
    int inA = 0, inB = 0;
    double from = 0;
    for (const auto& [x, what] : ev) {
        const bool before = (inA > 0) != (inB > 0);
        if (what == 1 || what == -1)
            inA += what;
        else
            inB += what / 2;
        const bool after = (inA > 0) != (inB > 0);
        if (!before && after)
            from = x;
        else if (before && !after && x > from)
            out.push_back({from, x});
    }
    return out;
}

struct Comparison {
    double referenceArea = 0, outlineArea = 0, xorArea = 0;
    // The largest mean distance between the two boundaries in a cell: the difference's area in
    // the cell over the length of the reference's boundary there.
    double worstMeanDeviation = 0;
    Pt worstAt{0, 0};
};

Comparison compare(const Coverage& cov, const std::vector<std::vector<Pt>>& outline)
{
    double ymin = HUGE_VAL, ymax = -HUGE_VAL;
    for (const auto& poly : cov.polys)
        for (const Pt& p : poly) {
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
        }
    for (const auto& [c, r] : cov.disks) {
        ymin = std::min(ymin, c.y - r);
        ymax = std::max(ymax, c.y + r);
    }
    for (const auto& poly : outline)
        for (const Pt& p : poly) {
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
        }
    Comparison cmp;
    if (!(ymin < ymax))
        return cmp;
    const double band = 0.01;
    Bands<size_t> polyBands(ymin, band), diskBands(ymin, band);
    for (size_t i = 0; i < cov.polys.size(); ++i) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const Pt& p : cov.polys[i]) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        polyBands.add(lo, hi, i);
    }
    for (size_t i = 0; i < cov.disks.size(); ++i)
        diskBands.add(cov.disks[i].first.y - cov.disks[i].second, cov.disks[i].first.y + cov.disks[i].second,
                      i);
    struct Edge {
        Pt a, b;
    };
    Bands<Edge> edgeBands(ymin, band);
    for (const auto& poly : outline)
        for (size_t i = 0; i < poly.size(); ++i) {
            const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
            edgeBands.add(std::min(a.y, b.y), std::max(a.y, b.y), Edge{a, b});
        }
    std::map<std::pair<long, long>, std::pair<double, double>> cells; // difference, boundary length
    auto cellOf = [](double v) { return static_cast<long>(std::floor(v / kCell)); };
    Spans prevRef;
    const long rows = static_cast<long>(std::ceil((ymax - ymin) / kRow)) + 2;
    for (long j = 0; j <= rows; ++j) {
        const double y = ymin + (static_cast<double>(j) - 0.5) * kRow;
        Spans ref;
        for (size_t i : polyBands.at(y)) {
            const auto& poly = cov.polys[i];
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (size_t k = 0; k < poly.size(); ++k) {
                const Pt a = poly[k], b = poly[(k + 1) % poly.size()];
                if ((a.y <= y) != (b.y <= y)) {
                    const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
            if (lo < hi)
                ref.push_back({lo, hi});
        }
        for (size_t i : diskBands.at(y)) {
            const auto& [c, r] = cov.disks[i];
            const double h = r * r - (y - c.y) * (y - c.y);
            if (h > 0)
                ref.push_back({c.x - std::sqrt(h), c.x + std::sqrt(h)});
        }
        mergeSpans(ref);
        std::vector<std::pair<double, int>> crossings;
        for (const Edge& e : edgeBands.at(y))
            if ((e.a.y <= y) != (e.b.y <= y))
                crossings.push_back(
                    {e.a.x + (e.b.x - e.a.x) * (y - e.a.y) / (e.b.y - e.a.y), e.b.y > e.a.y ? 1 : -1});
        std::sort(crossings.begin(), crossings.end());
        Spans out;
        int winding = 0;
        for (const auto& [x, dir] : crossings) {
            const int before = winding;
            winding += dir;
            if (before == 0 && winding != 0)
                out.push_back({x, x});
            else if (before != 0 && winding == 0)
                out.back().second = x;
        }
        mergeSpans(out);
        const Spans diff = exclusiveOr(ref, out);
        const long cy = cellOf(y);
        for (const auto& [a, b] : ref) {
            cmp.referenceArea += (b - a) * kRow;
            cells[{cellOf(a), cy}].second += kRow;
            cells[{cellOf(b), cy}].second += kRow;
        }
        for (const auto& [a, b] : out)
            cmp.outlineArea += (b - a) * kRow;
        // The boundary's run along the rows: where this row's spans differ from the last row's.
        for (const auto& [a, b] : exclusiveOr(ref, prevRef))
            for (long cx = cellOf(a); cx <= cellOf(b); ++cx)
                cells[{cx, cy}].second += measureIn({{a, b}}, cx * kCell, (cx + 1) * kCell);
        for (const auto& [a, b] : diff) {
            cmp.xorArea += (b - a) * kRow;
            for (long cx = cellOf(a); cx <= cellOf(b); ++cx)
                cells[{cx, cy}].first += measureIn({{a, b}}, cx * kCell, (cx + 1) * kCell) * kRow;
        }
        prevRef.swap(ref);
    }
    for (const auto& [at, v] : cells) {
        // A cell the boundary only touches is judged by a short stretch of it; a boundary that
        // runs along the rows may be sampled one row off across the cell.
        const double dev = std::max(0.0, v.first - kRow * kCell) / std::max(v.second, 0.2 * kCell);
        if (dev > cmp.worstMeanDeviation) {
            cmp.worstMeanDeviation = dev;
            cmp.worstAt = {(at.first + 0.5) * kCell, (at.second + 0.5) * kCell};
        }
    }
    return cmp;
}

struct StrokeCase {
    unsigned seed;
    int join;
    int cap;
    double miter;
};

std::string describe(const StrokeCase& k)
{
    return "seed " + std::to_string(k.seed) + " join " + std::to_string(k.join) + " cap " +
           std::to_string(k.cap) + " miter " + std::to_string(k.miter);
}

// A seeded random path of lines and curves: turns of any size, exact reversals and turns a
// tenth of a degree short of one, curves meeting with reversed tangents (cusps), segments of no
// length, very short first and last segments, some paths closed.
TestPath randomPath(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit01(0, 1), at(0, 4), len(0.4, 2.2), bend(-0.35, 0.35);
    TestPath tp;
    tp.closed = unit01(rng) < 0.25;
    const int count = 2 + static_cast<int>(rng() % 5);
    Pt start{at(rng), at(rng)};
    Pt dir = unit(Pt{unit01(rng) - 0.5, unit01(rng) - 0.5});
    for (int i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        const double pick = unit01(rng);
        if (i > 0) {
            double turn;
            if (pick < 0.25)
                turn = kPi; // back exactly along the way it came
            else if (pick < 0.4)
                turn = kPi * 179.9 / 180;
            else if (pick < 0.55)
                turn = kPi * (170 + 10 * unit01(rng)) / 180;
            else if (pick < 0.6)
                turn = 0;
            else
                turn = kPi * unit01(rng);
            if (rng() % 2)
                turn = -turn;
            dir = turn == kPi || turn == -kPi ? dir * -1.0
                                              : Pt{dir.x * std::cos(turn) - dir.y * std::sin(turn),
                                                   dir.x * std::sin(turn) + dir.y * std::cos(turn)};
        }
        const double kind = unit01(rng);
        Seg s{kind < 0.6, {start, start, start, start}};
        if (kind > 0.93) {
            // No length at all: a line or a curve to where it is.
            tp.segs.push_back(s);
            continue;
        }
        double l = len(rng);
        if ((i == 0 || (last && !tp.closed)) && unit01(rng) < 0.4)
            l = 0.002 + 0.05 * unit01(rng);
        const Pt n = leftNormal(dir);
        if (tp.closed && last && i > 0) {
            s.p[3] = tp.segs.front().p[0];
            const Pt chord = s.p[3] - start;
            s.p[1] = start + chord * (1.0 / 3) + leftNormal(chord) * bend(rng);
            s.p[2] = start + chord * (2.0 / 3) + leftNormal(chord) * bend(rng);
        } else {
            s.p[3] = start + dir * l;
            // Short curves bend little, long ones up to a third of their length; the first handle
            // lies on the way in, so that the curve leaves exactly in dir (a reversal stays one).
            const double b2 = bend(rng) * std::min(1.0, l);
            s.p[1] = start + dir * (l / 3);
            s.p[2] = start + dir * (2 * l / 3) + n * b2;
            if (unit01(rng) < 0.1)
                s.p[1] = start; // a handle of no length
        }
        if (!s.curve)
            s.p[1] = start, s.p[2] = s.p[3];
        tp.segs.push_back(s);
        dir = endDirection(s, true);
        if (dir.x == 0 && dir.y == 0)
            dir = {1, 0};
        start = s.p[3];
    }
    if (tp.closed)
        tp.segs.back().p[3] = tp.segs.front().p[0];
    return tp;
}

Comparison strokeAndCompare(const TestPath& tp, const StrokeCase& k)
{
    TOF_Stroke st;
    st.appendObj(HTO_PATH, new HTOPath(toEngine(tp)), 0);
    const Coverage cov = coverage(tp, 0.4, k.join, k.cap, k.miter);
    // Nothing to cover gives no result, and leaves the path.
    const int r = st.doAction(0.4, k.join, k.cap, k.miter, nullptr, 0.001);
    EXPECT_EQ(r, cov.polys.empty() && cov.disks.empty() ? 0 : 1) << describe(k);
    if (r != 1)
        return {};
    return compare(cov, outlineContours(st));
}

// Strokes the path and holds the outline against the coverage; returns the comparison.
Comparison expectCovers(const TestPath& tp, const StrokeCase& k, const std::string& what)
{
    const Comparison c = strokeAndCompare(tp, k);
    EXPECT_LE(c.worstMeanDeviation, kMeanDeviation)
        << what << ", " << describe(k) << ": near (" << c.worstAt.x << ", " << c.worstAt.y << ") area "
        << c.outlineArea << " against " << c.referenceArea << ", differing " << c.xorArea;
    return c;
}

Seg line(Pt a, Pt b)
{
    return Seg{false, {a, a, b, b}};
}

Seg curve(Pt a, Pt b, Pt c, Pt d)
{
    return Seg{true, {a, b, c, d}};
}

// Paths that turn back on themselves at one point: a line and the way back along it, a turn a
// tenth of a degree short of that, two curves meeting with exactly reversed tangents (a cusp),
// a curve ending in a cusp of its own (its last handle on its end point), a closed hairpin.
std::vector<std::pair<std::string, TestPath>> reversals()
{
    const double a = kPi * 179.9 / 180;
    const Pt back{std::cos(a), std::sin(a)};
    std::vector<std::pair<std::string, TestPath>> out;
    out.push_back({"line and back", {{line({0, 0}, {3, 0}), line({3, 0}, {0.5, 0})}, false}});
    out.push_back(
        {"line and nearly back", {{line({0, 0}, {3, 0}), line({3, 0}, Pt{3, 0} + back * 2.5)}, false}});
    out.push_back(
        {"curves with reversed tangents",
         {{curve({0, 0}, {1, 0.8}, {2, 0}, {3, 0}), curve({3, 0}, {2, 0}, {1, -0.6}, {0.2, -0.3})}, false}});
    out.push_back({"curves nearly reversed",
                   {{curve({0, 0}, {1, 0.8}, {2, 0}, {3, 0}),
                     curve({3, 0}, Pt{3, 0} + back, Pt{3, 0} + back * 2 + Pt{0, -0.5}, {0.2, -0.3})},
                    false}});
    out.push_back(
        {"curve ending in a cusp", {{curve({0, 0}, {1, 1}, {3, 0}, {3, 0}), line({3, 0}, {1, 0.2})}, false}});
    out.push_back(
        {"closed hairpin",
         {{line({0, 0}, {3, 0}), curve({3, 0}, {2, 0}, {1, 0.05}, {0, 0.1}), line({0, 0.1}, {0, 0})}, true}});
    return out;
}

} // namespace

TEST(TOFStrokeCoverage, PathsTurningBackOnThemselvesKeepTheirWholeOutline)
{
    // Every join, cap and miter limit: the fill of a reversal opens no hole under the non-zero
    // rule, and the outer edge beside the turn keeps no notch.
    for (const auto& [what, tp] : reversals())
        for (int join = 0; join < 3; ++join)
            for (int cap = 0; cap < 3; ++cap)
                for (double miter : {1.0, 4.0, 10.0})
                    if (join == 1 || miter == 4.0)
                        expectCovers(tp, StrokeCase{0, join, cap, miter}, what);
}

TEST(TOFStrokeCoverage, SavedRandomPathsThatLostOrGainedAreaCoverWhatThePenCovers)
{
    // Shapes from the seeded search (randomPath) whose outlines went wrong: curves bent tighter
    // than half the width at a reversal or at an end, whose band was cut back to the end line and
    // left a hole beside the turn (1239, 1258, 1311); end lines of round-joined paths that
    // followed the flattened end chords instead of the tangents (1004, 1010, 1055, 1275); a path
    // of no length whose round joins drew a disk under butt caps (1033); short end curves after
    // reversals (1151, 1161); the inside of a tight bend at a reversal, where the pen's far
    // end runs back (1233).
    const StrokeCase cases[] = {
        {1239, 1, 0, 4}, {1258, 1, 0, 10}, {1258, 0, 2, 4},  {1311, 0, 0, 4}, {1004, 2, 2, 4},
        {1010, 2, 0, 4}, {1055, 2, 0, 4},  {1275, 2, 0, 4},  {1033, 2, 0, 4}, {1151, 1, 2, 10},
        {1161, 1, 2, 1}, {1233, 0, 0, 4},  {1233, 1, 2, 10},
    };
    for (const StrokeCase& k : cases)
        expectCovers(randomPath(k.seed), k, "saved shape");
}

TEST(TOFStrokeCoverage, RandomPathsWithReversalsAndShortEndsCoverWhatThePenCovers)
{
    // Every join, cap and miter limit on each of a set of random paths. More paths with
    // VX_STROKE_PATHS=<count> (and the first seed with VX_STROKE_SEED).
    unsigned first = 1000, count = 6;
    if (const char* s = std::getenv("VX_STROKE_SEED"))
        first = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    if (const char* s = std::getenv("VX_STROKE_PATHS"))
        count = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    double worstXor = 0, worstDev = 0;
    std::string worstXorWhat, worstDevWhat;
    for (unsigned seed = first; seed < first + count; ++seed) {
        const TestPath tp = randomPath(seed);
        for (int join = 0; join < 3; ++join)
            for (int cap = 0; cap < 3; ++cap)
                for (double miter : {1.0, 4.0, 10.0}) {
                    if (join != 1 && miter != 4.0)
                        continue;
                    const StrokeCase k{seed, join, cap, miter};
                    const Comparison c = strokeAndCompare(tp, k);
                    EXPECT_LE(c.worstMeanDeviation, kMeanDeviation)
                        << describe(k) << " near (" << c.worstAt.x << ", " << c.worstAt.y << "): area "
                        << c.outlineArea << " against " << c.referenceArea << ", differing " << c.xorArea;
                    if (c.xorArea > worstXor) {
                        worstXor = c.xorArea;
                        worstXorWhat = describe(k);
                    }
                    if (c.worstMeanDeviation > worstDev) {
                        worstDev = c.worstMeanDeviation;
                        worstDevWhat = describe(k);
                    }
                }
    }
    RecordProperty("worstXor", std::to_string(worstXor) + " " + worstXorWhat);
    RecordProperty("worstMeanDeviation", std::to_string(worstDev) + " " + worstDevWhat);
    std::printf("worst difference %.6g (%s), worst mean deviation %.6g (%s)\n", worstXor,
                worstXorWhat.c_str(), worstDev, worstDevWhat.c_str());
}
