// The design application's parts a person reaches only through the screen: the test starts its own
// Xvfb and openbox and drives the program with xdotool's mouse and keys (each input acknowledged
// through the program's input trace). The Window menu shows the tool readout with the current
// tool's page and the fill/stroke readout, which shows the selection's fill; a double click on the
// zoom tool's or the text tool's palette button opens the tool's preference dialog, whose step or
// size the next zoom or text takes; Edit > Insert Object embeds a new object; a file dropped from
// outside (XDND) lands in the drawing under the pointer; a swatch dragged onto a figure fills it; File >
// Command Profile... loads another command profile and the recent profile entries load one again. Screenshots
// stay in <build>/design-reach.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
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

// The id of a design frame the window manager lists that is not among `known`, polled up to
// `limit`.
std::string designFrame(const std::vector<std::string>& env, const std::vector<std::string>& known,
                        std::chrono::milliseconds limit)
{
    const std::regex title("^Vexto Design");
    const auto deadline = Clock::now() + limit;
    do {
        for (const auto& [id, name] : windowList(env))
            if (std::regex_search(name, title) && std::find(known.begin(), known.end(), id) == known.end())
                return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < deadline);
    return {};
}

// Starts the program and finds its frame (not one of the frames `known`) and its places.
bool startHost(ReachHost& s, const std::vector<std::string>& env, const std::vector<std::string>& known = {})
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
    // "design: tool button <tool> at x y", "design: swatch <colour> at x y" and "design: menu
    // <title> at x y", up to the last menu.
    while (s.host->waitFor("design: ", line, std::chrono::seconds(30))) {
        const std::vector<std::string> w = words(line);
        const bool button = line.rfind("design: tool button ", 0) == 0 && w.size() == 7;
        const bool menu = line.rfind("design: menu ", 0) == 0 && w.size() >= 6;
        const bool swatch = line.rfind("design: swatch ", 0) == 0 && w.size() >= 6;
        if (button)
            s.places[w[3]] = {std::stoi(w[5]), std::stoi(w[6])};
        else if (swatch)
            s.places["swatch " + w[2]] = {std::stoi(w[w.size() - 2]), std::stoi(w[w.size() - 1])};
        else if (menu)
            s.places[w[2]] = {std::stoi(w[w.size() - 2]), std::stoi(w[w.size() - 1])};
        if (menu && w[2] == "Help")
            break;
    }
    s.frameId = designFrame(env, known, std::chrono::seconds(30));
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
                               {"VX_INPUT_TRACE", (folder.path() / "input").string()},
                               {"VX_DRAGDROP_DIR", (folder.path() / "dragdrop").string()}});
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
    // A tool's preference dialog on the screen; empty when none came.
    std::string preferenceDialog()
    {
        return windowMatching("^Preference$", env, scaled(std::chrono::seconds(20)));
    }
    // The screen point of a point of the preference dialog given in its dialog units (the 8-point
    // font's: 6 by 13 pixels to 4 by 8 units); `onPage` for a point of the tool's page, which
    // stands at (7, 7) in the dialog.
    std::vector<int> inDialog(const std::string& dialog, int x, int y, bool onPage)
    {
        const std::vector<int> origin = settledOrigin(dialog, env);
        if (origin.size() != 2)
            return {-1, -1};
        auto across = [](int units) { return (units * 6 + 2) / 4; };
        auto down = [](int units) { return (units * 13 + 4) / 8; };
        const int left = onPage ? across(7) + across(x) : across(x);
        const int top = onPage ? down(7) + down(y) : down(y);
        return {origin[0] + left, origin[1] + top};
    }
    // Whether window `id` went within a while.
    bool gone(const std::string& id)
    {
        const auto deadline = Clock::now() + scaled(std::chrono::seconds(20));
        for (;;) {
            bool listed = false;
            for (const auto& [each, name] : windowList(env))
                listed = listed || each == id;
            if (!listed)
                return true;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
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

// The Window menu shows the tool readout with the current tool's page, hides it again, and shows
// the fill/stroke readout.
TEST_F(DesignReach, ToolPagesAndReadoutsComeUpFromThePaletteAndTheWindowMenu)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(s.places.count("AZoomTool")) << said();
    ASSERT_TRUE(input->click(s.places["AZoomTool"])) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started AZoomTool", line, effect)) << said();
    ASSERT_TRUE(choose("Window", "r")) << said();
    const std::string readout = windowMatching("^Layoutdeck$", env, effect);
    ASSERT_FALSE(readout.empty()) << "no tool readout from Window > Tool Readout\n" << said();
    input->moveTo(799, 599);
    picture(readout, "zoom-page");
    // Window > Tool Readout again hides it, Window > Fill/Stroke Readout shows the other one.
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

// The fill/stroke readout shows the selection's fill: an ellipse filled from the Blue swatch makes
// the readout's fill picker blue.
TEST_F(DesignReach, TheFillStrokeReadoutShowsTheSelectionsFill)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(s.places.count("AEllipseTool") && s.places.count("swatch Blue")) << said();
    ASSERT_TRUE(input->click(s.places["AEllipseTool"])) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started AEllipseTool", line, effect)) << said();
    const std::vector<int> at = s.places["view"];
    ASSERT_TRUE(input->drag(at[0], at[1], at[0] + 80, at[1] + 50)) << said();
    ASSERT_TRUE(s.host->waitFor("design: undo Create", line, effect)) << said();
    ASSERT_TRUE(input->click(s.places["swatch Blue"])) << said();
    ASSERT_TRUE(s.host->waitFor("design: undo Fill", line, effect)) << said();
    ASSERT_TRUE(choose("Window", "f")) << said();
    const std::string readout = windowMatching("^Fill/Stroke Editor$", env, effect);
    ASSERT_FALSE(readout.empty()) << "no fill/stroke readout\n" << said();
    input->moveTo(799, 599);
    // Blue pixels (as the swatch's) in a picture of the readout, once it is painted.
    auto bluePixels = [&] {
        picture(readout, "fill-readout");
        const fs::path raw = shots / "fill-readout.rgb";
        if (run({"convert", (shots / "fill-readout.png").string(), "-depth", "8", "rgb:" + raw.string()},
                env) != 0)
            return std::size_t(0);
        const std::string rgb = readFile(raw);
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const auto r = static_cast<unsigned char>(rgb[i]), g = static_cast<unsigned char>(rgb[i + 1]),
                       b = static_cast<unsigned char>(rgb[i + 2]);
            n += b > 200 && r < 60 && g < 60 ? 1 : 0;
        }
        return n;
    };
    std::size_t blue = 0;
    const auto deadline = Clock::now() + effect;
    while ((blue = bluePixels()) < 100 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GE(blue, 100u) << "the readout does not show the blue fill\n" << said();
    // The changed document is not kept: the program is ended without the question.
    s.host->stop();
    s.frameId.clear();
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

// A double click on the text tool's palette button opens its preference dialog: the size typed
// into its field (clicked with the mouse) and taken with OK is the size the next text is set in
// (about half as tall at 36 points as at 72).
TEST_F(DesignReach, TheTextSizeChosenInThePreferenceDialogIsTheNextTextsSize)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(s.places.count("ATextTool")) << said();
    const std::vector<int> button = s.places["ATextTool"];
    const std::vector<int> view = s.places["view"];
    // Text typed at a point of the view; the height of the selection it leaves, in pixels.
    int steps = 0;
    auto typeAt = [&](int x, int y) -> int {
        if (!input->click(x, y) || !input->type("WW") || !input->key("Return"))
            return -1;
        if (!s.host->waitFor("design: undo steps " + std::to_string(++steps), line, effect) ||
            !s.host->waitFor("design: selection ", line, effect))
            return -1;
        return std::stoi(words(line).at(3));
    };
    ASSERT_TRUE(input->click(button)) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started ATextTool", line, effect)) << said();
    const int large = typeAt(view[0], view[1]);
    ASSERT_GT(large, 0) << said();

    ASSERT_TRUE(input->doubleClick(button[0], button[1])) << said();
    const std::string dialog = preferenceDialog();
    ASSERT_FALSE(dialog.empty()) << "no preference dialog after the double click\n" << said();
    picture(dialog, "text-preference");
    // The size field (28, 22, 40 x 12 on the page) shows "72.000": it becomes 36.
    ASSERT_TRUE(input->click(inDialog(dialog, 28 + 20, 22 + 6, true))) << said();
    ASSERT_TRUE(input->burst(
        {"End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"},
        "36", dialog))
        << said();
    ASSERT_TRUE(input->click(inDialog(dialog, 7 + 25, 116 + 7, false))) << said(); // OK
    ASSERT_TRUE(gone(dialog)) << "the preference dialog stayed after OK\n" << said();
    const int small = typeAt(view[0], view[1] + 60);
    ASSERT_GT(small, 0) << said();
    EXPECT_NEAR(static_cast<double>(small) / large, 0.5, 0.15) << large << " then " << small << "\n"
                                                               << said();
    s.host->stop();
    s.frameId.clear();
}

// A double click on the zoom tool's palette button opens its preference dialog: the step typed
// into its field (clicked with the mouse) and taken with OK is the factor of the next zoom click.
// A rectangle drawn before is four times as wide and as high on the screen afterwards (the size the
// program reports of the selection once a nudge with the arrow key has made a step).
TEST_F(DesignReach, TheZoomStepChosenInThePreferenceDialogIsTheNextClicksFactor)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(s.places.count("AZoomTool") && s.places.count("ARectangleTool") &&
                s.places.count("ASelectTool"))
        << said();
    const std::vector<int> view = s.places["view"];
    input->clicksFor("Vexto Design");
    ASSERT_TRUE(input->click(s.places["ARectangleTool"])) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started ARectangleTool", line, effect)) << said();
    ASSERT_TRUE(input->drag(view[0], view[1], view[0] + 40, view[1] + 30)) << said();
    ASSERT_TRUE(s.host->waitFor("design: undo Create", line, effect)) << said();
    ASSERT_TRUE(s.host->waitFor("design: selection ", line, effect)) << said();
    const int width = std::stoi(words(line).at(2)), height = std::stoi(words(line).at(3));
    ASSERT_GT(width, 0) << line;

    const std::vector<int> zoom = s.places["AZoomTool"];
    input->clicksFor("");
    ASSERT_TRUE(input->doubleClick(zoom[0], zoom[1])) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started AZoomTool", line, effect)) << said();
    const std::string dialog = preferenceDialog();
    ASSERT_FALSE(dialog.empty()) << "no preference dialog after the double click\n" << said();
    picture(dialog, "zoom-preference");
    // The step field (50, 8, 50 x 12 on the page) shows "2.000": it becomes 4.
    ASSERT_TRUE(input->click(inDialog(dialog, 50 + 25, 8 + 6, true))) << said();
    ASSERT_TRUE(input->burst(
        {"End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"}, "4", dialog))
        << said();
    ASSERT_TRUE(input->click(inDialog(dialog, 7 + 25, 116 + 7, false))) << said(); // OK
    ASSERT_TRUE(gone(dialog)) << "the preference dialog stayed after OK\n" << said();

    // One zoom click in the drawing, then a nudge of the rectangle with the selection tool.
    input->clicksFor("Vexto Design");
    ASSERT_TRUE(input->click(view[0] + 20, view[1] + 15)) << said();
    ASSERT_TRUE(input->click(s.places["ASelectTool"])) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started ASelectTool", line, effect)) << said();
    ASSERT_TRUE(input->key("ctrl+a", s.frameId)) << said();
    ASSERT_TRUE(input->key("Right", s.frameId)) << said();
    ASSERT_TRUE(s.host->waitFor("design: selection ", line, effect)) << said();
    EXPECT_NEAR(std::stoi(words(line).at(2)), 4 * width, 4) << line << "\n" << said();
    EXPECT_NEAR(std::stoi(words(line).at(3)), 4 * height, 4) << line << "\n" << said();
    input->moveTo(799, 599);
    picture(s.frameId, "zoomed-by-step");
    s.host->stop();
    s.frameId.clear();
}

// A swatch of the swatch bar dragged onto a figure of the drawing fills it: one "Fill" step.
TEST_F(DesignReach, ASwatchDraggedOntoAFigureFillsIt)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(s.places.count("ARectangleTool") && s.places.count("ASelectTool") &&
                s.places.count("swatch Red"))
        << said();
    const std::vector<int> view = s.places["view"];
    input->clicksFor("Vexto Design");
    ASSERT_TRUE(input->click(s.places["ARectangleTool"])) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started ARectangleTool", line, effect)) << said();
    ASSERT_TRUE(input->drag(view[0], view[1], view[0] + 100, view[1] + 70)) << said();
    ASSERT_TRUE(s.host->waitFor("design: undo Create", line, effect)) << said();
    // Nothing selected: a click on empty paper with the selection tool.
    ASSERT_TRUE(input->click(s.places["ASelectTool"])) << said();
    ASSERT_TRUE(s.host->waitFor("design: tool started ASelectTool", line, effect)) << said();
    ASSERT_TRUE(input->click(view[0] - 60, view[1] - 60)) << said();
    const std::vector<int> red = s.places["swatch Red"];
    ASSERT_TRUE(input->drag(red[0], red[1], view[0] + 50, view[1] + 35, 8)) << said();
    ASSERT_TRUE(s.host->waitFor("design: undo Fill", line, effect)) << said();
    input->moveTo(799, 599);
    picture(s.frameId, "swatch-dropped");
    s.host->stop();
    s.frameId.clear();
}

// A figure dragged with the selection tool out of the drawing into the drawing of a second program
// on the same desktop arrives there as one new object ("Create"), and, taken there as a move,
// leaves the first program's drawing as one "Delete" step.
TEST_F(DesignReach, AFigureDraggedIntoAnotherProgramsDrawingMovesThere)
{
    const auto effect = scaled(std::chrono::seconds(20));
    ASSERT_TRUE(s.places.count("ARectangleTool") && s.places.count("ASelectTool")) << said();
    // The second program, with a user folder of its own.
    std::vector<std::string> otherEnv = env;
    for (std::string& e : otherEnv)
        if (e.rfind("VX_USER_DIR=", 0) == 0)
            e = "VX_USER_DIR=" + (folder.path() / "user2").string();
    fs::create_directories(folder.path() / "user2");
    ReachHost b;
    ASSERT_TRUE(startHost(b, otherEnv, {s.frameId})) << (b.host ? b.host->errorText() : "");
    auto both = [&] { return said() + "second program:\n" + b.host->errorText() + "\n"; };

    // The first at the screen's top left, the second at its bottom right: the second's right part
    // shows beside the first.
    const std::vector<int> before = settledOrigin(s.frameId, env);
    ASSERT_EQ(run({"wmctrl", "-i", "-r", s.frameId, "-e", "0,0,0,-1,-1"}, env), 0);
    ASSERT_EQ(run({"wmctrl", "-i", "-r", b.frameId, "-e", "0,160,120,-1,-1"}, env), 0);
    const std::vector<int> first = settledOrigin(s.frameId, env);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(before.size(), 2u);
    for (auto& [name, at] : s.places) {
        at[0] += first[0] - before[0];
        at[1] += first[1] - before[1];
    }
    // Where the second program's drawing is now: the pane it logs when its frame moved.
    ASSERT_TRUE(input->moveTo(790, 590));
    std::vector<int> pane;
    while (b.host->waitFor("design: pane ", line, effect)) {
        const std::vector<std::string> w = words(line);
        ASSERT_EQ(w.size(), 6u) << line;
        pane = {std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5])};
        if (pane[0] > 160)
            break;
    }
    ASSERT_EQ(pane.size(), 4u) << both();
    ASSERT_GT(pane[0], 160) << "the second program's pane did not move\n" << both();
    // Right of the first program's frame, left of the second's scroll bar.
    const int dropX = pane[2] - 40, dropY = (pane[1] + pane[3]) / 2;
    ASSERT_GT(dropX, 680) << both();

    // A rectangle in the first program, selected with the selection tool.
    ASSERT_TRUE(input->activate(s.frameId)) << both();
    input->clicksFor("Vexto Design");
    const std::vector<int> view = s.places["view"];
    ASSERT_TRUE(input->click(s.places["ARectangleTool"])) << both();
    ASSERT_TRUE(s.host->waitFor("design: tool started ARectangleTool", line, effect)) << both();
    ASSERT_TRUE(input->drag(view[0], view[1], view[0] + 100, view[1] + 70)) << both();
    ASSERT_TRUE(s.host->waitFor("design: undo Create", line, effect)) << both();
    ASSERT_TRUE(input->click(s.places["ASelectTool"])) << both();
    ASSERT_TRUE(s.host->waitFor("design: tool started ASelectTool", line, effect)) << both();

    // Pressed on its left edge and carried out of the view, over the second program's drawing.
    const int y = view[1] + 35;
    ASSERT_TRUE(input->press(view[0], y)) << both();
    for (const auto& [x, to] : std::vector<std::pair<int, int>>{
             {view[0] + 40, y}, {view[0] + 150, y}, {dropX - 30, dropY}, {dropX - 10, dropY}, {dropX, dropY}})
        ASSERT_TRUE(input->dragTo(x, to)) << both();
    ASSERT_TRUE(input->release()) << both();
    ASSERT_TRUE(b.host->waitFor("design: undo Create", line, effect)) << "nothing arrived\n" << both();
    ASSERT_TRUE(b.host->waitFor("design: undo steps 1", line, effect)) << both();
    ASSERT_TRUE(s.host->waitFor("design: undo Delete", line, effect)) << "the figure stayed\n" << both();
    input->moveTo(799, 599);
    picture(s.frameId, "dragged-out");
    picture(b.frameId, "dragged-in");
    // The changed documents are not kept: the programs are ended without the question.
    b.host->stop();
    s.host->stop();
    s.frameId.clear();
}

#if defined(VX_PROFILES_DIR)
// File > Command Profile... shows the profiles of the program's folder in a file dialog on the
// screen; the one typed there loads, and the File menu's second recent entry loads the shipped
// one again. The program runs from a folder of its own whose "Profiles" holds a second profile.
TEST_F(DesignReach, ACommandProfileIsChosenAndLoadedAgainFromTheFileMenu)
{
    const auto effect = scaled(std::chrono::seconds(20));
    s.host->stop();
    s.frameId.clear();
    const fs::path program = folder.path() / "program";
    const fs::path real = fs::path(VX_PROFILES_DIR).parent_path();
    fs::create_directories(program / "Profiles");
    for (const fs::directory_entry& entry : fs::directory_iterator(real))
        if (entry.path().filename() != "Profiles")
            fs::create_symlink(entry.path(), program / entry.path().filename());
    fs::copy_file(fs::path(VX_PROFILES_DIR) / "default.upc", program / "Profiles" / "default.upc");
    fs::copy_file(fs::path(VX_PROFILES_DIR) / "default.upc", program / "Profiles" / "shop.upc");
    env.push_back("VX_PROGRAM_DIR=" + program.string());
    ASSERT_TRUE(startHost(s, env)) << (s.host ? s.host->errorText() : "");

    ASSERT_TRUE(choose("File", "f")) << said();
    const std::string dialog = windowMatching("^Command Profile$", env, effect);
    ASSERT_FALSE(dialog.empty()) << "no file dialog from File > Command Profile...\n" << said();
    picture(dialog, "profile-dialog");
    ASSERT_TRUE(input->type("shop.upc", dialog)) << said();
    ASSERT_TRUE(input->key("Return", dialog)) << said();
    ASSERT_TRUE(s.host->waitFor("design: command profile shop.upc", line, effect)) << said();
    ASSERT_TRUE(choose("File", "2")) << said();
    ASSERT_TRUE(s.host->waitFor("design: command profile default.upc", line, effect)) << said();
    input->moveTo(799, 599);
    picture(s.frameId, "profile-loaded");
}
#endif

#if defined(VX_XDND_DROP)
// A picture file dropped from outside (as a desktop's file manager drops it, through XDND) onto
// the drawing becomes part of the drawing where the pointer let it go: one undo step.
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
    // "selection <w> <h> at <x> <y>": the picture is centred under the pointer, not at the page's
    // corner.
    ASSERT_TRUE(s.host->waitFor("design: selection ", line, effect)) << said();
    const std::vector<std::string> w = words(line);
    ASSERT_EQ(w.size(), 7u) << line;
    EXPECT_NEAR(std::stoi(w[5]), at[0], 3) << line << "\n" << said();
    EXPECT_NEAR(std::stoi(w[6]), at[1], 3) << line << "\n" << said();
    input->moveTo(799, 599);
    this->picture(s.frameId, "dropped");
    // The changed document is not kept: the program is ended without the question.
    s.host->stop();
    s.frameId.clear();
}
#endif

#endif

} // namespace
