/*
 * Builds small preview files in memory, writes them where a job looks for its preview, and checks
 * the bitmap and the global memory block that come back for a page. Single pages are joined with a
 * directory and a page count at the end, so a test can damage one field at a computed offset. Cut
 * jobs are read through that directory; a print job is switched between directory and single-page
 * reading by its file kind. The engine is started before setups and jobs are added. A returned
 * block is freed by the test with GlobalFree, while the bitmap is held by a unique_ptr.
 */
#include "JobTestKit.h"

#include "gdi/CBitmap.h"
#include "quellix/engine/ACutJob.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/Quellix.h"
#include "win/WinGlobal.h"

#include <cstring>
#include <memory>

using namespace jobtest;

namespace
{

// Writes the value in place, lowest byte first: 1000 (0x3E8) becomes E8 03 00 00. The string must
// already reach to at + 3, since nothing is grown here.
void put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One bitmap file of one colour (blue, green, red), `bits` 24 or 32, rows bottom-up unless
// `topDown`.
std::string bitmapFile(int width, int height, uint8_t b, uint8_t g, uint8_t r, int bits = 24,
                       bool topDown = false)
{
    // Rows are padded to a multiple of four bytes. Width 3 at 24 bits is 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes for 9 bytes of colour.
    const size_t rowBytes = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    // Zero filling sets the fields not written below, among them the compression at offset 30, and
    // also the row padding.
    std::string file(14 + 40 + rowBytes * height, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, static_cast<uint32_t>(file.size()));
    // The pixels start right after the two headers, 14 + 40 = 54.
    put32(file, 10, 54);
    put32(file, 14, 40);
    put32(file, 18, static_cast<uint32_t>(width));
    // A negative height marks rows stored from the top down; the cast keeps its two's complement
    // bits.
    put32(file, 22, static_cast<uint32_t>(topDown ? -height : height));
    file[26] = 1;
    file[28] = static_cast<char>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At 32 bits the fourth byte of a pixel stays zero. Row order does not matter for the
            // contents, as the whole page has one colour.
            const size_t at = 54 + y * rowBytes + static_cast<size_t>(x) * (bits / 8);
            file[at] = static_cast<char>(b);
            file[at + 1] = static_cast<char>(g);
            file[at + 2] = static_cast<char>(r);
        }
    return file;
}

// Pages one after another, a 48-byte entry per page, the page count.
std::string previewFile(const std::vector<std::string>& pages)
{
    std::string file;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const std::string& page : pages) {
        // The offset is taken before the page is appended, so it points at the page's first byte.
        // Pages of 70 and 66 bytes get the offsets 0 and 70.
        entries.emplace_back(static_cast<uint32_t>(file.size()), static_cast<uint32_t>(page.size()));
        file += page;
    }
    for (const auto& [offset, size] : entries) {
        // Only the first eight bytes of an entry are filled, offset then size; the other 40 stay
        // zero.
        std::string entry(48, '\0');
        put32(entry, 0, offset);
        put32(entry, 4, size);
        file += entry;
    }
    std::string count(4, '\0');
    // The count is the last four bytes, so the directory begins at file size - 4 - 48 * count.
    put32(count, 0, static_cast<uint32_t>(pages.size()));
    return file + count;
}

class PageBitmapTest : public EngineFixture
{
  protected:
    // Gives null when the setup cannot be added or the job made for the file is of another class,
    // so callers assert on the result before using it.
    ACutJob* cutJob()
    {
        ASetup* setup = addSetup("Cutter", 1, "FILE:", true, 0);
        if (!setup)
            return nullptr;
        const fs::path path = folderOf("Cutter") / "p.plt";
        write(path, "PLOT data");
        return dynamic_cast<ACutJob*>(gCoreJobDB->AddaJob(win(path).c_str(), "Cutter", nullptr, 1, 0));
    }
    // The preview path is the job's ID file name with ".bmp" added. The folder is created here
    // because the tests write the preview themselves.
    fs::path previewOf(AJob* job)
    {
        AString id;
        EXPECT_TRUE(job->GetJobIDFile(&id));
        const fs::path path = vxHostPath((id + ".bmp").c_str());
        fs::create_directories(path.parent_path());
        return path;
    }
};

TEST_F(PageBitmapTest, EachPageOfAThreePagePreviewIsReadFromItsDirectoryEntry)
{
    start();
    ACutJob* job = cutJob();
    ASSERT_NE(job, nullptr);
    // The last page differs in depth and row order from the other two, so those must be taken from
    // the page's own header.
    const std::string page2 = bitmapFile(4, 3, 0xFF, 0, 0, 32, true);
    write(previewOf(job), previewFile({bitmapFile(2, 2, 0, 0, 0xFF), bitmapFile(3, 1, 0, 0xFF, 0), page2}));
    // bitmapFile takes blue first while RGB takes red first: its arguments 0, 0, 0xFF make the red
    // page expected here.
    const struct {
        int width;
        int height;
        COLORREF colour;
    } expected[] = {{2, 2, RGB(0xFF, 0, 0)}, {3, 1, RGB(0, 0xFF, 0)}, {4, 3, RGB(0, 0, 0xFF)}};
    // Reading from the last page back shows that a page can be had without reading the ones before
    // it.
    for (int page = 2; page >= 0; --page) {
        SCOPED_TRACE(page);
        HGLOBAL bits = nullptr;
        std::unique_ptr<CBitmap> bitmap(job->GetPageBitmap(page, &bits));
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(bitmap->GetWidth(), expected[page].width);
        EXPECT_EQ(bitmap->GetHeight(), expected[page].height);
        // The pixel in the far corner is valid only if width, height and row padding were all
        // understood.
        EXPECT_EQ(bitmap->GetPixel(expected[page].width - 1, expected[page].height - 1),
                  expected[page].colour);
        if (page == 2) {
            // The page's bitmap without its 14-byte file header.
            EXPECT_EQ(GlobalSize(bits), page2.size() - 14);
            // The block must be locked to get a pointer to its bytes, and unlocked before it is
            // freed below.
            const auto* dib = static_cast<const char*>(GlobalLock(bits));
            EXPECT_EQ(std::memcmp(dib, page2.data() + 14, page2.size() - 14), 0);
            GlobalUnlock(bits);
        }
        GlobalFree(bits);
    }
    EXPECT_EQ(job->GetJobCommonInfo().jobFlags & 0x1, 0x1);
}

TEST_F(PageBitmapTest, DamagedPreviewFilesAreRefused)
{
    start();
    ACutJob* job = cutJob();
    ASSERT_NE(job, nullptr);
    const fs::path preview = previewOf(job);
    const std::string good = previewFile({bitmapFile(2, 2, 1, 2, 3), bitmapFile(3, 3, 4, 5, 6)});
    // Takes the bytes by value, so each case damages its own copy and `good` stays intact.
    auto damaged = [&](std::string bytes, size_t at, uint32_t value) {
        put32(bytes, at, value);
        return bytes;
    };
    // Start of the two directory entries. The second page's offset is at dir + 48 and its size at
    // dir + 52.
    const size_t dir = good.size() - 4 - 2 * 48;
    // A 2 pixel row takes 8 bytes, so the first page is 70 bytes long and the second begins at 70.
    // In it, the header size is at +14, the height at +22 and the compression at +30.
    const size_t page1 = 14 + 40 + 8 * 2; // the first page's file size
    const struct {
        const char* what;
        std::string bytes;
        int page;
    } cases[] = {
        {"too short", "BM", 0},
        {"no pages", damaged(good, good.size() - 4, 0), 0},
        {"more pages than the file holds", damaged(good, good.size() - 4, 1000), 0},
        {"a negative page count", damaged(good, good.size() - 4, 0xFFFFFFFF), 0},
        {"no such page", good, 2},
        {"a negative page", good, -1},
        {"an entry outside the file", damaged(good, dir + 48, 0x7FFFFFF0), 1},
        {"an entry reaching into the directory", damaged(good, dir + 48 + 4, 1000), 1},
        {"a page smaller than its headers", damaged(good, dir + 48 + 4, 20), 1},
        {"no bitmap file", damaged(good, page1, 0x12345678), 1},
        {"a header larger than the page", damaged(good, page1 + 14, 5000), 1},
        {"pixels past the page", damaged(good, page1 + 22, 3000), 1},
        {"a compressed page", damaged(good, page1 + 30, 1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(preview, c.bytes);
        // A handle that is not null going in proves that a refusal clears the output instead of
        // leaving it alone.
        HGLOBAL bits = reinterpret_cast<HGLOBAL>(1);
        std::unique_ptr<CBitmap> bitmap(job->GetPageBitmap(c.page, &bits));
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    // The same job then reads the good file, so the refusals came from the bytes and none of them
    // sticks to the job.
    write(preview, good);
    HGLOBAL bits = nullptr;
    std::unique_ptr<CBitmap> bitmap(job->GetPageBitmap(1, &bits));
    EXPECT_NE(bitmap, nullptr) << "the undamaged file reads";
    GlobalFree(bits);
}

// A print job's pages: a page of the directory for the multi-page kinds (PostScript here), the
// whole file as its one page for the others; the flat interface (the queue window's preview)
// hands them on. Without a preview file there is no bitmap yet.
TEST_F(PageBitmapTest, APrintJobGivesThePagesOfItsPreview)
{
    start();
    ASSERT_NE(addSetup("Printer", 2, "FILE:", true, 0), nullptr);
    const fs::path file = folderOf("Printer") / "sign.ps";
    write(file, "%!PS-Adobe-3.0\n");
    // Built by hand rather than through AddaJob, so that id, kind and page count can be set
    // directly before the job is inserted.
    auto* job = new APrintJob(0);
    job->SetJobId(7101);
    job->SetSetupName("Printer");
    job->JobCommonInfo().jobFile = win(file);
    job->JobCommonInfo().fileKind = 4;
    job->JobCommonInfo().pages.assign(2, APageInfo());
    gCoreJobDB->InsertJob(job);

    // A preview is under way (so asking for one starts no RIP here).
    job->SetRawStatus(0x8000);
    HGLOBAL bits = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(std::unique_ptr<CBitmap>(job->GetPageBitmap(0, &bits)), nullptr) << "no preview yet";
    EXPECT_EQ(bits, nullptr);
    // The flag is still clear after the failed request; it is found set once a page has been read
    // below.
    EXPECT_EQ(job->GetJobCommonInfo().jobFlags & 0x1, 0);
    job->SetRawStatus(0);

    const fs::path preview = previewOf(job);
    write(preview, previewFile({bitmapFile(2, 2, 0, 0, 0xFF), bitmapFile(5, 4, 0, 0xFF, 0)}));
    // Fetched by job id through the flat interface, where the other requests go to the job itself.
    std::unique_ptr<CBitmap> page(PMGetPageBitmap(7101, 1, &bits));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(page->GetWidth(), 5);
    EXPECT_EQ(page->GetHeight(), 4);
    EXPECT_EQ(page->GetPixel(4, 3), RGB(0, 0xFF, 0));
    GlobalFree(bits);
    EXPECT_EQ(job->GetJobCommonInfo().jobFlags & 0x1, 0x1);
    EXPECT_EQ(std::unique_ptr<CBitmap>(job->GetPageBitmap(2, &bits)), nullptr) << "no third page";

    // A kind without a page directory: the file is one bitmap, the one page.
    job->JobCommonInfo().fileKind = 2;
    const std::string single = bitmapFile(3, 2, 0xFF, 0, 0);
    write(preview, single);
    page.reset(job->GetPageBitmap(0, &bits));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetWidth(), 3);
    EXPECT_EQ(page->GetPixel(0, 0), RGB(0, 0, 0xFF));
    // Here the whole file is the page: 54 + 2 * 12 = 78 bytes, 64 without the file header.
    EXPECT_EQ(GlobalSize(bits), single.size() - 14);
    GlobalFree(bits);
    EXPECT_EQ(std::unique_ptr<CBitmap>(job->GetPageBitmap(1, &bits)), nullptr);
    write(preview, "BM");
    EXPECT_EQ(std::unique_ptr<CBitmap>(job->GetPageBitmap(0, &bits)), nullptr) << "too short";
    EXPECT_EQ(bits, nullptr);
}

} // namespace
