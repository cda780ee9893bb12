/*
 * Runs the client's side of a framed byte stream: one thread connects and handshakes, a second
 * receives, and the owner runs what arrived. ConnectTcp, ConnectLocal and Adopt all end in Start,
 * which sends the signature, waits for the admission frame and only then starts Reader. Reader
 * hands frames to Push, which queues them under m_queueMutex; PumpMessages takes the queue and
 * calls RcvMsgHandler on its caller's thread. Sending bypasses the queue and is serialised by
 * m_sendMutex. A broken connection still occupies the object, so Close has to come before another
 * connect.
 */
#include "comm/ABasicClient.h"

#include "comm/ACommFrame.h"
#include "comm/ACommFrameReader.h"
#include "comm/ACommLog.h"
#include "comm/ACommServer.h"
#include "comm/ACommTypes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Goes on after a partial send until all n bytes are out. MSG_NOSIGNAL turns a vanished peer into
// an error result instead of a SIGPIPE, which by default ends the process.
bool sendAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads exactly n bytes; a negative timeout waits without limit.
bool readAll(int fd, uint8_t* p, size_t n, int timeoutMs)
{
    while (n > 0) {
        // The limit restarts at each wait, so it bounds the silence between pieces, not the whole
        // read.
        if (timeoutMs >= 0) {
            pollfd pfd{fd, POLLIN, 0};
            int r = ::poll(&pfd, 1, timeoutMs);
            if (r <= 0)
                return false;
        }
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads one frame; false at the end of the stream or on a malformed frame.
bool readFrame(int fd, uint32_t& id, std::vector<uint8_t>& body, bool& swap, int timeoutMs)
{
    uint8_t header[kCommFrameHeader];
    // Takes exactly the header and then exactly the body, so nothing of the next frame is consumed
    // and Reader can start at a frame boundary after the handshake.
    if (!readAll(fd, header, sizeof header, timeoutMs))
        return false;
    ACommFrameHeader h;
    std::string why;
    if (!vxCommDecodeHeader(header, h, &why)) {
        vxCommLog("closing the connection: " + why, "ABasicClient");
        return false;
    }
    body.resize(h.length);
    if (h.length && !readAll(fd, body.data(), h.length, timeoutMs))
        return false;
    id = h.id;
    swap = h.swap;
    return true;
}
} // namespace

ABasicClient::ABasicClient(const ACMSignature& sig) : m_own(sig) {}

ABasicClient::~ABasicClient()
{
    // Joins the thread before the members it uses are destroyed; destroying a std::thread that is
    // still joinable would end the process.
    Close();
}

int ABasicClient::ConnectTcp(const char* host, int port, int timeoutMs)
{
    if (m_fd >= 0 || !host)
        return 0;
    // 0: the production link's default port (a "free port" setting has nothing to connect to).
    if (port == 0)
        port = ACommServer::DefaultPort();
    if (port <= 0 || port > 0xFFFF)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host, service.c_str(), &hints, &res) != 0 || !res)
        return 0;
    int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, res->ai_addr, res->ai_addrlen) < 0) {
        if (fd >= 0)
            ::close(fd);
        ::freeaddrinfo(res);
        return 0;
    }
    ::freeaddrinfo(res);
    // SendBody writes header and body separately; without this option a small body could be held
    // back until the peer acknowledges the header.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Start(fd, timeoutMs);
}

int ABasicClient::ConnectLocal(const char* service, const char* topic, int timeoutMs, int port)
{
    if (m_fd >= 0 || !service || !topic)
        return 0;
    // The socket of the server on the link's port (see ACommServer::DefaultPort), else that of a
    // server without TCP.
    if (port == 0)
        port = ACommServer::DefaultPort();
    for (const std::string& path : {vxCommLocalPath(service, topic, port), vxCommLocalPath(service, topic)}) {
        sockaddr_un addr{};
        // The terminating zero has to fit too: with a sun_path of 108 bytes, a path of 107
        // characters is used and one of 108 is skipped.
        if (path.size() >= sizeof addr.sun_path)
            continue;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        // The first socket that accepts decides: if Start then fails, the result is 0 and the
        // second path is not tried.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return Start(fd, timeoutMs);
        ::close(fd);
    }
    return 0;
}

int ABasicClient::Adopt(int fd, int timeoutMs)
{
    if (fd < 0)
        return 0;
    // The descriptor passed in already belongs to this object, so it is closed here; the
    // connection in use is not touched.
    if (m_fd >= 0) {
        ::close(fd);
        return 0;
    }
    return Start(fd, timeoutMs);
}

int ABasicClient::Start(int fd, int timeoutMs)
{
    // Start owns fd and closes it on failure. m_fd is set only after admission, so a failed
    // attempt leaves the object ready for another.
    uint8_t hello[kCommFrameHeader + ACMSignature::kSize];
    uint32_t n = ACMSignature::kSize;
    m_own.Get(reinterpret_cast<char*>(hello + kCommFrameHeader), n);
    vxCommEncodeHeader(hello, kCommHello, n);
    uint32_t id = 0;
    std::vector<uint8_t> body;
    bool swap = false;
    if (!sendAll(fd, hello, sizeof hello) || !readFrame(fd, id, body, swap, timeoutMs) ||
        id != kCommAdmission || body.size() != ACMSignature::kSize) {
        ::close(fd);
        return 0;
    }
    ACMSignature answered;
    uint32_t len = static_cast<uint32_t>(body.size());
    answered.Save(reinterpret_cast<const char*>(body.data()), len, swap ? 1 : 0);
    {
        std::lock_guard<std::mutex> lock(m_sigMutex);
        m_answered = answered;
    }
    m_fd = fd;
    // Set before the thread starts: a Reader that ends at once clears the flag, and storing true
    // after that would hide the loss.
    m_connected = true;
    m_reader = std::thread([this] { Reader(); });
    return 1;
}

void ABasicClient::Reader()
{
    ACommFrameReader reader;
    std::vector<uint8_t> scratch(64 * 1024);
    auto onFrame = [this](uint32_t id, std::vector<uint8_t>&& body, bool swap) {
        // Link control frames from the peer are not passed on. The owner therefore sees
        // kCommDeparted only from the end of this function, once for each connection.
        if (id != kCommHello && id != kCommAdmission && id != kCommConnected && id != kCommDeparted)
            Push(Frame{id, std::move(body), swap});
        return true;
    };
    for (;;) {
        ssize_t n = ::recv(m_fd, scratch.data(), scratch.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!reader.Feed(scratch.data(), static_cast<size_t>(n), onFrame)) {
            vxCommLog("closing the connection: " + reader.Error(), "ABasicClient");
            break;
        }
    }
    // Cleared before the departure is queued, so the handler that receives it finds IsConnected
    // false. A local Close also comes through here. The descriptor stays open until Close, as a
    // sender may still be using its number.
    m_connected = false;
    Push(Frame{kCommDeparted, {}, false});
}

void ABasicClient::Push(Frame f)
{
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Only the step from empty to non-empty signals. If three frames arrive before a pump, the
        // first wakes the owner and the other two just join the queue; PumpMessages empties it, so
        // the next frame signals again.
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(f));
    }
    if (!wasEmpty)
        return; // the owner has been told already and runs everything queued
    m_queueCv.notify_one();
    // The handler runs on the reader thread with m_wakeMutex held: it must not call
    // SetWakeHandler, which takes the same mutex, nor Close, which would join the thread it runs
    // on.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_wake)
        m_wake();
}

void ABasicClient::Close()
{
    // The order below matters: shutdown makes a blocked recv return, join waits for Reader to
    // finish, and only then is the descriptor closed, so its number cannot pass to another file
    // while Reader uses it. Frames already queued can still be pumped.
    if (m_fd < 0)
        return;
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    ::close(m_fd);
    m_fd = -1;
    m_connected = false;
}

ACMSignature ABasicClient::GetSig() const
{
    std::lock_guard<std::mutex> lock(m_sigMutex);
    return m_answered;
}

int ABasicClient::SendBody(uint32_t id, const void* body, uint32_t length)
{
    if (!m_connected.load() || length > kCommMaxBody)
        return 0;
    uint8_t header[kCommFrameHeader];
    vxCommEncodeHeader(header, id, length);
    // Held over both sends, or another thread's frame could land between this header and its body.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!sendAll(m_fd, header, sizeof header))
        return 0;
    // With length 0 the body is not read and may be null.
    return length == 0 || sendAll(m_fd, static_cast<const uint8_t*>(body), length) ? 1 : 0;
}

int ABasicClient::SendMsg(uint32_t id, AMsg* msg)
{
    if (!m_connected.load())
        return 0;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    uint32_t n = msg ? msg->Size() : 0;
    if (n > kCommMaxBody)
        return 0;
    m_sendBuffer.resize(kCommFrameHeader + n);
    // Get takes n by reference and may change it, so the header is encoded afterwards. If encoding
    // fails nothing has been sent, and the stream stays at a frame boundary.
    if (msg && !msg->Get(reinterpret_cast<char*>(m_sendBuffer.data() + kCommFrameHeader), n))
        return 0;
    vxCommEncodeHeader(m_sendBuffer.data(), id, n);
    return sendAll(m_fd, m_sendBuffer.data(), kCommFrameHeader + n) ? 1 : 0;
}

int ABasicClient::PumpMessages(int timeoutMs)
{
    std::deque<Frame> work;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        if (m_queue.empty() && timeoutMs != 0) {
            auto ready = [&] { return !m_queue.empty(); };
            if (timeoutMs < 0)
                m_queueCv.wait(lock, ready);
            else
                m_queueCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        // Takes the whole queue and releases the lock, so Reader can go on queueing while handlers
        // run. Frames that arrive meanwhile wait for the next call.
        work.swap(m_queue);
    }
    for (Frame& f : work)
        RcvMsgHandler(f.id, reinterpret_cast<const char*>(f.body.data()),
                      static_cast<uint32_t>(f.body.size()), f.swap ? 1 : 0);
    return static_cast<int>(work.size());
}

void ABasicClient::SetWakeHandler(std::function<void()> handler)
{
    // Waits for a handler call in progress, so the earlier handler is no longer running once this
    // returns.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_wake = std::move(handler);
}

int ABasicClient::RcvMsgHandler(uint32_t, const char*, uint32_t, int)
{
    return 1;
}
