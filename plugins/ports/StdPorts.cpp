// The shipped port kinds:
//   index 1  serial ports "COM1:" to "COM4:" on termios (default devices /dev/ttyS0 to 3);
//   index 2  parallel ports "LPT1:" to "LPT3:" (/dev/lp0 to 2);
//   index 3  USB printer ports "USB001" to "USB004" (/dev/usb/lp0 to 3);
//   index 4  raw TCP ports (9100 style): every name the port map binds to "tcp:<host>:<port>";
//   index 5  "FILE:", which writes the target name the job gives when it opens the port;
//   index 7  CUPS queues: "CUPS:<queue>" for each queue of the print server, and every name the
//            port map binds to "cups:<queue>" (CupsPort.cpp);
//   index 8  user ports: a name that no kind reports, taken as a host path or device file.
// The per-user port map (linux/APortMap.h) may bind any name to another device or address.
//
// Every read and write waits on poll() with the port's time-out and with an event descriptor that
// AbortOutput signals, so a silent device never holds a job: the call returns what it moved so far.
// Files are written beside their target (after the first write, in whole blocks of 1 MiB) and
// renamed over it when the port closes, only when every byte was written.
// Every kind has a port page (StdPortPages.cpp).

#include "StdPorts.h"

#include "CupsPort.h"

#include "linux/APortMap.h"
#include "quellix/devices/APort.h"
#include "win/WinPath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace
{

enum : unsigned {
    kSerial = 1,
    kParallel = 2,
    kUsb = 3,
    kTcp = 4,
    kFile = 5,
    kCups = kCupsPortIndex,
    kUser = 8,
};

speed_t baudConstant(unsigned baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

// The default device of a numbered port name ("COM2:" -> /dev/ttyS1), or "" when the name is not
// one of the kind's.
std::string defaultDevice(unsigned kind, const std::string& name)
{
    auto number = [&](const char* prefix, std::size_t digitsAt) -> int {
        if (name.size() <= digitsAt || strncasecmp(name.c_str(), prefix, digitsAt) != 0)
            return 0;
        std::string digits = name.substr(digitsAt);
        if (!digits.empty() && digits.back() == ':')
            digits.pop_back();
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::atoi(digits.c_str());
    };
    if (kind == kSerial) {
        const int n = number("COM", 3);
        return n > 0 ? "/dev/ttyS" + std::to_string(n - 1) : std::string();
    }
    if (kind == kParallel) {
        const int n = number("LPT", 3);
        return n > 0 ? "/dev/lp" + std::to_string(n - 1) : std::string();
    }
    if (kind == kUsb) {
        const int n = number("USB", 3);
        return n > 0 ? "/dev/usb/lp" + std::to_string(n - 1) : std::string();
    }
    return {};
}

class AStdPort : public APort
{
  public:
    AStdPort(unsigned index, const char* name) : APort(index, name)
    {
        m_canRead = (index == kSerial || index == kTcp || index == kUser) ? 1 : 0;
        m_abortEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~AStdPort() override
    {
        ClosePort(1);
        if (m_abortEvent >= 0)
            ::close(m_abortEvent);
    }

    void GetPortNames(AStringArray& names) override
    {
        const unsigned index = getPortIndex();
        if (index == kSerial)
            for (int n = 1; n <= 4; ++n)
                vxAddPortNameOnce(names, "COM" + std::to_string(n) + ":");
        if (index == kParallel)
            for (int n = 1; n <= 3; ++n)
                vxAddPortNameOnce(names, "LPT" + std::to_string(n) + ":");
        if (index == kUsb)
            for (int n = 1; n <= 4; ++n)
                vxAddPortNameOnce(names, "USB00" + std::to_string(n));
        if (index == kFile)
            vxAddPortNameOnce(names, "FILE:");
        for (const APortBinding& binding : vxReadPortMap())
            if (kindOfBinding(binding) == index)
                vxAddPortNameOnce(names, binding.name);
    }

    int OpenPort(ASetupCommonRec*, AString target) override
    {
        ClosePort(1);
        clearAbort();
        drainAbortEvent();
        const std::string where = resolve(target.c_str());
        if (where.empty())
            return 0;
        m_timeoutMs = m_binding ? m_binding->timeoutMs : 30000;
        if (where.rfind("tcp:", 0) == 0)
            m_fd = connectTcp(where.substr(4));
        else if (isFileTarget(where))
            m_fd = openFileBeside(where);
        else
            m_fd = openDevice(where);
        if (m_fd < 0)
            return 0;
        SetPortUsage(1);
        return 1;
    }

    void ClosePort(int) override
    {
        if (m_fd < 0)
            return;
        const bool file = !m_tempPath.empty();
        if (file && !isAborted())
            writeGathered();
        ::close(m_fd);
        m_fd = -1;
        m_fifo = false;
        if (file) {
            // Only a whole output replaces the target: an aborted one, or one that could not be
            // written whole (a full disk), leaves it as it was.
            if (isAborted() || m_fileFailed || ::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0)
                ::unlink(m_tempPath.c_str());
            m_tempPath.clear();
        }
        m_gathered.reset();
        m_gatheredLength = 0;
        m_fileFailed = false;
    }

    unsigned long WriteToPort(const char* data, unsigned long length, unsigned int) override
    {
        if (!m_tempPath.empty())
            return writeToFile(data, length);
        unsigned long written = 0;
        while (written < length && m_fd >= 0 && !isAborted()) {
            // Only a device or a connection is waited for.
            if (!waitFor(POLLOUT))
                break;
            const ssize_t n = ::write(m_fd, data + written, length - written);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            written += static_cast<unsigned long>(n);
        }
        return written;
    }

    unsigned long ReadFromPort(char* buffer, unsigned short length) override
    {
        if (m_fd < 0 || length == 0 || isAborted() || !waitFor(POLLIN))
            return 0;
        const ssize_t n = ::read(m_fd, buffer, length);
        return n > 0 ? static_cast<unsigned long>(n) : 0;
    }

    void AbortOutput(int mode) override
    {
        APort::AbortOutput(mode);
        const uint64_t one = 1;
        if (m_abortEvent >= 0)
            (void)!::write(m_abortEvent, &one, sizeof one);
    }

    void ResumeAfterAbort(unsigned timeoutMs) override
    {
        drainAbortEvent();
        clearAbort();
        m_timeoutMs = std::min(m_timeoutMs, timeoutMs);
    }

    int FlushInBuffer() override
    {
        if (m_fd < 0)
            return 0;
        if (::isatty(m_fd))
            ::tcflush(m_fd, TCIFLUSH);
        return 1;
    }

    // Waits until the device took every byte written, within the port's time-out (else 0): a
    // terminal's output queue drains; a FIFO (which this port also reads, so writes never fail for
    // want of a reader) must be emptied by its reader, or nobody is reading it.
    int FlushOutBuffer() override
    {
        if (m_fd < 0)
            return 0;
        if (!m_tempPath.empty())
            return !isAborted() && writeGathered() ? 1 : 0;
        const bool tty = ::isatty(m_fd);
        if (m_fifo || tty) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
            for (;;) {
                int unread = 0;
                if (::ioctl(m_fd, m_fifo ? FIONREAD : TIOCOUTQ, &unread) != 0)
                    return 0;
                if (unread == 0)
                    return 1;
                if (isAborted() || std::chrono::steady_clock::now() >= deadline)
                    return 0;
                pollfd wake{m_abortEvent, POLLIN, 0};
                ::poll(&wake, m_abortEvent >= 0 ? 1 : 0, 10);
            }
        }
        return 1;
    }

    // Bit 0: the port cannot take a job now (its device is missing or refuses access, or the
    // open device reports an error or a hang-up).
    int GetPortStatus() override
    {
        bool unusable = false;
        if (m_fd >= 0) {
            pollfd p{m_fd, POLLOUT, 0};
            unusable = ::poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        } else if (getPortIndex() != kFile) {
            const std::string where = resolve(getPortName().c_str());
            if (where.empty())
                unusable = true;
            else if (where.rfind("tcp:", 0) != 0 && !isFileTarget(where))
                unusable = ::access(where.c_str(), W_OK) != 0;
        }
        m_portStatus = unusable ? (m_portStatus | 1u) : (m_portStatus & ~1u);
        return static_cast<int>(m_portStatus);
    }

    // 0 failure, 2 ready to take data, 1 not yet.
    unsigned long CheckEvent(int) override
    {
        if (m_fd < 0)
            return 0;
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return 0;
        return (p.revents & POLLOUT) ? 2 : 1;
    }

    // The bytes waiting to be read in the first value; the second is always 0 (nothing more).
    unsigned long CheckRxBuffer(unsigned long* first, unsigned long* second) override
    {
        int waiting = 0;
        const bool ok = m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &waiting) == 0;
        if (first)
            *first = ok ? static_cast<unsigned long>(waiting) : 0;
        if (second)
            *second = 0;
        return ok ? 1 : 0;
    }

  private:
    static unsigned kindOfBinding(const APortBinding& binding)
    {
        if (vxIsCupsPortName(binding.target))
            return kCups;
        if (binding.target.rfind("tcp:", 0) == 0)
            return kTcp;
        for (unsigned kind : {kSerial, kParallel, kUsb})
            if (!defaultDevice(kind, binding.name).empty())
                return kind;
        return 0;
    }

    // "FILE:" writes files; a user port writes a file unless its path names a device; the other
    // kinds always talk to a device.
    bool isFileTarget(const std::string& where) const
    {
        if (getPortIndex() == kFile)
            return true;
        if (getPortIndex() != kUser)
            return false;
        struct stat info {
        };
        if (::stat(where.c_str(), &info) == 0)
            return !S_ISCHR(info.st_mode);
        return where.rfind("/dev/", 0) != 0;
    }

    // Where the port's output goes: the map's binding, else the kind's default device; FILE: and
    // user ports take a path ("FILE:" the target the job gives, a user port its own name).
    std::string resolve(const std::string& target)
    {
        const std::string name = getPortName().c_str();
        m_binding = vxFindPortBinding(name);
        if (m_binding)
            return m_binding->target.rfind("tcp:", 0) == 0 ? m_binding->target
                                                           : vxHostPath(m_binding->target);
        switch (getPortIndex()) {
        case kFile:
            return target.empty() ? std::string() : vxHostPath(target);
        case kUser:
            return name.empty() ? std::string() : vxHostPath(name);
        default:
            return defaultDevice(getPortIndex(), name);
        }
    }

    int openDevice(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat info {
        };
        m_fifo = ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
        if (getPortIndex() == kSerial && ::isatty(fd)) {
            termios tio{};
            if (::tcgetattr(fd, &tio) == 0) {
                ::cfmakeraw(&tio);
                tio.c_cflag |= CLOCAL | CREAD;
                const speed_t speed = baudConstant(m_binding ? m_binding->baud : 9600);
                ::cfsetispeed(&tio, speed);
                ::cfsetospeed(&tio, speed);
                ::tcsetattr(fd, TCSANOW, &tio);
            }
        }
        return fd;
    }

    // A file's output after its first write goes out in whole blocks that start and end on block
    // boundaries of the file. Writes of odd lengths at odd offsets (a driver's steps of whole
    // instructions) are taken by the page cache page by page, which costs the file system about
    // twice as much to write, to flush and to free as writes of whole blocks. The first write goes
    // out at once, so the output is seen to begin. A failed write fails this call and every later
    // one, and the file never replaces its target. Returns `length`, or 0 on a failure.
    unsigned long writeToFile(const char* data, unsigned long length)
    {
        if (m_fd < 0 || isAborted() || m_fileFailed)
            return 0;
        if (m_fileOffset == 0 && m_gatheredLength == 0)
            return writeAll(data, length) ? length : 0;
        if (!m_gathered)
            m_gathered = std::make_unique_for_overwrite<char[]>(kFileBlock);
        unsigned long taken = 0;
        while (taken < length) {
            // The gathered bytes reach the next block boundary of the file first; then whole blocks
            // go straight from the caller's bytes, and the rest is gathered.
            const std::size_t room =
                kFileBlock - static_cast<std::size_t>(m_fileOffset % kFileBlock) - m_gatheredLength;
            const std::size_t left = length - taken;
            if (m_gatheredLength == 0 && room == kFileBlock && left >= kFileBlock) {
                const std::size_t whole = left / kFileBlock * kFileBlock;
                if (!writeAll(data + taken, whole))
                    return 0;
                taken += whole;
                continue;
            }
            const std::size_t n = std::min(room, left);
            std::memcpy(m_gathered.get() + m_gatheredLength, data + taken, n);
            m_gatheredLength += n;
            taken += n;
            if (n == room && !writeGathered())
                return 0;
        }
        return length;
    }

    // Writes what is gathered; false when a write of the file failed (now or before).
    bool writeGathered()
    {
        if (m_fileFailed || m_fd < 0)
            return false;
        if (m_gatheredLength == 0)
            return true;
        const bool written = writeAll(m_gathered.get(), m_gatheredLength);
        m_gatheredLength = 0;
        return written;
    }

    // Writes `length` bytes at the file's end, however many calls it takes.
    bool writeAll(const char* data, std::size_t length)
    {
        while (length > 0) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_fileFailed = true;
                return false;
            }
            data += n;
            length -= static_cast<std::size_t>(n);
            m_fileOffset += static_cast<uint64_t>(n);
        }
        return true;
    }

    int openFileBeside(const std::string& path)
    {
        std::string pattern = path + ".XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        m_tempPath = pattern;
        m_finalPath = path;
        m_fileOffset = 0;
        m_fileFailed = false;
        return fd;
    }

    int connectTcp(const std::string& address)
    {
        const auto colon = address.rfind(':');
        if (colon == std::string::npos)
            return -1;
        const std::string host = address.substr(0, colon);
        const std::string service = address.substr(colon + 1);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
            return -1;
        int fd = -1;
        for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
                break;
            int error = 0;
            socklen_t size = sizeof error;
            if (errno != EINPROGRESS || !waitOn(fd, POLLOUT) ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        return fd;
    }

    bool waitFor(short events) { return waitOn(m_fd, events); }

    // Waits until `fd` is ready for `events`, the port's time-out passes or the output is aborted.
    bool waitOn(int fd, short events)
    {
        pollfd set[2] = {{fd, events, 0}, {m_abortEvent, POLLIN, 0}};
        const int count = m_abortEvent >= 0 ? 2 : 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
        for (;;) {
            if (isAborted())
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            const int ready = ::poll(set, count, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || (count == 2 && set[1].revents) || isAborted())
                return false;
            if (set[0].revents & (POLLERR | POLLNVAL))
                return false;
            if (set[0].revents & events)
                return true;
            if (set[0].revents & POLLHUP)
                return false;
        }
    }

    void drainAbortEvent()
    {
        uint64_t count = 0;
        if (m_abortEvent >= 0)
            (void)!::read(m_abortEvent, &count, sizeof count);
    }

    int m_fd = -1;
    bool m_fifo = false;
    int m_abortEvent = -1;
    unsigned m_timeoutMs = 30000;
    std::optional<APortBinding> m_binding;
    std::string m_tempPath;
    std::string m_finalPath;
    // A file's output (writeToFile): the bytes gathered towards the next block boundary, how far
    // the file is written, and whether a write failed.
    static constexpr std::size_t kFileBlock = std::size_t(1) << 20;
    std::unique_ptr<char[]> m_gathered;
    std::size_t m_gatheredLength = 0;
    uint64_t m_fileOffset = 0;
    bool m_fileFailed = false;
};

APort* createStdPort(unsigned index, const char* name)
{
    // A queue's name is never taken for a file or a device, even when the queue is gone (the port
    // then reports that it cannot take a job).
    const bool cupsName = name && (vxIsCupsPortName(name) || [&] {
                              const auto binding = vxFindPortBinding(name);
                              return binding && vxIsCupsPortName(binding->target);
                          }());
    if (index == kCups || (cupsName && index == kUser))
        return vxCreateCupsPort(index, name);
    switch (index) {
    case kSerial:
    case kParallel:
    case kUsb:
    case kTcp:
    case kFile:
    case kUser:
        return new AStdPort(index, name);
    default:
        return nullptr;
    }
}

const APortDefinition kDefinitions[] = {
    {1, kSerial, &createStdPort}, {1, kParallel, &createStdPort},
    {1, kUsb, &createStdPort},    {1, kTcp, &createStdPort},
    {1, kFile, &createStdPort},   {1, kCups, &createStdPort},
    {2, kUser, &createStdPort},   {0, 0, nullptr},
};

} // namespace

APort* vxCreateStdPort(unsigned index, const char* name)
{
    return createStdPort(index, name);
}

extern "C" __attribute__((visibility("default"))) const APortDefinition* st_GetPortDefinitionList()
{
    return kDefinitions;
}

extern "C" __attribute__((visibility("default"))) APort* st_CreateNewPortInstance(unsigned index,
                                                                                  const char* name)
{
    return createStdPort(index, name);
}
