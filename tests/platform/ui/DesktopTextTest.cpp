// Text between the SDL display and the desktop under a real X server of the test's own: a euro
// typed into an edit reaches WM_CHAR as the code page's 0x80, Ctrl+C in the edit puts its text on
// the desktop's clipboard (xclip reads it) and text another program (xclip) holds pastes with
// Ctrl+V. Without Xvfb, xdotool or xclip the test fails.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace vxtest;
using Clock = std::chrono::steady_clock;

TEST(DesktopText, EuroTypedCopyAndPasteMeetTheDesktop)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const auto env = environmentWith(
        {{"DISPLAY", server.display()}, {"VX_DISPLAY", "sdl"}, {"LSAN_OPTIONS", leakOptions()}});
    vxtest::TempFolder folder("ui-desktop-text");
    const auto appEnv = environmentWith({{"DISPLAY", server.display()},
                                         {"VX_DISPLAY", "sdl"},
                                         {"LSAN_OPTIONS", leakOptions()},
                                         {"VX_CLIPBOARD_DIR", (folder.path() / "clip").string()},
                                         {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);

    Child app({VX_TEXT_APP}, appEnv, true);
    ASSERT_TRUE(app.started());
    std::string line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(30))) << app.errorText();
    const std::vector<std::string> ready = words(line); // ready <x> <y>
    ASSERT_EQ(ready.size(), 3u) << line;
    ASSERT_TRUE(input.click(ready[1], ready[2])) << trace.tail();
    ASSERT_TRUE(app.waitFor("edit focus", line, scaled(std::chrono::seconds(10)))) << app.errorText();

    // A euro: WM_CHAR carries 0x80, and the edit keeps it.
    // xdotool types a character the keyboard map lacks by mapping a spare key for the moment; on a
    // loaded machine the key can reach the program before the new map does and type nothing: the
    // program's acknowledgement of the text tells, and the euro is typed again until it arrives.
    ASSERT_TRUE(input.type("\xE2\x82\xAC")) << trace.tail();
    EXPECT_TRUE(app.waitFor("char 80", line, scaled(std::chrono::seconds(10)))) << app.errorText();
    EXPECT_TRUE(app.waitFor("text 80", line, scaled(std::chrono::seconds(10))));
    ASSERT_TRUE(input.type("ab")) << trace.tail();
    ASSERT_TRUE(app.waitFor("text 806162", line, scaled(std::chrono::seconds(10))));

    // Select all and copy: the desktop's clipboard holds the text as UTF-8.
    ASSERT_TRUE(input.key("ctrl+a")) << trace.tail();
    ASSERT_TRUE(input.key("ctrl+c")) << trace.tail();
    const std::string copied = (folder.path() / "copied.txt").string();
    std::string read;
    for (int attempt = 0; attempt < 10 && read != "\xE2\x82\xAC"
                                                  "ab";
         ++attempt) {
        if (attempt > 0)
            usleep(300 * 1000);
        run({"sh", "-c", "xclip -o -selection clipboard > '" + copied + "'"}, env, std::chrono::seconds(10));
        read = readFile(copied);
    }
    EXPECT_EQ(read, "\xE2\x82\xAC"
                    "ab");

    // Another program's text pastes over the selection (ü becomes the code page's 0xFC).
    const std::string source = (folder.path() / "source.txt").string();
    std::ofstream(source) << "pasted \xC3\xBC";
    Child holder({"xclip", "-quiet", "-i", "-selection", "clipboard", source}, env, false);
    ASSERT_TRUE(holder.started());
    std::string held;
    for (int attempt = 0; attempt < 20 && held != "pasted \xC3\xBC"; ++attempt) {
        usleep(200 * 1000);
        run({"sh", "-c", "xclip -o -selection clipboard > '" + copied + "'"}, env, std::chrono::seconds(10));
        held = readFile(copied);
    }
    ASSERT_EQ(held, "pasted \xC3\xBC");
    ASSERT_TRUE(input.key("ctrl+a")) << trace.tail();
    ASSERT_TRUE(input.key("ctrl+v")) << trace.tail();
    EXPECT_TRUE(app.waitFor("text 70617374656420fc", line, scaled(std::chrono::seconds(15))))
        << line << app.errorText();

    holder.stop();
    app.closeInput();
    EXPECT_EQ(app.wait(std::chrono::seconds(120)), 0) << app.errorText();
}

} // namespace
