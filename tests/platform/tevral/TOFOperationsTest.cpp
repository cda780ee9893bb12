/*
 * Checks boolean, stroke and collection operations on small shapes whose areas, lengths and counts
 * can be worked out by hand. The operation tests mostly follow one path: heap-allocated objects go
 * in through appendObj, doAction swaps that content for the result and returns 1, and the result
 * is read back from the same object. A container owns what it has accepted, so deletes appear only
 * for a refused entry and for objects taken out again. Return values, kinds and counts are
 * asserted before the typed accessors run, because those accessors rely on them.
 */
#include "TevralTestShapes.h"
#include "tevral/TOF_ROOT.h"
#include "tevral/TOF_Stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace tevraltest;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The four-arc circle lies up to 2.7e-4 of its radius outside the true circle.
constexpr double kCircleSlack = 2.8e-4;

// Distance of p from the circle's outline.
double offCircle(const AFPoint& p, double cx, double cy, double r)
{
    // The distance is unsigned, so a point inside the outline counts the same as one outside it.
    return std::fabs(std::hypot(p.x - cx, p.y - cy) - r);
}

// Area shared by two circles of equal radius r whose centres lie d apart, as two circular
// segments. It needs 0 <= d <= 2r, or acos and sqrt leave their domain. For r = 1, d = 1 it gives
// 2.0944 - 0.8660 = 1.2284.
double lensArea(double r, double d)
{
    return 2 * r * r * std::acos(d / (2 * r)) - d / 2 * std::sqrt(4 * r * r - d * d);
}

// Builds an operation holding one HTO_PATH entry per given path, in list order.
template <class Op> std::unique_ptr<Op> opWith(std::initializer_list<HTOPath> paths)
{
    auto op = std::make_unique<Op>();
    // List elements are const temporaries that die with the call, so the operation is given a heap
    // copy it can own.
    for (const HTOPath& p : paths)
        op->appendObj(HTO_PATH, new HTOPath(p), 0);
    return op;
}
} // namespace

TEST(TOFBoolean, WeldOfOverlappingCirclesIsTheUnionAsFewCurves)
{
    auto op = opWith<TOF_CombineWeld>({circle(0, 0, 1), circle(1, 0, 1)});
    ASSERT_EQ(op->doAction(nullptr), 1);
    ASSERT_EQ(op->getObjType(), HTO_COMPOUND);
    ASSERT_EQ(op->getCount(), 1);
    const HTOCompound* c = op->compoundAt(0);
    ASSERT_EQ(c->getNumPaths(), 1);
    EXPECT_TRUE(c->getHTOPath(0)->isClosed());
    // Union area is both discs minus the lens counted twice: 6.2832 - 1.2284 = 5.0548.
    EXPECT_NEAR(netArea(*op), 2 * kPi - lensArea(1, 1), 0.01);
    // Every point of the result lies on one of the circles, outside the other.
    double worst = 0;
    sampleOutline(*op, 16, [&](const AFPoint& p) {
        // The nearer circle counts for each sample and the worst sample is kept. The lens outline
        // would pass this test too; it is the area check above that tells the union from it.
        worst = std::max(worst, std::min(offCircle(p, 0, 0, 1), offCircle(p, 1, 0, 1)));
    });
    // The slack is added because the input arcs themselves stray that far from the true circle.
    EXPECT_LT(worst, 0.001 + kCircleSlack);
    // Each circle has four arcs, so the input has 8 segments and the limit is 16.
    EXPECT_LE(segmentCount(*op), 2 * 8) << "compact: at most twice the input's segments";
}

TEST(TOFBoolean, CommonAreaOfCirclesAndSquares)
{
    auto lens = opWith<TOF_CombineCommon>({circle(0, 0, 1), circle(1, 0, 1)});
    ASSERT_EQ(lens->doAction(nullptr), 1);
    EXPECT_NEAR(netArea(*lens), lensArea(1, 1), 0.005);
    double worst = 0;
    sampleOutline(*lens, 16, [&](const AFPoint& p) {
        worst = std::max(worst, std::min(offCircle(p, 0, 0, 1), offCircle(p, 1, 0, 1)));
    });
    EXPECT_LT(worst, 0.001 + kCircleSlack);
    EXPECT_LE(segmentCount(*lens), 8);

    auto squares = opWith<TOF_CombineCommon>({square(0, 0, 2), square(1, 1, 2)});
    ASSERT_EQ(squares->doAction(nullptr), 1);
    // The squares span 0..2 and 1..3 on both axes and share the unit square 1..2.
    EXPECT_NEAR(netArea(*squares), 1.0, 1e-6);
    EXPECT_EQ(segmentCount(*squares), 4) << "straight edges come back as four lines";

    auto weld = opWith<TOF_CombineWeld>({square(0, 0, 2), square(1, 1, 2)});
    ASSERT_EQ(weld->doAction(nullptr), 1);
    // 4 + 4 - 1 = 7. The outline has eight corners: three from each square and the two points
    // where the edges cross.
    EXPECT_NEAR(netArea(*weld), 7.0, 1e-6);
    EXPECT_EQ(segmentCount(*weld), 8);

    // Disjoint operands return 0, and both squares must still be in the operation afterwards.
    auto apart = opWith<TOF_CombineCommon>({square(0, 0, 1), square(5, 5, 1)});
    EXPECT_EQ(apart->doAction(nullptr), 0) << "no common area: an empty result, not a failure";
    EXPECT_EQ(apart->getCount(), 2) << "and the content stays";
}

TEST(TOFBoolean, RingHolesRemovedAndCompoundsLegitimized)
{
    auto* ring = new HTOCompound();
    ring->appendHTOPath(new HTOPath(circle(0, 0, 2)));
    ring->appendHTOPath(new HTOPath(circle(0, 0, 1)));
    auto* square2 = new HTOCompound();
    square2->appendHTOPath(new HTOPath(square(10, 0, 4)));
    square2->appendHTOPath(new HTOPath(square(11, 1, 2)));

    TOF_RmHoles rm;
    // A copy goes in here because ring itself is handed to the legitimize operation further down.
    rm.appendObj(HTO_COMPOUND, new HTOCompound(*ring), 0);
    rm.appendObj(HTO_COMPOUND, square2, 0);
    ASSERT_EQ(rm.doAction(nullptr), 1);
    ASSERT_EQ(rm.getCount(), 2);
    // With the hole gone one contour is left, so the entries change from compounds to plain paths.
    EXPECT_EQ(rm.getObjType(), HTO_PATH);
    // The full disc of radius 2 has area 4 pi; a hole left in place would give 3 pi.
    EXPECT_NEAR(rm.pathAt(0)->getArea(), kPi * 4, 0.02);
    EXPECT_NEAR(rm.pathAt(1)->getArea(), 16, 1e-6);

    // A ring with both contours turning the same way is an outline and a hole after the clean-up.
    TOF_LegitimizeCompound legit;
    legit.appendObj(HTO_COMPOUND, ring, 0);
    ASSERT_EQ(legit.doAction(nullptr), 1);
    ASSERT_EQ(legit.getObjType(), HTO_COMPOUND);
    const HTOCompound* c = legit.compoundAt(0);
    ASSERT_EQ(c->getNumPaths(), 2);
    // The sign of the area shows the direction of a contour: the outline comes first and positive,
    // the hole second and negative, so the net area is 4 pi - pi.
    EXPECT_GT(c->getHTOPath(0)->getArea(), 0);
    EXPECT_LT(c->getHTOPath(1)->getArea(), 0);
    EXPECT_NEAR(netArea(legit), kPi * 3, 0.02);

    // Welding a ring with a disc in its hole fills the hole.
    TOF_CombineWeld weld;
    auto* ring2 = new HTOCompound();
    ring2->appendHTOPath(new HTOPath(circle(0, 0, 2)));
    ring2->appendHTOPath(new HTOPath(circle(0, 0, 1)));
    weld.appendObj(HTO_COMPOUND, ring2, 0);
    // Radius 1.5 covers the hole of radius 1 and overlaps the ring's body, so the union is the
    // whole disc of radius 2.
    weld.appendObj(HTO_PATH, new HTOPath(circle(0, 0, 1.5)), 0);
    ASSERT_EQ(weld.doAction(nullptr), 1);
    EXPECT_NEAR(netArea(weld), kPi * 4, 0.02);
}

TEST(TOFStroke, OutlineOfASquareForEachJoin)
{
    const double s = 2, w = 0.2, d = w / 2;
    // One join code with the exact area of the stroked square. The inner outline is a sharp square
    // of side s - w in every case; only the outer corners differ.
    struct Case {
        const char* name;
        int join;
        double area;
    };
    // With s = 2 and w = 0.2 the areas are 1.6 for miter (4.84 - 3.24), about 1.5914 for round and
    // 1.58 for bevel.
    const Case cases[] = {
        {"miter", 1, 4 * s * w},
        {"round", 2, (s + w) * (s + w) - (4 - kPi) * d * d - (s - w) * (s - w)},
        // The bevel cuts each outer corner along the line between the two edge offsets.
        {"bevel", 0, (s + w) * (s + w) - 4 * d * d / 2 - (s - w) * (s - w)},
        {"other codes bevel", 5, (s + w) * (s + w) - 4 * d * d / 2 - (s - w) * (s - w)},
    };
    for (const Case& k : cases) {
        TOF_Stroke st;
        st.appendObj(HTO_PATH, new HTOPath(square(0, 0, s)), 0);
        ASSERT_EQ(st.doAction(w, k.join, 0, 4.0, nullptr, 0.001), 1) << k.name;
        // The tolerance must stay below 0.0086, the gap between miter and round, or the check
        // could no longer tell those joins apart.
        EXPECT_NEAR(netArea(st), k.area, 2e-3) << k.name;
        ASSERT_EQ(st.getObjType(), HTO_COMPOUND);
        EXPECT_EQ(st.compoundAt(0)->getNumPaths(), 2) << k.name << ": outside and inside outline";
    }
}

TEST(TOFStroke, OutlineOfALineForEachCap)
{
    const double L = 2, w = 0.2, d = w / 2;
    // One cap code with the exact area of the stroked line: 0.4 for butt, about 0.4314 for round
    // (two half discs of radius d) and 0.44 for square (d added at each end).
    struct Case {
        const char* name;
        int cap;
        double area;
    };
    const Case cases[] = {
        {"butt", 0, L * w},
        {"round", 1, L * w + kPi * d * d},
        {"square", 2, (L + w) * w},
    };
    for (const Case& k : cases) {
        TOF_Stroke st;
        // The path is left open so that it has two ends to cap. A single segment has no corner, so
        // the join code does not affect the area.
        st.appendObj(HTO_PATH, new HTOPath(polygon({{0, 0}, {L, 0}}, false)), 0);
        ASSERT_EQ(st.doAction(w, 1, k.cap, 4.0, nullptr, 0.001), 1) << k.name;
        EXPECT_NEAR(netArea(st), k.area, 1e-3) << k.name;
    }
}

TEST(TOFStroke, DashedLinePiecesAndWeldedDashes)
{
    // The two nodes form a ring, so the pattern repeats along the path. The gap is built first so
    // the dash can point to it, then linked back. Both live on the stack and must outlast the
    // calls that use them.
    penPattern gap{0, 1.0, nullptr};
    penPattern dash{1, 2.0, &gap};
    gap.next = &dash;
    const HTOPath line = polygon({{0, 0}, {10, 0}}, false);

    TOF_Stroke centre;
    centre.appendObj(HTO_PATH, new HTOPath(line), 0);
    // A negative width yields open pieces of the centre line instead of outlines. The last
    // argument then scales the pattern: at 1.0, dashes of 2 and gaps of 1.
    ASSERT_EQ(centre.doAction(-1.0, 0, 0, 0.0, &dash, 1.0), 1);
    const double starts[] = {0, 3, 6, 9};
    // The period is 3, so the fourth dash starts at 9 and is cut to 1 by the end of the line.
    const double lengths[] = {2, 2, 2, 1};
    ASSERT_EQ(centre.getCount(), 4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(centre.getKind(i), HTO_PATH);
        EXPECT_NEAR(centre.pathAt(i)->getStartPoint().x, starts[i], 1e-9);
        EXPECT_NEAR(centre.pathAt(i)->getApprTotalLength(), lengths[i], 1e-9);
        EXPECT_FALSE(centre.pathAt(i)->isClosed());
    }

    // Dashes along a circle keep their curves and their lengths.
    TOF_Stroke arc;
    arc.appendObj(HTO_PATH, new HTOPath(circle(0, 0, 1)), 0);
    ASSERT_EQ(arc.doAction(-1.0, 0, 0, 0.0, &dash, 0.1), 1);
    double drawn = 0;
    for (int i = 0; i < arc.getCount(); ++i)
        drawn += arc.pathAt(i)->getApprTotalLength();
    const double total = circle(0, 0, 1).getApprTotalLength();
    // A scale of 0.1 gives dashes of 0.2 in a period of 0.3. A length of about 6.28 holds 20 full
    // periods (4.0 drawn) and leaves about 0.28, enough for one more whole dash: 4.2 in all.
    const double full = std::floor(total / 0.3);
    EXPECT_NEAR(drawn, full * 0.2 + std::min(0.2, total - full * 0.3), 1e-6);

    // A wide dashed pen: one outline per dash, or one welded shape.
    TOF_Stroke wide;
    wide.appendObj(HTO_PATH, new HTOPath(line), 0);
    ASSERT_EQ(wide.doAction(0.5, 1, 0, 4.0, &dash, 0.001), 1);
    // Dashes start every 1.5, at 0, 1.5 and so on up to 9, and the seventh ends exactly at 10.
    EXPECT_EQ(wide.getCount(), 7); // dashes of 1.0 and gaps of 0.5 (units of the width) along 10
    TOF_Stroke welded;
    welded.appendObj(HTO_PATH, new HTOPath(line), 0);
    ASSERT_EQ(welded.doWeldStrokeAction(0.5, 1, 2, 4.0, &dash, 0.001), 1);
    ASSERT_EQ(welded.getCount(), 1);
    // Square caps of 0.25 close the 0.5 gaps: one bar from -0.25 to 10.25.
    EXPECT_EQ(welded.compoundAt(0)->getNumPaths(), 1);
    EXPECT_NEAR(netArea(welded), 10.5 * 0.5, 1e-3);

    // A pattern of zero-length gaps does not dash; absurdly many pieces are not made.
    penPattern tiny{1, 1e-12, nullptr};
    penPattern tinyGap{0, 1e-12, &tiny};
    tiny.next = &tinyGap;
    TOF_Stroke many;
    many.appendObj(HTO_PATH, new HTOPath(line), 0);
    // A period of 2e-12 on a length of 10 would ask for about 5e12 dashes. The call still returns
    // 1, with a single entry.
    ASSERT_EQ(many.doAction(-1.0, 0, 0, 0.0, &tiny, 1.0), 1);
    EXPECT_EQ(many.getCount(), 1);
}

TEST(TOFCollections, OwnershipAndHandOver)
{
    TOF_CombineWeld op;
    EXPECT_EQ(op.getObjType(), HTO_NONE);
    EXPECT_LT(op.appendObj(HTO_PATH, nullptr, 0), 0);
    int junk = 0;
    // 7 is not an accepted kind. The refusal matters because junk is on the stack and must not
    // become owned by op.
    EXPECT_LT(op.appendObj(7, &junk, 0), 0);
    // An operation without content returns 0.
    EXPECT_EQ(op.doAction(nullptr), 0);
    HTOCompound* c = TOF_ROOT::makeHTOCompound();
    HTOGroup* refused = TOF_ROOT::makeHTOGroup();
    EXPECT_LT(c->appendObj(HTO_GROUP, refused, 0), 0) << "only paths enter a compound";
    delete refused; // a refused entry stays the caller's
    c->appendHTOPath(new HTOPath(square(0, 0, 1)));
    HTOGroup* g = TOF_ROOT::makeHTOGroup();
    // Ownership moves up step by step: the path belongs to c, c to g and g to op, so none of them
    // is deleted here.
    g->appendObj(HTO_COMPOUND, c, 0);
    op.appendObj(HTO_GROUP, g, 0);
    op.appendObj(HTO_PATH, new HTOPath(square(0.5, 0, 1)), 0);
    // g belongs to op by now, so it is copied before doAction replaces op's content.
    const HTOGroup copy(*g);
    EXPECT_EQ(copy.getCount(), 1);
    ASSERT_EQ(op.doAction(nullptr), 1);
    // Squares spanning 0..1 and 0.5..1.5 in x, both of height 1, unite to 1.5.
    EXPECT_NEAR(netArea(op), 1.5, 1e-6);
    int kind = 0;
    // removeObj hands the object to the caller and reports its kind. The kind must be checked
    // before the cast, since the void pointer carries no type.
    void* taken = op.removeObj(&kind);
    ASSERT_EQ(kind, HTO_COMPOUND);
    HTOCompound* result = static_cast<HTOCompound*>(taken);
    HTOPath* first = result->removeHTOPath();
    ASSERT_NE(first, nullptr);
    // The compound is empty after its one path is taken, and a further call returns null. The path
    // and the emptied compound are then deleted separately.
    EXPECT_EQ(result->removeHTOPath(), nullptr);
    delete first;
    delete result;
    EXPECT_EQ(op.removeObj(&kind), nullptr);
    // Removing from an empty operation also resets kind, which still held HTO_COMPOUND from the
    // call before.
    EXPECT_EQ(kind, HTO_NONE);
}

// A root's content gathered into one compound (every path, in order, compounds and groups opened
// up) or into one group (the entries as they stand); the root is left empty either way.
TEST(TOFCollections, MakeHTOCompoundAndGroupGatherARootsContent)
{
    // Each path is a unit square whose left edge lies at x = its number.
    const auto fill = [](HTOCollectable& root, const std::vector<int>& layout) {
        // layout: 1 = a path, 2 = a compound of the next two, 3 = a group of a path and a compound
        // of one path.
        int next = 0;
        // Numbers are given out in depth-first order. For path, group, compound, path they are 0,
        // then 1 and 2, then 3 and 4, then 5, and 6 is returned as the number of paths.
        for (int kind : layout) {
            if (kind == HTO_PATH) {
                root.appendObj(HTO_PATH, new HTOPath(square(next++, 0, 1)), 0);
            } else if (kind == HTO_COMPOUND) {
                auto* c = TOF_ROOT::makeHTOCompound();
                c->appendHTOPath(new HTOPath(square(next++, 0, 1)));
                c->appendHTOPath(new HTOPath(square(next++, 0, 1)));
                root.appendObj(HTO_COMPOUND, c, 0);
            } else {
                auto* g = TOF_ROOT::makeHTOGroup();
                g->appendObj(HTO_PATH, new HTOPath(square(next++, 0, 1)), 0);
                auto* inner = TOF_ROOT::makeHTOCompound();
                inner->appendHTOPath(new HTOPath(square(next++, 0, 1)));
                g->appendObj(HTO_COMPOUND, inner, 0);
                root.appendObj(HTO_GROUP, g, 0);
            }
        }
        return next;
    };
    // Reads the path numbers back in the order collectPaths yields them, so a lost, doubled or
    // moved path shows up in the list.
    const auto leftEdges = [](const HTOCollectable& c) {
        std::vector<const HTOPath*> paths;
        c.collectPaths(paths);
        std::vector<int> edges;
        for (const HTOPath* p : paths) {
            AFPoint mn, mx;
            p->getBBox(mn, mx);
            // Rounding rather than truncating keeps an edge at 2.9999999 from being read as 2.
            edges.push_back(static_cast<int>(std::lround(mn.x)));
        }
        return edges;
    };
    const std::vector<std::vector<int>> layouts = {{},
                                                   {HTO_PATH},
                                                   {HTO_COMPOUND},
                                                   {HTO_PATH, HTO_GROUP, HTO_COMPOUND, HTO_PATH},
                                                   {HTO_GROUP, HTO_GROUP}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(::testing::PrintToString(layout));
        std::vector<int> all;
        {
            TOF_CombineWeld root;
            const int paths = fill(root, layout);
            // The expected list 0..paths-1 is also used by the second block, which fills a fresh
            // root with the same layout.
            for (int i = 0; i < paths; ++i)
                all.push_back(i);
            std::unique_ptr<HTOCompound> compound(TOF_ROOT::makeHTOCompound(root));
            // This holds for the empty layout too: the outcome is an empty compound, not null.
            ASSERT_NE(compound, nullptr);
            EXPECT_EQ(root.getCount(), 0) << "the root is drained";
            EXPECT_EQ(compound->getNumPaths(), paths);
            for (int i = 0; i < compound->getCount(); ++i)
                EXPECT_EQ(compound->getKind(i), HTO_PATH);
            EXPECT_EQ(leftEdges(*compound), all);
        }
        {
            TOF_CombineWeld root;
            fill(root, layout);
            // The kinds are noted before the call, because gathering empties the root.
            std::vector<int> kinds;
            for (int i = 0; i < root.getCount(); ++i)
                kinds.push_back(root.getKind(i));
            std::unique_ptr<HTOGroup> group(TOF_ROOT::makeHTOGroup(root));
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(root.getCount(), 0) << "the root is drained";
            std::vector<int> groupKinds;
            for (int i = 0; i < group->getCount(); ++i)
                groupKinds.push_back(group->getKind(i));
            EXPECT_EQ(groupKinds, kinds) << "the entries keep their kinds and order";
            // The edges are read through the nested groups and compounds, so the inner paths are
            // checked as well as the top-level kinds.
            EXPECT_EQ(leftEdges(*group), all);
        }
    }
    // What was gathered still works as an operand: a group of two overlapping squares welds
    // to their union.
    TOF_CombineWeld source;
    source.appendObj(HTO_PATH, new HTOPath(square(0, 0, 1)), 0);
    source.appendObj(HTO_PATH, new HTOPath(square(0.5, 0, 1)), 0);
    TOF_CombineWeld weld;
    // The new group goes straight into weld, which owns it from then on.
    weld.appendObj(HTO_GROUP, TOF_ROOT::makeHTOGroup(source), 0);
    ASSERT_EQ(weld.doAction(nullptr), 1);
    EXPECT_NEAR(netArea(weld), 1.5, 1e-6);
}
