// The application's start builds the tool palette manager and loads the command profile into its
// main frame and document template; its end frees both, and the recent profiles come back on the
// next start. A start without the default profile fails.
#include "framework/CDocTemplate.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/AUPCFile.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinWindow.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace
{

namespace fs = std::filesystem;

std::string g_folder;
std::string folderFunction()
{
    return g_folder;
}

class ProfileStartup : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        const fs::path built = AFilePath::GetExecutableDir().hostPath();
        fs::create_directories(folder.path() / "Profiles");
        fs::copy_file(built / "Profiles" / "default.upc", folder.path() / "Profiles" / "default.upc");
        // The tools come from the build's plug-ins.
        fs::create_directory_symlink(built / "Plugins", folder.path() / "Plugins");
        g_folder = folder.str() + "/";
        AFilePath::setProgramFolderFunction(&folderFunction);
        AUPCFile::enableStartup(1);
        scope.emplace(agent);
    }
    void TearDown() override
    {
        stop();
        scope.reset();
        AUPCFile::enableStartup(0);
        // The profile is the class's own until deleted: the tests after these start without one.
        AUPCFile::deleteInstance();
        // Back to the platform layer's program folder, which later tests set through it.
        AFilePath::setProgramFolderFunction(&vxProgramFolder);
    }
    int start()
    {
        app = std::make_unique<AApplication>();
        frame = new APCMainFrame; // deletes itself with its window
        if (!frame->Create(nullptr, "main", WS_POPUP, CRect(0, 0, 400, 300)))
            return -1;
        frame->KillTimer(APCMainFrame::kTimerPurge);
        app->m_pMainWnd = frame;
        docTemplate = new CMultiDocTemplate(0, nullptr, nullptr, nullptr); // the application owns it
        app->AddDocTemplate(docTemplate);
        return app->initialize();
    }
    void stop()
    {
        app.reset();
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
        frame = nullptr;
    }

    vxtest::TempFolder folder{"upc-start"};
    AScriptedAgent agent;
    std::optional<AUserAgentScope> scope;
    std::unique_ptr<AApplication> app;
    APCMainFrame* frame = nullptr;
    CMultiDocTemplate* docTemplate = nullptr;
};

TEST_F(ProfileStartup, TheStartLoadsTheDefaultProfileIntoTheFrameAndTemplate)
{
    ASSERT_EQ(start(), 1);
    EXPECT_TRUE(agent.prompts().empty());
    ASSERT_NE(app->getToolGUIManager(), nullptr);
    AUPCFile* profile = AUPCFile::getInstance();
    EXPECT_EQ(profile->isActive(), 1);
    EXPECT_EQ(frame->GetMenuHandle(), profile->getMainMenu());
    EXPECT_EQ(frame->m_hAccelTable, profile->getDefaultAccelerator());
    EXPECT_EQ(docTemplate->m_hMenuShared, profile->getDocumentMenu());
    // The shipped toolbars: the tools with their pop-out and the command bar.
    EXPECT_EQ(app->getToolGUIManager()->getNumberOfToolPalettes(), 3);
    // The start's progress lines went to the status bar; none of them stays there.
    ASSERT_NE(frame->getStatusBar(), nullptr);
    EXPECT_STREQ(frame->getStatusBar()->GetPaneText(0).c_str(), "");
    // The end frees the profile and the manager, and keeps the recent profiles.
    stop();
    EXPECT_EQ(AToolGUIManager::getInstance(), nullptr);
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(std::string(AUPCFile::getInstance()->getMRUListMgr().getName(0).c_str()), "default.upc");
    // The profile in use is asked about before it is read again.
    agent.answerMessageBox(AButton::no);
    EXPECT_EQ(AUPCFile::getInstance()->loadProfile(AString("DEFAULT.upc")), 1);
    EXPECT_EQ(agent.prompts().size(), 1u);
}

// Each shipped tool is named on its palette button's tip (with its shortcut where it has one)
// and on its item of the Tools menu.
TEST_F(ProfileStartup, EveryShippedToolIsNamedInItsTipAndItsToolsMenuItem)
{
    ASSERT_EQ(start(), 1);
    AToolGUIManager* manager = app->getToolGUIManager();
    ASSERT_NE(manager, nullptr);
    std::map<std::string, std::string> tips; // tool -> its button's tip
    for (int i = 0; i < manager->getNumberOfToolPalettes(); ++i) {
        AToolPalette* palette = manager->getToolPaletteByIndex(i);
        for (int index = 0; palette && index < palette->countItems(); ++index) {
            ATool* tool = nullptr;
            if (palette->getItemKind(index) == AToolPalette::eButtonItem &&
                palette->getItemInfo(index, &tool) && tool)
                tips[tool->getClassName().c_str()] = palette->getTipText(index).c_str();
        }
    }
    // The document menu's Tools pop-up.
    std::map<std::string, std::string> items; // tool -> its menu item's text
    AToolEngine* engine = app->getToolEngine();
    const HMENU bar = docTemplate->m_hMenuShared;
    for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
        char title[32] = {};
        GetMenuString(bar, static_cast<UINT>(i), title, sizeof title, MF_BYPOSITION);
        if (std::string(title) != "&Tools")
            continue;
        const HMENU tools = GetSubMenu(bar, i);
        for (int k = 0; tools && k < GetMenuItemCount(tools); ++k) {
            MENUITEMINFO info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_DATA;
            GetMenuItemInfo(tools, static_cast<UINT>(k), TRUE, &info);
            const auto* item = reinterpret_cast<const CIconMenuItem*>(info.dwItemData);
            ATool* tool = item ? engine->getToolByCommandID(item->getCommandID()) : nullptr;
            if (tool)
                items[tool->getClassName().c_str()] = item->getText().c_str();
        }
    }
    const struct {
        const char* tool;
        const char* tip;
        const char* item; // the Tools menu's (the menu gives each a mnemonic)
    } cases[] = {
        {"ASelectTool", "Selection (Space)", "&Selection\tSpace"},
        {"AMergeTool", "Import...", "&Import..."},
        {"ARectangleTool", "Rectangle", "&Rectangle"},
        {"AEllipseTool", "Ellipse", "&Ellipse"},
        {"ABezierTool", "Pen", "&Pen"},
        {"ANodeTool", "Node Edit", "&Node Edit"},
        {"ATextTool", "Text", "&Text"},
        {"AZoomTool", "Zoom", "&Zoom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(tips[c.tool], c.tip);
        EXPECT_EQ(items[c.tool], c.item);
    }
}

TEST_F(ProfileStartup, AStartWithoutTheDefaultProfileFails)
{
    fs::remove(folder.path() / "Profiles" / "default.upc");
    EXPECT_EQ(start(), 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text, "The profile \"default.upc\" cannot be opened.");
}

} // namespace
