// Building and editing paths: closure, orientation, range checks, transforms.
#include "PathHost.h"
#include "vxutil/AQuickMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

// Closure is worked out again after each edit here, and the orientation code goes with it: 1 while
// the path is open, 2 once it is closed in the desired direction.
TEST(PathClosure, FollowsEveryChangeOfTheEnds)
{
    struct Case {
        const char* name;
        AFPoint last;
        int closed;
    };
    // The second point lies 1.41e-5 from the start, further than 1e-5, and still closes the path,
    // while 2e-5 along one axis leaves it open.
    const Case cases[] = {
        {"exactly on the start", {0, 0}, 1},
        {"1e-5 away", {1e-5, -1e-5}, 1},
        {"2e-5 away", {2e-5, 0}, 0},
    };
    for (const Case& c : cases) {
        APath p(AFPoint(0, 0));
        p.appendLine({1, 0});
        p.appendLine({1, 1});
        p.appendLine(c.last);
        EXPECT_EQ(p.isClosed(), c.closed) << c.name;
        EXPECT_EQ(p.getCurrentOrient(), c.closed ? 2 : 1) << c.name;
    }

    // Out and back along one line closes a path without any area. Dropping the last segment puts
    // the end back at (1, 0), so both the flag and the code must change.
    APath one(AFPoint(0, 0));
    one.appendLine({1, 0});
    one.appendLine({0, 0});
    EXPECT_TRUE(one.isClosed());
    one.truncate();
    EXPECT_FALSE(one.isClosed());
    EXPECT_EQ(one.getCurrentOrient(), 1);

    // Appending to a closed path moves its end away: it opens (and closes again on return).
    std::unique_ptr<APath> square(unitSquare());
    ASSERT_TRUE(square->isClosed());
    // The tail starts where the square ends, so appending it moves the end to (-1, 0).
    APath tail(AFPoint(0, 0));
    tail.appendLine({-1, 0});
    square->appendPath(tail);
    EXPECT_FALSE(square->isClosed());
    EXPECT_EQ(square->getCurrentOrient(), 1);
    APath back(AFPoint(-1, 0));
    back.appendLine({0, 0});
    square->appendPath(back);
    EXPECT_TRUE(square->isClosed());
    // 4 + 1 + 1: joining paths whose ends meet adds no connecting segment.
    EXPECT_EQ(square->getSegmentCount(), 6u);

    // Moving the start point or the last end point recomputes the flag.
    std::unique_ptr<APath> s2(unitSquare());
    // The last segment still ends at (0, 0), so moving the start alone opens the path; moving the
    // end of segment 4 to the same place closes it again.
    s2->setStartPoint({0.5, 0});
    EXPECT_FALSE(s2->isClosed());
    s2->modifySegment(4, ePathEndPt, {0.5, 0});
    EXPECT_TRUE(s2->isClosed());
    EXPECT_FALSE(APath(AFPoint(3, 3)).isClosed()) << "an empty path is open";
}

TEST(PathEdits, SegmentNumbersOutOfRangeChangeNothing)
{
    std::unique_ptr<APath> p(unitSquare());
    const std::string before = describe(*p);
    APathSegment seg;
    AFRect box;
    // Segments are numbered from 1, so 0 and 5 are the nearest numbers outside the square's four.
    for (unsigned i : {0u, 5u, 1000u}) {
        EXPECT_EQ(p->getSegment(i, &seg), 0) << i;
        EXPECT_EQ(p->getSegmentBBox(i, &box), 0) << i;
        EXPECT_EQ(p->modifySegment(i, ePathEndPt, {9, 9}), 0) << i;
        EXPECT_EQ(p->onModifySegment(i, ePathEndPt, {9, 9}), 0) << i;
        EXPECT_EQ(p->onModifySegment(i, ePathStartPt, {9, 9}), 0) << i;
        EXPECT_EQ(p->writeSegment(i, tagPathSegment{HTO_SEG_LINE, {9, 9}, {}, {}}), 0) << i;
        EXPECT_EQ(p->beginTransaction(1, static_cast<int>(i)), 0) << i;
    }
    // The segment number is signed here, so a negative one has to be refused as well.
    EXPECT_EQ(p->beginTransaction(1, -3), 0);
    EXPECT_EQ(describe(*p), before);
    // The last valid number still works; segment 4 starts at the end of segment 3, which shows
    // that no refused edit got through.
    ASSERT_EQ(p->getSegment(4, &seg), 1);
    EXPECT_EQ(seg.getStartPoint(), AFPoint(0, 1));
}

TEST(PathEdits, ReverseKeepsTheShapeAndTurnsTheOtherWay)
{
    APath p(AFPoint(1, 0));
    // A full turn from (1, 0) becomes four quarter curves, counter-clockwise for a positive sweep.
    p.appendArc({0, 0}, 2 * kPi);
    ASSERT_EQ(p.getSegmentCount(), 4u);
    ASSERT_TRUE(p.isClosed());
    EXPECT_EQ(p.getCurrentOrient(), 2);
    APathSegment last;
    // Read before the reversal, because this segment becomes the first one afterwards, run
    // backwards with its two control points swapped.
    p.getSegment(4, &last);
    ASSERT_EQ(p.reverse(), 1);
    EXPECT_TRUE(p.isClosed());
    EXPECT_EQ(p.getCurrentOrient(), 3) << "now clockwise: not the desired way";
    APathSegment first;
    p.getSegment(1, &first);
    EXPECT_EQ(first.getCtrlPt1(), last.getCtrlPt2());
    EXPECT_EQ(first.getCtrlPt2(), last.getCtrlPt1());
    p.reverse();
    EXPECT_EQ(p.getCurrentOrient(), 2);
    APath empty;
    EXPECT_EQ(empty.reverse(), 0);
}

TEST(PathEdits, OrientCodesFollowMirrorsAndTheDesiredDirection)
{
    struct Case {
        const char* name;
        double sx, sy;
        int orient;
    };
    // The direction turns when sx * sy is negative: one mirror gives -1 and code 3, two give 1 and
    // code 2. Scaling about the centre (0.5, 0.5) lays the square back on itself.
    const Case cases[] = {
        {"identity", 1, 1, 2}, {"mirror x", -1, 1, 3}, {"mirror y", 1, -1, 3}, {"both", -1, -1, 2}};
    for (const Case& c : cases) {
        std::unique_ptr<APath> p(unitSquare());
        ASSERT_EQ(p->scale({0.5, 0.5}, c.sx, c.sy), 1) << c.name;
        EXPECT_EQ(p->getCurrentOrient(), c.orient) << c.name;
    }
    std::unique_ptr<APath> p(unitSquare());
    p->applyMatrix(AQuickMatrix(-1, 0, 0, 1, 0, 0));
    EXPECT_EQ(p->getCurrentOrient(), 3);
    // This changes which direction is desired, not the geometry, so the same clockwise square goes
    // from 3 to 2.
    p->reverseDesiredOrient();
    EXPECT_EQ(p->getCurrentOrient(), 2);
    EXPECT_NE(p->getObjectFlags(OF_DIR_REVERSED), 0u);
    // Working the code out again from the geometry has to respect the reversed flag; a fixed
    // counter-clockwise rule would give 3 again.
    p->setCurrentOrient();
    EXPECT_EQ(p->getCurrentOrient(), 2) << "clockwise is now the desired way";
}

TEST(PathEdits, SingularMatrixIsRefusedWhole)
{
    std::unique_ptr<APath> p(unitSquare());
    AFRect boxBefore;
    p->getBoundingBox(&boxBefore);
    const std::string before = describe(*p);
    // The first matrix has determinant 1 * 4 - 2 * 2 = 0. With NAN the determinant is NaN, which a
    // plain comparison with zero does not catch.
    for (const AQuickMatrix& m :
         {AQuickMatrix(1, 2, 2, 4, 0, 0), AQuickMatrix(0, 0, 0, 0, 1, 1), AQuickMatrix(NAN, 0, 0, 1, 0, 0)}) {
        EXPECT_EQ(p->applyMatrix(m), 0);
        EXPECT_EQ(p->HTOApplyMatrix(m), 0);
    }
    EXPECT_EQ(describe(*p), before);
    AQuickMatrix figure;
    p->getMatrix(&figure);
    EXPECT_TRUE(figure.isIdentity()) << "the figure's matrix stays with the geometry";
    AFRect boxAfter;
    p->getBoundingBox(&boxAfter);
    EXPECT_EQ(boxAfter, boxBefore);
    // A zero factor makes the scaling singular too, so it is refused in the same way.
    EXPECT_EQ(p->scale({0, 0}, 0, 1), 0);
}

TEST(PathEdits, TransformsMoveGeometryAndBoxes)
{
    std::unique_ptr<APath> p(unitSquare());
    AFRect box;
    // Measured before the move, so that the next reading shows a box kept from here is not
    // returned stale.
    p->getBoundingBox(&box);
    p->move(2, 3);
    p->getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(2, 3, 3, 4));
    // A quarter turn about the corner (2, 3) takes (3, 3) to (2, 4) and (2, 4) to (1, 3), so x now
    // runs from 1 to 2. The cosine of kPi / 2 is not exactly zero, hence the tolerances.
    p->rotate({2, 3}, kPi / 2);
    p->getBoundingBox(&box);
    EXPECT_NEAR(box.left, 1, 1e-12);
    EXPECT_NEAR(box.right, 2, 1e-12);
    EXPECT_NEAR(p->engine()->getArea(), 1.0, 1e-12);
    p->shear({0, 0}, 1.0, 0.0);
    EXPECT_NEAR(p->engine()->getArea(), 1.0, 1e-12) << "a shear keeps the area";
}

TEST(PathEdits, AdoptedEnginePathsAndCopies)
{
    auto* engine = new HTOPath(0, 1, 0);
    engine->setStartPoint({0, 0});
    engine->resize(3, 4);
    // Unlike the path's segment numbers, the engine's indices start at 0. The triangle (0, 0), (0,
    // 1), (1, 1) has a signed area of -1/2, which makes it clockwise.
    engine->appendSegmentData(0, {HTO_SEG_LINE, {0, 1}, {}, {}}, 0);
    engine->appendSegmentData(1, {HTO_SEG_LINE, {1, 1}, {}, {}}, 0);
    engine->appendSegmentData(2, {HTO_SEG_LINE, {0, 0}, {}, {}}, 0);
    engine->setClosure(1);
    APath adopted(nullptr, nullptr, *engine);
    EXPECT_TRUE(adopted.isClosed());
    EXPECT_EQ(adopted.getCurrentOrient(), 3) << "clockwise";
    std::unique_ptr<AObject> copy(adopted.convertToPath());
    auto* c = dynamic_cast<APath*>(copy.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(describe(*c), describe(adopted));
    // Equal geometry in separate engines: the copy does not share the adopted one.
    EXPECT_NE(c->engine(), adopted.engine());
    std::unique_ptr<APath> square(unitSquare(2));
    // The triangle touches the square's left side and its corner at the origin, so a shared
    // boundary still counts as contained.
    EXPECT_TRUE(square->contain(*c));
    EXPECT_FALSE(c->contain(*square));
}

TEST(PathEdits, ControlPointHits)
{
    std::unique_ptr<APath> p(unitSquare());
    AFPoint hit;
    // The hit returns the exact control point (0.5, 0), not the point asked about.
    EXPECT_EQ(p->hitTestCtrlPt({0.51, 0.0}, 0.05, &hit), 1) << "midpoint of a line";
    EXPECT_EQ(hit, AFPoint(0.5, 0));
    EXPECT_EQ(p->hitTestCtrlPt({1.01, 1.0}, 0.05, &hit), 1);
    EXPECT_EQ(hit, AFPoint(1, 1));
    // The nearest control point is about 0.36 away; lying inside the figure is no hit.
    EXPECT_EQ(p->hitTestCtrlPt({0.3, 0.3}, 0.05, &hit), 0);
    unsigned seg = 0;
    double t = 0;
    // Segment 2 runs from (1, 0) to (1, 1). The point is 0.02 off it, and its foot at y = 0.25
    // gives t = 0.25.
    ASSERT_EQ(p->hitTestEdge({1.02, 0.25}, 0.05, &seg, &hit, &t), 1);
    EXPECT_EQ(seg, 2u);
    EXPECT_NEAR(t, 0.25, 1e-9);
}
