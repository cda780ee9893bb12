/*
 * Runs cut jobs through the real engine with a recording driver library and compares the record
 * the driver got, the order of its calls, the bytes at the port and the broadcasts. A test calls
 * start(), adds a cutter setup, makes a job and sets it to 0x400. Repeated QuellixCheck calls then
 * move it on, and a worker thread does the cutting. Tests wait on status and worker together,
 * since the thread outlives some status changes. The last test needs no engine: it calls
 * vxCutterPortIO directly with a scripted port.
 */
#include "JobTestKit.h"

#include "gdi/CBitmap.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/CutterDriver.h"
#include "quellix/engine/ACutJob.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/records/ACutterRec.h"
#include "win/WinGlobal.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace jobtest;

namespace
{

// Reads a field by copying, because many offsets, such as 1204 for a double, are not aligned. A
// field that would pass the end reads as zero, so check the size of the bytes first.
template <class T> T at(const std::string& bytes, size_t offset)
{
    T value{};
    if (offset + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Text up to the first zero, or the whole field if there is none; a missing terminator thus shows
// up as a text of full field length. An offset past the end makes substr throw, so the tests
// assert the size before.
std::string textAt(const std::string& bytes, size_t offset, size_t size)
{
    const std::string field = bytes.substr(offset, size);
    return field.substr(0, field.find('\0'));
}

// Counts by searching again one character after each hit, so overlapping matches count too.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class CutJobTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        // The driver folder and the log path are set up here, before the test's own start(), so
        // the engine finds them when it first needs the driver.
        EngineFixture::SetUp();
        fs::create_directory_symlink(VX_TEST_CUTTER_DIR, m_program.parent_path() / "OutputDrivers");
        ::setenv("VX_TEST_CUTTER_LOG", m_log.c_str(), 1);
        fs::create_directories(m_out);
    }
    void TearDown() override
    {
        // The log variable stays set until the base class is done, so it is still there for driver
        // calls made while the engine goes down.
        EngineFixture::TearDown();
        ::unsetenv("VX_TEST_CUTTER_LOG");
    }
    // A cutter (or engraver) setup on "FILE:" whose cutter record names the driver.
    ASetup* addCutter(const char* name, int16_t type = 1, const char* driver = "reccut.dll",
                      const char* options = "steps=3")
    {
        ASetup* setup = addSetup(name, type, "FILE:", true, 0);
        // A setup without a cutter record is returned unfilled, and a failed one as null; tests
        // that depend on the record assert it themselves.
        if (!setup || !setup->GetCutterRec())
            return setup;
        ACutterRec* cutter = setup->GetCutterRec();
        cutter->cutterText1 = driver;
        cutter->cutterText2 = options;
        cutter->cutterText3 = "second text";
        return setup;
    }
    // A held job of the setup for a file of that type code, writing to `output`.
    ACutJob* job(const char* setup, const char* name, const char* code = "PLOT", unsigned doneMode = 2,
                 const char* output = "plot.out")
    {
        const fs::path path = folderOf(setup) / name;
        // The file starts with its type code. That decides the class of job the database makes,
        // and the cast below gives null if it was not a cut job.
        write(path, std::string(code) + " cut data");
        auto* made = dynamic_cast<ACutJob*>(gCoreJobDB->AddaJob(win(path).c_str(), setup, nullptr, 1, 0));
        EXPECT_NE(made, nullptr);
        if (made) {
            // Mode 2 keeps the job after its cut, so the test can still look at it. With mode 1
            // the engine deletes job and file, and the pointer must not be used afterwards.
            made->JobCommonInfo().doneMode = static_cast<uint16_t>(doneMode);
            made->JobCommonInfo().outputFile = win(m_out / output);
        }
        return made;
    }
    // Drives the engine from the test's thread: each round runs one check and only then asks the
    // condition, so the condition sees the state that check left. Gives false when the time is up.
    template <class Done> bool checkUntil(Done done, int seconds = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            QuellixCheck();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Waits for the worker to end (without a check, which would release it) and gives its exit
    // code; -1 when it did not end.
    static long exitCode(AJob* job)
    {
        HANDLE worker = job->GetWorkerHandle();
        // The wait is bounded to 20 seconds so that a stuck thread fails the test instead of
        // hanging it.
        if (!worker || WaitForSingleObject(worker, 20000) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        return GetExitCodeThread(worker, &code) ? static_cast<long>(code) : -1;
    }
    std::string driverLog() const { return read(m_log); }
    size_t count(const std::vector<Broadcast>& sent, Broadcast b) const
    {
        return static_cast<size_t>(std::count(sent.begin(), sent.end(), b));
    }

    // The log's path is also the stem of two dumps the tests read: ".rec" for the record and
    // ".list1" for the first list block.
    fs::path m_log = m_root.path() / "driver.log";
    fs::path m_out = m_root.path() / "out";
};

TEST_F(CutJobTest, TheDriverGetsTheRecordOfTheJobAndItsPlotReachesThePort)
{
    start();
    ASetup* setup = addCutter("Cutter");
    ASSERT_NE(setup, nullptr);
    ACutterRec* cutter = setup->GetCutterRec();
    // The values differ from field to field, so that one written at the wrong offset is noticed
    // below.
    cutter->cutterValue1 = 2.5;
    cutter->cutterValue4 = 0.004;
    cutter->cutterValue5 = 0.05;
    cutter->cutterShort1 = 7;
    cutter->cutterShort2 = 9;
    cutter->cutterShort3 = 0x102;
    cutter->cutterList1.Add("first entry");
    cutter->cutterList1.Add("second entry");
    ACutJob* cut = job("Cutter", "a.plt");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetJobCutInfo()->cutString1, "steps=3") << "the binding takes the cutter record's texts";
    // The job's flags keep 0x100 to themselves: the setup's 0x100 does not reach the driver.
    cut->GetJobCutInfo()->cutShort2 = 0x4;
    AJobCommonInfo& info = cut->JobCommonInfo();
    info.mediaWidth = 24.0;
    info.mediaHeight = 50.0;
    info.centerOffsetV = 1.5;
    info.centerOffsetH = 2.5;
    info.jobCount = 3;
    info.copyGap = 0.75;
    info.manufacturerName = "Maker";
    info.modelName = "Model 7";
    // Kept for the record and broadcast checks that follow.
    const uint32_t id = cut->GetJobId();
    ASSERT_EQ(cut->SetJobStatus(0x400, 1), 1);
    // Drops what the status change itself sent; the counts below are for the run alone.
    takeBroadcasts();
    // The status alone is not enough: the worker must be gone too, or the log could lack the
    // closing free and delete.
    ASSERT_TRUE(checkUntil([&] { return cut->GetJobStatus() == 0x200 && !cut->HasWorker(); }))
        << std::hex << cut->GetJobStatus();
    QuellixCheck(); // the broadcasts the thread queued last

    const std::string rec = read(m_log.string() + ".rec");
    // Checked first because the fixed offsets below only mean something in a record of full size.
    ASSERT_EQ(rec.size(), 1584u);
    EXPECT_EQ(at<int32_t>(rec, 0), 3);
    EXPECT_EQ(at<int32_t>(rec, 8), 1584);
    EXPECT_EQ(textAt(rec, 12, 256), win(folderOf("Cutter") / "a.plt").str());
    EXPECT_EQ(textAt(rec, 268, 64), "Maker");
    EXPECT_EQ(textAt(rec, 332, 64), "Model 7");
    EXPECT_EQ(textAt(rec, 396, 256), "");
    // Three doubles in a row hold 2.5, although only cutterValue1 was set to it here.
    for (size_t offset : {652u, 660u, 668u})
        EXPECT_EQ(at<double>(rec, offset), 2.5);
    EXPECT_EQ(at<int32_t>(rec, 676), 7);
    EXPECT_EQ(at<int32_t>(rec, 680), 9);
    // The setup's 0x102 and the job's 0x4 combine to 0x106; without 0x100 that leaves 0x6.
    EXPECT_EQ(at<int32_t>(rec, 684), 0x6);
    EXPECT_EQ(textAt(rec, 688, 256), "steps=3");
    EXPECT_EQ(textAt(rec, 944, 256), "second text");
    EXPECT_EQ(at<double>(rec, 1204), 0.05);
    EXPECT_EQ(at<double>(rec, 1212), 0.004);
    EXPECT_EQ(at<int32_t>(rec, 1220), 0);
    EXPECT_EQ(at<int32_t>(rec, 1224), 3);
    EXPECT_EQ(at<double>(rec, 1228), 24.0);
    EXPECT_EQ(at<double>(rec, 1236), 50.0);
    EXPECT_EQ(at<double>(rec, 1244), 1.5);
    EXPECT_EQ(at<double>(rec, 1252), 2.5);
    EXPECT_EQ(at<uint32_t>(rec, 1264), id);
    EXPECT_EQ(at<int32_t>(rec, 1280), 3);
    EXPECT_EQ(at<int32_t>(rec, 1284), 1);
    EXPECT_EQ(at<int32_t>(rec, 1288), static_cast<int32_t>(setup->getPortIndex())) << "the port's index";
    EXPECT_EQ(at<double>(rec, 1296), 0.75);
    // The first list's size in bytes: two entries of 256 each. The second list is empty and has
    // size 0.
    EXPECT_EQ(at<int32_t>(rec, 1304), 512);
    EXPECT_EQ(at<int32_t>(rec, 1308), 0);
    // The remaining 32-bit fields, which must be zero rather than leftover memory.
    for (size_t offset : {1200u, 1260u, 1268u, 1272u, 1276u, 1292u, 1312u, 1316u, 1320u})
        EXPECT_EQ(at<int32_t>(rec, offset), 0) << offset;
    // Addresses change from run to run, so pointers are only tested for being set or null.
    EXPECT_NE(at<uint64_t>(rec, 1324), 0u) << "the callback";
    EXPECT_NE(at<uint64_t>(rec, 1332), 0u) << "the port";
    EXPECT_NE(at<uint64_t>(rec, 1340), 0u) << "the first list block";
    EXPECT_EQ(at<uint64_t>(rec, 1348), 0u) << "no block for an empty list";
    // The tail from 1356 up to the full 1584 bytes is 228 zeros.
    EXPECT_EQ(rec.substr(1356), std::string(228, '\0'));
    const std::string list1 = read(m_log.string() + ".list1");
    ASSERT_EQ(list1.size(), 512u);
    EXPECT_EQ(textAt(list1, 0, 256), "first entry");
    EXPECT_EQ(textAt(list1, 256, 256), "second entry");

    // With "steps=3" the driver writes one opening line, one PD line for each step and a closing
    // PU, so a lost or repeated step changes the text.
    EXPECT_EQ(read(m_out / "plot.out"), "IN;\nPD1;\nPD2;\nPD3;\nPU;\n");
    EXPECT_EQ(driverLog(), "create\nalloc 512\nstart\nstep\nstep\nstep\nfree\ndelete\n")
        << "the list block is freed through the driver before the driver goes";
    const auto sent = takeBroadcasts();
    EXPECT_EQ(count(sent, {kBroadcastUpdateJobStatus, id, 2}), 4u) << "the start and three steps of progress";
    EXPECT_GE(count(sent, {kBroadcastUpdateJobStatus, id, 0x200}), 1u);
    EXPECT_EQ(cut->GetPercentage(), 100u);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive) << "the setup is free again";
    EXPECT_EQ(cut->GetPort(), nullptr) << "the port is closed";
}

TEST_F(CutJobTest, AFinishedCutIsDoneOnceAndDeleted)
{
    start();
    addCutter("Cutter");
    ACutJob* cut = job("Cutter", "b.plt", "PLOT", 1);
    ASSERT_NE(cut, nullptr);
    // Taken now because the job object is gone once the wait below succeeds; from then on only the
    // id may be used.
    const uint32_t id = cut->GetJobId();
    cut->SetJobStatus(0x400, 1);
    takeBroadcasts();
    ASSERT_TRUE(checkUntil([&] { return gCoreJobDB->GetJob(id) == nullptr; }));
    const auto sent = takeBroadcasts();
    // 0x40200 is the finished status 0x200 with the done bit 0x40000 added.
    EXPECT_EQ(count(sent, {kBroadcastUpdateJobStatus, id, 0x40200}), 1u) << "the done mode is applied once";
    EXPECT_EQ(count(sent, {kBroadcastDeleteJob, id, 0}), 1u);
    EXPECT_FALSE(fs::exists(folderOf("Cutter") / "b.plt"));
}

TEST_F(CutJobTest, ASaveAsOutputReturnsToTheSavedStatusAndIsNotDone)
{
    start();
    addCutter("Cutter");
    ACutJob* cut = job("Cutter", "saved.plt");
    ASSERT_NE(cut, nullptr);
    const uint32_t id = cut->GetJobId();
    cut->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return cut->GetJobStatus() == 0x200 && !cut->HasWorker(); }));
    // Saved to a file afterwards: the output runs again, into that file, and the job goes back to
    // where it was; it is not done a second time (its done mode would delete it).
    cut->JobCommonInfo().doneMode = 1;
    const fs::path copy = m_out / "copy.out";
    ASSERT_EQ(cut->SaveAs(win(copy).c_str(), 4), 1);
    // 0x420 is the start status 0x400 with 0x20 added for the save.
    EXPECT_EQ(cut->GetJobStatus(), 0x420);
    ASSERT_TRUE(checkUntil([&] { return cut->GetJobStatus() == 0x200 && !cut->HasWorker(); }))
        << std::hex << cut->GetJobStatus();
    // A few more checks give a done mode that was wrongly still pending the chance to show itself.
    for (int i = 0; i < 3; ++i)
        QuellixCheck();
    EXPECT_EQ(gCoreJobDB->GetJob(id), cut) << "not deleted by a done mode";
    EXPECT_EQ(cut->GetJobStatus(), 0x200);
    EXPECT_EQ(read(copy), "IN;\nPD1;\nPD2;\nPD3;\nPU;\n");
    // One start for the first cut and one for the saved copy.
    EXPECT_EQ(countOf(driverLog(), "start"), 2u);
}

TEST_F(CutJobTest, LongTextsAreCutWithATerminatingZero)
{
    start();
    addCutter("Cutter");
    ACutJob* cut = job("Cutter", "long.plt");
    ASSERT_NE(cut, nullptr);
    // 300 characters go into a field of 256 and 100 into one of 64, so 255 and 63 must remain,
    // each followed by a zero.
    cut->GetJobCutInfo()->cutString2 = AString(std::string(300, 's').c_str());
    cut->JobCommonInfo().manufacturerName = AString(std::string(100, 'm').c_str());
    cut->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return cut->GetJobStatus() == 0x200 && !cut->HasWorker(); }))
        << std::hex << cut->GetJobStatus();
    const std::string rec = read(m_log.string() + ".rec");
    ASSERT_EQ(rec.size(), 1584u);
    EXPECT_EQ(textAt(rec, 944, 256), std::string(255, 's'));
    EXPECT_EQ(rec[944 + 255], '\0');
    EXPECT_EQ(textAt(rec, 268, 64), std::string(63, 'm'));
    EXPECT_EQ(rec[268 + 63], '\0');
    // The 64-byte field at 268 ends at 332, where a copy that ran over would show first.
    EXPECT_EQ(textAt(rec, 332, 64), "") << "the next field is untouched";
}

TEST_F(CutJobTest, AnAbortMidStreamStopsTheOutputAndClosesThePort)
{
    start();
    // So many steps, each with a delay, that the output cannot finish before the abort comes.
    ASetup* setup = addCutter("Cutter", 1, "reccut.dll", "steps=100000 delay=2");
    ACutJob* cut = job("Cutter", "long.plt");
    ASSERT_NE(cut, nullptr);
    cut->SetJobStatus(0x400, 1);
    // Three logged steps prove that the thread is inside its output loop, which is the case meant
    // here.
    ASSERT_TRUE(checkUntil([&] { return countOf(driverLog(), "step") >= 3; }));
    EXPECT_EQ(cut->SetJobStatus(0x80, 1), 1);
    // 128 is 0x80, the aborted status, as the thread's exit code. It is read before any further
    // check, since a check would release the thread's handle.
    EXPECT_EQ(exitCode(cut), 128);
    EXPECT_EQ(cut->GetJobStatus(), 0x80);
    EXPECT_EQ(cut->GetPort(), nullptr) << "the port is closed";
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    const std::string log = driverLog();
    // The driver hears of the abort before its object is deleted; the other way round it would be
    // called after its end.
    EXPECT_NE(log.find("abort\ndelete\n"), std::string::npos)
        << log.substr(log.size() > 80 ? log.size() - 80 : 0);
    EXPECT_LT(countOf(log, "step"), 1000u);
}

TEST_F(CutJobTest, AUserCancelInTheDriverEndsAbortedAndHeld)
{
    start();
    addCutter("Cutter", 1, "reccut.dll", "refuse=-419");
    // Starts with done mode 1, which deletes a finished job. The cancel must turn it into 2, as
    // checked below.
    ACutJob* cut = job("Cutter", "cancel.plt", "PLOT", 1);
    ASSERT_NE(cut, nullptr);
    const uint32_t id = cut->GetJobId();
    cut->SetJobStatus(0x400, 1);
    // The condition is asked right after a check on this same thread, so no check can release the
    // handle between here and the wait for the exit code.
    ASSERT_TRUE(checkUntil([&] { return cut->GetWorkerHandle() != nullptr; }));
    EXPECT_EQ(exitCode(cut), 128);
    QuellixCheck();
    EXPECT_EQ(cut->GetJobStatus(), 0x80);
    EXPECT_EQ(cut->GetErrorNumber(), -419);
    EXPECT_EQ(cut->GetJobCommonInfo().doneMode, 2u) << "held";
    // One more check, because a done mode of 1 would delete the job at this point.
    QuellixCheck();
    EXPECT_EQ(gCoreJobDB->GetJob(id), cut) << "a held job stays";
    const auto sent = takeBroadcasts();
    EXPECT_EQ(count(sent, {kBroadcastQuellixError, id, kBroadcastErrorParam}), 1u);
}

TEST_F(CutJobTest, AFailingStepIsTheJobsError)
{
    start();
    // Five steps are asked for, but the log must show only two before the delete: the output ends
    // at the failing step instead of going on.
    addCutter("Cutter", 1, "reccut.dll", "steps=5 stepfail=-7");
    ACutJob* cut = job("Cutter", "fail.plt");
    ASSERT_NE(cut, nullptr);
    const uint32_t id = cut->GetJobId();
    cut->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return cut->GetJobStatus() == 0x800000 && !cut->HasWorker(); }));
    QuellixCheck(); // the broadcasts the thread queued last
    EXPECT_EQ(cut->GetErrorNumber(), -7);
    const auto sent = takeBroadcasts();
    EXPECT_EQ(count(sent, {kBroadcastQuellixError, id, kBroadcastErrorParam}), 1u);
    EXPECT_NE(driverLog().find("step\nstep\ndelete\n"), std::string::npos) << driverLog();
}

TEST_F(CutJobTest, KeepingThePortEndsTheThreadWithThePortOpen)
{
    start();
    ASetup* setup = addCutter("Cutter");
    ACutJob* cut = job("Cutter", "keep.plt");
    ASSERT_NE(cut, nullptr);
    // Flag 0x4 asks for the port to be kept. The job then ends in 0x100000 instead of 0x200, and
    // the setup stays busy because its port is still in use.
    cut->JobCommonInfo().jobFlags = 0x4;
    cut->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] {
        return cut->GetJobStatus() == 0x100000 && cut->GetWorkerHandle() == nullptr;
    })) << std::hex
        << cut->GetJobStatus();
    EXPECT_FALSE(cut->HasWorker()) << "the thread is marked finished and released";
    EXPECT_NE(cut->GetPort(), nullptr) << "the port stays open for the next job";
    EXPECT_EQ(setup->GetSetupStatus() & ASetup::kBusy, ASetup::kBusy);
    // The engine's exit deletes the job, closing its port, and finds no thread left.
}

TEST_F(CutJobTest, ALibraryWithoutADriverObjectFailsTheJobWithAnError)
{
    start();
    // This library has no driver object to create, unlike the missing one further down, which
    // cannot be loaded at all. Both must end in the same error.
    ASetup* setup = addCutter("Cutter", 1, "flatcut.dll");
    ACutJob* cut = job("Cutter", "flat.plt");
    ASSERT_NE(cut, nullptr);
    const uint32_t id = cut->GetJobId();
    cut->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return cut->GetJobStatus() == 0x800000 && !cut->HasWorker(); }));
    QuellixCheck(); // the broadcasts the thread queued last
    EXPECT_EQ(cut->GetErrorNumber(), ACutJob::kErrNoCutterDriver);
    EXPECT_EQ(cut->GetPort(), nullptr);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    const auto sent = takeBroadcasts();
    EXPECT_EQ(count(sent, {kBroadcastQuellixError, id, kBroadcastErrorParam}), 1u);

    // A driver that is not there at all fails the same way.
    setup->GetCutterRec()->cutterText1 = "missing.dll";
    // Made after the setup's driver name was changed, so it is this second job that meets the
    // missing library.
    ACutJob* missing = job("Cutter", "missing.plt");
    ASSERT_NE(missing, nullptr);
    missing->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return missing->GetJobStatus() == 0x800000 && !missing->HasWorker(); }));
    EXPECT_EQ(missing->GetErrorNumber(), ACutJob::kErrNoCutterDriver);
}

TEST_F(CutJobTest, ACutJobForASetupThatIsNoCutterFailsWithAnError)
{
    start();
    addSetup("Printer", 2, "FILE:", true, 0);
    addCutter("Cutter");
    ACutJob* cut = job("Cutter", "x.plt");
    ASSERT_NE(cut, nullptr);
    // The regular way refuses the printer and returns 0, which is why the name is written straight
    // into the job's info next.
    EXPECT_EQ(cut->SetSetupName("Printer"), 0) << "the cut family binds cutters and engravers only";
    // Moved to a printer behind its back, it cannot cut there.
    cut->JobCommonInfo().setupName = "Printer";
    const uint32_t id = cut->GetJobId();
    // Sets the status without the work SetJobStatus does, so the check below is the first to look
    // at the job.
    cut->SetRawStatus(0x400);
    takeBroadcasts();
    QuellixCheck();
    EXPECT_EQ(cut->GetJobStatus(), 0x800000);
    const auto sent = takeBroadcasts();
    EXPECT_EQ(count(sent, {kBroadcastQuellixError, id, kBroadcastErrorParam}), 1u);
    // An empty log shows that the job failed before any driver object was created.
    EXPECT_EQ(driverLog(), "");
}

TEST_F(CutJobTest, AbortingAStartedJobThatDoesNotRunYetEndsIt)
{
    start();
    ASetup* setup = addCutter("Cutter");
    // With its setup inactive a started job cannot run, and the next check moves it from 0x400 to
    // 0x20000.
    setup->setRawStatus(ASetup::kInactive);
    ACutJob* cut = job("Cutter", "idle.plt");
    ASSERT_NE(cut, nullptr);
    const uint32_t id = cut->GetJobId();
    cut->SetJobStatus(0x400, 1);
    QuellixCheck();
    EXPECT_EQ(cut->GetJobStatus(), 0x20000) << "waiting for its setup";
    takeBroadcasts();
    cut->SetJobStatus(0x80, 1);
    EXPECT_EQ(cut->GetJobStatus(), 0x80);

    // The second job is aborted before any check has seen it, so it is still at 0x400. Both
    // waiting states must accept the abort.
    ACutJob* started = job("Cutter", "started.plt");
    ASSERT_NE(started, nullptr);
    started->SetJobStatus(0x400, 1);
    EXPECT_EQ(started->GetJobStatus(), 0x400);
    EXPECT_EQ(started->SetJobStatus(0x80, 1), 1);
    EXPECT_EQ(started->GetJobStatus(), 0x80) << "a started job that does not run yet ends";
    const auto sent = takeBroadcasts();
    EXPECT_EQ(count(sent, {kBroadcastUpdateJobStatus, id, 0x80}), 1u);
    EXPECT_EQ(count(sent, {kBroadcastUpdateJobStatus, started->GetJobId(), 0x80}), 1u);
    // The setup could run jobs again now; the two checks would start either job if its abort had
    // not held.
    setup->setRawStatus(ASetup::kActive);
    QuellixCheck();
    QuellixCheck();
    EXPECT_EQ(driverLog(), "") << "neither job starts later";
}

// A cut whose extent (its copies laid out across the media) passes the setup's media is held with
// both sizes named, and nothing reaches the driver; one that fits is cut.
TEST_F(CutJobTest, ACutLargerThanTheMediaIsHeldWithBothSizes)
{
    start();
    ASetup* setup = addCutter("Cutter");
    // The record is changed as a copy and stored through SetCommonRec, giving a media of 24 by 10
    // for all cases.
    ASetupCommonRec media = setup->GetCommonRec();
    media.mediaWidth = 24;
    media.mediaHeight = 10;
    ASSERT_EQ(setup->SetCommonRec(media), 1);
    // The gap is 1 in each case. Two copies 10 wide take 10 + 1 + 10 = 21 of 24, and a third would
    // need 32, so there are two a row. Six copies make three rows, 12 + 2 = 14, over the 10
    // allowed; four make two rows, 8 + 1 = 9, and fit. The placed one reaches 3 + 8 = 11.
    struct Case {
        const char* name;
        double width, height, offsetV;
        uint32_t copies;
        bool held;
    } cases[] = {
        {"tall.plt", 5, 12, 0, 1, true},  // taller than the media
        {"wide.plt", 30, 2, 0, 1, true},  // wider
        {"placed.plt", 5, 8, 3, 1, true}, // fits, but placed past the end
        {"rows.plt", 10, 4, 0, 6, true},  // two a row, three rows: 12 + 2 gaps
        {"fits.plt", 10, 4, 0, 4, false}, // two rows of two: 8 + 1 gap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The held ones use mode 2. The one that fits uses mode 1, so its deletion marks the end
        // of the cut.
        ACutJob* cut = job("Cutter", c.name, "PLOT", c.held ? 2 : 1);
        ASSERT_NE(cut, nullptr);
        AJobCommonInfo& info = cut->JobCommonInfo();
        info.scaledWidth = c.width;
        info.scaledHeight = c.height;
        info.centerOffsetV = c.offsetV;
        info.jobCount = c.copies;
        info.copyGap = 1;
        ::unlink(m_log.c_str());
        takeBroadcasts();
        cut->SetJobStatus(0x400, 1);
        if (c.held) {
            // A single check is enough, because the size is judged before a thread is started.
            QuellixCheck();
            EXPECT_EQ(cut->GetJobStatus(), AJob::kWaiting) << std::hex << cut->GetJobStatus();
            EXPECT_FALSE(cut->HasWorker());
            const std::string why = cut->GetJobErrString().str();
            // Both fragments belong to the media's size, 24.00 x 10.00, which is the same in every
            // held case.
            EXPECT_NE(why.find("x 10.00 in"), std::string::npos) << why;
            EXPECT_NE(why.find("24.00 x"), std::string::npos) << why;
            const auto sent = takeBroadcasts();
            EXPECT_EQ(count(sent, {kBroadcastQuellixError, cut->GetJobId(), kBroadcastErrorParam}), 1u);
            EXPECT_EQ(cut->GetErrorNumber(), ACutJob::kErrLargerThanMedia);
            EXPECT_EQ(driverLog(), "");
        } else {
            // The condition below looks the job up by id, as the object may already be deleted.
            const uint32_t id = cut->GetJobId();
            ASSERT_TRUE(
                checkUntil([&] { return countOf(driverLog(), "step") >= 3 && !gCoreJobDB->GetJob(id); }));
        }
    }
}

// A cutter whose port's device is gone (a pty closed, a device unplugged) keeps its job started
// and tried again at each check; the operator is told once, with the port's name, and an abort
// ends the job.
TEST_F(CutJobTest, AJobWhosePortIsGoneWaitsSaysSoOnceAndEndsOnAnAbort)
{
    // Written before the engine starts, so that COM1: leads to a device path that does not exist.
    write(m_root.path() / "user" / "ports.map",
          "COM1: = " + (m_root.path() / "gone" / "pts9").string() + "\n");
    start();
    ASetup* setup = addSetup("Cutter", 1, "COM1:", true, 0);
    ASSERT_TRUE(setup && setup->GetCutterRec());
    setup->GetCutterRec()->cutterText1 = "reccut.dll";
    setup->GetCutterRec()->cutterText2 = "steps=3";
    ACutJob* cut = job("Cutter", "waits.plt");
    ASSERT_NE(cut, nullptr);
    const uint32_t id = cut->GetJobId();
    takeBroadcasts();
    cut->SetJobStatus(0x400, 1);
    // Several checks, each of which tries the port again; a message at each try would give five
    // broadcasts instead of one.
    for (int i = 0; i < 5; ++i)
        QuellixCheck();
    EXPECT_EQ(cut->GetJobStatus(), 0x400) << std::hex << cut->GetJobStatus();
    // The text stays on the job while it waits, even though the error was broadcast only once.
    EXPECT_EQ(cut->GetJobErrString(), "port not ready: COM1:");
    EXPECT_EQ(count(takeBroadcasts(), {kBroadcastQuellixError, id, kBroadcastErrorParam}), 1u)
        << "told once, not at every check";
    EXPECT_EQ(cut->GetErrorNumber(), AJob::kErrPortNotReady);
    EXPECT_EQ(cut->SetJobStatus(0x80, 1), 1);
    EXPECT_EQ(cut->GetJobStatus(), 0x80);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    QuellixCheck();
    EXPECT_EQ(driverLog(), "") << "nothing was cut";
}

// A cut is done only when its port's device took every byte: a pipe that nobody reads fails the
// job within the port's time-out; one that is read ends it done.
TEST_F(CutJobTest, ACutToAPipeIsDoneOnlyWhenSomebodyReadsIt)
{
    const fs::path pipe = m_root.path() / "cutter.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The map gives COM1: a time-out of 1000, well within the wait below, so the failure is seen
    // before the test gives up.
    write(m_root.path() / "user" / "ports.map", "COM1: = " + pipe.string() + " timeout=1000\n");
    start();
    ASetup* setup = addSetup("Cutter", 1, "COM1:", true, 0);
    ASSERT_TRUE(setup && setup->GetCutterRec());
    setup->GetCutterRec()->cutterText1 = "reccut.dll";
    setup->GetCutterRec()->cutterText2 = "steps=3";

    ACutJob* unread = job("Cutter", "unread.plt", "PLOT", 1);
    ASSERT_NE(unread, nullptr);
    unread->SetJobStatus(0x400, 1);
    // Only the error bit is tested here, so other bits in the status do not matter.
    ASSERT_TRUE(checkUntil([&] { return unread->GetJobStatus() & AJob::kError; }))
        << std::hex << unread->GetJobStatus();
    EXPECT_EQ(unread->GetErrorNumber(), AJob::kErrNobodyReading);
    // The failed job must have let go of the setup, or the second job could not run on it.
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);

    // With a reader the same cut is done (and deleted, as its done mode says).
    std::atomic<bool> stop{false};
    std::string got;
    std::thread reader([&] {
        // O_NONBLOCK lets the open return although no writer is there yet. It also keeps read from
        // blocking, so the loop comes round to see the stop flag.
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (fd >= 0 && !stop) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0)
            ::close(fd);
    });
    ACutJob* read = job("Cutter", "read.plt", "PLOT", 1);
    ASSERT_NE(read, nullptr);
    const uint32_t id = read->GetJobId();
    read->SetJobStatus(0x400, 1);
    // The result is kept and judged only after the join. An assertion that left the function here
    // would destroy a running thread, which ends the whole program.
    const bool done = checkUntil([&] { return !gCoreJobDB->GetJob(id); });
    stop = true;
    reader.join();
    EXPECT_TRUE(done);
    // Safe to read without a lock, since the reader has been joined. The closing PU shows that the
    // end of the cut came through, not just its beginning.
    EXPECT_NE(got.find("PU;"), std::string::npos) << got;
}

TEST_F(CutJobTest, AnEngraveFileIsEngravedThroughTheEngraversCutterRecord)
{
    start();
    // Type 4 is the engraver. The job for its ENGV file is the same ACutJob class, so text
    // binding, worker and output are the cutter's.
    ASetup* setup = addCutter("Engraver", 4, "reccut.dll", "steps=2");
    ASSERT_NE(setup->GetCutterRec(), nullptr);
    ACutJob* cut = job("Engraver", "logo.eng", "ENGV", 2, "engraved.out");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetJobCutInfo()->cutString1, "steps=2");
    cut->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return cut->GetJobStatus() == 0x200 && !cut->HasWorker(); }))
        << std::hex << cut->GetJobStatus();
    EXPECT_EQ(read(m_out / "engraved.out"), "IN;\nPD1;\nPD2;\nPU;\n");
}

TEST_F(CutJobTest, AContourCutJobReportsThroughItsParent)
{
    start();
    APrintJob parent;
    AContourCutJob child;
    // From here on the child passes changes of status and percentage to this parent, which has to
    // outlive it; declared first, it is destroyed last.
    child.SetParent(&parent);
    child.SetRawStatus(0x1);
    child.ChangeStatus(0x2, 0);
    EXPECT_EQ(child.GetJobStatus(), 0x2);
    EXPECT_EQ(parent.GetJobStatus(), 0x2);
    child.SetPercentageString(40, 0);
    EXPECT_EQ(parent.GetPercentage(), 40u);
    EXPECT_EQ(child.GetPercentage(), 0u) << "the percentage goes to the parent only";
    // The done bit 0x40000 is set beforehand; changing to 0x200 must give 0x40200, not drop it.
    child.SetRawStatus(0x40000);
    child.ChangeStatus(0x200, 0);
    EXPECT_EQ(child.GetJobStatus(), 0x40200) << "the done bit stays";
}

// The engine's exit stops the threads of a job's parts too: the cut part of a print-and-cut job
// still cutting is aborted and joined before the job database goes (its end reads the database).
TEST_F(CutJobTest, TheExitJoinsTheCutPartOfAPrintAndCutJob)
{
    start();
    ASetup* setup = addCutter("Cutter", 1, "reccut.dll", "steps=100000 delay=2");
    ASSERT_NE(setup, nullptr);
    const fs::path file = folderOf("Cutter") / "contour.plt";
    write(file, "PLOT cut data");
    // Built by hand rather than through AddaJob, so it needs its own id and file before it goes
    // into the database.
    auto* print = new APrintJob(1);
    print->SetJobId(701);
    print->JobCommonInfo().jobFile = win(file);
    gCoreJobDB->InsertJob(print);
    AContourCutJob* part = print->GetCutJob();
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->SetSetupName("Cutter"), 1);
    part->JobCommonInfo().jobFile = win(file);
    part->JobCommonInfo().jobFlags |= 0x2;
    part->JobCommonInfo().outputFile = win(m_out / "contour.out");
    APort* port = APortMgr::getInstance()->createPort("FILE:");
    ASSERT_NE(port, nullptr);
    ASetupCommonRec record = setup->GetCommonRec();
    // The port is opened here and handed to the part before its status is set, so the check below
    // finds a part that is ready to cut.
    ASSERT_EQ(port->OpenPort(&record, win(m_out / "contour.out")), 1);
    part->SetPort(port);
    part->SetRawStatus(0x400);
    part->CheckJobStatus(0);
    // Waits until the part is really cutting; stopping the workers earlier would not test the
    // abort of a running output.
    ASSERT_TRUE(checkUntil([&] { return countOf(driverLog(), "step") >= 3; }))
        << driverLog() << std::hex << part->GetJobStatus();
    ASSERT_TRUE(part->HasWorker());
    // Called directly, so that the result can be checked while the database and the part still
    // exist.
    gCoreJobDB->StopAllWorkers();
    EXPECT_FALSE(part->HasWorker()) << "the cut part's thread ended";
    EXPECT_EQ(part->GetWorkerHandle(), nullptr) << "and was joined";
    EXPECT_NE(driverLog().find("abort"), std::string::npos);
}

TEST_F(CutJobTest, CutJobsSurviveTheJobTable)
{
    start();
    addCutter("Cutter");
    ACutJob* cut = job("Cutter", "stored.plt");
    ASSERT_NE(cut, nullptr);
    const uint32_t id = cut->GetJobId();
    // Differs from the "second text" of the setup's record, so finding it after the restart proves
    // that it came from the table and was not bound anew.
    cut->GetJobCutInfo()->cutString2 = "kept text";
    ASSERT_EQ(gCorePref->SavePrefFile(), 1);
    // The exit ends the old job object; after the second start the job is looked up by its id.
    QuellixExit();
    start();
    auto* back = dynamic_cast<ACutJob*>(gCoreJobDB->GetJob(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetJobCutInfo()->cutString1, "steps=3");
    EXPECT_EQ(back->GetJobCutInfo()->cutString2, "kept text");
    EXPECT_EQ(back->GetTableKind(), ACutJob::kKind);
}

// A port whose answers the test sets.
class ScriptedPort : public APort
{
  public:
    ScriptedPort() : APort(1, "COM9:") {}
    void GetPortNames(AStringArray&) override {}
    unsigned long WriteToPort(const char*, unsigned long length, unsigned) override
    {
        ++writes;
        // A short write takes one byte less than asked, so 2 of "abc".
        return shortWrite ? length - 1 : length;
    }
    unsigned long ReadFromPort(char* buffer, unsigned short length) override
    {
        // Gives at most the length asked for, and nothing when the answer is empty.
        const size_t n = std::min<size_t>(length, answer.size());
        std::memcpy(buffer, answer.data(), n);
        return n;
    }
    unsigned long CheckRxBuffer(unsigned long* first, unsigned long* second) override
    {
        // The first count is a fixed 5. The second is what is still pending: it falls by one at
        // each query until it is 0, or stays at 1 with alwaysPending.
        ++queries;
        *first = 5;
        *second = pendingFor > 0 ? pendingFor-- : (alwaysPending ? 1 : 0);
        return statusFails ? 0 : 1;
    }
    int writes = 0;
    int queries = 0;
    bool shortWrite = false;
    bool statusFails = false;
    bool alwaysPending = false;
    int pendingFor = 0;
    std::string answer;
};

TEST(CutterPortIO, WritesReadsAndBoundedStatusQueries)
{
    ScriptedPort port;
    int32_t result = -1;
    // Without a port the call must return an error of its own instead of using the null pointer.
    EXPECT_EQ(vxCutterPortIO("x", 1, 1, nullptr, 0, kCutIoWrite, &result), kCutIoErrNoPort);
    EXPECT_EQ(vxCutterPortIO("abc", 0, 1, &port, 0, kCutIoWrite, nullptr), 0);
    EXPECT_EQ(port.writes, 0) << "a count of 0 writes nothing";
    EXPECT_EQ(vxCutterPortIO("abc", 3, 1, &port, 0, kCutIoWrite, nullptr), 0);
    port.shortWrite = true;
    EXPECT_EQ(vxCutterPortIO("abc", 3, 1, &port, 0, kCutIoWrite, nullptr), kCutIoErrWrite);

    char buffer[16] = {};
    // No answer at all counts as a read error, with a result of 0 bytes.
    EXPECT_EQ(vxCutterPortIO(buffer, 0, 1, &port, 8, kCutIoRead, &result), kCutIoErrRead);
    EXPECT_EQ(result, 0);
    port.answer = "0,0,1000,2000";
    // The answer is longer than the limit of 4, so only its first four characters arrive.
    EXPECT_EQ(vxCutterPortIO(buffer, 0, 1, &port, 4, kCutIoRead, &result), 0);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(std::string(buffer, 4), "0,0,");

    port.pendingFor = 3;
    EXPECT_EQ(vxCutterPortIO(nullptr, 0, 1, &port, 0, kCutIoStatus, &result), 0);
    EXPECT_EQ(result, 5);
    // The query repeats while something is pending: it sees 3, 2 and 1, then 0 at the fourth call,
    // and returns the 5.
    EXPECT_EQ(port.queries, 4);
    port.statusFails = true;
    EXPECT_EQ(vxCutterPortIO(nullptr, 0, 1, &port, 0, kCutIoStatus, &result), kCutIoErrRead);
    port.statusFails = false;
    // A port that always has something pending: the query gives up when the output is aborted.
    port.alwaysPending = true;
    // The abort has to come from another thread, because the query below does not return by itself
    // while the port reports something pending.
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port.AbortOutput(0);
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(vxCutterPortIO(nullptr, 0, 1, &port, 0, kCutIoStatus, &result), kCutIoErrRead);
    aborter.join();
    // A generous limit: it only tells giving up after the abort from waiting on for much longer.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

} // namespace
