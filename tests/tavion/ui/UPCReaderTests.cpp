// Reading command profiles: the item trees of valid profiles, the boxes of bad ones with line,
// column and operation, what each error drops, and the limits of the format.
#include "linux/AScriptedAgent.h"
#include "tavion/ui/AUPCFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Reading {
    int ok = 0;
    std::unique_ptr<AUPCFile> file = std::make_unique<AUPCFile>();
    std::vector<std::string> boxes;
};

// Reads text as a profile into file with a scripted user agent; the boxes shown are collected.
int readInto(AUPCFile& file, const std::string& text, std::vector<std::string>* boxes)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(in, nullptr);
    if (!in)
        return -1;
    AUPCParser parser(in);
    const int ok = file.readObject(parser);
    std::fclose(in);
    for (const AUserPrompt& prompt : agent.prompts())
        if (boxes)
            boxes->push_back(prompt.text);
    return ok;
}

Reading readProfile(const std::string& text)
{
    Reading reading;
    reading.ok = readInto(*reading.file, text, &reading.boxes);
    return reading;
}

std::string box(int line, int column, const char* function, const char* reason)
{
    return "\nCatch UPC File Error [" + std::to_string(line) + "," + std::to_string(column) +
           "]:\n Item: " + function + "\nReason: " + reason + "\n";
}

const AUPCCommand& command(const AUPCFile& file, int index)
{
    return *static_cast<const AUPCCommand*>(file.getCommandList().getAt(index));
}

// A profile whose only command list is the given one.
std::string withCommands(const std::string& commands)
{
    return "((" + commands + ")()()())";
}

const char* const kFull = R"(# A profile with every kind of item.
(
  ( # commands
    (ACT_MAINAPP, "New", 57600, ACT_SYSTEM, 0x1F)
    (ACT_MAINAPP, "Open", 0X1f)
    ,, (ACT_FROMTOOL, "ASelectTool", 007, ACT_USER) ,
    (ACT_MAINAPP,"Hash#Name",1,ACT_USER,2)
  )
  (
    ("IDR_MAINFRAME",
      ( (POPUP, "&File", ACT_SYSTEM,
          ( (MENUITEM, "New", "&New", ACF_SMALLICON)
            SEPARATOR
            ( MENUITEM, "Open", "&Open...")
            (
              POPUP, "More", (
                 (MENUITEM, "ASelectTool", "")
              ))
          ))
        (MENUITEM, "Hash#Name", "Caption # not a comment")
      ))
    ("Empty", ())
  )
  ( (IDR_MAINFRAME, ( ("New", "N", ACF_FCONTROL) ("Open", "VK_F3", ACF_FVIRTKEY, ACF_FSHIFT) )) )
  (
    ("Tools", ACT_SYSTEM, SHOW, DOCKING, LEFT, 5, 0x10,
       ( "ASelectTool" SEPARATOR ( "Pop", ACT_USER, HIDE, ( "New" "Open" ) ) ))
    ("Bar", ACT_USER, HIDE, ())
  )
)
)";

TEST(UPCReader, FourEmptyListsAreAValidProfile)
{
    Reading r = readProfile("(()()()())");
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.file->getCommandList().getCount(), 0);
    EXPECT_EQ(r.file->getMenuList().getCount(), 0);
    EXPECT_EQ(r.file->getAccelTableList().getCount(), 0);
    EXPECT_EQ(r.file->getToolbarList().getCount(), 0);
}

TEST(UPCReader, EveryItemKindReadsIntoItsTree)
{
    Reading r = readProfile(kFull);
    ASSERT_EQ(r.ok, 1);
    EXPECT_TRUE(r.boxes.empty()) << (r.boxes.empty() ? "" : r.boxes[0]);
    const AUPCFile& f = *r.file;
    ASSERT_EQ(f.getCommandList().getCount(), 4);
    EXPECT_TRUE(command(f, 0).isMainApp());
    EXPECT_STREQ(command(f, 0).getName(), "New");
    EXPECT_EQ(command(f, 0).getID(), 57600u);
    EXPECT_STREQ(command(f, 0).getOrigin().getWord(), "ACT_SYSTEM");
    EXPECT_EQ(command(f, 0).getIconID(), 31u);
    EXPECT_EQ(command(f, 1).getID(), 31u);
    EXPECT_TRUE(command(f, 1).getOrigin().isEmpty());
    EXPECT_EQ(command(f, 1).getIconID(), 0u);
    EXPECT_TRUE(command(f, 2).isTool());
    EXPECT_EQ(command(f, 2).getID(), 7u);
    EXPECT_STREQ(command(f, 3).getName(), "Hash#Name");

    ASSERT_EQ(f.getMenuList().getCount(), 2);
    const AUPCMenu* main = f.getMenuFromName("IDR_MAINFRAME");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(f.getMenuFromName("idr_mainframe"), nullptr);
    ASSERT_EQ(main->getItems().getCount(), 2);
    const auto* file = dynamic_cast<const AUPCMenuPopupItem*>(main->getItems().getAt(0));
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->getCaption(), "&File");
    EXPECT_STREQ(file->getOrigin().getWord(), "ACT_SYSTEM");
    ASSERT_EQ(file->getItems().getCount(), 4);
    const auto* item = dynamic_cast<const AUPCMenuCommandItem*>(file->getItems().getAt(0));
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->getCommandName(), "New");
    EXPECT_STREQ(item->getCaption(), "&New");
    EXPECT_STREQ(item->getIconFlag().getWord(), "ACF_SMALLICON");
    const auto* separator = dynamic_cast<const AUPCReserved*>(file->getItems().getAt(1));
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->is(AUPCWord::separator));
    // "( MENUITEM" with a blank and "(" at a line's end keep their parenthesis.
    EXPECT_NE(dynamic_cast<const AUPCMenuCommandItem*>(file->getItems().getAt(2)), nullptr);
    const auto* more = dynamic_cast<const AUPCMenuPopupItem*>(file->getItems().getAt(3));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->getOrigin().isEmpty());
    EXPECT_EQ(more->getItems().getCount(), 1);
    const auto* hash = dynamic_cast<const AUPCMenuCommandItem*>(main->getItems().getAt(1));
    ASSERT_NE(hash, nullptr);
    EXPECT_STREQ(hash->getCaption(), "Caption # not a comment");
    EXPECT_EQ(f.getMenuFromName("Empty")->getItems().getCount(), 0);

    const AUPCAccelTable* table = f.getAccelTableFromName("IDR_MAINFRAME");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->getAccels().getCount(), 2);
    const auto* open = static_cast<const AUPCAccel*>(table->getAccels().getAt(1));
    EXPECT_STREQ(open->getKeyText(), "VK_F3");
    EXPECT_EQ(open->getFlagCount(), 2);

    ASSERT_EQ(f.getToolbarList().getCount(), 2);
    const auto* tools = static_cast<const AUPCToolbar*>(f.getToolbarList().getAt(0));
    EXPECT_STREQ(tools->getPlacement().getWord(), "DOCKING");
    EXPECT_STREQ(tools->getPosition().getWord(), "LEFT");
    EXPECT_EQ(tools->getX(), 5u);
    EXPECT_EQ(tools->getY(), 16u);
    ASSERT_EQ(tools->getButtons().getCount(), 3);
    const auto* pop = dynamic_cast<const AUPCToolbar*>(tools->getButtons().getAt(2));
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->getPlacement().isEmpty());
    EXPECT_EQ(pop->getButtons().getCount(), 2);
    EXPECT_STREQ(static_cast<const AUPCString*>(pop->getButtons().getAt(1))->getString(), "Open");
}

TEST(UPCReader, ABadElementIsShownWithItsPlaceAndDropped)
{
    Reading r =
        readProfile(withCommands("(ACT_MAINAPP, \"A\", 1) (ACT_BAD, \"B\", 2) (ACT_MAINAPP, \"C\", 3)"));
    ASSERT_EQ(r.ok, 0);
    ASSERT_GE(r.boxes.size(), 1u);
    // The word ends at the comma: the column is one before the read position.
    EXPECT_EQ(r.boxes[0], box(1, 31, "AUPCReserved::readObject", "Unexpected reserved word value"));
}

TEST(UPCReader, ABadElementThatEndsCleanlyIsDroppedAndReadingGoesOn)
{
    // A misspelt separator is read whole: the item list goes on behind it.
    Reading r =
        readProfile("(() ((\"M\", ((MENUITEM, \"A\", \"a\") SEPARATR (MENUITEM, \"B\", \"b\")))) ()())");
    EXPECT_EQ(r.ok, 1);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], box(1, 41, "AUPCReserved::readObject", "Unexpected reserved word value"));
    ASSERT_NE(r.file->getMenuFromName("M"), nullptr);
    EXPECT_EQ(r.file->getMenuFromName("M")->getItems().getCount(), 2);
}

TEST(UPCReader, AnOriginNotAllowedLetsTheNextCommandFallIntoTheMenus)
{
    // The first command is dropped at its origin; the list then sees that command's closing
    // parenthesis and ends; the second command is read where the menus are expected and fails.
    const std::string text = "(\n(\n(ACT_MAINAPP, \"A\", 1, ACT_OTHER)\n(ACT_MAINAPP, \"B\", 2)\n)\n()()())";
    Reading r = readProfile(text);
    EXPECT_EQ(r.ok, 0);
    ASSERT_EQ(r.boxes.size(), 2u);
    EXPECT_EQ(r.boxes[0], box(3, 30, "AUPCReserved::readObject", "Unexpected reserved word value"));
    EXPECT_EQ(r.boxes[1], box(4, 2, "readEndItemSymbol", "File Format Error!"));
}

TEST(UPCReader, AProfileThatFailsKeepsTheOneReadBefore)
{
    Reading r = readProfile(kFull);
    ASSERT_EQ(r.ok, 1);
    std::vector<std::string> boxes;
    EXPECT_EQ(readInto(*r.file, "((ACT_MAINAPP, \"X\", 1))", &boxes), 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(r.file->getCommandList().getCount(), 4);
    EXPECT_NE(r.file->getMenuFromName("IDR_MAINFRAME"), nullptr);
}

TEST(UPCReader, MenuItemKindIsTakenFromTheFirstLetter)
{
    // A word that begins with 'M' is read as a menu command item and fails as a word.
    Reading m = readProfile("(() ((\"M\", ((MENUX, \"A\", \"B\") (MENUITEM, \"A\", \"B\")))) ()())");
    ASSERT_FALSE(m.boxes.empty());
    EXPECT_EQ(m.boxes[0], box(1, 17, "AUPCReserved::readObject", "Unexpected reserved word value"));
    // Any other letter is raised by the item list itself: the list that holds the menu drops the
    // whole menu and goes on where the lexer stands.
    Reading other = readProfile("(() ((\"N\", ((XITEM, \"A\", \"B\"))) (\"O\", ())) ()())");
    ASSERT_GE(other.boxes.size(), 1u);
    EXPECT_EQ(other.boxes[0], box(1, 12, "AUPCMenuItemList::readObject", "Illegal Menu Item Type"));
}

TEST(UPCReader, ASixthFlagFailsTheClosingParenthesis)
{
    const std::string five = "ACF_FALT, ACF_FCONTROL, ACF_FSHIFT, ACF_FNOINVERT, ACF_FVIRTKEY";
    Reading r = readProfile("(()()((IDR_MAINFRAME, ((\"A\", \"B\", " + five + ") (\"C\", \"D\", " + five +
                            ", ACF_FOPTION)))) ())");
    // Five flags read; the comma before the sixth fails the closing parenthesis.
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes[0], box(1, 174, "readEndItemSymbol", "File Format Error!"));
}

TEST(UPCReader, NumbersAndTheirSpellings)
{
    struct Case {
        const char* number;
        uint32_t value; // when valid
        bool valid;
    };
    const Case cases[] = {
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"007", 7, true},
        {"0", 0, true},
        {"4294967295", 0xFFFFFFFFu, true},
        {"0xFFFFFFFF", 0xFFFFFFFFu, true},
        {"0x000000001", 1, true},
        {"4294967296", 0, false},
        {"0x100000000", 0, false},
        {"1234567890123456", 0, false},
        {"-1", 0, false},
        {"0 x1F", 0, false},
        {"1 2", 0, false},
        {"0\nx1F", 0, false},
    };
    for (const Case& c : cases) {
        Reading r = readProfile(withCommands(std::string("(ACT_MAINAPP, \"A\", ") + c.number + ")"));
        if (c.valid) {
            EXPECT_TRUE(r.boxes.empty()) << c.number;
            ASSERT_EQ(r.file->getCommandList().getCount(), 1) << c.number;
            EXPECT_EQ(command(*r.file, 0).getID(), c.value) << c.number;
        } else {
            EXPECT_FALSE(r.boxes.empty()) << c.number;
            EXPECT_EQ(r.file->getCommandList().getCount(), 0) << c.number;
        }
    }
    Reading large = readProfile(withCommands("(ACT_MAINAPP, \"A\", 0x123456789)"));
    ASSERT_FALSE(large.boxes.empty());
    EXPECT_NE(large.boxes[0].find("Item: readNumber"), std::string::npos);
    Reading digits = readProfile(withCommands("(ACT_MAINAPP, \"A\", 1234567890123456)"));
    ASSERT_FALSE(digits.boxes.empty());
    EXPECT_NE(digits.boxes[0].find("Item: readNumber"), std::string::npos);
}

TEST(UPCReader, StringsAndWordsAreBounded)
{
    const std::string longest(63, 's');
    Reading ok = readProfile(withCommands("(ACT_MAINAPP, \"" + longest + "\", 1)"));
    ASSERT_EQ(ok.file->getCommandList().getCount(), 1);
    EXPECT_EQ(std::string(command(*ok.file, 0).getName()), longest);

    Reading tooLong = readProfile(withCommands("(ACT_MAINAPP, \"" + longest + "s\", 1)"));
    ASSERT_FALSE(tooLong.boxes.empty());
    EXPECT_NE(tooLong.boxes[0].find("Item: readString"), std::string::npos);
    EXPECT_EQ(tooLong.file->getCommandList().getCount(), 0);

    Reading word = readProfile(withCommands("(ACT_MAINAPPXXXXXXXXXXXXXXXXXXXXXXX, \"A\", 1)"));
    ASSERT_FALSE(word.boxes.empty());
    EXPECT_NE(word.boxes[0].find("Item: readReservedWord"), std::string::npos);

    Reading open = readProfile("(((ACT_MAINAPP, \"A");
    EXPECT_EQ(open.ok, 0);
    ASSERT_FALSE(open.boxes.empty());
    EXPECT_NE(open.boxes[0].find("Item: readString"), std::string::npos);
}

TEST(UPCReader, LongLinesCountAsOneLine)
{
    // 600 blanks before a bad symbol on line 2: the error names line 2 and the byte's column.
    Reading r = readProfile("(\n" + std::string(600, ' ') + "x");
    EXPECT_EQ(r.ok, 0);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], box(2, 601, "readBeginItemSymbol", "File Format Error!"));
    Reading later = readProfile("(\n" + std::string(1200, ' ') + "()\n ()()x)");
    ASSERT_EQ(later.boxes.size(), 1u);
    EXPECT_EQ(later.boxes[0], box(3, 6, "readBeginItemSymbol", "File Format Error!"));
}

TEST(UPCReader, ANulByteEndsItsLinesTextButNotTheLine)
{
    // A NUL in a comment and one inside a command's line: the lines after them are read as lines
    // of their own, and an error after them names its own line.
    using namespace std::string_literals;
    Reading r =
        readProfile("# head\0 junk\n(\n(\n(ACT_MAINAPP, \"A\", 1) #\0(\n(ACT_MAINAPP, \"B\", 2)\n)()()())"s);
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.boxes.empty());
    ASSERT_EQ(r.file->getCommandList().getCount(), 2);
    EXPECT_STREQ(command(*r.file, 1).getName(), "B");
    Reading bad = readProfile("(\n# \0\nx"s);
    ASSERT_EQ(bad.boxes.size(), 1u);
    EXPECT_EQ(bad.boxes[0], box(3, 1, "readBeginItemSymbol", "File Format Error!"));
}

TEST(UPCReader, ANulAnywhereInALongLineEndsItsTextButNotTheLine)
{
    // A comment line of many lengths with NULs at many places (lines are read in pieces of some
    // hundred bytes: NULs before, at and after a piece's end, right before the newline, several,
    // one at the very end of the file): the next line is always line 3, with its own columns.
    using namespace std::string_literals;
    for (const std::size_t length : {1u, 2u, 3u, 509u, 510u, 511u, 512u, 513u, 1021u, 1022u, 1023u, 1500u}) {
        for (const std::size_t at : {0u, 1u, 254u, 508u, 509u, 510u, 511u, 512u, 1020u, 1021u, 1022u}) {
            if (at >= length)
                continue;
            std::string comment = "#" + std::string(length - 1, 'c');
            comment[at] = '\0';
            if (at + 2 < length)
                comment[at + 2] = '\0';
            const std::string text = "(\n" + comment + "\n x";
            Reading bad = readProfile(text);
            ASSERT_EQ(bad.boxes.size(), 1u) << "length " << length << ", NUL at " << at;
            EXPECT_EQ(bad.boxes[0], box(3, 2, "readBeginItemSymbol", "File Format Error!"))
                << "length " << length << ", NUL at " << at;
        }
        // The file's last line, without newline, ends in a NUL: the closing parenthesis before
        // the NUL closes the profile, one after it is dropped.
        const std::string head = "(((ACT_MAINAPP, \"A\", 1))()()()\n";
        Reading last = readProfile(head + ")#" + std::string(length, 'c') + "\0"s);
        EXPECT_EQ(last.ok, 1) << "length " << length;
        EXPECT_TRUE(last.boxes.empty()) << "length " << length;
        Reading dropped = readProfile(head + "#" + std::string(length, 'c') + "\0)"s);
        EXPECT_EQ(dropped.ok, 0) << "length " << length;
    }
    // A line whose NUL is followed by a symbol the line must not keep.
    Reading r = readProfile("(\0x\n(\n(ACT_MAINAPP, \"A\", 1)\0 junk\n)()()())"s);
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.boxes.empty());
    ASSERT_EQ(r.file->getCommandList().getCount(), 1);
}

TEST(UPCReader, CommentsStandWhereverASymbolIsExpected)
{
    // A '#' right behind a word ends the word and is no comment: "c" is then read as the
    // separator and readString finds the comma.
    Reading r = readProfile("# head\n(#a\n(#b\n(ACT_MAINAPP#c\n,\"A\"#d\n,#e\n1#f\n)#g\n)()()())#h");
    EXPECT_EQ(r.ok, 0);
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes[0], box(5, 1, "readString", "File Format Error: A string is expected here."));
    Reading spaced = readProfile("# head\n(#a\n(#b\n(ACT_MAINAPP #c\n,\"A\"#d\n,#e\n1#f\n)#g\n)()()())#h");
    EXPECT_EQ(spaced.ok, 1);
    EXPECT_TRUE(spaced.boxes.empty());
    ASSERT_EQ(spaced.file->getCommandList().getCount(), 1);
    EXPECT_STREQ(command(*spaced.file, 0).getName(), "A");
}

TEST(UPCReader, NestingIsBounded)
{
    auto popups = [](int depth) {
        std::string items = "()";
        for (int i = 0; i < depth; ++i)
            items = "((POPUP, \"P\", " + items + "))";
        return "(() ((\"M\", " + items + ")) ()())";
    };
    Reading ok = readProfile(popups(64));
    EXPECT_EQ(ok.ok, 1);
    EXPECT_TRUE(ok.boxes.empty());
    EXPECT_NE(ok.file->getMenuFromName("M"), nullptr);
    Reading deep = readProfile(popups(65));
    ASSERT_FALSE(deep.boxes.empty());
    EXPECT_NE(deep.boxes[0].find("Item: AUPCMenuPopupItem::readObject"), std::string::npos);

    auto toolbars = [](int depth) {
        std::string bar = "(\"T\", ACT_USER, SHOW, ())";
        for (int i = 1; i < depth; ++i)
            bar = "(\"T\", ACT_USER, SHOW, (" + bar + "))";
        return "(()()()(" + bar + "))";
    };
    EXPECT_TRUE(readProfile(toolbars(64)).boxes.empty());
    Reading deepBars = readProfile(toolbars(1000));
    ASSERT_FALSE(deepBars.boxes.empty());
    EXPECT_NE(deepBars.boxes[0].find("Item: AUPCToolbar::readObject"), std::string::npos);
}

TEST(UPCReader, ACommandWithBlanksBetweenItsFieldsFails)
{
    // The name's quote is taken as the separator.
    Reading r = readProfile(withCommands("(ACT_MAINAPP \"A\" 1)"));
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_NE(r.boxes[0].find("Item: readString"), std::string::npos);
    EXPECT_EQ(r.file->getCommandList().getCount(), 0);
}

} // namespace
