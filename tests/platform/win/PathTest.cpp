// Windows-style paths mapped to the host and back, case-insensitive lookup of existing names, the
// program's path and folder, and GetModuleFileName's buffer rules.

#include "support/TempFolder.h"
#include "vxutil/AFilePath.h"
#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::TempFolder;

namespace
{

// The stream is a temporary, so the file is flushed and closed before the function returns. The
// parent folder must exist already, because opening a stream creates no folders.
void touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

// Each test gets its own folder that serves both as drive D: and as the per-user folder. The drive
// root and the environment variable belong to the whole process, so TearDown has to take them
// back.
class Paths : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_dir = std::make_unique<TempFolder>();
        ::setenv("VX_USER_DIR", m_dir->file("user").c_str(), 1);
        // A small tree with mixed-case names on drive D:.
        const std::string d = m_dir->file("d");
        // mkdir makes one level at a time, so parents stand before their children. The empty entry
        // makes the root of the drive itself.
        for (const char* folder :
             {"", "/Program Files", "/Program Files/Vexto", "/Program Files/Vexto/Plugins"})
            ::mkdir((d + folder).c_str(), 0755);
        touch(d + "/Program Files/Vexto/Patch Info.txt");
        touch(d + "/Program Files/Vexto/Plugins/Font.so");
        // The letter is given in lower case here and in upper case in TearDown, and the paths
        // below use both, so its case must not matter.
        vxSetDriveRoot('d', d);
    }
    void TearDown() override
    {
        // These settings outlive the fixture object; left in place, they would point the next test
        // at this test's folder.
        vxSetDriveRoot('D', "");
        vxSetProgramFolder("");
        ::unsetenv("VX_USER_DIR");
    }

    std::unique_ptr<TempFolder> m_dir;
};

} // namespace

TEST_F(Paths, WindowsToHost)
{
    const std::string d = m_dir->file("d");
    const std::string user = m_dir->file("user");
    struct Case {
        std::string windows;
        std::string host;
    };
    // In the third row the first two components take the spelling on disk. "New Folder" does not
    // exist, so it and everything after it stay as typed. Doubled separators collapse inside a
    // drive path, a trailing one is kept, and the leading pair of a driveless path stays.
    const Case cases[] = {
        // Existing names are found whatever their case; the rest is kept as given.
        {"D:\\program files\\VEXTO\\patch info.TXT", d + "/Program Files/Vexto/Patch Info.txt"},
        {"d:\\Program Files\\vexto\\plugins\\font.so", d + "/Program Files/Vexto/Plugins/Font.so"},
        {"D:\\PROGRAM FILES\\vexto\\New Folder\\File.txt", d + "/Program Files/Vexto/New Folder/File.txt"},
        {"D:\\Program Files\\Vexto\\Patch Info.txt", d + "/Program Files/Vexto/Patch Info.txt"},
        {"D:\\\\Program Files\\\\Vexto", d + "/Program Files/Vexto"},
        {"D:\\Program Files\\Vexto\\", d + "/Program Files/Vexto/"},
        {"D:\\", d + "/"},
        {"D:/program files/vexto", d + "/Program Files/Vexto"},
        // Z: is the host root; other drives default to the per-user folder.
        {"Z:\\tmp", "/tmp"},
        {"z:\\", "/"},
        {"C:\\Adobe\\Photoshop", user + "/drives/c/Adobe/Photoshop"},
        // Without a drive the path is a host path with slashes.
        {"relative\\sub\\file.txt", "relative/sub/file.txt"},
        {"\\tmp", "/tmp"},
        {"", ""},
        {"\\\\server\\share\\x", "//server/share/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vxHostPath(c.windows), c.host) << c.windows;
}

// Only the drive and the separators are rewritten here, so the result can name something the disk
// lacks: "program files" stays in lower case although the folder is "Program Files".
TEST_F(Paths, AsSpelledMapsTheTextWithoutLookingAndAgreesWithTheFullMapping)
{
    const std::string d = m_dir->file("d");
    struct Case {
        std::string windows;
        std::string spelled;
    };
    const Case cases[] = {
        {"D:\\Program Files\\Vexto\\Patch Info.txt", d + "/Program Files/Vexto/Patch Info.txt"},
        // The text as it stands, whether or not the disk has that spelling.
        {"D:\\program files\\VEXTO\\patch info.TXT", d + "/program files/VEXTO/patch info.TXT"},
        {"D:\\Program Files\\Vexto\\", d + "/Program Files/Vexto/"},
        {"D:/Program Files/Vexto", d + "/Program Files/Vexto"},
        {"Z:\\tmp", "/tmp"},
        {"\\tmp\\x", "/tmp/x"},
        {"relative\\file.txt", "relative/file.txt"},
        {"\\\\server\\share\\x", "//server/share/x"},
        // Components that need the walk give nothing.
        {"D:\\Program Files\\..\\x", ""},
        {"D:\\Program Files\\.\\x", ""},
        {"D:\\Program Files\\\\Vexto", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxHostPathAsSpelled(c.windows), c.spelled) << c.windows;
        // A spelling the disk has is what the full mapping gives too.
        struct stat st {
        };
        // An empty result has nothing to compare, and the double-slash row is left out. On a
        // case-sensitive disk the lower-case row fails stat and is skipped as well, since there
        // the two mappings rightly differ.
        if (!c.spelled.empty() && c.spelled.rfind("//", 0) != 0 && ::stat(c.spelled.c_str(), &st) == 0) {
            EXPECT_EQ(vxHostPath(c.windows), c.spelled) << c.windows;
        }
    }
}

TEST_F(Paths, HostToWindowsAndBack)
{
    const std::string d = m_dir->file("d");
    struct Case {
        std::string host;
        std::string windows;
    };
    // With D: at /t/d, the third row is /t/dx/file. It must become Z:\t\dx\file; comparing bare
    // prefixes without looking for a separator would put it on D:.
    const Case cases[] = {
        {d + "/Program Files/Vexto/Patch Info.txt", "D:\\Program Files\\Vexto\\Patch Info.txt"},
        {d, "D:\\"},
        {d + "x/file", "Z:" + d + "x/file"}, // shares a prefix with D:'s folder but is not in it
        {"/usr/lib", "Z:\\usr\\lib"},
        {"/", "Z:\\"},
        {"rel/file", "rel\\file"},
    };
    for (const auto& c : cases) {
        std::string expected = c.windows;
        // The row built from the temporary folder still holds host slashes after "Z:", so they are
        // turned here. Rows written out in full already have backslashes and do not match.
        if (expected.rfind("Z:/", 0) == 0)
            std::replace(expected.begin(), expected.end(), '/', '\\');
        EXPECT_EQ(vxWinPath(c.host), expected) << c.host;
    }
    // Every existing host path survives the trip through its Windows form.
    for (const std::string& host : {d + "/Program Files/Vexto/Plugins/Font.so", std::string("/usr/lib"), d})
        EXPECT_EQ(vxHostPath(vxWinPath(host)), host == d ? d + "/" : host);
}

TEST_F(Paths, ProgramFolderAndModuleFileName)
{
    char real[4096] = {};
    // readlink adds no terminating zero. Reading one byte less than the zero-filled array holds
    // keeps the last byte zero, so the array can be used as a string.
    ASSERT_GT(::readlink("/proc/self/exe", real, sizeof real - 1), 0);
    const std::string exe = real;
    const std::string exeName = exe.substr(exe.find_last_of('/') + 1);
    // No program folder is set at this point, so both calls answer from the running executable.
    EXPECT_EQ(vxProgramPath(), exe);
    EXPECT_EQ(vxProgramFolder(), exe.substr(0, exe.find_last_of('/')));

    const std::string folder = m_dir->file("d") + "/Program Files/Vexto";
    // The slash at the end is deliberate: the joined path must not get two, and the folder must
    // come back without it. Only the folder is replaced, while the executable keeps its file name.
    vxSetProgramFolder(folder + "/");
    EXPECT_EQ(vxProgramPath(), folder + "/" + exeName);
    EXPECT_EQ(vxProgramFolder(), folder);

    // The Windows form, cut at backslashes as callers do, leads back to the folder and its parent.
    char buffer[MAX_PATH];
    // The result counts the characters without the terminating zero, so it serves directly as the
    // length of the string.
    const DWORD n = GetModuleFileName(nullptr, buffer, sizeof buffer);
    const std::string module(buffer, n);
    EXPECT_EQ(module, "D:\\Program Files\\Vexto\\" + exeName);
    EXPECT_EQ(vxHostPath(module.substr(0, module.rfind('\\')) + "\\Patch Info.txt"),
              folder + "/Patch Info.txt");

    struct Case {
        DWORD size;
        DWORD result;
        DWORD error;
    };
    // Take a path of 40 characters. A size of 41 holds the text and its zero and returns 40. A
    // size of 40 holds 39 characters and the zero and also returns 40, so only the last error
    // tells the two apart.
    const DWORD full = static_cast<DWORD>(module.size());
    const Case cases[] = {
        {full + 1, full, ERROR_SUCCESS},
        {full, full, ERROR_INSUFFICIENT_BUFFER},
        {4, 4, ERROR_INSUFFICIENT_BUFFER},
        {1, 1, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The eight bytes past the claimed size are a guard: a write beyond the limit changes a
        // '#' and stays inside the vector.
        std::vector<char> out(c.size + 8, '#');
        EXPECT_EQ(GetModuleFileName(nullptr, out.data(), c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        // Always terminated inside the buffer, never past it.
        EXPECT_EQ(out[std::min(c.result, c.size - 1)], '\0');
        EXPECT_EQ(out[c.size], '#');
        // A cut path keeps its first size - 1 characters: size 4 leaves "D:\" and size 1 leaves an
        // empty string.
        EXPECT_EQ(std::string(out.data()), module.substr(0, std::min<std::size_t>(full, c.size - 1)));
    }
    EXPECT_EQ(GetModuleFileName(nullptr, buffer, 0), 0u);
    // A handle that belongs to no module gives 0 and an error, rather than falling back to the
    // program's own path as null does.
    EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(0x1000), buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The sources are tried in a fixed order: VX_USER_DIR as it stands, then a subfolder of
// XDG_CONFIG_HOME, then one below .config in HOME. Each step removes the source before it to reach
// the next.
TEST_F(Paths, UserFolderFollowsEnvironment)
{
    const char* home = std::getenv("HOME");
    // The text is copied because a later setenv or unsetenv may invalidate the pointer that getenv
    // returned.
    const std::string savedHome = home ? home : "";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    EXPECT_EQ(vxUserFolder(), m_dir->file("user"));
    ::unsetenv("VX_USER_DIR");
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(vxUserFolder(), "/xdg/vexto");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(vxUserFolder(), "/home/someone/.config/vexto");
    ::setenv("HOME", savedHome.c_str(), 1);
    // If the variable was unset or empty at the start, it simply stays unset.
    if (!savedXdg.empty())
        ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

// AFilePath must resolve stored Windows paths through the same drive roots as vxHostPath,
// including the search that ignores case.
TEST_F(Paths, UtilityLibraryPathsUseThisMapping)
{
    const std::string d = m_dir->file("d");
    const AFilePath stored("D:\\program files\\vexto\\patch info.txt");
    EXPECT_EQ(stored.hostPath(), d + "/Program Files/Vexto/Patch Info.txt");
    EXPECT_TRUE(stored.exists());
    EXPECT_FALSE(AFilePath("D:\\program files\\vexto\\missing.txt").exists());

    vxSetProgramFolder(d + "/Program Files/Vexto");
    // This form ends in a slash, unlike vxProgramFolder, so a file name can be appended directly.
    EXPECT_EQ(AFilePath::GetExecutableDir().str(), d + "/Program Files/Vexto/");
}
