/*
 * Lets a drag in one process reach windows of another through files and Unix sockets in a shared
 * folder. publishDropWindows writes this process's window list and starts the service thread when
 * there are drop targets. listedWindowAt reads the lists of living processes and picks the topmost
 * window at a point; ARemoteVisit then connects to that process's socket and sends one request at
 * a time, waiting for each answer, while Service on the other side feeds the requests to a
 * DropSession. g_mutex guards the stamps and the last published list.
 */
#include "ui/dragdrop/ADragRegistry.h"

#include "ui/clipboard/internal/ClipboardStore.h"
#include "ui/dragdrop/internal/DropSession.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dragdrop
{
namespace
{

// Both ends use these limits: readRequest ends the visit when one is exceeded, so
// ARemoteVisit::request leaves out the formats that would exceed them.
constexpr std::uint32_t kMaxFormats = 256;
constexpr std::uint32_t kMaxFormatBytes = 16u << 20;
constexpr std::uint64_t kMaxTotalBytes = 64u << 20;
constexpr std::uintmax_t kMaxListFile = 256u << 10;
// Callers turn these into one deadline for a whole exchange, not a fresh wait per read: request()
// shares a single kReplyTimeoutMs between sending and waiting for the answer.
constexpr int kReplyTimeoutMs = 5000;
constexpr int kIdleTimeoutMs = 10000;

enum Kind : BYTE { kEnter = 1, kOver = 2, kLeave = 3, kDrop = 4 };

std::mutex g_mutex; // stamps and the service
// Replaced as a whole at each publish, so it holds stamps only for windows that were visible then.
std::map<HWND, std::uint64_t> g_stamps;
// Atomic because dropWindowsChanged reads it before taking g_mutex.
std::atomic<bool> g_listed{false}; // this process's list is in the folder
// The list as last written and where (under g_mutex): a window registered or revoked that leaves
// the visible top-level windows as they were does not write the same list again.
std::string g_publishedText;
// An empty path matches no list, so clearing it makes the next publish write the file again.
std::string g_publishedPath;

fs::path socketPath(const fs::path& dir, int pid)
{
    return dir / (std::to_string(pid) + ".sock");
}

fs::path listPath(const fs::path& dir, int pid)
{
    return dir / (std::to_string(pid) + ".windows");
}

// Writes `text` under a temporary name and renames it over `path`.
bool replaceFile(const fs::path& path, const std::string& text)
{
    // The pid keeps two processes that replace the same file, such as the shared counter, from
    // writing to one temporary. The temporary is in the same folder because a rename replaces a
    // file in one step only within a file system; readers then see the old or the new text, never
    // half of one.
    const fs::path temporary = path.string() + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the check, so that a failed write (a full disk, say) shows here and the
        // old file stays in place.
        out.flush();
        if (!out)
            return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// The next z-order stamp of the user's processes; 0 when the counter cannot be used.
std::uint64_t nextStamp(const fs::path& dir)
{
    // The lock is on a file of its own because replaceFile puts a new file in place of "zorder": a
    // lock on the counter itself would stay with the replaced file and not hold back a process
    // that opens the new one.
    const int lock = open((dir / "zorder.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return 0;
    std::uint64_t value = 0;
    if (flock(lock, LOCK_EX) == 0) {
        std::ifstream in(dir / "zorder");
        std::string text;
        in >> text;
        char* end = nullptr;
        const unsigned long long stored = std::strtoull(text.c_str(), &end, 10);
        // A missing, empty or non-numeric counter starts again at 1. A stored "41" gives 42, and
        // "42" is written back.
        value = (end && *end == '\0' && !text.empty()) ? stored + 1 : 1;
        // A stamp that could not be stored is not handed out, since the next caller would get the
        // same number.
        if (!replaceFile(dir / "zorder", std::to_string(value) + "\n"))
            value = 0;
        flock(lock, LOCK_UN);
    }
    close(lock);
    return value;
}

// ---- byte buffers ----

void putU8(std::string& out, BYTE v)
{
    out.push_back(static_cast<char>(v));
}
// This and the wider versions below send the low byte first whatever the host's byte order: 0x0102
// goes out as 02 01.
void putU16(std::string& out, std::uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}
void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}
void putU64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// Waits for `fd` to be readable or writable within the deadline; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline, int stopFd = -1)
{
    // The time left is measured again on each turn, so a poll interrupted by a signal does not
    // lengthen the wait.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A stop request wins over data that is ready at the same moment.
        if (stopFd >= 0 && (fds[1].revents & POLLIN))
            return false;
        // A hang-up or error counts as ready: the recv or send that follows then reports it at
        // once instead of the caller waiting out the deadline.
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// A stream socket may deliver a message in pieces, so this loops until exactly `size` bytes have
// come. A peer that closes early (recv returns 0) is a failure, even when part of `out` has been
// filled.
bool readFull(int fd, void* out, std::size_t size, std::chrono::steady_clock::time_point deadline,
              int stopFd = -1)
{
    auto* at = static_cast<char*>(out);
    while (size) {
        if (!waitFor(fd, POLLIN, deadline, stopFd))
            return false;
        const ssize_t n = recv(fd, at, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFull(int fd, const std::string& bytes, std::chrono::steady_clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the process.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Built byte by byte, so `at` needs no alignment: the bytes 2C 01 read as a 16-bit value give
// 0x012C, which is 300.
template <typename T> T le(const BYTE* at)
{
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value | static_cast<T>(at[i]) << (8 * i));
    return value;
}

// ---- the service: this process's socket ----

struct Request {
    BYTE kind = 0;
    std::uint64_t handle = 0;
    POINT screen{0, 0};
    DWORD keyState = 0;
    DWORD effect = 0;
    std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> formats;
};

// Reads one request; false at the end of the connection or on malformed input.
bool readRequest(int fd, Request& r, int stopFd)
{
    // Covers the whole request, formats included, and starts when the service begins to wait for
    // it, so a visitor that stays silent this long between two events loses its visit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIdleTimeoutMs);
    // The fixed part is 29 bytes: mark, kind, handle, x, y, key state, effects. The offsets used
    // below (5, 13, 17, 21, 25) follow from these sizes and must change with them and with
    // ARemoteVisit::request.
    BYTE head[4 + 1 + 8 + 4 + 4 + 4 + 4];
    if (!readFull(fd, head, sizeof head, deadline, stopFd))
        return false;
    if (std::memcmp(head, "VXDD", 4) != 0)
        return false;
    r.kind = head[4];
    if (r.kind < kEnter || r.kind > kDrop)
        return false;
    r.handle = le<std::uint64_t>(head + 5);
    // The step through a signed 32-bit type keeps negative coordinates, which screens left of or
    // above the origin have: 0xFFFFFFF6 becomes -10.
    r.screen.x = static_cast<LONG>(static_cast<std::int32_t>(le<std::uint32_t>(head + 13)));
    r.screen.y = static_cast<LONG>(static_cast<std::int32_t>(le<std::uint32_t>(head + 17)));
    r.keyState = le<std::uint32_t>(head + 21);
    r.effect = le<std::uint32_t>(head + 25);
    if (r.kind != kEnter)
        return true;
    BYTE countBytes[4];
    if (!readFull(fd, countBytes, 4, deadline, stopFd))
        return false;
    const std::uint32_t count = le<std::uint32_t>(countBytes);
    if (count > kMaxFormats)
        return false;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        BYTE lengthBytes[2];
        if (!readFull(fd, lengthBytes, 2, deadline, stopFd))
            return false;
        const std::uint16_t nameLength = le<std::uint16_t>(lengthBytes);
        if (nameLength == 0 || nameLength > 255)
            return false;
        std::string name(nameLength, '\0');
        if (!readFull(fd, name.data(), nameLength, deadline, stopFd))
            return false;
        if (name.find('\0') != std::string::npos)
            return false;
        BYTE sizeBytes[4];
        if (!readFull(fd, sizeBytes, 4, deadline, stopFd))
            return false;
        const std::uint32_t size = le<std::uint32_t>(sizeBytes);
        // The sum is 64 bits wide so that 32-bit sizes cannot wrap it, and it is checked before
        // the buffer is made, so an oversized claim allocates nothing.
        total += size;
        if (size > kMaxFormatBytes || total > kMaxTotalBytes)
            return false;
        std::vector<BYTE> bytes(size);
        if (size && !readFull(fd, bytes.data(), size, deadline, stopFd))
            return false;
        // A name that gives no usable 16-bit format is skipped only after its bytes were read,
        // which leaves the stream at the start of the next format.
        const UINT format = clipboard::formatOfName(name);
        if (format && format <= 0xFFFF)
            r.formats.emplace_back(static_cast<CLIPFORMAT>(format), std::move(bytes));
    }
    return true;
}

// One thread accepts connections and serves them one after another; further visitors wait in the
// listen queue. The descriptors and path are set before the thread starts and released only after
// it is joined, so it uses them without a lock.
class Service
{
  public:
    // Destroying a std::thread that is still joinable terminates the program, so the thread has to
    // be joined here.
    ~Service() { stop(false); }

    // Starts listening on "<pid>.sock" once; true when it listens.
    bool start(const fs::path& dir)
    {
        if (m_thread.joinable())
            return true;
        const fs::path path = socketPath(dir, static_cast<int>(getpid()));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a fixed array and needs room for the closing null: with its 108 bytes on
        // Linux, 107 characters are the longest path that fits.
        if (path.string().size() >= sizeof address.sun_path)
            return false;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        ::unlink(path.c_str());
        // bind fails when the name already exists, which is why a socket file left by an earlier
        // process with the same pid is unlinked first.
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
            close(fd);
            return false;
        }
        if (pipe2(m_stop, O_CLOEXEC) != 0) {
            close(fd);
            return false;
        }
        m_listen = fd;
        m_path = path;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // `serveCalls`: the calling thread's queue is alive (not at exit, when the thread's queue is
    // gone and calls sent to it fail at once).
    void stop(bool serveCalls)
    {
        if (!m_thread.joinable())
            return;
        // Nothing reads this byte, so the pipe stays readable: it ends the poll in loop() and also
        // a read that serve() is waiting in.
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(m_stop[1], &byte, 1);
        // The service may be waiting for a target of this thread to take its last event (a
        // visit's leave): serve the calls sent here until it has finished.
        while (serveCalls && !m_finished.load()) {
            MSG message{};
            // PM_NOREMOVE leaves posted messages in the queue for the thread's ordinary loop.
            PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Joined before the descriptors are closed, because the thread still polls them; a number
        // closed too early could be reused for another file under it.
        m_thread.join();
        // Reset so that a later start and stop wait for the new thread, not for this finished one.
        m_finished = false;
        close(m_listen);
        close(m_stop[0]);
        close(m_stop[1]);
        std::error_code error;
        fs::remove(m_path, error);
    }

  private:
    void run()
    {
        loop();
        m_finished = true;
    }

    void loop()
    {
        for (;;) {
            // The poll has no time limit; the stop pipe is what wakes an idle service.
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents & POLLIN)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            serve(client);
            close(client);
        }
    }

    // One visit: an enter, drag-overs, and a leave or a drop.
    void serve(int fd)
    {
        Request request;
        // A visit has to open with an enter, as only that request carries the formats the session
        // needs.
        if (!readRequest(fd, request, m_stop[0]) || request.kind != kEnter)
            return;
        HWND topLevel = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.handle));
        COleDataObject data;
        data.attachFormats(std::move(request.formats), true);
        DropSession session(&data, topLevel);
        for (;;) {
            DROPEFFECT effect = DROPEFFECT_NONE;
            // Asked again for each event, since the window may be destroyed during the visit. An
            // event for a window that is gone is answered with DROPEFFECT_NONE, while a leave
            // still reaches the session.
            const bool valid = IsWindow(topLevel) != 0;
            if (valid && (request.kind == kEnter || request.kind == kOver))
                effect = session.over(request.screen, request.keyState, request.effect);
            else if (request.kind == kLeave)
                session.leave();
            else if (valid && request.kind == kDrop)
                effect = session.drop(request.screen, request.keyState, request.effect);
            std::string answer;
            putU32(answer, effect);
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
            // A leave or a drop ends the visit only after its answer is written, because the
            // sender waits for four bytes after these kinds too.
            if (!writeFull(fd, answer, deadline) || request.kind == kLeave || request.kind == kDrop)
                return;
            Request next;
            if (!readRequest(fd, next, m_stop[0]) || next.kind == kEnter)
                return; // the session's destructor tells the target the drag left
            request = std::move(next);
        }
    }

    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    fs::path m_path;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
};

Service& service()
{
    static Service instance;
    return instance;
}

void withdraw(bool serveCalls);

struct Withdrawal {
    ~Withdrawal() { withdraw(false); }
};

// Reads a process's list; nothing when it is malformed.
std::optional<std::vector<AListedWindow>> readList(const fs::path& path, int pid)
{
    std::error_code error;
    // Checked before reading, so an oversized file is never loaded; a file that has vanished since
    // the folder was scanned ends here as well.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxListFile)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<AListedWindow> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        AListedWindow w;
        w.pid = pid;
        long long left = 0, top = 0, right = 0, bottom = 0;
        std::string rest;
        // A line needs exactly six numbers: "1234 -10 0 790 600 17" is accepted, while a missing
        // or an extra field rejects the whole list, not just that line.
        if (!(fields >> w.handle >> left >> top >> right >> bottom >> w.stamp) || (fields >> rest))
            return std::nullopt;
        // The bound makes the narrowing to LONG below exact.
        const long long limit = 1LL << 30;
        if (std::abs(left) > limit || std::abs(top) > limit || std::abs(right) > limit ||
            std::abs(bottom) > limit)
            return std::nullopt;
        w.rect = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                      static_cast<LONG>(bottom)};
        out.push_back(w);
    }
    return out;
}

} // namespace

std::string registryFolder()
{
    fs::path dir;
    if (const char* chosen = std::getenv("VX_DRAGDROP_DIR"); chosen && *chosen)
        dir = chosen;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = fs::path(runtime) / "vx-dragdrop";
    else
        dir = fs::path("/tmp") / ("vx-dragdrop-" + std::to_string(getuid()));
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        // EEXIST is accepted because another process may create the folder between the check and
        // this call; the test below then decides.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    struct stat info {
    };
    // lstat does not follow links, so a symbolic link is refused, as is a folder of another user.
    // This matters most under /tmp, where the name may already be taken.
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return {};
    return dir.string();
}

bool publishDropWindows()
{
    service();                    // made first, so it is still there when the withdrawal runs
    static Withdrawal withdrawal; // the list and socket go when the process ends
    const std::string folder = registryFolder();
    if (folder.empty())
        return false;
    const fs::path dir(folder);
    std::vector<HWND> windows;
    for (HWND window : windowChildren(nullptr))
        if (IsWindowVisible(window))
            windows.push_back(window);
    std::string text;
    {
        std::lock_guard lock(g_mutex);
        std::map<HWND, std::uint64_t> stamps;
        std::uint64_t below = 0;
        // Bottom to top: each window's stamp is above the one below it.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            auto known = g_stamps.find(*it);
            std::uint64_t stamp = known == g_stamps.end() ? 0 : known->second;
            // A stamp is kept while it is still above the one below. With 5 at the bottom and 9 on
            // top nothing changes; once the first window is raised the order is 9, 5, and the 5 is
            // replaced by the counter's next value, say 12. A window without a stamp counts as 0
            // and so takes a new one.
            if (stamp <= below) {
                stamp = nextStamp(dir);
                if (!stamp)
                    return false;
            }
            stamps[*it] = stamp;
            below = stamp;
        }
        // Windows that are hidden or gone lose their stamps here, so one shown again later is
        // stamped as new.
        g_stamps = std::move(stamps);
        for (HWND window : windows) {
            RECT rect{};
            GetWindowRect(window, &rect);
            text += std::to_string(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window))) +
                    " " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                    std::to_string(rect.right) + " " + std::to_string(rect.bottom) + " " +
                    std::to_string(g_stamps[window]) + "\n";
        }
    }
    // Started before the list is written, so that a newly listed window with targets can already
    // be connected to. A process without targets is listed all the same: its windows still cover
    // those beneath them.
    if (hasTargets() && !service().start(dir))
        return false;
    const fs::path list = listPath(dir, static_cast<int>(getpid()));
    {
        // The same list is still in place (another process may have removed it as stale).
        std::lock_guard lock(g_mutex);
        struct stat info {
        };
        // The text holds rectangles and stamps, so a move or a raise makes it differ and the list
        // is written again.
        if (g_listed && text == g_publishedText && list.string() == g_publishedPath &&
            lstat(list.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return true;
        // Cleared before the write, so that a write that fails is not taken for a published list
        // next time.
        g_publishedPath.clear();
    }
    if (!replaceFile(list, text))
        return false;
    {
        std::lock_guard lock(g_mutex);
        g_publishedText = text;
        g_publishedPath = list.string();
    }
    g_listed = true;
    return true;
}

void dropWindowsChanged(HWND raised)
{
    // A process that has not published a list does not gain one just because its windows move.
    if (!g_listed)
        return;
    if (raised) {
        // Without its stamp the window takes the next one, above every window listed so far.
        std::lock_guard lock(g_mutex);
        // Stamps are kept for top-level windows, so a child is first resolved to its root; without
        // a root the handle itself is used.
        g_stamps.erase(GetAncestor(raised, GA_ROOT) ? GetAncestor(raised, GA_ROOT) : raised);
    }
    // Called after the lock's scope has ended, as publishDropWindows takes the same mutex, which
    // cannot be locked twice by one thread.
    publishDropWindows();
}

namespace
{
void withdraw(bool serveCalls)
{
    // Cleared before the service stops: the calls served during the wait may move or raise
    // windows, and dropWindowsChanged must not write the list anew. The mutex is likewise free by
    // then, for calls that need it.
    g_listed = false;
    {
        std::lock_guard lock(g_mutex);
        g_publishedPath.clear();
    }
    service().stop(serveCalls);
    const std::string folder = registryFolder();
    if (folder.empty())
        return;
    std::error_code error;
    fs::remove(listPath(folder, static_cast<int>(getpid())), error);
}
} // namespace

void withdrawDropWindows()
{
    withdraw(true);
}

AListedWindow listedWindowAt(POINT screen)
{
    // Starts with stamp 0 and pid 0, so a listed window needs a stamp of at least 1 to be chosen.
    AListedWindow best;
    const std::string folder = registryFolder();
    if (folder.empty())
        return best;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The 8 is the length of ".windows". The ending also keeps out the sockets, the counter
        // and the temporaries of replaceFile.
        if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".windows") != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // The number must reach exactly to the ending: in "4321.windows" parsing stops at index 4,
        // which is 12 - 8, while "43a.windows" stops too early and is skipped.
        if (pid <= 0 || pid > 0x3FFFFFFF || end != name.c_str() + name.size() - 8)
            continue;
        // Signal 0 delivers nothing and only tests whether the process exists. Other errors, such
        // as a lack of permission, mean that it does, so only ESRCH skips the list.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            continue; // a process that ended without withdrawing
        const auto list = readList(entry.path(), static_cast<int>(pid));
        if (!list)
            continue;
        // Right and bottom edges are exclusive: of two windows that meet at x = 800, only the
        // right one contains that point.
        for (const AListedWindow& w : *list)
            if (screen.x >= w.rect.left && screen.x < w.rect.right && screen.y >= w.rect.top &&
                screen.y < w.rect.bottom && w.stamp > best.stamp)
                best = w;
    }
    return best;
}

// ---- visits ----

ARemoteVisit::ARemoteVisit(const AListedWindow& window,
                           const std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>>& formats)
    : m_window(window), m_formats(&formats)
{
    // Each early return leaves m_fd at -1, the broken state in which over and drop answer
    // DROPEFFECT_NONE. Only the address of the formats is kept, so the caller's vector must live
    // until the first over or drop has returned.
    const std::string folder = registryFolder();
    if (folder.empty())
        return;
    const fs::path path = socketPath(folder, window.pid);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path)
        return;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    m_fd = fd;
}

ARemoteVisit::~ARemoteVisit()
{
    // A visit given up midway still tells the peer that the drag left; after a drop the connection
    // is closed already and nothing is sent.
    leave();
    if (m_fd >= 0)
        close(m_fd);
}

DROPEFFECT ARemoteVisit::request(int kind, POINT screen, DWORD keyState, DROPEFFECT allowed)
{
    if (m_fd < 0)
        return DROPEFFECT_NONE;
    std::string out("VXDD");
    putU8(out, static_cast<BYTE>(kind));
    putU64(out, m_window.handle);
    putU32(out, static_cast<std::uint32_t>(screen.x));
    putU32(out, static_cast<std::uint32_t>(screen.y));
    putU32(out, keyState);
    putU32(out, allowed);
    if (kind == kEnter) {
        // Collected apart because the count goes out before the formats and is known only once the
        // unsuitable ones have been skipped.
        std::string body;
        std::uint32_t count = 0;
        std::uint64_t total = 0;
        for (const auto& [format, bytes] : *m_formats) {
            // Skipping one format does not stop the loop, so a smaller one may still fit: after
            // four of 15 MiB, one of 16 MiB is left out, yet a following one of 4 MiB brings the
            // total to exactly 64 MiB and is sent.
            const std::string name = clipboard::nameOfFormat(format);
            // Formats without a shared name, or too large to send, stay with this process.
            if (name.empty() || name.size() > 255 || bytes.size() > kMaxFormatBytes ||
                total + bytes.size() > kMaxTotalBytes || count == kMaxFormats)
                continue;
            putU16(body, static_cast<std::uint16_t>(name.size()));
            body += name;
            putU32(body, static_cast<std::uint32_t>(bytes.size()));
            body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            total += bytes.size();
            ++count;
        }
        putU32(out, count);
        out += body;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    BYTE answer[4];
    // After a failure the stream may be cut in mid-message, or a late answer could be read as the
    // reply to the next request, so the connection is given up for good.
    if (!writeFull(m_fd, out, deadline) || !readFull(m_fd, answer, 4, deadline)) {
        close(m_fd);
        m_fd = -1;
        return DROPEFFECT_NONE;
    }
    return le<std::uint32_t>(answer);
}

DROPEFFECT ARemoteVisit::over(POINT screen, DWORD keyState, DROPEFFECT allowed)
{
    // The first drag-over goes out as the enter, which brings the formats along; later ones carry
    // only position, keys and effects.
    const int kind = m_entered ? kOver : kEnter;
    m_entered = true;
    return request(kind, screen, keyState, allowed);
}

void ARemoteVisit::leave()
{
    // The point, keys and effects are zero because the service does not use them for a leave.
    if (m_entered && m_fd >= 0)
        request(kLeave, POINT{0, 0}, 0, 0);
    m_entered = false;
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

DROPEFFECT ARemoteVisit::drop(POINT screen, DWORD keyState, DROPEFFECT allowed)
{
    if (!m_entered) {
        m_entered = true;
        // DROPEFFECT_NONE alone does not stop the drop, since it is also a valid answer to an
        // enter; only a lost connection does.
        if (!request(kEnter, screen, keyState, allowed) && m_fd < 0)
            return DROPEFFECT_NONE;
    }
    const DROPEFFECT effect = request(kDrop, screen, keyState, allowed);
    // With this cleared and the connection closed, the destructor's leave sends nothing after the
    // drop.
    m_entered = false;
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    return effect;
}

} // namespace dragdrop
