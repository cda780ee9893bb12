// The design host on a real display: the test starts its own Xvfb, runs the host with
// --display, moves the pointer over the drawing and clicks it with xdotool, and finds in the
// host's log the status bar's position text and the logging tool's press at the drawing point the
// host announced; a screenshot of the frame inside the desktop's border and caption must equal
// that part of the host's own "window.png".
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace vxtest;
using Clock = std::chrono::steady_clock;

#ifdef VX_HOST_DESIGN
TEST(DesignHostDisplay, FrameRulersViewAndStatusBarTakeRealInput)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("design-display");
    const std::filesystem::path out = folder.path() / "out";
    const std::filesystem::path user = folder.path() / "user";
    std::filesystem::create_directories(user);
    const auto env = environmentWith(
        {{"DISPLAY", server.display()}, {"VX_USER_DIR", user.string()}, {"LSAN_OPTIONS", leakOptions()}});
    // The pointer waits outside the frame, so that nothing moves on it before the screenshot.
    ASSERT_EQ(run({"xdotool", "mousemove", "--sync", "799", "599"}, env), 0);
    Child host({VX_HOST_DESIGN, "--display", out.string()}, env, false);
    ASSERT_TRUE(host.started());
    std::string line;
    ASSERT_TRUE(host.waitFor("design: ready", line, std::chrono::seconds(240))) << host.errorText();
    // design: ready <left> <top> <width> <height> view <x> <y> inset <left> <top> <right> <bottom>
    //   press (<x>, <y>)
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 17u) << line;
    const std::string press = line.substr(line.find("press ") + 6);

    // The screen shows what the host drew into its own picture, inside the border and caption the
    // desktop draws.
    const int insetLeft = std::stoi(ready[10]), insetTop = std::stoi(ready[11]);
    const int shownWidth = std::stoi(ready[4]) - insetLeft - std::stoi(ready[12]);
    const int shownHeight = std::stoi(ready[5]) - insetTop - std::stoi(ready[13]);
    const std::string size = std::to_string(shownWidth) + "x" + std::to_string(shownHeight);
    const std::string crop = size + "+" + std::to_string(std::stoi(ready[2]) + insetLeft) + "+" +
                             std::to_string(std::stoi(ready[3]) + insetTop);
    const std::string ownCrop = size + "+" + std::to_string(insetLeft) + "+" + std::to_string(insetTop);
    const std::string shotRgb = (folder.path() / "screen.rgb").string();
    const std::string ownRgb = (folder.path() / "own.rgb").string();
    ASSERT_EQ(
        run({"import", "-window", "root", "-crop", crop, "+repage", "-depth", "8", "rgb:" + shotRgb}, env),
        0);
    ASSERT_EQ(run({"convert", (out / "window.png").string(), "-crop", ownCrop, "+repage", "-depth", "8",
                   "rgb:" + ownRgb},
                  env),
              0);
    const std::string own = readFile(ownRgb);
    const std::string shot = readFile(shotRgb);
    ASSERT_EQ(own.size(), static_cast<std::size_t>(shownWidth) * static_cast<std::size_t>(shownHeight) * 3);
    ASSERT_EQ(shot.size(), own.size());
    std::size_t differing = 0;
    for (std::size_t at = 0; at < own.size(); at += 3)
        differing += own.compare(at, 3, shot, at, 3) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "pixels differ between window.png and the screenshot";
    if (differing != 0) {
        const std::filesystem::path keep(VX_BINARY_DIR);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(out / "window.png", keep / "design-display-own.png", overwrite);
        run({"import", "-window", "root", "-crop", crop, "+repage",
             (keep / "design-display-screen.png").string()},
            env);
    }

    // The pointer over the drawing: the status bar shows its position. The X server delivers input
    // asynchronously, so a move or click without an answer is made again.
    bool moved = false;
    for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        EXPECT_EQ(
            run({"xdotool", "mousemove", "--sync", ready[7], std::to_string(std::stoi(ready[8]) + attempt)},
                env),
            0);
        moved = host.waitFor("design: status (", line, std::chrono::seconds(5));
    }
    EXPECT_TRUE(moved) << host.errorText();
    // A click there reaches the active tool at the announced drawing point.
    bool pressed = false;
    for (int attempt = 0; attempt < 3 && !pressed; ++attempt) {
        EXPECT_EQ(run({"xdotool", "mousemove", "--sync", ready[7], ready[8], "click", "1"}, env), 0);
        pressed = host.waitFor("design: press at", line, std::chrono::seconds(5));
    }
    ASSERT_TRUE(pressed) << host.errorText();
    EXPECT_EQ(line, "design: press at " + press);
    host.stop();
}
#endif

} // namespace
