// Start-up of the launcher: folder checks, the options file, the language list and its default,
// the texts of the forms and the Japanese font, and the messages of a faulty disc.

#include "DiscTestSupport.h"
#include "discstart/KITRUN1.h"

#include <gtest/gtest.h>

using namespace disctest;

namespace
{

// Gives the texts in list order, so the tests can compare a whole list, including its order and
// length, in one step.
std::vector<std::string> entries(const AFormComboBox& combo)
{
    std::vector<std::string> out;
    for (const auto& e : combo.entries())
        out.push_back(e.text);
    return out;
}

} // namespace

TEST(Startup, LanguageLettersAfterTheEqualsSign)
{
    const std::vector<std::string> all = {"English", "Deutsch", "Français", "Español"};
    // Blanks and a tab around the equals sign make no difference. Without the sign no letters are
    // read, and the list is as empty as with nothing after it.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"LANG=EGFS", all},   {"LANG= EGFS", all}, {"LANG =EGFS", all}, {"LANG = EGFS  ", all},
        {"LANG=\tEGFS", all}, {"LANG=", {}},       {"LANG EGFS", {}},
    };
    // Each case gets its own bench and application, so no list or hive is carried from one line to
    // the next.
    for (const auto& [line, expected] : cases) {
        Bench bench;
        bench.writeBasicDisc();
        // The basic disc is written first, as it would otherwise overwrite this options file.
        writeFile(bench.disc() / "discstart" / "options.txt", optionsWithLine13(line));
        auto app = bench.makeApp();
        // start() prepares the forms without asking anything, so the list can be read before any
        // choice is made.
        ASSERT_TRUE(app->start()) << line;
        EXPECT_EQ(entries(app->form1().Combo1), expected) << line;
    }
}

TEST(Startup, LettersMakeTheLanguageList)
{
    // A two-letter code is taken before a single letter: "ECSHNJ" splits into E, CS, HN and J. In
    // "CSHE" the E belongs to HE, so Hebrew appears and English does not. A lone C means Chinese
    // Traditional and a lone H Hebrew. Unknown letters are skipped, and a small "e" is not an E.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"ECSHNJ", {"English", "Chinese Simplified", "Hungarian", "日本語"}},
        {"CTH", {"Chinese Traditional", "Hebrew"}},
        {"CSHE", {"Chinese Simplified", "Hebrew"}},
        {"XE", {"English"}},
        {"e", {}},
        {"GFSIPDK", {"Deutsch", "Français", "Español", "Italiano", "Português", "Nederlands", "Korean"}},
        {"C", {"Chinese Traditional"}},
        {"H", {"Hebrew"}},
    };
    for (const auto& [letters, expected] : cases) {
        Bench bench;
        bench.writeBasicDisc(letters);
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start()) << letters;
        EXPECT_EQ(entries(app->form1().Combo1), expected) << letters;
    }
}

// Two results are told apart here: the name recorded for the user's system language, and the entry
// selected in the list. The first does not depend on what the disc offers.
TEST(Startup, DefaultLanguageFollowsTheUserAndIsRecorded)
{
    struct Case {
        uint16_t langId;
        const char* letters;
        const char* langUserOS;
        const char* selected;
    };
    // French with "EG" shows the difference: "Français" is recorded, but the list lacks it, so its
    // first entry, English, stays selected. "Chinese Other" matches neither Chinese entry. With no
    // letters there is nothing to select and the text is empty.
    const Case cases[] = {
        {0x0407, "EG", "Deutsch", "Deutsch"},
        {0x0413, "EGD", "Other", "English"}, // Dutch is not told apart: the first entry stays
        {0x0411, "EJ", "日本語", "日本語"},
        {0x0409, "GE", "English", "English"},
        {0x0404, "ECTCS", "Chinese Traditional", "Chinese Traditional"},
        {0x040C, "EG", "Français", "English"},
        {0x0C04, "ECS", "Chinese Other", "English"},
        {0x0407, "", "Deutsch", ""},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.writeBasicDisc(c.letters);
        auto app = bench.makeApp(c.langId);
        ASSERT_TRUE(app->start());
        EXPECT_EQ(app->form1().Combo1.text(), c.selected) << c.letters;
        EXPECT_EQ(bench.hiveMap(), (std::map<std::string, std::string>{
                                       {"Software\\Corvane\\Install|LangUserOS", c.langUserOS}}))
            << "only LangUserOS is written at start-up";
    }
}

TEST(Startup, FormTextsComeFromTheChosenLanguageBlock)
{
    Bench bench;
    // The letters split into E, G, F, S, P, D, I, J, K, CT, CS, HN and HE, which gives the
    // thirteen languages tried below.
    bench.writeBasicDisc("EGFSPDIJKCTCSHNHE");
    auto app = bench.makeApp();
    ASSERT_TRUE(app->start());
    EXPECT_TRUE(app->form1().visible());
    EXPECT_FALSE(app->form5().visible());
    EXPECT_EQ(app->kit().languageIndex, 1);
    // The number is the block of final.txt that belongs to the language, not its place in the
    // list: Deutsch is second in the list but uses block 5. Blocks 12 and 14 belong to no language
    // here. English comes last, so its texts have to be read again after another language was
    // shown.
    const std::pair<const char*, int> cases[] = {
        {"Deutsch", 5},
        {"Hebrew", 15},
        {"Chinese Traditional", 10},
        {"Chinese Simplified", 11},
        {"Hungarian", 13},
        {"日本語", 8},
        {"Español", 2},
        {"Português", 3},
        {"Nederlands", 6},
        {"Italiano", 7},
        {"Korean", 9},
        {"Français", 4},
        {"English", 1},
    };
    AFormComboBox& combo = app->form1().Combo1;
    for (const auto& [name, block] : cases) {
        // The entry is looked up by name, so the cases need not follow the order of the list. A
        // name that is absent leaves -1 and stops the test before pick() gets a bad index.
        int index = -1;
        for (int i = 0; i < combo.listCount(); ++i)
            if (combo.list(i) == name)
                index = i;
        ASSERT_GE(index, 0) << name;
        // pick() acts like a choice by the user: the language index, the texts of Form5 and the
        // exit question have changed by the time it returns.
        combo.pick(index);
        const std::string b = "B" + std::to_string(block) + "L";
        EXPECT_EQ(app->kit().languageIndex, block) << name;
        EXPECT_EQ(app->form5().caption(), b + "2") << name;
        EXPECT_EQ(app->form5().Label1.caption(), b + "3") << name;
        EXPECT_EQ(app->form5().Label2.caption(), b + "4") << name;
        EXPECT_EQ(app->form5().Label3.caption(), b + "5") << name;
        EXPECT_EQ(app->kit().exitQuestion1, b + "9") << name;
        EXPECT_EQ(app->kit().exitQuestion2, b + "10") << name;
    }
}

TEST(Startup, ShortOrMissingFinalTextKeepsWhatItCan)
{
    {
        Bench bench; // final.txt missing: texts empty, exit question as it was
        bench.writeBasicDisc("EG");
        fs::remove(bench.disc() / "discstart" / "final.txt");
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        // The text is set by hand between start-up and the choice. The missing file empties the
        // captions, but the question has to come through untouched.
        app->kit().exitQuestion1 = "kept";
        app->form1().Combo1.pick(1);
        EXPECT_EQ(app->form5().caption(), "");
        EXPECT_EQ(app->form5().Label1.caption(), "");
        EXPECT_EQ(app->kit().exitQuestion1, "kept");
    }
    {
        Bench bench; // three whole blocks and part of a fourth: block 3 stays for Deutsch (5)
        bench.writeBasicDisc("EG");
        // Deutsch needs block 5, but the file ends inside block 4. The unfinished block is not
        // used, so the texts are those of block 3, the last whole one.
        writeFile(bench.disc() / "discstart" / "final.txt",
                  numberedFinal(3) + crlf({"B4L1", "B4L2", "B4L3"}));
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        app->form1().Combo1.pick(1);
        // The index still names the chosen language, even though the texts shown come from another
        // block.
        EXPECT_EQ(app->kit().languageIndex, 5);
        EXPECT_EQ(app->form5().caption(), "B3L2");
        EXPECT_EQ(app->form5().Label3.caption(), "B3L5");
        EXPECT_EQ(app->kit().exitQuestion2, "B3L10");
    }
    {
        Bench bench; // no entry in the list: index 0, no block, empty texts
        // X stands for no language, so the list stays empty and there is no selection to derive an
        // index or a block from.
        bench.writeBasicDisc("X");
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        EXPECT_EQ(app->kit().languageIndex, 0);
        EXPECT_EQ(app->form5().caption(), "");
        EXPECT_EQ(app->kit().exitQuestion1, "");
    }
}

TEST(Startup, JapaneseFontIsAppliedOnceAndStays)
{
    // Puts the font of both forms and their controls into one comparable list of "name/size"
    // texts. The cast drops any fraction of the size.
    const auto fontsOf = [](ADiscstartApp& app) {
        std::vector<std::string> out;
        Form1& f1 = app.form1();
        Form5& f5 = app.form5();
        // The element type is spelled out because the forms, buttons, labels and combo boxes have
        // different pointer types, from which no common type would be deduced.
        for (AFormControl* c : std::initializer_list<AFormControl*>{
                 &f1, &f1.Combo1, &f1.Command1, &f1.Command2, &f5, &f5.Command1, &f5.Command2, &f5.Command3,
                 &f5.Label1, &f5.Label2, &f5.Label3, &f5.Combo1, &f5.Combo2})
            out.push_back(c->fontName() + "/" + std::to_string(static_cast<int>(c->fontSize())));
        return out;
    };
    // One entry for each of the thirteen objects listed in fontsOf(). A control added there needs
    // this count raised too.
    const std::vector<std::string> japanese(13, "Noto Sans CJK JP/9");
    {
        Bench bench; // the Japanese input method is installed: the font applies from the start
        bench.writeBasicDisc("EJ");
        // The launcher takes this file in the Windows folder as the sign of the input method. It
        // has to exist before start(), because the font is applied during start-up.
        writeFile(bench.windows() / "msime95.ini", "[ime]\r\n");
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        // English is still selected, so here the font does not come from the chosen language.
        EXPECT_EQ(app->form1().Combo1.text(), "English");
        EXPECT_EQ(fontsOf(*app), japanese);
    }
    {
        Bench bench; // picking Japanese switches the font; back to English keeps it
        bench.writeBasicDisc("EJ");
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        // Confirms that the forms start with another font. Without this, the check after the pick
        // would also pass if picking changed nothing.
        EXPECT_NE(fontsOf(*app), japanese);
        app->form1().Combo1.pick(1);
        EXPECT_EQ(app->kit().languageIndex, 8);
        EXPECT_EQ(fontsOf(*app), japanese);
        // The texts return to block 1 but the font does not go back, so the switch works in one
        // direction.
        app->form1().Combo1.pick(0);
        EXPECT_EQ(app->kit().languageIndex, 1);
        EXPECT_EQ(app->form5().caption(), "B1L2");
        EXPECT_EQ(fontsOf(*app), japanese);
        EXPECT_TRUE(bench.messages().empty());
    }
    {
        Bench bench; // a font name the system refuses: reported once per switch, forms go on
        bench.writeBasicDisc("EJ");
        // The first line of japanese.txt is the font name, the second its size. Only the name is
        // unusable here.
        writeFile(bench.disc() / "discstart" / "japanese.txt",
                  crlf({"A font name far longer than any face name can be", "9", "日本語"}));
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        app->form1().Combo1.pick(1);
        app->form1().Combo1.pick(0);
        app->form1().Combo1.pick(1);
        // The picks are Japanese, English, Japanese. The refused name is reported at each choice
        // of Japanese and not for English, which makes two messages for three picks.
        EXPECT_EQ(bench.messages(), (std::vector<std::string>{"Illegal FontName", "Illegal FontName"}));
        EXPECT_EQ(bench.agent().prompts().at(0).caption, "Invalid property value");
        EXPECT_EQ(app->form5().Label1.fontSize(), 9) << "the size is still set on the forms";
    }
}

TEST(Startup, FaultyDiscsGiveTheirMessages)
{
    const std::string mapLetter =
        "Please map your network drive to an assigned letter and run Discstart.exe again.";
    const std::string mapDrive = "Please map network drive before running from Explorer.";
    const std::string thirdLine = "3rd line of DISCSTART\\Japanese.txt is missing";
    const std::string unable =
        "Unable to read .\\discstart\\options.txt:  Please map your network drive and try again.";
    // Each case damages a complete basic disc in one way and lists the exact messages, in order,
    // that start-up must show.
    struct Case {
        const char* what;
        std::function<void(Bench&)> damage;
        std::string windowsCwd;
        std::vector<std::string> messages;
        bool runs; // start-up reaches Form1
    };
    // Start-up insists on a drive letter, on options.txt and on the third line of japanese.txt.
    // Short, empty or binary contents of the other files and a missing Install folder still let it
    // reach Form1 without a message. In the network case the disc itself is intact, so the path
    // alone ends the start.
    const Case cases[] = {
        {"network path",
         [](Bench&) {},
         "\\\\server\\share\\disc",
         {"You are currently running from \\\\server\\share\\disc\r" + mapLetter},
         false},
        {"no discstart folder",
         [](Bench& b) { fs::remove_all(b.disc() / "discstart"); },
         "",
         {mapDrive, thirdLine},
         false},
        {"no options.txt",
         [](Bench& b) { fs::remove(b.disc() / "discstart" / "options.txt"); },
         "",
         {mapDrive, unable},
         false},
        {"japanese.txt of two lines",
         [](Bench& b) {
             writeFile(b.disc() / "discstart" / "japanese.txt", crlf({"Font", "9"}));
         },
         "",
         {thirdLine},
         false},
        {"japanese.txt with an empty third line",
         [](Bench& b) {
             // The third line is present but empty, and this counts as missing just as in the file
             // of two lines.
             writeFile(b.disc() / "discstart" / "japanese.txt", crlf({"Font", "9", ""}));
         },
         "",
         {thirdLine},
         false},
        {"short options.txt",
         [](Bench& b) {
             writeFile(b.disc() / "discstart" / "options.txt", crlf({"A=1", "B=2"}));
         },
         "",
         {},
         true},
        {"empty files",
         [](Bench& b) {
             writeFile(b.disc() / "discstart" / "options.txt", "");
             writeFile(b.disc() / "discstart" / "final.txt", "");
         },
         "",
         {},
         true},
        {"binary final.txt",
         [](Bench& b) { writeFile(b.disc() / "discstart" / "final.txt", std::string("\0\xff\r\r\n\0", 6)); },
         "",
         {},
         true},
        {"no Install folder", [](Bench& b) { fs::remove_all(b.disc() / "Install"); }, "", {}, true},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.writeBasicDisc();
        // The damage comes after the disc is written and before the application is made, so the
        // application meets the faulty disc from its first read.
        c.damage(bench);
        auto app = bench.makeApp(0x0409, c.windowsCwd);
        EXPECT_EQ(app->start(), c.runs) << c.what;
        EXPECT_EQ(bench.messages(), c.messages) << c.what;
        if (!c.runs) {
            // A failed start also ends the application and leaves both forms hidden.
            EXPECT_TRUE(app->ended());
            EXPECT_FALSE(app->form1().visible()) << c.what;
            EXPECT_FALSE(app->form5().visible()) << c.what;
        } else {
            EXPECT_TRUE(app->form1().visible()) << c.what;
        }
    }
    // The titles of the open failures name the runtime's error.
    Bench bench;
    bench.writeBasicDisc();
    fs::remove(bench.disc() / "discstart" / "options.txt");
    // The application is gone at the end of this statement. Its prompts can still be read because
    // the bench's agent keeps them.
    bench.makeApp()->start();
    const auto prompts = bench.agent().prompts();
    ASSERT_EQ(prompts.size(), 2u);
    // Both messages carry the same title, as both come from failing to open options.txt.
    EXPECT_EQ(prompts[0].caption, "File not found");
    EXPECT_EQ(prompts[1].caption, "File not found");
}

TEST(Startup, DiscFoldersAreFoundWhateverTheirCase)
{
    Bench bench;
    bench.writeBasicDisc("EG");
    // On a file system that tells case apart, the lower-case names no longer exist after these two
    // renames, so the launcher has to match without regard to case. The second rename must already
    // use the new folder name.
    fs::rename(bench.disc() / "discstart", bench.disc() / "DISCSTART");
    fs::rename(bench.disc() / "DISCSTART" / "final.txt", bench.disc() / "DISCSTART" / "FINAL.TXT");
    auto app = bench.makeApp();
    ASSERT_TRUE(app->start());
    EXPECT_TRUE(bench.messages().empty());
    // "B1L2" can only come from final.txt, so this shows that the renamed file was found as well.
    EXPECT_EQ(app->form5().caption(), "B1L2");
    const std::string start = app->kit().startFolder;
    // Characters 1 and 2 of a path such as "C:\" are the colon and the backslash. The last
    // character must be a backslash too.
    EXPECT_EQ(start.substr(1, 2), ":\\") << "the start folder has a drive letter: " << start;
    EXPECT_EQ(start.back(), '\\');
}

TEST(Startup, RunTellsWhetherItCouldStartAnything)
{
    const std::string mapDrive = "Please map network drive before running from Explorer.";
    const std::string unable =
        "Unable to read .\\discstart\\options.txt:  Please map your network drive and try again.";
    // Unlike the damage cases above, prepare builds the folder from nothing, since some of these
    // cases must not be a disc at all. status is what run() returns: 1 when nothing could be
    // started, 0 when the person chose to leave.
    struct Case {
        const char* what;
        std::function<void(Bench&)> prepare;
        std::string windowsCwd;
        std::vector<std::string> messages;
        int status;
    };
    const Case cases[] = {
        // Outside a disc only the first message shows, titled with the error.
        {"an empty folder", [](Bench& b) { fs::create_directories(b.disc()); }, "", {mapDrive}, 1},
        {"a folder of other files",
         [](Bench& b) {
             writeFile(b.disc() / "notes.txt", "x");
             // An Install folder alone does not make a disc. run() gives one message here, where
             // start() on a disc without its discstart folder gives two.
             fs::create_directories(b.disc() / "Install");
         },
         "",
         {mapDrive},
         1},
        // A disc with a damaged discstart folder keeps the start-up's messages.
        {"a disc without options.txt",
         [](Bench& b) {
             b.writeBasicDisc();
             fs::remove(b.disc() / "discstart" / "options.txt");
         },
         "",
         {mapDrive, unable},
         1},
        {"a network path",
         [](Bench& b) { b.writeBasicDisc(); },
         "\\\\server\\share\\disc",
         {"You are currently running from \\\\server\\share\\disc\r"
          "Please map your network drive to an assigned letter and run Discstart.exe again."},
         1},
        {"the person ends it on the first form",
         [](Bench& b) {
             b.writeBasicDisc();
             // The first answer keeps the dialog language and the second takes Exit on Form1.
             // Leaving on purpose is not a failure, hence status 0.
             b.agent().answerChoice(0); // dialog language as it is
             b.agent().answerChoice(1); // Exit
         },
         "",
         {},
         0},
        {"install without a setup program on the disc", [](Bench& b) { b.writeBasicDisc(); }, "", {}, 1},
    };
    for (const Case& c : cases) {
        Bench bench;
        c.prepare(bench);
        auto app = bench.makeApp(0x0409, c.windowsCwd);
        // In the last case nothing is queued, so the defaults lead through to Install. No setup
        // program is found, and the status of 1 is the only sign, as no message is shown. The log
        // is added to a failure for that reason.
        EXPECT_EQ(app->run(), c.status) << c.what << "\n" << bench.log().str();
        EXPECT_TRUE(app->ended()) << c.what;
        // None of these cases may leave a setup process behind, whatever their status.
        EXPECT_FALSE(app->setupPid()) << c.what;
        EXPECT_EQ(bench.messages(), c.messages) << c.what;
        // Just the cases whose single message is this one have their title checked. The disc
        // without options.txt shows two messages, and the test of faulty discs covers its titles.
        if (c.messages.size() == 1 && c.messages[0] == mapDrive) {
            EXPECT_EQ(bench.agent().prompts().at(0).caption, "File not found") << c.what;
        }
    }
}
