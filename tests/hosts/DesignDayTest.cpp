// A sign maker's day in the design application, on a real display: the test starts its own Xvfb
// and openbox and drives the program with xdotool's mouse and keys only. It draws an ellipse, fills
// it from the Blue swatch, undoes and redoes the fill, and after each step finds on the screen what
// the step did (blue in the drawing, then none, then blue again), the status bar saying "Ready"
// once the start is over; types "SIGN 24" with the text tool
// and finds the space in the text's width (against "SIGN24"); opens the contextual menu with a
// right click and with Shift+F10; and saves "banner" into a folder the save dialog makes, finding
// "banner.vx" there. Each key and click waits for the program's input trace to show it arrived
// (sent again when the X server lost it, never when it arrived), then for the program's own log
// line ("design: ..."): the undo steps, the tool started, the pop-up menu, the title. The
// screenshots stay in <build>/design-day.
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
    s.frameId = windowMatching("^Vexto Design", env, scaled(std::chrono::seconds(30)));
    if (s.frameId.empty())
        return false;
    const std::vector<int> origin = settledOrigin(s.frameId, env);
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
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    input.moveTo(799, 599);

    DayHost s;
    ASSERT_TRUE(startHost(s, env)) << (s.host ? s.host->errorText() : "");
    Child& host = *s.host;
    std::string line;
    // What the program said and what input reached it, for a failure's message.
    auto said = [&host, &trace] {
        std::string text;
        for (const std::string& l : host.lines())
            text += l + "\n";
        return text + host.errorText() + trace.tail();
    };
    // Each click leaves the pointer at once in the screen's corner, before a tooltip shows; a
    // press another window took (a tooltip over the place) is made again.
    input.parkAt(799, 599);
    input.clicksFor("Vexto Design");
    const auto effect = scaled(std::chrono::seconds(20));
    auto startTool = [&](const std::vector<int>& button, const std::string& tool) {
        return input.click(button) && host.waitFor("design: tool started " + tool, line, effect);
    };
    // The pane once `wanted` holds for what it shows (the program paints after it says).
    auto screen = [&](const std::string& name, const std::function<bool(const std::string&)>& wanted) {
        input.moveTo(799, 599);
        return shotWhen(s.pane, shots / (name + ".png"), env, wanted);
    };
    auto settled = [&](const std::string& name) {
        input.moveTo(799, 599);
        return settledShot(s.pane, shots / (name + ".png"), env);
    };
    auto noBlue = [](const std::string& rgb) { return bluePixels(rgb) < 20u; };
    auto blue = [](const std::string& rgb) { return bluePixels(rgb) > 1000u; };
    const int px = s.pane[0], py = s.pane[1];

    // 3. Once started, the status bar says so.
    ASSERT_TRUE(host.waitFor("design: status ", line, scaled(std::chrono::seconds(30)))) << said();
    EXPECT_EQ(line, "design: status Ready");

    // 1. An ellipse, filled from the Blue swatch; undo and redo; the screen after each.
    ASSERT_TRUE(startTool(s.ellipse, "AEllipseTool")) << said();
    ASSERT_TRUE(input.drag(px + 80, py + 80, px + 240, py + 180)) << said();
    ASSERT_TRUE(host.waitFor("design: undo Create", line, effect)) << said();
    ASSERT_TRUE(host.waitFor("design: undo steps 1", line, effect)) << said();
    const std::string drawn = settled("drawn");
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(bluePixels(drawn), 20u);
    // The new ellipse is selected: the swatch fills it.
    ASSERT_TRUE(input.click(s.blue)) << said();
    ASSERT_TRUE(host.waitFor("design: undo Fill", line, effect)) << said();
    const std::string filled = screen("filled", blue);
    EXPECT_GT(bluePixels(filled), 1000u) << "the fill is not on the screen";
    ASSERT_TRUE(input.key("ctrl+z", s.frameId)) << said();
    ASSERT_TRUE(host.waitFor("design: undo steps 1", line, effect)) << said();
    const std::string undone = screen("undone", noBlue);
    EXPECT_LT(bluePixels(undone), 20u) << "the undo is not on the screen";
    ASSERT_TRUE(input.key("ctrl+y", s.frameId)) << said();
    ASSERT_TRUE(host.waitFor("design: undo steps 2", line, effect)) << said();
    const std::string redone = screen("redone", blue);
    EXPECT_GT(bluePixels(redone), 1000u) << "the redo is not on the screen";

    // 4. Text with a space: "SIGN 24" is wider than "SIGN24" by about a space.
    auto typeText = [&](const std::string& text, int steps) -> int {
        // The text tool stays current after a text: the selection tool first, so that the text
        // tool's start is said again.
        if (!startTool(s.select, "ASelectTool") || !startTool(s.text, "ATextTool"))
            return -1;
        if (!input.click(px + 40, py + 260 - 40 * (steps % 3)) || !input.type(text, s.frameId) ||
            !input.key("Return", s.frameId))
            return -1;
        if (!host.waitFor("design: undo steps " + std::to_string(steps), line, effect) ||
            !host.waitFor("design: selection", line, effect))
            return -1;
        return std::stoi(words(line).at(2));
    };
    const int spaced = typeText("SIGN 24", 3);
    ASSERT_GT(spaced, 0) << said();
    const int joined = typeText("SIGN24", 4);
    ASSERT_GT(joined, 0) << said();
    // A space is about a quarter of an em wide: a few pixels at the page's zoom.
    EXPECT_GE(spaced, joined + 2) << "no space in the text: " << spaced << " against " << joined;
    settled("text");

    // 7. The contextual menu: a right click on the paper, then Shift+F10; Escape closes it.
    ASSERT_TRUE(startTool(s.select, "ASelectTool")) << said();
    // Escape goes to the window with the focus: the open menu.
    auto closeMenu = [&] {
        return input.key("Escape") && host.waitFor("design: popup menu closed", line, effect);
    };
    EXPECT_TRUE(input.click(px + 400, py + 60, 3) && host.waitFor("design: popup menu opened", line, effect))
        << said();
    settled("context-click");
    EXPECT_TRUE(closeMenu()) << said();
    EXPECT_TRUE(input.click(px + 400, py + 60) && input.key("shift+F10", s.frameId) &&
                host.waitFor("design: popup menu opened", line, effect))
        << said();
    settled("context-keys");
    EXPECT_TRUE(closeMenu()) << said();

    // 11. and 12. Save as "banner" into a folder that does not exist yet: the dialog asks to make
    // it (Return answers Yes), and the file takes the type's extension.
    const fs::path jobs = folder.path() / "New jobs";
    ASSERT_TRUE(input.click(px + 400, py + 300)) << said();
    ASSERT_TRUE(input.key("ctrl+s", s.frameId)) << said();
    const std::string dialog = windowMatching("^Save As$", env, scaled(std::chrono::seconds(30)));
    ASSERT_FALSE(dialog.empty()) << "no file dialog: " << said();
    ASSERT_TRUE(input.key("ctrl+a", dialog)) << said();
    ASSERT_TRUE(input.type((jobs / "banner").string(), dialog)) << said();
    // Return ends the name; the dialog asks in a box of its own whether to make the folder, and
    // Return there answers Yes.
    std::vector<std::string> known;
    for (const auto& [id, name] : windowList(env))
        known.push_back(id);
    ASSERT_TRUE(input.key("Return", dialog)) << said();
    const std::string question = newWindow(known, env, scaled(std::chrono::seconds(30)));
    ASSERT_FALSE(question.empty()) << "no question about the folder: " << said();
    ASSERT_TRUE(input.key("Return", question)) << said();
    EXPECT_TRUE(
        host.waitFor("design: title Vexto Design - banner.vx", line, scaled(std::chrono::seconds(30))))
        << said();
    EXPECT_TRUE(fs::is_regular_file(jobs / "banner.vx")) << said();
    EXPECT_FALSE(fs::exists(jobs / "banner"));

    run({"wmctrl", "-i", "-c", s.frameId}, env);
    EXPECT_TRUE(host.waitFor("design: design core stopped", line, std::chrono::seconds(60))) << said();
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << said();
}

#endif

} // namespace
