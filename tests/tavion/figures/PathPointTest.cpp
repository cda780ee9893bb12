// Path points: handle coupling and point types, undoable point edits, locking, extent, hit tests,
// drawing of the handles and the stored block.
#include "PathHost.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APathPoint.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace
{

// Snapshot of a point's state, copied by value so that it stays unchanged while the point is
// edited, undone and redone.
struct Geometry {
    AFPoint location, cp1, cp2; // handles relative
    EPointType type;
};

Geometry geometryOf(const APathPoint& p)
{
    return {p.getLocation(), p.getRelativeControlPoint1(), p.getRelativeControlPoint2(), p.getPointType()};
}

// Coordinates are compared within 1e-12 because handles set through an angle carry rounding: the
// cosine of M_PI / 2 in doubles is about 6e-17, not 0. The type has to match exactly.
void expectGeometry(const Geometry& got, const Geometry& want, const std::string& what)
{
    EXPECT_NEAR(got.location.x, want.location.x, 1e-12) << what;
    EXPECT_NEAR(got.location.y, want.location.y, 1e-12) << what;
    EXPECT_NEAR(got.cp1.x, want.cp1.x, 1e-12) << what << " handle 1 x";
    EXPECT_NEAR(got.cp1.y, want.cp1.y, 1e-12) << what << " handle 1 y";
    EXPECT_NEAR(got.cp2.x, want.cp2.x, 1e-12) << what << " handle 2 x";
    EXPECT_NEAR(got.cp2.y, want.cp2.y, 1e-12) << what << " handle 2 y";
    EXPECT_EQ(got.type, want.type) << what << " type";
}

// A point at (1, 1) with handle 1 at (-1, 0) and handle 2 at (2, 0) (relative): collinear,
// opposite, of different lengths.
APathPoint* samplePoint(EPointType type)
{
    // This constructor takes the handles relative to the location, unlike APathPointAttrib below,
    // which takes them absolute. The handles stay collinear but unmirrored whatever type is
    // passed, so a symmetric sample starts out with lengths 1 and 2.
    return new APathPoint(AFPoint(1, 1), type, AFPoint(-1, 0), AFPoint(2, 0));
}

} // namespace

TEST(PathPointTypes, SyncPointTypeWithTolerances)
{
    struct Case {
        const char* name;
        AFPoint cp1, cp2;
        EPointType expected;
    };
    // The cases fit tests tried in this order with a tolerance of 1e-5: a handle on its anchor
    // gives a corner, even if the handles also mirror each other; then handles summing to about
    // zero give symmetric; then a cross product near zero gives smooth; the rest are corners. For
    // (-1, -1) and (2, 2 + 9e-6) the cross product is -9e-6, so the point is smooth, while (1, 0)
    // and (1, 1e-5) reach 1e-5 and stay a corner.
    const Case cases[] = {
        {"handle 1 on its anchor", {0, 0}, {1, 1}, EPT_CORNER},
        {"handle 1 within the tolerance of its anchor, handle 2 mirrored",
         {9e-6, -9e-6},
         {-9e-6, 9e-6},
         EPT_CORNER},
        {"handle 2 on its anchor", {1, 1}, {0, 5e-6}, EPT_CORNER},
        {"mirrored handles", {1, 2}, {-1, -2}, EPT_SYMMETRIC},
        {"mirrored within the tolerance", {1, 2}, {-1 + 9e-6, -2 - 9e-6}, EPT_SYMMETRIC},
        {"collinear handles of different lengths", {-1, 0}, {2, 0}, EPT_SMOOTH},
        {"collinear within the tolerance", {-1, -1}, {2, 2 + 9e-6}, EPT_SMOOTH},
        {"independent handles", {-1, 0}, {0, 2}, EPT_CORNER},
        {"mirror missed by the tolerance itself", {1, 0}, {-1 - 1e-5, 0}, EPT_SMOOTH},
        {"handle exactly at the tolerance is not on its anchor", {1e-5, 0}, {0, 1}, EPT_CORNER},
        {"cross product exactly at the tolerance", {1, 0}, {1, 1e-5}, EPT_CORNER},
    };
    for (const Case& c : cases) {
        APathPointAttrib a;
        a.m_cp1 = c.cp1;
        a.m_cp2 = c.cp2;
        // No case expects EPT_LINE, so a match shows that syncPointType() really assigned the
        // type.
        a.m_type = EPT_LINE;
        a.syncPointType();
        EXPECT_EQ(a.m_type, c.expected) << c.name;
    }
    // A smooth point whose handle 2 has no length gets handle 1 zeroed.
    APathPointAttrib smooth(AFPoint(1, 1), AFPoint(0, 1), AFPoint(1, 1), EPT_SMOOTH);
    // Handle 1 is derived from handle 2 here. The absolute handles (0, 1) and (1, 1) around (1, 1)
    // are stored as (-1, 0) and (0, 0), so handle 2 gives no direction and handle 1 has to change
    // from (-1, 0) to zero.
    smooth.extrapolatePoint1();
    EXPECT_EQ(smooth.m_cp1.x, 0.0);
    EXPECT_EQ(smooth.m_cp1.y, 0.0);
    // The constructor stores absolute handles relative.
    EXPECT_EQ(smooth.m_cp2.x, 0.0);
}

class PathPointEdits : public PathHost
{
};

TEST_F(PathPointEdits, EditsByTypeAndFollowFlagUndoAndRedoExactly)
{
    // The angle and length are passed by pointer, and a null pointer keeps that part of the handle
    // as it is. The lambdas capture these variables by reference, so they have to live as long as
    // the table.
    const double half = M_PI / 2;
    const double three = 3;
    struct Edit {
        const char* name;
        std::function<int(APathPoint&, int follow)> run;
    };
    // Positions are given in absolute coordinates: with the location at (1, 1), the target (1, 5)
    // becomes the relative handle (0, 4).
    const Edit edits[] = {
        {"handle 1 to (1, 5)",
         [](APathPoint& p, int f) { return p.onChangeControlPoint1(AFPoint(1, 5), f); }},
        {"handle 2 to (1, -3)",
         [](APathPoint& p, int f) { return p.onChangeControlPoint2(AFPoint(1, -3), f); }},
        {"handle 1 turned up",
         [&](APathPoint& p, int f) { return p.onChangeControlPoint1(nullptr, &half, f); }},
        {"handle 2 lengthened to 3",
         [&](APathPoint& p, int f) { return p.onChangeControlPoint2(&three, nullptr, f); }},
        {"type symmetric", [](APathPoint& p, int f) { return p.onChangePointType(EPT_SYMMETRIC, f); }},
        {"type line", [](APathPoint& p, int f) { return p.onChangePointType(EPT_LINE, f); }},
    };
    // Expected handles (relative) and type per edit, type and follow flag.
    auto expected = [](int edit, EPointType t, int follow) -> Geometry {
        // These have to match samplePoint(), because a handle that an edit leaves alone is
        // expected to keep its starting value.
        const AFPoint loc(1, 1), h1(-1, 0), h2(2, 0);
        switch (edit) {
        // With follow 0 the handles are uncoupled and the type is worked out anew, so even a line
        // point becomes a corner. With follow 1 the type stays and handle 2 reacts: symmetric
        // mirrors it to (0, -4), while smooth only turns it opposite and keeps its length 2,
        // giving (0, -2).
        case 0: // handle 1 := (0, 4)
            if (!follow)
                return {loc, {0, 4}, h2, EPT_CORNER};
            if (t == EPT_SYMMETRIC)
                return {loc, {0, 4}, {0, -4}, t};
            if (t == EPT_SMOOTH)
                return {loc, {0, 4}, {0, -2}, t};
            return {loc, {0, 4}, h2, t};
        case 1: // handle 2 := (0, -4)
            // Line points come first because changing handle 2 leaves their type and handle 1
            // alone whatever the follow flag, unlike a change of handle 1.
            if (t == EPT_LINE)
                return {loc, h1, {0, -4}, t};
            if (!follow)
                return {loc, h1, {0, -4}, EPT_CORNER};
            if (t == EPT_SYMMETRIC)
                return {loc, {0, 4}, {0, -4}, t};
            // Handle 1 turns opposite to handle 2 but keeps its own length of 1, hence (0, 1) and
            // not (0, 4).
            if (t == EPT_SMOOTH)
                return {loc, {0, 1}, {0, -4}, t};
            return {loc, h1, {0, -4}, t};
        case 2: // handle 1 := (0, 1), its length kept
            if (!follow)
                return {loc, {0, 1}, h2, EPT_CORNER};
            if (t == EPT_SYMMETRIC)
                return {loc, {0, 1}, {0, -1}, t};
            if (t == EPT_SMOOTH)
                return {loc, {0, 1}, {0, -2}, t};
            return {loc, {0, 1}, h2, t};
        case 3: // handle 2 := (3, 0), its direction kept
            if (t == EPT_LINE)
                return {loc, h1, {3, 0}, t};
            // Uncoupled, (-1, 0) and (3, 0) are still collinear but differ in length, so the new
            // type is smooth, even for a point that was a corner or symmetric.
            if (!follow)
                return {loc, h1, {3, 0}, EPT_SMOOTH};
            if (t == EPT_SYMMETRIC)
                return {loc, {-3, 0}, {3, 0}, t};
            if (t == EPT_SMOOTH)
                return {loc, {-1, 0}, {3, 0}, t};
            return {loc, h1, {3, 0}, t};
        case 4: // symmetric: from handle 1 (follow 0) or from handle 2 (follow 1)
            // The flag selects the source handle here: 0 mirrors handle 1, (-1, 0) to (1, 0), and
            // 1 mirrors handle 2, (2, 0) to (-2, 0). The starting type plays no part, so a point
            // already marked symmetric gets its handles mirrored too.
            return follow ? Geometry{loc, {-2, 0}, h2, EPT_SYMMETRIC}
                          : Geometry{loc, h1, {1, 0}, EPT_SYMMETRIC};
        default: // line: handle 1 zeroed only when coming from handle 2
            // A line point with follow 0 ends up exactly as it began, yet the loop still requires
            // the edit to return 1 and to leave an undo step.
            return follow ? Geometry{loc, {0, 0}, h2, EPT_LINE} : Geometry{loc, h1, h2, EPT_LINE};
        }
    };
    auto* path = new AEditPath();
    layer->insertChild(path, nullptr, 0);
    path->setObjectFlags(OF_RECORDING, 1);
    // Six edits, four types and two flags give 48 combinations, each run on a fresh point.
    for (int e = 0; e < 6; ++e)
        for (EPointType t : {EPT_LINE, EPT_CORNER, EPT_SMOOTH, EPT_SYMMETRIC})
            for (int follow : {0, 1}) {
                const std::string name = std::string(edits[e].name) + " type " + std::to_string(t) +
                                         " follow " + std::to_string(follow);
                APathPoint* p = samplePoint(t);
                path->appendPoint(p);
                // The point is appended and set to record before the transaction begins, so the
                // transaction spans the edit alone.
                p->setObjectFlags(OF_RECORDING, 1);
                const Geometry before = geometryOf(*p);
                ASSERT_EQ(page->beginTransaction(), 1);
                ASSERT_EQ(edits[e].run(*p, follow), 1) << name;
                page->endTransaction(name.c_str());
                const Geometry after = geometryOf(*p);
                expectGeometry(after, expected(e, t, follow), name);
                ASSERT_TRUE(history()->canUndo()) << name;
                history()->performUndo()->notifyChanges(nullptr);
                expectGeometry(geometryOf(*p), before, name + " undone");
                history()->performRedo()->notifyChanges(nullptr);
                // Redo is compared with the state the edit really reached, not with the table, so
                // it has to restore that result.
                expectGeometry(geometryOf(*p), after, name + " redone");
                // Clearing the history makes the next canUndo() speak for the next edit only, and
                // drops the recorded steps before the point they concern is deleted.
                history()->clearUndoRedoInfo();
                // Removing a point hands it back to the caller, so it is taken out of the path
                // first and then deleted here.
                path->removePoint(p);
                delete p;
            }
}

TEST_F(PathPointEdits, LockedPointIgnoresMovesAndEdits)
{
    auto* path = new AEditPath();
    layer->insertChild(path, nullptr, 0);
    APathPoint* p = samplePoint(EPT_SMOOTH);
    path->appendPoint(p);
    p->lock();
    const Geometry before = geometryOf(*p);
    // On a locked point move(), applyMatrix() and rotate() return 1 although nothing changes; only
    // onChangeLocation() reports the refusal with 0. A caller can't detect the lock from the
    // result of a move.
    EXPECT_EQ(p->move(5, 5), 1);
    EXPECT_EQ(p->applyMatrix(AQuickMatrix(2, 0, 0, 2, 1, 1)), 1);
    EXPECT_EQ(p->rotate(AFPoint(0, 0), 1.0), 1);
    EXPECT_EQ(p->onChangeLocation(AFPoint(7, 7)), 0);
    expectGeometry(geometryOf(*p), before, "locked");
    p->unlock();
    // The location goes from (1, 1) to (2, 3). Handle 2 keeps its relative (2, 0), so its absolute
    // x is 2 + 2 = 4.
    EXPECT_EQ(p->move(1, 2), 1);
    EXPECT_EQ(p->getLocation().x, 2.0);
    EXPECT_EQ(p->getControlPoint2().x, 4.0) << "the handles move with the location";
    // A matrix maps the location and both absolute handles.
    p->applyMatrix(AQuickMatrix(2, 0, 0, 2, 0, 0));
    // Doubling maps the location (2, 3) to (4, 6) and the absolute handle x values 1 and 4 to 2
    // and 8, so the relative handles double as well.
    EXPECT_EQ(p->getLocation().x, 4.0);
    EXPECT_EQ(p->getControlPoint1().x, 2.0);
    EXPECT_EQ(p->getControlPoint2().x, 8.0);
    AQuickMatrix m;
    p->getMatrix(&m);
    // The matrix of a point is a pure translation to its location; the scaling applied before
    // shows only in the handles.
    EXPECT_EQ(m, AQuickMatrix(1, 0, 0, 1, 4, 6));
    const AQuickMatrix place(1, 0, 0, 1, -3, 2);
    // The relative handles survive the placement: handle 1 is still (-2, 0) from the location, so
    // it lands at (-5, 2).
    p->setMatrix(&place);
    EXPECT_EQ(p->getLocation(), AFPoint(-3, 2)) << "the point lands on the translation";
    EXPECT_EQ(p->getControlPoint1(), AFPoint(-5, 2));
}

TEST(PathPointExtent, WithoutAViewTheHandleSizeIsSixPixelsAt72PerInch)
{
    ASSERT_EQ(AShellServices::get().getActiveView(), nullptr);
    APathPoint p(AFPoint(2, 3), EPT_CORNER);
    // Until an extent is computed the handle size holds its small starting value; getFrameExtent()
    // below is what refreshes it.
    EXPECT_EQ(p.getHandleSize(), 1e-5);
    AFRect box;
    ASSERT_EQ(p.getFrameExtent(&box), 1);
    EXPECT_DOUBLE_EQ(p.getHandleSize(), 6.0 / 72.0);
    // The box reaches one full handle size to each side of the location, about 0.083, and its
    // bottom is the larger y.
    EXPECT_DOUBLE_EQ(box.left, 2 - 6.0 / 72.0);
    EXPECT_DOUBLE_EQ(box.bottom, 3 + 6.0 / 72.0);
    AFRect same;
    p.getBoundingBox(&same);
    EXPECT_EQ(same, box);
}

TEST_F(PathPointEdits, WithAViewTheHandleSizeIsSixDevicePixels)
{
    double scale = 0;
    ASSERT_TRUE(AShellServices::get().getViewScale(AShellServices::get().getActiveView(), scale));
    APathPoint p(AFPoint(2, 3), EPT_CORNER);
    p.updateBoundingBox();
    // The size is six pixels converted to page units, so it shrinks as the view scale grows; a
    // scale of 72 would give the same 6 / 72 as without a view.
    EXPECT_DOUBLE_EQ(p.getHandleSize(), 6.0 / scale);
}

TEST(PathPointHits, PointAndRectangleTestsAndNearestPoint)
{
    APathPoint p(AFPoint(1, 1), EPT_LINE, AFPoint(5, 5), AFPoint(-5, -5));
    struct Case {
        AFPoint at;
        int hit;
    };
    // With a tolerance of 0.1 the first position is off by 0.05 on both axes and hits. In doubles
    // 1.1 - 1 comes out slightly above 0.1, so the second misses. The last, (6, 6), is the
    // absolute place of handle 1, which must not count as a hit.
    const Case points[] = {{{1.05, 0.95}, 1}, {{1.1, 1}, 0}, {{1, 0.85}, 0}, {{6, 6}, 0}};
    for (const Case& c : points) {
        EXPECT_EQ(p.hitTest(c.at, 0, 0.1), c.hit) << c.at.x << "," << c.at.y;
        // Starts away from the point, so finding (1, 1) after a hit means the calls wrote it.
        AFPoint out(9, 9);
        EXPECT_EQ(p.getNearestPoint(c.at, 0.1, out), c.hit);
        EXPECT_EQ(p.getNearestControlPoint(c.at, 0.1, out), c.hit) << "control points are never answered";
        if (c.hit) {
            EXPECT_EQ(out, AFPoint(1, 1));
        }
    }
    EXPECT_EQ(p.hitTest(AFRect(1, 1, 2, 2), 0, 0), 1) << "low edges inclusive";
    EXPECT_EQ(p.hitTest(AFRect(0, 0, 1, 1), 0, 0), 0) << "high edges exclusive";
    // The tolerance widens the rectangle: its high edge moves to 1.01, which takes in the point at
    // 1.
    EXPECT_EQ(p.hitTest(AFRect(0, 0, 1, 1), 0, 0.01), 1);
    EXPECT_EQ(p.convertToPath(), nullptr);
}

TEST(PathPointDraw, HandlesByModeTypeOrderAndLock)
{
    struct Recorder {
        // The device is built from the addresses of the two members above it, so they have to be
        // declared first. Each draw gets its own recorder, so the calls of different draws don't
        // mix.
        CRecordingDC dc{100, 100};
        AScreenInfo info;
        ADevice device{&dc, &info};
    };
    AEditPath path;
    // The order matters: the point at index 0 starts the path and so draws the start marker
    // besides its own handle.
    path.appendPoint(new APathPoint(AFPoint(10, 10), EPT_LINE));
    path.appendPoint(new APathPoint(AFPoint(20, 20), EPT_CORNER));
    ADrawInfo edit(ADrawInfo::kModePointEdit, nullptr, 0);
    ADrawInfo normal(ADrawInfo::kModeNormal, nullptr, 0);
    struct Case {
        int point;
        ADrawInfo* info;
        const char* first; // prefix of the first call
        size_t shapes;     // number of handle shapes
    };
    const Case cases[] = {
        {0, &edit, "Rectangle", 2}, // start marker and square
        {1, &edit, "Ellipse", 1},   // a curve point: circle
        {0, &normal, "Rectangle", 2},
    };
    std::string selectedColours;
    for (const Case& c : cases) {
        Recorder r;
        ASSERT_EQ(path.getPoint(c.point)->draw(&r.device, c.info), 1);
        size_t shapes = 0;
        // Only shape calls are counted, recognised by their prefix; other recorded calls may come
        // before or between them.
        for (const std::string& call : r.dc.calls())
            if (call.rfind("Rectangle", 0) == 0 || call.rfind("Ellipse", 0) == 0)
                ++shapes;
        ASSERT_FALSE(r.dc.calls().empty());
        EXPECT_EQ(shapes, c.shapes) << c.point;
        std::string firstShape;
        for (const std::string& call : r.dc.calls())
            if (call.rfind("Rectangle", 0) == 0 || call.rfind("Ellipse", 0) == 0) {
                firstShape = call;
                break;
            }
        EXPECT_EQ(firstShape.rfind(c.first, 0), 0u) << firstShape;
    }
    // Reference drawing for the lock check at the end, so it has to be made while the point is
    // still unlocked and no redraw area is set.
    Recorder a;
    path.getPoint(1)->draw(&a.device, &edit);
    // Outside the area to redraw nothing is drawn.
    AFRect area(50, 50, 60, 60);
    edit.setInvalidRect(&area);
    Recorder outside;
    // Skipping the point at (20, 20) still counts as success: draw() returns 1 without recording a
    // call.
    EXPECT_EQ(path.getPoint(1)->draw(&outside.device, &edit), 1);
    EXPECT_TRUE(outside.dc.calls().empty());
    // Without this reset the locked point would be skipped as well, and its empty recording would
    // differ from the reference without any icon being drawn.
    edit.setInvalidRect(nullptr);
    // A locked point draws its icon instead of a handle.
    path.getPoint(1)->lock();
    Recorder locked;
    path.getPoint(1)->draw(&locked.device, &edit);
    EXPECT_NE(locked.dc.calls(), a.dc.calls());
}

TEST(PathPointStorage, RoundTripAndMissingHandles)
{
    // The handles are collinear and opposite with different lengths (cross product 1 - 1 = 0), so
    // they agree with the stored smooth type.
    APathPoint p(AFPoint(1.5, -2), EPT_SMOOTH, AFPoint(-1, 0.5), AFPoint(2, -1));
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(&p)));
    auto* loaded = dynamic_cast<APathPoint*>(back.get());
    ASSERT_TRUE(loaded);
    expectGeometry(geometryOf(*loaded), geometryOf(p), "round trip");
    // The loaded point must not claim a valid bounding box; it has to be computed again.
    EXPECT_EQ(loaded->getObjectFlags(OF_BBOX_VALID), 0u);

    // A block with the object part, type and location only: the handles lie on the anchor.
    struct Partial : APathPoint {
        int vextoSerialize(AArchive& ar) override
        {
            ar.TagStart();
            // Calls the AObject version directly, because the one in APathPoint would write its
            // own complete block.
            AObject::vextoSerialize(ar.Tag(4));
            ar.Tag(1) << uint8_t(3);
            ar.Tag(3) << 4.0 << 5.0;
            ar.TagEnd();
            return 1;
        }
        // Keeps the class name of the base, so the block is read back as an ordinary APathPoint.
        const AString& getClassName() const override { return APathPoint::getClassName(); }
    } partial;
    std::unique_ptr<ARoot> p2(loadBytes(storeBytes(&partial)));
    auto* noHandles = dynamic_cast<APathPoint*>(p2.get());
    ASSERT_TRUE(noHandles);
    // The type byte 3 comes back as symmetric although both handles are zero. Loading therefore
    // keeps the stored type; syncPointType() would have made this a corner.
    expectGeometry(geometryOf(*noHandles), {{4, 5}, {0, 0}, {0, 0}, EPT_SYMMETRIC}, "without tag 2");
}
