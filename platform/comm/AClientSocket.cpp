#include "comm/AClientSocket.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A client that stops reading may hold this much unsent data before it is dropped.
constexpr size_t kMaxPending = 64u << 20;
} // namespace

AClientSocket::AClientSocket(int fd, bool local, HCONV conv) : fd_(fd), local_(local), conv_(conv) {}

AClientSocket::~AClientSocket() { CloseFd(); }

ACMSignature AClientSocket::GetSig() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sig_;
}

bool AClientSocket::Send(const uint8_t* data, size_t n, bool* wantWake)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || closeAfterFlush_)
        return false;
    size_t sent = 0;
    if (outPos_ == out_.size()) {
        out_.clear();
        outPos_ = 0;
        while (sent < n) {
            ssize_t r = ::send(fd_, data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) {
                sent += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // Broken: let the socket thread see the hang-up and report the departure.
            ::shutdown(fd_, SHUT_RDWR);
            return false;
        }
    }
    if (sent < n) {
        if (out_.size() - outPos_ + (n - sent) > kMaxPending) {
            ::shutdown(fd_, SHUT_RDWR);
            return false;
        }
        out_.append(reinterpret_cast<const char*>(data) + sent, n - sent);
        *wantWake = true;
    }
    return true;
}

bool AClientSocket::Flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return false;
    while (outPos_ < out_.size()) {
        ssize_t r = ::send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            outPos_ += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    out_.clear();
    outPos_ = 0;
    return !closeAfterFlush_;
}

bool AClientSocket::HasPending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outPos_ < out_.size() || closeAfterFlush_;
}

void AClientSocket::CloseFd()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
