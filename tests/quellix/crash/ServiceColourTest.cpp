// The production host as a shop runs it (a service with a home of its own, --home) printing
// through the shipped PWG printer: the home gets the profiles the program ships, so a page is
// colour-managed as LittleCMS predicts from them, the paper where nothing is printed stays
// without ink, and a profile a job names but the home lacks is named in the log once.
#include "PwgReader.h"
#include "support/ProfileLab.h"
#include "support/ServiceHost.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Host = vxtest::ServiceHost;
using vxtest::ServiceFolders;
constexpr auto kStartLimit = vxtest::kServiceStartLimit;

// The patch's colour; it covers the middle half of a one-inch page, the rest is paper.
constexpr double kPatch[3] = {0.8, 0.2, 0.1};

std::string page(const std::string& driverKeys)
{
    char patch[96];
    std::snprintf(patch, sizeof patch, "%.3f %.3f %.3f setrgbcolor 18 18 36 36 rectfill\n", kPatch[0],
                  kPatch[1], kPatch[2]);
    return "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 72 72\n%%EndComments\n%%BeginSetup\n" +
           driverKeys + "%%EndSetup\n%%Page: 1 1\n" + patch + "showpage\n%%EOF\n";
}

class ServiceColourTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!vxtest::kProductionHost)
            GTEST_SKIP() << "no production host in this build";
        // The program folder holds the profiles the build ships, as an installation does.
        fs::copy(VX_SHIPPED_PROFILES, m_folders.bin() / "ICCProfile", fs::copy_options::recursive);
        Host add(m_folders,
                 {"--home", home().string(), "--add-setup", "Shop printer", "--device",
                  "Vexto/PWG Raster Printer 24", "--port", "FILE:", "--rips", "1", "--auto-start"},
                 m_folders.root() / "add.log");
        ASSERT_TRUE(add.started());
        ASSERT_EQ(add.wait(std::chrono::seconds(120)), 0) << add.log();
        std::smatch found;
        const std::string log = add.log();
        ASSERT_TRUE(std::regex_search(log, found, std::regex("hot folder (\\S[^\\n]*)"))) << log;
        m_hot = found[1].str();
    }
    fs::path home() const { return m_folders.root() / "home"; }
    // Writes the page beside the hot folder and moves it in whole.
    void drop(const std::string& name, const std::string& content)
    {
        const fs::path staging = m_folders.root() / "staging";
        fs::create_directories(staging);
        std::ofstream(staging / name, std::ios::binary) << content;
        fs::rename(staging / name, m_hot / name);
    }
    // The port file of the page, once it is there whole; empty after the limit.
    std::string output(Host& host, const std::string& name)
    {
        const fs::path port = home() / "Output" / (fs::path(name).stem().string() + ".prn");
        const auto end = Clock::now() + std::chrono::seconds(180);
        while (Clock::now() < end && !fs::exists(port))
            if (!host.waitFor("\x01never", std::chrono::milliseconds(100)) && !host.started())
                break;
        return vxtest::readWhole(port);
    }

    ServiceFolders m_folders;
    fs::path m_hot;
};

// The CMYK amounts (0 to 1) the patch should print as: the shipped RGB profile to the shipped
// printer profile.
std::array<double, 4> predicted(const fs::path& input, const fs::path& output)
{
    cmsHPROFILE in = cmsOpenProfileFromFile(input.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(output.c_str(), "r");
    cmsHTRANSFORM t =
        in && out ? cmsCreateTransform(in, TYPE_RGB_DBL, out, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0) : nullptr;
    double cmyk[4] = {-100, -100, -100, -100};
    if (t) {
        cmsDoTransform(t, kPatch, cmyk, 1);
        cmsDeleteTransform(t);
    }
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    std::array<double, 4> result{};
    for (size_t k = 0; k < 4; ++k)
        result[k] = std::clamp(cmyk[k] / 100.0, 0.0, 1.0);
    return result;
}

} // namespace

TEST_F(ServiceColourTest, AHomesPagePrintsColourManagedOnInklessPaper)
{
    Host host(m_folders, {"--service", "--home", home().string()}, m_folders.root() / "service.log",
              {"VX_COMM_PORT=0"});
    ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
    const fs::path rgb = home() / "ICCProfile" / "RGB" / "ITU-R_BT.709D65Gamma2.2sRGB.icm";
    const fs::path printer = home() / "ICCProfile" / "PwgPrinter" / "PWG Printer CMYK.icm";
    ASSERT_TRUE(fs::is_regular_file(rgb)) << "the home has the shipped profiles";
    ASSERT_TRUE(fs::is_regular_file(printer));

    drop("patch.ps", page(""));
    std::vector<APwgPage> pages;
    std::string error;
    ASSERT_TRUE(vxReadPwg(output(host, "patch.ps"), pages, error)) << error << "\n" << host.log();
    ASSERT_EQ(pages.size(), 1u);
    const APwgPage& got = pages[0];
    ASSERT_EQ(got.numColors, 4u);
    ASSERT_EQ(got.bitsPerColor, 8u);
    ASSERT_GT(got.width, 100u);
    ASSERT_GT(got.height, 100u);
    const auto pixel = [&](uint32_t x, uint32_t y) {
        return &got.pixels[size_t(y) * got.bytesPerLine + size_t(x) * 4];
    };

    // The paper around the patch (beyond a margin at its edges): no ink on any pixel.
    size_t paper = 0, inked = 0;
    std::array<int, 4> first{};
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x) {
            const bool inside = x > got.width * 0.22 && x < got.width * 0.78 && y > got.height * 0.22 &&
                                y < got.height * 0.78;
            if (inside)
                continue;
            ++paper;
            const uint8_t* p = pixel(x, y);
            if (p[0] || p[1] || p[2] || p[3]) {
                if (!inked)
                    first = {p[0], p[1], p[2], p[3]};
                ++inked;
            }
        }
    EXPECT_GT(paper, 0u);
    EXPECT_EQ(inked, 0u) << "paper pixels with ink, the first " << first[0] << " " << first[1] << " "
                         << first[2] << " " << first[3];

    // The patch's inner half, as LittleCMS converts its colour with the shipped profiles.
    std::array<double, 4> mean{};
    int n = 0;
    for (uint32_t y = uint32_t(got.height * 0.35); y < uint32_t(got.height * 0.65); ++y)
        for (uint32_t x = uint32_t(got.width * 0.35); x < uint32_t(got.width * 0.65); ++x, ++n)
            for (size_t k = 0; k < 4; ++k)
                mean[k] += pixel(x, y)[k];
    for (double& v : mean)
        v /= n * 255.0;
    const std::array<double, 4> want = predicted(rgb, printer);
    const cmsCIELab a = vxtest::profileLab(printer, mean), b = vxtest::profileLab(printer, want);
    EXPECT_LE(cmsDeltaE(&a, &b), 1.0)
        << "printed " << mean[0] << " " << mean[1] << " " << mean[2] << " " << mean[3] << ", predicted "
        << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
    EXPECT_EQ(host.log().find("is missing"), std::string::npos) << host.log();
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
}

TEST_F(ServiceColourTest, AProfileTheHomeLacksIsNamedInTheLogOnce)
{
    Host host(m_folders, {"--service", "--home", home().string()}, m_folders.root() / "service.log",
              {"VX_COMM_PORT=0"});
    ASSERT_TRUE(host.waitFor(" started; settings ", kStartLimit)) << host.log();
    const std::string keys = "%%CRVL_DriverParam: ICCProfile=Nowhere.icm\n";
    for (const char* name : {"first.ps", "second.ps"}) {
        drop(name, page(keys));
        EXPECT_FALSE(output(host, name).empty()) << name << "\n" << host.log();
    }
    const std::string log = host.log();
    size_t lines = 0;
    for (const std::string& line : vxtest::linesOf(log))
        if (line.find("Nowhere.icm") != std::string::npos) {
            ++lines;
            EXPECT_NE(line.find("missing"), std::string::npos) << line;
        }
    EXPECT_EQ(lines, 1u) << log;
    host.kill(SIGTERM);
    EXPECT_EQ(host.wait(std::chrono::seconds(90)), 0) << host.log();
}
