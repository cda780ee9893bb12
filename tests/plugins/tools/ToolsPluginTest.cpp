// The shipped tool plug-in, loaded from the program's "Plugins" folder: its selection tool is a
// regular tool that changes the selection, the application's default tool, which the engine
// makes current when asked for the default tool and when another tool finishes.
#include "TestFonts.h"
#include "framework/CDialog.h"
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/ui/ACreateTool.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ARubberTool.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolBitmaps.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolPrefDialog.h"
#include "vxutil/AArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// What a tool's preference dialog was OKed with is what it shows at the next start: the engine
// writes the tools' preferences when the application ends and reads them when it starts.
TEST_F(ToolsPlugin, PreferencesTakenWithOKAreThereAfterARestart)
{
    using Fields = std::vector<std::pair<int, std::string>>;
    struct Case {
        const char* tool;
        Fields chosen; // as the fields show them again ("on" and "off" for a check box)
    };
    const Case cases[] = {
        {"ABezierTool", {{2001, "on"}}},
        {"AZoomTool", {{2001, "3.500"}}},
        {"ATextTool", {{2001, "Tool Test Sans"}, {2002, "Regular"}, {2003, "36.000"}, {2004, "-4.500"}}},
        {"ARectangleTool", {{2001, "1.250"}, {2002, "0.750"}, {2003, "0.125"}}},
        {"AEllipseTool", {{2001, "2.000"}, {2002, "1.000"}}},
    };
    auto field = [](HWND dialog, int id) -> HWND {
        auto* prefs = dynamic_cast<AToolPrefDialog*>(CWnd::FromHandlePermanent(dialog));
        return prefs && prefs->getPage() ? ::GetDlgItem(prefs->getPage()->m_hWnd, id) : nullptr;
    };
    auto isCheck = [](HWND control) {
        char name[32] = {};
        ::GetClassName(control, name, sizeof name);
        return std::string(name) == "Button";
    };
    // Opens the tool's preference dialog, runs `fill` on it and presses `button`.
    auto dialog = [&](const char* name, const std::function<void(HWND)>& fill, int button) {
        AScriptedAgent agent;
        AUserAgentScope scope(agent);
        agent.answerDialog([&](HWND shown) {
            fill(shown);
            ::SendMessage(shown, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                          reinterpret_cast<LPARAM>(::GetDlgItem(shown, button)));
        });
        ATool* tool = app->getToolEngine()->getToolByName(name);
        ASSERT_NE(tool, nullptr) << name;
        tool->onToolDblClk(tool->GetCommandID());
        EXPECT_EQ(agent.unscripted(), 0) << name << ": no preference dialog";
    };
    ASSERT_TRUE(app->getFontMgr()->AppendFont(new vxtest::TestFont("Tool Test Sans", "Regular")));
    for (const Case& c : cases)
        dialog(
            c.tool,
            [&](HWND shown) {
                for (const auto& [id, value] : c.chosen) {
                    HWND control = field(shown, id);
                    ASSERT_NE(control, nullptr) << c.tool << " field " << id;
                    if (isCheck(control))
                        ::SendMessage(control, BM_SETCHECK, value == "on" ? BST_CHECKED : BST_UNCHECKED, 0);
                    else
                        ::SetWindowText(control, value.c_str());
                }
            },
            IDOK);

    stopApp();
    startApp();
    for (const Case& c : cases)
        dialog(
            c.tool,
            [&](HWND shown) {
                for (const auto& [id, value] : c.chosen) {
                    HWND control = field(shown, id);
                    ASSERT_NE(control, nullptr) << c.tool << " field " << id;
                    char text[128] = {};
                    ::GetWindowText(control, text, sizeof text);
                    const std::string now =
                        isCheck(control)
                            ? (::SendMessage(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "on" : "off")
                            : std::string(text);
                    EXPECT_EQ(now, value) << c.tool << " field " << id << " after the restart";
                }
            },
            IDCANCEL);
}

// A stored preference item of the given class name, with what `write` puts into its block.
class StoredItem : public ARoot
{
  public:
    StoredItem(const char* name, std::function<void(AArchive&)> write)
        : m_name(name), m_write(std::move(write))
    {
    }
    const AString& getClassName() const override { return m_name; }
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        m_write(ar);
        ar.TagEnd();
        return 1;
    }

  private:
    AString m_name;
    std::function<void(AArchive&)> m_write;
};

// Stored values a tool cannot take (out of range, not numbers, a name longer than any font's, a
// field of the wrong size) are passed over at the start: the tool keeps its defaults.
TEST_F(ToolsPlugin, StoredPreferencesOutOfRangeOrMalformedAreNotTaken)
{
    const double nan = std::nan("");
    struct Case {
        const char* tool;
        std::function<void(AArchive&)> write;
        std::vector<std::pair<int, std::string>> shown;
    };
    const Case cases[] = {
        {"AZoomTool", [&](AArchive& ar) { ar.Tag(1) << nan; }, {{2001, "2.000"}}},
        {"AEllipseTool",
         [](AArchive& ar) {
             ar.Tag(1) << -1.0;
             ar.Tag(2) << 5.0;
         },
         {{2001, "0.000"}, {2002, "0.000"}}},
        {"ARectangleTool",
         [](AArchive& ar) {
             ar.Tag(1) << 2.0;
             ar.Tag(2) << 1.0;
             ar.Tag(3) << 5000.0;
         },
         {{2001, "2.000"}, {2002, "1.000"}, {2003, "0.000"}}},
        {"ATextTool",
         [&](AArchive& ar) {
             ar.Tag(1) << AString(std::string(300, 'F').c_str());
             ar.Tag(2) << AString("Bold");
             ar.Tag(3) << -5.0;
             ar.Tag(4) << nan;
         },
         {{2002, "Regular"}, {2003, "72.000"}, {2004, "0.000"}}},
        // A step of one byte where eight are stored: the item is dropped whole.
        {"ABezierTool", [](AArchive& ar) { ar.Tag(1) << uint8_t(1); }, {{2001, "off"}}},
    };
    stopApp();
    {
        AApplication writer;
        APreferenceManager::initialize();
        for (const Case& c : cases) {
            StoredItem item(c.tool, c.write);
            APreferenceManager::writePrefs(&item);
        }
        APreferenceManager::cleanup();
    }
    startApp();
    for (const Case& c : cases) {
        AScriptedAgent agent;
        AUserAgentScope scope(agent);
        agent.answerDialog([&](HWND shown) {
            auto* prefs = dynamic_cast<AToolPrefDialog*>(CWnd::FromHandlePermanent(shown));
            ASSERT_TRUE(prefs && prefs->getPage()) << c.tool;
            for (const auto& [id, value] : c.shown) {
                HWND control = ::GetDlgItem(prefs->getPage()->m_hWnd, id);
                ASSERT_NE(control, nullptr) << c.tool << " field " << id;
                char text[128] = {};
                ::GetClassName(control, text, sizeof text);
                std::string now;
                if (std::string(text) == "Button") {
                    now = ::SendMessage(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "on" : "off";
                } else {
                    ::GetWindowText(control, text, sizeof text);
                    now = text;
                }
                EXPECT_EQ(now, value) << c.tool << " field " << id;
            }
            ::SendMessage(shown, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                          reinterpret_cast<LPARAM>(::GetDlgItem(shown, IDCANCEL)));
        });
        ATool* tool = app->getToolEngine()->getToolByName(c.tool);
        ASSERT_NE(tool, nullptr) << c.tool;
        tool->onToolDblClk(tool->GetCommandID());
        EXPECT_EQ(agent.unscripted(), 0) << c.tool;
    }
}

} // namespace
