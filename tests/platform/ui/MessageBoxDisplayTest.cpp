// Message boxes on the screen: the test starts its own Xvfb and openbox and shows the display test
// program, which has no user agent of its own, so the open display's agent asks. A message box the
// program raises appears as a window of its own (a screenshot shows its question icon) and is
// answered by a click on one of its buttons, by Enter (the default button) and by Escape (Cancel).
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;

// The id of the window named exactly `name`, polled for up to 30 s (grown with the load); empty
// when none shows.
std::string findWindow(const std::string& name, const std::vector<std::string>& env)
{
    const auto deadline = Clock::now() + scaled(std::chrono::seconds(30));
    while (Clock::now() < deadline) {
        Child search({"xdotool", "search", "--name", "^" + name + "$"}, env, false);
        std::string id;
        if (search.started() && search.readLine(id, std::chrono::seconds(10)) && !id.empty()) {
            search.wait(std::chrono::seconds(10));
            return id;
        }
        search.wait(std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

// Pixels of one exact colour in a screenshot of window `id` (kept as `png`).
std::size_t pixelsOf(const std::string& id, unsigned char r, unsigned char g, unsigned char b,
                     const std::filesystem::path& png, const std::vector<std::string>& env)
{
    const std::filesystem::path rgb = png.parent_path() / (png.stem().string() + ".rgb");
    if (run({"import", "-window", id, png.string()}, env) != 0 ||
        run({"convert", png.string(), "-depth", "8", "rgb:" + rgb.string()}, env) != 0)
        return 0;
    const std::string pixels = readFile(rgb);
    std::size_t count = 0;
    for (std::size_t at = 0; at + 2 < pixels.size(); at += 3)
        count += static_cast<unsigned char>(pixels[at]) == r &&
                         static_cast<unsigned char>(pixels[at + 1]) == g &&
                         static_cast<unsigned char>(pixels[at + 2]) == b
                     ? 1
                     : 0;
    return count;
}

TEST(SdlMessageBox, AppearsOnTheScreenAndIsAnsweredByClickEnterAndEscape)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("ui-message-box");
    const std::filesystem::path shots = std::filesystem::path(VX_BINARY_DIR) / "ui-message-box";
    std::filesystem::create_directories(shots);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", "sdl"},
                                      {"XDG_CONFIG_HOME", folder.path().string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    Child app({VX_DISPLAY_APP, (folder.path() / "frame-own.png").string()}, env, true);
    ASSERT_TRUE(app.started());
    std::string line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(60))) << app.errorText();

    // Yes/No/Cancel with the question icon (MB_YESNOCANCEL | MB_ICONQUESTION): a click on No.
    app.write("box 35\n");
    ASSERT_TRUE(app.waitFor("box layout", line, scaled(std::chrono::seconds(30)))) << app.errorText();
    const std::vector<std::string> layout = words(line); // box layout <id> <x> <y> ...
    ASSERT_EQ(layout.size(), 11u) << line;
    EXPECT_EQ(layout[2] + layout[5] + layout[8], "672");
    std::string id = findWindow("Question 35", env);
    ASSERT_FALSE(id.empty()) << "no message box on the screen";
    // The box shows its icon's blue, drawn by the program.
    std::size_t blue = 0;
    for (int attempt = 0; attempt < 40 && blue < 100; ++attempt) {
        blue = pixelsOf(id, 30, 100, 210, shots / "question.png", env);
        if (blue < 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GE(blue, 100u) << "the box's icon is not on the screen";
    ASSERT_TRUE(input.activate(id));
    const std::vector<int> origin = clientOrigin(id, env);
    ASSERT_EQ(origin.size(), 2u);
    ASSERT_TRUE(input.click(origin[0] + std::stoi(layout[6]), origin[1] + std::stoi(layout[7])))
        << trace.tail();
    ASSERT_TRUE(app.waitFor("box answer", line, scaled(std::chrono::seconds(10)))) << app.errorText();
    EXPECT_EQ(line, "box answer 7"); // IDNO

    // Enter presses the default button (Yes/No with the second default: No), Escape Cancel.
    struct Key {
        const char* style;
        const char* key;
        const char* answer;
    };
    for (const Key& k : {Key{"260", "Return", "box answer 7"}, Key{"49", "Escape", "box answer 2"}}) {
        SCOPED_TRACE(k.key);
        app.write(std::string("box ") + k.style + "\n");
        ASSERT_TRUE(app.waitFor("box layout", line, scaled(std::chrono::seconds(30)))) << app.errorText();
        id = findWindow(std::string("Question ") + k.style, env);
        ASSERT_FALSE(id.empty()) << "no message box on the screen";
        // Under load the key may meet the focus on a window that has just gone (X's BadWindow):
        // it is sent again until the program has it.
        ASSERT_TRUE(input.key(k.key, id)) << trace.tail();
        ASSERT_TRUE(app.waitFor("box answer", line, scaled(std::chrono::seconds(10)))) << app.errorText();
        EXPECT_EQ(line, k.answer);
    }
    app.closeInput();
    EXPECT_EQ(app.wait(std::chrono::seconds(60)), 0) << app.errorText();
}

} // namespace
