// A headless application for the colour tests: the program folder is a fresh temporary folder
// holding the default profile tree, the registry hive lives in memory.
#pragma once

#include "tavion/app/AApplication.h"
#include "tavion/model/ACMSManager.h"
#include "tavion/app/AConfig.h"
#include "color/AICCProfileMaker.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/ADocView.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class ColorHost : public ::testing::Test {
public:
    // The profiles are written once for all tests of a program.
    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vxcolorappXXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        s_folder = pattern;
        vxSetProgramFolder(s_folder);
        ASSERT_EQ(AICCProfileMaker::writeDefaultProfiles(AFilePath(s_folder + "/ICCProfile")), 1);
    }
    static void TearDownTestSuite()
    {
        vxSetProgramFolder(std::string());
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }

    void SetUp() override
    {
        vxSetProgramFolder(s_folder);
        ARegistry::useMemoryHive();
        startApp();
    }
    void TearDown() override
    {
        closeDocument();
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(s_folder + "/extra", ignored);
    }

    void startApp()
    {
        app = std::make_unique<AApplication>();
        app->setRegistryKey("Maker");
        app->setProfileName("Tavion");
        ASSERT_EQ(app->initialize(), 1);
    }
    ACMSManager& appSettings() { return *app->getConfig()->getCMSManager(); }

    // A document (with the application's settings) in the active view.
    ACMSManager& openDocument()
    {
        doc = std::make_unique<AOSDocument>();
        view = std::make_unique<ADocView>(doc.get());
        ADocView::SetActiveView(view.get());
        return doc->getColorSettings();
    }
    void closeDocument()
    {
        ADocView::SetActiveView(nullptr);
        view.reset();
        doc.reset();
    }

    static std::string folder(const std::string& sub) { return s_folder + "/" + sub; }

    std::unique_ptr<AApplication> app;
    std::unique_ptr<AOSDocument> doc;
    std::unique_ptr<ADocView> view;
    static inline std::string s_folder;
};
