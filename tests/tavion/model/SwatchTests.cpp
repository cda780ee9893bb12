// Swatch libraries: the stored compound file and its streams, load and merge, failures that leave
// library and file alone, the document's items, sorting, and plain-text colour libraries.
#include "TablesHost.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASwatchTable.h"
#include "ui/AMessageBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The colour names of a table in order.
std::string colourNames(const ASwatchTable& library)
{
    std::string out;
    // A library without this table gives an empty string: the position starts out null and the
    // loop never runs.
    AReferTable* colours = library.getReferTable("AColorItem");
    for (POSITION pos = colours ? colours->GetHeadPosition() : nullptr; pos;) {
        auto* item = static_cast<AReferItem*>(colours->GetNext(pos));
        out += (out.empty() ? "" : " ") + std::string(item->getItemName());
    }
    return out;
}

AColorItem* rgb(const char* name, uint8_t r, uint8_t g, uint8_t b)
{
    auto* item = new ARGBColorItem(AColor(r, g, b));
    item->setItemName(name);
    return item;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

class Swatch : public TablesHost
{
  protected:
    vxtest::TempFolder temp;
    std::string path(const char* name) { return temp.file(name); }
};

TEST_F(Swatch, StoredLibraryIsACompoundFileOfItsStreams)
{
    ASwatchTable library;
    library.newTable();
    library.addItem(rgb("Rose", 250, 10, 10), nullptr);
    library.addItem(rgb("Moss", 10, 120, 10), nullptr);
    const std::string file = path("colours.swt");
    ASSERT_EQ(library.save(AFilePath(file.c_str())), 1);

    // The save has been checked by now, so a machine without olefile misses only the look inside
    // the file.
    if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-olefile is not installed";
    const std::string listing = path("listing.txt");
    // std::system returns only a status, so the listing goes through a file. An entry is a list of
    // path parts joined with a slash, so a name without one is a stream at the root.
    const std::string command =
        "/usr/bin/python3 -c \"import sys, olefile; "
        "print(' '.join('/'.join(e) for e in olefile.OleFileIO(sys.argv[1]).listdir()))\" '" +
        file + "' > '" + listing + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string names = fileBytes(listing);
    while (!names.empty() && names.back() == '\n')
        names.pop_back();
    // olefile lists the root's streams sorted by name.
    EXPECT_EQ(names, "AColorItem Data ClassTable Header ReferTypes");
}

TEST_F(Swatch, LoadAndMergeGiveTheStoredItems)
{
    ASwatchTable library;
    library.newTable();
    library.addItem(rgb("Rose", 250, 10, 10), nullptr);
    library.addItem(rgb("Moss", 10, 120, 10), nullptr);
    const std::string file = path("shades.swt");
    ASSERT_EQ(library.save(AFilePath(file.c_str())), 1);

    ASwatchTable loaded;
    ASSERT_EQ(loaded.load(AFilePath(file.c_str())), 1);
    // Rose was added before Moss, so the expected order is not that of adding; a change to where
    // items are placed shows up here.
    EXPECT_EQ(colourNames(loaded), "Moss Rose");
    EXPECT_EQ(loaded.getTableName(), AString("shades"));
    // Colours without vendor take the folder's name as vendor and the file's as type.
    AString vendor, type, part;
    // The head is Moss, as the name check above showed. Its type keeps the extension, shades.swt,
    // while the table's name is just shades.
    static_cast<AColorItem*>(loaded.getReferTable("AColorItem")->GetHead())->getInfo(vendor, type, part);
    EXPECT_EQ(type, AString("shades.swt"));
    EXPECT_FALSE(vendor.IsEmpty());

    // Merging via copies: an equal colour adds nothing but takes the file's visible flag.
    ASwatchTable other;
    other.newTable();
    // The pointer is kept for the last check, which reads this object after the merge and so
    // relies on the merge leaving it in place.
    AColorItem* moss = rgb("Moss", 10, 120, 10);
    other.getReferTable("AColorItem")->addItem(moss, 1, nullptr);
    other.getReferTable("AColorItem")->addItem(rgb("Sky", 10, 10, 250), 1, nullptr);
    ASSERT_EQ(other.merge(AFilePath(file.c_str()), 1), 1);
    // The library has Moss and Sky, the file Moss and Rose: three names come out rather than four,
    // with the one new colour at the end.
    EXPECT_EQ(colourNames(other), "Moss Sky Rose");
    EXPECT_EQ(moss->isVisible(), 1);
}

TEST_F(Swatch, FailuresLeaveLibraryAndFileAsTheyWere)
{
    ASwatchTable library;
    library.newTable();
    library.addItem(rgb("Rose", 250, 10, 10), nullptr);
    const std::string good = path("good.swt");
    ASSERT_EQ(library.save(AFilePath(good.c_str())), 1);
    const std::string goodBytes = fileBytes(good);

    struct Case {
        const char* name;
        // Null means the file is never written, so the load meets a path that does not exist.
        const char* content;
    };
    const Case cases[] = {{"garbage.swt", "not a compound file"}, {"missing.swt", nullptr}};
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        if (c.content)
            std::ofstream(file, std::ios::binary) << c.content;
        // A new agent for each case keeps the count of one prompt below to this load. Declared
        // before the scope, it also outlives it.
        AScriptedAgent agent;
        AUserAgentScope scope(agent);
        EXPECT_EQ(library.load(AFilePath(file.c_str())), 0) << c.name;
        EXPECT_EQ(colourNames(library), "Rose") << c.name;
        // Asserted because the next two lines index the first prompt.
        ASSERT_EQ(agent.prompts().size(), 1u) << c.name;
        EXPECT_EQ(agent.prompts()[0].style & MB_ICONSTOP, MB_ICONSTOP);
        EXPECT_NE(agent.prompts()[0].text.find("Failed to load the swatch library"), std::string::npos);
        EXPECT_EQ(library.loadLibrary(AFilePath(file.c_str())), 0) << c.name;
        EXPECT_EQ(colourNames(library), "Rose") << c.name;
    }
    // Saving into a folder that does not exist fails and leaves the good file alone.
    EXPECT_EQ(library.save(AFilePath((temp.str() + "/no/such/folder.swt").c_str())), 0);
    EXPECT_EQ(fileBytes(good), goodBytes);
}

TEST_F(Swatch, TextLibraryWithPrefixLevels)
{
    struct Case {
        const char* name;
        std::string text;
        int result;
        const char* colours; // name:type per colour (names trimmed)
    };
    // In the first case %a and %b set two levels, so Red gets Alpha, Beta; the second %b replaces
    // Beta alone and Green gets Alpha, Gamma. In the combined case each line names its own class,
    // and lines of other or unknown classes are passed over without failing the load.
    const Case cases[] = {
        {"prefix levels", "#ARGBColorItem\n%aAlpha\n%bBeta\n255, 0, 0, Red\n%bGamma\n0, 255, 0, Green\n", 1,
         "Red:Alpha, Beta Green:Alpha, Gamma"},
        {"combined", "#ACombined\nARGBColorItem, 1, 2, 3, Dark\nAGroup, 1, 2, 3, Nope\nNoSuchClass, 4\n", 1,
         "Dark:"},
        {"all lines empty", "\n\n\n", 0, "Old:"},
        {"a header of no colour class", "#AGroup\n1, 2, 3, X\n", 0, "Old:"},
        {"a long line read whole", std::string("#ARGBColorItem\n9, 9, 9, ") + std::string(40000, 'L') + "\n",
         1, "L40000:"},
    };
    for (const Case& c : cases) {
        ASwatchTable library;
        library.newTable();
        // A marker for what the load does to colours already there: it is gone after a result of
        // 1, since the load replaces them, and still there after a result of 0.
        library.addItem(rgb("Old", 1, 1, 1), nullptr);
        const std::string file = path("library.txt");
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the load opens the file; each case overwrites the last.
        std::ofstream(file, std::ios::binary) << c.text;
        EXPECT_EQ(library.loadLibrary(AFilePath(file.c_str())), c.result) << c.name;
        std::string got;
        AReferTable* colours = library.getReferTable("AColorItem");
        for (POSITION pos = colours->GetHeadPosition(); pos;) {
            auto* item = static_cast<AColorItem*>(colours->GetNext(pos));
            AString vendor, type, part;
            item->getInfo(vendor, type, part);
            std::string name = item->getItemName();
            // The space after the last comma can stay in the name, as in " Red". A name of spaces
            // alone gives npos, which erases all of it.
            name.erase(0, name.find_first_not_of(' '));
            // The 40000 letters become L40000, so a line cut short on reading would show a smaller
            // number.
            if (name.size() > 100)
                name = name.substr(0, 1) + std::to_string(name.size());
            got += (got.empty() ? "" : " ") + name + ":" + type.c_str();
        }
        EXPECT_EQ(got, c.colours) << c.name;
    }
    // More than 20 prefix levels: rejected, the library stays.
    std::string deep = "#ARGBColorItem\n";
    // From a to v there are 22 letters, hence 22 levels, two over the bound.
    for (char m = 'a'; m <= 'v'; ++m)
        deep += std::string("%") + m + "Level\n";
    deep += "1, 2, 3, Deep\n";
    ASwatchTable library;
    library.newTable();
    library.addItem(rgb("Old", 1, 1, 1), nullptr);
    std::ofstream(path("deep.txt"), std::ios::binary) << deep;
    EXPECT_EQ(library.loadLibrary(AFilePath(path("deep.txt").c_str())), 0);
    EXPECT_EQ(colourNames(library), "Old");
}
