// A print job through the real road: driver keys, tiles ripped by "cpsi", the shipped PWG printer
// driver of a setup made from the shipped definition, and a "FILE:" port. The port's bytes are
// read back by libcups and by the reader written from the public PWG layout, and the pixels are
// held against Ghostscript's own rendering of the same page.
#include "JobTestKit.h"
#include "PwgReader.h"

#include "production/AZolvexApp.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/ARipManager.h"

#include <cups/raster.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace jobtest;

namespace
{

const fs::path kBin = fs::path(VX_BINARY_DIR) / "bin";

// Four one-inch pages, each with its art in the middle; the setup section carries driver keys
// (the option data asks the driver for CMYK; the unknown key goes to the driver's decoder).
const char* const kJob =
    "%!PS-Adobe-3.0\n"
    "%%Pages: 4\n"
    "%%BoundingBox: 0 0 72 72\n"
    "%%EndComments\n"
    "%%BeginSetup\n"
    "%%CRVL_DriverParam: DoneMode=Hold\n"
    "%%CRVL_DriverParam: Speed=Fast\n"
    "%%CRVL_DriverParam: DriverOption=5057474401000000\n"
    "%%EndSetup\n"
    "%%Page: 1 1\n0 0 0 1 setcmykcolor 20 20 32 32 rectfill showpage\n"
    "%%Page: 2 2\n1 0 0 0 setcmykcolor 24 16 24 40 rectfill showpage\n"
    "%%Page: 3 3\n0 0.5 1 0 setcmykcolor 16 24 40 24 rectfill showpage\n"
    "%%Page: 4 4\n0.2 0.4 0.6 0.1 setcmykcolor newpath 36 36 14 0 360 arc fill showpage\n"
    "%%EOF\n";

constexpr int kDpi = 50;

// The streams the port received, one per tile: each begins with the sync word and a page header.
std::vector<std::string> splitStreams(const std::string& bytes)
{
    std::vector<size_t> starts;
    for (size_t at = bytes.find("RaS2"); at != std::string::npos; at = bytes.find("RaS2", at + 1))
        if (bytes.compare(at + 4, 9, "PwgRaster") == 0)
            starts.push_back(at);
    std::vector<std::string> out;
    for (size_t i = 0; i < starts.size(); ++i)
        out.push_back(
            bytes.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : bytes.size()) - starts[i]));
    return out;
}

std::vector<APwgPage> readWithCups(const fs::path& stream)
{
    std::vector<APwgPage> pages;
    const int fd = ::open(stream.c_str(), O_RDONLY);
    if (fd < 0)
        return pages;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    while (r && cupsRasterReadHeader2(r, &h)) {
        APwgPage page;
        page.xdpi = h.HWResolution[0];
        page.ydpi = h.HWResolution[1];
        page.width = h.cupsWidth;
        page.height = h.cupsHeight;
        page.bitsPerColor = h.cupsBitsPerColor;
        page.bytesPerLine = h.cupsBytesPerLine;
        page.colorSpace = h.cupsColorSpace;
        page.numColors = h.cupsNumColors;
        page.pixels.resize(size_t(h.cupsBytesPerLine) * h.cupsHeight);
        for (unsigned y = 0; y < h.cupsHeight; ++y)
            if (cupsRasterReadPixels(r, page.pixels.data() + size_t(y) * h.cupsBytesPerLine,
                                     h.cupsBytesPerLine) != h.cupsBytesPerLine)
                break;
        pages.push_back(std::move(page));
    }
    if (r)
        cupsRasterClose(r);
    ::close(fd);
    return pages;
}

class PwgPrintJobTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        start();
        fs::create_directories(m_temp);
        fs::create_directories(m_out);
        gCorePref->ChangePreferences([&](_QuellixPreferences& p) {
            p.tempFolder = win(m_temp);
            p.ripThreadLimit = 1;
        });
        vxQuellixState().runningRips.store(0);
        vxSetRipProgram(VX_CPSI_PROGRAM);
        // The setup is made from the shipped definition with the shipped driver beside it.
        vxSetProgramFolder(kBin.string());
        AZolvexApp::SetDefinitionFolder((kBin / "Devices").string());
        ASetupCommonRec record;
        record.setupName = "Pwg";
        record.setupType = 2;
        record.portName = "FILE:";
        record.deviceText = "PWGPRN24";
        record.manufacturerName = "Vexto";
        record.modelName = "PWG Raster Printer 24";
        fs::create_directories(folderOf("Pwg"));
        record.jobFolder = win(folderOf("Pwg"));
        record.autoPrint = 0;
        m_setup = dynamic_cast<APrinterSetup*>(gCoreSetupDB->AddSetup(&record));
        AZolvexApp::SetDefinitionFolder(std::string());
        vxSetProgramFolder(m_program.string());
        ASSERT_NE(m_setup, nullptr);
        m_setup->setRawStatus(ASetup::kActive);
        APrinterRec& rec = m_setup->GetPrinterRec();
        ASSERT_TRUE(rec.printerText1.Right(28) == AString("OutputDrivers\\PwgPrinter.dll"))
            << rec.printerText1.c_str();
        // A small resolution keeps the pages small; Ghostscript's own colour handling on both
        // sides of the comparison.
        rec.resolutionH = rec.resolutionV = kDpi;
        rec.ripOptions.outputProfile = AString();
        rec.ripOptions.colorCalibration = 0;
    }
    void TearDown() override
    {
        PMKillAllRips();
        vxSetRipProgram("");
        EngineFixture::TearDown();
    }
    void pumpRip()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!PMDllMsgDispatch(&m))
                DispatchMessage(&m);
    }
    template <class Done> bool runUntil(Done done, int seconds = 90)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            QuellixCheck();
            pumpRip();
            if (done())
                return true;
            WaitForThreadMessage(5);
        }
        return false;
    }
    // Ghostscript's rendering of one page of the job at the test's resolution, CMYK 8 bits.
    std::string reference(const fs::path& job, int page)
    {
        const fs::path out = m_out / ("ref" + std::to_string(page) + ".raw");
        const std::string command =
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bitcmyk -dGrayValues=256 -r" + std::to_string(kDpi) +
            " -dDEVICEWIDTHPOINTS=72 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA -dFirstPage=" +
            std::to_string(page) + " -dLastPage=" + std::to_string(page) + " -sOutputFile=" + out.string() +
            " " + job.string();
        if (std::system(command.c_str()) != 0)
            return {};
        return read(out);
    }

    fs::path m_temp = m_root.path() / "temp";
    fs::path m_out = m_root.path() / "out";
    APrinterSetup* m_setup = nullptr;
};

} // namespace

TEST_F(PwgPrintJobTest, AFourPageJobPrintsThroughTheShippedDriverToAFilePort)
{
    const fs::path path = folderOf("Pwg") / "four.ps";
    write(path, kJob);
    auto* j = new APrintJob(0);
    j->SetJobId(601);
    j->SetSetupName("Pwg");
    AJobCommonInfo& c = j->JobCommonInfo();
    c.jobFile = win(path);
    c.fileKind = 4;
    c.sendingMode = 2;
    c.outputFile = win(m_out / "pwg.out");
    ASSERT_EQ(j->ParseJobInfo(), 1);
    EXPECT_EQ(std::memcmp(j->JobPrintInfo().driverOptions, "PWGD\x01\0\0\0", 8), 0);
    j->SetSendingMode(c.sendingMode);
    c.pages.assign(4, APageInfo());
    for (APageInfo& page : c.pages) {
        page.setBox(0, 0, 1, 1);
        page.setTileCount(1);
        page.tiles[0].tileBox[2] = page.tiles[0].tileBox[3] = 1;
    }
    // The first page prints in two tiles, one above the other.
    c.pages[0].setTileCount(2);
    for (int t = 0; t < 2; ++t) {
        ATileInfo& tile = c.pages[0].tiles[static_cast<size_t>(t)];
        tile.tileBox[1] = 0.5 * t;
        tile.tileBox[2] = 0.5;
        tile.tileBox[3] = 1;
    }
    APrintLabel& label = j->JobPrintInfo().label;
    label.labelFlags = 0x1 | 0x10000 | 0x40;
    std::snprintf(label.labelText, sizeof label.labelText, "Proof");
    j->JobPrintInfo().printShort1 = 1;
    gCoreJobDB->InsertJob(j);

    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] { return (j->GetJobStatus() & (AJob::kFinished | AJob::kError)) != 0; }))
        << std::hex << j->GetJobStatus();
    ASSERT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kFinished)
        << std::hex << j->GetJobStatus() << std::dec << " error " << j->GetErrorNumber();

    const std::vector<std::string> streams = splitStreams(read(m_out / "pwg.out"));
    ASSERT_EQ(streams.size(), 5u) << "one PWG stream per tile";
    for (size_t s = 0; s < streams.size(); ++s) {
        SCOPED_TRACE("tile " + std::to_string(s));
        std::vector<APwgPage> ours;
        std::string error;
        ASSERT_TRUE(vxReadPwg(streams[s], ours, error)) << error;
        const fs::path file = m_out / ("tile" + std::to_string(s) + ".pwg");
        write(file, streams[s]);
        const std::vector<APwgPage> cups = readWithCups(file);
        ASSERT_EQ(ours.size(), 1u) << "a tile's run prints its own page";
        ASSERT_EQ(cups.size(), 1u);
        const APwgPage& a = ours[0];
        const APwgPage& b = cups[0];
        EXPECT_EQ(a.xdpi, b.xdpi);
        EXPECT_EQ(a.ydpi, b.ydpi);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.colorSpace, b.colorSpace);
        EXPECT_EQ(a.numColors, b.numColors);
        EXPECT_EQ(a.bitsPerColor, b.bitsPerColor);
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_EQ(a.xdpi, uint32_t(kDpi));
        EXPECT_EQ(a.numColors, 4u);
        EXPECT_EQ(a.colorSpace, uint32_t(CUPS_CSPACE_CMYK));
        EXPECT_EQ(a.bitsPerColor, 8u);
        EXPECT_EQ(a.width, uint32_t(kDpi));
        EXPECT_EQ(a.height, uint32_t(s < 2 ? kDpi / 2 : kDpi));
    }

    // Pages 2 to 4 (one tile each) against Ghostscript's rendering of the same page, in the
    // middle of the page where the art lies and the label's marks do not.
    for (int page = 2; page <= 4; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string want = reference(path, page);
        ASSERT_EQ(want.size(), size_t(kDpi) * kDpi * 4);
        std::vector<APwgPage> ours;
        std::string error;
        ASSERT_TRUE(vxReadPwg(streams[size_t(page)], ours, error)) << error;
        const APwgPage& got = ours[0];
        int far = 0, inked = 0;
        for (int y = kDpi / 5; y < kDpi * 4 / 5; ++y)
            for (int x = kDpi / 5; x < kDpi * 4 / 5; ++x)
                for (int k = 0; k < 4; ++k) {
                    const int g = got.pixels[size_t(y) * got.bytesPerLine + size_t(x) * 4 + size_t(k)];
                    const int w =
                        static_cast<unsigned char>(want[(size_t(y) * kDpi + size_t(x)) * 4 + size_t(k)]);
                    far += std::abs(g - w) > 16;
                    inked += w > 0;
                }
        EXPECT_GT(inked, 100) << "the page has art in the middle";
        EXPECT_LE(far, 30) << "pixels further than the tolerance from Ghostscript's";
    }
}
