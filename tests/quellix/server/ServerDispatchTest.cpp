// The server's answers over a real loopback connection: setup queries, job reports, broadcasts and
// profile files in chunks.

#include "ServerTestKit.h"

#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APollSizeMgr.h"
#include "quellix/engine/AQuellixPrefFile.h"

#include "quellix/records/ACMCutterInteractive.h"
#include "quellix/records/ACMCutterPollSize.h"
#include "quellix/records/ACMCutterRec.h"
#include "quellix/records/ACMCutterShowMe.h"
#include "quellix/records/ACMICCData.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMPrinterRec.h"
#include "quellix/records/ACMQueryForJobInfo.h"
#include "quellix/records/ACMSetupChange.h"
#include "quellix/records/ACMSetupCommInfo.h"
#include "quellix/records/ACMSetupList.h"
#include "quellix/records/ACMSetupNumber.h"
#include "quellix/records/ACMSetupRequireInfo.h"
#include "quellix/records/ACMShowDrvOpt.h"
#include <cstring>

namespace
{

using namespace servertest;
using jobtest::fs::path;

// Drives a running server through a recording client: a test sends a request record, the server is
// pumped, and the bodies that come back are turned into records by decode and compared. Setups,
// printer records and preferences are changed directly in the server's global objects, since both
// ends live in one process. The fixture needs the server started before setups are added and the
// client connected. The profile tests build on the same fixture and gather chunks until one
// carries an end state.
template <typename M> M decode(const Received& r)
{
    M m;
    uint32_t length = static_cast<uint32_t>(r.body.size());
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a record. After a failed parse the caller therefore still gets m, and the test goes
    // on with the failure noted under the message id in hex.
    EXPECT_EQ(m.Save(r.body.data(), length, 0), 1) << std::hex << r.id;
    return m;
}

// Gives each test a started server, a type 2 setup named Printer, a type 1 setup named Cutter and
// one connected client. Tests rely on these types and on Printer being added first, because the
// setup broadcast lists them in that order.
class ServerDispatchTest : public ServerFixture
{
  protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests use the
        // server and m_client without checking them again.
        ASSERT_NE(server(), nullptr);
        addSetup("Printer", 2, "FILE:", true, 0);
        addSetup("Cutter", 1, "FILE:", true, 0);
        m_client = connect(clientSig("station"));
        ASSERT_NE(m_client, nullptr);
    }
    RecordingClient* m_client = nullptr;
};

TEST_F(ServerDispatchTest, ClientIsNumberedAndSetupQueriesAreAnswered)
{
    const int number = m_client->GetSig().GetClientNumber();
    EXPECT_GE(number, 13);
    EXPECT_LE(number, 99);

    // The selector is a mask over setup types: 3 covers types 1 and 2 and counts both setups,
    // while 4 matches neither and is still answered, with 0.
    struct Row {
        int32_t mask;
        int32_t count;
    } counts[] = {{3, 2}, {1, 1}, {2, 1}, {4, 0}};
    for (const Row& row : counts) {
        ACMSetupNumber ask;
        ask.SetSelector(row.mask);
        // The local record hides the fixture's method of the same name, hence this->. The last
        // argument is the number of answers the test expects.
        auto got = this->ask(m_client, kMsgSetupNumber, ask, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, kMsgSetupNumber);
        EXPECT_EQ(decode<ACMSetupNumber>(got[0]).GetAnswer(), row.count) << row.mask;
    }

    // Here mask 2 leaves only Printer, and the entry is name@port. The broadcast form of the list,
    // checked in a later test, also appends # and the type.
    ACMSetupList list;
    list.SetTypeMask(2);
    auto got = ask(m_client, kMsgSetupList, list, 1);
    ASSERT_EQ(got.size(), 1u);
    ACMSetupList answer = decode<ACMSetupList>(got[0]);
    ASSERT_EQ(answer.GetCount(), 1);
    EXPECT_EQ(answer.GetEntryText(0), "Printer@FILE:");
}

TEST_F(ServerDispatchTest, SetupInformationByKindWithFreshValuesForMissingSetups)
{
    // A null name means that only the answer's identifier is checked. An empty name means that the
    // setup is missing but a blank record is still sent, so a client cannot take an answer as
    // proof that the setup exists. Kind 8 gets no answer at all.
    struct Row {
        const char* setup;
        int32_t kind;
        uint32_t answer;  // 0: none
        const char* name; // the setup name the answer carries ("" fresh)
    } rows[] = {
        {"Printer", 1, kMsgSetupCommInfo, "Printer"}, {"Missing", 1, kMsgSetupCommInfo, ""},
        {"Printer", 2, kMsgSetupPrintInfo, nullptr},  {"Cutter", 2, kMsgSetupPrintInfo, nullptr},
        {"Cutter", 4, kMsgSetupCutInfo, nullptr},     {"Printer", 16, kMsgSetupICCProfiles, nullptr},
        {"Printer", 32, kMsgICCProfileInfo, nullptr}, {"Printer", 8, 0, nullptr},
    };
    for (const Row& row : rows) {
        ACMSetupRequireInfo ask;
        ask.SetSetupName(row.setup);
        ask.SetInfoKind(row.kind);
        auto got = this->ask(m_client, kMsgSetupReqInfo, ask, row.answer ? 1 : 0);
        if (!row.answer) {
            EXPECT_TRUE(got.empty()) << "kind " << row.kind << " sends nothing";
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << row.setup << " " << row.kind;
        EXPECT_EQ(got[0].id, row.answer);
        // Only the kind 1 rows carry a name, so the body is decoded as ACMSetupCommInfo only where
        // it really is one.
        if (row.name) {
            ACMSetupCommInfo info = decode<ACMSetupCommInfo>(got[0]);
            EXPECT_EQ(info.GetSetupName(), row.name);
            if (*row.name) {
                EXPECT_EQ(info.GetSetupType(), 2);
                EXPECT_EQ(info.GetPortName(), "FILE:");
                EXPECT_EQ(info.GetJobFolder(), win(folderOf("Printer")).c_str());
            }
        }
    }
}

TEST_F(ServerDispatchTest, ThePrinterRecordIsCopiedFieldByFieldWithItsSpotNamesCapped)
{
    // The cast is unchecked and holds because Printer was added with type 2. The reference below
    // is the live record, so the values set here are what the server reads when it answers.
    auto* printer = static_cast<APrinterSetup*>(gCoreSetupDB->GetSetup("Printer"));
    APrinterRec& rec = printer->GetPrinterRec();
    rec.printerText1 = "C:\\Drivers\\model.so";
    rec.resolutionH = 720.0;
    rec.printerStrings.Add("360x360");
    rec.printerStrings.Add("720x720");
    rec.ripOptions.colorMode = 3;
    rec.ripOptions.cmykProfile = "press.icc";
    // Index 2 here and index 1 in the colour list are chosen over 0 so that a wrong record size in
    // the answer would show up as a wrong value.
    std::strcpy(rec.ripOptions.colorOpts[2].spotFunction, "Ellipse");
    rec.ripOptions.colorOpts[2].angle = 15.0f;
    rec.ripOptions.colorList.resize(2);
    std::strcpy(rec.ripOptions.colorList[1].colorModeEntry.colorantName, "Orange");
    rec.ripOptions.listColorMode = 7;
    // A spot index that claims more names than the table may hold.
    const auto index = m_root.path() / "spots.ini";
    // The first line claims 99999 names and 5000 follow. The answer must stop at kMaxTable,
    // whatever the file claims.
    std::string text = "99999\n";
    for (int i = 0; i < 5000; ++i)
        text += "Spot" + std::to_string(i) + "  =value\n";
    write(index, text);
    gCorePref->ChangePreferences([&](_QuellixPreferences& p) { p.screenSpotIndexFile = win(index); });

    ACMSetupRequireInfo ask;
    ask.SetSetupName("Printer");
    ask.SetInfoKind(ACMSetupRequireInfo::kPrinterRec);
    auto got = this->ask(m_client, kMsgSetupReqInfo, ask, 1);
    ASSERT_EQ(got.size(), 1u);
    ACMPrinterRec answer = decode<ACMPrinterRec>(got[0]);
    EXPECT_EQ(answer.GetPrinterText1(), "model.so") << "the part after the last backslash";
    EXPECT_EQ(answer.GetPrinterValue(12), 720.0);
    ASSERT_EQ(answer.GetResolutionCount(), 2);
    EXPECT_EQ(answer.GetResolution(1), "720x720");
    EXPECT_EQ(answer.GetSpotNameCount(), ACMPrinterRec::kMaxTable) << "capped by the table";
    EXPECT_EQ(answer.GetSpotName(0), "Spot0");
    // These reads fix the byte layout that clients depend on, so moving a field in the record
    // breaks them even if the accessors still agree.
    EXPECT_EQ(vxGetField<int32_t>(answer.OutputBlock(), 1396), 3);
    EXPECT_EQ(vxGetText(answer.OutputBlock() + 4, 256), "press.icc");
    // Screen entries start at 1420 and take 144 bytes each, so entry 2 starts at 1420 + 288 =
    // 1708. Its function name is then at 1712 and its angle at 1844.
    const uint8_t* screen2 = answer.OutputBlock() + 1420 + 2 * 144;
    EXPECT_EQ(vxGetText(screen2 + 4, 128), "Ellipse");
    EXPECT_EQ(vxGetField<float>(screen2, 136), 15.0f);
    ASSERT_EQ(answer.GetColorCount(), 2);
    EXPECT_EQ(vxGetText(answer.ColorRecord(1) + 284, 64), "Orange");
    EXPECT_EQ(answer.GetListColorMode(), 7);
}

TEST_F(ServerDispatchTest, JobsAreReplayedReportedAndBroadcastToClients)
{
    write(folderOf("Printer") / "a.prn", "NATVdata");
    AJob* job = gCoreJobDB->AddaJob(win(folderOf("Printer") / "a.prn").c_str(), "Printer", nullptr, 0, 0);
    ASSERT_NE(job, nullptr);
    // The flag lives outside the predicate because each call sees only the messages taken in that
    // turn. Matching the job id keeps an add message for another job from passing the test.
    bool sawAdd = false;
    pumpUntil(m_client, [&] {
        for (const Received& r : m_client->Take())
            if (r.id == kMsgJobAdd &&
                decode<ACMJobInfo>(r).GetJobId() == static_cast<int32_t>(job->GetJobId()))
                sawAdd = true;
        return sawAdd;
    });
    EXPECT_TRUE(sawAdd) << "the new job's broadcast reaches the client";

    // A later client hears of every job when it connects.
    RecordingClient* late = connect(clientSig("late"));
    ASSERT_NE(late, nullptr);
    // The job was added before this client connected, so whatever arrives here is the server's
    // replay and not the original broadcast.
    std::vector<Received> replay;
    pumpUntil(late, [&] {
        for (auto& r : late->Take())
            replay.push_back(std::move(r));
        return !replay.empty();
    });
    ASSERT_FALSE(replay.empty());
    EXPECT_EQ(replay[0].id, kMsgJobAdd);
    ACMJobInfo info = decode<ACMJobInfo>(replay[0]);
    EXPECT_EQ(info.GetJobId(), static_cast<int32_t>(job->GetJobId()));
    EXPECT_EQ(info.GetSetupName(), "Printer");
    // The record repeats the message identifier in its body, and it has to agree with the one it
    // was sent under.
    EXPECT_EQ(info.GetMsgId(), static_cast<int32_t>(kMsgJobAdd));
    EXPECT_EQ(info.GetJobFile(), job->GetJobCommonInfo().jobFile.c_str());

    ACMQueryForJobInfo query;
    query.SetSetupName("Printer");
    auto reports = ask(m_client, kMsgRequestJobInfo, query, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(decode<ACMJobInfo>(reports[0]).GetJobId(), static_cast<int32_t>(job->GetJobId()));
    query.SetSetupName("printer");
    EXPECT_TRUE(ask(m_client, kMsgRequestJobInfo, query, 0).empty()) << "the name is compared exactly";

    // The broadcast is raised directly, as no setup changes here. The client is expected to
    // receive the whole list, not just one entry.
    vxQuellixState().broadcaster.load()->Broadcast(kBroadcastUpdateSetup, 0, 0, 1);
    std::vector<Received> setups;
    pumpUntil(m_client, [&] {
        for (auto& r : m_client->Take())
            if (r.id == kMsgSetupUpdate)
                setups.push_back(std::move(r));
        return !setups.empty();
    });
    ASSERT_EQ(setups.size(), 1u);
    ACMSetupList list = decode<ACMSetupList>(setups[0]);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetEntryText(0), "Printer@FILE:#2");
    EXPECT_EQ(list.GetEntryText(1), "Cutter@FILE:#1");
}

TEST_F(ServerDispatchTest, APollSizeIsAnsweredToTheClientThatAsked)
{
    // A cutter on a port that opens without a question: a file of the test's own.
    const std::string portFile = (m_root.path() / "plotter.out").string();
    // The port is registered before the setup that names it is added.
    APortMgr::getInstance()->addUserPort(portFile.c_str());
    addSetup("Plotter", 1, portFile.c_str(), true, 0);
    ACMCutterPollSize ask;
    ask.SetSetupName("Plotter");
    ASSERT_EQ(m_client->SendMsg(kMsgCutterReqPollSize, &ask), 1);
    // The request has to be handled by the server before the queue is counted; SendMsg returning 1
    // does not show that.
    ASSERT_TRUE(sync(m_client));
    ASSERT_EQ(vxQuellixState().pollSizeMgr->Count(), 1u) << "the request is queued";
    std::vector<Received> answers;
    pumpUntil(m_client, [&] {
        // QuellixCheck is called on every turn of the wait, because pumping messages has so far
        // only left the request in the queue.
        QuellixCheck();
        for (auto& r : m_client->Take())
            if (r.id == kMsgCutterPollSize)
                answers.push_back(std::move(r));
        return !answers.empty();
    });
    ASSERT_EQ(answers.size(), 1u) << "the poll (failed: no driver answers) is answered to its client";
    EXPECT_EQ(decode<ACMCutterPollSize>(answers[0]).GetSetupName(), "Plotter");
}

TEST_F(ServerDispatchTest, RequestsForTheHostAndTheDevicesAndUnknownIdentifiers)
{
    // Discards the broadcasts raised so far, so that the exact comparison below sees only those
    // caused by these requests.
    takeBroadcasts();
    const uint16_t printerId = gCoreSetupDB->GetSetup("Printer")->GetSetupID();
    ACMSetupNumber configure;
    // The 5 comes back as the last value of the add-setup broadcast, which shows that the selector
    // is passed through.
    configure.SetSelector(5);
    EXPECT_TRUE(ask(m_client, kMsgConfigureSetup, configure, 0).empty());
    ACMSetupChange open;
    open.SetSetupName("Printer");
    EXPECT_TRUE(ask(m_client, kMsgOpenProperties, open, 0).empty());
    // A missing setup gives neither an answer nor a broadcast: the list below holds one property
    // entry, for Printer, although two requests were sent.
    open.SetSetupName("Missing");
    EXPECT_TRUE(ask(m_client, kMsgOpenProperties, open, 0).empty());
    // The client's computer ("station") is not this one: the request is a remote one.
    EXPECT_EQ(takeBroadcasts(), (std::vector<jobtest::Broadcast>{{kBroadcastShowAddSetupDlg, 1, 5},
                                                                 {kBroadcastSetupProperty, printerId, 0}}));

    ACMShowDrvOpt options;
    options.SetSetupName("Printer");
    options.SetOptionText("Quality=High");
    auto echoed = ask(m_client, kMsgShowDrvOpt, options, 1);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].id, kMsgShowDrvOpt);
    EXPECT_EQ(decode<ACMShowDrvOpt>(echoed[0]).GetOptionText(), "Quality=High");
    options.SetSetupName("Missing");
    EXPECT_TRUE(ask(m_client, kMsgShowDrvOpt, options, 0).empty()) << "no answer without the setup";

    ACMCutterInteractive interactive;
    // The cutter requests and the blank setup change below expect silence, so a client that waits
    // for a reply to them would wait in vain.
    interactive.SetSetupName("Missing");
    EXPECT_TRUE(ask(m_client, kMsgCutterInteractive, interactive, 0).empty());
    ACMCutterShowMe showMe;
    showMe.SetSetupName("Missing");
    EXPECT_TRUE(ask(m_client, kMsgCutterShowMe, showMe, 0).empty());
    ACMSetupChange change;
    EXPECT_TRUE(ask(m_client, kMsgSetupChange, change, 0).empty());
    // The length 7 covers the letters without the closing zero. The sync after it shows that the
    // connection still carries messages in step.
    EXPECT_EQ(m_client->SendBody(0x7700, "unknown", 7), 1);
    EXPECT_TRUE(sync(m_client)) << "an unknown identifier is passed over";
    EXPECT_TRUE(m_client->IsConnected());
}

// Adds a way to fetch a profile as the list of its chunks. Deriving from the dispatch fixture
// brings in its setups and client, but not its tests.
class ServerIccTest : public ServerDispatchTest
{
  protected:
    // Sends one request and collects the replies in order of arrival. The wait ends on a whole,
    // last or failed chunk; a first or middle chunk keeps it going. The emptiness check must come
    // first, since back() on an empty vector is undefined.
    std::vector<ACMICCData> fetch(const std::string& setup, const std::string& name)
    {
        ACMICCData ask;
        ask.SetSetupName(setup);
        ask.SetFileName(name);
        std::vector<ACMICCData> chunks;
        EXPECT_EQ(m_client->SendMsg(kMsgIccData, &ask), 1);
        pumpUntil(m_client, [&] {
            for (auto& r : m_client->Take())
                if (r.id == kMsgIccData)
                    chunks.push_back(decode<ACMICCData>(r));
            return !chunks.empty() && (chunks.back().GetChunkState() == ACMICCData::kChunkWhole ||
                                       chunks.back().GetChunkState() == ACMICCData::kChunkLast ||
                                       chunks.back().GetChunkState() == ACMICCData::kChunkFailed);
        });
        return chunks;
    }
};

TEST_F(ServerIccTest, ProfilesGoInChunksWithAnEndStateForEverySize)
{
    const path profiles = m_root.path() / "profiles";
    jobtest::fs::create_directories(profiles);
    auto* printer = static_cast<APrinterSetup*>(gCoreSetupDB->GetSetup("Printer"));
    // Profile names in requests are looked up in the folder held by this field.
    printer->GetPrinterRec().printerText4 = win(profiles);
    // The sizes sit around the chunk limit of 16384 bytes. State 3 is a whole file, 1 the first
    // chunk, 0 a middle one and 2 the last. 16385 splits into 16384 + 1, and 40000 into 16384 +
    // 16384 + 7232. An exact multiple such as 32768 ends with a full chunk and no empty one after
    // it, while an empty file still gets one chunk.
    struct Row {
        size_t size;
        std::vector<int32_t> states;
    } rows[] = {{0, {3}}, {16383, {3}}, {16384, {3}}, {16385, {1, 2}}, {32768, {1, 2}}, {40000, {1, 0, 2}}};
    for (const Row& row : rows) {
        std::string bytes(row.size, '\0');
        // The pattern repeats every 256 bytes, so full chunks look alike. Their order is checked
        // by the chunk numbers below, not by the joined bytes.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        const std::string name = "p" + std::to_string(row.size) + ".icc";
        write(profiles / name, bytes);
        const auto chunks = fetch("Printer", name);
        std::vector<int32_t> states;
        std::string joined;
        for (size_t i = 0; i < chunks.size(); ++i) {
            states.push_back(chunks[i].GetChunkState());
            EXPECT_EQ(chunks[i].GetChunkNumber(), static_cast<int32_t>(i));
            // Every chunk carries the length of the whole file, not its own, so a client knows the
            // total from the first one.
            EXPECT_EQ(chunks[i].GetFileLength(), static_cast<int32_t>(row.size));
            // The explicit length matters because the data contains zero bytes.
            joined.append(reinterpret_cast<const char*>(chunks[i].Data()), chunks[i].GetDataLength());
        }
        EXPECT_EQ(states, row.states) << row.size;
        EXPECT_EQ(joined, bytes) << row.size;
    }
}

TEST_F(ServerIccTest, HostileAndMissingProfilesFailWithState32)
{
    const path profiles = m_root.path() / "profiles";
    jobtest::fs::create_directories(profiles);
    // This file exists just outside the profile folder, so the rows that point to it fail because
    // of where it lies, not because nothing is there.
    write(m_root.path() / "secret.icc", "secret");
    auto* printer = static_cast<APrinterSetup*>(gCoreSetupDB->GetSetup("Printer"));
    printer->GetPrinterRec().printerText4 = win(profiles);
    // The link's own name is plain and lies inside the folder; only its target is outside.
    // Checking the name alone would let it through.
    jobtest::fs::create_symlink(m_root.path() / "secret.icc", profiles / "link.icc");
    // The name is a std::string because one row takes it from the temporary that win returns; a
    // bare pointer would dangle after the table is built. The rows also cover a setup of the other
    // type, a missing setup and an empty name.
    struct Row {
        const char* setup;
        std::string name;
    } rows[] = {{"Printer", "..\\secret.icc"},
                {"Printer", "../secret.icc"},
                {"Printer", win(m_root.path() / "secret.icc").c_str()},
                {"Printer", "link.icc"},
                {"Printer", "missing.icc"},
                {"Cutter", "p.icc"},
                {"Missing", "p.icc"},
                {"Printer", ""}};
    for (const Row& row : rows) {
        const auto chunks = fetch(row.setup, row.name);
        // A refusal is one failed chunk without data, not silence, so the client's wait comes to
        // an end. All causes look the same to it.
        ASSERT_EQ(chunks.size(), 1u) << row.name;
        EXPECT_EQ(chunks[0].GetChunkState(), ACMICCData::kChunkFailed) << row.name;
        EXPECT_EQ(chunks[0].GetDataLength(), 0u);
    }
}

} // namespace
