// The undo history and the operations: depth, redo dropping, names, multi-step undo and an
// undo/redo round of every change operation.
#include "ModelHost.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferItem.h"
#include "tavion/model/AUndoRedoOp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

// Steps move the layer's first child along x from 0, so firstX shows as one number which of them
// are in effect: moves of 1 and 10 give 11.
class History : public ModelHost
{
  public:
    // One recorded step named `name` that moves the first child.
    void step(const std::string& name, double dx = 1)
    {
        begin();
        layer->getObjectAt(0)->onMove(dx, 0);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(end(name.c_str()));
    }
    void SetUp() override
    {
        ModelHost::SetUp();
        layer->insertChild(makeBox("a"), nullptr, 0);
    }
    double firstX()
    {
        AQuickMatrix m;
        layer->getObjectAt(0)->getMatrix(&m);
        return m.tx;
    }
};

TEST_F(History, DropsTheOldestStepPastItsDepth)
{
    for (int i = 0; i < 50; ++i)
        step("s" + std::to_string(i));
    EXPECT_EQ(history()->countUndoSteps(), 50);
    // The 51st step pushes out s0; the names then run newest first, from s50 at index 0 to s1 at
    // index 49.
    step("s50");
    EXPECT_EQ(history()->countUndoSteps(), 50);
    AStringArray names;
    history()->getAllUndoString(names, 0);
    ASSERT_EQ(names.GetSize(), 50);
    EXPECT_EQ(names[0], AString("s50"));
    EXPECT_EQ(names[49], AString("s1"));

    // A maximum of 0 does not switch undo off: the step recorded next is still kept, and it is the
    // only one left.
    app->getConfig()->setMaximumURLevel(0);
    step("only");
    EXPECT_EQ(history()->countUndoSteps(), 1);
}

TEST_F(History, NewStepDropsTheRedoSteps)
{
    step("one");
    step("two");
    step("three");
    history()->performUndo();
    history()->performUndo();
    EXPECT_EQ(history()->countRedoSteps(), 2);
    EXPECT_STREQ(history()->getRedoString(), "two");
    EXPECT_STREQ(history()->getUndoString(), "one");
    // Two undos left "one" done, with "two" and "three" to redo. Recording "four" discards both of
    // them, so the history is now "one", "four".
    step("four");
    EXPECT_FALSE(history()->canRedo());
    EXPECT_EQ(history()->countUndoSteps(), 2);
    AStringArray names;
    history()->getAllUndoString(names, 2);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0], AString("four"));
    EXPECT_EQ(names[1], AString("one"));
}

TEST_F(History, EmptyNameGivesNoMenuText)
{
    step("");
    // The step counts all the same, so whether there is something to undo has to be asked with
    // canUndo, not read from a null text.
    EXPECT_EQ(history()->getUndoString(), nullptr);
    EXPECT_TRUE(history()->canUndo());
}

TEST_F(History, SingleStepsAreBounded)
{
    EXPECT_EQ(history()->performUndo(), nullptr);
    EXPECT_EQ(history()->performRedo(), nullptr);
    step("one");
    EXPECT_TRUE(history()->performUndo());
    EXPECT_EQ(history()->performUndo(), nullptr);
    EXPECT_TRUE(history()->performRedo());
    EXPECT_EQ(history()->performRedo(), nullptr);
    EXPECT_EQ(history()->countUndoSteps(), 1);
}

TEST_F(History, SeveralStepsAtOnce)
{
    step("one", 1);
    step("two", 10);
    history()->performUndo();
    history()->performUndo();
    // Starts out unlike a default rectangle, so that the check below can tell a cleared one from
    // one the refused call left untouched.
    AFRect damaged(9, 9, 9, 9);
    // Three are asked for and two are there: the call refuses as a whole instead of redoing the
    // two, so the child stays at 0.
    EXPECT_EQ(history()->performRedo(3, damaged), nullptr);
    EXPECT_EQ(damaged, AFRect());
    EXPECT_EQ(history()->countRedoSteps(), 2);
    EXPECT_EQ(firstX(), 0.0);

    recorder().updates.clear();
    const ATransactionBase* last = history()->performRedo(2, damaged);
    ASSERT_TRUE(last);
    EXPECT_STREQ(last->getUndoString(), "two");
    EXPECT_EQ(firstX(), 11.0);
    // Both steps' areas: the box at 0..1 moved to 1..2, then to 11..12.
    EXPECT_EQ(damaged.left, 0.0);
    EXPECT_EQ(damaged.right, 12.0);
    // The first step was notified here (its region message), the last one is the caller's.
    int regionMessages = 0;
    for (const auto& u : recorder().updates)
        regionMessages += u.channel == kChannelRedrawRegion;
    EXPECT_EQ(regionMessages, 1);

    EXPECT_TRUE(history()->performUndo(2, damaged));
    EXPECT_EQ(firstX(), 0.0);
}

TEST_F(History, DeletionStepOwnsTheRemovedObjects)
{
    // Destroyed while done, the step deletes the removed objects; destroyed after undo, nothing.
    layer->insertChild(makeBox("b"), nullptr, 0);
    begin();
    layer->onDeleteChild(layer->getObjectAt(1), 0);
    ASSERT_TRUE(end("Delete"));
    history()->clearUndoRedoInfo();
    EXPECT_EQ(layer->getChildCount(), 1);

    layer->insertChild(makeBox("c"), nullptr, 0);
    begin();
    layer->onDeleteChild(layer->getObjectAt(1), 0);
    ASSERT_TRUE(end("Delete"));
    history()->performUndo();
    history()->clearUndoRedoInfo();
    // Reads c after the step is gone; had the step deleted it, the layer would hold a pointer to a
    // dead object.
    EXPECT_EQ(childNames(*layer), "a c");
}

TEST(ListOperation, HoldsUseCountsOnItsItems)
{
    AObList table;
    auto* kept = new ARGBColorItem(AColor(1, 1, 1));
    auto* dropped = new ARGBColorItem(AColor(2, 2, 2));
    table.AddTail(kept);
    table.AddTail(dropped);
    AObList items;
    items.AddTail(kept);
    items.AddTail(dropped);
    auto* positions = new APtrList();
    // The positions have to be gathered while the items are still in the table. deleteItems then
    // empties the table but keeps the items alive, and the operation reaches them through the
    // positions.
    AObListEdit::getItemPosList(table, items, *positions);
    AObListEdit::deleteItems(table, *positions);
    EXPECT_TRUE(table.IsEmpty());
    {
        AUROP_ObList_Insert_Delete op(&table, 0, positions);
        EXPECT_EQ(kept->getRefCount(), 1);
        // Someone starts using one of the removed items.
        kept->incrRefCount();
    }
    // The unused item went with the operation; the used one stays.
    EXPECT_EQ(kept->getRefCount(), 1);
    // The count of this item ran 1 from the operation, 2 with the new user, 1 when the operation
    // ended and 0 here, so the test deletes it itself.
    kept->decrRefCount();
    delete kept;
}

// Every change operation, undone and redone, against a snapshot of the state it touches.
class Operations : public ModelHost
{
  public:
    struct State {
        std::string children;
        AQuickMatrix matrix;
        uint32_t flags;
        // Compared by address: the same item has to come back, not one of equal colour. Null
        // stands for no pen.
        const void* penItem;
        const void* brushItem;
        int value;
        double groupX;
        bool operator==(const State& o) const
        {
            // Transforms done and taken back may not return to the last bit, so the matrix figures
            // get a tolerance of 1e-9; names, flags, items and value have to match exactly.
            auto near = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
            return children == o.children && near(matrix.a, o.matrix.a) && near(matrix.b, o.matrix.b) &&
                   near(matrix.c, o.matrix.c) && near(matrix.d, o.matrix.d) && near(matrix.tx, o.matrix.tx) &&
                   near(matrix.ty, o.matrix.ty) && flags == o.flags && penItem == o.penItem &&
                   brushItem == o.brushItem && value == o.value && near(groupX, o.groupX);
        }
    };
    State snapshot()
    {
        State s;
        // Both child lists go into one string, so moving the target from the layer into the group
        // shows in both halves.
        s.children = childNames(*layer) + " | " + childNames(*group);
        target->getMatrix(&s.matrix);
        // Only these three bits are compared; others, such as the one for a valid bounding box,
        // may differ without failing a case.
        s.flags = target->getObjectFlags(OF_LOCKED | OF_CONTOUR_CUT | OF_DIR_REVERSED);
        s.penItem = target->getPen() ? target->getPen()->getPenItem() : nullptr;
        s.brushItem = target->getBrush() ? target->getBrush()->BrushItem() : nullptr;
        s.value = target->value;
        AQuickMatrix g;
        group->getMatrix(&g);
        s.groupX = g.tx;
        return s;
    }
    void SetUp() override
    {
        ModelHost::SetUp();
        target = makeBox("t", 1, 2);
        layer->insertChild(target, nullptr, 0);
        layer->insertChild(makeBox("u"), nullptr, 0);
        group = new AParent();
        group->setName("g");
        layer->insertChild(group, nullptr, 0);
        group->insertChild(makeBox("v"), nullptr, 0);
        group->insertChild(makeBox("w"), nullptr, 0);
        red = doc->addColor(AColor(255, 0, 0), 0);
    }
    BoxFigure* target = nullptr;
    AParent* group = nullptr;
    AColorItem* red = nullptr;
};

TEST_F(Operations, EveryChangeUndoesAndRedoesExactly)
{
    struct Case {
        const char* name;
        std::function<int(Operations&)> op;
    };
    const Case cases[] = {
        {"move", [](Operations& t) { return t.target->onMove(2, -3); }},
        {"scale", [](Operations& t) { return t.target->onScale(AFPoint(1, 1), 2, -0.5); }},
        {"rotate", [](Operations& t) { return t.target->onRotate(AFPoint(3, 1), 0.7); }},
        {"shear", [](Operations& t) { return t.target->onShear(AFPoint(0, 1), 0.4, 0.2); }},
        {"matrix", [](Operations& t) { return t.target->onApplyMatrix(AQuickMatrix(1, 2, 0, 1, 5, 6)); }},
        {"pen",
         [](Operations& t) {
             // The pen is gone when the lambda returns, but the step is undone and redone after
             // that, so the change must not hold on to this pointer. The same goes for the brush
             // and the attributes below.
             APen pen(t.red, 0.2);
             return t.target->onChangePen(&pen, nullptr);
         }},
        {"pen colour", [](Operations& t) { return t.target->onChangePenColor(t.red, nullptr); }},
        {"brush",
         [](Operations& t) {
             ASolidBrush fill(t.red, 0);
             return t.target->onChangeBrush(&fill, nullptr);
         }},
        {"lock", [](Operations& t) { return t.target->onLock(); }},
        {"contour cut", [](Operations& t) { return t.target->onSetContourCut(1); }},
        {"attributes",
         [](Operations& t) {
             BoxAttrib a;
             a.value = 42;
             return t.target->onChangeAttributes(&a);
         }},
        {"direction", [](Operations& t) { return t.target->onReverseDesiredOrient(); }},
        {"insert", [](Operations& t) { return t.layer->onInsertChild(makeBox("n"), t.target, 1, 0); }},
        {"delete", [](Operations& t) { return t.layer->onDeleteChild(t.target, 0); }},
        {"delete from group",
         [](Operations& t) { return t.group->onDeleteChild(t.group->getObjectAt(0), 0); }},
        {"order", [](Operations& t) { return t.layer->onOrderChild(t.target, nullptr, 0); }},
        {"order into group", [](Operations& t) { return t.layer->onOrderChildEx(t.target, 2, t.group); }},
        {"parent move", [](Operations& t) { return t.group->onMove(1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State before = snapshot();
        begin();
        ASSERT_EQ(c.op(*this), 1);
        ASSERT_TRUE(end(c.name));
        const State after = snapshot();
        // Without this an operation that does nothing would pass every check that follows.
        EXPECT_FALSE(after == before);
        history()->performUndo();
        EXPECT_TRUE(snapshot() == before);
        history()->performRedo();
        EXPECT_TRUE(snapshot() == after);
        // The second undo shows that a redone step can be undone again, and puts the fixture back
        // for the next case.
        history()->performUndo();
        EXPECT_TRUE(snapshot() == before);
        // Cleared while undone: a deletion step cleared while done would delete the target, which
        // later cases still use.
        history()->clearUndoRedoInfo();
    }
}

TEST_F(Operations, UnlockUndoes)
{
    // Locked outside a transaction, so the history holds the unlocking alone and the snapshot
    // taken next already has the flag set.
    target->lock();
    const State before = snapshot();
    begin();
    ASSERT_EQ(target->onUnlock(), 1);
    ASSERT_TRUE(end("unlock"));
    EXPECT_EQ(target->isLocked(), 0);
    history()->performUndo();
    EXPECT_TRUE(snapshot() == before);
    history()->performRedo();
    EXPECT_EQ(target->isLocked(), 0);
}

TEST_F(Operations, LockingAGroupUndoesForItsChildren)
{
    // The snapshot holds the flags of the target only, so the child's lock is read directly. One
    // undo has to clear both the group's flag and the child's.
    AObject* child = group->getObjectAt(0);
    begin();
    ASSERT_EQ(group->onLock(), 1);
    ASSERT_TRUE(end("lock"));
    EXPECT_EQ(child->isLocked(), 1);
    history()->performUndo();
    EXPECT_EQ(group->isLocked(), 0);
    EXPECT_EQ(child->isLocked(), 0);
    history()->performRedo();
    EXPECT_EQ(child->isLocked(), 1);
}
