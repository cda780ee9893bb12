// File and folder calls: wildcard search, copy, move without replace, delete, recursive create and
// remove, attributes, temporary names, free space and the writer-done test.

#include "support/TempFolder.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::TempFolder;

namespace
{

// Opening for output empties an existing file, so a second call replaces the text. The temporary
// stream closes at the end of the statement, so the bytes are written out before the next call
// looks at the file.
void writeFile(const std::string& path, const std::string& text = "x")
{
    std::ofstream(path) << text;
}

// Collects the matches in a set, so the expectations do not depend on the order in which the
// folder is listed.
std::set<std::string> found(const std::string& pattern)
{
    std::set<std::string> names;
    WIN32_FIND_DATA d{};
    HANDLE h = FindFirstFile(pattern.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFile has already filled d with the first match, so the name is stored before
    // FindNextFile overwrites it.
    do
        names.insert(d.cFileName);
    while (FindNextFile(h, &d));
    // The error code is read before FindClose, which could change it. This code tells a finished
    // search from one that broke off.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(h);
    return names;
}

} // namespace

TEST(Files, WildcardsMatchWithoutCase)
{
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {{"*.TXT", "a.txt", true},     {"*.txt", "a.txt.bak", false},
                 {"?.ps", "A.PS", true},       {"??.ps", "A.PS", false},
                 {"*.*", "noext", true},       {"a*b*c", "aXXbYc", true},
                 {"a*b*c", "aXXbYd", false},   {"*", "", true},
                 {"Job*.ps", "job12.ps", true}};
    for (const auto& c : cases)
        EXPECT_EQ(vxWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Files, FindFirstFileAndCFileFind)
{
    TempFolder dir;
    writeFile(dir.file("Job1.PS"));
    writeFile(dir.file("job2.ps"));
    writeFile(dir.file("other.txt"));
    ::mkdir(dir.file("Sub").c_str(), 0700);
    // The lower-case pattern finds "Job1.PS", and the set compares exactly, so names must come
    // back in their stored case.
    EXPECT_EQ(found(dir.path().string() + "\\*.ps"), (std::set<std::string>{"Job1.PS", "job2.ps"}));
    // Three files and Sub make 4, which leaves no room for "." and "..".
    EXPECT_EQ(found(dir.path().string() + "/*").size(), 4u);
    WIN32_FIND_DATA d{};
    EXPECT_EQ(FindFirstFile((dir.path().string() + "\\*.none").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // An existing folder without a match and a missing folder both give an invalid handle; only
    // the error code tells them apart.
    EXPECT_EQ(FindFirstFile((dir.path().string() + "\\missing\\*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    CFileFind finder;
    std::set<std::string> names;
    bool folder = false;
    BOOL more = finder.FindFile((dir.path().string() + "\\*").c_str());
    // FindFile only starts the search, so FindNextFile must run before the getters. It returns
    // zero on the last entry, which is still valid, so the body handles that entry before the loop
    // ends.
    while (more) {
        more = finder.FindNextFile();
        names.insert(finder.GetFileName());
        folder = folder || (finder.IsDirectory() && finder.GetFileName() == "Sub");
        EXPECT_EQ(finder.GetFilePath(), dir.path().string() + "\\" + finder.GetFileName());
    }
    EXPECT_EQ(names.size(), 4u);
    EXPECT_TRUE(folder);
}

TEST(Files, ListRegularFilesLeavesFoldersOut)
{
    TempFolder dir;
    writeFile(dir.file("Job1.PS"));
    writeFile(dir.file("job2.prt"));
    ::mkdir(dir.file("Sub").c_str(), 0700);
    // The old entry shows that the list is replaced, not added to.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(vxListRegularFiles((dir.path().string() + "\\").c_str(), names));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"Job1.PS", "job2.prt"}));
    // Without the trailing separator the result is the same, and the reused list holds 2 names,
    // not 4.
    EXPECT_TRUE(vxListRegularFiles(dir.path().string().c_str(), names));
    EXPECT_EQ(names.size(), 2u);
    // A failed listing must also empty the list, so a caller cannot take the previous names for
    // current ones.
    EXPECT_FALSE(vxListRegularFiles((dir.path().string() + "\\missing").c_str(), names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(vxListRegularFiles("", names));
}

TEST(Files, CopyMoveDeleteAndFolders)
{
    TempFolder dir;
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    writeFile(a, "alpha");
    // The last argument forbids replacing: with 1 the first copy succeeds and the second finds b
    // in place, while 0 overwrites it.
    EXPECT_NE(CopyFile(a.c_str(), b.c_str(), 1), 0);
    EXPECT_EQ(CopyFile(a.c_str(), b.c_str(), 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_NE(CopyFile(a.c_str(), b.c_str(), 0), 0);
    EXPECT_EQ(MoveFile(a.c_str(), b.c_str()), 0); // never replaces
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(MoveFile(a.c_str(), c.c_str()), 0);
    std::ifstream in(c);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "alpha");
    // The stream above still has c open. On Linux that does not stop the name from being removed.
    EXPECT_NE(DeleteFile(c.c_str()), 0);
    EXPECT_EQ(DeleteFile(c.c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const std::string folder = dir.file("x");
    EXPECT_NE(CreateDirectory(folder.c_str(), nullptr), 0);
    writeFile(folder + "/f");
    // The folder still holds f, so the call must refuse and not remove the contents.
    EXPECT_EQ(RemoveDirectory(folder.c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
}

TEST(Files, Attributes)
{
    TempFolder dir;
    const std::string f = dir.file("f");
    writeFile(f);
    // The normal attribute is only valid alone, so it is compared whole. The folder and read-only
    // bits are masked out, as others may be set beside them.
    EXPECT_EQ(GetFileAttributes(f.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes(dir.path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_NE(SetFileAttributes(f.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_EQ(GetFileAttributes(f.c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(SetFileAttributes(f.c_str(), FILE_ATTRIBUTE_NORMAL), 0);
    EXPECT_EQ(GetFileAttributes(f.c_str()), FILE_ATTRIBUTE_NORMAL);
}

TEST(Files, WriterDoneNeedsAStableStampAndNoLock)
{
    TempFolder dir;
    const std::string f = dir.file("job.ps");
    writeFile(f, "part");
    // The stamp plays the part of the previous poll: a writer counts as done when the file still
    // has the same stamp and nobody holds a lock.
    const AFileStamp first = vxFileStamp(f);
    EXPECT_TRUE(vxWriterDone(f, first));
    // A default stamp does not match an existing file, so a file without an earlier poll is not
    // yet done.
    EXPECT_FALSE(vxWriterDone(f, AFileStamp{}));
    // The text grows from 4 to 13 bytes, so the change does not show in the modification time
    // alone.
    writeFile(f, "part and more");
    EXPECT_FALSE(vxWriterDone(f, first)); // grew since the last poll
    const AFileStamp second = vxFileStamp(f);

    // Opened without O_TRUNC, so the contents stay as they were and the lock alone decides the
    // next answer.
    const int writer = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // A lock held through another open file description counts as a writer.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    EXPECT_FALSE(vxWriterDone(f, second));
    ::flock(writer, LOCK_UN);
    // The descriptor is still open here: an open file without a lock does not count as being
    // written.
    EXPECT_TRUE(vxWriterDone(f, second));
    ::close(writer);
    // A missing file is never reported as done, even with a stamp from a real one.
    EXPECT_FALSE(vxWriterDone(dir.file("gone"), second));
}
