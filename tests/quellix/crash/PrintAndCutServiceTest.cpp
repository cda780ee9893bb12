// The production host as a service with the shipped print-and-cut device and document printer,
// both set up from the command line as an operator does: a PostScript page with a cut contour
// dropped into the print-and-cut setup's hot folder is printed (its PWG raster reaches the port)
// and then cut (the contour the RIP captured reaches the same port as HPGL), on the test plotter's
// pty; a page dropped into the document printer's hot folder is printed into its port file.
#include "support/ServiceHost.h"
#include "support/TestPlotter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Host = vxtest::ServiceHost;
using vxtest::ServiceFolders;

// A green sticker with a square contour in the cut colour, 1 by 1 inch.
const std::string kSticker = "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 72 72\n%%EndComments\n"
                             "%%Page: 1 1\n0 1 0 0 setcmykcolor 0 0 72 72 rectfill\n"
                             "[/Separation /CutContour /DeviceCMYK {dup dup dup}] setcolorspace 1 setcolor\n"
                             "newpath 9 9 moveto 63 9 lineto 63 63 lineto 9 63 lineto closepath stroke\n"
                             "showpage\n%%EOF\n";
const std::string kLetter = "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 144 144\n%%EndComments\n"
                            "%%Page: 1 1\nnewpath 18 18 moveto 126 126 lineto 6 setlinewidth stroke\n"
                            "showpage\n%%EOF\n";

// Adds a setup with --add-setup; its hot folder, or empty (with the run's output in `why`).
fs::path addSetup(const ServiceFolders& f, const fs::path& home, const std::string& name,
                  const std::string& device, const std::string& port, std::string& why)
{
    Host run(
        f, {"--home", home.string(), "--add-setup", name, "--device", device, "--port", port, "--auto-start"},
        f.root() / ("add-" + name + ".log"));
    if (!run.started() || run.wait(std::chrono::seconds(120)) != 0) {
        why = run.log();
        return {};
    }
    std::smatch hot;
    const std::string text = run.log();
    if (!std::regex_search(text, hot, std::regex("hot folder (\\S[^\\n]*)"))) {
        why = text;
        return {};
    }
    return hot[1].str();
}

// Moves `bytes` whole into `folder` as `name`.
void drop(const ServiceFolders& f, const fs::path& folder, const std::string& name, const std::string& bytes)
{
    const fs::path staging = f.root() / "staging";
    fs::create_directories(staging);
    std::ofstream(staging / name, std::ios::binary) << bytes;
    fs::rename(staging / name, folder / name);
}

} // namespace

TEST(PrintAndCutService, APrintAndCutSetupPrintsThePageThenCutsTheCapturedContourAndADocumentPrinterPrints)
{
    if (!vxtest::kProductionHost)
        GTEST_SKIP() << "no production host in this build";
    ServiceFolders f;
    const fs::path home = f.root() / "shop";
    fs::create_directories(f.root() / "plotter");
    vxtest::TestPlotter plotter(f.root() / "plotter");
    ASSERT_TRUE(plotter.ready());
    std::ofstream(f.root() / "user" / "ports.map")
        << "COM4: = " << plotter.slavePath() << " baud=9600 timeout=20000\n";

    std::string why;
    const fs::path printCut = addSetup(f, home, "Print and cut", "Vexto/PWG Print and Cut 24", "COM4:", why);
    ASSERT_FALSE(printCut.empty()) << why;
    const fs::path documents = addSetup(f, home, "Documents", "Vexto/PWG Document Printer", "FILE:", why);
    ASSERT_FALSE(documents.empty()) << why;

    Host host(f, {"--service", "--home", home.string()}, f.root() / "service.log", {"VX_COMM_PORT=0"});
    ASSERT_TRUE(host.waitFor(" started; settings ", vxtest::kServiceStartLimit)) << host.log();
    // Both setups came back from the table with their kinds.
    EXPECT_NE(host.log().find("setup \"Print and cut\" hot folder"), std::string::npos) << host.log();
    EXPECT_NE(host.log().find("setup \"Documents\" hot folder"), std::string::npos) << host.log();

    drop(f, printCut, "sticker.ps", kSticker);
    drop(f, documents, "letter.ps", kLetter);

    // The print first (PWG raster), then the cut of the captured square (HPGL with the pen down)
    // on the one port.
    const auto end = Clock::now() + std::chrono::seconds(240);
    std::string recorded;
    size_t raster = std::string::npos, cut = std::string::npos;
    while (Clock::now() < end) {
        recorded = plotter.recorded();
        raster = recorded.find("RaS2");
        cut = raster == std::string::npos ? std::string::npos : recorded.find("IN;", raster);
        if (cut != std::string::npos && recorded.find("PD", cut) != std::string::npos &&
            fs::exists(home / "Output" / "letter.prn"))
            break;
        if (host.waitFor("\x01never", std::chrono::milliseconds(200)))
            break;
    }
    ASSERT_NE(raster, std::string::npos) << "the page's raster never reached the port\n" << host.log();
    ASSERT_NE(cut, std::string::npos) << "the contour was never cut after the print\n" << host.log();
    EXPECT_NE(recorded.find("PD", cut), std::string::npos) << host.log();

    // The document printer's page: PWG raster in its port file.
    std::ifstream letter(home / "Output" / "letter.prn", std::ios::binary);
    std::string magic(4, '\0');
    letter.read(magic.data(), 4);
    EXPECT_EQ(magic, "RaS2") << host.log();

    // The print-and-cut job ends finished once its cut part has cut.
    const std::regex finished(
        R"(job status "sticker\.ps" setup "Print and cut" id \d+ status 0x200 finished)");
    const auto done = Clock::now() + std::chrono::seconds(60);
    while (!std::regex_search(host.log(), finished) && Clock::now() < done)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::regex_search(host.log(), finished)) << host.log();
    EXPECT_EQ(host.log().find("error"), std::string::npos) << host.log();
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
    ASSERT_EQ(plotter.stop(), 0);
    // The plotter drew the square: pen-down segments.
    const auto state = plotter.state();
    ASSERT_TRUE(state.count("segments")) << plotter.recorded().size();
    EXPECT_GE(std::stoi(state.at("segments")), 4);
}
