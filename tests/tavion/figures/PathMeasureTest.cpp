// Length, points by length, arcs and dash patterns on answers known in closed form.
#include "PathHost.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <time.h>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The processor time this thread has used: a call that must end at once is held to it rather than
// to the wall clock, which a loaded machine stretches by the time the thread waits to run.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Reference arc lengths by adaptive 5-point Gauss-Legendre quadrature of the curve's speed.
struct Bezier {
    std::array<AFPoint, 4> p;

    AFPoint at(double t) const
    {
        // The Bernstein form of the cubic: p[0] and p[3] are the ends, p[1] and p[2] the control
        // points.
        const double s = 1 - t;
        return p[0] * (s * s * s) + p[1] * (3 * s * s * t) + p[2] * (3 * s * t * t) + p[3] * (t * t * t);
    }
    // The length of the curve's first derivative; its integral over t is the arc length.
    double speed(double t) const
    {
        const double s = 1 - t;
        const AFPoint d =
            (p[1] - p[0]) * (3 * s * s) + (p[2] - p[1]) * (6 * s * t) + (p[3] - p[2]) * (3 * t * t);
        return std::hypot(d.x, d.y);
    }
    double gauss(double a, double b) const
    {
        // Nodes and weights are for the interval from -1 to 1. The weights add up to 2, so the
        // factor (b - a) / 2 turns the sum into an integral over a to b.
        static const double x[5] = {0.0, 0.5384693101056831, -0.5384693101056831, 0.9061798459386640,
                                    -0.9061798459386640};
        static const double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                    0.2369268850561891, 0.2369268850561891};
        double sum = 0;
        for (int i = 0; i < 5; ++i)
            sum += w[i] * speed((a + b) / 2 + (b - a) / 2 * x[i]);
        return sum * (b - a) / 2;
    }
    // Compares the estimate for the interval, whole, with the sum of its halves and splits further
    // while they differ. Each half's estimate is handed down as the next whole, so it is not
    // computed twice. The depth limit ends the recursion where rounding keeps the difference above
    // 1e-14.
    double length(double a, double b, double whole, int depth = 0) const
    {
        const double m = (a + b) / 2, l = gauss(a, m), r = gauss(m, b);
        // At least 32 pieces first: a few nodes can agree by chance across a cusp.
        if (depth > 40 || (depth >= 5 && std::fabs(l + r - whole) < 1e-14))
            return l + r;
        return length(a, m, l, depth + 1) + length(m, b, r, depth + 1);
    }
    double length(double a, double b) const { return length(a, b, gauss(a, b)); }
    // The parameter at arc length s from the start (bisection to the last bit).
    double paramAt(double s) const
    {
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i) {
            const double m = (lo + hi) / 2;
            (length(0, m) < s ? lo : hi) = m;
        }
        return (lo + hi) / 2;
    }
};

// A seeded random path of curves (some with cusps and loops) scaled to a length of about 10.
std::vector<Bezier> randomCurves(unsigned seed)
{
    // The seed fixes the generator's sequence, but the distributions are up to the standard
    // library, so a seed names the same path only with the same library.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-3, 3);
    std::uniform_int_distribution<int> count(1, 5);
    std::vector<Bezier> curves;
    AFPoint at(coord(rng), coord(rng));
    for (int i = count(rng); i > 0; --i) {
        Bezier b{{at, AFPoint(coord(rng), coord(rng)), AFPoint(coord(rng), coord(rng)),
                  AFPoint(coord(rng), coord(rng))}};
        // At t = 1/2 the derivative is 3/4 * (p[2] + p[3] - p[0] - p[1]), which this choice of
        // p[2] makes zero. About one curve in four gets such a point, where integrating the speed
        // is hardest.
        if (rng() % 4 == 0)
            b.p[2] = b.p[0] + b.p[1] - b.p[3]; // the speed vanishes at t = 1/2: a cusp
        curves.push_back(b);
        // The next curve starts where this one ends, so the curves form one continuous path.
        at = b.p[3];
    }
    double total = 0;
    for (const Bezier& b : curves)
        total += b.length(0, 1);
    // One factor about the origin for all points keeps the joints together and scales every length
    // alike.
    for (Bezier& b : curves)
        for (AFPoint& q : b.p)
            q = q * (10 / total);
    return curves;
}
} // namespace

TEST(PathMeasure, StepCountsAndStraightCurves)
{
    struct Case {
        double polygon;
        unsigned short n;
    };
    // A length on a bound takes the larger count: 0.999 gives 6 steps and 1.0 gives 10, 9.99 gives
    // 10 and 10 gives 16.
    for (const Case& c : {Case{0.999, 6}, Case{1.0, 10}, Case{9.99, 10}, Case{10, 16}, Case{49.9, 16},
                          Case{50, 20}, Case{999.9, 30}, Case{1000.0, 50}}) {
        // Evenly spaced points on a line make the control polygon exactly as long as the case
        // says.
        const double third = c.polygon / 3;
        EXPECT_EQ(APathSegment::CalcSplineN({0, 0}, {third, 0}, {2 * third, 0}, {c.polygon, 0}), c.n)
            << c.polygon;
    }
    // With control points spaced evenly the curve is x = 3t, so its chords add up to 3 whatever
    // the number of steps.
    APath straight(AFPoint(0, 0));
    straight.appendCurve({1, 0}, {2, 0}, {3, 0});
    EXPECT_NEAR(straight.getLength(), 3.0, 1e-9);
    AFPoint coefs[4];
    double len = 0;
    APathSegment::GenerateCoefs({0, 0}, {1, 0}, {2, 0}, {3, 0}, coefs);
    EXPECT_EQ(APath::ForwardDiffSplinePoint(coefs, 10, 0, &len, 1e-5, 1e9, nullptr, nullptr), 0);
    EXPECT_NEAR(len, 3.0, 1e-9);
}

TEST(PathMeasure, CircleOfFourArcsHasTheLengthAndAreaOfACircle)
{
    struct Case {
        double sweep;
        unsigned segments;
    };
    // One piece for each quarter turn begun: 3/4 of kPi is one and a half quarters and takes two.
    // A negative sweep runs clockwise.
    for (const Case& c : {Case{kPi, 2}, Case{kPi / 2, 1}, Case{-3 * kPi / 4, 2}, Case{2 * kPi, 4}}) {
        APath p(AFPoint(1, 0));
        EXPECT_EQ(p.appendArc({0, 0}, c.sweep), c.segments) << c.sweep;
        const AFPoint end = p.getEndPoint();
        EXPECT_NEAR(end.x, std::cos(c.sweep), 1e-12) << c.sweep;
        EXPECT_NEAR(end.y, std::sin(c.sweep), 1e-12) << c.sweep;
        // Cubics only approximate a circle, so the length gets a relative tolerance, while the end
        // points must be met almost exactly.
        EXPECT_NEAR(p.getLength(), std::fabs(c.sweep), std::fabs(c.sweep) * 3e-4) << c.sweep;
    }
    // The radius comes from the start point: (3, 1) is 2 away from the centre (1, 1), giving a
    // length of 4 pi and an area of 4 pi.
    APath circle(AFPoint(3, 1));
    circle.appendArc({1, 1}, 2 * kPi);
    EXPECT_TRUE(circle.isClosed());
    EXPECT_NEAR(circle.getLength(), 2 * kPi * 2, 2 * kPi * 2 * 3e-4);
    EXPECT_NEAR(circle.engine()->getArea(), kPi * 4, kPi * 4 * 1e-3);

    // A sweep too small to measure appends nothing (no segment of NaN points).
    for (double tiny : {0.0, 1e-12, -1e-12, std::nan("")}) {
        APath p(AFPoint(1, 0));
        EXPECT_EQ(p.appendArc({0, 0}, tiny), 0u) << tiny;
        EXPECT_EQ(p.getSegmentCount(), 0u);
    }
    APath atCentre(AFPoint(0, 0));
    EXPECT_EQ(atCentre.appendArc({0, 0}, kPi), 0u) << "no radius, no arc";
}

TEST(PathMeasure, HugeAndNonFiniteSweepsEndAtOnce)
{
    struct Case {
        double sweep;
        bool appends;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Taking off one turn at a time would not end for 1e300, since subtracting 2 pi leaves that
    // double unchanged. Infinities and NaN have no end angle and must append nothing.
    for (const Case& c : {Case{1e300, true}, Case{-1e300, true}, Case{inf, false}, Case{-inf, false},
                          Case{std::nan(""), false}, Case{1e7, true}, Case{-1e7, true},
                          Case{4 * kPi + 1, true}, Case{2 * kPi + 1e-3, true}}) {
        APath p(AFPoint(1, 0));
        const auto started = threadCpuTime();
        const unsigned n = p.appendArc({0, 0}, c.sweep);
        EXPECT_LT(threadCpuTime() - started, std::chrono::seconds(1)) << c.sweep;
        if (!c.appends) {
            EXPECT_EQ(n, 0u) << c.sweep;
            continue;
        }
        // One full turn and the rest: at most eight quarter pieces.
        EXPECT_GE(n, 4u) << c.sweep;
        EXPECT_LE(n, 8u) << c.sweep;
        const AFPoint end = p.getEndPoint();
        EXPECT_NEAR(std::hypot(end.x, end.y), 1.0, 1e-9) << c.sweep;
        // For 1e7 the rounding of 2 pi, repeated over 1.6 million turns, shifts the angle by about
        // 4e-10, well within 1e-6. For 1e300 that error swamps the angle, so only the distance
        // from the centre is checked.
        if (std::fabs(c.sweep) < 1e8) {
            EXPECT_NEAR(end.x, std::cos(c.sweep), 1e-6) << "ends where the whole sweep ends: " << c.sweep;
            EXPECT_NEAR(end.y, std::sin(c.sweep), 1e-6) << c.sweep;
        }
    }
}

TEST(PathMeasure, PointsByLengthOnRandomCurvesMatchAnExactIntegration)
{
    double worst = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const std::vector<Bezier> curves = randomCurves(seed);
        APath path(curves.front().p[0]);
        for (const Bezier& b : curves)
            path.appendCurve(b.p[1], b.p[2], b.p[3]);
        // Keeps the path open, so that lengths are measured from the start and do not wrap around.
        path.setClosure(0);
        std::vector<double> lengths;
        double total = 0;
        for (const Bezier& b : curves) {
            lengths.push_back(b.length(0, 1));
            total += lengths.back();
        }
        ASSERT_NEAR(path.getLength(), total, 1e-6) << seed;
        for (double share : {0.05, 0.23, 0.5, 0.61, 0.77, 0.98}) {
            // Turns a length along the path into one along a single curve: with lengths 4 and 6, a
            // share of 0.5 is s = 5, which leaves 1 on the second curve. The test on k keeps the
            // last curve when rounding leaves s slightly past its end.
            double s = share * total;
            size_t k = 0;
            while (k + 1 < curves.size() && s > lengths[k]) {
                s -= lengths[k];
                ++k;
            }
            const double t = curves[k].paramAt(s);
            const AFPoint exact = curves[k].at(t);
            double angle = 0;
            const AFPoint got = path.getPointByLength(share * total, &angle);
            const double off = std::hypot(got.x - exact.x, got.y - exact.y);
            worst = std::max(worst, off);
            EXPECT_LT(off, 1e-4) << "seed " << seed << " at " << share;
        }
    }
    // Puts the largest miss into the test report, so a loss of accuracy shows even while the limit
    // of 1e-4 still holds.
    RecordProperty("worst", std::to_string(worst));
}

TEST(PathMeasure, PointsByLengthOnLinesAndCircles)
{
    APath line(AFPoint(0, 0));
    line.appendLine({10, 0});
    // A value no result here can have, so the check for 0 proves that the angle was written.
    double angle = 99;
    // An open path is continued along its start tangent for negative lengths, and along its end
    // tangent beyond the end.
    AFPoint p = line.getPointByLength(-1, &angle);
    EXPECT_EQ(p, AFPoint(-1, 0));
    EXPECT_EQ(angle, 0.0);
    p = line.getPointByLength(12, &angle);
    EXPECT_NEAR(p.x, 12, 1e-12) << "beyond the end, on the end tangent";
    p = line.getPointByLength(4, &angle);
    EXPECT_NEAR(p.x, 4, 1e-12);

    // Out and back is 20 long, so -1 means 19, which is x = 1 on the way back, and 23 means 3.
    APath closed(AFPoint(0, 0));
    closed.appendLine({10, 0});
    closed.appendLine({0, 0});
    ASSERT_TRUE(closed.isClosed());
    p = closed.getPointByLength(-1, &angle);
    EXPECT_NEAR(p.x, 1, 1e-12) << "one before the end";
    p = closed.getPointByLength(23, &angle);
    EXPECT_NEAR(p.x, 3, 1e-12) << "wraps around";
    // Many billions of turns: the result has to stay finite, and its position is not checked.
    p = closed.getPointByLength(1e12 + 3, &angle);
    EXPECT_TRUE(std::isfinite(p.x));

    APath circle(AFPoint(1, 0));
    circle.appendArc({0, 0}, 2 * kPi);
    const double total = circle.getLength();
    // A quarter of the way round is (0, 1). The cosine limit of 2e-6 allows the heading to be
    // about 0.002 radians off.
    p = circle.getPointByLength(total / 4, &angle);
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_NEAR(p.y, 1, 1e-3);
    // Heading left: the angle is pi or -pi.
    EXPECT_NEAR(std::cos(angle), -1, 2e-6);
    // A point off the path counts as its nearest point on it: (0, 1.2) as (0, 1), and (7, 3) on
    // the line as (7, 0).
    EXPECT_NEAR(circle.getLengthByPoint({0, 1.2}), total / 4, 1e-4);
    EXPECT_NEAR(circle.getLengthByPoint({-1.5, 0}), total / 2, 1e-4);
    EXPECT_NEAR(line.getLengthByPoint({7, 3}), 7, 1e-12);
    EXPECT_EQ(APath().getLengthByPoint({1, 1}), 0.0);
}

TEST(PathMeasure, PathsWithoutLengthGiveTheirStartPoint)
{
    // Each case must return at once with the start point and angle 0.
    APath empty(AFPoint(2, 3));
    // Closed with a total length of zero, so there is nothing to wrap a length around.
    APath closedPoint(AFPoint(2, 3));
    closedPoint.appendLine({2, 3});
    ASSERT_TRUE(closedPoint.isClosed());
    APath closedCurvePoint(AFPoint(2, 3));
    closedCurvePoint.appendCurve({2, 3}, {2, 3}, {2, 3});
    // Two segments without length, forced open: here a length past either end finds no tangent to
    // continue along.
    APath openPoint(AFPoint(2, 3));
    openPoint.appendCurve({2, 3}, {2, 3}, {2, 3});
    openPoint.appendLine({2, 3});
    openPoint.setClosure(0);
    for (APath* p : {&empty, &closedPoint, &closedCurvePoint, &openPoint}) {
        for (double len : {-5.0, 0.0, 1.0, 1e9}) {
            // Starts away from 0, so an angle left unwritten fails the check.
            double angle = 7;
            const auto started = threadCpuTime();
            const AFPoint q = p->getPointByLength(len, &angle);
            EXPECT_LT(threadCpuTime() - started, std::chrono::seconds(1));
            EXPECT_EQ(q, AFPoint(2, 3)) << len;
            EXPECT_EQ(angle, 0.0) << len;
        }
    }
}

TEST(PathMeasure, DashPatternsOfThePenStyles)
{
    struct Case {
        int style;
        std::vector<double> lengths;
    };
    // Lengths alternate between drawn and gap, starting with drawn. Style 0 is a single drawn
    // entry of length -1 that is its own successor.
    const Case cases[] = {{0, {-1.0}},
                          {1, {2.0, 1.0}},
                          {2, {0.3, 0.5}},
                          {3, {2.0, 0.5, 0.3, 0.5}},
                          {4, {2.0, 0.5, 0.3, 0.5, 0.3, 0.5}}};
    for (const Case& c : cases) {
        penPattern* head = APath::getPatternFromStyle(c.style);
        ASSERT_TRUE(head) << c.style;
        const penPattern* e = head;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(e->length, c.lengths[i]) << c.style;
            EXPECT_EQ(e->draw, i % 2 == 0 ? 1 : 0) << c.style;
            e = e->next;
        }
        // After as many steps as there are entries the walk is back at the head, so code that
        // follows next must count or compare with the head to stop.
        EXPECT_EQ(e, head) << "the list closes on itself";
        APath::cleanPattern(head);
        EXPECT_EQ(head, nullptr);
    }
    // Styles on either side of 0 to 4 give no pattern, so a caller has to expect null.
    EXPECT_EQ(APath::getPatternFromStyle(5), nullptr);
    EXPECT_EQ(APath::getPatternFromStyle(-1), nullptr);
}
