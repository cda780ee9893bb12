// Grouping and ungrouping: the moves, their refusals, and exact undo and redo.
#include "TablesHost.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "vxutil/AStringTable.h"

#include <gtest/gtest.h>

#include <string>

// Groups and ungroups five boxes, "a" to "e", on the page's current layer and compares the layer's
// text form, such as "a (b c) d e", before and after undo and redo. Recorded edits run inside
// edit(page, ...), which makes one history step, so each performUndo takes back one such call. The
// boxes are looked up by name when needed, since they move between the layer and its groups.
// Bounding box, hit test and result tests build groups by hand, outside the history.
class Groups : public TablesHost
{
  public:
    void SetUp() override
    {
        TablesHost::SetUp();
        // Making the boxes is itself a recorded step, so a test that undoes more steps than it
        // made would take the boxes away.
        ASSERT_TRUE(edit(page, [&] {
            AObList boxes;
            for (const char* n : {"a", "b", "c", "d", "e"})
                boxes.AddTail(new TestBox(n));
            ASSERT_EQ(page->onInsertChildren(&boxes, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
        }));
        // Read only now, because the first insertion is what makes the layer.
        layer = page->getCurrentLayer();
        ASSERT_NE(layer, nullptr);
    }
    // Finds a box by name among the page's objects and, for each group met, among that group's
    // direct children. The first match wins; null means that the name was not found.
    AObject* named(const char* name)
    {
        AObList all;
        page->getAllObjects(all, 0);
        for (POSITION pos = all.GetHeadPosition(); pos;) {
            auto* o = static_cast<AObject*>(all.GetNext(pos));
            if (o->getName() == name)
                return o;
            if (auto* g = dynamic_cast<AGroup*>(o))
                for (POSITION p = g->getChildrenList().GetHeadPosition(); p;) {
                    auto* c = static_cast<AObject*>(g->getChildrenList().GetNext(p));
                    if (c->getName() == name)
                        return c;
                }
        }
        return nullptr;
    }
    ALayer* layer = nullptr;
};

TEST_F(Groups, NewGroupsAreNamedByTheirClassAndARunningNumber)
{
    // "Group <n>", the number one higher for each group made; a table registered later names
    // them from then on, and the earlier name comes back when it goes.
    auto numberOf = [](const AGroup& group, const std::string& prefix) {
        // rfind with start 0 can match only at the very beginning, so this tests for a prefix. The
        // rest of the name must start with a number, otherwise stol throws.
        const std::string name = group.getName().str();
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        return std::stol(name.substr(prefix.size()));
    };
    // Constructed in this order, so second must get the higher number.
    AGroup first, second;
    // Only the part after the last slash goes into the name: "Object/Bundle" gives "Bundle".
    const std::string prefix = std::string(AStringTable::getString(2015).c_str())
                                   .substr(AStringTable::getString(2015).ReverseFind('/') + 1) +
                               " ";
    EXPECT_EQ(numberOf(second, prefix), numberOf(first, prefix) + 1);
    long renamed = 0;
    {
        // The table counts only while this block runs. The number is shared by both names: third
        // follows second although its word differs, and fourth goes on from third.
        AStringTable overriding("test", {{2015, "Object/Bundle"}});
        AGroup third;
        renamed = numberOf(third, "Bundle ");
        EXPECT_EQ(renamed, numberOf(second, prefix) + 1);
    }
    AGroup fourth;
    EXPECT_EQ(numberOf(fourth, prefix), renamed + 1);
}

TEST_F(Groups, GroupingTakesThePlaceOfTheTopmostObjectAndUndoesExactly)
{
    struct Case {
        std::vector<const char*> objects;
        const char* grouped;
    } cases[] = {
        {{"b", "d"}, "a c (b d) e"},
        {{"d", "b"}, "a c (b d) e"}, // the order in the group is the stacking order
        {{"a", "b", "c", "d", "e"}, "(a b c d e)"},
        {{"e"}, "a b c d (e)"},
        {{"a"}, "(a) b c d e"},
    };
    // The group lands where the last of its objects in stacking order stood. For b and d that is
    // d's place, so c, once between them, now comes before the group: "a c (b d) e".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grouped);
        AObList objects;
        // The objects are added in the order of the case, which may differ from the stacking
        // order, as in "d", "b".
        for (const char* n : c.objects)
            objects.AddTail(named(n));
        AGroup* group = nullptr;
        ASSERT_TRUE(edit(page, [&] { group = page->onMakeGroup(&objects); }));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(childNames(*layer), c.grouped);
        ASSERT_TRUE(history()->performUndo());
        EXPECT_EQ(childNames(*layer), "a b c d e");
        ASSERT_TRUE(history()->performRedo());
        EXPECT_EQ(childNames(*layer), c.grouped);
        // Leaves the layer as it was at first, so that the next case starts from the same five
        // boxes.
        ASSERT_TRUE(history()->performUndo());
        EXPECT_EQ(childNames(*layer), "a b c d e");
    }
}

TEST_F(Groups, UngroupingPutsTheChildrenBackAtTheGroupsPlace)
{
    AObList objects;
    objects.AddTail(named("b"));
    objects.AddTail(named("c"));
    AGroup* group = nullptr;
    ASSERT_TRUE(edit(page, [&] { group = page->onMakeGroup(&objects); }));
    ASSERT_EQ(childNames(*layer), "a (b c) d e");
    // A second step, apart from the grouping. The inner assertion checks the return value, the
    // outer one that a step was recorded.
    ASSERT_TRUE(edit(page, [&] { ASSERT_EQ(page->onUngroup(group), 1); }));
    EXPECT_EQ(childNames(*layer), "a b c d e");
    // Undo brings the group back with its children inside, not just the order of the names.
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(childNames(*layer), "a (b c) d e");
    ASSERT_TRUE(history()->performRedo());
    EXPECT_EQ(childNames(*layer), "a b c d e");
    // Undo both steps, then redo both: the same states in order.
    ASSERT_TRUE(history()->performUndo());
    // The second undo takes back the grouping itself, so the layer is flat again, this time
    // without any group having been made.
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(childNames(*layer), "a b c d e");
    ASSERT_TRUE(history()->performRedo());
    EXPECT_EQ(childNames(*layer), "a (b c) d e");
    // A new step drops the redo step that holds the group out of the drawing (no leak, no crash).
    ASSERT_TRUE(edit(page, [&] { named("a")->onMove(1, 0); }));
}

TEST_F(Groups, AnEmptyListMakesAnEmptyGroupAtTheTail)
{
    AGroup* group = nullptr;
    // A null list is accepted like an empty one and still gives a group, with no children.
    ASSERT_TRUE(edit(page, [&] { group = layer->onMakeGroup(nullptr); }));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(layer->getObjectAt(layer->getChildCount() - 1), group);
    EXPECT_EQ(group->getChildCount(), 0);
}

TEST_F(Groups, ObjectsAtDifferentDepthsAreGatheredIntoThisContainer)
{
    // b and c in a group; then a and c (c inside the group) are grouped on the layer.
    AObList inner;
    inner.AddTail(named("b"));
    inner.AddTail(named("c"));
    ASSERT_TRUE(edit(page, [&] { ASSERT_TRUE(page->onMakeGroup(&inner)); }));
    ASSERT_EQ(childNames(*layer), "a (b c) d e");
    AObList objects;
    objects.AddTail(named("a"));
    objects.AddTail(named("c"));
    AGroup* group = nullptr;
    // Called on the layer and not on the page, so the layer has to become the parent of the new
    // group, even though c lies one level deeper.
    ASSERT_TRUE(edit(page, [&] { group = layer->onMakeGroup(&objects); }));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getParent(), layer);
    EXPECT_EQ(childNames(*group), "a c");
    // The new group stands at the end and not at a's old place. The first group stays in the layer
    // with b alone.
    EXPECT_EQ(childNames(*layer), "(b) d e (a c)");
    // One undo returns both objects, a to the layer and c to its former group behind b.
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(childNames(*layer), "a (b c) d e");
}

TEST_F(Groups, RefusesAGroupAlreadyInAContainerAndLockedObjects)
{
    AObList objects;
    objects.AddTail(named("a"));
    auto* placed = new AGroup();
    // Inserted directly, so the group already has a container when makeGroup is asked to use it.
    layer->insertChild(placed, nullptr, 0);
    EXPECT_EQ(layer->makeGroup(&objects, placed), 0);
    // Five boxes and the placed group: the refusal moved nothing, and a is still on the layer.
    EXPECT_EQ(layer->getChildCount(), 6);

    named("b")->lock();
    AObList locked;
    locked.AddTail(named("b"));
    EXPECT_EQ(layer->onMakeGroup(&locked), nullptr);
    // Only the first nine characters are compared, the length of "a b c d e", because the placed
    // group still follows the boxes.
    EXPECT_EQ(childNames(*layer).substr(0, 9), "a b c d e");
}

TEST_F(Groups, BoundingBoxHitTestAndCapabilities)
{
    auto* g = new AGroup();
    // Unit boxes at (0, 0) and (4, 2) reach to (5, 3) together, which gives the group's box below.
    g->insertChild(new TestBox("x", 0, 0), nullptr, 0);
    g->insertChild(new TestBox("y", 4, 2), nullptr, 0);
    AFRect box;
    g->getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(0, 0, 5, 3));
    // The point (2, 1) lies in neither child, only in the box around both, so this hit can come
    // only from the group's box.
    EXPECT_EQ(g->hitTest(AFPoint(2, 1), HT_BOX_ONLY, 0), 1);
    EXPECT_EQ(g->hitTest(AFPoint(5, 1), HT_BOX_ONLY, 0), 0); // the high edge is outside
    // With HT_ENCLOSE the rectangle must hold the whole box. From (-1, -1) it does; from (1, 1)
    // the corner at the origin is left out.
    EXPECT_EQ(g->hitTest(AFRect(-1, -1, 6, 4), HT_BOX_ONLY | HT_ENCLOSE, 0), 1);
    EXPECT_EQ(g->hitTest(AFRect(1, 1, 6, 4), HT_BOX_ONLY | HT_ENCLOSE, 0), 0);
    g->setObjectFlags(OF_HIDDEN, 1);
    EXPECT_EQ(g->hitTest(AFPoint(2, 1), HT_BOX_ONLY, 0), 0);
    EXPECT_EQ(g->getInfoString().str().find("(2 Objects)") != std::string::npos, true);
    // The group was never put into a container, so the test has to delete it.
    delete g;
}

namespace
{
// A test box whose final result is one plain box at its place.
class ResultBox : public TestBox
{
  public:
    using TestBox::TestBox;
    // Reads the place from the translation of the box's matrix, so that the piece lies where the
    // box lies and the bounds of a group's result can be checked.
    AObject* convertToPath() override
    {
        AQuickMatrix m;
        getMatrix(&m);
        return new TestBox("piece", m.tx, m.ty);
    }
};
} // namespace

TEST_F(Groups, ResultGathersTheChildrensResults)
{
    AGroup empty;
    // With argument 1 the result is built when needed, yet a group without children still has
    // none.
    EXPECT_EQ(empty.getFinalResult(1), nullptr);

    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "group keeps its result" : "group borrows");
        AGroup g;
        auto* a = new ResultBox("a", 0, 0);
        auto* b = new ResultBox("b", 3, 4);
        auto* plain = new TestBox("plain", 9, 9); // no result: takes no part
        g.insertChild(a, nullptr, 0);
        g.insertChild(plain, nullptr, 0);
        g.insertChild(b, nullptr, 0);
        // Decides who owns the pieces: with the flag the group's result holds copies, without it
        // the same pointers as the children's results.
        g.setObjectCaps(OC_KEEP_RESULT, keeps ? 1 : 0);
        a->setObjectCaps(OC_KEEP_RESULT, 0);
        b->setObjectCaps(OC_KEEP_RESULT, 0);
        AResult* result = g.getFinalResult(1);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->GetCount(), 2);
        EXPECT_EQ(result->isOwning(), keeps ? 1 : 0);
        AFRect box;
        result->getBoundingBox(&box);
        // Unit pieces at (0, 0) and (3, 4) reach to (4, 5). Had the plain box at (9, 9) taken
        // part, the result would reach to (10, 10).
        EXPECT_EQ(box, AFRect(0, 0, 4, 5));
        auto* first = static_cast<AObject*>(result->GetHead());
        auto* second = static_cast<AObject*>(result->GetTail());
        if (keeps) {
            // Copies owned by the group's result; the children's own results are untouched.
            EXPECT_NE(first, a->getFinalResult(0)->GetHead());
            EXPECT_EQ(first->getResultParent(), result);
            EXPECT_EQ(second->getResultParent(), result);
            EXPECT_EQ(static_cast<AObject*>(a->getFinalResult(0)->GetHead())->getResultParent(),
                      a->getFinalResult(0));
        } else {
            EXPECT_EQ(first, a->getFinalResult(0)->GetHead());
            EXPECT_EQ(second, b->getFinalResult(0)->GetHead());
        }
        // Releasing the group releases the children's results it was built from.
        g.setObjectCaps(OC_KEEP_RESULT, 0);
        g.releaseFinalResult();
        // Argument 0 only asks for a result that exists, so null proves that it is gone; argument
        // 1 would build it again.
        EXPECT_EQ(g.getFinalResult(0), nullptr);
        EXPECT_EQ(a->getFinalResult(0), nullptr);
        EXPECT_EQ(b->getFinalResult(0), nullptr);
    }
}

TEST_F(Groups, PenAndFillChangesGoToTheChildrenAndUndo)
{
    AObList objects;
    objects.AddTail(named("b"));
    objects.AddTail(named("d"));
    AGroup* group = nullptr;
    ASSERT_TRUE(edit(page, [&] { group = page->onMakeGroup(&objects); }));
    ASSERT_NE(group, nullptr);
    auto* red = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Red")));
    ASSERT_NE(red, nullptr);
    // An object without a pen gives -1, which no real width equals, so "no pen" can be compared
    // before and after like any width.
    auto width = [](AObject* o) { return o->getPen() ? o->getPen()->Width() : -1.0; };
    const double before = width(named("b"));

    APen pen(red, 0.25);
    // Set inside the lambda, because edit returns the recorded step and not the value of the call.
    int result = 0;
    ASSERT_TRUE(edit(page, [&] { result = group->onChangePen(&pen, nullptr); }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(group->getPen(), nullptr); // the group itself holds no pen
    for (const char* n : {"b", "d"}) {
        SCOPED_TRACE(n);
        EXPECT_DOUBLE_EQ(width(named(n)), 0.25);
        EXPECT_EQ(named(n)->getPen()->ColorItem(), red);
    }
    // Box a is outside the group and must keep its pen.
    EXPECT_NE(width(named("a")), 0.25);

    ALogPen wider;
    // The mask names the fields that count; here only the width is to change.
    wider.mask = LPM_WIDTH;
    wider.width = 0.5;
    ASSERT_TRUE(edit(page, [&] { result = group->onChangePenIndirect(&wider, nullptr); }));
    EXPECT_EQ(result, 1);
    EXPECT_DOUBLE_EQ(width(named("d")), 0.5);
    EXPECT_EQ(group->getPen(), nullptr);

    ASolidBrush fill(red, 0);
    ASSERT_TRUE(edit(page, [&] { result = group->onChangeBrush(&fill, nullptr); }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(group->getBrush(), nullptr);
    for (const char* n : {"b", "d"}) {
        ASSERT_NE(named(n)->getBrush(), nullptr);
        // Each brush names its own box as parent, so b and d cannot share one brush, nor can they
        // hold the local fill.
        EXPECT_EQ(named(n)->getBrush()->GetParent(), named(n));
    }

    // The three undos run backwards: first the brush goes, then the width falls from 0.5 to 0.25,
    // then the first pens return. The grouping step stays, so b and d are still in the group.
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(named("b")->getBrush(), nullptr);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_DOUBLE_EQ(width(named("d")), 0.25);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_DOUBLE_EQ(width(named("b")), before);
    EXPECT_DOUBLE_EQ(width(named("d")), before);

    // A locked group refuses all three kinds of change with 0 and passes nothing on to its
    // children.
    group->lock();
    EXPECT_EQ(group->onChangePen(&pen, nullptr), 0);
    EXPECT_EQ(group->onChangeBrush(&fill, nullptr), 0);
    EXPECT_EQ(group->onChangePenIndirect(&wider, nullptr), 0);
}
