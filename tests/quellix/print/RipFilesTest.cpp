// The RIP's parameter and label files for a table of modes, line by line; the validity check;
// label text that cannot break out of its PostScript string; the colour setup pieces.

#include "production/CvJobFile.h"
#include "quellix/engine/ARipManager.h"
#include "quellix/engine/ARipParams.h"
#include "support/TempFolder.h"
#include "win/WinLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// The entry is enabled and not a spot colour unless told otherwise. Every entry gets the same
// screen, so a parameter file prints frequency 60, angle 15 and the Round function for each
// colorant it lists. The bounded copies cut a long name and still terminate it.
ANewColorOpt colorant(const char* name, int bits, int spot = 0, int enabled = 1)
{
    ANewColorOpt opt;
    std::snprintf(opt.colorModeEntry.colorantName, sizeof opt.colorModeEntry.colorantName, "%s", name);
    opt.colorModeEntry.bitsPerColor = bits;
    opt.colorModeEntry.isSpotColor = spot;
    opt.colorModeEntry.enabled = enabled;
    std::snprintf(opt.spotFunction, sizeof opt.spotFunction, "Round");
    opt.frequency = 60.0f;
    opt.angle = 15.0f;
    return opt;
}

// The two resolutions differ so that swapped axes would show. The extent gives xSize 5 - 1 = 4 and
// ySize 8 - 2 = 6, and vectorIntent 1 is written as VectorRenderingIntent=3. No colorants are set,
// so tests that need them fill colorOpts.
ARipParams sample()
{
    ARipParams p;
    p.jobId = 1234;
    p.thread = 77;
    p.outputFile = "/tmp/out/1234.tile";
    p.inputFile = "/tmp/in/job.ps";
    p.tempFolder = "scratch\\1234";
    p.xResolution = 300;
    p.yResolution = 150;
    p.xMin = 1;
    p.yMin = 2;
    p.xMax = 5;
    p.yMax = 8;
    p.vectorIntent = 1;
    return p;
}

// Binary mode keeps \r\n and \n apart, which the stream tests compare byte for byte. A file that
// cannot be opened reads as an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Compares the complete text, so an added, lost or moved line fails here even where the table test
// below would still find its substrings.
TEST(RipFiles, OutputModeWritesEveryLineInOrder)
{
    ARipParams p = sample();
    p.ditherCode = 6;
    p.mirror = 1;
    p.rotate = 90;
    p.colorIntent = 3;
    p.cmykProfile = "cmyk.icc";
    p.outputProfile = "out.icc";
    // One process colour, one disabled spot colour and one enabled spot colour. Orange must leave
    // no block at all, and Gold must get an IsSpotColor line between its name and its screen
    // lines.
    p.colorOpts = {colorant("Cyan", 8), colorant("Orange", 8, 1, 0), colorant("Gold", 8, 1, 1)};
    p.composeSeparation = 1;
    p.cmykPageOnly = 1;
    std::string text;
    ASSERT_TRUE(vxBuildRipParamText(p, 1, "/prog/1234.lab", 64, text));
    // These four lines follow each colorant name, including the Default block that comes before
    // the listed colorants.
    const std::string screen = "ScreenAngle=15.000000\nScreenFrequency=60.000000\nSpotFunction=Round\n"
                               "ScreenTech=CpsiDefault\n";
    EXPECT_EQ(text, "mirror=1\nrotate=90\nmode=1\nxRes=300.000000\nyRes=150.000000\n"
                    "outFile=/tmp/out/1234.tile\ncutfile=c:\\tempcutjob\\cutjob\nscale=1.000000\n"
                    "xMin=1.000000\nyMin=2.000000\nxSize=4.000000\nySize=6.000000\npageNo=0\nthread=77\n"
                    "jobId=1234\ninFile=/tmp/in/job.ps\nsetupFile=setup.tst\nlogFile=c:\\cpsilog.log\n"
                    "tempDir=scratch\\1234\nDitherMothod=ANGLEDSCREEN\nCMYKProfile=cmyk.icc\n"
                    "OUTPUTProfile=out.icc\nColorRenderingIntent=2\nVectorRenderingIntent=3\n"
                    "ColorInfoStart\nColorantName=Default\n" +
                        screen + "ColorantName=Cyan\n" + screen + "ColorantName=Gold\nIsSpotColor\n" +
                        screen +
                        "ColorInfoEnd\ndoColorCorrection\nMediaWidth=36.000000\nMediaHeight=72.000000\n"
                        "composeSeparation\nbitPerColor=8\nSupportCMYKPageOnly\nBandHeight=64\n");
    // The build also writes to the parameters it is given: the depth the colorants share ends up
    // in bitsPerColor. Without colorants the sample prints bitPerColor=1, as the table test shows.
    EXPECT_EQ(p.bitsPerColor, 8);
}

// Each row is checked by substring, so it pins only the lines that depend on mode, dither code,
// intent and label, and leaves the rest to the test above.
TEST(RipFiles, ATableOfModesDitherAndIntents)
{
    struct Row {
        // The mode asked for, which can differ from the one written: mode 2 with the label on
        // writes mode=1 and a LabelFile line.
        int mode;
        int dither;
        // The written number is a mapping, not a copy: 0, 1, 2, 3 become 1, 3, 0, 2, and values
        // outside that range, here 9 and -1, become 4.
        int intent;
        int labelOn;
        const char* modeLine;
        // The first row also pins the resolution: mode 0 writes 72 by 72 although the sample asks
        // for 300 by 150.
        const char* ditherLine; // null: none
        const char* intentLine;
        bool labelLine;
    } rows[] = {
        {0, 5, 0, 0, "mode=0\nxRes=72.000000\nyRes=72.000000\n", nullptr, "ColorRenderingIntent=1\n", false},
        {1, 0, 1, 0, "mode=1\nxRes=300.000000\nyRes=150.000000\n", "DitherMothod=KF_DIFFUSION\n",
         "ColorRenderingIntent=3\n", false},
        {1, 1, 2, 1, "mode=1\n", "DitherMothod=ERROR_DIFFUSION\n", "ColorRenderingIntent=0\n", true},
        {2, 3, 3, 0, "mode=2\n", "DitherMothod=RANDOM_DIFFUSION\n", "ColorRenderingIntent=2\n", false},
        {2, 7, 9, 1, "mode=1\n", "DitherMothod=FM_DIFFUSION\n", "ColorRenderingIntent=4\n", true},
        {2, 2, -1, 0, "mode=2\n", "DitherMothod=LX_DIFFUSION\n", "ColorRenderingIntent=4\n", false},
        {0, 1, 0, 1, "mode=0\n", nullptr, "ColorRenderingIntent=1\n", false},
    };
    for (const Row& row : rows) {
        ARipParams p = sample();
        p.ditherCode = row.dither;
        p.colorIntent = row.intent;
        // The kind must be 0 when the label is to stay off, because a nonzero kind switches it on
        // even with a first argument of 0.
        p.SetLabel(row.labelOn, static_cast<int16_t>(row.labelOn ? 2 : 0));
        std::string text;
        ASSERT_TRUE(vxBuildRipParamText(p, row.mode, "L.lab", 0, text)) << row.mode;
        EXPECT_NE(text.find(row.modeLine), std::string::npos) << text;
        // Comparing two truth values catches a stray dither line as well as a missing one. Mode 0
        // writes none, whatever the code.
        EXPECT_EQ(text.find("DitherMothod=") != std::string::npos, row.ditherLine != nullptr) << text;
        if (row.ditherLine) {
            EXPECT_NE(text.find(row.ditherLine), std::string::npos) << text;
        }
        EXPECT_NE(text.find(row.intentLine), std::string::npos) << text;
        EXPECT_EQ(text.find("LabelFile=L.lab\n") != std::string::npos, row.labelLine) << text;
        // The sample has no colorants, so the depth is 1 wherever the line is written; mode 0
        // leaves it out.
        EXPECT_EQ(text.find("bitPerColor=1\n") != std::string::npos, row.mode != 0) << text;
    }
}

// What counts as valid depends on the mode, so the same parameters are often tried in two modes.
// The text variable is reused from call to call.
TEST(RipFiles, ValidityAndTheDefaultExtent)
{
    ARipParams preview;
    // An extent with equal minimum and maximum falls back to 8.5 by 11 instead of giving a size of
    // 0.
    preview.xMax = preview.xMin = 0;
    preview.yMax = preview.yMin = 0;
    std::string text;
    ASSERT_TRUE(vxBuildRipParamText(preview, 0, nullptr, 0, text));
    EXPECT_NE(text.find("xSize=8.500000\nySize=11.000000\n"), std::string::npos);
    EXPECT_NE(text.find("inFile=\nsetupFile=setup.tst\n"), std::string::npos);

    ARipParams blankSetup = sample();
    // A name of only spaces counts as none and its line is dropped, whereas an empty input file
    // above still writes its key.
    blankSetup.setupFile = "   ";
    blankSetup.logFile = "/var/log/rip.log";
    ASSERT_TRUE(vxBuildRipParamText(blankSetup, 1, nullptr, 0, text));
    EXPECT_EQ(text.find("setupFile="), std::string::npos);
    EXPECT_NE(text.find("logFile=/var/log/rip.log\n"), std::string::npos);

    ARipParams noResolution = sample();
    // Mode 0 accepts this because it writes its own 72 by 72; mode 2 needs both resolutions.
    noResolution.yResolution = 0;
    EXPECT_FALSE(vxBuildRipParamText(noResolution, 2, nullptr, 0, text));
    EXPECT_TRUE(vxBuildRipParamText(noResolution, 0, nullptr, 0, text));

    ARipParams inverted = sample();
    // The width would be 0.5 - 1 = -0.5. Mode 1 refuses that, while mode 2 lets it pass.
    inverted.xMax = 0.5; // below a nonzero x min
    EXPECT_FALSE(vxBuildRipParamText(inverted, 1, nullptr, 0, text));
    EXPECT_TRUE(vxBuildRipParamText(inverted, 2, nullptr, 0, text));

    ARipParams screens = sample();
    // The count already reads 1 before a screen is added, yet the parameters are not valid. Adding
    // two gives 2, not 3, and the repeated name is counted twice.
    screens.SetScreenMode(4);
    EXPECT_EQ(screens.ScreenCount(), 1);
    EXPECT_FALSE(vxBuildRipParamText(screens, 0, nullptr, 0, text));
    screens.AddScreen("Cyan");
    screens.AddScreen("Cyan");
    EXPECT_EQ(screens.ScreenCount(), 2);
    EXPECT_TRUE(vxBuildRipParamText(screens, 0, nullptr, 0, text));

    ARipParams mixed = sample();
    // One parameter file has a single bitPerColor line, so depths of 8 and 1 cannot go together.
    // The text is not empty after this failure, so a caller must go by the result and not by the
    // text.
    mixed.colorOpts = {colorant("Cyan", 8), colorant("Black", 1)};
    EXPECT_FALSE(vxBuildRipParamText(mixed, 1, nullptr, 0, text));
    EXPECT_EQ(text.find("ColorantName=Cyan"), std::string::npos);
    EXPECT_NE(text.find("ColorantName=Default\n"), std::string::npos);
}

TEST(RipFiles, LabelSettings)
{
    ARipParams p;
    // Switched on without a kind, the label gets kind 1.
    p.SetLabel(1, 0);
    EXPECT_EQ(p.labelOn, 1);
    EXPECT_EQ(p.labelKind, 1);
    p.SetLabel(0, 7); // a kind switches it on
    EXPECT_EQ(p.labelOn, 1);
    EXPECT_EQ(p.labelKind, 7);
    // Refusing a kind clears both fields, so the kind 7 set just before does not survive.
    p.SetLabel(1, 8); // outside -7..7 and not 9: off
    EXPECT_EQ(p.labelOn, 0);
    EXPECT_EQ(p.labelKind, 0);
    p.SetLabel(1, 10);
    EXPECT_EQ(p.labelOn, 0);
    EXPECT_EQ(p.labelKind, 0);
    p.SetLabel(1, -9);
    EXPECT_EQ(p.labelKind, -9);
    p.SetLabel(0, 0);
    EXPECT_EQ(p.labelOn, 0);
    // The lookup takes negative kinds too. Null means there is no procedure, which holds for 0 and
    // for 8, the gap between 7 and 9.
    EXPECT_STREQ(vxLabelProcedure(-9), "cropmark");
    EXPECT_STREQ(vxLabelProcedure(4), "mimaki");
    EXPECT_EQ(vxLabelProcedure(8), nullptr);
    EXPECT_EQ(vxLabelProcedure(0), nullptr);
    // A label position without procedure (kind 0) writes no label file.
    ARipParams none = sample();
    none.labelPosition = 3;
    EXPECT_FALSE(vxRipNeedsLabel(none, 1));
}

TEST(RipFiles, LabelFileLinesAndEscapedText)
{
    ARipParams p = sample();
    p.SetLabel(1, -3);
    p.labelPosition = 4;
    // Unescaped, the parenthesis after "end" would close the PostScript string and showpage would
    // run as an operator. The byte 1 and the newline must come out as three octal digits, \001 and
    // \012.
    p.labelText = "Job (1) \\ end) showpage (\x01\n";
    // The scale is written as a factor of its own; the four extent values stay 1, 5, 2 and 8.
    p.scale = 0.5;
    p.rotate = 270;
    EXPECT_EQ(vxBuildRipLabelText(p, 1),
              "<<\n/xMin 1.000000 \n/xMax 5.000000 \n/yMin 2.000000 \n/yMax 8.000000 \n"
              "/ScaleFactor 0.500000\n/side_cut true\n"
              "  /BottomText(Job \\(1\\) \\\\ end\\) showpage \\(\\001\\012)\n"
              "/Rotate 270\n/All true\n>>\n"
              "/RegMarks /ProcSet findresource begin /opos Run end \n");
    // 0xe9 is 233, or 351 in octal. Where char is signed the byte is negative, so it has to be
    // converted to unsigned before its digits are taken.
    EXPECT_EQ(vxEscapePostScriptText("\x7f\xe9"), "\\177\\351");
}

// The calls share nothing but the path, so the file itself carries the state and the pieces stand
// in the order of the calls. They return 0 on success and a negative number on failure.
TEST(RipFiles, ColourSetupPieces)
{
    vxtest::TempFolder folder;
    const std::string path = folder.file("setup.ps");
    ASSERT_EQ(PMStreamBegin(path.c_str()), 0);
    // Two lines of 18 and 21 characters, each with \r\n: 20 + 23 = 43. The bytes must be on disk
    // when the call returns, since the file is read at once.
    EXPECT_EQ(readAll(path).size(), 43u);
    ASSERT_EQ(PMStreamColorSpace(path.c_str(), 1), 0);
    float values[10];
    // Eighths are exact in binary, so six decimals print them without rounding. Ten values are
    // enough to show the line break after the eighth.
    for (int i = 0; i < 10; ++i)
        values[i] = static_cast<float>(i) / 8.0f;
    ASSERT_EQ(PMStreamColorantTransfer(path.c_str(), "Cyan", values, 10), 0);
    ASSERT_EQ(PMStreamEnd(path.c_str()), 0);
    // Line ends are mixed: the line that ends in exec closes with \n alone, the others with \r\n.
    EXPECT_EQ(readAll(path),
              "% Begin param file\r\ntrue (0) startjob pop\r\n"
              "<</UseCIEColor true>>setpagedevice\r\n"
              "/Cyan\r\n[0.000000 0.125000 0.250000 0.375000 0.500000 0.625000 0.750000 0.875000\r\n"
              "1.000000 1.125000 ]\r\n"
              "/QrmSetup /ProcSet findresource /CatColorantTransfer get exec\n"
              "% End param file\r\n");
    // The array holds ten values, so a count of 257 has to be refused before any value is read.
    EXPECT_LT(PMStreamColorantTransfer(path.c_str(), "Cyan", values, 257), 0);
    EXPECT_LT(PMStreamEnd(folder.file("none/x.ps").c_str()), 0);
}

TEST(RipFiles, EnginesPsmResourceIsTheImageProcedureBlock)
{
    vxtest::TempFolder folder;
    const std::string path = folder.file("setup.ps");
    ASSERT_EQ(PMStreamBegin(path.c_str()), 0);
    // A null module selects the engine's own resources; the block is appended unchanged after the
    // 43 bytes of the beginning.
    ASSERT_EQ(PMStreamResource(path.c_str(), nullptr, "HkImage"), 0);
    EXPECT_EQ(readAll(path), "% Begin param file\r\ntrue (0) startjob pop\r\n" + vxImageProcedureText());
    // A resource the module lacks fails and appends nothing.
    EXPECT_LT(PMStreamResource(path.c_str(), nullptr, "NoSuchResource"), 0);
    EXPECT_LT(PMStreamResource(path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(readAll(path).size(), 43u + vxImageProcedureText().size());
    EXPECT_LT(PMStreamResource(folder.file("none/x.ps").c_str(), nullptr, "HkImage"), 0);
    // A module without the resource entry has no resources.
    HMODULE module = LoadLibrary(VX_TEST_PRINTER_DIR "/TestPrinterPlain.so");
    ASSERT_NE(module, nullptr);
    EXPECT_LT(PMStreamResource(path.c_str(), module, "HkImage"), 0);
    FreeLibrary(module);
}

// The header is written once, raster data is appended behind it, and the header is then rewritten
// in place. The last argument chooses: 0 starts the file, 1 updates the header of an existing one.
TEST(RipFiles, TileFileHeaderKeepsTheJobInformation)
{
    vxtest::TempFolder folder;
    const std::string path = folder.file("t.tile");
    ACvJobInfo info;
    std::snprintf(info.model, sizeof info.model, "Model X");
    info.jobId = 42;
    info.pixelWidth = 2550;
    info.pixelHeight = 3300;
    info.resolutionH = 300;
    info.xResolution = 300.5;
    info.scaledWidth = 8.5;
    // Only the fourth entry is filled, so reading it back also proves that the positions of the
    // entries are kept.
    std::vector<ACvColorEntry> colors(4);
    std::snprintf(colors[3].name, sizeof colors[3].name, "Black");
    colors[3].spot = 1;
    ASSERT_EQ(SetJobInfoToJobFile(path.c_str(), info, colors, 0), 1);
    EXPECT_EQ(std::filesystem::file_size(path), kCvJobHeaderSize);
    // The temporary stream closes at the end of the statement, so the raster bytes are on disk
    // before the header is rewritten.
    std::ofstream(path, std::ios::app | std::ios::binary) << "RASTER";
    info.jobId = 43;
    ASSERT_EQ(SetJobInfoToJobFile(path.c_str(), info, colors, 1), 1);
    EXPECT_EQ(readAll(path).substr(kCvJobHeaderSize), "RASTER");
    ACvJobInfo back;
    std::vector<ACvColorEntry> backColors;
    ASSERT_EQ(GetJobInfoFromJobFile(path.c_str(), back, backColors), 1);
    EXPECT_EQ(back.jobId, 43);
    EXPECT_STREQ(back.model, "Model X");
    EXPECT_EQ(back.pixelHeight, 3300u);
    EXPECT_EQ(back.resolutionH, 300);
    EXPECT_DOUBLE_EQ(back.xResolution, 300.5);
    EXPECT_DOUBLE_EQ(back.scaledWidth, 8.5);
    ASSERT_EQ(backColors.size(), 4u);
    EXPECT_STREQ(backColors[3].name, "Black");
    EXPECT_EQ(backColors[3].spot, 1);
    // Short, foreign and linked files fail.
    std::ofstream(folder.file("short"), std::ios::binary) << std::string(3939, '\0');
    EXPECT_EQ(GetJobInfoFromJobFile(folder.file("short").c_str(), back, backColors), 0);
    // The size is right here, so the refusal has to come from the content.
    std::ofstream(folder.file("foreign"), std::ios::binary) << std::string(3940, 'x');
    EXPECT_EQ(GetJobInfoFromJobFile(folder.file("foreign").c_str(), back, backColors), 0);
    // The target is a valid job file; it is refused only because it is reached through a link.
    std::filesystem::create_symlink(path, folder.file("link"));
    EXPECT_EQ(GetJobInfoFromJobFile(folder.file("link").c_str(), back, backColors), 0);
    EXPECT_EQ(SetJobInfoToJobFile(path.c_str(), info, std::vector<ACvColorEntry>(17), 0), 0);
}
