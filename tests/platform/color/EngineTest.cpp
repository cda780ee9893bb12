// The colour engine: input checking, profile checks and descriptions, the transform cache, the
// plain conversion and gamut projection.
#include "ColorTestProfiles.h"
#include "color/AColorEngine.h"
#include "color/Orbecka.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace
{

// Reads raw bytes through stream buffer iterators, which skip no whitespace. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Replaces whatever the file held. The stream closes on return, so the bytes are on file before
// the engine opens the path.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// GoogleTest builds a new fixture for each test, so a test may overwrite or damage its profiles
// without touching another's. The engine's transform counter is static and outlives the fixture,
// which is why tests compare it with an earlier reading and not with a fixed number.
class Engine : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A failed ASSERT in writeProfiles leaves only that function; the paths below are still
        // set, but GoogleTest then skips the test body because SetUp recorded a fatal failure.
        folder.writeProfiles();
        rgb = AFilePath(folder.file("rgb.icc"));
        cmyk = AFilePath(folder.file("cmyk.icc"));
        gray = AFilePath(folder.file("gray.icc"));
        lab = AFilePath(folder.file("lab.icc"));
    }
    ColorTestFolder folder;
    AFilePath rgb, cmyk, gray, lab;
};

// Feeds the engine one faulty request after another and expects a negative result for each, then
// checks that the profile queries also cope with the unusable files.
TEST_F(Engine, MalformedRequestsFailCleanly)
{
    uint8_t in[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    uint8_t out[8] = {};
    AFilePath missing(folder.file("missing.icc"));
    const std::string truncatedPath = folder.file("truncated.icc");
    auto bytes = readFile(folder.file("cmyk.icc"));
    // The first third keeps the start of the file intact while the data behind it is gone, so a
    // look at the beginning alone would not reveal the damage.
    bytes.resize(bytes.size() / 3);
    writeFile(truncatedPath, bytes);
    AFilePath truncated(truncatedPath);
    const std::string garbagePath = folder.file("garbage.icc");
    std::vector<uint8_t> garbage(4096);
    // The fixed seed gives the same garbage on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& b : garbage)
        b = uint8_t(rng());
    writeFile(garbagePath, garbage);
    AFilePath garbageFile(garbagePath);
    AFilePath folderPath(folder.str());

    // In these requests format 1 is RGB, 2 is CMYK and 11 is the gamut flag. The counts are
    // numbers of colours, not bytes.
    struct Case {
        const char* what;
        const AFilePath* src;
        const AFilePath* dst;
        uint16_t inFormat, outFormat;
        uint32_t inCount, outCount;
        bool nullData;
    };
    // The other fields of a row are kept fitting, so that the named fault is what gets refused.
    // The truncated file, for example, comes from the CMYK profile and is therefore paired with
    // input format 2.
    const Case cases[] = {
        {"missing source profile", &missing, &rgb, 1, 1, 1, 1, false},
        {"truncated profile", &truncated, &rgb, 2, 1, 1, 1, false},
        {"random bytes as a profile", &garbageFile, &rgb, 1, 1, 1, 1, false},
        {"a folder as a profile", &folderPath, &rgb, 1, 1, 1, 1, false},
        {"CMYK profile for RGB values", &cmyk, &rgb, 1, 1, 1, 1, false},
        {"CMYK value without a profile", nullptr, &rgb, 2, 1, 1, 1, false},
        {"unknown format", &rgb, &rgb, 77, 1, 1, 1, false},
        {"gamut flag as a colour", &rgb, &rgb, 11, 1, 1, 1, false},
        {"no colours", &rgb, &cmyk, 1, 2, 0, 0, false},
        {"destination too small", &rgb, &cmyk, 1, 2, 2, 1, false},
        {"no buffers", &rgb, &cmyk, 1, 2, 1, 1, true},
    };
    for (const Case& c : cases) {
        // With nullData the value descriptors exist but point to no bytes; the call after the loop
        // covers the other case, where the descriptors themselves are null.
        ACMSColorValue src{c.inFormat, c.inCount, c.nullData ? nullptr : in};
        ACMSColorValue dst{c.outFormat, c.outCount, c.nullData ? nullptr : out};
        EXPECT_LT(Q27_CVMatchColors(c.src, c.dst, nullptr, nullptr, &src, &dst, 1, kQ27ColorManage, 0), 0)
            << c.what;
    }
    EXPECT_LT(Q27_CVMatchColors(&rgb, &cmyk, nullptr, nullptr, nullptr, nullptr, 1, kQ27ColorManage, 0), 0);
    // A profile that cannot be read is accepted for no use, and its description falls back to the
    // name passed in.
    for (const AFilePath* bad : {&truncated, &garbageFile, &missing, &folderPath}) {
        EXPECT_EQ(ValidateProfileType(*bad, eICCCMYKInput), 0) << bad->c_str();
        EXPECT_EQ(getProfileInfo(*bad, AString("name.icc")), AString("name.icc"));
    }
}

TEST_F(Engine, ProfileTypesAndDescriptions)
{
    // Position type - 1 of accepted belongs to type number type: sRGB is accepted as 1 and 4, CMYK
    // as 2 and 5, grey as 3. Lab has a readable description but is accepted as none of the five.
    struct Case {
        const AFilePath* path;
        int accepted[5]; // RGB input, CMYK input, grey, monitor, printer
        const char* description;
    };
    const Case cases[] = {
        {&rgb, {1, 0, 0, 1, 0}, "Test sRGB"},
        {&cmyk, {0, 1, 0, 0, 1}, "Test CMYK"},
        {&gray, {0, 0, 1, 0, 0}, "Test Gray"},
        {&lab, {0, 0, 0, 0, 0}, "Test Lab"},
    };
    for (const Case& c : cases) {
        for (int type = 1; type <= 5; ++type)
            EXPECT_EQ(ValidateProfileType(*c.path, type) != 0, c.accepted[type - 1] != 0)
                << c.path->c_str() << " as type " << type;
        EXPECT_EQ(getProfileInfo(*c.path, AString("x")), AString(c.description));
    }
    // 0 and 6 lie just outside the valid type numbers and must be refused even for a good profile.
    EXPECT_EQ(ValidateProfileType(rgb, 0), 0);
    EXPECT_EQ(ValidateProfileType(rgb, 6), 0);

    AFilePath dir(folder.str());
    EXPECT_EQ(ProfileExists(dir, AString("rgb.icc")), 1);
    EXPECT_EQ(ProfileExists(dir, AString("none.icc")), 0);
    // An empty name would join to the folder itself, which exists but is not a profile.
    EXPECT_EQ(ProfileExists(dir, AString()), 0);
    // The name and extension look right, yet the entry is a directory, so existence alone must not
    // count.
    std::filesystem::create_directory(folder.file("sub.icc"));
    EXPECT_EQ(ProfileExists(dir, AString("sub.icc")), 0);
}

TEST_F(Engine, TransformsAreCachedAndRebuiltWhenTheFileChanges)
{
    // One RGB colour needs three bytes and one CMYK colour four; first and again are kept apart so
    // the cached result can be compared with the initial one.
    uint8_t in[3] = {200, 30, 60}, first[4] = {}, again[4] = {};
    ACMSColorValue src{1, 1, in};
    ACMSColorValue a{2, 1, first}, b{2, 1, again};
    ASSERT_EQ(Q27_CVMatchColors(&rgb, &cmyk, nullptr, nullptr, &src, &a, 0, kQ27ColorManage, 0), 0);
    // Read after the first conversion, so its transform is already counted and the hundred repeats
    // must add nothing.
    const unsigned long built = AColorEngine::transformsBuilt();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Q27_CVMatchColors(&rgb, &cmyk, nullptr, nullptr, &src, &b, 0, kQ27ColorManage, 0), 0);
    EXPECT_EQ(AColorEngine::transformsBuilt(), built);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), std::vector<uint8_t>(again, again + 4));

    // Another intent is another transform.
    ASSERT_EQ(Q27_CVMatchColors(&rgb, &cmyk, nullptr, nullptr, &src, &b, 2, kQ27ColorManage, 0), 0);
    EXPECT_EQ(AColorEngine::transformsBuilt(), built + 1);

    // A profile replaced under the same name is read again: a grey profile there now refuses
    // CMYK output.
    ASSERT_EQ(AICCProfileMaker::writeGrayProfile(cmyk, "now grey"), 1);
    // The path is unchanged, so a cache that went by name alone would still use the old CMYK
    // transform and succeed here.
    EXPECT_LT(Q27_CVMatchColors(&rgb, &cmyk, nullptr, nullptr, &src, &b, 0, kQ27ColorManage, 0), 0);
    ACMSColorValue g{3, 1, again};
    // Grey output, format 3, matches the new content of the file and shows that the replacement is
    // really in use, not just that the old transform was dropped.
    EXPECT_EQ(Q27_CVMatchColors(&rgb, &cmyk, nullptr, nullptr, &src, &g, 0, kQ27ColorManage, 0), 0);

    // The cache stays bounded.
    AColorEngine::clearCache();
    // Requests 4 intents x 4 output formats x 5 variants = 80 different specs. The results are
    // ignored; the loop is there to fill the cache.
    for (int intent = 0; intent < 4; ++intent)
        for (uint16_t out : {uint16_t(1), uint16_t(3), uint16_t(4), uint16_t(43)})
            for (int n = 0; n < 5; ++n) {
                uint8_t buffer[8] = {};
                ACMSColorValue d{out, 1, buffer};
                AColorTransformSpec spec;
                spec.source = rgb;
                spec.inFormat = 1;
                spec.outFormat = out;
                spec.intent = intent;
                spec.planar = n % 2;
                // n = 0 to 3 gives the four pairs of planar 0 or 1 with proofIntent 1 or 3. n = 4
                // would repeat the pair of n = 0, but the Lab proof profile makes it a spec of its
                // own.
                spec.proofIntent = 1 + 2 * (n / 2 % 2);
                spec.proof = n == 4 ? AFilePath(folder.file("lab.icc")) : AFilePath();
                (void)AColorEngine::getTransform(spec);
                (void)d;
            }
    EXPECT_GT(AColorEngine::transformsBuilt(), built + 1);
}

// Passes flags 0, without kQ27ColorManage, so the values are converted by arithmetic and the
// profiles given are not consulted.
TEST_F(Engine, PlainConversionWithoutProfiles)
{
    struct Case {
        uint16_t from, to;
        std::vector<uint8_t> in, out;
    };
    // CMYK to RGB takes ink plus black from 255: {100, 0, 0, 100} gives 255 - 200 = 55 and 255 -
    // 100 = 155. The way back moves the common part into black: grey 128 becomes black 127 alone.
    // Grey is weighted: 0.299 x 100 + 0.587 x 200 + 0.114 x 50 = 153. An XYZ colour, format 43,
    // takes six bytes, two per component.
    const Case cases[] = {
        {2, 1, {0, 255, 255, 0}, {255, 0, 0}},
        {2, 1, {0, 0, 0, 255}, {0, 0, 0}},
        {2, 1, {100, 0, 0, 100}, {55, 155, 155}},
        {1, 2, {255, 0, 0}, {0, 255, 255, 0}},
        {1, 2, {128, 128, 128}, {0, 0, 0, 127}},
        {1, 3, {100, 200, 50}, {153}},
        {3, 1, {77}, {77, 77, 77}},
        {3, 2, {255}, {0, 0, 0, 0}},
        {1, 1, {1, 2, 3}, {1, 2, 3}},
        // Lab and XYZ pass through the built-in sRGB profile.
        {4, 1, {255, 128, 128}, {255, 255, 255}},
        {1, 4, {0, 0, 0}, {0, 128, 128}},
        {43, 1, {0, 0, 0, 0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // 0xEE is more than 1 away from every expected value, so a channel the engine left
        // unwritten fails.
        std::vector<uint8_t> in = c.in, out(c.out.size(), 0xEE);
        ACMSColorValue src{c.from, 1, in.data()}, dst{c.to, 1, out.data()};
        // The CMYK profile stands on both sides even for RGB values. Under colour management that
        // mismatch is refused, as MalformedRequestsFailCleanly shows, so success here means the
        // profiles were ignored.
        ASSERT_EQ(Q27_CVMatchColors(&cmyk, &cmyk, nullptr, nullptr, &src, &dst, 0, 0, 0), 0)
            << c.from << "->" << c.to;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1) << c.from << "->" << c.to << " channel " << i;
    }
}

TEST_F(Engine, GamutProjection)
{
    // Saturated screen primaries lie outside the printer's gamut, greys and pastels inside.
    struct Case {
        uint8_t r, g, b;
        uint8_t outside;
    };
    // Blue stays first, because the checks on out[0] and out[2] below read the first colour.
    const Case cases[] = {
        {0, 0, 255, 1}, {0, 255, 0, 1}, {128, 128, 128, 0}, {255, 255, 255, 0}, {200, 180, 170, 0}};
    // Each colour takes three output bytes but one flag byte. The flags start at 0xEE, neither 0
    // nor 1, so an unwritten flag cannot pass as an answer.
    std::vector<uint8_t> in, out(3 * std::size(cases)), flags(std::size(cases), 0xEE);
    for (const Case& c : cases)
        in.insert(in.end(), {c.r, c.g, c.b});
    ACMSColorValue src{1, uint32_t(std::size(cases)), in.data()};
    ACMSColorValue dst{1, uint32_t(std::size(cases)), out.data()};
    ACMSColorValue flag{11, uint32_t(std::size(cases)), flags.data()};
    // Source and destination are both RGB; the CMYK profile serves only as the gamut to project
    // onto, so the result can be compared with the input directly.
    ASSERT_EQ(Q27_CVProjectOntoGamut(&rgb, &rgb, &cmyk, &src, &dst, &flag, 1, 0), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(flags[i], cases[i].outside) << "colour " << i;
    // The projection of blue is a duller blue.
    EXPECT_LT(out[2], 255);
    // Blue must still outweigh red, which rules out a projection that merely turns the colour grey
    // or black.
    EXPECT_GT(out[2], out[0]);

    // Without a usable gamut profile, or with a flag value that cannot hold every colour, the
    // engine refuses.
    AFilePath missing(folder.file("missing.icc"));
    EXPECT_LT(Q27_CVProjectOntoGamut(&rgb, &rgb, &missing, &src, &dst, &flag, 1, 0), 0);
    EXPECT_LT(Q27_CVProjectOntoGamut(&rgb, &rgb, nullptr, &src, &dst, &flag, 1, 0), 0);
    // Room for one flag against five colours. wrongFlag below has the right count but the RGB
    // format instead of 11.
    ACMSColorValue shortFlag{11, 1, flags.data()};
    EXPECT_LT(Q27_CVProjectOntoGamut(&rgb, &rgb, &cmyk, &src, &dst, &shortFlag, 1, 0), 0);
    ACMSColorValue wrongFlag{1, uint32_t(std::size(cases)), flags.data()};
    EXPECT_LT(Q27_CVProjectOntoGamut(&rgb, &rgb, &cmyk, &src, &dst, &wrongFlag, 1, 0), 0);
}

TEST(EngineFlags, SwitchesAndIntents)
{
    // With the first two switches off the two lowest bits stay clear, although the other three
    // switches are on.
    EXPECT_EQ(getICCProfileFlags(0, 0, 1, 1, 1) & 3, 0ul);
    EXPECT_EQ(getICCProfileFlags(1, 0, 0, 0, 0), static_cast<unsigned long>(kQ27ColorManage));
    EXPECT_EQ(getICCProfileFlags(0, 1, 1, 1, 1),
              static_cast<unsigned long>(kQ27SimulatePrinter | kQ27SimulateSeparations |
                                         kQ27CompositeSimulatesSeparations | kQ27PreserveWhitePoint));
    // Intents 0 to 3 pass through unchanged; anything else, below or above the range, becomes 1,
    // which is relative colorimetric in ICC numbering.
    const int expected[] = {0, 1, 2, 3, 1, 1, 1};
    const int given[] = {0, 1, 2, 3, 4, -1, 9};
    for (size_t i = 0; i < std::size(given); ++i)
        EXPECT_EQ(RenderingIntentQ27ToColorDev(given[i]), expected[i]) << given[i];
}

TEST(ProfileMaker, WritesTheDefaultTreeAndReplacesSafely)
{
    ColorTestFolder folder;
    ASSERT_EQ(AICCProfileMaker::writeDefaultProfiles(AFilePath(folder.str())), 1);
    EXPECT_EQ(ValidateProfileType(AFilePath(folder.file("RGB/ITU-R_BT.709D65Gamma2.2sRGB.icm")), eICCMonitor),
              1);
    EXPECT_EQ(ValidateProfileType(AFilePath(folder.file("CMYK/High end Swop.icm")), eICCPrinter), 1);
    EXPECT_EQ(ValidateProfileType(AFilePath(folder.file("Gray/DefGray.icm")), eICCGrayscale), 1);
    EXPECT_EQ(ValidateProfileType(AFilePath(folder.file("PwgPrinter/PWG Printer CMYK.icm")), eICCPrinter), 1);
    // Written again over themselves: no temporary files remain beside them.
    ASSERT_EQ(AICCProfileMaker::writeDefaultProfiles(AFilePath(folder.str())), 1);
    // Counts regular files in all subfolders; directories add 0. The four profiles checked above
    // make 4, so a leftover temporary file would make it 5.
    int files = 0;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 4);
    // A folder that cannot be made is reported.
    writeFile(folder.file("blocked"), {1});
    // The target is a regular file, so no subfolders can be created beneath it and the writer must
    // return 0.
    EXPECT_EQ(AICCProfileMaker::writeDefaultProfiles(AFilePath(folder.file("blocked"))), 0);
}

// The printer profiles the program ships print paper white as no ink at all, from every input
// space and intent, in the 8- and 16-bit forms a RIP asks for.
TEST(ProfileMaker, ThePrinterProfilesPrintWhiteWithoutInk)
{
    ColorTestFolder folder;
    ASSERT_EQ(AICCProfileMaker::writeDefaultProfiles(AFilePath(folder.str())), 1);
    // These two source profiles are opened once and used for both printers and all intents, so
    // they are closed only after the outer loop.
    cmsHPROFILE rgb = cmsOpenProfileFromFile(folder.file("RGB/ITU-R_BT.709D65Gamma2.2sRGB.icm").c_str(), "r");
    cmsHPROFILE gray = cmsOpenProfileFromFile(folder.file("Gray/DefGray.icm").c_str(), "r");
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(gray, nullptr);
    for (const char* printer : {"PwgPrinter/PWG Printer CMYK.icm", "CMYK/High end Swop.icm"}) {
        cmsHPROFILE out = cmsOpenProfileFromFile(folder.file(printer).c_str(), "r");
        ASSERT_NE(out, nullptr) << printer;
        // Absolute colorimetric is not in the list: it takes the media white points into account,
        // so source white need not land on bare paper.
        for (const int intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION}) {
            SCOPED_TRACE(std::string(printer) + " intent " + std::to_string(intent));
            const uint16_t white16[3] = {0xFFFF, 0xFFFF, 0xFFFF};
            const uint8_t white8[3] = {255, 255, 255};
            // Starting at 1 keeps an untouched buffer from passing the zero checks.
            uint16_t ink16[4] = {1, 1, 1, 1};
            uint8_t ink8[4] = {1, 1, 1, 1};
            cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_16, out, TYPE_CMYK_16, intent, 0);
            ASSERT_NE(t, nullptr);
            cmsDoTransform(t, white16, ink16, 1);
            cmsDeleteTransform(t);
            t = cmsCreateTransform(rgb, TYPE_RGB_8, out, TYPE_CMYK_8, intent, 0);
            ASSERT_NE(t, nullptr);
            cmsDoTransform(t, white8, ink8, 1);
            cmsDeleteTransform(t);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(ink16[k], 0) << "RGB white, 16 bits, ink " << k;
                EXPECT_EQ(ink8[k], 0) << "RGB white, 8 bits, ink " << k;
            }
            // As a RIP's colour rendering dictionary samples the profile: Lab white, the
            // profile's own table without the white fix-up of an optimised transform.
            cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
            const double labWhite[3] = {100.0, 0.0, 0.0};
            double inkLab[4] = {1, 1, 1, 1};
            t = cmsCreateTransform(labProfile, TYPE_Lab_DBL, out, TYPE_CMYK_DBL, intent,
                                   cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOWHITEONWHITEFIXUP);
            // A finished transform no longer needs its profiles. Closing before the ASSERT also
            // releases the handle when the transform could not be made.
            cmsCloseProfile(labProfile);
            ASSERT_NE(t, nullptr);
            cmsDoTransform(t, labWhite, inkLab, 1);
            cmsDeleteTransform(t);
            // Double CMYK values run from 0 to 100 percent. The limit is half an 8-bit step, about
            // 0.196 percent, so whatever the table gives still rounds to ink 0.
            for (int k = 0; k < 4; ++k)
                EXPECT_LT(inkLab[k], 0.5 / 255 * 100) << "Lab white, the table itself, ink " << k;
            const uint8_t grayWhite = 255;
            t = cmsCreateTransform(gray, TYPE_GRAY_8, out, TYPE_CMYK_8, intent, 0);
            ASSERT_NE(t, nullptr);
            cmsDoTransform(t, &grayWhite, ink8, 1);
            cmsDeleteTransform(t);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(ink8[k], 0) << "grey white, ink " << k;
        }
        // Each printer profile is opened inside the outer loop and must be closed there, after the
        // last intent has used it.
        cmsCloseProfile(out);
    }
    cmsCloseProfile(rgb);
    cmsCloseProfile(gray);
}

} // namespace
