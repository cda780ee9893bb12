// Colour conversion of the design core: HSV arithmetic, intent names, which profiles and intents
// the conversions use, the monitor folder, missing profiles, and the colour items' road to the
// screen.
#include "color/AColorEngine.h"
#include "color/Orbecka.h"
#include "support/ColorHost.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AColorMgr.h"

#include <array>
#include <vector>

namespace
{

// Checks colour conversion on two levels: plain arithmetic and lookups that need no host, and
// conversions that depend on profiles and settings, run in the ColorMgr fixture. Those tests
// usually switch colour management on in the application settings or an open document, then
// compare results with a direct engine call or with fixed colours. The active document's settings
// win over the application's, and a document copies them when it is opened, so the order of
// changing settings and opening decides what a conversion sees. Colours are compared as whole
// values, with this struct or with arrays and vectors.
struct RGB {
    uint8_t r, g, b;
    friend bool operator==(const RGB&, const RGB&) = default;
};

TEST(HSV, ListedCasesAndClampedInput)
{
    struct Case {
        unsigned short h;
        uint8_t s, v;
        RGB rgb;
    };
    // Results are cut, not rounded: half of 255 is 127.5 and gives 127. For 30, 50, 80 the largest
    // channel is 80% of 255 = 204, the smallest is half of that, 102, and a hue halfway between
    // red and yellow puts green midway at 153.
    const Case cases[] = {
        {360, 100, 100, {255, 0, 0}},
        {0, 100, 100, {255, 0, 0}},
        {120, 100, 100, {0, 255, 0}},
        {240, 100, 100, {0, 0, 255}},
        {60, 100, 100, {255, 255, 0}},
        {0, 0, 50, {127, 127, 127}},
        {200, 0, 50, {127, 127, 127}},
        {359, 0, 50, {127, 127, 127}},
        {30, 50, 80, {204, 153, 102}},
        // out of range: h modulo 360, s and v at most 100
        {420, 100, 100, {255, 255, 0}},
        {720, 100, 100, {255, 0, 0}},
        {65535, 100, 100, RGB{}},
        {0, 150, 100, {255, 0, 0}},
        {0, 100, 255, {255, 0, 0}},
        {120, 255, 255, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        // The starting values differ from each other and from the expected colours, so a channel
        // left unwritten shows.
        RGB out{1, 2, 3};
        ASSERT_EQ(AColorMgr::HSV2RGB(c.h, c.s, c.v, &out.r, &out.g, &out.b), 1);
        RGB want = c.rgb;
        // The table row holds only a filler. 65535 is 182 * 360 + 15, so the converter's own
        // answer for 15 degrees is the reference, and the row tests the wrapping alone.
        if (c.h == 65535) {
            // 65535 mod 360 = 15 degrees
            AColorMgr::HSV2RGB(15, 100, 100, &want.r, &want.g, &want.b);
        }
        EXPECT_EQ(out, want) << c.h << "," << int(c.s) << "," << int(c.v);
    }
}

TEST(HSV, FromRGB)
{
    struct Case {
        RGB rgb;
        unsigned short h;
        uint8_t s, v;
    };
    // For 253, 255, 250 green is largest and the spread is 5, so the hue is 120 + 60 * (250 - 253)
    // / 5 = 84. The saturation is 5 / 255 = 1.96%, rounded to 2. Picking red as the largest would
    // put the hue in another sector. Greys have no spread and get hue 0 and saturation 0.
    const Case cases[] = {
        {{255, 0, 0}, 0, 100, 100},
        {{0, 0, 255}, 240, 100, 100},
        {{0, 255, 0}, 120, 100, 100},
        {{128, 128, 128}, 0, 0, 50},
        {{0, 0, 0}, 0, 0, 0},
        {{255, 0, 255}, 300, 100, 100},
        // near-tied channels take the hue of the channel that really is the largest
        {{253, 255, 250}, 84, 2, 100},
        {{255, 254, 250}, 48, 2, 100},
        {{250, 252, 255}, 216, 2, 100},
    };
    for (const Case& c : cases) {
        // 999 is no possible hue, so a grey passes only if its 0 is really written.
        unsigned short h = 999;
        uint8_t s = 0, v = 0;
        ASSERT_EQ(AColorMgr::RGB2HSV(c.rgb.r, c.rgb.g, c.rgb.b, &h, &s, &v), 1);
        EXPECT_EQ(h, c.h) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(v, c.v);
    }
}

TEST(IntentNames, BothWays)
{
    const char* names[] = {"Perceptual", "Relative Colorimetric", "Saturation", "Absolute Colorimetric",
                           "Spot Color"};
    for (int i = 0; i < 5; ++i) {
        AString text;
        AColorMgr::getRenderingIntentStringFromConstant(i, text);
        EXPECT_EQ(text, AString(names[i]));
        EXPECT_EQ(AColorMgr::getRenderingIntentConstantFromString(text), i);
    }
    // Anything outside 0 to 4 gets the default text, and that text reads back as -1, so numbers
    // such as 5 do not survive the trip through a name.
    for (int other : {-1, 5, 1000}) {
        AString text;
        AColorMgr::getRenderingIntentStringFromConstant(other, text);
        EXPECT_EQ(text, AString("Color Setting Default"));
    }
    // Names match exactly: a small first letter or a trailing blank is enough to be unknown.
    for (const char* unknown : {"", "perceptual", "Color Setting Default", "Perceptual "})
        EXPECT_EQ(AColorMgr::getRenderingIntentConstantFromString(AString(unknown)), -1) << unknown;
}

TEST(ChannelCount, ByFormat)
{
    // The counts matter beyond this test, since engine below sizes its output buffer by them.
    // 0x0101 counts the same as format 1.
    const std::pair<int, int> cases[] = {{1, 3},  {4, 3},  {2, 4}, {33, 4}, {28, 6},
                                         {29, 6}, {43, 6}, {5, 1}, {11, 1}, {0x0101, 3}};
    for (auto [format, channels] : cases)
        EXPECT_EQ(AColorMgr::getChannelCount(format), channels) << format;
}

class ColorMgr : public ColorHost
{
  protected:
    void enable(ACMSManager& settings, int on = 1)
    {
        // The setter takes a pointer, so the switch is first put in a local of the type it
        // expects.
        const int32_t value = on;
        settings.setColorManagementOnOff(&value);
    }
    // Tests below expect conversions to use this file without naming it in the settings, so it has
    // to stay the same as the configured RGB profile.
    AFilePath rgbProfile() const
    {
        return AFilePath(folder("ICCProfile/RGB/ITU-R_BT.709D65Gamma2.2sRGB.icm"));
    }
    AFilePath cmykProfile() const { return AFilePath(folder("ICCProfile/CMYK/High end Swop.icm")); }

    // The engine's answer for one colour between two profiles.
    std::vector<uint8_t> engine(const AFilePath* src, const AFilePath* dst, uint16_t inFormat,
                                std::vector<uint8_t> in, uint16_t outFormat, int intent)
    {
        std::vector<uint8_t> out(AColorMgr::getChannelCount(outFormat));
        // Both values point into vectors of this function, which own the memory, so freeData must
        // not be called on them.
        ACMSColorValue a{inFormat, 1, in.data()}, b{outFormat, 1, out.data()};
        // The engine reports success with 0, whereas the AColorMgr conversions report it with 1.
        EXPECT_EQ(Q27_CVMatchColors(src, dst, nullptr, nullptr, &a, &b, intent, 1, 0), 0);
        return out;
    }
};

TEST_F(ColorMgr, SettingsComeFromTheActiveDocumentElseTheApplication)
{
    EXPECT_EQ(AColorMgr::getDefaultRenderingIntentVector(), 4);
    EXPECT_EQ(AColorMgr::getDefaultCMSFlag(), 0);
    ARGBColorItem item;
    EXPECT_EQ(AColorMgr::icmGetRenderingIntentFromItem(&item), 4);
    item.setRenderingIntent(2);
    EXPECT_EQ(AColorMgr::icmGetRenderingIntentFromItem(&item), 2);
    // Back to -1, so that the item follows the settings again and the document's intent can show
    // through.
    item.setRenderingIntent(-1);

    ACMSManager& document = openDocument();
    // Perceptual is intent 0, which differs from the application's 4, so the answers below tell
    // which settings were read.
    const ERenderingIntent perceptual = eRIPerceptual;
    document.setRenderingIntentVector(&perceptual);
    enable(document);
    document.setMonitorProfile("document monitor.icc");
    EXPECT_EQ(AColorMgr::icmGetRenderingIntentFromItem(&item), 0);
    EXPECT_EQ(AColorMgr::getDefaultCMSFlag(), 1);
    AString name;
    AColorMgr::getDefaultMonitorProfile(name);
    EXPECT_EQ(name, AString("document monitor.icc"));
    // The application's settings are untouched by the document's copy.
    EXPECT_EQ(appSettings().getRenderingIntentVector(), eRISpotColor);
    closeDocument();
    EXPECT_EQ(AColorMgr::icmGetRenderingIntentFromItem(&item), 4);
}

TEST_F(ColorMgr, ProfilePaths)
{
    // An empty name fails and leaves the pointer null, so there is nothing to release.
    AFilePath* path = nullptr;
    EXPECT_EQ(AColorMgr::getFullRGBICCProfilePath(AString(), path), 0);
    EXPECT_EQ(path, nullptr);
    struct Case {
        int (*resolve)(const AString&, AFilePath*&);
        std::string folder;
    };
    const Case cases[] = {{&AColorMgr::getFullRGBICCProfilePath, "ICCProfile/RGB/"},
                          {&AColorMgr::getFullCMYKICCProfilePath, "ICCProfile/CMYK/"},
                          {&AColorMgr::getFullGrayscaleICCProfilePath, "ICCProfile/Gray/"},
                          {&AColorMgr::getFullMonitorProfilePath, "ICCProfile/RGB/"},
                          {&AColorMgr::getFullPrinterProfilePath, "ICCProfile/CMYK/"}};
    for (const Case& c : cases) {
        ASSERT_EQ(c.resolve(AString("x.icc"), path), 1);
        // A resolver hands over a path that the caller owns. It gets an owner at once, because the
        // next turn overwrites the raw pointer.
        std::unique_ptr<AFilePath> owned(path);
        EXPECT_EQ(owned->str(), folder(c.folder) + "x.icc");
    }
    AFilePath full;
    EXPECT_EQ(AColorMgr::getFullICCProfilePath(AString("RGB"), full), 0); // a folder, not a file
    // The joined path is filled in although the call failed, so the return value has to be
    // checked, not the string.
    EXPECT_EQ(full.str(), folder("ICCProfile/RGB"));
    EXPECT_EQ(AColorMgr::getFullICCProfilePath(AString("none.icc"), full), 0);
}

TEST_F(ColorMgr, MonitorProfileIsFoundInTheMonitorFolderElseTheRGBFolder)
{
    const std::string monitors = folder("extra/monitors/");
    std::filesystem::create_directories(monitors);
    ACMSManager& document = openDocument();
    enable(document);
    document.setMonitorProfileFolder(AFilePath(monitors));
    const AString sRGB("ITU-R_BT.709D65Gamma2.2sRGB.icm");

    // Not in the document's monitor folder: taken from the RGB folder, so the screen colour is
    // the managed one, not black.
    AFilePath* path = nullptr;
    ASSERT_EQ(AColorMgr::getFullMonitorProfilePath(sRGB, path), 1);
    std::unique_ptr<AFilePath> owned(path);
    EXPECT_EQ(owned->str(), folder("ICCProfile/RGB/") + sRGB.str());
    ARGBColorItem item(AColor(200, 30, 60));
    // Item and monitor use the same sRGB profile here, so the managed colour is expected back
    // unchanged.
    EXPECT_EQ(item.getOutputColor(nullptr), AColor(200, 30, 60));
    EXPECT_EQ(AColorMgr::icmGetOutputColor(&item, &sRGB), AColor(200, 30, 60));
    uint8_t L = 0, a = 0, b = 0;
    EXPECT_EQ(AColorMgr::icmBatchRGB2LAB(255, 255, 255, &L, &a, &b), 1);
    // White in byte-sized Lab: 255 is full lightness and 128 stands for zero on the a and b axes.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<uint8_t, 3>{L, a, b}), (std::array<uint8_t, 3>{255, 128, 128}));

    // In the monitor folder: that one is used, even when the RGB folder has one of the name.
    std::filesystem::copy_file(folder("ICCProfile/Gray/DefGray.icm"), monitors + "grey screen.icc");
    ASSERT_EQ(AColorMgr::getFullMonitorProfilePath(AString("grey screen.icc"), path), 1);
    owned.reset(path);
    EXPECT_EQ(owned->str(), monitors + "grey screen.icc");
    std::filesystem::copy_file(folder("ICCProfile/Gray/DefGray.icm"), monitors + sRGB.str());
    ASSERT_EQ(AColorMgr::getFullMonitorProfilePath(sRGB, path), 1);
    owned.reset(path);
    EXPECT_EQ(owned->str(), monitors + sRGB.str());
}

TEST_F(ColorMgr, ConversionsUseTheConfiguredProfilesAndIntent)
{
    enable(appSettings());
    const AFilePath rgb = rgbProfile(), cmyk = cmykProfile();
    const std::vector<std::array<uint8_t, 3>> colours = {
        {255, 0, 0}, {20, 180, 90}, {128, 128, 128}, {250, 240, 10}};
    // The inputs grow by push_back in the loop, while the outputs need their full size beforehand
    // because the planar call writes through raw pointers.
    std::vector<uint8_t> r, g, b, c(colours.size()), m(colours.size()), y(colours.size()), k(colours.size());
    for (auto& col : colours) {
        r.push_back(col[0]), g.push_back(col[1]), b.push_back(col[2]);
        // the vector intent (4, spot colour) from the RGB profile to the CMYK profile
        auto want = engine(&rgb, &cmyk, 1, {col[0], col[1], col[2]}, 2, 4);
        uint8_t one[4];
        ASSERT_EQ(AColorMgr::icmBatchRGB2CMYK(col[0], col[1], col[2], &one[0], &one[1], &one[2], &one[3], 1),
                  1);
        EXPECT_EQ(std::vector<uint8_t>(one, one + 4), want);
        uint8_t back[3];
        // The way back starts from inks already shown equal to the engine's, so both sides convert
        // the same input.
        ASSERT_EQ(ACMYKColorItem::CMYK2RGB(one[0], one[1], one[2], one[3], &back[0], &back[1], &back[2]), 1);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 3), engine(&cmyk, &rgb, 2, want, 1, 4));
    }
    // The planar forms give the same as the single ones, from separate buffers and from planes of
    // one buffer.
    ASSERT_EQ(AColorMgr::icmBatchRGB2CMYK(r.data(), g.data(), b.data(), c.data(), m.data(), y.data(),
                                          k.data(), int(colours.size())),
              1);
    const size_t n = colours.size();
    // Seven planes of n bytes: R, G, B as input, then C, M, Y, K as output. With four colours they
    // start at 0, 4, 8, 12, 16, 20 and 24, so a conversion that strayed from its plane would spoil
    // a neighbour.
    std::vector<uint8_t> planes(7 * n);
    std::copy(r.begin(), r.end(), planes.begin());
    std::copy(g.begin(), g.end(), planes.begin() + n);
    std::copy(b.begin(), b.end(), planes.begin() + 2 * n);
    uint8_t* p = planes.data();
    ASSERT_EQ(
        AColorMgr::icmBatchRGB2CMYK(p, p + n, p + 2 * n, p + 3 * n, p + 4 * n, p + 5 * n, p + 6 * n, int(n)),
        1);
    for (size_t i = 0; i < n; ++i) {
        uint8_t one[4];
        AColorMgr::icmBatchRGB2CMYK(r[i], g[i], b[i], &one[0], &one[1], &one[2], &one[3], 1);
        EXPECT_EQ(std::vector<uint8_t>({c[i], m[i], y[i], k[i]}), std::vector<uint8_t>(one, one + 4)) << i;
        EXPECT_EQ(std::vector<uint8_t>({p[3 * n + i], p[4 * n + i], p[5 * n + i], p[6 * n + i]}),
                  std::vector<uint8_t>(one, one + 4))
            << i;
    }
    std::vector<uint8_t> r2(n), g2(n), b2(n);
    ASSERT_EQ(AColorMgr::icmBatchCMYK2RGB(c.data(), m.data(), y.data(), k.data(), r2.data(), g2.data(),
                                          b2.data(), int(n)),
              1);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(std::vector<uint8_t>({r2[i], g2[i], b2[i]}),
                  engine(&cmyk, &rgb, 2, {c[i], m[i], y[i], k[i]}, 1, 4));
    // A count of zero is reported as a failure, not as an empty success.
    EXPECT_EQ(AColorMgr::icmBatchCMYK2RGB(c.data(), m.data(), y.data(), k.data(), r2.data(), g2.data(),
                                          b2.data(), 0),
              0);
}

TEST_F(ColorMgr, ColourManagementOffConvertsPlainly)
{
    // Management is off because this test never calls enable, and the default switch is 0. The
    // inks 0, 255, 255, 0 then give pure red by arithmetic alone, with no profile involved.
    uint8_t r = 1, g = 1, b = 1;
    EXPECT_EQ(AColorMgr::icmBatchCMYK2RGB(0, 255, 255, 0, &r, &g, &b, 1), 1);
    EXPECT_EQ((RGB{r, g, b}), (RGB{255, 0, 0}));
    const uint8_t c[] = {0, 0}, m[] = {255, 0}, y[] = {255, 0}, k[] = {0, 255};
    uint8_t rr[2], gg[2], bb[2];
    EXPECT_EQ(AColorMgr::icmBatchCMYK2RGB(c, m, y, k, rr, gg, bb, 2), 1);
    EXPECT_EQ((RGB{rr[0], gg[0], bb[0]}), (RGB{255, 0, 0}));
    EXPECT_EQ((RGB{rr[1], gg[1], bb[1]}), (RGB{0, 0, 0}));
    ACMYKColorItem item;
    item.setCMYK(0, 255, 255, 0);
    EXPECT_EQ(item.getOutputColor(nullptr), AColor(255, 0, 0));
}

TEST_F(ColorMgr, MissingProfilesFailAsTheConventionsSay)
{
    enable(appSettings());
    // Both CMYK profile names are made to fail, so neither can stand in for the other.
    appSettings().setCMYKProfile("missing.icm");
    appSettings().setCompositePrinterProfile("missing.icm");
    // Nonzero starting values make it visible that a failed conversion clears its four outputs.
    uint8_t c = 9, m = 9, y = 9, k = 9;
    EXPECT_EQ(AColorMgr::icmBatchRGB2CMYK(10, 20, 30, &c, &m, &y, &k, 1), 0);
    EXPECT_EQ((std::array<uint8_t, 4>{c, m, y, k}), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    const uint8_t in[] = {5, 6};
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(AColorMgr::icmBatchCMYK2RGB(in, in, in, in, out, out + 2, out + 4, 2), 0);
    // The buffer holds three planes of two colours, so 0, 2 and 4 are R, G and B of the first
    // colour. Nothing is promised here about the second.
    EXPECT_EQ(out[0] | out[2] | out[4], 0);

    // A CMYK colour without its printer profile shows black; its gamut check reports inside.
    ACMYKColorItem item;
    item.setCMYK(10, 200, 30, 0);
    EXPECT_EQ(item.getOutputColor(nullptr), AColor(0, 0, 0));
    ACMSColorValue projected;
    // A gamut check that cannot be made answers 1, the same as for a colour inside, and the RGB
    // form below also leaves its outputs alone. Callers cannot tell the two cases apart by the
    // result.
    EXPECT_EQ(AColorMgr::icmBatchGamutCorrection(&item, projected), 1);
    projected.freeData();
    uint8_t r = 7, g = 7, b = 7;
    EXPECT_EQ(AColorMgr::icmBatchGamutCorrection(0, 0, 255, &r, &g, &b), 1);
    EXPECT_EQ((RGB{r, g, b}), (RGB{7, 7, 7}));

    // Setting an item from the screen leaves it as it was.
    EXPECT_EQ(AColorMgr::icmSetInputColor(&item, AColor(1, 2, 3), nullptr), 0);
    uint8_t cc, mm, yy, kk;
    item.getCMYK(cc, mm, yy, kk);
    EXPECT_EQ((std::array<uint8_t, 4>{cc, mm, yy, kk}), (std::array<uint8_t, 4>{10, 200, 30, 0}));

    // A missing monitor profile: Lab to screen fails with black for the first colour.
    appSettings().setMonitorProfile("missing.icm");
    const uint8_t L[] = {200}, A[] = {100}, B[] = {150};
    uint8_t rr = 9, gg = 9, bb = 9;
    EXPECT_EQ(AColorMgr::icmBatchLAB2RGB(L, A, B, &rr, &gg, &bb, 1), 0);
    EXPECT_EQ((RGB{rr, gg, bb}), (RGB{0, 0, 0}));
    uint8_t l = 1, a = 2, bl = 3;
    // Unlike the conversion to CMYK, this one does not zero its outputs when it fails.
    EXPECT_EQ(AColorMgr::icmBatchRGB2LAB(1, 2, 3, &l, &a, &bl), 0);
    EXPECT_EQ((std::array<uint8_t, 3>{l, a, bl}), (std::array<uint8_t, 3>{1, 2, 3}));
}

TEST_F(ColorMgr, ItemsTakeAndGiveColoursThroughTheirProfiles)
{
    enable(appSettings());
    const AFilePath rgb = rgbProfile(), cmyk = cmykProfile();

    // A CMYK item set from a screen colour: monitor profile to its printer profile, intent 1.
    ACMYKColorItem cmykItem;
    ASSERT_EQ(AColorMgr::icmSetInputColor(&cmykItem, AColor(30, 90, 200), nullptr), 1);
    uint8_t c, m, y, k;
    cmykItem.getCMYK(c, m, y, k);
    // The last argument is the point here: setting an item uses intent 1, while showing it below
    // uses the configured 4.
    EXPECT_EQ(std::vector<uint8_t>({c, m, y, k}), engine(&rgb, &cmyk, 1, {30, 90, 200}, 2, 1));
    // Its screen colour: printer profile to monitor profile under the vector intent.
    const auto screen = engine(&cmyk, &rgb, 2, {c, m, y, k}, 1, 4);
    EXPECT_EQ(cmykItem.getOutputColor(nullptr), AColor(screen[0], screen[1], screen[2]));

    // Lab items convert without a profile of their own.
    ALABColorItem labItem;
    labItem.setLAB(255, 128, 128);
    EXPECT_EQ(labItem.getOutputColor(nullptr), AColor(255, 255, 255));
    ASSERT_EQ(AColorMgr::icmConvertColorItem(&cmykItem, &labItem), 1);
    uint8_t L, a, b;
    labItem.getLAB(L, a, b);
    // Lab needs no profile, so the engine gets null as the destination and format 4 as the output.
    EXPECT_EQ(std::vector<uint8_t>({L, a, b}), engine(&cmyk, nullptr, 2, {c, m, y, k}, 4, 4));

    ACMSColorValue lab;
    ARGBColorItem white(AColor(255, 255, 255));
    ASSERT_EQ(white.getLabValues(lab), 1);
    EXPECT_EQ(std::vector<uint8_t>(lab.data, lab.data + 3), (std::vector<uint8_t>{255, 128, 128}));
    lab.freeData();

    // An item whose own colour management is off shows its plain colour.
    ACMYKColorItem plain;
    plain.setCMYK(0, 255, 255, 0);
    plain.setColorManagementOn(0);
    EXPECT_EQ(plain.getOutputColor(nullptr), AColor(255, 0, 0));
}

TEST_F(ColorMgr, GamutChecks)
{
    enable(appSettings());
    struct Case {
        RGB in;
        int inside;
    };
    const Case cases[] = {{{0, 0, 255}, 0}, {{0, 255, 0}, 0}, {{128, 128, 128}, 1}, {{220, 200, 190}, 1}};
    for (const Case& c : cases) {
        // 1, 1, 1 is none of the input colours, so it shows whether the call wrote anything.
        RGB out{1, 1, 1};
        EXPECT_EQ(AColorMgr::icmBatchGamutCorrection(c.in.r, c.in.g, c.in.b, &out.r, &out.g, &out.b),
                  c.inside);
        if (c.inside)
            EXPECT_EQ(out, (RGB{1, 1, 1})); // untouched
        else
            EXPECT_NE(out, c.in);

        ARGBColorItem item(AColor(c.in.r, c.in.g, c.in.b));
        AColor colour;
        ACMSColorValue value;
        EXPECT_EQ(AColorMgr::icmBatchGamutCorrection(&item, colour, value, 0), c.inside);
        // Both sides are bool, so one line covers both cases: an inside colour comes back exactly,
        // an outside one comes back changed, even with 0 as the last argument.
        EXPECT_EQ(colour == AColor(c.in.r, c.in.g, c.in.b), c.inside == 1);
        EXPECT_EQ(AColorMgr::icmBatchGamutCorrection(&item, colour, value, 1), c.inside);
        ASSERT_TRUE(value.data);
        EXPECT_EQ(value.format, 1);
        value.freeData();
        // The verdict is still the same after the two earlier calls on this item. Each filled
        // value is released before the next use.
        EXPECT_EQ(AColorMgr::icmBatchGamutCorrection(&item, value), c.inside);
        value.freeData();
    }
    // CMYK items are in their printer's gamut by definition.
    ACMYKColorItem ink;
    ink.setCMYK(255, 0, 0, 0);
    ACMSColorValue value;
    EXPECT_EQ(AColorMgr::icmBatchGamutCorrection(&ink, value), 1);
    value.freeData();
}

TEST_F(ColorMgr, PrinterSimulationOnScreen)
{
    // Simulating the printer on screen shows a saturated blue as the printer can print it.
    ACMSManager& settings = openDocument();
    enable(settings);
    const int32_t on = 1;
    settings.setDisplaySimulatedPrinterColor(&on);
    // Pure blue lies outside the printer's gamut, as the gamut test shows, so simulation has to
    // change it. Black is excluded too, because that is what a missing profile would give.
    ARGBColorItem blue(AColor(0, 0, 255));
    const AColor simulated = blue.getOutputColor(nullptr);
    EXPECT_NE(simulated, AColor(0, 0, 255));
    EXPECT_NE(simulated, AColor(0, 0, 0));
    const int32_t off = 0;
    settings.setDisplaySimulatedPrinterColor(&off);
    // The item caches its output colour, and the setting changes without the item being told, so
    // the cache has to be refreshed before asking again.
    blue.UpdateOutputColor();
    EXPECT_EQ(blue.getOutputColor(nullptr), AColor(0, 0, 255));
}

TEST_F(ColorMgr, DocumentsCopyTheApplicationSettings)
{
    enable(appSettings());
    // Set before the document is opened, since opening is when the names are copied.
    appSettings().setCMYKProfile("press.icc");
    ACMSManager& document = openDocument();
    EXPECT_EQ(document.getColorManagementOnOff(), 1);
    // The stored names (the document's getters give a name only when its file exists).
    EXPECT_EQ(doc->getColorSettings().getCMYKProfile(), AString("press.icc"));
    EXPECT_EQ(doc->getMonitorProfileFolder(), appSettings().getMonitorProfileFolder());
    // The document keeps its own copy, so this change reaches it only when it reads the
    // configuration again below.
    appSettings().setCMYKProfile("later.icc");
    EXPECT_EQ(doc->getColorSettings().getCMYKProfile(), AString("press.icc"));
    doc->getDefaultICCProfileFromConfig();
    EXPECT_EQ(doc->getColorSettings().getCMYKProfile(), AString("later.icc"));
}

} // namespace
