// Files sent in blocks become jobs as their flags ask; names stay inside the job folder; a file
// still arriving is left alone by the folder's scan; a departed client's partial files go; local
// files are taken only over the local socket (ServerLocalUserTest.cpp: with the peer's rights).

#include "ServerTestKit.h"

#include "quellix/engine/APrintJob.h"
#include "quellix/records/ACMJobCommInfo.h"
#include "quellix/records/ACMJobPrintInfo.h"
#include "quellix/records/ACMJobSettingInfo.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSendFileStartInfo.h"
#include "quellix/records/ACMSendLocalJob.h"

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace
{

using namespace servertest;
namespace fs = jobtest::fs;

// Runs the server in the test's own process with one setup, "Holding", and one TCP client that
// signs in under this computer's name. A test opens a transfer with begin(), feeds it with block()
// under the name begin() gave back, and then judges the result by the file in the job folder, the
// job found by jobOf() and the server's transfer count.
class ServerTransferTest : public ServerFixture
{
  protected:
    // The server has to be up before the setup is added and the client connects. A fatal assertion
    // here keeps the test body from running, so the tests use m_client without checking it.
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        ASSERT_NE(server(), nullptr);
        addSetup("Holding", 2, "FILE:", true, 0);
        m_client = connect(clientSig(vxQuellixState().computerName.c_str()));
        ASSERT_NE(m_client, nullptr);
    }
    // Starts a transfer; the name the server chose, or "" when refused.
    std::string begin(const std::string& name, const char* setup = "Holding", bool refused = false)
    {
        ACMSendFileStartInfo start;
        start.SetFileName(name);
        start.SetSetupName(setup);
        std::vector<Received> got;
        // A result of 1 says only that the request went out. Whether the server accepted the name
        // shows in the answer it sends back.
        EXPECT_EQ(m_client->SendMsg(kMsgSendFileStart, &start), 1);
        if (refused)
            sync(m_client); // a refusal has no answer: wait until the server ran it
        else
            pumpUntil(m_client, [&] {
                for (auto& r : m_client->Take())
                    if (r.id == kMsgSendFileStart)
                        got.push_back(std::move(r));
                return !got.empty();
            });
        // Takes what arrived after the wait. For an expected refusal this is where a wrongly given
        // answer turns up: its name is returned, and the caller's comparison with "" fails.
        for (auto& r : m_client->Take())
            if (r.id == kMsgSendFileStart)
                got.push_back(std::move(r));
        if (got.empty())
            return "";
        ACMSendFileStartInfo answer;
        uint32_t length = static_cast<uint32_t>(got[0].body.size());
        // Despite its name, Save here fills the answer from the received bytes; 1 means they were
        // accepted.
        EXPECT_EQ(answer.Save(got[0].body.data(), length, 0), 1);
        return answer.GetFileName();
    }
    // Sends one block and returns only when the server has handled it, so a test may look at the
    // file or the job on the next line. The name must be the server's choice, for example
    // "a_1.prn", not the one asked for.
    void block(const std::string& name, const std::string& data, int32_t flags,
               std::optional<int32_t> count = std::nullopt, uint32_t id = kMsgSendFileData)
    {
        auto msg = std::make_unique<ACMSendFileDataInfo>();
        msg->SetFileName(name);
        msg->SetSetupName("Holding");
        msg->SetData(data.data(), static_cast<uint32_t>(data.size()));
        // Set after the data, so that the count sent can disagree with the bytes: in one test 4
        // bytes of data travel with a count of 16385.
        if (count)
            msg->SetByteCount(*count); // a count of the client's own, whatever the data
        msg->SetFlags(flags);
        // Blocks the server goes on to refuse give 1 here too, so a refusal has to be read from
        // the folder, the jobs or the transfer count.
        EXPECT_EQ(m_client->SendMsg(id, msg.get()), 1);
        EXPECT_TRUE(sync(m_client));
    }
    // Finds a job by the full Windows form of its file's path, ignoring case; nullptr when no job
    // has that file, which several tests expect.
    AJob* jobOf(const std::string& name)
    {
        const AString file = win(folderOf("Holding") / name);
        for (AJob* job : gCoreJobDB->GetJobs())
            if (job->GetJobCommonInfo().jobFile.CompareNoCase(file.c_str()) == 0)
                return job;
        return nullptr;
    }
    RecordingClient* m_client = nullptr;
};

TEST_F(ServerTransferTest, BlocksBecomeAHeldJobAndNamesDoNotCollide)
{
    EXPECT_EQ(begin("a.prn"), "a.prn");
    EXPECT_EQ(begin("a.prn"), "a_1.prn") << "a name an open transfer holds is taken";
    write(folderOf("Holding") / "b.prn", "old");
    // Three transfers are open from here on: a.prn, a_1.prn and b_1.prn. The old b.prn belongs to
    // none of them.
    EXPECT_EQ(begin("b.prn"), "b_1.prn") << "a file of that name exists";

    std::string sent;
    // The blocks hold 16004, 16000 and 16000 bytes, and only the third carries flags. The file
    // must therefore end up with all 48004 bytes in the order sent, and the job comes from the
    // last block alone.
    for (int i = 0; i < 3; ++i) {
        const std::string part =
            (i == 0 ? std::string("NATV") : std::string()) + std::string(16000, char('a' + i));
        sent += part;
        block("a.prn", part, i == 2 ? ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagHold : 0);
    }
    EXPECT_EQ(read(folderOf("Holding") / "a.prn"), sent);
    AJob* job = jobOf("a.prn");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetSendingMode(), 8u) << "held";
    EXPECT_TRUE(job->GetJobStatus() & AJob::kWaiting);

    // The cancelling block brings data of its own, and still no file may remain.
    block("a_1.prn", "NATVx", ACMSendFileDataInfo::kFlagCancel);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "a_1.prn")) << "a cancel drops the file";
    // Three were opened and the cancel removed one. The finished a.prn keeps its record, which
    // leaves 2.
    EXPECT_EQ(server()->GetTransferCount(), 2u) << "a.prn stays for its job, b_1.prn is open";
}

TEST_F(ServerTransferTest, ASecondFileBecomesAJobAssociatedWithTheFirst)
{
    // One start message asks for two files, both wanting the name first.prn. A single answer
    // carries both chosen names, so the second must avoid the first although neither has received
    // any data.
    ACMSendFileStartInfo start;
    start.SetFileName("first.prn");
    start.SetSetupName("Holding");
    start.SetFileName2("first.prn");
    start.SetSetupName2("Holding");
    start.SetSecondFile(1);
    auto got = ask(m_client, kMsgSendFileStart, start, 1);
    ASSERT_EQ(got.size(), 1u);
    ACMSendFileStartInfo answer;
    uint32_t length = static_cast<uint32_t>(got[0].body.size());
    ASSERT_EQ(answer.Save(got[0].body.data(), length, 0), 1);
    EXPECT_EQ(answer.GetFileName(), "first.prn");
    EXPECT_EQ(answer.GetFileName2(), "first_1.prn") << "the companion's name is chosen beside the first";

    // The first file has to be a job before the second one's last block arrives, because that
    // block's flags tie the new job to it and mark the first as started.
    block("first.prn", "NATVfirst", ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagQueueOnly);
    AJob* first = jobOf("first.prn");
    ASSERT_NE(first, nullptr);
    block("first_1.prn", "NATVsecond",
          ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagSecondJob |
              ACMSendFileDataInfo::kFlagMarkStarted);
    AJob* second = jobOf("first_1.prn");
    ASSERT_NE(second, nullptr);
    // The link runs both ways: each job holds the other's id.
    EXPECT_EQ(first->GetJobCommonInfo().associatedJobId, second->GetJobId());
    EXPECT_EQ(second->GetJobCommonInfo().associatedJobId, first->GetJobId());
    EXPECT_EQ(first->GetJobCommonInfo().jobFlags, 0) << "8 set, then bits 0x8 and 0x10 cleared as it starts";
    EXPECT_TRUE(first->GetJobStatus() & AJob::kStarted);
    // Two files were announced and both are complete, yet only one record is left: the companion's
    // has gone.
    EXPECT_EQ(server()->GetTransferCount(), 1u) << "the first file's record stays for its job";
}

TEST_F(ServerTransferTest, SettingsReachAPrintJobFieldByFieldUnderTheirRules)
{
    // The intake does not make print jobs yet: one made as the job table makes it, owned by the
    // database once inserted.
    auto* job = new APrintJob();
    job->JobCommonInfo().jobType = APrintJob::kKind;
    // The job gets its id before it enters the database.
    gCoreJobDB->SetJobUniqueId(job);
    job->SetSetupName("Holding");
    ASSERT_EQ(gCoreJobDB->InsertJob(job), 1);
    // Values the message must not overwrite are put in beforehand, so that a field wrongly applied
    // shows as a change from 300, 5 or 33.
    job->JobCommonInfo().resolutionV = 300.0;
    job->JobPrintInfo().ripOptions.colorMode = 5;
    job->JobPrintInfo().ripOptions.colorOpts[1].angle = 33.0f;

    ACMJobSettingInfo settings;
    settings.SetSetupName("Holding");
    auto comm = std::make_unique<ACMJobCommInfo>();
    comm->SetJobString7("from the client");
    comm->SetJobValue(0, 600.0); // resolutionH: applies above 0
    comm->SetJobValue(1, 0.0);   // resolutionV: 0 does not apply
    comm->SetJobCount(3);
    // The page comes first because the tiles go into it: both AddTile calls end up in pages[0].
    comm->AddPage();
    comm->AddTile();
    uint8_t tile[76] = {};
    // The second tile is built from a raw record. The 7 written at offset 64 must come out as
    // tileValue2, which checks the offset as well as the copying.
    vxSetField<uint32_t>(tile, 64, 7);
    comm->AddTile(tile);
    settings.SetCommInfo(std::move(comm));
    auto print = std::make_unique<ACMJobPrintInfo>();
    print->SetPrintString("Glossy");
    uint8_t record[ACMRecordLayouts::kColorOptionSize] = {};
    // The text at offset 284 of the colour record has to arrive as the colorantName of the only
    // entry in the colour list.
    vxSetText(record + 284, 64, "Spot red");
    print->AddColorRecord(record);
    settings.SetPrintInfo(std::move(print));

    // Called on the server directly, without a client message, so the result can be checked: 1
    // when the settings were applied.
    ASSERT_EQ(server()->SendJobInfo(settings, job), 1);
    const AJobCommonInfo& info = job->GetJobCommonInfo();
    EXPECT_EQ(info.jobString7, "from the client");
    // The two resolutions show the rule from both sides: 600 is above 0 and replaces the value,
    // while 0 leaves the 300 set earlier.
    EXPECT_EQ(info.resolutionH, 600.0);
    EXPECT_EQ(info.resolutionV, 300.0);
    EXPECT_EQ(info.jobCount, 3u);
    ASSERT_EQ(info.pages.size(), 1u);
    ASSERT_EQ(info.pages[0].tiles.size(), 2u);
    EXPECT_EQ(info.pages[0].tiles[1].tileValue2, 7u);
    const AJobPrintInfo& p = job->GetJobPrintInfo();
    EXPECT_EQ(p.printString, "Glossy");
    EXPECT_EQ(p.ripOptions.colorMode, 5) << "-1 leaves it";
    EXPECT_EQ(p.ripOptions.colorOpts[1].angle, 33.0f) << "an angle of -1 leaves it";
    ASSERT_EQ(p.ripOptions.colorCount(), 1);
    EXPECT_STREQ(p.ripOptions.colorList[0].colorModeEntry.colorantName, "Spot red");

    // The same job and settings give 0 once the setup name is one the server does not know.
    settings.SetSetupName("Nobody");
    EXPECT_EQ(server()->SendJobInfo(settings, job), 0);
}

TEST_F(ServerTransferTest, HostileMessagesAreRefusedAndLeaveNoFile)
{
    // Covers parent steps and subfolders with either slash, a drive prefix, an empty name and a
    // control character. Each must be refused outright, not trimmed to a usable name.
    for (const char* name :
         {"../evil.prn", "..\\evil.prn", "sub/evil.prn", "C:evil.prn", "..", "", "a\nb.prn"})
        EXPECT_EQ(begin(name, "Holding", true), "") << name;
    EXPECT_EQ(begin("ok.prn", "Nobody", true), "");
    // These are the places where "../evil.prn" or a similar name would have landed, had it been
    // joined to the job folder's path.
    EXPECT_FALSE(fs::exists(folderOf("Holding").parent_path() / "evil.prn"));
    EXPECT_FALSE(fs::exists(m_root.path() / "evil.prn"));
    EXPECT_TRUE(fs::is_empty(folderOf("Holding")));

    // A byte count outside the block drops the transfer and its file; later blocks are refused.
    ASSERT_EQ(begin("c.prn"), "c.prn");
    // A valid block goes first, so there is a file on disk for the bad count to remove.
    block("c.prn", "NATV", 0);
    block("c.prn", "xxxx", 0, 16385);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "c.prn"));
    block("c.prn", "more", ACMSendFileDataInfo::kFlagLast);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "c.prn"));
    ASSERT_EQ(begin("d.prn"), "d.prn");
    // The expression is the smallest int32_t, -2147483648, a value whose sign cannot be turned
    // within the type.
    block("d.prn", "xxxx", 0, -1 - 0x7FFFFFFF);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "d.prn"));
    // Getting d.prn again, not d_1.prn, shows that the dropped transfer gave up both its file and
    // its claim to the name.
    ASSERT_EQ(begin("d.prn"), "d.prn");
    block("d.prn", "xxxx", 0, -1);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "d.prn"));
    EXPECT_EQ(server()->GetTransferCount(), 0u);
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 0);
}

TEST_F(ServerTransferTest, NoScanTakesAFileStillArriving)
{
    ASSERT_EQ(begin("e.prn"), "e.prn");
    block("e.prn", "NATVhalf", 0);
    ASetup* setup = gCoreSetupDB->GetSetup("Holding");
    // Several passes, so that a file taken only on a later look would be noticed too.
    for (int pass = 0; pass < 3; ++pass) {
        setup->CheckJobFolder();
        setup->CheckJobInFolder();
    }
    EXPECT_EQ(jobOf("e.prn"), nullptr) << "the scan leaves a locked file";
    block("e.prn", "rest", ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagQueueOnly);
    ASSERT_NE(jobOf("e.prn"), nullptr);
    setup->CheckJobFolder();
    setup->CheckJobInFolder();
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 1) << "the scan does not take it a second time";
}

TEST_F(ServerTransferTest, TheLastBlockWaitsForARunningScanAndLeavesTheFileToItPastTheBound)
{
    ASetup* setup = gCoreSetupDB->GetSetup("Holding");
    // A scan holds the flag for a while: the file is queued once it is clear.
    ASSERT_EQ(begin("w.prn"), "w.prn");
    ASSERT_TRUE(setup->TakeScanBusy(0));
    // The flag is released by another thread because block() returns only after the server has
    // handled the block; a release placed after it on this thread would come too late for the
    // wait.
    std::thread scan([setup] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        setup->ReleaseScanBusy();
    });
    block("w.prn", "NATVwait", ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagQueueOnly);
    // The thread uses setup and must be joined before the test goes on; a std::thread destroyed
    // while joinable ends the process.
    scan.join();
    EXPECT_NE(jobOf("w.prn"), nullptr);
    EXPECT_EQ(setup->IsScanBusy(), 0) << "the flag is given back";

    // A scan that does not end: past the bound the complete file is left to the folder's scan.
    ASSERT_EQ(begin("x.prn"), "x.prn");
    // This time nothing releases the flag while the block is handled, so the server's wait has to
    // run out.
    ASSERT_TRUE(setup->TakeScanBusy(0));
    EXPECT_FALSE(setup->TakeScanBusy(0)) << "taken atomically: a second taker fails";
    block("x.prn", "NATVleft", ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagQueueOnly);
    EXPECT_EQ(jobOf("x.prn"), nullptr);
    EXPECT_EQ(read(folderOf("Holding") / "x.prn"), "NATVleft");
    // Given back by the test, which took it, before the folder is scanned. The loop then allows up
    // to three passes and stops at the first that yields the job.
    setup->ReleaseScanBusy();
    for (int pass = 0; pass < 3 && !jobOf("x.prn"); ++pass) {
        setup->CheckJobFolder();
        setup->CheckJobInFolder();
    }
    EXPECT_NE(jobOf("x.prn"), nullptr) << "the scan takes the file the transfer left";
}

TEST_F(ServerTransferTest, ADepartedClientsPartialFilesAreDeleted)
{
    ASSERT_EQ(begin("f.prn"), "f.prn");
    block("f.prn", "NATVpartial", 0);
    ASSERT_TRUE(fs::exists(folderOf("Holding") / "f.prn"));
    m_client->Close();
    // The server learns of the closed connection only while messages are pumped. The count is
    // checked again below because the result of the wait is not used.
    pumpUntil(nullptr, [&] { return server()->GetTransferCount() == 0; });
    EXPECT_EQ(server()->GetTransferCount(), 0u);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "f.prn"));
}

TEST_F(ServerTransferTest, StoppingTheServerDeletesOnlyFilesStillArriving)
{
    ASSERT_EQ(begin("done.prn"), "done.prn");
    block("done.prn", "NATVdone", ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagHold);
    ASSERT_EQ(begin("open.prn"), "open.prn");
    block("open.prn", "NATVhalf", 0);
    // Both records exist at this point, the finished file's and the open one's, so the exit has to
    // tell them apart.
    ASSERT_EQ(server()->GetTransferCount(), 2u);
    // The clients go before the core is shut down; nothing after this may use m_client.
    m_clients.clear();
    QuellixExit();
    EXPECT_EQ(read(folderOf("Holding") / "done.prn"), "NATVdone") << "a job's file stays";
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "open.prn"));
}

TEST_F(ServerTransferTest, OpenTransfersPerClientAreCapped)
{
    // Every start asks for g.prn and the server makes each name unique, so only an empty answer
    // counts as a failure. No transfer is finished, so all of them stay open.
    for (size_t i = 0; i < AProductionServer::kMaxTransfersPerClient; ++i)
        EXPECT_NE(begin("g.prn"), "");
    EXPECT_EQ(begin("g.prn", "Holding", true), "") << "past the cap a start is refused";
}

TEST_F(ServerTransferTest, FinishedFilesDoNotCountAgainstTheCap)
{
    // Goes four past the cap, but each file is completed before the next start, so no more than
    // one is ever arriving.
    for (size_t i = 0; i < AProductionServer::kMaxTransfersPerClient + 4; ++i) {
        const std::string name = begin("s" + std::to_string(i) + ".prn");
        ASSERT_NE(name, "") << i;
        block(name, "NATVs", ACMSendFileDataInfo::kFlagLast | ACMSendFileDataInfo::kFlagQueueOnly);
    }
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), static_cast<int>(AProductionServer::kMaxTransfersPerClient + 4));
}

TEST_F(ServerTransferTest, AShortWriteDeletesTheFile)
{
    ASSERT_EQ(begin("h.prn"), "h.prn");
    // Leaves 8004 bytes on disk. Under the limit of 10000 set below, the next 8000 bytes can be
    // written only in part, as 1996 fit.
    block("h.prn", "NATV" + std::string(8000, 'x'), 0);
    // The file may not grow past what it holds: the next block cannot be written in full.
    struct rlimit old {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ would by default end the whole test process; ignored, it lets the write fail with an
    // error the server can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    limit.rlim_cur = 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    block("h.prn", std::string(8000, 'y'), 0);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "h.prn"));
    block("h.prn", "later", ACMSendFileDataInfo::kFlagLast);
    EXPECT_FALSE(fs::exists(folderOf("Holding") / "h.prn")) << "later blocks are refused";
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 0);
}

TEST_F(ServerTransferTest, LocalFilesMoveInWithoutReplacingAndOnlyOverTheLocalSocket)
{
    RecordingClient* local = connectLocal(clientSig(vxQuellixState().computerName.c_str()));
    ASSERT_NE(local, nullptr);
    const fs::path outside = m_root.path() / "outbox";
    fs::create_directories(outside);
    // The .ppp file is to become a .ps file, and a k.ps already lies beside it, so a plain rename
    // in place would destroy that one.
    write(outside / "k.ppp", "NATVlocal");
    write(outside / "k.ps", "already here");
    ACMSendLocalJob job;
    job.SetPath(0, win(outside / "k.ppp").c_str());
    job.SetSetupName(0, "Holding");
    EXPECT_EQ(local->SendMsg(kMsgSendLocalJob, &job), 1);
    EXPECT_TRUE(sync(local));
    EXPECT_EQ(read(outside / "k.ps"), "already here") << "never replaced";
    EXPECT_FALSE(fs::exists(outside / "k.ppp"));
    // Either name is accepted; what counts is that the content arrived and that the job points to
    // the file under the name it got.
    const fs::path moved = fs::exists(folderOf("Holding") / "k.ps") ? folderOf("Holding") / "k.ps"
                                                                    : folderOf("Holding") / "k_1.ps";
    EXPECT_EQ(read(moved), "NATVlocal");
    AJob* taken = jobOf(moved.filename().string());
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetSendingMode(), 8u);

    // A symbolic link is not a file to take.
    write(m_root.path() / "target.ppp", "NATVlink");
    fs::create_symlink(m_root.path() / "target.ppp", outside / "l.ppp");
    // The message is used again with only its path replaced; the setup name in slot 0 stays
    // "Holding".
    job.SetPath(0, win(outside / "l.ppp").c_str());
    local->SendMsg(kMsgSendLocalJob, &job);
    EXPECT_TRUE(sync(local));
    EXPECT_TRUE(fs::is_symlink(outside / "l.ppp"));

    // Over TCP a path is no file to take, whatever computer the client names (this one, over
    // loopback, included): files arrive there only as data.
    RecordingClient* remote = connect(clientSig("elsewhere"));
    ASSERT_NE(remote, nullptr);
    write(outside / "m.ppp", "NATVremote");
    job.SetPath(0, win(outside / "m.ppp").c_str());
    // One of these clients names this computer and the other does not. Both must be ignored, so
    // the name given at sign-in does not decide.
    for (RecordingClient* tcp : {m_client, remote}) {
        tcp->SendMsg(kMsgSendLocalJob, &job);
        EXPECT_TRUE(sync(tcp));
        EXPECT_TRUE(fs::exists(outside / "m.ppp"));
    }
    // Only k.ppp became a job; the link and the two TCP requests added none.
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 1);
}

} // namespace
