// The design application as a person uses it, on a real display: the test starts its own Xvfb and
// openbox and drives the program only through the screen with xdotool. It starts with no file,
// draws a rectangle, an ellipse and a three-point Bezier path with the palette's tools, selects
// everything, moves it with the selection tool, undoes and redoes, gives it a fill colour with a click on
// the reference library's red swatch, saves with Ctrl+S through the file dialog as "a.vx", and quits;
// started again with "a.vx" it shows the same drawing (the drawing window's pane against the first
// session's screenshot) and prints it to PDF, which pdftoppm renders. The saved file is read by the
// program, by the design host's own document store (vx_test_read_design: every figure filled red) and
// by olefile (the document's streams, and the red fill in its fill table). The screenshots and the
// rendered page stay in <build>/design-desktop.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;
namespace fs = std::filesystem;

#if defined(VX_HOST_DESIGN) && defined(VX_READ_DESIGN)

// One session of the program on the display: where its frame's client area, drawing pane and tool
// buttons are on the screen.
struct Session {
    std::unique_ptr<Child> host;
    std::string frameId;
    int left = 0, top = 0;      // the frame's client area as the program placed it
    std::vector<int> pane;      // left, top, right, bottom on the screen
    std::vector<int> rectangle; // the rectangle tool's palette button
    std::vector<int> selection; // the selection tool's
    std::vector<int> ellipse;   // the ellipse tool's
    std::vector<int> bezier;    // the pen's (lines and Bezier curves)
    std::vector<int> red;       // the reference library's red swatch
};

bool start(Session& s, const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    s.host = std::make_unique<Child>(argv, env, false);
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
    auto button = [&](const std::string& tool, std::vector<int>& at) {
        if (!s.host->waitFor("design: tool button " + tool + " at", line, std::chrono::seconds(30)))
            return false;
        const std::vector<std::string> w = words(line);
        at = {std::stoi(w[w.size() - 2]), std::stoi(w[w.size() - 1])};
        return true;
    };
    // In the palette's order.
    if (s.pane.size() != 4 || !button("ASelectTool", s.selection) || !button("ARectangleTool", s.rectangle) ||
        !button("AEllipseTool", s.ellipse) || !button("ABezierTool", s.bezier))
        return false;
    if (!s.host->waitFor("design: swatch Red at", line, std::chrono::seconds(30)))
        return false;
    s.red = {std::stoi(words(line)[4]), std::stoi(words(line)[5])};
    // The window manager may have placed the frame elsewhere than the program asked.
    s.frameId = windowMatching("^Vexto Design", env, std::chrono::seconds(30));
    if (s.frameId.empty())
        return false;
    const std::vector<int> origin = settledOrigin(s.frameId, env);
    if (origin.size() != 2)
        return false;
    const int dx = origin[0] - readyLeft, dy = origin[1] - readyTop;
    for (int i = 0; i < 4; ++i)
        s.pane[i] += i % 2 == 0 ? dx : dy;
    for (std::vector<int>* at : {&s.rectangle, &s.selection, &s.ellipse, &s.bezier, &s.red}) {
        (*at)[0] += dx;
        (*at)[1] += dy;
    }
    return true;
}

TEST(DesignDesktop, DrawSaveQuitAndOpenAgainThroughTheScreenOnly)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempFolder folder("design-desktop");
    const fs::path shots = fs::path(VX_BINARY_DIR) / "design-desktop";
    fs::create_directories(shots);
    const fs::path user = folder.path() / "user";
    fs::create_directories(user);
    const fs::path saved = folder.path() / "a.vx";
    // A desktop session: DISPLAY alone makes the program run on it.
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

    Session first;
    ASSERT_TRUE(start(first, {VX_HOST_DESIGN}, env)) << (first.host ? first.host->errorText() : "");
    Child& host = *first.host;
    std::string line;
    // What the program said and what input reached it, for a failure's message.
    auto said = [&host, &trace] {
        std::string text;
        for (const std::string& l : host.lines())
            text += l + "\n";
        return text + host.errorText() + trace.tail();
    };
    // Each click leaves the pointer at once in the screen's corner, before a tooltip shows.
    input.parkAt(799, 599);
    input.clicksFor("Vexto Design");
    const auto effect = scaled(std::chrono::seconds(20));
    const int px = first.pane[0], py = first.pane[1];

    // A rectangle, an ellipse and a three-point Bezier path (a corner, a smooth point dragged out,
    // a corner, then Enter), each one "Create" step.
    ASSERT_TRUE(input.click(first.rectangle)) << said();
    ASSERT_TRUE(host.waitFor("design: tool started ARectangleTool", line, effect)) << said();
    ASSERT_TRUE(input.drag(px + 60, py + 60, px + 160, py + 130)) << said();
    ASSERT_TRUE(host.waitFor("design: undo Create", line, effect)) << said();
    ASSERT_TRUE(input.click(first.ellipse)) << said();
    ASSERT_TRUE(host.waitFor("design: tool started AEllipseTool", line, effect)) << said();
    ASSERT_TRUE(input.drag(px + 200, py + 90, px + 300, py + 170)) << said();
    ASSERT_TRUE(host.waitFor("design: undo Create", line, effect)) << said();
    ASSERT_TRUE(input.click(first.bezier)) << said();
    ASSERT_TRUE(host.waitFor("design: tool started ABezierTool", line, effect)) << said();
    ASSERT_TRUE(input.click(px + 80, py + 220)) << said();
    ASSERT_TRUE(input.drag(px + 160, py + 200, px + 200, py + 200)) << said();
    ASSERT_TRUE(input.click(px + 260, py + 250)) << said();
    ASSERT_TRUE(input.key("Return", first.frameId)) << said();
    ASSERT_TRUE(host.waitFor("design: undo Create", line, effect)) << said();
    // Everything selected (Ctrl+A), then moved with the selection tool by its edge.
    ASSERT_TRUE(input.click(first.selection)) << said();
    ASSERT_TRUE(host.waitFor("design: tool started ASelectTool", line, effect)) << said();
    ASSERT_TRUE(input.key("ctrl+a", first.frameId)) << said();
    ASSERT_TRUE(input.drag(px + 60, py + 95, px + 90, py + 125)) << said();
    ASSERT_TRUE(host.waitFor("design: undo Move by ", line, effect)) << said();
    const std::vector<std::string> moved = words(line);
    ASSERT_EQ(moved.size(), 6u) << line;
    EXPECT_NEAR(std::stoi(moved[4]), 30, 2) << line;
    EXPECT_NEAR(std::stoi(moved[5]), 30, 2) << line;
    // Undo and redo the move (Ctrl+Z, Ctrl+Y).
    ASSERT_TRUE(input.key("ctrl+z", first.frameId)) << said();
    ASSERT_TRUE(host.waitFor("design: undo steps 3", line, effect)) << said();
    ASSERT_TRUE(input.key("ctrl+y", first.frameId)) << said();
    ASSERT_TRUE(host.waitFor("design: undo steps 4", line, effect)) << said();
    // A fill colour for everything (undo and redo left nothing selected): Ctrl+A, then a click on
    // the reference library's red swatch.
    ASSERT_TRUE(input.key("ctrl+a", first.frameId)) << said();
    ASSERT_TRUE(input.click(first.red)) << said();
    ASSERT_TRUE(host.waitFor("design: undo Fill", line, effect)) << said();
    // Nothing selected for the picture: a click on empty paper.
    ASSERT_TRUE(input.click(px + 400, py + 300)) << said();

    // Ctrl+S on the new document asks for a name in the file dialog.
    ASSERT_TRUE(input.key("ctrl+s", first.frameId)) << said();
    const std::string dialog = windowMatching("^Save As$", env, scaled(std::chrono::seconds(30)));
    ASSERT_FALSE(dialog.empty()) << "no file dialog: " << said();
    ASSERT_TRUE(input.key("ctrl+a", dialog)) << said();
    ASSERT_TRUE(input.type(saved.string(), dialog)) << said();
    ASSERT_TRUE(input.key("Return", dialog)) << said();
    ASSERT_TRUE(host.waitFor("design: title Vexto Design - a.vx", line, scaled(std::chrono::seconds(30))))
        << said();
    ASSERT_TRUE(fs::is_regular_file(saved));
    // The pointer off the frame, so that no tooltip shows.
    input.moveTo(799, 599);
    const std::string before = settledShot(first.pane, shots / "first.png", env);
    ASSERT_FALSE(before.empty());

    // Quit through the window manager's close: nothing is left to ask about.
    run({"wmctrl", "-i", "-c", first.frameId}, env);
    ASSERT_TRUE(host.waitFor("design: design core stopped", line, std::chrono::seconds(60))) << said();
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << said();

    // The saved file: a compound file olefile reads, with the document's streams, and in its fill
    // table the solid fill the swatch made, named after its colour (a new document has "Black" only).
    EXPECT_EQ(run({"/usr/bin/python3", "-c",
                   "import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
                   "fills='Vextomark Contents/Reference/ASolidBrushItem Data'; "
                   "sys.exit(0 if f.exists('Vextomark Contents/Page 1/Objects') and f.exists(fills) "
                   "and b'\\x03Red' in f.openstream(fills).read() else 1)",
                   saved.string()},
                  environmentWith({})),
              0);

    // The design host's own document store reads it back: the three figures, each filled red.
    {
        Child reader({VX_READ_DESIGN, saved.string()},
                     environmentWith({{"DISPLAY", ""}, {"VX_DISPLAY", ""}, {"LSAN_OPTIONS", leakOptions()}}),
                     false);
        std::vector<std::string> figures;
        std::string count;
        while (reader.started() && reader.readLine(line, std::chrono::seconds(120))) {
            if (line.rfind("figure ", 0) == 0)
                figures.push_back(line);
            else if (line.rfind("figures ", 0) == 0)
                count = line;
        }
        ASSERT_EQ(reader.wait(std::chrono::seconds(60)), 0) << reader.errorText();
        EXPECT_EQ(count, "figures 3");
        ASSERT_EQ(figures.size(), 3u);
        for (const std::string& figure : figures)
            EXPECT_EQ(figure.substr(figure.rfind(" fill ")), " fill FF0000") << figure;
    }

    // Started again with the file, the drawing window shows the same.
    Session second;
    ASSERT_TRUE(start(second, {VX_HOST_DESIGN, saved.string()}, env))
        << (second.host ? second.host->errorText() : "");
    EXPECT_TRUE(second.host->waitFor("design: title Vexto Design - a.vx", line, std::chrono::seconds(30)));
    input.moveTo(799, 599);
    ASSERT_EQ(second.pane[2] - second.pane[0], first.pane[2] - first.pane[0]);
    ASSERT_EQ(second.pane[3] - second.pane[1], first.pane[3] - first.pane[1]);
    // The reopened drawing once it is painted: the same as the first, or what it shows when done.
    const std::string after = shotWhen(second.pane, shots / "second.png", env,
                                       [&](const std::string& pixels) { return pixels == before; });
    ASSERT_EQ(after.size(), before.size());
    std::size_t differing = 0;
    for (std::size_t at = 0; at < before.size(); at += 3)
        differing += before.compare(at, 3, after, at, 3) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "the reopened drawing differs from the one saved";
    // Printed to PDF (Ctrl+P; the PDF printer is the print dialog's first entry) into the file
    // typed in the file dialog, and rendered by pdftoppm.
    const fs::path pdf = folder.path() / "a.pdf";
    // A Ctrl+P the frame received just after its start may find no view active yet: with no Print
    // dialog shown it is pressed again (bounded); while one is shown it would go to the dialog.
    std::string printDialog;
    for (int attempt = 0; attempt < 3 && printDialog.empty(); ++attempt) {
        ASSERT_TRUE(input.key("ctrl+p", second.frameId)) << trace.tail();
        printDialog = windowMatching("^Print$", env, scaled(std::chrono::seconds(attempt == 2 ? 30 : 15)));
    }
    ASSERT_FALSE(printDialog.empty()) << "no print dialog\n" << trace.tail();
    for (const char* key : {"Down", "Up", "Return"})
        ASSERT_TRUE(input.key(key, printDialog)) << trace.tail();
    const std::string pdfDialog = windowMatching("^Save As$", env, scaled(std::chrono::seconds(30)));
    ASSERT_FALSE(pdfDialog.empty()) << "no file dialog for the PDF";
    ASSERT_TRUE(input.key("ctrl+a", pdfDialog)) << trace.tail();
    ASSERT_TRUE(input.type(pdf.string(), pdfDialog)) << trace.tail();
    ASSERT_TRUE(input.key("Return", pdfDialog)) << trace.tail();
    std::string written;
    const auto pdfDeadline = Clock::now() + scaled(std::chrono::seconds(60));
    while (Clock::now() < pdfDeadline && written.find("%%EOF") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        written = readFile(pdf);
    }
    ASSERT_EQ(written.rfind("%PDF-", 0), 0u) << "the PDF was not written";
    const fs::path page = shots / "printed";
    ASSERT_EQ(run({"pdftoppm", "-r", "20", "-png", "-singlefile", pdf.string(), page.string()},
                  environmentWith({})),
              0);
    EXPECT_TRUE(fs::is_regular_file(shots / "printed.png"));

    run({"wmctrl", "-i", "-c", second.frameId}, env);
    EXPECT_TRUE(second.host->waitFor("design: design core stopped", line, std::chrono::seconds(60)));
}

#endif

} // namespace
