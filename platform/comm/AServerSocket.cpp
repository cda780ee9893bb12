/*
 * Opens a listening socket, either on a TCP port or on a local socket path, and passes accepted
 * connections to the server. One of the two listen methods has to succeed before OnAccept has a
 * descriptor to work on. Each stores its results in the members as its last step, so a failed call
 * leaves the object as it was. The stored path also marks the socket as local and tells the
 * destructor which file to remove.
 */
#include "comm/AServerSocket.h"

#include "comm/ACommServer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

AServerSocket::AServerSocket(ACommServer* server, const ACMSignature& sig) : m_server(server), m_sig(sig) {}

AServerSocket::~AServerSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

bool AServerSocket::ListenTcp(int port, std::string* error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 128) < 0) {
        // Saved first, because building the message and closing the socket can both change errno.
        const int code = errno;
        *error =
            "cannot listen on TCP port " + std::to_string(port) + ": " + std::strerror(code) +
            (code == EADDRINUSE ? " (another program, perhaps a second production server, holds it)" : "");
        ::close(fd);
        return false;
    }
    // With port 0 the system has picked the port in bind, so the real number is read back.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_fd = fd;
    return true;
}

bool AServerSocket::ListenLocal(const std::string& path, std::string* error)
{
    sockaddr_un addr{};
    // The terminating zero must fit as well: a 108-byte sun_path takes at most 107 characters.
    if (path.size() >= sizeof addr.sun_path) {
        *error = "local socket path too long: " + path;
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file that nobody answers on is left over from a server that is gone.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        if (::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ::close(probe);
            *error = "a server already answers on " + path;
            return false;
        }
        ::close(probe);
    }
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 128) < 0) {
        *error = "local listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Like a DDE conversation, the local socket is for the user's own session.
    ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
    // Set after success, so the destructor does not unlink a file that another server answers on.
    m_fd = fd;
    m_path = path;
    return true;
}

void AServerSocket::OnAccept()
{
    for (;;) {
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: nothing more pending; other errors: try again on the next wake-up
        }
        // Nagle's delay exists on TCP alone, so small messages there are sent at once.
        if (!IsLocal()) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        // From here on the descriptor is the server's concern; nothing in this class closes it.
        m_server->AddConnection(fd, IsLocal());
    }
}
