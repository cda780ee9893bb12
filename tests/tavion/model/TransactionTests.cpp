// Transactions: gathering, compression, abort, stored steps and their notifications.
#include "ModelHost.h"
#include "tavion/model/AUndoRedoOp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

// An operation that logs its executions.
class LoggingOp : public AUndoRedoOp
{
  public:
    LoggingOp(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    int execute() override
    {
        m_log->push_back(m_name + (isUndoEnabled() ? "-" : "+"));
        toggleUndoEnabledFlag();
        return 1;
    }

  private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

std::string kinds(const ATransaction& t)
{
    std::string out;
    const APtrList& list = t.getFinalList();
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        auto* item = static_cast<REPORT_ITEM*>(list.GetNext(pos));
        out += std::to_string(item->kind);
    }
    return out;
}

} // namespace

class Transactions : public ModelHost
{
};

TEST_F(Transactions, EndWithoutReportsStoresNothing)
{
    begin();
    EXPECT_EQ(end(), nullptr);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    EXPECT_FALSE(history()->canUndo());
}

TEST_F(Transactions, CompressionKeepsFirstBeforeAndLastOfEachKind)
{
    ATransaction t(nullptr, page);
    BoxFigure* a = makeBox("a");
    BoxFigure* b = makeBox("b");
    layer->insertChild(a, nullptr, 0);
    layer->insertChild(b, nullptr, 0);
    t.begin();
    t.receiveReportItem(a, RCF_RESULT_BEFORE);
    t.receiveReportItem(a, RCF_CHANGED);
    t.receiveReportItem(b, RCF_CHANGED);
    t.receiveReportItem(a, RCF_RESULT_BEFORE);
    t.receiveReportItem(a, RCF_CHANGED);
    t.receiveReportItem(page, RCF_CHANGED); // the database itself never counts
    t.receiveReportItem(a, RCF_RESULT_AFTER);
    t.receiveReportItem(a, RCF_RESULT_AFTER);
    t.end("x", nullptr);
    // 4(a) 1(b) 1(a) 5(a): the first "before", the last "changed" and "after" of each object.
    EXPECT_EQ(kinds(t), "");
    // Without a group or a manager the reports are dropped; with a manager they become a step.
    ATransaction stored(history(), page);
    stored.begin();
    stored.receiveReportItem(a, RCF_RESULT_BEFORE);
    stored.receiveReportItem(a, RCF_CHANGED);
    stored.receiveReportItem(b, RCF_CHANGED);
    stored.receiveReportItem(a, RCF_RESULT_BEFORE);
    stored.receiveReportItem(a, RCF_CHANGED);
    stored.receiveReportItem(a, RCF_RESULT_AFTER);
    stored.receiveReportItem(a, RCF_RESULT_AFTER);
    auto* step = dynamic_cast<const ATransaction*>(stored.end("x", nullptr));
    ASSERT_TRUE(step);
    EXPECT_EQ(kinds(*step), "4115");
    AObList changed;
    EXPECT_EQ(step->getChangedObjects(&changed), 1);
    EXPECT_EQ(changed.GetCount(), 2);
}

// A gathering whose reports are each the only one of their kind about their object keeps them all
// but those about the database; a second report of a kind, also one made after another gathering
// reported the same object in between (open or ended since), is compressed away.
TEST_F(Transactions, CompressionAcrossInterleavedGatherings)
{
    struct Step {
        int other;   // 0: the stored transaction, 1: a second one on the page, 2: end the second
        char object; // 'a', 'b', 'm': each of many, or 'l': the full report of a change of the layer
        ReportChangeFlag kind;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* kinds; // of the stored step
    };
    const std::vector<Case> cases = {
        {"each once, the page taken out",
         {{0, 'a', RCF_CHANGED}, {0, 'l', RCF_CHANGED}, {0, 'b', RCF_INSERTED}},
         "113"},
        {"a second before and changed",
         {{0, 'a', RCF_RESULT_BEFORE},
          {0, 'a', RCF_CHANGED},
          {0, 'a', RCF_RESULT_BEFORE},
          {0, 'a', RCF_CHANGED}},
         "41"},
        {"another open gathering in between",
         {{0, 'a', RCF_CHANGED}, {1, 'a', RCF_CHANGED}, {0, 'a', RCF_CHANGED}, {0, 'b', RCF_CHANGED}},
         "11"},
        {"another gathering ended in between",
         {{0, 'a', RCF_CHANGED}, {1, 'a', RCF_CHANGED}, {2, 'a', RCF_CHANGED}, {0, 'a', RCF_CHANGED}},
         "1"},
        {"many inserted, then the layer", {{0, 'm', RCF_INSERTED}, {0, 'l', RCF_CHANGED}}, "333333331"},
        {"the other first, then twice here",
         {{1, 'a', RCF_CHANGED}, {0, 'a', RCF_CHANGED}, {0, 'a', RCF_CHANGED}},
         "1"},
    };
    BoxFigure* a = makeBox("a");
    BoxFigure* b = makeBox("b");
    layer->insertChild(a, nullptr, 0);
    layer->insertChild(b, nullptr, 0);
    std::vector<BoxFigure*> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back(makeBox("m"));
        layer->insertChild(many.back(), nullptr, 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ATransaction stored(history(), page);
        ATransaction other(nullptr, page);
        stored.begin();
        other.begin();
        for (const Step& step : c.steps) {
            ATransaction& to = step.other ? other : stored;
            if (step.other == 2)
                other.end("other", nullptr);
            else if (step.object == 'l')
                to.receiveReportItem(layer, nullptr, 0);
            else if (step.object == 'm')
                for (BoxFigure* m : many)
                    to.receiveReportItem(m, step.kind);
            else
                to.receiveReportItem(step.object == 'a' ? a : b, step.kind);
        }
        auto* step = dynamic_cast<const ATransaction*>(stored.end("x", nullptr));
        ASSERT_TRUE(step);
        EXPECT_EQ(kinds(*step), c.kinds);
        // Undone and redone, the step acts on its own items only.
        const_cast<ATransaction*>(step)->performUndo();
        const_cast<ATransaction*>(step)->performRedo();
        EXPECT_EQ(kinds(*step), c.kinds);
    }
}

TEST_F(Transactions, ChangedObjectsLeaveOutThoseThatCameOrWent)
{
    // A few changed objects and many: every third came, every fifth went; the changed list keeps
    // the others in report order, whichever way it tells them apart.
    for (int count : {3, 7, 200}) {
        SCOPED_TRACE(count);
        std::vector<BoxFigure*> boxes;
        for (int i = 0; i < count; ++i) {
            boxes.push_back(makeBox("b"));
            layer->insertChild(boxes.back(), nullptr, 0);
        }
        ATransaction stored(history(), page);
        stored.begin();
        std::vector<AObject*> expected;
        for (int i = 0; i < count; ++i) {
            stored.receiveReportItem(boxes[i], RCF_CHANGED);
            if (i % 3 == 0)
                stored.receiveReportItem(boxes[i], RCF_INSERTED);
            else if (i % 5 == 0)
                stored.receiveReportItem(boxes[i], RCF_REMOVED);
            else
                expected.push_back(boxes[i]);
        }
        // Objects that only came are not changed ones.
        BoxFigure* added = makeBox("n");
        layer->insertChild(added, nullptr, 0);
        stored.receiveReportItem(added, RCF_INSERTED);
        auto* step = dynamic_cast<const ATransaction*>(stored.end("x", nullptr));
        ASSERT_TRUE(step);
        AObList changed;
        changed.AddTail(added); // the list is emptied first
        EXPECT_EQ(step->getChangedObjects(&changed), expected.empty() ? 0 : 1);
        std::vector<AObject*> got;
        for (POSITION pos = changed.GetHeadPosition(); pos;)
            got.push_back(static_cast<AObject*>(changed.GetNext(pos)));
        EXPECT_EQ(got, expected);
        history()->clearUndoRedoInfo();
    }
}

TEST_F(Transactions, InsertedAndDeletedSwapAfterUndo)
{
    begin();
    layer->onInsertChild(makeBox("new"), nullptr, 0, 0);
    auto* step = memberOf(end("Insert"));
    ASSERT_TRUE(step);
    AObList list;
    EXPECT_EQ(step->getInsertedObjects(&list), 1);
    AObject* inserted = static_cast<AObject*>(list.GetHead());
    EXPECT_EQ(step->getDeletedObjects(&list), 0);
    history()->performUndo();
    EXPECT_EQ(step->getDeletedObjects(&list), 1);
    EXPECT_EQ(list.GetHead(), inserted);
    EXPECT_EQ(step->getInsertedObjects(&list), 0);
}

// A stored step keeps its actions apart when insertions or deletions are most of its reports (a
// paste of a page), and walks all of them otherwise (a move of a page): either way an undo runs
// its operations newest first and a redo oldest first, and the objects come and go with them.
TEST_F(Transactions, AStoredStepUndoesAndRedoesItsOperationsInOrderWhateverItsMix)
{
    struct Case {
        int inserted; // objects inserted as one list
        int moved;    // objects moved one by one, twice each
    };
    for (const Case c : {Case{40, 2}, Case{0, 40}, Case{3, 3}}) {
        SCOPED_TRACE("inserted " + std::to_string(c.inserted) + ", moved " + std::to_string(c.moved));
        std::vector<BoxFigure*> moving;
        for (int i = 0; i < c.moved; ++i) {
            moving.push_back(makeBox(("m" + std::to_string(i)).c_str()));
            layer->insertChild(moving.back(), nullptr, 0);
        }
        const std::string before = childNames(*layer);
        std::vector<std::string> log;
        ATransaction* t = page->getCurTransaction();
        begin();
        t->receiveReportItem(new LoggingOp(&log, "first"));
        AObList pasted;
        for (int i = 0; i < c.inserted; ++i)
            pasted.AddTail(makeBox(("p" + std::to_string(i)).c_str()));
        if (c.inserted > 0) {
            ASSERT_EQ(layer->onInsertChildren(&pasted, nullptr, 0, 0), 1);
        }
        // Each moved twice: the second report of one kind about an object leaves the step's
        // actions to be sorted out at its first undo.
        for (BoxFigure* box : moving)
            box->onMove(0.5, 0);
        for (BoxFigure* box : moving)
            box->onMove(0.5, 0);
        t->receiveReportItem(new LoggingOp(&log, "last"));
        ASSERT_TRUE(end("Step"));
        const std::string after = childNames(*layer);
        // The layer's children, and where each moved box stands.
        const auto expectState = [&](const std::string& names, double x) {
            EXPECT_EQ(childNames(*layer), names);
            for (BoxFigure* box : moving) {
                AQuickMatrix m;
                box->getMatrix(&m);
                EXPECT_EQ(m.tx, x);
            }
        };
        history()->performUndo();
        expectState(before, 0.0);
        history()->performRedo();
        expectState(after, 1.0);
        EXPECT_EQ(log, (std::vector<std::string>{"last-", "first-", "first+", "last+"}));
        history()->clearUndoRedoInfo();
        AObList all;
        layer->removeAllChildren(&all);
        for (POSITION pos = all.GetHeadPosition(); pos;)
            delete static_cast<AObject*>(all.GetNext(pos));
    }
}

TEST_F(Transactions, AbortRunsTheOperationsNewestFirst)
{
    std::vector<std::string> log;
    ATransaction* t = page->getCurTransaction();
    begin();
    t->receiveReportItem(new LoggingOp(&log, "one"));
    t->receiveReportItem(new LoggingOp(&log, "two"));
    BoxFigure* box = makeBox("box");
    layer->insertChild(box, nullptr, 0);
    box->onMove(1, 0); // its undo operation is still pending
    t->receiveReportItem(new LoggingOp(&log, "three"));
    page->abortTransaction();
    EXPECT_EQ(log, (std::vector<std::string>{"three-", "two-", "one-"}));
    AQuickMatrix m;
    box->getMatrix(&m);
    EXPECT_EQ(m.tx, 0.0);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    // Outside a transaction an operation is dropped at once.
    t->receiveReportItem(new LoggingOp(&log, "late"));
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(Transactions, AbortLeavesObjectsAsTheyWere)
{
    BoxFigure* box = makeBox("a", 1, 1);
    layer->insertChild(box, nullptr, 0);
    layer->insertChild(makeBox("b"), nullptr, 0);
    begin();
    box->onMove(2, 2);
    box->onScale(AFPoint(0, 0), 2, 3);
    box->onRotate(AFPoint(1, 1), 0.3);
    layer->onInsertChild(makeBox("c"), nullptr, 0, 0);
    layer->onOrderChild(box, nullptr, 0);
    layer->onDeleteChild(layer->getObjectAt(0), 0);
    page->abortTransaction();
    EXPECT_EQ(childNames(*layer), "a b");
    AQuickMatrix m;
    box->getMatrix(&m);
    EXPECT_NEAR(m.a, 1.0, 1e-12);
    EXPECT_NEAR(m.b, 0.0, 1e-12);
    EXPECT_NEAR(m.tx, 1.0, 1e-12);
    EXPECT_NEAR(m.ty, 1.0, 1e-12);
}

TEST_F(Transactions, GroupUndoRunsMembersFromLastToFirst)
{
    std::vector<std::string> log;
    AUndoRedoManager manager(nullptr);
    ATransaction first(nullptr, page), second(nullptr, page);
    AGroupTransaction group(&manager);
    group.begin();
    first.begin();
    first.receiveReportItem(new LoggingOp(&log, "first"));
    first.end("x", &group);
    second.begin();
    second.receiveReportItem(new LoggingOp(&log, "second"));
    second.end("x", &group);
    ASSERT_TRUE(group.end("Both", nullptr));
    ASSERT_EQ(manager.countUndoSteps(), 1);
    manager.performUndo();
    manager.performRedo();
    EXPECT_EQ(log, (std::vector<std::string>{"second-", "first-", "first+", "second+"}));
}

TEST_F(Transactions, ReportsOfADestroyedObjectAreDropped)
{
    BoxFigure* box = makeBox("a");
    layer->insertChild(box, nullptr, 0);
    begin();
    box->onMove(1, 0);
    // Destroyed without recording while the transaction still reports it.
    box->setObjectFlags(OF_RECORDING, 0);
    layer->deleteChild(box, 1);
    const ATransactionBase* step = end("Gone");
    ASSERT_TRUE(step);
    AObList changed;
    EXPECT_EQ(memberOf(step)->getChangedObjects(&changed), 0);
    EXPECT_EQ(changed.Find(box), nullptr);
}

TEST_F(Transactions, NotificationsReachTheViewsAndTheApplication)
{
    recorder().updates.clear();
    begin();
    layer->onInsertChild(makeBox("n", 2, 2), nullptr, 0, 0);
    const ATransactionBase* step = end("Insert");
    ASSERT_TRUE(step);
    const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    bool inserted = false, region = false;
    for (const auto& u : recorder().updates) {
        if (u.channel == kChannelObjectsInserted && u.message == kMsgObjectList)
            inserted = u.listCount == 1;
        if (u.channel == kChannelRedrawRegion && u.message == kMsgRedraw)
            region = u.database == page && u.region == AFRect(2, 2, 3, 3);
    }
    EXPECT_TRUE(inserted);
    EXPECT_TRUE(region);

    // A step flagged to announce itself with a full redraw sends no record.
    recorder().updates.clear();
    page->getCurTransaction()->setTransactionFlags(TF_ANNOUNCE | TF_FULL_REDRAW, 1);
    begin();
    layer->getObjectAt(0)->onMove(1, 1);
    step = end("Move");
    page->getCurTransaction()->setTransactionFlags(TF_ANNOUNCE, 0);
    ASSERT_TRUE(step);
    const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    ASSERT_FALSE(recorder().updates.empty());
    EXPECT_EQ(recorder().updates.back().channel, 5);
    EXPECT_EQ(recorder().updates.back().data, 0);
}

TEST_F(Transactions, OneEditAcrossMasterAndPageIsOneStep)
{
    ADatabase* master = doc->getMasterDatabase();
    ASSERT_TRUE(master);
    auto* masterLayer = new ALayer();
    master->insertChild(masterLayer, nullptr, 0);
    BoxFigure* onMaster = makeBox("m");
    masterLayer->insertChild(onMaster, nullptr, 0);
    BoxFigure* onPage = makeBox("p");
    layer->insertChild(onPage, nullptr, 0);
    begin();
    onMaster->onMove(5, 0);
    onPage->onMove(0, 7);
    const ATransactionBase* step = end("Both");
    auto* group = dynamic_cast<const AGroupTransaction*>(step);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->getTransactionList().GetCount(), 2);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    history()->performUndo();
    AQuickMatrix m;
    onMaster->getMatrix(&m);
    EXPECT_EQ(m.tx, 0.0);
    onPage->getMatrix(&m);
    EXPECT_EQ(m.ty, 0.0);
    history()->performRedo();
    onMaster->getMatrix(&m);
    EXPECT_EQ(m.tx, 5.0);
}

// A transaction that lives until the process exits (a document of static storage, made before any
// transaction) ends after every list of static storage made later: its end must not read one.
// The check runs in a fresh process, where no transaction was made before.
TEST(TransactionsAtExit, ATransactionEndedAsTheProcessExitsEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::unique_ptr<ATransaction> kept;
            kept = std::make_unique<ATransaction>(nullptr, nullptr);
            auto second = std::make_unique<ATransaction>(nullptr, nullptr);
            second.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
