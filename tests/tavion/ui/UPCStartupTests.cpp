// The application's start builds the tool palette manager and loads the command profile into its
// main frame and document template; its end frees both, and the recent profiles come back on the
// next start. A start without the default profile fails.
#include "framework/CDocTemplate.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AUPCFile.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinWindow.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        AFilePath::setProgramFolderFunction(nullptr);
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

TEST_F(ProfileStartup, AStartWithoutTheDefaultProfileFails)
{
    fs::remove(folder.path() / "Profiles" / "default.upc");
    EXPECT_EQ(start(), 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text, "The profile \"default.upc\" cannot be opened.");
}

} // namespace
