/*
 * Checks a path of lines and cubic curves against answers known from geometry: its records, area,
 * length, boxes, hit tests and transforms. A path holds one start point, and its records carry
 * only their end and control points, so each segment begins where the one before it ended. Most
 * calls answer 0 on success and a negative value on refusal, but the inside test answers 0 or 1,
 * and the closure and colour queries answer 1 for yes. The last test moves a path and compares it
 * with the same path rebuilt point by point at its destination.
 */
#include "tevral/HTOPath.h"
#include "TevralTestShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tevraltest;

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

TEST(HTOPath, RecordsAreCheckedAndPointCountFollowsTheTypes)
{
    HTOPath p(0, 1, 0);
    p.setStartPoint({0, 0});
    // Room for both records must exist before they are written, because an index past the count is
    // refused. The 3 points stated here disagree with the 5 that one line and one curve need.
    ASSERT_EQ(p.resize(2, 3), 0);
    // A record lists its end before its two control points, so this line ends at (1, 0), and (5,
    // 5) and (6, 6) are control values a line has no use for.
    EXPECT_EQ(p.appendSegmentData(0, {HTO_SEG_LINE, {1, 0}, {5, 5}, {6, 6}}, 0), 0);
    EXPECT_EQ(p.appendSegmentData(1, {HTO_SEG_CURVE, {2, 0}, {1, 1}, {2, 1}}, 0), 0);
    // The point count comes from the types, whatever the caller said.
    EXPECT_EQ(p.getNumPoints(), 1 + 1 + 3);
    tagPathSegment s;
    ASSERT_EQ(p.getSegmentData(0, s), 0);
    EXPECT_EQ(s.ctrl1, AFPoint()) << "a line keeps no control points";

    struct Bad {
        const char* what;
        int index;
        tagPathSegment seg;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows with index 0 or 1 name a record that exists, so only their type or a coordinate that is
    // not finite can cause the refusal.
    const Bad bad[] = {
        {"index past the end", 2, {HTO_SEG_LINE, {1, 1}, {}, {}}},
        {"negative index", -1, {HTO_SEG_LINE, {1, 1}, {}, {}}},
        {"unknown type 3", 0, {3, {1, 1}, {}, {}}},
        {"type 0", 0, {0, {1, 1}, {}, {}}},
        {"NaN end", 0, {HTO_SEG_LINE, {nan, 1}, {}, {}}},
        {"infinite control", 1, {HTO_SEG_CURVE, {1, 1}, {INFINITY, 0}, {}}},
    };
    for (const Bad& b : bad) {
        EXPECT_LT(p.appendSegmentData(b.index, b.seg, 1), 0) << b.what;
        EXPECT_EQ(p.getNumSegments(), 2) << b.what;
    }
    ASSERT_EQ(p.getSegmentData(0, s), 0);
    EXPECT_EQ(s.end, AFPoint(1, 0)) << "a refused write leaves the record";
    EXPECT_LT(p.getSegmentData(2, s), 0);
    EXPECT_LT(p.resize(-1, 1), 0);
    EXPECT_LT(p.resize(HTOPath::kMaxSegments + 1, 1), 0);
    EXPECT_EQ(p.getNumSegments(), 2);

    // A constructor has no return code, so a count above the limit shows up as a path without
    // segments.
    HTOPath huge(HTOPath::kMaxSegments + 1, 2, 1);
    EXPECT_EQ(huge.getNumSegments(), 0);
}

TEST(HTOPath, CircleOfFourArcsHasTheKnownAreaLengthAndBox)
{
    const HTOPath ccw = circle(1, 2, 3, true);
    const HTOPath cw = circle(1, 2, 3, false);
    // The exact area is 9 pi, about 28.274. The margin of 0.018 is there because four cubic arcs
    // only approximate a circle.
    EXPECT_NEAR(ccw.getArea(), kPi * 9, 9 * 2e-3);
    EXPECT_NEAR(cw.getArea(), -ccw.getArea(), 1e-12) << "the sign follows the turning sense";
    EXPECT_NEAR(ccw.getApprTotalLength(), 2 * kPi * 3, 6 * kPi * 3e-4);
    AFPoint mn, mx;
    ASSERT_EQ(ccw.getBBox(mn, mx), 0);
    EXPECT_NEAR(mn.x, -2, 1e-9);
    EXPECT_NEAR(mx.y, 5, 1e-9);
    // Segment 0 is the quarter from (4, 2) to (1, 5), so its box spans x from 1 to 4, while the
    // whole circle reaches left to -2.
    ASSERT_EQ(ccw.getSegmentBBox(0, mn, mx), 0);
    EXPECT_NEAR(mn.x, 1, 1e-9);
    EXPECT_NEAR(mx.x, 4, 1e-9);
    EXPECT_LT(ccw.getSegmentBBox(4, mn, mx), 0);
}

TEST(HTOPath, PointTangentAndSubdivision)
{
    const HTOPath c = circle(0, 0, 1);
    const AFPoint t0 = c.getTangentVector(0, 0.0);
    EXPECT_NEAR(t0.x, 0, 1e-12);
    EXPECT_NEAR(t0.y, 1, 1e-12);
    tagPathSegment a, b;
    // Neither half stores its own start: the first takes the path's start point and the second
    // begins at a.end. Put together in this order, they must be as long as the quarter they came
    // from.
    ASSERT_EQ(c.subdivideCurve(0, 0.25, a, b), 0);
    HTOPath halves(2, 7, 1);
    halves.setStartPoint(c.getStartPoint());
    halves.appendSegmentData(0, a, 0);
    halves.appendSegmentData(1, b, 0);
    EXPECT_NEAR(halves.getApprTotalLength(), c.getSegmentLength(0), 1e-9);
    EXPECT_NEAR(a.end.x, c.getPoint(0, 0.25).x, 1e-12);

    // A curve whose control points sit on its ends has no derivative at t = 0: the tangent comes
    // from the nearby curve; a segment of one point has none.
    HTOPath cusp(1, 4, 1);
    // The derivative at t = 0 is three times the first control point minus the start, which is
    // zero here. The curve runs along the x axis, so the expected direction is (1, 0).
    cusp.setStartPoint({0, 0});
    cusp.appendSegmentData(0, {HTO_SEG_CURVE, {1, 0}, {0, 0}, {1, 0}}, 0);
    const AFPoint tc = cusp.getTangentVector(0, 0.0);
    EXPECT_NEAR(tc.x, 1, 1e-9);
    HTOPath dot(1, 4, 1);
    dot.setStartPoint({2, 2});
    dot.appendSegmentData(0, {HTO_SEG_CURVE, {2, 2}, {2, 2}, {2, 2}}, 0);
    // A zero vector is the answer when there is no direction, so callers must not divide by its
    // length unchecked.
    EXPECT_EQ(dot.getTangentVector(0, 0.3), AFPoint());
    EXPECT_TRUE(dot.isDegenerated(0));
    EXPECT_FALSE(c.isDegenerated(1));
}

TEST(HTOPath, ContainmentNearestSegmentAndRectangleHits)
{
    const HTOPath c = circle(0, 0, 1);
    struct Case {
        AFPoint p;
        int inside;
    };
    // Here 0 means inside and 1 outside. The point (0.7, 0.7) is 0.990 from the centre, inside the
    // arc but beyond its chord, so testing against straight chords would fail; (0.72, 0.72) is
    // 1.018 away, just outside.
    for (const Case& k : {Case{{0, 0}, 0}, Case{{0.99, 0}, 0}, Case{{0.7, 0.7}, 0}, Case{{1.01, 0}, 1},
                          Case{{0.72, 0.72}, 1}, Case{{5, 5}, 1}})
        EXPECT_EQ(c.ptInsideClosedPath(k.p), k.inside) << k.p.x << "," << k.p.y;

    int index = -2;
    AFPoint nearest;
    double d2 = 0, t = 0;
    // The reach is passed squared and the distance comes back squared, hence the root below. The
    // nearest point (0, 1) is both the end of segment 0 and the start of segment 1, and the lower
    // index is expected with t = 1.
    ASSERT_EQ(c.segSelect({0, 1.05}, 0.1 * 0.1, &index, &nearest, &d2, &t), 0);
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(t, 1.0, 1e-6);
    EXPECT_NEAR(std::sqrt(d2), 0.05, 1e-6);
    EXPECT_LT(c.segSelect({0, 1.2}, 0.1 * 0.1, &index, &nearest, &d2, &t), 0);
    EXPECT_EQ(index, -1);

    EXPECT_TRUE(c.intersectWithBBox({0.9, -0.1}, {1.1, 0.1}, 0));
    EXPECT_FALSE(c.intersectWithBBox({-0.2, -0.2}, {0.2, 0.2}, 0)) << "inside, away from the outline";
    // The box starts 0.05 to the right of the outline, so a margin of 0.01 misses it and 0.06
    // reaches it.
    EXPECT_FALSE(c.intersectWithBBox({1.05, -0.1}, {1.2, 0.1}, 0.01));
    EXPECT_TRUE(c.intersectWithBBox({1.05, -0.1}, {1.2, 0.1}, 0.06));

    // The small circle reaches x = 0.7 and stays inside. Centred at 0.8 it would reach 1.3 and
    // cross the outline.
    EXPECT_TRUE(c.contain(circle(0.2, 0, 0.5)));
    EXPECT_FALSE(c.contain(circle(0.8, 0, 0.5)));
    EXPECT_FALSE(circle(0.2, 0, 0.5).contain(c));
}

TEST(HTOPath, MatrixReverseAndCopies)
{
    HTOPath c = circle(0, 0, 1);
    const double area = c.getArea();
    // The determinant is 1 * 4 - 2 * 2 = 0, and the refusal must leave the path unmoved.
    EXPECT_LT(c.applyQuickMatrix(1, 2, 2, 4, 0, 0), 0) << "a singular matrix is refused";
    EXPECT_EQ(c.getStartPoint(), AFPoint(1, 0));
    // The determinant 2 * 3 = 6 scales the area, and the start (1, 0) goes to (2 * 1 + 1, 3 * 0 +
    // 1) = (3, 1).
    ASSERT_EQ(c.applyQuickMatrix(2, 0, 0, 3, 1, 1), 0);
    EXPECT_NEAR(c.getArea(), area * 6, 1e-9);
    EXPECT_EQ(c.getStartPoint(), AFPoint(3, 1));
    HTOPath copy(c);
    copy.reverse();
    EXPECT_NEAR(copy.getArea(), -c.getArea(), 1e-9);
    EXPECT_EQ(copy.isClosed(), 1);
    uint8_t r, g, b;
    EXPECT_EQ(copy.getColor(r, g, b), 0);
    // Channels are clamped, not cut to a byte, which would turn 300 into 44. Negative channels
    // clear the colour again.
    copy.setColor(10, 20, 300);
    ASSERT_EQ(copy.getColor(r, g, b), 1);
    EXPECT_EQ(b, 255);
    copy.setColor(-1, -1, -1);
    EXPECT_EQ(copy.getColor(r, g, b), 0);
}

// A move by (dx, dy) gives the points and boxes of the same path built at the moved place,
// whether the boxes were brought up to date before the move or not.
TEST(HTOPath, TranslationGivesTheBoxesOfTheMovedPath)
{
    struct Case {
        const char* name;
        HTOPath path;
        double dx, dy;
    };
    // Shifts such as 1/3 and 2/7 have no exact binary form, so the coordinates get rounded. The
    // empty path takes the same steps with no segments.
    const Case cases[] = {
        {"rectangle", polygon({{0.1, 0.2}, {3.7, 0.2}, {3.7, 1.9}, {0.1, 1.9}}, true), 0.06, -0.03},
        {"slanted lines", polygon({{-12.3, 4.1}, {7.77, -3.3}, {0.01, 9.9}}, false), 1.0 / 3.0, 2.0 / 7.0},
        {"circle", circle(2, 3, 1.5), 0.06, 0.03},
        {"circle, far", circle(-1e3, 5e2, 0.7), -1.0 / 3.0, 1e-3},
        {"empty", HTOPath(), 2, 3},
    };
    for (const Case& c : cases) {
        for (const bool boxesFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (boxesFirst ? ", boxes made before the move" : ""));
            HTOPath moved(c.path);
            if (boxesFirst)
                moved.genAllBBox();
            ASSERT_EQ(moved.applyQuickMatrix(1, 0, 0, 1, c.dx, c.dy), 0);
            // The same path built at the moved place.
            HTOPath built(c.path);
            ASSERT_EQ(built.setStartPoint(c.path.getStartPoint() + AFPoint(c.dx, c.dy)), 0);
            for (int i = 0; i < c.path.getNumSegments(); ++i) {
                tagPathSegment s;
                ASSERT_EQ(c.path.getSegmentData(i, s), 0);
                s.end = s.end + AFPoint(c.dx, c.dy);
                // A line's control points read back as default values and stay unmoved; the
                // comparison below expects the same of the moved path.
                if (s.type == HTO_SEG_CURVE) {
                    s.ctrl1 = s.ctrl1 + AFPoint(c.dx, c.dy);
                    s.ctrl2 = s.ctrl2 + AFPoint(c.dx, c.dy);
                }
                ASSERT_EQ(built.appendSegmentData(i, s, 0), 0);
            }
            EXPECT_EQ(moved.getStartPoint(), built.getStartPoint());
            AFPoint mn, mx, wantMin, wantMax;
            EXPECT_EQ(moved.getBBox(mn, mx), built.getBBox(wantMin, wantMax));
            EXPECT_EQ(mn, wantMin);
            EXPECT_EQ(mx, wantMax);
            // A hit test right after the move finds each segment at its moved middle (the
            // segments' boxes it skips by must be those of the moved path).
            for (int i = 0; i < c.path.getNumSegments(); ++i) {
                int index = -1;
                AFPoint nearest;
                double d2 = 0.0, t = 0.0;
                // Each hit test gets its own copy, so whatever one search updates cannot help the
                // next. The squared reach of 1e-6 allows a distance of 0.001.
                HTOPath probe(moved);
                EXPECT_EQ(probe.segSelect(built.getPoint(i, 0.5), 1e-6, &index, &nearest, &d2, &t), 0)
                    << "segment " << i;
            }
            for (int i = 0; i < c.path.getNumSegments(); ++i) {
                tagPathSegment got, want;
                moved.getSegmentData(i, got);
                built.getSegmentData(i, want);
                EXPECT_EQ(got.end, want.end) << "segment " << i;
                EXPECT_EQ(got.ctrl1, want.ctrl1) << "segment " << i;
                EXPECT_EQ(got.ctrl2, want.ctrl2) << "segment " << i;
                ASSERT_EQ(moved.getSegmentBBox(i, mn, mx), 0);
                ASSERT_EQ(built.getSegmentBBox(i, wantMin, wantMax), 0);
                EXPECT_EQ(mn, wantMin) << "segment " << i;
                EXPECT_EQ(mx, wantMax) << "segment " << i;
            }
            // A later move of the moved path goes on from the moved boxes.
            ASSERT_EQ(moved.applyQuickMatrix(1, 0, 0, 1, -c.dx, -c.dy), 0);
            // The reference is the moved path itself, not the original: adding a shift and taking
            // it away again can leave rounding differences.
            HTOPath back(moved);
            back.setStartPoint(back.getStartPoint()); // boxes made anew
            EXPECT_EQ(moved.getBBox(mn, mx), back.getBBox(wantMin, wantMax));
            EXPECT_EQ(mn, wantMin);
            EXPECT_EQ(mx, wantMax);
        }
    }
}
