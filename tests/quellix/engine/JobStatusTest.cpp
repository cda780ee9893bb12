/*
 * Drives jobs through status requests, batches, worker threads, storage and SaveAs, and checks the
 * resulting status, queue and broadcasts. A status change with the last argument 1 is broadcast at
 * once or held by an open batch; with 0 it is queued until CheckBroadMsg sends it. The tests empty
 * the broadcast list before an action, so what they read afterwards belongs to that action. The
 * last two tests cover path containment and bitmap header sizes and need no running engine.
 */
#include "JobTestKit.h"

#include "quellix/devices/APort.h"
#include "quellix/engine/APortCopyJob.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace jobtest;

namespace
{

constexpr unsigned kStatus = kBroadcastUpdateJobStatus;
constexpr unsigned kQueue = kBroadcastUpdateJobque;
constexpr unsigned kError = kBroadcastQuellixError;

class JobStatusTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        // The base class prepares its state first; starting the engine and adding the setup build
        // on it.
        EngineFixture::SetUp();
        start();
        addSetup("Plain", 2, "FILE:");
    }
    // A job of the setup with id 77 in the given status.
    std::unique_ptr<AJob> job(int status)
    {
        auto made = std::make_unique<APortCopyJob>();
        made->SetSetupName("Plain");
        made->SetJobId(77);
        made->SetRawStatus(status);
        return made;
    }
};

// The three ways a row can act: a request that may be refused, the Start call with its own result
// codes, and a direct change.
enum Request { kSetJobStatus, kStartCall, kChangeStatus };

// One row is a complete transition. For kStartCall the argument is not used, and for kChangeStatus
// the result stays 0 because that call returns nothing.
struct Row {
    const char* what;
    Request request;
    int argument;
    int before;
    int result;
    int after;
    int queue;
    std::vector<Broadcast> broadcasts;
};

TEST_F(JobStatusTest, RequestsAgainstStatusesGiveResultsStatusesQueuesAndBroadcasts)
{
    // Statuses are bits, and 0x40000 survives changes: Start on 0x40200 gives 0x40400, and an
    // error on 0x40000 gives 0x840000. A result alone does not tell whether the status moved:
    // Start returns -20 for that done job although it changes, and -20 for running output, which
    // stays at 2. SetJobStatus can return 1 and change nothing, as with a pause when no thread
    // runs.
    const std::vector<Row> rows = {
        {"start while saving", kSetJobStatus, 0x400, 0x20, 0, 0x20, 2, {}},
        {"start from 0", kSetJobStatus, 0x400, 0, 1, 0x400, 2, {{kStatus, 77, 0x400}}},
        {"start after an error", kSetJobStatus, 0x400, 0x800000, 1, 0x400, 2, {{kStatus, 77, 0x400}}},
        {"start when waiting", kSetJobStatus, 0x400, 1, 1, 0x400, 2, {{kStatus, 77, 0x400}}},
        {"start when finished", kSetJobStatus, 0x400, 0x200, 1, 0x400, 2, {{kStatus, 77, 0x400}}},
        {"start while output runs", kSetJobStatus, 0x400, 2, 0, 2, 2, {}},
        {"start a done job", kSetJobStatus, 0x400, 0x40000, 1, 0x40000, 2, {}},
        {"pause without a thread", kSetJobStatus, 0x40, 2, 1, 2, 2, {}},
        {"abort a started job", kSetJobStatus, 0x80, 0x400, 1, 0x80, 2, {{kStatus, 77, 0x80}}},
        {"abort a waiting job", kSetJobStatus, 0x80, 1, 1, 1, 2, {}},
        {"other request", kSetJobStatus, 0x200, 1, 1, 1, 2, {}},
        {"Start when waiting", kStartCall, 0, 1, 0, 0x400, 2, {{kStatus, 77, 0x400}}},
        {"Start a done job", kStartCall, 0, 0x40200, -20, 0x40400, 2, {{kStatus, 77, 0x40400}}},
        {"Start while output runs", kStartCall, 0, 2, -20, 2, 2, {}},
        {"error on a done job", kChangeStatus, 0x800000, 0x40000, 0, 0x840000, 2, {{kStatus, 77, 0x840000}}},
        {"output moves to queue 0", kChangeStatus, 2, 1, 0, 2, 0, {{kStatus, 77, 2}, {kQueue, 77, 0}}},
        {"ripping moves to queue 1", kChangeStatus, 8, 1, 0, 8, 1, {{kStatus, 77, 8}, {kQueue, 77, 1}}},
        {"finished stays in queue 2", kChangeStatus, 0x200, 1, 0, 0x200, 2, {{kStatus, 77, 0x200}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto j = job(row.before);
        takeBroadcasts();
        // The counter is static and keeps counting over all jobs, so a row looks at the
        // difference.
        const int beeps = AJob::BeepCount();
        int result = 0;
        switch (row.request) {
        case kSetJobStatus:
            result = j->SetJobStatus(row.argument, 1);
            break;
        case kStartCall:
            result = j->Start();
            break;
        case kChangeStatus:
            j->ChangeStatus(row.argument, 1);
            break;
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(j->GetJobStatus(), row.after);
        EXPECT_EQ(j->GetQueueNumber(), row.queue);
        EXPECT_EQ(takeBroadcasts(), row.broadcasts);
        // The argument decides, not the status before. Starting a job that was in error makes no
        // beep; ChangeStatus to 0x800000 makes exactly one.
        EXPECT_EQ(AJob::BeepCount() - beeps,
                  (row.argument & 0x800000) && row.request == kChangeStatus ? 1 : 0);
    }
}

TEST_F(JobStatusTest, AnAbortIsBroadcastOnceAndAResumeOnTheWaySendsNothing)
{
    // 0x42 is running output, 2, with the pause bit 0x40 added. The abort replaces the whole value
    // with 0x80, and the job must not announce an unpaused status in between.
    for (const int before : {0x400, 0x2, 0x42, 0x10000}) {
        SCOPED_TRACE(before);
        auto j = job(before);
        takeBroadcasts();
        EXPECT_EQ(j->SetJobStatus(0x80, 1), 1);
        EXPECT_EQ(j->GetJobStatus(), 0x80);
        EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kStatus, 77, 0x80}}));
        // The status is 0x80 already, so this second abort has nothing new to report.
        j->Abort(0);
        EXPECT_TRUE(takeBroadcasts().empty()) << "an aborted job does not report its abort again";
    }
}

TEST_F(JobStatusTest, AnUnchangedStatusIsNotSentAgainAndABatchSendsItsLastChangeOnce)
{
    auto j = job(0x10000);
    takeBroadcasts();
    // The job holds 0x10000 already, but that value was set raw and not broadcast. The comparison
    // is with the last status sent, so this first call still goes out.
    j->ChangeStatus(0x10000, 1);
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kStatus, 77, 0x10000}})) << "nothing sent yet";
    for (int i = 0; i < 5; ++i)
        j->ChangeStatus(0x10000, 1);
    EXPECT_TRUE(takeBroadcasts().empty()) << "the same status is not sent again";

    // Changes that come back to where the batch began send nothing.
    j->BeginStatusNotices();
    // The status leaves 0x10000 and returns to it before the batch ends. Only the final value is
    // compared with the last one sent, so there is nothing to announce.
    j->ChangeStatus(0, 1);
    j->ChangeStatus(0x10000, 1);
    j->EndStatusNotices();
    EXPECT_TRUE(takeBroadcasts().empty());

    // Several changes in one batch: the last one, once; another notice of the job sends the held
    // status first, so the order stays.
    j->BeginStatusNotices();
    j->ChangeStatus(0, 1);
    j->ChangeStatus(0x400, 1);
    // Changing to 2 also moves the job to queue 0. That queue notice pushes the held status out
    // first, which is why status 2 comes before queue 0 in the expected list.
    j->ChangeStatus(2, 1);
    j->ChangeStatus(2, 1);
    j->EndStatusNotices();
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kStatus, 77, 2}, {kQueue, 77, 0}}));
    j->BeginStatusNotices();
    // The step through 0x10000 is swallowed; the batch sends 0x800000 alone, and no queue notice
    // goes with it.
    j->ChangeStatus(0x10000, 1);
    j->ChangeStatus(0x800000, 1);
    j->EndStatusNotices();
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kStatus, 77, 0x800000}}));

    // A worker's queued statuses still arrive in full.
    j->ChangeStatus(0x800000, 0);
    j->CheckBroadMsg();
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kStatus, 77, 0x800000}}));
}

TEST_F(JobStatusTest, SetupStatusChangesInOneBatchAreSentOnceWithTheLastStatus)
{
    ASetup* setup = gCoreSetupDB->GetSetup("Plain");
    ASSERT_NE(setup, nullptr);
    // Gives the setup a known starting status, so the first batch can be seen to end where it
    // began.
    setup->setRawStatus(ASetup::kActive);
    const uint32_t id = setup->GetSetupID();
    takeBroadcasts();
    {
        // The batch lives as long as this block. Its end, at the closing brace, is the moment a
        // held status is compared and sent.
        ASetup::StatusNoticeBatch batch;
        for (int i = 0; i < 10; ++i) {
            setup->SetSetupStatus(ASetup::kActive | ASetup::kBusy, 1);
            setup->SetSetupStatus(ASetup::kActive, 1);
        }
    }
    EXPECT_TRUE(takeBroadcasts().empty()) << "busy and free again within one check";
    {
        ASetup::StatusNoticeBatch batch;
        setup->SetSetupStatus(ASetup::kActive | ASetup::kBusy, 1);
        {
            // A nested batch. Closing it must not send, or listeners would see a status that the
            // outer batch may still change.
            ASetup::StatusNoticeBatch inner;
            setup->SetSetupStatus(ASetup::kActive, 1);
            setup->SetSetupStatus(ASetup::kActive | ASetup::kBusy, 1);
        }
        EXPECT_TRUE(takeBroadcasts().empty()) << "held until the outermost batch ends";
    }
    // One broadcast for three changes. Its value 3 is active and busy together; active alone is
    // the 1 expected at the end of the test.
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kBroadcastUpdateSetup, id, 3}}));
    // The same status outside a batch: it was the last one sent, so it is not repeated.
    setup->SetSetupStatus(ASetup::kActive | ASetup::kBusy, 1);
    EXPECT_TRUE(takeBroadcasts().empty());
    setup->SetSetupStatus(ASetup::kActive, 1);
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kBroadcastUpdateSetup, id, 1}}));
}

TEST_F(JobStatusTest, ASecondMoveToTheSameQueueSendsNothing)
{
    auto j = job(1);
    takeBroadcasts();
    // The first call moves the job to queue 1 and sends the notice; the second finds it there and
    // stays silent.
    j->ChangeJobQueue(1, 1);
    j->ChangeJobQueue(1, 1);
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kQueue, 77, 1}}));
}

TEST_F(JobStatusTest, QueuedBroadcastsFromAnotherThreadArriveInOrderWithTheErrorOfThatMoment)
{
    auto j = job(1);
    takeBroadcasts();
    std::thread worker([&] {
        // The worker alternates 4 and 2, starting with 4. It queues everything, since the last
        // argument is 0 in these calls.
        for (int i = 0; i < 50; ++i)
            j->ChangeStatus(i % 2 ? 2 : 4, 0);
        j->SetErrorNumber(-301);
        j->SetBroadStatus(AJob::kQueueError, 0, 0);
        j->SetBroadStatus(kBroadcastShowSaveAs, 5, 99);
    });
    // Joining first means the worker has finished before the main thread looks at the broadcasts
    // and drains the queue.
    worker.join();
    EXPECT_TRUE(takeBroadcasts().empty()) << "a worker never posts";
    // Changed after the worker queued its error under -301. Sending the queue must leave this
    // newer number in the job and not bring the old one back.
    j->SetErrorNumber(-304);
    j->CheckBroadMsg();
    const std::vector<Broadcast> sent = takeBroadcasts();
    std::vector<Broadcast> expected;
    for (int i = 0; i < 50; ++i) {
        expected.push_back({kStatus, 77, i % 2 ? 2 : 4});
        // The first status also takes the job to queue 0, which adds a queue notice and a second
        // status 4. Later statuses stay in that queue, so the whole list has 50 + 2 + 2 = 54
        // entries.
        if (i == 0) {
            expected.push_back({kQueue, 77, 0});
            expected.push_back({kStatus, 77, 4});
        }
    }
    expected.push_back({kError, 77, static_cast<int32_t>(kBroadcastErrorParam)});
    // The arguments change places on the way: 5 and 99 are passed in that order, and the broadcast
    // carries 99 first and 5 second.
    expected.push_back({kBroadcastShowSaveAs, 99, 5});
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(j->GetErrorNumber(), -304) << "the error of the moment of sending";
    j->CheckBroadMsg();
    EXPECT_TRUE(takeBroadcasts().empty()) << "a drained queue is empty";
}

// Atomic because the hook raises it on the worker thread while the test reads it on its own. It is
// outside the test because the hook captures nothing.
std::atomic<int> g_noticesQueued{0};

TEST_F(JobStatusTest, EveryNoticeAWorkerQueuesCallsTheHostsHookUntilTheHookIsCleared)
{
    auto j = job(1);
    takeBroadcasts();
    g_noticesQueued = 0;
    AJob::SetNoticeQueuedHook([] { ++g_noticesQueued; });
    std::thread worker([&] {
        j->SetBroadStatus(AJob::kQueueStatus, 4, 0);
        j->SetBroadStatus(kBroadcastShowSaveAs, 5, 99);
    });
    worker.join();
    // Both notices count, the status as well as the save request, and the calls come when a notice
    // is queued, before anything is sent.
    EXPECT_EQ(g_noticesQueued.load(), 2) << "one call for each notice queued";
    j->CheckBroadMsg();
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kStatus, 77, 4}, {kBroadcastShowSaveAs, 99, 5}}));
    EXPECT_EQ(g_noticesQueued.load(), 2) << "sending the queue calls nothing";
    // The hook belongs to the class, not to this job, so leaving it set would let other tests'
    // jobs change the counter.
    AJob::SetNoticeQueuedHook(nullptr);
    j->SetBroadStatus(kBroadcastShowSaveAs, 6, 99);
    EXPECT_EQ(g_noticesQueued.load(), 2) << "a cleared hook is not called";
    // Sends the notice queued just above so that the job does not end with an entry in its queue.
    j->CheckBroadMsg();
}

TEST_F(JobStatusTest, ARestartTurnsRunningStatesIntoAbortedAndKeepsOthers)
{
    // Pairs of stored and loaded status. Work in progress cannot go on after a restart, so 0x400,
    // 0x2, 0x10000 and 0x1000 load as 0x80, while waiting, finished and 0x4000 load as stored.
    for (const auto& [stored, loaded] : std::vector<std::pair<int, int>>{{0x400, 0x80},
                                                                         {0x2, 0x80},
                                                                         {0x10000, 0x80},
                                                                         {0x1000, 0x80},
                                                                         {0x200, 0x200},
                                                                         {1, 1},
                                                                         {0x4000, 0x4000}}) {
        SCOPED_TRACE(stored);
        auto j = job(stored);
        AMemFile memory(1024);
        {
            // The archive has its own block so that it is flushed and gone before the memory file
            // gives up its bytes.
            AArchive out(&memory, AArchive::store);
            j->vextoSerialize(out);
            out.Flush();
        }
        const std::vector<uint8_t> bytes = memory.Detach();
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        // A new job without name or identifier, so the values checked below can only come from the
        // stored bytes.
        APortCopyJob back;
        back.vextoSerialize(ar);
        EXPECT_EQ(back.GetJobStatus(), loaded);
        EXPECT_EQ(back.GetJobId(), 77u);
        EXPECT_EQ(back.GetSetupName(), AString("Plain"));
    }
}

TEST_F(JobStatusTest, AStoredJobWritesWhatItHoldsNowAfterAnyChangeOfAStoredField)
{
    // The bytes of one job as the table stores it, and as its fields encode afresh.
    const auto stored = [](AJob& j) {
        AMemFile memory(1024);
        {
            AArchive out(&memory, AArchive::store);
            j.vextoSerialize(out);
            out.Flush();
        }
        return memory.Detach();
    };
    const auto encoded = [](const AJob& j) {
        AMemFile memory(1024);
        {
            AArchive out(&memory, AArchive::store);
            // Status, queue and common info in this order and width are the stored format. If the
            // job's own serialization changes order, this must change with it.
            out << static_cast<int32_t>(j.GetJobStatus()) << static_cast<int32_t>(j.GetQueueNumber());
            out << j.GetJobCommonInfo();
            out.Flush();
        }
        return memory.Detach();
    };
    struct Change {
        const char* what;
        std::function<void(AJob&)> apply;
    };
    // Every entry but the first must alter the stored bytes. Minus zero is the sharp case: -0.0 ==
    // 0.0 is true, yet the sign bit differs, so a check for changes by value would write stale
    // bytes.
    const std::vector<Change> changes = {
        {"nothing", [](AJob&) {}},
        {"status", [](AJob& j) { j.SetRawStatus(0x200); }},
        {"queue", [](AJob& j) { j.ChangeJobQueue(AJob::kQueueError, 1); }},
        {"identifier", [](AJob& j) { j.SetJobId(78); }},
        {"setup", [](AJob& j) { j.JobCommonInfo().setupName = "Other"; }},
        {"job file", [](AJob& j) { j.JobCommonInfo().jobFile = "C:\\Jobs\\b.prn"; }},
        {"output file", [](AJob& j) { j.JobCommonInfo().outputFile = "C:\\out.prn"; }},
        {"string 7", [](AJob& j) { j.JobCommonInfo().jobString7 = "x"; }},
        {"sending mode", [](AJob& j) { j.JobCommonInfo().sendingMode = 2; }},
        {"done mode", [](AJob& j) { j.JobCommonInfo().doneMode = 64; }},
        {"file kind", [](AJob& j) { j.JobCommonInfo().fileKind = 0x40; }},
        {"flags", [](AJob& j) { j.JobCommonInfo().jobFlags = 3; }},
        {"short 2", [](AJob& j) { j.JobCommonInfo().jobShort2 = 7; }},
        {"submit time", [](AJob& j) { j.JobCommonInfo().submitTime = 12345; }},
        {"gap to minus zero", [](AJob& j) { j.JobCommonInfo().copyGap = -0.0; }},
        {"media width", [](AJob& j) { j.JobCommonInfo().mediaWidth = 0.5; }},
        {"center offset", [](AJob& j) { j.JobCommonInfo().centerOffsetH = 1.0; }},
        {"text 1", [](AJob& j) { j.JobCommonInfo().jobText1[127] = 'z'; }},
        {"text 2", [](AJob& j) { j.JobCommonInfo().jobText2[0] = 'q'; }},
        {"a page", [](AJob& j) { j.JobCommonInfo().pages.emplace_back(); }},
        {"a page's tile",
         [](AJob& j) {
             j.JobCommonInfo().pages.emplace_back();
             j.JobCommonInfo().pages.back().tiles[0].tileFile = "t.prt";
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // A new job for each change, so the first store has no earlier bytes to reuse and one
        // change cannot hide another.
        auto j = job(1);
        j->JobCommonInfo().jobFile = "C:\\Jobs\\a.prn";
        // The first store encodes; the second, with nothing changed, writes the same bytes.
        const std::vector<uint8_t> first = stored(*j);
        EXPECT_EQ(first, encoded(*j));
        EXPECT_EQ(stored(*j), first);
        // After the change the job writes what it holds now.
        change.apply(*j);
        const std::vector<uint8_t> after = stored(*j);
        EXPECT_EQ(after, encoded(*j));
        // The entry that changes nothing is left out here, since its bytes must stay equal.
        if (std::string(change.what) != "nothing") {
            EXPECT_NE(after, first);
        }
        // A page's tile changed in place after its page was stored.
        if (!j->GetJobCommonInfo().pages.empty()) {
            // Alters a tile through the reference, with the number of pages unchanged. A job that
            // compared only page counts would keep the bytes from the last store.
            j->JobCommonInfo().pages.back().tiles[0].tileNumber = 9;
            EXPECT_EQ(stored(*j), encoded(*j));
        }
    }
}

TEST_F(JobStatusTest, SaveAsCopiesOrFailsIntoError)
{
    const fs::path file = folderOf("Plain") / "a.prn";
    write(file, "print data");
    auto j = job(1);
    j->JobCommonInfo().jobFile = win(file);
    takeBroadcasts();
    const fs::path copy = m_root.path() / "copy.prn";
    // Mode 1 copies at once. The job shows 0x20 while it saves and then returns to its earlier
    // status 1, so two broadcasts are expected.
    EXPECT_EQ(j->SaveAs(win(copy).c_str(), 1), 1);
    EXPECT_EQ(read(copy), "print data");
    EXPECT_EQ(j->GetJobStatus(), 1);
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kStatus, 77, 0x20}, {kStatus, 77, 1}}));

    // Setting the status raw posts nothing itself, so the empty list below also shows that a
    // refused save is silent.
    j->SetRawStatus(2);
    EXPECT_EQ(j->SaveAs(win(copy).c_str(), 1), 0) << "busy jobs are not saved";
    EXPECT_TRUE(takeBroadcasts().empty());

    j->SetRawStatus(1);
    // The target folder does not exist, so the copy fails.
    EXPECT_EQ(j->SaveAs(win(m_root.path() / "missing" / "x.prn").c_str(), 1), 0);
    EXPECT_EQ(j->GetJobStatus(), 0x800000) << "a failed copy leaves the job in error";
    const auto sent = takeBroadcasts();
    // Stops the test before the index below if the list is too short. Further broadcasts may
    // follow the error, so the size is not fixed.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], (Broadcast{kError, 77, static_cast<int32_t>(kBroadcastErrorParam)}));

    j->SetRawStatus(1);
    EXPECT_EQ(j->SaveAs(win(copy).c_str(), 7), 0) << "an unknown mode";

    j->SetRawStatus(1);
    // Mode 4 starts output to a file: the status becomes 0x400 | 0x20 = 0x420, the sending mode
    // 0x20, and the job gets a port. The earlier status 1 is kept as the saved status.
    EXPECT_EQ(j->SaveAs(win(m_root.path() / "out.prn").c_str(), 4), 1);
    EXPECT_EQ(j->GetJobStatus(), 0x420);
    EXPECT_EQ(j->GetSendingMode(), 0x20u);
    // Must hold before the next line uses the port, since a null pointer there would end the whole
    // test program.
    ASSERT_NE(j->GetPort(), nullptr);
    EXPECT_EQ(j->GetPort()->getPortIndex(), 5u);
    EXPECT_EQ(j->GetSavedStatus(), 1);
}

TEST(JobPaths, FolderContainmentComparesWholeComponents)
{
    struct Case {
        const char* file;
        const char* folder;
        bool inside;
    };
    // A plain prefix test would accept "AB" for folder "A" and miss differences in case, slash and
    // "." parts. The ".." entry has to be resolved first, which leads to folder B. The folder does
    // not contain itself, and an empty folder name contains nothing.
    for (const Case& c : std::vector<Case>{
             {"C:\\Jobs\\A\\x.prn", "C:\\Jobs\\A", true},
             {"C:\\Jobs\\AB\\x.prn", "C:\\Jobs\\A", false},
             {"c:\\jobs\\a\\sub\\x.prn", "C:\\Jobs\\A\\", true},
             {"C:/Jobs/A/./x.prn", "C:\\Jobs\\A", true},
             {"C:\\Jobs\\A\\..\\B\\x.prn", "C:\\Jobs\\A", false},
             {"C:\\Jobs\\A", "C:\\Jobs\\A", false},
             {"C:\\Jobs\\A\\x.prn", "", false},
         }) {
        SCOPED_TRACE(std::string(c.file) + " in " + c.folder);
        EXPECT_EQ(vxPathInFolder(c.file, c.folder), c.inside);
    }
}

TEST(JobBitmaps, HeaderSizesAreCheckedAgainstTheBuffer)
{
    // A 40-byte header, a palette of 256 colours at 4 bytes each, and 16 bytes of pixels: 1080
    // bytes in all.
    std::vector<unsigned char> header(40 + 1024 + 16, 0);
    header[0] = 40;
    header[14] = 8; // 8 bits per pixel, colours used 0: 256 colours
    APortCopyJob j;
    EXPECT_EQ(j.DIBNumColors(header.data(), header.size()), 256);
    EXPECT_EQ(j.PaletteSize(header.data(), header.size()), 1024);
    EXPECT_EQ(j.FindDIBBits(header.data(), header.size()), header.data() + 40 + 1024);
    // The palette would end at 40 + 1024 = 1064, but only 140 bytes are declared. The length
    // argument sets the limit, not the real size of the vector.
    EXPECT_EQ(j.PaletteSize(header.data(), 40 + 100), 0) << "a palette past the buffer is refused";
    EXPECT_EQ(j.FindDIBBits(header.data(), 40 + 100), nullptr);
    EXPECT_EQ(j.DIBNumColors(header.data(), 20), 0) << "a short header";
    // Without a used-colour count the bit depth decides: 1 bit gives 2 colours and 4 bits give 16,
    // while 24 bits need no palette and give 0.
    header[14] = 1;
    EXPECT_EQ(j.DIBNumColors(header.data(), header.size()), 2);
    header[14] = 4;
    EXPECT_EQ(j.DIBNumColors(header.data(), header.size()), 16);
    header[14] = 24;
    EXPECT_EQ(j.DIBNumColors(header.data(), header.size()), 0);
    // Sets the used-colour count to 16 while the depth is still 24, so the answer changes from 0
    // to 16.
    header[32] = 0x10;
    EXPECT_EQ(j.DIBNumColors(header.data(), header.size()), 16) << "the used-colour count wins";
    // The header now claims 200 bytes and the call declares 100, so the colour fields must not be
    // used even though they are filled in.
    header[0] = 200;
    EXPECT_EQ(j.DIBNumColors(header.data(), 100), 0) << "a header size beyond the buffer";
}

} // namespace
