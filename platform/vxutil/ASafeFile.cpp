#include "vxutil/ASafeFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

[[noreturn]] void throwErrno(int err, const std::string& what)
{
    throw std::system_error(err, std::generic_category(), what);
}

std::string parentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The process's umask, read from its status file: setting it to read it back would change it for
// a moment for every thread. Where the status file does not tell, the strict 077 is assumed (a new
// file then is private rather than too open).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0)
            continue;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
        if (end != line.c_str() + 6 && mask <= 0777)
            return static_cast<mode_t>(mask);
        break;
    }
    return 077;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char* kTempSuffix = ".tmp-";
constexpr std::size_t kTempRandom = 6; // the XXXXXX of mkostemp

bool sameFile(int fd, const std::string& path)
{
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Puts the finished temporary in the target's place without asking for its content to be written
// out. ext4 (auto_da_alloc) writes out a file's delayed blocks when a rename replaces another file,
// so a save that skips syncs would still wait for its whole content to reach the disk (some 0.4 s
// for a RIP's 670 MB tile file). Exchanging the two names does not: the target's name holds the
// old file or the new one at every moment, and the old one, now under the temporary name, is
// removed (a writer dying just then leaves it unlocked, so the next save removes it as a stray).
// Returns 0 or an errno.
int replaceWithoutWriteOut(const std::string& temp, const std::string& target)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    struct stat st {
    };
    if (errno == EEXIST && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    // A file system without these renames, or a target that is no regular file: the plain rename
    // (which fails for a folder, as a synced save does).
    return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

} // namespace

bool vxSyncParentFolder(const std::string& path) noexcept
{
    const std::string folder = parentFolder(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string vxResolveLinks(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {
        };
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p; // a file, or a name still to be made
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0)
            throwErrno(errno, "safe replace: cannot read the link '" + p + "'");
        if (static_cast<std::size_t>(n) >= link.size())
            continue; // the link changed meanwhile; read it again
        const std::string to(link.data(), static_cast<std::size_t>(n));
        if (to.empty())
            throwErrno(ENOENT, "safe replace: empty link '" + p + "'");
        p = to.front() == '/' ? to : parentFolder(p) + "/" + to;
    }
    throwErrno(ELOOP, "safe replace: too many links from '" + path + "'");
}

int vxRemoveStrayTemporaries(const std::string& target) noexcept
{
    int removed = 0;
    try {
        const std::string folder = parentFolder(target);
        const std::string prefix = baseName(target) + kTempSuffix;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return 0;
        std::vector<std::string> candidates;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name(entry->d_name);
            if (name.size() == prefix.size() + kTempRandom && name.compare(0, prefix.size(), prefix) == 0)
                candidates.push_back(folder + "/" + name);
        }
        ::closedir(dir);
        for (const std::string& path : candidates) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st {
            };
            // A writer holds its temporary locked until it is renamed or removed: a temporary that
            // can be locked belongs to no living writer. The name must still be the file locked
            // (it may have been renamed over the target meanwhile).
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                sameFile(fd, path) && ::unlink(path.c_str()) == 0)
                ++removed;
            ::close(fd);
        }
    } catch (...) {
        // Out of memory while listing: the strays stay for the next time.
    }
    return removed;
}

ASafeFile::ASafeFile(std::string target)
{
    if (target.empty() || target.back() == '/')
        throwErrno(EINVAL, "safe replace: no file name in '" + target + "'");
    m_target = vxResolveLinks(target);
    vxRemoveStrayTemporaries(m_target);

    // Where the file system allows it the new content has no name while it is written, so a writer
    // killed meanwhile leaves nothing behind; it gets one only for the moment of the rename. The
    // unnamed file is linked in through /proc, so that is needed too. Readable as a named temporary
    // from mkostemp is: callers keep reading the new file through its descriptor.
    int fd = -1;
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(parentFolder(m_target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    for (int attempt = 0; fd < 0; ++attempt) {
        std::vector<char> name(m_target.begin(), m_target.end());
        const std::string suffix = std::string(kTempSuffix) + std::string(kTempRandom, 'X');
        name.insert(name.end(), suffix.begin(), suffix.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            throwErrno(errno, "safe replace: cannot create a temporary file beside '" + m_target + "'");
        // Hold the temporary locked for as long as this writer lives (see vxRemoveStrayTemporaries).
        // Another writer cleaning up may have taken the fresh file for a stray before the lock was
        // had: then the name no longer is this file, and a new one is made.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, name.data())) {
            m_temp.assign(name.data());
            break;
        }
        const int err = errno;
        if (sameFile(fd, name.data()))
            ::unlink(name.data());
        ::close(fd);
        fd = -1;
        if (attempt >= 16)
            throwErrno(err ? err : EAGAIN,
                       "safe replace: cannot hold a temporary file beside '" + m_target + "'");
    }

    // Keep the permissions of the file being replaced; a new file gets the usual default.
    struct stat st {
    };
    const mode_t mode = ::stat(m_target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    ::fchmod(fd, mode);

    m_lock = ::dup(fd);
    m_file = m_lock >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!m_file) {
        const int err = errno;
        ::unlink(m_temp.c_str());
        ::close(fd);
        if (m_lock >= 0)
            ::close(m_lock);
        throwErrno(err, "safe replace: cannot open '" + m_temp + "'");
    }
}

ASafeFile::~ASafeFile()
{
    discard();
}

void ASafeFile::write(const void* data, std::size_t size)
{
    if (!m_file)
        throwErrno(EBADF, "safe replace: '" + m_target + "' is already committed or discarded");
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size)
        throwErrno(errno ? errno : EIO, "safe replace: cannot write '" + m_temp + "'");
}

int ASafeFile::linkUnderTemporaryName(const std::string& self)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned seed =
        static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = m_target + kTempSuffix;
        for (std::size_t i = 0; i < kTempRandom; ++i) {
            seed = seed * 1103515245u + 12345u + static_cast<unsigned>(attempt);
            name += kLetters[(seed >> 16) % (sizeof(kLetters) - 1)];
        }
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temp = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

void ASafeFile::commit()
{
    finish(true);
}

bool ASafeFile::commitIfAbsent()
{
    return finish(false);
}

bool ASafeFile::finish(bool replace)
{
    if (!m_file)
        throwErrno(EBADF, "safe replace: '" + m_target + "' is already committed or discarded");

    int err = 0;
    if (std::ferror(m_file))
        err = EIO;
    if (!err && std::fflush(m_file) != 0)
        err = errno ? errno : EIO;
    if (!err && m_synced && ::fsync(::fileno(m_file)) != 0)
        err = errno;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (!err && closed != 0)
        err = errno ? errno : EIO;
    if (!err && m_temp.empty()) {
        // The unnamed file: a link never replaces, so the file appears under the target at once
        // when it must not replace one; otherwise it takes a temporary name for the rename.
        const std::string self = "/proc/self/fd/" + std::to_string(m_lock);
        if (!replace) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                err = errno;
                discard();
                if (err == EEXIST)
                    return false;
                throwErrno(err, "safe replace: cannot make '" + m_target + "'");
            }
            ::close(m_lock);
            m_lock = -1;
            m_committed = true;
            if (m_synced)
                vxSyncParentFolder(m_target);
            return true;
        }
        err = linkUnderTemporaryName(self);
    }
    if (!err && replace)
        err = m_synced ? (::rename(m_temp.c_str(), m_target.c_str()) == 0 ? 0 : errno)
                       : replaceWithoutWriteOut(m_temp, m_target);
    if (!err && !replace &&
        ::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // The file system cannot rename without replacing: a hard link never replaces either.
            err = ::link(m_temp.c_str(), m_target.c_str()) == 0 ? 0 : errno;
            if (!err)
                ::unlink(m_temp.c_str());
        }
    }
    if (err) {
        discard();
        if (err == EEXIST && !replace)
            return false;
        throwErrno(err, "safe replace: cannot replace '" + m_target + "'");
    }
    m_temp.clear();
    ::close(m_lock);
    m_lock = -1;
    m_committed = true;
    // The new content is in place; a failing folder sync only weakens durability, it does not
    // make the replace fail.
    if (m_synced)
        vxSyncParentFolder(m_target);
    return true;
}

void ASafeFile::discard() noexcept
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    if (m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
    }
}

void vxSafeReplace(const std::string& target, const std::function<void(std::FILE*)>& write)
{
    ASafeFile out(target);
    write(out.file());
    out.commit();
}

void vxSafeReplaceBytes(const std::string& target, const void* data, std::size_t size)
{
    ASafeFile out(target);
    out.write(data, size);
    out.commit();
}
