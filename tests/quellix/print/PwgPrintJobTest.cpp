// A print job through the real road: driver keys, tiles ripped by "cpsi", the shipped PWG printer
// driver of a setup made from the shipped definition, and a "FILE:" port. The port's bytes are
// read back by libcups and by the reader written from the public PWG layout, and the pixels are
// held against Ghostscript's own rendering of the same page.
#include "JobTestKit.h"
#include "PwgReader.h"

#include "color/AICCProfileMaker.h"
#include "production/ASpooler.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/ADensityCurve.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/ARipManager.h"
#include "support/CupsScheduler.h"
#include "support/ProfileLab.h"

#include <cups/cups.h>
#include <cups/raster.h>
#include <lcms2.h>

#include <algorithm>
#include <array>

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

TEST_F(PwgPrintJobTest, ADocumentRippedInOneRunPrintsEveryPageOnce)
{
    // Four pages of one tile each: one RIP run writes them all into the first page's tile.
    const fs::path path = folderOf("Pwg") / "whole.ps";
    write(path, kJob);
    auto* j = new APrintJob(0);
    j->SetJobId(602);
    j->SetSetupName("Pwg");
    AJobCommonInfo& c = j->JobCommonInfo();
    c.jobFile = win(path);
    c.fileKind = 4;
    c.sendingMode = 2;
    c.outputFile = win(m_out / "whole.out");
    ASSERT_EQ(j->ParseJobInfo(), 1);
    j->SetSendingMode(c.sendingMode);
    c.pages.assign(4, APageInfo());
    for (APageInfo& page : c.pages) {
        page.setBox(0, 0, 1, 1);
        page.setTileCount(1);
        page.tiles[0].tileBox[2] = page.tiles[0].tileBox[3] = 1;
    }
    ASSERT_TRUE(j->RipsInOnePass());
    gCoreJobDB->InsertJob(j);
    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] { return (j->GetJobStatus() & (AJob::kFinished | AJob::kError)) != 0; }))
        << std::hex << j->GetJobStatus();
    ASSERT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kFinished)
        << std::hex << j->GetJobStatus() << std::dec << " error " << j->GetErrorNumber();
    const std::vector<std::string> streams = splitStreams(read(m_out / "whole.out"));
    ASSERT_EQ(streams.size(), 1u);
    std::vector<APwgPage> pages;
    std::string error;
    ASSERT_TRUE(vxReadPwg(streams[0], pages, error)) << error;
    EXPECT_EQ(pages.size(), 4u);
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string want = reference(path, page);
        ASSERT_EQ(pages[size_t(page - 1)].pixels.size(), want.size());
        int far = 0;
        for (size_t i = 0; i < want.size(); ++i)
            far += std::abs(int(pages[size_t(page - 1)].pixels[i]) -
                            int(static_cast<unsigned char>(want[i]))) > 16;
        EXPECT_LE(far, 30);
    }
}

namespace
{

// Six RGB patches, each half an inch square, in a three by two grid on a 1.5 by 1 inch page.
const double kPatches[6][3] = {{0.8, 0.2, 0.1}, {0.1, 0.6, 0.9}, {0.5, 0.5, 0.5},
                               {0.9, 0.8, 0.2}, {0.3, 0.7, 0.3}, {0.6, 0.3, 0.7}};

// How a colour case expects the patches to print.
struct AColourCase {
    const char* name;
    const char* driverKeys; // setup-section lines of the job
    bool setupManaged;      // the setup names the profiles, the intents and the curve
    bool shipped;           // the setup keeps the shipped definition's colour, with its profile
    const char* inputProfile;
    const char* outputProfile;
    bool curve;
};

// The colour of a setup: its input and output profiles, rendering intent and density curve, or
// those the job's driver keys choose, carried through the RIP into the raster the driver prints.
class PwgColourTest : public PwgPrintJobTest
{
  protected:
    void SetUp() override
    {
        PwgPrintJobTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(m_profiles);
        fs::create_directories(m_density);
        ASSERT_EQ(AICCProfileMaker::writeCMYKProfile(AFilePath(win(m_profiles / "press.icc")), "Press"), 1);
        ASSERT_EQ(AICCProfileMaker::writeRGBProfile(AFilePath(win(m_profiles / "rgb.icc")), "RGB"), 1);
        gCorePref->ChangePreferences([&](_QuellixPreferences& p) {
            p.densityFolder = win(m_density);
            p.rgbProfileFolder = win(m_profiles);
            p.cmykProfileFolder = win(m_profiles);
            p.grayProfileFolder = win(m_profiles);
        });
        // Cyan through a bent curve, Magenta at 60 per cent, Yellow and Black as they come.
        ADensityCurve curve;
        ASSERT_GT(curve.Allocate(2, 3), 0);
        curve.SetColorantName(0, "Cyan");
        curve.SetPoint(0, 0, 0.0f, 0.0f);
        curve.SetPoint(0, 1, 50.0f, 25.0f);
        curve.SetPoint(0, 2, 100.0f, 100.0f);
        curve.SetColorantName(1, "magenta");
        curve.SetPoint(1, 0, 0.0f, 0.0f);
        curve.SetPoint(1, 1, 50.0f, 30.0f);
        curve.SetPoint(1, 2, 100.0f, 60.0f);
        ASSERT_GE(curve.Save((m_density / "press.den").c_str()), 0);
        ASSERT_GE(m_curve.Load((m_density / "press.den").c_str()), 0);
        m_curve.SetOutputRange(0.0f, 1.0f, 0.0f, 1.0f);
    }

    // Gives the setup the case's colour.
    void colourSetup(const AColourCase& c)
    {
        APrinterRec& rec = m_setup->GetPrinterRec();
        ARipOpt& rip = rec.ripOptions;
        rec.printerText4 = win(m_profiles);
        rip.colorCalibration = 1;
        if (c.shipped) {
            // As the definition made it (the output profile the definition names, its dither and
            // intents), the profile being the one the build ships.
            fs::copy_file(kBin / "ICCProfile" / "PwgPrinter" / "PWG Printer CMYK.icm",
                          m_profiles / "PWG Printer CMYK.icm", fs::copy_options::overwrite_existing);
            rip.outputProfile = "PWG Printer CMYK.icm";
            rip.rgbProfile = AString();
            rip.densityCurve = AString();
        } else if (c.setupManaged) {
            rip.outputProfile = "press.icc";
            rip.rgbProfile = "rgb.icc";
            rip.densityCurve = "press.den";
            rip.renderingIntent = 0; // relative colorimetric
            rip.vectorIntent = 0;
        } else {
            // Nothing managed unless the job's keys ask; a curve the job turns off.
            rip.outputProfile = AString();
            rip.rgbProfile = "rgb.icc";
            rip.densityCurve = "press.den";
        }
    }

    // Prints the patches through the road with the case's driver keys; the printed page.
    APwgPage printPatches(const AColourCase& c, uint32_t id)
    {
        std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 108 72\n%%EndComments\n"
                         "%%BeginSetup\n%%CRVL_DriverParam: DoneMode=Hold\n";
        ps += c.driverKeys;
        ps += "%%EndSetup\n%%Page: 1 1\n";
        for (int i = 0; i < 6; ++i) {
            char line[160];
            std::snprintf(line, sizeof line, "%.3f %.3f %.3f setrgbcolor %d %d 36 36 rectfill\n",
                          kPatches[i][0], kPatches[i][1], kPatches[i][2], (i % 3) * 36, (i / 3) * 36);
            ps += line;
        }
        ps += "showpage\n%%EOF\n";
        const fs::path path = folderOf("Pwg") / ("patches" + std::to_string(id) + ".ps");
        write(path, ps);
        const fs::path out = m_out / ("colour" + std::to_string(id) + ".out");
        auto* j = new APrintJob(0);
        j->SetJobId(id);
        j->SetSetupName("Pwg");
        AJobCommonInfo& common = j->JobCommonInfo();
        common.jobFile = win(path);
        common.fileKind = 4;
        common.sendingMode = 2;
        common.outputFile = win(out);
        EXPECT_EQ(j->ParseJobInfo(), 1);
        j->SetSendingMode(common.sendingMode);
        common.pages.assign(1, APageInfo());
        common.pages[0].setBox(0, 0, 1.5, 1);
        common.pages[0].setTileCount(1);
        common.pages[0].tiles[0].tileBox[2] = 1;
        common.pages[0].tiles[0].tileBox[3] = 1.5;
        gCoreJobDB->InsertJob(j);
        EXPECT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
        EXPECT_TRUE(runUntil([&] { return (j->GetJobStatus() & (AJob::kFinished | AJob::kError)) != 0; }));
        EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kFinished)
            << std::hex << j->GetJobStatus() << std::dec << " error " << j->GetErrorNumber();
        std::vector<APwgPage> pages;
        std::string error;
        EXPECT_TRUE(vxReadPwg(read(out), pages, error)) << error;
        return pages.size() == 1 ? pages[0] : APwgPage();
    }

    // The CMYK amounts (0 to 1) an RGB colour should print as: the input profile to the output
    // profile with the intent, then Cyan and Magenta through the density curve when it applies.
    std::array<double, 4> predicted(const AColourCase& c, const double rgb[3], int intent)
    {
        cmsHPROFILE in = cmsOpenProfileFromFile(c.inputProfile, "r");
        cmsHPROFILE out = cmsOpenProfileFromFile((m_profiles / c.outputProfile).c_str(), "r");
        cmsHTRANSFORM t =
            in && out ? cmsCreateTransform(in, TYPE_RGB_DBL, out, TYPE_CMYK_DBL, intent, 0) : nullptr;
        double cmyk[4] = {-100, -100, -100, -100};
        if (t) {
            cmsDoTransform(t, rgb, cmyk, 1);
            cmsDeleteTransform(t);
        }
        if (in)
            cmsCloseProfile(in);
        if (out)
            cmsCloseProfile(out);
        std::array<double, 4> result{};
        for (int k = 0; k < 4; ++k) {
            const double v = std::clamp(cmyk[k] / 100.0, 0.0, 1.0);
            result[size_t(k)] = c.curve && k < 2 ? std::clamp(m_curve.Evaluate(k, v), 0.0, 1.0) : v;
        }
        return result;
    }

    // The Lab of CMYK amounts (0 to 1) through the output profile.
    cmsCIELab lab(const AColourCase& c, const std::array<double, 4>& amounts)
    {
        return vxtest::profileLab(m_profiles / c.outputProfile, amounts);
    }

    fs::path m_profiles = m_root.path() / "profiles";
    fs::path m_density = m_root.path() / "density";
    ADensityCurve m_curve;
};

} // namespace

TEST_F(PwgColourTest, TheSetupsOrTheJobsProfilesIntentAndDensityCurveReachTheRaster)
{
    const std::string rgb = (m_profiles / "rgb.icc").string();
    // Ghostscript's own RGB profile is the input of a setup that names none.
    const char* const ghostscriptRgb = "/usr/share/color/icc/ghostscript/default_rgb.icc";
    const AColourCase cases[] = {
        {"the setup's profiles, relative intent and curve", "", true, false, rgb.c_str(), "press.icc", true},
        {"the job's keys: profile, intents, no curve, diffusion",
         "%%CRVL_DriverParam: ICCProfile=press.icc\n%%CRVL_DriverParam: ColorCalibration=On\n"
         "%%CRVL_DriverParam: Rendering=Relative_Colormetric\n"
         "%%CRVL_DriverParam: VectorIntent=Relative_Colormetric\n%%CRVL_DriverParam: DensityCurve=Off\n"
         "%%CRVL_DriverParam: DitherType=Error_Diffusion\n",
         false, false, rgb.c_str(), "press.icc", false},
        {"the shipped definition's colour", "", false, true, ghostscriptRgb, "PWG Printer CMYK.icm", false},
    };
    uint32_t id = 611;
    for (const AColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        colourSetup(c);
        const APwgPage got = printPatches(c, id++);
        ASSERT_EQ(got.numColors, 4u);
        ASSERT_EQ(got.width, uint32_t(kDpi * 3 / 2));
        ASSERT_EQ(got.height, uint32_t(kDpi));
        // The shipped definition's intents: perceptual images, Ghostscript's own (perceptual) for
        // vector art.
        const int intent = c.shipped ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
        const int side = kDpi / 2;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("patch " + std::to_string(i));
            // The mean of the patch's inner half (rows counted from the top).
            const int x0 = (i % 3) * side + side / 4;
            const int y0 = int(got.height) - (i / 3 + 1) * side + side / 4;
            std::array<double, 4> mean{};
            int n = 0;
            for (int y = y0; y < y0 + side / 2; ++y)
                for (int x = x0; x < x0 + side / 2; ++x, ++n)
                    for (int k = 0; k < 4; ++k)
                        mean[size_t(k)] +=
                            got.pixels[size_t(y) * got.bytesPerLine + size_t(x) * 4 + size_t(k)];
            for (double& v : mean)
                v /= n * 255.0;
            const std::array<double, 4> want = predicted(c, kPatches[i], intent);
            const cmsCIELab a = lab(c, mean), b = lab(c, want);
            EXPECT_LE(cmsDeltaE(&a, &b), 1.0)
                << "printed " << mean[0] << " " << mean[1] << " " << mean[2] << " " << mean[3]
                << ", predicted " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    }
}

namespace
{

// The shipped printer on a CUPS queue of a scheduler of the test's own: the job's raster goes to
// the queue as a job of its own and the job is done only when CUPS completed that job.
class PwgCupsTest : public PwgPrintJobTest
{
  protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/sbin/cupsd"))
            GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(m_scheduler.ready()) << m_scheduler.log();
        ASSERT_TRUE(m_scheduler.addFileQueue("Shop")) << m_scheduler.log();
        const fs::path failing = m_cups.path() / "vxfail";
        std::ofstream(failing)
            << "#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct vxfail \"Unknown\" \"Fail\"'; "
               "exit 0; fi\ncat > /dev/null; exit 1\n";
        ASSERT_TRUE(m_scheduler.installBackend(failing.string(), "vxfail"));
        ASSERT_EQ(vxtest::run({"lpadmin", "-h", m_scheduler.server(), "-p", "Failing", "-E", "-v", "vxfail:/",
                               "-m", "raw"},
                              vxtest::environmentWith({})),
                  0);
        ::setenv("CUPS_SERVER", m_scheduler.server().c_str(), 1);
        cupsSetServer(nullptr);
        PwgPrintJobTest::SetUp();
    }
    void TearDown() override
    {
        PwgPrintJobTest::TearDown();
        ::unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
    // Prints the four-page job on the setup's port named `port`; the job.
    APrintJob* printOn(const char* port, uint32_t id)
    {
        ASetupCommonRec record = m_setup->GetCommonRec();
        record.portName = port;
        EXPECT_EQ(m_setup->SetCommonRec(record), 1);
        const fs::path path = folderOf("Pwg") / ("cups" + std::to_string(id) + ".ps");
        write(path, kJob);
        auto* j = new APrintJob(0);
        j->SetJobId(id);
        j->SetSetupName("Pwg");
        AJobCommonInfo& c = j->JobCommonInfo();
        c.jobFile = win(path);
        c.fileKind = 4;
        c.sendingMode = 2;
        EXPECT_EQ(j->ParseJobInfo(), 1);
        j->SetSendingMode(c.sendingMode);
        c.pages.assign(4, APageInfo());
        for (APageInfo& page : c.pages) {
            page.setBox(0, 0, 1, 1);
            page.setTileCount(1);
            page.tiles[0].tileBox[2] = page.tiles[0].tileBox[3] = 1;
        }
        gCoreJobDB->InsertJob(j);
        EXPECT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
        EXPECT_TRUE(runUntil([&] { return (j->GetJobStatus() & (AJob::kFinished | AJob::kError)) != 0; }))
            << std::hex << j->GetJobStatus();
        return j;
    }

    vxtest::TempFolder m_cups{"vx-pwg-cups"};
    vxtest::CupsScheduler m_scheduler{m_cups};
};

} // namespace

TEST_F(PwgCupsTest, TheRasterReachesTheQueueWholeAndAJobCupsFailsIsAnError)
{
    APrintJob* j = printOn("CUPS:Shop", 621);
    EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kFinished)
        << std::hex << j->GetJobStatus() << std::dec << " error " << j->GetErrorNumber();
    // One CUPS job: the document ripped in one run, its four pages whole.
    std::vector<APwgPage> pages;
    std::string error;
    ASSERT_TRUE(vxReadPwg(read(m_scheduler.queueFile()), pages, error)) << error;
    ASSERT_EQ(pages.size(), 4u);
    for (const APwgPage& page : pages) {
        EXPECT_EQ(page.width, uint32_t(kDpi));
        EXPECT_EQ(page.height, uint32_t(kDpi));
        EXPECT_EQ(page.numColors, 4u);
    }
    EXPECT_EQ(ASpooler::PendingJobs("Shop"), 0);

    APrintJob* failed = printOn("CUPS:Failing", 622);
    EXPECT_EQ(failed->GetJobStatus() & ~AJob::kDone, AJob::kError) << std::hex << failed->GetJobStatus();
    EXPECT_EQ(failed->GetErrorNumber(), AJob::kErrOutputNotCompleted);
    EXPECT_EQ(ASpooler::PendingJobs("Failing"), 0);
}
