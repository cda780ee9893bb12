/*
 * Checks how kerning tables are written to bytes and read back, both in memory and through the
 * font manager's own file on disk. One group of tests builds the expected bytes by hand, so reader
 * and writer are each held to the layout and not merely to each other. The other tests let the
 * writer produce the bytes and check sizes, amounts and names after a round trip. The fixture's
 * manager must hold the fonts before a read, because the names in the file are matched against
 * them.
 */
#include "TestFonts.h"

#include "tavion/app/AFontMgr.h"
#include "tavion/app/AKerningFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vxtest::TestFont;

namespace
{
// Builds a kerning file by hand from its tables: families of styles of pairs, laid out as the
// writer lays them out (header, directory, per family its style blocks, per style its resource
// table and data), chained every ten families and every five styles.
struct Pair {
    uint16_t first, second;
    // Thousandths, signed: -48 here is read back as a kerning of -0.048.
    int16_t amount;
};
struct Style {
    std::string name;
    std::vector<Pair> pairs;
};
struct Family {
    std::string name;
    std::vector<Style> styles;
};

// A growing byte buffer addressed by offset. Positions are kept as offsets because every add may
// move the storage, which would leave a pointer or reference into it dangling.
struct Bytes {
    std::vector<uint8_t> b;
    // Appends n zero bytes and returns the offset where they start. The zeros matter: they end the
    // names, end the chains and fill the fields that nobody sets.
    size_t add(size_t n)
    {
        b.resize(b.size() + n, 0);
        return b.size() - n;
    }
    // Low byte first whatever the host's byte order, so 0x0102 is stored as 02 01.
    void u16(size_t at, uint16_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    void u32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    // Copies no terminator and checks no length. The name must be shorter than its field so that a
    // zero from add is left to end it.
    void str(size_t at, const std::string& s) { std::memcpy(&b[at], s.data(), s.size()); }
};

std::vector<uint8_t> buildFile(const std::vector<Family>& families)
{
    Bytes f;
    f.add(128);
    // The header holds the position of the first directory block at byte 60; its other bytes stay
    // zero.
    f.u32(60, 128);
    for (size_t d = 0; d < families.size(); d += 10) {
        // 446 bytes are a 2-byte count, ten entries of 44 bytes and, at 442, the 4-byte position
        // of the next block.
        const size_t dir = f.add(446);
        const size_t n = std::min<size_t>(10, families.size() - d);
        f.u16(dir, uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
            const Family& family = families[d + i];
            f.str(dir + 2 + 44 * i, family.name);
            // Taken before anything is added for this family, so the current size is where its
            // first style block will start.
            f.u32(dir + 2 + 44 * i + 32, uint32_t(f.b.size()));
            for (size_t s0 = 0; s0 < family.styles.size(); s0 += 5) {
                // 206 bytes are a 2-byte count, five entries of 40 bytes and, at 202, the position
                // of the next style block.
                const size_t block = f.add(206);
                const size_t m = std::min<size_t>(5, family.styles.size() - s0);
                f.u16(block, uint16_t(m));
                for (size_t j = 0; j < m; ++j) {
                    const Style& style = family.styles[s0 + j];
                    f.str(block + 2 + 40 * j, style.name);
                    const size_t table = f.add(86);
                    f.u32(block + 2 + 40 * j + 32, uint32_t(table));
                    f.u16(table, 1);
                    f.str(table + 2, "Kern");
                    f.u32(table + 10, uint32_t(table + 86));
                    // The size includes the 2-byte pair count: two pairs give 2 + 6 * 2 = 14.
                    f.u32(table + 14, uint32_t(2 + 6 * style.pairs.size()));
                    const size_t data = f.add(2 + 6 * style.pairs.size());
                    f.u16(data, uint16_t(style.pairs.size()));
                    for (size_t k = 0; k < style.pairs.size(); ++k) {
                        f.u16(data + 2 + 6 * k, style.pairs[k].first);
                        f.u16(data + 4 + 6 * k, style.pairs[k].second);
                        // The cast keeps the two's complement bits, so -45 is stored as 0xFFD3.
                        f.u16(data + 6 + 6 * k, uint16_t(style.pairs[k].amount));
                    }
                }
                // Linked only after this block's tables and data are added, since the next block
                // starts behind them. The last block keeps a zero link, which ends the chain. Six
                // styles make blocks of five and one.
                if (s0 + 5 < family.styles.size())
                    f.u32(block + 202, uint32_t(f.b.size()));
            }
        }
        // Same order as for the style blocks: the next directory block follows everything that
        // belongs to this one's families.
        if (d + 10 < families.size())
            f.u32(dir + 442, uint32_t(f.b.size()));
    }
    return f.b;
}

// Eleven families (F00..F10); F03 has six styles.
std::vector<Family> elevenFamilies()
{
    std::vector<Family> families;
    for (int i = 0; i < 11; ++i) {
        Family family{"F" + std::string(i < 10 ? "0" : "") + std::to_string(i), {}};
        // Six styles are one more than a style block holds, just as eleven families are one more
        // than a directory block holds, so both kinds of chain are exercised.
        const int styles = i == 3 ? 6 : 1;
        for (int s = 0; s < styles; ++s)
            family.styles.push_back(
                Style{"S" + std::to_string(s),
                      {{'A', uint16_t('V' + s), int16_t(-45 - i)}, {'T', 'o', int16_t(30 + s)}}});
        families.push_back(family);
    }
    return families;
}

class KerningFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const Family& family : elevenFamilies())
            for (const Style& style : family.styles) {
                auto* font = new TestFont(family.name.c_str(), style.name.c_str());
                ASSERT_EQ(mgr.AppendFont(font), 1);
            }
    }
    // Declared before the tables so that it is destroyed after them; the tables refer to fonts
    // obtained from this manager.
    AFontMgr mgr;
    AKerningFile::Tables tables;
};
} // namespace

TEST_F(KerningFile, AHandBuiltFileReadsBackAndIsWrittenByteForByte)
{
    const std::vector<uint8_t> file = buildFile(elevenFamilies());
    ASSERT_EQ(AKerningFile::readKerning(file, mgr, tables), 1);
    ASSERT_EQ(tables.size(), 16u); // ten single-style families and one of six
    AFont* f03s5 = mgr.GetFont(AString("F03"), AString("S5"), 1);
    ASSERT_NE(f03s5, nullptr);
    const AFontKerning* table = nullptr;
    for (const auto& t : tables)
        if (t->getFont() == f03s5)
            table = t.get();
    ASSERT_NE(table, nullptr);
    // F03 with S5 is i = 3, s = 5: the amounts are -45 - 3 = -48 and 30 + 5 = 35 thousandths.
    EXPECT_DOUBLE_EQ(table->GetKerning('A', 'V' + 5), -0.048);
    EXPECT_DOUBLE_EQ(table->GetKerning('T', 'o'), 0.035);
    EXPECT_EQ(AKerningFile::writeKerning(tables), file);
}

TEST_F(KerningFile, AFileWithoutPairsReadsBackWhole)
{
    // No table, and a table whose pairs are all the font's own: the file is the header and one
    // empty directory block, and it reads back whole.
    AFont* font = mgr.GetFont(AString("F00"), AString("S0"), 1);
    ASSERT_NE(font, nullptr);
    for (const bool withTable : {false, true}) {
        SCOPED_TRACE(withTable);
        AKerningFile::Tables none;
        if (withTable)
            none.push_back(std::make_unique<AFontKerning>(font, 1));
        const std::vector<uint8_t> file = AKerningFile::writeKerning(none);
        EXPECT_EQ(file.size(), 128u + 446u);
        AKerningFile::Tables back;
        EXPECT_EQ(AKerningFile::readKerning(file, mgr, back), 1);
        EXPECT_TRUE(back.empty());
    }
}

TEST_F(KerningFile, AmountsAreThousandthsTruncatedAndClamped)
{
    AFont* font = mgr.GetFont(AString("F00"), AString("S0"), 1);
    tables.push_back(std::make_unique<AFontKerning>(font, 1));
    tables.back()->SetKerning('A', 'V', -0.0456);
    // 40.0 would be 40000 thousandths, above the 16-bit maximum of 32767.
    tables.back()->SetKerning('W', 'a', 40.0); // beyond 16-bit thousandths
    tables.back()->SetKerning('W', 'e', -40.0);
    const std::vector<uint8_t> file = AKerningFile::writeKerning(tables);
    AKerningFile::Tables back;
    ASSERT_EQ(AKerningFile::readKerning(file, mgr, back), 1);
    ASSERT_EQ(back.size(), 1u);
    // -45.6 thousandths loses its fraction towards zero; rounding would have given -0.046.
    EXPECT_DOUBLE_EQ(back[0]->GetKerning('A', 'V'), -0.045);
    EXPECT_DOUBLE_EQ(back[0]->GetKerning('W', 'a'), 32.767);
    EXPECT_DOUBLE_EQ(back[0]->GetKerning('W', 'e'), -32.768);
}

TEST_F(KerningFile, UserPairsWinOverTheFontsAndTheFileDoesNotGrow)
{
    auto* font = new TestFont("Own", "Regular");
    font->own[{'A', 'V'}] = -0.08;
    font->own[{'T', 'o'}] = -0.05;
    ASSERT_EQ(mgr.AppendFont(font), 1);
    tables.push_back(std::make_unique<AFontKerning>(font, 1));
    tables.back()->SetKerning('A', 'V', -0.12); // the user's amount for a pair the font has
    tables.back()->SetKerning('L', 'T', -0.1);  // and one it does not have
    std::vector<uint8_t> file = AKerningFile::writeKerning(tables);
    // Each cycle writes what the last one read. If the font's own pairs leaked into the file, a
    // later cycle would differ from the first.
    for (int cycle = 0; cycle < 3; ++cycle) {
        AKerningFile::Tables loaded;
        ASSERT_EQ(AKerningFile::readKerning(file, mgr, loaded), 1);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_DOUBLE_EQ(loaded[0]->GetKerning('A', 'V'), -0.12);
        EXPECT_DOUBLE_EQ(loaded[0]->GetKerning('L', 'T'), -0.1);
        EXPECT_DOUBLE_EQ(loaded[0]->GetKerning('T', 'o'), -0.05);
        EXPECT_EQ(loaded[0]->GetCount(), 3); // the font's two pairs, one added
        const std::vector<uint8_t> again = AKerningFile::writeKerning(loaded);
        EXPECT_EQ(again, file) << "cycle " << cycle;
        file = again;
    }
    // Only the two pairs that differ from the font's are stored.
    EXPECT_EQ(file.size(), 128u + 446 + 206 + 86 + 2 + 2 * 6);
}

TEST_F(KerningFile, AFontThatIsNotInstalledKeepsItsTablesAndTheRestIsRead)
{
    std::vector<Family> families = elevenFamilies();
    // Placed third, among installed families, so the test shows both that reading goes on after it
    // and that its place in the order survives writing.
    families.insert(families.begin() + 2, Family{"Gone Family", {Style{"Regular", {{'A', 'V', -70}}}}});
    const std::vector<uint8_t> file = buildFile(families);
    ASSERT_EQ(AKerningFile::readKerning(file, mgr, tables), 1);
    EXPECT_EQ(tables.size(), 17u); // every later family is read too
    const AFontKerning* gone = nullptr;
    for (const auto& t : tables)
        if (!t->getFont())
            gone = t.get();
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->getFamilyName(), "Gone Family");
    EXPECT_DOUBLE_EQ(gone->GetKerning('A', 'V'), -0.07);
    // Written back where it was.
    EXPECT_EQ(AKerningFile::writeKerning(tables), file);
}

TEST_F(KerningFile, LongNamesAreCutAndFoundAgainByTheirBeginning)
{
    const std::string longFamily = "A Family Name Much Longer Than Thirty-One Bytes";
    auto* font = new TestFont(longFamily.c_str(), "Regular");
    ASSERT_EQ(mgr.AppendFont(font), 1);
    tables.push_back(std::make_unique<AFontKerning>(font, 1));
    tables.back()->SetKerning('A', 'V', -0.1);
    const std::vector<uint8_t> file = AKerningFile::writeKerning(tables);
    // The first family name starts right after the directory's 2-byte count. Building the string
    // from a plain pointer stops at the first zero, so this also checks that byte 32 of the field
    // is the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[128 + 2])), longFamily.substr(0, 31));
    AKerningFile::Tables back;
    ASSERT_EQ(AKerningFile::readKerning(file, mgr, back), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->getFont(), font);
}

TEST_F(KerningFile, DamagedFilesReadWithoutACrashAndKeepWhatCameBefore)
{
    const std::vector<uint8_t> good = buildFile(elevenFamilies());
    // Position of the second directory block, taken from the first block's link. That block holds
    // only F10.
    const size_t dir2 = [&] {
        uint32_t v;
        std::memcpy(&v, &good[128 + 442], 4);
        return size_t(v);
    }();
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
        // Tables still delivered although the read returns 0. The first directory block yields 15
        // (nine single styles and F03's six), the second one more. Damage in F00, the first
        // family, leaves none.
        size_t tablesKept;
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    const std::vector<Damage> cases = {
        {"directory chain loops to its first block", [&](auto& b) { put32(b, dir2 + 442, 128); }, 16},
        {"directory chain points at itself", [&](auto& b) { put32(b, 128 + 442, 128); }, 15},
        {"directory count 11", [&](auto& b) { put16(b, 128, 11); }, 0},
        {"directory count negative", [&](auto& b) { put16(b, 128, 0x8000); }, 0},
        {"style count 6", [&](auto& b) { put16(b, 128 + 446, 6); }, 0},
        {"resource count 6", [&](auto& b) { put16(b, 128 + 446 + 206, 6); }, 0},
        {"pair count beyond the data size", [&](auto& b) { put16(b, 128 + 446 + 206 + 86, 30000); }, 0},
        {"data size beyond the file", [&](auto& b) { put32(b, 128 + 446 + 206 + 14, 0xFFFFFFF0u); }, 0},
        {"data position beyond the file", [&](auto& b) { put32(b, 128 + 446 + 206 + 10, 0x7FFFFFFFu); }, 0},
        {"short file", [&](auto& b) { b.resize(dir2 + 100); }, 15},
        {"header only", [&](auto& b) { b.resize(128); }, 0},
        {"less than a header", [&](auto& b) { b.resize(100); }, 0},
        {"first block before the header's end", [&](auto& b) { put32(b, 60, 100); }, 0},
        {"reserved field set", [&](auto& b) { put32(b, 56, 1); }, 0},
        {"style chain loops",
         [&](auto& b) {
             // F03's first style block chains back to itself.
             uint32_t f03;
             // Directory entry 3 belongs to F03, and its position field lies 32 bytes in, after
             // the name.
             std::memcpy(&f03, &b[128 + 2 + 44 * 3 + 32], 4);
             // F00 to F02 give three tables and F03's first block five; the repeated block then
             // ends the whole read, so the families after F03 are missing too.
             put32(b, f03 + 202, f03);
         },
         3 + 5},
    };
    for (const Damage& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes);
        AKerningFile::Tables read;
        EXPECT_EQ(AKerningFile::readKerning(bytes, mgr, read), 0) << c.what;
        EXPECT_EQ(read.size(), c.tablesKept) << c.what;
    }
}

TEST(KerningFileDisk, TheManagerWritesToTheUserFolderAndReadsItBack)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/vxkernXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("VX_USER_DIR", folder, 1);
    auto make = [](AFontMgr& mgr) {
        auto* font = new TestFont("Arial", "Regular");
        font->own[{'A', 'V'}] = -0.08;
        mgr.AppendFont(font);
        return font;
    };
    {
        AFontMgr mgr;
        AFont* font = make(mgr);
        mgr.SetCustomKerning(font, 'A', 'V', -0.25);
        EXPECT_EQ(mgr.writeKerning(), 1);
    }
    {
        // A fresh manager, so -0.25 can only come from the file; the font's own amount for the
        // pair is -0.08.
        AFontMgr mgr;
        AFont* font = make(mgr);
        mgr.readKerning();
        double amount = 0;
        EXPECT_EQ(mgr.GetCustomKerning(font, 'A', 'V', &amount), 1);
        EXPECT_DOUBLE_EQ(amount, -0.25);
    }
    std::string file = std::string(folder) + "/kerning.wkn";
    // The file has to go first, as rmdir removes only an empty folder.
    std::remove(file.c_str());
    rmdir(folder);
    unsetenv("VX_USER_DIR");
}

TEST_F(KerningFile, AtMost32767PairsAFontAreStoredAndTheCountStaysPositive)
{
    AFont* font = mgr.GetFont(AString("F00"), AString("S0"), 1);
    tables.push_back(std::make_unique<AFontKerning>(font, 1));
    // i / 200 and i % 200 both run from 0 to 199, so all 40000 pairs are distinct and none
    // replaces another. The count is a signed 16-bit field, which is why storage stops at 32767.
    for (uint32_t i = 0; i < 40000; ++i)
        tables.back()->AddKerning(uint16_t(0x100 + i / 200), uint16_t(i % 200), -0.01);
    const std::vector<uint8_t> file = AKerningFile::writeKerning(tables);
    EXPECT_EQ(file.size(), 128u + 446 + 206 + 86 + 2 + 32767u * 6);
    AKerningFile::Tables back;
    ASSERT_EQ(AKerningFile::readKerning(file, mgr, back), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->GetCount(), 32767);
}
