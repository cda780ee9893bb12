// Printer setups of the shipped PWG printer definitions: the shipped driver, profile and
// definition together fill the printer record.

#include "linux/AScriptedAgent.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/APrinterDriverMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/devices/ASetupServices.h"
#include "support/TempFolder.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Builds printer setups from the shipped PWG definition folder and checks the records that result,
// for a model with light inks and one without. The fixture points the program at the built
// binaries and installs a stub service object, which answers folder questions from its strings and
// gives fixed replies to job and preference calls. A test then fills a common record with a device
// and a model name and constructs the setup from it. The folders are set through static or free
// functions, outside the fixture, so they must be in place before construction and reset
// afterwards.
class FolderServices : public ASetupServices
{
  public:
    AString jobRoot, iccRoot, applFolder;
    void Broadcast(unsigned, uint32_t, uint32_t, int) override {}
    int SavePreferences() override { return 1; }
    uint16_t ServiceFlags() const override { return 0; }
    AString JobRootFolder() const override { return jobRoot; }
    int ScanPrintFile(AString&, uint8_t*) override { return 0; }
    int CountJobs(const AString&, int) override { return 0; }
    int JobClaimsFile(const AString&, const AString&) override { return 0; }
    int AddJob(const AString&, const AString&, const uint8_t*) override { return 0; }
    AString IccProfileFolder() const override { return iccRoot; }
    AString ApplFolder() const override { return applFolder; }
};

// Takes a host path and gives it in Windows form, the form the record's job folder and the
// services' folders are handed over in.
AString win(const fs::path& path)
{
    return AString(vxWinPath(path.string()).c_str());
}

const fs::path kBin = fs::path(VX_BINARY_DIR) / "bin";

class PwgPrinterSetupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The job folder is created on disk, not just named, because both the services and the
        // record point to it.
        fs::create_directories(m_jobs.path() / "Jobs");
        vxSetProgramFolder(kBin.string());
        AZolvexApp::SetDefinitionFolder((kBin / "Devices").string());
        m_services.jobRoot = win(m_jobs.path() / "Jobs");
        m_services.iccRoot = win(kBin / "ICCProfile");
        m_services.applFolder = win(kBin);
        // The installed pointer refers to a member of this fixture, so the folders are filled in
        // first and the pointer must not outlive the fixture.
        vxInstallSetupServices(&m_services);
    }
    void TearDown() override
    {
        // Uninstalled here, while m_services still exists; the empty strings then drop the folders
        // set for this test.
        vxInstallSetupServices(nullptr);
        AZolvexApp::SetDefinitionFolder(std::string());
        vxSetProgramFolder(std::string());
    }
    ASetupCommonRec record(const char* device, const char* model)
    {
        ASetupCommonRec r;
        r.setupType = ASetupCommonRec::kPrinter;
        r.deviceText = device;
        r.manufacturerName = "Vexto";
        r.modelName = model;
        r.jobFolder = win(m_jobs.path() / "Jobs");
        return r;
    }

    vxtest::TempFolder m_jobs{"pwgsetup"};
    FolderServices m_services;
};

} // namespace

TEST_F(PwgPrinterSetupTest, ShippedDefinitionMakesAPrinterOfTheShippedDriver)
{
    APrinterSetup setup(record("PWGPRN44", "PWG Raster Printer 44"));
    APrinterRec& p = setup.GetPrinterRec();
    const ARipOpt& rip = p.ripOptions;
    // 28 is the length of the expected tail: 13 characters of folder name, one backslash and 14 of
    // file name. The part before it depends on the build folder.
    EXPECT_TRUE(p.printerText1.Right(28) == AString("OutputDrivers\\PwgPrinter.dll"))
        << p.printerText1.c_str();
    EXPECT_EQ(setup.GetDriverID(), 0x57);
    EXPECT_EQ(p.resolutionH, 300.0);
    EXPECT_EQ(p.resolutionV, 300.0);
    // The count is asserted, not merely expected, because the next line indexes the list.
    ASSERT_EQ(p.printerStrings.GetSize(), 3);
    EXPECT_EQ(p.printerStrings[0], AString("1200x600"));
    EXPECT_EQ(setup.IsResolutionSupported(1200, 600), 1);
    // Light inks: colour mode 2, the light option flag; angled screens.
    EXPECT_EQ(rip.colorMode, 2);
    EXPECT_EQ(setup.GetOptionFlags(), 2);
    EXPECT_EQ(rip.ditherType, 6);
    // The driver's default mode, CMYK, with its screens.
    EXPECT_EQ(rip.listColorMode, 0);
    ASSERT_EQ(rip.colorList.size(), 4u);
    EXPECT_STREQ(rip.colorList[0].colorModeEntry.colorantName, "Cyan");
    EXPECT_EQ(rip.colorList[0].angle, 15.0f);
    EXPECT_EQ(rip.colorList[3].angle, 45.0f);
    EXPECT_STREQ(rip.colorList[3].spotFunction, "Round");
    EXPECT_EQ(rip.cmykPageOnly, 1);
    // The shipped output profile prints the mode's colorants; its description is in the block.
    EXPECT_EQ(rip.outputProfile, AString("PWG Printer CMYK.icm"));
    const std::string profile = (kBin / "ICCProfile" / "PwgPrinter" / "PWG Printer CMYK.icm").string();
    ASSERT_TRUE(fs::exists(profile));
    EXPECT_EQ(APrinterDriverMgr::validateOutputProfile(profile.c_str(), &rip), 1);
    // The driver marked the option data as its own.
    EXPECT_EQ(std::memcmp(p.driverOptions, "PWGD", 4), 0);
    EXPECT_EQ(setup.CheckDriverOptionsDLG(1), 1);

    // The option dialog asks the user agent; the block then carries the profile's description.
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // The answer is queued before the dialog runs. It comes back as byte 4 of the option data,
    // directly after the four-byte PWGD mark.
    agent.answerChoice(3);
    EXPECT_EQ(setup.DoDriverOptionsDLG(0, 1, nullptr), 1);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_NE(agent.prompts()[0].text.find("PWG Raster Printer 44"), std::string::npos);
    EXPECT_EQ(p.driverOptions[4], 3); // gray output
    // The description is read as a NUL-terminated string starting at byte 128 of the option block.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(p.driverOptions) + 128).find("PWG Printer CMYK"),
              std::string::npos);
}

TEST_F(PwgPrinterSetupTest, NarrowModelHasNoLightInks)
{
    APrinterSetup setup(record("PWGPRN24", "PWG Raster Printer 24"));
    const APrinterRec& p = setup.GetPrinterRec();
    // Same driver family but another definition: colour mode 1 and no option flag, where the 44
    // model gives 2 for both.
    EXPECT_EQ(p.ripOptions.colorMode, 1);
    EXPECT_EQ(setup.GetOptionFlags(), 0);
    ASSERT_EQ(p.printerStrings.GetSize(), 2);
    EXPECT_EQ(p.printerStrings[0], AString("600"));
    EXPECT_EQ(p.printerValue14, 24.0);
}
