// The printer-driver manager: loading, colour modes, colorant lists, screening and the output
// profile check, against the test drivers built beside this test.
#include "color/AICCProfileMaker.h"
#include "quellix/devices/APrinterDriverMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace
{

// The variant picks one of the test driver libraries by suffix, so "Plain" gives
// TestPrinterPlain.so in the folder the build passes in as VX_TEST_PRINTER_DIR.
std::string driverPath(const char* variant)
{
    return std::string(VX_TEST_PRINTER_DIR) + "/TestPrinter" + variant + ".so";
}

// All bytes are zero, so a test sets just the fields it is about.
tagDrvInfo emptyInfo()
{
    tagDrvInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

// The strings are copied without a length check, so key and name must fit their fields. The
// frequency serves as a marker that tells a kept option from a newly made one.
ANewColorOpt optionFor(const char* key, const char* name, float frequency)
{
    ANewColorOpt opt;
    std::strcpy(opt.colorModeEntry.keyName, key);
    std::strcpy(opt.colorModeEntry.colorantName, name);
    opt.frequency = frequency;
    return opt;
}

static_assert(!std::is_copy_constructible_v<APrinterDriverMgr> &&
              !std::is_copy_assignable_v<APrinterDriverMgr>);
// The move must stay noexcept as well as possible; adding a member whose move can throw breaks the
// build here.
static_assert(std::is_nothrow_move_constructible_v<APrinterDriverMgr>);

TEST(PrinterDriverMgr, LibrariesWithoutADriverLeaveTheManagerEmpty)
{
    // In both cases the manager can still be called, and its queries answer 0.
    for (const char* variant : {"NullDriver", "NoEntry"}) {
        APrinterDriverMgr mgr(driverPath(variant).c_str());
        EXPECT_EQ(mgr.isNewDriver(), 0) << variant;
        std::vector<AColorModeInfo> modes;
        EXPECT_EQ(mgr.getColorModeList(nullptr, modes), 0);
        EXPECT_EQ(mgr.supportCMYKPage(), 0);
    }
    EXPECT_EQ(APrinterDriverMgr("/nonexistent/driver.so").isNewDriver(), 0);
    EXPECT_EQ(APrinterDriverMgr("").isNewDriver(), 0);
}

TEST(PrinterDriverMgr, ColourModesSkipInvalidOnesButKeepTheDriversNumbers)
{
    APrinterDriverMgr mgr(driverPath("Plain").c_str());
    ASSERT_EQ(mgr.isNewDriver(), 1);
    tagDrvInfo info = emptyInfo();
    // The list starts with an entry of its own, which counts in the result: one earlier entry plus
    // three valid driver modes make 4, and the driver's modes begin at index 1.
    std::vector<AColorModeInfo> modes{AColorModeInfo("Earlier", 99)};
    EXPECT_EQ(mgr.getColorModeList(&info, modes), 4);
    ASSERT_EQ(modes.size(), 4u);
    // The numbers run 0, 2, 3 because mode 1 is skipped without renumbering. Callers must pass the
    // stored number back to the driver, not the position in the list.
    EXPECT_EQ(modes[1], AColorModeInfo("CMYK", 0));
    EXPECT_EQ(modes[2], AColorModeInfo("LightCMYK", 2));
    EXPECT_EQ(modes[3], AColorModeInfo("Gray", 3));
    // Equality covers the name too, since the number 3 is the same on both sides.
    EXPECT_FALSE(modes[3] == AColorModeInfo("Grey", 3));

    char name[32] = "unchanged";
    EXPECT_EQ(mgr.getDefaultColorMode(&info, name), 2);
    EXPECT_STREQ(name, "LightCMYK");
    EXPECT_EQ(mgr.getColorModeName(3), AString("Gray"));
    EXPECT_EQ(mgr.getColorModeFromName("Gray"), 3);
    EXPECT_EQ(mgr.supportCMYKPage(), 1);
    EXPECT_EQ(mgr.hasDriverOption(), 1);

    char data[256] = {0};
    std::strcpy(info.modelName, "Model X");
    info.request = 5;
    // The text written into the data block shows that the mode argument, the model name and the
    // request all reach the driver.
    EXPECT_EQ(mgr.doDriverOption(data, 3, &info, nullptr, nullptr), 7);
    EXPECT_STREQ(data, "mode 3 model Model X request 5");
}

TEST(PrinterDriverMgr, AnEndlessModeWalkStops)
{
    APrinterDriverMgr mgr(driverPath("Endless").c_str());
    ASSERT_EQ(mgr.isNewDriver(), 1);
    std::vector<AColorModeInfo> modes;
    // The walk ends at kMaxColorModes even when the driver keeps offering modes.
    EXPECT_EQ(mgr.getColorModeList(nullptr, modes), kMaxColorModes);
}

TEST(PrinterDriverMgr, SwitchingModesKeepsSharedColorants)
{
    APrinterDriverMgr mgr(driverPath("Plain").c_str());
    ARipOpt rip;
    rip.listColorMode = 0;
    // Three different frequencies make each option traceable after the switch.
    rip.colorList = {optionFor("K", "Black", 71.0f), optionFor("C", "Cyan", 72.0f),
                     optionFor("X", "Extra", 73.0f)};

    // A mode the driver rejects changes nothing.
    EXPECT_EQ(mgr.updateColorModeInfo(1, rip), 0);
    EXPECT_EQ(rip.listColorMode, 0);
    ASSERT_EQ(rip.colorList.size(), 3u);

    ASSERT_EQ(mgr.updateColorModeInfo(2, rip), 1);
    EXPECT_EQ(rip.listColorMode, 2);
    ASSERT_EQ(rip.colorList.size(), 7u);
    const float defaultFrequency = ANewColorOpt().frequency;
    // Settings follow the colorant, not the position: Cyan moves from index 1 to 0 with its 72,
    // Black from 0 to 3 with its 71. Extra is not in mode 2, so its 73 disappears, and the five
    // new colorants get the default.
    const float expected[] = {72.0f,           defaultFrequency, defaultFrequency,
                              71.0f,           defaultFrequency, defaultFrequency,
                              defaultFrequency};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rip.colorList[i].frequency, expected[i]);
        // Every option carries the driver's current entry.
        EXPECT_EQ(rip.colorList[i].colorModeEntry.entryValue, 200u + i);
        EXPECT_EQ(rip.colorList[i].colorModeEntry.bitsPerColor, 8);
    }
    EXPECT_STREQ(rip.colorList[4].colorModeEntry.colorantName, "LCyan");

    // From an empty list: defaults with the driver's entries.
    ARipOpt empty;
    ASSERT_EQ(mgr.updateColorModeInfo(3, empty), 1);
    ASSERT_EQ(empty.colorList.size(), 1u);
    EXPECT_STREQ(empty.colorList[0].colorModeEntry.keyName, "K");
    EXPECT_EQ(empty.colorList[0].frequency, defaultFrequency);
}

TEST(PrinterDriverMgr, DefaultScreening)
{
    APrinterDriverMgr mgr(driverPath("Plain").c_str());
    std::vector<tagScreenOption> screens;
    EXPECT_EQ(mgr.getDefaultColorInfo(nullptr, screens), 4);
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_STREQ(screens[3].colorantName, "Black");
    EXPECT_FLOAT_EQ(screens[3].angle, 45.0f);
    APrinterDriverMgr none("/nonexistent.so");
    screens.clear();
    // Without a driver this query returns -1, unlike the others, which return 0.
    EXPECT_EQ(none.getDefaultColorInfo(nullptr, screens), -1);
}

TEST(PrinterDriverMgr, MovingHandsTheDriverOver)
{
    APrinterDriverMgr first(driverPath("Plain").c_str());
    APrinterDriverMgr second(std::move(first));
    // A moved-from manager can still be asked and reports that it has no driver.
    EXPECT_EQ(first.isNewDriver(), 0);
    EXPECT_EQ(second.isNewDriver(), 1);
    APrinterDriverMgr third("");
    third = std::move(second);
    EXPECT_EQ(third.supportCMYKPage(), 1);
}

TEST(PrinterDriverMgr, OutputProfileMustPrintTheProcessColorants)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char folder[] = "/tmp/printdrvXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string cmyk = std::string(folder) + "/printer.icm";
    ASSERT_NE(AICCProfileMaker::writeCMYKProfile(AFilePath(cmyk.c_str()), "Test printer"), 0);

    ARipOpt rip;
    // The lowercase "black" must pass too: the spelling's case does not fail the check.
    rip.colorList = {optionFor("C", "Cyan", 1), optionFor("K", "black", 1)};
    EXPECT_EQ(APrinterDriverMgr::validateOutputProfile(cmyk.c_str(), &rip), 1);
    // Spot colours are left out of the check; only spot colours validate an empty list.
    ANewColorOpt spot = optionFor("V", "Varnish", 1);
    spot.colorModeEntry.isSpotColor = 1;
    rip.colorList.push_back(spot);
    EXPECT_EQ(APrinterDriverMgr::validateOutputProfile(cmyk.c_str(), &rip), 1);
    // Orange is not marked as a spot colour and the CMYK profile does not print it, so this one
    // entry fails the whole list.
    rip.colorList.push_back(optionFor("O", "Orange", 1));
    EXPECT_EQ(APrinterDriverMgr::validateOutputProfile(cmyk.c_str(), &rip), 0);
    ARipOpt spotsOnly;
    spotsOnly.colorList = {spot};
    EXPECT_EQ(APrinterDriverMgr::validateOutputProfile(cmyk.c_str(), &spotsOnly), 1);
    // The profile itself must be readable, even when the list holds nothing to compare with it.
    EXPECT_EQ(
        APrinterDriverMgr::validateOutputProfile((std::string(folder) + "/none.icm").c_str(), &spotsOnly), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
