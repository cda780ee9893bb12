// The server's memory over all its clients: 50 clients each holding an unfinished 4 MiB frame and
// 10 clients asking for 100 MiB of profile data each without reading it keep the process within
// the link's bound (64 MiB for unfinished frames and unread answers, 32 MiB of frames waiting for
// the owner), the heaviest are dropped with a log line, and the memory goes back when they leave.

#include "ServerTestKit.h"

#include "comm/ACommFrame.h"
#include "comm/ACommLog.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/records/ACMICCData.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VX_RSS_IS_THE_SANITIZERS 1 // their shadow memory and quarantine make RSS no measure
#endif

namespace
{

using namespace servertest;

constexpr size_t kMiB = 1u << 20;

size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

std::vector<uint8_t> frame(uint32_t id, const std::vector<uint8_t>& body, uint32_t length)
{
    std::vector<uint8_t> f(kCommFrameHeader + body.size());
    vxCommEncodeHeader(f.data(), id, length);
    std::copy(body.begin(), body.end(), f.begin() + kCommFrameHeader);
    return f;
}

std::vector<uint8_t> bodyOf(AMsg& msg)
{
    std::vector<uint8_t> b(msg.Size());
    uint32_t n = static_cast<uint32_t>(b.size());
    msg.Get(reinterpret_cast<char*>(b.data()), n);
    b.resize(n);
    return b;
}

// A client speaking raw frames over loopback TCP; it never reads unless asked.
class RawClient
{
  public:
    RawClient(int port, const std::string& name)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ACMSignature sig = clientSig(name.c_str());
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               send(frame(kCommHello, bodyOf(sig), ACMSignature::kSize));
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool ok() const { return m_ok; }
    bool send(const std::vector<uint8_t>& bytes, size_t n = SIZE_MAX)
    {
        n = std::min(n, bytes.size());
        for (size_t done = 0; done < n;) {
            const ssize_t r = ::send(m_fd, bytes.data() + done, n - done, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }

  private:
    int m_fd = -1;
    bool m_ok = false;
};

class ServerMemoryTest : public ServerFixture
{
  protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        ASSERT_NE(server(), nullptr);
        addSetup("Printer", 2, "FILE:", true, 0);
        const jobtest::fs::path profiles = m_root.path() / "profiles";
        jobtest::fs::create_directories(profiles);
        write(profiles / "big.icc", std::string(kMiB, 'p'));
        static_cast<APrinterSetup*>(gCoreSetupDB->GetSetup("Printer"))->GetPrinterRec().printerText4 =
            win(profiles);
        m_previous = vxCommSetLogSink([this](const std::string& line, const std::string&) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        });
    }
    void TearDown() override
    {
        vxCommSetLogSink(m_previous);
        ServerFixture::TearDown();
    }
    size_t logged(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        size_t n = 0;
        for (const std::string& l : m_log)
            n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    // Pumps the server for `ms`, or until `done`, keeping the highest RSS and held count seen.
    void pumpFor(int ms, const std::function<bool()>& done = nullptr)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until && !(done && done())) {
            server()->PumpMessages(5);
            m_peakRss = std::max(m_peakRss, residentBytes());
            m_peakHeld = std::max(m_peakHeld, server()->GetHeldBytes());
        }
    }

    ACommLogSink m_previous;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    size_t m_peakRss = 0;
    size_t m_peakHeld = 0;
};

TEST_F(ServerMemoryTest, FiftyHoldersAndTenNonReadersStayWithinTheBoundAndGiveItBack)
{
    const ACommServer::Limits limits = server()->GetLimits();
    ASSERT_EQ(limits.memory, 64 * kMiB);
    pumpFor(200);
    ::malloc_trim(0);
    const size_t baseline = residentBytes();
    const int port = server()->GetTcpPort();

    // 50 clients each send a 4 MiB frame but its last byte.
    constexpr int kHolders = 50;
    std::vector<uint8_t> big = frame(0x3300, std::vector<uint8_t>(kCommMaxBody, 0x5A), kCommMaxBody);
    std::vector<std::unique_ptr<RawClient>> holders;
    std::vector<std::thread> senders;
    std::atomic<int> sendersDone{0};
    for (int i = 0; i < kHolders; ++i) {
        holders.push_back(std::make_unique<RawClient>(port, "holder-" + std::to_string(i)));
        ASSERT_TRUE(holders.back()->ok());
        RawClient* c = holders.back().get();
        senders.emplace_back([c, &big, &sendersDone] {
            c->send(big, big.size() - 1); // fails once the server dropped it
            ++sendersDone;
        });
    }
    pumpFor(60000, [&] { return sendersDone.load() == kHolders; });
    for (auto& t : senders)
        t.join();
    // The server reads what the kernel took and drops the heaviest until 16 holders are left.
    pumpFor(30000, [&] { return server()->GetConnectionCount() <= 16; });
    EXPECT_LE(server()->GetHeldBytes(), limits.memory);
    const size_t droppedHolders = logged("the most of all clients");
    EXPECT_GE(droppedHolders, static_cast<size_t>(kHolders - 16))
        << "4 MiB each, 64 MiB for all; held " << server()->GetHeldBytes() << ", connections "
        << server()->GetConnectionCount();

    // 10 clients each ask for the 1 MiB profile 100 times and read nothing.
    constexpr int kReaders = 10;
    ACMICCData ask;
    ask.SetSetupName("Printer");
    ask.SetFileName("big.icc");
    const std::vector<uint8_t> request = frame(kMsgIccData, bodyOf(ask), ask.Size());
    std::vector<uint8_t> requests;
    for (int i = 0; i < 100; ++i)
        requests.insert(requests.end(), request.begin(), request.end());
    std::vector<std::unique_ptr<RawClient>> deaf;
    for (int i = 0; i < kReaders; ++i) {
        deaf.push_back(std::make_unique<RawClient>(port, "deaf-" + std::to_string(i)));
        ASSERT_TRUE(deaf.back()->ok());
        deaf.back()->send(requests);
    }
    // Each goes once its unread answers make it the heaviest (or, sending past the bound by more
    // than an answer, at once).
    pumpFor(60000, [&] { return logged("dropping client \"deaf-") >= static_cast<size_t>(kReaders); });
    EXPECT_EQ(logged("dropping client \"deaf-"), static_cast<size_t>(kReaders));
    EXPECT_LE(m_peakHeld, limits.memory + kCommFrameHeader + kCommMaxBody + 2 * kMiB);

    holders.clear();
    deaf.clear();
    std::vector<uint8_t>().swap(big); // the test's own buffers do not count
    std::vector<uint8_t>().swap(requests);
    pumpFor(10000, [&] {
        return server()->GetConnectionCount() == 0 && server()->CountClient() == 0 &&
               server()->GetHeldBytes() == 0;
    });
    EXPECT_EQ(server()->GetConnectionCount(), 0);
    EXPECT_EQ(server()->GetHeldBytes(), 0u);
    pumpFor(300);
    const size_t after = residentBytes();
    std::printf("resident memory: %zu MiB before the clients, at most %zu MiB with them, %zu MiB after; "
                "held for clients at most %zu KiB\n",
                baseline / kMiB, m_peakRss / kMiB, after / kMiB, m_peakHeld / 1024);
#ifndef VX_RSS_IS_THE_SANITIZERS
    // The bound: 64 MiB of frames and answers, 32 MiB of frames waiting for the owner, and the
    // allocator's and the test's own slack.
    EXPECT_LE(m_peakRss, baseline + 160 * kMiB)
        << "baseline " << baseline / kMiB << " MiB, peak " << m_peakRss / kMiB << " MiB";
    EXPECT_LE(after, baseline + 32 * kMiB)
        << "baseline " << baseline / kMiB << " MiB, after " << after / kMiB << " MiB";
#else
    (void)after;
    (void)baseline;
#endif
}

} // namespace
