// Parents: children lists, undoable insertion, deletion and reordering, notifications.
#include "ModelHost.h"
#include "tavion/model/AResult.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Records the children named in a deletion notice while they must still be alive.
class WatchingParent : public AParent
{
  public:
    // Names are appended without a separator and never cleared, so notices about p and then q read
    // "pq".
    std::string seen;
    // The names are read before the base class is called, so the record does not depend on what
    // that call does with the objects.
    void onNotifyChildrenDeleted(const AObList* objects, int depth) override
    {
        for (POSITION pos = objects->GetHeadPosition(); pos;)
            seen += static_cast<AObject*>(objects->GetNext(pos))->getName().str();
        AParent::onNotifyChildrenDeleted(objects, depth);
    }
};

// A figure that counts its own destruction.
class CountedBox : public BoxFigure
{
  public:
    // The counter belongs to the test and must outlive the box, because the destructor writes
    // through this pointer.
    explicit CountedBox(int* destroyed) : m_destroyed(destroyed) {}
    ~CountedBox() override { ++*m_destroyed; }

  private:
    int* m_destroyed;
};

// A parent that counts its own destruction.
class CountedParent : public AParent
{
  public:
    // Same rule as for CountedBox: the int is borrowed and has to be still there when the parent
    // is destroyed.
    explicit CountedParent(int* destroyed) : m_destroyed(destroyed) {}
    ~CountedParent() override { ++*m_destroyed; }

  private:
    int* m_destroyed;
};

// A figure whose box cannot be worked out (as when memory runs out).
class FailingBox : public BoxFigure
{
  public:
    explicit FailingBox(const char* name) : BoxFigure(name) {}
    // Throwing here interrupts an insertion at the point where it asks for the child's box, when
    // children named earlier in the list may already be in the parent.
    int getBoundingBox(AFRect*) override { throw std::runtime_error("no box"); }
};

// A figure that refuses to move.
class StuckFigure : public BoxFigure
{
  public:
    // Answers 0 and leaves the matrix alone, which a parent moving its children takes as a
    // refusal.
    int move(double, double) override { return 0; }
};

} // namespace

// Adds a layer with known children to the model fixture, and the means to reset it between the
// cases of a table. Children are looked up by name after each refill, since a refill destroys the
// old ones and makes pointers to them stale.
class Parents : public ModelHost
{
  public:
    // Four named children a, b, c, d in the layer.
    void fill()
    {
        // A null anchor with before 0 appends, so the children stand in the order of this list.
        for (const char* n : {"a", "b", "c", "d"})
            layer->insertChild(makeBox(n), nullptr, 0);
    }
    // Frees every child of the layer.
    void emptyLayer()
    {
        // removeAllChildren only detaches the children and hands them over, so they have to be
        // deleted here. Without that they would belong to nobody.
        AObList old;
        layer->removeAllChildren(&old);
        while (!old.IsEmpty())
            delete old.RemoveHead();
    }
    // The layer holding a, b, c and d again, with no history.
    void refill()
    {
        // The two calls free different objects: the layer's present children go here, while
        // children of an insertion that stands undone belong to its step and go when the history
        // is cleared.
        emptyLayer();
        history()->clearUndoRedoInfo();
        fill();
    }
    // Searches the layer's direct children and returns the first with this name, or null if there
    // is none. Names therefore have to be unique within the layer for a test to get the child it
    // means.
    AObject* child(const char* name)
    {
        const AObList& list = layer->getChildrenList();
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            auto* o = static_cast<AObject*>(list.GetNext(pos));
            if (o->getName() == name)
                return o;
        }
        return nullptr;
    }
};

TEST_F(Parents, NeighboursAndIndices)
{
    fill();
    EXPECT_EQ(childNames(*layer), "a b c d");
    // With 1 as the second argument the search wraps round from the tail to the head; with 0 it
    // ends there and answers null.
    EXPECT_EQ(layer->getNextObject(child("d"), 1), child("a"));
    EXPECT_EQ(layer->getNextObject(child("d"), 0), nullptr);
    EXPECT_EQ(layer->getPrevObject(child("a"), 1), child("d"));
    EXPECT_EQ(layer->getObjectIndex(child("c")), 2);
    BoxFigure stranger;
    // An object that is not a child gets the child count as its index, here 4, and not a negative
    // number.
    EXPECT_EQ(layer->getObjectIndex(&stranger), 4);
    EXPECT_EQ(layer->getObjectAt(1), child("b"));
    EXPECT_EQ(layer->getObjectAt(9), nullptr);
}

TEST_F(Parents, PositionListsAreAscending)
{
    fill();
    AObList picked;
    picked.AddTail(child("d"));
    picked.AddTail(child("a"));
    picked.AddTail(child("c"));
    APtrList positions;
    // Picked as d, a, c, the children come back sorted by their index in the layer: a at 0, c at
    // 2, d at 3.
    layer->getObjPosList(&positions, &picked, -1);
    std::string order;
    for (POSITION pos = positions.GetHeadPosition(); pos;) {
        auto* rec = static_cast<ITEM_POSITION*>(positions.GetNext(pos));
        order += rec->object->getName().str() + std::to_string(rec->index);
    }
    EXPECT_EQ(order, "a0c2d3");
    // With 0 as the second argument the children are taken out but stay alive, since the same
    // records put them back below.
    layer->deleteChildren(&positions, 0);
    EXPECT_EQ(childNames(*layer), "b");
    // The ascending order matters here. Starting from "b", a goes in at 0, c at 2 and d at 3, and
    // each index exists by the time it is needed. Beginning with d would ask for index 3 in a list
    // of one.
    layer->insertChildren(&positions);
    EXPECT_EQ(childNames(*layer), "a b c d");
    // The records made by getObjPosList are the caller's to release, after their last use by
    // insertChildren.
    AParent::releaseObjPosList(&positions);
}

TEST(Owners, AnObjectHasOneOwnerOfOneKindAtATime)
{
    // Each step gives the object a parent, a result or nothing; the object then answers with just
    // that owner, of just that kind, and the step hands back the previous owner of its own kind.
    AParent parent;
    AParent otherParent;
    AResult result(nullptr, 1);
    AResult otherResult(nullptr, 1);
    enum class Kind { parent, result };
    struct Step {
        Kind kind;
        void* owner;
        void* handedBack;
    };
    // Each inner list runs on a fresh box. In the fifth, the box goes from a parent to a result
    // and back, and each change hands back null because the owner it replaces is of the other
    // kind.
    const std::vector<std::vector<Step>> sequences = {
        {{Kind::parent, &parent, nullptr}, {Kind::parent, nullptr, &parent}},
        {{Kind::result, &result, nullptr}, {Kind::result, nullptr, &result}},
        {{Kind::parent, &parent, nullptr}, {Kind::parent, &otherParent, &parent}},
        {{Kind::result, &result, nullptr}, {Kind::result, &otherResult, &result}},
        // A parent's step does not hand back a result, nor a result's step a parent.
        {{Kind::parent, &parent, nullptr},
         {Kind::result, &result, nullptr},
         {Kind::parent, &parent, nullptr}},
        {{Kind::result, &result, nullptr},
         {Kind::parent, nullptr, nullptr},
         {Kind::result, nullptr, nullptr}},
        {{Kind::result, &otherResult, nullptr},
         {Kind::parent, &otherParent, nullptr},
         {Kind::result, nullptr, nullptr}},
    };
    for (size_t i = 0; i < sequences.size(); ++i) {
        SCOPED_TRACE(i);
        BoxFigure box;
        void* parentNow = nullptr;
        void* resultNow = nullptr;
        for (const Step& step : sequences[i]) {
            if (step.kind == Kind::parent) {
                EXPECT_EQ(box.setParent(static_cast<AParent*>(step.owner)), step.handedBack);
                // Setting one kind clears the other, even when the new owner is null: after a
                // result, setParent(nullptr) leaves both getters answering null.
                parentNow = step.owner;
                resultNow = nullptr;
            } else {
                EXPECT_EQ(box.setResultParent(static_cast<AResult*>(step.owner)), step.handedBack);
                resultNow = step.owner;
                parentNow = nullptr;
            }
            EXPECT_EQ(box.getParent(), parentNow);
            EXPECT_EQ(box.getResultParent(), resultNow);
        }
        // Some sequences end with an owner still set. A null parent clears either kind, so the box
        // is destroyed without one.
        box.setParent(nullptr);
    }
}

TEST_F(Parents, RemovingAllChildrenHandsThemOverInOrder)
{
    // Into a plain list (which takes the nodes whole), into a result (whose own AddTail makes
    // each one its child) and into nothing.
    enum class Into { plainList, result, nothing };
    for (Into into : {Into::plainList, Into::result, Into::nothing}) {
        SCOPED_TRACE(static_cast<int>(into));
        fill();
        // The pointers are kept because the layer can no longer be asked for its children after
        // the call, and in the case without a list nothing else would name them.
        std::vector<AObject*> children;
        for (const char* n : {"a", "b", "c", "d"})
            children.push_back(child(n));
        AObList plain(3);
        AResult result(nullptr, 1);
        AObList* out = into == Into::plainList ? &plain : into == Into::result ? &result : nullptr;
        // An element already in the list shows that the children are appended and do not replace
        // its contents: one and four make the 5 counted below.
        if (out)
            out->AddTail(new BoxFigure());
        layer->removeAllChildren(out);
        EXPECT_TRUE(layer->getChildrenList().IsEmpty());
        EXPECT_EQ(layer->getObjectAt(0), nullptr);
        for (AObject* c : children) {
            EXPECT_EQ(c->getParent(), nullptr);
            EXPECT_EQ(c->getResultParent(), into == Into::result ? &result : nullptr);
        }
        if (out) {
            ASSERT_EQ(out->GetCount(), 5);
            POSITION pos = out->GetHeadPosition();
            // This pointer frees the element at the end of the block, before the list itself goes.
            // Both branches below therefore take it out with RemoveHead first; otherwise the
            // result would still own an element that is already freed.
            std::unique_ptr<ARoot> first(out->GetNext(pos)); // the element the list held before
            for (AObject* c : children)
                EXPECT_EQ(out->GetNext(pos), c);
            if (into == Into::plainList) {
                out->RemoveHead();
                while (!out->IsEmpty())
                    delete out->RemoveHead();
            } else {
                // The result owns what it holds; the first element is freed above.
                out->RemoveHead();
            }
        } else {
            // Without a list to receive them the children are detached but not destroyed, so the
            // test frees them itself.
            for (AObject* c : children)
                delete c;
        }
        // The emptied layer takes children again.
        fill();
        EXPECT_EQ(childNames(*layer), "a b c d");
        EXPECT_EQ(layer->getObjectIndex(child("c")), 2);
        // The next round fills the layer again and would otherwise find eight children with each
        // name twice.
        emptyLayer();
    }
}

TEST_F(Parents, InsertingSeveralChildrenIsOneStepAtTheirPlace)
{
    struct Case {
        const char* anchor; // null: no anchor
        int before;
        const char* after;
    };
    // Without an anchor, before 1 means the head of the list and before 0 the tail. With an anchor
    // the new children go directly in front of it or behind it, keeping their own order.
    const Case cases[] = {
        {nullptr, 1, "x y a b c d"}, {"b", 1, "a x y b c d"},     {"b", 0, "a b x y c d"},
        {"d", 0, "a b c d x y"},     {nullptr, 0, "a b c d x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.anchor ? c.anchor : "none") + (c.before ? " before" : " after"));
        refill();
        // The two boxes lie apart, and the first in the list is not the topmost, so the region
        // checked below can only come out right if both are counted.
        AObject* x = makeBox("x", 10, 10);
        AObject* y = makeBox("y", 20, 5);
        AObList added;
        added.AddTail(x);
        added.AddTail(y);
        begin();
        ASSERT_EQ(layer->onInsertChildren(&added, c.anchor ? child(c.anchor) : nullptr, c.before, 0), 1);
        const ATransaction* step = memberOf(end("Insert"));
        ASSERT_TRUE(step);
        EXPECT_EQ(childNames(*layer), c.after);
        EXPECT_EQ(x->getParent(), layer);
        EXPECT_EQ(y->getParent(), layer);
        // Indexes agree with the list after the insertions moved the parent's cursor.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(layer->getObjectIndex(layer->getObjectAt(i)), i);
        AObList reported;
        ASSERT_EQ(step->getInsertedObjects(&reported), 1);
        ASSERT_EQ(reported.GetCount(), 2);
        EXPECT_EQ(reported.GetHead(), x);
        EXPECT_EQ(reported.GetTail(), y);
        // x covers 10 to 11 both ways, y covers 20 to 21 across and 5 to 6 down. The rectangle
        // round both is (10, 5, 21, 11).
        EXPECT_EQ(step->getInvalidRegion().getRegionRect(), AFRect(10, 5, 21, 11));
        history()->performUndo();
        EXPECT_EQ(childNames(*layer), "a b c d");
        // Undone, the children have no parent, which is also what an insertion requires of them
        // when the redo puts them back.
        EXPECT_EQ(x->getParent(), nullptr);
        EXPECT_EQ(y->getParent(), nullptr);
        history()->performRedo();
        EXPECT_EQ(childNames(*layer), c.after);
        EXPECT_EQ(layer->getObjectIndex(y), layer->getObjectIndex(x) + 1);
    }
}

// An insertion's step holds its children while it stands undone: a history dropped then frees
// them; while it stands done the layer holds them. Each undo and redo puts them back at their
// place and moves the kept object count with them.
TEST_F(Parents, AnInsertionStepOwnsItsChildrenOnlyWhileUndone)
{
    // An odd number of undos and redos ends undone, so the step owns x, y and z and dropping it
    // frees 3. An even number ends done, the layer owns them and 0 are freed.
    struct Case {
        int undos; // undo and redo alternate, starting with an undo
        int freed; // children freed when the history is dropped
        const char* after;
        bool moved = false; // y is moved to the head (unrecorded) before the first undo
    };
    const Case cases[] = {
        {0, 0, "a x y z b c d"},       {1, 3, "a b c d"},
        {2, 0, "a x y z b c d"},       {3, 3, "a b c d"},
        {1, 3, "a b c d", true},       {2, 0, "a x y z b c d", true},
        {4, 0, "a x y z b c d", true},
    };
    int destroyed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.undos) + " undos and redos" + (c.moved ? ", y moved" : ""));
        refill();
        // A negative count means that the layer keeps none. It is then started at the layer itself
        // plus its children, 1 + 4 = 5, so that the steps below have a number to move.
        if (layer->getKeptObjectCount() < 0)
            layer->keepObjectCount(1 + layer->getChildCount());
        const int keptBefore = layer->getKeptObjectCount();
        // The counted boxes of the previous case were destroyed by emptyLayer at its end and added
        // to the counter, so it starts again from 0 here.
        destroyed = 0;
        AObList added;
        for (const char* name : {"x", "y", "z"}) {
            auto* box = new CountedBox(&destroyed);
            box->setName(name);
            added.AddTail(box);
        }
        begin();
        ASSERT_EQ(layer->onInsertChildren(&added, child("b"), 1, 0), 1);
        ASSERT_TRUE(end("Insert"));
        if (c.moved) {
            // The list still names x, y, z in that order, so index 1 is y, which stands at 2 in "a
            // x y z b c d". The move is made with orderChild outside a transaction, so the
            // insertion's step knows nothing of it.
            layer->orderChild(layer->getObjectIndex(static_cast<AObject*>(added.GetAt(added.FindIndex(1)))),
                              0, nullptr);
            EXPECT_EQ(childNames(*layer), "y a x z b c d");
        }
        for (int i = 0; i < c.undos; ++i) {
            const bool undo = i % 2 == 0;
            // Steps with an even i undo and those with an odd i redo. After the unrecorded move
            // the undo must still find y at the head, and the redo puts it back between x and z.
            undo ? history()->performUndo() : history()->performRedo();
            EXPECT_EQ(childNames(*layer), undo ? "a b c d" : "a x y z b c d");
            // With 5 kept before, the count is 8 while the insertion stands done and 5 while it is
            // undone.
            EXPECT_EQ(layer->getKeptObjectCount(), keptBefore + (undo ? 0 : 3));
            for (int k = 0; k < layer->getChildCount(); ++k)
                EXPECT_EQ(layer->getObjectIndex(layer->getObjectAt(k)), k);
            for (POSITION pos = added.GetHeadPosition(); pos;)
                EXPECT_EQ(static_cast<AObject*>(added.GetNext(pos))->getParent(), undo ? nullptr : layer);
        }
        history()->clearUndoRedoInfo();
        // This has to be read before emptyLayer, which destroys the children that the layer still
        // holds and would add them to the counter.
        EXPECT_EQ(destroyed, c.freed);
        EXPECT_EQ(childNames(*layer), c.after);
        // The counted children go before the counter does.
        emptyLayer();
    }
}

TEST_F(Parents, AnInsertionThatFailsHalfWayTakesItsChildrenOutAgain)
{
    fill();
    // A failed insertion leaves ownership with the caller, so the test holds the three boxes until
    // an insertion succeeds.
    std::unique_ptr<AObject> x(makeBox("x")), bad(new FailingBox("bad")), y(makeBox("y"));
    AObList added;
    added.AddTail(x.get());
    added.AddTail(bad.get());
    added.AddTail(y.get());
    begin();
    // x comes before the failing box in the list, so it may already have been inserted when the
    // exception arrives and has to be taken out again. y comes after it and is never reached.
    EXPECT_THROW(layer->onInsertChildren(&added, child("b"), 1, 0), std::runtime_error);
    // The exception leaves the page's transaction open. It is closed here so that the next begin()
    // can start a new one.
    page->abortTransaction();
    EXPECT_EQ(childNames(*layer), "a b c d");
    for (AObject* object : {x.get(), bad.get(), y.get()})
        EXPECT_EQ(object->getParent(), nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(layer->getObjectIndex(layer->getObjectAt(i)), i);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    // The same children go in once the failing one is left out.
    added.RemoveAt(added.Find(bad.get()));
    begin();
    ASSERT_EQ(layer->onInsertChildren(&added, child("b"), 1, 0), 1);
    ASSERT_TRUE(end("Insert"));
    EXPECT_EQ(childNames(*layer), "a x y b c d");
    // From here the layer owns x and y; keeping them in the unique_ptrs as well would free them
    // twice. The failing box was never taken and stays with its pointer.
    x.release();
    y.release();
}

TEST_F(Parents, InsertionIsRefusedForChildrenAndOwnedObjects)
{
    fill();
    AObList again;
    again.AddTail(child("a"));
    // Its own child is refused by the layer, and the same child is refused by another parent
    // below, because it still has an owner.
    EXPECT_EQ(layer->onInsertChildren(&again, nullptr, 0, 0), 0);
    auto* other = new AParent();
    layer->insertChild(other, nullptr, 0);
    EXPECT_EQ(other->onInsertChildren(&again, nullptr, 0, 0), 0);
    // The other parent stands in the layer after the four, so only the first seven characters are
    // compared.
    EXPECT_EQ(childNames(*layer).substr(0, 7), "a b c d");
    layer->lock();
    std::unique_ptr<BoxFigure> fresh(makeBox("x"));
    // A locked layer takes no children. The box stays with its unique_ptr, which frees it.
    EXPECT_EQ(layer->onInsertChild(fresh.get(), nullptr, 0, 0), 0);
}

// A list that names an object which may not go in (one with an owner, the parent itself, or an
// object the list named before) is refused wherever it stands in the list: the children before
// it come out again, and the open transaction keeps only what it had gathered before the call.
TEST_F(Parents, ARefusedInsertionLeavesNoTraceInTheDrawingOrTheTransaction)
{
    ALayer* other = addLayer();
    AObject* elsewhere = makeBox("o");
    other->insertChild(elsewhere, nullptr, 0);
    enum class Bad { childHere, childElsewhere, theParent, namedTwice };
    struct Case {
        Bad bad;
        int at; // where the object stands among three new ones
    };
    // Three positions for four kinds would make 12 cases. Naming x twice at position 0 is left out
    // because x, x, y, z is also what position 1 gives, so 11 remain.
    std::vector<Case> cases;
    for (Bad bad : {Bad::childHere, Bad::childElsewhere, Bad::theParent, Bad::namedTwice})
        for (int at : {0, 1, 3})
            if (bad != Bad::namedTwice || at > 0)
                cases.push_back({bad, at});
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(static_cast<int>(c.bad)) + " at " + std::to_string(c.at));
        refill();
        const int keptCount = layer->getKeptObjectCount();
        std::unique_ptr<AObject> x(makeBox("x", 10, 10)), y(makeBox("y", 20, 5)), z(makeBox("z", 50, 50));
        AObject* bad = c.bad == Bad::childHere        ? child("c")
                       : c.bad == Bad::childElsewhere ? elsewhere
                       : c.bad == Bad::theParent      ? static_cast<AObject*>(layer)
                                                      : x.get();
        std::vector<AObject*> order{x.get(), y.get(), z.get()};
        // For a child of the layer at position 1 the list becomes x, c, y, z: x is acceptable and
        // c is refused after it. At position 3 all three new boxes come before the refused object.
        order.insert(order.begin() + c.at, bad);
        AObList added;
        for (AObject* object : order)
            added.AddTail(object);

        begin();
        // An edit of the same transaction before the refused one.
        AObject* w = makeBox("w", 30, 40);
        // A null anchor with before 1 puts w at the head. It is the one edit that the open
        // transaction has to keep.
        ASSERT_EQ(layer->onInsertChild(w, nullptr, 1, 0), 1);
        EXPECT_EQ(layer->onInsertChildren(&added, child("b"), 1, 0), 0);
        EXPECT_EQ(childNames(*layer), "w a b c d");
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(layer->getObjectIndex(layer->getObjectAt(i)), i);
        for (AObject* object : {x.get(), y.get(), z.get()})
            EXPECT_EQ(object->getParent(), nullptr);
        EXPECT_EQ(elsewhere->getParent(), other);
        if (keptCount >= 0) {
            // Only w is added to the count. Any x, y or z counted on the way in has to be taken
            // off again.
            EXPECT_EQ(layer->getKeptObjectCount(), keptCount + 1);
        }
        // This is the box of w alone. Had the refused call left its area behind, x at (10, 10)
        // would pull the rectangle's left edge to 10.
        EXPECT_EQ(page->getCurTransaction()->getInvalidRegion().getRegionRect(), AFRect(30, 40, 31, 41));
        const ATransaction* step = memberOf(end("Insert"));
        ASSERT_TRUE(step);
        AObList reported;
        ASSERT_EQ(step->getInsertedObjects(&reported), 1);
        EXPECT_EQ(reported.GetCount(), 1);
        EXPECT_EQ(reported.GetHead(), w);
        history()->performUndo();
        EXPECT_EQ(childNames(*layer), "a b c d");
        history()->performRedo();
        EXPECT_EQ(childNames(*layer), "w a b c d");

        // The same children go in once the refused object is left out.
        added.RemoveAt(c.bad == Bad::namedTwice ? added.FindIndex(c.at) : added.Find(bad));
        begin();
        ASSERT_EQ(layer->onInsertChildren(&added, child("b"), 1, 0), 1);
        ASSERT_TRUE(end("Insert"));
        EXPECT_EQ(childNames(*layer), "w a x y z b c d");
        // The layer owns the boxes now, and the next refill frees them through it.
        x.release();
        y.release();
        z.release();
    }
}

TEST_F(Parents, ReorderingUndoesAndRedoesExactly)
{
    struct Case {
        const char* what;
        // The operation gets the fixture and looks the children up when it runs. Pointers stored
        // in the table would be stale, because refill replaces the children before each case.
        std::function<int(Parents&)> op;
        int result;
        const char* after;
    };
    // onOrderChildEx counts positions from 1, so 3 takes a to the third place, "b c a d". -1 means
    // the tail, -2 one place towards it and -3 one place towards the head. A child already at that
    // end stays and the call still answers 1, while 0 and 5, outside the four places, answer 0.
    const Case cases[] = {
        {"after anchor", [](Parents& t) { return t.layer->onOrderChild(t.child("a"), t.child("c"), 0); }, 1,
         "b c a d"},
        {"before anchor", [](Parents& t) { return t.layer->onOrderChild(t.child("a"), t.child("c"), 1); }, 1,
         "b a c d"},
        {"to head", [](Parents& t) { return t.layer->onOrderChild(t.child("c"), nullptr, 1); }, 1, "c a b d"},
        {"past tail", [](Parents& t) { return t.layer->onOrderChild(t.child("b"), nullptr, 0); }, 1,
         "a c d b"},
        {"before itself", [](Parents& t) { return t.layer->onOrderChild(t.child("b"), t.child("c"), 1); }, 1,
         "a b c d"},
        {"position 1", [](Parents& t) { return t.layer->onOrderChildEx(t.child("d"), 1, nullptr); }, 1,
         "d a b c"},
        {"position 3", [](Parents& t) { return t.layer->onOrderChildEx(t.child("a"), 3, nullptr); }, 1,
         "b c a d"},
        {"front-most", [](Parents& t) { return t.layer->onOrderChildEx(t.child("a"), -1, nullptr); }, 1,
         "b c d a"},
        {"one up", [](Parents& t) { return t.layer->onOrderChildEx(t.child("b"), -2, nullptr); }, 1,
         "a c b d"},
        {"one down", [](Parents& t) { return t.layer->onOrderChildEx(t.child("c"), -3, nullptr); }, 1,
         "a c b d"},
        {"tail one up", [](Parents& t) { return t.layer->onOrderChildEx(t.child("d"), -2, nullptr); }, 1,
         "a b c d"},
        {"head one down", [](Parents& t) { return t.layer->onOrderChildEx(t.child("a"), -3, nullptr); }, 1,
         "a b c d"},
        {"index 0", [](Parents& t) { return t.layer->onOrderChildEx(t.child("a"), 0, nullptr); }, 0,
         "a b c d"},
        {"past the end", [](Parents& t) { return t.layer->onOrderChildEx(t.child("a"), 5, nullptr); }, 0,
         "a b c d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list each time.
        refill();
        begin();
        EXPECT_EQ(c.op(*this), c.result);
        const ATransactionBase* step = end("Order");
        EXPECT_EQ(childNames(*layer), c.after);
        // An order that ends as it began records nothing, whether the call was refused or had no
        // effect, so there is no step to undo.
        if (std::string(c.after) == "a b c d") {
            EXPECT_EQ(step, nullptr);
            continue;
        }
        ASSERT_TRUE(step);
        history()->performUndo();
        EXPECT_EQ(childNames(*layer), "a b c d");
        history()->performRedo();
        EXPECT_EQ(childNames(*layer), c.after);
    }
}

TEST_F(Parents, MovingIntoAnotherParentUndoes)
{
    fill();
    auto* group = new AParent();
    group->setName("g");
    layer->insertChild(group, nullptr, 0);
    group->insertChild(makeBox("x"), nullptr, 0);
    begin();
    // Position 1 counts in the target parent, so b lands in front of x. The undo has to restore
    // both the old parent and the old place, between a and c.
    EXPECT_EQ(layer->onOrderChildEx(child("b"), 1, group), 1);
    ASSERT_TRUE(end());
    EXPECT_EQ(childNames(*layer), "a c d g");
    EXPECT_EQ(childNames(*group), "b x");
    history()->performUndo();
    EXPECT_EQ(childNames(*layer), "a b c d g");
    EXPECT_EQ(childNames(*group), "x");
    history()->performRedo();
    EXPECT_EQ(childNames(*group), "b x");
}

TEST_F(Parents, DeletingTheLastChildRemovesTheGroupButNotTheLayer)
{
    auto* group = new AParent();
    group->setName("g");
    layer->insertChild(group, nullptr, 0);
    BoxFigure* only = makeBox("x");
    group->insertChild(only, nullptr, 0);
    begin();
    // Taking out the only child leaves the group empty, and the group then goes too, within the
    // same transaction. A single undo therefore has to bring back both the group and x inside it.
    EXPECT_EQ(group->onDeleteChild(only, 0), 1);
    ASSERT_TRUE(end());
    EXPECT_EQ(layer->getChildCount(), 0);
    history()->performUndo();
    EXPECT_EQ(childNames(*layer), "g");
    EXPECT_EQ(childNames(*group), "x");
    history()->performRedo();
    EXPECT_EQ(layer->getChildCount(), 0);

    layer->insertChild(makeBox("y"), nullptr, 0);
    begin();
    EXPECT_EQ(layer->onDeleteChild(layer->getObjectAt(0), 0), 1);
    end();
    // The layer has lost its last child but stays on the page, unlike the group above.
    EXPECT_EQ(page->getChildCount(), 1);
}

TEST(ParentOutsideDatabase, UnrecordedDeletionNotifiesBeforeDestroying)
{
    WatchingParent top;
    auto* group = new AParent();
    top.insertChild(group, nullptr, 0);
    group->insertChild(makeBox("p"), nullptr, 0);
    group->insertChild(makeBox("q"), nullptr, 0);
    AObList both;
    both.AddTail(group->getObjectAt(0));
    both.AddTail(group->getObjectAt(1));
    // The group is emptied, told about it while the children live, then asks its owner to delete
    // it, all without recording (no database).
    EXPECT_EQ(group->onDeleteChildren(&both, 0), 1);
    // The group is gone from its owner after the call, so the test reads the result from top and
    // does not use the group pointer again.
    EXPECT_EQ(top.getChildCount(), 0);
    // The notice about the group's children reached the group's parent, with both names still
    // readable.
    EXPECT_EQ(top.seen, "pq");
}

namespace
{
// An object of its own class that counts its destructions, so that a test sees whether a refused
// read freed it.
class StrayChild : public ARoot
{
    // The archive creates objects by class when reading, so the class needs this declaration and
    // the matching implementation for a stored StrayChild to be made again.
    VX_DECLARE_PERSISTENT(StrayChild)

  public:
    // The counter is static because the archive makes the object and leaves the test no
    // constructor to pass a pointer through.
    static int s_destroyed;
    ~StrayChild() override { ++s_destroyed; }
    // Reads and writes nothing but reports success, so the refusal has to come from the object's
    // type and not from its contents.
    int vextoSerialize(AArchive&) override { return 1; }
};
int StrayChild::s_destroyed = 0;
VX_IMPLEMENT_PERSISTENT(StrayChild)

} // namespace

// A child list holding an object that is not a drawing object is refused, and everything the list
// read goes with it: the drawing object before it and the stray object.
TEST(ParentOutsideDatabase, AChildThatIsNotADrawingObjectIsRefusedAndFreed)
{
    std::vector<uint8_t> bytes;
    {
        AParent figure;
        AParent drawing;
        StrayChild notADrawing;
        AObList children;
        children.AddTail(&drawing);
        children.AddTail(&notADrawing);
        AMemFile file;
        {
            AArchive out(&file, AArchive::store);
            out.TagStart();
            // The block is written by hand, the figure part in field 0 and the child list in field
            // 1, because insertChild takes drawing objects and a real parent could not be given
            // the stray one.
            figure.AFigure::vextoSerialize(out.Tag(0));
            out.Tag(1);
            children.vextoSerialize(out);
            out.TagEnd();
            out.Flush();
        }
        bytes = file.Detach();
    }
    // The stray object that was stored has just been destroyed with its block and was counted, so
    // the counter is reset to see only the one that the read creates.
    StrayChild::s_destroyed = 0;
    AParent parent;
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    EXPECT_THROW(parent.vextoSerialize(ar), AArchiveException);
    // The drawing object read before the stray one must not remain as a child after the refusal.
    EXPECT_EQ(parent.getChildCount(), 0);
    EXPECT_EQ(StrayChild::s_destroyed, 1);
}

TEST(ParentOutsideDatabase, NotificationSeesLiveChildren)
{
    auto* watching = new WatchingParent();
    watching->setObjectFlags(OF_NOTIFY_PARENT, 1);
    AParent top;
    top.insertChild(watching, nullptr, 0);
    watching->insertChild(makeBox("p"), nullptr, 0);
    watching->insertChild(makeBox("q"), nullptr, 0);
    watching->insertChild(makeBox("r"), nullptr, 0);
    AObList two;
    two.AddTail(watching->getObjectAt(0));
    // The first and the last of three are deleted, so one child remains and the parent is not
    // emptied.
    two.AddTail(watching->getObjectAt(2));
    EXPECT_EQ(watching->onDeleteChildren(&two, 0), 1);
    EXPECT_EQ(watching->seen, "pr");
    EXPECT_EQ(childNames(*watching), "q");
}

TEST(ParentOutsideDatabase, DestroyedParentFreesItsChildren)
{
    int boxes = 0;
    int parents = 0;
    auto* parent = new AParent();
    auto* inner = new CountedParent(&parents);
    parent->insertChild(inner, nullptr, 0);
    for (int i = 0; i < 3; ++i)
        inner->insertChild(new CountedBox(&boxes), nullptr, 0);
    // Deleting the outer parent reaches the boxes through the inner one: 1 parent and 3 boxes are
    // counted, each destroyed once.
    delete parent;
    EXPECT_EQ(parents, 1);
    EXPECT_EQ(boxes, 3);
}

TEST(ParentOutsideDatabase, PropagationStopsAtARefusingChild)
{
    AParent parent;
    BoxFigure* first = makeBox("first");
    auto* stuck = new StuckFigure();
    BoxFigure* last = makeBox("last");
    parent.insertChild(first, nullptr, 0);
    parent.insertChild(stuck, nullptr, 0);
    parent.insertChild(last, nullptr, 0);
    // The children are moved in list order until one answers 0. The first keeps its move of 1, as
    // nothing is rolled back, and the last is never asked.
    EXPECT_EQ(parent.move(1, 0), 0);
    AQuickMatrix m;
    first->getMatrix(&m);
    EXPECT_EQ(m.tx, 1.0);
    last->getMatrix(&m);
    EXPECT_EQ(m.tx, 0.0);
}

TEST(ParentOutsideDatabase, HitSearch)
{
    AParent parent;
    BoxFigure* low = makeBox("low");
    BoxFigure* high = makeBox("high");
    parent.insertChild(low, nullptr, 0);
    parent.insertChild(high, nullptr, 0);
    // Both boxes cover the unit square, and the child later in the list counts as the upper one.
    EXPECT_EQ(parent.getTopHitObject(AFPoint(0.5, 0.5), HT_CHILDREN, 0.0), high);
    EXPECT_EQ(parent.getTopHitObject(AFPoint(5, 5), HT_CHILDREN, 0.0), nullptr);
    EXPECT_EQ(parent.getTopHitObject(AFPoint(0.5, 0.5), AString("BoxFigure"), HT_CHILDREN, 0.0), high);
    // The class name limits which children can be hit. Both are of class BoxFigure, so asking for
    // AParent finds none.
    EXPECT_EQ(parent.getTopHitObject(AFPoint(0.5, 0.5), AString("AParent"), HT_CHILDREN, 0.0), nullptr);
    parent.lock();
    // Locking the parent also hides its children from the search, though neither was locked
    // itself.
    EXPECT_EQ(parent.getTopHitObject(AFPoint(0.5, 0.5), HT_CHILDREN, 0.0), nullptr);
}

TEST(ParentOutsideDatabase, CopiesHoldTheirOwnChildren)
{
    AParent parent;
    parent.insertChild(makeBox("a", 1, 0), nullptr, 0);
    parent.insertChild(makeBox("b", 2, 0), nullptr, 0);
    // The copy belongs to the caller, and its children belong to the copy, so the two parents can
    // be destroyed in either order.
    std::unique_ptr<AParent> copy(dynamic_cast<AParent*>(parent.duplicate()));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->getChildCount(), 2);
    EXPECT_NE(copy->getObjectAt(0), parent.getObjectAt(0));
    EXPECT_EQ(copy->getObjectAt(0)->getParent(), copy.get());
}
