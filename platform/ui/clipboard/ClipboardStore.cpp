#include "ui/clipboard/internal/ClipboardStore.h"

#include "ui/clipboard/WinClipboard.h"
#include "win/WinFile.h"
#include "win/WinGlobal.h"
#include "win/WinMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipboard
{
namespace
{

namespace fs = std::filesystem;

constexpr std::size_t kMaxFormats = 4096;
constexpr std::size_t kMaxListBytes = 1 << 20;
constexpr std::size_t kMaxNameBytes = 255;

struct Standard {
    UINT format;
    const char* name;
};
constexpr Standard kStandard[] = {{CF_TEXT, "CF_TEXT"},
                                  {CF_UNICODETEXT, "CF_UNICODETEXT"},
                                  {CF_METAFILEPICT, "CF_METAFILEPICT"},
                                  {CF_DIB, "CF_DIB"},
                                  {CF_HDROP, "CF_HDROP"}};

std::mutex g_namesMutex;
std::map<UINT, std::string> g_registered; // id -> the name first registered for it

fs::path folder()
{
    if (const char* chosen = std::getenv("VX_CLIPBOARD_DIR"); chosen && *chosen)
        return chosen;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return fs::path(runtime) / "vx-clipboard";
    return fs::path("/tmp") / ("vx-clipboard-" + std::to_string(getuid()));
}

// The folder, made private to the user when new. A folder of another user, one that others may
// write into (they could put pipes, links or huge files there) or a link in its place is refused.
bool ensureFolder(const fs::path& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {
    };
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::fprintf(stderr, "clipboard: the folder %s may be written by others; it is not used\n",
                     dir.c_str());
        return false;
    }
    return true;
}

// The folder's lock, held for the object's life.
class Lock
{
  public:
    Lock(const fs::path& dir, int operation)
    {
        m_fd = open((dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd < 0)
            return;
        struct stat info {
        };
        if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        while (flock(m_fd, operation) != 0)
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
                return;
            }
    }
    ~Lock()
    {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

// Reads at most `limit` bytes of a file; false when it is missing, unreadable, larger, or no
// regular file of the folder (a pipe would block the reader, a link could lead anywhere).
bool readFile(const fs::path& path, std::size_t limit, std::vector<BYTE>& out)
{
    out.clear();
    const int fd = vxOpenHotFile(path.string());
    if (fd < 0)
        return false;
    struct stat info {
    };
    bool good =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= limit;
    if (good) {
        out.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (good && done < out.size()) {
            const ssize_t got = read(fd, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            good = got > 0;
            done += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
    }
    close(fd);
    return good;
}

// Files written but not yet flushed to disk, each still open. Flushing them together after the
// last write lets the first flush carry the others' data in one journal commit, instead of one
// commit per file.
class PendingFiles
{
  public:
    PendingFiles() = default;
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    ~PendingFiles() { flush(); }
    void add(int fd) { m_fds.push_back(fd); }
    // Flushes and closes every file; false when one of them failed.
    bool flush()
    {
        bool good = true;
        for (int fd : m_fds)
            good = fsync(fd) == 0 && good;
        for (int fd : m_fds)
            good = close(fd) == 0 && good;
        m_fds.clear();
        return good;
    }

  private:
    std::vector<int> m_fds;
};

// Writes a new file; it is flushed to disk with the other pending files.
bool writeNewFile(const fs::path& path, const void* data, std::size_t size, PendingFiles& pending)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto* at = static_cast<const BYTE*>(data);
    std::size_t done = 0;
    bool good = true;
    while (good && done < size) {
        const ssize_t put = write(fd, at + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        good = put > 0;
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    if (!good) {
        close(fd);
        return false;
    }
    pending.add(fd);
    return true;
}

// Writes a new file and flushes it to disk.
bool writeNewFile(const fs::path& path, const void* data, std::size_t size)
{
    PendingFiles pending;
    return writeNewFile(path, data, size, pending) && pending.flush();
}

// Names are kept one per line: '%' and control bytes are written as %XX.
std::string encodeName(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name)
        if (c < 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    return out;
}

bool decodeName(std::string_view text, std::string& out)
{
    out.clear();
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        if (at + 2 >= text.size() || hex(text[at + 1]) < 0 || hex(text[at + 2]) < 0)
            return false;
        out += static_cast<char>(hex(text[at + 1]) * 16 + hex(text[at + 2]));
        at += 2;
    }
    return !out.empty() && out.size() <= kMaxNameBytes;
}

// The sequence number in the folder; false when the file is malformed.
bool readSequence(const fs::path& dir, DWORD& value)
{
    value = 0;
    std::vector<BYTE> bytes;
    if (!readFile(dir / "sequence", 32, bytes)) {
        std::error_code ignored;
        return !fs::exists(fs::symlink_status(dir / "sequence", ignored));
    }
    const std::string text(bytes.begin(), bytes.end());
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || (*end != '\n' && *end != '\0') || parsed > 0xFFFFFFFFul)
        return false;
    value = static_cast<DWORD>(parsed);
    return true;
}

} // namespace

UINT formatOfName(const std::string& name)
{
    for (const Standard& s : kStandard)
        if (name == s.name)
            return s.format;
    return RegisterClipboardFormat(name.c_str());
}

std::string nameOfFormat(UINT format)
{
    for (const Standard& s : kStandard)
        if (format == s.format)
            return s.name;
    std::lock_guard lock(g_namesMutex);
    auto at = g_registered.find(format);
    return at == g_registered.end() ? std::string() : at->second;
}

void rememberName(UINT format, const std::string& name)
{
    std::lock_guard lock(g_namesMutex);
    g_registered.emplace(format, name);
}

bool readSet(std::vector<Entry>& out)
{
    out.clear();
    const fs::path dir = folder();
    if (!ensureFolder(dir))
        return false;
    Lock lock(dir, LOCK_SH);
    if (!lock.held())
        return false;
    DWORD number = 0;
    if (!readSequence(dir, number))
        return false;
    if (number == 0)
        return true;
    const fs::path set = dir / ("set-" + std::to_string(number));
    // The set is a folder of the clipboard's own: a link to a folder elsewhere is not pasted.
    {
        struct stat st {
        };
        if (::lstat(set.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            return false;
    }
    std::vector<BYTE> list;
    if (!readFile(set / "formats", kMaxListBytes, list))
        return false;
    std::string_view text(reinterpret_cast<const char*>(list.data()), list.size());
    // A set larger than a paste can afford is refused before anything of it is read: the sizes
    // the folder gives now (the reads below stay bounded by what is left, should a file grow).
    {
        std::size_t formats = 0;
        for (char c : text)
            formats += c == '\n' ? 1 : 0;
        unsigned long long total = 0;
        for (std::size_t index = 0; index < formats && index < kMaxFormats; ++index) {
            struct stat st {
            };
            const fs::path file = set / std::to_string(index);
            if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return false;
            total += static_cast<unsigned long long>(st.st_size);
            if (total > kClipboardMaxSize)
                return false;
        }
    }
    std::size_t left = kClipboardMaxSize; // for the formats still to read
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos || out.size() >= kMaxFormats)
            return false;
        Entry entry;
        if (!decodeName(text.substr(0, end), entry.name) ||
            !readFile(set / std::to_string(out.size()), left, entry.bytes))
            return false;
        left -= entry.bytes.size();
        out.push_back(std::move(entry));
        text.remove_prefix(end + 1);
    }
    return true;
}

bool writeSet(const std::vector<Entry>& set)
{
    // What no other process would read is not published.
    std::size_t total = 0;
    for (const Entry& entry : set) {
        if (entry.view().size() > kClipboardMaxSize - total)
            return false;
        total += entry.view().size();
    }
    const fs::path dir = folder();
    if (!ensureFolder(dir))
        return false;
    Lock lock(dir, LOCK_EX);
    if (!lock.held())
        return false;
    DWORD number = 0;
    readSequence(dir, number); // a malformed number starts again from 0
    const DWORD next = number + 1 == 0 ? 1 : number + 1;
    const fs::path staging = dir / ("set-" + std::to_string(next) + ".tmp");
    const fs::path final = dir / ("set-" + std::to_string(next));
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    fs::remove_all(final, ignored);
    if (mkdir(staging.c_str(), 0700) != 0)
        return false;
    std::string list;
    bool good = true;
    {
        // Every file of the set reaches the disk before the set is published by its rename.
        PendingFiles pending;
        for (std::size_t index = 0; good && index < set.size(); ++index) {
            list += encodeName(set[index].name) + "\n";
            good = writeNewFile(staging / std::to_string(index), set[index].view().data(),
                                set[index].view().size(), pending);
        }
        good = good && writeNewFile(staging / "formats", list.data(), list.size(), pending);
        good = pending.flush() && good;
    }
    good = good && rename(staging.c_str(), final.c_str()) == 0;
    const std::string text = std::to_string(next) + "\n";
    const fs::path sequenceTemp = dir / "sequence.tmp";
    unlink(sequenceTemp.c_str());
    good = good && writeNewFile(sequenceTemp, text.data(), text.size()) &&
           rename(sequenceTemp.c_str(), (dir / "sequence").c_str()) == 0;
    if (!good) {
        fs::remove_all(staging, ignored);
        fs::remove_all(final, ignored);
        return false;
    }
    // Older sets and leftovers of interrupted writers go.
    for (const auto& item : fs::directory_iterator(dir, ignored)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("set-", 0) == 0 && item.path() != final)
            fs::remove_all(item.path(), ignored);
    }
    return true;
}

DWORD sequence()
{
    DWORD number = 0;
    readSequence(folder(), number);
    return number;
}

} // namespace clipboard
