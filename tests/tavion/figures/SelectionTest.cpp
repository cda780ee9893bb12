// The selection: membership in two orders, picking by point and rectangle across layers, sorting
// into drawing order, edits through the selection as one undo step, and its stored block.
#include "PathHost.h"
#include "gdi/CRecordingDC.h"
#include "selection_block/SelectionBlockPage.h"
#include "tavion/app/AAlgoProgressBar.h"
#include "tavion/app/AOleObject.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AResult.h"
#include "tavion/model/ASelection.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Exercises a view's selection on small named squares, from membership and picking through edits
// to its stored form. The fixture's helpers place squares in layers and print the selection as a
// string of names, so that an expected order reads as "a b c". The tests here work on the one
// selection the view owns, so those that loop over cases reset it between rounds. Edits run inside
// a page transaction, which the undo history then counts as a step. Further suites cover the
// progress bar, the committed seeds of the stored block and the index of members.
class Selection : public PathHost
{
  protected:
    // A unit square at (x, y), named, in the layer.
    APath* box(ALayer* into, double x, double y, const char* name)
    {
        // A null second argument to insertChild puts the square in front of those already in the
        // layer: boxes made as a, b, c are sorted as "a b c".
        APath* p = unitSquare();
        p->move(x, y);
        p->setName(AString(name));
        // The fill has to be an ASolidBrush, because the fill test casts getBrush() to that type
        // without a check.
        p->setBrush(new ASolidBrush(AColor(200, 0, 0), "fill"));
        into->insertChild(p, nullptr, 0);
        return p;
    }
    // The names in drawing order (or pick order).
    static std::string names(const ASelection& s, bool pickOrder = false)
    {
        std::string out;
        // Positions in both orders count from 1 to getCount(). A position without an object prints
        // "?", so a hole shows up in the comparison instead of crashing it.
        for (long i = 1; i <= s.getCount(); ++i) {
            AObject* o = pickOrder ? s.getSelectedChildByOrder(i) : s.getSelectedChild(i);
            out += (out.empty() ? "" : " ") + std::string(o ? o->getName().c_str() : "?");
        }
        return out;
    }
    ALayerItem* itemWith(unsigned properties, int on)
    {
        // The item enters the document's reference table before a layer uses it. With LP_EDITABLE
        // and 0 it makes a layer that cannot be edited, which the tests call frozen.
        auto* item = new ALayerItem(AString("L"), nullptr);
        doc->getReferenceManager()->getTableFor(item, 1)->addItem(item, 1, nullptr);
        item->setGuardBits(0xFFFFFFFFu, 1);
        item->setLayerProperties(properties, on);
        return item;
    }
};

TEST_F(Selection, MembershipKeepsDrawingAndPickOrder)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    APath* c = box(layer, 4, 0, "c");
    ASelection* s = view->getSelection();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getDatabase(), page);
    // Added as c, a, b so that the pick order differs from the drawing order a, b, c.
    EXPECT_EQ(s->addSelection(c, 0, 0), 1);
    EXPECT_EQ(s->addSelection(a, 0, 0), 1);
    EXPECT_EQ(s->addSelection(b, 0, 0), 1);
    EXPECT_EQ(s->addSelection(a, 0, 0), 0) << "already selected, no toggle";
    EXPECT_EQ(s->getCount(), 3);
    // Sorting rearranges the drawing order alone; the pick order still reads "c a b".
    s->sortSelection(0);
    EXPECT_EQ(names(*s), "a b c");
    EXPECT_EQ(names(*s, true), "c a b");
    EXPECT_EQ(s->getCommonParent(), layer);
    EXPECT_TRUE(s->isObjectSelected(b));
    // The second argument limits the search to the first positions of the drawing order: c is
    // third, so a limit of 2 misses it.
    EXPECT_FALSE(s->isObjectSelected(c, 2)) << "only the first two";
    // Toggling a member off returns 0, the same as adding a member again without toggle. The
    // return value cannot tell the two apart; the names can.
    EXPECT_EQ(s->addSelection(a, 1, 1), 0) << "toggled off";
    EXPECT_EQ(names(*s), "b c");
    EXPECT_EQ(s->removeSelection(a), 0);
    EXPECT_EQ(s->findFirst(0u), nullptr);
    // 6 is binary 110 and its lowest set bit is 2. b is given that bit, while c loses both 2 and
    // 4, so b has to be the answer.
    b->setObjectCaps(0x2, 1);
    c->setObjectCaps(0x4, 0);
    c->setObjectCaps(0x2, 0);
    EXPECT_EQ(s->findFirst(6u), b) << "only the lowest bit, 2, counts";
    EXPECT_EQ(s->isHomogeneous(), 1);
    // Moving the view to the master page empties the selection without a broadcast.
    view->setCurDatabase(doc->getMasterDatabase());
    EXPECT_EQ(s->getCount(), 0);
    EXPECT_EQ(s->getDatabase(), doc->getMasterDatabase());
}

TEST_F(Selection, PickingAcrossLayers)
{
    APath* a = box(layer, 0, 0, "a");
    // Three reasons to be passed over stand side by side: a hidden object, a locked object, and an
    // object in a layer that cannot be edited.
    APath* hidden = box(layer, 2, 0, "hidden");
    hidden->setObjectFlags(OF_HIDDEN, 1);
    APath* locked = box(layer, 4, 0, "locked");
    locked->lock();
    ALayer* second = addLayer(); // in front of the first
    APath* top = box(second, 0, 0, "top");
    APath* d = box(second, 6, 0, "d");
    ALayer* frozen = addLayer();
    frozen->setLayerItem(itemWith(ALayerItem::LP_EDITABLE, 0));
    box(frozen, 0, 0, "frozen");
    (void)a;
    (void)top;
    (void)d;

    struct Case {
        const char* name;
        bool byPoint;
        AFPoint point;
        AFRect rect;
        const char* expected;
    };
    // In the second row the rectangle starts at x = 3, so a and top (0 to 1) are not enclosed;
    // locked (4 to 5) is inside but passed over, leaving d. The point (0.5, 0.5) lies in a, top
    // and frozen; the frontmost of them is in the frozen layer, so top answers.
    const Case cases[] = {
        {"rectangle: every hit in drawing order", false, {}, AFRect(-1, -1, 10, 2), "a top d"},
        {"rectangle: part of the drawing", false, {}, AFRect(3, -1, 10, 2), "d"},
        {"point: the topmost of the editable layers", true, AFPoint(0.5, 0.5), AFRect(), "top"},
        {"point on a hidden object", true, AFPoint(2.5, 0.5), AFRect(), ""},
        {"point on nothing", true, AFPoint(20, 20), AFRect(), ""},
    };
    for (const Case& c : cases) {
        ASelection* s = view->getSelection();
        // The selection belongs to the view and would carry one case's objects into the next.
        s->resetSelection(0);
        if (c.byPoint)
            s->selectObject(c.point, HT_INTERIOR | HT_EDGE, 0, 0.0, nullptr, 1);
        else
            s->selectObject(c.rect, HT_ENCLOSE, 0, 0.0, nullptr, 1);
        EXPECT_EQ(names(*s), c.expected) << c.name;
    }
    // By class name: hidden objects are skipped, locked ones taken.
    ASelection* s = view->getSelection();
    s->resetSelection(0);
    s->selectObject(AFRect(-1, -1, 10, 2), AString("APath"), HT_ENCLOSE, 0, 0.0, nullptr, 1);
    EXPECT_EQ(names(*s), "a locked top d");
    s->resetSelection(0);
    // The rectangle is the same, but no group exists on the page, so the empty result shows that
    // the class name really filters.
    s->selectObject(AFRect(-1, -1, 10, 2), AString("AGroup"), HT_ENCLOSE, 0, 0.0, nullptr, 1);
    EXPECT_EQ(names(*s), "");
}

TEST_F(Selection, SortingDropsObjectsWhoseOwnerIsSelected)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    APath* c = box(layer, 4, 0, "c");
    auto* group = new AGroup();
    group->setName(AString("g"));
    AObList members;
    members.AddTail(b);
    members.AddTail(c);
    // makeGroup takes b and c out of the layer and makes the group their owner, so c can
    // afterwards be selected both by itself and through g.
    ASSERT_EQ(layer->makeGroup(&members, group), 1);
    ALayer* second = addLayer();
    APath* d = box(second, 6, 0, "d");
    ASelection* s = view->getSelection();
    s->addSelection(d, 0, 0);
    // The member is added before its group, so nothing can refuse it at this point; the sort has
    // to find that its owner is selected as well.
    s->addSelection(c, 0, 0);
    s->addSelection(group, 0, 0);
    s->addSelection(a, 0, 0);
    s->sortSelection(0);
    // Four objects went in and three remain: c is covered by g, and d comes last because its layer
    // lies in front.
    EXPECT_EQ(names(*s), "a g d");
    EXPECT_FALSE(s->isObjectSelected(c));
    EXPECT_EQ(s->getCommonParent(), second) << "the owner of the last object";
}

// Leaves: a parent counts what it holds, at any depth, never itself; an object that keeps its
// generated result counts the objects of that result (a compound among them its sub-paths).
// A pick by rectangle into an empty selection takes a layer's children without looking each up;
// every question about members after it (and a pick added to a selection) must still see them.
TEST_F(Selection, MembersOfAPickAreKnownToEveryLaterQuestion)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    APath* c = box(layer, 4, 0, "c");
    // Lies inside the rectangle but is locked, which is why the pick below reports 4 objects and
    // not 5.
    box(layer, 6, 0, "locked")->lock();
    ALayer* second = addLayer();
    APath* d = box(second, 0, 3, "d");
    ALayer* frozen = addLayer();
    frozen->setLayerItem(itemWith(ALayerItem::LP_EDITABLE, 0));
    // The pick leaves this one out because of its layer, but addSelection still accepts it
    // directly, as one of the rows shows.
    APath* f = box(frozen, 8, 0, "frozen");
    const AFRect all(-1, -1, 20, 20);

    struct Case {
        const char* name;
        std::function<void(ASelection&)> after;
        const char* drawing;
        const char* picked;
    };
    // Each row asks one question right after the pick. For the toggling pick the rectangle ends at
    // x = 3 and y = 2: it encloses a (0 to 1) and b (2 to 3) and turns them off, while c (4 to 5)
    // and d (y from 3 to 4) stay.
    const Case cases[] = {
        {"the pick alone", [](ASelection&) {}, "a b c d", "a b c d"},
        {"a member added again", [&](ASelection& s) { EXPECT_EQ(s.addSelection(b, 0, 0), 0); }, "a b c d",
         "a b c d"},
        {"a member toggled off", [&](ASelection& s) { EXPECT_EQ(s.addSelection(b, 1, 1), 0); }, "a c d",
         "a c d"},
        {"a member removed", [&](ASelection& s) { EXPECT_EQ(s.removeSelection(c), 1); }, "a b d", "a b d"},
        {"an object outside added", [&](ASelection& s) { EXPECT_EQ(s.addSelection(f, 0, 0), 1); },
         "a b c d frozen", "a b c d frozen"},
        {"the pick again with toggle",
         [&](ASelection& s) { s.selectObject(AFRect(-1, -1, 3, 2), HT_ENCLOSE, 1, 0.0, nullptr, 1); }, "c d",
         "c d"},
        {"the pick again without toggle",
         [&](ASelection& s) { s.selectObject(all, HT_ENCLOSE, 0, 0.0, nullptr, 1); }, "a b c d", "a b c d"},
    };
    for (const Case& k : cases) {
        ASelection* s = view->getSelection();
        // The pick must start from an empty selection, since that is the case in which children
        // are taken without looking each one up.
        s->resetSelection(0);
        EXPECT_EQ(s->selectObject(all, HT_ENCLOSE, 0, 0.0, nullptr, 1), 4) << k.name;
        k.after(*s);
        EXPECT_EQ(names(*s), k.drawing) << k.name;
        EXPECT_EQ(names(*s, true), k.picked) << k.name;
        // Ties the lookup to the position: the member at i must be found with limit i and not with
        // i - 1. For b at position 2, that means found within two and not within one. An index
        // left stale by a removal would fail here.
        for (long i = 1; i <= s->getCount(); ++i) {
            EXPECT_TRUE(s->isObjectSelected(s->getSelectedChild(i))) << k.name << ", member " << i;
            EXPECT_TRUE(s->isObjectSelected(s->getSelectedChild(i), i)) << k.name << ", member " << i;
            if (i > 1) {
                EXPECT_FALSE(s->isObjectSelected(s->getSelectedChild(i), i - 1))
                    << k.name << ", member " << i;
            }
        }
        // f may count as selected only in the row that added it; std::string::npos stands for a
        // row whose names lack "frozen".
        EXPECT_EQ(s->isObjectSelected(f), std::string(k.drawing).find("frozen") != std::string::npos)
            << k.name;
    }
    (void)a;
    (void)d;
}

// Transforms pass over locked objects and the objects of layers that cannot be edited, whether
// the objects share an owner or not, through an edit of the selection's own and through a matrix
// transaction.
TEST_F(Selection, TransformsPassOverLockedObjectsAndFrozenLayers)
{
    struct Case {
        const char* name;
        bool matrix;
    };
    // The first round's figures stay in the document. That does no harm, because a round selects
    // only the objects it made and has a frozen layer of its own.
    for (const Case& k : {Case{"an edit of its own", false}, Case{"a matrix transaction", true}}) {
        ALayer* frozen = addLayer();
        APath* free1 = box(layer, 0, 0, "free1");
        APath* locked = box(layer, 2, 0, "locked");
        locked->lock();
        APath* free2 = box(layer, 4, 0, "free2");
        APath* cold1 = box(frozen, 0, 3, "cold1");
        APath* cold2 = box(frozen, 2, 3, "cold2");
        APath* grouped = box(layer, 6, 0, "grouped");
        auto* group = new AGroup();
        AObList members;
        members.AddTail(grouped);
        ASSERT_EQ(layer->makeGroup(&members, group), 1);
        APath* coldGrouped = box(frozen, 4, 3, "coldGrouped");
        auto* coldGroup = new AGroup();
        AObList coldMembers;
        coldMembers.AddTail(coldGrouped);
        ASSERT_EQ(frozen->makeGroup(&coldMembers, coldGroup), 1);
        // The layer is frozen last, after its squares and its group have been made in it.
        frozen->setLayerItem(itemWith(ALayerItem::LP_EDITABLE, 0));
        // Owners alternate in the pick order, so that no owner's answer may stand for the next.
        const std::vector<APath*> order = {free1, cold1, locked, grouped, cold2, free2, coldGrouped};
        ASelection* s = view->getSelection();
        s->resetSelection(0);
        for (APath* p : order)
            s->addSelection(p, 0, 0);
        // Boxes are taken for the squares themselves, also for the two inside groups, so a move
        // that reaches a square through its owner is measured as well.
        std::vector<AFRect> before(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i]->getBoundingBox(&before[i]);
        ASSERT_EQ(page->beginTransaction(), 1);
        // The selection's transaction nests inside the page's, so it is ended first.
        if (k.matrix)
            s->beginTransaction(TK_MATRIX);
        // The move reports 1 although four of the seven selected objects are passed over: skipping
        // is not a failure.
        EXPECT_EQ(s->onMove(10, 0), 1) << k.name;
        if (k.matrix)
            s->endTransaction();
        page->endTransaction(k.name);
        for (size_t i = 0; i < order.size(); ++i) {
            AFRect after;
            order[i]->getBoundingBox(&after);
            const std::string name = order[i]->getName().c_str();
            // grouped moves because the layer above its group can be edited; coldGrouped stays
            // because the layer above its group cannot. The answer has to come from the layer, not
            // from the direct owner.
            const bool moves = name == "free1" || name == "free2" || name == "grouped";
            EXPECT_EQ(after.left - before[i].left, moves ? 10.0 : 0.0) << k.name << ": " << name;
        }
        s->resetSelection(0);
    }
}

// An effect is locked by any locked member of its own: a pick by rectangle leaves it out, and a
// move of a selection holding it passes over it, through the selection's own edit and through a
// matrix transaction.
TEST_F(Selection, AnEffectWithALockedMemberIsNeitherPickedNorMoved)
{
    for (const bool matrix : {false, true}) {
        APath* loose = box(layer, 0, 0, "loose");
        AObList members;
        members.AddTail(box(layer, 2, 0, "member"));
        APath* held = box(layer, 4, 0, "held");
        members.AddTail(held);
        AComposite* effect = layer->onMakeComposite(&members);
        ASSERT_NE(effect, nullptr);
        // Locked after the effect has been made, so the effect itself is not locked by a call; it
        // reports locked because of this one member.
        held->lock();
        ASSERT_NE(effect->isLocked(), 0);
        ASelection* s = view->getSelection();
        s->resetSelection(0);
        // The effect lies inside the rectangle too, yet the pick returns 1, for loose alone.
        EXPECT_EQ(s->selectObject(AFRect(-1, -1, 20, 20), HT_ENCLOSE, 0, 0.0, nullptr, 1), 1);
        EXPECT_EQ(names(*s), "loose");
        EXPECT_FALSE(s->isObjectSelected(effect));
        // Added directly, past the filter of the pick, so that the move itself has to pass over
        // the locked effect.
        s->addSelection(effect, 0, 1);
        AFRect effectBefore, looseBefore;
        effect->getBoundingBox(&effectBefore);
        loose->getBoundingBox(&looseBefore);
        ASSERT_EQ(page->beginTransaction(), 1);
        if (matrix)
            s->beginTransaction(TK_MATRIX);
        EXPECT_EQ(s->onMove(10, 0), 1);
        if (matrix)
            s->endTransaction();
        page->endTransaction("move");
        AFRect effectAfter, looseAfter;
        effect->getBoundingBox(&effectAfter);
        loose->getBoundingBox(&looseAfter);
        EXPECT_EQ(effectAfter.left, effectBefore.left) << (matrix ? "matrix" : "own edit");
        EXPECT_EQ(looseAfter.left - looseBefore.left, 10.0) << (matrix ? "matrix" : "own edit");
        s->resetSelection(0);
        // Both are removed so that the second round's pick again finds exactly one object.
        layer->deleteChild(effect, 1);
        layer->deleteChild(loose, 1);
    }
}

TEST_F(Selection, FullObjectCountCountsLeaves)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    APath* c = box(layer, 4, 0, "c");
    APath* d = box(layer, 6, 0, "d");
    AObList inner;
    inner.AddTail(b);
    inner.AddTail(c);
    auto* g = new AGroup();
    ASSERT_EQ(layer->makeGroup(&inner, g), 1);
    AObList outer;
    // h holds g and d, and g holds b and c. Together with a that makes 4 leaves; counting the
    // groups themselves would give 6.
    outer.AddTail(g);
    outer.AddTail(d);
    auto* h = new AGroup();
    ASSERT_EQ(layer->makeGroup(&outer, h), 1);
    ASelection* s = view->getSelection();
    EXPECT_EQ(s->getFullObjectCnt(), 0);
    s->addSelection(a, 0, 0);
    s->addSelection(h, 0, 0);
    EXPECT_EQ(s->getFullObjectCnt(), 4) << "a, and b, c, d inside two levels of groups";
    s->resetSelection(0);

    // Three overlapping squares made one compound: its generated result is one compound whose
    // sub-paths are the pieces of the even-odd outline.
    AObList three;
    // The squares span 10 to 11, 10.5 to 11.5 and 11 to 12. Under the even-odd rule the stretches
    // covered twice drop out, leaving 10 to 10.5 and 11.5 to 12, so the pieces differ in number
    // from the three children.
    for (int i = 0; i < 3; ++i)
        three.AddTail(box(layer, 10 + 0.5 * i, 0, "r"));
    AComposite* compound = layer->onMakeComposite(&three);
    ASSERT_NE(compound, nullptr);
    s->addSelection(compound, 0, 0);
    EXPECT_EQ(s->getFullObjectCnt(), 3) << "without a kept result: its children";
    // This flag decides what is counted: without it the compound's children, with it the objects
    // of its generated result.
    compound->setObjectCaps(OC_KEEP_RESULT, 1);
    AResult* result = compound->getFinalResult(1);
    ASSERT_NE(result, nullptr);
    long expected = 0;
    // Counts the result independently of the selection's code: a parent adds the number of its
    // children, one level deep, any other object adds 1.
    for (POSITION pos = result->GetHeadPosition(); pos;) {
        auto* piece = dynamic_cast<AParent*>(static_cast<AObject*>(result->GetNext(pos)));
        expected += piece ? piece->getChildCount() : 1;
    }
    // If both ways of counting gave 3, the last check would pass no matter which one the selection
    // used.
    ASSERT_NE(expected, 3) << "the result must tell the two counts apart";
    EXPECT_EQ(s->getFullObjectCnt(), expected);
    compound->setObjectCaps(OC_KEEP_RESULT, 0);
}

// The selection answers for its own objects, the topmost first; a layer passes over what the
// active view has selected (a moved object does not snap to itself).
TEST_F(Selection, NearestPointsOfTheSelectionAndOfALayer)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 0.5, 0, "b");
    box(layer, 5, 0, "far");
    ASelection* s = view->getSelection();
    // A starting value far from any figure, so that the failing call is seen to overwrite it with
    // the asked point.
    AFPoint out(9, 9);
    EXPECT_EQ(s->getNearestPoint(AFPoint(1.02, 0.3), 0.1, out), 0);
    EXPECT_EQ(out, AFPoint(1.02, 0.3)) << "nothing found: out is the point";
    s->addSelection(a, 0, 0);
    s->addSelection(b, 0, 0);
    s->sortSelection(0);
    // (1.02, 0.3) lies near a's right edge (x = 1) and nowhere near b's (x = 1.5).
    ASSERT_EQ(s->getNearestPoint(AFPoint(1.02, 0.3), 0.1, out), 1);
    EXPECT_NEAR(out.x, 1.0, 1e-6);
    EXPECT_NEAR(out.y, 0.3, 1e-6);
    // Both have a control point within reach of (1.2, 0.5), a the middle of its right side, b
    // that of its own: b is drawn last and answers first.
    ASSERT_EQ(s->getNearestControlPoint(AFPoint(1.2, 0.5), 0.35, out), 1);
    // a's point is 0.2 away and b's is 0.3, both within the reach of 0.35. The drawing order
    // decides here, not the smaller distance.
    EXPECT_EQ(out, AFPoint(1.5, 0.5)) << "b's, the topmost object's";
    s->removeSelection(b);
    ASSERT_EQ(s->getNearestControlPoint(AFPoint(1.2, 0.5), 0.35, out), 1);
    EXPECT_EQ(out, AFPoint(1, 0.5));
    // Set again because a success has just written to it; the next failure must visibly replace
    // this value.
    out = AFPoint(9, 9);
    EXPECT_EQ(s->getNearestControlPoint(AFPoint(3, 3), 0.1, out), 0);
    EXPECT_EQ(out, AFPoint(3, 3));

    // The layer: with a and b selected, the point near a's edge finds nothing of theirs.
    s->resetSelection(0);
    // The layer finds a's edge while nothing is selected. The same question after both are
    // selected returns 0, so the selection is what makes the difference.
    ASSERT_EQ(layer->getNearestPoint(AFPoint(1.02, 0.3), 0.1, out), 1) << "nothing selected";
    EXPECT_NEAR(out.x, 1.0, 1e-6);
    s->addSelection(a, 0, 0);
    s->addSelection(b, 0, 0);
    EXPECT_EQ(layer->getNearestPoint(AFPoint(1.02, 0.3), 0.1, out), 0) << "selected objects are passed over";
    s->removeSelection(b);
    // Unselected b is asked again; its left edge x = 0.5 is not near, its bottom edge y = 0 is.
    ASSERT_EQ(layer->getNearestPoint(AFPoint(1.02, 0.03), 0.1, out), 1);
    // a is still selected, so its right edge, 0.02 from the point, does not count; b's bottom
    // edge, 0.03 away, answers instead.
    EXPECT_NEAR(out.y, 0.0, 1e-6);
    EXPECT_GT(out.x, 0.5);
}

// An embedded object counts when it is selected itself or lies anywhere inside a selected parent.
TEST_F(Selection, AnyOleObjectIsFoundAtAnyDepth)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    auto* ole = new AOleObject();
    // The embedded object sits directly in the layer first, for the plain case, and is moved into
    // a group further down.
    layer->insertChild(ole, nullptr, 0);
    ASelection* s = view->getSelection();
    EXPECT_EQ(s->isAnyOleObjSelected(), 0);
    s->addSelection(a, 0, 0);
    // A selection that is not empty but holds a plain path must still answer 0.
    EXPECT_EQ(s->isAnyOleObjSelected(), 0);
    s->addSelection(ole, 0, 0);
    EXPECT_EQ(s->isAnyOleObjSelected(), 1);
    s->resetSelection(0);
    AObList inner;
    inner.AddTail(b);
    inner.AddTail(ole);
    auto* g = new AGroup();
    ASSERT_EQ(layer->makeGroup(&inner, g), 1);
    AObList outer;
    outer.AddTail(g);
    auto* h = new AGroup();
    // Now ole lies two levels down, in g inside h, and only h is selected, so the search has to
    // descend through both groups.
    ASSERT_EQ(layer->makeGroup(&outer, h), 1);
    s->addSelection(a, 0, 0);
    EXPECT_EQ(s->isAnyOleObjSelected(), 0);
    s->addSelection(h, 0, 0);
    EXPECT_EQ(s->isAnyOleObjSelected(), 1);
}

TEST_F(Selection, EachEditIsOneUndoStep)
{
    struct Case {
        const char* name;
        std::function<int(ASelection&)> edit;
        std::function<std::string(APath&)> state;
    };
    // The box as text, so that states of different kinds share one type. std::to_string gives six
    // decimals, which is as finely as undo and redo are compared.
    auto where = [](APath& p) {
        AFRect r;
        p.getBoundingBox(&r);
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    // The values have to change the first square, at the origin: the scale by 2 turns 0 to 1 into
    // 0 to 2, and the rotation about its corner carries the box across an axis. The pen row tells
    // only whether a pen exists, so the squares must start without one.
    const Case cases[] = {
        {"move", [](ASelection& s) { return s.onMove(1, 2); }, where},
        {"scale", [](ASelection& s) { return s.onScale(AFPoint(0, 0), 2, 2); }, where},
        {"rotate", [](ASelection& s) { return s.onRotate(AFPoint(0, 0), 90); }, where},
        {"pen",
         [](ASelection& s) {
             APen pen(AColor(0, 0, 255), 0.5);
             return s.onChangePen(&pen, nullptr);
         },
         [](APath& p) { return std::string(p.getPen() ? "pen" : "none"); }},
        {"lock", [](ASelection& s) { return s.onLock(); },
         [](APath& p) { return std::to_string(p.isLocked()); }},
    };
    for (const Case& c : cases) {
        APath* a = placed(unitSquare());
        APath* b = placed(unitSquare());
        b->move(3, 0);
        ASelection* s = view->getSelection();
        s->resetSelection(0);
        s->addSelection(a, 0, 0);
        s->addSelection(b, 0, 1);
        const std::string beforeA = c.state(*a), beforeB = c.state(*b);
        // Counted after the squares are placed and moved, so that preparing them does not add to
        // the difference.
        const int steps = history()->countUndoSteps();
        ASSERT_EQ(page->beginTransaction(), 1);
        EXPECT_EQ(c.edit(*s), 1) << c.name;
        page->endTransaction(c.name);
        // Two objects are changed, but the transaction makes them one step.
        EXPECT_EQ(history()->countUndoSteps(), steps + 1) << c.name;
        const std::string afterA = c.state(*a), afterB = c.state(*b);
        // Without this check an edit that did nothing would pass the undo and redo comparisons.
        EXPECT_NE(afterA, beforeA) << c.name;
        history()->performUndo();
        EXPECT_EQ(c.state(*a), beforeA) << c.name;
        EXPECT_EQ(c.state(*b), beforeB) << c.name;
        history()->performRedo();
        EXPECT_EQ(c.state(*a), afterA) << c.name;
        EXPECT_EQ(c.state(*b), afterB) << c.name;
        s->resetSelection(0);
    }
}

TEST_F(Selection, DuplicateAndDeleteThroughTheSelection)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    ASelection* s = view->getSelection();
    s->addSelection(a, 0, 0);
    s->addSelection(b, 0, 1);
    ASSERT_EQ(page->beginTransaction(), 1);
    EXPECT_EQ(s->onDuplicate(1, 0), 1);
    page->endTransaction("Duplicate");
    EXPECT_EQ(layer->getChildCount(), 4);
    EXPECT_EQ(names(*s), "a b") << "the copies keep their names and are selected";
    // Copies and originals have the same names, so the names alone could not show that the
    // selection moved on to the copies.
    EXPECT_FALSE(s->isObjectSelected(a));
    history()->performUndo();
    EXPECT_EQ(layer->getChildCount(), 2);
    // The copies have just been undone; the selection starts over with the originals.
    s->resetSelection(0);

    // A refused deletion leaves that object selected and reports 0.
    b->lock();
    s->addSelection(a, 0, 0);
    s->addSelection(b, 0, 1);
    ASSERT_EQ(page->beginTransaction(), 1);
    // The result is 0 because b is locked, yet a is deleted all the same: a refusal does not stop
    // the rest, and the single child left below is b.
    EXPECT_EQ(s->onDelete(0), 0);
    page->endTransaction("Delete");
    EXPECT_EQ(layer->getChildCount(), 1);
    EXPECT_EQ(names(*s), "b");
    history()->performUndo();
    EXPECT_EQ(layer->getChildCount(), 2);
}

TEST_F(Selection, FillChangeStartsFromTheGivenSettingForEveryObject)
{
    APath* wire = box(layer, 0, 0, "wire");
    static_cast<ASolidBrush*>(wire->getBrush())->setShowWireFrameOnly(1);
    APath* bare = box(layer, 2, 0, "bare");
    bare->setBrush(nullptr);
    ASelection* s = view->getSelection();
    // wire comes first on purpose: a setting carried over from one object to the next would reach
    // bare and give it 1 instead of 0.
    s->addSelection(wire, 0, 0);
    s->addSelection(bare, 0, 1);
    ASolidBrush given(AColor(0, 0, 200), "blue");
    ASSERT_EQ(page->beginTransaction(), 1);
    EXPECT_EQ(s->onChangeBrush(&given, nullptr), 1);
    page->endTransaction("Fill");
    // The brushes are fetched again after the change, since an object may now hold another one
    // than before; bare had none at all.
    auto* onWire = dynamic_cast<ASolidBrush*>(wire->getBrush());
    auto* onBare = dynamic_cast<ASolidBrush*>(bare->getBrush());
    ASSERT_TRUE(onWire && onBare);
    EXPECT_EQ(onWire->isShowWireFrameOnly(), 1) << "keeps its own setting";
    EXPECT_EQ(onBare->isShowWireFrameOnly(), 0) << "the given fill's, not the previous object's";
    EXPECT_EQ(onBare->Color(), AColor(0, 0, 200));
}

TEST_F(Selection, PenSummary)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    AColorItem* red = doc->addColor(AColor(255, 0, 0), 0);
    // Both pens share the colour item and differ in width, so the summary has one attribute in
    // common and one mixed.
    a->setPen(new APen(red, 0.1));
    b->setPen(new APen(red, 0.2));
    ASelection* s = view->getSelection();
    ALogPen pen;
    s->getPenAttr(pen);
    // The largest double stands for "no single width". An empty selection and one with widths 0.1
    // and 0.2 both give it, so the width alone does not tell them apart.
    EXPECT_EQ(pen.width, std::numeric_limits<double>::max()) << "empty";
    s->addSelection(a, 0, 0);
    s->addSelection(b, 0, 1);
    s->getPenAttr(pen);
    EXPECT_EQ(pen.width, std::numeric_limits<double>::max());
    // Compared as a pointer: the summary names the shared item itself, not merely an equal colour.
    EXPECT_EQ(pen.colorItem, red);
    EXPECT_EQ(pen.style, 0);
}

TEST_F(Selection, StoredSelectionReloadsOrResetsWhenDamaged)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    APath* c = box(layer, 4, 0, "c");
    // Items read outside a document belong to no table: store the paths without fills.
    for (APath* p : {a, b, c})
        p->setBrush(nullptr);
    ASelection* s = view->getSelection();
    // Picked as c, then b, against the drawing order, so that a swap of the two stored orders
    // would show.
    s->addSelection(c, 0, 0);
    s->addSelection(b, 0, 1);

    // The page and then the selection through one archive, so the selection refers to the page's
    // objects; the damaged forms change the count or empty a slot.
    struct Case {
        const char* name;
        int countDelta;   // added to the stored count
        bool nullSlot;    // the drawing order's second slot stored empty
        bool noPickOrder; // tag 3 left out
        const char* expected;
        const char* pickOrder;
    };
    // A count of 3 over an array of 2, or an empty slot, drops the whole selection. A count of 1
    // is accepted and keeps the first object, b; c then also vanishes from the pick order,
    // although it was stored first there. Without tag 3 the drawing order serves as pick order.
    const Case cases[] = {
        {"sound", 0, false, false, "b c", "c b"},
        {"without pick order", 0, false, true, "b c", "b c"},
        {"count above the array", 1, false, false, "", ""},
        {"a null slot", 0, true, false, "", ""},
        {"a smaller count", -1, false, false, "b", "b"},
    };
    for (const Case& c : cases) {
        AMemFile file;
        {
            AArchive out(&file, AArchive::store);
            // The page has to come first in both directions: the block refers to objects the
            // archive has already seen.
            out.vextoWriteObject(page);
            out.TagStart();
            std::vector<AObject*> drawing = {s->getSelectedChild(1), s->getSelectedChild(2)};
            if (c.nullSlot)
                drawing[1] = nullptr;
            // The block as written here: tag 0 holds the length and the drawing order, tag 1 the
            // count, tag 2 the common parent, tag 3 the length and the pick order. The count is
            // thus stored apart from the array's length, which is why the two can disagree.
            out.Tag(0) << uint32_t(2);
            for (AObject* o : drawing)
                out.vextoWriteObject(o);
            out.Tag(1) << uint32_t(2 + c.countDelta);
            out.Tag(2).vextoWriteObject(s->getCommonParent());
            if (!c.noPickOrder) {
                out.Tag(3) << uint32_t(2);
                out.vextoWriteObject(s->getSelectedChildByOrder(1));
                out.vextoWriteObject(s->getSelectedChildByOrder(2));
            }
            out.TagEnd();
            out.Flush();
        }
        std::vector<uint8_t> bytes = file.Detach();
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        std::unique_ptr<ADatabase> loaded(ar.readObjectAs<ADatabase>());
        ASSERT_TRUE(loaded) << c.name;
        // Declared after loaded, so it is destroyed before the page whose objects it refers to.
        ASelection back;
        back.vextoSerialize(ar);
        EXPECT_EQ(names(back), c.expected) << c.name;
        EXPECT_EQ(names(back, true), c.pickOrder) << c.name;
        // Loading marks the selection as changed in the sound and in the damaged cases alike.
        EXPECT_EQ(back.isChanged(), 1);
        // A selection reset by damage holds no object, so its database is checked only where
        // something was loaded.
        if (back.getCount()) {
            EXPECT_EQ(back.getDatabase(), loaded.get()) << c.name;
        }
    }

    // The selection's own store gives the same bytes the sound case wrote.
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out.vextoWriteObject(page);
        s->vextoSerialize(out);
        out.Flush();
    }
    std::vector<uint8_t> bytes = file.Detach();
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    std::unique_ptr<ADatabase> loaded(ar.readObjectAs<ADatabase>());
    ASelection back;
    back.vextoSerialize(ar);
    EXPECT_EQ(names(back), "b c");
    EXPECT_EQ(names(back, true), "c b");
}

TEST_F(Selection, CloneAndMergeKeepObjectsNamesAndItems)
{
    // New objects go to the layer of the document's current layer item.
    ALayerItem* item = itemWith(0, 0);
    // Layer and document must name the same item: it is how the page finds this layer as the place
    // for new objects.
    layer->setLayerItem(item);
    doc->setCurrentLayerItem(item);
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    AColorItem* red = doc->addColor(AColor(255, 0, 0), 0);
    a->setPen(new APen(red, 0.25));
    ASelection* s = view->getSelection();
    s->addSelection(a, 0, 0);
    s->addSelection(b, 0, 1);
    // The clone is a database of its own, held by the test; the page's objects stay where they
    // are, as the child count further down relies on.
    std::unique_ptr<ADatabase> clip(page->cloneSelection(s, nullptr, nullptr));
    ASSERT_TRUE(clip);
    AObList copies;
    clip->getAllObjects(copies, 0);
    ASSERT_EQ(copies.GetCount(), 2);
    auto* first = dynamic_cast<APath*>(copies.GetHead());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getName(), AString("a"));
    // A pointer comparison: the copied pen refers to the page's own colour item, so the colour is
    // shared between page and clone, not duplicated.
    EXPECT_EQ(first->getPen()->getPenItem(), a->getPen()->getPenItem()) << "the same shared item";
    EXPECT_EQ(dynamic_cast<APath*>(copies.GetTail())->getName(), AString("b"));

    // Back into the page: the copies join the current layer as one undoable step.
    page->setCurrentLayer(item);
    const int before = layer->getChildCount();
    ASSERT_EQ(page->beginTransaction(), 1);
    EXPECT_EQ(page->mergeDatabase(clip.get()), 1);
    page->endTransaction("Paste");
    AObList afterMerge;
    clip->getAllObjects(afterMerge, 0);
    // Merging moves the objects instead of copying them, so the clone ends up empty, though the
    // test still has to free it.
    EXPECT_TRUE(afterMerge.IsEmpty());
    ALayer* current = page->getCurrentLayer();
    ASSERT_TRUE(current);
    EXPECT_EQ(current, layer);
    EXPECT_EQ(layer->getChildCount(), before + 2);
    std::string order;
    for (POSITION pos = layer->getChildrenList().GetHeadPosition(); pos;)
        order += static_cast<AObject*>(layer->getChildrenList().GetNext(pos))->getName().c_str();
    // The copies follow the originals and keep their own order, so a and b are drawn before their
    // copies.
    EXPECT_EQ(order, "abab");
    history()->performUndo();
    EXPECT_EQ(layer->getChildCount(), before);
}

TEST_F(Selection, DrawsEachOwnerOnceWithProgress)
{
    APath* a = box(layer, 0, 0, "a");
    APath* b = box(layer, 2, 0, "b");
    AObList pair;
    pair.AddTail(box(layer, 4, 0, "c"));
    pair.AddTail(box(layer, 6, 0, "d"));
    AGroup* g = layer->onMakeGroup(&pair);
    ASSERT_TRUE(g);
    ASelection* s = view->getSelection();
    s->addSelection(a, 0, 0);
    // The group is selected as one object, so its squares c and d are to be drawn through it.
    s->addSelection(g, 0, 0);
    s->sortSelection(0);

    AScreenInfo screen;
    screen.setZoomFactor(1.0);
    CRecordingDC dc(800, 200);
    ADevice device(&dc, &screen);
    // The draw info starts without an invalid rectangle, and the check after drawing expects it to
    // be back in that state.
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    AAlgoProgressBar progress;
    ASSERT_EQ(s->draw(&device, &info, &progress), 1);
    EXPECT_EQ(info.getInvalidRect(), nullptr) << "the device's extent served only meanwhile";
    EXPECT_EQ(progress.reporter()->getPercent(), 100);
    int fills = 0;
    // rfind with position 0 finds the word only at the start of the call's text; each match adds
    // 1.
    for (const std::string& call : dc.calls())
        fills += call.rfind("Polygon", 0) == 0;
    EXPECT_EQ(fills, 6) << "fill and outline of a, c and d; b is not selected";

    AFRect drawn;
    // Without a device the box is the plain extent, from a's left side at 0 to d's right side at
    // 7.
    EXPECT_EQ(s->getDrawBox(&drawn, nullptr), 1);
    EXPECT_DOUBLE_EQ(drawn.left, 0);
    EXPECT_DOUBLE_EQ(drawn.right, 7);
    AFRect grown;
    s->getDrawBox(&grown, &device);
    // With a device the box grows by 4 device units, converted to drawing units by the scale. The
    // absolute value is taken because a scale may be negative.
    EXPECT_NEAR(drawn.left - grown.left, 4 / std::fabs(screen.getScaleX()), 1e-9);
    s->resetSelection(0);
    EXPECT_EQ(s->getDrawBox(&drawn, &device), 0);
    (void)b;
}

TEST(AlgoProgressBar, TruncatesAndEndsItsDisplay)
{
    // A bar made without arguments is already running, unlike the one built at the end with 0,
    // which waits for beginProgress.
    AAlgoProgressBar bar;
    ASSERT_TRUE(bar.isRunning());
    // 99.9 becomes 99: the fraction is cut off, so 100 is not shown before the work is done.
    EXPECT_EQ(bar.updateBar(99.9), 0);
    EXPECT_EQ(bar.reporter()->getPercent(), 99);
    EXPECT_EQ(bar.checkCancel(), 0);
    // The request is noted on the reporter; the working code learns of it from the result of its
    // next updateBar or checkCancel.
    bar.reporter()->requestCancel();
    EXPECT_NE(bar.updateBar(100.0), 0) << "the cancel answer";
    EXPECT_NE(bar.checkCancel(), 0);
    bar.endProgress();
    EXPECT_FALSE(bar.isRunning());
    EXPECT_EQ(bar.setProgress(5), 0) << "idle: nothing to report to";
    AAlgoProgressBar later(AProgressReporter::kStyleText, 0);
    EXPECT_FALSE(later.isRunning());
    later.beginProgress();
    EXPECT_EQ(later.reporter()->getStyle(), AProgressReporter::kStyleText);
}

// The selection block fuzz target's seeds: the block that follows its stored page, sound and
// damaged. They are made here from the page the target makes (written to the corpus when
// VX_WRITE_FUZZ_SEEDS is set) and must equal the committed files and load as described.
TEST(SelectionBlockSeeds, MatchTheCommittedCorpus)
{
    std::unique_ptr<ADatabase> page(vxfuzz::makeSelectionPage());
    auto* layer = static_cast<ALayer*>(page->getChildrenList().GetHead());
    AObject* a = layer->getObjectAt(0);
    AObject* b = layer->getObjectAt(1);
    AObject* c = layer->getObjectAt(2);
    // The page stored by itself. Its bytes must be the beginning of every file made below, and its
    // length tells where the block starts.
    const std::vector<uint8_t> prefix = vxfuzz::storedSelectionPage(page.get());
    struct Case {
        const char* file;
        std::vector<AObject*> drawing; // null: an empty slot
        uint32_t count;
        std::vector<AObject*> picked; // empty: no pick order stored
        long loaded;                  // objects the selection holds after loading
    };
    // The last number is what survives loading. More objects claimed than stored, an empty slot or
    // the same object twice give 0, while a count of 1 over two stored objects gives 1.
    const Case cases[] = {
        {"sound", {b, c}, 2, {c, b}, 2},          {"all_three", {a, b, c}, 3, {a, c, b}, 3},
        {"without_pick_order", {b, c}, 2, {}, 2}, {"count_above_array", {b, c}, 3, {c, b}, 0},
        {"null_slot", {b, nullptr}, 2, {b}, 0},   {"repeated_object", {b, b}, 2, {b, b}, 0},
        {"smaller_count", {b, c}, 1, {c, b}, 1},
    };
    const char* write = std::getenv("VX_WRITE_FUZZ_SEEDS");
    for (const Case& k : cases) {
        AMemFile file;
        {
            AArchive out(&file, AArchive::store);
            out.vextoWriteObject(page.get());
            out.TagStart();
            out.Tag(0) << uint32_t(k.drawing.size());
            for (AObject* o : k.drawing)
                out.vextoWriteObject(o);
            out.Tag(1) << k.count;
            out.Tag(2).vextoWriteObject(layer);
            // An empty list leaves tag 3 out altogether, which is not the same as storing a pick
            // order of length 0.
            if (!k.picked.empty()) {
                out.Tag(3) << uint32_t(k.picked.size());
                for (AObject* o : k.picked)
                    out.vextoWriteObject(o);
            }
            out.TagEnd();
            out.Flush();
        }
        const std::vector<uint8_t> whole = file.Detach();
        ASSERT_GT(whole.size(), prefix.size());
        ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), whole.begin())) << "the page comes first";
        // Only the part behind the page becomes the seed: with a page of 100 bytes and 130 in all,
        // it would be the last 30.
        const std::vector<uint8_t> seed(whole.begin() + long(prefix.size()), whole.end());
        const std::string path = std::string(VX_SOURCE_DIR) + "/fuzz/selection_block/corpus/" + k.file;
        // The stream is a temporary and closes at the end of this statement, so the comparison
        // below already reads the new file. In a run that writes, the files therefore match by
        // construction; the comparison tells something only without the variable.
        if (write)
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, seed) << k.file;

        // Loads the whole stream, not the seed alone, because the block's references need the page
        // read before them from the same archive.
        AMemFile back(whole.data(), whole.size());
        AArchive ar(&back, AArchive::load);
        std::unique_ptr<ADatabase> loaded(ar.readObjectAs<ADatabase>());
        ASSERT_TRUE(loaded);
        ASelection s;
        s.vextoSerialize(ar);
        EXPECT_EQ(s.getCount(), k.loaded) << k.file;
        s.resetSelection(0);
    }
}

// The index of members against a map, through runs of insertions, changes and removals that
// fill the table's probes and wrap around its end (the addresses are only compared, never read).
TEST(SelectionMemberIndex, AgreesWithAMapThroughEveryChange)
{
    struct Case {
        const char* name;
        size_t keys;   // distinct addresses
        size_t stride; // bytes between them
        size_t steps;
    };
    // The strides vary how the addresses spread over the table. The key counts are small against
    // the steps, so the same keys are inserted, changed and removed many times over.
    const Case cases[] = {
        {"a few objects far apart", 24, 4096, 3000},
        {"many objects side by side", 700, 16, 20000},
        {"many objects of a figure's size", 900, 208, 20000},
    };
    for (const Case& c : cases) {
        ASelection::MemberIndex index;
        std::unordered_map<const AObject*, size_t> model;
        // Makes an address out of a number: key 2 with a stride of 16 is 0x10000 + 32 = 0x10020.
        auto key = [&](size_t k) {
            return reinterpret_cast<const AObject*>(uintptr_t{0x10000} + k * c.stride);
        };
        // A fixed start value makes the runs repeatable, so the step named in a failure message
        // can be reached again.
        uint64_t state = 12345;
        auto next = [&] {
            // A linear congruential generator that wraps at 64 bits. Its low bits repeat in short
            // cycles, so the shift keeps the upper 31.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<size_t>(state >> 33);
        };
        for (size_t step = 0; step < c.steps; ++step) {
            const AObject* object = key(next() % c.keys);
            // Out of ten draws about five insert, two set and two erase. The tenth clears with a
            // chance of one in fifty, roughly once in 500 steps, which leaves the table time to
            // fill up.
            const size_t op = next() % 10;
            if (op < 5) {
                // emplace leaves the value of an existing key alone and reports false, and insert
                // must do the same; the full comparison would show a value overwritten by mistake.
                const bool fresh = model.emplace(object, step).second;
                ASSERT_EQ(index.insert(object, step), fresh) << c.name << ", step " << step;
            } else if (op < 7) {
                // operator[] adds a key that is absent, so set must accept objects that were not
                // inserted before as well as change those that were.
                model[object] = step;
                index.set(object, step);
            } else if (op < 9) {
                // The map returns the number of keys removed, 0 or 1, compared here as a bool;
                // erasing an absent object must report false and change nothing.
                ASSERT_EQ(index.erase(object), model.erase(object) == 1) << c.name << ", step " << step;
            } else if (next() % 50 == 0) {
                index.clear();
                model.clear();
            }
            ASSERT_EQ(index.size(), model.size()) << c.name << ", step " << step;
            // Comparing all keys at each step would cost 900 × 20000 lookups in the last case, so
            // it is done at every 97th step and once more at the end.
            if (step % 97 == 0 || step + 1 == c.steps)
                for (size_t k = 0; k < c.keys; ++k) {
                    const auto found = model.find(key(k));
                    const size_t* at = index.find(key(k));
                    // Absent keys are looked up too, so an entry that outlived its removal, or one
                    // that a removal made unreachable, is noticed.
                    ASSERT_EQ(at != nullptr, found != model.end())
                        << c.name << ", step " << step << ", key " << k;
                    if (at) {
                        ASSERT_EQ(*at, found->second) << c.name << ", step " << step << ", key " << k;
                    }
                }
        }
    }
}
