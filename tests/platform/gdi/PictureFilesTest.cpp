// Picture files: Ghostscript renders the chosen page of PostScript and EPS files (cropped to the
// bounding box for EPS, killed after its time limit), TIFF files of several kinds decode through
// libtiff, PNG through cairo, and damaged or oversized pictures are refused before allocation.
#include "gdi/APictureFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

// Binary mode keeps the bytes as given, which the metafiles and the cut TIFF need. The stream is a
// temporary, so the file is flushed and closed before the function returns and can be read at
// once.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The channels are int, so gtest prints a mismatch as numbers; uint8_t values would print as
// characters.
struct RGB {
    int r, g, b;
};

RGB pixel(const ARasterRGB& raster, int x, int y)
{
    // Rows are packed with 3 bytes per pixel and no padding. In a raster 100 wide, (80, 25) is
    // pixel 25 * 100 + 80 = 2580, so its red byte is at 7740. Nothing checks x and y here: callers
    // first make sure that the raster has the expected size.
    const uint8_t* p = &raster.rgb[(size_t(y) * raster.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// An EPS of 100 x 50 points: red on the left half, blue on the right.
const char* kEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 200 150\n%%EndComments\n"
                   "1 0 0 setrgbcolor 100 100 50 50 rectfill\n0 0 1 setrgbcolor 150 100 50 50 rectfill\n"
                   "showpage\n%%EOF\n";

// Builds a three-page document, red, green and blue, each page 72 x 72 points and filled to its
// edges, so one pixel tells which page was rendered.
std::string pages()
{
    std::string s = "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n";
    const char* colours[] = {"1 0 0", "0 1 0", "0 0 1"};
    // The page labels count from 1, while the request in TheChosenPageIsRendered counts from 0:
    // request page 0 is the one labelled 1, the red one.
    for (int i = 0; i < 3; ++i)
        s += "%%Page: " + std::to_string(i + 1) + " " + std::to_string(i + 1) +
             "\n<< /PageSize [72 72] >> setpagedevice " + colours[i] +
             " setrgbcolor 0 0 72 72 rectfill showpage\n";
    return s + "%%EOF\n";
}

// Low byte first, as metafiles store their words: 0x020B becomes 0B 02. Bits above the lower 16
// are dropped.
void put16(std::string& out, int v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

// Low word first, so the four bytes also end up lowest first: 0x9AC6CDD7 is written D7 CD C6 9A.
void put32(std::string& out, uint32_t v)
{
    put16(out, int(v & 0xFFFF));
    put16(out, int(v >> 16));
}

} // namespace

// A placeable metafile of width x height units (100 x 50 at 100 units per inch: 1 x 0.5 inch)
// filled with one colour (0x00BBGGRR): window origin and extent, a solid brush, a null pen, one
// rectangle.
std::string smallWmf(uint32_t colour, int width = 100, int height = 50, int unitsPerInch = 100)
{
    std::string records;
    // A record's size is counted in 16-bit words and includes its own head: two words of size and
    // one of function, hence the 3. The rectangle with four parameters is 7 words long.
    auto record = [&](int function, std::initializer_list<int> words) {
        put32(records, uint32_t(3 + words.size()));
        put16(records, function);
        for (int w : words)
            put16(records, w);
    };
    record(0x020B, {0, 0});                                          // SETWINDOWORG y, x
    record(0x020C, {height, width});                                 // SETWINDOWEXT y, x
    // The colour goes out as a 32-bit value, low word first: green 0x0000FF00 gives the words
    // 0xFF00 and 0. The first 0 is the solid style, the last the unused hatch.
    record(0x02FC, {0, int(colour & 0xFFFF), int(colour >> 16), 0}); // CREATEBRUSHINDIRECT
    // Objects get the lowest free index as they are created, so the brush is 0 and the pen is 1.
    // Moving a create record would make the two select records pick the wrong objects.
    record(0x012D, {0});                                             // SELECTOBJECT
    // With a null pen the rectangle has no outline, so the brush colour is the only one drawn.
    record(0x02FA, {5, 0, 0, 0, 0});                                 // CREATEPENINDIRECT null
    record(0x012D, {1});                                             // SELECTOBJECT
    record(0x041B, {height, width, 0, 0});                           // RECTANGLE b, r, t, l
    record(0x0000, {});                                              // EOF
    std::string header;
    put16(header, 1);      // memory metafile
    put16(header, 9);      // header words
    put16(header, 0x0300); // version
    // The size is in words and covers this 18-byte header and the records, not the placeable
    // header before it. The records take 86 bytes, so the value is (18 + 86) / 2 = 52.
    put32(header, uint32_t((18 + records.size()) / 2));
    put16(header, 2); // objects
    // The pen record is the longest: 3 words of head and 5 parameters.
    put32(header, 8); // largest record in words
    put16(header, 0);
    std::string placeable;
    put32(placeable, 0x9AC6CDD7u);
    put16(placeable, 0);
    put16(placeable, 0);
    put16(placeable, 0);
    // Right and bottom of the bounding box, whose left and top are the zeros just written. Divided
    // by the units per inch they give the picture's size: 100 / 100 is 1 inch.
    put16(placeable, width);
    put16(placeable, height);
    put16(placeable, unitsPerInch);
    put32(placeable, 0);
    int checksum = 0;
    // The checksum is the XOR of the ten words written so far, so it must be taken before it is
    // appended itself. The uint8_t casts matter where char is signed: a byte such as 0xC6 would
    // otherwise extend its sign into the high half.
    for (size_t i = 0; i < placeable.size(); i += 2)
        checksum ^= uint8_t(placeable[i]) | uint8_t(placeable[i + 1]) << 8;
    put16(placeable, checksum);
    return placeable + header + records;
}

namespace
{

// Tests that need Ghostscript to draw something. The metafile tests use plain TEST instead, so
// they run on machines without it too.
class PictureFiles : public ::testing::Test
{
  public:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a machine without Ghostscript
        // reports these tests as skipped, not failed.
        if (!vxGhostscriptAvailable())
            GTEST_SKIP() << "Ghostscript is not installed (scripts/setup installs it)";
    }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    // Writes a picture with Ghostscript's own devices (the peer that makes the TIFF fixtures).
    void makePicture(const std::string& device, const std::string& out)
    {
        // The input is always art.eps in the test's folder, so a test must write that file first.
        // At 72 dpi one point is one pixel: the 100 x 50 point box gives a 100 x 50 picture.
        const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device +
                                " -r72 -dEPSCrop -sOutputFile=" + out + " " + file("art.eps") +
                                " >/dev/null 2>&1";
        // A fatal assertion in a helper leaves only the helper. The calling test is marked as
        // failed but goes on, and then also fails where it reads the picture.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    vxtest::TempFolder m_folder{"vxpict"};
};

TEST_F(PictureFiles, AnEpsRendersCroppedToItsBox)
{
    writeFile(file("art.eps"), kEps);
    ARasterRGB raster;
    std::string error;
    AGhostscriptRequest request;
    request.file = file("art.eps");
    // The box runs from (100, 100) to (200, 150), away from the page's origin. A size of exactly
    // 100 x 50 therefore shows that the page was cropped and shifted, not rendered whole.
    request.eps = true;
    ASSERT_TRUE(vxRenderPostScriptPage(request, raster, &error)) << error;
    EXPECT_EQ(raster.width, 100);
    EXPECT_EQ(raster.height, 50);
    // Both samples lie well inside their half; the colours meet at x = 50, where smoothing could
    // mix them.
    const RGB left = pixel(raster, 20, 25), right = pixel(raster, 80, 25);
    EXPECT_EQ(left.r, 255);
    EXPECT_EQ(left.b, 0);
    EXPECT_EQ(right.r, 0);
    EXPECT_EQ(right.b, 255);
    // Twice the resolution, twice the size.
    request.dpi = 144;
    // The same raster is passed again, so the call has to replace the earlier size and pixels: 100
    // points * 144 / 72 is 200 pixels.
    ASSERT_TRUE(vxRenderPostScriptPage(request, raster, &error)) << error;
    EXPECT_EQ(raster.width, 200);
    EXPECT_EQ(raster.height, 100);
}

TEST_F(PictureFiles, TheChosenPageIsRendered)
{
    writeFile(file("three.ps"), pages());
    const RGB want[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int page = 0; page < 3; ++page) {
        ARasterRGB raster;
        std::string error;
        AGhostscriptRequest request;
        request.file = file("three.ps");
        request.page = page;
        ASSERT_TRUE(vxRenderPostScriptPage(request, raster, &error)) << error;
        // Fatal, because pixel() would read outside the data of a smaller raster.
        ASSERT_EQ(raster.width, 72);
        const RGB p = pixel(raster, 36, 36);
        EXPECT_EQ(p.r, want[page].r) << page;
        EXPECT_EQ(p.g, want[page].g) << page;
        EXPECT_EQ(p.b, want[page].b) << page;
    }
}

TEST_F(PictureFiles, FailuresAreReported)
{
    // This program never ends by itself, so only the time limit can stop it.
    writeFile(file("loop.ps"), "%!PS\n{ 1 pop } loop\n");
    writeFile(file("bad.ps"), "%!PS\nnosuchoperator_at_all\nshowpage\n");
    writeFile(file("files.ps"), "%!PS\n(/etc/passwd) (r) file pop showpage\n");
    struct Case {
        const char* what;
        std::string file;
        int timeoutMs;
        std::string program;
        const char* reason;
    };
    // The loop gets 500 ms to keep the test short; the others get 30 seconds, so that time is not
    // what stops them. The case without a program names a file that exists, which leaves the
    // program as the one thing missing.
    const Case cases[] = {
        {"time limit", file("loop.ps"), 500, "gs", "Ghostscript ran out of time"},
        {"PostScript error", file("bad.ps"), 30000, "gs", "Ghostscript failed"},
        {"SAFER refuses files", file("files.ps"), 30000, "gs", "Ghostscript failed"},
        {"no program", file("bad.ps"), 30000, "no-such-gs-program", "Ghostscript could not be started"},
        {"no file", file("missing.ps"), 30000, "gs", "not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ARasterRGB raster;
        std::string error;
        AGhostscriptRequest request;
        request.file = c.file;
        request.timeoutMs = c.timeoutMs;
        request.program = c.program;
        EXPECT_FALSE(vxRenderPostScriptPage(request, raster, &error));
        // Compares the start of the message only, so details may follow the reason.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    }
}

TEST_F(PictureFiles, TiffKindsDecode)
{
    writeFile(file("art.eps"), kEps);
    struct Case {
        const char* device;
        RGB left;
    };
    // The one red half comes back as each device stores it: red from the colour devices, a mid
    // grey from the grey one, and white from the 1-bit ones.
    const Case cases[] = {{"tiff24nc", {255, 0, 0}},
                          {"tiff32nc", {255, 0, 0}},
                          {"tiffgray", {130, 130, 130}},
                          // 1-bit: Ghostscript's threshold makes full red white
                          {"tiffg4", {255, 255, 255}},
                          {"tifflzw", {255, 255, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string out = file(std::string(c.device) + ".tif");
        makePicture(c.device, out);
        ARasterRGB raster;
        std::string error;
        ASSERT_TRUE(vxReadTiffRaster(out, raster, &error)) << error;
        EXPECT_EQ(raster.width, 100);
        EXPECT_EQ(raster.height, 50);
        const RGB p = pixel(raster, 20, 25);
        // Two levels either way are accepted, so the grey case passes from 128 to 132.
        EXPECT_NEAR(p.r, c.left.r, 2);
        EXPECT_NEAR(p.g, c.left.g, 2);
        EXPECT_NEAR(p.b, c.left.b, 2);
    }
    // Made from the same art.eps, so the right half must be blue here as well.
    makePicture("png16m", file("art.png"));
    ARasterRGB png;
    ASSERT_TRUE(vxReadPngRaster(file("art.png"), png));
    EXPECT_EQ(png.width, 100);
    EXPECT_EQ(pixel(png, 80, 25).b, 255);
}

TEST(WmfPictures, ASmallMetafilePlays)
{
    vxtest::TempFolder folder("vxwmf");
    writeFile(folder.file("green.wmf"), smallWmf(0x0000FF00u));
    ARasterRGB raster;
    std::string error;
    ASSERT_TRUE(vxReadWmfRaster(folder.file("green.wmf"), raster, &error, 72.0)) << error;
    // 100 units at 100 per inch are 1 inch, so 72 pixels at 72 dpi; the height of 50 units gives
    // 36. One pixel of rounding is allowed, which is why the sample point below is worked out from
    // the real size.
    EXPECT_NEAR(raster.width, 72, 1);
    EXPECT_NEAR(raster.height, 36, 1);
    const RGB p = pixel(raster, raster.width / 2, raster.height / 2);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.b, 0);
    writeFile(folder.file("text.wmf"), "not a metafile at all, just text");
    std::string cut = smallWmf(0x0000FF00u);
    // 30 bytes hold the whole 22-byte placeable header and 8 of the 18 bytes of the next one, so
    // the file starts as a valid metafile and breaks off before any record.
    writeFile(folder.file("cut.wmf"), cut.substr(0, 30));
    EXPECT_FALSE(vxReadWmfRaster(folder.file("text.wmf"), raster));
    EXPECT_FALSE(vxReadWmfRaster(folder.file("cut.wmf"), raster));
    EXPECT_FALSE(vxReadWmfRaster(folder.file("missing.wmf"), raster));
}

TEST(WmfPictures, AMetafilePlaysNoLargerThanItIsDrawn)
{
    // 127 bytes that claim 32767 x 32767 units at 288 units per inch: 8191 pixels square at 72 dpi.
    vxtest::TempFolder folder("vxwmf");
    // 32767 is the largest signed 16-bit value. Only the claimed size grows: the file has the same
    // records as the small metafile.
    const std::string huge = smallWmf(0x000000FFu, 32767, 32767, 288);
    EXPECT_LE(huge.size(), 127u);
    writeFile(folder.file("huge.wmf"), huge);
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    ARasterRGB framed;
    // The frame is 144 x 72 pixels. The picture keeps its proportions, so the shorter side decides
    // and the square comes out as 72 x 72.
    ASSERT_TRUE(vxReadWmfRaster(folder.file("huge.wmf"), framed, &error, 72.0, 144, 72)) << error;
    EXPECT_EQ(framed.width, 72) << "square, within the 2 x 1 inch frame";
    EXPECT_EQ(framed.height, 72);
    EXPECT_EQ(pixel(framed, 36, 36).r, 255);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Playing at the claimed size would mean some 67 million pixels; the time limit shows that the
    // picture is scaled before it is drawn, not after.
    EXPECT_LT(seconds, 1.0);
    // Without a frame, no larger than any preview may be.
    ARasterRGB unframed;
    ASSERT_TRUE(vxReadWmfRaster(folder.file("huge.wmf"), unframed, &error, 72.0)) << error;
    EXPECT_LE(uint64_t(unframed.width) * uint64_t(unframed.height), kMaxPreviewPixels);
    // The lower bound makes sure that the picture is reduced just to the limit and no further. The
    // factors are widened to 64 bits before they are multiplied, so the product cannot overflow.
    EXPECT_GE(uint64_t(unframed.width) * uint64_t(unframed.height), kMaxPreviewPixels * 99 / 100);
    EXPECT_EQ(unframed.width, unframed.height);
    // A small picture keeps its own size in a larger frame.
    writeFile(folder.file("green.wmf"), smallWmf(0x0000FF00u));
    ARasterRGB small;
    // The frame is an upper bound, not a target: 72 x 36 is not enlarged to fill 1000 x 1000.
    ASSERT_TRUE(vxReadWmfRaster(folder.file("green.wmf"), small, &error, 72.0, 1000, 1000)) << error;
    EXPECT_NEAR(small.width, 72, 1);
    EXPECT_NEAR(small.height, 36, 1);
}

TEST_F(PictureFiles, DamagedAndOversizedPicturesAreRefused)
{
    writeFile(file("art.eps"), kEps);
    makePicture("tiff24nc", file("good.tif"));
    std::ifstream in(file("good.tif"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The first third still begins like a TIFF file, so it gets past a check of the first bytes,
    // unlike the text file below.
    writeFile(file("cut.tif"), bytes.substr(0, bytes.size() / 3));
    writeFile(file("text.tif"), "not a picture at all");
    // A PNG header that claims 40000 x 40000 pixels.
    std::string huge = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) +
                       std::string("\0\0\x9c\x40\0\0\x9c\x40", 8) + std::string(20, '\0');
    // The lengths 16 and 8 are given because the literals contain zero bytes, at which a plain C
    // string would end. 0x9C40 is 40000; at 3 bytes per pixel the picture would need 4.8 GB.
    writeFile(file("huge.png"), huge);
    ARasterRGB raster;
    EXPECT_FALSE(vxReadTiffRaster(file("cut.tif"), raster));
    EXPECT_FALSE(vxReadTiffRaster(file("text.tif"), raster));
    // A folder in place of a file must be refused too.
    EXPECT_FALSE(vxReadTiffRaster(m_folder.str(), raster));
    std::string error;
    EXPECT_FALSE(vxReadPngRaster(file("huge.png"), raster, &error));
    // The file has no image data either, so the message matters: it shows that the size in the
    // header was the reason for the refusal.
    EXPECT_EQ(error.rfind("PNG picture too large", 0), 0u) << error;
    EXPECT_FALSE(vxReadPngRaster(file("text.tif"), raster));
}

} // namespace
