// The link: framing, admission, delivery on the owner thread, both transports, malformed traffic.
#include "CommTestUtil.h"
#include "comm/ACommLog.h"
#include "comm/ADdeClient.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMSetupNumber.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace
{

// Exercises the message link from single header bytes up to whole conversations over TCP and local
// sockets. Each Link test starts the fixture's server with Init, connects a client or a raw peer,
// and compares what the server recorded. Admission and delivery happen on the thread that pumps
// the server, so a test pumps while a client connects and again until the expected message is
// there. Raw peers send hand-built frames, which lets the tests use the other byte order and
// malformed traffic.
TEST(FrameHeader, EncodeDecodeAndRefusals)
{
    uint8_t h[kCommFrameHeader];
    ACommFrameHeader d;
    std::string why;

    vxCommEncodeHeader(h, 0x2200, 12);
    ASSERT_TRUE(vxCommDecodeHeader(h, d, &why));
    EXPECT_EQ(d.id, 0x2200u);
    EXPECT_EQ(d.length, 12u);
    EXPECT_FALSE(d.swap);

    // Taking the opposite of the host's order exercises the swapping path on either kind of
    // machine.
    const char other = vxCommHostOrder() == 'L' ? 'B' : 'L';
    vxCommEncodeHeaderAs(h, 0x4600, 70000, other);
    ASSERT_TRUE(vxCommDecodeHeader(h, d, &why));
    EXPECT_EQ(d.id, 0x4600u);
    // 70000 is 0x00011170; read without swapping it would come out as 0x70110100.
    EXPECT_EQ(d.length, 70000u);
    EXPECT_TRUE(d.swap);

    // The limit is inclusive: a body of exactly kCommMaxBody passes, and one byte more is refused
    // below.
    vxCommEncodeHeader(h, 1, kCommMaxBody);
    EXPECT_TRUE(vxCommDecodeHeader(h, d, &why));

    struct Bad {
        int byte;
        uint8_t value;
        const char* why;
    };
    for (Bad bad : {Bad{0, 'X', "bad frame magic"}, Bad{1, 0, "bad frame magic"},
                    Bad{2, 'Z', "bad byte order mark"}, Bad{3, 2, "unknown frame version"}}) {
        // The header is encoded afresh in each round, so the one changed byte is the only thing
        // wrong with it.
        vxCommEncodeHeader(h, 1, 1);
        h[bad.byte] = bad.value;
        EXPECT_FALSE(vxCommDecodeHeader(h, d, &why));
        EXPECT_EQ(why, bad.why);
    }
    // The largest 32-bit length also catches a check that first adds the header size, since that
    // sum would wrap to a small number.
    for (uint32_t len : {kCommMaxBody + 1, 0xFFFFFFFFu}) {
        vxCommEncodeHeader(h, 0x2200, len);
        EXPECT_FALSE(vxCommDecodeHeader(h, d, &why));
        EXPECT_EQ(why, "frame body too long");
    }
}

class Link : public ::testing::Test
{
  protected:
    // The folder is declared before the server, so it is destroyed after it and still exists while
    // the server shuts down.
    SocketFolder folder;
    RecordingServer server;
};

TEST_F(Link, TcpClientsAreAdmittedServedAndReportedOnTheOwnerThread)
{
    ASSERT_EQ(server.Init(ACMSignature(), "PRODUCTION", "PRODUCTION", ACommServer::kFreePort, 1,
                          ACommServer::kTransportTcpOnly),
              1);
    const int port = server.GetTcpPort();
    ASSERT_GT(port, 0);
    const auto owner = std::this_thread::get_id();

    // Answer "SetupNumber" with the selector doubled, to the client of the request.
    server.onMessage = [this](const Received& r, HDDEDATA* result) {
        if (r.id != 0x2200)
            return;
        ACMSetupNumber m;
        uint32_t n = static_cast<uint32_t>(r.body.size());
        // The swap flag travels with the body, because Save is what converts the numbers from the
        // sender's byte order.
        ASSERT_EQ(m.Save(reinterpret_cast<const char*>(r.body.data()), n, r.swap), 1);
        m.SetAnswer(m.GetSelector() * 2);
        EXPECT_EQ(server.SendMsg(0x2200, &m, r.sock, nullptr, result), 1);
    };

    struct Client : ABasicClient {
        using ABasicClient::ABasicClient;
        int RcvMsgHandler(uint32_t id, const char* b, uint32_t n, int swap) override
        {
            // The body is copied so that it can be examined after the callback has returned.
            got.push_back({id, std::vector<uint8_t>(b, b + n), swap, nullptr, nullptr, {}, {}});
            return 1;
        }
        // Pumps until `count` messages have come in all; bounded widely, as the reading thread can
        // wait long to run on a loaded machine.
        void pumpUntil(size_t count)
        {
            // On timeout the loop simply ends without failing, so the callers check what is in got
            // afterwards.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (got.size() < count && std::chrono::steady_clock::now() < deadline)
                PumpMessages(100);
        }
        std::vector<Received> got;
    };
    Client a(Sig("host-a")), b(Sig("host-b"));
    // The owner thread, which is this one, decides on admission, so the server has to be pumped
    // while ConnectTcp waits for its answer.
    ASSERT_EQ(ConnectWhilePumping(server, [&] { return a.ConnectTcp("127.0.0.1", port); }), 1);
    ASSERT_EQ(ConnectWhilePumping(server, [&] { return b.ConnectTcp("127.0.0.1", port); }), 1);
    // Numbers are given in order of admission and come back to the client in its signature.
    EXPECT_EQ(a.GetSig().GetClientNumber(), 1);
    EXPECT_EQ(b.GetSig().GetClientNumber(), 2);
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommConnected) == 2; }));
    EXPECT_EQ(server.CountClient(), 2);
    ASSERT_EQ(server.admissions.size(), 2u);
    EXPECT_EQ(server.admissions[0].GetComputerName(), "host-a");
    EXPECT_EQ(server.admitThreads[0], owner);

    ACMSetupNumber req;
    // The handler doubles 21, so the answer read further down must be 42.
    req.SetSelector(21);
    ASSERT_EQ(a.SendMsg(0x2200, &req), 1);
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(0x2200) == 1; }));
    // This covers the connection reports as well as the request: over TCP each record has a socket
    // and no conversation.
    for (const Received& r : server.received) {
        EXPECT_EQ(r.thread, owner);
        EXPECT_EQ(r.conv, nullptr);
        EXPECT_NE(r.sock, nullptr);
    }
    EXPECT_EQ(server.received.back().peer, "host-a");
    EXPECT_EQ(server.received.back().swap, 0);

    a.pumpUntil(1);
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got[0].id, 0x2200u);
    ACMSetupNumber ans;
    uint32_t n = static_cast<uint32_t>(a.got[0].body.size());
    ASSERT_EQ(ans.Save(reinterpret_cast<const char*>(a.got[0].body.data()), n, a.got[0].swap), 1);
    EXPECT_EQ(ans.GetAnswer(), 42);

    // A broadcast reaches every client.
    ACMJobInfo info;
    info.SetJobId(99);
    EXPECT_EQ(server.DispatchMessageA(0x1300, &info, nullptr, nullptr), 1);
    // The counts are totals. Client a already holds its answer, so the broadcast is its second
    // message but the first for b.
    a.pumpUntil(2);
    b.pumpUntil(1);
    ASSERT_EQ(a.got.size(), 2u);
    ASSERT_EQ(b.got.size(), 1u);
    EXPECT_EQ(b.got[0].id, 0x1300u);
    EXPECT_EQ(b.got[0].body.size(), 796u);

    // A client that goes is reported once, with the socket it came on, and no longer counted.
    AClientSocket* sockA = server.received.back().sock;
    a.Close();
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 1; }));
    EXPECT_EQ(server.received.back().sock, sockA);
    EXPECT_EQ(server.CountClient(), 1);
    // Sending to a client that has gone fails.
    EXPECT_EQ(server.SendMsg(0x2200, &req, sockA, nullptr, nullptr), 0);

    // The server going away is reported to the client.
    server.Disconnect();
    EXPECT_EQ(server.CountClient(), 0);
    // After the broadcast, the departure is the second message for b.
    b.pumpUntil(2);
    EXPECT_EQ(b.got.back().id, kCommDeparted);
    EXPECT_FALSE(b.IsConnected());
}

TEST_F(Link, LocalConversationUnderServiceAndTopic)
{
    ASSERT_EQ(
        server.Init(ACMSignature(), "PRODUCTION", "PRODUCTION", -1, 0, ACommServer::kTransportLocalOnly), 1);
    // The file name is built from service and topic, so both decide which server a client reaches.
    EXPECT_EQ(server.GetLocalPath(), (folder.Path() / "PRODUCTION.PRODUCTION.comm").string());
    struct stat st {
    };
    ASSERT_EQ(::stat(server.GetLocalPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the user's own

    server.onMessage = [this](const Received& r, HDDEDATA* result) {
        if (r.id == 0x2200) {
            ACMSetupNumber m;
            m.SetAnswer(5);
            // The reply is addressed by conversation with a null socket, the reverse of the TCP
            // case.
            EXPECT_EQ(server.SendMsg(0x2200, &m, nullptr, r.conv, result), 1);
        }
    };
    struct Client : ADdeClient {
        using ADdeClient::ADdeClient;
        int DdeRcvMsgHandler(uint32_t id, const char*, uint32_t n, int) override
        {
            got.emplace_back(id, n);
            return 1;
        }
        std::vector<std::pair<uint32_t, uint32_t>> got;
    };
    Client c(Sig("local-host"));
    ASSERT_EQ(ConnectWhilePumping(server, [&] { return c.DdeConnect("PRODUCTION", "PRODUCTION"); }), 1);
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.name, "PRODUCTION|PRODUCTION");
    EXPECT_EQ(c.sigServer.GetClientNumber(), 1);
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommConnected) == 1; }));
    EXPECT_EQ(server.received[0].sock, nullptr);
    EXPECT_NE(server.received[0].conv, nullptr);

    ACMSetupNumber req;
    ASSERT_EQ(c.DdeSendMsg(0x2200, &req), 1);
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(0x2200) == 1; }));
    EXPECT_EQ(server.received.back().conv, server.received[0].conv);
    c.DdeCheckMessage(5000);
    ASSERT_EQ(c.got.size(), 1u);
    // An encoded ACMSetupNumber takes 12 bytes, three four-byte fields.
    EXPECT_EQ(c.got[0], std::make_pair(0x2200u, 12u));

    // While not advising, what the server pushes is dropped.
    c.DdeStopHotAdviseMsg();
    server.DispatchMessageA(0x2200, &req, nullptr, nullptr);
    EXPECT_EQ(c.DdeCheckMessage(5000), 1); // arrived, and dropped
    // The count stays at 1 although the call above reported a message, which tells a dropped
    // message from one that never came.
    EXPECT_EQ(c.got.size(), 1u);

    c.DdeDisconnect();
    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 1; }));
    EXPECT_EQ(server.CountClient(), 0);
}

TEST_F(Link, SecondServerOnALiveSocketIsRefusedAStaleOneReplaced)
{
    ASSERT_EQ(server.Init(ACMSignature(), "SVC", "TOPIC", -1, 0, ACommServer::kTransportLocalOnly), 1);
    // A repeated Init on the running server fails just as one from a second server does.
    EXPECT_EQ(server.Init(ACMSignature(), "SVC", "TOPIC", -1, 0, ACommServer::kTransportLocalOnly), 0);
    {
        RecordingServer other;
        EXPECT_EQ(other.Init(ACMSignature(), "SVC", "TOPIC", -1, 0, ACommServer::kTransportLocalOnly), 0);
    }
    server.Disconnect();
    // A socket file nobody answers on.
    const std::string stale = (folder.Path() / "SVC2.TOPIC.comm").string();
    // bind creates the socket file and close leaves it behind. With no listener, a connection to
    // it is refused, which is how a dead server can be told from a live one.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    RecordingServer next;
    // Service SVC2 and topic TOPIC lead to the very path bound above, so Init has to replace that
    // file to succeed.
    EXPECT_EQ(next.Init(ACMSignature(), "SVC2", "TOPIC", -1, 0, ACommServer::kTransportLocalOnly), 1);
}

TEST_F(Link, RefusedPeersAreNeitherCountedNorReported)
{
    ASSERT_EQ(
        server.Init(ACMSignature(), "P", "P", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly), 1);
    ABasicClient c(Sig("refuse-me"));
    EXPECT_EQ(ConnectWhilePumping(server, [&] { return c.ConnectTcp("127.0.0.1", server.GetTcpPort()); }), 0);
    EXPECT_FALSE(c.IsConnected());
    // One more pump delivers anything still queued, so that the zero counts below mean something.
    server.PumpMessages(0);
    // The server was asked once about this peer, so the failed connection was a refusal and not a
    // network error.
    EXPECT_EQ(server.admissions.size(), 1u);
    EXPECT_EQ(server.Count(kCommConnected), 0u);
    EXPECT_EQ(server.Count(kCommDeparted), 0u);
    EXPECT_EQ(server.CountClient(), 0);
}

TEST_F(Link, PeerOfTheOtherByteOrder)
{
    ASSERT_EQ(
        server.Init(ACMSignature(), "P", "P", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly), 1);
    const char other = vxCommHostOrder() == 'L' ? 'B' : 'L';
    RawPeer peer(server.GetTcpPort());
    ASSERT_TRUE(peer.Ok());

    ACMSignature s = Sig("big-host");
    // All four bytes differ, so a missed swap would show up as 0x04030201.
    s.SetNumber(0x01020304);
    std::vector<uint8_t> sig = SigBody(s);
    // Only multi-byte numbers change with byte order, so each is reversed in place: four bytes at
    // 8, two at 17 and four at 40. The pair at 17 is the client number, read back at the end of
    // this test.
    std::reverse(sig.begin() + 8, sig.begin() + 12);
    std::reverse(sig.begin() + 17, sig.begin() + 19);
    std::reverse(sig.begin() + 40, sig.begin() + 44);
    ASSERT_TRUE(peer.Send(Frame(kCommHello, sig, other)));

    ACMSetupNumber m;
    m.SetSelector(0x0A0B0C0D);
    std::vector<uint8_t> body(12);
    uint32_t n = 12;
    m.Get(reinterpret_cast<char*>(body.data()), n);
    // Each four-byte field is reversed on its own; reversing all 12 bytes would also exchange the
    // fields.
    for (size_t off : {0, 4, 8})
        std::reverse(body.begin() + static_cast<long>(off), body.begin() + static_cast<long>(off + 4));
    // The peer does not wait for its admission answer, so the request must be kept and delivered
    // after the signature has been accepted.
    ASSERT_TRUE(peer.Send(Frame(0x2200, body, other)));

    ASSERT_TRUE(server.PumpUntil([&] { return server.Count(0x2200) == 1; }));
    ASSERT_EQ(server.admissions.size(), 1u);
    EXPECT_EQ(server.admissions[0].GetFlags(), ACMSignature::kFlagNumbered);
    EXPECT_EQ(server.admissions[0].GetNumber(), 0x01020304);
    const Received& r = server.received.back();
    // The body arrives still in the peer's order, with the flag set. Had the link already
    // converted it, Save would swap a second time and the selector would be wrong.
    EXPECT_EQ(r.swap, 1);
    ACMSetupNumber d;
    n = static_cast<uint32_t>(r.body.size());
    ASSERT_EQ(d.Save(reinterpret_cast<const char*>(r.body.data()), n, r.swap), 1);
    EXPECT_EQ(d.GetSelector(), 0x0A0B0C0D);
    EXPECT_EQ(d.GetVersion(), 1);

    // The admission answer comes in the server's own order with the number it gave.
    std::vector<uint8_t> answer = peer.Read(kCommFrameHeader + 172);
    ASSERT_EQ(answer.size(), kCommFrameHeader + 172);
    ACommFrameHeader h;
    ASSERT_TRUE(vxCommDecodeHeader(answer.data(), h, nullptr));
    EXPECT_EQ(h.id, kCommAdmission);
    // Byte 2 of the header is the byte order mark.
    EXPECT_EQ(answer[2], static_cast<uint8_t>(vxCommHostOrder()));
    int16_t number;
    // Copied with memcpy, as the offset need not be aligned for a 16-bit read. No swap is needed
    // because the answer is in host order.
    std::memcpy(&number, answer.data() + kCommFrameHeader + 17, 2);
    EXPECT_EQ(number, 1);
}

TEST_F(Link, MalformedTrafficDropsTheConnectionNotTheServer)
{
    ASSERT_EQ(
        server.Init(ACMSignature(), "P", "P", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly), 1);
    const int port = server.GetTcpPort();
    std::vector<std::string> notices;
    ACommLogSink old =
        vxCommSetLogSink([&](const std::string& t, const std::string&) { notices.push_back(t); });

    // Data before the signature: dropped, nothing reported.
    {
        RawPeer p(port);
        ASSERT_TRUE(p.Send(Frame(0x2200, std::vector<uint8_t>(12, 0))));
        // Nothing pumps the server here, so the connection is closed without any help from the
        // owner thread.
        EXPECT_TRUE(p.Read(1).empty()); // closed by the server
    }
    // An oversize frame after admission: dropped before its body, departure reported.
    {
        RawPeer p(port);
        ASSERT_TRUE(p.Send(Frame(kCommHello, SigBody(Sig("big")))));
        std::vector<uint8_t> h(kCommFrameHeader);
        vxCommEncodeHeader(h.data(), 0x3300, kCommMaxBody + 1);
        // The header goes out alone, so the connection must be dropped on the announced length.
        ASSERT_TRUE(p.Send(h));
        ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 1; }));
    }
    // A bad magic after admission.
    {
        RawPeer p(port);
        ASSERT_TRUE(p.Send(Frame(kCommHello, SigBody(Sig("magic")))));
        // A whole header's worth of bytes is sent, so the decoder has enough to judge the magic.
        ASSERT_TRUE(p.Send(std::vector<uint8_t>(kCommFrameHeader, 'Z')));
        // The blocks share one server and its counts add up: this is the second departure.
        ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 2; }));
    }
    // Reserved identifiers from a peer are ignored; the connection stays and later frames arrive.
    {
        RawPeer p(port);
        ASSERT_TRUE(p.Send(Frame(kCommHello, SigBody(Sig("reserved")))));
        ASSERT_TRUE(p.Send(Frame(kCommDeparted, {})));
        ASSERT_TRUE(p.Send(Frame(kCommConnected, {})));
        ASSERT_TRUE(p.Send(Frame(0x2200, std::vector<uint8_t>(12, 0))));
        // TCP keeps the order, so the arrival of this frame proves that the two reserved ones
        // before it were read and passed over. The 0x2200 frame of the first block was never
        // recorded, hence a count of 1.
        ASSERT_TRUE(server.PumpUntil([&] { return server.Count(0x2200) == 1; }));
        EXPECT_EQ(server.Count(kCommDeparted), 2u);
        // The three connections are "big", "magic" and "reserved"; the frame imitating a
        // connection report adds none.
        EXPECT_EQ(server.Count(kCommConnected), 3u);
        // Dropped mid-frame: the partial frame never arrives.
        std::vector<uint8_t> part = Frame(0x2200, std::vector<uint8_t>(12, 0));
        // The header announces 12 bytes, but only 5 follow.
        part.resize(kCommFrameHeader + 5);
        ASSERT_TRUE(p.Send(part));
        p.Close();
        // Once the departure is recorded nothing more can come from this peer, so the count
        // checked next is final.
        ASSERT_TRUE(server.PumpUntil([&] { return server.Count(kCommDeparted) == 3; }));
        EXPECT_EQ(server.Count(0x2200), 1u);
    }
    // A signature of the wrong length is refused.
    {
        RawPeer p(port);
        ASSERT_TRUE(p.Send(Frame(kCommHello, std::vector<uint8_t>(100, 0))));
        // Reading runs on another thread because the answer depends on this one pumping. It asks
        // for one byte more than a header, so it also waits for the close, and a result of exactly
        // one header shows that no body followed.
        auto reading = std::async(std::launch::async, [&] { return p.Read(kCommFrameHeader + 1); });
        while (reading.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            server.PumpMessages(10);
        std::vector<uint8_t> answer = reading.get();
        ASSERT_EQ(answer.size(), kCommFrameHeader);
        ACommFrameHeader h;
        ASSERT_TRUE(vxCommDecodeHeader(answer.data(), h, nullptr));
        EXPECT_EQ(h.id, kCommAdmission);
        // A refusal is an admission frame with an empty body, where an accepted peer gets a
        // 172-byte signature.
        EXPECT_EQ(h.length, 0u);
    }
    // The sink refers to the local notices, so the old one is put back before that vector goes
    // away.
    vxCommSetLogSink(old);
    EXPECT_EQ(server.CountClient(), 0);
    EXPECT_FALSE(notices.empty());
}

TEST_F(Link, WakeHandlerIsCalledWhenWorkIsQueued)
{
    // The server outlives this body: the client's leave, seen by the I/O thread after the body
    // returned, wakes the owner again, so the count must not live on this stack.
    auto wakes = std::make_shared<std::atomic<int>>(0);
    // Installed before Init, so that no wake can be missed. The handler runs on the I/O thread,
    // which is why the count is atomic.
    server.SetWakeHandler([wakes] { ++*wakes; });
    ASSERT_EQ(
        server.Init(ACMSignature(), "P", "P", ACommServer::kFreePort, 1, ACommServer::kTransportTcpOnly), 1);
    ABasicClient c(Sig("w"));
    ASSERT_EQ(ConnectWhilePumping(server, [&] { return c.ConnectTcp("127.0.0.1", server.GetTcpPort()); }), 1);
    // The I/O thread calls the handler just after it queues the work, so the owner may have run
    // that work (and the client be connected) a moment before the call: wait for it, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wakes->load() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Only a lower bound is checked, as the number of wakes for one connection is not fixed here.
    EXPECT_GE(wakes->load(), 1);
    EXPECT_EQ(server.PumpMessages(0) >= 0, true);
}

} // namespace
