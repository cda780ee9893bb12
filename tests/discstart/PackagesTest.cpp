// The package scan: the package list sorted by id, the product languages, and definitions that
// are faulty or too large.

#include "DiscTestSupport.h"
#include "discstart/KITRUN1.h"

#include <gtest/gtest.h>

using namespace disctest;

namespace
{

// Pairs each entry's text with its item data, which holds the package id; a definition that could
// not be read shows as an empty text with 0.
std::vector<std::pair<std::string, int32_t>> packageEntries(ADiscstartApp& app)
{
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& e : app.form5().Combo2.entries())
        out.emplace_back(e.text, e.itemData);
    return out;
}

std::vector<std::string> productLanguages(ADiscstartApp& app)
{
    std::vector<std::string> out;
    for (const auto& e : app.form5().Combo1.entries())
        out.push_back(e.text);
    return out;
}

fs::path other(const Bench& b)
{
    return b.disc() / "Install" / "Other";
}

} // namespace

TEST(Packages, ListedByIdWithoutTheFolderClutter)
{
    Bench bench;
    bench.writeBasicDisc();
    // Read order and id order differ on purpose: a.pkg is read first but has id 12, so b.pkg with
    // id 3 must be listed before it.
    writeFile(other(bench) / "a.pkg", package("12", "Alpha",
                                              "INSTALL_LANGUAGE[] = EN\nINSTALL_LANGUAGE[] = GM\n"
                                              "INSTALL_LANGUAGE[] = JP\n"));
    writeFile(other(bench) / "b.pkg", package("3", "Beta", "INSTALL_LANGUAGE[] = FR\n"));
    // Neither these two files nor the folder with a definition's name may become an entry; the
    // count of 2 below depends on all three being passed over.
    writeFile(other(bench) / "Panel.dll", "not a definition");
    writeFile(other(bench) / "vssver.scc", "not a definition");
    fs::create_directories(other(bench) / "folder.pkg");
    writeFile(bench.disc() / "Install" / "PM.Z", "");
    writeFile(bench.disc() / "Install" / "GERMANPM.Z", "");

    auto app = bench.makeApp();
    ASSERT_TRUE(app->start());
    EXPECT_EQ(packageEntries(*app),
              (std::vector<std::pair<std::string, int32_t>>{{"Beta", 3}, {"Alpha", 12}}));
    EXPECT_EQ(app->form5().Combo2.listIndex(), 0);
    EXPECT_EQ(app->kit().packageCount, 2);
    // From the first definition read (a.pkg), the languages whose archive is on the disc.
    EXPECT_EQ(productLanguages(*app), (std::vector<std::string>{"English", "Deutsch"}));
    EXPECT_EQ(app->form5().Combo1.listIndex(), 0);
    // Packages are kept in the order they were read, counted from 1, so a.pkg is at 1 although it
    // comes second in the list.
    EXPECT_EQ(app->kit().packages.at(1).definitionFileName, "a.pkg");
}

TEST(Packages, ProductLanguagesNeedTheirArchive)
{
    struct Case {
        std::vector<std::string> codes;
        std::vector<std::string> archives;
        std::vector<std::string> expected;
    };
    // Codes and archive names match in either case, as "jp" and "dutchpm.z" show, and the entries
    // keep the order of the codes. The unknown code XX goes with PM.Z, the archive of English:
    // where that is on the disc XX gives an empty entry, and in the fourth row, without it, none.
    const Case cases[] = {
        {{"EN", "GM", "JP"}, {"PM.Z", "GERMANPM.Z"}, {"English", "Deutsch"}},
        {{"en", "jp", "sc", "tc"}, {"JAPANESEPM.Z", "CHI_SIMPPM.Z"}, {"日本語", "Chinese Simplified"}},
        {{"XX", "EN"}, {"PM.Z"}, {"", "English"}},
        {{"XX"}, {"GERMANPM.Z"}, {}},
        {{"DU", "KR", "PR", "SP", "FR", "HB", "IT"},
         {"dutchpm.z", "KOREANPM.Z", "PORTUGPM.Z", "SPANISHPM.Z", "FRENCHPM.Z", "HEBREWPM.Z", "ITALIANPM.Z"},
         {"Nederlands", "Korean", "Português", "Español", "Français", "Hebrew", "Italiano"}},
    };
    for (const Case& c : cases) {
        // A new disc for each row, since an archive left from an earlier row would offer languages
        // the next one does not expect.
        Bench bench;
        bench.writeBasicDisc();
        std::string extra;
        for (const auto& code : c.codes)
            extra += "INSTALL_LANGUAGE[] = " + code + "\n";
        writeFile(other(bench) / "p.pkg", package("5", "P", extra));
        for (const auto& a : c.archives)
            writeFile(bench.disc() / "Install" / a, "");
        auto app = bench.makeApp();
        ASSERT_TRUE(app->start());
        EXPECT_EQ(productLanguages(*app), c.expected) << c.codes.front();
    }
}

TEST(Packages, FaultyDefinitionsStillGetTheirEntry)
{
    Bench bench;
    bench.writeBasicDisc();
    // Six characters more than an entry's name keeps: the list below shows the first 64.
    const std::string seventy(70, 'n');
    writeFile(other(bench) / "1-long.pkg", package("7", seventy));
    // Giving the id twice makes the whole file unreadable, so neither 8 nor 9 is taken and the
    // entry stays empty with id 0.
    writeFile(other(bench) / "2-malformed.pkg", "INSTALL_PACKAGEID = 8\nINSTALL_PACKAGEID = 9\n");
    // An id that is not a number stops the record before the name is taken, which is why this
    // entry is empty too.
    writeFile(other(bench) / "3-nonnumeric.pkg", package("abc", "Named but unread"));
    writeFile(other(bench) / "4-numbers.pkg",
              package("9", "Numbers",
                      "INSTALL_IS_COLOR_PRINTING = 1.5\nINSTALL_IS_PRODUCTION_MANAGER_ONLY = yes\n"
                      "INSTALL_HELPFILE = help.hlp\n"));
    // 70000 does not fit into 16 bits. The id and name were taken before it and stay; the help
    // file after it is not reached.
    writeFile(other(bench) / "5-overflow.pkg",
              package("10", "Overflow", "INSTALL_IS_COLOR_PRINTING = 70000\nINSTALL_HELPFILE = never.hlp\n"));
    std::string many;
    // Each list gets one item more than it can hold: 9 suffixes for 8 places and 31 languages for
    // 30.
    for (int i = 1; i <= 9; ++i)
        many += "INSTALL_SUFFIX[] = .s" + std::to_string(i) + "\n";
    for (int i = 1; i <= 31; ++i)
        many += "INSTALL_LANGUAGE[] = EN\n";
    writeFile(other(bench) / "6-toomany.pkg", package("11", "Too many", many));

    auto app = bench.makeApp();
    ASSERT_TRUE(app->start());
    // The two unreadable definitions have id 0 and therefore sort before the others.
    EXPECT_EQ(packageEntries(*app), (std::vector<std::pair<std::string, int32_t>>{{"", 0},
                                                                                  {"", 0},
                                                                                  {std::string(64, 'n'), 7},
                                                                                  {"Numbers", 9},
                                                                                  {"Overflow", 10},
                                                                                  {"Too many", 11}}));
    const auto& p = app->kit().packages;
    // Six files give seven elements because element 0 is no file's package; p[4] is thus
    // 4-numbers.pkg. Asserted, as the lines below index up to 6.
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[4].isColorPrinting, 2) << "1.5 rounds to the even 2";
    // Text that is no number counts as 0 and does not stop the record: the help file that follows
    // it is still read.
    EXPECT_EQ(p[4].isProductionManagerOnly, 0);
    EXPECT_EQ(p[4].helpFile, "help.hlp");
    EXPECT_EQ(p[5].helpFile, "") << "an overflowing number stops the record";
    // The file name is filled in only when the record was read to its end, so it stays empty after
    // the overflow.
    EXPECT_EQ(p[5].definitionFileName, "");
    EXPECT_EQ(p[6].suffixes.items.size(), 8u) << "a list never holds more than its capacity";
    EXPECT_EQ(p[6].languages.items.size(), 30u);
    // Too many items do not stop a record: the surplus is dropped and logged, and the file name is
    // still set.
    EXPECT_EQ(p[6].definitionFileName, "6-toomany.pkg");
    const std::string log = bench.log().str();
    EXPECT_NE(log.find("2-malformed.pkg cannot be read"), std::string::npos) << log;
    EXPECT_NE(log.find("list INSTALL_SUFFIX has 9 items, more than the 8"), std::string::npos) << log;
    EXPECT_NE(log.find("list INSTALL_LANGUAGE has 31 items, more than the 30"), std::string::npos) << log;
}

TEST(Packages, AThousandAtMost)
{
    Bench bench;
    bench.writeBasicDisc();
    // The number is padded to four digits so that the files sort by name as they do by id: p0002
    // comes before p0010.
    for (int i = 1; i <= 1001; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.pkg", i);
        writeFile(other(bench) / name, package(std::to_string(i), "P" + std::to_string(i)));
    }
    auto app = bench.makeApp();
    ASSERT_TRUE(app->start());
    // The count covers all 1001 definitions; only the list stops at 1000. Its last index, 999,
    // holds P1000, so P1001 is the one left out.
    EXPECT_EQ(app->kit().packageCount, 1001);
    EXPECT_EQ(app->form5().Combo2.listCount(), 1000);
    EXPECT_EQ(app->form5().Combo2.list(999), "P1000");
}

TEST(Packages, ProductLanguagesComeFromTheFirstDefinitionWhateverIsChosen)
{
    Bench bench;
    bench.writeBasicDisc();
    // The two orders are set against each other: a.pkg is read first but its id 50 puts it last in
    // the list, while b.pkg with id 2 is selected at the start.
    writeFile(other(bench) / "a.pkg", package("50", "First read", "INSTALL_LANGUAGE[] = EN\n"));
    writeFile(other(bench) / "b.pkg", package("2", "Listed first", "INSTALL_LANGUAGE[] = GM\n"));
    // Both archives are on the disc, so a missing archive cannot be the reason why Deutsch is not
    // offered.
    writeFile(bench.disc() / "Install" / "PM.Z", "");
    writeFile(bench.disc() / "Install" / "GERMANPM.Z", "");
    auto app = bench.makeApp();
    ASSERT_TRUE(app->start());
    EXPECT_EQ(app->form5().Combo2.text(), "Listed first");
    EXPECT_EQ(productLanguages(*app), (std::vector<std::string>{"English"}));
}
