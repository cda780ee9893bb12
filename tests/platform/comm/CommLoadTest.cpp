// Many clients at once on loopback, with others connecting and dropping mid-frame.
#include "CommTestUtil.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSetupChange.h"
#include "quellix/records/ACMSetupList.h"
#include "quellix/records/ACMSetupNumber.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{

// Each client sends kMessages messages, so a full run is 64 * 1000 = 64000. The droppers make 8 *
// 24 = 192 connection attempts alongside them.
constexpr int kClients = 64;
constexpr int kMessages = 1000;
constexpr int kDroppers = 8;
constexpr int kDrops = 24;

// Each message carries its client and its sequence number, whatever its class.
std::unique_ptr<AMsg> MakeMessage(int client, int seq, uint32_t& id)
{
    // The sequence number alone picks the class, so every client sends the same mix: of each eight
    // messages one is file data, two are setup numbers, three job infos and two (remainders 2 and
    // 6) setup lists.
    switch (seq % 8) {
    case 3: {
        auto m = std::make_unique<ACMSendFileDataInfo>();
        m->SetValue1(client);
        m->SetValue2(seq);
        // The length grows with seq, from 1003 bytes at seq 3 to 1995 at seq 995, and each byte is
        // the low byte of seq (259 gives 3). Identify can therefore recognise a body that was cut,
        // shifted or mixed with another.
        std::vector<uint8_t> data(1000 + seq, static_cast<uint8_t>(seq));
        m->SetData(data.data(), static_cast<uint32_t>(data.size()));
        id = 0x3300;
        return m;
    }
    case 0:
    case 4: {
        auto m = std::make_unique<ACMSetupNumber>();
        m->SetSelector(client);
        m->SetAnswer(seq);
        id = 0x2200;
        return m;
    }
    case 1:
    case 5:
    case 7: {
        auto m = std::make_unique<ACMJobInfo>();
        m->SetJobNumber(client);
        m->SetJobId(seq);
        id = 0x1300;
        return m;
    }
    default: {
        auto m = std::make_unique<ACMSetupList>();
        m->SetTypeMask(client);
        // The entry count also depends on seq: seq 6 gives one filler entry plus "Last", two in
        // all, which Identify compares with 6 % 5 + 1.
        for (int i = 0; i < seq % 5; ++i)
            m->AddEntry("Setup@Port", seq);
        m->AddEntry("Last", seq);
        id = 0x2900;
        return m;
    }
    }
}

// Decodes a received message into its client and sequence number; false when it does not decode.
bool Identify(const Received& r, int& client, int& seq)
{
    const char* b = reinterpret_cast<const char*>(r.body.data());
    uint32_t n = static_cast<uint32_t>(r.body.size());
    switch (r.id) {
    case 0x3300: {
        ACMSendFileDataInfo m;
        // Save fills the record from the received bytes and returns zero when it cannot; the
        // getters are read only after it succeeds.
        if (!m.Save(b, n, r.swap))
            return false;
        client = m.GetValue1();
        seq = m.GetValue2();
        if (m.GetDataLength() != static_cast<uint32_t>(1000 + seq))
            return false;
        for (uint32_t i = 0; i < m.GetDataLength(); ++i)
            if (m.Data()[i] != static_cast<uint8_t>(seq))
                return false;
        return true;
    }
    case 0x2200: {
        ACMSetupNumber m;
        if (!m.Save(b, n, r.swap))
            return false;
        client = m.GetSelector();
        seq = m.GetAnswer();
        return true;
    }
    case 0x1300: {
        ACMJobInfo m;
        if (!m.Save(b, n, r.swap))
            return false;
        client = m.GetJobNumber();
        seq = m.GetJobId();
        return true;
    }
    case 0x2900: {
        ACMSetupList m;
        // An empty list is refused first, because the last entry, at index count - 1, holds the
        // sequence number.
        if (!m.Save(b, n, r.swap) || m.GetCount() < 1)
            return false;
        client = m.GetTypeMask();
        seq = m.GetEntryStatus(m.GetCount() - 1);
        return m.GetCount() == seq % 5 + 1;
    }
    }
    // An id that MakeMessage does not produce counts as undecodable.
    return false;
}

} // namespace

TEST(LinkLoad, ManyClientsInOrderWhileOthersDropMidFrame)
{
    SocketFolder folder;
    RecordingServer server;
    ASSERT_EQ(server.Init(ACMSignature(), "LOAD", "LOAD", ACommServer::kFreePort, 1,
                          ACommServer::kTransportTcpOnly),
              1);
    const int port = server.GetTcpPort();

    // Neither seen nor dropperMessages is locked, so onMessage and allIn have to run on one
    // thread. The counters that the client and dropper threads change are atomic.
    std::vector<std::vector<int>> seen(kClients);
    std::atomic<int> bad{0};
    int dropperMessages = 0;
    server.onMessage = [&](const Received& r, HDDEDATA*) {
        if (r.id == kCommConnected || r.id == kCommDeparted)
            return;
        if (r.id == 0x2800) {
            ++dropperMessages;
            return;
        }
        int client = -1, seq = -1;
        // The range test comes before client is used as an index into seen. Comparing the peer
        // name with the number in the body catches a message credited to the wrong connection.
        if (!Identify(r, client, seq) || client < 0 || client >= kClients ||
            r.peer != "client-" + std::to_string(client)) {
            ++bad;
            return;
        }
        seen[static_cast<size_t>(client)].push_back(seq);
    };

    std::mutex latchMutex;
    std::condition_variable latch;
    bool release = false;
    std::atomic<int> sent{0}, connectFailures{0}, droppersDone{0}, dropperFramesSent{0};

    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            ABasicClient client(Sig("client-" + std::to_string(c)));
            if (!client.ConnectTcp("127.0.0.1", port, 60000)) {
                ++connectFailures;
                return;
            }
            for (int s = 0; s < kMessages; ++s) {
                uint32_t id = 0;
                auto m = MakeMessage(c, s, id);
                if (!client.SendMsg(id, m.get()))
                    break;
                ++sent;
            }
            // A client that has sent everything stays connected until release is set, so that all
            // 64 can be counted as open at the same moment.
            std::unique_lock<std::mutex> lock(latchMutex);
            latch.wait(lock, [&] { return release; });
            client.Close();
        });

    std::vector<std::thread> droppers;
    for (int d = 0; d < kDroppers; ++d)
        droppers.emplace_back([&, d] {
            for (int i = 0; i < kDrops; ++i) {
                RawPeer p(port);
                if (!p.Ok())
                    continue;
                std::vector<uint8_t> hello = Frame(kCommHello, SigBody(Sig("dropper")));
                // Over 24 rounds each dropper goes through every case six times. Adding d shifts
                // the start, so dropper 1 begins with case 1 while dropper 0 begins with case 0.
                switch ((d + i) % 4) {
                case 0: // connect and go
                    break;
                case 1: // part of the signature
                    hello.resize(20);
                    p.Send(hello);
                    break;
                case 2: { // admitted, then part of a frame
                    p.Send(hello);
                    std::vector<uint8_t> f = Frame(0x2800, std::vector<uint8_t>(332, 1));
                    // This frame is not added to dropperFramesSent, so if the server delivered it
                    // the two dropper counts would differ.
                    f.resize(kCommFrameHeader + 100);
                    p.Send(f);
                    break;
                }
                default: { // admitted, one whole frame, then part of a header
                    p.Send(hello);
                    // The server's reply is read before going on, since closing a TCP socket with
                    // unread input can reset the connection and lose the whole frame that the test
                    // counts on.
                    if (p.Read(kCommFrameHeader + 172).size() != kCommFrameHeader + 172)
                        break;
                    ACMSetupChange m;
                    std::vector<uint8_t> body(332);
                    uint32_t n = 332;
                    m.Get(reinterpret_cast<char*>(body.data()), n);
                    std::vector<uint8_t> f = Frame(0x2800, body);
                    std::vector<uint8_t> tail = Frame(0x2800, body);
                    tail.resize(7);
                    f.insert(f.end(), tail.begin(), tail.end());
                    if (p.Send(f))
                        ++dropperFramesSent;
                    break;
                }
                }
                p.Close();
            }
            // Raised after the dropper's last frame is counted, so once allIn sees all eight,
            // dropperFramesSent is final.
            ++droppersDone;
        });

    const int expected = kClients * kMessages;
    auto allIn = [&] {
        size_t n = 0;
        for (auto& v : seen)
            n += v.size();
        // Bad messages count as arrived, so a decoding error ends the wait early and shows up in
        // the check on bad. The last condition holds when every admitted dropper has departed and
        // exactly the 64 clients remain.
        return static_cast<int>(n) + bad.load() >= expected && droppersDone.load() == kDroppers &&
               dropperMessages == dropperFramesSent.load() &&
               server.Count(kCommConnected) == server.Count(kCommDeparted) + kClients;
    };
    const bool done = server.PumpUntil(allIn, 240);
    for (auto& t : droppers)
        t.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(connectFailures.load(), 0);
    EXPECT_EQ(sent.load(), expected);
    EXPECT_EQ(bad.load(), 0);
    // Every client's messages arrived once each, in the order sent.
    for (int c = 0; c < kClients; ++c) {
        const auto& v = seen[static_cast<size_t>(c)];
        // The size is asserted first, which keeps the index in the loop below within v.
        ASSERT_EQ(v.size(), static_cast<size_t>(kMessages)) << "client " << c;
        for (int s = 0; s < kMessages; ++s)
            ASSERT_EQ(v[static_cast<size_t>(s)], s) << "client " << c;
    }
    EXPECT_EQ(server.CountClient(), kClients);

    {
        // Changing release under the mutex means a client cannot test it, find it false and then
        // miss the notification before it sleeps.
        std::lock_guard<std::mutex> lock(latchMutex);
        release = true;
    }
    latch.notify_all();
    EXPECT_TRUE(
        server.PumpUntil([&] { return server.Count(kCommDeparted) == server.Count(kCommConnected); }, 60));
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(server.CountClient(), 0);
    // Compared again after the last pumping, in case a partial frame was delivered late.
    EXPECT_EQ(dropperMessages, dropperFramesSent.load());
}
