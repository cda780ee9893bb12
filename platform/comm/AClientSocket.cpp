/*
 * Keeps the server's side of one connection: who the peer is, and a queue of output the peer has
 * not taken yet. Send writes directly while the queue is empty and otherwise appends; it sets
 * wantWake when bytes remain, and Flush later carries on from m_outPos. m_mutex guards the
 * descriptor and the queue, and the sends made under it do not block. A client past an output
 * bound is shut down and marked by m_closeAfterFlush, after which Send and Flush return false.
 */
#include "comm/AClientSocket.h"

#include "comm/ACommFrame.h"
#include "comm/ACommLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A client that stops reading may hold this much unsent data before it is dropped.
constexpr size_t kMaxPending = 64u << 20;
// A drained output queue keeps at most this much memory for the next answers.
constexpr size_t kKeptOutput = 64u << 10;
} // namespace

AClientSocket::AClientSocket(int fd, bool local, HCONV conv) : m_fd(fd), m_local(local), m_conv(conv)
{
    if (!m_local || fd < 0)
        return;
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return;
    m_peer.pid = cred.pid;
    m_peer.uid = cred.uid;
    m_peer.gid = cred.gid;
    // The supplementary groups decide, with the user, what the peer may read.
    std::vector<gid_t> groups(64);
    // When the buffer is too small the kernel answers ERANGE and sets bytes to the size needed.
    // For 100 groups of 4 bytes, the first try offers 256 bytes and learns 400; the second offers
    // room for 101 and is trimmed to 100.
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            m_peer.groups = std::move(groups);
            break;
        }
        if (errno != ERANGE || bytes / sizeof(gid_t) > 65536)
            break;
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    // Set even if the group list could not be read: process, user and group are known, and
    // m_peer.groups is then empty.
    m_hasPeer = true;
}

bool AClientSocket::GetPeerCredentials(ACommPeerCredentials& out) const
{
    if (!m_hasPeer)
        return false;
    out = m_peer;
    return true;
}

std::string AClientSocket::Describe() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return describeLocked();
}

std::string AClientSocket::describeLocked() const
{
    // The caller must hold m_mutex. Send logs from inside its lock, where calling Describe would
    // lock the same mutex twice.
    std::string text;
    if (m_admitted.load()) {
        text = "client \"" + m_sig.GetComputerName() + "\" number " +
               std::to_string(m_sig.GetClientNumber()) + " ";
    } else {
        text = "client ";
    }
    if (m_local) {
        text += "on the local socket";
        if (m_hasPeer)
            text += " (process " + std::to_string(m_peer.pid) + ", user " + std::to_string(m_peer.uid) + ")";
        return text;
    }
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    char address[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    // When the peer address cannot be read, as after CloseFd, the text ends in "at ?:0".
    if (m_fd >= 0 && ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        if (peer.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
            ::inet_ntop(AF_INET, &in->sin_addr, address, sizeof address);
            port = ntohs(in->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, address, sizeof address);
            port = ntohs(in6->sin6_port);
        }
    }
    return text + "at " + address + ":" + std::to_string(port);
}

void AClientSocket::ShareOutputBound(std::atomic<size_t>* total, size_t bound)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Belongs before the first queued output: bytes booked earlier are not in the shared count,
    // and subtracting them later would wrap it. The counter has to outlive its use here.
    m_outTotal = total;
    m_outBound = bound;
}

void AClientSocket::bookOutput()
{
    // An empty string's own room is inside the object, not on the heap.
    static const size_t inside = std::string().capacity();
    const size_t now = m_out.capacity() > inside ? m_out.capacity() : 0;
    // Only the difference goes to the shared count: growing from 4096 to 8192 adds 4096, and
    // freeing the string then subtracts 8192. Call this after each step that may change the
    // capacity of m_out.
    const size_t before = m_outHeld.exchange(now);
    if (m_outTotal) {
        if (now >= before)
            *m_outTotal += now - before;
        else
            *m_outTotal -= before - now;
    }
}

size_t AClientSocket::HeldBytes() const
{
    // The counts are read one after another without m_mutex, so the sum is a momentary figure
    // while other threads work.
    return m_reader.HeldBytes() + m_queuedBytes.load() + m_outHeld.load();
}

void AClientSocket::ReleaseBuffers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping with a new string frees the memory, where clear could keep the capacity. The
        // destructor does no booking, so this is what takes answers left unsent out of the shared
        // count.
        std::string().swap(m_out);
        m_outPos = 0;
        bookOutput();
    }
    m_reader.Release();
}

bool AClientSocket::IsLoopback() const
{
    if (m_local)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return false;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return false;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        // After ntohl the top byte is the first number of the address; 127 there covers the whole
        // loopback block.
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return true;
        // An IPv4 peer on an IPv6 socket has its four address bytes at 12 to 15, so byte 12 is the
        // first number.
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

AClientSocket::~AClientSocket()
{
    CloseFd();
}

ACMSignature AClientSocket::GetSig() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sig;
}

bool AClientSocket::Send(const uint8_t* data, size_t n, bool* wantWake)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0 || m_closeAfterFlush)
        return false;
    size_t sent = 0;
    // Sends directly only when nothing is waiting, or these bytes would overtake the queued ones.
    // If the kernel takes 600 of 1000 bytes, the last 400 are queued below.
    if (m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
        while (sent < n) {
            ssize_t r = ::send(m_fd, data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) {
                sent += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // Broken: let the socket thread see the hang-up and report the departure.
            ::shutdown(m_fd, SHUT_RDWR);
            return false;
        }
    }
    if (sent < n) {
        // Waiting until half is sent means an erase moves no more bytes than it removes. With 1000
        // bytes stored and 400 sent nothing moves; at 500 sent, the other 500 move to the front.
        if (m_outPos > 0 && m_outPos >= m_out.size() / 2) {
            m_out.erase(0, m_outPos); // the sent part goes before the queue grows
            m_outPos = 0;
        }
        m_out.append(reinterpret_cast<const char*>(data) + sent, n - sent);
        bookOutput();
        // The answers a client does not read are bounded for it and, with everyone else's, for
        // the server. Past the server's bound the socket thread (woken below) drops the client
        // holding the most; past it by more than a frame, before that thread can run, this
        // client is dropped at once, as it is past its own bound.
        const size_t waiting = m_out.size() - m_outPos;
        // Read after bookOutput, so the bytes just added count. Without a shared counter the
        // client's own figure stands in for the log line.
        const size_t all = m_outTotal ? m_outTotal->load() : m_outHeld.load();
        if (waiting > kMaxPending || (m_outTotal && all > m_outBound + kCommFrameHeader + kCommMaxBody)) {
            ::shutdown(m_fd, SHUT_RDWR);
            // From here HasPending stays true although the queue is empty, so the socket still
            // counts as needing a Flush, and that Flush returns false.
            m_closeAfterFlush = true;
            std::string().swap(m_out);
            m_outPos = 0;
            bookOutput();
            vxCommLog("dropping " + describeLocked() + ": it does not read its answers (" +
                          std::to_string(waiting) + " bytes waiting; unread answers of all clients " +
                          std::to_string(all) + " bytes, bound " +
                          std::to_string(m_outTotal ? std::min(m_outBound, kMaxPending) : kMaxPending) + ")",
                      "ACommServer");
            return false;
        }
        *wantWake = true;
    }
    return true;
}

bool AClientSocket::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return false;
    while (m_outPos < m_out.size()) {
        ssize_t r =
            ::send(m_fd, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            m_outPos += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A full socket buffer is no failure: the rest stays queued from m_outPos on.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    m_out.clear();
    m_outPos = 0;
    // A queue that grew to 1 MiB is freed, while one of up to 64 KiB is kept so that small answers
    // need not allocate again.
    if (m_out.capacity() > kKeptOutput)
        std::string().swap(m_out);
    bookOutput();
    return !m_closeAfterFlush;
}

bool AClientSocket::HasPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outPos < m_out.size() || m_closeAfterFlush;
}

void AClientSocket::CloseFd()
{
    // The lock waits for a Send or Flush in progress, so the descriptor's number cannot be reused
    // under it. The -1 makes a second call do nothing.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
