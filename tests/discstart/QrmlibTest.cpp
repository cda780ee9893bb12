// The package-definition reader: the text format, its limits and faults, and the library calls.

#include "production/QRMLIB.h"
#include "DiscTestSupport.h"
#include "production/AQrmDefinition.h"

#include <gtest/gtest.h>

using namespace disctest;

// A single text mixes the accepted line forms, so the lookups below also show that no line
// disturbs its neighbours.
TEST(QrmDefinition, ReadsValuesListsCommentsAndBothLineEnds)
{
    // The three leading bytes are the UTF-8 byte order mark. If the parser kept them, the '#'
    // would not open its line and the line would be refused for having no equals sign.
    const AQrmDefinition d = AQrmDefinition::parse("\xEF\xBB\xBF# comment\r\n"
                                                   "; another\n"
                                                   "\n"
                                                   "  NAME =  Vexto Sign Pro  \r\n"
                                                   "QUOTED = \"  kept  \"\n"
                                                   "EMPTY =\n"
                                                   "LIST[] = one\n"
                                                   "LIST [] = two = 2\n"
                                                   "LIST[]=\n");
    ASSERT_NE(d.value("NAME"), nullptr);
    EXPECT_EQ(*d.value("NAME"), "Vexto Sign Pro");
    // The quotes are dropped and the spaces inside them stay, while the unquoted NAME above loses
    // the spaces on both sides.
    EXPECT_EQ(*d.value("QUOTED"), "  kept  ");
    EXPECT_EQ(*d.value("EMPTY"), "");
    EXPECT_EQ(d.value("name"), nullptr) << "keys compare exactly";
    EXPECT_EQ(d.value("LIST"), nullptr) << "a list is not a value";
    // Items keep the file's order, and "LIST []" with a space adds to the same list. Just the
    // first '=' divides a line, so "two = 2" stays whole, and an empty item still counts.
    EXPECT_EQ(d.list("LIST"), (std::vector<std::string>{"one", "two = 2", ""}));
    EXPECT_TRUE(d.list("NEVER_NAMED").empty());
}

TEST(QrmDefinition, RejectsMalformedFilesWithTheLine)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"A = 1\nno equals sign\n", "pkg:2: expected KEY = value"},
        {"A = 1\nA = 2\n", "pkg:2: key 'A' is given twice"},
        {"A = 1\nA[] = 2\n", "pkg:2: key 'A' is already a value"},
        {"A[] = 1\nA = 2\n", "pkg:2: key 'A' is already a list"},
        {" = 1\n", "pkg:1: missing key"},
        {"BAD KEY = 1\n", "pkg:1: key 'BAD KEY' holds a character"},
        {"A = x\rB = y\n", "pkg:1: line holds a control character"},
    };
    for (const Case& c : cases) {
        try {
            AQrmDefinition::parse(c.text, "pkg");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const AQrmError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    // A zero byte inside a line.
    EXPECT_THROW(AQrmDefinition::parse(std::string("A = x\0y\n", 8), "pkg"), AQrmError);
}

TEST(QrmDefinition, BoundsLinesFilesAndLists)
{
    // The value alone fills kMaxLineBytes, so with "A = " in front the line is four bytes over the
    // limit.
    EXPECT_THROW(AQrmDefinition::parse("A = " + std::string(AQrmDefinition::kMaxLineBytes, 'x') + "\n"),
                 AQrmError);
    EXPECT_THROW(AQrmDefinition::parse(std::string(AQrmDefinition::kMaxFileBytes + 1, '#')), AQrmError);
    std::string many;
    // The <= makes this loop write kMaxListItems + 1 items, one more than a list may hold.
    for (std::size_t i = 0; i <= AQrmDefinition::kMaxListItems; ++i)
        many += "L[] = x\n";
    EXPECT_THROW(AQrmDefinition::parse(many), AQrmError);

    TempDir t;
    EXPECT_THROW(AQrmDefinition::load((t.path() / "missing.pkg").string()), AQrmError);
    EXPECT_THROW(AQrmDefinition::load(t.path().string()), AQrmError) << "a folder is not a definition";
}

// The calls share one current definition: loadDllData() sets it, releaseDllData() drops it, and
// the getters read from it. The steps below therefore depend on their order.
TEST(Qrmlib, CallsFollowTheCurrentDefinition)
{
    TempDir t;
    const std::string seventy(70, 'a');
    // UTF is 63 single bytes plus a two-byte character, 65 bytes in all. A plain cut at 64 would
    // keep half of that character, so 63 bytes are returned.
    writeFile(t.path() / "p.pkg", "NAME = " + seventy + "\nUTF = " + std::string(63, 'x') + "é\n" +
                                      "L[] = first\nL[] = second\n");
    char buf[64];

    // This clears a definition that an earlier test in the same process may have left current.
    releaseDllData();
    EXPECT_EQ(getValue("NAME", buf, 64), -1) << "no definition is current";
    EXPECT_EQ(getListCount("L"), -1);

    ASSERT_EQ(loadDllData((t.path() / "p.pkg").c_str()), 1);
    EXPECT_EQ(getValue("NAME", buf, 64), 64) << "a 70-character text reaches the caller cut to 64";
    // All 64 bytes hold text and leave no room for a closing zero, so the result has to be taken
    // by its returned length.
    EXPECT_EQ(std::string(buf, 64), std::string(64, 'a'));
    EXPECT_EQ(getValue("UTF", buf, 64), 63) << "a two-byte character is not cut in half";
    // Zero means the key has no text, while -1 is kept for a call that cannot be answered, as with
    // no definition, a null key or an index out of range.
    EXPECT_EQ(getValue("ABSENT", buf, 64), 0);
    EXPECT_EQ(getListCount("L"), 2);
    EXPECT_EQ(getListCount("ABSENT"), 0);
    ASSERT_EQ(getListItem("L", 1, buf, 64), 6);
    EXPECT_EQ(std::string(buf, 6), "second");
    // Indexes start at 0, so with two items the last one is 1 and 2 is already outside.
    EXPECT_EQ(getListItem("L", 2, buf, 64), -1);
    EXPECT_EQ(getListItem("L", -1, buf, 64), -1);
    EXPECT_EQ(getValue(nullptr, buf, 64), -1);
    EXPECT_EQ(releaseDllData(), 1);
    EXPECT_EQ(getValue("NAME", buf, 64), -1);

    writeFile(t.path() / "bad.pkg", "NAME = 1\nNAME = 2\n");
    EXPECT_EQ(loadDllData((t.path() / "bad.pkg").c_str()), 0);
    EXPECT_NE(qrmLastError().find("bad.pkg:2"), std::string::npos) << qrmLastError();
    EXPECT_EQ(getValue("NAME", buf, 64), -1) << "a failed load leaves no definition current";
}
