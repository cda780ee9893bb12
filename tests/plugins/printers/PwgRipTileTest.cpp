// A tile the RIP really wrote (Ghostscript through the RIP's own run) printed by the shipped
// printer driver: the PWG pages carry the tile's pixels.

#include "PwgReader.h"

#include "production/CvJobFile.h"
#include "production/CvTileRecords.h"
#include "quellix/devices/ADriverOutput.h"
#include "rip/ARipJob.h"
#include "rip/ARipRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace
{

// A file that cannot be opened reads as an empty string, so a missing file shows up in the later
// checks rather than here.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two 2 x 2 inch pages: a cyan square and a gray ramp image; a black square.
const char* kJob = "%!PS\n"
                   "1 0 0 0 setcmykcolor 36 36 72 72 rectfill\n"
                   "gsave 0 100 translate 144 20 scale 16 1 8 [16 0 0 1 0 0]\n"
                   "{<00112233445566778899aabbccddeeff>} image grestore showpage\n"
                   "0 0 0 1 setcmykcolor 0 0 72 72 rectfill showpage\n";

} // namespace

TEST(PwgRipTile, TheDriverPrintsTheRipsTileAsItIs)
{
    if (vxGhostscriptProgram().empty())
        GTEST_SKIP() << "no Ghostscript";
    vxtest::TempFolder folder{"pwgrip"};
    std::ofstream(folder.file("job.ps")) << kJob;
    // The same PostScript job runs twice, once to four colorants and once to Black alone, each
    // with its own job id and tile file.
    for (const bool gray : {false, true}) {
        ARipJob job;
        job.mode = 1;
        job.jobId = gray ? 2 : 1;
        job.inFile = folder.file("job.ps");
        job.outFile = folder.file(gray ? "gray.tile" : "cmyk.tile");
        // Two inches at 100 dots per inch make the 200 by 200 pixels expected below: 800 bytes a
        // line in CMYK, 200 in gray.
        job.xMin = 0, job.yMin = 0, job.xSize = 2, job.ySize = 2;
        job.xRes = job.yRes = 100;
        job.bitsPerColor = 8;
        if (gray)
            job.colorants.push_back({"Black", false, {}});
        else
            for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"})
                job.colorants.push_back({name, false, {}});
        const ARipResult ripped = vxRunRip(job, folder.str(), ARipProgress{});
        ASSERT_TRUE(ripped.ok) << ripped.error;

        // RTLD_NOW makes an unresolved symbol fail the load here instead of in the middle of a
        // print call.
        void* lib = ::dlopen(VX_BINARY_DIR "/OutputDrivers/PwgPrinter.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
        auto init = reinterpret_cast<APrintEntryFn>(::dlsym(lib, kInitializePrintEntry));
        auto resume = reinterpret_cast<APrintEntryFn>(::dlsym(lib, kResumePrintEntry));
        ASSERT_TRUE(init && resume);
        // The block starts zeroed and each copy stops one byte short of its field, so both paths
        // stay terminated.
        tagDriverOutput block{};
        std::strncpy(block.rasterFile, job.outFile.c_str(), sizeof block.rasterFile - 1);
        std::strncpy(block.outputFile, folder.file("out.tmp").c_str(), sizeof block.outputFile - 1);
        ASSERT_EQ(init(&block), 1);
        // The output file is read after the first call and again after each resume, and the pieces
        // are joined in order to form the stream. The limit of 100 rounds turns a driver that
        // never reports done into a failed assertion instead of a hang.
        std::string sent = readAll(block.outputFile);
        for (int i = 0; i < 100 && block.state != kDriverOutputDone; ++i) {
            ASSERT_EQ(resume(&block), 1);
            sent += readAll(block.outputFile);
        }
        ::dlclose(lib);
        // The state lives in the test's own block, so it can still be read after the library is
        // closed.
        ASSERT_EQ(block.state, kDriverOutputDone);

        std::vector<APwgPage> pages;
        std::string error;
        ASSERT_TRUE(vxReadPwg(sent, pages, error)) << error;
        const std::string tile = readAll(job.outFile);
        ACvJobInfo info;
        std::vector<ACvColorEntry> colors;
        ASSERT_TRUE(vxDecodeJobHeader(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), info,
                                      colors));
        ASSERT_EQ(pages.size(), 2u);
        // The raster follows the records after the header (the colour table).
        std::vector<ACutColorEntry> table;
        uint64_t rasterOffset = 0;
        ASSERT_TRUE(vxParseTileRecords(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(),
                                       table, &rasterOffset));
        // The pages lie back to back in the tile: in CMYK the second starts 200 * 800 = 160000
        // bytes after the first.
        const std::size_t pageBytes = std::size_t(info.pixelHeight) * info.bytesPerLine;
        for (std::size_t p = 0; p < 2; ++p) {
            EXPECT_EQ(pages[p].width, 200u);
            EXPECT_EQ(pages[p].height, 200u);
            EXPECT_EQ(pages[p].xdpi, 100u);
            // The reader fills white with 0 for both of these spaces, which matches ink values, so
            // the bytes compare without inversion.
            EXPECT_EQ(pages[p].colorSpace, gray ? 3u : 6u);
            // The sizes must agree before the comparison below, which reads a full page from the
            // decoded buffer.
            ASSERT_EQ(pages[p].pixels.size(), pageBytes);
            EXPECT_TRUE(std::memcmp(pages[p].pixels.data(), tile.data() + rasterOffset + p * pageBytes,
                                    pageBytes) == 0)
                << (gray ? "gray" : "cmyk") << " page " << p;
        }
        // The tile holds what was painted: cyan (or its gray) in the middle of the first page.
        const std::size_t middle = 100 * std::size_t(pages[0].bytesPerLine) + 100 * (gray ? 1 : 4);
        // The square spans 36 to 108 points, which is pixels 50 to 150 both ways, so row 100,
        // column 100 lies inside it whichever way the rows run. In CMYK the index is 100 * 800 +
        // 400 = 80400, the pixel's cyan byte; in gray it is 20100.
        EXPECT_GT(pages[0].pixels[middle], 100);
    }
}
