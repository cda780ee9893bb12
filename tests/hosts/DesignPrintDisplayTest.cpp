// Printing from the design host on a real display: the test starts its own Xvfb, openbox and CUPS
// scheduler (one queue writing its jobs to a file), runs the host with --display and works its File
// menu with xdotool. The print dialog offers the scheduler's queue and the PDF printer: a page
// printed on the queue reaches the queue's file; a page printed to PDF goes to the file typed into
// the file dialog. Print Preview shows the page, which renders (pdftoppm) like the PDF at a coarse
// grid, and it closes by Escape and by its Close button, giving the frame back as it was.
#include "support/ChildProcess.h"
#include "support/CupsScheduler.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vxtest;

#ifdef VX_HOST_DESIGN

// A screen area as RGB bytes, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;
    unsigned char at(int x, int y, int channel) const
    {
        return static_cast<unsigned char>(rgb[(static_cast<std::size_t>(y) * width + x) * 3 + channel]);
    }
    bool white(int x, int y) const { return at(x, y, 0) == 255 && at(x, y, 1) == 255 && at(x, y, 2) == 255; }
};

// The screen's rectangle (left, top, right, bottom), also kept as `png`; empty when it cannot be taken.
Picture screenshot(const std::vector<int>& r, const std::filesystem::path& png,
                   const std::vector<std::string>& env)
{
    Picture p{r[2] - r[0], r[3] - r[1], shot(r, png, env)};
    if (p.rgb.size() != static_cast<std::size_t>(p.width) * p.height * 3)
        p = Picture{};
    return p;
}

// The share of pixels that differ between two pictures of one size (1 when the sizes differ).
double differing(const Picture& a, const Picture& b)
{
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 1;
    std::size_t count = 0;
    for (std::size_t at = 0; at < a.rgb.size(); at += 3)
        count += a.rgb.compare(at, 3, b.rgb, at, 3) != 0 ? 1 : 0;
    return static_cast<double>(count) / static_cast<double>(a.rgb.size() / 3);
}

// The sheet of paper the preview shows: the widest run of white in a row gives its sides, the run
// of white down its left margin its top and bottom. Empty when there is none wider than 100 pixels.
std::vector<int> paperOf(const Picture& p)
{
    int bestRow = -1, bestLeft = 0, bestRight = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width;) {
            if (!p.white(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < p.width && p.white(end, y))
                ++end;
            if (end - x > bestRight - bestLeft) {
                bestRow = y;
                bestLeft = x;
                bestRight = end;
            }
            x = end;
        }
    if (bestRow < 0 || bestRight - bestLeft < 100)
        return {};
    const int column = bestLeft + 2;
    int top = bestRow, bottom = bestRow + 1;
    while (top > 0 && p.white(column, top - 1))
        --top;
    while (bottom < p.height && p.white(column, bottom))
        ++bottom;
    return {bestLeft, top, bestRight, bottom};
}

// Mean grey (luminance, as pdftoppm's grey) of each cell of a `columns` x `rows` grid laid over `area` (left,
// top, right, bottom).
std::vector<int> cells(const Picture& p, const std::vector<int>& area, int columns, int rows)
{
    std::vector<int> out;
    const int w = area[2] - area[0], h = area[3] - area[1];
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const int x0 = area[0] + column * w / columns, x1 = area[0] + (column + 1) * w / columns;
            const int y0 = area[1] + row * h / rows, y1 = area[1] + (row + 1) * h / rows;
            long sum = 0, count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++count)
                    sum += (299 * p.at(x, y, 0) + 587 * p.at(x, y, 1) + 114 * p.at(x, y, 2)) / 1000;
            out.push_back(count ? static_cast<int>(sum / count) : 255);
        }
    return out;
}

std::vector<int> numbersAfter(const std::string& line, std::size_t skip)
{
    std::vector<int> out;
    const std::vector<std::string> w = words(line);
    for (std::size_t i = skip; i < w.size(); ++i)
        out.push_back(std::stoi(w[i]));
    return out;
}

TEST(DesignHostPrinting, PrintDialogPdfAndPreviewOnTheDisplay)
{
    TempFolder folder("design-print-display");
    CupsScheduler scheduler(folder);
    ASSERT_TRUE(scheduler.ready()) << "cupsd did not start: " << scheduler.log();
    ASSERT_TRUE(scheduler.addFileQueue("vxqueue")) << scheduler.log();
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::filesystem::path shots = std::filesystem::path(VX_BINARY_DIR) / "design-print-display";
    std::filesystem::create_directories(shots);
    const std::filesystem::path out = folder.path() / "host";
    const std::filesystem::path user = folder.path() / "user";
    std::filesystem::create_directories(user);
    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"CUPS_SERVER", scheduler.server()},
                                      {"VX_USER_DIR", user.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    input.moveTo(799, 599);
    Child host({VX_HOST_DESIGN, "--display", "--batch", out.string()}, env, false);
    ASSERT_TRUE(host.started());
    std::string line;
    ASSERT_TRUE(host.waitFor("design: ready", line, std::chrono::seconds(240))) << host.errorText();
    // design: ready <left> <top> <width> <height> view <x> <y> inset <left> <top> <right> <bottom> ...
    const std::vector<std::string> ready = words(line);
    ASSERT_GE(ready.size(), 14u) << line;
    const int readyLeft = std::stoi(ready[2]) + std::stoi(ready[10]);
    const int readyTop = std::stoi(ready[3]) + std::stoi(ready[11]);
    ASSERT_TRUE(host.waitFor("design: pane", line, std::chrono::seconds(30))) << host.errorText();
    std::vector<int> pane = numbersAfter(line, 2);
    ASSERT_EQ(pane.size(), 4u) << line;
    const std::string frameId = windowMatching("Vexto Design", env, std::chrono::seconds(30));
    ASSERT_FALSE(frameId.empty());
    // The window manager may have placed the frame elsewhere than the program asked: its client
    // area is where the server says, and the pane keeps its place in it.
    const std::vector<int> origin = settledOrigin(frameId, env);
    ASSERT_EQ(origin.size(), 2u);
    const int clientLeft = origin[0], clientTop = origin[1];
    for (int i = 0; i < 4; ++i)
        pane[i] += i % 2 == 0 ? clientLeft - readyLeft : clientTop - readyTop;

    // A File menu item by its mnemonic: the menu bar's first item, then the key (to the open menu,
    // which has the focus of the frame's program), each acknowledged; then `window` shows.
    auto fileMenu = [&](const char* key, const std::string& window) {
        if (!input.activate(frameId) || !input.click(clientLeft + 14, clientTop + 9) || !input.key(key))
            return std::string();
        return windowMatching(window, env, scaled(std::chrono::seconds(30)));
    };
    auto keys = [&](const std::string& id, const std::vector<std::string>& names) {
        for (const std::string& name : names)
            EXPECT_TRUE(input.key(name, id)) << name << "\n" << trace.tail();
    };
    auto gone = [&](const std::string& name) {
        const auto deadline = Clock::now() + scaled(std::chrono::seconds(20));
        while (Clock::now() < deadline) {
            if (windowMatching(name, env, std::chrono::milliseconds(0)).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };

    // The print dialog: the queue is the list's last entry (the list is sorted), the PDF printer
    // its first; Up then Down chooses the queue whichever is shown, and Enter prints.
    std::string dialog = fileMenu("p", "^Print$");
    ASSERT_FALSE(dialog.empty()) << "no print dialog on the screen: " << host.errorText();
    // The list dropped down (F4) for the screenshot, then closed again.
    keys(dialog, {"F4"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"import", "-window", "root", (shots / "print-dialog.png").string()}, env);
    keys(dialog, {"F4", "Up", "Down", "Return"});
    ASSERT_TRUE(gone("^Print$"));
    std::string job;
    const auto jobDeadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < jobDeadline) {
        job = readFile(scheduler.queueFile());
        if (job.size() > 100 && job.find("%%EOF") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(job.rfind("%PDF-", 0), 0u)
        << "no job reached the queue: " << scheduler.log() << host.errorText();

    // Print to PDF: Down then Up chooses it; the file dialog takes the name typed.
    const std::filesystem::path pdf = folder.path() / "page.pdf";
    dialog = fileMenu("p", "^Print$");
    ASSERT_FALSE(dialog.empty()) << "no print dialog on the screen: " << host.errorText();
    keys(dialog, {"Down", "Up", "Return"});
    const std::string save = windowMatching("^Save As$", env, std::chrono::seconds(30));
    ASSERT_FALSE(save.empty()) << "no file dialog for the PDF: " << host.errorText();
    keys(save, {"ctrl+a"});
    EXPECT_TRUE(input.type(pdf.string(), save)) << trace.tail();
    keys(save, {"Return"});
    std::string written;
    const auto pdfDeadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < pdfDeadline) {
        written = readFile(pdf);
        if (written.find("%%EOF") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(written.rfind("%PDF-", 0), 0u) << "the PDF was not written: " << host.errorText();
    const std::string prefix = (folder.path() / "page").string();
    ASSERT_EQ(
        run({"pdftoppm", "-r", "20", "-gray", "-singlefile", pdf.string(), prefix}, environmentWith({})), 0);
    const std::string pgm = readFile(prefix + ".pgm");
    std::istringstream header(pgm);
    std::string magic;
    int pdfWidth = 0, pdfHeight = 0, most = 0;
    header >> magic >> pdfWidth >> pdfHeight >> most;
    ASSERT_EQ(magic, "P5");
    ASSERT_GT(pdfWidth, 0);
    Picture page;
    page.width = pdfWidth;
    page.height = pdfHeight;
    const std::string grey = pgm.substr(pgm.size() - static_cast<std::size_t>(pdfWidth) * pdfHeight);
    for (char c : grey)
        page.rgb.append(3, c);

    // Print Preview shows the page as the PDF has it.
    const std::vector<int> paneRect = pane;
    // The view as it is once the dialogs' area is painted again: two screenshots alike.
    ASSERT_TRUE(gone("^Save As$"));
    Picture before = screenshot(paneRect, shots / "before-preview.png", env);
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const Picture again = screenshot(paneRect, shots / "before-preview.png", env);
        const bool settled = !again.rgb.empty() && again.rgb == before.rgb;
        before = again;
        if (settled)
            break;
    }
    ASSERT_FALSE(before.rgb.empty());
    auto previewShown = [&](const char* name, Picture* shot) {
        const auto deadline = Clock::now() + scaled(std::chrono::seconds(30));
        while (Clock::now() < deadline) {
            *shot = screenshot(paneRect, shots / name, env);
            if (differing(*shot, before) > 0.2 && !paperOf(*shot).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };
    auto frameBack = [&](const char* name) {
        const auto deadline = Clock::now() + scaled(std::chrono::seconds(30));
        double share = 1;
        while (Clock::now() < deadline && share > 0.03) {
            share = differing(screenshot(paneRect, shots / name, env), before);
            if (share > 0.03)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return share <= 0.03;
    };
    auto openPreview = [&](const char* name, Picture* shot) {
        return input.activate(frameId) && input.click(clientLeft + 14, clientTop + 9) && input.key("v") &&
               previewShown(name, shot);
    };
    Picture preview;
    ASSERT_TRUE(openPreview("preview.png", &preview)) << host.errorText();
    const std::vector<int> paper = paperOf(preview);
    ASSERT_EQ(paper.size(), 4u);
    // The sheet keeps the paper's proportions.
    EXPECT_NEAR(static_cast<double>(paper[2] - paper[0]) / (paper[3] - paper[1]),
                static_cast<double>(pdfWidth) / pdfHeight, 0.03);
    const std::vector<int> shown = cells(preview, paper, 17, 22);
    const std::vector<int> printed = cells(page, {0, 0, pdfWidth, pdfHeight}, 17, 22);
    long total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        total += std::abs(shown[i] - printed[i]);
        worst = std::max(worst, std::abs(shown[i] - printed[i]));
    }
    EXPECT_LT(*std::min_element(printed.begin(), printed.end()), 200) << "the printed page is blank";
    // The preview draws hairlines one screen pixel wide and the print one printer pixel: the page
    // agrees within a few grey levels a cell on the whole, and no cell is far off.
    EXPECT_LE(total / static_cast<long>(shown.size()), 6) << "the preview and the PDF differ";
    EXPECT_LE(worst, 48) << "the preview and the PDF differ";

    // Escape leaves the preview; so does its Close button (the last of its bar's buttons).
    keys(frameId, {"Escape"});
    EXPECT_TRUE(frameBack("after-escape.png")) << "the preview did not close by Escape";
    ASSERT_TRUE(openPreview("preview-again.png", &preview)) << host.errorText();
    // The preview hides the tool palettes, which moves the pane: the host logs where it lies now
    // (on the screen as the window manager placed the frame).
    std::vector<int> previewPane = paneRect;
    for (std::string moved; host.waitFor("design: pane", moved, std::chrono::seconds(3));)
        if (const std::vector<int> at = numbersAfter(moved, 2); at.size() == 4u)
            previewPane = at;
    const int closeX = previewPane[0] + 480, closeY = previewPane[1] + 15;
    ASSERT_TRUE(input.click(closeX, closeY)) << trace.tail();
    EXPECT_TRUE(frameBack("after-close.png")) << "the preview did not close by its Close button";
    host.stop();
}

#endif

} // namespace
