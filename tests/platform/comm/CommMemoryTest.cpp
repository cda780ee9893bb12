// The server's memory over all clients: past the bound the client holding the most goes first
// (unfinished frames and unread answers alike), a client silent inside a frame goes after the
// time-out, connections past their bound are closed, and two servers on one computer each have
// a local socket of their own.
#include "CommTestUtil.h"
#include "comm/ACommLog.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>

namespace
{

constexpr size_t kMiB = 1u << 20;

// Collects the library's log lines for the lifetime of the object.
class LogLines
{
  public:
    LogLines()
    {
        m_previous = vxCommSetLogSink([this](const std::string& line, const std::string&) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogLines()
    {
        vxCommSetLogSink(m_previous);
        if (::testing::Test::HasFailure())
            for (const std::string& l : m_lines)
                std::fprintf(stderr, "logged: %s\n", l.c_str());
    }
    std::vector<std::string> Matching(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& l : m_lines)
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }

  private:
    ACommLogSink m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// True once the server closed the peer's connection (reads return end of stream or an error).
bool closedByServer(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    uint8_t buf[4096];
    while (std::chrono::steady_clock::now() < until) {
        if (::poll(&p, 1, 20) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
    }
    return false;
}

// A raw peer with a descriptor the test can poll.
class Peer : public RawPeer
{
  public:
    using RawPeer::RawPeer;
    bool Hello(const std::string& name) { return Send(Frame(kCommHello, SigBody(Sig(name)))); }
    // Sends the header of a 4 MiB frame and `bytes` of its body.
    bool Partial(size_t bytes)
    {
        std::vector<uint8_t> f(kCommFrameHeader + bytes, 0x5A);
        vxCommEncodeHeader(f.data(), 0x3300, kCommMaxBody);
        return Send(f);
    }
};

// Connects a raw peer and waits until the server admitted it.
std::unique_ptr<Peer> connectPeer(RecordingServer& server, const std::string& name)
{
    auto peer = std::make_unique<Peer>(server.GetTcpPort());
    if (!peer->Ok() || !peer->Hello(name))
        return nullptr;
    const size_t before = server.Count(kCommConnected);
    if (!server.PumpUntil([&] { return server.Count(kCommConnected) > before; }, 10))
        return nullptr;
    return peer;
}

class LinkMemory : public ::testing::Test
{
  protected:
    void start(const ACommServer::Limits& limits)
    {
        server.SetLimits(limits);
        ASSERT_EQ(
            server.Init(ACMSignature(), "M", "M", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly),
            1);
    }
    // Pumps until the server's count of held memory satisfies `done` (bounded).
    bool heldUntil(const std::function<bool(size_t)>& done)
    {
        return server.PumpUntil([&] { return done(server.GetHeldBytes()); }, 20);
    }
    SocketFolder folder;
    LogLines log;
    RecordingServer server;
};

TEST_F(LinkMemory, PastTheBoundTheClientHoldingTheMostIsDroppedFirst)
{
    ACommServer::Limits limits;
    limits.memory = 8 * kMiB;
    start(limits);
    // Unfinished frames of 3.5, 2 and 1 MiB (their buffers: 4, 2 and 1 MiB), then a fourth client
    // whose frame pushes the total over 8 MiB: the 3.5 MiB one holds the most then.
    const size_t sizes[] = {7 * kMiB / 2, 2 * kMiB, 1 * kMiB};
    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t i = 0; i < 3; ++i) {
        peers.push_back(connectPeer(server, "holder-" + std::to_string(i)));
        ASSERT_NE(peers.back(), nullptr);
        ASSERT_TRUE(peers.back()->Partial(sizes[i]));
        const size_t want = i == 0 ? 4 * kMiB : i == 1 ? 6 * kMiB : 7 * kMiB;
        ASSERT_TRUE(heldUntil([&](size_t held) { return held >= want; })) << server.GetHeldBytes();
    }
    peers.push_back(connectPeer(server, "late"));
    ASSERT_NE(peers.back(), nullptr);
    ASSERT_TRUE(peers.back()->Partial(3 * kMiB));
    ASSERT_TRUE(heldUntil([&](size_t held) { return held >= 7 * kMiB; }));

    EXPECT_TRUE(closedByServer(peers[0]->Fd(), 5000)) << "the heaviest goes";
    for (size_t i = 1; i < peers.size(); ++i)
        EXPECT_FALSE(closedByServer(peers[i]->Fd(), 200)) << i;
    EXPECT_LE(server.GetHeldBytes(), limits.memory);
    const auto lines = log.Matching("dropping client");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("holder-0"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("bound of " + std::to_string(limits.memory)), std::string::npos) << lines[0];
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 1; }));

    // Clients that leave give their memory back.
    peers.clear();
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 4; }));
    EXPECT_TRUE(heldUntil([](size_t held) { return held == 0; })) << server.GetHeldBytes();
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

TEST_F(LinkMemory, ClientsThatDoNotReadTheirAnswersAreBoundedTogether)
{
    ACommServer::Limits limits;
    limits.memory = 8 * kMiB;
    start(limits);
    // Every request is answered with 1 MiB.
    std::vector<uint8_t> big(kMiB, 0x11);
    struct Blob : AMsg {
        std::vector<uint8_t>* bytes = nullptr;
        uint32_t Size() override { return static_cast<uint32_t>(bytes->size()); }
        int Get(char* out, uint32_t& n) override
        {
            std::memcpy(out, bytes->data(), bytes->size());
            n = static_cast<uint32_t>(bytes->size());
            return 1;
        }
        int Save(const char*, uint32_t&, int) override { return 0; }
    } blob;
    blob.bytes = &big;
    server.onMessage = [&](const Received& r, HDDEDATA*) {
        if (r.id == 0x3400)
            server.SendMsg(0x3400, &blob, r.sock, nullptr, nullptr);
    };
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(connectPeer(server, "deaf-" + std::to_string(i)));
        ASSERT_NE(peers.back(), nullptr);
    }
    // 3 clients each ask for 20 MiB and read nothing.
    size_t most = 0;
    for (int round = 0; round < 20; ++round)
        for (auto& p : peers) {
            p->Send(Frame(0x3400, {}));
            for (int k = 0; k < 3; ++k) {
                server.PumpMessages(2);
                most = std::max(most, server.GetHeldBytes());
            }
        }
    for (int k = 0; k < 50; ++k) {
        server.PumpMessages(5);
        most = std::max(most, server.GetHeldBytes());
    }
    // Over the bound by one answer at most: the socket thread drops the heaviest, and a send past
    // that drops its client at once.
    EXPECT_LE(most, limits.memory + kCommFrameHeader + kCommMaxBody + 2 * kMiB);
    EXPECT_FALSE(log.Matching("dropping client \"deaf-").empty());
    size_t closed = 0;
    for (auto& p : peers)
        closed += closedByServer(p->Fd(), 2000) ? 1 : 0;
    EXPECT_GE(closed, 1u);
    peers.clear();
    EXPECT_TRUE(heldUntil([](size_t held) { return held == 0; })) << server.GetHeldBytes();
}

TEST_F(LinkMemory, ASilentClientInsideAFrameIsDroppedAfterTheTimeOut)
{
    ACommServer::Limits limits;
    limits.frameIdleMs = 300;
    start(limits);
    auto inside = connectPeer(server, "stuck");
    auto between = connectPeer(server, "quiet");
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(between, nullptr);
    ASSERT_TRUE(inside->Partial(1000));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 1; }, 10));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(250));
    EXPECT_TRUE(closedByServer(inside->Fd(), 1000));
    EXPECT_FALSE(closedByServer(between->Fd(), 600)) << "silence between frames is no fault";
    const auto lines = log.Matching("inside a frame");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("stuck"), std::string::npos) << lines[0];
}

TEST_F(LinkMemory, ConnectionsPastTheBoundAreClosedAtOnce)
{
    ACommServer::Limits limits;
    limits.connections = 3;
    start(limits);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(connectPeer(server, "c" + std::to_string(i)));
        ASSERT_NE(peers.back(), nullptr);
    }
    Peer extra(server.GetTcpPort());
    ASSERT_TRUE(extra.Ok());
    EXPECT_TRUE(closedByServer(extra.Fd(), 3000));
    EXPECT_EQ(server.GetConnectionCount(), 3);
    EXPECT_EQ(log.Matching("connections are open").size(), 1u);
    // A place freed is taken again.
    peers.pop_back();
    ASSERT_TRUE(server.PumpUntil([&] { return server.GetConnectionCount() == 2; }));
    EXPECT_NE(connectPeer(server, "again"), nullptr);
}

TEST(LinkLocalSocket, TwoServersOnOneComputerEachHaveTheirOwn)
{
    SocketFolder folder;
    RecordingServer first, second;
    ASSERT_EQ(first.Init(ACMSignature(), "PRODUCTION", "PRODUCTION", ACommServer::kFreePort, 1,
                         ACommServer::kTransportBoth),
              1);
    ASSERT_EQ(second.Init(ACMSignature(), "PRODUCTION", "PRODUCTION", ACommServer::kFreePort, 1,
                          ACommServer::kTransportBoth),
              1)
        << "the second server opens its local socket too";
    for (RecordingServer* s : {&first, &second})
        EXPECT_EQ(s->GetLocalPath(),
                  (folder.Path() / ("PRODUCTION.PRODUCTION." + std::to_string(s->GetTcpPort()) + ".comm"))
                      .string());
    // A local client reaches the server of the port it names.
    ABasicClient client(Sig("local"));
    EXPECT_EQ(ConnectWhilePumping(
                  second,
                  [&] { return client.ConnectLocal("PRODUCTION", "PRODUCTION", 5000, second.GetTcpPort()); }),
              1);
    ASSERT_TRUE(second.PumpUntil([&] { return second.Count(kCommConnected) == 1; }));
    EXPECT_EQ(first.Count(kCommConnected), 0u);
    client.Close();
}

} // namespace
