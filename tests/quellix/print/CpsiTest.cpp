// The real RIP program against the engine's RIP slots: Ghostscript runs the colour setup and
// label files the engine writes; "cpsi" reports start, bands, pages and done on this thread and
// writes the tile file, the preview file and the cut file; a killed RIP ends and its files go.

#include "production/CutFile.h"
#include "production/CvJobFile.h"
#include "production/CvTileRecords.h"
#include "quellix/engine/APreviewFile.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/ARipManager.h"
#include "rip/ARipJob.h"
#include "rip/ARipPrologue.h"
#include "rip/ARipRun.h"
#include "support/TempFolder.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two 2 x 2 inch pages: a cyan square on the first, a black one on the second; with `cut` a
// circle painted in the cut separation.
std::string twoPages(bool cut)
{
    std::string ps = "%!PS\n1 0 0 0 setcmykcolor 36 36 72 72 rectfill\n";
    if (cut)
        ps += "[/Separation /CutContour /DeviceCMYK {pop 0 1 0 0}] setcolorspace 1 setcolor\n"
              "newpath 72 72 50 0 360 arc closepath stroke\n";
    ps += "showpage\n0 0 0 1 setcmykcolor 0 0 72 72 rectfill showpage\n";
    return ps;
}

class Cpsi : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vxSetProgramFolder(m_folder.str());
        vxSetRipWorkFolder(m_folder.str());
        vxSetRipProgram(VX_CPSI_PROGRAM);
        m_channel = vxOpenRipChannel();
        ASSERT_NE(m_channel, 0u);
        vxQuellixState().runningRips.store(0);
    }
    void TearDown() override
    {
        PMKillAllRips();
        vxCloseRipChannel();
        vxSetRipProgram("");
        vxSetRipWorkFolder("");
        vxSetProgramFolder("");
    }

    ARipParams params(int32_t job, const std::string& ps, const std::string& name = "job.ps")
    {
        std::ofstream(m_folder.file(name)) << ps;
        ARipParams p;
        p.jobId = job;
        p.thread = m_channel;
        p.inputFile = m_folder.file(name).c_str();
        p.outputFile = m_folder.file("out/" + std::to_string(job) + ".tile").c_str();
        p.cutFile = "";
        p.xMin = 0, p.yMin = 0, p.xMax = 2, p.yMax = 2;
        p.xResolution = p.yResolution = 50;
        ANewColorOpt opt;
        opt.colorModeEntry.bitsPerColor = 8;
        for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
            std::snprintf(opt.colorModeEntry.colorantName, sizeof opt.colorModeEntry.colorantName, "%s",
                          name);
            p.colorOpts.push_back(opt);
        }
        return p;
    }

    // Dispatches until the job's slot is gone (at most 60 s); counts what came.
    bool runToEnd(int32_t job)
    {
        const ARipMessages& m = vxRipMessages();
        for (int i = 0; i < 1200; ++i) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == m.start)
                    ++starts;
                else if (msg.message == m.oneBandDone)
                    ++bands, lastBand = msg.lParam;
                else if (msg.message == m.onePageDone)
                    ++pages;
                else if (msg.message == m.done)
                    ++dones, doneValue = msg.lParam;
                else if (msg.message == m.error)
                    ++errors;
                PMDllMsgDispatch(&msg);
            }
            if (!vxRipSlotOf(job, nullptr))
                return true;
            WaitForThreadMessage(50);
        }
        return false;
    }

    vxtest::TempFolder m_folder{"vxcpsi"};
    DWORD m_channel = 0;
    int starts = 0, bands = 0, pages = 0, dones = 0, errors = 0;
    LPARAM lastBand = 0, doneValue = -1;
};

} // namespace

TEST(CpsiFiles, GhostscriptRunsTheColourSetupAndLabelFiles)
{
    vxtest::TempFolder folder;
    std::ofstream(folder.file("prologue.ps")) << vxRipPrologue();
    const std::string setup = folder.file("setup.ps");
    ASSERT_EQ(PMStreamBegin(setup.c_str()), 0);
    ASSERT_EQ(PMStreamColorSpace(setup.c_str(), 0), 0);
    float curve[256];
    for (int i = 0; i < 256; ++i)
        curve[i] = static_cast<float>(i) / 255.0f * 0.5f;
    ASSERT_EQ(PMStreamColorantTransfer(setup.c_str(), "Cyan", curve, 256), 0);
    ASSERT_EQ(PMStreamImageProcedures(setup.c_str()), 0);
    ASSERT_EQ(PMStreamEnd(setup.c_str()), 0);
    for (int kind : {1, 2, 3, 4, 5, 6, 7, 9, -1}) {
        ARipParams p;
        p.SetLabel(1, static_cast<int16_t>(kind));
        p.labelPosition = 1 + (kind & 3);
        p.labelText = "Job (A) \\ 300 x 300)\x01 quit (";
        std::ofstream(folder.file("label.ps")) << vxBuildRipLabelText(p, kind & 1);
        std::ofstream(folder.file("page.ps"))
            << "%!PS\n0.5 setgray 0 0 100 100 rectfill 10 10 moveto 20 20 lineto "
               "stroke\n100 100 8 [1 0 0 1 0 0] {<00ff>} image showpage\n";
        const std::string out = folder.file("gs.txt");
        const std::string command =
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bitcmyk -r20 -sOutputFile=" + folder.file("p.raw") +
            " " + folder.file("prologue.ps") + " " + setup + " " + folder.file("label.ps") + " " +
            folder.file("page.ps") + " > " + out + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << kind << ": " << readAll(out);
        EXPECT_EQ(readAll(out).find("Error"), std::string::npos) << readAll(out);
    }
}

TEST(CpsiFiles, ColourImagesDrawInTheNamedColourSpacesOfTheSetup)
{
    // Ink coverage per page: a red colour image, from one source and from three.
    vxtest::TempFolder folder;
    const std::string setup = folder.file("setup.ps");
    ASSERT_EQ(PMStreamBegin(setup.c_str()), 0);
    ASSERT_EQ(PMStreamImageProcedures(setup.c_str()), 0);
    ASSERT_EQ(PMStreamEnd(setup.c_str()), 0);
    std::ofstream(folder.file("page.ps"))
        << "%!PS\n0 0 612 792 scale 1 1 8 [1 0 0 1 0 0] {<ff0000>} false 3 colorimage showpage\n"
           "0 0 612 792 scale 1 1 8 [1 0 0 1 0 0] {<ff>} {<00>} {<00>} true 3 colorimage showpage\n";
    // A named RGB space that paints its first component as cyan shows that it is used.
    std::ofstream(folder.file("spaces.ps"))
        << "/ImageRGB [/DeviceN [/Cyan /Magenta /Yellow] /DeviceCMYK {0}] /ColorSpace defineresource pop\n";
    const auto coverage = [&](bool spaces) {
        const std::string out = folder.file("cov.txt");
        const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=inkcov -r20 -o " + out + " " +
                                    (spaces ? folder.file("spaces.ps") + " " : std::string()) + setup + " " +
                                    folder.file("page.ps") + " > " + folder.file("gs.txt") + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << readAll(folder.file("gs.txt"));
        std::istringstream in(readAll(out));
        std::vector<std::array<double, 4>> pages;
        std::array<double, 4> ink{};
        std::string rest;
        while (in >> ink[0] >> ink[1] >> ink[2] >> ink[3] && std::getline(in, rest))
            pages.push_back(ink);
        return pages;
    };
    const auto device = coverage(false);
    ASSERT_EQ(device.size(), 2u);
    const auto named = coverage(true);
    ASSERT_EQ(named.size(), 2u);
    for (int page = 0; page < 2; ++page) {
        // Red in the device space is magenta and yellow; in the named space cyan alone.
        EXPECT_GT(device[page][1], 0.5) << page;
        EXPECT_GT(device[page][2], 0.5) << page;
        EXPECT_LT(device[page][0], 0.01) << page;
        EXPECT_GT(named[page][0], 0.5) << page;
        EXPECT_LT(named[page][1], 0.01) << page;
        EXPECT_LT(named[page][2], 0.01) << page;
    }
}

TEST(CpsiFiles, TheParameterFileReaderTakesWhatTheEngineWrites)
{
    ARipParams p;
    p.jobId = 9;
    p.thread = 5;
    p.inputFile = "in.ps";
    p.outputFile = "out.tile";
    p.ditherCode = 6;
    ANewColorOpt opt;
    opt.colorModeEntry.bitsPerColor = 1;
    std::snprintf(opt.colorModeEntry.colorantName, sizeof opt.colorModeEntry.colorantName, "Black");
    p.colorOpts = {opt};
    std::string text;
    ASSERT_TRUE(vxBuildRipParamText(p, 1, nullptr, 32, text));
    ARipJob job;
    std::string error;
    ASSERT_TRUE(vxReadRipJob(text.data(), text.size(), job, error)) << error;
    EXPECT_EQ(job.jobId, 9);
    EXPECT_EQ(job.thread, 5u);
    EXPECT_EQ(job.mode, 1);
    EXPECT_EQ(job.dither, "ANGLEDSCREEN");
    EXPECT_EQ(job.bitsPerColor, 1);
    EXPECT_EQ(job.bandHeight, 32);
    ASSERT_EQ(job.colorants.size(), 1u);
    EXPECT_TRUE(job.IsGray());
    EXPECT_TRUE(job.defaultScreen.set);
    EXPECT_DOUBLE_EQ(job.colorants[0].screen.frequency, 55.0);
    // Paths reach the RIP byte for byte, also those holding a line break (which would end their
    // line) and bytes that are not UTF-8.
    for (const std::string& name : {std::string("Z:\\jobs\\two\nlines.ps"), std::string("Z:\\jobs\\cr\r.ps"),
                                    std::string("Z:\\jobs\\\xff\xfe name.ps"), std::string("Z:\\jobs\\\n")}) {
        ARipParams named = p;
        named.inputFile = name.c_str();
        named.outputFile = (name + ".tile").c_str();
        std::string namedText;
        ASSERT_TRUE(vxBuildRipParamText(named, 1, nullptr, 32, namedText));
        ARipJob read;
        ASSERT_TRUE(vxReadRipJob(namedText.data(), namedText.size(), read, error)) << error;
        EXPECT_EQ(read.inFile, name);
        EXPECT_EQ(read.outFile, name + ".tile");
        EXPECT_EQ(read.jobId, 9) << "no line after the path is lost";
    }
    // Malformed: a missing key, a bad number, an unterminated colour block, a NUL, hexadecimal
    // values that are not (an odd length, a NUL byte, no digit).
    for (const std::string& bad :
         {std::string("mode=1\njobId=1\nthread=2\ninFile=a\n"), text + "xRes=abc\n", text + "inFileHex=414\n",
          text + "inFileHex=4100\n", text + "inFileHex=4G\n", text + "outFileHex=-1\n",
          std::string("mode=1\njobId=1\nthread=2\ninFile=a\noutFile=b\nColorInfoStart\nColorantName=C\n"),
          std::string("mode=1\njobId=1\nthread=2\ninFile=a\noutFile=b\0\n", 44), text + "xRes=1e300\n",
          text + "xSize=9000\nxRes=9000\n"})
        EXPECT_FALSE(vxReadRipJob(bad.data(), bad.size(), job, error)) << bad;
}

TEST_F(Cpsi, RasterisesTwoPagesIntoTheTileFileWithProgressOnThisThread)
{
    ARipParams p = params(801, twoPages(false));
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    ASSERT_TRUE(runToEnd(801));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(pages, 2);
    EXPECT_GE(bands, 2);
    EXPECT_EQ(lastBand, 100);
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(doneValue, 0);
    const std::string tile = readAll(m_folder.file("out/801.tile"));
    ACvJobInfo info;
    std::vector<ACvColorEntry> colors;
    ASSERT_TRUE(
        vxDecodeJobHeader(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), info, colors));
    EXPECT_EQ(info.jobId, 801);
    EXPECT_EQ(info.pixelWidth, 100u);
    EXPECT_EQ(info.pixelHeight, 100u);
    EXPECT_EQ(info.planes, 4u);
    EXPECT_EQ(info.bytesPerLine, 400u);
    EXPECT_EQ(info.rasterFlags, 2);
    EXPECT_EQ(colors.size(), 4u);
    // The colour table record of the header's colorants, then the raster.
    std::vector<ACutColorEntry> table;
    uint64_t raster = 0;
    ASSERT_TRUE(
        vxParseTileRecords(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), table, &raster));
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(raster, kCvJobHeaderSize + 2 + 4 * kCvCutColorEntrySize);
    ASSERT_EQ(tile.size(), raster + 2 * 100 * 400);
    const auto pixel = [&](int page, int x, int y, int c) {
        // Rows top first; y counted from the top.
        return static_cast<unsigned char>(tile[raster + page * 40000 + y * 400 + x * 4 + c]);
    };
    EXPECT_EQ(pixel(0, 50, 50, 0), 255); // cyan square in the middle of page 1
    EXPECT_EQ(pixel(0, 50, 50, 3), 0);
    EXPECT_EQ(pixel(0, 5, 5, 0), 0);
    EXPECT_EQ(pixel(1, 20, 80, 3), 255); // black square at the bottom left of page 2
    EXPECT_EQ(pixel(1, 80, 20, 3), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("scratch")));
    EXPECT_EQ(vxRipSlotsUsed(), 0);
}

// A job file whose name holds a line break and bytes that are not UTF-8 (FF FE) is ripped as any
// other: the parameter file carries the name whole and Ghostscript reads the file it names.
// The niceness field of a process's stat line (after the parenthesised name).
int nicenessOf(const std::string& stat)
{
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i)
        if (i == 19)
            return std::stoi(field);
    return -100;
}

TEST_F(Cpsi, TheRipAndItsGhostscriptRunBelowTheEnginesPriority)
{
    // A stand-in for the gs program that records its own stat line, then becomes gs.
    const std::string seen = m_folder.file("gs-stat.txt");
    const std::string script = m_folder.file("gs-recording");
    std::ofstream(script) << "#!/bin/sh\ncat /proc/$$/stat > '" << seen << "'\nexec gs \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("VX_GS_PROGRAM", script.c_str(), 1);
    ARipParams p = params(807, twoPages(false));
    const bool started = PMStartRip(&p, 1, 0) == 1;
    const bool ended = started && runToEnd(807);
    ::unsetenv("VX_GS_PROGRAM");
    ASSERT_TRUE(ended);
    EXPECT_EQ(dones, 1) << readAll(m_folder.file("cpsilog.log"));
    const int own = nicenessOf(readAll("/proc/self/stat"));
    EXPECT_EQ(nicenessOf(readAll(seen)), std::min(own + 10, 19));
}

TEST_F(Cpsi, AJobFileOfAnyNameIsRipped)
{
    ARipParams p = params(806, twoPages(false), "a\xff\xfe job\nnamed.ps");
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    ASSERT_TRUE(runToEnd(806));
    EXPECT_EQ(errors, 0) << readAll(m_folder.file("cpsilog.log"));
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(pages, 2);
    const std::string tile = readAll(m_folder.file("out/806.tile"));
    ACvJobInfo info;
    std::vector<ACvColorEntry> colors;
    ASSERT_TRUE(
        vxDecodeJobHeader(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), info, colors));
    EXPECT_EQ(info.rasterFlags, 2);
    EXPECT_EQ(info.pixelWidth, 100u);
}

TEST_F(Cpsi, ATileRunRasterisesItsOwnPageOnly)
{
    ARipParams p = params(805, twoPages(false));
    p.pageNumber = 1;
    p.pageOnly = 1;
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    ASSERT_TRUE(runToEnd(805));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(dones, 1);
    const std::string tile = readAll(m_folder.file("out/805.tile"));
    ACvJobInfo info;
    std::vector<ACvColorEntry> colors;
    ASSERT_TRUE(
        vxDecodeJobHeader(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), info, colors));
    EXPECT_EQ(info.rasterFlags, 1);
    std::vector<ACutColorEntry> table;
    uint64_t raster = 0;
    ASSERT_TRUE(
        vxParseTileRecords(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), table, &raster));
    ASSERT_EQ(tile.size(), raster + 100 * 400);
    // The second page: black at the bottom left, no cyan in the middle.
    EXPECT_EQ(static_cast<unsigned char>(tile[raster + 80 * 400 + 20 * 4 + 3]), 255);
    EXPECT_EQ(static_cast<unsigned char>(tile[raster + 50 * 400 + 50 * 4 + 0]), 0);
}

TEST_F(Cpsi, OneBitDiffusionAndMirror)
{
    ARipParams p = params(802, twoPages(false));
    for (ANewColorOpt& o : p.colorOpts)
        o.colorModeEntry.bitsPerColor = 1;
    p.ditherCode = 1;
    p.mirror = 1;
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    ASSERT_TRUE(runToEnd(802));
    EXPECT_EQ(dones, 1);
    const std::string tile = readAll(m_folder.file("out/802.tile"));
    std::vector<ACutColorEntry> table;
    uint64_t raster = 0;
    ASSERT_TRUE(
        vxParseTileRecords(reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), table, &raster));
    ASSERT_EQ(tile.size(), raster + 2 * 100 * 50);
    // Page 2's black square is at the bottom right once mirrored: K is the lowest bit of a pixel's nibble.
    const auto k = [&](int x, int y) {
        const unsigned char byte = static_cast<unsigned char>(tile[raster + 5000 + y * 50 + x / 2]);
        return (byte >> (x % 2 == 0 ? 4 : 0)) & 1;
    };
    EXPECT_EQ(k(80, 80), 1);
    EXPECT_EQ(k(20, 80), 0);
}

TEST_F(Cpsi, PreviewModeWritesBitmapsADirectoryAndTheCount)
{
    ARipParams p = params(803, twoPages(false));
    ASSERT_EQ(PMStartRip(&p, 0, 0), 1);
    ASSERT_TRUE(runToEnd(803));
    EXPECT_EQ(dones, 1);
    const std::string preview = readAll(m_folder.file("out/803.tile"));
    ASSERT_GT(preview.size(), 4u + 2 * 48);
    int32_t count = 0;
    std::memcpy(&count, preview.data() + preview.size() - 4, 4);
    ASSERT_EQ(count, 2);
    for (int page = 0; page < 2; ++page) {
        const char* entry = preview.data() + preview.size() - 4 - 2 * 48 + page * 48;
        int32_t offset = 0, size = 0;
        double right = 0;
        std::memcpy(&offset, entry, 4);
        std::memcpy(&size, entry + 4, 4);
        std::memcpy(&right, entry + 24, 8);
        EXPECT_GE(size, 54);
        EXPECT_EQ(preview.substr(static_cast<size_t>(offset), 2), "BM");
        EXPECT_DOUBLE_EQ(right, 2.0);
    }
    std::vector<APreviewEntry> entries;
    std::string error;
    EXPECT_TRUE(vxReadPreviewFile(m_folder.file("out/803.tile"), entries, error)) << error;
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(Cpsi, PathsInTheCutSeparationBecomeTheCutFile)
{
    ARipParams p = params(804, twoPages(true));
    p.cutFile = m_folder.file("cut/contour").c_str();
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    ASSERT_TRUE(runToEnd(804));
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(doneValue, 1);
    ACutFileReader reader;
    ASSERT_TRUE(reader.Open(m_folder.file("cut/contour"))) << reader.Error();
    double minX = 1e9, maxX = -1e9;
    int points = 0;
    ACutRecord record;
    while (reader.Next(record) == 1) {
        if (record.kind == kCutLineStart || record.kind == kCutLineRun)
            for (int i = 0; i < record.count; ++i) {
                minX = std::min(minX, record.Value(2 * i));
                maxX = std::max(maxX, record.Value(2 * i));
                ++points;
            }
    }
    EXPECT_GT(points, 8);
    EXPECT_NEAR(minX, (72 - 50) / 72.0, 0.05); // the circle: centre 1 inch, radius 50 points
    EXPECT_NEAR(maxX, (72 + 50) / 72.0, 0.05);
    // The cut path is not painted: the raster shows no ink on its outline (top of the circle).
    const std::string tile = readAll(m_folder.file("out/804.tile"));
    ASSERT_GT(tile.size(), kCvJobHeaderSize + 400 * 100);
    EXPECT_EQ(static_cast<unsigned char>(tile[kCvJobHeaderSize + 15 * 400 + 50 * 4 + 1]), 0);
}

TEST_F(Cpsi, AKilledRipEndsAndItsFilesAreGone)
{
    ARipParams p = params(805, "%!PS\n{ 1 1 add pop } loop\n");
    ASSERT_EQ(PMStartRip(&p, 1, 0), 1);
    for (int i = 0; i < 200; ++i) {
        ARipSlotInfo info;
        if (vxRipSlotOf(805, &info) && info.ripThread)
            break;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            PMDllMsgDispatch(&msg);
        WaitForThreadMessage(50);
    }
    ARipSlotInfo info;
    ASSERT_TRUE(vxRipSlotOf(805, &info));
    ASSERT_NE(info.ripThread, 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PMKillRip(805), 1);
    // It ended on the kill message, within the wait, not by being ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRipEndWaitMs));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("805.cmd")));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("scratch")));
}
