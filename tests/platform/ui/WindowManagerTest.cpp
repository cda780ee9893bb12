// The SDL display under a real window manager: the test starts its own Xvfb and openbox, shows the
// display test program and drives its frame through the window manager with wmctrl and xdotool.
// The frame must follow every move, size, maximise, minimise and restore (its window rectangle,
// WM_SIZE, the SC_* commands and its placement), be painted over the whole of a new size, ask
// before it closes, and the floating tool window must be dragged by its own caption. The screen
// metrics and dots per inch are the server's.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;

// The first line a helper program writes (empty when it fails or says nothing).
std::string firstLine(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    Child child(argv, env, false);
    std::string line;
    if (!child.started() || !child.readLine(line, std::chrono::seconds(20)))
        line.clear();
    child.wait(std::chrono::seconds(20));
    return line;
}

// openbox on the test's server, running once wmctrl finds it.
class WindowManager
{
  public:
    WindowManager(const std::vector<std::string>& env) : m_wm({"openbox"}, env, false)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (m_wm.started() && Clock::now() < deadline && !m_running) {
            m_running = run({"wmctrl", "-m"}, env) == 0;
            if (!m_running)
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // another program's start
        }
    }
    bool running() const { return m_running; }

  private:
    Child m_wm;
    bool m_running = false;
};

// "moved|sized <l> <t> <r> <b> client <x> <y> <cx> <cy>": the numbers.
std::vector<int> numbersOf(const std::string& line)
{
    std::vector<int> out;
    for (const std::string& word : words(line))
        if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-'))
            out.push_back(std::stoi(word));
    return out;
}

// Counts the pure black pixels of a screenshot of the screen area `crop` (WxH+X+Y), kept as
// `png` too.
std::size_t blackPixels(const std::string& crop, const std::filesystem::path& png,
                        const std::vector<std::string>& env)
{
    const std::filesystem::path rgb = png.parent_path() / (png.stem().string() + ".rgb");
    if (run({"import", "-window", "root", "-crop", crop, "+repage", png.string()}, env) != 0 ||
        run({"convert", png.string(), "-depth", "8", "rgb:" + rgb.string()}, env) != 0)
        return static_cast<std::size_t>(-1);
    const std::string pixels = readFile(rgb);
    std::size_t black = 0;
    for (std::size_t at = 0; at + 2 < pixels.size(); at += 3)
        black += pixels[at] == 0 && pixels[at + 1] == 0 && pixels[at + 2] == 0 ? 1 : 0;
    return pixels.empty() ? static_cast<std::size_t>(-1) : black;
}

TEST(SdlWindowManager, FrameFollowsMovesSizesStatesAndClosesAsked)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("ui-window-manager");
    const std::filesystem::path& out = folder.path();
    // Screenshots are kept in the build folder to be looked at.
    const std::filesystem::path shots = std::filesystem::path(VX_BINARY_DIR) / "ui-window-manager";
    std::filesystem::create_directories(shots);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", "sdl"},
                                      {"XDG_CONFIG_HOME", out.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (out / "input").string()}});
    WindowManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(out / "input");
    DesktopInput input(env, trace);
    Child app({VX_DISPLAY_APP, (out / "frame-own.png").string()}, env, true);
    ASSERT_TRUE(app.started());
    std::string line;
    // The screen is the server's, with its dots per inch.
    ASSERT_TRUE(app.waitFor("screen", line, std::chrono::seconds(30))) << app.errorText();
    const std::vector<int> screen = numbersOf(line);
    ASSERT_EQ(screen.size(), 8u) << line;
    EXPECT_EQ(screen[0], 800);
    EXPECT_EQ(screen[1], 600);
    EXPECT_TRUE(screen[2] >= 0 && screen[3] >= 0 && screen[4] <= 800 && screen[5] <= 600 &&
                screen[4] > screen[2] && screen[5] > screen[3])
        << line;
    const std::string resolution = firstLine({"sh", "-c", "xdpyinfo | grep resolution"}, env);
    const std::vector<std::string> said = words(resolution); // resolution: <x>x<y> dots per inch
    ASSERT_GE(said.size(), 2u) << resolution;
    EXPECT_EQ(said[1], std::to_string(screen[6]) + "x" + std::to_string(screen[7])) << line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(30))) << app.errorText();
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 24u) << line;
    const std::string id = firstLine({"xdotool", "search", "--sync", "--name", "^Display test$"}, env);
    ASSERT_FALSE(id.empty());
    input.moveTo(799, 599);

    // A move by the window manager: WM_MOVE with the new place.
    ASSERT_EQ(run({"wmctrl", "-i", "-r", id, "-e", "0,200,150,-1,-1"}, env), 0);
    ASSERT_TRUE(app.waitFor("moved", line, std::chrono::seconds(10))) << app.errorText();
    std::vector<int> at = numbersOf(line);
    ASSERT_EQ(at.size(), 8u) << line;
    for (int attempt = 0; attempt < 20 && (std::abs(at[0] - 200) > 30 || std::abs(at[1] - 150) > 30);
         ++attempt)
        if (app.waitFor("moved", line, std::chrono::seconds(2)))
            at = numbersOf(line);
    EXPECT_NEAR(at[0], 200, 30) << line;
    EXPECT_NEAR(at[1], 150, 30) << line;
    const int width = at[2] - at[0];

    // A resize: WM_SIZE with the new client size, and the whole new area painted.
    ASSERT_EQ(run({"wmctrl", "-i", "-r", id, "-e", "0,-1,-1,520,330"}, env), 0);
    bool sized = false;
    for (int attempt = 0; attempt < 10 && !sized; ++attempt)
        if (app.waitFor("sized", line, std::chrono::seconds(2))) {
            at = numbersOf(line);
            sized = at.size() == 8u && at[6] > 400 && at[7] > 250;
        }
    ASSERT_TRUE(sized) << line;
    EXPECT_GT(at[2] - at[0], width);
    const std::vector<int> normal = at;
    app.write("png\n"); // a round trip through the loop: it has shown what it painted
    ASSERT_TRUE(app.waitFor("png", line, std::chrono::seconds(10)));
    // The strip below the old client area (nothing black is drawn there).
    const std::string grown = std::to_string(normal[6]) + "x" + std::to_string(normal[7] - 180) + "+" +
                              std::to_string(normal[4]) + "+" + std::to_string(normal[5] + 180);
    EXPECT_EQ(blackPixels(grown, shots / "resized.png", env), 0u) << "unpainted area after a resize";

    // Maximised by the window manager: SC_MAXIMIZE, IsZoomed, the normal rectangle kept.
    ASSERT_EQ(run({"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"}, env), 0);
    ASSERT_TRUE(app.waitFor("syscommand f030", line, std::chrono::seconds(10))) << app.errorText();
    ASSERT_TRUE(app.waitFor("state", line, std::chrono::seconds(10)));
    EXPECT_EQ(line, "state zoomed 1 iconic 0 show 3 normal " + std::to_string(normal[0]) + " " +
                        std::to_string(normal[1]) + " " + std::to_string(normal[2]) + " " +
                        std::to_string(normal[3]));
    bool large = false;
    for (int attempt = 0; attempt < 10 && !large; ++attempt)
        if (app.waitFor("sized", line, std::chrono::seconds(2))) {
            at = numbersOf(line);
            large = at.size() == 8u && at[6] >= 700 && at[7] >= 500;
        }
    EXPECT_TRUE(large) << line;
    app.write("png\n");
    ASSERT_TRUE(app.waitFor("png", line, std::chrono::seconds(10)));
    run({"import", "-window", "root", (shots / "maximized.png").string()}, env);

    // Restored: SC_RESTORE and the normal rectangle again.
    ASSERT_EQ(run({"wmctrl", "-i", "-r", id, "-b", "remove,maximized_vert,maximized_horz"}, env), 0);
    ASSERT_TRUE(app.waitFor("syscommand f120", line, std::chrono::seconds(10))) << app.errorText();
    ASSERT_TRUE(app.waitFor("state", line, std::chrono::seconds(10)));
    EXPECT_EQ(line.rfind("state zoomed 0 iconic 0 show 1", 0), 0u) << line;
    bool back = false;
    for (int attempt = 0; attempt < 10 && !back; ++attempt)
        if (app.waitFor("sized", line, std::chrono::seconds(2))) {
            at = numbersOf(line);
            back = at.size() == 8u && at[6] == normal[6] && at[7] == normal[7];
        }
    EXPECT_TRUE(back) << line;
    app.write("png\n");
    ASSERT_TRUE(app.waitFor("png", line, std::chrono::seconds(10)));
    run({"import", "-window", "root", (shots / "restored.png").string()}, env);

    // Minimised and activated again: SC_MINIMIZE, IsIconic, then SC_RESTORE.
    ASSERT_EQ(run({"xdotool", "windowminimize", id}, env), 0);
    ASSERT_TRUE(app.waitFor("syscommand f020", line, std::chrono::seconds(10))) << app.errorText();
    ASSERT_TRUE(app.waitFor("state", line, std::chrono::seconds(10)));
    EXPECT_EQ(line.rfind("state zoomed 0 iconic 1 show 2", 0), 0u) << line;
    ASSERT_EQ(run({"wmctrl", "-i", "-a", id}, env), 0);
    ASSERT_TRUE(app.waitFor("syscommand f120", line, std::chrono::seconds(10))) << app.errorText();
    ASSERT_TRUE(app.waitFor("state", line, std::chrono::seconds(10)));
    EXPECT_EQ(line.rfind("state zoomed 0 iconic 0 show 1", 0), 0u) << line;

    // The floating tool window has no decoration of its own: its caption drags it.
    const int barLeft = std::stoi(ready[20]), barTop = std::stoi(ready[21]);
    const int grabX = barLeft + 40, grabY = barTop + 7;
    // After the frame's restore the window manager may stack the frame over the bar: bring the bar
    // up so the press lands on its caption.
    run({"xdotool", "search", "--name", "^Bar$", "windowraise"}, env);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The window manager's move starts only once the program has answered the press with its hit
    // test: the program's acknowledgement of the press says it has, and the pointer then moves
    // and lets go. The moves and the release are the window manager's, which acknowledges nothing:
    // the bar's new place says they arrived.
    EXPECT_TRUE(input.press(grabX, grabY)) << trace.tail();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (int step = 1; step <= 3; ++step) {
        input.moveTo(grabX - 20 * step, grabY - 15 * step);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    run({"xdotool", "mouseup", "1"}, env);
    bool dragged = false;
    for (int attempt = 0; attempt < 10 && !dragged; ++attempt)
        if (app.waitFor("bar moved", line, std::chrono::seconds(2))) {
            at = numbersOf(line);
            dragged = at.size() == 4u && at[0] == barLeft - 60 && at[1] == barTop - 45;
        }
    EXPECT_TRUE(dragged) << line;

    // Closed by the window manager: the frame is asked, refuses once, then closes and the program ends.
    ASSERT_EQ(run({"wmctrl", "-i", "-c", id}, env), 0);
    ASSERT_TRUE(app.waitFor("syscommand f060", line, std::chrono::seconds(10))) << app.errorText();
    ASSERT_TRUE(app.waitFor("close asked", line, std::chrono::seconds(10)));
    EXPECT_EQ(line, "close asked: refused");
    run({"import", "-window", "root", (shots / "close-refused.png").string()}, env);
    ASSERT_EQ(run({"wmctrl", "-i", "-c", id}, env), 0);
    ASSERT_TRUE(app.waitFor("close asked", line, std::chrono::seconds(10)));
    EXPECT_EQ(line, "close asked: closing");
    EXPECT_EQ(app.wait(std::chrono::seconds(120)), 0) << app.errorText();
}

} // namespace
