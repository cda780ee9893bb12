/*
 * Carries out Windows file calls with POSIX ones: paths are mapped by vxHostPath, errno values
 * become Windows error codes, and stat results become attributes and file times. A search reads
 * the whole folder in its first call and then steps through the stored list, with CFileFind
 * reading one entry ahead. A copy gets the target's name only once it is complete. The hot folder
 * functions take host paths and open files through vxOpenHotFile, which checks what it opened;
 * vxWriterDone puts its lock tests between two stamp comparisons.
 */
#include "win/WinFile.h"

#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace
{

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns 0 so that a caller can set the error and leave in one statement. errno has to be turned
// into the argument before any other call can change it.
BOOL fail(LONG error)
{
    SetLastError(static_cast<DWORD>(error));
    return 0;
}

// Errors without a case of their own come out as ERROR_ACCESS_DENIED. Callers that need a finer
// answer check errno first, as CreateDirectory does for ENOENT.
LONG errorOf(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

FILETIME fileTimeOf(const timespec& t)
{
    // 100-ns intervals since 1601-01-01.
    const std::uint64_t v = (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ULL) * 10000000ULL +
                            static_cast<std::uint64_t>(t.tv_nsec) / 100;
    // The low half comes first. The Unix epoch, 0 s, gives 116444736000000000, stored as low
    // 0xD53E8000 and high 0x019DB1DE.
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Read-only means that nobody has a write bit: 0444 is read-only, 0644 is not, whatever this
// process itself may do. Hidden follows the leading dot of `name`, so callers pass the last path
// component. NORMAL is reported only when no other attribute applies.
DWORD attributesOf(const struct stat& st, const std::string& name)
{
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        a |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.')
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// The state behind a search handle: a sorted snapshot of the matches and the index of the entry to
// hand out next. Files created or removed after FindFirstFile do not change it.
class AFindObject : public AKernelObject
{
  public:
    std::vector<WIN32_FIND_DATA> entries;
    std::size_t next = 0;
};

std::string hostOf(LPCSTR path)
{
    return vxHostPath(path ? path : "");
}

} // namespace

bool vxWildcardMatch(const char* pattern, const char* name)
{
    // Iterative match with one back-track point for the last '*'.
    const char* star = nullptr;
    // Where the name is tried again after a mismatch. With "*.txt" and "a.tx.txt", the first ".tx"
    // matches but 't' then meets '.', so the star takes one more character at a time until the
    // second ".txt" fits up to the end.
    const char* resume = nullptr;
    if (std::strcmp(pattern, "*.*") == 0)
        return true;
    while (*name) {
        if (*pattern == '?' || (*pattern && *pattern != '*' && lowerAscii(*pattern) == lowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern match the empty rest, while any other
    // character left means no match.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool vxListRegularFiles(const char* folder, std::vector<std::string>& names)
{
    // Cleared before the checks, so a false return leaves no names from an earlier call.
    names.clear();
    if (!folder || !*folder)
        return false;
    DIR* dir = ::opendir(vxHostPath(folder).c_str());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir))
        if (e->d_type == DT_REG)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    return true;
}

HANDLE FindFirstFile(LPCSTR fileName, WIN32_FIND_DATA* data)
{
    if (!fileName || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string given(fileName);
    // Both separators count. "in\\*.txt" splits into the folder "in\\" and the pattern "*.txt";
    // without a separator the current folder is searched. Only the last component can hold
    // wildcards.
    const auto sep = given.find_last_of("\\/");
    const std::string pattern = sep == std::string::npos ? given : given.substr(sep + 1);
    const std::string folder = sep == std::string::npos ? "." : vxHostPath(given.substr(0, sep + 1));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<AFindObject>();
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // cFileName holds MAX_PATH bytes including the terminating zero, so a name of that length
        // or longer is left out, which keeps the memcpy below within the array.
        if (name == "." || name == ".." || name.size() >= MAX_PATH ||
            !vxWildcardMatch(pattern.c_str(), name.c_str()))
            continue;
        struct stat st {
        };
        // stat follows links: a link to a folder is reported as a folder, and a link without a
        // target is skipped, as is a file that vanished since readdir.
        if (::stat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        WIN32_FIND_DATA d{};
        d.dwFileAttributes = attributesOf(st, name);
        d.ftCreationTime = fileTimeOf(st.st_ctim);
        d.ftLastAccessTime = fileTimeOf(st.st_atim);
        d.ftLastWriteTime = fileTimeOf(st.st_mtim);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // A size of 5 GiB (5368709120) becomes high 1 and low 1073741824; CFileFind::GetLength
        // joins the two again.
        d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d.nFileSizeLow = static_cast<DWORD>(size);
        std::memcpy(d.cFileName, name.c_str(), name.size() + 1);
        find->entries.push_back(d);
    }
    ::closedir(dir);
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir gives no fixed order. strcmp compares bytes, so "B" comes before "a" although
    // matching ignores case.
    std::sort(find->entries.begin(), find->entries.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.cFileName, b.cFileName) < 0; });
    *data = find->entries[0];
    // Entry 0 has just been handed out, so FindNextFile continues with entry 1.
    find->next = 1;
    return AddKernelHandle(find);
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data)
{
    auto object = LookupKernelHandleAs<AFindObject>(find);
    if (!object || !data)
        return 0;
    if (object->next >= object->entries.size())
        return fail(ERROR_NO_MORE_FILES);
    *data = object->entries[object->next++];
    return 1;
}

BOOL FindClose(HANDLE find)
{
    // The type check comes first so that a handle of another kind is not closed through this call.
    if (!LookupKernelHandleAs<AFindObject>(find))
        return 0;
    return CloseHandle(find);
}

BOOL CFileFind::FindFile(LPCSTR name)
{
    Close();
    const std::string given(name ? name : "*.*");
    const auto sep = given.find_last_of("\\/");
    // Keeps the trailing separator, because GetFilePath simply appends the file name.
    m_folder = sep == std::string::npos ? std::string() : given.substr(0, sep + 1);
    m_find = ::FindFirstFile(given.c_str(), &m_next);
    if (m_find == INVALID_HANDLE_VALUE) {
        // Close tests for null only, so INVALID_HANDLE_VALUE must not stay in the member.
        m_find = nullptr;
        return 0;
    }
    m_more = true;
    return 1;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_find || !m_more)
        return 0;
    // FindFile has already loaded the first match into m_next. With matches a and b, the first
    // call makes a current and returns 1, the second makes b current and returns 0. A loop must
    // therefore use the entry after each call, including the one that returns 0.
    m_data = m_next;
    m_more = ::FindNextFile(m_find, &m_next) != 0;
    return m_more ? 1 : 0;
}

void CFileFind::Close()
{
    if (m_find)
        ::FindClose(m_find);
    m_find = nullptr;
    m_more = false;
}

BOOL CopyFile(LPCSTR existing, LPCSTR target, BOOL failIfExists)
{
    const std::string from = hostOf(existing);
    const std::string to = hostOf(target);
    struct stat st {
    };
    // An early refusal before anything is copied. lstat also counts a link without a target as
    // existing. A target that appears later is caught by RENAME_NOREPLACE below.
    if (failIfExists && ::lstat(to.c_str(), &st) == 0)
        return fail(ERROR_FILE_EXISTS);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errorOf(errno));
    ::fstat(in, &st);
    // The temporary file lies beside the target so that the rename stays within one file system;
    // the process id keeps copies made by different processes apart.
    const std::string temp = to + ".copy-" + std::to_string(::getpid());
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return fail(errorOf(error));
    }
    char buffer[1 << 16];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may accept only part of the buffer, so the rest is offered again from `done`.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // The data is flushed before the rename, so that the target's name does not appear ahead of
    // its contents. fsync and close stand before `&& ok` so that they run even after a failed
    // copy.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok && failIfExists)
        ok = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    else if (ok)
        ok = ::rename(temp.c_str(), to.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        return fail(error == EEXIST ? ERROR_FILE_EXISTS : ERROR_CANTWRITE);
    }
    return 1;
}

BOOL MoveFile(LPCSTR existing, LPCSTR target)
{
    if (::renameat2(AT_FDCWD, hostOf(existing).c_str(), AT_FDCWD, hostOf(target).c_str(), RENAME_NOREPLACE) !=
        0)
        return fail(errorOf(errno));
    return 1;
}

BOOL DeleteFile(LPCSTR fileName)
{
    const std::string path = hostOf(fileName);
    struct stat st {
    };
    // lstat looks at the entry itself, so a link to a folder is removed as a link instead of being
    // refused as a folder.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0)
        return fail(errorOf(errno));
    return 1;
}

BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES)
{
    // ENOENT from mkdir means that a parent folder is missing, hence the path error instead of
    // errorOf's file error.
    if (::mkdir(hostOf(path).c_str(), 0777) != 0)
        return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorOf(errno));
    return 1;
}

BOOL RemoveDirectory(LPCSTR path)
{
    if (::rmdir(hostOf(path).c_str()) != 0)
        return fail(errorOf(errno));
    return 1;
}

DWORD GetFileAttributes(LPCSTR fileName)
{
    const std::string path = hostOf(fileName);
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(static_cast<DWORD>(errorOf(errno)));
        return INVALID_FILE_ATTRIBUTES;
    }
    const auto slash = path.find_last_of('/');
    return attributesOf(st, slash == std::string::npos ? path : path.substr(slash + 1));
}

BOOL SetFileAttributes(LPCSTR fileName, DWORD attributes)
{
    const std::string path = hostOf(fileName);
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0)
        return fail(errorOf(errno));
    // Setting read-only removes every write bit, clearing it gives back the owner's alone: 0664
    // becomes 0444 and then 0644. The other permission bits stay as they were.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (::chmod(path.c_str(), mode) != 0)
        return fail(errorOf(errno));
    return 1;
}

// Follows links, unlike vxHotEntry. When stat fails the stamp keeps its defaults with `present`
// false, so two stamps of a missing file compare equal.
AFileStamp vxFileStamp(const std::string& hostPath)
{
    AFileStamp s;
    struct stat st {
    };
    if (::stat(hostPath.c_str(), &st) == 0) {
        s.present = true;
        s.size = static_cast<std::uint64_t>(st.st_size);
        s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return s;
}

namespace
{

// Null means a regular file. The texts are literals, so AHotEntry can keep the pointer without
// owning it. The link case arises only for a mode from lstat, since fstat describes the opened
// file.
const char* refusalOf(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISDIR(mode))
        return "a folder";
    return "not a regular file";
}

void logRefusal(const std::string& hostPath, const char* why)
{
    std::fprintf(stderr, "hot folder: %s is not read: %s\n", hostPath.c_str(), why);
}

} // namespace

AHotEntry vxHotEntry(const std::string& hostPath)
{
    AHotEntry entry;
    struct stat st {
    };
    if (::lstat(hostPath.c_str(), &st) != 0)
        return entry;
    entry.present = true;
    entry.refusal = refusalOf(st.st_mode);
    entry.device = static_cast<std::uint64_t>(st.st_dev);
    entry.inode = static_cast<std::uint64_t>(st.st_ino);
    entry.mode = static_cast<std::uint32_t>(st.st_mode & S_IFMT);
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return entry;
}

const char* vxHotFileRefusal(const std::string& hostPath)
{
    return vxHotEntry(hostPath).refusal;
}

std::size_t vxReadHotFileHead(const std::string& hostPath, char* buffer, std::size_t size)
{
    const int fd = vxOpenHotFile(hostPath);
    if (fd < 0)
        return 0;
    std::size_t got = 0;
    // A read may return less than asked, so it repeats until the buffer is full or the file ends.
    // After a read error the bytes gathered so far still count.
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got;
}

int vxOpenHotFile(const std::string& hostPath)
{
    // O_NONBLOCK lets the open of a named pipe return at once instead of waiting for a writer.
    // O_NOFOLLOW makes a link as the last component fail with ELOOP. Other failures, such as a
    // missing file, return -1 without a message.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP)
            logRefusal(hostPath, "a symbolic link");
        return -1;
    }
    struct stat st {
    };
    // The check is made on the descriptor, so it holds for the very file that will be read, even
    // if the name is given to another file meanwhile. The caller closes the returned descriptor.
    const char* why = ::fstat(fd, &st) != 0 ? "not readable" : refusalOf(st.st_mode);
    if (why) {
        logRefusal(hostPath, why);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool vxWriterDone(const std::string& hostPath, const AFileStamp& previous)
{
    // `present` is tested first because two absent stamps would be equal. A file that changed
    // since the last poll is turned away here without being opened.
    if (!previous.present || !(vxFileStamp(hostPath) == previous))
        return false;
    const int fd = vxOpenHotFile(hostPath);
    if (fd < 0)
        return false;
    // A writer holding a whole-file lock (flock or fcntl) keeps the file "in use".
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free) {
        ::flock(fd, LOCK_UN);
        struct flock probe {
        };
        // A read-lock probe conflicts only with write locks. Start and length are zero, which
        // covers the file to its end. F_GETLK takes no lock; it sets l_type to F_UNLCK when
        // nothing stands in the way.
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        free = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
    }
    ::close(fd);
    // Compared again because a writer may have changed the file during the lock tests.
    return free && vxFileStamp(hostPath) == previous;
}
