#include "comm/AClientSocket.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A client that stops reading may hold this much unsent data before it is dropped.
constexpr size_t kMaxPending = 64u << 20;
} // namespace

AClientSocket::AClientSocket(int fd, bool local, HCONV conv) : m_fd(fd), m_local(local), m_conv(conv) {}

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
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return true;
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
        if (m_out.size() - m_outPos + (n - sent) > kMaxPending) {
            ::shutdown(m_fd, SHUT_RDWR);
            return false;
        }
        m_out.append(reinterpret_cast<const char*>(data) + sent, n - sent);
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
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    m_out.clear();
    m_outPos = 0;
    return !m_closeAfterFlush;
}

bool AClientSocket::HasPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outPos < m_out.size() || m_closeAfterFlush;
}

void AClientSocket::CloseFd()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
