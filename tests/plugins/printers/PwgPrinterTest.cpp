// The shipped printer driver: colour modes, option data, and tiles printed as PWG raster that
// libcups's reader and our own reader of the public layout both read back.

#include "PwgReader.h"

#include "linux/AScriptedAgent.h"
#include "production/CvJobFile.h"
#include "production/CvTileRecords.h"
#include "quellix/devices/ADriverOutput.h"
#include "quellix/devices/APrinterDriverMgr.h"

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Loads the built driver as a shared library, runs its print entries on small tiles written to
// disk and checks the raster stream they produce. One tile description yields both the file's
// samples and the expected pixels, so the two cannot drift apart. The stream goes through two
// readers, whose pages must agree with each other and with the colour conversion the test
// computes. A print is one initialize call, then resume calls on the same block until its state
// says done; the block carries the driver's context between calls. Other tests cover damaged
// input, abort, the dialogs and the colour mode lists.
const std::string kDriver = VX_BINARY_DIR "/OutputDrivers/PwgPrinter.so";

// Owns one dlopen handle for the lifetime of a fixture. Copying is deleted because two owners
// would each close the same handle. Function pointers taken from it must not be called after it is
// destroyed.
class Library
{
  public:
    // RTLD_NOW resolves the driver's undefined functions at load, so a missing one shows up as a
    // failed load in SetUp and not in the middle of a print.
    Library() : m_handle(::dlopen(kDriver.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <class Fn> Fn entry(const char* name) const
    {
        // Gives null both when the library did not load and when it lacks the name, so callers
        // check the pointer before calling. The caller must name the right function type, since
        // nothing here can verify it.
        return m_handle ? reinterpret_cast<Fn>(::dlsym(m_handle, name)) : nullptr;
    }
    bool loaded() const { return m_handle != nullptr; }

  private:
    void* m_handle;
};

// Describes a tile's geometry and content. The defaults are a two-page, 300 by 600, 8-bit CMYK
// tile, and tests change just the fields they are about. The number of colour names may differ
// from the number of planes, as in the light ink test.
struct Tile {
    uint32_t width = 300, height = 600, pages = 2;
    int bits = 8;
    uint32_t planes = 4;
    uint32_t padding = 3; // bytes after each line's pixels
    double dpi = 300;
    std::vector<std::string> colors = {"Cyan", "Magenta", "Yellow", "Black"};
    std::size_t between = 0; // with records of other kinds ahead of the colour table: their data bytes
    // Pixel bits rounded up to whole bytes, plus the padding. The default tile gives 300 * 4 * 8 /
    // 8 + 3 = 1203 bytes; a 1-bit, one-plane line of 101 pixels gives 13 + 3 = 16.
    uint32_t bytesPerLine() const { return (width * planes * bits + 7) / 8 + padding; }
    // A sample of the source: runs and noise, so that both kinds of PWG runs occur.
    unsigned sample(uint32_t page, uint32_t x, uint32_t y, uint32_t c) const
    {
        const unsigned max = bits >= 8 ? 255 : (1u << bits) - 1;
        // Cells of 40 by 30 pixels alternate between a varying pattern and a constant. On page 0
        // at y 0, colorant 1 starts in an odd cell, so x 0 gives 29; at x 40 the cell sum is 4,
        // which is even, and the value is the constant 60.
        const unsigned v =
            (x / 40 + y / 30 + c * 3 + page * 5) % 2 ? ((x * 7 + y * 13 + c * 29) % 256) : (c * 60 + page);
        return bits >= 8 ? v % 256 : v % (max + 1);
    }
};

// Writes the header, optional extra records, the colour table and then the raster of every page,
// top line first. Returns the path as a string, ready for a driver block.
std::string writeTile(const fs::path& path, const Tile& t)
{
    ACvJobInfo info;
    info.pixelWidth = t.width;
    info.pixelHeight = t.height;
    info.bitsPerColor = static_cast<int16_t>(t.bits);
    // The page count travels in rasterFlags, which is why the driver can be expected to print
    // t.pages pages.
    info.rasterFlags = static_cast<int16_t>(t.pages);
    info.xResolution = info.yResolution = t.dpi;
    info.bytesPerLine = t.bytesPerLine();
    info.planes = t.planes;
    std::vector<ACvColorEntry> colors(t.colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i)
        std::strncpy(colors[i].name, t.colors[i].c_str(), sizeof colors[i].name - 1);
    unsigned char header[kCvJobHeaderSize];
    vxEncodeJobHeader(info, colors, header);
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    // The records after the header: others first when asked, then the colour table.
    if (t.between > 0) {
        // The cap keeps the length within the two bytes that store it on the record below.
        const std::size_t n = std::min<std::size_t>(t.between, 60000);
        bytes += std::string("\x07\x05", 2) + std::string(5, 'x');
        // The length goes in low byte first: 112 data bytes are stored as 0x70 0x00. The explicit
        // count of 2 in the string constructor is needed because the tag contains a zero byte,
        // where a plain literal would stop.
        bytes += std::string("\x15\x00", 2) + char(n & 0xFF) + char(n >> 8) + std::string(n, '\x1e');
        bytes += std::string("\x1a\x00", 2) + std::string(8, '\x1e');
    }
    std::vector<std::string> names(t.colors.begin(), t.colors.end());
    bytes += vxEncodeTileColorTable(names);
    for (uint32_t p = 0; p < t.pages; ++p)
        for (uint32_t y = 0; y < t.height; ++y) {
            // Starting from zeros matters twice: the padding is never written afterwards, and
            // samples narrower than a byte are merged in with OR.
            std::string line(t.bytesPerLine(), '\0');
            for (uint32_t x = 0; x < t.width; ++x)
                for (uint32_t c = 0; c < t.planes; ++c) {
                    // Colorants of one pixel lie side by side, so the sample index is the pixel
                    // times the planes plus the colorant.
                    const std::size_t index = std::size_t(x) * t.planes + c;
                    const unsigned v = t.sample(p, x, y, c);
                    if (t.bits == 8) {
                        line[index] = char(v);
                    } else {
                        const std::size_t bit = index * t.bits;
                        // Packs from the high bit down. With 1 bit per sample, index 10 falls in
                        // byte 1 and is shifted left by 8 - 1 - 2 = 5. This holds for depths that
                        // divide 8, since a sample is never split across two bytes.
                        line[bit / 8] = char(uint8_t(line[bit / 8]) | (v << (8 - t.bits - bit % 8)));
                    }
                }
            bytes += line;
        }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to the driver.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// A file that cannot be opened reads as an empty string, the same result as an empty file.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PwgPrinterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time from sharing a
        // folder.
        m_dir = fs::temp_directory_path() / ("vx_pwg_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs and
        // removes the folder.
        ASSERT_TRUE(m_lib.loaded()) << ::dlerror();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    tagDriverOutput block(const std::string& tile)
    {
        // Zeroing the block matters: it clears the context, state and driver options, and because
        // each copy stops one byte short, it also leaves both paths terminated.
        tagDriverOutput b{};
        std::strncpy(b.rasterFile, tile.c_str(), sizeof b.rasterFile - 1);
        std::strncpy(b.outputFile, (m_dir / "out.tmp").c_str(), sizeof b.outputFile - 1);
        b.outputKind = 1;
        return b;
    }

    // Runs the print entries as the engine's output thread does and joins what each call left in
    // the driver output file (what the port receives). Empty when a call fails.
    std::string print(tagDriverOutput& b, int* calls = nullptr)
    {
        auto init = m_lib.entry<APrintEntryFn>(kInitializePrintEntry);
        auto resume = m_lib.entry<APrintEntryFn>(kResumePrintEntry);
        // The entries are looked up on each print, and a null pointer counts as failure just as a
        // refused initialize does.
        if (!init || !resume || !init(&b))
            return {};
        std::string sent = readAll(b.outputFile);
        int n = 0;
        // The limit stops a driver that never reports done from hanging the test. What was
        // collected so far is then returned, and the page comparison decides.
        while (b.state != kDriverOutputDone && n < 10000) {
            if (!resume(&b))
                return {};
            sent += readAll(b.outputFile);
            // Counts successful resume calls; the initialize call is not included.
            ++n;
        }
        if (calls)
            *calls = n;
        return sent;
    }

    fs::path m_dir;
    Library m_lib;
};

// What libcups's own reader makes of the stream.
std::vector<APwgPage> readWithCups(const fs::path& file)
{
    std::vector<APwgPage> pages;
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return pages;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    // Ends when no further header can be read, so a damaged stream gives fewer pages, which the
    // caller's page count check catches.
    while (r && cupsRasterReadHeader2(r, &h)) {
        APwgPage p;
        p.xdpi = h.HWResolution[0];
        p.ydpi = h.HWResolution[1];
        p.pageWidth = h.PageSize[0];
        p.pageHeight = h.PageSize[1];
        p.width = h.cupsWidth;
        p.height = h.cupsHeight;
        p.bitsPerColor = h.cupsBitsPerColor;
        p.bitsPerPixel = h.cupsBitsPerPixel;
        p.bytesPerLine = h.cupsBytesPerLine;
        p.colorOrder = h.cupsColorOrder;
        p.colorSpace = h.cupsColorSpace;
        p.numColors = h.cupsNumColors;
        p.totalPageCount = h.cupsInteger[0];
        p.pixels.resize(std::size_t(h.cupsHeight) * h.cupsBytesPerLine);
        // A short read ends the page early and leaves its remaining lines zero, as resize made
        // them. The comparison with the other reader then shows the difference.
        for (uint32_t y = 0; y < h.cupsHeight; ++y)
            if (cupsRasterReadPixels(r, p.pixels.data() + std::size_t(y) * h.cupsBytesPerLine,
                                     h.cupsBytesPerLine) != h.cupsBytesPerLine)
                break;
        pages.push_back(std::move(p));
    }
    // Closing the raster stream does not close the descriptor it was opened on, so that is done
    // separately.
    if (r)
        cupsRasterClose(r);
    ::close(fd);
    return pages;
}

// Both readers agree on every field and pixel, and the pages are what `expected` says.
void expectPages(const fs::path& stream, const Tile& t, uint32_t colorSpace, uint32_t colors,
                 const std::function<uint8_t(uint32_t page, uint32_t x, uint32_t y, uint32_t c)>& expected)
{
    std::vector<APwgPage> ours;
    std::string error;
    ASSERT_TRUE(vxReadPwg(readAll(stream), ours, error)) << error;
    const std::vector<APwgPage> cups = readWithCups(stream);
    // Both counts are asserted because the loop indexes the two lists by the tile's page number. A
    // fatal failure leaves this helper but not the test that called it.
    ASSERT_EQ(ours.size(), t.pages);
    ASSERT_EQ(cups.size(), t.pages);
    for (uint32_t p = 0; p < t.pages; ++p) {
        const APwgPage& a = ours[p];
        const APwgPage& b = cups[p];
        EXPECT_EQ(a.xdpi, b.xdpi);
        EXPECT_EQ(a.ydpi, b.ydpi);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.pageWidth, b.pageWidth);
        EXPECT_EQ(a.pageHeight, b.pageHeight);
        EXPECT_EQ(a.colorSpace, b.colorSpace);
        EXPECT_EQ(a.numColors, b.numColors);
        EXPECT_EQ(a.bitsPerColor, b.bitsPerColor);
        EXPECT_EQ(a.bytesPerLine, b.bytesPerLine);
        EXPECT_EQ(a.totalPageCount, b.totalPageCount);
        // Compared as a plain boolean so that a mismatch names the page and does not print whole
        // pixel buffers.
        EXPECT_TRUE(a.pixels == b.pixels) << "page " << p;

        EXPECT_EQ(a.xdpi, uint32_t(t.dpi));
        EXPECT_EQ(a.ydpi, uint32_t(t.dpi));
        EXPECT_EQ(a.width, t.width);
        EXPECT_EQ(a.height, t.height);
        // Page size is in points, 72 to the inch, rounded to nearest: 300 pixels at 300 dpi give
        // 72, and 101 pixels at 600 dpi give 12.62 after adding the half, so 12.
        EXPECT_EQ(a.pageWidth, uint32_t(t.width * 72 / t.dpi + 0.5));
        EXPECT_EQ(a.colorSpace, colorSpace);
        EXPECT_EQ(a.numColors, colors);
        // Eight bits are expected whatever the tile's own depth, so a 1-bit tile must come out
        // widened.
        EXPECT_EQ(a.bitsPerColor, 8u);
        EXPECT_EQ(a.colorOrder, 0u); // chunky
        EXPECT_EQ(a.totalPageCount, t.pages);
        // Limits the reports for one page. The limit is tested between pixels, so the colorants
        // left in the current pixel may still add a few beyond five.
        int wrong = 0;
        for (uint32_t y = 0; y < t.height && wrong < 5; ++y)
            for (uint32_t x = 0; x < t.width && wrong < 5; ++x)
                for (uint32_t c = 0; c < colors; ++c) {
                    const uint8_t got =
                        a.pixels[std::size_t(y) * a.bytesPerLine + std::size_t(x) * colors + c];
                    const uint8_t want = expected(p, x, y, c);
                    if (got != want) {
                        ADD_FAILURE() << "page " << p << " x " << x << " y " << y << " colorant " << c << ": "
                                      << int(got) << " not " << int(want);
                        ++wrong;
                    }
                }
    }
}

// These are the values libcups uses in cups_cspace_t for black, CMYK and six-colour device data.
constexpr uint32_t kCspaceBlack = 3, kCspaceCmyk = 6, kCspaceDevice6 = 53;

} // namespace

TEST_F(PwgPrinterTest, CmykTilePrintsBandByBandAsPwgRaster)
{
    Tile t;
    const std::string tile = writeTile(m_dir / "job.tile", t);
    tagDriverOutput b = block(tile);
    int calls = 0;
    const std::string sent = print(b, &calls);
    ASSERT_FALSE(sent.empty());
    // A finished print must have released its context, without an abort call.
    EXPECT_EQ(b.driverContext, nullptr);
    // 600 lines a page in bands of 256: three steps a page.
    EXPECT_EQ(calls, 6);
    const fs::path stream = m_dir / "sent.pwg";
    std::ofstream(stream, std::ios::binary) << sent;
    expectPages(stream, t, kCspaceCmyk, 4, [&](uint32_t p, uint32_t x, uint32_t y, uint32_t c) {
        return uint8_t(t.sample(p, x, y, c));
    });
}

TEST_F(PwgPrinterTest, RecordsBetweenHeaderAndRasterAreSkipped)
{
    Tile t;
    t.pages = 1;
    // 112 data bytes in the middle record. The driver has to step over it and its neighbours by
    // their lengths to find the colour table and the raster.
    t.between = 4 + 36 * 3;
    tagDriverOutput b = block(writeTile(m_dir / "job.tile", t));
    const fs::path stream = m_dir / "sent.pwg";
    std::ofstream(stream, std::ios::binary) << print(b);
    expectPages(stream, t, kCspaceCmyk, 4, [&](uint32_t p, uint32_t x, uint32_t y, uint32_t c) {
        return uint8_t(t.sample(p, x, y, c));
    });
}

TEST_F(PwgPrinterTest, LightColoursSplitCyanAndMagentaIntoLightInks)
{
    Tile t;
    t.pages = 1;
    t.height = 40;
    // The raster still has four planes; the two extra names in the colour table are what ask for
    // six inks. Colorants 4 and 5 are therefore derived from planes 0 and 1.
    t.colors = {"Cyan", "Magenta", "Yellow", "Black", "LCyan", "LMagenta"};
    tagDriverOutput b = block(writeTile(m_dir / "job.tile", t));
    const fs::path stream = m_dir / "sent.pwg";
    std::ofstream(stream, std::ios::binary) << print(b);
    expectPages(stream, t, kCspaceDevice6, 6, [&](uint32_t p, uint32_t x, uint32_t y, uint32_t c) {
        const unsigned source = t.sample(p, x, y, c >= 4 ? c - 4 : c);
        if (c >= 4)
            return uint8_t(std::min(source, 127u) * 2);
        // Up to 127 the light ink carries the whole tone, and above that the dark ink joins in. A
        // source of 100 gives light 200 and dark 0; 200 gives light 254 and dark 73 * 255 / 128 =
        // 145; 255 gives light 254 and dark 255.
        if (c <= 1)
            return uint8_t(source > 127 ? (source - 127) * 255 / 128 : 0);
        return uint8_t(source);
    });
}

TEST_F(PwgPrinterTest, OneBitGrayTilePrintsAsEightBitBlack)
{
    Tile t;
    t.pages = 3;
    t.height = 20;
    // A width that is not a multiple of 8 leaves three unused bits in the last pixel byte, which
    // must not turn into pixels.
    t.width = 101;
    t.bits = 1;
    t.planes = 1;
    t.dpi = 600;
    t.colors = {"Black"};
    tagDriverOutput b = block(writeTile(m_dir / "job.tile", t));
    const fs::path stream = m_dir / "sent.pwg";
    std::ofstream(stream, std::ios::binary) << print(b);
    expectPages(stream, t, kCspaceBlack, 1, [&](uint32_t p, uint32_t x, uint32_t y, uint32_t) {
        return uint8_t(t.sample(p, x, y, 0) ? 255 : 0);
    });
}

TEST_F(PwgPrinterTest, TheSmallestTilePrints)
{
    Tile t;
    t.pages = 1;
    t.width = 1;
    t.height = 1;
    t.padding = 0;
    // At this resolution one pixel is a small fraction of a point, so the expected page width
    // rounds to 0 while the pixel width stays 1.
    t.dpi = 10000;
    tagDriverOutput b = block(writeTile(m_dir / "job.tile", t));
    const fs::path stream = m_dir / "sent.pwg";
    std::ofstream(stream, std::ios::binary) << print(b);
    expectPages(stream, t, kCspaceCmyk, 4, [&](uint32_t p, uint32_t x, uint32_t y, uint32_t c) {
        return uint8_t(t.sample(p, x, y, c));
    });
}

TEST_F(PwgPrinterTest, DecodedColorModeItemOverridesTheJobsColours)
{
    auto decode = m_lib.entry<ADecodeStringFn>(kDecodeStringEntry);
    ASSERT_NE(decode, nullptr);
    Tile t;
    t.pages = 1;
    t.height = 10;
    tagDriverOutput b = block(writeTile(m_dir / "job.tile", t));
    // The item must be found in second place, in lower case and with spaces around the equals
    // sign. It writes into the block's own options, so it comes after block() and before the
    // print.
    EXPECT_EQ(decode("Rendering=Perceptual, colormode = ColorMode_Gray", b.driverOptions), 1);
    const fs::path stream = m_dir / "sent.pwg";
    std::ofstream(stream, std::ios::binary) << print(b);
    expectPages(stream, t, kCspaceBlack, 1, [&](uint32_t p, uint32_t x, uint32_t y, uint32_t) {
        const unsigned c = t.sample(p, x, y, 0), m = t.sample(p, x, y, 1), yl = t.sample(p, x, y, 2),
                       k = t.sample(p, x, y, 3);
        // Gray is black plus the mean of the other three, capped at 255. At the first pixel C, M,
        // Y and K are 0, 29, 120 and 87, which gives 87 + 149 / 3 = 136.
        return uint8_t(std::min(255u, k + (c + m + yl) / 3));
    });
}

TEST_F(PwgPrinterTest, DamagedTilesAreRefused)
{
    auto init = m_lib.entry<APrintEntryFn>(kInitializePrintEntry);
    auto resume = m_lib.entry<APrintEntryFn>(kResumePrintEntry);
    ASSERT_TRUE(init && resume);
    Tile t;
    t.pages = 1;
    t.height = 10;
    const std::string good = writeTile(m_dir / "good.tile", t);

    // A raster shorter than the header says.
    const std::string bytes = readAll(good);
    // Dropping a single byte is enough: the header stays intact and promises more raster than the
    // file holds.
    std::ofstream(m_dir / "short.tile", std::ios::binary) << bytes.substr(0, bytes.size() - 1);
    tagDriverOutput b = block((m_dir / "short.tile").string());
    EXPECT_EQ(init(&b), 0);
    EXPECT_EQ(b.driverContext, nullptr);

    // Lines too short for their pixels.
    std::string narrow = bytes;
    const uint32_t tooFew = 10;
    // Puts 10 where the header keeps the bytes per line, while 300 CMYK pixels need 1200. The
    // file's size is unchanged, so the line length is what is tested.
    std::memcpy(&narrow[1472 + 76], &tooFew, 4);
    std::ofstream(m_dir / "narrow.tile", std::ios::binary) << narrow;
    b = block((m_dir / "narrow.tile").string());
    EXPECT_EQ(init(&b), 0);

    // A link is not followed; a missing file and a path without its NUL are refused.
    fs::create_symlink(good, m_dir / "link.tile");
    b = block((m_dir / "link.tile").string());
    EXPECT_EQ(init(&b), 0);
    b = block((m_dir / "missing.tile").string());
    EXPECT_EQ(init(&b), 0);
    b = block(good);
    // Fills the field to its last byte, removing the terminator that block() left there.
    std::memset(b.rasterFile, 'a', sizeof b.rasterFile);
    EXPECT_EQ(init(&b), 0);

    // Without a started print, resuming fails.
    b = block(good);
    // The block is valid but has a null context, because initialize was never called on it.
    EXPECT_EQ(resume(&b), 0);
}

TEST_F(PwgPrinterTest, AbortReleasesTheTilesPrint)
{
    auto init = m_lib.entry<APrintEntryFn>(kInitializePrintEntry);
    auto resume = m_lib.entry<APrintEntryFn>(kResumePrintEntry);
    auto abort = m_lib.entry<APrintEntryFn>(kAbortPrintEntry);
    ASSERT_TRUE(init && resume && abort);
    Tile t;
    tagDriverOutput b = block(writeTile(m_dir / "job.tile", t));
    ASSERT_EQ(init(&b), 1);
    // The default tile takes six resume calls, so after one the print is still under way and its
    // context must exist.
    ASSERT_EQ(resume(&b), 1);
    EXPECT_NE(b.driverContext, nullptr);
    abort(&b);
    EXPECT_EQ(b.driverContext, nullptr);
    // After an abort the block behaves like one that was never started, and its state must not
    // claim that the print was completed.
    EXPECT_EQ(resume(&b), 0);
    EXPECT_NE(b.state, kDriverOutputDone);
}

TEST_F(PwgPrinterTest, FlatEntriesAnswerAsTheCallersExpect)
{
    auto rowNumber = m_lib.entry<AGetRowNumberFn>(kGetRowNumberEntry);
    auto hasDialog = m_lib.entry<AHasConfigDialogFn>(kHasConfigDialogEntry);
    auto popUp = m_lib.entry<APopUpDriverOptionDialogFn>(kPopUpDriverOptionDialogEntry);
    auto control = m_lib.entry<APrinterControlFn>(kPrinterControlEntry);
    auto setName = m_lib.entry<ASetJobFileNameFn>(kSetJobFileNameEntry);
    ASSERT_TRUE(rowNumber && hasDialog && popUp && control && setName);
    EXPECT_EQ(rowNumber(), 0x57);
    EXPECT_EQ(hasDialog(), 1);
    EXPECT_EQ(setName(nullptr, "job.ps"), 1);

    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // This buffer is carried through all the dialog calls and later copied into a print block, so
    // the choice made here reaches the raster.
    uint8_t data[256] = {};
    // Mode 2 only sets the defaults; mode 3 asks.
    EXPECT_EQ(popUp(0, data, 2), 1);
    EXPECT_EQ(agent.prompts().size(), 0u);
    agent.answerChoice(2); // Light CMYK
    EXPECT_EQ(popUp(0, data, 3), 1);
    ASSERT_EQ(agent.prompts().size(), 1u);
    // A cancelled dialog returns 0 and must leave the earlier choice in place; the six-ink print
    // below depends on that.
    agent.answerChoice(-1);
    EXPECT_EQ(popUp(0, data, 3), 0);

    // The light mode chosen above now prints a CMYK tile with six inks.
    Tile t;
    t.pages = 1;
    t.height = 5;
    tagDriverOutput b = block(writeTile(m_dir / "job.tile", t));
    std::memcpy(b.driverOptions, data, sizeof data);
    std::vector<APwgPage> pages;
    std::string error;
    ASSERT_TRUE(vxReadPwg(print(b), pages, error)) << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].colorSpace, kCspaceDevice6);

    char folder[256] = "c:\\OutputDrivers";
    agent.answerMessageBox(AButton::ok);
    EXPECT_EQ(control(0, folder, 0, 0, 7), 1);
    // Two option dialogs and one message box; the mode 2 call added none.
    EXPECT_EQ(agent.prompts().size(), 3u);
}

TEST(PwgPrinterDriverTest, ColourModesRebuildTheColourListKeepingSharedColorants)
{
    APrinterDriverMgr mgr(kDriver.c_str());
    ASSERT_EQ(mgr.isNewDriver(), 1);
    tagDrvInfo info;
    std::memset(&info, 0, sizeof info);
    std::vector<AColorModeInfo> modes;
    // The returned count is 3, and a mode's place in this list is the number the later calls take.
    ASSERT_EQ(mgr.getColorModeList(&info, modes), 3);
    EXPECT_EQ(modes[0].m_name, AString("CMYK"));
    EXPECT_EQ(modes[1].m_name, AString("LightCMYK"));
    EXPECT_EQ(modes[2].m_name, AString("Gray"));
    char name[32] = {};
    EXPECT_EQ(mgr.getDefaultColorMode(&info, name), 0);
    EXPECT_STREQ(name, "CMYK");
    EXPECT_EQ(mgr.getColorModeFromName("LightCMYK"), 1);

    ARipOpt rip;
    ASSERT_EQ(mgr.updateColorModeInfo(0, rip), 1);
    ASSERT_EQ(rip.colorList.size(), 4u);
    // A value no mode sets by itself here, so finding it after a rebuild shows that the entry was
    // carried over.
    rip.colorList[3].angle = 33.0f; // a setting of the black ink
    ASSERT_EQ(mgr.updateColorModeInfo(1, rip), 1);
    ASSERT_EQ(rip.colorList.size(), 6u);
    EXPECT_STREQ(rip.colorList[4].colorModeEntry.colorantName, "LCyan");
    EXPECT_EQ(rip.colorList[3].angle, 33.0f);
    ASSERT_EQ(mgr.updateColorModeInfo(2, rip), 1);
    ASSERT_EQ(rip.colorList.size(), 1u);
    EXPECT_STREQ(rip.colorList[0].colorModeEntry.colorantName, "Black");
    // Black moves from index 3 to index 0 in the gray mode and keeps its angle, so entries are
    // matched by colorant and not by position.
    EXPECT_EQ(rip.colorList[0].angle, 33.0f);
    EXPECT_EQ(rip.listColorMode, 2);
    // Modes are numbered 0 to 2, so 3 is the first number that must be refused.
    EXPECT_EQ(mgr.updateColorModeInfo(3, rip), 0);

    std::vector<tagScreenOption> screens;
    EXPECT_EQ(mgr.getDefaultColorInfo(&info, screens), 6);
    EXPECT_EQ(mgr.supportCMYKPage(), 1);
    EXPECT_EQ(mgr.hasDriverOption(), 1);
}
