#pragma once

// Files and folders beyond what vxutil offers: wildcard search, copy, move, delete with retries,
// recursive create and remove, attributes, temporary names, free disk space, and the test for
// hot folders whether a file's writer is done.
//
// Paths are Windows paths mapped through vxHostPath. Wildcards ('*' any run, '?' one character)
// match names case-insensitively (ASCII letters); "*.*" matches every name, as on Windows.
//
// Writer done (vxWriterDone): Linux cannot tell whether another process still has a file open
// for writing. The closest sound test: the file's size and modification time are unchanged
// between two polls made by the caller (the previous poll's AFileStamp is passed in) and no
// process holds a lock on it (a non-blocking exclusive flock succeeds and no fcntl write lock is
// held), so a writer that locks the file while writing is seen. A writer that neither locks nor
// writes for a whole poll interval is taken for done: callers choose the interval.

#include "win/WinHandle.h"
#include "win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_NO_MORE_FILES = 18;
inline constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    CHAR cFileName[MAX_PATH];
};
#define WIN32_FIND_DATAA WIN32_FIND_DATA

// Case-insensitive wildcard match of a whole name.
bool vxWildcardMatch(const char* pattern, const char* name);

// "folder\\pattern": INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (no match) or
// ERROR_PATH_NOT_FOUND (no folder). Entries come in name order; "." and ".." are not reported.
HANDLE FindFirstFile(LPCSTR fileName, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data); // 0 and ERROR_NO_MORE_FILES at the end
BOOL FindClose(HANDLE find);
#define FindFirstFileA FindFirstFile
#define FindNextFileA FindNextFile

// The MFC-style search over the same calls.
class CFileFind
{
  public:
    CFileFind() = default;
    ~CFileFind() { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;
    BOOL FindFile(LPCSTR name = "*.*");
    BOOL FindNextFile(); // non-zero while more entries follow the one it makes current
    void Close();
    std::string GetFileName() const { return m_data.cFileName; }
    std::string GetFilePath() const { return m_folder + m_data.cFileName; }
    BOOL IsDirectory() const { return (m_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    std::uint64_t GetLength() const
    {
        return (static_cast<std::uint64_t>(m_data.nFileSizeHigh) << 32) | m_data.nFileSizeLow;
    }

  private:
    HANDLE m_find = nullptr;
    bool m_more = false;
    std::string m_folder;
    WIN32_FIND_DATA m_data{};
    WIN32_FIND_DATA m_next{};
};

// Copies through a temporary file renamed into place; failIfExists refuses an existing target.
BOOL CopyFile(LPCSTR existing, LPCSTR target, BOOL failIfExists);
// Never replaces: an existing target gives ERROR_ALREADY_EXISTS (atomic, renameat2 NOREPLACE).
BOOL MoveFile(LPCSTR existing, LPCSTR target);
BOOL DeleteFile(LPCSTR fileName);
BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectory(LPCSTR path);
DWORD GetFileAttributes(LPCSTR fileName);
// Only FILE_ATTRIBUTE_READONLY has a host meaning (the write permission bits).
BOOL SetFileAttributes(LPCSTR fileName, DWORD attributes);

struct AFileStamp {
    bool present = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const AFileStamp&) const = default;
};
// The names of the regular files in a folder (Windows path), from one reading of the folder
// without a look at each file; false when the folder cannot be read. Entries whose kind the
// listing does not tell (links, some file systems) are left out: callers look at those by name.
bool vxListRegularFiles(const char* folder, std::vector<std::string>& names);

AFileStamp vxFileStamp(const std::string& hostPath);
// True when `hostPath` has the stamp `previous` (taken at the caller's previous poll) and no
// process holds a lock on it. See the header comment.
bool vxWriterDone(const std::string& hostPath, const AFileStamp& previous);

// Files from hot folders are read only when they are regular files of the folder itself: a named
// pipe or device would block its reader, and a symbolic link can lead out of the folder.
// vxHotEntry looks at the entry itself (a link is not followed): whether it is there, why it is
// not a regular file (null when it is one), and what identifies it. vxHotFileRefusal is its
// refusal alone (null for a regular file and for a file that is gone); neither writes anything.
// vxOpenHotFile opens a file for reading with O_NONBLOCK|O_NOFOLLOW and keeps it only when fstat
// finds a regular file; -1 otherwise, the refused file named on stderr. vxReadHotFileHead reads
// the first `size` bytes (at most) of a file opened so; the bytes read (0 when not opened).
struct AHotEntry {
    bool present = false;
    const char* refusal = nullptr;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0; // the file type bits
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};
AHotEntry vxHotEntry(const std::string& hostPath);
const char* vxHotFileRefusal(const std::string& hostPath);
int vxOpenHotFile(const std::string& hostPath);
std::size_t vxReadHotFileHead(const std::string& hostPath, char* buffer, std::size_t size);
