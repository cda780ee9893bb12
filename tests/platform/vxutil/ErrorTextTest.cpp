// The words a user reads for a failed file operation.
#include "vxutil/ErrorText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// Compares the words given for an errno value, a storage HRESULT and a failed write. The last two
// also take a path, and what lies there can change the answer, so their tests first make a real
// file "plain" and a real directory "folder" in a temporary folder. The other paths are left
// absent on purpose.
TEST(ErrorText, ErrnoValuesInWords)
{
    const struct {
        int error;
        const char* words;
    } cases[] = {
        {EACCES, "access denied"}, {EPERM, "access denied"}, {EISDIR, "is a folder"},
        {ENOSPC, "disk full"},     {ENOENT, "not found"},    {ENOTDIR, "a folder on the way is a file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vxErrnoText(c.error), c.words) << c.error;
    // Values without words of their own keep the C library's text.
    EXPECT_EQ(vxErrnoText(EPIPE), std::string(std::strerror(EPIPE)));
}

// One code can give several texts. STG_E_ACCESSDENIED becomes "is a folder" when the path is a
// directory, and STG_E_FILENOTFOUND blames the parent folder when that is missing too. A code
// without words is shown as eight hex digits.
TEST(ErrorText, StorageResultsInWordsNarrowedByThePath)
{
    vxtest::TempFolder temp("errortext");
    const fs::path file = temp.path() / "plain";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // any path is examined.
    std::ofstream(file) << "x";
    fs::create_directories(temp.path() / "folder");
    const struct {
        const char* name;
        HRESULT hr;
        // Owns its text: the string() results are temporaries, and a const char* into them would
        // dangle once the table is built. Empty means no path is known.
        std::string path;
        const char* words;
    } cases[] = {
        {"access denied, no path", STG_E_ACCESSDENIED, "", "access denied"},
        {"access denied on a folder", STG_E_ACCESSDENIED, (temp.path() / "folder").string(), "is a folder"},
        {"access denied on a plain file", STG_E_ACCESSDENIED, file.string(), "access denied"},
        {"not found, folder missing", STG_E_FILENOTFOUND, (temp.path() / "none" / "a.vx").string(),
         "its folder does not exist"},
        {"not found below a file", STG_E_PATHNOTFOUND, (file / "a.vx").string(),
         "a folder on the way is a file"},
        {"not found", STG_E_FILENOTFOUND, (temp.path() / "a.vx").string(), "not found"},
        {"medium full", STG_E_MEDIUMFULL, "", "disk full"},
        {"damaged", STG_E_INVALIDHEADER, file.string(), "not a compound file or damaged"},
        {"in use", STG_E_SHAREVIOLATION, "", "in use by another program"},
        {"no words of its own", STG_E_INVALIDFLAG, "", "error 0x800300FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vxStorageErrorText(c.hr, c.path), c.words) << c.name;
}

// An error of 0 means that no errno is known. A visible cause comes first: ENOENT alone reads "not
// found", but with the parent missing it becomes "its folder does not exist". If the path shows
// nothing wrong, the errno words are used, and with 0 a general sentence remains.
TEST(ErrorText, WriteFailuresNamedByWhatLiesThere)
{
    vxtest::TempFolder temp("errortext");
    const fs::path file = temp.path() / "plain";
    std::ofstream(file) << "x";
    fs::create_directories(temp.path() / "folder");
    const struct {
        const char* name;
        std::string path;
        int error;
        const char* words;
    } cases[] = {
        {"target is a folder", (temp.path() / "folder").string(), 0, "is a folder"},
        {"folder missing", (temp.path() / "none" / "a.png").string(), ENOENT, "its folder does not exist"},
        {"below a file", (file / "a.png").string(), ENOTDIR, "a folder on the way is a file"},
        {"nothing wrong to see, errno known", (temp.path() / "a.png").string(), ENOSPC, "disk full"},
        {"nothing wrong to see", (temp.path() / "a.png").string(), 0, "the file could not be written"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vxWriteErrorText(c.path, c.error), c.words) << c.name;
}
