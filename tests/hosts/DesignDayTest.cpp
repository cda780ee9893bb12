// A sign maker's day in the design application, on a real display: the test starts its own Xvfb
// and openbox and drives the program with xdotool's mouse and keys only. It draws an ellipse, fills
// it from the Blue swatch, undoes and redoes the fill, and after each step finds on the screen what
// the step did (blue in the drawing, then none, then blue again), the status bar saying "Ready"
// once the start is over; types "SIGN 24" with the text tool
// and finds the space in the text's width (against "SIGN24"); opens the contextual menu with a
// right click and with Shift+F10; and saves "banner" into a folder the save dialog makes, finding
// "banner.vx" there. After each input the test waits for the program's own log line ("design:
// ..."): the undo steps, the tool started, the pop-up menu, the title; an input whose effect never
// came is made again (bounded) where that is safe. The screenshots stay in <build>/design-day.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;
namespace fs = std::filesystem;

#if defined(VX_HOST_DESIGN)

// The program on the display and where its parts are on the screen.
struct DayHost {
    std::unique_ptr<Child> host;
    std::string frameId;
    std::vector<int> pane;                        // left, top, right, bottom
    std::vector<int> select, ellipse, text, blue; // middles of buttons and the Blue swatch
};

bool startHost(DayHost& s, const std::vector<std::string>& env)
{
    s.host = std::make_unique<Child>(std::vector<std::string>{VX_HOST_DESIGN}, env, false);
    std::string line;
    if (!s.host->started() || !s.host->waitFor("design: ready", line, std::chrono::seconds(240)))
        return false;
    const std::vector<std::string> ready = words(line);
    if (ready.size() < 14)
        return false;
    const int readyLeft = std::stoi(ready[2]) + std::stoi(ready[10]);
    const int readyTop = std::stoi(ready[3]) + std::stoi(ready[11]);
    if (!s.host->waitFor("design: pane", line, std::chrono::seconds(30)))
        return false;
    for (std::size_t i = 2; i < words(line).size(); ++i)
        s.pane.push_back(std::stoi(words(line)[i]));
    auto point = [&](const std::string& prefix, std::vector<int>& at) {
        if (!s.host->waitFor(prefix, line, std::chrono::seconds(30)))
            return false;
        const std::vector<std::string> w = words(line);
        at = {std::stoi(w[w.size() - 2]), std::stoi(w[w.size() - 1])};
        return true;
    };
    // In the order the program says them.
    if (s.pane.size() != 4 || !point("design: tool button ASelectTool at", s.select) ||
        !point("design: tool button AEllipseTool at", s.ellipse) ||
        !point("design: tool button ATextTool at", s.text) || !point("design: swatch Blue at", s.blue))
        return false;
    s.frameId = windowMatching("^Vexto Design", env, std::chrono::seconds(30));
    if (s.frameId.empty())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<int> origin = clientOrigin(s.frameId, env);
    if (origin.size() != 2)
        return false;
    // The window manager may have placed the frame elsewhere than the program asked.
    const int dx = origin[0] - readyLeft, dy = origin[1] - readyTop;
    for (int i = 0; i < 4; ++i)
        s.pane[i] += i % 2 == 0 ? dx : dy;
    for (std::vector<int>* at : {&s.select, &s.ellipse, &s.text, &s.blue}) {
        (*at)[0] += dx;
        (*at)[1] += dy;
    }
    return true;
}

// Pixels of a raw RGB screenshot that are clearly blue.
std::size_t bluePixels(const std::string& rgb)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
        const auto r = static_cast<unsigned char>(rgb[at]), g = static_cast<unsigned char>(rgb[at + 1]),
                   b = static_cast<unsigned char>(rgb[at + 2]);
        n += b > 200 && r < 60 && g < 60 ? 1 : 0;
    }
    return n;
}

TEST(DesignDay, FillUndoRedoShowTextTakesSpacesContextMenusOpenAndSaveAddsTheExtension)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempFolder folder("design-day");
    const fs::path shots = fs::path(VX_BINARY_DIR) / "design-day";
    fs::create_directories(shots);
    const fs::path user = folder.path() / "user";
    fs::create_directories(user);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", ""},
                                      {"VX_USER_DIR", user.string()},
                                      {"LSAN_OPTIONS", leakOptions()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    run({"xdotool", "mousemove", "--sync", "799", "599"}, env);

    DayHost s;
    ASSERT_TRUE(startHost(s, env)) << (s.host ? s.host->errorText() : "");
    Child& host = *s.host;
    std::string line;
    auto said = [&host] {
        std::string text;
        for (const std::string& l : host.lines())
            text += l + "\n";
        return text + host.errorText();
    };
    auto activate = [&] {
        run({"xdotool", "windowactivate", "--sync", s.frameId}, env, std::chrono::seconds(5));
    };
    auto moveTo = [&](int x, int y) {
        run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, env);
    };
    auto click = [&](int x, int y, int button = 1) {
        moveTo(x, y);
        run({"xdotool", "click", std::to_string(button)}, env);
    };
    auto key = [&](const std::string& keys) { run({"xdotool", "key", keys}, env); };
    // An input made again until the program says `expected` (bounded); false when it never did.
    auto until = [&](const std::string& expected, const std::function<void()>& input, int attempts = 4,
                     int seconds = 5) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            input();
            if (host.waitFor(expected, line, std::chrono::seconds(seconds)))
                return true;
        }
        return false;
    };
    auto startTool = [&](const std::vector<int>& button, const std::string& tool) {
        return until("design: tool started " + tool, [&] {
            activate();
            click(button[0], button[1]);
            moveTo(799, 599);
        });
    };
    auto screen = [&](const std::string& name) {
        moveTo(799, 599);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return shot(s.pane, shots / (name + ".png"), env);
    };
    const int px = s.pane[0], py = s.pane[1];

    // 3. Once started, the status bar says so.
    ASSERT_TRUE(host.waitFor("design: status ", line, std::chrono::seconds(30))) << said();
    EXPECT_EQ(line, "design: status Ready");

    // 1. An ellipse, filled from the Blue swatch; undo and redo; the screen after each.
    ASSERT_TRUE(startTool(s.ellipse, "AEllipseTool")) << said();
    moveTo(px + 80, py + 80);
    run({"xdotool", "mousedown", "1"}, env);
    for (int step = 1; step <= 4; ++step)
        moveTo(px + 80 + 40 * step, py + 80 + 25 * step);
    run({"xdotool", "mouseup", "1"}, env);
    ASSERT_TRUE(host.waitFor("design: undo Create", line, std::chrono::seconds(20))) << said();
    ASSERT_TRUE(host.waitFor("design: undo steps 1", line, std::chrono::seconds(20))) << said();
    const std::string drawn = screen("drawn");
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(bluePixels(drawn), 20u);
    // The new ellipse is selected: the swatch fills it (the click made again if it was lost).
    ASSERT_TRUE(until("design: undo Fill", [&] {
        activate();
        click(s.blue[0], s.blue[1]);
        moveTo(799, 599);
    })) << said();
    const std::string filled = screen("filled");
    EXPECT_GT(bluePixels(filled), 1000u) << "the fill is not on the screen";
    ASSERT_TRUE(until("design: undo steps 1", [&] {
        activate();
        key("ctrl+z");
    })) << said();
    const std::string undone = screen("undone");
    EXPECT_LT(bluePixels(undone), 20u) << "the undo is not on the screen";
    ASSERT_TRUE(until("design: undo steps 2", [&] {
        activate();
        key("ctrl+y");
    })) << said();
    const std::string redone = screen("redone");
    EXPECT_GT(bluePixels(redone), 1000u) << "the redo is not on the screen";

    // 4. Text with a space: "SIGN 24" is wider than "SIGN24" by about a space.
    auto typeText = [&](const std::string& text, int steps) -> int {
        // The text tool stays current after a text: the selection tool first, so that the text
        // tool's start is said again.
        if (!startTool(s.select, "ASelectTool") || !startTool(s.text, "ATextTool"))
            return -1;
        activate();
        click(px + 40, py + 260 - 40 * (steps % 3));
        run({"xdotool", "type", "--delay", "60", text}, env, std::chrono::seconds(30));
        key("Return");
        if (!host.waitFor("design: undo steps " + std::to_string(steps), line, std::chrono::seconds(20)) ||
            !host.waitFor("design: selection", line, std::chrono::seconds(5)))
            return -1;
        return std::stoi(words(line).at(2));
    };
    const int spaced = typeText("SIGN 24", 3);
    ASSERT_GT(spaced, 0) << said();
    const int joined = typeText("SIGN24", 4);
    ASSERT_GT(joined, 0) << said();
    // A space is about a quarter of an em wide: a few pixels at the page's zoom.
    EXPECT_GE(spaced, joined + 2) << "no space in the text: " << spaced << " against " << joined;
    screen("text");

    // 7. The contextual menu: a right click on the paper, then Shift+F10; Escape closes it.
    ASSERT_TRUE(startTool(s.select, "ASelectTool")) << said();
    auto closeMenu = [&] {
        return until(
            "design: popup menu closed", [&] { key("Escape"); }, 3, 5);
    };
    EXPECT_TRUE(until("design: popup menu opened", [&] {
        activate();
        click(px + 400, py + 60, 3);
    })) << said();
    screen("context-click");
    EXPECT_TRUE(closeMenu()) << said();
    EXPECT_TRUE(until("design: popup menu opened", [&] {
        activate();
        click(px + 400, py + 60);
        key("shift+F10");
    })) << said();
    screen("context-keys");
    EXPECT_TRUE(closeMenu()) << said();

    // 11. and 12. Save as "banner" into a folder that does not exist yet: the dialog asks to make
    // it (Return answers Yes), and the file takes the type's extension.
    const fs::path jobs = folder.path() / "New jobs";
    std::string dialog;
    for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
        activate();
        click(px + 400, py + 300);
        key("ctrl+s");
        dialog = windowMatching("^Save As$", env, std::chrono::seconds(15));
    }
    ASSERT_FALSE(dialog.empty()) << "no file dialog: " << said();
    run({"xdotool", "windowactivate", "--sync", dialog}, env, std::chrono::seconds(5));
    key("ctrl+a");
    run({"xdotool", "type", "--delay", "20", (jobs / "banner").string()}, env, std::chrono::seconds(60));
    // Return ends the name; Return again answers the question about the folder. A Return that
    // reached the dialog instead asks again.
    EXPECT_TRUE(until(
        "design: title Vexto Design - banner.vx", [&] { key("Return"); }, 5, 4))
        << said();
    EXPECT_TRUE(fs::is_regular_file(jobs / "banner.vx")) << said();
    EXPECT_FALSE(fs::exists(jobs / "banner"));

    run({"wmctrl", "-i", "-c", s.frameId}, env);
    EXPECT_TRUE(host.waitFor("design: design core stopped", line, std::chrono::seconds(60))) << said();
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << said();
}

#endif

} // namespace
