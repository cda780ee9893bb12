// The preview file's directory: pages read with their boxes; counts below 1 or beyond the file,
// entries outside the file or before a 54-byte bitmap, and links are refused. The tile progress
// text shows 100 as 100.

#include "quellix/engine/APreviewFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Builds preview files from bitmaps, 48-byte directory entries and a closing 32-bit count, and
// checks which ones the directory reader accepts. bitmap(), entry() and count() make pieces that
// the tests join in that order, and read() passes the result to the parser. One test also goes
// through a file on disk and a link to it. The last one covers the tile progress text, which is
// separate from the directory.
std::string bitmap(std::size_t bytes)
{
    std::string b(bytes, '\0');
    b[0] = 'B';
    b[1] = 'M';
    return b;
}

std::string entry(int32_t offset, int32_t size, double right = 8.5, double top = 11.0, int32_t repeat = 1)
{
    // Fields are placed by byte position: offset at 0, size at 4, right at 24, top at 32 and
    // repeat at 44. Bytes 8 to 23 and 40 to 43 stay zero.
    std::string e(48, '\0');
    std::memcpy(e.data(), &offset, 4);
    std::memcpy(e.data() + 4, &size, 4);
    std::memcpy(e.data() + 24, &right, 8);
    std::memcpy(e.data() + 32, &top, 8);
    std::memcpy(e.data() + 44, &repeat, 4);
    return e;
}

std::string count(int32_t n)
{
    return std::string(reinterpret_cast<const char*>(&n), 4);
}

bool read(const std::string& file, std::vector<APreviewEntry>& entries)
{
    std::string error;
    const bool ok = vxReadPreviewDirectory(reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                                           file.size(), entries, error);
    // A refusal must come with a message and a success must leave it empty, so every call of this
    // helper checks that rule too.
    EXPECT_EQ(ok, error.empty()) << error;
    return ok;
}

} // namespace

TEST(PreviewFile, PagesAndBoxesAreRead)
{
    // The second bitmap starts at 100, right where the first one ends, and that is the offset in
    // its entry.
    const std::string file =
        bitmap(100) + bitmap(60) + entry(0, 100) + entry(100, 60, 2.0, 3.0, 4) + count(2);
    std::vector<APreviewEntry> entries;
    ASSERT_TRUE(read(file, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].offset, 100);
    EXPECT_EQ(entries[1].size, 60);
    EXPECT_DOUBLE_EQ(entries[1].right, 2.0);
    EXPECT_DOUBLE_EQ(entries[1].top, 3.0);
    EXPECT_EQ(entries[1].repeat, 4);

    vxtest::TempFolder folder;
    std::ofstream(folder.file("p.bmp"), std::ios::binary) << file;
    std::string error;
    ASSERT_TRUE(vxReadPreviewFile(folder.file("p.bmp"), entries, error)) << error;
    // The vector already held two entries from the first read, so 2 shows that the file's entries
    // replace the old ones and are not appended.
    EXPECT_EQ(entries.size(), 2u);
    std::filesystem::create_symlink(folder.file("p.bmp"), folder.file("link.bmp"));
    EXPECT_FALSE(vxReadPreviewFile(folder.file("link.bmp"), entries, error));
}

TEST(PreviewFile, UntrustedCountsAndEntriesAreRefused)
{
    std::vector<APreviewEntry> entries;
    const std::string page = bitmap(100);
    EXPECT_FALSE(read(page + entry(0, 100) + count(0), entries));          // no page
    EXPECT_FALSE(read(page + entry(0, 100) + count(-3), entries));         // negative
    EXPECT_FALSE(read(page + entry(0, 100) + count(3), entries));          // more entries than the file holds
    EXPECT_FALSE(read(page + entry(0, 100) + count(0x7FFFFFFF), entries)); // huge
    // The directory starts at byte 100, so a size of 101 is one byte too long.
    EXPECT_FALSE(read(page + entry(0, 101) + count(1), entries));          // runs into the directory
    EXPECT_FALSE(read(page + entry(60, 54) + count(1), entries));          // ends past the bitmaps
    EXPECT_FALSE(read(page + entry(-1, 60) + count(1), entries));          // before the file
    EXPECT_FALSE(read(page + entry(0, 53) + count(1), entries));           // too small for a bitmap
    // The sum overflows a signed 32-bit integer; wrapped, it would be -32 and seem to end before
    // the directory.
    EXPECT_FALSE(read(page + entry(0x7FFFFFF0, 0x7FFFFFF0) + count(1), entries));
    EXPECT_FALSE(read(std::string("abc"), entries));
    EXPECT_TRUE(entries.empty());
    // Both limits are met exactly: 54 bytes is the smallest bitmap, and 46 + 54 = 100 ends where
    // the directory begins.
    EXPECT_TRUE(read(page + entry(46, 54) + count(1), entries));
}

TEST(PreviewFile, ProgressTextShowsOneHundred)
{
    EXPECT_EQ(vxTilePercentText(100, true, 1, 1), "100%");
    EXPECT_EQ(vxTilePercentText(42, true, 1, 1), "42%");
    EXPECT_EQ(vxTilePercentText(100, false, 2, 3), "2:3 100%");
    // Values are held between 0 and 100, so 250 shows as 100 and -5 as 0. With the flag true the
    // two numbers are left out of the text.
    EXPECT_EQ(vxTilePercentText(250, true, 1, 1), "100%");
    EXPECT_EQ(vxTilePercentText(-5, false, 1, 2), "1:2 0%");
}
