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

using namespace jobtest;

namespace
{

class CutPlotterTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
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
    bool bindPlotter()
    {
        m_plotterHolder = std::make_unique<vxtest::TestPlotter>(m_root.path() / "plotter");
        if (!m_plotterHolder->ready())
            return false;
        write(m_root.path() / "user" / "ports.map",
              "COM1: = " + m_plotterHolder->slavePath() + " baud=9600 timeout=10000\n");
        return true;
    }
    ASetup* addPlotterSetup(const char* name, int16_t type, const char* driver)
    {
        ASetup* setup = addSetup(name, type, "COM1:", true, 1);
        if (setup && setup->GetCutterRec())
            setup->GetCutterRec()->cutterText1 = driver;
        return setup;
    }
    // A cut file of a one-inch square and one curve, two copies half an inch apart, saved beside
    // the folder and moved in whole.
    static void cutFile(const fs::path& path, double along = 0.0, double across = 0.0)
    {
        ACutFileHeader header;
        header.placement1 = along;
        header.placement2 = across;
        header.scaledWidth = 1.0;
        header.scaledHeight = 1.0;
        header.mediaWidth = 24.0;
        header.mediaHeight = 48.0;
        header.copies = 2;
        header.copyGap = 0.5;
        ACutFileWriter writer(header);
        const double square[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
        writer.AddContour(square, 5);
        const double curve[8] = {0.25, 0.25, 0.25, 0.75, 0.75, 0.75, 0.75, 0.25};
        writer.AddBeziers(curve, 1);
        writer.End();
        const fs::path staged = path.parent_path().parent_path() / (path.filename().string() + ".staged");
        ASSERT_TRUE(writer.Save(staged.string()));
        fs::rename(staged, path);
    }
    template <class Done> bool checkUntil(Done done, int seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            QuellixCheck();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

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
    takeBroadcasts();
    setup->AddNotifiedFiles({"sign.plt"});
    uint32_t id = 0;
    ASSERT_TRUE(checkUntil([&] {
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
    ASSERT_TRUE(checkUntil([&] {
        if (AJob* job = gCoreJobDB->GetJobHead())
            wasCutJob = wasCutJob || dynamic_cast<ACutJob*>(job) != nullptr;
        return wasCutJob && gCoreJobDB->GetNumberOfJobs() == 0;
    }));
    ASSERT_TRUE(m_plotterHolder->waitForRecorded("SP0;"));
    EXPECT_EQ(m_plotterHolder->stop(), 0);
    EXPECT_EQ(m_plotterHolder->recorded(), plot);
    EXPECT_EQ(m_plotterHolder->state()["segments"], "4");
}

TEST_F(CutPlotterTest, AnEngraveFileIsEngravedOnThePtyDeviceAndRendered)
{
    ASSERT_TRUE(bindPlotter());
    start();
    ASetup* setup = addPlotterSetup("Engraver", 4, "HpglEngrave.dll");
    ASSERT_NE(setup, nullptr);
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
    EXPECT_EQ(job->GetPageBitmap(0, &bits), nullptr) << "no preview yet: it is made";
    const auto sent = takeBroadcasts();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Broadcast{kBroadcastPreviewDone, job->GetJobId(), 2048}),
              1);
    std::unique_ptr<CBitmap> page(job->GetPageBitmap(0, &bits));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(bits, nullptr);
    GlobalFree(bits);
    EXPECT_EQ(page->GetWidth(), 500);
    EXPECT_EQ(page->GetHeight(), 500);
    EXPECT_EQ(page->GetPixel(250, 250), RGB(255, 255, 255)) << "inside the square, off the curve";
    int black = 0;
    for (int x = 0; x < 500; ++x)
        black += page->GetPixel(x, 495) == RGB(0, 0, 0) || page->GetPixel(x, 496) == RGB(0, 0, 0);
    EXPECT_GT(black, 400) << "the square's lower edge runs along the bottom";
    EXPECT_EQ(page->GetPixel(2, 2), RGB(255, 255, 255));
}

} // namespace
