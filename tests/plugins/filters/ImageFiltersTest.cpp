// The picture codecs and the image filter plug-in: every kind round trips through PNG, TIFF and
// JPEG as far as the format holds it; files python3-pil writes read with the right kind and
// pixels and files we write read back in python3-pil; damaged and hostile files fail with a
// reason; linked bitmaps load their pixels through the filters, are found beside their document,
// ask when missing and are written back when changed.
#include "PreviewDevice.h"
#include "linux/AScriptedAgent.h"
#include "plugins/filters/codecs/ImageCodecs.h"
#include "support/AppHost.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/figures/ABitmap.h"
#include "vxutil/AFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

// A file that cannot be opened gives an empty vector, not an error; callers notice it when
// decoding fails.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a shell command and appends its standard output to *out, which is not cleared first.
// Returns the exit status, or -1 when the pipe cannot be opened or the command did not exit
// normally. Error output is not captured unless the command itself redirects it with 2>&1.
int run(const std::string& command, std::string* out)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    // Reading up to the end of the output before pclose() keeps a talkative child from blocking on
    // a full pipe while we wait for it.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out->append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks the same interpreter path the tests run later, so a PIL installed for some other python3
// does not count.
bool havePil()
{
    std::string out;
    return run("/usr/bin/python3 -c 'import PIL' 2>/dev/null", &out) == 0;
}

// One pixel layout. As the table below uses it, kind 1 is two-level, 2 grey, 3 palette and 4
// colour, where subKind 1 means RGB and 2 CMYK. paletteCount is zero except for palettes and may
// be smaller than bpp allows, as in the 8-bit one with 5 entries.
struct Kind {
    const char* name;
    int width, height;
    uint8_t bpp, kind, subKind;
    int paletteCount;
};

// Tests further down pick entries by index (5 is the 4-bit palette, 7 RGB, 8 CMYK), so add new
// kinds at the end. Several widths leave a row ending inside a byte: 13 pixels of 1 bit take 13
// bits, 5 pixels of 4 bits take 20.
const Kind kKinds[] = {
    {"two-level, odd width", 13, 5, 1, 1, 0, 0},
    {"grey 2-bit", 7, 3, 2, 2, 0, 0},
    {"grey 4-bit", 5, 3, 4, 2, 0, 0},
    {"grey 8-bit", 9, 4, 8, 2, 0, 0},
    {"palette 1-bit", 11, 2, 1, 3, 0, 2},
    {"palette 4-bit", 9, 4, 4, 3, 0, 16},
    {"palette 8-bit of 5", 6, 2, 8, 3, 0, 5},
    {"RGB", 7, 5, 24, 4, 1, 0},
    {"CMYK", 4, 3, 32, 4, 2, 0},
};

// A raster of the kind with pseudo-random pixels (palette indices inside the palette).
std::unique_ptr<HTOBitmap> makeRaster(const Kind& k, unsigned seed = 7)
{
    std::vector<ST_RGB> palette;
    // Red and blue may wrap at 256, but green falls from 250 in steps of 9 and stays in range for
    // 16 entries, so no two entries share a colour. Entry 3 is (123, 223, 39); entry 15 has red
    // 603 - 512 = 91.
    for (int i = 0; i < k.paletteCount; ++i)
        palette.push_back({uint8_t(i * 40 + 3), uint8_t(250 - i * 9), uint8_t(i * 13)});
    HTOBitmapInfo info;
    info.width = k.width;
    info.height = k.height;
    info.bitsPerPixel = k.bpp;
    info.colorKind = k.kind;
    info.colorSubKind = k.subKind;
    info.paletteCount = k.paletteCount;
    auto r = std::make_unique<HTOBitmap>();
    EXPECT_EQ(r->createBiBmp(info, palette.empty() ? nullptr : palette.data()), HTOBitmap::kDone) << k.name;
    unsigned state = seed;
    // The largest value a pixel can hold, 15 for 4 bits. Depths from 24 up take the full mask
    // instead, because shifting a 32-bit one by 32 is undefined.
    const uint32_t largest = k.bpp >= 24 ? 0xFFFFFFFFu : (1u << k.bpp) - 1;
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x) {
            // A linear congruential generator with a fixed seed: the same kind gives the same
            // raster on each call, so a test can build the expected picture again. Its low bits
            // repeat after short periods, hence the shift by 8.
            state = state * 1103515245u + 12345u;
            uint32_t v = (state >> 8) & largest;
            // An 8-bit pixel can hold 200, but a palette of 5 ends at index 4; the remainder keeps
            // the index valid, here 200 % 5 = 0.
            if (k.kind == 3)
                v %= uint32_t(k.paletteCount);
            if (k.bpp == 24)
                v &= 0xFFFFFF;
            r->setPixelValue(x, y, v);
        }
    return r;
}

// The raw pixel storage. Comparing it is stricter than comparing colours(), which would accept a
// different index or depth that happens to show the same colour.
std::vector<uint8_t> bytesOf(const HTOBitmap& r)
{
    return std::vector<uint8_t>(r.getBiBmp(), r.getBiBmp() + r.getBmpSpace());
}

// The pixels as RGB, row by row, so pixel (x, y) is entry y * width + x. This lets rasters of
// different kinds be compared, such as a palette picture with its RGB copy.
std::vector<ST_RGB> colours(const HTOBitmap& r)
{
    std::vector<ST_RGB> out;
    for (int y = 0; y < r.info().height; ++y)
        for (int x = 0; x < r.info().width; ++x) {
            ST_RGB c;
            r.getPixelRGB(x, y, c);
            out.push_back(c);
        }
    return out;
}

using Encode = bool (*)(const HTOBitmap&, double, double, std::vector<uint8_t>&, std::string*);
using Decode = bool (*)(const uint8_t*, size_t, ADecodedImage&, std::string*, uint64_t);

// Gives vxEncodeJpeg() the signature of Encode by fixing the quality at 100; its extra parameter
// keeps it from being used through that pointer type directly.
bool encodeJpeg(const HTOBitmap& r, double x, double y, std::vector<uint8_t>& out, std::string* e)
{
    return vxEncodeJpeg(r, x, y, out, e, 100);
}

} // namespace

TEST(ImageCodecs, PngAndTiffKeepEveryKindTheyHold)
{
    struct Format {
        const char* name;
        Encode encode;
        Decode decode;
    };
    const Format formats[] = {{"PNG", &vxEncodePng, &vxDecodePng}, {"TIFF", &vxEncodeTiff, &vxDecodeTiff}};
    for (const Format& f : formats)
        for (const Kind& k : kKinds) {
            SCOPED_TRACE(std::string(f.name) + ": " + k.name);
            std::unique_ptr<HTOBitmap> r = makeRaster(k);
            std::vector<uint8_t> file;
            std::string error;
            // The two resolutions differ so that a codec swapping the horizontal and vertical
            // values is caught.
            ASSERT_TRUE(f.encode(*r, 150, 300, file, &error)) << error;
            ADecodedImage back;
            ASSERT_TRUE(f.decode(file.data(), file.size(), back, &error, kMaxDecodedImageBytes)) << error;
            EXPECT_NEAR(back.xDPI, 150, 0.01);
            EXPECT_NEAR(back.yDPI, 300, 0.01);
            const HTOBitmapInfo& info = back.raster->info();
            EXPECT_EQ(info.width, k.width);
            EXPECT_EQ(info.height, k.height);
            // PNG has no CMYK, so that kind has to come back as 24-bit RGB with the colours the
            // source raster itself converts to. Its bytes cannot match, which is why the loop goes
            // on before the raw comparison; TIFF keeps CMYK and takes the full check.
            const bool cmykAsRgb = std::string(f.name) == "PNG" && k.subKind == 2 && k.kind == 4;
            if (cmykAsRgb) {
                EXPECT_EQ(info.bitsPerPixel, 24);
                EXPECT_EQ(colours(*back.raster), colours(*r));
                continue;
            }
            EXPECT_EQ(info.bitsPerPixel, k.bpp);
            EXPECT_EQ(info.colorKind, k.kind);
            EXPECT_EQ(bytesOf(*back.raster), bytesOf(*r));
            EXPECT_EQ(colours(*back.raster), colours(*r));
        }
}

TEST(ImageCodecs, JpegKeepsGreyRgbAndCmykCloseAndWidensTheRest)
{
    // The picture to encode, then the layout expected back. JPEG holds neither single bits nor
    // palettes, so two-level returns as 8-bit grey and the palette picture as 24-bit RGB.
    struct Case {
        Kind kind;
        uint8_t bpp, colorKind, subKind;
    };
    // Smooth pictures: JPEG is lossy, so pixels are compared within a tolerance.
    const Case cases[] = {
        {{"grey 8-bit", 16, 16, 8, 2, 0, 0}, 8, 2, 0},      {{"RGB", 16, 16, 24, 4, 1, 0}, 24, 4, 1},
        {{"CMYK", 16, 16, 32, 4, 2, 0}, 32, 4, 2},          {{"two-level", 16, 16, 1, 1, 0, 0}, 8, 2, 0},
        {{"palette 4-bit", 16, 16, 4, 3, 0, 16}, 24, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        auto r = makeRaster(c.kind);
        for (int y = 0; y < c.kind.height; ++y)
            for (int x = 0; x < c.kind.width; ++x) {
                // Replaces the random pixels of makeRaster(), which JPEG would blur beyond the
                // tolerance, with gradients. At x = 3, y = 2 RGB gets 0x302080 and CMYK
                // 0x30204010, cyan in the top byte and black in the lowest. The two-level edge at
                // x = 8 lies on the border of JPEG's 8-pixel blocks, and the palette picture is
                // one flat colour, entry 3.
                uint32_t v = 0;
                if (c.kind.bpp == 8)
                    v = uint32_t(x * 16);
                else if (c.kind.bpp == 24)
                    v = uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x80;
                else if (c.kind.bpp == 32)
                    v = uint32_t(x * 16) << 24 | uint32_t(y * 16) << 16 | 0x4000 | 0x10;
                else if (c.kind.bpp == 1)
                    v = x < 8 ? 0 : 1;
                else
                    v = 3;
                r->setPixelValue(x, y, v);
            }
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(vxEncodeJpeg(*r, 200, 200, file, &error, 100)) << error;
        ADecodedImage back;
        ASSERT_TRUE(vxDecodeJpeg(file.data(), file.size(), back, &error)) << error;
        EXPECT_EQ(back.raster->info().bitsPerPixel, c.bpp);
        EXPECT_EQ(back.raster->info().colorKind, c.colorKind);
        EXPECT_EQ(back.raster->info().colorSubKind, c.subKind);
        EXPECT_NEAR(back.xDPI, 200, 0.01);
        // Inks are compared directly as well, since different mixes of ink and black can give the
        // same RGB colour and the check below would not tell them apart.
        if (c.kind.kind == 4 && c.kind.subKind == 2)
            for (int y = 0; y < 16; y += 5)
                for (int x = 0; x < 16; x += 5) {
                    ST_CMYK a, b;
                    r->getPixelCMYK(x, y, a);
                    back.raster->getPixelCMYK(x, y, b);
                    EXPECT_NEAR(a.cyan, b.cyan, 6);
                    EXPECT_NEAR(a.magenta, b.magenta, 6);
                    EXPECT_NEAR(a.black, b.black, 6);
                }
        const std::vector<ST_RGB> want = colours(*r), got = colours(*back.raster);
        // Every seventh pixel is enough: 7 and the width 16 share no factor, so the samples wander
        // through the columns (0, 7, 14, then 5 in the next row) instead of staying in a few.
        for (size_t i = 0; i < want.size(); i += 7) {
            EXPECT_NEAR(want[i].red, got[i].red, 12) << i;
            EXPECT_NEAR(want[i].green, got[i].green, 12) << i;
            EXPECT_NEAR(want[i].blue, got[i].blue, 12) << i;
        }
    }
}

TEST(ImageCodecs, DamagedAndHostileFilesFailWithAReason)
{
    auto r = makeRaster(kKinds[7]);
    std::vector<uint8_t> png, tiff, jpeg;
    ASSERT_TRUE(vxEncodePng(*r, 72, 72, png, nullptr));
    ASSERT_TRUE(vxEncodeTiff(*r, 72, 72, tiff, nullptr));
    ASSERT_TRUE(encodeJpeg(*r, 72, 72, jpeg, nullptr));

    // A PNG header announcing 100000 × 100000 pixels (the chunk's checksum is recomputed by
    // hand below), a TIFF whose width is 2^31 and a JPEG of 65000 × 65000.
    std::vector<uint8_t> hugePng = png;
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24);
        b[at + 1] = uint8_t(v >> 16);
        b[at + 2] = uint8_t(v >> 8);
        b[at + 3] = uint8_t(v);
    };
    // The width and height stand at bytes 16 and 20, after the 8-byte signature and the length and
    // type of the first chunk. PNG stores them with the high byte first, as put32() writes them.
    put32(hugePng, 16, 100000);
    put32(hugePng, 20, 100000);
    {
        // The checksum covers the chunk's type and its 13 data bytes, 12 to 28, and is stored at
        // 29. With the old value the decoder could refuse the file for its checksum, and the test
        // would say nothing about the size.
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 12; i < 29; ++i) {
            crc ^= hugePng[i];
            // One bit per round: 0u - (crc & 1u) is all ones when the low bit is set and zero
            // otherwise, so the polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        put32(hugePng, 29, ~crc);
    }
    std::vector<uint8_t> hugeJpeg = jpeg;
    // Starts behind the two-byte start marker and stops while i + 8 is still inside the file.
    // 0xFDE8 is 253 * 256 + 232 = 65000. If no such frame marker turned up, the bytes would stay
    // those of a good picture and the case below would fail by decoding it.
    for (size_t i = 2; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) { // start of frame: height, width at +5
            hugeJpeg[i + 5] = 0xFD;
            hugeJpeg[i + 6] = 0xE8;
            hugeJpeg[i + 7] = 0xFD;
            hugeJpeg[i + 8] = 0xE8;
            break;
        }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Decode decode;
        uint64_t limit;
    };
    // A little-endian TIFF header whose directory offset is 0x7FFFFFFF, in a file of 8 bytes.
    const std::vector<uint8_t> garbage = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    // Each case aims at a different refusal. The limit of 10 bytes meets an intact 7 x 5 RGB
    // picture, which needs at least 105. The JPEG announces 4,225,000,000 pixels against a limit
    // of 268,435,456 bytes. The empty input goes to vxDecodeImage(), which has no leading bytes to
    // tell a format by.
    const Case cases[] = {
        {"PNG cut in half", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)),
         &vxDecodePng, kMaxDecodedImageBytes},
        {"PNG signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), &vxDecodePng,
         kMaxDecodedImageBytes},
        {"PNG far too large", hugePng, &vxDecodePng, kMaxDecodedImageBytes},
        {"PNG over the caller's limit", png, &vxDecodePng, 10},
        {"TIFF cut short", std::vector<uint8_t>(tiff.begin(), tiff.begin() + 20), &vxDecodeTiff,
         kMaxDecodedImageBytes},
        {"TIFF directory past the end", garbage, &vxDecodeTiff, kMaxDecodedImageBytes},
        {"JPEG cut after its header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30), &vxDecodeJpeg,
         kMaxDecodedImageBytes},
        {"JPEG far too large", hugeJpeg, &vxDecodeJpeg, uint64_t(1) << 28},
        {"PNG read as JPEG", png, &vxDecodeJpeg, kMaxDecodedImageBytes},
        {"empty", {}, &vxDecodeImage, kMaxDecodedImageBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are new for each case, so a raster or a reason left from the case before cannot
        // influence the checks.
        ADecodedImage out;
        std::string error;
        EXPECT_FALSE(c.decode(c.bytes.data(), c.bytes.size(), out, &error, c.limit));
        EXPECT_FALSE(out.raster);
        EXPECT_FALSE(error.empty());
    }
}

TEST(ImageCodecs, FilesOfAnotherWriterReadWithTheirKindAndPixels)
{
    if (!havePil())
        GTEST_SKIP() << "python3-pil is not installed";
    vxtest::TempFolder folder;
    const std::string script = R"(
import sys
from PIL import Image
d = sys.argv[1]
g = Image.new('L', (5, 3)); g.putdata([0, 60, 120, 180, 255] * 3); g.save(d + '/grey.png'); g.save(d + '/grey.tif')
b = Image.new('1', (9, 2)); b.putdata([0, 255, 0, 255, 255, 0, 0, 255, 0] * 2); b.save(d + '/bits.tif'); b.save(d + '/bits.png')
p = Image.new('P', (4, 2)); p.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]); p.putdata([0, 1, 2, 3] * 2)
p.save(d + '/pal.png'); p.save(d + '/pal.tif')
c = Image.new('CMYK', (3, 2)); c.putdata([(255, 0, 0, 0), (0, 128, 0, 10), (0, 0, 0, 255)] * 2)
c.save(d + '/cmyk.tif'); c.save(d + '/cmyk.jpg', quality=100)
a = Image.new('RGBA', (2, 1)); a.putdata([(255, 0, 0, 255), (0, 0, 255, 0)]); a.save(d + '/alpha.png')
r = Image.new('RGB', (2, 2)); r.putdata([(10, 20, 30), (40, 50, 60), (70, 80, 90), (200, 210, 220)])
r.save(d + '/rgb.tif', dpi=(300, 300), compression='tiff_deflate')
)";
    std::string out;
    // The quoted EOF makes the shell hand the script to Python untouched, with its own quotes
    // intact. The folder arrives as sys.argv[1], and 2>&1 brings a Python traceback into the
    // failure message.
    ASSERT_EQ(run("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\" '" + folder.str() + "' 2>&1",
                  &out),
              0)
        << out;

    struct Case {
        const char* file;
        uint8_t bpp, kind, subKind;
        std::vector<uint32_t> firstRow; // pixel values
    };
    // Values are packed with the first channel highest: ink (0, 128, 0, 10) is 0x0080000A and RGB
    // (10, 20, 30) is 0x0A141E. The same four-colour palette comes as 2 bits from PNG and 8 from
    // TIFF. The fully transparent blue pixel of alpha.png has to read as white, with no alpha
    // left. cmyk.jpg is missing here because it is lossy and needs a tolerance.
    const Case cases[] = {
        {"grey.png", 8, 2, 0, {0, 60, 120, 180, 255}},
        {"grey.tif", 8, 2, 0, {0, 60, 120, 180, 255}},
        {"bits.tif", 1, 1, 0, {0, 1, 0, 1, 1, 0, 0, 1, 0}},
        {"bits.png", 1, 1, 0, {0, 1, 0, 1, 1, 0, 0, 1, 0}},
        {"pal.png", 2, 3, 0, {0, 1, 2, 3}},
        {"pal.tif", 8, 3, 0, {0, 1, 2, 3}},
        {"cmyk.tif", 32, 4, 2, {0xFF000000u, 0x0080000Au, 0x000000FFu}},
        {"alpha.png", 24, 4, 1, {0xFF0000u, 0xFFFFFFu}},
        {"rgb.tif", 24, 4, 1, {0x0A141Eu, 0x28323Cu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = readFile(folder.file(c.file));
        ADecodedImage image;
        std::string error;
        ASSERT_TRUE(vxDecodeImage(bytes.data(), bytes.size(), image, &error)) << error;
        const HTOBitmapInfo& info = image.raster->info();
        EXPECT_EQ(info.bitsPerPixel, c.bpp);
        EXPECT_EQ(info.colorKind, c.kind);
        EXPECT_EQ(info.colorSubKind, c.subKind);
        for (size_t x = 0; x < c.firstRow.size(); ++x)
            EXPECT_EQ(image.raster->getPixelValue(int(x), 0), c.firstRow[x]) << x;
        // The second row repeats indices 0 to 3, so pixel (1, 1) has index 1, the green entry.
        // This checks the palette's colours, which the index comparison above does not touch.
        if (c.kind == 3) {
            ST_RGB px;
            image.raster->getPixelRGB(1, 1, px);
            EXPECT_EQ(px, (ST_RGB{0, 255, 0}));
        }
        // The script gives a resolution for this file alone, so the others have none to compare.
        if (std::string(c.file) == "rgb.tif") {
            EXPECT_NEAR(image.xDPI, 300, 0.01);
        }
    }
    // Adobe's inverted CMYK JPEG comes back as ink amounts.
    const std::vector<uint8_t> jpeg = readFile(folder.file("cmyk.jpg"));
    ADecodedImage image;
    ASSERT_TRUE(vxDecodeJpeg(jpeg.data(), jpeg.size(), image, nullptr));
    ST_CMYK ink;
    image.raster->getPixelCMYK(0, 0, ink);
    // Pixel 0 was written as pure cyan and pixel 2 as pure black. Were the inversion left in,
    // pixel 0 would read as cyan near 0 and black near 255, so the two inks together settle the
    // direction.
    EXPECT_NEAR(ink.cyan, 255, 4);
    EXPECT_NEAR(ink.black, 0, 4);
    image.raster->getPixelCMYK(2, 0, ink);
    EXPECT_NEAR(ink.black, 255, 4);
}

// ---------------------------------------------------------------- the plug-in

namespace
{

// Runs each test with a started application and an open document; the helpers write picture files,
// import them as links and find bitmaps again. TearDown() closes the document before it stops the
// application.
class ImageFilters : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
    }
    void TearDown() override
    {
        closeDocument();
        stopApp();
    }
    // Writes a raster of the kind as a file through the codec.
    std::string pictureFile(const std::string& name, const Kind& k, Encode encode)
    {
        std::vector<uint8_t> bytes;
        // makeRaster() uses its default seed, so a test can rebuild the file's pixels from the
        // kind. The 100 dpi are what the import test expects back.
        EXPECT_TRUE(encode(*makeRaster(k), 100, 100, bytes, nullptr));
        writeFile(m_files.file(name), bytes);
        return m_files.file(name);
    }
    // Imports a picture as a link and puts it on the current layer. The object belongs to no layer
    // when importObject() returns it; insertChild() places it there, and the pointer returned is
    // for looking at, not for deleting. Gives null after a recorded failure, because ASSERT macros
    // cannot be used in a function that returns a value.
    ABitmap* importLinked(const std::string& path)
    {
        AImportFilter* filter = AImportFilter::getFilterByType(AFilePath(path.c_str()), 0);
        EXPECT_TRUE(filter);
        if (!filter)
            return nullptr;
        filter->setLinkFile(1);
        std::unique_ptr<AFile> file(filter->openFile(AFilePath(path.c_str())));
        AObject* object = filter->importObject(file.get(), AFPoint(), doc.get());
        // The filter is a registered object that outlives this call. Left on, the link flag would
        // also apply to the next import through it, and that test expects an embedded bitmap.
        filter->setLinkFile(0);
        auto* bitmap = dynamic_cast<ABitmap*>(object);
        EXPECT_TRUE(bitmap);
        if (bitmap)
            page->getCurrentLayer()->insertChild(bitmap, nullptr, 0);
        return bitmap;
    }
    // The first bitmap in the order getAllObjects() lists them, or null if there is none. The
    // pointer belongs to the document and ends with it.
    ABitmap* firstBitmap(AOSDocument& document)
    {
        AObList all;
        document.getDatabase(0)->getAllObjects(all, 0);
        for (POSITION pos = all.GetHeadPosition(); pos;)
            if (auto* b = dynamic_cast<ABitmap*>(static_cast<AObject*>(all.GetNext(pos))))
                return b;
        return nullptr;
    }
    // A fixture member is destroyed after TearDown(), so the folder object is still there while
    // the document closes.
    vxtest::TempFolder m_files;
};

} // namespace

TEST_F(ImageFilters, PicturesImportAsBitmapsOfTheirKind)
{
    struct Case {
        const char* file;
        Kind kind;
        Encode encode;
        const char* filter;
    };
    const Case cases[] = {
        {"a.png", kKinds[5], &vxEncodePng, "APngImportFilter"},
        {"b.tif", kKinds[8], &vxEncodeTiff, "ATiffImportFilter"},
        {"c.jpg", kKinds[7], &encodeJpeg, "AJpegImportFilter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = pictureFile(c.file, c.kind, c.encode);
        AImportFilter* filter = AImportFilter::getFilterByType(AFilePath(path.c_str()), 0);
        ASSERT_TRUE(filter) << "the image filters are not in the Plugins folder";
        EXPECT_EQ(filter->getClassName(), AString(c.filter));
        std::unique_ptr<AFile> file(filter->openFile(AFilePath(path.c_str())));
        ASSERT_TRUE(file);
        // This object is not inserted into the document, so the test owns it and has to delete it.
        std::unique_ptr<AObject> object(filter->importObject(file.get(), AFPoint(), doc.get()));
        auto* bitmap = dynamic_cast<ABitmap*>(object.get());
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->getWidthInPixels(), c.kind.width);
        EXPECT_EQ(bitmap->getBitsPerPixel(), c.kind.bpp);
        EXPECT_EQ(bitmap->getXDPI(), 100.0);
        EXPECT_EQ(bitmap->getImageLoc(), ABitmap::kEmbedded);
    }
    // The TIFF filter stands for the TIFF picture format of EPS previews.
    ASSERT_TRUE(AImportFilter::getFilterByFormat(4));
    EXPECT_EQ(AImportFilter::getFilterByFormat(4)->getClassName(), AString("ATiffImportFilter"));
    // A file that only pretends: no object.
    writeFile(m_files.file("fake.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    AImportFilter* png = AImportFilter::getFilterByName(AString("APngImportFilter"));
    // The signature is right but only two bytes follow it, so opening succeeds and the refusal has
    // to come from reading the picture.
    std::unique_ptr<AFile> fake(png->openFile(AFilePath(m_files.file("fake.png").c_str())));
    ASSERT_TRUE(fake);
    EXPECT_EQ(png->importObject(fake.get(), AFPoint(), doc.get()), nullptr);
}

// The Import dialog's preview of a picture file: the picture, as large as the square takes it
// with its proportions kept, upright and centred on white; a damaged file gives none.
TEST_F(ImageFilters, ThePreviewIsThePictureFittedIntoTheSquare)
{
    // 40 x 20: red above, blue below.
    const std::vector<ST_RGB> palette = {{255, 0, 0}, {0, 0, 255}};
    HTOBitmapInfo info;
    info.width = 40;
    info.height = 20;
    info.bitsPerPixel = 8;
    info.colorKind = 3;
    info.paletteCount = 2;
    HTOBitmap raster;
    ASSERT_EQ(raster.createBiBmp(info, palette.data()), HTOBitmap::kDone);
    // Index 0 (red) fills rows 0 to 9 and index 1 (blue) rows 10 to 19, so a preview drawn upside
    // down shows up as swapped colours.
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x)
            raster.setPixelValue(x, y, y < info.height / 2 ? 0 : 1);
    const struct {
        const char* file;
        Encode encode;
    } cases[] = {{"p.png", &vxEncodePng}, {"p.tif", &vxEncodeTiff}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(c.encode(raster, 72, 72, bytes, nullptr));
        writeFile(m_files.file(c.file), bytes);
        AImportFilter* filter = AImportFilter::getFilterByType(AFilePath(m_files.file(c.file).c_str()), 0);
        ASSERT_TRUE(filter);
        std::unique_ptr<AFile> file(filter->openFile(AFilePath(m_files.file(c.file).c_str())));
        ASSERT_TRUE(file);
        APreviewDevice preview(64);
        // The scale is 64 / 40 = 1.6, which makes 20 rows into 32 and leaves (64 - 32) / 2 = 16
        // white rows above and below. Red thus covers rows 16 to 31 and blue 32 to 47. The samples
        // at x = 2 and x = 61 also show that the picture reaches nearly to both sides.
        ASSERT_EQ(filter->getPreviewImage(preview.get(), file.get()), 1);
        // 64 x 32 from row 16 on.
        EXPECT_EQ(preview.at(32, 8), RGB(255, 255, 255)) << "above the picture";
        EXPECT_EQ(preview.at(2, 20), RGB(255, 0, 0));
        EXPECT_EQ(preview.at(61, 44), RGB(0, 0, 255));
        EXPECT_EQ(preview.at(32, 56), RGB(255, 255, 255)) << "below the picture";
        // Written for a person to look at; no check reads it.
        preview.get()->WritePNG((std::string(VX_BINARY_DIR "/import-preview-") + c.file + ".png").c_str());
    }
    writeFile(m_files.file("broken.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    AImportFilter* png = AImportFilter::getFilterByName(AString("APngImportFilter"));
    std::unique_ptr<AFile> broken(png->openFile(AFilePath(m_files.file("broken.png").c_str())));
    ASSERT_TRUE(broken);
    APreviewDevice preview(64);
    EXPECT_EQ(png->getPreviewImage(preview.get(), broken.get()), 0);
}

TEST_F(ImageFilters, LinkedPicturesReloadThroughTheFiltersAndAreFoundBesideTheDocument)
{
    const Kind kinds[] = {kKinds[5], kKinds[8], kKinds[7]};
    const Encode encoders[] = {&vxEncodePng, &vxEncodeTiff, &encodeJpeg};
    const char* names[] = {"linked.png", "linked.tif", "linked.jpg"};
    std::vector<std::vector<uint8_t>> want;
    // The order of import matters: check() and the indices 0 to 2 further down expect the bitmaps
    // back in this order. want keeps the pixels as they were on import, to compare with what each
    // reopened document loads.
    for (int i = 0; i < 3; ++i) {
        ABitmap* b = importLinked(pictureFile(names[i], kinds[i], encoders[i]));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->getImageLoc(), ABitmap::kLinked);
        want.push_back(
            std::vector<uint8_t>(b->getFinalHTOBmp()->getBiBmp(),
                                 b->getFinalHTOBmp()->getBiBmp() + b->getFinalHTOBmp()->getBmpSpace()));
    }
    const std::string saved = m_files.file("doc.vx");
    ASSERT_TRUE(doc->OnSaveDocument(saved.c_str())) << doc->getLastError().str();

    // Counts bitmaps and skips other objects, so i matches names and want. The ASSERT_LT comes
    // before want[i] is read, and the final count catches a bitmap that was lost. An ASSERT in
    // here leaves the lambda, not the test.
    auto check = [&](AOSDocument& back) {
        AObList all;
        back.getDatabase(0)->getAllObjects(all, 0);
        int i = 0;
        for (POSITION pos = all.GetHeadPosition(); pos;) {
            auto* b = dynamic_cast<ABitmap*>(static_cast<AObject*>(all.GetNext(pos)));
            if (!b)
                continue;
            ASSERT_LT(i, 3);
            HTOBitmap* r = b->getFinalHTOBmp();
            EXPECT_EQ(std::vector<uint8_t>(r->getBiBmp(), r->getBiBmp() + r->getBmpSpace()), want[size_t(i)])
                << names[i];
            ++i;
        }
        EXPECT_EQ(i, 3);
    };
    // No answers are scripted yet, so the empty prompt lists below show that neither reopening
    // asked the user anything.
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    {
        AOSDocument back;
        ASSERT_TRUE(back.OnOpenDocument(saved.c_str()));
        check(back);
    }
    EXPECT_TRUE(agent.prompts().empty());

    // The document and its pictures moved to another folder: found beside it without a prompt.
    vxtest::TempFolder moved;
    // std::filesystem::rename() cannot move a file to another file system, so both temporary
    // folders have to be on the same one.
    for (const char* name : names)
        std::filesystem::rename(m_files.file(name), moved.file(name));
    std::filesystem::rename(saved, moved.file("doc.vx"));
    {
        AOSDocument back;
        ASSERT_TRUE(back.OnOpenDocument(moved.file("doc.vx").c_str()));
        check(back);
        // The document was saved with the old paths and those files are gone, so the bitmap must
        // have taken on the path where its picture was found.
        EXPECT_EQ(std::string(firstBitmap(back)->getFilePath().c_str()), moved.file("linked.png"));
    }
    EXPECT_TRUE(agent.prompts().empty());

    // Missing: the user is told and asked for the file in the merge tool's file dialog. For the
    // first the script picks a file no filter reads (told so, asked again), then the picture's new
    // place; it cancels the other, which comes back as a grey placeholder.
    std::filesystem::rename(moved.file("linked.png"), m_files.file("elsewhere.png"));
    std::filesystem::remove(moved.file("linked.jpg"));
    writeFile(m_files.file("notes.txt"), {'x'});
    // Answers are used up in this order: the notice for the PNG, notes.txt, the notice that it
    // cannot be imported, elsewhere.png, the notice for the JPEG, and a cancelled dialog. The
    // refused file leads straight to another dialog, without a second "cannot be found".
    agent.answerMessageBox(IDOK);
    vxtest::answerFileDialog(agent, m_files.file("notes.txt"));
    agent.answerMessageBox(IDOK);
    vxtest::answerFileDialog(agent, m_files.file("elsewhere.png"));
    agent.answerMessageBox(IDOK);
    vxtest::answerFileDialog(agent, std::nullopt);
    {
        AOSDocument back;
        ASSERT_TRUE(back.OnOpenDocument(moved.file("doc.vx").c_str()));
        AObList all;
        back.getDatabase(0)->getAllObjects(all, 0);
        std::vector<ABitmap*> bitmaps;
        for (POSITION pos = all.GetHeadPosition(); pos;)
            if (auto* b = dynamic_cast<ABitmap*>(static_cast<AObject*>(all.GetNext(pos))))
                bitmaps.push_back(b);
        ASSERT_EQ(bitmaps.size(), 3u);
        HTOBitmap* r = bitmaps[0]->getFinalHTOBmp();
        EXPECT_EQ(std::vector<uint8_t>(r->getBiBmp(), r->getBiBmp() + r->getBmpSpace()), want[0]);
        EXPECT_EQ(std::string(bitmaps[0]->getFilePath().hostPath()), m_files.file("elsewhere.png"));
        ST_RGB px;
        // With the JPEG deleted and the dialog cancelled, the grey pixels are the placeholder's.
        // The width of 7 must come from the saved document, since no picture is left to measure.
        ASSERT_EQ(bitmaps[2]->readRGB(APoint{0, 0}, px), 1);
        EXPECT_EQ(px, (ST_RGB{127, 127, 127}));
        EXPECT_EQ(bitmaps[2]->getWidthInPixels(), kKinds[7].width);
    }
    // Lists the prompts as plain text, dialogs with a prefix. A dialog that repeats the entry
    // before it is folded into one, so several prompts from a single file dialog count once;
    // message boxes are kept one by one.
    std::vector<std::string> asked;
    for (const AUserPrompt& p : agent.prompts())
        if (p.kind != AUserPrompt::Kind::Dialog)
            asked.push_back(p.text);
        else if (asked.empty() || asked.back() != "dialog: " + p.text)
            asked.push_back("dialog: " + p.text);
    const std::string locate = "dialog: Locate the linked picture (";
    ASSERT_EQ(asked.size(), 6u);
    // The message names the path stored at saving time, in the first folder, although the document
    // has since moved.
    EXPECT_EQ(asked[0], "Bitmap " + m_files.file("linked.png") + " cannot be found.  Please locate it.");
    // rfind() with position 0 can match at the start only, so this is a test for a prefix; the
    // rest of the dialog's text is left open.
    EXPECT_EQ(asked[1].rfind(locate, 0), 0u) << asked[1];
    const std::string unknown = "Don't know how to import linked bitmap ";
    EXPECT_EQ(asked[2].rfind(unknown, 0), 0u) << asked[2];
    // The message carries the path in AFilePath's own spelling, so it is converted to the host's
    // form before comparing.
    EXPECT_EQ(std::string(AFilePath(asked[2].substr(unknown.size()).c_str()).hostPath()),
              m_files.file("notes.txt"));
    EXPECT_EQ(asked[3].rfind(locate, 0), 0u) << asked[3];
    EXPECT_EQ(asked[4], "Bitmap " + m_files.file("linked.jpg") + " cannot be found.  Please locate it.");
    EXPECT_EQ(asked[5].rfind(locate, 0), 0u) << asked[5];
    // Together these say that the script fitted exactly: no prompt came without an answer and no
    // answer was left over.
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_EQ(agent.pendingAnswers(), 0u);
}

TEST_F(ImageFilters, AChangedLinkedPictureIsWrittenBackForAnotherReader)
{
    const std::string path = pictureFile("changed.png", kKinds[7], &vxEncodePng);
    ABitmap* b = importLinked(path);
    ASSERT_TRUE(b);
    // Deleting the content with a colour paints the bitmap in it, which changes the linked picture
    // in memory while its file still holds the old pixels.
    ASSERT_EQ(b->onDeleteContent(AColor(0, 128, 255)), 1);
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    agent.answerMessageBox(IDOK); // "write the file?"
    ASSERT_TRUE(doc->OnSaveDocument(m_files.file("doc.vx").c_str())) << doc->getLastError().str();
    // Read from the disk again and decoded apart from the bitmap, so the check sees what saving
    // wrote and not what memory holds.
    const std::vector<uint8_t> bytes = readFile(path);
    ADecodedImage image;
    ASSERT_TRUE(vxDecodePng(bytes.data(), bytes.size(), image, nullptr));
    ST_RGB px;
    // The middle of the 7 x 5 picture.
    image.raster->getPixelRGB(3, 2, px);
    EXPECT_EQ(px, (ST_RGB{0, 128, 255}));
    // The second reader is optional: without PIL the check through our own decoder above still
    // stands. It prints mode, size and the same pixel, so the expected line also shows that the
    // file stayed RGB and 7 x 5.
    if (havePil()) {
        std::string out;
        ASSERT_EQ(run("/usr/bin/python3 -c \"from PIL import Image; import sys; i = Image.open(sys.argv[1]); "
                      "print(i.mode, i.size[0], i.size[1], *i.getpixel((3, 2)))\" '" +
                          path + "'",
                      &out),
                  0);
        EXPECT_EQ(out, "RGB 7 5 0 128 255\n");
    }
}
