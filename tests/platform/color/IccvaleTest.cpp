// Profile texts, colorant checks and transfer adjustment.
#include "color/Iccvale.h"
#include "color/AICCProfileMaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Checks the description text read from profiles, the matching of colour names against a profile's
// colorants, and the way SetColorAdjust bends a table. The first test writes two profiles and a
// plain text file into a ProfileFolder and queries them by path; the second works on tables in
// memory. ProfileFolder creates its directory on construction and removes it on destruction, so
// paths built from it hold only while it lives.
struct ProfileFolder {
    std::string path;
    ProfileFolder()
    {
        char name[] = "/tmp/iccvaleXXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~ProfileFolder() { std::filesystem::remove_all(path); }
};

TEST(Iccvale, DescriptionsAndColorants)
{
    ProfileFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string cmyk = folder.path + "/cmyk.icm", rgb = folder.path + "/rgb.icm",
                junk = folder.path + "/junk.icm";
    ASSERT_NE(AICCProfileMaker::writeCMYKProfile(AFilePath(cmyk.c_str()), "Shop CMYK"), 0);
    ASSERT_NE(AICCProfileMaker::writeRGBProfile(AFilePath(rgb.c_str()), "Shop RGB"), 0);
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not a profile at all, just text that is long enough to look like one", f);
    std::fclose(f);

    char text[64];
    // The result counts characters without the terminator: "Shop CMYK" gives 9.
    EXPECT_EQ(GetAsciiDescription(cmyk.c_str(), kIccDescription, text, sizeof text), 9);
    EXPECT_STREQ(text, "Shop CMYK");
    char small[5];
    // Five bytes hold four characters and the terminator, so the text is cut to "Shop" and 4 is
    // returned.
    EXPECT_EQ(GetAsciiDescription(cmyk.c_str(), kIccDescription, small, sizeof small), 4);
    EXPECT_STREQ(small, "Shop");
    EXPECT_EQ(GetAsciiDescription(cmyk.c_str(), 3, text, sizeof text), -1);
    EXPECT_EQ(GetAsciiDescription(junk.c_str(), kIccDescription, text, sizeof text), -1);
    // The buffer held "Shop CMYK" after the first call, so the empty string shows that a failed
    // call clears it.
    EXPECT_STREQ(text, "");

    auto printer = GetProfileClass(cmyk.c_str());
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->ColorantNames(), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
    const char* some[] = {"cyan", "BLACK"};
    const char* foreign[] = {"Cyan", "Orange"};
    // Names match without regard to case, and a subset of the colorants is enough.
    EXPECT_EQ(printer->ValidateProfileUsingColorName(some, 2), 1);
    // One unknown name fails the whole list, although Cyan is present.
    EXPECT_EQ(printer->ValidateProfileUsingColorName(foreign, 2), 0);
    EXPECT_EQ(printer->ValidateProfileUsingColorName(nullptr, 0), 1);

    // An input profile is no output profile, whatever colorants it has.
    auto monitor = GetProfileClass(rgb.c_str());
    ASSERT_NE(monitor, nullptr);
    const char* red[] = {"Red"};
    EXPECT_EQ(monitor->ValidateProfileUsingColorName(red, 1), 0);
    EXPECT_EQ(GetProfileClass(junk.c_str()), nullptr);
}

TEST(Iccvale, ColorAdjustKeepsEndsAndOrder)
{
    // 1e300 lies far outside the range of float, so the ends and the order must hold for extreme
    // values too.
    for (double adjust : {-150.0, -40.0, 0.0, 25.0, 1e300}) {
        SCOPED_TRACE(adjust);
        std::vector<float> table(256);
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = float(i) / 255.0f;
        ASSERT_EQ(SetColorAdjust(256, table.data(), adjust, 0, 0), 0);
        EXPECT_FLOAT_EQ(table.front(), 0.0f);
        EXPECT_FLOAT_EQ(table.back(), 1.0f);
        // Equal neighbours are allowed, since a strong adjustment may flatten part of the curve; a
        // falling step is not.
        for (int i = 1; i < 256; ++i)
            ASSERT_LE(table[size_t(i - 1)], table[size_t(i)]);
        // The ramp starts with 128/255, about 0.502, here. A positive adjustment must lower it, a
        // negative one raise it, and zero leave it alone.
        float mid = table[128];
        if (adjust > 0)
            EXPECT_LT(mid, 128.0f / 255.0f);
        else if (adjust < 0)
            EXPECT_GT(mid, 128.0f / 255.0f);
        else
            EXPECT_FLOAT_EQ(mid, 128.0f / 255.0f);
    }
    // The three values add up.
    std::vector<float> a(3, 0.5f), b(3, 0.5f);
    // 10 + 20 - 5 = 25, the single value given for b.
    SetColorAdjust(3, a.data(), 10, 20, -5);
    SetColorAdjust(3, b.data(), 25, 0, 0);
    EXPECT_FLOAT_EQ(a[1], b[1]);
    EXPECT_EQ(SetColorAdjust(1, a.data(), 0, 0, 0), -1);
    EXPECT_EQ(SetColorAdjust(3, nullptr, 0, 0, 0), -1);
}

} // namespace
