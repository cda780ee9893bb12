// The shipped drawing tools driven through the view as a user drives them: each edit is one undo
// step with its name, selection changes are none, and what the pen and node edits make survives a
// save and a load unchanged.
#include "DrawingFixture.h"
#include "TestFonts.h"

#include "framework/CDialog.h"
#include "gdi/CBitmap.h"
#include "linux/AScriptedAgent.h"
#include "support/CopyDropTarget.h"
#include "tavion/app/ADragSource.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/AOleObject.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/ui/AComboButton.h"
#include "tavion/ui/AObjReadout.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/AToolBitmaps.h"
#include "tavion/ui/AToolPrefDialog.h"
#include "tavion/ui/AToolReadout.h"
#include "ui/dragdrop/DragDrop.h"
#include "ui/menu/WinAccel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace drawtest;

namespace
{

// The tool plug-in's classes, seen through their common base.
const char* const kTools[] = {"ASelectTool", "ARectangleTool", "AEllipseTool", "ABezierTool",
                              "ANodeTool",   "ATextTool",      "AZoomTool"};

struct PointState {
    AFPoint location, cp1, cp2;
    EPointType type;
};

std::vector<PointState> pointsOf(const AEditPath* path)
{
    std::vector<PointState> out;
    for (int i = 0; i < path->getPointCount(); ++i) {
        const APathPoint* p = path->getPoint(i);
        out.push_back({p->getLocation(), p->getRelativeControlPoint1(), p->getRelativeControlPoint2(),
                       p->getPointType()});
    }
    return out;
}

void expectSame(const std::vector<PointState>& a, const std::vector<PointState>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].type, b[i].type) << "point " << i;
        EXPECT_DOUBLE_EQ(a[i].location.x, b[i].location.x) << "point " << i;
        EXPECT_DOUBLE_EQ(a[i].location.y, b[i].location.y) << "point " << i;
        EXPECT_DOUBLE_EQ(a[i].cp1.x, b[i].cp1.x) << "point " << i;
        EXPECT_DOUBLE_EQ(a[i].cp1.y, b[i].cp1.y) << "point " << i;
        EXPECT_DOUBLE_EQ(a[i].cp2.x, b[i].cp2.x) << "point " << i;
        EXPECT_DOUBLE_EQ(a[i].cp2.y, b[i].cp2.y) << "point " << i;
    }
}

// The editable paths of a document's first page, in drawing order.
std::vector<AEditPath*> editPaths(ADocument& document)
{
    std::vector<AEditPath*> out;
    AObList objects;
    document.getDatabase(0)->getAllObjects(objects, 0);
    for (POSITION pos = objects.GetHeadPosition(); pos;)
        if (auto* path = dynamic_cast<AEditPath*>(static_cast<AObject*>(objects.GetNext(pos))))
            out.push_back(path);
    return out;
}

class Tools : public DrawingFixture
{
  protected:
    // The client point of a drawing point (the view maps linearly).
    CPoint client(const AFPoint& p) const
    {
        const AFPoint o = drawing(0, 0), x = drawing(100, 0), y = drawing(0, 100);
        return CPoint(static_cast<int>(std::lround((p.x - o.x) * 100 / (x.x - o.x))),
                      static_cast<int>(std::lround((p.y - o.y) * 100 / (y.y - o.y))));
    }
    AFRect boxOf(AObject* object) const
    {
        AFRect box;
        object->getFrameExtent(&box);
        return box;
    }
    // A three-point path drawn with the pen: a corner, a smooth point dragged out, a corner; Enter
    // finishes it.
    AEditPath* penPath()
    {
        if (!use("ABezierTool"))
            return nullptr;
        click(60, 200);
        press(160, 120);
        move(180, 110);
        move(200, 100);
        release(200, 100);
        click(300, 200);
        type(U'\r');
        return dynamic_cast<AEditPath*>(selected());
    }
    int steps() { return history()->countUndoSteps(); }
};

// The field of a preference dialog's page: an edit's text, or a check box's state as "on" or "off".
std::string prefField(HWND dialog, int id)
{
    auto* prefs = dynamic_cast<AToolPrefDialog*>(CWnd::FromHandlePermanent(dialog));
    HWND field = prefs && prefs->getPage() ? ::GetDlgItem(prefs->getPage()->m_hWnd, id) : nullptr;
    if (!field)
        return "(none)";
    char text[128] = {};
    ::GetClassName(field, text, sizeof text);
    if (std::string(text) == "Button")
        return ::SendMessage(field, BM_GETCHECK, 0, 0) == BST_CHECKED ? "on" : "off";
    ::GetWindowText(field, text, sizeof text);
    return text;
}

// Sets a preference dialog's field as prefField reads it; false when the page has no such field.
bool setPrefField(HWND dialog, int id, const std::string& value)
{
    auto* prefs = dynamic_cast<AToolPrefDialog*>(CWnd::FromHandlePermanent(dialog));
    HWND field = prefs && prefs->getPage() ? ::GetDlgItem(prefs->getPage()->m_hWnd, id) : nullptr;
    if (!field)
        return false;
    if (value == "on" || value == "off")
        ::SendMessage(field, BM_SETCHECK, value == "on" ? BST_CHECKED : BST_UNCHECKED, 0);
    else
        ::SetWindowText(field, value.c_str());
    return true;
}

void pressPrefButton(HWND dialog, int id)
{
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// What a double click on the text tool's button left of the script that chose a family's Regular
// style at 36 points in its preference dialog and pressed OK.
struct DialogLeft {
    int unscripted;
    size_t pending;
};
DialogLeft chooseTextFont(ATool* text, const char* family)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    agent.answerDialog([family](HWND dialog) {
        setPrefField(dialog, 2001, family);
        setPrefField(dialog, 2002, "Regular");
        setPrefField(dialog, 2003, "36");
        pressPrefButton(dialog, IDOK);
    });
    text->onToolDblClk(text->GetCommandID());
    return {agent.unscripted(), agent.pendingAnswers()};
}

TEST_F(Tools, EachToolIsOneCommandWithAPictureAndACursor)
{
    std::vector<unsigned> commands;
    for (const char* name : kTools) {
        ATool* tool = engine->getToolByName(name);
        ASSERT_NE(tool, nullptr) << name << " is not in the plug-in";
        EXPECT_EQ(engine->getToolByCommandID(tool->GetCommandID()), tool) << name;
        EXPECT_NE(tool_bitmaps::load(tool->GetIconID()), nullptr) << name << " has no picture";
        for (unsigned other : commands)
            EXPECT_NE(other, tool->GetCommandID());
        commands.push_back(tool->GetCommandID());
    }
    // Cursors beyond the system's are resources of the plug-in.
    for (const char* name : {"ANodeTool", "AZoomTool"}) {
        const unsigned short id = engine->getToolByName(name)->getCursorID(0, AFPoint());
        EXPECT_GT(id, 9u);
        EXPECT_NE(AfxLoadCursorResource(id), nullptr) << name;
    }
    EXPECT_EQ(engine->getToolByName("AEllipseTool")->getCursorID(0, AFPoint()), 3u);
    EXPECT_EQ(engine->getToolByName("ATextTool")->getCursorID(0, AFPoint()), 1u);
}

TEST_F(Tools, TheEllipseToolDrawsOneCreateStepAndCtrlMakesACircle)
{
    ASSERT_TRUE(use("AEllipseTool"));
    const int before = children();
    drag(100, 100, 200, 150);
    EXPECT_EQ(children(), before + 1);
    EXPECT_EQ(steps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Create");
    auto* path = dynamic_cast<APath*>(selected());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->getSegmentCount(), 4);
    const AFRect box = boxOf(path);
    const AFPoint a = drawing(100, 100), b = drawing(200, 150);
    EXPECT_NEAR(box.left, std::min(a.x, b.x), 0.01);
    EXPECT_NEAR(box.right, std::max(a.x, b.x), 0.01);
    EXPECT_NEAR(box.top, std::min(a.y, b.y), 0.01);
    EXPECT_NEAR(box.bottom, std::max(a.y, b.y), 0.01);
    // Its rightmost point lies halfway up the box.
    EXPECT_NEAR(path->getStartPoint().y, (box.top + box.bottom) / 2, 1e-9);

    holdKey(VK_CONTROL, true);
    drag(250, 50, 350, 80);
    holdKey(VK_CONTROL, false);
    EXPECT_EQ(steps(), 2);
    const AFRect circle = boxOf(selected());
    EXPECT_NEAR(circle.right - circle.left, circle.bottom - circle.top, 0.01);
    EXPECT_NEAR(circle.right - circle.left, drawing(350, 0).x - drawing(250, 0).x, 0.01);
    ASSERT_TRUE(history()->performUndo());
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(children(), before);
}

TEST_F(Tools, TheRectangleToolMakesASquareWithCtrl)
{
    ASSERT_TRUE(use("ARectangleTool"));
    holdKey(VK_CONTROL, true);
    drag(100, 200, 160, 180);
    holdKey(VK_CONTROL, false);
    EXPECT_EQ(steps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Create");
    const AFRect box = boxOf(selected());
    EXPECT_NEAR(box.right - box.left, box.bottom - box.top, 0.01);
    EXPECT_NEAR(box.right - box.left, drawing(160, 0).x - drawing(100, 0).x, 0.01);
}

TEST_F(Tools, TheSelectionToolSelectsByShiftClickAndMarqueeAndDeletesInOneStep)
{
    ASSERT_TRUE(use("ARectangleTool"));
    drag(50, 50, 100, 100);
    AObject* first = selected();
    drag(200, 50, 250, 100);
    AObject* second = selected();
    ASSERT_NE(first, second);
    const int made = children();
    ASSERT_EQ(steps(), 2);
    ASSERT_TRUE(use("ASelectTool"));

    // A click on nothing empties the selection; a marquee takes what it encloses.
    click(330, 250);
    EXPECT_EQ(selection()->getCount(), 0);
    drag(40, 40, 120, 120);
    ASSERT_EQ(selection()->getCount(), 1);
    EXPECT_TRUE(selection()->isObjectSelected(first));
    // Shift adds the object clicked and takes it away again.
    holdKey(VK_SHIFT, true);
    click(200, 75);
    EXPECT_EQ(selection()->getCount(), 2);
    click(200, 75);
    EXPECT_EQ(selection()->getCount(), 1);
    EXPECT_FALSE(selection()->isObjectSelected(second));
    holdKey(VK_SHIFT, false);
    drag(30, 30, 270, 120);
    EXPECT_EQ(selection()->getCount(), 2);
    // Selecting made no undo step and moved nothing.
    EXPECT_EQ(steps(), 2);

    key(VK_DELETE);
    EXPECT_EQ(children(), made - 2);
    EXPECT_EQ(steps(), 3);
    EXPECT_STREQ(history()->getUndoString(), "Delete");
    EXPECT_EQ(selection()->getCount(), 0);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(children(), made);
}

TEST_F(Tools, TheSelectionToolMovesDuplicatesAndNudges)
{
    ASSERT_TRUE(use("ARectangleTool"));
    drag(50, 50, 100, 100);
    AObject* figure = selected();
    ASSERT_TRUE(use("ASelectTool"));
    const AFRect start = boxOf(figure);
    drag(50, 75, 90, 75);
    EXPECT_STREQ(history()->getUndoString(), "Move");
    EXPECT_NEAR(boxOf(figure).left - start.left, drawing(90, 0).x - drawing(50, 0).x, 0.05);
    const int before = children();
    holdKey(VK_CONTROL, true);
    drag(90, 75, 90, 150);
    holdKey(VK_CONTROL, false);
    EXPECT_STREQ(history()->getUndoString(), "Duplicate");
    EXPECT_EQ(children(), before + 1);
    const int stepsBefore = steps();
    AObject* copy = selected();
    const AFRect was = boxOf(copy);
    key(VK_RIGHT);
    EXPECT_GT(boxOf(copy).left, was.left);
    EXPECT_EQ(steps(), stepsBefore + 1);
}

TEST_F(Tools, ThePenDrawsCornersAndSmoothPointsIntoOneEditablePath)
{
    const int before = children();
    AEditPath* path = penPath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(children(), before + 1);
    EXPECT_EQ(steps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Create");
    ASSERT_EQ(path->getPointCount(), 3);
    EXPECT_FALSE(path->isClosed());
    EXPECT_EQ(path->getPoint(0)->getPointType(), EPT_LINE);
    // The dragged point is smooth: its handles mirror about it, the outgoing one at the release.
    const APathPoint* smooth = path->getPoint(1);
    EXPECT_EQ(smooth->getPointType(), EPT_SYMMETRIC);
    const AFPoint out = smooth->getControlPoint2(), in = smooth->getControlPoint1();
    const AFPoint release = drawing(200, 100), anchor = drawing(160, 120);
    EXPECT_NEAR(out.x, release.x, 1e-9);
    EXPECT_NEAR(out.y, release.y, 1e-9);
    EXPECT_NEAR(in.x, 2 * anchor.x - release.x, 1e-9);
    // The segment after the smooth point curves away from its handle.
    EXPECT_NE(path->getPoint(2)->getPointType(), EPT_LINE);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(children(), before);
    ASSERT_TRUE(history()->performRedo());
    EXPECT_EQ(children(), before + 1);
}

TEST_F(Tools, APenPathEndsWithADoubleClickClosesOnItsFirstPointAndEscDropsIt)
{
    ASSERT_TRUE(use("ABezierTool"));
    click(50, 50);
    click(150, 60);
    doubleClick(150, 160);
    EXPECT_EQ(steps(), 1);
    auto* open = dynamic_cast<AEditPath*>(selected());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->getPointCount(), 3);

    click(250, 50);
    click(350, 60);
    click(300, 150);
    click(250, 50); // on the first point
    EXPECT_EQ(steps(), 2);
    auto* closed = dynamic_cast<AEditPath*>(selected());
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(closed->isClosed());
    EXPECT_EQ(closed->getPointCount(), 3);

    const int before = children();
    click(50, 250);
    click(150, 250);
    type(U'\x1b');
    type(U'\r');
    EXPECT_EQ(children(), before);
    EXPECT_EQ(steps(), 2);
}

TEST_F(Tools, NodeEditsAreOneStepEachAndSurviveASaveAndALoad)
{
    AEditPath* path = penPath();
    ASSERT_NE(path, nullptr);
    ATool* tool = use("ANodeTool");
    ASSERT_NE(tool, nullptr);
    int count = steps();

    // Move the last point.
    const AFPoint last = path->getPoint(2)->getLocation();
    const CPoint at = client(last);
    drag(at.x, at.y, at.x + 20, at.y + 10);
    EXPECT_EQ(steps(), ++count);
    EXPECT_STREQ(history()->getUndoString(), "Move Point");
    EXPECT_NEAR(path->getPoint(2)->getLocation().x, drawing(at.x + 20, 0).x, 1e-9);

    // Move the smooth point's outgoing handle: the other handle follows.
    const CPoint handle = client(path->getPoint(1)->getControlPoint2());
    drag(handle.x, handle.y, handle.x + 10, handle.y - 10);
    EXPECT_EQ(steps(), ++count);
    EXPECT_STREQ(history()->getUndoString(), "Move Handle");
    const APathPoint* smooth = path->getPoint(1);
    EXPECT_NEAR(smooth->getRelativeControlPoint1().x, -smooth->getRelativeControlPoint2().x, 1e-9);

    // A double click on the curve inserts a point on it; the curve keeps its shape.
    const AFPoint onCurve = AEditPath::getArbitraryPoint(path->getPoint(1), path->getPoint(2), 0.5);
    std::vector<AFPoint> oldCurve;
    for (double t : {0.1, 0.3, 0.6, 0.9})
        oldCurve.push_back(AEditPath::getArbitraryPoint(path->getPoint(1), path->getPoint(2), t));
    const CPoint mid = client(onCurve);
    doubleClick(mid.x, mid.y);
    EXPECT_STREQ(history()->getUndoString(), "Insert Point");
    ASSERT_EQ(path->getPointCount(), 4);
    EXPECT_EQ(steps(), ++count);
    // The new point lies on the old curve and the two halves trace it.
    EXPECT_TRUE(
        path->hitTestEdge(path->getPoint(2)->getLocation(), 1e-3, nullptr, nullptr, nullptr, nullptr));
    for (const AFPoint& p : oldCurve)
        EXPECT_TRUE(path->hitTestEdge(p, 1e-3, nullptr, nullptr, nullptr, nullptr)) << p.x << "," << p.y;

    // A click on a point makes it the current point, and no step.
    auto pick = [&](int i) {
        const CPoint p = client(path->getPoint(i)->getLocation());
        click(p.x, p.y);
    };
    // Convert a point, join the ends, break at a point, delete a point.
    pick(2);
    EXPECT_EQ(steps(), count);
    type(U'c');
    EXPECT_EQ(steps(), ++count);
    EXPECT_STREQ(history()->getUndoString(), "Convert Point");
    EXPECT_EQ(path->getPoint(2)->getPointType(), EPT_LINE);
    type(U'j');
    EXPECT_EQ(steps(), ++count);
    EXPECT_STREQ(history()->getUndoString(), "Join Path");
    EXPECT_TRUE(path->isClosed());
    pick(1);
    type(U'b');
    EXPECT_EQ(steps(), ++count);
    EXPECT_STREQ(history()->getUndoString(), "Break Path");
    EXPECT_FALSE(path->isClosed());
    EXPECT_EQ(path->getPointCount(), 5);
    pick(2);
    key(VK_DELETE);
    EXPECT_EQ(steps(), ++count);
    EXPECT_STREQ(history()->getUndoString(), "Delete Point");
    EXPECT_EQ(path->getPointCount(), 4);

    const std::vector<PointState> edited = pointsOf(path);
    AOSDocument back;
    saveAndLoad(back);
    const std::vector<AEditPath*> loaded = editPaths(back);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->isClosed(), path->isClosed());
    expectSame(pointsOf(loaded[0]), edited);

    // Every edit undoes back to the pen's path.
    while (steps() > 1)
        ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(path->getPointCount(), 3);
    EXPECT_FALSE(path->isClosed());
}

TEST_F(Tools, TheNodeToolJoinsTwoSelectedPathsIntoOneInOneStep)
{
    AEditPath* first = penPath();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(use("ABezierTool"));
    click(330, 240);
    click(380, 280);
    type(U'\r');
    auto* second = dynamic_cast<AEditPath*>(selected());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    const std::vector<PointState> a = pointsOf(first), b = pointsOf(second);
    const int made = children();
    // Both paths selected: a click on one, a shift-click on the other.
    ASSERT_TRUE(use("ASelectTool"));
    click(60, 200);
    holdKey(VK_SHIFT, true);
    click(330, 240);
    holdKey(VK_SHIFT, false);
    ASSERT_EQ(selection()->getCount(), 2);
    int count = steps();

    // The node tool's current point is the first path's end; "j" meets the other path's nearer end.
    ATool* tool = use("ANodeTool");
    ASSERT_NE(tool, nullptr);
    const CPoint end = client(first->getPoint(2)->getLocation());
    click(end.x, end.y);
    EXPECT_EQ(steps(), count);
    type(U'j');
    EXPECT_EQ(steps(), ++count);
    EXPECT_STREQ(history()->getUndoString(), "Join Path");
    EXPECT_EQ(children(), made - 1);
    const std::vector<AEditPath*> joined = editPaths(*doc);
    ASSERT_EQ(joined.size(), 1u);
    ASSERT_EQ(joined[0], first);
    EXPECT_FALSE(first->isClosed());
    // The first path's points as they were, then the other's, reached by a straight segment.
    std::vector<PointState> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected[a.size()].type = EPT_LINE;
    expected[a.size()].cp1 = AFPoint(0, 0);
    expectSame(pointsOf(first), expected);

    // Undone, the two paths are back as they were; redone, one again.
    ASSERT_TRUE(history()->performUndo());
    const std::vector<AEditPath*> parted = editPaths(*doc);
    ASSERT_EQ(parted.size(), 2u);
    expectSame(pointsOf(parted[0]), a);
    expectSame(pointsOf(parted[1]), b);
    ASSERT_TRUE(history()->performRedo());
    ASSERT_EQ(editPaths(*doc).size(), 1u);
    const std::vector<PointState> redone = pointsOf(editPaths(*doc)[0]);
    expectSame(redone, expected);

    // The joined path is stored and read back point by point.
    AOSDocument back;
    saveAndLoad(back);
    const std::vector<AEditPath*> loaded = editPaths(back);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0]->isClosed());
    expectSame(pointsOf(loaded[0]), expected);
}

TEST_F(Tools, TheNodeToolJoinsFromAPointOfTheOtherPathAndMergesCoincidingEnds)
{
    AEditPath* first = penPath();
    ASSERT_NE(first, nullptr);
    const std::vector<PointState> a = pointsOf(first);
    // A second path that ends where the first ends.
    const CPoint from = client(first->getPoint(2)->getLocation());
    ASSERT_TRUE(use("ABezierTool"));
    click(from.x + 70, from.y + 40);
    click(from.x + 20, from.y + 70);
    click(from.x, from.y);
    type(U'\r');
    auto* second = dynamic_cast<AEditPath*>(selected());
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->getPointCount(), 3);
    ASSERT_TRUE(use("ASelectTool"));
    click(60, 200);
    holdKey(VK_SHIFT, true);
    click(from.x + 70, from.y + 40);
    holdKey(VK_SHIFT, false);
    ASSERT_EQ(selection()->getCount(), 2);
    const int made = children();
    const int count = steps();

    // A press on the second path's first point makes it the edited path (whichever was); a press
    // on its last point, which lies on the first path's end, makes that current. "j" then joins
    // there: the two ends become one point.
    ASSERT_TRUE(use("ANodeTool"));
    click(from.x + 70, from.y + 40);
    click(from.x, from.y);
    EXPECT_EQ(steps(), count);
    type(U'j');
    EXPECT_EQ(steps(), count + 1);
    EXPECT_STREQ(history()->getUndoString(), "Join Path");
    EXPECT_EQ(children(), made - 1);
    const std::vector<AEditPath*> joined = editPaths(*doc);
    ASSERT_EQ(joined.size(), 1u);
    ASSERT_EQ(joined[0], second);
    ASSERT_EQ(second->getPointCount(), 5);
    const std::vector<AFPoint> expected = {drawing(from.x + 70, from.y + 40),
                                           drawing(from.x + 20, from.y + 70), a[2].location, a[1].location,
                                           a[0].location};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(second->getPoint(i)->getLocation().x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(second->getPoint(i)->getLocation().y, expected[i].y, 1e-9) << i;
    }
    // The first path's smooth point keeps its handles (turned round with the path).
    EXPECT_NEAR(second->getPoint(3)->getRelativeControlPoint1().x, a[1].cp2.x, 1e-9);
    EXPECT_NEAR(second->getPoint(3)->getRelativeControlPoint2().x, a[1].cp1.x, 1e-9);

    AOSDocument back;
    saveAndLoad(back);
    const std::vector<AEditPath*> loaded = editPaths(back);
    ASSERT_EQ(loaded.size(), 1u);
    expectSame(pointsOf(loaded[0]), pointsOf(second));
}

TEST_F(Tools, APenPathSurvivesASaveAndALoad)
{
    AEditPath* path = penPath();
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(use("ABezierTool"));
    click(250, 50);
    press(350, 60);
    move(370, 80);
    release(370, 80);
    click(300, 150);
    click(250, 50);
    const std::vector<AEditPath*> made = editPaths(*doc);
    ASSERT_EQ(made.size(), 2u);
    AOSDocument back;
    saveAndLoad(back);
    const std::vector<AEditPath*> loaded = editPaths(back);
    ASSERT_EQ(loaded.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded[i]->isClosed(), made[i]->isClosed());
        expectSame(pointsOf(loaded[i]), pointsOf(made[i]));
    }
}

TEST_F(Tools, TextTypedOnThePageBecomesOneShapeOfGlyphOutlines)
{
    AFontMgr* fonts = app->getFontMgr();
    ASSERT_NE(fonts, nullptr);
    auto* font = new vxtest::TestFont("Tool Test Sans", "Regular");
    ASSERT_TRUE(fonts->AppendFont(font));
    ATool* text = use("ATextTool");
    ASSERT_NE(text, nullptr);
    {
        // A double click on the tool's button opens its preference dialog: the font and the size.
        const DialogLeft left = chooseTextFont(text, "Tool Test Sans");
        EXPECT_EQ(left.unscripted, 0);
        EXPECT_EQ(left.pending, 0u);
    }
    // The document's current fill is the new text's, as it is every creation tool's.
    AColorItem* blue = doc->addColor(AColor(0, 0, 255), 0);
    ASSERT_NE(blue, nullptr);
    ASolidBrush fill(blue, 0);
    doc->setCurrentBrush(doc->addBrush(&fill, 0));
    ASSERT_NE(doc->getCurrentBrush(), nullptr);
    const int before = children();
    // Space is an accelerator without a modifier (the selection tool's): it fires while no text
    // is being typed, and types a space while one is.
    HACCEL keys = CreateAcceleratorTable({{ui::kAccelVirtKey, VK_SPACE, 0x7F01}});
    auto spaceFires = [&] {
        v->SetFocus();
        MSG message{};
        message.hwnd = v->m_hWnd;
        message.message = WM_KEYDOWN;
        message.wParam = VK_SPACE;
        return TranslateAccelerator(frame->m_hWnd, keys, &message) != FALSE;
    };
    EXPECT_TRUE(spaceFires());
    click(100, 200);
    EXPECT_FALSE(spaceFires()) << "Space went to the accelerator while typing";
    DestroyAcceleratorTable(keys);
    type(U' ');
    type(U'\b');
    for (char32_t c : std::u32string(U"Sixx"))
        type(c);
    type(U'\b');
    EXPECT_EQ(steps(), 0);
    type(U'\r');
    EXPECT_EQ(children(), before + 1);
    EXPECT_EQ(steps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Create");
    auto* shape = dynamic_cast<AComposite*>(selected());
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->getBrush(), nullptr) << "the text has no fill";
    EXPECT_EQ(shape->getBrush()->Color().getColorRef(), AColor(0, 0, 255).getColorRef());
    for (POSITION pos = shape->getChildrenList().GetHeadPosition(); pos;) {
        auto* glyph = static_cast<AObject*>(shape->getChildrenList().GetNext(pos));
        ASSERT_NE(glyph->getBrush(), nullptr);
        EXPECT_EQ(glyph->getBrush()->Color().getColorRef(), AColor(0, 0, 255).getColorRef());
    }
    // One sub-path a letter; each letter advances half an em (an em of 36 points is half an inch).
    EXPECT_EQ(shape->getChildCount(), 3);
    const AFRect box = boxOf(shape);
    const AFPoint baseline = drawing(100, 200);
    EXPECT_NEAR(box.left, baseline.x + 0.05 * 0.5, 1e-6);
    EXPECT_NEAR(box.right, baseline.x + 2 * 0.25 + 0.45 * 0.5, 1e-6);
    EXPECT_NEAR(box.top, baseline.y, 1e-6);
    EXPECT_NEAR(box.bottom, baseline.y + 0.7 * 0.5, 1e-6);

    // Esc drops a text; nothing typed makes nothing.
    click(100, 250);
    type(U'a');
    type(U'\x1b');
    click(100, 250);
    type(U'\r');
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(children(), before + 1);
}

// Two letters typed with the text tool stand apart by their advance plus their kerning: the
// document's own pair for the font first, then the font manager's custom pair, else the font's own
// pair; a pair the document keeps for another font does not count.
TEST_F(Tools, TheTextToolKernsByTheDocumentsPairThenTheManagersThenTheFonts)
{
    AFontMgr* fonts = app->getFontMgr();
    ASSERT_NE(fonts, nullptr);
    auto* font = new vxtest::TestFont("Kern Test Sans", "Regular");
    font->own[{'A', 'V'}] = 0.1;
    ASSERT_TRUE(fonts->AppendFont(font));
    auto* other = new vxtest::TestFont("Kern Test Serif", "Regular");
    ASSERT_TRUE(fonts->AppendFont(other));
    // The manager's tables of these fonts go with the test (none reaches the kerning file).
    struct DropTables {
        AFontMgr* fonts;
        ~DropTables() { fonts->customKerning().clear(); }
    } drop{fonts};
    ATool* text = use("ATextTool");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(chooseTextFont(text, "Kern Test Sans").pending, 0u);
    struct Case {
        const char* what;
        std::optional<double> document;  // the document's pair for the font
        std::optional<double> manager;   // the font manager's custom pair
        std::optional<double> elsewhere; // the document's pair for the other font
        double kerning;                  // the kerning the letters stand apart by, in em
    };
    const Case cases[] = {
        {"the font's own pair", {}, {}, {}, 0.1},
        {"the manager's pair before the font's", {}, -0.2, {}, -0.2},
        {"the document's pair before the manager's", -0.3, -0.2, {}, -0.3},
        {"the document's pair before the font's", 0.15, {}, {}, 0.15},
        {"another font's document pair", {}, {}, -0.4, 0.1},
    };
    const double em = 0.5; // 36 points
    int y = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.document)
            doc->SetCustomKerning(font, 'A', 'V', *c.document);
        if (c.manager)
            fonts->SetCustomKerning(font, 'A', 'V', *c.manager);
        if (c.elsewhere)
            doc->SetCustomKerning(other, 'A', 'V', *c.elsewhere);
        click(100, y);
        y += 40;
        type(U'A');
        type(U'V');
        type(U'\r');
        auto* shape = dynamic_cast<AComposite*>(selected());
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->getChildCount(), 2);
        // A's outline starts 0.05 em in; V's ends 0.45 em into it, an advance plus the kerning on.
        const AFRect box = boxOf(shape);
        EXPECT_NEAR(box.right - box.left, (0.5 + c.kerning + 0.4) * em, 1e-6);
        doc->DeleteCustomKerning(font, 'A', 'V');
        doc->DeleteCustomKerning(other, 'A', 'V');
        fonts->DeleteCustomKerning(font, 'A', 'V');
    }
}

// Drags an item along a path of screen points, as the desktop's pointer would.
class DragAgent : public AScriptedAgent
{
  public:
    std::vector<ADragStep> steps;
    std::optional<ADragStep> dragStep(HWND, int step) override
    {
        if (step < 0 || step >= static_cast<int>(steps.size()))
            return std::nullopt;
        return steps[static_cast<size_t>(step)];
    }
};

TEST_F(Tools, AColourDroppedOnAFigureWithTheSelectionToolFillsItInOneStep)
{
    ASSERT_TRUE(use("ARectangleTool"));
    drag(100, 100, 200, 150);
    AObject* figure = selected();
    ASSERT_NE(figure, nullptr);
    ASSERT_TRUE(use("ASelectTool"));
    click(330, 250);
    ASSERT_EQ(selection()->getCount(), 0);
    const int before = steps();

    ARGBColorItem blue(AColor(0, 0, 255));
    ADragSource source;
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &blue), 1);
    CBitmap image, mask;
    image.CreateBitmap(16, 16, 1, 24);
    mask.CreateBitmap(16, 16, 1, 1);
    ASSERT_EQ(source.setDragImage(&image, &mask), 1);
    const CPoint edge = at(100, 125);
    DragAgent agent;
    agent.steps = {ADragStep{POINT{edge.x + 1, edge.y}, MK_LBUTTON, false},
                   ADragStep{POINT{edge.x, edge.y}, MK_LBUTTON, false},
                   ADragStep{POINT{edge.x, edge.y}, 0, false}};
    {
        AUserAgentScope scope(agent);
        source.doDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr);
    }
    pump();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(history()->getUndoString(), "Fill");
    ASSERT_NE(figure->getBrush(), nullptr);
    EXPECT_EQ(figure->getBrush()->Color().getColorRef(), AColor(0, 0, 255).getColorRef());
    EXPECT_TRUE(selection()->isObjectSelected(figure));
}

// A drag of the selection that leaves the view carries the figure out of it: onto a second view
// (which takes every drag as a move) the figure arrives there and leaves its place as one "Delete"
// step that undo takes back; onto a window that takes copies it stays where it was, with no step;
// brought back onto its own view it is refused there and stays as it was (not a picture of itself).
// A Ctrl drag out of the view duplicates inside it as before, and a drag that stays in the view
// moves.
TEST_F(Tools, ADragOfTheSelectionOutOfTheViewCarriesItAway)
{
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "DragOutWindow";
    RegisterClass(&c);
    auto* second = new ADocView(doc.get()); // deletes itself with its window
    ASSERT_TRUE(second->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 420, 0, 260, 300, frame->m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(101))));
    second->OnInitialUpdate();
    CWnd other;
    ASSERT_TRUE(
        other.CreateEx(0, "DragOutWindow", "", WS_POPUP | WS_VISIBLE, 5000, 0, 100, 100, nullptr, nullptr));
    CopyDropTarget copier;
    ASSERT_TRUE(copier.Register(&other));
    CPoint onSecond(130, 150);
    second->ClientToScreen(&onSecond);

    struct Case {
        const char* what;
        unsigned modifier; // a key held through the drag (0: none)
        CPoint dropAt;     // screen point of the drop
        bool leaves;       // the pointer leaves the view
        const char* step;  // the undo step the drag leaves (null: none)
        bool figureStays;  // the figure is still on the page
        bool stepsTaken;   // the drag loop ran
    };
    const Case cases[] = {
        {"moved onto the second view", 0, onSecond, true, "Delete", false, true},
        {"copied onto another program's window", 0, CPoint(5050, 50), true, nullptr, true, true},
        {"dropped where nothing takes it", 0, CPoint(6000, 3000), true, nullptr, true, true},
        {"brought back and dropped on its own view", 0, at(300, 250), true, nullptr, true, true},
        {"Ctrl held: duplicated in the view", VK_CONTROL, onSecond, true, "Duplicate", true, false},
        {"kept inside the view", 0, onSecond, false, "Move", true, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // Nothing selected, so that the press draws a new figure.
        ASSERT_TRUE(use("ASelectTool"));
        click(380, 280);
        ASSERT_TRUE(use("ARectangleTool"));
        drag(100, 100, 200, 150);
        AObject* figure = selected();
        ASSERT_NE(figure, nullptr);
        ASSERT_TRUE(use("ASelectTool"));
        const AFRect start = boxOf(figure);
        const int before = steps();
        const int drops = copier.drops;
        int asked = 0;
        class CountingAgent : public DragAgent
        {
          public:
            int* asked = nullptr;
            HWND* holder = nullptr;
            std::optional<ADragStep> dragStep(HWND window, int step) override
            {
                if (++*asked == 1)
                    *holder = GetCapture();
                return DragAgent::dragStep(window, step);
            }
        } agent;
        // Who holds the pointer when the drag loop starts: the view, which never let it go (a
        // program that gives it up outside its windows cannot take it back).
        HWND holder = nullptr;
        agent.asked = &asked;
        agent.holder = &holder;
        agent.steps = {ADragStep{POINT{t.dropAt.x + 1, t.dropAt.y}, MK_LBUTTON, false},
                       ADragStep{POINT{t.dropAt.x, t.dropAt.y}, MK_LBUTTON, false},
                       ADragStep{POINT{t.dropAt.x, t.dropAt.y}, 0, false}};
        {
            AUserAgentScope scope(agent);
            if (t.modifier)
                holdKey(t.modifier, true);
            press(150, 125);
            move(250, 125);
            move(t.leaves ? 460 : 300, 125);
            release(t.leaves ? 460 : 300, 125);
            if (t.modifier)
                holdKey(t.modifier, false);
        }
        pump();
        EXPECT_EQ(asked > 0, t.stepsTaken);
        if (t.stepsTaken) {
            EXPECT_EQ(holder, v->m_hWnd);
        }
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_FALSE(ARubberTool::isRubberBanding());
        EXPECT_EQ(doc->isInDrag(), 0);
        AObList objects;
        doc->getDatabase(0)->getAllObjects(objects, 0);
        EXPECT_EQ(objects.Find(figure) != nullptr, t.figureStays);
        if (!t.step) {
            EXPECT_EQ(steps(), before);
            const AFRect now = boxOf(figure);
            EXPECT_DOUBLE_EQ(now.left, start.left);
            EXPECT_DOUBLE_EQ(now.top, start.top);
        } else {
            EXPECT_STREQ(history()->getUndoString(), t.step);
        }
        if (t.dropAt == CPoint(5050, 50)) {
            EXPECT_EQ(copier.drops, drops + 1);
        }
        if (std::string(t.step ? t.step : "") == "Delete") {
            // What the drop made there, and the drag's step.
            EXPECT_EQ(steps(), before + 2);
            bool arrived = false;
            for (POSITION pos = objects.GetHeadPosition(); pos;)
                arrived = arrived || dynamic_cast<AOleObject*>(static_cast<AObject*>(objects.GetNext(pos)));
            EXPECT_TRUE(arrived);
            EXPECT_FALSE(selection()->isObjectSelected(figure));
            ASSERT_TRUE(history()->performUndo());
            AObList back;
            doc->getDatabase(0)->getAllObjects(back, 0);
            EXPECT_NE(back.Find(figure), nullptr);
        }
    }
    copier.Revoke();
}

TEST_F(Tools, TheZoomToolZoomsInAndOutAboutTheClickAndToADraggedBox)
{
    ASSERT_TRUE(use("AZoomTool"));
    const double start = v->getZoomFactor();
    click(200, 150);
    EXPECT_NEAR(v->getZoomFactor(), start * 2, 1e-9);
    holdKey(VK_SHIFT, true);
    click(200, 150);
    holdKey(VK_SHIFT, false);
    EXPECT_NEAR(v->getZoomFactor(), start, 1e-9);
    // A box of 100 by 50 pixels fills the view.
    CRect client;
    v->GetClientRect(&client);
    const double fits = std::min(client.Width() / 100.0, client.Height() / 50.0);
    drag(100, 100, 200, 150);
    EXPECT_NEAR(v->getZoomFactor(), start * fits, start * fits * 0.02);
    EXPECT_EQ(steps(), 0);
}

// The pen's and the zoom tool's property pages, shown in the tool readout while the tool is the
// current one: the pen's switch closes the paths it finishes, the zoom step is how far a click
// zooms (a step out of range is refused and the step kept).
TEST_F(Tools, ThePagesOfThePenAndTheZoomToolSetHowTheyWork)
{
    AToolReadout readout(app->m_pMainWnd);
    ASSERT_TRUE(readout.CreateReadout(app->m_pMainWnd));
    // The page shown for the current tool, with its control 2001.
    auto control = [&]() -> HWND {
        auto* page = dynamic_cast<APropertyPage*>(readout.GetActivePage());
        return page && page->m_hWnd ? ::GetDlgItem(page->m_hWnd, 2001) : nullptr;
    };
    auto apply = [&] { return dynamic_cast<APropertyPage*>(readout.GetActivePage())->updateToolFromPage(); };

    ASSERT_TRUE(use("ABezierTool"));
    ASSERT_EQ(readout.getShownTool(), engine->getToolByName("ABezierTool"));
    ASSERT_NE(control(), nullptr) << "the pen has no page";
    ::SendMessage(control(), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(apply(), 1);
    click(50, 50);
    click(150, 60);
    click(150, 160);
    type(U'\r');
    auto* closed = dynamic_cast<AEditPath*>(selected());
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(closed->isClosed()) << "Enter left the path open with the page's switch on";
    EXPECT_EQ(closed->getPointCount(), 3);

    ASSERT_TRUE(use("AZoomTool"));
    ASSERT_NE(control(), nullptr) << "the zoom tool has no page";
    char shown[32] = {};
    ::GetWindowText(control(), shown, sizeof shown);
    EXPECT_STREQ(shown, "2.000");
    ::SetWindowText(control(), "4");
    EXPECT_EQ(apply(), 1);
    const double start = v->getZoomFactor();
    click(200, 150);
    EXPECT_NEAR(v->getZoomFactor(), start * 4, 1e-9);
    holdKey(VK_SHIFT, true);
    click(200, 150);
    holdKey(VK_SHIFT, false);
    EXPECT_NEAR(v->getZoomFactor(), start, 1e-9);
    ::SetWindowText(control(), "100");
    EXPECT_EQ(apply(), 0);
    click(200, 150);
    EXPECT_NEAR(v->getZoomFactor(), start * 4, 1e-9);
    use("ASelectTool");
}

// The page shown in a readout for the current tool and its fields by control id.
class ReadoutPage
{
  public:
    explicit ReadoutPage(ABaseReadout& readout) : m_readout(readout) {}
    APropertyPage* page() const { return dynamic_cast<APropertyPage*>(m_readout.GetActivePage()); }
    HWND field(int id) const
    {
        APropertyPage* shown = page();
        return shown && shown->m_hWnd ? ::GetDlgItem(shown->m_hWnd, id) : nullptr;
    }
    std::string text(int id) const
    {
        char buffer[128] = {};
        ::GetWindowText(field(id), buffer, sizeof buffer);
        return buffer;
    }
    void set(int id, const char* text) const { ::SetWindowText(field(id), text); }
    int apply() const { return page() ? page()->updateToolFromPage() : -1; }
    // The fields again from the tool.
    void reload() const
    {
        if (page())
            page()->updatePageFromTool();
    }

  private:
    ABaseReadout& m_readout;
};

// The rectangle's and the ellipse's pages: with a size, a click makes a figure of that size centred
// on it; the rectangle's corner radius rounds the corners of what it makes, clicked or dragged.
TEST_F(Tools, TheShapePagesSetTheSizeAClickMakesAndTheRectanglesCornerRadius)
{
    AToolReadout readout(app->m_pMainWnd);
    ASSERT_TRUE(readout.CreateReadout(app->m_pMainWnd));
    ReadoutPage fields(readout);
    struct Case {
        const char* tool;
        const char* width;
        const char* height;
        const char* radius; // null: the page has no radius
        double expectWidth, expectHeight;
        int segments; // of the clicked figure
        int x, y;     // where the click is (apart from the figures before)
    };
    const Case cases[] = {
        {"ARectangleTool", "2", "1", "0", 2.0, 1.0, 4, 100, 60},
        {"ARectangleTool", "1.5", "0.5", "0.2", 1.5, 0.5, 8, 300, 60},
        // A radius over half the shorter side rounds the short sides whole.
        {"ARectangleTool", "1", "0.5", "0.5", 1.0, 0.5, 6, 100, 200},
        {"AEllipseTool", "3", "1", nullptr, 3.0, 1.0, 4, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.width + " x " + c.height);
        ASSERT_TRUE(use(c.tool));
        ASSERT_NE(fields.field(2001), nullptr) << "the tool has no page";
        EXPECT_EQ(fields.field(2003) != nullptr, c.radius != nullptr);
        fields.set(2001, c.width);
        fields.set(2002, c.height);
        if (c.radius)
            fields.set(2003, c.radius);
        ASSERT_EQ(fields.apply(), 1);
        const int before = steps();
        click(c.x, c.y);
        ASSERT_EQ(steps(), before + 1) << "a click made no figure";
        EXPECT_STREQ(history()->getUndoString(), "Create");
        auto* path = dynamic_cast<APath*>(selected());
        ASSERT_NE(path, nullptr);
        const AFRect box = boxOf(path);
        const AFPoint centre = drawing(c.x, c.y);
        EXPECT_NEAR(box.right - box.left, c.expectWidth, 1e-9);
        EXPECT_NEAR(box.bottom - box.top, c.expectHeight, 1e-9);
        EXPECT_NEAR((box.left + box.right) / 2, centre.x, 1e-9);
        EXPECT_NEAR((box.top + box.bottom) / 2, centre.y, 1e-9);
        EXPECT_EQ(path->getSegmentCount(), c.segments);
    }
    // A drag still makes the box dragged, with the rectangle's round corners.
    ASSERT_TRUE(use("ARectangleTool"));
    fields.set(2003, "0.2");
    ASSERT_EQ(fields.apply(), 1);
    drag(100, 100, 200, 150);
    auto* dragged = dynamic_cast<APath*>(selected());
    ASSERT_NE(dragged, nullptr);
    EXPECT_NEAR(boxOf(dragged).right - boxOf(dragged).left, std::fabs(drawing(200, 0).x - drawing(100, 0).x),
                1e-9);
    EXPECT_EQ(dragged->getSegmentCount(), 8);
    // A size that does not read, or out of range, is refused and the size kept.
    for (const char* wrong : {"-1", "2000", "wide"}) {
        fields.set(2001, wrong);
        EXPECT_EQ(fields.apply(), 0) << wrong;
    }
    fields.reload();
    EXPECT_EQ(fields.text(2001), "1.000");
    // Without a size a click makes nothing.
    fields.set(2001, "0");
    ASSERT_EQ(fields.apply(), 1);
    const int before = steps();
    click(300, 250);
    EXPECT_EQ(steps(), before);
    use("ASelectTool");
}

// The text tool's page: the font by family and style (names no font has are refused), the size,
// and the spacing added between characters.
TEST_F(Tools, TheTextPageSetsTheFontSizeAndSpacing)
{
    ASSERT_TRUE(app->getFontMgr()->AppendFont(new vxtest::TestFont("Tool Test Sans", "Regular")));
    AToolReadout readout(app->m_pMainWnd);
    ASSERT_TRUE(readout.CreateReadout(app->m_pMainWnd));
    ReadoutPage fields(readout);
    ASSERT_TRUE(use("ATextTool"));
    ASSERT_NE(fields.field(2004), nullptr) << "the text tool has no page";
    EXPECT_EQ(fields.text(2003), "72.000");
    fields.set(2001, "No Such Family");
    EXPECT_EQ(fields.apply(), 0);
    fields.set(2001, "Tool Test Sans");
    fields.set(2002, "Regular");
    fields.set(2003, "36");
    fields.set(2004, "18"); // a quarter of an inch
    ASSERT_EQ(fields.apply(), 1);
    click(100, 200);
    for (char32_t c : std::u32string(U"Six"))
        type(c);
    type(U'\r');
    auto* shape = dynamic_cast<AComposite*>(selected());
    ASSERT_NE(shape, nullptr);
    // Each letter advances half an em (a quarter inch at 36 points) and the spacing.
    const AFRect box = boxOf(shape);
    const AFPoint baseline = drawing(100, 200);
    EXPECT_NEAR(box.right, baseline.x + 2 * (0.25 + 0.25) + 0.45 * 0.5, 1e-6);
    fields.set(2004, "5000");
    EXPECT_EQ(fields.apply(), 0);
    fields.reload();
    EXPECT_EQ(fields.text(2001), "Tool Test Sans");
    EXPECT_EQ(fields.text(2003), "36.000");
    EXPECT_EQ(fields.text(2004), "18.000");
    use("ASelectTool");
}

// A double click on the rectangle's palette button opens its preference dialog: OK gives the tool
// the fields' values, Reset the defaults, Cancel nothing.
TEST_F(Tools, TheRectanglesPreferenceDialogSetsItsSizeAndRadius)
{
    ATool* rectangle = engine->getToolByName("ARectangleTool");
    ASSERT_NE(rectangle, nullptr);
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    auto fill = [](HWND dialog, const char* width, const char* height, const char* radius) {
        auto* prefs = dynamic_cast<AToolPrefDialog*>(CWnd::FromHandlePermanent(dialog));
        ASSERT_NE(prefs, nullptr);
        ASSERT_NE(prefs->getPage(), nullptr) << "the tool gives no preference page";
        HWND page = prefs->getPage()->m_hWnd;
        ::SetWindowText(::GetDlgItem(page, 2001), width);
        ::SetWindowText(::GetDlgItem(page, 2002), height);
        ::SetWindowText(::GetDlgItem(page, 2003), radius);
    };
    auto press = [](HWND dialog, int id) {
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    };
    // What a click with the rectangle makes: its width and its segment count; 0, 0 for nothing.
    auto clicked = [&](int x, int y) -> std::pair<double, int> {
        if (!use("ARectangleTool"))
            return {-1, -1};
        const int before = steps();
        click(x, y);
        auto* made = dynamic_cast<APath*>(selected());
        const std::pair<double, int> result =
            steps() == before || !made
                ? std::pair<double, int>{0, 0}
                : std::pair<double, int>{boxOf(made).right - boxOf(made).left, made->getSegmentCount()};
        use("ASelectTool");
        click(390, 290); // nothing selected
        return result;
    };
    agent.answerDialog([&](HWND dialog) {
        fill(dialog, "1.5", "0.5", "0.1");
        press(dialog, IDOK);
    });
    rectangle->onToolDblClk(rectangle->GetCommandID());
    auto made = clicked(200, 150);
    EXPECT_NEAR(made.first, 1.5, 1e-9);
    EXPECT_EQ(made.second, 8);
    agent.answerDialog([&](HWND dialog) {
        fill(dialog, "4", "4", "1");
        press(dialog, IDCANCEL);
    });
    rectangle->onToolDblClk(rectangle->GetCommandID());
    made = clicked(100, 100);
    EXPECT_NEAR(made.first, 1.5, 1e-9) << "Cancel changed the size";
    agent.answerDialog([&](HWND dialog) {
        press(dialog, 3); // Reset
        press(dialog, IDOK);
    });
    rectangle->onToolDblClk(rectangle->GetCommandID());
    made = clicked(300, 200);
    EXPECT_EQ(made.first, 0.0) << "Reset left a size: a click still makes a figure";
    EXPECT_EQ(agent.unscripted(), 0);
}

// A double click on the pen's, the zoom tool's and the text tool's palette buttons opens the tool's
// preference dialog: OK gives the tool the fields' values, which what the tool does next shows (a
// pen path closed, a zoom click by the step, text in the size), Cancel changes nothing, Reset
// puts the defaults into the fields.
TEST_F(Tools, ThePenZoomAndTextPreferenceDialogsSetWhatTheToolsDo)
{
    double widthAt72 = 0;
    // What each tool does now, as one number: 1 when a pen path is closed, the factor of one zoom
    // click, the size in points that typed text is set in (by the width of a word against its
    // width in the default 72 points; the font is the default font throughout).
    auto penClosed = [&]() -> double {
        AEditPath* path = penPath();
        return path ? (path->isClosed() ? 1 : 0) : -1;
    };
    auto zoomFactor = [&]() -> double {
        if (!use("AZoomTool"))
            return -1;
        const double before = v->getZoomFactor();
        click(200, 150);
        const double factor = v->getZoomFactor() / before;
        holdKey(VK_SHIFT, true);
        click(200, 150);
        holdKey(VK_SHIFT, false);
        return factor;
    };
    auto textSize = [&]() -> double {
        if (!use("ATextTool"))
            return -1;
        click(100, 200);
        for (char32_t c : std::u32string(U"Six"))
            type(c);
        type(U'\r');
        auto* shape = dynamic_cast<AComposite*>(selected());
        if (!shape)
            return -1;
        const double width = boxOf(shape).right - boxOf(shape).left;
        if (widthAt72 == 0)
            widthAt72 = width;
        return 72 * width / widthAt72;
    };
    struct Case {
        const char* tool;
        int field;
        const char* shownFirst; // the field when the dialog first opens
        const char* chosen;     // what OK takes
        const char* cancelled;  // what Cancel drops
        std::function<double()> does;
        double withDefault, withChosen; // within 0.01 (outlines are rounded)
    };
    const Case cases[] = {
        {"ABezierTool", 2001, "off", "on", "off", penClosed, 0, 1},
        {"AZoomTool", 2001, "2.000", "4", "8", zoomFactor, 2, 4},
        {"ATextTool", 2003, "72.000", "36", "144", textSize, 72, 36},
    };
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        ATool* tool = engine->getToolByName(c.tool);
        ASSERT_NE(tool, nullptr);
        auto dialogWith = [&](const char* value, int button) {
            std::string shown;
            agent.answerDialog([&, value, button](HWND dialog) {
                shown = prefField(dialog, c.field);
                if (value)
                    setPrefField(dialog, c.field, value);
                pressPrefButton(dialog, button);
            });
            use("ASelectTool");
            tool->onToolDblClk(tool->GetCommandID());
            return shown;
        };
        EXPECT_NEAR(c.does(), c.withDefault, 0.01);
        EXPECT_EQ(dialogWith(c.chosen, IDOK), c.shownFirst) << "no preference dialog, or not its page";
        EXPECT_NEAR(c.does(), c.withChosen, 0.01) << "OK did not take the field";
        dialogWith(c.cancelled, IDCANCEL);
        EXPECT_NEAR(c.does(), c.withChosen, 0.01) << "Cancel changed the tool";
        // Reset, then OK: the defaults.
        agent.answerDialog([&](HWND dialog) {
            pressPrefButton(dialog, 3);
            EXPECT_EQ(prefField(dialog, c.field), c.shownFirst) << "Reset did not put the default in";
            pressPrefButton(dialog, IDOK);
        });
        use("ASelectTool");
        tool->onToolDblClk(tool->GetCommandID());
        EXPECT_NEAR(c.does(), c.withDefault, 0.01) << "Reset and OK left the chosen value";
        use("ASelectTool");
    }
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_EQ(agent.pendingAnswers(), 0u);
}

// The text tool's preference dialog refuses a font that no font has (OK keeps the dialog open with
// the family field focused) and takes a family, style and spacing that one has.
TEST_F(Tools, TheTextPreferenceDialogTakesOnlyAFontThatIsLoaded)
{
    ASSERT_TRUE(app->getFontMgr()->AppendFont(new vxtest::TestFont("Tool Test Sans", "Regular")));
    ATool* text = engine->getToolByName("ATextTool");
    ASSERT_NE(text, nullptr);
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    bool stayed = false;
    agent.answerDialog([&](HWND dialog) {
        setPrefField(dialog, 2001, "No Such Family");
        setPrefField(dialog, 2003, "36");
        pressPrefButton(dialog, IDOK);
        stayed = ::IsWindow(dialog) && ::IsWindowVisible(dialog);
        pressPrefButton(dialog, IDCANCEL);
    });
    text->onToolDblClk(text->GetCommandID());
    EXPECT_TRUE(stayed) << "OK closed the dialog with a family no font has";
    std::string family, size;
    agent.answerDialog([&](HWND dialog) {
        family = prefField(dialog, 2001);
        size = prefField(dialog, 2003);
        setPrefField(dialog, 2001, "Tool Test Sans");
        setPrefField(dialog, 2002, "Regular");
        setPrefField(dialog, 2004, "18"); // a quarter of an inch between letters
        pressPrefButton(dialog, IDOK);
    });
    text->onToolDblClk(text->GetCommandID());
    EXPECT_EQ(size, "72.000") << "the refused dialog changed the size";
    EXPECT_FALSE(family.empty() || family == "No Such Family") << "the default font is not shown: " << family;
    ASSERT_TRUE(use("ATextTool"));
    click(100, 200);
    for (char32_t c : std::u32string(U"Six"))
        type(c);
    type(U'\r');
    auto* shape = dynamic_cast<AComposite*>(selected());
    ASSERT_NE(shape, nullptr);
    EXPECT_NEAR(boxOf(shape).right, drawing(100, 200).x + 2 * (0.5 + 0.25) + 0.45, 1e-6);
    EXPECT_EQ(agent.unscripted(), 0);
    use("ASelectTool");
}

// The fill/stroke readout holds the fill tool's and the stroke tool's pages: they describe the
// selection's fill and stroke, their pickers hold its colours, and a colour picked on the fill page
// fills the selection as one step.
TEST_F(Tools, TheFillStrokeReadoutShowsAndSetsTheSelectionsFillAndStroke)
{
    AColorItem* named = new ARGBColorItem(AString("Sign Blue"), AColor(10, 20, 200));
    AColorItem* blue = doc->addColor(named, 0);
    ASSERT_NE(blue, nullptr);
    ASolidBrush fill(blue, 0);
    doc->setCurrentBrush(doc->addBrush(&fill, 0));
    APen pen(blue, 2.0 / 72.0);
    doc->setCurrentPen(doc->addPen(&pen, 0));
    AObjReadout readout(app->m_pMainWnd);
    ASSERT_TRUE(readout.CreateReadout(app->m_pMainWnd));
    ASSERT_EQ(readout.GetPageCount(), 2) << "no fill and stroke pages";
    ReadoutPage fields(readout);
    readout.RefreshActivePage();
    EXPECT_EQ(fields.text(2002), "No selection");
    ASSERT_TRUE(use("ARectangleTool"));
    drag(100, 100, 200, 150);
    AObject* figure = selected();
    ASSERT_NE(figure, nullptr);
    ASSERT_TRUE(use("ASelectTool"));
    readout.RefreshActivePage();
    EXPECT_EQ(fields.text(2002), "Sign Blue");
    AReferItem* shown = nullptr;
    fields.page()->SendMessage(AComboButton::kMsgGetItem, 2001, reinterpret_cast<LPARAM>(&shown));
    auto* shownColour = dynamic_cast<AColorItem*>(shown);
    ASSERT_NE(shownColour, nullptr);
    EXPECT_EQ(shownColour->getColor().getColorRef(), AColor(10, 20, 200).getColorRef());
    // The picker's choice fills the selection.
    const int before = steps();
    ARGBColorItem red(AString("Sign Red"), AColor(200, 10, 20));
    fields.page()->SendMessage(AComboButton::kMsgItemChanged, 2001, reinterpret_cast<LPARAM>(&red));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(history()->getUndoString(), "Fill");
    EXPECT_EQ(figure->getBrush()->Color().getColorRef(), AColor(200, 10, 20).getColorRef());
    EXPECT_EQ(fields.text(2002), "Sign Red");
    // The stroke page: the pen drawn with, blue and two points wide.
    ASSERT_TRUE(readout.SetActivePage(1));
    readout.RefreshActivePage();
    EXPECT_EQ(fields.text(2002), "Sign Blue, 2 pt");
}

} // namespace
