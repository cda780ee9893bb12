// A tool's preference dialog on a real display: the test starts its own Xvfb and openbox, runs the
// design host with --pref-dialog and works the dialog with xdotool: a screenshot of the dialog
// equals the host's own "preferences.png"; a length typed with its unit, one click on the spin's
// upper arrow and OK reach the tool, whose value the host logs in inches.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;
using Clock = std::chrono::steady_clock;

#ifdef VX_HOST_DESIGN

TEST(DesignHostPreferences, ALengthTypedASpinClickAndOkOnTheDisplay)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempFolder folder("design-prefs-display");
    const std::filesystem::path out = folder.path() / "out";
    const std::filesystem::path user = folder.path() / "user";
    std::filesystem::create_directories(user);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_USER_DIR", user.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    // The pointer waits in a corner, so that nothing moves on it before the screenshot.
    ASSERT_TRUE(input.moveTo(799, 599));
    Child host({VX_HOST_DESIGN, "--pref-dialog", "--batch", out.string()}, env, false);
    ASSERT_TRUE(host.started());
    std::string line;
    ASSERT_TRUE(host.waitFor("design: prefs ready", line, std::chrono::seconds(240))) << host.errorText();
    // design: prefs ready <width> <height> inset <l> <t> <r> <b> field <x> <y> spin <x> <y>
    //   check <x> <y> ok <x> <y>
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 22u) << line;
    auto number = [&](std::size_t i) { return std::stoi(ready[i]); };
    const std::string id = windowMatching("^Preference$", env, std::chrono::seconds(30));
    ASSERT_FALSE(id.empty()) << "no preference dialog on the screen: " << host.errorText();
    const std::vector<int> origin = clientOrigin(id, env);
    ASSERT_EQ(origin.size(), 2u);

    // The screen shows what the host drew into its own picture, inside the desktop's frame.
    const int width = number(3), height = number(4);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::filesystem::path shotRgb = folder.path() / "screen.rgb";
    const std::filesystem::path ownRgb = folder.path() / "own.rgb";
    bool same = false;
    std::string shot, own;
    ASSERT_EQ(
        run({"convert", (out / "preferences.png").string(), "-crop", size + "+" + ready[6] + "+" + ready[7],
             "+repage", "-depth", "8", "rgb:" + ownRgb.string()},
            env),
        0);
    own = readFile(ownRgb);
    ASSERT_EQ(own.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // The window manager may still be placing the dialog: a few looks, a moment apart.
    for (int attempt = 0; attempt < 10 && !same; ++attempt) {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<int> at = clientOrigin(id, env);
        ASSERT_EQ(at.size(), 2u);
        ASSERT_EQ(run({"import", "-window", "root", "-crop",
                       size + "+" + std::to_string(at[0]) + "+" + std::to_string(at[1]), "+repage", "-depth",
                       "8", "rgb:" + shotRgb.string()},
                      env),
                  0);
        shot = readFile(shotRgb);
        same = shot == own;
    }
    EXPECT_TRUE(same) << "pixels differ between preferences.png and the screenshot";
    if (!same) {
        const std::filesystem::path keep(VX_BINARY_DIR);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(out / "preferences.png", keep / "design-prefs-own.png", overwrite);
        run({"import", "-window", "root", (keep / "design-prefs-screen.png").string()}, env);
    }

    const std::vector<int> now = clientOrigin(id, env);
    ASSERT_EQ(now.size(), 2u);
    input.clicksFor("Preference");
    auto clickAt = [&](std::size_t i) { return input.click(now[0] + number(i), now[1] + number(i + 1)); };
    // The length: its text replaced by one typed with a unit.
    ASSERT_TRUE(clickAt(11)) << trace.tail();
    // At once: the page takes a field's value 4 s after its last key, and the field emptied by
    // keys acknowledged one by one on a loaded machine took back its old value before the new came.
    std::vector<std::string> erase{"End"};
    erase.insert(erase.end(), 24, "BackSpace");
    ASSERT_TRUE(input.burst(erase, "30mm", id)) << trace.tail();
    // One click on the spin's upper arrow adds the increment in the unit of the text: 30.5 mm.
    ASSERT_TRUE(clickAt(14)) << trace.tail();
    ASSERT_TRUE(clickAt(20)) << trace.tail(); // OK
    const bool applied = host.waitFor("design: preference length", line, std::chrono::seconds(120));
    if (!applied) {
        // What the screen shows and which windows are open, for the failure's message.
        const std::filesystem::path keep = std::filesystem::path(VX_BINARY_DIR) / "design-prefs-failed.png";
        run({"import", "-window", "root", keep.string()}, env);
        Child windows({"wmctrl", "-l"}, env, false);
        std::string open;
        for (std::string l; windows.started() && windows.readLine(l, std::chrono::seconds(10));)
            open += l + "\n";
        windows.wait(std::chrono::seconds(10));
        ADD_FAILURE() << "the preference never came; screen in " << keep << ", windows:\n"
                      << open << host.errorText() << trace.tail(40);
    }
    ASSERT_TRUE(applied);
    EXPECT_EQ(line, "design: preference length 1.2008 in check 0");
    EXPECT_EQ(host.wait(std::chrono::seconds(120)), 0) << host.errorText();
}
#endif

} // namespace
