// The RIP run against real Ghostscript: page box, scale, rotation, transfer tables, angled
// screens and labels reach the raster; EPS, PDF, TIFF and JPEG job files become pages of their
// own size.

#include "production/CutFile.h"
#include "production/CvJobFile.h"
#include "rip/ARipImageProgram.h"
#include "rip/ARipJob.h"
#include "rip/ARipPrologue.h"
#include "rip/ARipRun.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The raster of a tile file: pages of lines, found from the end of the file (whatever records
// lie between the header and the raster).
struct Tile {
    ACvJobInfo info;
    std::string raster;
    int pages = 0;
    unsigned char at(int page, int x, int y, int c) const
    {
        const std::size_t pageBytes = static_cast<std::size_t>(info.bytesPerLine) * info.pixelHeight;
        return static_cast<unsigned char>(
            raster[page * pageBytes + static_cast<std::size_t>(y) * info.bytesPerLine +
                   static_cast<std::size_t>(x) * info.planes + static_cast<std::size_t>(c)]);
    }
};

bool readTile(const std::string& path, Tile& tile)
{
    const std::string file = readAll(path);
    std::vector<ACvColorEntry> colors;
    if (!vxDecodeJobHeader(reinterpret_cast<const unsigned char*>(file.data()), file.size(), tile.info,
                           colors))
        return false;
    tile.pages = tile.info.rasterFlags;
    const std::size_t bytes = static_cast<std::size_t>(tile.info.bytesPerLine) * tile.info.pixelHeight *
                              static_cast<std::size_t>(tile.pages);
    if (bytes == 0 || file.size() < kCvJobHeaderSize + bytes)
        return false;
    tile.raster = file.substr(file.size() - bytes);
    return true;
}

class RipRun : public ::testing::Test
{
  protected:
    // A CMYK job of 8 bits at 36 dpi on the box 0 0 w h (inches).
    ARipJob job(const std::string& inName, double w, double h)
    {
        ARipJob j;
        j.mode = 1;
        j.jobId = 7;
        j.inFile = m_folder.file(inName);
        j.outFile = m_folder.file("out.tile");
        j.xRes = j.yRes = 36;
        j.xSize = w;
        j.ySize = h;
        j.dither = "ERROR_DIFFUSION";
        for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"})
            j.colorants.push_back(ARipColorant{name, false, {}});
        return j;
    }
    ARipResult run(const ARipJob& j, Tile& tile)
    {
        const ARipResult result = vxRunRip(j, m_folder.str(), ARipProgress());
        if (result.ok) {
            EXPECT_TRUE(readTile(j.outFile, tile));
        }
        return result;
    }
    bool ghostscript(const std::string& device, const std::string& options, const std::string& code,
                     const std::string& out)
    {
        const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " " + options +
                                    " -sOutputFile=" + out + " -c \"" + code + "\" > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    vxtest::TempFolder m_folder{"vxriprun"};
};

// A little-endian TIFF of 8-bit samples, uncompressed, one strip per image; each image given as
// (width, height, samples, photometric, pixels).
struct TiffImage {
    uint32_t width, height;
    uint16_t samples, photometric;
    std::string pixels;
    uint32_t dpi;
};

std::string tiffFile(const std::vector<TiffImage>& images)
{
    std::string out("II*\0\0\0\0\0", 8);
    const auto put = [](std::string& s, std::size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::size_t link = 4; // where the next directory's offset goes
    for (const TiffImage& im : images) {
        const auto data = static_cast<uint32_t>(out.size());
        out += im.pixels;
        const auto bps = static_cast<uint32_t>(out.size());
        out += std::string(2 * im.samples, '\0');
        for (int i = 0; i < im.samples; ++i)
            put(out, bps + 2 * i, 8, 2);
        const auto res = static_cast<uint32_t>(out.size());
        out += std::string(8, '\0');
        put(out, res, im.dpi, 4);
        put(out, res + 4, 1, 4);
        if (out.size() % 2)
            out += '\0';
        const auto ifd = static_cast<uint32_t>(out.size());
        struct E {
            uint16_t tag, type;
            uint32_t count, value;
        };
        const std::vector<E> entries = {
            {256, 4, 1, im.width},
            {257, 4, 1, im.height},
            {258, 3, im.samples, im.samples == 1 ? 8u : bps},
            {259, 3, 1, 1},
            {262, 3, 1, im.photometric},
            {273, 4, 1, data},
            {277, 3, 1, im.samples},
            {278, 4, 1, im.height},
            {279, 4, 1, static_cast<uint32_t>(im.pixels.size())},
            {282, 5, 1, res},
            {283, 5, 1, res},
            {296, 3, 1, 2},
        };
        out += std::string(2 + 12 * entries.size() + 4, '\0');
        put(out, ifd, static_cast<uint32_t>(entries.size()), 2);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t e = ifd + 2 + 12 * i;
            put(out, e, entries[i].tag, 2);
            put(out, e + 2, entries[i].type, 2);
            put(out, e + 4, entries[i].count, 4);
            put(out, e + 8, entries[i].value, entries[i].type == 3 && entries[i].count == 1 ? 2 : 4);
        }
        put(out, link, ifd, 4);
        link = ifd + 2 + 12 * entries.size();
    }
    return out;
}

} // namespace

TEST_F(RipRun, PageBoxScaleAndRotationPlaceTheArt)
{
    // A black 0.5 inch square at (1, 1) inch on a 3 x 2 inch page.
    writeAll(m_folder.file("job.ps"), "%!PS\n0 0 0 1 setcmykcolor 72 72 36 36 rectfill showpage\n");
    Tile tile;
    ARipJob j = job("job.ps", 3, 2);
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.info.pixelWidth, 108u);
    EXPECT_EQ(tile.info.pixelHeight, 72u);
    EXPECT_EQ(tile.at(0, 45, 72 - 45, 3), 255); // x 1.25 inch, y 1.25 inch from the bottom
    EXPECT_EQ(tile.at(0, 20, 72 - 20, 3), 0);

    // The page box from (1, 1): the square is at its bottom left.
    j.xMin = 1, j.yMin = 1, j.xSize = 1, j.ySize = 1;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.info.pixelWidth, 36u);
    EXPECT_EQ(tile.at(0, 9, 36 - 9, 3), 255);
    EXPECT_EQ(tile.at(0, 27, 36 - 27, 3), 0);

    // Scale 2: the page doubles and the square with it (1 inch at (2, 2)).
    j = job("job.ps", 3, 2);
    j.scale = 2;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.info.pixelWidth, 216u);
    EXPECT_EQ(tile.info.pixelHeight, 144u);
    EXPECT_EQ(tile.at(0, 90, 144 - 90, 3), 255);
    EXPECT_EQ(tile.at(0, 60, 144 - 60, 3), 0);

    // Rotated by 90 degrees (counter-clockwise): 2 x 3 inches, the square at x 2 - 1.25 from the
    // left and 1.25 inch up.
    j = job("job.ps", 3, 2);
    j.rotate = 90;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.info.pixelWidth, 72u);
    EXPECT_EQ(tile.info.pixelHeight, 108u);
    EXPECT_EQ(tile.at(0, 27, 108 - 45, 3), 255);
    EXPECT_EQ(tile.at(0, 45, 108 - 45, 3), 0);
    EXPECT_EQ(tile.at(0, 27, 108 - 80, 3), 0);
}

TEST_F(RipRun, PagesWhoseBoxDoesNotStartAtTheOriginRipToTheBox)
{
    // A page of 576 x 432 pt whose drawing lies in the box 21 20 556 411, written as the design
    // host's printer context writes it: the page asks for its size in its set-up (a page device
    // request that differs from the device's size), then draws. Black marks at the box's corners
    // and one in the middle. The page size the RIP library reports is the box's, so the job's box
    // is measured from the box's corner: the whole box, and a tile of it 1 inch in and up, rip
    // pixel for pixel as Ghostscript does with the same translation at every page start.
    const std::string page =
        "%!PS-Adobe-3.0\n%%BoundingBox: 21 20 556 411\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n"
        "/set_page_size { /setpagedevice where { pop currentpagedevice /PageSize known {\n"
        "  2 copy currentpagedevice /PageSize get aload pop exch 4 1 roll sub abs 5 gt 3 1 roll\n"
        "  sub abs 5 gt or } { true } ifelse { 2 array astore 2 dict begin /PageSize exch def\n"
        "  /ImagingBBox null def currentdict end setpagedevice } { pop pop } ifelse } { pop } ifelse\n"
        "} def\n%%EndProlog\n%%Page: 1 1\n%%BeginPageSetup\n%%PageBoundingBox: 21 20 556 411\n"
        "576 432 set_page_size\n%%EndPageSetup\n"
        "gsave 21 20 535 391 rectclip [1 0 0 -1 0 432] concat 0 0 0 1 setcmykcolor\n"
        "21 21 36 36 rectfill 520 21 36 36 rectfill 21 376 36 36 rectfill 520 376 36 36 rectfill\n"
        "270 200 36 36 rectfill grestore showpage\n%%EOF\n";
    writeAll(m_folder.file("page.ps"), page);
    struct Case {
        const char* name;
        int x, y, w, h; // the job's box in points from the bounding box's corner
    } cases[] = {{"the whole box", 0, 0, 535, 391}, {"a tile", 72, 72, 216, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ARipJob j = job("page.ps", c.w / 72.0, c.h / 72.0);
        j.xMin = c.x / 72.0;
        j.yMin = c.y / 72.0;
        Tile tile;
        const ARipResult ripped = run(j, tile);
        ASSERT_TRUE(ripped.ok) << ripped.error;
        const int w = static_cast<int>(tile.info.pixelWidth), h = static_cast<int>(tile.info.pixelHeight);
        ASSERT_EQ(w, static_cast<int>(std::lround(c.w / 2.0))); // 36 dpi
        ASSERT_EQ(h, static_cast<int>(std::lround(c.h / 2.0)));
        const std::string translate = std::to_string(-21 - c.x) + " " + std::to_string(-20 - c.y);
        ASSERT_TRUE(ghostscript(
            "bitcmyk",
            "-dGrayValues=256 -dNOINTERPOLATE -dTextAlphaBits=1 -r36 -dDEVICEWIDTHPOINTS=" +
                std::to_string(c.w) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(c.h) + " -dFIXEDMEDIA",
            "<< /BeginPage { pop " + translate + " translate } >> setpagedevice\" -f \"" +
                m_folder.file("page.ps"),
            m_folder.file("ref.raw")));
        const std::string reference = readAll(m_folder.file("ref.raw"));
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(w) * h * 4);
        int differing = 0, inked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto want =
                    static_cast<unsigned char>(reference[(static_cast<std::size_t>(y) * w + x) * 4 + 3]);
                differing += tile.at(0, x, y, 3) != want;
                inked += want == 255;
            }
        EXPECT_GT(inked, 18 * 18) << "the marks are on the reference";
        EXPECT_EQ(differing, 0);
    }
    // The whole box: the corners' marks touch the raster's corners, nothing of the page is lost.
    ARipJob j = job("page.ps", 535 / 72.0, 391 / 72.0);
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    const int w = static_cast<int>(tile.info.pixelWidth), h = static_cast<int>(tile.info.pixelHeight);
    for (const auto& [x, y] :
         {std::pair{1, 1}, std::pair{w - 2, 1}, std::pair{1, h - 2}, std::pair{w - 2, h - 2}})
        EXPECT_EQ(tile.at(0, x, y, 3), 255) << x << "," << y;
}

TEST_F(RipRun, TransferTablesOfTheSetupFileReachTheRaster)
{
    writeAll(m_folder.file("job.ps"), "%!PS\n1 0 0 0 setcmykcolor 0 0 72 72 rectfill showpage\n");
    // Cyan at half its amount, as the engine's colour setup file asks it.
    std::string setup = "/Cyan\n[";
    for (int i = 0; i < 256; ++i)
        setup += " " + std::to_string(i / 255.0 * 0.5);
    setup += "]\n/QrmSetup /ProcSet findresource /CatColorantTransfer get exec\n";
    writeAll(m_folder.file("setup.crp"), setup);
    ARipJob j = job("job.ps", 1, 1);
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.at(0, 18, 18, 0), 255);
    j.setupFile = m_folder.file("setup.crp");
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_NEAR(tile.at(0, 18, 18, 0), 128, 3);
    EXPECT_EQ(tile.at(0, 18, 18, 3), 0);
}

TEST_F(RipRun, AngledScreensHalftoneInOneBit)
{
    writeAll(m_folder.file("job.ps"), "%!PS\n0 0 0 0.5 setcmykcolor 0 0 72 72 rectfill showpage\n");
    ARipJob j = job("job.ps", 1, 1);
    j.bitsPerColor = 1;
    j.dither = "ANGLEDSCREEN";
    j.xRes = j.yRes = 300;
    j.defaultScreen = ARipScreen{true, 45, 30, "Round"};
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.info.bitsPerColor, 1);
    EXPECT_EQ(tile.info.bytesPerLine, 150u);
    // Black is the lowest bit of each pixel's nibble: about half the dots are set, gathered in
    // cells of 10 pixels (300 dpi at 30 lines per inch).
    int set = 0, changes = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            const unsigned char byte = static_cast<unsigned char>(tile.raster[y * 150 + x / 2]);
            const int k = (byte >> (x % 2 == 0 ? 4 : 0)) & 1;
            set += k;
            if (x > 0) {
                const unsigned char before = static_cast<unsigned char>(tile.raster[y * 150 + (x - 1) / 2]);
                changes += k != ((before >> ((x - 1) % 2 == 0 ? 4 : 0)) & 1);
            }
        }
    EXPECT_NEAR(set / 90000.0, 0.5, 0.1);
    // A clustered screen changes far less often along a line than a diffusion would.
    EXPECT_LT(changes, 300 * 300 / 6);
}

TEST_F(RipRun, TheLabelDrawsItsMarksOnThePage)
{
    writeAll(m_folder.file("job.ps"), "%!PS\nshowpage\n");
    writeAll(m_folder.file("label.lab"), "<<\n/xMin 0.000000 \n/xMax 2.000000 \n/yMin 0.000000 \n"
                                         "/yMax 2.000000 \n/ScaleFactor 1.000000/side_cut false"
                                         "  /BottomText(Job 1)/Rotate 0/All false>>"
                                         "/RegMarks /ProcSet findresource begin /opos Run end ");
    ARipJob j = job("job.ps", 2, 2);
    j.labelFile = m_folder.file("label.lab");
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    // The square of the bottom left corner (0.1 inch at 6 points from the edges).
    EXPECT_EQ(tile.at(0, 3, 72 - 3, 3), 255);
    EXPECT_EQ(tile.at(0, 36, 36, 3), 0);
}

TEST_F(RipRun, EpsAndPdfFilesMakeTheirPages)
{
    writeAll(m_folder.file("art.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n"
                                       "0 0 0 1 setcmykcolor 0 0 36 36 rectfill\n");
    ARipJob j = job("art.eps", 1, 1);
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.pages, 1);
    EXPECT_EQ(tile.at(0, 9, 36 - 9, 3), 255);
    EXPECT_EQ(tile.at(0, 27, 36 - 27, 3), 0);

    ASSERT_TRUE(ghostscript("pdfwrite", "",
                            "0 0 0 1 setcmykcolor 0 0 36 36 rectfill showpage "
                            "1 0 0 0 setcmykcolor 36 36 36 36 rectfill showpage",
                            m_folder.file("two.pdf")));
    j = job("two.pdf", 1, 1);
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.pages, 2);
    EXPECT_EQ(tile.at(0, 9, 36 - 9, 3), 255);
    EXPECT_EQ(tile.at(1, 27, 36 - 27, 0), 255);
    EXPECT_EQ(tile.at(1, 9, 36 - 9, 0), 0);
}

TEST_F(RipRun, JpegFilesRunAsPagesOfTheirSize)
{
    // 144 x 72 pixels at 72 dpi: red on the left half.
    ASSERT_TRUE(ghostscript("jpeg", "-r72 -g144x72 -dJPEGQ=95",
                            "1 0 0 setrgbcolor 0 0 72 72 rectfill showpage", m_folder.file("photo.jpg")));
    EXPECT_EQ(vxRipInputKind(m_folder.file("photo.jpg")), ARipInputKind::Jpeg);
    ARipJob j = job("photo.jpg", 2, 1);
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.pages, 1);
    EXPECT_GT(tile.at(0, 18, 18, 1), 200); // magenta and yellow make red
    EXPECT_GT(tile.at(0, 18, 18, 2), 200);
    EXPECT_LT(tile.at(0, 18, 18, 0), 60);
    EXPECT_LT(tile.at(0, 54, 18, 1), 30); // white on the right
    // A damaged JPEG fails the run with a word.
    std::string bad = readAll(m_folder.file("photo.jpg")).substr(0, 20);
    writeAll(m_folder.file("bad.jpg"), bad);
    const ARipResult failed = vxRunRip(job("bad.jpg", 2, 1), m_folder.str(), ARipProgress());
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("JPEG"), std::string::npos) << failed.error;
}

TEST_F(RipRun, TiffFilesRunAsOnePagePerImage)
{
    // Two images at 36 dpi: a gray one (black top half) and a CMYK one (cyan everywhere).
    std::string gray(36 * 36, '\xff');
    std::fill(gray.begin(), gray.begin() + 36 * 18, '\0');
    std::string cmyk;
    for (int i = 0; i < 36 * 36; ++i)
        cmyk += std::string("\xff\0\0\0", 4);
    writeAll(m_folder.file("scan.tif"), tiffFile({{36, 36, 1, 1, gray, 36}, {36, 36, 4, 5, cmyk, 36}}));
    EXPECT_EQ(vxRipInputKind(m_folder.file("scan.tif")), ARipInputKind::Tiff);
    ARipJob j = job("scan.tif", 1, 1);
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    ASSERT_EQ(tile.pages, 2);
    EXPECT_EQ(tile.at(0, 18, 5, 3), 255);
    EXPECT_EQ(tile.at(0, 18, 30, 3), 0);
    EXPECT_EQ(tile.at(1, 18, 18, 0), 255);
    EXPECT_EQ(tile.at(1, 18, 18, 3), 0);
    // A TIFF cut short fails the run.
    writeAll(m_folder.file("short.tif"), tiffFile({{36, 36, 1, 1, gray, 36}}).substr(0, 600));
    EXPECT_FALSE(vxRunRip(job("short.tif", 1, 1), m_folder.str(), ARipProgress()).ok);
}

// Where libtiff cannot be loaded, the RIP program fails a TIFF job with a message that says so.
// Its library path starts with a folder whose libtiff has none of libtiff's entries.
TEST_F(RipRun, TiffJobsSayWhenLibtiffCannotBeLoaded)
{
    writeAll(m_folder.file("scan.tif"), tiffFile({{36, 36, 1, 1, std::string(36 * 36, '\0'), 36}}));
    writeAll(m_folder.file("job.prm"),
             "mode=1\nxRes=36\nyRes=36\nxSize=1\nySize=1\nthread=1\njobId=7\ninFile=" +
                 m_folder.file("scan.tif") + "\noutFile=" + m_folder.file("out.tile") + "\n");
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const std::string libraries =
        std::string(VX_NO_TIFF_DIR) + (path && *path ? ":" + std::string(path) : "");
    // In the job's folder, as the engine starts it (its scratch folder goes there).
    vxtest::Child cpsi({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" job.prm", m_folder.str(), VX_CPSI_PROGRAM},
                       vxtest::environmentWith({{"LD_LIBRARY_PATH", libraries}}), false);
    ASSERT_TRUE(cpsi.started());
    // The program reports the job's end and then waits for the engine's word to go, which no
    // engine sends here: its error line is read (or whatever it wrote before it ended), then it
    // is stopped.
    std::string errors;
    const auto deadline = vxtest::Clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (!ended && vxtest::Clock::now() < deadline) {
        ended = cpsi.wait(std::chrono::milliseconds(20)) != -1;
        errors += cpsi.errorText();
        const auto line = errors.find("cpsi: job 7: ");
        if (line != std::string::npos && errors.find('\n', line) != std::string::npos)
            break;
    }
    EXPECT_NE(errors.find("cpsi: job 7: TIFF files cannot be read here: libtiff ("), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(") is missing"), std::string::npos) << errors;
}

// An arch painted in the cut separation, from PostScript and from PDF: the cut file follows the
// curve (its top at 1.25 inch, its end at the bottom right), and the arch is not painted.
TEST_F(RipRun, CurvesInTheCutSeparationKeepTheirShapeFromPostScriptAndPdf)
{
    const std::string arch = "[/Separation /CutContour /DeviceCMYK {pop 0 1 0 0}] setcolorspace 1 setcolor "
                             "newpath 36 36 moveto 36 108 108 108 108 36 curveto stroke showpage";
    writeAll(m_folder.file("arch.ps"), "%!PS\n" + arch + "\n");
    ASSERT_TRUE(ghostscript("pdfwrite", "-dDEVICEWIDTHPOINTS=144 -dDEVICEHEIGHTPOINTS=144 -dFIXEDMEDIA", arch,
                            m_folder.file("arch.pdf")));
    for (const char* name : {"arch.ps", "arch.pdf"}) {
        SCOPED_TRACE(name);
        ARipJob j = job(name, 2, 2);
        j.cutFile = m_folder.file(std::string(name) + ".cut");
        Tile tile;
        const ARipResult result = run(j, tile);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(result.cutCaptured);
        ACutFileReader reader;
        ASSERT_TRUE(reader.Open(j.cutFile)) << reader.Error();
        std::vector<std::pair<double, double>> points;
        ACutRecord record;
        while (reader.Next(record) == 1)
            if (record.kind == kCutLineStart || record.kind == kCutLineRun)
                for (int i = 0; i < record.count; ++i)
                    points.emplace_back(record.Value(2 * i), record.Value(2 * i + 1));
        ASSERT_GE(points.size(), 16u);
        double top = 0;
        for (const auto& [x, y] : points)
            top = std::max(top, y);
        EXPECT_NEAR(top, 1.25, 0.05);
        EXPECT_NEAR(points.front().first, 0.5, 0.05);
        EXPECT_NEAR(points.front().second, 0.5, 0.05);
        EXPECT_NEAR(points.back().first, 1.5, 0.05);
        EXPECT_NEAR(points.back().second, 0.5, 0.05);
        EXPECT_EQ(tile.at(0, 36, 72 - 45, 1), 0) << "the arch's top is not painted";
    }
}

// Gray output of 2 bits with angled screens: Ghostscript's screen makes the levels (amounts of
// ink, 0 none), clustered in the screen's cells rather than spread as a diffusion would.
TEST_F(RipRun, GrayAngledScreensInTwoBits)
{
    writeAll(m_folder.file("job.ps"), "%!PS\n0.5 setgray 0 0 36 72 rectfill showpage\n");
    ARipJob j = job("job.ps", 1, 1);
    j.colorants = {ARipColorant{"Black", false, {}}};
    j.bitsPerColor = 2;
    j.dither = "ANGLEDSCREEN";
    j.xRes = j.yRes = 300;
    j.defaultScreen = ARipScreen{true, 45, 30, "Round"};
    Tile tile;
    ASSERT_TRUE(run(j, tile).ok);
    EXPECT_EQ(tile.info.planes, 1u);
    EXPECT_EQ(tile.info.bytesPerLine, 75u);
    const auto level = [&](int x, int y) {
        const auto byte = static_cast<unsigned char>(tile.raster[y * 75 + x / 4]);
        return (byte >> (6 - 2 * (x % 4))) & 3;
    };
    long sum = 0;
    int changes = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 150; ++x) {
            sum += level(x, y);
            changes += x > 0 && level(x, y) != level(x - 1, y);
        }
    EXPECT_NEAR(sum / (150.0 * 300 * 3), 0.5, 0.1) << "half the ink on the left half";
    EXPECT_LT(changes, 150 * 300 / 6);
    for (int y = 0; y < 300; y += 50)
        EXPECT_EQ(level(250, y), 0) << "no ink on the right half";
}

// The parameter file's profiles become Ghostscript's colour settings when colour correction is
// on and the profile exists: an RGB colour comes out otherwise through another RGB profile.
TEST_F(RipRun, ProfilesBecomeGhostscriptsColourSettings)
{
    const std::string wide = "/usr/share/color/icc/ghostscript/a98.icc";
    if (!std::ifstream(wide))
        GTEST_SKIP() << "Ghostscript's profiles are not installed";
    writeAll(m_folder.file("job.ps"), "%!PS\n0.2 0.6 0.3 setrgbcolor 0 0 72 72 rectfill showpage\n");
    const auto cmykOf = [&](const std::string& rgbProfile, bool correction) {
        ARipJob j = job("job.ps", 1, 1);
        j.rgbProfile = rgbProfile;
        j.colorCorrection = correction;
        Tile tile;
        EXPECT_TRUE(run(j, tile).ok);
        std::string cmyk;
        for (int c = 0; c < 4; ++c)
            cmyk += static_cast<char>(tile.at(0, 18, 18, c));
        return cmyk;
    };
    const std::string plain = cmykOf("", true);
    EXPECT_NE(cmykOf(wide, true), plain);
    EXPECT_EQ(cmykOf(wide, false), plain) << "without colour correction the profiles stay unused";
    EXPECT_EQ(cmykOf(m_folder.file("missing.icc"), true), plain) << "a missing profile is passed over";
}

// A BMP file of 24-bit pixels stored bottom-up and one of 32-bit pixels stored top-down, at
// 36 dpi (1417 pixels per metre): red on the top half.
TEST_F(RipRun, BmpFilesRunAsPagesOfTheirSize)
{
    const auto bmp = [](int bits, bool topDown) {
        const int w = 36, h = 36, stride = (w * bits + 31) / 32 * 4;
        std::string b(54 + static_cast<std::size_t>(stride) * h, '\0');
        const auto put = [&](std::size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        b[0] = 'B', b[1] = 'M';
        put(2, static_cast<uint32_t>(b.size()), 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, w, 4);
        put(22, topDown ? static_cast<uint32_t>(-h) : h, 4);
        put(26, 1, 2);
        put(28, static_cast<uint32_t>(bits), 2);
        put(38, 1417, 4);
        put(42, 1417, 4);
        for (int row = 0; row < h; ++row) {
            const int fromTop = topDown ? row : h - 1 - row;
            for (int x = 0; x < w; ++x) {
                const std::size_t p =
                    54 + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * (bits / 8);
                const bool red = fromTop < h / 2;
                b[p] = red ? 0 : '\xff';     // blue
                b[p + 1] = red ? 0 : '\xff'; // green
                b[p + 2] = '\xff';           // red
            }
        }
        return b;
    };
    for (const auto& [name, bits, topDown] :
         {std::tuple{"up.bmp", 24, false}, std::tuple{"down.bmp", 32, true}}) {
        SCOPED_TRACE(name);
        writeAll(m_folder.file(name), bmp(bits, topDown));
        EXPECT_EQ(vxRipInputKind(m_folder.file(name)), ARipInputKind::Bmp);
        Tile tile;
        ASSERT_TRUE(run(job(name, 1, 1), tile).ok);
        EXPECT_EQ(tile.pages, 1);
        EXPECT_GT(tile.at(0, 18, 5, 1), 200); // red at the top: magenta and yellow
        EXPECT_GT(tile.at(0, 18, 5, 2), 200);
        EXPECT_LT(tile.at(0, 18, 30, 1), 30); // white below
    }
    // A compressed BMP fails the run with a word.
    std::string packed = bmp(24, false);
    packed[30] = 1;
    writeAll(m_folder.file("packed.bmp"), packed);
    const ARipResult failed = vxRunRip(job("packed.bmp", 1, 1), m_folder.str(), ARipProgress());
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("BMP"), std::string::npos) << failed.error;
}

// The pages go from Ghostscript into the tile file as it renders them: after the header and the
// colour table the file holds exactly Ghostscript's own pages of the same job (CMYK as they are,
// 8-bit gray turned into amounts of ink), and the progress reaches 100 only with the last band,
// also when the job does not say how many pages it has.
TEST_F(RipRun, PagesStreamIntoTheTileFileAsGhostscriptRendersThem)
{
    std::string ps = "%!PS\n";
    for (int page = 0; page < 3; ++page) {
        for (int band = 0; band < 12; ++band)
            ps += std::to_string(band / 12.0) + " " + std::to_string(page / 3.0) + " " +
                  std::to_string(1 - band / 12.0) + " " + std::to_string(page * band % 5 / 5.0) +
                  " setcmykcolor " + std::to_string(band * 12) + " 0 12 " + std::to_string(20 + page * 30) +
                  " rectfill\n";
        ps += "0.3 setgray newpath 72 54 " + std::to_string(10 + 8 * page) + " 0 360 arc fill showpage\n";
    }
    writeAll(m_folder.file("pages.ps"), ps);
    const std::string gsOptions = "-dNOINTERPOLATE -dTextAlphaBits=1 -r36 -dDEVICEWIDTHPOINTS=144 "
                                  "-dDEVICEHEIGHTPOINTS=108 -dFIXEDMEDIA";
    const auto reference = [&](const std::string& device, std::size_t pageBytes, bool invert) {
        const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device +
                                    (device == "bitcmyk" ? " -dGrayValues=256 " : " ") + gsOptions +
                                    " -sOutputFile=" + m_folder.file("ref-%d." + device) + " " +
                                    m_folder.file("pages.ps") + " > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string raster;
        for (int page = 1; page <= 3; ++page) {
            const std::string file = readAll(m_folder.file("ref-" + std::to_string(page) + "." + device));
            EXPECT_GE(file.size(), pageBytes);
            if (file.size() < pageBytes)
                return std::string();
            std::string pixels = file.substr(file.size() - pageBytes); // after a Netpbm header
            if (invert)
                for (char& c : pixels)
                    c = static_cast<char>(255 - static_cast<unsigned char>(c));
            raster += pixels;
        }
        return raster;
    };
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "gray" : "cmyk");
        ARipJob j = job("pages.ps", 2, 1.5);
        if (gray)
            j.colorants = {ARipColorant{"Black", false, {}}};
        j.bandHeight = 16;
        std::vector<int> percents;
        int pages = 0;
        ARipProgress progress;
        int scratchPages = 0; // raster files in the scratch folder while bands come
        progress.band = [&](int percent) {
            percents.push_back(percent);
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.file("scratch"), ec))
                scratchPages += entry.path().filename().string().rfind("page-", 0) == 0;
        };
        progress.page = [&] { ++pages; };
        const ARipResult result = vxRunRip(j, m_folder.str(), progress);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.pages, 3);
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(scratchPages, 0) << "the pages went through the scratch folder";
        const std::string file = readAll(j.outFile);
        ACvJobInfo info;
        std::vector<ACvColorEntry> colors;
        ASSERT_TRUE(vxDecodeJobHeader(reinterpret_cast<const unsigned char*>(file.data()), file.size(), info,
                                      colors));
        EXPECT_EQ(info.rasterFlags, 3);
        EXPECT_EQ(info.pixelWidth, 72u);
        EXPECT_EQ(info.pixelHeight, 54u);
        EXPECT_EQ(info.planes, gray ? 1u : 4u);
        EXPECT_EQ(info.bytesPerLine, gray ? 72u : 288u);
        const std::string raster =
            gray ? reference("pgmraw", 72 * 54, true) : reference("bitcmyk", 288 * 54, false);
        ASSERT_EQ(raster.size(), (gray ? 72u : 288u) * 54 * 3);
        // Header, the colour table record (no colorants: its two bytes), the pages.
        ASSERT_EQ(file.size(), kCvJobHeaderSize + 2 + raster.size());
        EXPECT_EQ(file.substr(kCvJobHeaderSize, 2), std::string("\x1e\x00", 2));
        EXPECT_TRUE(file.substr(kCvJobHeaderSize + 2) == raster) << "the pages differ from Ghostscript's";
        // Every 16 lines and at each page's end: 4 bands a page; never back, 100 only at the end.
        ASSERT_EQ(percents.size(), 12u);
        for (std::size_t i = 1; i < percents.size(); ++i)
            EXPECT_LE(percents[i - 1], percents[i]);
        EXPECT_EQ(percents.back(), 100);
        EXPECT_LT(percents[percents.size() - 2], 100);
    }
}

// A run whose cut paths cannot be read whole (Ghostscript's output past its bound, here the job's
// own printing) fails instead of reporting a run without cut paths.
TEST_F(RipRun, ACutCaptureBeyondItsBoundFailsTheRun)
{
    writeAll(m_folder.file("talk.ps"),
             "%!PS\n/s 1048576 string def 0 1 65 { pop s print } for\n"
             "[/Separation /CutContour /DeviceCMYK {pop 0 1 0 0}] setcolorspace 1 setcolor\n"
             "newpath 10 10 moveto 60 10 lineto 60 60 lineto closepath stroke showpage\n");
    ARipJob j = job("talk.ps", 1, 1);
    j.cutFile = m_folder.file("talk.cut");
    const ARipResult result = vxRunRip(j, m_folder.str(), ARipProgress());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("cut"), std::string::npos) << result.error;
    EXPECT_FALSE(std::ifstream(j.outFile).good()) << "no tile file for a failed run";
    EXPECT_FALSE(std::ifstream(j.cutFile).good());
}

// Preview directory entries hold 32-bit offsets and sizes: a preview file past 2 GiB is refused.
TEST(RipPreviewEntry, OffsetsPastTwoGibibytesAreRefused)
{
    unsigned char entry[48];
    ASSERT_TRUE(vxPreviewEntry(1000, 54, 8.5, 11, entry));
    int32_t offset = 0, size = 0, repeat = 0;
    double right = 0, top = 0;
    std::memcpy(&offset, entry, 4);
    std::memcpy(&size, entry + 4, 4);
    std::memcpy(&right, entry + 24, 8);
    std::memcpy(&top, entry + 32, 8);
    std::memcpy(&repeat, entry + 44, 4);
    EXPECT_EQ(offset, 1000);
    EXPECT_EQ(size, 54);
    EXPECT_EQ(right, 8.5);
    EXPECT_EQ(top, 11);
    EXPECT_EQ(repeat, 1);
    EXPECT_TRUE(vxPreviewEntry(INT32_MAX - 54, 54, 1, 1, entry));
    EXPECT_FALSE(vxPreviewEntry(INT32_MAX - 53, 54, 1, 1, entry));
    EXPECT_FALSE(vxPreviewEntry(uint64_t(1) << 32, 54, 1, 1, entry));
    EXPECT_FALSE(vxPreviewEntry(0, uint64_t(3) << 30, 1, 1, entry));
}
