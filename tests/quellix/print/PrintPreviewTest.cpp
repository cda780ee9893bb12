// A print job's previews and pages: the page list from the preview directory, the stored preview
// of a native cut-and-print file (bounded by the file), the preview hand-off thread at the RIP
// limit, and the job kinds the job database makes.
#include "JobTestKit.h"

#include "production/CutFile.h"
#include "production/CvJobFile.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/ARipManager.h"

#include <chrono>
#include <cstring>

using namespace jobtest;

namespace
{

template <class T> void put(std::string& bytes, size_t at, T value)
{
    if (bytes.size() < at + sizeof value)
        bytes.resize(at + sizeof value, '\0');
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

class PrintPreviewTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        start();
        fs::create_directories(m_temp);
        gCorePref->ChangePreferences([&](_QuellixPreferences& p) {
            p.tempFolder = win(m_temp);
            p.ripThreadLimit = 1;
        });
        vxQuellixState().runningRips.store(0);
        vxSetRipProgram(VX_STAND_IN_RIP);
        m_setup = dynamic_cast<APrinterSetup*>(addSetup("Printer", 2, "FILE:", true, 0));
        ASSERT_NE(m_setup, nullptr);
    }
    void TearDown() override
    {
        PMKillAllRips();
        vxSetRipProgram("");
        vxQuellixState().runningRips.store(0);
        EngineFixture::TearDown();
    }
    APrintJob* job(uint32_t id, int16_t fileKind, const std::string& content)
    {
        const fs::path path = folderOf("Printer") / ("job" + std::to_string(id));
        write(path, content);
        auto* made = new APrintJob(0);
        made->SetJobId(id);
        made->SetSetupName("Printer");
        made->JobCommonInfo().jobFile = win(path);
        made->JobCommonInfo().fileKind = fileKind;
        gCoreJobDB->InsertJob(made);
        return made;
    }
    template <class Done> bool checkUntil(Done done, int seconds = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            QuellixCheck();
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                if (!PMDllMsgDispatch(&m))
                    DispatchMessage(&m);
            if (done())
                return true;
            WaitForThreadMessage(5);
        }
        return false;
    }

    fs::path m_temp = m_root.path() / "temp";
    APrinterSetup* m_setup = nullptr;
};

TEST_F(PrintPreviewTest, PagesComeFromThePreviewDirectory)
{
    APrintJob* j = job(601, 4, "%!PS-Adobe-3.0\n");
    m_setup->GetPrinterRec().pageMode = 2; // fit the page to the media
    j->JobCommonInfo().mediaWidth = 4.25;
    j->JobCommonInfo().mediaHeight = 22;
    std::string preview(120, 'B');
    const double boxes[2][4] = {{0, 0, 8.5, 11}, {1, 1, 5, 6}};
    for (int p = 0; p < 2; ++p) {
        const size_t at = 120 + 48 * static_cast<size_t>(p);
        put<int32_t>(preview, at, 60 * p);
        put<int32_t>(preview, at + 4, 60);
        for (int k = 0; k < 4; ++k)
            put<double>(preview, at + 8 + 8 * static_cast<size_t>(k), boxes[p][k]);
        put<int32_t>(preview, at + 44, p == 0 ? 2 : 1);
    }
    put<int32_t>(preview, preview.size(), 2);
    write(m_temp / "601.bmp", preview);
    ASSERT_EQ(j->DecodeJobPage(), 1);
    const AJobCommonInfo& c = j->GetJobCommonInfo();
    ASSERT_EQ(c.pageCount(), 2u);
    EXPECT_EQ(c.jobCount, 2u) << "the first entry's repeat count";
    EXPECT_DOUBLE_EQ(c.pages[1].left, 1);
    EXPECT_DOUBLE_EQ(c.pages[1].width, 4);
    EXPECT_DOUBLE_EQ(c.pages[1].height, 5);
    EXPECT_FLOAT_EQ(c.pages[0].pageScale, 0.5f) << "the smaller of 4.25 / 8.5 and 22 / 11";
    EXPECT_DOUBLE_EQ(c.pages[0].tiles[0].tileBox[3], 8.5);
    EXPECT_DOUBLE_EQ(c.scaledWidth, 4.25);
    // A damaged directory (a count past the file) falls back to one page without sizes.
    put<int32_t>(preview, preview.size() - 4, 5000);
    write(m_temp / "601.bmp", preview);
    ASSERT_EQ(j->DecodeJobPage(), 1);
    EXPECT_EQ(j->GetJobCommonInfo().pageCount(), 1u);
    EXPECT_DOUBLE_EQ(j->GetJobCommonInfo().pages[0].width, 0);
}

TEST_F(PrintPreviewTest, ANativeCutAndPrintPreviewIsBoundedByItsFile)
{
    std::string file(3940, '\0');
    put<int16_t>(file, 870, 7);
    put<int16_t>(file, 3934, 10);
    file.resize(3950, 'x');
    file += std::string{char(21), char(0)};
    put<uint16_t>(file, file.size(), 5);
    file += "HELLO";
    APrintJob* j = job(602, 64, file);
    const std::string out = (m_root.path() / "602.bmp").string();
    std::string path = win(out).c_str();
    ASSERT_EQ(j->CreatePreviewFile(path.data()), 1);
    EXPECT_EQ(read(out), "HELLO");
    EXPECT_NE(j->GetJobCommonInfo().jobFlags & 0x1, 0);

    const auto refused = [&](std::string bytes, const char* why) {
        write(vxHostPath(j->GetJobCommonInfo().jobFile.str()), bytes);
        EXPECT_EQ(j->CreatePreviewFile(path.data()), 0) << why;
        EXPECT_FALSE(fs::exists(out)) << why;
    };
    std::string wrongKind = file;
    put<int16_t>(wrongKind, 870, 6);
    refused(wrongKind, "a header word at 870 other than 7");
    std::string far = file;
    put<int16_t>(far, 3934, 30000);
    refused(far, "a distance past the end");
    std::string longer = file;
    put<uint16_t>(longer, 3952, 60000);
    refused(longer, "a length past the end");
    refused(file.substr(0, 3000), "a short header");
    std::string tooLong(300, 'a');
    j->JobCommonInfo().fileKind = 4;
    EXPECT_EQ(j->CreatePreviewFile(tooLong.data()), 0) << "a path longer than 255 characters is refused";
}

TEST_F(PrintPreviewTest, AtTheRipLimitThePreviewLeavesTheJobAsItWasAndALaterRequestRips)
{
    APrintJob* j = job(603, 4, "%!PS-Adobe-3.0\n%%Pages: 1\n");
    j->SetFilter(new TestFilter(0x50532020));
    write(m_program / "ripscript.txt", "start\ndone 0\n");
    vxQuellixState().runningRips.store(1);
    std::string path = win(m_temp / "603.bmp").c_str();
    ASSERT_EQ(j->CreatePreviewFile(path.data()), 1);
    ASSERT_TRUE(checkUntil([&] { return !j->HasPreviewThread(); }));
    EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kWaiting) << std::hex << j->GetJobStatus();
    EXPECT_EQ(vxRipSlotsUsed(), 0);
    // The job still starts and aborts, and a later request rips the preview.
    vxQuellixState().runningRips.store(0);
    ASSERT_EQ(j->CreatePreviewFile(path.data()), 1);
    ASSERT_TRUE(checkUntil([&] { return fs::exists(m_program / "seen-603.txt") && vxRipSlotsUsed() == 0; }));
    ASSERT_TRUE(checkUntil([&] { return !j->HasPreviewThread() && !(j->GetJobStatus() & 0x8000); }));
    EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kWaiting);
    EXPECT_EQ(vxRunningRips(), 0);
}

// Jobs dropped together ask for their previews at once: the ones held back at the RIP limit are
// ripped by the check when a slot frees, without being asked again.
TEST_F(PrintPreviewTest, PreviewsHeldBackAtTheRipLimitAreRippedWhenASlotFrees)
{
    write(m_program / "ripscript.txt", "start\ndone 0\n");
    std::vector<APrintJob*> jobs;
    for (uint32_t id : {611u, 612u, 613u}) {
        APrintJob* j = job(id, 4, "%!PS-Adobe-3.0\n%%Pages: 1\n");
        j->SetFilter(new TestFilter(0x50532020));
        j->ChangeStatus(AJob::kWaiting, 1);
        jobs.push_back(j);
    }
    // One slot, taken by a RIP of someone else: every preview is held back.
    vxQuellixState().runningRips.store(1);
    for (APrintJob* j : jobs) {
        std::string path = win(m_temp / (std::to_string(j->GetJobId()) + ".bmp")).c_str();
        ASSERT_EQ(j->CreatePreviewFile(path.data()), 1);
    }
    ASSERT_TRUE(checkUntil([&] {
        for (APrintJob* j : jobs)
            if (j->HasPreviewThread())
                return false;
        return true;
    }));
    for (APrintJob* j : jobs)
        EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kWaiting) << std::hex << j->GetJobStatus();
    EXPECT_FALSE(fs::exists(m_program / "seen-611.txt"));
    // The slot frees: each preview is ripped in its turn, one at a time, and each job is waiting.
    vxQuellixState().runningRips.store(0);
    ASSERT_TRUE(checkUntil(
        [&] {
            for (APrintJob* j : jobs)
                if (!fs::exists(m_program / ("seen-" + std::to_string(j->GetJobId()) + ".txt")) ||
                    (j->GetJobStatus() & 0x8000) || j->HasPreviewThread())
                    return false;
            return vxRipSlotsUsed() == 0;
        },
        60));
    for (APrintJob* j : jobs)
        EXPECT_EQ(j->GetJobStatus() & ~AJob::kDone, AJob::kWaiting) << std::hex << j->GetJobStatus();
    EXPECT_EQ(vxRunningRips(), 0);
}

TEST_F(PrintPreviewTest, TheJobDatabaseMakesThePrintKinds)
{
    AJob* plain = gCoreJobDB->CreateJob(2);
    AJob* cut = gCoreJobDB->CreateJob(3);
    AJob* docu = gCoreJobDB->CreateJob(34);
    ASSERT_NE(dynamic_cast<APrintJob*>(plain), nullptr);
    ASSERT_NE(dynamic_cast<APrintJob*>(cut), nullptr);
    EXPECT_EQ(dynamic_cast<APrintJob*>(plain)->GetCutJob(), nullptr);
    EXPECT_NE(dynamic_cast<APrintJob*>(cut)->GetCutJob(), nullptr) << "a print-and-cut job has its cut part";
    EXPECT_NE(dynamic_cast<ADocuPrintJob*>(docu), nullptr);
    EXPECT_EQ(docu->GetJobType(), 34);
}

TEST_F(PrintPreviewTest, DestroyingAJobJoinsItsPreviewThread)
{
    auto* j = new APrintJob(0);
    j->SetJobId(604);
    j->SetSetupName("Printer");
    j->JobCommonInfo().fileKind = 4;
    j->SetFilter(new TestFilter(0x50532020));
    vxQuellixState().runningRips.store(1);
    std::string path = win(m_temp / "604.bmp").c_str();
    ASSERT_EQ(j->CreatePreviewFile(path.data()), 1);
    delete j; // no thread outlives the job (the fixture counts the threads at its end)
}

// A ripped tile's registration (the seven placement values of its tile file's job information)
// goes into the same fields of the cut file's header: the cut part's file, or the linked job's.
// The rest of the cut file stays as it was; a missing or short file changes nothing.
TEST_F(PrintPreviewTest, ARippedTilesRegistrationGoesIntoTheCutFile)
{
    auto* j = new APrintJob(1);
    ASSERT_NE(j->GetCutJob(), nullptr);
    j->SetJobId(611);
    j->SetSetupName("Printer");
    gCoreJobDB->InsertJob(j);

    ACutFileHeader header;
    header.jobName = "Sticker";
    header.scaledWidth = 1;
    header.scaledHeight = 1;
    ACutFileWriter writer(header);
    const double square[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    writer.AddContour(square, 5);
    writer.End();
    const fs::path cut = m_temp / "611.job";
    ASSERT_TRUE(writer.Save(cut.string()));
    const std::string before = read(cut);
    j->GetCutJob()->JobCommonInfo().jobFile = win(cut);

    ACvJobInfo info;
    info.placement1 = 1.5;
    info.placement2 = 2.5;
    info.scaledHeight = 3;
    info.scaledWidth = 4;
    info.mediaWidth = 24;
    info.mediaHeight = 48;
    info.copyGap = 0.25;
    const fs::path tile = m_temp / "612.job";
    ASSERT_NE(SetJobInfoToJobFile(tile.c_str(), info, {}, 0), 0);
    AJobCommonInfo& c = j->JobCommonInfo();
    c.pages.assign(1, APageInfo());
    c.pages[0].tiles[0].tileNumber = 612;
    c.pages[0].tiles[0].tileFile = win(tile);

    ASSERT_EQ(j->CopyCutRegistration(612, 1), 1);
    const std::string after = read(cut);
    ASSERT_EQ(after.size(), before.size());
    double values[7];
    std::memcpy(values, after.data() + 776, sizeof values);
    const double expected[7] = {1.5, 2.5, 3, 4, 24, 48, 0.25};
    for (int k = 0; k < 7; ++k)
        EXPECT_DOUBLE_EQ(values[k], expected[k]) << k;
    EXPECT_EQ(after.substr(0, 776), before.substr(0, 776));
    EXPECT_EQ(after.substr(832), before.substr(832));
    ACutFileReader reader;
    ASSERT_TRUE(reader.Open(cut.string())) << reader.Error();
    EXPECT_DOUBLE_EQ(reader.Header().mediaWidth, 24);
    EXPECT_DOUBLE_EQ(reader.Header().placement1, 1.5);

    // The job's own id names its first tile.
    write(cut, before);
    EXPECT_EQ(j->CopyCutRegistration(611, 1), 1);
    EXPECT_NE(read(cut), before);

    // Nothing to copy: an unknown tile, a tile file that is gone, no linked job, a short cut file.
    write(cut, before);
    EXPECT_EQ(j->CopyCutRegistration(999, 1), 0);
    EXPECT_EQ(j->CopyCutRegistration(612, 0), 0) << "no linked job";
    fs::remove(tile);
    EXPECT_EQ(j->CopyCutRegistration(612, 1), 0);
    ASSERT_NE(SetJobInfoToJobFile(tile.c_str(), info, {}, 0), 0);
    write(cut, before.substr(0, 800));
    EXPECT_EQ(j->CopyCutRegistration(612, 1), 0);
    EXPECT_EQ(read(cut), before.substr(0, 800));
}

// The print job's option dialog: on its own option block (the model name and the resolutions
// put into it first) through the setup's driver, or on the cut information's texts; a job
// without its setup fails. The tiles' progress text follows the RIP's percentages.
TEST_F(PrintPreviewTest, APrintJobsOptionDialogAndProgressText)
{
    m_setup->GetPrinterRec().printerText1 =
        AString((std::string(VX_TEST_PRINTER_DIR) + "/TestPrinterPlain.so").c_str());
    APrintJob* j = job(613, 4, "%!PS-Adobe-3.0\n");
    j->JobCommonInfo().modelName = "Wide Jet 9000";
    j->JobCommonInfo().resolutionH = 720.7;
    j->JobCommonInfo().resolutionV = 360;
    ASSERT_EQ(j->DoDriverOptionsDLG(5, 1, nullptr), 1);
    const uint8_t* block = j->GetJobPrintInfo().driverOptions;
    // The driver's trace: the dialog mode and the request.
    const std::string trace(reinterpret_cast<const char*>(block));
    EXPECT_EQ(trace.rfind("mode 3 model ", 0), 0u) << trace;
    EXPECT_NE(trace.find(" request 5"), std::string::npos) << trace;
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 192), "Wide Jet 9000");
    int16_t dots[2];
    std::memcpy(dots, block + 252, sizeof dots);
    EXPECT_EQ(dots[0], 720);
    EXPECT_EQ(dots[1], 360);
    EXPECT_EQ(j->DoDriverOptionsDLG(5, 0, nullptr), 0) << "a print job without a cut part has no cut texts";

    // A print-and-cut job on a printer that does not cut: its texts stay, the dialog ran.
    auto* cutJob = new APrintJob(1);
    cutJob->SetJobId(614);
    cutJob->SetSetupName("Printer");
    gCoreJobDB->InsertJob(cutJob);
    cutJob->GetJobCutInfo()->cutString1 = "40 cm/s";
    EXPECT_EQ(cutJob->DoDriverOptionsDLG(0, 0, nullptr), 1);
    EXPECT_EQ(cutJob->GetJobCutInfo()->cutString1, "40 cm/s");

    auto* lost = new APrintJob(0);
    lost->SetJobId(615);
    lost->SetSetupName("Gone");
    gCoreJobDB->InsertJob(lost);
    EXPECT_EQ(lost->DoDriverOptionsDLG(0, 1, nullptr), 0);
    EXPECT_NE(lost->GetJobStatus() & AJob::kError, 0);

    AJobCommonInfo& c = j->JobCommonInfo();
    c.pages.assign(2, APageInfo());
    c.pages[1].tiles[0].tileNumber = 616;
    j->SetTilePercentage(616, 42, 0);
    EXPECT_EQ(j->GetProgressText(), "2:1 42%");
    EXPECT_EQ(j->GetPercentageText(), "2:1 42%");
    j->SetTilePercentage(616, 0, 1);
    EXPECT_TRUE(j->GetProgressText().IsEmpty());
    EXPECT_EQ(j->GetOutputState(), 1);
}

} // namespace
