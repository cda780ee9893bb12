// The SDL display under a real X server: the test starts its own Xvfb (on a display number the
// server picks itself), shows the display test program on it and drives it with xdotool; the
// program's log must show the click, the typed text and the picked menu item, and a screenshot
// of the frame's area inside its border and caption must equal the program's own PNG of it. The
// cursors the program sets reach the server (read back through XFixes).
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

TEST(SdlDisplay, ShowsTheFrameAndFeedsClicksKeysAndMenuPicks)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("ui-display");
    const std::filesystem::path& out = folder.path();
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", "sdl"},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (out / "input").string()}});
    InputTrace trace(out / "input");
    DesktopInput input(env, trace);
    const std::string ownPng = (out / "frame-own.png").string();

    Child app({VX_DISPLAY_APP, ownPng}, env, true);
    ASSERT_TRUE(app.started());
    std::string line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(30))) << app.errorText();
    // ready <left> <top> <width> <height> menu <x> <y> edit <x> <y> button <x> <y>
    //   inset <left> <top> <right> <bottom> bar <left> <top> <right> <bottom>
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 24u) << line;
    // A click the program acknowledged, then its effect.
    auto clickUntil = [&](const std::string& x, const std::string& y, const std::string& expected) {
        return input.click(x, y) && app.waitFor(expected, line, scaled(std::chrono::seconds(10)));
    };
    EXPECT_TRUE(clickUntil(ready[12], ready[13], "button click")) << trace.tail();
    EXPECT_TRUE(clickUntil(ready[9], ready[10], "edit focus")) << trace.tail();
    EXPECT_TRUE(input.type("hi")) << trace.tail();
    EXPECT_TRUE(app.waitFor("edit text hi", line, scaled(std::chrono::seconds(10))));
    ASSERT_TRUE(clickUntil(ready[6], ready[7], "menu open")) << trace.tail();
    const std::vector<std::string> item = words(line); // menu open <x> <y>
    ASSERT_EQ(item.size(), 4u) << line;
    EXPECT_TRUE(clickUntil(item[2], item[3], "menu 100")) << trace.tail();

    // The program's own picture of the frame, then the server's: the same pixels.
    // The command comes in on another thread of the program, whose post wakes the SDL loop through a
    // message to the newest window, which here is the popup that has just closed (the program must
    // survive the server's error for it). An X event (a pointer move onto the frame) also wakes the
    // loop, so a command without an answer is sent again with one.
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        if (attempt > 0)
            input.moveTo(std::stoi(ready[1]), std::stoi(ready[2]));
        app.write("png\n");
        answered = app.waitFor("png", line, std::chrono::seconds(5));
    }
    ASSERT_TRUE(answered) << app.errorText();
    EXPECT_EQ(line, "png");
    // The screen shows the frame inside the desktop's border and caption.
    const int insetLeft = std::stoi(ready[15]), insetTop = std::stoi(ready[16]);
    const int shownWidth = std::stoi(ready[3]) - insetLeft - std::stoi(ready[17]);
    const int shownHeight = std::stoi(ready[4]) - insetTop - std::stoi(ready[18]);
    const std::string crop = std::to_string(shownWidth) + "x" + std::to_string(shownHeight) + "+" +
                             std::to_string(std::stoi(ready[1]) + insetLeft) + "+" +
                             std::to_string(std::stoi(ready[2]) + insetTop);
    const std::string ownCrop = std::to_string(shownWidth) + "x" + std::to_string(shownHeight) + "+" +
                                std::to_string(insetLeft) + "+" + std::to_string(insetTop);
    const std::string shotRgb = (out / "frame-screen.rgb").string();
    const std::string ownRgb = (out / "frame-own.rgb").string();
    ASSERT_EQ(
        run({"import", "-window", "root", "-crop", crop, "+repage", "-depth", "8", "rgb:" + shotRgb}, env),
        0);
    ASSERT_EQ(
        run({"import", "-window", "root", "-crop", crop, "+repage", (out / "frame-screen.png").string()},
            env),
        0);
    ASSERT_EQ(run({"convert", ownPng, "-crop", ownCrop, "+repage", "-depth", "8", "rgb:" + ownRgb}, env), 0);
    const std::string own = readFile(ownRgb);
    const std::string shot = readFile(shotRgb);
    ASSERT_EQ(own.size(), static_cast<std::size_t>(shownWidth) * static_cast<std::size_t>(shownHeight) * 3);
    ASSERT_EQ(shot.size(), own.size());
    std::size_t differing = 0;
    for (std::size_t at = 0; at < own.size(); at += 3)
        differing += own.compare(at, 3, shot, at, 3) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "pixels differ between the program's PNG and the screenshot (both kept in "
                             << VX_BINARY_DIR << ")";
    if (differing != 0) {
        const std::filesystem::path keep(VX_BINARY_DIR);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(ownPng, keep / "ui-display-own.png", overwrite);
        std::filesystem::copy_file(out / "frame-screen.png", keep / "ui-display-screen.png", overwrite);
    }

    // The end of input ends the program. Its exit runs the leak checker over the whole heap, which
    // a loaded machine can stretch well past 20 s: the bound only catches a program that stays.
    app.closeInput();
    EXPECT_EQ(app.wait(std::chrono::seconds(120)), 0) << app.errorText();
}

// Without a display server, or with a display name nobody knows, the program stops with a clear
// error instead of showing nothing.
TEST(SdlDisplay, RefusesWhatItCannotOpen)
{
    struct Case {
        std::map<std::string, std::string> env;
        const char* message;
    };
    const Case cases[] = {
        // Said in our words before SDL is asked.
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"VX_DISPLAY", "sdl"}},
         "error: no display: set DISPLAY or WAYLAND_DISPLAY, or use VX_DISPLAY=headless"},
        // A display server that is not there: SDL's own words (SDL's failed start leaves what
        // libdbus keeps for the process's life).
        {{{"DISPLAY", ":99999"},
          {"WAYLAND_DISPLAY", ""},
          {"VX_DISPLAY", "sdl"},
          {"LSAN_OPTIONS", leakOptions()}},
         "error: cannot open the display: "},
        {{{"VX_DISPLAY", "vga"}}, "error: unknown display \"vga\" (use sdl or headless)"},
    };
    for (const Case& c : cases) {
        Child app({VX_DISPLAY_APP, "unused.png"}, environmentWith(c.env), false);
        ASSERT_TRUE(app.started());
        EXPECT_EQ(app.wait(std::chrono::seconds(30)), 2) << c.message;
        EXPECT_NE(app.errorText().find(c.message), std::string::npos) << c.message;
    }
}

} // namespace

namespace
{

// The cursor a program sets is the server's: its own (a resource cursor's pixels with their hot
// spot) over the button, the desktop's text cursor over the edit.
TEST(SdlDisplay, CursorsReachTheServer)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const auto env = environmentWith(
        {{"DISPLAY", server.display()}, {"VX_DISPLAY", "sdl"}, {"LSAN_OPTIONS", leakOptions()}});
    vxtest::TempFolder folder("ui-display-cursor");
    Child app({VX_DISPLAY_APP, (folder.path() / "own.png").string()}, env, true);
    ASSERT_TRUE(app.started());
    std::string line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(30))) << app.errorText();
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 24u) << line;
    auto probe = [&] {
        Child reader({VX_CURSOR_PROBE}, env, false);
        std::string shown;
        if (!reader.readLine(shown, std::chrono::seconds(10)))
            shown.clear();
        reader.wait(std::chrono::seconds(10));
        return words(shown); // cursor <width> <height> <hot x> <hot y> <serial> <sum>
    };
    // Over the button: the program's cursor, 16 x 16 with its hot spot at (7, 7). The server takes
    // it after the program's loop has run: read until it shows (bounded).
    auto over = [&](int word, const std::string& expected) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            run({"xdotool", "mousemove", "--sync", ready[static_cast<std::size_t>(word)],
                 std::to_string(std::stoi(ready[static_cast<std::size_t>(word) + 1]) + attempt)},
                env);
            if (app.waitFor(expected, line, scaled(std::chrono::seconds(5))))
                return true;
        }
        return false;
    };
    // The server's cursor before (its own, of the same size and hot spot as the program's).
    run({"xdotool", "mousemove", "--sync", ready[6], ready[7]}, env);
    const std::vector<std::string> before = probe();
    ASSERT_EQ(before.size(), 7u);
    ASSERT_TRUE(over(12, "cursor own")) << app.errorText();
    std::vector<std::string> own;
    for (int attempt = 0; attempt < 50; ++attempt) {
        own = probe();
        if (own.size() == 7u && own[6] != before[6])
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // another process's X requests
    }
    ASSERT_EQ(own.size(), 7u);
    EXPECT_EQ(own[1], "16");
    EXPECT_EQ(own[2], "16");
    EXPECT_EQ(own[3], "7");
    EXPECT_EQ(own[4], "7");
    EXPECT_NE(own[6], before[6]) << "the program's cursor did not reach the server";
    // Over the edit: another cursor, the desktop's text cursor.
    ASSERT_TRUE(over(9, "cursor ibeam")) << app.errorText();
    std::vector<std::string> text;
    for (int attempt = 0; attempt < 50; ++attempt) {
        text = probe();
        if (text.size() == 7u && text[5] != own[5])
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(text.size(), 7u);
    EXPECT_NE(text[5], own[5]) << "the cursor did not change";
    EXPECT_NE(text[6], own[6]);
    app.closeInput();
    EXPECT_EQ(app.wait(std::chrono::seconds(120)), 0) << app.errorText();
}

} // namespace
