// The design application's parts a person reaches only through the screen: the test starts its own
// Xvfb and openbox and drives the program with xdotool's mouse and keys (each input acknowledged
// through the program's input trace). A double click on the zoom tool's palette button brings up
// the tool readout with the tool's page; the Window menu shows the fill/stroke readout; Edit >
// Insert Object embeds a new object; a file dropped from outside (XDND) joins the drawing.
// Screenshots
// stay in <build>/design-reach.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;
namespace fs = std::filesystem;

#if defined(VX_HOST_DESIGN)

// The program on the display: its frame's id and where its palette buttons and menu bar items are
// on the screen (by the tool's class name and the menu's title).
struct ReachHost {
    std::unique_ptr<Child> host;
    std::string frameId;
    std::map<std::string, std::vector<int>> places;
};

bool startHost(ReachHost& s, const std::vector<std::string>& env)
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
    // A point of the drawing (a third into the view).
    s.places["view"] = {std::stoi(ready[7]), std::stoi(ready[8])};
    // "design: tool button <tool> at x y" and "design: menu <title> at x y", up to the last menu.
    while (s.host->waitFor("design: ", line, std::chrono::seconds(30))) {
        const std::vector<std::string> w = words(line);
        const bool button = line.rfind("design: tool button ", 0) == 0 && w.size() == 7;
        const bool menu = line.rfind("design: menu ", 0) == 0 && w.size() >= 6;
        if (button)
            s.places[w[3]] = {std::stoi(w[5]), std::stoi(w[6])};
        else if (menu)
            s.places[w[2]] = {std::stoi(w[w.size() - 2]), std::stoi(w[w.size() - 1])};
        if (menu && w[2] == "Help")
            break;
    }
    s.frameId = windowMatching("^Vexto Design", env, std::chrono::seconds(30));
    if (s.frameId.empty() || !s.places.count("Help"))
        return false;
    const std::vector<int> origin = settledOrigin(s.frameId, env);
    if (origin.size() != 2)
        return false;
    // The window manager may have placed the frame elsewhere than the program asked.
    for (auto& [name, at] : s.places) {
        at[0] += origin[0] - readyLeft;
        at[1] += origin[1] - readyTop;
    }
    return true;
}

class DesignReach : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        fs::create_directories(shots);
        fs::create_directories(folder.path() / "user");
        env = environmentWith({{"DISPLAY", server.display()},
                               {"VX_DISPLAY", ""},
                               {"VX_USER_DIR", (folder.path() / "user").string()},
                               {"LSAN_OPTIONS", leakOptions()},
                               {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
        wm = std::make_unique<DesktopManager>(env);
        ASSERT_TRUE(wm->running()) << "openbox did not start";
        trace = std::make_unique<InputTrace>(folder.path() / "input");
        input = std::make_unique<DesktopInput>(env, *trace);
        input->moveTo(799, 599);
        ASSERT_TRUE(startHost(s, env)) << (s.host ? s.host->errorText() : "");
        input->parkAt(799, 599);
    }
    void TearDown() override
    {
        if (s.host && !s.frameId.empty()) {
            run({"wmctrl", "-i", "-c", s.frameId}, env);
            std::string line;
            s.host->waitFor("design: design core stopped", line, std::chrono::seconds(60));
        }
    }
    // What the program said and what input reached it, for a failure's message.
    std::string said()
    {
        std::string text;
        for (const std::string& l : s.host->lines())
            text += l + "\n";
        return text + s.host->errorText() + trace->tail();
    }
    // The windows the window manager lists, one a line, for a failure's message.
    std::string windowsText()
    {
        std::string text;
        for (const auto& [id, name] : windowList(env))
            text += id + " " + name + "\n";
        return text;
    }
    // A picture of window `id` kept as <name>.png.
    void picture(const std::string& id, const std::string& name)
    {
        run({"import", "-window", id, (shots / (name + ".png")).string()}, env);
    }
    // The item of menu `title` whose mnemonic is `letter`, chosen with the mouse and the key.
    bool choose(const std::string& title, const std::string& letter)
    {
        input->clicksFor("Vexto Design");
        return input->click(s.places[title]) && input->key(letter);
    }

    Xvfb server;
    TempFolder folder{"design-reach"};
    const fs::path shots = fs::path(VX_BINARY_DIR) / "design-reach";
    std::vector<std::string> env;
    std::unique_ptr<DesktopManager> wm;
    std::unique_ptr<InputTrace> trace;
    std::unique_ptr<DesktopInput> input;
    ReachHost s;
    std::string line;
};

// A double click on a tool's palette button shows its page in the tool readout; the Window menu
// shows and hides the tool readout and shows the fill/stroke readout.
TEST_F(DesignReach, ToolPagesAndReadoutsComeUpFromThePaletteAndTheWindowMenu)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(s.places.count("AZoomTool")) << said();
    const std::vector<int> zoom = s.places["AZoomTool"];
    ASSERT_TRUE(input->doubleClick(zoom[0], zoom[1])) << said();
    input->moveTo(799, 599);
    ASSERT_TRUE(s.host->waitFor("design: tool started AZoomTool", line, effect)) << said();
    const std::string readout = windowMatching("^Layoutdeck$", env, effect);
    ASSERT_FALSE(readout.empty()) << "no tool readout after the double click\n" << said();
    picture(readout, "zoom-page");
    // Window > Tool Readout hides it, Window > Fill/Stroke Readout shows the other one.
    ASSERT_TRUE(choose("Window", "r")) << said();
    const auto deadline = Clock::now() + effect;
    while (Clock::now() < deadline &&
           !windowMatching("^Layoutdeck$", env, std::chrono::milliseconds(0)).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(windowMatching("^Layoutdeck$", env, std::chrono::milliseconds(0)).empty())
        << "Window > Tool Readout left it shown\n"
        << said();
    ASSERT_TRUE(choose("Window", "f")) << said();
    const std::string fillStroke = windowMatching("^Fill/Stroke Editor$", env, effect);
    if (fillStroke.empty())
        run({"import", "-window", "root", (shots / "no-fill-stroke.png").string()}, env);
    ASSERT_FALSE(fillStroke.empty()) << "no fill/stroke readout (screen in no-fill-stroke.png); windows:\n"
                                     << windowsText() << said();
    picture(fillStroke, "fill-stroke");
}

// Edit > Insert Object asks which kind of object to embed (the desktop's user agent answers with
// the first server listed) and puts a new object of it on the page: the document changes.
TEST_F(DesignReach, InsertObjectIsOnTheEditMenu)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(choose("Edit", "o")) << said();
    ASSERT_TRUE(s.host->waitFor("design: undo Create", line, effect)) << said();
    ASSERT_TRUE(s.host->waitFor("design: title Vexto Design - Untitled1 *", line, effect)) << said();
    EXPECT_NE(said().find("choice: Insert Object"), std::string::npos) << said();
    input->moveTo(799, 599);
    picture(s.frameId, "inserted");
    // The changed document is not kept: the program is ended without the question.
    s.host->stop();
    s.frameId.clear();
}

#if defined(VX_XDND_DROP)
// A picture file dropped from outside (as a desktop's file manager drops it, through XDND) onto
// the drawing becomes part of the drawing: one undo step.
TEST_F(DesignReach, AFileDroppedFromTheDesktopLandsInTheDrawing)
{
    const auto effect = scaled(std::chrono::seconds(20));
    const fs::path picture = folder.path() / "red patch.png";
    ASSERT_EQ(run({"convert", "-size", "40x20", "xc:red", picture.string()}, env), 0);
    // The pointer is where the person lets the file go.
    const std::vector<int> at = s.places["view"];
    ASSERT_TRUE(input->moveTo(at[0], at[1]));
    ASSERT_EQ(run({VX_XDND_DROP, s.frameId, std::to_string(at[0]), std::to_string(at[1]), picture.string()},
                  env, scaled(std::chrono::seconds(30))),
              0)
        << said();
    ASSERT_TRUE(trace->waitFor([](const std::string& l) { return l.rfind("drop 1 ", 0) == 0; }, effect))
        << said();
    ASSERT_TRUE(s.host->waitFor("design: undo steps 1", line, effect)) << said();
    input->moveTo(799, 599);
    this->picture(s.frameId, "dropped");
    // The changed document is not kept: the program is ended without the question.
    s.host->stop();
    s.frameId.clear();
}
#endif

#endif

} // namespace
