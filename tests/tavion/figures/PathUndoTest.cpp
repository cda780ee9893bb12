// Undoable path edits: each stored step undoes and redoes exactly; locked paths refuse.
#include "PathHost.h"
#include "tavion/model/ATransaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Edits paths on a page and compares their text from describe before the edit, after it, after
// undo and after redo. A page transaction surrounds the edits and becomes a named step in the
// history when it ends. A path can also open its own transaction inside the page's, over segments
// or over its matrix, and that one must be ended or aborted before the page's ends. Edits that a
// path refuses return 0 and leave it as it was.
class PathUndo : public PathHost
{
};

TEST_F(PathUndo, EveryEditUndoesAndRedoesExactly)
{
    struct Case {
        const char* name;
        std::function<int(APath&)> edit;
    };
    const Case cases[] = {
        {"start point",
         [](APath& p) {
             return p.onSetStartPoint({0.25, -0.5});
         }},
        {"append line",
         [](APath& p) {
             return p.onAppendLine({-1, 0.5});
         }},
        {"append curve",
         [](APath& p) {
             return p.onAppendCurve({0, 2}, {-1, 2}, {-1, 1});
         }},
        {"truncate", [](APath& p) { return p.onTruncate(); }},
        {"reverse", [](APath& p) { return p.onReverse(); }},
        {"move end point",
         [](APath& p) {
             return p.onModifySegment(2, ePathEndPt, {2, 2});
         }},
        {"move last end point (opens)",
         [](APath& p) {
             return p.onModifySegment(4, ePathEndPt, {0.1, 0});
         }},
        {"move a start point",
         [](APath& p) {
             return p.onModifySegment(3, ePathStartPt, {1.5, 1.5});
         }},
        {"move a control point",
         [](APath& p) {
             return p.onModifySegment(5, ePathCtrlPt2, {0.5, -1});
         }},
    };
    for (const Case& c : cases) {
        APath* p = placed(unitSquare());
        p->onAppendCurve({0, -0.5}, {1, -0.5}, {1, 0}); // segment 5, a curve
        // The square plus the curve back to (1, 0): a new state to start from.
        ASSERT_EQ(page->beginTransaction(), 1);
        page->endTransaction("setup");
        // Taken with the curve already in place, so an undo that also removed the curve would not
        // match.
        const std::string before = describe(*p);
        ASSERT_EQ(page->beginTransaction(), 1);
        // A result above 0 means the edit was accepted; a refusal would leave nothing to undo.
        ASSERT_GT(c.edit(*p), 0) << c.name;
        page->endTransaction(c.name);
        const std::string after = describe(*p);
        // An edit without effect would let every comparison below pass for nothing.
        ASSERT_NE(before, after) << c.name;
        // Must hold before the next line, which uses the pointer from performUndo unchecked.
        ASSERT_TRUE(history()->canUndo()) << c.name;
        history()->performUndo()->notifyChanges(nullptr);
        EXPECT_EQ(describe(*p), before) << c.name;
        history()->performRedo()->notifyChanges(nullptr);
        EXPECT_EQ(describe(*p), after) << c.name;
        // Undoing a second time shows that the redo left the step usable and did not spend its
        // saved state.
        history()->performUndo()->notifyChanges(nullptr);
        EXPECT_EQ(describe(*p), before) << c.name << " (second undo)";
        // Empties the history, so canUndo in the next round can only speak of that round's own
        // edit.
        history()->clearUndoRedoInfo();
    }
}

TEST_F(PathUndo, ControlPointEditsNeedACurveAndLockedPathsRefuse)
{
    APath* p = placed(unitSquare());
    const std::string before = describe(*p);
    // Tried before the lock is set, so the 0 comes from the segment being a line and not from the
    // lock.
    EXPECT_EQ(p->onModifySegment(1, ePathCtrlPt1, {5, 5}), 0) << "a line has no control points";
    p->setObjectFlags(OF_LOCKED, 1);
    EXPECT_EQ(p->onAppendLine({3, 3}), 0);
    EXPECT_EQ(p->onTruncate(), 0);
    EXPECT_EQ(p->onReverse(), 0);
    EXPECT_EQ(p->onSetStartPoint({3, 3}), 0);
    EXPECT_EQ(p->onModifySegment(2, ePathEndPt, {3, 3}), 0);
    EXPECT_EQ(describe(*p), before);
}

TEST_F(PathUndo, SegmentTransactionEndsAsOneStepOrPutsEverythingBack)
{
    APath* p = placed(unitSquare());
    const std::string before = describe(*p);
    ASSERT_EQ(page->beginTransaction(), 1);
    // Opened with 1 and 3, the two segments that are then edited, later one first. A single undo
    // must take back both edits.
    ASSERT_EQ(p->beginTransaction(1, 3), 1);
    p->modifySegment(3, ePathEndPt, {0, 2});
    p->modifySegment(1, ePathEndPt, {2, 0});
    EXPECT_EQ(p->endTransaction(), 1);
    page->endTransaction("drag");
    const std::string after = describe(*p);
    ASSERT_NE(after, before);
    history()->performUndo()->notifyChanges(nullptr);
    EXPECT_EQ(describe(*p), before);
    history()->performRedo()->notifyChanges(nullptr);
    EXPECT_EQ(describe(*p), after);

    ASSERT_EQ(page->beginTransaction(), 1);
    ASSERT_EQ(p->beginTransaction(1, 3), 1);
    p->modifySegment(3, ePathEndPt, {7, 7});
    p->modifySegment(1, ePathEndPt, {8, 8});
    // The abort has to return the path to its state at beginTransaction, which is the result of
    // the first drag and not the original square.
    EXPECT_EQ(p->abortTransaction(), 1);
    page->endTransaction("aborted drag");
    EXPECT_EQ(describe(*p), after);
}

TEST_F(PathUndo, MatrixTransactionGathersTheMovesIntoOneStep)
{
    APath* p = placed(unitSquare());
    const std::string before = describe(*p);
    ASSERT_EQ(page->beginTransaction(), 1);
    ASSERT_EQ(p->beginTransaction(TK_MATRIX), 1);
    p->onMove(1, 0);
    p->onMove(0, 2);
    EXPECT_EQ(p->endTransaction(), 1);
    page->endTransaction("move");
    AQuickMatrix m;
    p->getMatrix(&m);
    // The matrix is the identity again although the start point has moved by (1, 0) + (0, 2) = (1,
    // 2): ending the transaction put the move into the points.
    EXPECT_TRUE(m.isIdentity());
    EXPECT_EQ(p->getStartPoint(), AFPoint(1, 2));
    history()->performUndo()->notifyChanges(nullptr);
    EXPECT_EQ(describe(*p), before);
    history()->performRedo()->notifyChanges(nullptr);
    EXPECT_EQ(p->getStartPoint(), AFPoint(1, 2));

    ASSERT_EQ(page->beginTransaction(), 1);
    ASSERT_EQ(p->beginTransaction(TK_MATRIX), 1);
    p->onMove(5, 5);
    EXPECT_EQ(p->abortTransaction(), 1);
    page->endTransaction("aborted");
    // The aborted move by (5, 5) leaves no trace; had it been kept, the start would be at (6, 7).
    EXPECT_EQ(p->getStartPoint(), AFPoint(1, 2));
}

TEST_F(PathUndo, UndoOfTheLastSegmentKeepsTheClosureRule)
{
    // The end lands exactly the coincidence distance from the start: closed by the one rule
    // (at most 1e-5 on each axis), before the edit and again after its undo.
    const double gap = APath::kCoincidence;
    // The last case separates a per-axis rule from a straight distance: (gap, gap) lies about 1.41
    // gaps from the start, yet still counts as closed.
    for (const AFPoint end : {AFPoint(gap, 0), AFPoint(0, -gap), AFPoint(gap, gap)}) {
        auto* square = new APath(AFPoint(0, 0));
        square->appendLine({1, 0});
        square->appendLine({1, 1});
        square->appendLine({0, 1});
        square->appendLine(end);
        APath* p = placed(square);
        ASSERT_EQ(p->isClosed(), 1);
        ASSERT_EQ(page->beginTransaction(), 1);
        // Half a unit away on x is far beyond the closing distance, so the path opens.
        ASSERT_GT(p->onModifySegment(4, ePathEndPt, {0.5, 0}), 0);
        page->endTransaction("open");
        EXPECT_EQ(p->isClosed(), 0);
        // The undo must restore the end exactly, because at the very limit a small rounding error
        // would leave the path open.
        history()->performUndo()->notifyChanges(nullptr);
        EXPECT_EQ(p->isClosed(), 1) << end.x << "," << end.y;
        history()->performRedo()->notifyChanges(nullptr);
        EXPECT_EQ(p->isClosed(), 0);
        history()->clearUndoRedoInfo();
    }
}
