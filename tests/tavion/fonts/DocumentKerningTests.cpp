// A document's own kern pairs are stored with it and read back, also for a font that is not
// installed; a damaged count of tables is refused.
#include "TestFonts.h"

#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/AOSDocument.h"

#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <algorithm>

using vxtest::TestFont;

namespace
{
class DocumentKerning : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        // A fatal failure in SetUp keeps the test body from running, so the manager can be used
        // below without another check.
        ASSERT_NE(app->getFontMgr(), nullptr);
        arial = new TestFont("Arial Test", "Regular");
        ASSERT_EQ(app->getFontMgr()->AppendFont(arial), 1);
    }
    void TearDown() override
    {
        closeDocument();
        stopApp();
    }
    TestFont* arial = nullptr;
    vxtest::TempFolder temp{"dockern"};
};
} // namespace

TEST_F(DocumentKerning, TablesAreStoredAndReadBackAlsoForAFontThatIsGone)
{
    doc->SetCustomKerning(arial, 'A', 'V', -0.125);
    doc->SetCustomKerning(arial, 'T', 'o', 0.05);
    auto* gone = new TestFont("Gone Font", "Bold");
    ASSERT_EQ(app->getFontMgr()->AppendFont(gone), 1);
    doc->SetCustomKerning(gone, 'W', 'a', -0.07);
    const std::string path = temp.file("kern.vx");
    ASSERT_TRUE(doc->OnSaveDocument(path.c_str())) << doc->getLastError().str();

    // "Gone Font" is no longer installed when the document comes back.
    app->getFontMgr()->UnloadFonts();
    // A new object with the same names stands in for the first font. The lookups below succeed
    // with it, so pairs are found by what identifies the font and not by its old pointer.
    arial = new TestFont("Arial Test", "Regular");
    ASSERT_EQ(app->getFontMgr()->AppendFont(arial), 1);
    const std::string again = temp.file("again.vx");
    {
        AOSDocument back;
        ASSERT_TRUE(back.OnOpenDocument(path.c_str())) << back.getLastError().str();
        double amount = 0;
        ASSERT_EQ(back.GetCustomKerning(arial, 'A', 'V', &amount), 1);
        EXPECT_DOUBLE_EQ(amount, -0.125);
        ASSERT_EQ(back.GetCustomKerning(arial, 'T', 'o', &amount), 1);
        // Unlike -0.125, 0.05 has no exact binary form. The comparison allows only a few units in
        // the last place, so a trip through single precision would fail here.
        EXPECT_DOUBLE_EQ(amount, 0.05);
        // One table holds both Arial pairs, the other belongs to the font that is absent at this
        // point.
        ASSERT_EQ(back.getCustomKerningTables().size(), 2u);
        // Saved while "Gone Font" is still absent, so the second file can only contain its pairs
        // if the load kept them.
        ASSERT_TRUE(back.OnSaveDocument(again.c_str())) << back.getLastError().str();
    }
    // Installed again: its pairs were kept through the load and save without it.
    gone = new TestFont("Gone Font", "Bold");
    ASSERT_EQ(app->getFontMgr()->AppendFont(gone), 1);
    AOSDocument last;
    ASSERT_TRUE(last.OnOpenDocument(again.c_str())) << last.getLastError().str();
    double amount = 0;
    ASSERT_EQ(last.GetCustomKerning(gone, 'W', 'a', &amount), 1);
    EXPECT_DOUBLE_EQ(amount, -0.07);
}

TEST_F(DocumentKerning, ACountOfTablesBeyondTheDataIsRefused)
{
    doc->SetCustomKerning(arial, 'A', 'V', -0.125);
    AMemFile file;
    {
        AArchive ar(&file, AArchive::store);
        ASSERT_EQ(doc->vextoSerialize(ar), 1);
        // Buffered bytes must reach the memory file before its contents are detached below.
        ar.Flush();
    }
    std::vector<uint8_t> bytes = file.Detach();
    // The kerning field: tag 23, its length, the count 1.
    const uint8_t count1[] = {1, 0, 0, 0};
    // The end iterator stands for "not found", and the assertion after the loop stops the test
    // before anything is patched.
    auto at = bytes.end();
    // A match needs 9 bytes: the tag at offset 0, the length at 1 to 4 and the count at 5 to 8.
    // The loop runs on after a hit, so the last match is the one used.
    for (auto it = bytes.begin(); it + 9 <= bytes.end(); ++it)
        if (it[0] == 23 && std::equal(count1, count1 + 4, it + 5))
            at = it;
    ASSERT_NE(at, bytes.end());
    // The largest 32-bit value, one that wraps to 0 when multiplied by 4 in 32 bits, and a modest
    // one that overflows nothing and has to be refused for exceeding the data.
    for (const uint32_t count : {0xFFFFFFFFu, 0x40000000u, 5000u}) {
        // Each round patches a fresh copy, so only the count differs from the valid bytes.
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(&damaged[size_t(at - bytes.begin()) + 5], &count, 4);
        AOSDocument back;
        AMemFile in(damaged.data(), damaged.size());
        AArchive ar(&in, AArchive::load);
        EXPECT_THROW(back.vextoSerialize(ar), AException) << count;
    }
}
