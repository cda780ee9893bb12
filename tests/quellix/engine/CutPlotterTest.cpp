// Cut jobs sent by the shipped HPGL drivers through a serial port bound to the test plotter.

#include "JobTestKit.h"

#include "gdi/CBitmap.h"
#include "production/CutFile.h"
#include "quellix/engine/ACutJob.h"
#include "quellix/records/ACutterRec.h"
#include "support/TestPlotter.h"
#include "win/WinGlobal.h"

#include <chrono>
#include <thread>
#include <vector>

using namespace jobtest;

namespace
{

// Runs the job engine against a simulated plotter and checks the HPGL bytes it records, its final
// state and the job's life in gCoreJobDB. A test calls bindPlotter, then start, then adds a setup
// whose port is "COM1:", and puts a file in that setup's folder. Jobs move on while checkUntil
// calls QuellixCheck, so waiting for a result is also what drives the work. The preview test needs
// no plotter and uses a "FILE:" port instead.
class CutPlotterTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        // The base goes first because the last link below is made inside m_program, a directory
        // not created here; create_symlink throws if its parent directory is missing.
        EngineFixture::SetUp();
        fs::create_directories(m_program.parent_path() / "OutputDrivers");
        for (const char* driver : {"HpglCut.so", "HpglEngrave.so"})
            fs::create_symlink(fs::path(VX_BINARY_DIR) / "OutputDrivers" / driver,
                               m_program.parent_path() / "OutputDrivers" / driver);
        // The shipped RIP library identifies cut and plot files.
        fs::create_symlink(fs::path(VX_BINARY_DIR) / "bin" / "ripstd.so", m_program / "ripstd.so");
        fs::create_directories(m_root.path() / "plotter");
    }
    // Starts the plotter and binds "COM1:" to it.
    bool bindPlotter(std::vector<std::string> extra = {})
    {
        // The size is in plotter units at 1016 an inch: 24 x 1016 = 24384 and 48 x 1016 = 48768,
        // the same 24 by 48 inches that cutFile writes by default.
        m_plotterHolder =
            std::make_unique<vxtest::TestPlotter>(m_root.path() / "plotter", "24384,48768", std::move(extra));
        if (!m_plotterHolder->ready())
            return false;
        // The slave path is known only once the plotter is ready, so the map is written here and
        // not in SetUp. Tests bind before start().
        write(m_root.path() / "user" / "ports.map",
              "COM1: = " + m_plotterHolder->slavePath() + " baud=9600 timeout=10000\n");
        return true;
    }
    ASetup* addPlotterSetup(const char* name, int16_t type, const char* driver)
    {
        ASetup* setup = addSetup(name, type, "COM1:", true, 1);
        // A setup without a cutter record is still returned, with no driver set; the callers check
        // only for null. The names passed end in .dll although SetUp links .so files of the same
        // stem.
        if (setup && setup->GetCutterRec())
            setup->GetCutterRec()->cutterText1 = driver;
        return setup;
    }
    // A cut file of a one-inch square and one curve, two copies half an inch apart, saved beside
    // the folder and moved in whole.
    static void cutFile(const fs::path& path, double along = 0.0, double across = 0.0, double media = 24.0)
    {
        ACutFileHeader header;
        header.placement1 = along;
        header.placement2 = across;
        header.scaledWidth = 1.0;
        header.scaledHeight = 1.0;
        header.mediaWidth = media;
        header.mediaHeight = 48.0;
        header.copies = 2;
        header.copyGap = 0.5;
        ACutFileWriter writer(header);
        // The first point is repeated to close the square, so five points make four sides.
        const double square[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
        writer.AddContour(square, 5);
        // One cubic: start, two control points, end. It peaks at y = (0.25 + 3 x 0.75 + 3 x 0.75 +
        // 0.25) / 8 = 0.625, inside the square.
        const double curve[8] = {0.25, 0.25, 0.25, 0.75, 0.75, 0.75, 0.75, 0.25};
        writer.AddBeziers(curve, 1);
        writer.End();
        const fs::path staged = path.parent_path().parent_path() / (path.filename().string() + ".staged");
        // A failed assertion leaves only this helper; the calling test runs on without the file.
        ASSERT_TRUE(writer.Save(staged.string()));
        fs::rename(staged, path);
    }
    template <class Done> bool checkUntil(Done done, int seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // The engine gets its turn before the condition is tested, so conditions see the state
            // after a pass. They run on every pass and may gather facts as they go, such as the id
            // of a job that is later deleted.
            QuellixCheck();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Null until bindPlotter. As a member of the derived class it is destroyed before m_root,
    // whose directory the plotter works in.
    std::unique_ptr<vxtest::TestPlotter> m_plotterHolder;
};

TEST_F(CutPlotterTest, ACutFileDroppedIntoTheHotFolderIsPlottedAndDoneOnce)
{
    ASSERT_TRUE(bindPlotter());
    start();
    ASetup* setup = addPlotterSetup("Plotter", 1, "HpglCut.dll");
    ASSERT_NE(setup, nullptr);
    // Placed a quarter inch across and half an inch along the media.
    cutFile(folderOf("Plotter") / "sign.plt", 0.5, 0.25);
    // Drops the broadcasts made while setting up, so the counts at the end cover this job alone.
    takeBroadcasts();
    setup->AddNotifiedFiles({"sign.plt"});
    uint32_t id = 0;
    ASSERT_TRUE(checkUntil([&] {
        // The id is kept from the first sighting, since the job can no longer be asked for it once
        // deleted.
        if (!id && gCoreJobDB->GetJobHead())
            id = gCoreJobDB->GetJobHead()->GetJobId();
        return id && !gCoreJobDB->GetJob(id);
    })) << "the job is made, plotted, done and deleted";
    ASSERT_TRUE(m_plotterHolder->waitForRecorded("PU;SP0;"));
    EXPECT_EQ(m_plotterHolder->stop(), 0);
    const std::string hpgl = m_plotterHolder->recorded();
    // Plotter units (1016 an inch), placed at the file's offsets.
    EXPECT_EQ(hpgl.rfind("IN;SP1;PU254,508;PD1270,508,1270,1524,254,1524,254,508", 0), 0u)
        << hpgl.substr(0, 200);
    // The second copy lies a width and the gap (1.5 inches) across.
    EXPECT_NE(hpgl.find("PU1778,508;PD2794,508,2794,1524,1778,1524,1778,508"), std::string::npos) << hpgl;
    EXPECT_NE(hpgl.find("PU508,762;PD"), std::string::npos) << "the curve starts at its first point";
    const auto state = m_plotterHolder->state();
    // Two copies of the square give 2 x 4 = 8 segments, so more than 8 means the curves were drawn
    // too.
    EXPECT_GT(std::stol(state.count("segments") ? state.at("segments") : "0"), 8);
    EXPECT_TRUE(fs::exists(m_plotterHolder->pngPath()));
    const auto sent = takeBroadcasts();
    const auto count = [&](Broadcast b) { return std::count(sent.begin(), sent.end(), b); };
    EXPECT_GE(count({kBroadcastUpdateJobStatus, id, 2}), 2) << "the start and the progress";
    EXPECT_EQ(count({kBroadcastUpdateJobStatus, id, 0x40200}), 1) << "the done mode is applied once";
    EXPECT_EQ(count({kBroadcastDeleteJob, id, 0}), 1);
    EXPECT_FALSE(fs::exists(folderOf("Plotter") / "sign.plt"));
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
}

// Successive jobs do not plot over each other: after each job the media advances past the job's
// extent and the gap, and the next job starts there. A header that gives no media width keeps the
// setup's, so its copies still lie side by side across the media.
TEST_F(CutPlotterTest, SuccessiveJobsAreCutOneAfterTheOtherAlongTheMedia)
{
    ASSERT_TRUE(bindPlotter());
    start();
    ASetup* setup = addPlotterSetup("Plotter", 1, "HpglCut.dll");
    ASSERT_NE(setup, nullptr);
    ASetupCommonRec media = setup->GetCommonRec();
    media.mediaWidth = 24;
    ASSERT_EQ(setup->SetCommonRec(media), 1);
    // Counts finished jobs by their closing "SP0;", as the recording runs on across jobs.
    const auto ends = [&] {
        const std::string hpgl = m_plotterHolder->recorded();
        size_t n = 0;
        for (size_t at = hpgl.find("SP0;"); at != std::string::npos; at = hpgl.find("SP0;", at + 1))
            ++n;
        return n;
    };
    // The jobs argument is the running total, not a count for this file. Both conditions matter:
    // the database is also empty before the job is made, and the recording alone could let the
    // next file in while this job still exists.
    const auto cut = [&](const char* name, double mediaWidth, size_t jobs) {
        cutFile(folderOf("Plotter") / name, 0.5, 0.25, mediaWidth);
        setup->AddNotifiedFiles({name});
        return checkUntil([&] { return ends() == jobs && gCoreJobDB->GetNumberOfJobs() == 0; });
    };
    ASSERT_TRUE(cut("first.plt", 24, 1));
    ASSERT_TRUE(cut("second.plt", 0, 2));
    // The advance follows "SP0;", so cut() can return before it arrives. "PU0,2032;" is nine
    // characters long.
    ASSERT_TRUE(checkUntil([&] {
        const std::string hpgl = m_plotterHolder->recorded();
        return hpgl.size() > 9 && hpgl.compare(hpgl.size() - 9, 9, "PU0,2032;") == 0;
    })) << m_plotterHolder->recorded();
    EXPECT_EQ(m_plotterHolder->stop(), 0);
    const std::string hpgl = m_plotterHolder->recorded();
    // Placed half an inch on, one inch long, half an inch of gap: the media advances 2 inches
    // after each job, and the next job starts there.
    EXPECT_NE(hpgl.find("SP0;PU0,2032;IN;SP1;PU254,508;PD"), std::string::npos) << hpgl;
    // Searching from 1 skips the "IN;" that opens the first job at offset 0.
    const size_t second = hpgl.find("IN;", 1);
    ASSERT_NE(second, std::string::npos) << hpgl;
    EXPECT_NE(hpgl.find("PU1778,508;PD2794,508", second), std::string::npos)
        << "the second job's copies lie side by side on the setup's 24 inches: " << hpgl.substr(second);
    // The second job's own advance is recorded by now, yet 2032 is expected and not 4064: the
    // origin tells where the last job began.
    EXPECT_EQ(m_plotterHolder->state()["origin"], "2032") << "the second job began where the first left";
}

// An abort in the middle of a cut lifts the knife: the plotter shows the pen up and the last bytes
// it got end the instruction in flight and lift the tool.
TEST_F(CutPlotterTest, AnAbortMidCutLeavesThePenUp)
{
    // A slow plotter: the port waits inside a write when the abort comes.
    ASSERT_TRUE(bindPlotter({"--bytes-per-second", "100000"}));
    start();
    ASetup* setup = addPlotterSetup("Plotter", 1, "HpglCut.dll");
    ASSERT_NE(setup, nullptr);
    {
        ACutFileHeader header;
        header.scaledWidth = 10;
        header.scaledHeight = 40;
        ACutFileWriter writer(header);
        std::vector<double> zigzag;
        // Points swing between x 0 and 10 while y climbs to 199999 x 0.0002 = 39.9998, just inside
        // the 40 inch height. At four bytes or more a point this is at least 800000 bytes, eight
        // seconds at the plotter's rate, so the abort at 150000 bytes lands well inside the cut.
        for (int i = 0; i < 200000; ++i) {
            zigzag.push_back((i % 2) * 10.0);
            zigzag.push_back(i * 0.0002);
        }
        writer.AddContour(zigzag.data(), static_cast<int>(zigzag.size() / 2));
        writer.End();
        ASSERT_TRUE(writer.Save((m_root.path() / "long.staged").string()));
        fs::rename(m_root.path() / "long.staged", folderOf("Plotter") / "long.plt");
    }
    auto* job = dynamic_cast<ACutJob*>(
        gCoreJobDB->AddaJob(win(folderOf("Plotter") / "long.plt").c_str(), "Plotter", nullptr, 0, 0));
    ASSERT_NE(job, nullptr);
    // The job is read through this pointer after it stops, so it must not be deleted at its end as
    // the first test's job is.
    job->JobCommonInfo().doneMode = 2;
    ASSERT_TRUE(checkUntil([&] { return m_plotterHolder->recorded().size() > 150000; }));
    ASSERT_TRUE(job->HasWorker()) << "the cut is still going";
    EXPECT_EQ(job->SetJobStatus(AJob::kAborted, 1), 1);
    // The abort call returns while the worker may still be inside a write, so wait for the worker
    // to go as well as for the status.
    ASSERT_TRUE(checkUntil([&] { return !job->HasWorker() && job->GetJobStatus() == AJob::kAborted; }))
        << std::hex << job->GetJobStatus();
    ASSERT_TRUE(checkUntil([&] {
        const std::string hpgl = m_plotterHolder->recorded();
        return hpgl.size() >= 3 && hpgl.compare(hpgl.size() - 3, 3, "PU;") == 0;
    })) << "the tool is lifted last";
    EXPECT_EQ(m_plotterHolder->stop(), 0);
    const std::string hpgl = m_plotterHolder->recorded();
    EXPECT_EQ(hpgl.find("SP0;"), std::string::npos) << "the job was not cut to its end";
    EXPECT_EQ(m_plotterHolder->state()["down"], "0") << "the plotter shows the pen up";
}

TEST_F(CutPlotterTest, APlainPlotFileDroppedIntoTheHotFolderReachesThePlotterAsItIs)
{
    ASSERT_TRUE(bindPlotter());
    start();
    ASetup* setup = addPlotterSetup("Plotter", 1, "HpglCut.dll");
    ASSERT_NE(setup, nullptr);
    const std::string plot = "IN;SP1;PU0,0;PD2032,0,2032,2032,0,2032,0,0;PU;SP0;";
    write(m_root.path() / "plain.staged", plot);
    fs::rename(m_root.path() / "plain.staged", folderOf("Plotter") / "plain.plt");
    setup->AddNotifiedFiles({"plain.plt"});
    bool wasCutJob = false;
    // The flag remembers the job's type after the job is gone, and keeps the database, empty
    // before the job is made, from passing as finished.
    ASSERT_TRUE(checkUntil([&] {
        if (AJob* job = gCoreJobDB->GetJobHead())
            wasCutJob = wasCutJob || dynamic_cast<ACutJob*>(job) != nullptr;
        return wasCutJob && gCoreJobDB->GetNumberOfJobs() == 0;
    }));
    ASSERT_TRUE(m_plotterHolder->waitForRecorded("SP0;"));
    EXPECT_EQ(m_plotterHolder->stop(), 0);
    EXPECT_EQ(m_plotterHolder->recorded(), plot);
    // The PD instruction holds four coordinate pairs, hence four segments.
    EXPECT_EQ(m_plotterHolder->state()["segments"], "4");
}

TEST_F(CutPlotterTest, AnEngraveFileIsEngravedOnThePtyDeviceAndRendered)
{
    ASSERT_TRUE(bindPlotter());
    start();
    ASetup* setup = addPlotterSetup("Engraver", 4, "HpglEngrave.dll");
    ASSERT_NE(setup, nullptr);
    // Shows up in the output as "SP3;", where the cut tests get "SP1;".
    setup->GetCutterRec()->cutterShort2 = 3; // the tool
    const fs::path path = folderOf("Engraver") / "plate.eng";
    cutFile(path);
    auto* job = dynamic_cast<ACutJob*>(gCoreJobDB->AddaJob(win(path).c_str(), "Engraver", nullptr, 0, 0));
    ASSERT_NE(job, nullptr);
    job->JobCommonInfo().doneMode = 2;
    ASSERT_TRUE(checkUntil([&] { return job->GetJobStatus() == 0x200 && !job->HasWorker(); }))
        << std::hex << job->GetJobStatus();
    ASSERT_TRUE(m_plotterHolder->waitForRecorded("PU;SP0;"));
    EXPECT_EQ(m_plotterHolder->stop(), 0);
    EXPECT_EQ(m_plotterHolder->recorded().rfind("IN;SP3;", 0), 0u)
        << m_plotterHolder->recorded().substr(0, 100);
    // The closing "SP0;" puts the tool away, so no pen is left selected.
    EXPECT_EQ(m_plotterHolder->state()["pen"], "0");
    EXPECT_TRUE(fs::exists(m_plotterHolder->pngPath()));
}

TEST_F(CutPlotterTest, TheCutFileFilterDrawsThePreviewThatThePageBitmapReads)
{
    start();
    ASetup* setup = addSetup("Cutter", 1, "FILE:", true, 0);
    ASSERT_NE(setup, nullptr);
    const fs::path path = folderOf("Cutter") / "preview.plt";
    cutFile(path);
    auto* job = dynamic_cast<ACutJob*>(gCoreJobDB->AddaJob(win(path).c_str(), "Cutter", nullptr, 0, 0));
    ASSERT_NE(job, nullptr);
    takeBroadcasts();
    HGLOBAL bits = nullptr;
    // The first call returns null and makes the preview, announced by a broadcast; only a second
    // call returns the bitmap.
    EXPECT_EQ(job->GetPageBitmap(0, &bits), nullptr) << "no preview yet: it is made";
    const auto sent = takeBroadcasts();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Broadcast{kBroadcastPreviewDone, job->GetJobId(), 2048}),
              1);
    // The caller owns both results: the bitmap through this pointer, and the memory handle, which
    // is freed below. Pixels are read after that, so the bitmap must not depend on the handle.
    std::unique_ptr<CBitmap> page(job->GetPageBitmap(0, &bits));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(bits, nullptr);
    GlobalFree(bits);
    EXPECT_EQ(page->GetWidth(), 500);
    EXPECT_EQ(page->GetHeight(), 500);
    // The centre stands for (0.5, 0.5) in the file, clear below the curve's peak of 0.625.
    EXPECT_EQ(page->GetPixel(250, 250), RGB(255, 255, 255)) << "inside the square, off the curve";
    int black = 0;
    for (int x = 0; x < 500; ++x)
        black += page->GetPixel(x, 495) == RGB(0, 0, 0) || page->GetPixel(x, 496) == RGB(0, 0, 0);
    EXPECT_GT(black, 400) << "the square's lower edge runs along the bottom";
    EXPECT_EQ(page->GetPixel(2, 2), RGB(255, 255, 255));
}

} // namespace
