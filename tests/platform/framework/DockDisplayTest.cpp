// Docking by drag on a real desktop: the test starts its own Xvfb and openbox, shows the dock test
// program (a frame with a view and a bar docked at its top) and drags with xdotool: the bar's
// gripper drags it off the frame to float in a mini frame, and the mini frame's caption drags it
// onto the frame's left edge, where it docks standing with the view laid out beside it.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;

// The numbers after the first word of a line.
std::vector<int> numbersOf(const std::string& line)
{
    std::vector<int> out;
    for (const std::string& word : words(line))
        if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-'))
            out.push_back(std::stoi(word));
    return out;
}

// "where client <x> <y> <w> <h> grip <x> <y> caption <x> <y> dragging <0|1>"
struct Where {
    int x = 0, y = 0, width = 0, height = 0, gripX = 0, gripY = 0, captionX = 0, captionY = 0, dragging = 0;
};

bool askWhere(Child& app, Where& where)
{
    app.write("where\n");
    std::string line;
    if (!app.waitFor("where", line, std::chrono::seconds(20)))
        return false;
    const std::vector<int> n = numbersOf(line);
    if (n.size() != 9u)
        return false;
    where = Where{n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]};
    return true;
}

// Presses at `from`, waits until the program has taken the press (its bar is dragging), moves in
// steps to `to` and lets go, each step acknowledged by the program. False when the press never
// started a drag or a step never arrived.
bool drag(Child& app, DesktopInput& input, int fromX, int fromY, int toX, int toY)
{
    if (!input.press(fromX, fromY))
        return false;
    Where where;
    bool taken = false;
    for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
        taken = askWhere(app, where) && where.dragging == 1;
        if (!taken)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    constexpr int kSteps = 6;
    bool moved = true;
    for (int step = 1; step <= kSteps && moved; ++step)
        moved = input.dragTo(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps);
    return input.release() && taken && moved;
}

// Waits for a "layout <side>" line; its numbers (bar l t r b, pane l t r b).
bool waitForLayout(Child& app, const std::string& side, std::vector<int>& numbers)
{
    std::string line;
    for (int attempt = 0; attempt < 10; ++attempt)
        if (app.waitFor("layout " + side, line, std::chrono::seconds(3))) {
            numbers = numbersOf(line);
            return numbers.size() == 8u;
        }
    return false;
}

// The colour of one screen pixel as "r g b", from a screenshot kept as `png`.
std::string screenColour(int x, int y, const std::filesystem::path& png, const std::vector<std::string>& env)
{
    const std::filesystem::path rgb = png.parent_path() / (png.stem().string() + ".rgb");
    if (run({"import", "-window", "root", png.string()}, env) != 0 ||
        run({"convert", png.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
             "+repage", "-depth", "8", "rgb:" + rgb.string()},
            env) != 0)
        return "";
    const std::string pixel = readFile(rgb);
    if (pixel.size() < 3)
        return "";
    return std::to_string(static_cast<unsigned char>(pixel[0])) + " " +
           std::to_string(static_cast<unsigned char>(pixel[1])) + " " +
           std::to_string(static_cast<unsigned char>(pixel[2]));
}

TEST(DockDisplay, GripperDragFloatsTheBarAndItsCaptionDocksItOnTheLeftEdge)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("framework-dock-display");
    const std::filesystem::path shots = std::filesystem::path(VX_BINARY_DIR) / "framework-dock";
    std::filesystem::create_directories(shots);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", "sdl"},
                                      {"XDG_CONFIG_HOME", shots.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    Child app({VX_DOCK_APP}, env, true);
    ASSERT_TRUE(app.started());
    std::string line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(30))) << app.errorText();
    ASSERT_EQ(run({"xdotool", "search", "--sync", "--name", "^Dock test$"}, env), 0);
    // The window manager has placed the frame once the program reports the same place twice.
    Where where;
    ASSERT_TRUE(askWhere(app, where)) << app.errorText();
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Where again;
        ASSERT_TRUE(askWhere(app, again));
        const bool same = again.x == where.x && again.y == where.y;
        where = again;
        if (same)
            break;
    }
    ASSERT_GT(where.gripX, 0);
    run({"import", "-window", "root", (shots / "docked-top.png").string()}, env);

    // The gripper drags the bar off the frame: it floats, the view takes the whole client area.
    ASSERT_TRUE(
        drag(app, input, where.gripX, where.gripY, where.x + where.width / 2, where.y + where.height / 2))
        << trace.tail();
    std::vector<int> layout;
    ASSERT_TRUE(waitForLayout(app, "float", layout)) << app.errorText();
    EXPECT_EQ(layout[4], where.x);
    EXPECT_EQ(layout[5], where.y);
    EXPECT_EQ(layout[6], where.x + where.width);
    EXPECT_EQ(layout[7], where.y + where.height);
    ASSERT_TRUE(askWhere(app, where));
    ASSERT_GT(where.captionX, 0);
    run({"import", "-window", "root", (shots / "floating.png").string()}, env);

    // Its caption drags it onto the left edge: it docks standing, the view beside it.
    run({"xdotool", "search", "--name", "^Tools$", "windowraise"}, env);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(drag(app, input, where.captionX, where.captionY, where.x + 1, where.y + where.height / 2))
        << trace.tail();
    ASSERT_TRUE(waitForLayout(app, "left", layout)) << app.errorText();
    EXPECT_EQ(layout[0], where.x);
    EXPECT_EQ(layout[2], where.x + 28);
    EXPECT_EQ(layout[3] - layout[1], where.height);
    EXPECT_EQ(layout[4], where.x + 28);
    EXPECT_EQ(layout[6], where.x + where.width);
    // On the screen: the bar's red down the left edge, the white view beside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string bar, view;
    for (int attempt = 0; attempt < 10 && (bar != "200 60 60" || view != "255 255 255"); ++attempt) {
        bar = screenColour(where.x + 14, where.y + where.height / 2, shots / "docked-left.png", env);
        view = screenColour(where.x + 60, where.y + where.height / 2, shots / "docked-left-view.png", env);
        if (bar != "200 60 60" || view != "255 255 255")
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(bar, "200 60 60");
    EXPECT_EQ(view, "255 255 255");

    app.closeInput();
    EXPECT_EQ(app.wait(std::chrono::seconds(60)), 0) << app.errorText();
}

} // namespace
