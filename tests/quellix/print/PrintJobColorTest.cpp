// The print job's colour setup file, the out-of-date and new-settings tests, the colour text, and
// its pages and tiles: grid, tile rectangles, page list and the RIP submission's names.
#include "JobTestKit.h"

#include "color/AICCProfileMaker.h"
#include "quellix/devices/ADensityCurve.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/ARipManager.h"
#include "quellix/engine/PMResource.h"
#include "rip/ARipPrologue.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>

using namespace jobtest;

namespace
{

// Fills only the name and the spot flag; the other fields keep their defaults. snprintf cuts a
// name longer than the field and still ends it with a zero.
ANewColorOpt colorant(const char* name, int spot = 0)
{
    ANewColorOpt opt;
    std::snprintf(opt.colorModeEntry.colorantName, sizeof opt.colorModeEntry.colorantName, "%s", name);
    opt.colorModeEntry.isSpotColor = spot;
    return opt;
}

// Sets the access and modification times to the same fixed value, so a test can put files in order
// of age without waiting. A failed ASSERT here leaves only this helper; the calling test runs on.
void setTime(const fs::path& path, time_t when)
{
    struct utimbuf times {
        when, when
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

class PrintJobTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        start();
        // The three profile folders are one directory, which lets job() name its profiles by bare
        // file name whatever their colour space.
        gCorePref->ChangePreferences([&](_QuellixPreferences& p) {
            p.tempFolder = win(m_temp);
            p.densityFolder = win(m_density);
            p.cmykProfileFolder = win(m_profiles);
            p.rgbProfileFolder = win(m_profiles);
            p.grayProfileFolder = win(m_profiles);
        });
        fs::create_directories(m_temp);
        fs::create_directories(m_density);
        fs::create_directories(m_profiles);
        m_setup = dynamic_cast<APrinterSetup*>(addSetup("Printer", 2, "FILE:", true, 0));
        // Stops before the null pointer would be used on the next line. A fatal failure in SetUp
        // also makes the test framework skip the test body.
        ASSERT_NE(m_setup, nullptr);
        m_setup->GetPrinterRec().printerText4 = win(m_profiles);
        ASSERT_EQ(AICCProfileMaker::writeCMYKProfile(AFilePath(win(m_profiles / "press.icc")), "Press"), 1);
        ASSERT_EQ(AICCProfileMaker::writeRGBProfile(AFilePath(win(m_profiles / "rgb.icc")), "RGB"), 1);
        ASSERT_EQ(AICCProfileMaker::writeGrayProfile(AFilePath(win(m_profiles / "gray.icc")), "Gray"), 1);
    }
    // Builds a job that belongs to the calling test and is not put into the job table here. The id
    // names the colour setup file, so 77 gives 77.CRP in the temporary folder; a test that makes
    // several jobs must give each its own id or their files collide.
    std::unique_ptr<APrintJob> job(uint32_t id = 77)
    {
        auto made = std::make_unique<APrintJob>(0);
        made->SetSetupName("Printer");
        made->SetJobId(id);
        ARipOpt& rip = made->JobPrintInfo().ripOptions;
        // The order matters to tests that index the list: entry 1 is Magenta. All four are process
        // colorants, since the spot flag defaults to 0.
        rip.colorList = {colorant("Cyan"), colorant("Magenta"), colorant("Yellow"), colorant("Black")};
        rip.outputProfile = "press.icc";
        rip.cmykProfile = "press.icc";
        rip.rgbProfile = "rgb.icc";
        rip.grayProfile = "gray.icc";
        return made;
    }
    // A density file whose Cyan halves every value.
    void writeCurve(const char* name)
    {
        ADensityCurve curve;
        ASSERT_GT(curve.Allocate(2, 2), 0);
        // Written in lower case while the job's colorant is "Cyan", so the check for the halved
        // table also needs a name match that ignores case.
        curve.SetColorantName(0, "cyan");
        curve.SetColorantName(1, "Orange");
        curve.SetPoint(0, 0, 0.0f, 0.0f);
        // An input of 100 gives 50, which is why the last entry of the cyan transfer table is
        // expected to be 50 / 100 = 0.500000. Orange below stays a straight line and is not among
        // the job's colorants.
        curve.SetPoint(0, 1, 100.0f, 50.0f);
        curve.SetPoint(1, 0, 0.0f, 0.0f);
        curve.SetPoint(1, 1, 100.0f, 100.0f);
        ASSERT_GE(curve.Save((m_density / name).c_str()), 0);
    }
    // Returns what Ghostscript printed, so an empty string means success with no message. A failed
    // run gets an "exit" prefix and can therefore never compare equal to the empty string, even if
    // it printed nothing.
    std::string runGhostscript(const std::string& setupFile)
    {
        const std::string prologue = (m_root.path() / "prologue.ps").string();
        write(prologue, vxRipPrologue());
        const std::string page = (m_root.path() / "page.ps").string();
        // Paints once each in RGB, gray and CMYK, so the page uses every default colour space the
        // setup file may have redefined.
        write(page, "%!PS\n0.2 0.4 0.6 setrgbcolor 0 0 100 100 rectfill 0.3 setgray 10 10 20 20 rectfill\n"
                    "0.1 0.2 0.3 0.4 setcmykcolor 50 50 20 20 rectfill showpage\n");
        const std::string out = (m_root.path() / "gs.txt").string();
        // The order of the inputs counts: the prologue first, then the setup file under test, then
        // the page that paints with the result. The error stream is joined to the output file so
        // that PostScript errors reach the returned text.
        const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bitcmyk -r20 -sOutputFile=" +
                                    (m_root.path() / "p.raw").string() + " " + prologue + " " + setupFile +
                                    " " + page + " > " + out + " 2>&1";
        const int rc = std::system(command.c_str());
        return rc == 0 ? read(out) : "exit " + std::to_string(rc) + ": " + read(out);
    }

    // These initialisers read m_root, which works because the base fixture is constructed before
    // them. They only form the paths; SetUp creates the directories.
    fs::path m_temp = m_root.path() / "temp";
    fs::path m_density = m_root.path() / "density";
    fs::path m_profiles = m_root.path() / "profiles";
    APrinterSetup* m_setup = nullptr;
};

TEST(PrintJobColour, ColorantNamesTable)
{
    const char* names[] = {"Cyan",  "Magenta", "Yellow", "Black", "LCyan", "LMagenta",
                           "Green", "Orange",  "Gray",   "Red",   "Blue",  "White"};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(APrintJob::GetColorantName(i), AString(names[i])) << i;
    // 12 is the first index past the table. 0xFFFFFFFF would be -1 if the index were treated as
    // signed, and must not slip under the upper bound.
    EXPECT_TRUE(APrintJob::GetColorantName(12).IsEmpty());
    EXPECT_TRUE(APrintJob::GetColorantName(0xFFFFFFFFu).IsEmpty());
}

TEST_F(PrintJobTest, TheColourSetupFileRunsInGhostscriptForEveryMode)
{
    writeCurve("halves.dns");
    // Four process colorants with calibration: colour spaces, renderings, image procedures.
    auto j = job();
    j->JobPrintInfo().ripOptions.densityCurve = "halves.dns";
    // Adjusts Magenta alone, and the curve covers only Cyan of the job's colorants, yet tables for
    // all four are expected below.
    j->JobPrintInfo().ripOptions.colorList[1].colorAdjust = 20;
    ASSERT_EQ(j->WriteColorSetupFile(), 1);
    EXPECT_EQ(j->GetColorSetupFile(), win(m_temp / "77.CRP"));
    std::string text = read(m_temp / "77.CRP");
    // The job never sets the mode; it is read back because writing the setup file derives it from
    // the colorant list.
    EXPECT_EQ(j->GetJobPrintInfo().ripOptions.colorMode, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(text.rfind("% Begin param file\r\ntrue (0) startjob pop\r\n<</UseCIEColor true>>", 0), 0u);
    for (const char* name :
         {"/ImageRGB", "/ImageCMYK", "/ImageGray", "/DefaultRGB", "/DefaultCMYK", "/DefaultGray", "ImageCRD",
          "VectorCRD", "/Cyan\r\n[", "/Magenta\r\n[", "/Yellow\r\n[", "/Black\r\n["})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    // The cyan table follows the curve: its last entry is one half.
    const size_t cyan = text.find("/Cyan\r\n[");
    // The search begins at the cyan table, so the text cut out ends at that table's own bracket
    // and a half in another table cannot satisfy the check.
    const size_t end = text.find(']', cyan);
    EXPECT_NE(text.substr(cyan, end - cyan).find("0.500000\r\n"), std::string::npos);
    // The closing line is 16 characters plus CR and LF, 18 in all. A file that was cut short or
    // has anything after this line fails.
    EXPECT_EQ(text.substr(text.size() - 18), "% End param file\r\n");
    EXPECT_EQ(runGhostscript((m_temp / "77.CRP").string()), "");

    // Two process colorants and a spot: mode 4; one: mode 8; neither writes transfer tables
    // without a curve or adjustment.
    auto two = job(78);
    two->JobPrintInfo().ripOptions.colorList = {colorant("Cyan"), colorant("Black"), colorant("Gold", 1)};
    ASSERT_EQ(two->WriteColorSetupFile(), 1);
    EXPECT_EQ(two->GetJobPrintInfo().ripOptions.colorMode, 4);
    // Cyan is in this job's list, so the missing table shows that tables were skipped, not that
    // the colorant was absent.
    EXPECT_EQ(read(m_temp / "78.CRP").find("/Cyan\r\n["), std::string::npos);
    EXPECT_EQ(runGhostscript((m_temp / "78.CRP").string()), "");
    auto one = job(79);
    one->JobPrintInfo().ripOptions.colorList = {colorant("Black")};
    ASSERT_EQ(one->WriteColorSetupFile(), 1);
    EXPECT_EQ(one->GetJobPrintInfo().ripOptions.colorMode, 8);
    EXPECT_EQ(runGhostscript((m_temp / "79.CRP").string()), "");

    // A missing output profile turns calibration off instead of failing; a bad intent fails and
    // leaves no file.
    auto bare = job(80);
    bare->JobPrintInfo().ripOptions.outputProfile = "missing.icc";
    ASSERT_EQ(bare->WriteColorSetupFile(), 1);
    // The fallback is written back into the job's own options, where later readers of the job see
    // it.
    EXPECT_EQ(bare->GetJobPrintInfo().ripOptions.colorCalibration, 0);
    EXPECT_NE(read(m_temp / "80.CRP").find("<</UseCIEColor false>>"), std::string::npos);
    EXPECT_EQ(runGhostscript((m_temp / "80.CRP").string()), "");
    auto bad = job(81);
    bad->JobPrintInfo().ripOptions.vectorIntent = 5;
    EXPECT_EQ(bad->WriteColorSetupFile(), 0);
    EXPECT_FALSE(fs::exists(m_temp / "81.CRP"));
    // The name with ".part" is checked too, so a half-written file counts as a leftover just like
    // a finished one.
    EXPECT_FALSE(fs::exists(m_temp / "81.CRP.part"));
    // Native job files need none.
    auto native = job(82);
    native->JobCommonInfo().fileKind = 512;
    // Success here means there was nothing to do, so a result of 1 does not prove that a setup
    // file exists.
    EXPECT_EQ(native->WriteColorSetupFile(), 1);
    EXPECT_FALSE(fs::exists(m_temp / "82.CRP"));
}

TEST_F(PrintJobTest, TouchingTheCurveOrTheProfileMakesTheRipOutdated)
{
    writeCurve("curve.dns");
    auto j = job();
    j->JobPrintInfo().ripOptions.densityCurve = "curve.dns";
    const fs::path ripped = m_temp / "5.job";
    write(ripped, "raster");
    // With both inputs at 1000000 and the ripped file at 2000000 the rip is current; moving either
    // input to 3000000 makes it newer than the rip and the answer becomes 1.
    setTime(m_density / "curve.dns", 1000000);
    setTime(m_profiles / "press.icc", 1000000);
    setTime(ripped, 2000000);
    EXPECT_EQ(j->IsRipOutdated(win(ripped)), 0);
    setTime(m_density / "curve.dns", 3000000);
    EXPECT_EQ(j->IsRipOutdated(win(ripped)), 1);
    // The curve goes back to its old time first, so that the profile alone can cause the next
    // result.
    setTime(m_density / "curve.dns", 1000000);
    setTime(m_profiles / "press.icc", 3000000);
    EXPECT_EQ(j->IsRipOutdated(win(ripped)), 1);
    EXPECT_EQ(j->IsRipOutdated(win(m_temp / "none.job")), 0) << "no ripped file: nothing to redo";
}

TEST_F(PrintJobTest, NeedDeleteRipTable)
{
    auto j = job();
    AJobCommonInfo& common = j->JobCommonInfo();
    common.pages.assign(1, APageInfo());
    common.pages[0].setTileCount(2);
    common.pages[0].tiles[0].tileFile = "c:\\temp\\1.job";
    common.pages[0].tiles[1].tileFile = "c:\\temp\\2.job";
    // Without new job settings there is nothing to compare, and the answer is to keep the rip.
    EXPECT_EQ(j->NeedDeleteRip(nullptr, &j->JobPrintInfo()), 0);
    struct Change {
        const char* what;
        std::function<void(AJobCommonInfo&, AJobPrintInfo&)> apply;
        int expected;
    };
    // Each row makes one change to a copy of the job's settings. The functions take both
    // structures because some settings live in the common part and others in the print part.
    const std::vector<Change> changes = {
        {"nothing", [](AJobCommonInfo&, AJobPrintInfo&) {}, 0},
        {"resolution", [](AJobCommonInfo& c, AJobPrintInfo&) { c.resolutionH += 1; }, 1},
        {"tiling distance", [](AJobCommonInfo& c, AJobPrintInfo&) { c.tilingDistance = 0.5; }, 1},
        {"label flags", [](AJobCommonInfo&, AJobPrintInfo& p) { p.label.labelFlags ^= 0x40; }, 1},
        {"label text", [](AJobCommonInfo&, AJobPrintInfo& p) { p.label.labelText[0] = 'Z'; }, 1},
        {"rip options", [](AJobCommonInfo&, AJobPrintInfo& p) { p.ripOptions.ditherType = 6; }, 1},
        {"separation without label kind", [](AJobCommonInfo&, AJobPrintInfo& p) { p.separationMask ^= 4; },
         0},
        {"page scale", [](AJobCommonInfo& c, AJobPrintInfo&) { c.pages[0].pageScale = 2.0f; }, 1},
        {"mirror", [](AJobCommonInfo& c, AJobPrintInfo&) { c.pages[0].pageValue4 = 1; }, 1},
        {"tile rotation", [](AJobCommonInfo& c, AJobPrintInfo&) { c.pages[0].tiles[1].tileValue1 = 90; }, 1},
        {"tile offset", [](AJobCommonInfo& c, AJobPrintInfo&) { c.pages[0].tiles[0].tileBox[4] = 0.1; }, 1},
        {"duplicate's offset",
         [](AJobCommonInfo& c, AJobPrintInfo&) {
             c.pages[0].tiles[0].tileMulti = 1;
             c.pages[0].tiles[0].tileBox[4] = 0.1;
         },
         1}, // the old tile is no duplicate: compared
        {"page count", [](AJobCommonInfo& c, AJobPrintInfo&) { c.pages.emplace_back(); }, 1},
    };
    for (const Change& change : changes) {
        // Fresh copies for each row keep one change from leaking into the next comparison.
        AJobCommonInfo next = common;
        AJobPrintInfo print = j->GetJobPrintInfo();
        // The names are cleared so that finding them again after the call proves that
        // NeedDeleteRip wrote them into the new settings. That is expected even when the answer is
        // 1: in the page count row the second tile of the first page still gets its name back.
        for (auto& t : next.pages[0].tiles)
            t.tileFile = AString();
        change.apply(next, print);
        EXPECT_EQ(j->NeedDeleteRip(&next, &print), change.expected) << change.what;
        EXPECT_EQ(next.pages[0].tiles[1].tileFile, AString("c:\\temp\\2.job")) << "names are taken over";
    }
    // Set on the job before the copies are taken, so both sides agree on it and the flipped
    // separation bit is the only difference. The same flip gave 0 in the table above.
    j->JobPrintInfo().printShort1 = 1;
    AJobCommonInfo next = common;
    AJobPrintInfo print = j->GetJobPrintInfo();
    print.separationMask ^= 4;
    EXPECT_EQ(j->NeedDeleteRip(&next, &print), 1) << "with a label kind the separation switch counts";
}

TEST_F(PrintJobTest, TheColourTextNamesModeSeparationAndSpotColours)
{
    auto j = job();
    j->JobPrintInfo().separationMask = 0;
    j->JobPrintInfo().ripOptions.colorMode = 8;
    j->JobPrintInfo().ripOptions.renderingIntent = 2;
    char gray[256] = {0}, spot[256] = {0}, separation[256] = {0};
    // The expected texts come from the same lookups the engine offers, so the test does not depend
    // on their wording.
    PMGetColorModeStr(gray, 8);
    PMGetColorNameStr(spot, 14);
    PMGetPrintSeparationStr(separation, 4);
    EXPECT_EQ(j->GetColorString(), AString(gray));
    // Intent 2 left the mode's name alone; intent 4 adds a space and colour name 14.
    j->JobPrintInfo().ripOptions.renderingIntent = 4;
    EXPECT_EQ(j->GetColorString(), AString(gray) + " " + spot);
    j->JobPrintInfo().separationMask = 4;
    // Mode 8 and intent 4 are still set, so a separation replaces the whole text instead of being
    // added to it.
    EXPECT_EQ(j->GetColorString(), AString(separation));
    // Unlike the jobs from job(), this one is given no setup name, and its text is expected to be
    // empty.
    APrintJob orphan(0);
    orphan.JobPrintInfo().separationMask = 0;
    EXPECT_TRUE(orphan.GetColorString().IsEmpty());
}

} // namespace
