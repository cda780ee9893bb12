// Scanning whole PostScript and EPS files: the section, the header comments, the setup section, the
// pages and the trailer, and the inputs that used to loop or misread.
#include "DSCTestUtil.h"
#include "tavion/figures/DSCInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace dsctest;

// Writes the low byte first whatever the byte order of the host: 0x100 becomes 00 01 00 00.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A DOS EPS binary header with the given PostScript, WMF and TIFF places, padded to 32 bytes.
std::string dosHeader(uint32_t psOffset, uint32_t psLength, uint32_t wmfOffset, uint32_t wmfLength,
                      uint32_t tiffOffset, uint32_t tiffLength)
{
    // Seven 32-bit fields make 28 bytes and the closing four bring the header to 32, which is why
    // the tests place the PostScript at offset 32. The last piece needs its explicit length, since
    // its zero bytes would otherwise end the string early.
    return le32(0xC6D3D0C5) + le32(psOffset) + le32(psLength) + le32(wmfOffset) + le32(wmfLength) +
           le32(tiffOffset) + le32(tiffLength) + std::string("\xff\xff\0\0", 4);
}

// The EPSF mark on the version line is what sets isEPSF, so that flag and the box show whether a
// test's section was really read.
const std::string kEpsBody = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 5 6 70 80\n%%EndComments\n%%EOF\n";

TEST(DSCScan, BinaryHeaderGivesSectionAndPreview)
{
    // A WMF place is taken before a TIFF place when both are given. In the last case the TIFF
    // offset is 0, so there is no preview, yet its length of 0x100 is still recorded. Whether a
    // preview exists must be told from previewKind, not from previewLength.
    struct Case {
        const char* name;
        uint32_t wmfOffset, wmfLength, tiffOffset, tiffLength;
        uint32_t kind, previewOffset, previewLength;
    } cases[] = {
        {"TIFF preview", 0, 0, 0x2000, 0x100, DSC_PREVIEW_TIFF, 0x2000, 0x100},
        {"WMF preview wins over TIFF", 0x1000, 0x80, 0x2000, 0x100, DSC_PREVIEW_WMF, 0x1000, 0x80},
        {"no preview keeps the TIFF length", 0, 0, 0, 0x100, DSC_PREVIEW_NONE, 0, 0x100},
    };
    for (const Case& c : cases) {
        std::string body = kEpsBody;
        std::string file = dosHeader(32, static_cast<uint32_t>(body.size()), c.wmfOffset, c.wmfLength,
                                     c.tiffOffset, c.tiffLength) +
                           body;
        // The file is made long enough to hold the furthest preview, which ends at 0x2100, so none
        // of the places is clamped here.
        file.resize(0x3000, '\0');
        auto info = scanBytes(file);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->psOffset, 32u) << c.name;
        EXPECT_EQ(info->psLength, body.size()) << c.name;
        EXPECT_EQ(info->previewKind, c.kind) << c.name;
        EXPECT_EQ(info->previewOffset, c.previewOffset) << c.name;
        EXPECT_EQ(info->previewLength, c.previewLength) << c.name;
        EXPECT_EQ(info->isEPSF, 1u) << c.name;
        // The third number of the box, its right edge, can only come from comments read at the
        // section's offset.
        EXPECT_EQ(info->boundingBox[2], 70.0) << c.name;
    }
}

// Offsets and lengths in a binary header are not trusted: everything is kept inside the file, and
// sums that would wrap 32 bits do not.
TEST(DSCScan, BinaryHeaderPlacesAreClampedToTheFile)
{
    const std::string body = kEpsBody;
    const uint32_t size = 0x400;
    // The sums are chosen to wrap. 0xFFFFFFF0 + 0x40 is 0x30 in 32 bits and would seem to lie
    // inside the 0x400 bytes, while the expected result is an empty section at the end of the
    // file. A length of 0xFFFFFFF0 from offset 32 is cut to 992 bytes. A preview at 0x300 with
    // length 0x200 would end at 0x500, so it keeps 0x100.
    struct Case {
        const char* name;
        uint32_t psOffset, psLength, wmfOffset, wmfLength, tiffOffset, tiffLength;
        uint32_t expPsOffset, expPsLength, expPreviewOffset, expPreviewLength;
        bool readsBody;
    } cases[] = {
        {"section past the end", 0xFFFFFFF0, 0x40, 0, 0, 0, 0, size, 0, 0, 0, false},
        {"section length wraps", 32, 0xFFFFFFF0, 0, 0, 0, 0, 32, size - 32, 0, 0, true},
        {"preview past the end", 32, 100, 0, 0, 0xFFFFFF00, 0x200, 32, 100, size, 0, true},
        {"preview length wraps", 32, 100, 0x200, 0xFFFFFFF0, 0, 0, 32, 100, 0x200, size - 0x200, true},
        {"preview runs over the end", 32, 100, 0, 0, 0x300, 0x200, 32, 100, 0x300, size - 0x300, true},
    };
    for (const Case& c : cases) {
        std::string file =
            dosHeader(c.psOffset, c.psLength, c.wmfOffset, c.wmfLength, c.tiffOffset, c.tiffLength) + body;
        // Padding with line ends adds only empty lines behind the body, and no comments.
        file.resize(size, '\n');
        auto info = scanBytes(file);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->psOffset, c.expPsOffset) << c.name;
        EXPECT_EQ(info->psLength, c.expPsLength) << c.name;
        EXPECT_EQ(info->previewOffset, c.expPreviewOffset) << c.name;
        EXPECT_EQ(info->previewLength, c.expPreviewLength) << c.name;
        // Added in 64 bits, so the check cannot wrap itself.
        EXPECT_LE(uint64_t(info->psOffset) + info->psLength, size) << c.name;
        // With its section past the end there is no version line to read. The record is still
        // returned, but without the EPS flag.
        EXPECT_EQ(info->isEPSF, c.readsBody ? 1u : 0u) << c.name;
    }
}

TEST(DSCScan, ControlDInFrontStartsTheSectionAtOne)
{
    // The escape ends after 04 because a percent sign is no hex digit. The control byte is left
    // out of the section, so the length is one less than the file's, and the version line still
    // counts as the first line.
    std::string file = padded("\x04%!PS-Adobe-3.0\n%%Title: (D)\n%%EndComments\n");
    auto info = scanBytes(file);
    EXPECT_EQ(info->psOffset, 1u);
    EXPECT_EQ(info->psLength, file.size() - 1);
    EXPECT_EQ(text(info->title), "D");
}

TEST(DSCScan, NotPostScriptOrTooShortGivesTheBareRecord)
{
    // The third text is left unpadded, since being short is its point; the first two are padded so
    // that only their first comment line can be the reason.
    const std::string cases[] = {
        padded("%!PS\n%%Title: x\n"),           // first line too short
        padded("%%Title: x\n%!PS-Adobe-3.0\n"), // first comment is not the version line
        "%!PS-Adobe-3.0\n%%Title: short\n",     // fewer than 128 bytes
        "",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Such input still gives a record and not null, with no title and no EPS flag, though the
        // first three texts do hold a title comment.
        auto info = scanBytes(cases[i]);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->title, nullptr) << i;
        EXPECT_EQ(info->isEPSF, 0u) << i;
    }
    // Text before the version line is no comment: the version line is still the first comment line.
    auto info = scanBytes(padded("GIF89a\n%!PS-Adobe-3.0 EPSF-3.0\n%%Title: x\n"));
    EXPECT_EQ(info->isEPSF, 1u);
}

TEST(DSCScan, BoundingBoxForms)
{
    // An integer box never replaces a high-resolution one, whichever comes first, and a
    // high-resolution box also drops a pending (atend), so the trailer's 0 0 9 9 is not taken. A
    // high-resolution (atend) defers nothing. Three numbers are no box, which leaves the zeros.
    struct Case {
        const char* name;
        std::string header;
        std::string trailer;
        // For the imageable area 18 36 576 720 the box is 0 0 594 756: the width 576 plus the left
        // margin 18, and the height 720 plus the lower margin 36, measured from the origin.
        double expected[4];
    } cases[] = {
        {"plain", "%%BoundingBox: 1 2 3 4\n", "", {1, 2, 3, 4}},
        {"atend", "%%BoundingBox: (atend)\n", "%%BoundingBox: 0 0 612 792\n", {0, 0, 612, 792}},
        {"high resolution wins",
         "%%HiResBoundingBox: 0.5 0.5 100.25 50.75\n%%BoundingBox: 0 0 101 51\n",
         "",
         {0.5, 0.5, 100.25, 50.75}},
        {"high resolution after the integer box",
         "%%BoundingBox: 0 0 101 51\n%%HiResBoundingBox: 0.5 0.5 100.25 50.75\n",
         "",
         {0.5, 0.5, 100.25, 50.75}},
        {"high resolution cancels atend",
         "%%BoundingBox: (atend)\n%%HiResBoundingBox: 1 1 2 2\n",
         "%%BoundingBox: 0 0 9 9\n",
         {1, 1, 2, 2}},
        {"high resolution atend does nothing",
         "%%HiResBoundingBox: (atend)\n%%BoundingBox: 3 3 4 4\n",
         "%%HiResBoundingBox: 0 0 9 9\n",
         {3, 3, 4, 4}},
        {"incomplete box is not taken", "%%BoundingBox: 1 2 3\n", "", {0, 0, 0, 0}},
        {"imageable area", "%ADO_ImageableArea: 18 36 576 720\n", "", {0, 0, 594, 756}},
        {"imageable area after high resolution",
         "%%HiResBoundingBox: 1 1 2 2\n%ADO_ImageableArea: 18 36 576 720\n",
         "",
         {1, 1, 2, 2}},
        {"trailer box read across a second trailer",
         "%%BoundingBox: (atend)\n%%Pages: (atend)\n",
         "%%BoundingBox: 0 0 10 10\n%%Trailer\n%%BoundingBox: 0 0 20 30\n%%Pages: 1\n",
         {0, 0, 20, 30}},
    };
    for (const Case& c : cases) {
        // The trailer text goes behind a %%Trailer line. In the last case it contains a second
        // one, and the later box, 0 0 20 30, wins over the earlier.
        std::string file = "%!PS-Adobe-3.0\n" + c.header +
                           "%%EndComments\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n" + "%%Trailer\n" +
                           c.trailer + "%%EOF\n";
        auto info = scanBytes(padded(file));
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(info->boundingBox[i], c.expected[i]) << c.name << " #" << i;
    }
}

TEST(DSCScan, PagesCommentForms)
{
    // Counts are held at the limits of a signed 32-bit value and do not wrap: 4294967297 is 2^32 +
    // 1 and would otherwise come out as a believable 1. A deferred count that the trailer does not
    // supply stays 0.
    struct Case {
        const char* name;
        std::string header;
        std::string trailer;
        int32_t expected;
    } cases[] = {
        {"plain", "%%Pages: 3\n", "", 3},
        {"atend", "%%Pages: (atend)\n", "%%Pages: 7\n", 7},
        {"atend without trailer value", "%%Pages: (atend)\n", "", 0},
        {"huge count saturates", "%%Pages: 99999999999999999999\n", "", std::numeric_limits<int32_t>::max()},
        {"huge negative count saturates", "%%Pages: -99999999999999999999\n", "",
         std::numeric_limits<int32_t>::min()},
        {"huge trailer count saturates", "%%Pages: (atend)\n", "%%Pages: 4294967297\n",
         std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        std::string file = "%!PS-Adobe-3.0\n" + c.header + "%%EndComments\n%%BeginSetup\n%%EndSetup\n" +
                           "%%Trailer\n" + c.trailer + "%%EOF\n";
        auto info = scanBytes(padded(file));
        EXPECT_EQ(info->pages, c.expected) << c.name;
    }
}

TEST(DSCScan, TitleCreatorAndCustomColours)
{
    // The first title is kept, but the last creator is, without its closing blank. Of the colours
    // on one line only the first string is taken. A %%+ line adds to the colours only directly
    // after them, so the ordinary comment in between cuts off "Not taken".
    std::string file =
        "%!PS-Adobe-3.0\n%%Title: (First \\(one\\))\n%%Title: Second\n%%Creator: A\n%%Creator: B 2.0 \n"
        "%%DocumentCustomColors: (Spot A) (ignored)\n%%+ (Spot B)\n%Comment between\n%%+ (Not taken)\n"
        "%%EndComments\n";
    auto info = scanBytes(padded(file));
    EXPECT_EQ(text(info->title), "First (one)");
    EXPECT_EQ(text(info->creator), "B 2.0");
    // The colour found last stands first in the list.
    EXPECT_EQ(customColors(info.get()), (std::vector<std::string>{"Spot B", "Spot A"}));
}

TEST(DSCScan, PlateFiles)
{
    // The number after # is the offset and the one behind it the length. With a Local file name,
    // or with nothing after EPS, the offset is 0 and the length -1. Escaped brackets in a plate
    // name are resolved.
    std::string file =
        "%!PS-Adobe-3.0\n%%PlateFile: (Cyan) EPS #1234 5678\n%%PlateFile: (Black) EPS Local cyan.eps\n"
        "%%PlateFile: (Spot \\(1\\)) EPS\n%%PlateFile: no name\n%%EndComments\n";
    auto info = scanBytes(padded(file));
    struct Expected {
        const char* name;
        int32_t offset, length;
        const char* fileName;
    } expected[] = {
        {"Cyan", 1234, 5678, nullptr}, {"Black", 0, -1, "cyan.eps"}, {"Spot (1)", 0, -1, nullptr}};
    // Plate files keep the order of the file, unlike the custom colours, so the list is walked
    // alongside the expected records.
    const DSCPlateFile* f = info->plateFiles;
    for (const Expected& e : expected) {
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(text(f->plateName), e.name);
        EXPECT_EQ(f->offset, e.offset) << e.name;
        EXPECT_EQ(f->length, e.length) << e.name;
        EXPECT_EQ(text(f->fileName), text(e.fileName)) << e.name;
        f = f->next;
    }
    // The fourth comment has no name in brackets and must not have added a record.
    EXPECT_EQ(f, nullptr);
}

TEST(DSCScan, DriverParametersAndContinuations)
{
    // Parameters count only between %%BeginSetup and %%EndSetup. Blanks around a value are removed
    // and continuations are joined without a gap, which gives A=1,B=2,C=3. An empty parameter
    // makes no entry, and the continuation after it is lost with it. Any other comment in between,
    // here %%BeginFeature, ends the continuation, so D=4 stays as it is.
    std::string file = "%!PS-Adobe-3.0\n%%EndComments\n%%CRVL_DriverParam: NotInSetup\n%%BeginSetup\n"
                       "%%CRVL_DriverParam:   A=1  \n%%+ ,B=2\n%%+ ,C=3\n%%CRVL_DriverParam: \t \n%%+ lost\n"
                       "%%CRVL_DriverParam: D=4\n%%BeginFeature: x\n%%+ not a continuation\n%%EndSetup\n"
                       "%%CRVL_DriverParam: AfterSetup\n";
    auto info = scanBytes(padded(file));
    // The parameter found last stands first.
    EXPECT_EQ(driverParams(info.get()), (std::vector<std::string>{"D=4", "A=1,B=2,C=3"}));
}

TEST(DSCScan, PagesPlateColoursAndLengths)
{
    // The page in front of the setup section is not listed, and a plate colour before the first
    // listed page belongs to no page and is dropped.
    std::string file =
        "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%Page: early 0\n%%BeginSetup\n%%EndSetup\n"
        "%%PlateColor: Orphan\n%%Page: 1 1\nshowpage\n%%PlateColor: Cyan\n%%Page: (two) 2\nshowpage\n"
        "%%Page: 3 3\nshowpage\nshowpage\n%%Trailer\n%%EOF\n";
    // The offsets below are looked up in the same bytes that are scanned.
    file = padded(file);
    auto info = scanBytes(file);
    auto list = pages(info.get());
    ASSERT_EQ(list.size(), 3u);
    uint32_t first = static_cast<uint32_t>(file.find("%%Page: 1 1"));
    uint32_t trailer = static_cast<uint32_t>(file.find("%%Trailer"));
    EXPECT_EQ(info->trailerOffset, trailer);
    EXPECT_EQ(list[0]->offset, first);
    EXPECT_EQ(list[1]->offset, file.find("%%Page: (two)"));
    EXPECT_EQ(list[2]->offset, file.find("%%Page: 3 3"));
    // Pages follow one another without gaps, and the last one ends where the trailer line starts,
    // so their lengths add up to that distance.
    EXPECT_EQ(list[0]->length + list[1]->length + list[2]->length, trailer - first);
    // A label without brackets is kept with the number behind it; in brackets, only the text
    // inside is the label.
    EXPECT_EQ(text(list[0]->label), "1 1");
    EXPECT_EQ(text(list[1]->label), "two");
    EXPECT_EQ(text(list[0]->plateColor), "Cyan");
    EXPECT_EQ(list[1]->plateColor, nullptr);
    // Only the first page has a plate colour, and one page without it is enough to leave the flag
    // unset.
    EXPECT_EQ(info->separated, 0u);
}

TEST(DSCScan, NoSetupSectionListsNoPages)
{
    std::string file =
        "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%CRVL_DriverParam: X\n%%Page: 1 1\n%%Page: 2 2\n"
        "%%Trailer\n%%EOF\n";
    // The page count comes from the header and does not depend on the setup section, while the
    // page list and the driver parameters do. The header leaves nothing to the trailer here, so
    // the trailer offset stays 0 although the line exists.
    auto info = scanBytes(padded(file));
    EXPECT_EQ(info->pages, 2);
    EXPECT_EQ(info->pageList, nullptr);
    EXPECT_EQ(info->driverParams, nullptr);
    EXPECT_EQ(info->trailerOffset, 0u);
}

// An EPS file without a setup section still takes the values its header left for the trailer; it
// lists no pages.
TEST(DSCScan, NoSetupSectionStillReadsTheDeferredTrailerValues)
{
    std::string file = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%Pages: (atend)\n%%EndComments\n"
                       "%%Page: 1 1\n0 0 moveto\n%%Trailer\n%%BoundingBox: 10 20 110 70\n%%Pages: 1\n%%EOF\n";
    auto info = scanBytes(padded(file));
    const double expected[4] = {10, 20, 110, 70};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(info->boundingBox[i], expected[i]) << i;
    EXPECT_EQ(info->pages, 1);
    EXPECT_EQ(info->pageList, nullptr);
    // Unlike in the test above, the header defers values, so the trailer is looked for and its
    // place is recorded even without a setup section.
    EXPECT_EQ(info->trailerOffset, file.find("%%Trailer"));

    // A long one: only its end is searched for the trailer.
    std::string body;
    // At 11 bytes a line this makes 22000 bytes, well over twice the part at the end that is
    // searched.
    for (int i = 0; i < 2000; ++i)
        body += "0 0 moveto\n";
    std::string longFile = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n" + body +
                           "%%Trailer\n%%BoundingBox: 1 2 3 4\n%%EOF\n";
    ASSERT_GT(longFile.size(), 20000u);
    auto longInfo = scanBytes(longFile);
    EXPECT_DOUBLE_EQ(longInfo->boundingBox[2], 3.0);
    EXPECT_DOUBLE_EQ(longInfo->boundingBox[3], 4.0);
    EXPECT_EQ(longInfo->trailerOffset, longFile.rfind("%%Trailer"));
}

TEST(DSCScan, SeparatedWhenEveryPageHasAPlate)
{
    // The second page names two plates and the later one, Black, replaces Spot A. Both pages then
    // have a plate, which is what sets the flag.
    std::string file =
        "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n%%PlateColor: Cyan\n"
        "%%Page: 2 2\n%%PlateColor: (Spot A)\n%%PlateColor: Black\n%%Trailer\n";
    auto info = scanBytes(padded(file));
    auto list = pages(info.get());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(info->separated, 1u);
    EXPECT_EQ(text(list[1]->plateColor), "Black");
}

TEST(DSCScan, CountedDataHidesItsBytes)
{
    // The hidden page comment takes 18 bytes with its line ends, and 82 letters fill the payload
    // up to the 100 announced. The line end in front puts the comment at a line start, where it
    // would be listed as a second page if the data were not skipped.
    std::string data = "\n%%Page: hidden 9\n" + std::string(100 - 18, 'b');
    ASSERT_EQ(data.size(), 100u);
    std::string file =
        "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n%%BeginBinary: 100\n" + data +
        "\n%%EndBinary\n%%Trailer\n";
    auto info = scanBytes(padded(file));
    auto list = pages(info.get());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(text(list[0]->label), "1 1");
    // Finding the real trailer shows that normal reading went on right after the counted bytes.
    EXPECT_EQ(info->trailerOffset, file.find("%%Trailer"));
}

// A negative or 32-bit-wrapping count used to jump back onto its own line for ever. It now ends the
// scan, keeping what was found before it.
TEST(DSCScan, CraftedCountsEndTheScan)
{
    // As signed 32-bit values, 4294967200 would be -96 and 4294967295 would be -1; the last count
    // is too large for 64 bits as well.
    const char* counts[] = {"%%BeginBinary: -40", "%%BeginBinary: -1", "%%BeginData: 4294967200 Binary Bytes",
                            "%%BeginData: 4294967295", "%%BeginBinary: 99999999999999999999999"};
    for (const char* count : counts) {
        std::string file =
            std::string("%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginSetup\n%%EndSetup\n"
                        "%%Page: 1 1\n") +
            count + "\n%%Page: after 2\n%%Trailer\n%%Pages: 2\n";
        file = padded(file);
        auto info = scanBytes(file);
        auto list = pages(info.get());
        // The page in front of the bad count is kept. The second page, the trailer and its page
        // count of 2 lie behind it and are not reached, so the deferred count stays 0 and the one
        // page runs to the end of the section.
        ASSERT_EQ(list.size(), 1u) << count;
        EXPECT_EQ(info->pages, 0) << count;
        EXPECT_EQ(info->trailerOffset, 0u) << count;
        EXPECT_EQ(list[0]->offset + list[0]->length, info->psLength) << count;
    }
}

// Without a trailer line the last page runs to the end of the section.
TEST(DSCScan, LastPageWithoutTrailerRunsToTheSectionEnd)
{
    std::string file =
        padded("%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\nshowpage\n"
               "%%Page: 2 2\nshowpage\n");
    auto info = scanBytes(file);
    auto list = pages(info.get());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(info->trailerOffset, 0u);
    EXPECT_EQ(list[0]->length, list[1]->offset - list[0]->offset);
    // The section starts at 0 here, so its end is the size of the padded file.
    EXPECT_EQ(list[1]->offset + list[1]->length, file.size());
}

TEST(DSCScan, EpsiPreview)
{
    // The preview comment carries four numbers, and the preview runs from that comment to the end
    // of the last data line.
    std::string file = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 4\n%%EndComments\n"
                       "%%BeginPreview: 8 4 1 3\n% ff\n% 81\n% ff\n%%EndPreview\n%%EOF\n";
    auto info = scanBytes(padded(file));
    EXPECT_EQ(info->previewKind, DSC_PREVIEW_EPSI);
    EXPECT_EQ(info->previewOffset, file.find("%%BeginPreview"));
    // The range leaves out the last line end: 23 bytes of comment, three data lines of 4 bytes and
    // the three line ends between them make 38.
    EXPECT_EQ(info->previewOffset + info->previewLength, file.find("\n%%EndPreview"));

    // In the header, too; a malformed preview comment is no preview.
    auto inHeader =
        scanBytes(padded("%!PS-Adobe-3.0 EPSF-3.0\n%%BeginPreview: 1 1 1 1\n% 00\n%%EndComments\n"));
    // The header sample has no %%EndPreview, and its preview is recognised all the same.
    EXPECT_EQ(inHeader->previewKind, DSC_PREVIEW_EPSI);
    // Three numbers in place of four make the comment malformed.
    auto malformed =
        scanBytes(padded("%!PS-Adobe-3.0 EPSF-3.0\n%%EndComments\n%%BeginPreview: 1 1 1\n% 00\n"));
    EXPECT_EQ(malformed->previewKind, DSC_PREVIEW_NONE);
}

// A long EPS file: only its last 10000 bytes are searched for the trailer, and the deferred values
// are read behind it; pages are not listed.
TEST(DSCScan, LongEpsLooksForTheTrailerAtTheEnd)
{
    std::string body;
    // Every line pair has a page comment at a line start, so an empty page list can only mean that
    // the scanner left them out on purpose, as the file does have a setup section.
    for (int i = 0; i < 2000; ++i)
        body += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n0 0 moveto\n";
    std::string file =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n%%BeginSetup\n%%EndSetup\n" + body +
        "%%Trailer\n%%BoundingBox: 1 2 3 4\n%%EOF\n";
    ASSERT_GT(file.size(), 20000u);
    auto info = scanBytes(file);
    EXPECT_EQ(info->pageList, nullptr);
    // The deferred box makes the scanner look for the trailer, and its offset counts from the
    // start of the section although the search begins near the end.
    EXPECT_EQ(info->trailerOffset, file.rfind("%%Trailer"));
    EXPECT_DOUBLE_EQ(info->boundingBox[3], 4.0);

    // The same file without the EPS mark lists every page.
    std::string ps = file;
    // The 9 characters are the mark and the blank before it. Everything behind moves forward by 9,
    // so the trailer is looked up again in the changed text.
    ps.replace(ps.find(" EPSF-3.0"), 9, "");
    auto psInfo = scanBytes(ps);
    EXPECT_EQ(pages(psInfo.get()).size(), 2000u);
    EXPECT_EQ(psInfo->trailerOffset, ps.rfind("%%Trailer"));
}

TEST(DSCScan, ScanFileOpensReadsAndClosesTheFile)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    auto path = folder.path / "job.ps";
    std::string file = padded("%!PS-Adobe-3.0\n%%Title: Job\n%%Pages: 1\n%%EndComments\n");
    {
        // The inner block closes the stream, which writes the bytes out before the scanner opens
        // the file by name.
        std::ofstream out(path, std::ios::binary);
        out << file;
    }
    DSCInfoPtr info(DSCScanFile(path.c_str()));
    ASSERT_TRUE(info);
    EXPECT_EQ(text(info->title), "Job");
    EXPECT_EQ(info->pages, 1);

    // A file that cannot be opened gives a record with every byte zero, not null, so callers can't
    // tell this case from the pointer alone.
    DSCInfoPtr missing(DSCScanFile((folder.path / "missing.ps").c_str()));
    ASSERT_TRUE(missing);
    DSCInfo zero;
    // Cleared with memset because memcmp also compares any padding bytes, which an initialiser
    // need not set.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(missing.get(), &zero, sizeof zero), 0);
    // Freeing null has to be accepted; the check is that the call returns.
    DSCFreeInfo(nullptr);
}

} // namespace
