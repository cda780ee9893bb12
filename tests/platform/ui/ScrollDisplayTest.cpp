// Window scroll bars and the wheel on a real display: the test starts its own Xvfb, shows the
// scroll test program and drives it with xdotool. A held track press pages towards the pointer and
// stops when the thumb has reached it, on either side; the thumb is drawn where the position puts
// it and can be dragged; the wheel scrolls the focus window and a list box.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{

using namespace vxtest;

TEST(SdlScrollBars, TrackPressesPageTowardsThePointerTheThumbDragsAndTheWheelScrolls)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("ui-scroll-display");
    const std::filesystem::path& out = folder.path();
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", "sdl"},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (out / "input").string()}});
    InputTrace trace(out / "input");
    DesktopInput input(env, trace);

    Child app({VX_SCROLL_APP, (out / "own.png").string()}, env, true);
    ASSERT_TRUE(app.started());
    std::string line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(30))) << app.errorText();
    // ready <left> <top> <width> <height> view <x> <y> <width> <height> list <x> <y>
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 13u) << line;
    const int viewX = std::stoi(ready[6]), viewY = std::stoi(ready[7]);
    ASSERT_EQ(ready[8], "300");
    ASSERT_EQ(ready[9], "300");
    // Each bar: arrows of 16, a track of 268 with a thumb of 268 * 100 / 1000 = 26 pixels that
    // travels 242 pixels over positions 0..900.
    const int barX = viewX + 300 + 8, barY = viewY + 300 + 8, trackStart = 16;
    // A press held for two seconds, then let go.
    auto hold = [&](int x, int y) {
        if (!input.press(x, y))
            return false;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return input.release();
    };
    auto ended = [&](int bar) {
        // The last "end" line of the bar within a few seconds.
        std::string last;
        while (app.waitFor("end " + std::to_string(bar), line, std::chrono::seconds(3)))
            last = line;
        return last;
    };

    // Below the thumb at track pixel 200: pages until the thumb (at 188..214 for 700) covers it.
    ASSERT_TRUE(hold(barX, viewY + trackStart + 200)) << trace.tail();
    EXPECT_EQ(ended(1), "end 1 700");
    // Above, at track pixel 50: back up to 100 (thumb at 26..52).
    ASSERT_TRUE(hold(barX, viewY + trackStart + 50)) << trace.tail();
    EXPECT_EQ(ended(1), "end 1 100");
    // The horizontal bar, right of its thumb.
    ASSERT_TRUE(hold(viewX + trackStart + 200, barY)) << trace.tail();
    EXPECT_EQ(ended(0), "end 0 700");

    // The vertical thumb (at 26..52) dragged down by half its travel: 100 + 121 * 900 / 242 = 550.
    const int grabY = viewY + trackStart + 26 + 13;
    ASSERT_TRUE(input.press(barX, grabY)) << trace.tail();
    ASSERT_TRUE(input.dragTo(barX, grabY + 60)) << trace.tail();
    ASSERT_TRUE(input.dragTo(barX, grabY + 121)) << trace.tail();
    ASSERT_TRUE(input.release()) << trace.tail();
    EXPECT_EQ(ended(1), "end 1 550");

    // The thumb is drawn: its edges are the only marks on the track, at 16 + 242 * 550 / 900 = 163.
    const std::string column = (out / "bar.rgb").string();
    const std::string crop = "1x268+" + std::to_string(barX) + "+" + std::to_string(viewY + trackStart);
    ASSERT_EQ(
        run({"import", "-window", "root", "-crop", crop, "+repage", "-depth", "8", "rgb:" + column}, env), 0);
    run({"import", "-window", "root", "-crop",
         "340x340+" + std::to_string(viewX - 4) + "+" + std::to_string(viewY - 4), "+repage",
         (out / "bars.png").string()},
        env);
    // The screenshot is kept for a person to look at.
    std::error_code ignored;
    std::filesystem::copy_file(out / "bars.png", std::filesystem::path(VX_BINARY_DIR) / "ui-scroll-bars.png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
    const std::string pixels = readFile(column);
    ASSERT_EQ(pixels.size(), 268u * 3);
    std::vector<int> marked;
    for (int row = 0; row < 268; ++row)
        if (pixels.compare(static_cast<std::size_t>(row) * 3, 3, std::string(3, static_cast<char>(192))) != 0)
            marked.push_back(row);
    ASSERT_FALSE(marked.empty()) << "no thumb drawn (screenshot in " << out << ")";
    EXPECT_NEAR(marked.front(), 147, 1);
    EXPECT_NEAR(marked.back(), 147 + 25, 1);

    // The wheel: two notches towards the user in the view (three lines of 10 each), three in the
    // list (three items each).
    ASSERT_TRUE(input.click(viewX + 150, viewY + 150)) << trace.tail();
    ASSERT_TRUE(app.waitFor("view focus", line, scaled(std::chrono::seconds(10))));
    ASSERT_TRUE(input.wheel(viewX + 150, viewY + 150, -2)) << trace.tail();
    ASSERT_TRUE(input.click(ready[11], ready[12])) << trace.tail();
    ASSERT_TRUE(app.waitFor("list focus", line, scaled(std::chrono::seconds(10))));
    ASSERT_TRUE(input.wheel(std::stoi(ready[11]), std::stoi(ready[12]), -3)) << trace.tail();
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        app.write("state\n");
        answered = app.waitFor("state", line, std::chrono::seconds(3)) && line == "state 700 610 9";
    }
    EXPECT_EQ(line, "state 700 610 9");

    app.closeInput();
    EXPECT_EQ(app.wait(std::chrono::seconds(120)), 0) << app.errorText();
}

} // namespace
