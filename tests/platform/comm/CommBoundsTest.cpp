// The server's bounds and threads: a stalled owner keeps each client's queue bounded without
// losing or reordering anything, sending is safe from any thread, and port 0 is the default port.
#include "CommTestUtil.h"
#include "comm/ACommLog.h"
#include "quellix/records/ACMSetupNumber.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace
{

// Checks the sequence number and pattern of every body and keeps no body.
class CheckingServer : public ACommServer
{
  public:
    CheckingServer() : ACommServer(ACMSignature()) {}
    ~CheckingServer() override { Disconnect(); }
    int Dispatch(uint32_t id, const char* buffer, uint32_t length, int, AClientSocket* sock, HCONV,
                 HDDEDATA*) override
    {
        if (id == kCommConnected) {
            client = sock;
            return 1;
        }
        if (id != 0x3300)
            return 1;
        uint32_t seq = 0;
        if (length >= 4)
            std::memcpy(&seq, buffer, 4);
        const bool pattern =
            length == kBody && static_cast<uint8_t>(buffer[length - 1]) == static_cast<uint8_t>(seq);
        if (seq != next || !pattern)
            ++faults;
        ++next;
        return 1;
    }
    static constexpr uint32_t kBody = kCommMaxBody;
    AClientSocket* client = nullptr;
    uint32_t next = 0;
    int faults = 0;
};

TEST(LinkBounds, StalledOwnerKeepsEachClientsQueueBounded)
{
    SocketFolder folder;
    CheckingServer server;
    ASSERT_EQ(
        server.Init(ACMSignature(), "B", "B", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly), 1);
    RawPeer peer(server.GetTcpPort());
    ASSERT_TRUE(peer.Ok());
    ASSERT_TRUE(peer.Send(Frame(kCommHello, SigBody(Sig("stalled")))));
    for (int i = 0; i < 500 && !server.client; ++i)
        server.PumpMessages(10);
    ASSERT_NE(server.client, nullptr);

    // 50 frames of 4 MiB: 200 MiB from a client while the owner does not pump.
    constexpr uint32_t kFrames = 50;
    std::atomic<uint32_t> sent{0};
    std::atomic<bool> sendFailed{false};
    std::thread sender([&] {
        std::vector<uint8_t> frame = Frame(0x3300, std::vector<uint8_t>(CheckingServer::kBody));
        for (uint32_t seq = 0; seq < kFrames; ++seq) {
            std::memcpy(frame.data() + kCommFrameHeader, &seq, 4);
            frame.back() = static_cast<uint8_t>(seq);
            if (!peer.Send(frame)) {
                sendFailed = true;
                return;
            }
            ++sent;
        }
    });

    // While nothing is pumped the queue fills up to its bound (however slowly the sender runs),
    // stays there and holds the sender back.
    const size_t limit = ACommServer::kQueueBound + kCommFrameHeader + kCommMaxBody + 64 * 1024;
    size_t most = 0;
    const auto fillLimit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (server.GetQueuedBytes() < ACommServer::kQueueBound &&
           std::chrono::steady_clock::now() < fillLimit && !sendFailed.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(server.GetQueuedBytes(), ACommServer::kQueueBound);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < until) {
        most = std::max(most, server.GetQueuedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(most, limit);
    EXPECT_LT(sent.load(), kFrames);

    // Once the owner pumps, everything arrives in order.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (server.next < kFrames && std::chrono::steady_clock::now() < deadline) {
        server.PumpMessages(20);
        most = std::max(most, server.GetQueuedBytes());
    }
    sender.join();
    EXPECT_FALSE(sendFailed.load());
    EXPECT_EQ(server.next, kFrames);
    EXPECT_EQ(server.faults, 0);
    EXPECT_LE(most, limit);
    EXPECT_EQ(server.GetQueuedBytes(), 0u);
}

// Counts what the client receives.
class CountingClient : public ABasicClient
{
  public:
    explicit CountingClient(const ACMSignature& sig) : ABasicClient(sig) {}
    int RcvMsgHandler(uint32_t id, const char*, uint32_t, int) override
    {
        if (id == 0x2200)
            ++received;
        return 1;
    }
    std::atomic<int> received{0};
};

TEST(LinkBounds, SendingFromWorkersAndTheOwnerAtOnce)
{
    SocketFolder folder;
    RecordingServer server;
    ASSERT_EQ(
        server.Init(ACMSignature(), "S", "S", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly), 1);
    CountingClient client(Sig("busy"));
    ASSERT_EQ(
        ConnectWhilePumping(server, [&] { return client.ConnectTcp("127.0.0.1", server.GetTcpPort()); }), 1);
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommConnected) == 1; }));
    AClientSocket* sock = server.received.back().sock;
    ASSERT_NE(sock, nullptr);

    constexpr int kEach = 400;
    auto send = [&](bool broadcast) {
        ACMSetupNumber m;
        for (int i = 0; i < kEach; ++i) {
            m.SetAnswer(i);
            if (broadcast)
                server.DispatchMessageA(0x2200, &m, nullptr, nullptr);
            else
                server.SendMsg(0x2200, &m, sock, nullptr, nullptr);
        }
    };
    std::thread a(send, false), b(send, true);
    // The owner sends too, and keeps pumping meanwhile.
    send(false);
    for (int i = 0; i < 10; ++i)
        server.PumpMessages(1);
    a.join();
    b.join();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (client.received.load() < 3 * kEach && std::chrono::steady_clock::now() < until)
        client.PumpMessages(20);
    EXPECT_EQ(client.received.load(), 3 * kEach);
    client.Close();
}

TEST(LinkBounds, PortZeroIsTheDefaultPort)
{
    SocketFolder folder;
    // A free port to stand in for the default, so that the test never meets a running server.
    int freePort = 0;
    {
        ACommServer probe{ACMSignature()};
        ASSERT_EQ(
            probe.Init(ACMSignature(), "Q", "Q", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly),
            1);
        freePort = probe.GetTcpPort();
        probe.Disconnect();
    }
    ::unsetenv("VX_COMM_PORT");
    EXPECT_EQ(ACommServer::DefaultPort(), ACommServer::kDefaultPort);
    ::setenv("VX_COMM_PORT", "not a port", 1);
    EXPECT_EQ(ACommServer::DefaultPort(), ACommServer::kDefaultPort);
    ::setenv("VX_COMM_PORT", std::to_string(freePort).c_str(), 1);
    EXPECT_EQ(ACommServer::DefaultPort(), freePort);

    RecordingServer server;
    ASSERT_EQ(server.Init(ACMSignature(), "D", "D", 0, 1, ACommServer::kTransportTcpOnly), 1);
    EXPECT_EQ(server.GetTcpPort(), freePort);
    // A client given port 0 finds it.
    ABasicClient client(Sig("default"));
    EXPECT_EQ(ConnectWhilePumping(server, [&] { return client.ConnectTcp("127.0.0.1", 0); }), 1);
    client.Close();

    // A second server on the same port fails and says which port.
    std::vector<std::string> lines;
    std::mutex linesMutex;
    ACommLogSink previous = vxCommSetLogSink([&](const std::string& line, const std::string&) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    RecordingServer second;
    EXPECT_EQ(second.Init(ACMSignature(), "D2", "D2", 0, 1, ACommServer::kTransportTcpOnly), 0);
    vxCommSetLogSink(previous);
    ::unsetenv("VX_COMM_PORT");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("TCP port " + std::to_string(freePort)), std::string::npos) << lines.back();
}

} // namespace
