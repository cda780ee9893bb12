// The per-user folder, the port map read from it, the desktop opener and PNG files.

#include "linux/ADesktopOpener.h"
#include "linux/APngWriter.h"
#include "linux/APortMap.h"
#include "linux/AUserFolders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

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
    EnvScope(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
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

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(UserFolders, FollowTheEnvironment)
{
    EnvScope user("VX_USER_DIR", "/somewhere/user");
    EXPECT_EQ(vxUserFolderPath(), "/somewhere/user");
    EnvScope noUser("VX_USER_DIR", nullptr);
    EnvScope xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(vxUserFolderPath(), "/xdg/vexto");
    EnvScope noXdg("XDG_CONFIG_HOME", "");
    EnvScope home("HOME", "/home/someone");
    EXPECT_EQ(vxUserFolderPath(), "/home/someone/.config/vexto");
}

TEST(UserFolders, DocumentsFolderAsTheDesktopNamesIt)
{
    vxtest::TempFolder folder("userdirs");
    EnvScope home("HOME", "/home/someone");
    EnvScope xdg("XDG_CONFIG_HOME", folder.str().c_str());
    EnvScope documents("XDG_DOCUMENTS_DIR", nullptr);
    // No user-dirs file: the home folder's "Documents".
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone/Documents");
    {
        EnvScope set("XDG_DOCUMENTS_DIR", "/data/docs");
        EXPECT_EQ(vxUserDocumentsPath(), "/data/docs");
    }
    std::ofstream(folder.file("user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone/Dokumente");
    std::ofstream(folder.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"/srv/my \\\"papers\\\"\"\n";
    EXPECT_EQ(vxUserDocumentsPath(), "/srv/my \"papers\"");
    // "$HOME/" turns the folder off: the home folder itself; a relative value is not taken.
    std::ofstream(folder.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n";
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone");
    std::ofstream(folder.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"Documents\"\n";
    EXPECT_EQ(vxUserDocumentsPath(), "/home/someone/Documents");
    EnvScope noHome("HOME", nullptr);
    EXPECT_EQ(vxUserDocumentsPath(), "");
}

TEST(PortMap, ReadsBindingsWithOptionsAndSkipsBadLines)
{
    vxtest::TempFolder folder("portmap");
    EnvScope user("VX_USER_DIR", folder.str().c_str());
    EXPECT_TRUE(vxReadPortMap().empty());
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
    EXPECT_EQ(map[0].timeoutMs, 30000u);
    EXPECT_EQ(map[1].target, "tcp:192.168.1.20:9100");
    EXPECT_EQ(map[1].baud, 9600u); // 0 is no baud rate
    EXPECT_EQ(map[1].timeoutMs, 5000u);
    ASSERT_TRUE(vxFindPortBinding("com1").has_value());
    EXPECT_EQ(vxFindPortBinding("SHOP:")->name, "shop");
    EXPECT_FALSE(vxFindPortBinding("LPT1:").has_value());
}

TEST(DesktopOpener, RunsTheOpenerWithTheFileOrFails)
{
    vxtest::TempFolder folder("opener");
    const std::string record = folder.file("opened.txt");
    const std::string opener = folder.file("opener.sh");
    std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << record << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    {
        EnvScope env("VX_OPENER", opener.c_str());
        ASSERT_TRUE(vxOpenWithDesktop("/some/help file.pdf"));
        std::string text;
        for (int attempt = 0; attempt < 500 && text.empty(); ++attempt) {
            text = readFile(record);
            if (text.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the opener runs on its own
        }
        EXPECT_EQ(text, "/some/help file.pdf\n");
    }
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
    EXPECT_FALSE(vxOpenWithDesktop("/some/help file.pdf"));
    EXPECT_EQ(vxRunDesktopHelper(failing, {}), ADesktopRun::Failed);
    // Still running when the wait ends: it shows the file.
    const std::string slow = folder.file("slow.sh");
    std::ofstream(slow) << "#!/bin/sh\nsleep 1\nexit 4\n";
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    EXPECT_EQ(vxRunDesktopHelper(slow, {}, 20), ADesktopRun::Running);
    EXPECT_EQ(vxRunDesktopHelper(folder.file("missing"), {}), ADesktopRun::NotStarted);
}

TEST(DesktopMail, StartsAMessageWithTheFileAttached)
{
    vxtest::TempFolder folder("mailer");
    const std::string record = folder.file("mail.txt");
    const std::string mailer = folder.file("mailer.sh");
    std::ofstream(mailer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << record << "'; done\n";
    std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
    {
        EnvScope env("VX_MAILER", mailer.c_str());
        EXPECT_EQ(vxDesktopMailer(), mailer);
        EXPECT_TRUE(vxDesktopMailAvailable());
        ASSERT_TRUE(vxSendMailWithDesktop("/some/a drawing.vx"));
        EXPECT_EQ(readFile(record), "--attach\n/some/a drawing.vx\n"); // one argument, spaces kept
    }
    {
        EnvScope unset("VX_MAILER", nullptr);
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
    ASSERT_TRUE(vxWritePng(APixelBuffer{data, 2, 2, 8, false}, folder.file("rgb.png").c_str()));
    ASSERT_TRUE(vxWritePng(APixelBuffer{data, 2, 2, 8, true}, folder.file("rgba.png").c_str()));
    const std::string rgb = readFile(folder.file("rgb.png"));
    const std::string rgba = readFile(folder.file("rgba.png"));
    ASSERT_GT(rgb.size(), 26u);
    ASSERT_GT(rgba.size(), 26u);
    EXPECT_EQ(rgb.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR: width, height, bit depth, colour type (2: RGB, 6: RGBA).
    EXPECT_EQ(rgb.substr(16, 10), std::string("\0\0\0\2\0\0\0\2\x08\x02", 10));
    EXPECT_EQ(rgba.substr(16, 10), std::string("\0\0\0\2\0\0\0\2\x08\x06", 10));
    EXPECT_FALSE(vxWritePng(APixelBuffer{data, 2, 2, 8, false}, folder.file("no/such/folder.png").c_str()));
}
