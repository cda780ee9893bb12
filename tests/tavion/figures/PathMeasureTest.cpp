// Length, points by length, arcs and dash patterns on answers known in closed form.
#include "PathHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

TEST(PathMeasure, StepCountsAndStraightCurves)
{
    struct Case {
        double polygon;
        unsigned short n;
    };
    for (const Case& c : {Case{0.999, 6}, Case{1.0, 10}, Case{9.99, 10}, Case{10, 16}, Case{49.9, 16},
                          Case{50, 20}, Case{999.9, 30}, Case{1000.0, 50}}) {
        const double third = c.polygon / 3;
        EXPECT_EQ(APathSegment::CalcSplineN({0, 0}, {third, 0}, {2 * third, 0}, {c.polygon, 0}), c.n)
            << c.polygon;
    }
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
    for (const Case& c : {Case{kPi, 2}, Case{kPi / 2, 1}, Case{-3 * kPi / 4, 2}, Case{2 * kPi, 4}}) {
        APath p(AFPoint(1, 0));
        EXPECT_EQ(p.appendArc({0, 0}, c.sweep), c.segments) << c.sweep;
        const AFPoint end = p.getEndPoint();
        EXPECT_NEAR(end.x, std::cos(c.sweep), 1e-12) << c.sweep;
        EXPECT_NEAR(end.y, std::sin(c.sweep), 1e-12) << c.sweep;
        EXPECT_NEAR(p.getLength(), std::fabs(c.sweep), std::fabs(c.sweep) * 3e-4) << c.sweep;
    }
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

TEST(PathMeasure, PointsByLengthOnLinesAndCircles)
{
    APath line(AFPoint(0, 0));
    line.appendLine({10, 0});
    double angle = 99;
    AFPoint p = line.getPointByLength(-1, &angle);
    EXPECT_EQ(p, AFPoint(-1, 0));
    EXPECT_EQ(angle, 0.0);
    p = line.getPointByLength(12, &angle);
    EXPECT_NEAR(p.x, 12, 1e-12) << "beyond the end, on the end tangent";
    p = line.getPointByLength(4, &angle);
    EXPECT_NEAR(p.x, 4, 1e-12);

    APath closed(AFPoint(0, 0));
    closed.appendLine({10, 0});
    closed.appendLine({0, 0});
    ASSERT_TRUE(closed.isClosed());
    p = closed.getPointByLength(-1, &angle);
    EXPECT_NEAR(p.x, 1, 1e-12) << "one before the end";
    p = closed.getPointByLength(23, &angle);
    EXPECT_NEAR(p.x, 3, 1e-12) << "wraps around";
    p = closed.getPointByLength(1e12 + 3, &angle);
    EXPECT_TRUE(std::isfinite(p.x));

    APath circle(AFPoint(1, 0));
    circle.appendArc({0, 0}, 2 * kPi);
    const double total = circle.getLength();
    p = circle.getPointByLength(total / 4, &angle);
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_NEAR(p.y, 1, 1e-3);
    EXPECT_NEAR(angle, kPi, 2e-3);
    EXPECT_NEAR(circle.getLengthByPoint({0, 1.2}), total / 4, 1e-4);
    EXPECT_NEAR(circle.getLengthByPoint({-1.5, 0}), total / 2, 1e-4);
    EXPECT_NEAR(line.getLengthByPoint({7, 3}), 7, 1e-12);
    EXPECT_EQ(APath().getLengthByPoint({1, 1}), 0.0);
}

TEST(PathMeasure, PathsWithoutLengthGiveTheirStartPoint)
{
    // Each case must return at once with the start point and angle 0.
    APath empty(AFPoint(2, 3));
    APath closedPoint(AFPoint(2, 3));
    closedPoint.appendLine({2, 3});
    ASSERT_TRUE(closedPoint.isClosed());
    APath closedCurvePoint(AFPoint(2, 3));
    closedCurvePoint.appendCurve({2, 3}, {2, 3}, {2, 3});
    APath openPoint(AFPoint(2, 3));
    openPoint.appendCurve({2, 3}, {2, 3}, {2, 3});
    openPoint.appendLine({2, 3});
    openPoint.setClosure(0);
    for (APath* p : {&empty, &closedPoint, &closedCurvePoint, &openPoint}) {
        for (double len : {-5.0, 0.0, 1.0, 1e9}) {
            double angle = 7;
            const auto started = std::chrono::steady_clock::now();
            const AFPoint q = p->getPointByLength(len, &angle);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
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
        EXPECT_EQ(e, head) << "the list closes on itself";
        APath::cleanPattern(head);
        EXPECT_EQ(head, nullptr);
    }
    EXPECT_EQ(APath::getPatternFromStyle(5), nullptr);
    EXPECT_EQ(APath::getPatternFromStyle(-1), nullptr);
}
