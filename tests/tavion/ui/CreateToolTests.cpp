// Creation tools: the edit tool made and mapped at the first start, presses that the edit tool
// hits forwarded to it up to the release, the locked-layer message, the failure guard, and the
// shipped rectangle tool drawing one "Create" step.
#include "RubberFixture.h"

#include "linux/AScriptedAgent.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/ui/ACreateTool.h"
#include "ui/AMessageBox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace rubbertest;

namespace
{

// Drives creation tools through the tool engine and through mouse gestures in client pixels. The
// engine starts a MakerTool, which builds an EditTool in createEditTool, and kEditCommand ties the
// two together as the id the engine finds the edit tool by. The fixture registers a fresh
// MakerTool for each test, so its call counter starts at zero. Tests that expect a message box
// install a scripted agent and queue the answer before the action that opens the box. The last two
// tests start the program's own tools instead of MakerTool.
constexpr uint16_t kEditCommand = 0xC1F1;
constexpr uint16_t kCreateCommand = 0xC1F2;

class EditTool : public DragTool
{
  public:
    // This must be the id MakerTool passes to its base class, or the lookup by command would not
    // find this tool.
    EditTool() { SetCommandID(kEditCommand); }
    const AString& getClassName() const override
    {
        // The name is returned by reference, so it lives in a function static and not in a
        // temporary.
        static const AString name("EditTool");
        return name;
    }
};

class MakerTool : public ACreateTool
{
  public:
    MakerTool() : ACreateTool(kEditCommand, 3)
    {
        SetCommandID(kCreateCommand);
        setRegular(1);
        setDirtySelection(1);
    }
    const AString& getClassName() const override
    {
        static const AString name("MakerTool");
        return name;
    }
    ATool* createEditTool() override
    {
        // Counted before the throw, so a failed attempt counts as well.
        ++made;
        if (failMaking)
            throw std::runtime_error("no edit tool");
        return new EditTool;
    }
    void creates(int on) { setCreateObj(on); }
    int made = 0;
    bool failMaking = false;
};

class CreateTool : public RubberFixture
{
  protected:
    void SetUp() override
    {
        RubberFixture::SetUp();
        // The engine owns the tool once it is added, so the fixture keeps a plain pointer and
        // never deletes it.
        maker = new MakerTool;
        engine->addTool(maker);
    }
    MakerTool* maker = nullptr;
};

TEST_F(CreateTool, TheFirstStartMakesAndMapsTheEditToolLaterStartsReuseIt)
{
    // The id is unknown before the first start, which shows that the start does the mapping and
    // not addTool.
    EXPECT_EQ(engine->getToolByCommandID(kEditCommand), nullptr);
    engine->onToolCommand(maker, nullptr, nullptr);
    ASSERT_EQ(engine->getActiveTool(), maker);
    ATool* edit = maker->getEditTool();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(engine->getToolByCommandID(kEditCommand), edit);
    // Leaving the tool makes the next command a second real start; the counter must still be 1
    // after it.
    engine->switchToDefaultTool();
    engine->onToolCommand(maker, nullptr, nullptr);
    EXPECT_EQ(maker->getEditTool(), edit);
    EXPECT_EQ(maker->made, 1);
}

TEST_F(CreateTool, APressTheEditToolHitsIsForwardedUpToTheRelease)
{
    engine->onToolCommand(maker, nullptr, nullptr);
    Block* b = block(100, 150);
    // The origin is kept before the press, since the drag changes the block itself.
    const AFPoint start = b->origin();
    press(110, 140);
    EXPECT_EQ(maker->isEditing(), 1);
    move(130, 140);
    move(150, 140);
    EXPECT_EQ(maker->isEditing(), 1);
    release(150, 140);
    EXPECT_EQ(maker->isEditing(), 0);
    // The maker stays the active tool throughout: the edit tool gets the mouse events without
    // being activated.
    EXPECT_EQ(engine->getActiveTool(), maker);
    EXPECT_STREQ(history()->getUndoString(), "Move");
    // The pointer goes from x 110 to 150, so the block must move by what 40 client pixels are in
    // drawing units.
    EXPECT_NEAR(b->origin().x, start.x + delta(40, 0).x, 1e-9);
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
}

TEST_F(CreateTool, APressMissingTheEditToolEndsAToolThatCreatesNothing)
{
    engine->onToolCommand(maker, nullptr, nullptr);
    // Without this check the final one would also pass if the tool had never started.
    ASSERT_EQ(engine->getActiveTool(), maker);
    press(300, 40);
    release(300, 40);
    pump();
    EXPECT_NE(engine->getActiveTool(), maker);
}

TEST_F(CreateTool, APressOnALockedLayerShowsTheMessage)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    engine->onToolCommand(maker, nullptr, nullptr);
    // Clears both the visible and the editable flag. This comes after the start, so only the press
    // meets the locked layer.
    layer->getLayerItem()->setLayerProperties(ALayerItem::LP_VISIBLE | ALayerItem::LP_EDITABLE, 0);
    agent.answerMessageBox(IDOK);
    // Calls the handler directly to see its return value, so the client point has to be converted
    // to drawing coordinates here.
    EXPECT_EQ(maker->onFWButtonDown(0x1, v->clientToDrawing(CPoint(110, 140))), 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text, "Current layer is either lock or not visible.");
    // A refused press must not leave a change level open.
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
}

TEST_F(CreateTool, FailuresAreCaughtAndAPressWithoutAViewDoesNothing)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    maker->failMaking = true;
    agent.answerMessageBox(IDOK);
    agent.answerMessageBox(IDNO);
    // The exception from createEditTool must not get out of the start: it turns into a result of 0
    // and a message.
    EXPECT_EQ(maker->onFWToolStart(), 0);
    // At least one prompt is required, and only the first one's text is compared.
    ASSERT_GE(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text,
              "An unknown failure has occurred. It is recommended that you restart the application.");
    EXPECT_EQ(maker->getEditTool(), nullptr);
    {
        // There is no active view inside this block only.
        vxtest::ActiveViewScope none(nullptr);
        EXPECT_EQ(maker->onFWButtonDown(0x1, AFPoint(1, 1)), 0);
    }
}

TEST_F(CreateTool, TheShippedRectangleToolDrawsOneCreateStep)
{
    ATool* rectangle = engine->getToolByName("ARectangleTool");
    ASSERT_NE(rectangle, nullptr) << "the tool plug-in is not in the Plugins folder";
    EXPECT_TRUE(rectangle->isCreateObj());
    engine->onToolCommand(rectangle, nullptr, nullptr);
    ASSERT_EQ(engine->getActiveTool(), rectangle);
    auto* creator = dynamic_cast<ACreateTool*>(rectangle);
    ASSERT_NE(creator, nullptr);
    // Checked before the next line uses it.
    ASSERT_NE(creator->getEditTool(), nullptr);
    EXPECT_EQ(creator->getEditTool()->getClassName(), AString("ASelectTool"));
    const int before = children();
    drag(200, 200, 260, 160);
    EXPECT_EQ(children(), before + 1);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Create");
    // The new rectangle is the whole selection, and getSelectedChild counts from 1.
    ASSERT_EQ(v->getSelection()->getCount(), 1);
    AFRect box;
    v->getSelection()->getSelectedChild(1)->getFrameExtent(&box);
    const AFPoint a = v->clientToDrawing(CPoint(200, 200));
    const AFPoint b = v->clientToDrawing(CPoint(260, 160));
    EXPECT_NEAR(box.left, a.x, 0.05);
    EXPECT_NEAR(box.right, b.x, 0.05);
    // Top is compared with the press at client y 200, the lower corner on the screen, and bottom
    // with the release at y 160.
    EXPECT_NEAR(box.top, a.y, 0.05);
    EXPECT_NEAR(box.bottom, b.y, 0.05);
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(ARubberTool::isViewUpdating(), 0);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(children(), before);
    // The redo also puts the step back in the undo history, so the counts below go on from 1.
    ASSERT_TRUE(history()->performRedo());
    EXPECT_EQ(children(), before + 1);

    // A click makes nothing; a press on the new rectangle drags it with the selection tool.
    drag(300, 60, 301, 61);
    // The pointer moved one pixel each way, which still counts as a click, so no step is added.
    EXPECT_EQ(history()->countUndoSteps(), 1);
    drag(200, 180, 220, 180); // on its left edge
    EXPECT_EQ(history()->countUndoSteps(), 2);
    EXPECT_STREQ(history()->getUndoString(), "Move");
}

TEST_F(CreateTool, TheDefaultSelectionToolSelectsWhatAPressMissingTheSelectionHits)
{
    engine->switchToDefaultTool();
    ATool* select = engine->getActiveTool();
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(select->getClassName(), AString("ASelectTool"));
    ASSERT_NE(dynamic_cast<ARubberTool*>(select), nullptr);
    Block* b = block(100, 150, 0, false);
    // One gesture has to do both: the press selects the block and the same drag moves it by 40
    // client pixels.
    const AFPoint start = b->origin();
    drag(110, 140, 150, 140);
    EXPECT_TRUE(v->getSelection()->isObjectSelected(b));
    EXPECT_STREQ(history()->getUndoString(), "Move");
    EXPECT_NEAR(b->origin().x, start.x + delta(40, 0).x, 1e-9);
}

} // namespace
