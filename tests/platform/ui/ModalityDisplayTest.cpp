// Modality, activation and focus on a real display: the test starts its own Xvfb and openbox,
// shows the modality test program and drives it with xdotool. While the Print dialog runs, the
// frame's clicks, its button and its Ctrl+P are refused with a beep and the dialog keeps the
// desktop's focus; a nested dialog ends before the outer one, which then takes clicks again;
// after the dialog the view has the focus again and Ctrl+wheel zooms; a capture drag follows the
// pointer outside the window and ends when another program takes the desktop's focus.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// The title of the window that has the desktop's keyboard focus.
std::string focusedTitle(const std::vector<std::string>& env)
{
    return firstLine({"xdotool", "getwindowfocus", "getwindowname"}, env);
}

// Waits (bounded) until the window titled `title` has the desktop's focus.
bool waitForFocus(const std::string& title, const std::vector<std::string>& env,
                  std::chrono::milliseconds limit = scaled(std::chrono::seconds(15)))
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (focusedTitle(env) == title)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the window manager's turn
    }
    return false;
}

// How many lines the program wrote so far start with `prefix`.
long written(const Child& app, const std::string& prefix)
{
    return std::count_if(app.lines().begin(), app.lines().end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// What the program wrote so far, for a failure's message.
std::string transcript(const Child& app)
{
    std::string text;
    for (const std::string& line : app.lines())
        text += "\n  " + line;
    return text;
}

bool wrote(const Child& app, const std::string& prefix)
{
    return written(app, prefix) > 0;
}

// The program's answer to "state", asked until it arrives (bounded).
std::string stateOf(Child& app)
{
    std::string line;
    for (int attempt = 0; attempt < 5; ++attempt) {
        app.write("state\n");
        if (app.waitFor("state", line, std::chrono::seconds(5)))
            return line;
    }
    return {};
}

// "where <dialog> checkleft x y check x y nested x y ok x y cancel x y": the named point.
std::vector<std::string> control(const std::string& where, const std::string& name)
{
    const std::vector<std::string> w = words(where);
    for (std::size_t i = 0; i + 2 < w.size(); ++i)
        if (w[i] == name)
            return {w[i + 1], w[i + 2]};
    return {"0", "0"};
}

// Where the top dialog's controls are once it has the desktop's focus.
std::string whereIs(Child& app, const std::string& dialog, const std::vector<std::string>& env)
{
    if (!waitForFocus(dialog, env))
        return {};
    std::string line;
    for (int attempt = 0; attempt < 5; ++attempt) {
        app.write("where\n");
        if (app.waitFor("where", line, std::chrono::seconds(5)))
            return words(line).size() == 17 && words(line)[1] == dialog ? line : std::string();
    }
    return {};
}

int beepsIn(const std::string& state)
{
    const std::vector<std::string> w = words(state);
    return w.size() > 2 ? std::stoi(w[2]) : -1;
}

TEST(SdlModality, ADialogBlocksItsOwnerNestedDialogsEndInOrderAndFocusReturnsToTheView)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    vxtest::TempFolder folder("ui-modality-display");
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", "sdl"},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    auto clickAt = [&](const std::vector<std::string>& p) { return input.click(p[0], p[1]); };

    Child app({VX_MODAL_APP}, env, true);
    ASSERT_TRUE(app.started());
    std::string line;
    ASSERT_TRUE(app.waitFor("ready", line, std::chrono::seconds(30))) << app.errorText();
    // ready <l> <t> <r> <b> view <x> <y> button <x> <y>
    const std::vector<std::string> ready = words(line);
    ASSERT_EQ(ready.size(), 11u) << line;
    const int frameRight = std::stoi(ready[3]);
    const std::vector<std::string> view{ready[6], ready[7]};
    const std::vector<std::string> button{ready[9], ready[10]};

    // A click in the view gives it the focus (the frame has the desktop's).
    ASSERT_TRUE(clickAt(view)) << trace.tail();
    ASSERT_TRUE(app.waitFor("view focus", line, scaled(std::chrono::seconds(15)))) << app.errorText();
    ASSERT_TRUE(waitForFocus("Modal test", env));

    // Ctrl+P opens the Print dialog, which takes the desktop's focus.
    ASSERT_TRUE(input.key("ctrl+p")) << trace.tail();
    ASSERT_TRUE(app.waitFor("dialog Print shown", line, scaled(std::chrono::seconds(15))))
        << app.errorText() << transcript(app);
    const std::string print = whereIs(app, "Print", env);
    ASSERT_FALSE(print.empty()) << "the Print dialog never had the focus: " << focusedTitle(env);
    const int beepsBefore = beepsIn(stateOf(app));
    ASSERT_GE(beepsBefore, 0);

    // The disabled frame: its button and its view refuse clicks with a beep, and the dialog
    // comes forward with the desktop's focus.
    ASSERT_TRUE(clickAt(button)) << trace.tail();
    ASSERT_TRUE(clickAt(view)) << trace.tail();
    EXPECT_TRUE(waitForFocus("Print", env)) << focusedTitle(env);
    // The desktop's focus put on the frame goes to the dialog, so Ctrl+P cannot reach the frame.
    const std::string frameId = firstLine({"xdotool", "search", "--name", "^Modal test$"}, env);
    ASSERT_FALSE(frameId.empty());
    run({"xdotool", "windowfocus", frameId}, env);
    EXPECT_TRUE(waitForFocus("Print", env)) << focusedTitle(env);
    ASSERT_TRUE(input.key("ctrl+p")) << trace.tail();
    const std::string blocked = stateOf(app);
    EXPECT_GE(beepsIn(blocked), beepsBefore + 2) << blocked;
    EXPECT_NE(blocked.find("active Print"), std::string::npos) << blocked;
    EXPECT_FALSE(wrote(app, "button click"));
    EXPECT_FALSE(wrote(app, "opened 2")) << "a second Print dialog opened";
    EXPECT_EQ(written(app, "drag start"), 1) << "a click reached the disabled frame's view";

    // The nested dialog: the Print dialog below it refuses its check box until it ends.
    ASSERT_TRUE(clickAt(control(print, "nested"))) << trace.tail();
    ASSERT_TRUE(app.waitFor("dialog Inner shown", line, scaled(std::chrono::seconds(15))));
    const std::string inner = whereIs(app, "Inner", env);
    ASSERT_FALSE(inner.empty()) << "the Inner dialog never had the focus: " << focusedTitle(env);
    const int beepsInner = beepsIn(stateOf(app));
    ASSERT_TRUE(clickAt(control(print, "checkleft"))) << trace.tail();
    EXPECT_TRUE(waitForFocus("Inner", env)) << focusedTitle(env);
    EXPECT_GT(beepsIn(stateOf(app)), beepsInner);
    EXPECT_FALSE(wrote(app, "check Print"));
    ASSERT_TRUE(clickAt(control(inner, "cancel"))) << trace.tail();
    ASSERT_TRUE(app.waitFor("dialog Inner ended 2", line, scaled(std::chrono::seconds(15))));
    EXPECT_FALSE(wrote(app, "dialog Print ended")) << "the outer dialog ended first";

    // The Print dialog takes input again; its clicks reach its own controls.
    ASSERT_TRUE(waitForFocus("Print", env)) << focusedTitle(env);
    ASSERT_TRUE(clickAt(control(print, "check"))) << trace.tail();
    ASSERT_TRUE(app.waitFor("check Print 1", line, scaled(std::chrono::seconds(15))));
    ASSERT_TRUE(clickAt(control(print, "cancel"))) << trace.tail();
    ASSERT_TRUE(app.waitFor("dialog Print ended 2", line, scaled(std::chrono::seconds(15))));

    // The focus is back in the view, and the frame has the desktop's: Ctrl+wheel zooms.
    ASSERT_TRUE(waitForFocus("Modal test", env)) << focusedTitle(env);
    const std::string after = stateOf(app);
    EXPECT_NE(after.find("active frame focus view"), std::string::npos) << after;
    ASSERT_TRUE(input.wheel(std::stoi(view[0]), std::stoi(view[1]), 1, "ctrl")) << trace.tail();
    EXPECT_TRUE(app.waitFor("zoom 1", line, scaled(std::chrono::seconds(15)))) << app.errorText();

    // A capture drag follows the pointer out of the window...
    ASSERT_TRUE(input.press(std::stoi(view[0]), std::stoi(view[1]))) << trace.tail();
    ASSERT_TRUE(app.waitFor("drag start", line, scaled(std::chrono::seconds(15))));
    ASSERT_TRUE(input.dragTo(frameRight + 60, std::stoi(view[1]))) << trace.tail();
    bool outsideSeen = false;
    const auto deadline = Clock::now() + scaled(std::chrono::seconds(15));
    while (!outsideSeen && Clock::now() < deadline &&
           app.waitFor("drag move", line, std::chrono::seconds(3))) {
        const std::vector<std::string> w = words(line);
        outsideSeen = w.size() == 4 && std::stoi(w[2]) > 200;
    }
    EXPECT_TRUE(outsideSeen) << "no pointer move outside the view reached the capture window";

    // ...and ends when another program takes the desktop's focus.
    Child other({VX_MODAL_APP, "Other program"}, env, true);
    ASSERT_TRUE(other.started());
    std::string otherReady;
    ASSERT_TRUE(other.waitFor("ready", otherReady, std::chrono::seconds(30))) << other.errorText();
    const std::string otherId = firstLine({"xdotool", "search", "--name", "^Other program$"}, env);
    ASSERT_FALSE(otherId.empty());
    run({"xdotool", "windowactivate", otherId}, env);
    EXPECT_TRUE(waitForFocus("Other program", env)) << focusedTitle(env);
    EXPECT_TRUE(app.waitFor("drag aborted", line, scaled(std::chrono::seconds(15)))) << app.errorText();
    EXPECT_TRUE(app.waitFor("activateapp 0", line, scaled(std::chrono::seconds(15))));
    // The button let go wherever the pointer is, over another program's window or none of
    // them: nothing acknowledges it, and nothing may be sent again.
    run({"xdotool", "mouseup", "1"}, env);
    stateOf(app);
    EXPECT_EQ(written(app, "drag end"), 1) << "the aborted drag ended as a drop";

    other.closeInput();
    EXPECT_EQ(other.wait(std::chrono::seconds(60)), 0) << other.errorText();
    app.closeInput();
    EXPECT_EQ(app.wait(std::chrono::seconds(120)), 0) << app.errorText();
}

} // namespace
