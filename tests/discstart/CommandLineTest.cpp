// The launcher's command line: it takes no arguments, so help and stray arguments end it before
// anything is installed.

#include "discstart/DiscCommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

// The result -1 stands apart from the 0 and 2 of the tests below: it means "go on", so both
// streams have to stay empty.
TEST(DiscCommandLine, NoArgumentsStartsTheLauncher)
{
    const char* argv[] = {"Discstart", nullptr};
    std::ostringstream out, err;
    EXPECT_EQ(DiscCommandLine::check(1, argv, out, err), -1);
    EXPECT_TRUE(out.str().empty());
    EXPECT_TRUE(err.str().empty());
}

TEST(DiscCommandLine, HelpPrintsTheUsageAndEndsWithoutInstalling)
{
    for (const char* help : {"--help", "-h"}) {
        const char* argv[] = {"Discstart", help, nullptr};
        std::ostringstream out, err;
        EXPECT_EQ(DiscCommandLine::check(2, argv, out, err), 0) << help;
        EXPECT_NE(out.str().find("usage: Discstart"), std::string::npos) << help;
        EXPECT_NE(out.str().find("no arguments"), std::string::npos) << help;
        EXPECT_TRUE(err.str().empty()) << help;
    }
}

TEST(DiscCommandLine, AnyOtherArgumentIsRefusedWithTheUsage)
{
    // The third row fills all three slots and so has no null pointer at its end; its length is
    // known only from `counts`. It also shows that --help counts as help only when it stands
    // alone: with "extra" after it the result is 2, not 0.
    const char* cases[][3] = {{"Discstart", "--install", nullptr},
                              {"Discstart", "/tmp/disc", nullptr},
                              {"Discstart", "--help", "extra"}};
    const int counts[] = {2, 2, 3};
    for (int i = 0; i < 3; ++i) {
        std::ostringstream out, err;
        EXPECT_EQ(DiscCommandLine::check(counts[i], cases[i], out, err), 2) << cases[i][1];
        // The message names the first argument even where a later one is the surplus: in the third
        // row it is "--help" that must appear.
        EXPECT_NE(err.str().find(cases[i][1]), std::string::npos);
        EXPECT_NE(err.str().find("usage: Discstart"), std::string::npos);
        EXPECT_TRUE(out.str().empty());
    }
}
