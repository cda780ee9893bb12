// The design host on a real display: the test starts its own Xvfb, runs the host with
// --display, moves the pointer over the drawing and clicks it with xdotool, and finds in the
// host's log the status bar's position text and the logging tool's press at the drawing point the
// host announced; a screenshot of the frame inside the desktop's border and caption must equal
// that part of the host's own "window.png". Under a window manager, the command profile's frame
// takes real input too: a click on a tool palette button starts that tool, and Ctrl+N (the
// profile's accelerator table) opens a new document.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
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
#include <thread>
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
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_USER_DIR", user.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    // The pointer waits outside the frame, so that nothing moves on it before the screenshot.
    ASSERT_TRUE(input.moveTo(799, 599));
    Child host({VX_HOST_DESIGN, "--display", "--batch", out.string()}, env, false);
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

    // The pointer over the drawing: the status bar shows its position. A plain move has nothing
    // to acknowledge it but its effect, so one without an answer is made again, a pixel lower.
    bool moved = false;
    for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        EXPECT_TRUE(input.moveTo(std::stoi(ready[7]), std::stoi(ready[8]) + attempt));
        moved = host.waitFor("design: status (", line, scaled(std::chrono::seconds(5)));
    }
    EXPECT_TRUE(moved) << host.errorText();
    // A click there reaches the active tool at the announced drawing point.
    ASSERT_TRUE(input.click(ready[7], ready[8])) << trace.tail() << host.errorText();
    ASSERT_TRUE(host.waitFor("design: press at", line, scaled(std::chrono::seconds(20)))) << host.errorText();
    EXPECT_EQ(line, "design: press at " + press);
    host.stop();
}
TEST(DesignHostDisplay, TheProfilesPaletteAndShortcutReachTheirCommands)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("design-display-profile");
    const std::filesystem::path out = folder.path() / "out";
    const std::filesystem::path user = folder.path() / "user";
    std::filesystem::create_directories(user);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_USER_DIR", user.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    ASSERT_TRUE(input.moveTo(799, 599));
    Child host({VX_HOST_DESIGN, "--display", "--batch", out.string()}, env, false);
    ASSERT_TRUE(host.started());
    std::string line;
    ASSERT_TRUE(host.waitFor("design: ready", line, std::chrono::seconds(240))) << host.errorText();
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 17u) << line;
    // design: palette button <tool> at <x> <y>, on the screen as the program placed the frame.
    ASSERT_TRUE(host.waitFor("design: palette button ", line, std::chrono::seconds(30))) << host.errorText();
    const std::vector<std::string> button = words(line);
    ASSERT_EQ(button.size(), 7u) << line;
    const std::string tool = button[3];
    // The window manager may place the frame elsewhere: the button is clicked relative to the
    // frame's client area, which starts inside the border and caption the desktop draws.
    const int x = std::stoi(button[5]) - std::stoi(ready[2]) - std::stoi(ready[10]);
    const int y = std::stoi(button[6]) - std::stoi(ready[3]) - std::stoi(ready[11]);
    const std::string frameId = windowMatching("^Vexto Design", env, std::chrono::seconds(30));
    ASSERT_FALSE(frameId.empty());

    const std::vector<int> origin = clientOrigin(frameId, env);
    ASSERT_EQ(origin.size(), 2u);

    ASSERT_TRUE(input.click(origin[0] + x, origin[1] + y)) << trace.tail() << host.errorText();
    EXPECT_TRUE(host.waitFor("design: tool started " + tool, line, scaled(std::chrono::seconds(20))))
        << "no start of " << tool << "\n"
        << host.errorText();
    ASSERT_TRUE(input.key("ctrl+n", frameId)) << trace.tail() << host.errorText();
    EXPECT_TRUE(host.waitFor("design: new document ", line, scaled(std::chrono::seconds(20))))
        << host.errorText();
    EXPECT_NE(line.find("in a drawing window of its own"), std::string::npos) << line;
    host.stop();
}

// The selection tool of the palette drags a figure of the drawing with the real pointer: the host
// logs one "Move" step whose travel on the screen is the pointer's.
TEST(DesignHostDisplay, ThePalettesSelectionToolDragsAFigureByThePointersTravel)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("design-display-drag");
    const std::filesystem::path out = folder.path() / "out";
    const std::filesystem::path user = folder.path() / "user";
    std::filesystem::create_directories(user);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_USER_DIR", user.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    ASSERT_TRUE(input.moveTo(799, 599));
    Child host({VX_HOST_DESIGN, "--display", "--batch", out.string()}, env, false);
    ASSERT_TRUE(host.started());
    std::string line;
    ASSERT_TRUE(host.waitFor("design: ready", line, std::chrono::seconds(240))) << host.errorText();
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 17u) << line;
    ASSERT_TRUE(host.waitFor("design: palette button ASelectTool", line, std::chrono::seconds(30)))
        << host.errorText();
    const std::vector<std::string> button = words(line);
    ASSERT_EQ(button.size(), 7u) << line;
    // Points relative to the frame's client area (the window manager may place the frame elsewhere).
    const int originX = std::stoi(ready[2]) + std::stoi(ready[10]);
    const int originY = std::stoi(ready[3]) + std::stoi(ready[11]);
    const int toolX = std::stoi(button[5]) - originX, toolY = std::stoi(button[6]) - originY;
    const int fromX = std::stoi(ready[7]) - originX, fromY = std::stoi(ready[8]) - originY;
    const std::string frameId = windowMatching("^Vexto Design", env, std::chrono::seconds(30));
    ASSERT_FALSE(frameId.empty());

    const std::vector<int> origin = clientOrigin(frameId, env);
    ASSERT_EQ(origin.size(), 2u);

    ASSERT_TRUE(input.click(origin[0] + toolX, origin[1] + toolY)) << trace.tail() << host.errorText();
    ASSERT_TRUE(host.waitFor("design: tool started ASelectTool", line, scaled(std::chrono::seconds(20))))
        << host.errorText();

    // Press on the figure under the view's point, move in steps, release 60 right and 40 down.
    const int x0 = origin[0] + fromX, y0 = origin[1] + fromY;
    ASSERT_TRUE(input.press(x0, y0)) << trace.tail() << host.errorText();
    for (auto [dx, dy] : {std::pair{10, 5}, {30, 20}, {50, 35}, {60, 40}})
        ASSERT_TRUE(input.dragTo(x0 + dx, y0 + dy)) << trace.tail() << host.errorText();
    ASSERT_TRUE(input.release()) << trace.tail() << host.errorText();
    ASSERT_TRUE(host.waitFor("design: undo Move by ", line, scaled(std::chrono::seconds(20))))
        << trace.tail() << host.errorText();
    const std::vector<std::string> moved = words(line);
    ASSERT_EQ(moved.size(), 6u) << line;
    EXPECT_NEAR(std::stoi(moved[4]), 60, 2) << line;
    EXPECT_NEAR(std::stoi(moved[5]), 40, 2) << line;
    host.stop();
}
#endif

} // namespace
