// The client program's code against the running server: it lists the setups, sends a file in
// blocks and follows the job the file becomes.

#include "ServerTestKit.h"

#include "quellix/client/AProductionClient.h"

namespace
{

using namespace servertest;

// Runs AProductionClient and the server in one process, so the test can compare what the client
// reports with the server's own job database and folders. Each client call goes through serve,
// which pumps the server until the call's future is ready.
class ServerClientTest : public ServerFixture
{
  protected:
    // Runs `work` on its own thread while this thread runs the server.
    template <typename Work> auto serve(Work work)
    {
        // The async policy is needed: a deferred task would never become ready in the loop below
        // and would start only in get(), with nobody pumping.
        auto done = std::async(std::launch::async, work);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until)
            server()->PumpMessages(5);
        return done.get();
    }
};

TEST_F(ServerClientTest, ListsSetupsSendsAFileAndFollowsItsJob)
{
    startServer();
    ASSERT_NE(server(), nullptr);
    addSetup("Holding", 2, "FILE:", true, 0);
    addSetup("Plotter", 1, "FILE:", true, 0);
    const auto source = m_root.path() / "page.prn";
    // These 40004 bytes run through every byte value, zeros included, so a transfer that treats
    // them as text would fail the comparison.
    std::string bytes = "NATV";
    for (int i = 0; i < 40000; ++i)
        bytes.push_back(static_cast<char>(i));
    write(source, bytes);

    AProductionClient client("station");
    ASSERT_TRUE(serve([&] { return client.Connect("127.0.0.1", server()->GetTcpPort()); }));
    std::vector<std::string> setups;
    ASSERT_TRUE(serve([&] { return client.ListSetups(3, setups); }));
    EXPECT_EQ(setups, (std::vector<std::string>{"Holding@FILE:", "Plotter@FILE:"}));

    std::string chosen;
    // The flag 0x200 is what later shows up as sending mode 8 on the job.
    ASSERT_TRUE(serve([&] { return client.SendFile(source.string(), "Holding", 0x200, chosen); }));
    EXPECT_EQ(chosen, "page.prn");
    AProductionClient::JobReport report;
    ASSERT_TRUE(serve([&] { return client.FollowJob(chosen, report); }));
    AJob* job = gCoreJobDB->GetJob(static_cast<uint32_t>(report.jobId));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(report.setupName, "Holding");
    EXPECT_EQ(read(folderOf("Holding") / "page.prn"), bytes);
    EXPECT_EQ(job->GetSendingMode(), 8u) << "held as the flags asked";
    client.Close();
}

} // namespace
