// Generated results: adoption, box caches, transform forwarding, copies and drawing order.
#include "ModelHost.h"
#include "tavion/figures/APath.h"
#include "tavion/model/AParent.h"
#include "tavion/model/AResult.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Counts the call before reporting failure with 0, so a failed draw still shows up in the total.
// The counter belongs to the test and must be set before drawing, since draw dereferences it
// unchecked.
class FailingDraw : public BoxFigure
{
  public:
    int* calls = nullptr;
    int draw(ADevice*, ADrawInfo*) override
    {
        ++*calls;
        return 0;
    }
};
// The succeeding counterpart: returning 1 lets the drawing loop go on to the next child.
class CountingDraw : public BoxFigure
{
  public:
    int* calls = nullptr;
    int draw(ADevice*, ADrawInfo*) override
    {
        ++*calls;
        return 1;
    }
};
} // namespace

TEST(Result, AdoptsAndReleases)
{
    AResult result(nullptr, 1);
    auto* box = new BoxFigure();
    result.AddTail(box);
    EXPECT_EQ(box->getResultParent(), &result);
    // Adoption by an owning result clears the child's keep-result capability; removal below must
    // bring it back along with clearing the parent.
    EXPECT_EQ(box->getObjectCaps(OC_KEEP_RESULT), 0u);
    result.RemoveHead();
    EXPECT_EQ(box->getResultParent(), nullptr);
    EXPECT_NE(box->getObjectCaps(OC_KEEP_RESULT), 0u);
    // Once removed, the box no longer belongs to the result, so the test has to free it.
    delete box;
}

TEST(Result, BoxesAndForwarding)
{
    AResult empty(nullptr, 1);
    // Starts non-empty so that the check proves the call overwrites it with an empty box.
    AFRect box(1, 1, 1, 1);
    empty.getBoundingBox(&box);
    EXPECT_EQ(box, AFRect());
    EXPECT_EQ(empty.isBBoxValid(), 1);

    BoxFigure child;
    AResult borrowed(nullptr, 0);
    borrowed.AddTail(&child);
    // Fills the cache first, so the move has a box to shift: (0, 0, 1, 1) becomes (2, 3, 3, 4).
    borrowed.updateBoundingBox();
    borrowed.onMove(2, 3);
    borrowed.getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(2, 3, 3, 4));
    AQuickMatrix m;
    child.getMatrix(&m);
    EXPECT_EQ(m.tx, 0.0); // a borrowing result leaves its children alone
    // The negative factor mirrors x about the origin: 2..3 becomes -3..-2 with its ends swapped
    // back into order, while y 3..4 doubles to 6..8.
    borrowed.onScale(AFPoint(0, 0), -1, 2);
    borrowed.getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(-3, 6, -2, 8));
    // The child lives on the stack, so it is taken out before the two are destroyed.
    borrowed.RemoveAll();
}

TEST(Result, OwningCopyHoldsDuplicates)
{
    AResult source(nullptr, 1);
    source.AddTail(makeBox("a"));
    source.AddTail(makeBox("b"));
    // Even a copy that starts out borrowing must end up owning, because the duplicates have no
    // other owner.
    for (int owns : {1, 0}) {
        AResult copy(nullptr, owns);
        ASSERT_EQ(copy.deepCopy(source), 1);
        ASSERT_EQ(copy.GetCount(), 2);
        EXPECT_EQ(copy.isOwning(), 1);
        for (POSITION p = copy.GetHeadPosition(), q = source.GetHeadPosition(); p && q;) {
            ARoot* mine = copy.GetNext(p);
            ARoot* theirs = source.GetNext(q);
            EXPECT_NE(mine, theirs);
            EXPECT_EQ(static_cast<AObject*>(mine)->getResultParent(), &copy);
            EXPECT_EQ(static_cast<AObject*>(theirs)->getResultParent(), &source);
        }
    }
}

TEST(Result, DrawStopsAtTheFirstFailure)
{
    int calls = 0;
    AResult result(nullptr, 1);
    auto* ok = new CountingDraw();
    ok->calls = &calls;
    auto* bad = new FailingDraw();
    bad->calls = &calls;
    auto* never = new CountingDraw();
    never->calls = &calls;
    result.AddTail(ok);
    result.AddTail(bad);
    result.AddTail(never);
    EXPECT_EQ(result.draw(nullptr, nullptr), 0);
    // One call from the first box and one from the failing box; 3 would mean the loop ran past the
    // failure.
    EXPECT_EQ(calls, 2);
}

TEST(Result, StoredChildrenDoNotRecord)
{
    AResult result(nullptr, 1);
    result.AddTail(makeBox("a"));
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(&result)));
    auto* loaded = dynamic_cast<AResult*>(back.get());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->GetCount(), 1);
    auto* child = static_cast<AObject*>(loaded->GetHead());
    EXPECT_EQ(child->getObjectFlags(0xFFFFFFFFu) & OF_RECORDING, 0u);
    EXPECT_EQ(child->getResultParent(), loaded);
    AFRect box;
    loaded->getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(0, 0, 1, 1));
}

TEST(Result, AllPathsAreGatheredFromEveryDepth)
{
    AResult result(nullptr, 1);
    auto* first = new APath(AFPoint(0, 0));
    first->appendLine({1, 0});
    auto* outer = new AParent();
    auto* inner = new AParent();
    auto* deep = new APath(AFPoint(2, 2));
    auto* beside = new APath(AFPoint(3, 3));
    // The expected order is depth first: inner precedes beside within outer, so deep is gathered
    // before beside although it sits one level lower. The plain boxes contribute nothing.
    inner->insertChild(new BoxFigure(), nullptr, 0);
    inner->insertChild(deep, nullptr, 0);
    outer->insertChild(inner, nullptr, 0);
    outer->insertChild(beside, nullptr, 0);
    result.AddTail(new BoxFigure());
    result.AddTail(first);
    result.AddTail(outer);

    AObList paths;
    result.getAllPaths(paths);
    ASSERT_EQ(paths.GetCount(), 3);
    POSITION pos = paths.GetHeadPosition();
    EXPECT_EQ(paths.GetNext(pos), first);
    EXPECT_EQ(paths.GetNext(pos), deep);
    EXPECT_EQ(paths.GetNext(pos), beside);
    // Appended after what the list held; a result without paths adds nothing.
    AResult none(nullptr, 1);
    none.AddTail(new BoxFigure());
    none.getAllPaths(paths);
    EXPECT_EQ(paths.GetCount(), 3);
}
