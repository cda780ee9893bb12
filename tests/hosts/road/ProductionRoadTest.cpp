// The production host as an operator and a shop run it without a window: setups added from the
// command line, and the whole road (service, link, RIP, printer driver, cutter driver, test
// plotter) run headless in a fresh folder, judged by its exit status, its log and the pictures
// and port files it leaves.
#include "gdi/APictureFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;

const fs::path kHost = VX_HOST_PRODUCTION;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct HostRun {
    int status = -1;
    std::string output;
};

// Runs the host in `folder` with its own per-user folder; bounded by `seconds`.
HostRun runHost(const fs::path& folder, const std::string& args, int seconds = 120)
{
    const fs::path log = folder / "run.log";
    const std::string command = "cd '" + folder.string() + "' && VX_USER_DIR='" + (folder / "user").string() +
                                "' VX_COMM_DIR='" + folder.string() + "' timeout --kill-after=10 " +
                                std::to_string(seconds) + " '" + kHost.string() + "' " + args + " > '" +
                                log.string() + "' 2>&1";
    HostRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.output = readAll(log);
    return run;
}

// The share of pixels far from white.
struct Ink {
    double inked = 0;
};

Ink inkOf(const ARasterRGB& picture)
{
    size_t inked = 0;
    const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    for (size_t i = 0; i < pixels; ++i) {
        const int r = picture.rgb[3 * i], g = picture.rgb[3 * i + 1], b = picture.rgb[3 * i + 2];
        inked += r + g + b < 600;
    }
    return {pixels ? double(inked) / double(pixels) : 0};
}

class ProductionSetupCommand : public ::testing::Test
{
  protected:
    vxtest::TempFolder m_folder{"vxsetup"};
    fs::path m_root = m_folder.path();
    std::string home() const { return "--home '" + (m_root / "home").string() + "' "; }
};

} // namespace

TEST_F(ProductionSetupCommand, AddsASetupPrintsItsIdAndHotFolderAndKeepsItForTheService)
{
    const HostRun added = runHost(
        m_root, home() + "--add-setup 'Shop printer' --device 'Vexto/PWG Raster Printer 24' --port FILE:");
    ASSERT_EQ(added.status, 0) << added.output;
    std::smatch id, folder;
    ASSERT_TRUE(std::regex_search(added.output, id, std::regex("setup \"Shop printer\" id (\\d+)")))
        << added.output;
    ASSERT_TRUE(std::regex_search(added.output, folder, std::regex("hot folder (\\S[^\\n]*)")))
        << added.output;
    EXPECT_TRUE(fs::is_directory(folder[1].str())) << folder[1];
    EXPECT_EQ(fs::path(folder[1].str()).parent_path().parent_path(), m_root / "home");

    // A second setup gets another id; the first one's name is taken now.
    const HostRun cutter = runHost(
        m_root, home() + "--add-setup 'Shop cutter' --device 'Vexto/HPGL Cutter 24' --port COM2: --rips 3");
    ASSERT_EQ(cutter.status, 0) << cutter.output;
    std::smatch second;
    ASSERT_TRUE(std::regex_search(cutter.output, second, std::regex("id (\\d+)")));
    EXPECT_NE(second[1].str(), id[1].str());
    const HostRun again = runHost(
        m_root, home() + "--add-setup 'Shop printer' --device 'Vexto/PWG Raster Printer 24' --port FILE:");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("exists already"), std::string::npos) << again.output;

    // The service started on that home reads both setups back and watches their folders.
    const HostRun service = runHost(m_root, home() + "--service", 15);
    EXPECT_NE(service.output.find("setup \"Shop printer\" hot folder " + folder[1].str()), std::string::npos)
        << service.output;
    EXPECT_NE(service.output.find("setup \"Shop cutter\" hot folder"), std::string::npos) << service.output;
}

TEST_F(ProductionSetupCommand, NamesAnUnknownDeviceOrPortWithTheKnownOnes)
{
    const HostRun device = runHost(m_root, home() + "--add-setup A --device 'Nobody/Nothing 9' --port FILE:");
    EXPECT_EQ(device.status, 1);
    EXPECT_NE(device.output.find("unknown device \"Nobody/Nothing 9\""), std::string::npos) << device.output;
    EXPECT_NE(device.output.find("Vexto/HPGL Cutter 24"), std::string::npos) << device.output;

    const HostRun port =
        runHost(m_root, home() + "--add-setup A --device 'Vexto/HPGL Cutter 24' --port NOWHERE9");
    EXPECT_EQ(port.status, 1);
    EXPECT_NE(port.output.find("unknown port \"NOWHERE9\""), std::string::npos) << port.output;
    EXPECT_NE(port.output.find("FILE:"), std::string::npos) << port.output;

    const HostRun noPort = runHost(m_root, home() + "--add-setup A --device 'Vexto/HPGL Cutter 24'");
    EXPECT_EQ(noPort.status, 1);
    EXPECT_NE(noPort.output.find("--port"), std::string::npos) << noPort.output;
    const HostRun rips =
        runHost(m_root, home() + "--add-setup A --device 'Vexto/HPGL Cutter 24' --port FILE: --rips 0");
    EXPECT_EQ(rips.status, 2);
    // Nothing was added by the refused runs.
    const HostRun good =
        runHost(m_root, home() + "--add-setup A --device 'Vexto/HPGL Cutter 24' --port FILE:");
    EXPECT_EQ(good.status, 0) << good.output;

    const HostRun help = runHost(m_root, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--add-setup NAME"), std::string::npos);
    EXPECT_NE(help.output.find("--road OUTDIR"), std::string::npos);
}

TEST(ProductionRoad, SendsAPrintAndACutJobThroughTheServiceAndDrawsWhatCameOut)
{
    vxtest::TempFolder folder("vxroad");
    const fs::path out = folder.path() / "road";
    const HostRun road = runHost(folder.path(), "--road '" + out.string() + "'", 600);
    ASSERT_EQ(road.status, 0) << road.output << "\n--- service\n" << readAll(out / "service.log");

    // The sent jobs (a print job and a cut job), then the two dropped into the hot folders; each
    // done, and the step lines carry the time since the first byte.
    std::smatch first, second;
    ASSERT_TRUE(std::regex_search(road.output, first, std::regex(R"((\d+) jobs done)"))) << road.output;
    const std::string rest = first.suffix();
    ASSERT_TRUE(std::regex_search(rest, second, std::regex(R"((\d+) jobs done)"))) << road.output;
    EXPECT_GE(std::stoi(first[1]), 2);
    EXPECT_EQ(std::stoi(second[1]), std::stoi(first[1]) + 2);
    EXPECT_TRUE(std::regex_search(road.output, std::regex(R"(\+ *\d+\.\d{3} s  print job \d+ .*done)")))
        << road.output;
    EXPECT_TRUE(std::regex_search(road.output, std::regex(R"(\+ *\d+\.\d{3} s  cut job \d+ .*done)")))
        << road.output;

    // The port file of each print job is PWG raster; both cut jobs reached the plotter.
    int portFiles = 0;
    for (const auto& entry : fs::directory_iterator(out / "home" / "Output"))
        if (entry.path().extension() == ".prn") {
            ++portFiles;
            EXPECT_EQ(readAll(entry.path()).substr(0, 4), "RaS2") << entry.path();
        }
    EXPECT_GE(portFiles, 2);
    const std::string hpgl = readAll(out / "plot.hpgl");
    size_t plots = 0;
    for (size_t at = hpgl.find("IN;"); at != std::string::npos; at = hpgl.find("IN;", at + 1))
        ++plots;
    EXPECT_GE(plots, 2u) << "both cut jobs reach the plotter";

    // The three pictures: the preview and the printed raster show the same page (inked, of the
    // same proportions), the plot shows the drawn outlines.
    ARasterRGB preview, print, plot;
    std::string error;
    ASSERT_TRUE(vxReadPngRaster((out / "preview.png").string(), preview, &error)) << error;
    ASSERT_TRUE(vxReadPngRaster((out / "print.png").string(), print, &error)) << error;
    ASSERT_TRUE(vxReadPngRaster((out / "plot.png").string(), plot, &error)) << error;
    for (const ARasterRGB* picture : {&preview, &print, &plot}) {
        EXPECT_GT(picture->width, 50);
        EXPECT_GT(picture->height, 50);
    }
    EXPECT_GT(inkOf(preview).inked, 0.01);
    EXPECT_GT(inkOf(print).inked, 0.01);
    EXPECT_NEAR(double(preview.width) / preview.height, double(print.width) / print.height, 0.1);
    EXPECT_GT(inkOf(plot).inked, 0.0005);
}
