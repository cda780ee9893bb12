// The per-user folder, the port map read from it, the desktop opener and PNG files.

#include "linux/ADesktopOpener.h"
#include "linux/APngWriter.h"
#include "linux/APortMap.h"
#include "linux/AUserFolders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Sets an environment variable for the scope, restoring the old value afterwards.
class EnvScope
{
  public:
    // The name is kept as a pointer and must outlive the scope, as the literals used here do. A
    // null value removes the variable, which is not the same as setting it to an empty string.
    EnvScope(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        // Remembers whether the variable existed at all, so that one that was unset is removed
        // again and not left empty.
        m_had = old != nullptr;
        if (old)
            m_old = old;
        // The old value has been copied by now; changing the variable may invalidate the pointer
        // that getenv returned.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Scopes for the same variable may nest: they end in reverse order, so each puts back what the
    // one before it had set.
    ~EnvScope()
    {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

  private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// A file that cannot be opened gives an empty string, which the opener test relies on while it
// waits for the file to appear.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(UserFolders, FollowTheEnvironment)
{
    // The scopes below take the sources away one by one to show their order: VX_USER_DIR is used
    // as it stands, then XDG_CONFIG_HOME and last HOME/.config, both with "vexto" added.
    EnvScope user("VX_USER_DIR", "/somewhere/user");
    EXPECT_EQ(vxUserFolderPath(), "/somewhere/user");
    EnvScope noUser("VX_USER_DIR", nullptr);
    EnvScope xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(vxUserFolderPath(), "/xdg/vexto");
    // Set but empty counts as not set; otherwise the path would come out as "/vexto".
    EnvScope noXdg("XDG_CONFIG_HOME", "");
    EnvScope home("HOME", "/home/someone");
    EXPECT_EQ(vxUserFolderPath(), "/home/someone/.config/vexto");
}

TEST(UserFolders, DocumentsFolderAsTheDesktopNamesIt)
{
    vxtest::TempFolder folder("userdirs");
    EnvScope home("HOME", "/home/someone");
    EnvScope xdg("XDG_CONFIG_HOME", folder.str().c_str());
    // Removes the value that the machine running the test may have, since this variable is used
    // ahead of the file.
    EnvScope documents("XDG_DOCUMENTS_DIR", nullptr);
    // No user-dirs file: the home folder's "Documents".
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone/Documents");
    {
        EnvScope set("XDG_DOCUMENTS_DIR", "/data/docs");
        EXPECT_EQ(vxUserDocumentsPath(), "/data/docs");
    }
    // The reader has to pass over the comment and the desktop entry, and to replace $HOME with the
    // value set above.
    std::ofstream(folder.file("user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone/Dokumente");
    // Opening the stream again empties the file, so each step sees one entry. In the file the
    // inner quotes are written \" and must come back without the backslash.
    std::ofstream(folder.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"/srv/my \\\"papers\\\"\"\n";
    EXPECT_EQ(vxUserDocumentsPath(), "/srv/my \"papers\"");
    // "$HOME/" turns the folder off: the home folder itself; a relative value is not taken.
    std::ofstream(folder.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n";
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone");
    std::ofstream(folder.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"Documents\"\n";
    // The relative value is dropped in favour of the default, which has the same last name but
    // starts at the home folder.
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone/Documents");
    // The file still holds the relative value and there is no home folder to build a default from,
    // so the result is empty.
    EnvScope noHome("HOME", nullptr);
    EXPECT_EQ(vxUserDocumentsPath(), "");
}

TEST(PortMap, ReadsBindingsWithOptionsAndSkipsBadLines)
{
    vxtest::TempFolder folder("portmap");
    EnvScope user("VX_USER_DIR", folder.str().c_str());
    // A map that does not exist is an empty map, not an error.
    EXPECT_TRUE(vxReadPortMap().empty());
    // Two of these lines bind. The comment and the blank line are passed over, "no binding here"
    // has no equals sign, and "LPT1:" has no target.
    std::ofstream(folder.file("ports.map")) << "# shop floor\n"
                                               "COM1: = /dev/ttyUSB0 baud=19200\n"
                                               "\n"
                                               "no binding here\n"
                                               "LPT1: =\n"
                                               "  shop = tcp:192.168.1.20:9100 timeout=5000 baud=0\n";
    const std::vector<APortBinding> map = vxReadPortMap();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].name, "COM1:");
    EXPECT_EQ(map[0].target, "/dev/ttyUSB0");
    EXPECT_EQ(map[0].baud, 19200u);
    // The line sets no timeout, so this is the default.
    EXPECT_EQ(map[0].timeoutMs, 30000u);
    // The target keeps its own colons; the options start after the space.
    EXPECT_EQ(map[1].target, "tcp:192.168.1.20:9100");
    EXPECT_EQ(map[1].baud, 9600u); // 0 is no baud rate
    EXPECT_EQ(map[1].timeoutMs, 5000u);
    // Lookup ignores case and a closing colon on either side: "com1" finds "COM1:" and "SHOP:"
    // finds "shop".
    ASSERT_TRUE(vxFindPortBinding("com1").has_value());
    EXPECT_EQ(vxFindPortBinding("SHOP:")->name, "shop");
    EXPECT_FALSE(vxFindPortBinding("LPT1:").has_value());
}

// A map a user may replace with anything is read without blocking and within bounds: a named
// pipe, a link, a huge file are not read, each with a word; a line too long or not text is skipped
// with its number and the other lines still bind.
TEST(PortMap, ReadsOnlyABoundedRegularFileAndNamesTheLinesItSkips)
{
    namespace fs = std::filesystem;
    vxtest::TempFolder folder("portmap");
    EnvScope user("VX_USER_DIR", folder.str().c_str());
    const fs::path map = folder.file("ports.map");
    // Reads the map and joins the messages into one string, one per line, so that a case can
    // search for part of a message. The bindings are handed over only when asked for.
    const auto problemsOf = [](std::vector<APortBinding>* bindings = nullptr) {
        std::vector<std::string> problems;
        std::vector<APortBinding> read = vxReadPortMap(&problems);
        if (bindings)
            *bindings = read;
        std::string all;
        for (const std::string& p : problems)
            all += p + "\n";
        return all;
    };
    const std::string good = "COM1: = /dev/ttyS1\n";
    struct Case {
        const char* what;
        std::string text;
        const char* problem;
        size_t bindings;
    };
    // A bad line costs only itself: in the first case the lines around it still bind. A file over
    // the size limit is refused whole, so the good first line of the 1 MiB case binds nothing.
    // Letters outside ASCII are fine as long as they are valid UTF-8.
    const Case cases[] = {
        {"bytes 0xFF", good + std::string(1000, '\xFF') + "\n" + "COM2: = /dev/ttyS2\n", "line 2: not text",
         2},
        {"a control character", "COM3: = /dev/tty\x1bS3\n" + good, "line 1: not text", 1},
        {"a line too long", std::string(kPortMapLineLimit + 1, '#') + "\n" + good, "line 1: longer than", 1},
        {"a 1 MiB line", good + std::string(1 << 20, 'x') + "\n", "larger than 65536 bytes", 0},
        {"text in UTF-8", "SCHNEIDER = /dev/ttyS\xc3\xa4\n", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(map);
        std::ofstream(map, std::ios::binary) << c.text;
        std::vector<APortBinding> bindings;
        const std::string problems = problemsOf(&bindings);
        // An empty text means that no message at all is expected.
        if (*c.problem)
            EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
        else
            EXPECT_EQ(problems, "");
        EXPECT_EQ(bindings.size(), c.bindings);
    }
    // A named pipe nobody writes: read at once, not waited on.
    fs::remove(map);
    // Opening a pipe for reading normally blocks until somebody opens it for writing, and here
    // nobody does.
    ASSERT_EQ(::mkfifo(map.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(problemsOf().find("not a regular file"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A link, even to a good map, is not followed.
    fs::remove(map);
    std::ofstream(folder.file("elsewhere.map")) << good;
    fs::create_symlink(folder.file("elsewhere.map"), map);
    EXPECT_NE(problemsOf().find("symbolic link"), std::string::npos);
    // Callers may leave out the list of problems; the link is refused all the same.
    EXPECT_TRUE(vxReadPortMap(nullptr).empty());
}

TEST(DesktopOpener, RunsTheOpenerWithTheFileOrFails)
{
    vxtest::TempFolder folder("opener");
    const std::string record = folder.file("opened.txt");
    const std::string opener = folder.file("opener.sh");
    std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << record << "'\n";
    // The script needs the execute permission, or it could not be started.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    {
        EnvScope env("VX_OPENER", opener.c_str());
        ASSERT_TRUE(vxOpenWithDesktop("/some/help file.pdf"));
        std::string text;
        // The opener may still be running when the call returns, so the file is polled, up to 500
        // times 10 ms, about 5 seconds.
        for (int attempt = 0; attempt < 500 && text.empty(); ++attempt) {
            text = readFile(record);
            if (text.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the opener runs on its own
        }
        EXPECT_EQ(text, "/some/help file.pdf\n");
    }
    // The path is a temporary that is gone after this line; that is fine, since setenv copies the
    // value and EnvScope keeps only the name.
    EnvScope missing("VX_OPENER", folder.file("no-such-opener").c_str());
    EXPECT_FALSE(vxOpenWithDesktop("/some/file"));
}

TEST(DesktopOpener, AnOpenerThatEndsWithAFailureFails)
{
    vxtest::TempFolder folder("opener");
    const std::string failing = folder.file("failing.sh");
    std::ofstream(failing) << "#!/bin/sh\nexit 4\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    EnvScope env("VX_OPENER", failing.c_str());
    // The script starts without trouble, so its exit code 4 alone makes the call fail.
    EXPECT_FALSE(vxOpenWithDesktop("/some/help file.pdf"));
    EXPECT_EQ(vxRunDesktopHelper(failing, {}), ADesktopRun::Failed);
    // Still running when the wait ends: it shows the file.
    const std::string slow = folder.file("slow.sh");
    std::ofstream(slow) << "#!/bin/sh\nsleep 1\nexit 4\n";
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    // The wait is 20 ms and the script sleeps for a second, so its later exit code 4 is not seen.
    EXPECT_EQ(vxRunDesktopHelper(slow, {}, 20), ADesktopRun::Running);
    EXPECT_EQ(vxRunDesktopHelper(folder.file("missing"), {}), ADesktopRun::NotStarted);
}

TEST(DesktopMail, StartsAMessageWithTheFileAttached)
{
    vxtest::TempFolder folder("mailer");
    const std::string record = folder.file("mail.txt");
    const std::string mailer = folder.file("mailer.sh");
    // Writes each argument on a line of its own, so the record shows where one ends and the next
    // begins.
    std::ofstream(mailer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << record << "'; done\n";
    std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
    {
        EnvScope env("VX_MAILER", mailer.c_str());
        EXPECT_EQ(vxDesktopMailer(), mailer);
        EXPECT_TRUE(vxDesktopMailAvailable());
        ASSERT_TRUE(vxSendMailWithDesktop("/some/a drawing.vx"));
        // Read once, without polling: the mailer has to be finished when the call returns.
        EXPECT_EQ(readFile(record), "--attach\n/some/a drawing.vx\n"); // one argument, spaces kept
    }
    {
        EnvScope unset("VX_MAILER", nullptr);
        // The mailer used when the variable is not set.
        EXPECT_EQ(vxDesktopMailer(), "/usr/bin/xdg-email");
    }
    EnvScope missing("VX_MAILER", folder.file("no-such-mailer").c_str());
    EXPECT_FALSE(vxDesktopMailAvailable());
    EXPECT_FALSE(vxSendMailWithDesktop("/some/file.vx"));
}

TEST(PngWriter, WritesOpaqueAndAlphaPictures)
{
    vxtest::TempFolder folder("png");
    // Premultiplied: half-transparent green, and one clear pixel.
    const std::uint32_t pixels[] = {0xFFFF0000u, 0x80008000u, 0xFF0000FFu, 0x00000000u};
    const auto* data = reinterpret_cast<const unsigned char*>(pixels);
    // Both files come from the same pixels and differ only in the last field, which says whether
    // alpha is kept. The stride of 8 is 2 pixels of 4 bytes.
    ASSERT_TRUE(vxWritePng(APixelBuffer{data, 2, 2, 8, false}, folder.file("rgb.png").c_str()));
    ASSERT_TRUE(vxWritePng(APixelBuffer{data, 2, 2, 8, true}, folder.file("rgba.png").c_str()));
    const std::string rgb = readFile(folder.file("rgb.png"));
    const std::string rgba = readFile(folder.file("rgba.png"));
    // Bytes 16 to 25 are compared below: the 8-byte signature and the chunk's length and type come
    // before them. Fatal, since substr throws when it starts past the end.
    ASSERT_GT(rgb.size(), 26u);
    ASSERT_GT(rgba.size(), 26u);
    EXPECT_EQ(rgb.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR: width, height, bit depth, colour type (2: RGB, 6: RGBA).
    EXPECT_EQ(rgb.substr(16, 10), std::string("\0\0\0\2\0\0\0\2\x08\x02", 10));
    EXPECT_EQ(rgba.substr(16, 10), std::string("\0\0\0\2\0\0\0\2\x08\x06", 10));
    // The writer does not create folders that are missing; it reports failure.
    EXPECT_FALSE(vxWritePng(APixelBuffer{data, 2, 2, 8, false}, folder.file("no/such/folder.png").c_str()));
}
