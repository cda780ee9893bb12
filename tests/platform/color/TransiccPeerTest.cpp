// Our conversions against LittleCMS's own command-line tool on the same profiles, intents and
// values: both must give the same numbers within rounding. This checks which profiles, intents
// and flags the engine hands to LittleCMS, and how it encodes the values.
#include "ColorTestProfiles.h"
#include "color/AColorEngine.h"
#include "color/Orbecka.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{

struct Space {
    const char* name;
    uint16_t format;
    const char* profile; // file in the test folder, or a built-in of the tool ("*Lab")
    std::vector<std::vector<int>> samples;
};

// Our encoded channels in the tool's units.
std::vector<double> toToolUnits(uint16_t format, const uint8_t* p)
{
    switch (format) {
    case kQ27FormatCMYK:
        return {p[0] / 2.55, p[1] / 2.55, p[2] / 2.55, p[3] / 2.55};
    case kQ27FormatLab:
        return {p[0] * 100.0 / 255.0, p[1] - 128.0, p[2] - 128.0};
    case kQ27FormatXYZ: {
        std::vector<double> v;
        for (int i = 0; i < 3; ++i)
            v.push_back((p[2 * i] | (p[2 * i + 1] << 8)) * 100.0 / 32768.0);
        return v;
    }
    case kQ27FormatGray:
        return {double(p[0])};
    default:
        return {double(p[0]), double(p[1]), double(p[2])};
    }
}

// One encoded unit of each channel, in the tool's units (the rounding we allow twice over).
double unit(uint16_t format)
{
    switch (format) {
    case kQ27FormatCMYK:
        return 1 / 2.55;
    case kQ27FormatLab:
        return 100.0 / 255.0;
    case kQ27FormatXYZ:
        return 100.0 / 32768.0 * 64; // the tool computes in floating point, we through 16-bit tables
    default:
        return 1.0;
    }
}

void encode(uint16_t format, const std::vector<int>& sample, uint8_t* p)
{
    if (format == kQ27FormatXYZ) {
        for (size_t i = 0; i < 3; ++i) {
            p[2 * i] = uint8_t(sample[i] & 0xFF);
            p[2 * i + 1] = uint8_t(sample[i] >> 8);
        }
        return;
    }
    for (size_t i = 0; i < sample.size(); ++i)
        p[i] = uint8_t(sample[i]);
}

std::vector<std::vector<double>> runTool(const ColorTestFolder& folder, const std::string& in,
                                         const std::string& out, int intent, const std::string& proof,
                                         int proofIntent, const std::vector<std::vector<double>>& values)
{
    const std::string input = folder.file("tool-input.txt");
    {
        std::ofstream f(input);
        f.precision(10);
        for (const auto& v : values) {
            for (double x : v)
                f << x << ' ';
            f << '\n';
        }
    }
    std::string command = "transicc -n -t" + std::to_string(intent) + " '-i" + in + "' '-o" + out + "'";
    if (!proof.empty())
        command += " '-p" + proof + "' -m" + std::to_string(proofIntent);
    command += " < '" + input + "' 2>/dev/null";
    std::vector<std::vector<double>> rows;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return rows;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream s(line);
        std::vector<double> row;
        double x;
        while (s >> x)
            row.push_back(x);
        if (!row.empty())
            rows.push_back(row);
    }
    ::pclose(pipe);
    return rows;
}

class TransiccPeer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (std::system("transicc -v0 < /dev/null > /dev/null 2>&1") == -1 ||
            std::system("command -v transicc > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "transicc is not installed";
        folder.writeProfiles();
        spaces = {
            {"RGB",
             kQ27FormatRGB,
             "rgb.icc",
             {{0, 0, 0},
              {255, 255, 255},
              {255, 0, 0},
              {0, 255, 0},
              {0, 0, 255},
              {128, 64, 200},
              {30, 200, 120},
              {250, 250, 10}}},
            {"CMYK",
             kQ27FormatCMYK,
             "cmyk.icc",
             {{0, 0, 0, 0},
              {255, 0, 0, 0},
              {0, 255, 0, 0},
              {0, 0, 255, 0},
              {0, 0, 0, 255},
              {64, 128, 32, 16},
              {200, 100, 50, 25}}},
            {"Lab",
             kQ27FormatLab,
             "*Lab",
             {{255, 128, 128}, {128, 128, 128}, {140, 200, 100}, {100, 60, 180}, {200, 110, 160}}},
            {"XYZ",
             kQ27FormatXYZ,
             "*XYZ",
             {{0x7B6B, 0x8000, 0x6996}, {0x2000, 0x2000, 0x2000}, {0x4000, 0x3000, 0x1000}}},
            {"Gray", kQ27FormatGray, "gray.icc", {{0}, {64}, {128}, {200}, {255}}},
        };
    }

    std::string toolProfile(const Space& s) const
    {
        return s.profile[0] == '*' ? std::string(s.profile) : folder.file(s.profile);
    }
    // Null for the built-in profiles: the engine takes the format's own.
    std::unique_ptr<AFilePath> ourProfile(const Space& s) const
    {
        return s.profile[0] == '*' ? nullptr : std::make_unique<AFilePath>(folder.file(s.profile));
    }

    // Converts every sample of from into to both ways and compares.
    void compare(const Space& from, const Space& to, int intent, unsigned long flags,
                 const std::string& proof, int proofIntent)
    {
        const size_t inBytes = vxColorFormatBytes(from.format), outBytes = vxColorFormatBytes(to.format);
        std::vector<uint8_t> in(from.samples.size() * inBytes), out(from.samples.size() * outBytes);
        std::vector<std::vector<double>> toolInput;
        for (size_t i = 0; i < from.samples.size(); ++i) {
            encode(from.format, from.samples[i], &in[i * inBytes]);
            toolInput.push_back(toToolUnits(from.format, &in[i * inBytes]));
        }
        ACMSColorValue src{from.format, uint32_t(from.samples.size()), in.data()};
        ACMSColorValue dst{to.format, uint32_t(from.samples.size()), out.data()};
        auto sp = ourProfile(from), dp = ourProfile(to);
        AFilePath proofPath(proof);
        ASSERT_EQ(Q27_CVMatchColors(sp.get(), dp.get(), nullptr, proof.empty() ? nullptr : &proofPath, &src,
                                    &dst, intent, flags, 0),
                  0)
            << from.name << " -> " << to.name;
        const int toolIntent = RenderingIntentQ27ToColorDev(intent);
        auto expected =
            runTool(folder, toolProfile(from), toolProfile(to), toolIntent, proof, proofIntent, toolInput);
        ASSERT_EQ(expected.size(), from.samples.size()) << from.name << " -> " << to.name;
        // Device-to-device transforms run through precalculated tables, which also pin paper white
        // to no ink (the tool's floating-point path leaves the profile's own 1% there).
        const double tolerance = 3.5 * unit(to.format);
        for (size_t i = 0; i < expected.size(); ++i) {
            auto ours = toToolUnits(to.format, &out[i * outBytes]);
            ASSERT_EQ(ours.size(), expected[i].size());
            for (size_t ch = 0; ch < ours.size(); ++ch) {
                // The tool does not clip: compare within the range our bytes can hold.
                double want = expected[i][ch];
                if (to.format == kQ27FormatRGB || to.format == kQ27FormatGray)
                    want = std::clamp(want, 0.0, 255.0);
                if (to.format == kQ27FormatCMYK)
                    want = std::clamp(want, 0.0, 100.0);
                if (to.format == kQ27FormatLab)
                    want = ch == 0 ? std::clamp(want, 0.0, 100.0) : std::clamp(want, -128.0, 127.0);
                EXPECT_NEAR(ours[ch], want, tolerance) << from.name << " -> " << to.name << " intent "
                                                       << intent << " sample " << i << " channel " << ch;
            }
        }
    }

    ColorTestFolder folder;
    std::vector<Space> spaces;
};

TEST_F(TransiccPeer, EveryDirectionUnderEveryIntent)
{
    for (int intent = 0; intent <= 4; ++intent)
        for (const Space& from : spaces)
            for (const Space& to : spaces)
                if (&from != &to)
                    compare(from, to, intent, kQ27ColorManage, std::string(), 0);
}

TEST_F(TransiccPeer, PrinterSimulationOnScreen)
{
    const Space& rgb = spaces[0];
    const Space& cmyk = spaces[1];
    const unsigned long simulate = kQ27ColorManage | kQ27SimulatePrinter | kQ27SimulationProfiles;
    // Paper white kept as screen white (relative) or shown as measured (absolute).
    compare(rgb, rgb, 0, simulate | kQ27PreserveWhitePoint, folder.file(cmyk.profile), 1);
    compare(rgb, rgb, 1, simulate, folder.file(cmyk.profile), 3);
    compare(cmyk, rgb, 1, simulate, folder.file(cmyk.profile), 3);
}

} // namespace
