// A print job's road through the engine: driver keys, tiles ripped by the real "cpsi" (or the
// stand-in RIP for a RIP error), the printer driver's output through a "FILE:" port, pause,
// abort, the RIP limit and the save-as types.
#include "JobTestKit.h"

#include "production/CutFile.h"
#include "production/CvJobFile.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/ARipManager.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

using namespace jobtest;

namespace
{

ANewColorOpt colorant(const char* name)
{
    ANewColorOpt opt;
    std::snprintf(opt.colorModeEntry.colorantName, sizeof opt.colorModeEntry.colorantName, "%s", name);
    opt.colorModeEntry.bitsPerColor = 8;
    return opt;
}

const char* const kFourPages = "%!PS-Adobe-3.0\n"
                               "%%Pages: 4\n"
                               "%%BoundingBox: 0 0 72 72\n"
                               "%%EndComments\n"
                               "%%BeginSetup\n"
                               "%%CRVL_DriverParam: Resolution=20\n"
                               "%%CRVL_DriverParam: DoneMode=Hold\n"
                               "%%CRVL_DriverParam: Speed=Fast\n"
                               "%%CRVL_DriverParam: DriverOption=5A0B3C4D\n"
                               "%%EndSetup\n"
                               "%%Page: 1 1\n0 0 0 1 setcmykcolor 0 0 36 72 rectfill showpage\n"
                               "%%Page: 2 2\n1 0 0 0 setcmykcolor 0 0 72 36 rectfill showpage\n"
                               "%%Page: 3 3\n0 1 0 0 setcmykcolor 10 10 20 20 rectfill showpage\n"
                               "%%Page: 4 4\n0 0 1 0 setcmykcolor 30 30 40 40 rectfill showpage\n"
                               "%%EOF\n";

class PrintPipelineTest : public EngineFixture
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
        m_setup = dynamic_cast<APrinterSetup*>(addSetup("Printer", 2, "FILE:", true, 0));
        ASSERT_NE(m_setup, nullptr);
        APrinterRec& rec = m_setup->GetPrinterRec();
        rec.printerText1 = AString((std::string(VX_TEST_PRINTER_DIR) + "/TestPrinterPlain.so").c_str());
        rec.printerStrings.Add("20");
        rec.resolutionH = rec.resolutionV = 10;
        rec.ripOptions.colorList = {colorant("Cyan"), colorant("Magenta"), colorant("Yellow"),
                                    colorant("Black")};
        rec.ripOptions.outputProfile = AString();
        rec.label.labelFlags = 0;
    }
    void TearDown() override
    {
        PMKillAllRips();
        vxSetRipProgram("");
        EngineFixture::TearDown();
    }
    // A held four-page job whose first page prints in two tiles, writing to `output`.
    APrintJob* job(uint32_t id, const char* output = "print.out")
    {
        const fs::path path = folderOf("Printer") / ("job" + std::to_string(id) + ".ps");
        write(path, kFourPages);
        // Made as the intake makes a print job, so that the job table keeps it as one.
        auto* made = new APrintJob(0);
        made->JobCommonInfo().jobType = APrintJob::kKind;
        made->SetTableKind(APrintJob::kKind);
        made->SetJobId(id);
        made->SetSetupName("Printer");
        AJobCommonInfo& c = made->JobCommonInfo();
        c.jobFile = win(path);
        c.fileKind = 4;
        c.sendingMode = 2;
        c.outputFile = output ? win(m_out / output) : AString();
        EXPECT_EQ(made->ParseJobInfo(), 1);
        made->SetSendingMode(c.sendingMode);
        c.pages.assign(4, APageInfo());
        for (APageInfo& page : c.pages) {
            page.setBox(0, 0, 1, 1);
            page.setTileCount(1);
            page.tiles[0].tileBox[2] = page.tiles[0].tileBox[3] = 1;
        }
        c.pages[0].setTileCount(2);
        for (int t = 0; t < 2; ++t) {
            ATileInfo& tile = c.pages[0].tiles[static_cast<size_t>(t)];
            tile.tileBox[0] = 0.5 * t;
            tile.tileBox[2] = 1;
            tile.tileBox[3] = 0.5;
        }
        APrintLabel& label = made->JobPrintInfo().label;
        label.labelFlags = 0x1 | 0x10000 | 0x400 | 0x40;
        std::snprintf(label.labelText, sizeof label.labelText, "Proof (A)");
        made->JobPrintInfo().printShort1 = 1;
        gCoreJobDB->InsertJob(made);
        return made;
    }
    void pumpRip()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!PMDllMsgDispatch(&m))
                DispatchMessage(&m);
    }
    // Checks and pumps until `done` holds (at most `seconds`), noting the most RIPs ever running.
    template <class Done> bool runUntil(Done done, int seconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            QuellixCheck();
            pumpRip();
            m_mostRips = std::max(m_mostRips, vxRunningRips());
            if (done())
                return true;
            WaitForThreadMessage(5);
        }
        return false;
    }

    static std::string tileStates(const APrintJob* j)
    {
        std::string text;
        for (const APageInfo& page : j->GetJobCommonInfo().pages)
            for (const ATileInfo& tile : page.tiles)
                text += " " + std::to_string(tile.tileNumber) + ":" + std::to_string(tile.tileStatus) + ":" +
                        tile.tileFile.c_str();
        return text;
    }

    fs::path m_temp = m_root.path() / "temp";
    fs::path m_out = m_root.path() / "out";
    APrinterSetup* m_setup = nullptr;
    int m_mostRips = 0;
};

TEST_F(PrintPipelineTest, AFourPageJobIsRippedInTilesAndPrintedThroughTheDriver)
{
    APrintJob* j = job(501);
    // The driver's notice for the operator reaches the job's text without holding the output.
    ::setenv("VX_TEST_PRINTER_NOTICE", "Load glossy media", 1);
    EXPECT_EQ(j->GetJobCommonInfo().resolutionH, 20.0)
        << "the driver key names a resolution the setup prints";
    EXPECT_EQ(j->GetJobCommonInfo().doneMode, 2);
    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] { return (j->GetJobStatus() & (AJob::kFinished | AJob::kError)) != 0; }))
        << std::hex << j->GetJobStatus();
    ASSERT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kFinished) << std::hex << j->GetJobStatus();
    EXPECT_EQ(m_mostRips, 1) << "the RIP limit of 1 sends one tile at a time";
    EXPECT_EQ(vxRunningRips(), 0);
    // Five tiles, each sent through the driver: its header and the whole raster behind it.
    const std::string out = read(m_out / "print.out");
    size_t tiles = 0;
    for (size_t at = out.find("TESTRASTER"); at != std::string::npos; at = out.find("TESTRASTER", at + 1))
        ++tiles;
    EXPECT_EQ(tiles, 5u) << out.substr(0, 200);
    EXPECT_EQ(out.find("ABORTED"), std::string::npos);
    // Each driver call replaced the driver output file, and all of it reached the port: five
    // headers, each carrying the job's driver options, with every raster byte behind it.
    for (size_t at = out.find("TESTRASTER"); at != std::string::npos; at = out.find("TESTRASTER", at + 1)) {
        const size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::istringstream header(out.substr(at + 10, end - at - 10));
        size_t width = 0, height = 0, perLine = 0, planes = 0, pages = 0, kind = 0;
        std::string options;
        header >> width >> height >> perLine >> planes >> pages >> kind >> options;
        EXPECT_EQ(options, "5A0B3C4D");
        EXPECT_EQ(pages, 1u) << "a tile's run rasterises its own page";
        const size_t next = out.find("TESTRASTER", end);
        EXPECT_EQ((next == std::string::npos ? out.size() : next) - (end + 1), perLine * height * pages);
    }
    // Every tile got its identifier and its ripped file in the temporary folder.
    for (const APageInfo& page : j->GetJobCommonInfo().pages)
        for (const ATileInfo& tile : page.tiles) {
            EXPECT_NE(tile.tileNumber, 0u);
            EXPECT_EQ(tile.tileStatus, 256);
            EXPECT_TRUE(fs::exists(vxHostPath(tile.tileFile.str()))) << tile.tileFile.c_str();
        }
    EXPECT_TRUE(fs::exists(m_temp / "501.CRP"));
    EXPECT_EQ(j->GetJobErrString(), AString("Load glossy media"));
    ::unsetenv("VX_TEST_PRINTER_NOTICE");
}

// A tile file the RIP did not finish (the header alone, which the engine writes before the RIP
// starts and a killed service leaves behind) is no ripped tile: the job started again rips every
// such tile anew and prints whole rasters, whatever the status the table kept for the tile.
TEST_F(PrintPipelineTest, TileFilesOfRipsThatDidNotEndAreRippedAgain)
{
    APrintJob* j = job(511);
    uint32_t number = 9101;
    for (APageInfo& page : j->JobCommonInfo().pages)
        for (size_t t = 0; t < page.tiles.size(); ++t) {
            ATileInfo& tile = page.tiles[t];
            tile.tileNumber = number;
            tile.tileFile = win(m_temp / (std::to_string(number++) + ".job"));
            // Ripping, not yet started, or failed, as the table may have kept them.
            tile.tileStatus = t == 0 ? 8 : number % 2 ? 1 : 1024;
            ACvJobInfo header;
            header.jobId = static_cast<int32_t>(tile.tileNumber);
            ASSERT_EQ(SetJobInfoToJobFile(vxHostPath(tile.tileFile.str()).c_str(), header, {}, 0), 1);
        }
    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] { return (j->GetJobStatus() & (AJob::kFinished | AJob::kError)) != 0; }))
        << std::hex << j->GetJobStatus() << tileStates(j);
    ASSERT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kFinished)
        << std::hex << j->GetJobStatus() << tileStates(j);
    const std::string out = read(m_out / "print.out");
    size_t tiles = 0;
    for (size_t at = out.find("TESTRASTER"); at != std::string::npos; at = out.find("TESTRASTER", at + 1)) {
        ++tiles;
        std::istringstream header(out.substr(at + 10, out.find('\n', at) - at - 10));
        size_t width = 0, height = 0;
        header >> width >> height;
        EXPECT_GT(width * height, 0u) << "a tile printed from a file the RIP never finished";
    }
    EXPECT_EQ(tiles, 5u) << out.substr(0, 200);
}

// The table does not keep the tiles' states: after a start, a job it kept as ripped is printed
// from the tile files its RIP finished and rips again the tiles whose file is missing or
// unfinished (the header alone, as a RIP that did not end leaves it); it never waits for ever for
// a raster nobody makes.
TEST_F(PrintPipelineTest, AJobKeptAsRippedPrintsAfterAStart)
{
    // No output thread: the job rips and stays ripped.
    gCoreJobDB->SetNumThread(0);
    const uint32_t id = job(512)->GetJobId();
    ASSERT_EQ(gCoreJobDB->GetJob(id)->SetJobStatus(AJob::kStarted, 1), 1);
    const auto status = [&] { return gCoreJobDB->GetJob(id)->GetJobStatus() & ~AJob::kDone; };
    const auto tiles = [&] { return tileStates(dynamic_cast<APrintJob*>(gCoreJobDB->GetJob(id))); };
    ASSERT_TRUE(runUntil([&] { return status() == AJob::kRipped && vxRunningRips() == 0; }))
        << std::hex << status() << tiles();
    {
        const ATileInfo& tile = gCoreJobDB->GetJob(id)->GetJobCommonInfo().pages[2].tiles[0];
        ACvJobInfo header;
        ASSERT_EQ(SetJobInfoToJobFile(vxHostPath(tile.tileFile.str()).c_str(), header, {}, 0), 1);
    }
    stop();
    start();
    ASSERT_NE(gCoreJobDB->GetJob(id), nullptr);
    EXPECT_EQ(status(), AJob::kStarted) << std::hex << status() << tiles();
    ASSERT_TRUE(runUntil([&] { return (status() & (AJob::kFinished | AJob::kError)) != 0; }, 30))
        << std::hex << status() << tiles();
    EXPECT_EQ(status(), AJob::kFinished) << std::hex << status() << tiles();
    const std::string out = read(m_out / "print.out");
    size_t printed = 0;
    for (size_t at = out.find("TESTRASTER"); at != std::string::npos; at = out.find("TESTRASTER", at + 1)) {
        ++printed;
        std::istringstream header(out.substr(at + 10, out.find('\n', at) - at - 10));
        size_t width = 0, height = 0;
        header >> width >> height;
        EXPECT_GT(width * height, 0u);
    }
    EXPECT_EQ(printed, 5u) << out.substr(0, 200);
}

TEST_F(PrintPipelineTest, PauseHoldsTheJobAndAbortStopsItsRips)
{
    APrintJob* j = job(502);
    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] { return (j->GetJobStatus() & AJob::kRipping) != 0; }));
    ASSERT_EQ(j->SetJobStatus(AJob::kPaused, 1), 1);
    EXPECT_NE(j->GetJobStatus() & AJob::kPaused, 0);
    // Paused, the checks leave it alone: no further tile is handed out.
    runUntil([] { return false; }, 2);
    EXPECT_NE(j->GetJobStatus() & AJob::kPaused, 0);
    EXPECT_EQ(j->GetJobStatus() & AJob::kRipped, 0);
    ASSERT_EQ(j->Resume(0), 1);
    EXPECT_EQ(j->GetJobStatus() & AJob::kPaused, 0);
    ASSERT_TRUE(runUntil([&] { return vxRunningRips() > 0; }, 30));
    ASSERT_EQ(j->SetJobStatus(AJob::kAborted, 1), 1);
    EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kAborted);
    EXPECT_EQ(vxRunningRips(), 0) << "the running RIP is stopped and counted off";
    EXPECT_EQ(vxRipSlotsUsed(), 0);
    runUntil([] { return false; }, 1);
    EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kAborted) << "an aborted job is left alone";
    EXPECT_FALSE(fs::exists(m_out / "print.out"));
}

TEST_F(PrintPipelineTest, ARipErrorFailsTheJob)
{
    vxSetRipProgram(VX_STAND_IN_RIP);
    write(m_program / "ripscript.txt", "start\nerror\n");
    APrintJob* j = job(503);
    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] { return (j->GetJobStatus() & AJob::kError) != 0; }, 30))
        << std::hex << j->GetJobStatus();
    EXPECT_EQ(vxRunningRips(), 0);
    runUntil([] { return false; }, 1);
    EXPECT_NE(j->GetJobStatus() & AJob::kError, 0) << "a failed job stays failed";
    EXPECT_FALSE(j->HasWorker()) << "no output thread waits for a raster that never comes";
}

TEST_F(PrintPipelineTest, SaveAsTypesCopyRipToFilesAndPrintToAFile)
{
    // Type 1: a copy of the job file; the job goes back to where it was.
    APrintJob* copy = job(504);
    const int before = copy->GetJobStatus();
    ASSERT_EQ(copy->SaveAs(win(m_out / "copy.ps").c_str(), 1), 1);
    EXPECT_EQ(read(m_out / "copy.ps"), kFourPages);
    EXPECT_EQ(copy->GetJobStatus() & ~AJob::kDone, before & ~AJob::kDone);

    // Type 2: the tiles are ripped into files named after the path.
    APrintJob* rip = job(505);
    ASSERT_EQ(rip->SaveAs(win(m_out / "ripped.tif").c_str(), 2), 1);
    EXPECT_EQ(rip->GetSendingMode(), 4u);
    ASSERT_TRUE(runUntil(
        [&] {
            return fs::exists(m_out / "ripped_P4.tif") && (rip->GetJobStatus() & AJob::kSaveAs) == 0 &&
                   vxRunningRips() == 0;
        },
        20))
        << std::hex << rip->GetJobStatus() << tileStates(rip) << " slots " << vxRipSlotsUsed() << " rips "
        << vxRunningRips() << " p1 " << fs::exists(m_out / "ripped_P1.tif")
        << read(m_program / "cpsilog.log");
    for (const char* name : {"ripped_P1.tif", "ripped_P1_T2.tif", "ripped_P2.tif", "ripped_P3.tif"})
        EXPECT_TRUE(fs::exists(m_out / name)) << name;
    EXPECT_EQ(rip->GetJobStatus() & ~AJob::kDone, before & ~AJob::kDone) << std::hex << rip->GetJobStatus();

    // Type 4: printed through the driver into the file.
    APrintJob* file = job(506, nullptr);
    ASSERT_EQ(file->SaveAs(win(m_out / "printed.prn").c_str(), 4), 1);
    ASSERT_TRUE(runUntil([&] { return (file->GetJobStatus() & AJob::kSaveAs) == 0; }))
        << std::hex << file->GetJobStatus();
    EXPECT_NE(read(m_out / "printed.prn").find("TESTRASTER"), std::string::npos);
    EXPECT_EQ(file->GetJobStatus() & AJob::kError, 0);
}

TEST_F(PrintPipelineTest, PrintingWithoutWaitingTheOutputThreadWaitsForTheRasterAndARipErrorEndsIt)
{
    vxSetRipProgram(VX_STAND_IN_RIP);
    write(m_program / "ripscript.txt", "start\nwaitkill\n");
    APrintJob* j = job(520);
    j->JobCommonInfo().sendingMode = 1;
    j->SetSendingMode(1);
    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] { return vxRipSlotsUsed() == 1; }, 20));
    const uint32_t tile = j->GetJobCommonInfo().pages[0].tiles[0].tileNumber;
    ASSERT_NE(tile, 0u);
    j->SelectTileByKey(tile, 0, 0);
    ASSERT_TRUE(runUntil([&] { return j->HasWorker(); }, 20)) << "the output thread starts at once";
    runUntil([] { return false; }, 1);
    EXPECT_TRUE(j->HasWorker()) << "and waits for the tile's raster";
    // The tile's RIP fails: the waiting thread ends and the job fails; nothing reaches the port.
    MSG error{};
    error.message = vxRipMessages().error;
    error.wParam = tile;
    ASSERT_EQ(PMDllMsgDispatch(&error), 1);
    ASSERT_TRUE(runUntil([&] { return !j->HasWorker(); }, 10)) << "no wait outlives the RIP error";
    EXPECT_NE(j->GetJobStatus() & AJob::kError, 0) << std::hex << j->GetJobStatus();
    EXPECT_EQ(read(m_out / "print.out").find("TESTRASTER"), std::string::npos);
}

#ifdef VX_TEST_CUTTER_DIR
TEST_F(PrintPipelineTest, APrintAndCutJobPrintsThenItsCutPartCutsTheCapturedContour)
{
    fs::create_directory_symlink(VX_TEST_CUTTER_DIR, m_program.parent_path() / "OutputDrivers");
    const fs::path cutterLog = m_root.path() / "cutter.log";
    ::setenv("VX_TEST_CUTTER_LOG", cutterLog.c_str(), 1);
    auto* setup = dynamic_cast<APrinterSetup*>(addSetup("PrintCut", 19, "FILE:", true, 0));
    ASSERT_NE(setup, nullptr);
    APrinterRec& rec = setup->GetPrinterRec();
    rec.printerText1 = AString((std::string(VX_TEST_PRINTER_DIR) + "/TestPrinterPlain.so").c_str());
    rec.ripOptions.colorList = {colorant("Cyan"), colorant("Magenta"), colorant("Yellow"), colorant("Black")};
    setup->GetCutterRec()->cutterText1 = "reccut.dll";
    setup->GetCutterRec()->cutterText2 = "steps=2";
    const fs::path path = folderOf("PrintCut") / "sticker.ps";
    write(path, "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 72 72\n%%EndComments\n"
                "0 1 0 0 setcmykcolor 0 0 72 72 rectfill\n"
                "[/Separation /CutContour /DeviceCMYK {dup dup dup}] setcolorspace 1 setcolor\n"
                "newpath 9 9 moveto 63 9 lineto 63 63 lineto 9 63 lineto closepath stroke showpage\n");
    auto* j = new APrintJob(1);
    ASSERT_NE(j->GetCutJob(), nullptr);
    j->SetJobId(510);
    j->SetSetupName("PrintCut");
    AJobCommonInfo& c = j->JobCommonInfo();
    c.jobFile = win(path);
    c.fileKind = 4;
    c.sendingMode = 2;
    c.doneMode = 2;
    c.resolutionH = c.resolutionV = 20;
    c.outputFile = win(m_out / "printcut.out");
    j->SetSendingMode(2);
    c.pages.assign(1, APageInfo());
    c.pages[0].setBox(0, 0, 1, 1);
    c.pages[0].tiles[0].tileBox[2] = c.pages[0].tiles[0].tileBox[3] = 1;
    gCoreJobDB->InsertJob(j);
    ASSERT_EQ(j->SetJobStatus(AJob::kStarted, 1), 1);
    ASSERT_TRUE(runUntil([&] {
        return (j->GetJobStatus() & (AJob::kFinished | AJob::kError)) != 0 && !(j->GetJobStatus() & 0x80000);
    })) << std::hex
        << j->GetJobStatus() << " " << read(cutterLog);
    EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kFinished) << std::hex << j->GetJobStatus();
    // The print went first, then the cut part cut the contour the RIP captured.
    const std::string contour = vxHostPath(j->GetCutJob()->GetJobCommonInfo().jobFile.str());
    EXPECT_TRUE(fs::exists(contour)) << contour;
    ACutFileReader reader;
    ASSERT_TRUE(reader.Open(contour)) << reader.Error();
    ACutRecord record;
    int records = 0;
    while (reader.Next(record) == 1)
        ++records;
    EXPECT_GT(records, 0) << "the captured contour is in the cut file";
    EXPECT_NE(read(m_out / "printcut.out").find("TESTRASTER"), std::string::npos);
    const std::string log = read(cutterLog);
    EXPECT_NE(log.find("start"), std::string::npos) << log;
    EXPECT_NE(log.find("step"), std::string::npos) << log;
    ::unsetenv("VX_TEST_CUTTER_LOG");
}
#endif

} // namespace
