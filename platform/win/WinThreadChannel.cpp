/*
 * Carries named thread messages between processes, each as one datagram on an abstract Unix
 * socket. The sending side encodes the name and two values, connects to the address built from the
 * target's system-wide id and sends. On the other side a channel object binds that address and
 * starts a reader thread, which checks the sender's user, decodes the datagram and posts it to the
 * owner's queue. The channel has to be constructed on the receiving thread, because the
 * constructor records the calling thread's ids.
 */
#include "win/WinThreadChannel.h"

#include "win/WinKernel.h"
#include "win/WinThread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

constexpr unsigned char kMagic[4] = {'V', 'X', 'T', 'M'};
constexpr int kPollMs = 50;
constexpr LONG kErrorTimeout = 1460;

// The abstract socket address of a system-wide thread id; returns the address length.
socklen_t channelAddress(DWORD systemId, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace, no file, gone with the socket.
    const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "vx-thread-%u",
                                static_cast<unsigned>(systemId));
    // Abstract names are compared over their full length, so only the text is counted, not the
    // zeros after it. Id 1234 gives 2 + 1 + 14 = 17 bytes.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
}

void putU64(unsigned char* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t getU64(const unsigned char* p)
{
    std::uint64_t v = 0;
    // Widened before the shift, since a byte promoted to int cannot be shifted by 32 or more.
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

} // namespace

DWORD vxSystemThreadId()
{
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

// Layout: 4 bytes of kMagic, the name's length, the name without a terminator, then both values
// low byte first. The name "AB" gives 23 bytes, with wParam at 7 and lParam at 15. The decoder
// relies on the same offsets.
std::size_t vxEncodeChannelDatagram(const char* name, WPARAM wParam, LPARAM lParam,
                                    unsigned char (&out)[kMaxChannelDatagram])
{
    if (!name)
        return 0;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > kMaxChannelName)
        return 0;
    std::memcpy(out, kMagic, 4);
    out[4] = static_cast<unsigned char>(length);
    std::memcpy(out + 5, name, length);
    putU64(out + 5 + length, static_cast<std::uint64_t>(wParam));
    putU64(out + 13 + length, static_cast<std::uint64_t>(lParam));
    return 21 + length;
}

bool vxDecodeChannelDatagram(const unsigned char* data, std::size_t size, char (&name)[kMaxChannelName + 1],
                             WPARAM* wParam, LPARAM* lParam)
{
    // 22 is the fixed 21 bytes plus a one-character name; testing it first keeps the reads of the
    // magic and of data[4] in bounds.
    if (!data || size < 22 || std::memcmp(data, kMagic, 4) != 0)
        return false;
    const std::size_t length = data[4];
    // The exact match bounds the reads below, and a one-byte length cannot exceed the 255
    // characters that name has room for.
    if (length == 0 || size != 21 + length)
        return false;
    // A zero inside the name would cut it short and register a different message.
    for (std::size_t i = 0; i < length; ++i)
        if (data[5 + i] == 0)
            return false;
    std::memcpy(name, data + 5, length);
    name[length] = 0;
    *wParam = static_cast<WPARAM>(getU64(data + 5 + length));
    *lParam = static_cast<LPARAM>(getU64(data + 13 + length));
    return true;
}

BOOL vxPostThreadMessageAcross(DWORD systemThreadId, const char* name, WPARAM wParam, LPARAM lParam,
                               DWORD timeoutMs)
{
    unsigned char datagram[kMaxChannelDatagram];
    const std::size_t size = vxEncodeChannelDatagram(name, wParam, lParam, datagram);
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    sockaddr_un address;
    const socklen_t length = channelAddress(systemThreadId, address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    // A full receiver: wait for room in steps, at most timeoutMs in all.
    DWORD waited = 0;
    // The steps are added up, not measured: 50 ms gives polls of up to 20, 20 and 10, then a last
    // send decides. With timeoutMs 0 there is one attempt.
    for (;;) {
        const ssize_t sent = ::send(fd, datagram, size, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(size))
            break;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < timeoutMs) {
            pollfd p{fd, POLLOUT, 0};
            const DWORD step = timeoutMs - waited < 20 ? timeoutMs - waited : 20;
            ::poll(&p, 1, static_cast<int>(step));
            waited += step;
            continue;
        }
        // Worked out before close, which may change errno.
        const bool full = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        ::close(fd);
        SetLastError(full ? kErrorTimeout : ERROR_INVALID_THREAD_ID);
        return 0;
    }
    ::close(fd);
    return 1;
}

AThreadChannel::AThreadChannel() : m_systemId(vxSystemThreadId()), m_ownerThread(GetCurrentThreadId())
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    int on = 1;
    sockaddr_un address;
    const socklen_t length = channelAddress(m_systemId, address);
    // Credentials are switched on before the address exists, so the first datagram already carries
    // them. If either call fails, m_fd stays -1 and no reader starts.
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_reader = std::thread([this] { run(); });
}

AThreadChannel::~AThreadChannel()
{
    // Set before the shutdown, so the woken reader finds it.
    m_stop.store(true);
    // Wakes the reader from its poll at once (the socket reads as shut down): a program that ends
    // does not wait for the poll's time to run out.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    // Joined before the close, so the reader cannot poll a descriptor number that has been reused.
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void AThreadChannel::run()
{
    const uid_t self = ::getuid();
    while (!m_stop.load()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        // One byte more than the largest datagram: a longer one shows as truncated.
        unsigned char data[kMaxChannelDatagram + 1];
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
        iovec io{data, sizeof data};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
        if (size < 0)
            continue;
        // Stays false when no credentials arrive, so such a datagram is dropped.
        bool sameUser = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                sameUser = credentials.uid == self;
            }
        }
        char name[kMaxChannelName + 1];
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        // A datagram of 277 bytes fills the buffer without the flag, but the decoder refuses it
        // because 21 + 255 = 276 is its largest size.
        if (!sameUser || (header.msg_flags & MSG_TRUNC) ||
            !vxDecodeChannelDatagram(data, static_cast<std::size_t>(size), name, &wParam, &lParam)) {
            ++m_dropped;
            continue;
        }
        // The message number is obtained here, in the receiving process, which is why the name
        // travels and not a number. A failed registration or post counts as dropped too.
        const UINT message = RegisterWindowMessage(name);
        if (message && PostThreadMessage(m_ownerThread, message, wParam, lParam))
            ++m_delivered;
        else
            ++m_dropped;
    }
}
