// The rubber-band tool driven as a user drags: a click records nothing, a drag one "Move", a
// Ctrl release one "Duplicate"; Shift constrains the direction; a point snap beats the grid;
// preview off drags many objects as a box; repeat-last; keys during a drag; every end of a drag
// leaves no preview copy, open change or running feedback.
#include "RubberFixture.h"

#include "linux/AScriptedAgent.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/AGridLayer.h"
#include "tavion/model/AGroup.h"
#include "ui/AMessageBox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rubbertest
{
VX_IMPLEMENT_PERSISTENT(Block)
} // namespace rubbertest

using namespace rubbertest;

namespace
{

using RubberTool = RubberFixture;

void expectAt(const Block* b, const AFPoint& p)
{
    EXPECT_NEAR(b->origin().x, p.x, 1e-9);
    EXPECT_NEAR(b->origin().y, p.y, 1e-9);
}

void expectIdle()
{
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(ARubberTool::isViewUpdating(), 0);
    EXPECT_EQ(ARubberTool::isRubberBanding(), 0);
    EXPECT_EQ(ARubberTool::getPreviewCopyCount(), 0);
}

TEST_F(RubberTool, ClickDragAndCtrlReleaseTable)
{
    struct Case {
        const char* name;
        int dx, dy;
        bool ctrlAtRelease;
        int steps;
        const char* undoName;
        int copies;
    };
    const Case cases[] = {
        {"click", 2, 1, false, 0, nullptr, 0},
        {"drag", 40, -20, false, 1, "Move", 0},
        {"ctrl release", 30, 10, true, 1, "Duplicate", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->getSelection()->resetSelection(0);
        Block* b = block(100, 150);
        const AFPoint start = b->origin();
        const int before = children();
        history()->clearUndoRedoInfo();
        press(110, 140);
        move(110 + c.dx / 2, 140 + c.dy / 2);
        move(110 + c.dx, 140 + c.dy);
        if (c.ctrlAtRelease)
            key(VK_CONTROL, true);
        release(110 + c.dx, 140 + c.dy);
        if (c.ctrlAtRelease)
            key(VK_CONTROL, false);
        expectIdle();
        EXPECT_EQ(history()->countUndoSteps(), c.steps);
        if (c.undoName) {
            EXPECT_STREQ(history()->getUndoString(), c.undoName);
        }
        EXPECT_EQ(children(), before + c.copies);
        const AFPoint d = c.steps ? delta(c.dx, c.dy) : AFPoint(0, 0);
        if (c.copies) {
            // The original stays; the copy, now the selection, lies at the dragged place.
            expectAt(b, start);
            auto* copy = dynamic_cast<Block*>(v->getSelection()->getSelectedChild(1));
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(copy, b);
            expectAt(copy, AFPoint(start.x + d.x, start.y + d.y));
        } else {
            expectAt(b, AFPoint(start.x + d.x, start.y + d.y));
        }
        if (c.steps) {
            // Undo and redo are exact.
            ASSERT_TRUE(history()->performUndo());
            EXPECT_EQ(children(), before);
            expectAt(b, start);
            ASSERT_TRUE(history()->performRedo());
            EXPECT_EQ(children(), before + c.copies);
            if (!c.copies)
                expectAt(b, AFPoint(start.x + d.x, start.y + d.y));
        }
        EXPECT_NEAR(ARubberTool::getLastDelta().x, c.steps ? d.x : 0.0, 1e-9);
    }
}

TEST_F(RubberTool, CtrlPressShowsPreviewCopiesRemovedAtTheRelease)
{
    Block* b = block(100, 150);
    const int before = children();
    key(VK_CONTROL, true);
    press(110, 140);
    move(130, 140);
    EXPECT_EQ(ARubberTool::getPreviewCopyCount(), 1);
    EXPECT_EQ(children(), before + 1);
    key(VK_CONTROL, false); // released before the mouse: a plain move
    release(140, 140);
    expectIdle();
    EXPECT_EQ(children(), before);
    EXPECT_STREQ(history()->getUndoString(), "Move");
    // The release point adds no move: the block went as far as the last move.
    expectAt(b, AFPoint(v->clientToDrawing(CPoint(100, 150)).x + delta(20, 0).x, b->origin().y));
}

TEST_F(RubberTool, EveryEndOfADragLeavesNoCopyChangeOrFeedback)
{
    AScriptedAgent agent;
    AUserAgentScope agentScope(agent);
    enum End { kToolEnd, kFocusLoss, kFailure, kPressDuringChange };
    for (End end : {kToolEnd, kFocusLoss, kFailure, kPressDuringChange}) {
        SCOPED_TRACE(static_cast<int>(end));
        engine->onToolCommand(tool, nullptr, nullptr);
        ASSERT_EQ(engine->getActiveTool(), tool);
        v->getSelection()->resetSelection(0);
        Block* b = block(100, 150);
        const AFPoint start = b->origin();
        const int before = children();
        history()->clearUndoRedoInfo();
        key(VK_CONTROL, true);
        if (end == kFailure)
            doc->getRulerInfo()->setSnapFlags(ARulerInfo::eSnapPoints, 1);
        press(110, 140);
        if (end == kFailure) {
            // The next snapping query of the drag fails.
            tooltest::Square::failSnapping = true;
            agent.answerMessageBox(IDOK);
            agent.answerMessageBox(IDNO);
            move(140, 140);
            tooltest::Square::failSnapping = false;
            doc->getRulerInfo()->setSnapFlags(ARulerInfo::eSnapPoints, 0);
        } else {
            move(140, 140);
            EXPECT_EQ(ARubberTool::getPreviewCopyCount(), 1);
            EXPECT_EQ(ARubberTool::isViewUpdating(), 1);
            if (end == kToolEnd)
                engine->switchToDefaultTool();
            else if (end == kFocusLoss)
                AInput::desktopFocusOut();
            else {
                tool->preChangeObject(0, nullptr); // a change left open, as by a failing host
                EXPECT_EQ(tool->onFWButtonDown(1, v->clientToDrawing(CPoint(110, 140))), 0);
            }
            pump();
        }
        key(VK_CONTROL, false);
        release(140, 140);
        expectIdle();
        EXPECT_EQ(children(), before);
        EXPECT_EQ(history()->countUndoSteps(), 0);
        expectAt(b, start);
        EXPECT_EQ(b->getObjectFlags(OF_HIDDEN), 0u);
        if (end == kFocusLoss) {
            AInput::desktopFocusIn(frame->m_hWnd);
            v->SetFocus();
            clock.advance(100);
            pump();
        }
    }
}

TEST_F(RubberTool, ShiftConstrainsTheDirectionHalvesAwayFromZero)
{
    const double step = std::atan(1.0); // 45 degrees
    app->getConfig()->setConstrainAngle(step);
    Block* b = block(100, 150);
    const AFPoint start = b->origin();
    const AFPoint anchor = v->clientToDrawing(CPoint(110, 140));
    struct Case {
        double direction; // in steps
        double expected;  // in steps
    };
    for (const Case& c : {Case{0.6, 1}, Case{0.5, 1}, Case{-0.5, -1}, Case{0.4, 0}, Case{-1.6, -2}}) {
        SCOPED_TRACE(c.direction);
        history()->clearUndoRedoInfo();
        const double r = 2.0;
        const AFPoint to(anchor.x + r * std::cos(c.direction * step),
                         anchor.y + r * std::sin(c.direction * step));
        ASSERT_EQ(tool->onFWButtonDown(0x1, anchor), 1);
        tool->onFWMouseMove(0x1 | 0x2 | 0x8, to);
        tool->onFWButtonUp(0x2 | 0x8, to);
        expectAt(
            b, AFPoint(start.x + r * std::cos(c.expected * step), start.y + r * std::sin(c.expected * step)));
        ASSERT_TRUE(history()->performUndo());
        expectAt(b, start);
    }
    // A step of 0 constrains nothing: Shift moves freely (never to NaN).
    app->getConfig()->setConstrainAngle(0.0);
    const AFPoint to(anchor.x + 1.25, anchor.y + 0.5);
    ASSERT_EQ(tool->onFWButtonDown(0x1, anchor), 1);
    tool->onFWMouseMove(0x1 | 0x2 | 0x8, to);
    tool->onFWButtonUp(0x2 | 0x8, to);
    expectAt(b, AFPoint(start.x + 1.25, start.y + 0.5));
}

TEST_F(RubberTool, PointSnapBeatsGridSnapOfTheBounds)
{
    auto* grid = dynamic_cast<AGridLayer*>(doc->getSysLayer(ADocument::eGridLayer));
    ASSERT_NE(grid, nullptr);
    ARulerInfo* ruler = doc->getRulerInfo();
    Block* b = block(100, 150);
    // Another object, not selected: its corner is a point to snap to.
    Block* other = block(250, 150, 0x0000FFu, false);
    const AFPoint corner = other->origin();
    const AFPoint anchor = b->origin();
    const double tol = ATool::getSelectDistance();
    const AFPoint nearCorner(corner.x + tol / 2, corner.y - tol / 3);

    ruler->setSnapFlags(ARulerInfo::eSnapPoints | ARulerInfo::eSnapGrid, 1);
    ASSERT_EQ(tool->onFWButtonDown(0x1, AFPoint(anchor.x + 0.001, anchor.y + 0.001)), 1);
    tool->onFWMouseMove(0x9, AFPoint(nearCorner.x + 0.001, nearCorner.y + 0.001));
    tool->onFWButtonUp(0x8, AFPoint(nearCorner.x + 0.001, nearCorner.y + 0.001));
    // The press snapped to the block's own corner and the pointer to the other's: the corner
    // lands exactly on the other corner, not on the grid.
    expectAt(b, corner);
    ASSERT_TRUE(history()->performUndo());

    // Grid only: the smaller correction of the two corners wins, the second corner on a tie.
    ruler->setSnapFlags(ARulerInfo::eSnapPoints, 0);
    const AFPoint far(anchor.x + 3.37, anchor.y + 1.21);
    const AFPoint press(anchor.x + 0.5, anchor.y + 0.5);
    ASSERT_EQ(tool->onFWButtonDown(0x1, press), 1);
    // In bounding-box mode (preview, the block fits the view) the objects wait for the release:
    // the second move snaps the bounds where the box is, not where the objects were.
    tool->onFWMouseMove(0x9, AFPoint(press.x + 1.13, press.y + 0.41));
    EXPECT_EQ(ARubberTool::getDrawBoundingBoxMode(), 1);
    tool->onFWMouseMove(0x9, far);
    tool->onFWButtonUp(0x8, far);
    const AFPoint raw(anchor.x + far.x - press.x, anchor.y + far.y - press.y);
    const AFPoint p(raw.x, raw.y + 1), q(raw.x + 1, raw.y);
    const AFPoint ps = grid->getSnapPoint(p), qs = grid->getSnapPoint(q);
    auto pick = [](double a, double b2) { return std::fabs(a) < std::fabs(b2) ? a : b2; };
    const AFPoint expected(raw.x + pick(ps.x - p.x, qs.x - q.x), raw.y + pick(ps.y - p.y, qs.y - q.y));
    expectAt(b, expected);
    // The result lies on the grid on both axes through one of the corners.
    const AFPoint lowLeft(expected.x, expected.y + 1), upRight(expected.x + 1, expected.y);
    EXPECT_TRUE(std::fabs(grid->getSnapPoint(lowLeft).x - lowLeft.x) < 1e-9 ||
                std::fabs(grid->getSnapPoint(upRight).x - upRight.x) < 1e-9);
}

TEST_F(RubberTool, SnappingBoundaryCountsAPointObjectInAnyOrder)
{
    // A point object (capability 0x2000) merges as its origin whether it comes first or later.
    class Marker : public Block
    {
      public:
        using Block::Block;
        uint32_t getObjectCaps(uint32_t mask) const override { return mask & 0x2000u; }
    };
    for (bool markerFirst : {true, false}) {
        SCOPED_TRACE(markerFirst);
        v->getSelection()->resetSelection(0);
        const AFPoint at0 = v->clientToDrawing(CPoint(50, 250));
        auto* marker = new Marker(at0.x, at0.y, 0);
        layer->insertChild(marker, nullptr, 0);
        Block* b = nullptr;
        if (markerFirst)
            v->getSelection()->addSelection(marker, 0, 0);
        b = block(200, 150);
        if (!markerFirst)
            v->getSelection()->addSelection(marker, 0, 0);
        AFRect box;
        tool->getSnappingBoundary(&box);
        EXPECT_NEAR(box.left, at0.x, 1e-9);
        EXPECT_NEAR(box.top, at0.y, 1e-9);
        EXPECT_NEAR(box.right, b->origin().x + 1, 1e-9);
        EXPECT_NEAR(box.bottom, b->origin().y + 1, 1e-9);
    }
}

TEST_F(RubberTool, WithPreviewOffThirtyOneLeavesDragAsABox)
{
    ARubberTool::setPreviewMode(0);
    struct Case {
        int leaves;
        int box;
        ARubberTool::DRAW_MODE mode;
    };
    for (const Case& c : {Case{31, 1, ARubberTool::eDrawWireBox}, Case{30, 0, ARubberTool::eDrawWire}}) {
        SCOPED_TRACE(c.leaves);
        v->getSelection()->resetSelection(0);
        // A group counts the objects inside it, not itself.
        auto* group = new AGroup();
        for (int i = 0; i < c.leaves - 1; ++i) {
            const AFPoint p = v->clientToDrawing(CPoint(20 + (i % 10) * 12, 280 - (i / 10) * 12));
            group->insertChild(new Block(p.x, p.y, 0), nullptr, 0);
        }
        group->updateBoundingBox();
        layer->insertChild(group, nullptr, 0);
        v->getSelection()->addSelection(group, 0, 0);
        Block* b = block(200, 150);
        const AFPoint start = b->origin();
        press(210, 140);
        move(230, 140);
        EXPECT_EQ(ARubberTool::getDrawBoundingBoxMode(), c.box);
        EXPECT_EQ(ARubberTool::getDrawMode(), c.mode);
        // In box mode the objects wait for the release.
        if (c.box)
            expectAt(b, start);
        move(240, 140);
        release(240, 140);
        expectIdle();
        expectAt(b, AFPoint(start.x + delta(30, 0).x, start.y));
        EXPECT_EQ(ARubberTool::getDrawBoundingBoxMode(), 0);
    }
}

TEST_F(RubberTool, RepeatLastUsesTheLastCompletedDistance)
{
    Block* b = block(100, 150);
    const AFPoint start = b->origin();
    drag(110, 140, 150, 120);
    const AFPoint d = delta(40, -20);
    expectAt(b, AFPoint(start.x + d.x, start.y + d.y));
    // A click in between resets the drag's distance but not what repeat-last replays.
    press(160, 100);
    release(160, 100);
    EXPECT_EQ(ARubberTool::getLastDelta().x, 0.0);
    AString name;
    ASSERT_EQ(ATool::getRepeatLast(&name), tool);
    EXPECT_EQ(tool->onRepeatLast(), 1);
    expectAt(b, AFPoint(start.x + 2 * d.x, start.y + 2 * d.y));
    EXPECT_STREQ(history()->getUndoString(), "Move");
    EXPECT_EQ(history()->countUndoSteps(), 2);

    // After a Duplicate, repeat-last duplicates again by the same distance.
    key(VK_CONTROL, true);
    press(200, 90);
    move(210, 90);
    move(220, 90);
    release(220, 90);
    key(VK_CONTROL, false);
    EXPECT_STREQ(history()->getUndoString(), "Duplicate");
    const int after = children();
    press(20, 20); // a click on nothing
    release(20, 20);
    EXPECT_EQ(tool->onRepeatLast(), 1);
    EXPECT_EQ(children(), after + 1);
    auto* last = dynamic_cast<Block*>(v->getSelection()->getSelectedChild(1));
    ASSERT_NE(last, nullptr);
    expectAt(last, AFPoint(start.x + 2 * d.x + 2 * delta(20, 0).x, start.y + 2 * d.y));
}

TEST_F(RubberTool, KeysAndCharactersButEscAreSwallowedDuringADrag)
{
    // Without preview the objects follow the pointer during the drag.
    ARubberTool::setPreviewMode(0);
    Block* b = block(100, 150);
    press(110, 140);
    move(130, 140);
    const AFPoint during = b->origin();
    EXPECT_EQ(tool->onFWChar(0x1, 'a'), 1);
    EXPECT_EQ(tool->onFWChar(0x1, 27), 0);
    EXPECT_EQ(tool->onFWKey(0x1, ATool::eKeyLeft, 1), 1);
    EXPECT_EQ(tool->onFWLocalCommand(7), 1);
    // An arrow key through the view does not nudge the dragged selection.
    key(VK_LEFT, true);
    key(VK_LEFT, false);
    expectAt(b, during);
    release(130, 140);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    // Not dragging: the tool's own handling again (an arrow nudges).
    EXPECT_EQ(tool->onFWChar(0x1, 'a'), 0);
    key(VK_LEFT, true);
    key(VK_LEFT, false);
    EXPECT_LT(b->origin().x, during.x);
    EXPECT_EQ(history()->countUndoSteps(), 2);
}

TEST_F(RubberTool, CursorsAndAMissedPressChangeNothing)
{
    Block* b = block(100, 150);
    const AFPoint inside = v->clientToDrawing(CPoint(110, 140));
    const AFPoint outside = v->clientToDrawing(CPoint(300, 40));
    EXPECT_EQ(tool->getCursorID(0, inside), 5);
    EXPECT_EQ(tool->getCursorID(0x4, inside), ARubberTool::kDuplicateCursor);
    EXPECT_EQ(tool->getCursorID(0, outside), 0);
    doc->getRulerInfo()->setSnapFlags(ARulerInfo::eSnapPoints, 1);
    EXPECT_EQ(tool->getCursorID(0, b->origin()), ARubberTool::kSnapCursor);
    doc->getRulerInfo()->setSnapFlags(ARulerInfo::eSnapPoints, 0);
    const AFPoint start = b->origin();
    EXPECT_EQ(tool->onFWButtonDown(0x1, outside), 0);
    EXPECT_EQ(ARubberTool::isRubberBanding(), 0);
    tool->onFWButtonUp(0x8, outside);
    expectIdle();
    expectAt(b, start);
    EXPECT_EQ(history()->countUndoSteps(), 0);
}

} // namespace
