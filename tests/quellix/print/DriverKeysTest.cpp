// The driver keys of a print job file, applied to the job's records.
#include "quellix/engine/APrintJobKeys.h"
#include "quellix/engine/PSHeader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Applies driver keys to fresh job records and checks which fields change and which items are
// handed on as text. A Job holds the two records and a target that points at them, and apply()
// sends one "key=value" item through that target. Changes pile up within a test, so later
// expectations depend on the items applied before them. The last test takes its keys from a
// scanned PostScript header instead.
struct Job {
    AJobCommonInfo common;
    AJobPrintInfo print;
    ADriverKeyTarget target;
    explicit Job(int optionFlags = 0)
    {
        // The target stores the addresses of this object's own members, so a copy of a Job would
        // still write into the first one's records. apply() returns a reference, which keeps a
        // chain of calls on the same object.
        target.common = &common;
        target.print = &print;
        target.optionFlags = optionFlags;
        // A setup that prints 720 x 720 and 720 x 360.
        target.resolutionSupported = [](double x, double y) { return x == 720 && (y == 720 || y == 360); };
    }
    Job& apply(const std::string& item)
    {
        vxApplyDriverKey(item, target);
        return *this;
    }
};

TEST(DriverKeys, KeysAndValuesTable)
{
    Job j;
    j.apply(" resolution = 720X360 ")
        .apply("SendingMode=rip")
        .apply("DoneMode=Archive")
        .apply("DitherType=LX_Diffusion")
        .apply("PrintSeparation=Yes")
        .apply("ColorCorrection=Off")
        .apply("Rendering=Saturation")
        .apply("VectorIntent=Spot_Color")
        .apply("ICCProfile=press.icm");
    EXPECT_EQ(j.common.resolutionH, 720.0);
    EXPECT_EQ(j.common.resolutionV, 360.0);
    EXPECT_EQ(j.common.sendingMode, 4);
    EXPECT_EQ(j.common.doneMode, 4);
    EXPECT_EQ(j.print.ripOptions.ditherType, 5);
    EXPECT_EQ(j.print.separationMask, 2044);
    EXPECT_EQ(j.print.ripOptions.colorCalibration, 0);
    EXPECT_EQ(j.print.ripOptions.renderingIntent, 3);
    EXPECT_EQ(j.print.ripOptions.vectorIntent, 4);
    EXPECT_EQ(j.print.ripOptions.outputProfile, AString("press.icm"));
    // None of the nine keys above is handed on, unlike ColorMode, Speed and DriverOption in the
    // next tests.
    EXPECT_EQ(j.target.driverItems, "");

    // Unsupported resolutions, unknown values and profile names with folders change nothing.
    j.apply("Resolution=1440x720")
        .apply("Resolution=720,5")
        .apply("SendingMode=Later")
        .apply("DitherType=None");
    j.apply("ICCProfile=..\\..\\secret").apply("ICCProfile=/etc/passwd").apply("NoEqualsSign");
    EXPECT_EQ(j.common.resolutionH, 720.0);
    EXPECT_EQ(j.common.resolutionV, 360.0);
    EXPECT_EQ(j.common.sendingMode, 4);
    EXPECT_EQ(j.print.ripOptions.ditherType, 5);
    EXPECT_EQ(j.print.ripOptions.outputProfile, AString("press.icm"));
    // A single number gives both resolutions.
    j.apply("Resolution=720");
    EXPECT_EQ(j.common.resolutionV, 720.0);
    j.apply("DensityCurve=Off");
    EXPECT_TRUE(j.print.ripOptions.densityCurve.IsEmpty());
}

TEST(DriverKeys, ColourModeFollowsTheSetupAndIsHandedOn)
{
    Job plain(0);
    plain.apply("ColorMode=ColorMode_LCM").apply("Speed = Fast");
    EXPECT_EQ(plain.print.ripOptions.colorMode, 1) << "no light inks on this setup";
    // Items are joined by a comma in the order applied, with their text unchanged, inner spaces
    // included. ColorMode is both acted on and handed on.
    EXPECT_EQ(plain.target.driverItems, "ColorMode=ColorMode_LCM,Speed = Fast");
    // 2 | 4 sets both option flags, so LCM gives 2 and OG gives 4 here, while the setup with flags
    // 0 fell back to 1.
    Job light(2 | 4);
    light.apply("ColorMode=colormode_lcm");
    EXPECT_EQ(light.print.ripOptions.colorMode, 2);
    light.apply("ColorMode=ColorMode_OG");
    EXPECT_EQ(light.print.ripOptions.colorMode, 4);
    // An unknown colour mode goes back to 1 instead of keeping the earlier 4, whereas an unknown
    // DitherType leaves the old value in place.
    light.apply("ColorMode=Anything");
    EXPECT_EQ(light.print.ripOptions.colorMode, 1);
}

TEST(DriverKeys, DriverOptionIsHexadecimalOrNothing)
{
    Job j;
    // The 0xEE filling makes written bytes stand out. The 512 digits below give 256 bytes of 0xAA,
    // so index 255 is the last one written.
    std::memset(j.print.driverOptions, 0xEE, sizeof j.print.driverOptions);
    j.apply("DriverOption=" + std::string(512, 'a'));
    EXPECT_EQ(j.print.driverOptions[0], 0xAA);
    EXPECT_EQ(j.print.driverOptions[255], 0xAA);
    // A short value fills only its own bytes; an odd last digit is not read.
    j.apply("DriverOption=0102F");
    EXPECT_EQ(j.print.driverOptions[0], 0x01);
    EXPECT_EQ(j.print.driverOptions[1], 0x02);
    EXPECT_EQ(j.print.driverOptions[2], 0xAA);
    // A non-hexadecimal digit refuses the whole value.
    j.apply("DriverOption=0011zz");
    // Byte 0 would have become 0x00 if the good digits "00" had been stored before "zz" was met.
    EXPECT_EQ(j.print.driverOptions[0], 0x01);
    j.apply("DriverOption=");
    EXPECT_EQ(j.print.driverOptions[0], 0x01);
    EXPECT_EQ(j.target.driverItems.substr(0, 13), "DriverOption=");
}

TEST(DriverKeys, FromAScannedJobFile)
{
    const std::string file =
        "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%CRVL_DriverParam: DoneMode=Hold\n"
        "%%CRVL_DriverParam: DoneMode=Delete\n%%CRVL_DriverParam: Resolution=720x720\n"
        "%%EndSetup\n" +
        std::string(80, ' ') + "\nshowpage\n";
    // The stream reads the string's own buffer, so the string must outlive it. Mode "rb" never
    // writes, which makes the const_cast harmless.
    FILE* f = fmemopen(const_cast<char*>(file.data()), file.size(), "rb");
    auto* header = static_cast<PSHeaderInfo*>(std::calloc(1, sizeof(PSHeaderInfo)));
    PSHeaderScanStream(header, f);
    std::fclose(f);
    Job j;
    // The list reads Resolution, Delete, Hold, so Hold overwrites Delete and doneMode ends as 2.
    // This must run before PSHeaderFree, because the items live in the header.
    vxApplyDriverKeys(header, j.target);
    PSHeaderFree(header);
    // The list holds the last line first, so the first line's value is applied last.
    EXPECT_EQ(j.common.doneMode, 2);
    EXPECT_EQ(j.common.resolutionH, 720.0);
}

} // namespace
