// What the server refuses after a valid hello is logged once, naming the message, the client and
// the reason, and the client stays connected. The setup table's lock and the server's are never
// taken in both orders: broadcasts the core forwards are sent by the server's owner thread.

#include "ServerTestKit.h"

#include "comm/ACommLog.h"
#include "quellix/records/ACMSendFileStartInfo.h"
#include "quellix/records/ACMSendLocalJob.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{

using namespace servertest;

std::string hexId(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", id);
    return text;
}

template <typename M> std::vector<char> bodyOf(M& msg)
{
    std::vector<char> b(msg.Size());
    uint32_t n = static_cast<uint32_t>(b.size());
    msg.Get(b.data(), n);
    b.resize(n);
    return b;
}

class ServerRefusalTest : public ServerFixture
{
  protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        ASSERT_NE(server(), nullptr);
        addSetup("Printer", 2, "FILE:", true, 0);
        m_client = connect(clientSig("station"));
        ASSERT_NE(m_client, nullptr);
        m_previous = vxCommSetLogSink([this](const std::string& line, const std::string& caption) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back("[" + caption + "] " + line);
        });
    }
    void TearDown() override
    {
        vxCommSetLogSink(m_previous);
        ServerFixture::TearDown();
    }
    std::vector<std::string> takeLines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }
    RecordingClient* m_client = nullptr;
    ACommLogSink m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(ServerRefusalTest, EveryRefusalIsLoggedOnceWithTheClientAndTheReason)
{
    ACMSendFileStartInfo start;
    start.SetFileName("a.prn");
    start.SetSetupName("Missing");
    ACMSendFileStartInfo badName = start;
    badName.SetSetupName("Printer");
    badName.SetFileName("..\\a.prn");
    ACMSendLocalJob local;
    local.SetPath(0, "C:\\etc\\passwd");
    local.SetSetupName(0, "Printer");
    // A setup list whose head counts five entries that are not there.
    std::vector<char> list(12, 0);
    list[8] = 5;
    struct Row {
        const char* what;
        uint32_t id;
        std::vector<char> body;
        const char* reason;
    } rows[] = {
        {"unknown number", 0x7700, {'x', 'y'}, "no message has this number"},
        {"unknown small number", 0x12, {}, "no message has this number"},
        {"empty body", kMsgSetupNumber, {}, "without a body"},
        {"short body", kMsgSetupNumber, {1, 2, 3}, "does not read"},
        {"counted entries missing", kMsgSetupList, list, "does not read"},
        {"unknown setup", kMsgSendFileStart, bodyOf(start), "no setup is named \"Missing\""},
        {"name with a folder", kMsgSendFileStart, bodyOf(badName), "not a plain name"},
        {"a path over TCP", kMsgSendLocalJob, bodyOf(local), "only over the local socket"},
    };
    for (const Row& row : rows) {
        takeLines();
        ASSERT_EQ(m_client->SendBody(row.id, row.body.data(), static_cast<uint32_t>(row.body.size())), 1);
        ASSERT_TRUE(sync(m_client)) << row.what;
        std::vector<std::string> refused;
        for (const std::string& line : takeLines())
            if (line.find("refused") != std::string::npos)
                refused.push_back(line);
        ASSERT_EQ(refused.size(), 1u) << row.what;
        const std::string& line = refused[0];
        EXPECT_NE(line.find("[production server]"), std::string::npos) << line;
        EXPECT_NE(line.find("message " + hexId(row.id)), std::string::npos) << line;
        EXPECT_NE(line.find("\"station\""), std::string::npos) << "names the client: " << line;
        EXPECT_NE(line.find("127.0.0.1:"), std::string::npos) << "and its address: " << line;
        EXPECT_NE(line.find(row.reason), std::string::npos) << row.what << ": " << line;
        EXPECT_TRUE(m_client->IsConnected()) << row.what;
    }
    // What is answered is not logged.
    takeLines();
    ACMSetupNumber question;
    EXPECT_EQ(ask(m_client, kMsgSetupNumber, question, 1).size(), 1u);
    for (const std::string& line : takeLines())
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

// A worker forwards setup broadcasts while the host's thread runs setup checks that broadcast
// holding the setup table's lock. Forwarding once built the setup list under the server's lock
// (server, then table) while a check forwarded under the table's (table, then server): two
// threads could wait for each other for ever, and ThreadSanitizer names the inversion.
TEST_F(ServerRefusalTest, ForwardedBroadcastsTakeNoLockOfTheSetupTable)
{
    ASetup* setup = gCoreSetupDB->GetSetup("Printer");
    ASSERT_NE(setup, nullptr);
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    // A deadlock would hang the test: end it with a message instead.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done.load()) {
            std::fprintf(stderr, "the setup check and the forwarding thread wait for each other\n");
            std::abort();
        }
    });
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i)
            vxForwardToServerClients(kBroadcastUpdateSetup, 0, 0);
    });
    const int status = setup->GetSetupStatus();
    for (int i = 0; i < kRounds; ++i) {
        // A deferred status notice: the check sends it holding the table's lock.
        setup->SetSetupStatus(i % 2 ? status : (status ^ ASetup::kBusy), 0);
        gCoreSetupDB->CheckStatus();
        m_client->PumpMessages(0);
    }
    worker.join();
    setup->SetSetupStatus(status, 0);
    gCoreSetupDB->CheckStatus();
    done = true;
    watchdog.join();

    // The broadcasts reach the client once the server's owner runs them.
    size_t updates = 0;
    pumpUntil(m_client, [&] {
        for (const Received& r : m_client->Take())
            updates += r.id == kMsgSetupUpdate ? 1 : 0;
        return updates >= static_cast<size_t>(kRounds);
    });
    EXPECT_GE(updates, static_cast<size_t>(kRounds));
}

} // namespace
