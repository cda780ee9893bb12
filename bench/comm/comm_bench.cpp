// Codec: bytes per second of Get and Save for each message family, and of memcpy of the same
// bytes; the decode of the other byte order is also timed per message in pairs with memcpy (the
// ratio of their speeds is the figure of merit).
// Link: messages per second of a batch echoed by a server through the library, and by a bare
// blocking socket echo of the very same frames.
#include "comm/ABasicClient.h"
#include "comm/ACommFrame.h"
#include "comm/ACommServer.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMJobSettingInfo.h"
#include "quellix/records/ACMPrinterRec.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSendLocalJob.h"
#include "quellix/records/ACMSetupList.h"
#include "quellix/records/ACMSetupNumber.h"

#include "support/BenchRatios.h"
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------------------------
// Codec

std::unique_ptr<AMsg> Sample(int which)
{
    switch (which) {
    case 0:
        return std::make_unique<ACMSetupNumber>();
    case 1:
        return std::make_unique<ACMJobInfo>();
    case 2: {
        auto m = std::make_unique<ACMSendFileDataInfo>();
        std::vector<uint8_t> d(16384, 7);
        m->SetData(d.data(), 16384);
        return m;
    }
    case 3: {
        auto m = std::make_unique<ACMSetupList>();
        for (int i = 0; i < 100; ++i)
            m->AddEntry("Setup@Port", i);
        return m;
    }
    case 4: {
        auto m = std::make_unique<ACMPrinterRec>();
        for (int i = 0; i < 200; ++i)
            m->AddSpotName("Spot");
        for (int i = 0; i < 20; ++i)
            m->AddResolution("720x720");
        for (int i = 0; i < 8; ++i)
            m->AddColorRecord(nullptr);
        return m;
    }
    case 5: {
        auto m = std::make_unique<ACMJobSettingInfo>();
        for (int p = 0; p < 8; ++p) {
            m->CommInfo()->AddPage();
            for (int t = 0; t < 4; ++t)
                m->CommInfo()->AddTile();
        }
        return m;
    }
    default: {
        auto m = std::make_unique<ACMSendLocalJob>();
        return m;
    }
    }
}

const char* kSampleNames[] = {"SetupNumber", "JobInfo",        "SendFileDataInfo", "SetupList100",
                              "PrinterRec",  "JobSettingInfo", "SendLocalJob"};

void BM_Encode(benchmark::State& state)
{
    auto m = Sample(static_cast<int>(state.range(0)));
    std::vector<char> buf(m->Size());
    for (auto _ : state) {
        uint32_t n = static_cast<uint32_t>(buf.size());
        benchmark::DoNotOptimize(m->Get(buf.data(), n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
    state.SetLabel(kSampleNames[state.range(0)]);
}

void BM_Decode(benchmark::State& state)
{
    auto m = Sample(static_cast<int>(state.range(0)));
    std::vector<char> buf(m->Size());
    uint32_t n = static_cast<uint32_t>(buf.size());
    m->Get(buf.data(), n);
    auto target = Sample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint32_t len = n;
        benchmark::DoNotOptimize(target->Save(buf.data(), len, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetLabel(kSampleNames[state.range(0)]);
}

// Decoding a body of the other byte order (fixed messages: every field of the swap list reversed).
void BM_DecodeSwapped(benchmark::State& state)
{
    auto m = Sample(static_cast<int>(state.range(0)));
    std::vector<char> buf(m->Size());
    uint32_t n = static_cast<uint32_t>(buf.size());
    m->Get(buf.data(), n);
    auto target = Sample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint32_t len = n;
        benchmark::DoNotOptimize(target->Save(buf.data(), len, 1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetLabel(kSampleNames[state.range(0)]);
}

void BM_Memcpy(benchmark::State& state)
{
    auto m = Sample(static_cast<int>(state.range(0)));
    const size_t n = m->Size();
    std::vector<char> src(n, 1), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    state.SetLabel(kSampleNames[state.range(0)]);
}

// A buffer of bytes that starts on a 64-byte line, at a quarter of a 4 KiB page of its own
// (`quarter` 0 to 3). The paired runs keep the message's bytes and every copy of them in such
// buffers, each at another quarter: the C library copies a block of a few KiB about a quarter
// faster between addresses at the same offset in their lines, and a copy slows down to half its
// speed when its source and destination sit at the same offset in their pages, so with buffers
// wherever the heap put them a side's time depended on what had been allocated before (the same
// memcpy of a list of 100 setups took 5.3 or 3.8 us in two builds, that of a job's 796 bytes 0.5
// or 1.1 us). Line starts give the reference its best case.
class LineBuffer
{
  public:
    LineBuffer(size_t n, int quarter) : LineBuffer(n, static_cast<size_t>(quarter & 3) * (kPage / 4), 0) {}
    // A buffer `distance` bytes after `other` in the pages (its line start, taken modulo a page).
    static LineBuffer After(size_t n, const void* other, size_t distance)
    {
        return LineBuffer(n, (reinterpret_cast<uintptr_t>(other) + distance) % kPage / 64 * 64, 0);
    }
    // A buffer that `other` lies `distance` bytes after in the pages.
    static LineBuffer Before(size_t n, const void* other, size_t distance)
    {
        return LineBuffer(
            n, (reinterpret_cast<uintptr_t>(other) + kPage - distance % kPage) % kPage / 64 * 64, 0);
    }
    static constexpr size_t kHalfPage = 2048;
    char* data() { return m_data; }
    const char* data() const { return m_data; }
    bool operator==(const LineBuffer& other) const
    {
        return m_size == other.m_size && std::memcmp(data(), other.data(), m_size) == 0;
    }

  private:
    static constexpr size_t kPage = 4096;
    static constexpr std::align_val_t kPageAlign{kPage};
    LineBuffer(size_t n, size_t offset, int)
        : m_size(n), m_block(static_cast<char*>(::operator new(n + kPage, kPageAlign))),
          m_data(m_block.get() + offset)
    {
        std::memset(m_data, 0, n);
    }
    struct Free {
        void operator()(char* p) const { ::operator delete(p, kPageAlign); }
    };
    size_t m_size;
    std::unique_ptr<char, Free> m_block;
    char* m_data;
};

// Messages per batch of about 64 KiB, so that the clock's own cost does not count.
int BatchOf(uint32_t n)
{
    return static_cast<int>(std::max<uint32_t>(64, 65536 / std::max<uint32_t>(n, 1)));
}

// Per-message time of encoding (`decode` false) or decoding a body of our byte order against
// memcpy of the same bytes, in alternated batches like BM_DecodeSwappedPaired below: the machine's
// other work then weighs on both sides alike. The reference copies the message's encoded bytes,
// which the decode reads, from their very buffer. Both sides' outputs are checked after the runs.
void CodecPaired(benchmark::State& state, bool decode)
{
    const int which = static_cast<int>(state.range(0));
    auto m = Sample(which);
    const uint32_t n = m->Size();
    auto target = Sample(which);
    // Ours copies between the message object, wherever the heap put it, and a buffer: the
    // encode from the object into `out`, the decode from `wire` into the object. The reference
    // copies `wire` into `dst`, half a page after it. Ours's buffer is placed as the reference's
    // are, half a page from the object, so that both sides copy between addresses the same
    // distance apart in their pages: a copy whose stores end just before the page offset its
    // next loads start at runs at half speed, and with the object's place left to the heap a
    // build's heap alone moved the decode of a job between 0.31 and 0.75 of memcpy's speed.
    LineBuffer wire = decode ? LineBuffer::Before(n, target.get(), LineBuffer::kHalfPage) : LineBuffer(n, 0);
    LineBuffer dst = LineBuffer::After(n, wire.data(), LineBuffer::kHalfPage);
    LineBuffer out = LineBuffer::After(n, m.get(), LineBuffer::kHalfPage);
    uint32_t written = n;
    m->Get(wire.data(), written);
    const int batch = BatchOf(n);
    auto ours = [&] {
        for (int i = 0; i < batch; ++i) {
            uint32_t len = n;
            benchmark::DoNotOptimize(decode ? target->Save(wire.data(), len, 0) : m->Get(out.data(), len));
            benchmark::ClobberMemory();
        }
    };
    auto reference = [&] {
        for (int i = 0; i < batch; ++i) {
            std::memcpy(dst.data(), wire.data(), n);
            benchmark::ClobberMemory();
        }
    };
    vxbench::PairedRuns runs;
    runs.WarmUp(ours, reference);
    for (auto _ : state)
        runs.Pair(ours, reference);
    // Ours: the encode wrote the message's bytes; the decoded message encodes to the bytes it read.
    uint32_t len = n;
    if (decode && !(target->Get(out.data(), len) && len == n))
        state.SkipWithError("the decoded message does not encode");
    if (!(out == wire) || !(dst == wire)) {
        state.SkipWithError("an output differs from its input");
        return;
    }
    runs.Report(state, std::string(decode ? "decode" : "encode") + " / memcpy speed, " + kSampleNames[which],
                0.5, vxbench::Goal::atLeast);
    state.counters[decode ? "decode_ns_per_msg" : "encode_ns_per_msg"] = runs.MedianOurs() / batch * 1e9;
    state.counters["memcpy_ns_per_msg"] = runs.MedianReference() / batch * 1e9;
    state.SetLabel(kSampleNames[which]);
}

void BM_EncodePaired(benchmark::State& state)
{
    CodecPaired(state, false);
}

void BM_DecodePaired(benchmark::State& state)
{
    CodecPaired(state, true);
}

// Per-message time of decoding a body of the other byte order against memcpy of the same bytes
// (from the same buffer): batches of each timed in alternation, the ratio (memcpy's time over
// ours: our speed relative to memcpy's) the median of the pairs, so that the rest of the machine
// cannot tip it.
void BM_DecodeSwappedPaired(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    auto m = Sample(which);
    const uint32_t n = m->Size();
    auto target = Sample(which);
    // The bytes half a page before the object they decode into, as the reference's copy is half a
    // page after them (see CodecPaired).
    LineBuffer buf = LineBuffer::Before(n, target.get(), LineBuffer::kHalfPage);
    LineBuffer dst = LineBuffer::After(n, buf.data(), LineBuffer::kHalfPage);
    uint32_t written = n;
    m->Get(buf.data(), written);
    const int batch = BatchOf(n);
    auto ours = [&] {
        for (int i = 0; i < batch; ++i) {
            uint32_t len = n;
            benchmark::DoNotOptimize(target->Save(buf.data(), len, 1));
            benchmark::ClobberMemory();
        }
    };
    auto reference = [&] {
        for (int i = 0; i < batch; ++i) {
            std::memcpy(dst.data(), buf.data(), n);
            benchmark::ClobberMemory();
        }
    };
    vxbench::PairedRuns runs;
    runs.WarmUp(ours, reference);
    for (auto _ : state)
        runs.Pair(ours, reference);
    if (!(dst == buf)) {
        state.SkipWithError("the reference's copy differs from its input");
        return;
    }
    runs.Report(state, std::string("decode swapped / memcpy speed, ") + kSampleNames[which], 0.5,
                vxbench::Goal::atLeast);
    state.counters["decode_ns_per_msg"] = runs.MedianOurs() / batch * 1e9;
    state.counters["memcpy_ns_per_msg"] = runs.MedianReference() / batch * 1e9;
    state.SetLabel(kSampleNames[which]);
}

BENCHMARK(BM_Encode)->DenseRange(0, 6);
BENCHMARK(BM_Memcpy)->DenseRange(0, 6);
BENCHMARK(BM_Decode)->DenseRange(0, 6);
BENCHMARK(BM_DecodeSwapped)->DenseRange(0, 2);
BENCHMARK(BM_EncodePaired)->DenseRange(0, 6)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePaired)->DenseRange(0, 6)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSwappedPaired)->DenseRange(0, 2)->Iterations(400)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Link

constexpr int kBatch = 2000;

// A body carried as it came.
class RawMsg : public AMsg
{
  public:
    RawMsg(const char* b, uint32_t n) : AMsg(n), data_(b) {}
    int Get(char* buffer, uint32_t& length) override
    {
        if (length < size)
            return 0;
        std::memcpy(buffer, data_, size);
        length = size;
        return 1;
    }

  private:
    const char* data_;
};

class EchoServer : public ACommServer
{
  public:
    EchoServer() : ACommServer(ACMSignature()) {}
    ~EchoServer() override { Disconnect(); }
    int Dispatch(uint32_t id, const char* buffer, uint32_t length, int, AClientSocket* sock, HCONV conv,
                 HDDEDATA* result) override
    {
        if (id < 256)
            return 1;
        RawMsg echo(buffer, length);
        return SendMsg(id, &echo, sock, conv, result);
    }
};

class CountingClient : public ABasicClient
{
  public:
    int RcvMsgHandler(uint32_t id, const char*, uint32_t, int) override
    {
        if (id >= 256)
            ++received;
        return 1;
    }
    int received = 0;
};

std::unique_ptr<AMsg> LinkSample(int64_t which)
{
    return which == 0 ? std::unique_ptr<AMsg>(std::make_unique<ACMSetupNumber>())
                      : std::unique_ptr<AMsg>(std::make_unique<ACMJobInfo>());
}

void BM_LinkEcho(benchmark::State& state)
{
    EchoServer server;
    std::atomic<bool> stop{false};
    std::thread owner;
    // The owner thread is the one that initialises the server and pumps it.
    std::atomic<int> port{0};
    owner = std::thread([&] {
        server.Init(ACMSignature(), "BENCH", "BENCH", ACommServer::kFreePort, 1,
                    ACommServer::kTransportTcpOnly);
        port = server.GetTcpPort();
        while (!stop.load())
            server.PumpMessages(5);
    });
    while (port.load() == 0)
        std::this_thread::yield();
    CountingClient client;
    if (!client.ConnectTcp("127.0.0.1", port.load())) {
        state.SkipWithError("connect failed");
        stop = true;
        owner.join();
        return;
    }
    auto msg = LinkSample(state.range(0));
    for (auto _ : state) {
        client.received = 0;
        std::thread sender([&] {
            for (int i = 0; i < kBatch; ++i)
                client.SendMsg(0x2200, msg.get());
        });
        while (client.received < kBatch)
            client.PumpMessages(100);
        sender.join();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
    client.Close();
    stop = true;
    owner.join();
}

// The same frames through a bare blocking echo: one thread reads a frame and writes it back.
bool ReadAll(int fd, uint8_t* p, size_t n)
{
    while (n) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool ReadFrame(int fd, std::vector<uint8_t>& frame)
{
    frame.resize(kCommFrameHeader);
    if (!ReadAll(fd, frame.data(), kCommFrameHeader))
        return false;
    ACommFrameHeader h;
    if (!vxCommDecodeHeader(frame.data(), h, nullptr))
        return false;
    frame.resize(kCommFrameHeader + h.length);
    return ReadAll(fd, frame.data() + kCommFrameHeader, h.length);
}

void BM_BareEcho(benchmark::State& state)
{
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lfd, 4);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread echo([lfd] {
        int fd = ::accept(lfd, nullptr, nullptr);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> frame;
        while (ReadFrame(fd, frame) && WriteAll(fd, frame.data(), frame.size())) {
        }
        ::close(fd);
    });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    auto msg = LinkSample(state.range(0));
    std::vector<uint8_t> frame(kCommFrameHeader + msg->Size());
    uint32_t n = msg->Size();
    msg->Get(reinterpret_cast<char*>(frame.data() + kCommFrameHeader), n);
    vxCommEncodeHeader(frame.data(), 0x2200, n);
    for (auto _ : state) {
        std::thread sender([&] {
            for (int i = 0; i < kBatch; ++i)
                WriteAll(fd, frame.data(), frame.size());
        });
        std::vector<uint8_t> back;
        for (int i = 0; i < kBatch; ++i)
            ReadFrame(fd, back);
        sender.join();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    echo.join();
    ::close(lfd);
}

BENCHMARK(BM_LinkEcho)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEcho)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The library's echo: a server pumped by its owner thread and a client that sends a batch from a
// thread of its own and counts the answers.
class LinkEcho
{
  public:
    explicit LinkEcho(AMsg* msg) : m_msg(msg)
    {
        m_owner = std::thread([this] {
            m_server.Init(ACMSignature(), "BENCH", "BENCH", ACommServer::kFreePort, 1,
                          ACommServer::kTransportTcpOnly);
            m_port = m_server.GetTcpPort();
            while (!m_stop.load())
                m_server.PumpMessages(5);
        });
        while (m_port.load() == 0)
            std::this_thread::yield();
        m_connected = m_client.ConnectTcp("127.0.0.1", m_port.load()) != 0;
    }
    ~LinkEcho()
    {
        m_client.Close();
        m_stop = true;
        m_owner.join();
    }
    LinkEcho(const LinkEcho&) = delete;
    LinkEcho& operator=(const LinkEcho&) = delete;

    bool Connected() const { return m_connected; }
    // One batch sent and every answer counted; false when one is missing.
    bool Batch()
    {
        m_client.received = 0;
        std::thread sender([this] {
            for (int i = 0; i < kBatch; ++i)
                m_client.SendMsg(0x2200, m_msg);
        });
        // Every wait is bounded: a batch that does not come back within 10 s is a failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_client.received < kBatch && std::chrono::steady_clock::now() < deadline)
            m_client.PumpMessages(100);
        sender.join();
        return m_client.received == kBatch;
    }

  private:
    AMsg* m_msg;
    EchoServer m_server;
    CountingClient m_client;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_port{0};
    std::thread m_owner;
    bool m_connected = false;
};

// The bare echo of the same frames: one thread reads a frame and writes it back.
class BareEcho
{
  public:
    explicit BareEcho(AMsg* msg)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_echo = std::thread([this] {
            int fd = ::accept(m_listen, nullptr, nullptr);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<uint8_t> frame;
            while (ReadFrame(fd, frame) && WriteAll(fd, frame.data(), frame.size())) {
            }
            ::close(fd);
        });
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_frame.resize(kCommFrameHeader + msg->Size());
        uint32_t n = msg->Size();
        msg->Get(reinterpret_cast<char*>(m_frame.data() + kCommFrameHeader), n);
        vxCommEncodeHeader(m_frame.data(), 0x2200, n);
    }
    ~BareEcho()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_echo.join();
        ::close(m_listen);
    }
    BareEcho(const BareEcho&) = delete;
    BareEcho& operator=(const BareEcho&) = delete;

    // One batch sent and every frame read back; false when one is missing or differs.
    bool Batch()
    {
        std::thread sender([this] {
            for (int i = 0; i < kBatch; ++i)
                WriteAll(m_fd, m_frame.data(), m_frame.size());
        });
        bool same = true;
        for (int i = 0; i < kBatch; ++i)
            same = ReadFrame(m_fd, m_back) && m_back == m_frame && same;
        sender.join();
        return same;
    }

  private:
    int m_listen = -1;
    int m_fd = -1;
    std::thread m_echo;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_back;
};

// Batches through the library and through the bare echo, alternated in pairs after an uncounted
// pair: the figure of merit of the link (the runs above show each alone).
void BM_EchoPaired(benchmark::State& state)
{
    auto msg = LinkSample(state.range(0));
    LinkEcho link(msg.get());
    BareEcho bare(msg.get());
    if (!link.Connected()) {
        state.SkipWithError("connect failed");
        return;
    }
    bool ok = true;
    auto ours = [&] { ok = link.Batch() && ok; };
    auto reference = [&] { ok = bare.Batch() && ok; };
    vxbench::PairedRuns runs;
    runs.WarmUp(ours, reference);
    for (auto _ : state)
        runs.Pair(ours, reference);
    if (!ok) {
        state.SkipWithError("an echo lost or changed a frame");
        return;
    }
    runs.Report(state, std::string("loopback echo / bare echo speed, ") + kSampleNames[state.range(0)], 0.8,
                vxbench::Goal::atLeast);
}
BENCHMARK(BM_EchoPaired)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Goals: encode and decode at least half as fast as copying the same bytes, a batch over
    // loopback at least 0.8 of the bare echo's speed. Encode and decode (of either byte order) are
    // measured in pairs with memcpy by BM_EncodePaired, BM_DecodePaired and
    // BM_DecodeSwappedPaired, the echo in pairs by BM_EchoPaired, which record their figures
    // themselves; BM_Encode, BM_Decode, BM_Memcpy, BM_LinkEcho and BM_BareEcho show each alone.
    std::vector<vxbench::Ratio> ratios;
    return vxbench::runAndReport(argc, argv, ratios);
}
