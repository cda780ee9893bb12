// The install button: registry records, the product language's folder word, the old uninstaller,
// the start of the setup program; and the buttons that leave or switch the forms.

#include "DiscTestSupport.h"
#include "discstart/KITRUN1.h"
#include "discstart/RegistryUtil.h"
#include "ui/AMessageBox.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace disctest;

namespace
{

// The folder of the package definitions, spelled "Install". The setup program lies in "INSTALL",
// which is a separate folder where the file system tells case apart.
fs::path other(const Bench& b)
{
    return b.disc() / "Install" / "Other";
}

// Has no trailing backslash, because hiveMap joins key path and value name with "|": the id is
// found under kBase + "|PackageID".
const std::string kBase = "Software\\Corvane\\Install";

// Waits until the setup program has finished, so that its record file is complete when a test
// reads it. Without a started setup there is no handle and nothing to wait for.
void reap(const ADiscstartApp& app)
{
    if (app.setupProcess())
        WaitForSingleObject(app.setupProcess(), INFINITE);
}

// A disc with packages 12 and 61 and a setup program that records its run in `record`.
void writeInstallDisc(Bench& bench)
{
    bench.writeBasicDisc("EGJ");
    // Package 12 has three drivers and names no ports, which gives the list counts 3 and 0 checked
    // below. Its three languages match the three archives written after it, so all of them are
    // offered.
    writeFile(other(bench) / "a.pkg", package("12", "Twelve",
                                              "INSTALL_OUTPUT_DRIVERS[] = d1\nINSTALL_OUTPUT_DRIVERS[] = d2\n"
                                              "INSTALL_OUTPUT_DRIVERS[] = d3\nINSTALL_LANGUAGE[] = EN\n"
                                              "INSTALL_LANGUAGE[] = GM\nINSTALL_LANGUAGE[] = JP\n"));
    writeFile(other(bench) / "b.pkg", package("61", "Sixty-one"));
    writeFile(bench.disc() / "Install" / "PM.Z", "");
    writeFile(bench.disc() / "Install" / "GERMANPM.Z", "");
    writeFile(bench.disc() / "Install" / "JAPANESEPM.Z", "");
    // The setup program is a shell script that writes "ran" to the file named in the environment;
    // the launched process inherits that variable.
    writeFile(bench.disc() / "INSTALL" / "SETUP.EXE", "#!/bin/sh\necho ran > \"$DISCSTART_SETUP_RECORD\"\n");
    fs::permissions(bench.disc() / "INSTALL" / "SETUP.EXE", fs::perms::owner_all);
    ::setenv("DISCSTART_SETUP_RECORD", (bench.temp() / "record.txt").c_str(), 1);
}

// Starts the launcher and installs package `packageIndex` (list position) with product language
// `languageIndex` (-1: keep).
std::unique_ptr<ADiscstartApp> install(Bench& bench, int packageIndex, int languageIndex = -1)
{
    // Goes the way a user does: Form1's button leads to Form5, the package and perhaps a language
    // are picked there, and Command3 installs. The picks must come before that click, which ends
    // the launcher.
    auto app = bench.makeApp();
    EXPECT_TRUE(app->start());
    app->form1().Command2.click();
    app->form5().Combo2.pick(packageIndex);
    if (languageIndex >= 0)
        app->form5().Combo1.pick(languageIndex);
    // Ending the program is an exception that leaves the click handler. It is swallowed here, and
    // ended() below confirms that the end really came.
    try {
        app->form5().Command3.click();
    } catch (const AEndProgram&) {
    }
    EXPECT_TRUE(app->ended());
    // Done before returning, so no setup process is still running when the test's Bench removes
    // its folder.
    reap(*app);
    return app;
}

} // namespace

TEST(Install, PackageSixtyOneKeepsThePreviousId)
{
    {
        // Each block has its own Bench and so starts with an empty registry; a PackageID2 from one
        // case cannot reach the next.
        Bench bench;
        writeInstallDisc(bench);
        // The blanks around 12 are deliberate: the value is expected back as "12", trimmed.
        RegistryUtil::SaveRegistryValue(kBase + "\\", HKEY_CURRENT_USER, "PackageID", " 12 ", REG_SZ);
        // The list is sorted by id, so index 0 is package 12 and index 1 is package 61.
        install(bench, 1);
        const auto hive = bench.hiveMap();
        EXPECT_EQ(hive.at(kBase + "|PackageID2"), "12");
        EXPECT_EQ(hive.at(kBase + "|PackageID"), "61");
        EXPECT_EQ(hive.at(kBase + "\\61|APP_NAME"), "Sixty-one");
    }
    {
        Bench bench;
        writeInstallDisc(bench);
        RegistryUtil::SaveRegistryValue(kBase + "\\", HKEY_CURRENT_USER, "PackageID", "61", REG_SZ);
        install(bench, 0);
        const auto hive = bench.hiveMap();
        // Replacing 61 by 12 writes no PackageID2; the previous id is kept only when package 61
        // itself is installed.
        EXPECT_EQ(hive.count(kBase + "|PackageID2"), 0u);
        EXPECT_EQ(hive.at(kBase + "|PackageID"), "12");
    }
    {
        Bench bench; // no earlier install: PackageID2 is written empty
        writeInstallDisc(bench);
        install(bench, 1);
        // at() throws for a missing key, so this tells a value written empty from one not written
        // at all.
        EXPECT_EQ(bench.hiveMap().at(kBase + "|PackageID2"), "");
    }
}

TEST(Install, ListsAreNumberedAndEarlierItemsStay)
{
    Bench bench;
    writeInstallDisc(bench);
    // Item 5 lies beyond the three new ones. It is not overwritten, and would be gone only if the
    // key were emptied before writing.
    RegistryUtil::SaveRegistryValue(kBase + "\\12\\Install\\INSTALL_OUTPUT_DRIVERS", HKEY_CURRENT_USER, "5",
                                    "stale", REG_SZ);
    install(bench, 0);
    const auto hive = bench.hiveMap();
    const std::string drivers = kBase + "\\12\\Install\\INSTALL_OUTPUT_DRIVERS|";
    // NUM tells a reader how many items belong to this install: with 3, the leftover item 5 is
    // outside the list.
    EXPECT_EQ(hive.at(drivers + "NUM"), "3");
    EXPECT_EQ(hive.at(drivers + "1"), "d1");
    EXPECT_EQ(hive.at(drivers + "3"), "d3");
    EXPECT_EQ(hive.at(drivers + "5"), "stale") << "nothing is deleted first";
    // A list the definition does not mention still gets its count, 0, but no numbered items.
    EXPECT_EQ(hive.at(kBase + "\\12\\Install\\INSTALL_PORTS|NUM"), "0");
    EXPECT_EQ(hive.count(kBase + "\\12\\Install\\INSTALL_PORTS|1"), 0u);
    EXPECT_EQ(hive.at(kBase + "\\12\\Install|ConfigPath"), "Install\\Other\\");
    // A number the definition does not give is recorded as "0", not left out.
    EXPECT_EQ(hive.at(kBase + "\\12\\Install|INSTALL_IS_ADOBEPS"), "0");
}

TEST(Install, ProductLanguageGivesTheFolderWord)
{
    Bench bench;
    bench.writeBasicDisc();
    auto app = bench.makeApp();
    ASSERT_TRUE(app->start());
    const KITRUN1& kit = app->kit();
    // A language is known by its own name and by its English one, and case does not matter.
    // "Chinese" without a variant counts as traditional. A name that is unknown, empty or
    // shortened ("En") gives an empty word.
    const std::pair<std::string, const char*> cases[] = {
        {"English", "ENGLISH"},
        {"Deutsch", "GERMAN"},
        {"German", "GERMAN"},
        {"Français", "FRENCH"},
        {"french", "FRENCH"},
        {"Hebrew", "HEBREW"},
        {"Español", "SPANISH"},
        {"Spanish", "SPANISH"},
        {"Português", "PORTUG"},
        {"Japanese", "JAPANESE"},
        {"日本語", "JAPANESE"}, // the Japanese entry shows the name from japanese.txt
        {"Traditional", "CHI_TRAD"},
        {"Simplified", "CHI_SIMP"},
        {"Chinese Simplified", "CHI_SIMP"},
        {"chinese simplified", "CHI_SIMP"},
        {"Chinese Traditional", "CHI_TRAD"},
        {"Chinese", "CHI_TRAD"},
        {"Korean", "KOREAN"},
        {"Nederlands", "DUTCH"},
        {"Dutch", "DUTCH"},
        {"Italiano", "ITALIAN"},
        {"Hungarian", ""},
        {"", ""},
        {"En", ""},
    };
    for (const auto& [name, word] : cases)
        EXPECT_EQ(kit.LanguageIdToFolder(name), word) << name;
}

TEST(Install, JapaneseProductLanguageIsRecorded)
{
    Bench bench;
    writeInstallDisc(bench);
    install(bench, 0, 2); // product languages: English, Deutsch, 日本語
    // The record holds the folder word, not the name shown in the list.
    EXPECT_EQ(bench.hiveMap().at(kBase + "\\12|Language"), "JAPANESE");
}

TEST(Install, OldUninstallerGoesAndSetupStarts)
{
    Bench bench;
    writeInstallDisc(bench);
    // Only the file's presence counts; its content is never read by the test.
    writeFile(bench.windows() / "UNINST.EXE", "old");
    auto app = install(bench, 0);
    EXPECT_FALSE(fs::exists(bench.windows() / "UNINST.EXE"));
    // Asserted, because without a started process the record file read next would not exist.
    ASSERT_TRUE(app->setupPid().has_value());
    EXPECT_EQ(readFile(bench.temp() / "record.txt"), "ran\n");
    EXPECT_EQ(app->screen().mousePointer(), AFormScreen::kArrow);
}

TEST(Install, ScriptWithoutExecuteBitStillRuns)
{
    Bench bench;
    writeInstallDisc(bench);
    // The system refuses to execute a file without an execute bit, so the launcher has to start
    // the script in another way for the record to appear.
    fs::permissions(bench.disc() / "INSTALL" / "SETUP.EXE", fs::perms::owner_read | fs::perms::owner_write);
    auto app = install(bench, 0);
    ASSERT_TRUE(app->setupPid().has_value());
    EXPECT_EQ(readFile(bench.temp() / "record.txt"), "ran\n");
}

TEST(Install, MissingSetupIsNotReportedAndTheLauncherEnds)
{
    Bench bench;
    writeInstallDisc(bench);
    // Only the upper-case folder goes; the definitions and archives in "Install" stay, so package
    // 12 can still be chosen.
    fs::remove_all(bench.disc() / "INSTALL");
    auto app = install(bench, 0);
    EXPECT_FALSE(app->setupPid().has_value());
    EXPECT_TRUE(bench.messages().empty());
    // The registry records are written even though the setup program cannot be started; the
    // failure appears only in the log.
    EXPECT_EQ(bench.hiveMap().at(kBase + "|PackageID"), "12");
    EXPECT_NE(bench.log().str().find("cannot start"), std::string::npos);
}

TEST(Navigation, ButtonsSwitchAskAndEnd)
{
    Bench bench;
    writeInstallDisc(bench);
    {
        // The three blocks share one bench, and with it the registry and the agent, but each
        // launcher is gone before the next is made.
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        EXPECT_EQ(app->screen().topForm(), &app->form1());
        EXPECT_EQ(app->screen().foregroundForm(), &app->form1());
        EXPECT_EQ(app->form1().Combo1.pressKey('a'), 0) << "typing into the list is discarded";
        EXPECT_EQ(app->form5().Combo2.pressKey('a'), 0);
        EXPECT_EQ(app->form5().Combo1.pressKey('a'), 0);

        app->form1().Combo1.pick(1); // Deutsch
        app->form1().Command2.click();
        EXPECT_FALSE(app->form1().visible());
        // Form1 is both hidden and disabled while Form5 is in use; Form5's Command2 brings it
        // back.
        EXPECT_FALSE(app->form1().enabled());
        EXPECT_TRUE(app->form5().visible());
        EXPECT_EQ(app->screen().foregroundForm(), &app->form5());
        EXPECT_EQ(app->form5().Combo1.text(), "Deutsch")
            << "the dialog language preselects the product language";

        // The answer is laid ready before the click, because the question is asked and answered
        // inside it.
        bench.agent().answerMessageBox(IDNO);
        app->form5().Command1.click();
        EXPECT_FALSE(app->ended());
        EXPECT_TRUE(app->form5().visible());
        const auto question = bench.agent().prompts().back();
        EXPECT_EQ(question.text, "B5L9\nB5L10");
        EXPECT_EQ(question.caption, "");
        EXPECT_EQ(question.style, 260u);

        app->form5().Command2.click();
        EXPECT_TRUE(app->form1().visible());
        EXPECT_FALSE(app->form5().visible());

        bench.agent().answerMessageBox(IDYES);
        app->form1().Command2.click();
        // The same button as before, but the answer is now Yes, so the end of the program leaves
        // the click as an exception.
        EXPECT_THROW(app->form5().Command1.click(), AEndProgram);
        EXPECT_TRUE(app->ended());
    }
    EXPECT_EQ(bench.hiveMap().count(kBase + "|PackageID"), 0u) << "nothing but LangUserOS before Install";
    {
        // Forgets the prompts of the first block, which would otherwise still be in messages()
        // below.
        bench.agent().clear();
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        EXPECT_THROW(app->form1().Command1.click(), AEndProgram);
        EXPECT_TRUE(bench.messages().empty()) << "Form1's exit does not ask";
    }
    {
        // Run through the agent: cancelling Form5's choice ends without installing, and the exit
        // question is not asked of nobody.
        bench.agent().clear();
        // Answers are used up in the order given: four first entries, then the cancel. One choice
        // more or less in the launcher's dialogs would move the cancel to another question.
        bench.agent().answerChoice(0);
        bench.agent().answerChoice(0);
        bench.agent().answerChoice(0);
        bench.agent().answerChoice(0);
        bench.agent().answerChoice(-1);
        auto app = bench.makeApp();
        // run deals with the end of the program itself and returns 0, whereas a direct click lets
        // the exception out.
        EXPECT_EQ(app->run(), 0);
        EXPECT_TRUE(app->ended());
        EXPECT_FALSE(app->setupPid().has_value());
        EXPECT_EQ(bench.hiveMap().count(kBase + "|PackageID"), 0u);
    }
}
