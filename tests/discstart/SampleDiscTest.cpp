// The launcher run end to end on the sample disc shipped with the program.

#include "DiscTestSupport.h"
#include "discstart/KITRUN1.h"
#include "discstart/RegistryUtil.h"
#include "win/WinProcess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace disctest;

namespace
{

// The test works on its own copy, so what the launcher does to the disc folder does not reach the
// shipped sample. Files already present under the same name are replaced.
void copySampleDisc(const fs::path& to)
{
    fs::copy(fs::path(VX_SOURCE_DIR) / "discstart" / "sample-disc", to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Waits for the setup program the launcher started and returns its exit status.
int waitForSetup(const ADiscstartApp& app)
{
    // A missing process is caught before the wait. Every failure gives -1, so a result of 0 means
    // the setup program really ended with status 0. The wait has no time limit.
    if (!app.setupProcess() || WaitForSingleObject(app.setupProcess(), INFINITE) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    if (!GetExitCodeProcess(app.setupProcess(), &code))
        return -1;
    return static_cast<int>(code);
}

} // namespace

TEST(SampleDisc, ScriptedInstallWritesExactlyTheInstallRecordAndStartsSetup)
{
    Bench bench;
    copySampleDisc(bench.disc());
    // The setup program finds this path in its environment, so the variable has to be set before
    // run() starts that program.
    const fs::path record = bench.temp() / "setup-record.txt";
    ::setenv("DISCSTART_SETUP_RECORD", record.c_str(), 1);
    // This file is planted so that the check at the end can show that the run removed it.
    writeFile(bench.windows() / "Uninst.exe", "old uninstaller");
    // An earlier install of package 12.
    RegistryUtil::SaveRegistryValue(KITRUN1::kBaseKey, HKEY_CURRENT_USER, "PackageID", "12", REG_SZ);

    // English user; picks Deutsch for the dialogs, then the production package (id 61, second in
    // the list sorted by id) and French as its product language.
    bench.agent().answerChoice(1); // Form1: dialog language "Deutsch"
    bench.agent().answerChoice(0); // Form1: Next
    bench.agent().answerChoice(1); // Form5: package "Vexto Production Manager"
    bench.agent().answerChoice(2); // Form5: product language "Français"
    bench.agent().answerChoice(0); // Form5: Install
    // The id 0x0409 is US English. It decides LangUserOS, which stays "English" although the
    // dialogs switch to German.
    auto app = bench.makeApp(0x0409);
    EXPECT_EQ(app->run(), 0);
    EXPECT_TRUE(app->ended());
    // Both counts have to be zero: no prompt fell back to its default and no queued answer was
    // left over, so the script and the prompts match one for one.
    EXPECT_EQ(bench.agent().unscripted(), 0);
    EXPECT_EQ(bench.agent().pendingAnswers(), 0u);
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(bench.messages().empty()) << bench.messages().front();

    // The lists the person saw followed the disc's files.
    const auto prompts = bench.agent().prompts();
    // This one stops the test on failure because the lines below index into the list.
    ASSERT_EQ(prompts.size(), 5u);
    EXPECT_EQ(prompts[0].choices, (std::vector<std::string>{"English", "Deutsch", "Français", "日本語"}));
    // Package 12 comes before package 61, which is why answer 1 above picks the production
    // package.
    EXPECT_EQ(prompts[2].choices, (std::vector<std::string>{"Vexto Sign Pro", "Vexto Production Manager"}));
    EXPECT_EQ(prompts[3].choices, (std::vector<std::string>{"English", "Deutsch", "Français", "日本語"}))
        << "Italian is offered by the definition but has no language archive on the disc";
    // The value is an index: 1 is "Deutsch" in the list just checked. The scripted answer 2
    // overrides it with French.
    EXPECT_EQ(prompts[3].defaultChoice, 1) << "the dialog language is preselected as product language";
    // Form5 spoke German: every text came from block 5 of final.txt.
    EXPECT_NE(prompts[2].text.find("== Vexto Sign Suite Installation =="), std::string::npos)
        << prompts[2].text;
    EXPECT_NE(prompts[2].text.find("Wählen Sie das Paket:"), std::string::npos);
    EXPECT_NE(prompts[2].text.find("Wählen Sie die Produktsprache:"), std::string::npos);
    EXPECT_NE(prompts[2].text.find("Das Installationsprogramm startet"), std::string::npos);

    // CDPath is stored as a Windows path ending in a backslash, so the expected text is built from
    // the bench's own disc folder.
    const std::string cd = vxWinPath(bench.disc().string()) + "\\";
    const std::string base = "Software\\Corvane\\Install";
    const std::string pkg = base + "\\61";
    const std::string inst = pkg + "\\Install";
    // Each entry is "key|value name" with its data. The order counts, because the whole vector is
    // compared. PackageID2 receives the 12 that PackageID held before this run put 61 there, and
    // Language holds the product language, not the dialog language.
    std::vector<std::pair<std::string, std::string>> expected = {
        {base + "|PackageID", "61"},
        {base + "|LangUserOS", "English"},
        {base + "|PackageID2", "12"},
        {pkg + "|APP_NAME", "Vexto Production Manager"},
        {pkg + "|INSTALL_OVERRIDE_PM_NAME", "Production Manager"},
        {pkg + "|PROGRAM_FOLDER_NAME", "Vexto Production"},
        {pkg + "|PRODUCT_VERSION", "7.1"},
        {pkg + "|DEINSTALL_KEY", "VextoProduction7"},
        {pkg + "|CDPath", cd},
        {pkg + "|Language", "FRENCH"},
        {inst + "|INSTALL_IS_COLOR_PRINTING", "1"},
        {inst + "|INSTALL_IS_VEXTOFONT", "0"},
        {inst + "|INSTALL_IS_PRODUCTION_MANAGER_ONLY", "1"},
        {inst + "|INSTALL_HELPFILE", "vexto.hlp"},
        {inst + "|INSTALL_PM_HELPFILE", "production.hlp"},
        {inst + "|INSTALL_TEST_PS_FILE", "testpage.ps"},
        {inst + "|INSTALL_IS_DICTIONARIES", "0"},
        {inst + "|INSTALL_IS_CFG_ENABLE_CUTTING", "1"},
        {inst + "|INSTALL_IS_LAUNCH_AFTER_STARTUP", "1"},
        {inst + "|INSTALL_CPSI_FOLDERNAME", "RIP"},
        {inst + "|TestFile", "production.pkg"},
        {inst + "|INSTALL_IS_HOT_FOLDER", "1"},
        {inst + "|INSTALL_IS_ADOBEPS", "1"},
        {inst + "|ConfigPath", "Install\\Other\\"},
    };
    // The list sub-keys, in the hive's (case-insensitive name) order.
    const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
        {"INSTALL_BORDERS", {}},
        {"INSTALL_ICC_FOLDERNAME", {"ICC\\Inkjet", "ICC\\Solvent"}},
        {"INSTALL_ICON_FILE", {"pm.ico"}},
        {"INSTALL_LANGUAGE", {"EN", "GM", "FR", "IT", "JP"}},
        {"INSTALL_OUTPUT_DRIVERS", {"Inkjet 1600", "Solvent 64", "Cutter CX"}},
        {"INSTALL_PC_DELETE_FILES", {"oldpm.ini"}},
        {"INSTALL_PORTS", {"LPT1:", "TCP/IP"}},
        {"INSTALL_PPD_FILE_NAME", {"vxink16.ppd"}},
        {"INSTALL_PROFILES", {"glossy.icc", "matte.icc"}},
        {"INSTALL_RZS_PPD_FILE_NAME", {"vxrzs.ppd"}},
        {"INSTALL_SAMPLES_FOLDERS", {}},
        {"INSTALL_SPLASH_SCREEN_FILE", {"splash_pm.bmp"}},
        {"INSTALL_SUFFIX", {".vxj", ".ps"}},
        {"INSTALL_SWATCH_FOLDERS", {}},
    };
    // Each list becomes a sub-key with its length in NUM and its items under names counted from 1.
    // INSTALL_PORTS gives NUM = "2", 1 = "LPT1:" and 2 = "TCP/IP", while an empty list still gets
    // NUM = "0". INSTALL_LANGUAGE keeps IT although Italian was not offered, so the record follows
    // the definition and not the prompt.
    for (const auto& [name, items] : lists) {
        expected.emplace_back(inst + "\\" + name + "|NUM", std::to_string(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i)
            expected.emplace_back(inst + "\\" + name + "|" + std::to_string(i + 1), items[i]);
    }

    std::vector<std::string> faults;
    const auto actual = bench.hive(&faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
    // Comparing the full vectors makes a missing value, an extra value or a changed order fail
    // alike.
    EXPECT_EQ(actual, expected);

    // The stand-in setup program ran, from the disc folder; the old uninstaller is gone.
    EXPECT_EQ(waitForSetup(*app), 0);
    const std::string ran = readFile(record);
    EXPECT_NE(ran.find("setup ran"), std::string::npos) << ran;
    // The canonical path has its symbolic links resolved, so the comparison does not depend on how
    // the temporary folder was reached.
    EXPECT_NE(ran.find("folder: " + fs::canonical(bench.disc()).string()), std::string::npos) << ran;
    EXPECT_FALSE(fs::exists(bench.windows() / "Uninst.exe"));
    EXPECT_EQ(app->screen().mousePointer(), AFormScreen::kArrow);
    EXPECT_FALSE(app->form5().visible());
    ::unsetenv("DISCSTART_SETUP_RECORD");
}

// No answer is queued, so each prompt takes its default and is counted as unscripted.
TEST(SampleDisc, UnansweredRunTakesTheDefaults)
{
    Bench bench;
    copySampleDisc(bench.disc());
    ::setenv("DISCSTART_SETUP_RECORD", (bench.temp() / "record.txt").c_str(), 1);
    auto app = bench.makeApp(0x0407); // a German user
    app->run();
    EXPECT_EQ(bench.agent().unscripted(), 5) << "language, Next, package, product language, Install";
    // The map is keyed by "key|value name". Its at() throws for an absent entry, so a value that
    // was not written fails the test as well.
    const auto hive = bench.hiveMap();
    EXPECT_EQ(hive.at("Software\\Corvane\\Install|LangUserOS"), "Deutsch");
    EXPECT_EQ(hive.at("Software\\Corvane\\Install|PackageID"), "12") << "the lowest id comes first";
    // This hive held no earlier PackageID, so there is nothing to move into PackageID2.
    EXPECT_EQ(hive.count("Software\\Corvane\\Install|PackageID2"), 0u);
    // The user's language selects the dialog language, which in turn is preselected as the product
    // language, so German reaches this value without any answer.
    EXPECT_EQ(hive.at("Software\\Corvane\\Install\\12|Language"), "GERMAN");
    EXPECT_EQ(hive.at("Software\\Corvane\\Install\\12\\Install|TestFile"), "signpro.pkg");
    EXPECT_EQ(waitForSetup(*app), 0);
    EXPECT_TRUE(fs::exists(bench.temp() / "record.txt"));
    ::unsetenv("DISCSTART_SETUP_RECORD");
}
