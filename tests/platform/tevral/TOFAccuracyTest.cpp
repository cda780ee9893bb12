// Results of the operations held against exact answers computed here: unions of circles and
// polygons by their signed distance, pen outlines by the pieces that define them (edge rectangles,
// joins, caps) or by the distance to the curve, on seeded random shapes.
#include "TevralTestShapes.h"
#include "tevral/TOF_ROOT.h"
#include "tevral/TOF_Stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace tevraltest;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The accuracy every result keeps.
constexpr double kAccuracy = 0.001;

AFPoint bezier(const AFPoint& p0, const AFPoint& p1, const AFPoint& p2, const AFPoint& p3, double t)
{
    const double s = 1 - t;
    return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
}

// A circle of eight cubic arcs (within 5e-6 of its radius).
HTOPath fineCircle(double cx, double cy, double r)
{
    const double k = 4.0 / 3.0 * std::tan(kPi / 16) * r;
    HTOPath p(8, 25, 1);
    p.setStartPoint({cx + r, cy});
    for (int i = 0; i < 8; ++i) {
        const double a0 = i * kPi / 4, a1 = (i + 1) * kPi / 4;
        const AFPoint e0(cx + r * std::cos(a0), cy + r * std::sin(a0));
        const AFPoint e1(cx + r * std::cos(a1), cy + r * std::sin(a1));
        const AFPoint c1 = e0 + AFPoint(-std::sin(a0), std::cos(a0)) * k;
        const AFPoint c2 = e1 - AFPoint(-std::sin(a1), std::cos(a1)) * k;
        p.appendSegmentData(i, tagPathSegment{HTO_SEG_CURVE, e1, c1, c2}, 0);
    }
    p.setClosure(1);
    return p;
}

double segDistance(const AFPoint& p, const AFPoint& a, const AFPoint& b)
{
    const AFPoint ab = b - a;
    const double l2 = ab.x * ab.x + ab.y * ab.y;
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - ab.x * t, p.y - a.y - ab.y * t);
}

// Exact signed distance to a convex polygon (negative inside), either turning sense.
double convexDistance(const std::vector<AFPoint>& poly, const AFPoint& p)
{
    double d = std::numeric_limits<double>::infinity();
    int left = 0, right = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const AFPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        d = std::min(d, segDistance(p, a, b));
        const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        left += c > 0;
        right += c < 0;
    }
    const bool inside = left == 0 || right == 0;
    return inside ? -d : d;
}

// The result's contours as fine polygons, evaluated here from the segment records.
std::vector<std::vector<AFPoint>> contours(const HTOCollectable& c)
{
    std::vector<const HTOPath*> paths;
    c.collectPaths(paths);
    std::vector<std::vector<AFPoint>> out;
    for (const HTOPath* p : paths) {
        std::vector<AFPoint> poly{p->getStartPoint()};
        AFPoint prev = p->getStartPoint();
        for (int i = 0; i < p->getNumSegments(); ++i) {
            tagPathSegment s;
            p->getSegmentData(i, s);
            if (s.type == HTO_SEG_CURVE)
                for (int k = 1; k <= 64; ++k)
                    poly.push_back(bezier(prev, s.ctrl1, s.ctrl2, s.end, k / 64.0));
            else
                poly.push_back(s.end);
            prev = s.end;
        }
        out.push_back(std::move(poly));
    }
    return out;
}

// Non-zero winding of all contours together (holes turn the other way).
bool insideResult(const std::vector<std::vector<AFPoint>>& polys, const AFPoint& p)
{
    int winding = 0;
    for (const auto& poly : polys)
        for (size_t i = 0; i < poly.size(); ++i) {
            const AFPoint a = poly[i], b = poly[(i + 1) % poly.size()];
            const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            if (a.y <= p.y && b.y > p.y && c > 0)
                ++winding;
            else if (a.y > p.y && b.y <= p.y && c < 0)
                --winding;
        }
    return winding != 0;
}

// Distances to the result's outline, with the outline's edges sorted into cells.
class OutlineIndex
{
  public:
    explicit OutlineIndex(const std::vector<std::vector<AFPoint>>& polys)
    {
        for (const auto& poly : polys)
            for (size_t i = 0; i < poly.size(); ++i) {
                const AFPoint a = poly[i], b = poly[(i + 1) % poly.size()];
                for (long x = cell(std::min(a.x, b.x)); x <= cell(std::max(a.x, b.x)); ++x)
                    for (long y = cell(std::min(a.y, b.y)); y <= cell(std::max(a.y, b.y)); ++y)
                        m_cells[{x, y}].push_back({a, b});
            }
    }
    // The distance when it is below the cell size, else infinity.
    double distance(const AFPoint& p) const
    {
        double best = std::numeric_limits<double>::infinity();
        for (long x = cell(p.x) - 1; x <= cell(p.x) + 1; ++x)
            for (long y = cell(p.y) - 1; y <= cell(p.y) + 1; ++y) {
                const auto it = m_cells.find({x, y});
                if (it != m_cells.end())
                    for (const auto& [a, b] : it->second)
                        best = std::min(best, segDistance(p, a, b));
            }
        return best < kCell ? best : std::numeric_limits<double>::infinity();
    }

  private:
    static constexpr double kCell = 0.02;
    static long cell(double v) { return static_cast<long>(std::floor(v / kCell)); }
    std::map<std::pair<long, long>, std::vector<std::pair<AFPoint, AFPoint>>> m_cells;
};

// Holds the result against the exact shape given by its signed distance and points of its exact
// boundary: every outline point lies within the accuracy of the exact boundary, every exact
// boundary point within the accuracy of the outline, and every grid point farther than the
// accuracy from the boundary is inside the result exactly when it is inside the shape. Returns
// the larger of the two largest distances.
double checkAgainst(const HTOCollectable& result, const std::function<double(const AFPoint&)>& signedDistance,
                    const std::vector<AFPoint>& boundary, const std::string& what)
{
    double worst = 0;
    sampleOutline(result, 32,
                  [&](const AFPoint& p) { worst = std::max(worst, std::fabs(signedDistance(p))); });
    EXPECT_LT(worst, kAccuracy) << what << ": outline off the exact boundary";
    const auto polys = contours(result);
    const OutlineIndex index(polys);
    double missed = 0;
    for (const AFPoint& q : boundary)
        missed = std::max(missed, index.distance(q));
    EXPECT_LT(missed, kAccuracy) << what << ": exact boundary away from the outline";
    EXPECT_GT(boundary.size(), 100u) << what;
    AFPoint mn(1e300, 1e300), mx(-1e300, -1e300);
    for (const auto& poly : polys)
        for (const AFPoint& q : poly) {
            mn = AFPoint(std::min(mn.x, q.x), std::min(mn.y, q.y));
            mx = AFPoint(std::max(mx.x, q.x), std::max(mx.y, q.y));
        }
    int wrong = 0;
    const int n = 40;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const AFPoint p(mn.x - 0.1 + (mx.x - mn.x + 0.2) * i / n,
                            mn.y - 0.1 + (mx.y - mn.y + 0.2) * j / n);
            const double d = signedDistance(p);
            if (std::fabs(d) > kAccuracy && insideResult(polys, p) != (d < 0))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << what << ": points on the wrong side";
    return std::max(worst, missed);
}

// Points along the outline of a convex polygon, every step.
void sampleEdges(const std::vector<AFPoint>& poly, double step, std::vector<AFPoint>& out)
{
    for (size_t i = 0; i < poly.size(); ++i) {
        const AFPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        const int n = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / step));
        for (int k = 0; k < n; ++k)
            out.push_back(a + (b - a) * (static_cast<double>(k) / n));
    }
}

// Keeps the points that lie on the boundary of the shape: not inside it, and (with probe) with
// points outside it right beside them (an edge two parts share lies inside the shape).
std::vector<AFPoint> onBoundary(const std::vector<AFPoint>& candidates,
                                const std::function<double(const AFPoint&)>& signedDistance, double slack,
                                bool probe = false)
{
    std::vector<AFPoint> out;
    for (const AFPoint& q : candidates) {
        if (!(signedDistance(q) > -slack))
            continue;
        bool outsideNear = !probe;
        for (int i = 0; i < 8 && !outsideNear; ++i)
            outsideNear =
                signedDistance(q + AFPoint(std::cos(i * kPi / 4), std::sin(i * kPi / 4)) * 1e-5) > 0;
        if (outsideNear)
            out.push_back(q);
    }
    return out;
}

struct Disk {
    AFPoint c;
    double r;
};
} // namespace

TEST(TOFAccuracy, WeldsOfRandomCirclesAndPolygonsStayWithinTheAccuracy)
{
    struct Case {
        unsigned seed;
        int circles;
        int squares;
        double rmin, rmax, spread;
    };
    for (const Case& k :
         {Case{1, 40, 0, 0.3, 1.5, 6}, Case{2, 40, 0, 0.05, 0.5, 2}, Case{3, 40, 0, 0.2, 2, 10},
          Case{4, 20, 12, 0.3, 1.5, 6}, Case{5, 15, 20, 0.1, 1, 3}}) {
        std::mt19937 rng(k.seed);
        std::uniform_real_distribution<double> at(0, k.spread), radius(k.rmin, k.rmax), turn(0, kPi);
        std::vector<Disk> disks;
        std::vector<std::vector<AFPoint>> squares;
        TOF_CombineWeld weld;
        int inputSegments = 0;
        for (int i = 0; i < k.circles; ++i) {
            disks.push_back({AFPoint(at(rng), at(rng)), radius(rng)});
            weld.appendObj(HTO_PATH,
                           new HTOPath(fineCircle(disks.back().c.x, disks.back().c.y, disks.back().r)), 0);
            inputSegments += 8;
        }
        for (int i = 0; i < k.squares; ++i) {
            const AFPoint c(at(rng), at(rng));
            const double r = radius(rng), a = turn(rng);
            std::vector<AFPoint> sq;
            for (int v = 0; v < 4; ++v)
                sq.push_back(c + AFPoint(std::cos(a + v * kPi / 2), std::sin(a + v * kPi / 2)) * r);
            weld.appendObj(HTO_PATH, new HTOPath(polygon(sq, true)), 0);
            squares.push_back(sq);
            inputSegments += 4;
        }
        ASSERT_EQ(weld.doAction(nullptr), 1) << k.seed;
        auto sdf = [&](const AFPoint& p) {
            double d = std::numeric_limits<double>::infinity();
            for (const Disk& c : disks)
                d = std::min(d, std::hypot(p.x - c.c.x, p.y - c.c.y) - c.r);
            for (const auto& sq : squares)
                d = std::min(d, convexDistance(sq, p));
            return d;
        };
        // The exact boundary: the circles and squares outside the others, and the corners where
        // two circles cross.
        std::vector<AFPoint> candidates;
        for (const Disk& c : disks) {
            for (int i = 0; i < 2000; ++i)
                candidates.push_back(
                    c.c + AFPoint(std::cos(2 * kPi * i / 2000), std::sin(2 * kPi * i / 2000)) * c.r);
            for (const Disk& o : disks) {
                const double dd = std::hypot(o.c.x - c.c.x, o.c.y - c.c.y);
                if (&o == &c || dd >= c.r + o.r || dd <= std::fabs(c.r - o.r))
                    continue;
                const double a = (dd * dd + c.r * c.r - o.r * o.r) / (2 * dd),
                             h = std::sqrt(c.r * c.r - a * a);
                const AFPoint u = (o.c - c.c) * (1 / dd), mid = c.c + u * a;
                candidates.push_back(mid + AFPoint(-u.y, u.x) * h);
                candidates.push_back(mid - AFPoint(-u.y, u.x) * h);
            }
        }
        for (const auto& sq : squares)
            sampleEdges(sq, 0.002, candidates);
        const double worst = checkAgainst(weld, sdf, onBoundary(candidates, sdf, 1e-9, true),
                                          "seed " + std::to_string(k.seed));
        RecordProperty("worst" + std::to_string(k.seed), std::to_string(worst));
        EXPECT_LE(segmentCount(weld), 2 * inputSegments) << "compact: " << k.seed;
    }
}

TEST(TOFAccuracy, CoordinatesBeyondTheEngineRangeFailAndLeaveTheInput)
{
    const double big = 1e300, far = 1e15;
    const HTOPath triangle = polygon({{-big, -big}, {big, -big}, {0, big}}, true);
    const HTOPath farSquare = polygon({{far, far}, {far + 1, far}, {far + 1, far + 1}}, true);
    const HTOPath unit = square(0, 0, 1);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TOF_ROOT>()> make;
        std::function<int(TOF_ROOT&)> run;
        std::vector<const HTOPath*> input;
    };
    auto action = [](TOF_ROOT& op) { return op.doAction(nullptr); };
    auto strokeIt = [](TOF_ROOT& op) {
        return static_cast<TOF_Stroke&>(op).doAction(0.1, 1, 0, 4.0, nullptr, 0);
    };
    auto weldStroke = [](TOF_ROOT& op) {
        return static_cast<TOF_Stroke&>(op).doWeldStrokeAction(0.1, 0, 1, 4.0, nullptr, 0);
    };
    const Case cases[] = {
        {"weld triangle", [] { return std::make_unique<TOF_CombineWeld>(); }, action, {&triangle}},
        {"weld far", [] { return std::make_unique<TOF_CombineWeld>(); }, action, {&unit, &farSquare}},
        {"common far", [] { return std::make_unique<TOF_CombineCommon>(); }, action, {&unit, &farSquare}},
        {"holes far", [] { return std::make_unique<TOF_RmHoles>(); }, action, {&unit, &farSquare}},
        {"legitimize", [] { return std::make_unique<TOF_LegitimizeCompound>(); }, action, {&triangle}},
        {"stroke", [] { return std::make_unique<TOF_Stroke>(); }, strokeIt, {&unit, &farSquare}},
        {"weld stroke", [] { return std::make_unique<TOF_Stroke>(); }, weldStroke, {&triangle}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TOF_ROOT> op = c.make();
        for (const HTOPath* p : c.input)
            op->appendObj(HTO_PATH, new HTOPath(*p), 0);
        EXPECT_LT(c.run(*op), 0) << c.name << ": fails with an error";
        ASSERT_EQ(op->getCount(), static_cast<int>(c.input.size())) << c.name << ": the input stays";
        for (size_t i = 0; i < c.input.size(); ++i) {
            ASSERT_EQ(op->getKind(static_cast<int>(i)), HTO_PATH) << c.name;
            const HTOPath* kept = op->pathAt(static_cast<int>(i));
            EXPECT_EQ(kept->getStartPoint(), c.input[i]->getStartPoint()) << c.name;
            EXPECT_EQ(kept->getNumSegments(), c.input[i]->getNumSegments()) << c.name;
        }
    }
    // Large drawings inside the range keep the full grid: a unit square beside a shape a million
    // inches away welds to its exact area.
    TOF_CombineWeld wide;
    wide.appendObj(HTO_PATH, new HTOPath(unit), 0);
    wide.appendObj(HTO_PATH, new HTOPath(square(1e6, 1e6, 1)), 0);
    ASSERT_EQ(wide.doAction(nullptr), 1);
    EXPECT_NEAR(netArea(wide), 2.0, 1e-6);
}

TEST(TOFAccuracy, BevelAndMiterOutlinesOfRandomPolylinesMatchTheirPieces)
{
    struct Case {
        unsigned seed;
        int join;
        int cap;
        bool closed;
        double miter;
    };
    const Case cases[] = {
        {11, 0, 0, false, 4}, {12, 0, 2, false, 4}, {13, 0, 0, true, 4},  {14, 1, 0, false, 4},
        {15, 1, 2, false, 2}, {16, 1, 0, true, 10}, {17, 7, 2, false, 4},
    };
    const double w = 0.4, d = w / 2;
    for (const Case& k : cases) {
        std::mt19937 rng(k.seed);
        std::uniform_real_distribution<double> at(0, 5);
        std::vector<AFPoint> pts;
        for (int i = 0; i < 7; ++i)
            pts.push_back(AFPoint(at(rng), at(rng)));
        TOF_Stroke st;
        st.appendObj(HTO_PATH, new HTOPath(polygon(pts, k.closed)), 0);
        ASSERT_EQ(st.doAction(w, k.join, k.cap, k.miter, nullptr, 0.001), 1) << k.seed;
        // The exact outline: a rectangle per edge, the join on the outer side of each corner, caps.
        std::vector<std::vector<AFPoint>> pieces;
        const size_t n = pts.size(), edges = k.closed ? n : n - 1;
        auto unitDir = [&](size_t e) {
            const AFPoint v = pts[(e + 1) % n] - pts[e];
            return v * (1 / std::hypot(v.x, v.y));
        };
        for (size_t e = 0; e < edges; ++e) {
            const AFPoint u = unitDir(e), nrm(-u.y * d, u.x * d);
            const AFPoint a = pts[e], b = pts[(e + 1) % n];
            pieces.push_back({a + nrm, b + nrm, b - nrm, a - nrm});
        }
        for (size_t v = k.closed ? 0 : 1; v < (k.closed ? n : n - 1); ++v) {
            const AFPoint u1 = unitDir((v + edges - 1) % edges), u2 = unitDir(v), c = pts[v];
            const double cr = u1.x * u2.y - u1.y * u2.x;
            const double s = cr > 0 ? -d : d;
            const AFPoint a = c + AFPoint(-u1.y, u1.x) * s, b = c + AFPoint(-u2.y, u2.x) * s;
            // The miter tip lies where the two offset edges meet.
            const AFPoint bis = AFPoint(-(u1.y + u2.y), u1.x + u2.x);
            const double half = std::acos(std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0, 1.0)) / 2;
            const double ratio = 1 / std::cos(half);
            if (k.join == 1 && ratio <= k.miter)
                pieces.push_back({c, a, c + bis * (s * ratio / std::hypot(bis.x, bis.y)), b});
            else
                pieces.push_back({c, a, b});
        }
        if (!k.closed && k.cap == 2)
            for (const auto& [c, u] :
                 {std::pair{pts.front(), unitDir(0)}, std::pair{pts.back(), unitDir(n - 2) * -1.0}}) {
                const AFPoint nrm(-u.y * d, u.x * d), back = c - u * d;
                pieces.push_back({c + nrm, back + nrm, back - nrm, c - nrm});
            }
        auto sdf = [&](const AFPoint& p) {
            double best = std::numeric_limits<double>::infinity();
            for (const auto& piece : pieces)
                best = std::min(best, convexDistance(piece, p));
            return best;
        };
        std::vector<AFPoint> candidates;
        for (const auto& piece : pieces)
            sampleEdges(piece, 0.003, candidates);
        checkAgainst(st, sdf, onBoundary(candidates, sdf, 1e-9, true), "seed " + std::to_string(k.seed));
    }
}

TEST(TOFAccuracy, RoundAndMiterOutlinesOfCurvesWithCuspsFollowTheExactOffset)
{
    struct Case {
        unsigned seed;
        int join;
    };
    const double w = 0.4;
    for (const Case& k : {Case{21, 2}, Case{22, 2}, Case{23, 1}, Case{24, 1}, Case{25, 0}, Case{26, 2}}) {
        std::mt19937 rng(k.seed);
        std::uniform_real_distribution<double> at(0, 4);
        // Two curves, each with a cusp at its middle (the speed vanishes where P2 = P0 + P1 - P3),
        // meeting smoothly.
        const AFPoint p0(at(rng), at(rng)), p1(at(rng), at(rng)), p3(at(rng), at(rng));
        const AFPoint p2 = p0 + p1 - p3;
        const AFPoint q1 = p3 + (p3 - p2) * 0.5, q3(at(rng), at(rng));
        const AFPoint q2 = p3 + q1 - q3;
        const AFPoint curves[2][4] = {{p0, p1, p2, p3}, {p3, q1, q2, q3}};
        HTOPath path(2, 7, 1);
        path.setStartPoint(p0);
        path.appendSegmentData(0, tagPathSegment{HTO_SEG_CURVE, p3, p1, p2}, 0);
        path.appendSegmentData(1, tagPathSegment{HTO_SEG_CURVE, q3, q1, q2}, 0);
        TOF_Stroke st;
        st.appendObj(HTO_PATH, new HTOPath(path), 0);
        ASSERT_EQ(st.doAction(w, k.join, 1, 4.0, nullptr, 0.001), 1) << k.seed;
        // With round caps and a smooth path, the outline is every point within half the width.
        auto distance = [&](const AFPoint& p) {
            double best = std::numeric_limits<double>::infinity();
            for (const auto& c : curves) {
                const int samples = 100;
                int bestI = 0;
                double bestHere = std::numeric_limits<double>::infinity();
                for (int i = 0; i <= samples; ++i) {
                    const AFPoint q = bezier(c[0], c[1], c[2], c[3], static_cast<double>(i) / samples);
                    const double dd = std::hypot(q.x - p.x, q.y - p.y);
                    if (dd < bestHere) {
                        bestHere = dd;
                        bestI = i;
                    }
                }
                // Golden-section refinement around the best sample.
                double lo = std::max(0, bestI - 1) / static_cast<double>(samples);
                double hi = std::min(samples, bestI + 1) / static_cast<double>(samples);
                auto f = [&](double t) {
                    const AFPoint q = bezier(c[0], c[1], c[2], c[3], t);
                    return std::hypot(q.x - p.x, q.y - p.y);
                };
                for (int i = 0; i < 30; ++i) {
                    const double m1 = lo + (hi - lo) * 0.382, m2 = hi - (hi - lo) * 0.382;
                    (f(m1) < f(m2) ? hi : lo) = f(m1) < f(m2) ? m2 : m1;
                }
                best = std::min({best, bestHere, f((lo + hi) / 2)});
            }
            return best - w / 2;
        };
        // The exact boundary: the offsets of the curves on both sides, and the circles around their
        // ends and cusps, where they lie at half the width from every other part of the path.
        std::vector<AFPoint> candidates;
        for (const auto& c : curves) {
            for (int i = 0; i <= 1000; ++i) {
                const double t = i / 1000.0, s = 1 - t;
                const AFPoint dv =
                    (c[1] - c[0]) * (3 * s * s) + (c[2] - c[1]) * (6 * s * t) + (c[3] - c[2]) * (3 * t * t);
                const double len = std::hypot(dv.x, dv.y);
                if (len < 1e-9)
                    continue;
                const AFPoint nrm(-dv.y * (w / 2 / len), dv.x * (w / 2 / len));
                const AFPoint q = bezier(c[0], c[1], c[2], c[3], t);
                candidates.push_back(q + nrm);
                candidates.push_back(q - nrm);
            }
            for (double t : {0.0, 0.5, 1.0}) {
                const AFPoint q = bezier(c[0], c[1], c[2], c[3], t);
                for (int i = 0; i < 300; ++i)
                    candidates.push_back(
                        q + AFPoint(std::cos(2 * kPi * i / 300), std::sin(2 * kPi * i / 300)) * (w / 2));
            }
        }
        checkAgainst(st, distance, onBoundary(candidates, distance, 1e-7),
                     "seed " + std::to_string(k.seed) + " join " + std::to_string(k.join));
    }
}

namespace
{
using Curve = std::array<AFPoint, 4>;

AFPoint curveTangent(const Curve& c, bool atEnd)
{
    const AFPoint v = atEnd ? c[3] - c[2] : c[1] - c[0];
    return v * (1 / std::hypot(v.x, v.y));
}

// The exact outline of an open path of gently bent curves drawn with a pen of width w: the union
// of each curve's band (the points within half the width whose nearest point is no end of the
// curve, bounded by the normals at its ends), the join on the outer side of each corner built on
// the exact tangents, and the caps (0 butt, 1 round, 2 square). Gives its signed distance and
// points of its boundary.
class ExactCurveStroke
{
  public:
    ExactCurveStroke(std::vector<Curve> curves, double w, int join, int cap, double miter)
        : m_curves(std::move(curves)), m_d(w / 2), m_cap(cap)
    {
        const double d = m_d;
        for (size_t i = 0; i + 1 < m_curves.size(); ++i) {
            const AFPoint u1 = curveTangent(m_curves[i], true), u2 = curveTangent(m_curves[i + 1], false);
            const AFPoint c = m_curves[i][3];
            const double cr = u1.x * u2.y - u1.y * u2.x;
            const double s = cr > 0 ? -d : d;
            const AFPoint a = c + AFPoint(-u1.y, u1.x) * s, b = c + AFPoint(-u2.y, u2.x) * s;
            const AFPoint bis = AFPoint(-(u1.y + u2.y), u1.x + u2.x);
            const double ratio =
                1 / std::cos(std::acos(std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0, 1.0)) / 2);
            if (join == 1 && ratio <= miter && std::hypot(bis.x, bis.y) > 0)
                m_pieces.push_back({c, a, c + bis * (s * ratio / std::hypot(bis.x, bis.y)), b});
            else
                m_pieces.push_back({c, a, b});
        }
        const AFPoint ends[2] = {m_curves.front()[0], m_curves.back()[3]};
        const AFPoint inward[2] = {curveTangent(m_curves.front(), false),
                                   curveTangent(m_curves.back(), true) * -1.0};
        if (cap == 2)
            for (int e = 0; e < 2; ++e) {
                const AFPoint c = ends[e], u = inward[e], nrm(-u.y * d, u.x * d), back = c - u * d;
                m_pieces.push_back({c + nrm, back + nrm, back - nrm, c - nrm});
            }
        for (const Curve& c : m_curves) {
            AFPoint mn = c[0], mx = c[0];
            for (const AFPoint& q : c) {
                mn = AFPoint(std::min(mn.x, q.x), std::min(mn.y, q.y));
                mx = AFPoint(std::max(mx.x, q.x), std::max(mx.y, q.y));
            }
            m_boxes.push_back({mn, mx});
        }
        // The exact boundary: the offsets of the curves on both sides, the normals at their ends,
        // the edges of the joins and caps, and round caps' circles.
        std::vector<AFPoint> candidates;
        for (const Curve& c : m_curves) {
            for (int i = 0; i <= 400; ++i) {
                const double t = i / 400.0, s = 1 - t;
                const AFPoint dv =
                    (c[1] - c[0]) * (3 * s * s) + (c[2] - c[1]) * (6 * s * t) + (c[3] - c[2]) * (3 * t * t);
                const AFPoint nrm = AFPoint(-dv.y, dv.x) * (d / std::hypot(dv.x, dv.y));
                const AFPoint q = bezier(c[0], c[1], c[2], c[3], t);
                candidates.push_back(q + nrm);
                candidates.push_back(q - nrm);
            }
            for (const auto& [e, u] :
                 {std::pair{c[0], curveTangent(c, false)}, std::pair{c[3], curveTangent(c, true)}})
                sampleEdges({e + AFPoint(-u.y, u.x) * d, e - AFPoint(-u.y, u.x) * d}, 0.003, candidates);
        }
        for (const auto& piece : m_pieces)
            sampleEdges(piece, 0.003, candidates);
        if (cap == 1)
            for (const AFPoint& e : ends)
                for (int i = 0; i < 300; ++i)
                    candidates.push_back(
                        e + AFPoint(std::cos(2 * kPi * i / 300), std::sin(2 * kPi * i / 300)) * d);
        m_boundary = onBoundary(
            candidates, [this](const AFPoint& p) { return signedDistance(p); }, 1e-7, true);
    }

    double signedDistance(const AFPoint& p) const
    {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& piece : m_pieces)
            best = std::min(best, convexDistance(piece, p));
        for (size_t i = 0; i < m_curves.size(); ++i) {
            const Curve& c = m_curves[i];
            // Curves too far away to matter are passed over by their control boxes.
            const double gx = std::max({m_boxes[i].first.x - p.x, p.x - m_boxes[i].second.x, 0.0});
            const double gy = std::max({m_boxes[i].first.y - p.y, p.y - m_boxes[i].second.y, 0.0});
            if (std::hypot(gx, gy) - m_d >= best)
                continue;
            double sd = nearest(c, p) - m_d;
            const AFPoint u0 = curveTangent(c, false), u3 = curveTangent(c, true);
            // A round cap is the disk about the end; everywhere else the band ends at the normal.
            const bool roundStart = i == 0 && m_cap == 1, roundEnd = i + 1 == m_curves.size() && m_cap == 1;
            if (!roundStart)
                sd = std::max(sd, -((p.x - c[0].x) * u0.x + (p.y - c[0].y) * u0.y));
            if (!roundEnd)
                sd = std::max(sd, (p.x - c[3].x) * u3.x + (p.y - c[3].y) * u3.y);
            best = std::min(best, sd);
        }
        return best;
    }

    const std::vector<AFPoint>& boundary() const { return m_boundary; }

  private:
    // The distance to a curve: the best of a few samples, refined by golden sections.
    static double nearest(const Curve& c, const AFPoint& p)
    {
        auto f = [&](double t) {
            const AFPoint q = bezier(c[0], c[1], c[2], c[3], t);
            return std::hypot(q.x - p.x, q.y - p.y);
        };
        const int samples = 40;
        int bestI = 0;
        double best = f(0);
        for (int i = 1; i <= samples; ++i)
            if (const double v = f(static_cast<double>(i) / samples); v < best) {
                best = v;
                bestI = i;
            }
        double lo = std::max(0, bestI - 1) / static_cast<double>(samples);
        double hi = std::min(samples, bestI + 1) / static_cast<double>(samples);
        for (int i = 0; i < 32; ++i) {
            const double m1 = lo + (hi - lo) * 0.382, m2 = hi - (hi - lo) * 0.382;
            if (f(m1) < f(m2))
                hi = m2;
            else
                lo = m1;
        }
        return std::min(best, f((lo + hi) / 2));
    }

    std::vector<Curve> m_curves;
    double m_d;
    int m_cap;
    std::vector<std::vector<AFPoint>> m_pieces; // joins and square caps, convex
    std::vector<std::pair<AFPoint, AFPoint>> m_boxes;
    std::vector<AFPoint> m_boundary;
};

HTOPath curvePath(const std::vector<Curve>& curves)
{
    HTOPath path(static_cast<int>(curves.size()), static_cast<int>(3 * curves.size() + 1), 1);
    path.setStartPoint(curves[0][0]);
    for (size_t i = 0; i < curves.size(); ++i)
        path.appendSegmentData(static_cast<int>(i),
                               tagPathSegment{HTO_SEG_CURVE, curves[i][3], curves[i][1], curves[i][2]}, 0);
    return path;
}

// A gently bent curve from start in the given heading.
Curve bentCurve(const AFPoint& start, double heading, double length, double bend1, double bend2)
{
    const AFPoint dir(std::cos(heading), std::sin(heading)), nrm(-dir.y, dir.x);
    return {start, start + dir * (length / 3) + nrm * bend1, start + dir * (2 * length / 3) + nrm * bend2,
            start + dir * length};
}

// Strokes the curves and holds the outline against the exact one; returns the larger distance.
double strokeAgainstExact(const std::vector<Curve>& curves, double w, int join, int cap, double miter,
                          const std::string& what)
{
    TOF_Stroke st;
    st.appendObj(HTO_PATH, new HTOPath(curvePath(curves)), 0);
    EXPECT_EQ(st.doAction(w, join, cap, miter, nullptr, 0.001), 1) << what;
    const ExactCurveStroke exact(curves, w, join, cap, miter);
    return checkAgainst(
        st, [&](const AFPoint& p) { return exact.signedDistance(p); }, exact.boundary(), what);
}
} // namespace

TEST(TOFAccuracy, ButtAndSquareCapsAndCornerJoinsOfCurvesFollowTheExactOutline)
{
    // Open paths of three gently bent curves meeting at corners (turns of up to about 150
    // degrees), with butt or square caps and bevel or miter joins. A flattened curve's chords lean
    // from its tangents, and the outline's ends and corners must follow the tangents, not the
    // chords.
    struct Case {
        unsigned seed;
        int join;
        int cap;
        double miter;
    };
    const Case cases[] = {{31, 0, 0, 4}, {32, 1, 0, 10}, {33, 0, 2, 4}, {34, 1, 2, 10},
                          {35, 1, 0, 4}, {36, 7, 2, 4},  {37, 1, 1, 10}};
    for (const Case& k : cases) {
        std::mt19937 rng(k.seed);
        std::uniform_real_distribution<double> at(0, 4), turn(0.3, 2.6), len(1.5, 3), bend(-0.5, 0.5);
        std::vector<Curve> curves;
        AFPoint start(at(rng), at(rng));
        double heading = turn(rng) * 2;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                const AFPoint u = curveTangent(curves.back(), true);
                heading = std::atan2(u.y, u.x) + (rng() % 2 ? 1 : -1) * turn(rng);
            }
            const double l = len(rng);
            const double b1 = bend(rng), b2 = bend(rng);
            curves.push_back(bentCurve(start, heading, l, b1, b2));
            start = curves.back()[3];
        }
        const double worst =
            strokeAgainstExact(curves, 0.4, k.join, k.cap, k.miter, "seed " + std::to_string(k.seed));
        RecordProperty("worst" + std::to_string(k.seed), std::to_string(worst));
    }
}

TEST(TOFAccuracy, CurvedPathsThatTurnSharplyOrBackOnThemselvesKeepTheirWholeOutline)
{
    // A curve that comes back along the way it went (a turn of 170 degrees), with miter joins
    // long enough to reach: the outline is the two bands and the long miter, nothing cut out where
    // the path turns.
    const std::vector<Curve> back = {bentCurve({0, 0}, 0, 2, 0.1, 0.2),
                                     bentCurve({2, 0}, kPi - 10 * kPi / 180, 2, -0.1, -0.3)};
    for (const int join : {0, 1})
        strokeAgainstExact(back, 0.4, join, 0, 12, "turn back, join " + std::to_string(join));
    // Random open paths of five gently bent curves with turns of up to 179 degrees, exact
    // reversals, and short curves at the ends, with every cap and the bevel and miter joins.
    struct Case {
        unsigned seed;
        int join;
        int cap;
        double miter;
    };
    const Case cases[] = {{51, 1, 0, 4},  {52, 1, 2, 10}, {53, 0, 0, 4}, {54, 0, 2, 4},
                          {55, 1, 1, 30}, {56, 1, 0, 60}, {57, 0, 1, 4}, {58, 1, 2, 60}};
    for (const Case& k : cases) {
        std::mt19937 rng(k.seed);
        std::uniform_real_distribution<double> at(0, 4), turn(2.2, kPi * 179 / 180), len(1, 2.5),
            shortLen(0.02, 0.3), bend(-0.3, 0.3);
        std::vector<Curve> curves;
        AFPoint start(at(rng), at(rng));
        double heading = at(rng) * 2;
        for (int i = 0; i < 5; ++i) {
            if (i > 0) {
                const AFPoint u = curveTangent(curves.back(), true);
                // Every third corner an exact reversal.
                const double t = i % 3 == 2 ? kPi : turn(rng);
                heading = std::atan2(u.y, u.x) + (rng() % 2 ? 1 : -1) * t;
            }
            const bool atEnd = i == 0 || i == 4;
            const double l = atEnd ? shortLen(rng) : len(rng);
            // Short curves bend little, so that everywhere the bend's radius is well above half the
            // width (where it is not, the band of the offset curve folds and is no outline).
            const double scaleBend = atEnd ? 0.1 * l : 1.0;
            const double b1 = bend(rng) * scaleBend, b2 = bend(rng) * scaleBend;
            curves.push_back(bentCurve(start, heading, l, b1, b2));
            start = curves.back()[3];
        }
        const double worst =
            strokeAgainstExact(curves, 0.4, k.join, k.cap, k.miter, "seed " + std::to_string(k.seed));
        RecordProperty("worst" + std::to_string(k.seed), std::to_string(worst));
    }
}

TEST(TOFAccuracy, WeldsOfLargeCubicCirclesFollowTheGivenCurves)
{
    // Circles of four cubic arcs with radii up to 10 inches: each departs from the true circle by
    // up to 0.00027 times its radius (0.0027 inch here), which is the input's. The weld follows the
    // union of the curves as given within the accuracy.
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> at(0, 15), radius(2, 10);
    struct Given {
        AFPoint c;
        HTOPath path;
        std::vector<std::array<AFPoint, 4>> arcs;
    };
    std::vector<Given> given;
    TOF_CombineWeld weld;
    for (int i = 0; i < 12; ++i) {
        const AFPoint c(at(rng), at(rng));
        Given g{c, circle(c.x, c.y, radius(rng)), {}};
        AFPoint prev = g.path.getStartPoint();
        for (int s = 0; s < g.path.getNumSegments(); ++s) {
            tagPathSegment seg;
            g.path.getSegmentData(s, seg);
            g.arcs.push_back({prev, seg.ctrl1, seg.ctrl2, seg.end});
            prev = seg.end;
        }
        weld.appendObj(HTO_PATH, new HTOPath(g.path), 0);
        given.push_back(std::move(g));
    }
    ASSERT_EQ(weld.doAction(nullptr), 1);
    // Signed distance to one closed convex curve: the distance to its nearest arc point, negative
    // when p lies on the centre's side of that point.
    auto signedTo = [](const Given& g, const AFPoint& p) {
        double best = std::numeric_limits<double>::infinity(), sign = 1;
        for (const auto& a : g.arcs) {
            auto f = [&](double t) {
                const AFPoint q = bezier(a[0], a[1], a[2], a[3], t);
                return std::hypot(q.x - p.x, q.y - p.y);
            };
            const int samples = 64;
            int bestI = 0;
            double here = f(0);
            for (int i = 1; i <= samples; ++i)
                if (const double v = f(static_cast<double>(i) / samples); v < here) {
                    here = v;
                    bestI = i;
                }
            double lo = std::max(0, bestI - 1) / static_cast<double>(samples);
            double hi = std::min(samples, bestI + 1) / static_cast<double>(samples);
            for (int i = 0; i < 40; ++i) {
                const double m1 = lo + (hi - lo) * 0.382, m2 = hi - (hi - lo) * 0.382;
                if (f(m1) < f(m2))
                    hi = m2;
                else
                    lo = m1;
            }
            const double t = (lo + hi) / 2;
            if (f(t) < best) {
                best = f(t);
                const AFPoint q = bezier(a[0], a[1], a[2], a[3], t);
                sign = (p.x - q.x) * (q.x - g.c.x) + (p.y - q.y) * (q.y - g.c.y) < 0 ? -1 : 1;
            }
        }
        return sign * best;
    };
    auto sdf = [&](const AFPoint& p) {
        double d = std::numeric_limits<double>::infinity();
        for (const Given& g : given) {
            // The curve lies within 0.0003 of the radius of its centre's circle.
            const double r = std::hypot(g.path.getStartPoint().x - g.c.x, g.path.getStartPoint().y - g.c.y);
            if (std::hypot(p.x - g.c.x, p.y - g.c.y) - r * 1.0003 >= d)
                continue;
            d = std::min(d, signedTo(g, p));
        }
        return d;
    };
    std::vector<AFPoint> candidates;
    for (const Given& g : given)
        for (const auto& a : g.arcs)
            for (int i = 0; i < 300; ++i)
                candidates.push_back(bezier(a[0], a[1], a[2], a[3], i / 300.0));
    const double worst = checkAgainst(weld, sdf, onBoundary(candidates, sdf, 1e-9, true), "large circles");
    RecordProperty("worst", std::to_string(worst));
}
