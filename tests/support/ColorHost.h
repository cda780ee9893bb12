// A headless application for the colour tests: the program folder is a fresh temporary folder
// holding the default profile tree, the registry hive lives in memory.
#pragma once

#include "color/AICCProfileMaker.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ACMSManager.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class ColorHost : public vxtest::AppHost
{
  public:
    // The profiles are written once for all tests of a program.
    static void SetUpTestSuite()
    {
        s_folder.emplace("vxcolorapp");
        vxSetProgramFolder(s_folder->str());
        ASSERT_EQ(AICCProfileMaker::writeDefaultProfiles(AFilePath(folder("ICCProfile"))), 1);
    }
    static void TearDownTestSuite()
    {
        vxSetProgramFolder(std::string());
        s_folder.reset();
    }

    void SetUp() override
    {
        vxSetProgramFolder(s_folder->str());
        freshRegistry();
        startApp();
    }
    void TearDown() override
    {
        AppHost::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder("extra"), ignored);
    }

    void startApp() { AppHost::startApp("Maker", "Tavion"); }
    ACMSManager& appSettings() { return *app->getConfig()->getCMSManager(); }

    // A document as constructed (with the application's settings) in the active view.
    ACMSManager& openDocument()
    {
        AppHost::openDocument(false);
        return doc->getColorSettings();
    }

    static std::string folder(const std::string& sub) { return s_folder->file(sub); }

    static inline std::optional<vxtest::TempFolder> s_folder;
};
