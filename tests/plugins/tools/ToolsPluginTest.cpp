// The shipped tool plug-in, loaded from the program's "Plugins" folder: its selection tool is a
// regular tool that changes the selection, the application's default tool, which the engine
// makes current when asked for the default tool and when another tool finishes.
#include "support/AppHost.h"
#include "tavion/app/AConfig.h"
#include "tavion/ui/ACreateTool.h"
#include "tavion/ui/ARubberTool.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolBitmaps.h"
#include "tavion/ui/AToolEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

class ToolsPlugin : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        freshRegistry();
        startApp();
    }
    void TearDown() override { stopApp(); }
};

TEST_F(ToolsPlugin, TheSelectionToolIsTheDefaultTool)
{
    ASSERT_TRUE(app->getConfig()->getDefaultTool()) << "the plug-in is not in the Plugins folder";
    EXPECT_STREQ(app->getConfig()->getDefaultTool(), "ASelectTool");
    AToolEngine* engine = app->getToolEngine();
    ASSERT_TRUE(engine);
    ATool* select = engine->getToolByName("ASelectTool");
    ASSERT_TRUE(select);
    EXPECT_TRUE(select->isRegular());
    EXPECT_FALSE(select->isStackable());
    EXPECT_TRUE(select->isDirtySelection());
    EXPECT_EQ(engine->getToolByCommandID(select->GetCommandID()), select);
    // Its icon is one of the design core's pictures.
    EXPECT_NE(tool_bitmaps::load(select->GetIconID()), nullptr);

    engine->switchToDefaultTool();
    EXPECT_EQ(engine->getCurTool(), select);
    EXPECT_EQ(engine->getActiveTool(), select);
    // Its own command keeps it current.
    EXPECT_EQ(engine->onToolCommand(select->GetCommandID()), 1);
    EXPECT_EQ(engine->getCurTool(), select);
}

TEST_F(ToolsPlugin, TheSelectionToolDragsAndTheRectangleToolCreates)
{
    AToolEngine* engine = app->getToolEngine();
    ASSERT_TRUE(engine);
    EXPECT_NE(dynamic_cast<ARubberTool*>(engine->getToolByName("ASelectTool")), nullptr);
    auto* rectangle = dynamic_cast<ACreateTool*>(engine->getToolByName("ARectangleTool"));
    ASSERT_NE(rectangle, nullptr);
    EXPECT_TRUE(rectangle->isCreateObj());
    EXPECT_TRUE(rectangle->isRegular());
    EXPECT_TRUE(rectangle->isDirtySelection());
    // Its edit tool is the selection tool.
    EXPECT_EQ(rectangle->getEditToolID(), engine->getToolByName("ASelectTool")->GetCommandID());
    EXPECT_EQ(engine->getToolByCommandID(rectangle->GetCommandID()), rectangle);
}

} // namespace
