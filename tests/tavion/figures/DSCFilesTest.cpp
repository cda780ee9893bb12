// The committed test files (tests/data/dsc, written by make_files.py): every comment form the scanner
// knows, found in whole files, with positions checked against the files' own bytes.
#include "DSCTestUtil.h"
#include "tavion/figures/DSCInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace dsctest;

// Keeps the scan result together with the bytes it was made from, since the offsets in the result
// mean something only against those bytes.
struct Scanned {
    std::string bytes;
    DSCInfoPtr info;
};

Scanned scanFile(const std::string& name)
{
    Scanned s;
    auto path = dataFile(name);
    // The file is read a second time, apart from the scanner, so that positions are checked
    // against an independent source.
    s.bytes = readBytes(path);
    // The scanner returns a bare pointer, and the smart pointer takes it over; the pages and texts
    // reached through it are valid only as long as Scanned lives.
    s.info.reset(DSCScanFile(path.c_str()));
    return s;
}

TEST(DSCFiles, DeferredValuesDriverParametersAndPages)
{
    auto s = scanFile("atend.ps");
    ASSERT_TRUE(s.info);
    const DSCInfo* info = s.info.get();
    EXPECT_EQ(info->isEPSF, 0u);
    EXPECT_EQ(text(info->title), "Atend (test) file");
    EXPECT_EQ(text(info->creator), "Last creator");
    EXPECT_EQ(info->pages, 3);
    EXPECT_DOUBLE_EQ(info->boundingBox[0], 0);
    EXPECT_DOUBLE_EQ(info->boundingBox[1], 0);
    EXPECT_DOUBLE_EQ(info->boundingBox[2], 612);
    EXPECT_DOUBLE_EQ(info->boundingBox[3], 792);
    // The vectors are compared in order, so the sequence of the colours is part of what is
    // expected.
    EXPECT_EQ(customColors(info), (std::vector<std::string>{"Spot C", "Spot B", "Spot A"}));
    EXPECT_EQ(driverParams(info),
              (std::vector<std::string>{"Media=Vinyl", "Resolution=600;Mode=Fast;Copies=2"}));
    auto list = pages(info);
    ASSERT_EQ(list.size(), 3u);
    // The search runs from the end, so that the last trailer comment in the file is the one meant.
    uint32_t trailer = static_cast<uint32_t>(s.bytes.rfind("%%Trailer"));
    EXPECT_EQ(info->trailerOffset, trailer);
    const char* labels[] = {"one 1", "two 2", "three"};
    const char* marks[] = {"%%Page: one", "%%Page: two", "%%Page: (three)"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(text(list[i]->label), labels[i]);
        EXPECT_EQ(list[i]->offset, s.bytes.find(marks[i]));
    }
    // A page reaches up to the next one, and the last ends at the trailer, so the lengths add up
    // to the distance from the first page to the trailer.
    EXPECT_EQ(list[0]->length + list[1]->length + list[2]->length, trailer - list[0]->offset);
    EXPECT_EQ(info->separated, 0u);
    EXPECT_EQ(info->previewKind, DSC_PREVIEW_NONE);
}

TEST(DSCFiles, SeparatedFileWithPlatesAndPlateFiles)
{
    auto s = scanFile("separated.ps");
    const DSCInfo* info = s.info.get();
    EXPECT_EQ(info->separated, 1u);
    auto list = pages(info);
    ASSERT_EQ(list.size(), 4u);
    const char* plates[] = {"Cyan", "Magenta", "Yellow", "Spot A"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(text(list[i]->plateColor), plates[i]);
    EXPECT_EQ(customColors(info), (std::vector<std::string>{"Spot B", "Spot A"}));
    // Plate files form a linked list that ends in null. An entry has either offset and length with
    // a null file name, or a file name with offset 0 and length -1, so check fileName before using
    // the numbers.
    const DSCPlateFile* f = info->plateFiles;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text(f->plateName), "Cyan");
    EXPECT_EQ(f->offset, 1234);
    EXPECT_EQ(f->length, 5678);
    EXPECT_EQ(f->fileName, nullptr);
    ASSERT_NE(f->next, nullptr);
    EXPECT_EQ(text(f->next->plateName), "Black");
    EXPECT_EQ(f->next->offset, 0);
    EXPECT_EQ(f->next->length, -1);
    EXPECT_EQ(text(f->next->fileName), "black.eps");
    EXPECT_EQ(f->next->next, nullptr);
    EXPECT_DOUBLE_EQ(info->boundingBox[3], 420);

    auto partly = scanFile("partly_separated.ps");
    EXPECT_EQ(pages(partly.info.get()).size(), 2u);
    EXPECT_EQ(partly.info->separated, 0u);
}

TEST(DSCFiles, EmbeddedMaterialIsPassedOver)
{
    auto s = scanFile("embedded.ps");
    // The labels are compared as a whole list, so a page wrongly picked up from embedded data
    // fails the test just as a missing one does.
    auto list = pages(s.info.get());
    std::vector<std::string> labels;
    for (const DSCPage* p : list)
        labels.push_back(text(p->label));
    // Hex data is text, so its comment lines count; everything else embedded is passed over.
    EXPECT_EQ(labels, (std::vector<std::string>{"1 1", "hex-is-read 3", "2 2"}));
    EXPECT_EQ(s.info->trailerOffset, s.bytes.rfind("%%Trailer"));
}

TEST(DSCFiles, BoxesPreviewsAndSections)
{
    struct Case {
        const char* file;
        uint32_t isEPSF;
        double box[4];
        uint32_t previewKind;
        uint32_t psOffset; // UINT32_MAX: 0 with the whole file as the section
    } cases[] = {
        {"hires.eps", 1, {0.5, 0.5, 100.25, 50.75}, DSC_PREVIEW_NONE, UINT32_MAX},
        {"imageable.ps", 0, {0, 0, 594, 756}, DSC_PREVIEW_NONE, UINT32_MAX},
        {"epsi.eps", 1, {0, 0, 8, 4}, DSC_PREVIEW_EPSI, UINT32_MAX},
        {"ctrl_d.ps", 0, {1, 2, 3, 4}, DSC_PREVIEW_NONE, 1},
        {"dos_tiff.eps", 1, {5, 6, 70, 80}, DSC_PREVIEW_TIFF, 32},
        {"dos_wmf.eps", 1, {5, 6, 70, 80}, DSC_PREVIEW_WMF, 32},
    };
    for (const Case& c : cases) {
        auto s = scanFile(c.file);
        const DSCInfo* info = s.info.get();
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(info->boundingBox[i], c.box[i]) << c.file << " #" << i;
        EXPECT_EQ(info->isEPSF, c.isEPSF) << c.file;
        EXPECT_EQ(info->previewKind, c.previewKind) << c.file;
        // The marker value is turned into the real offset 0 here. For the two files with a binary
        // header, the section starts at byte 32.
        uint32_t offset = c.psOffset == UINT32_MAX ? 0 : c.psOffset;
        EXPECT_EQ(info->psOffset, offset) << c.file;
        // Only a section that spans the whole file can be checked against the file size; ctrl_d.ps
        // gets its own length check below.
        if (c.psOffset == UINT32_MAX) {
            EXPECT_EQ(info->psLength, s.bytes.size()) << c.file;
        }
    }

    auto epsi = scanFile("epsi.eps");
    EXPECT_EQ(epsi.info->previewOffset, epsi.bytes.find("%%BeginPreview"));
    // The preview runs from its opening comment up to the line end before the closing one, and
    // that line end is not counted.
    EXPECT_EQ(epsi.info->previewOffset + epsi.info->previewLength, epsi.bytes.find("\n%%EndPreview"));
    EXPECT_EQ(pages(epsi.info.get()).size(), 1u);

    auto ctrl = scanFile("ctrl_d.ps");
    // The section starts after the one leading byte and is therefore one byte shorter than the
    // file.
    EXPECT_EQ(ctrl.info->psLength, ctrl.bytes.size() - 1);
    EXPECT_EQ(text(ctrl.info->title), "Control D");
    ASSERT_EQ(pages(ctrl.info.get()).size(), 1u);
    // Page offsets count from the start of the section, not of the file, hence the 1 taken off. To
    // find a page in the file, add psOffset.
    EXPECT_EQ(ctrl.info->pageList->offset, ctrl.bytes.find("%%Page:") - 1);

    // The binary header's own preview wins over the EPSI comment in the section.
    auto tiff = scanFile("dos_tiff.eps");
    EXPECT_EQ(text(tiff.info->creator), "Binary (header)");
    EXPECT_EQ(tiff.info->previewLength, 64u);
    // The preview offset counts from the start of the file; this preview takes up the last 64
    // bytes.
    EXPECT_EQ(tiff.info->previewOffset, tiff.bytes.size() - 64);
    auto wmf = scanFile("dos_wmf.eps");
    EXPECT_EQ(wmf.info->previewLength, 44u);
}

TEST(DSCFiles, CraftedFilesEndCleanly)
{
    auto negative = scanFile("negative_count.ps");
    EXPECT_EQ(pages(negative.info.get()).size(), 1u);
    // The count agrees with the one page actually found, so a negative value does not get through.
    EXPECT_EQ(negative.info->pages, 1);
    auto wrapping = scanFile("wrapping_count.ps");
    EXPECT_EQ(pages(wrapping.info.get()).size(), 1u);
    auto huge = scanFile("huge_pages.ps");
    // The count stops at the largest 32-bit value and does not turn negative, and scanning goes on
    // far enough to find the preview.
    EXPECT_EQ(huge.info->pages, INT32_MAX);
    EXPECT_EQ(huge.info->previewKind, DSC_PREVIEW_EPSI);
    auto noTrailer = scanFile("no_trailer.ps");
    auto list = pages(noTrailer.info.get());
    ASSERT_EQ(list.size(), 2u);
    // Without a trailer, the last page ends where the file ends.
    EXPECT_EQ(list[1]->offset + list[1]->length, noTrailer.bytes.size());
    auto bad = scanFile("dos_bad_offsets.eps");
    // The section becomes empty and sits at the end of the file, so offset plus length still stays
    // within the bytes.
    EXPECT_EQ(bad.info->psOffset, bad.bytes.size());
    EXPECT_EQ(bad.info->psLength, 0u);
    auto wrap = scanFile("dos_wrapping_length.eps");
    // The length is cut to what is left after the 32 bytes before the section. The preview length
    // is limited in the same way, to the file size less 40, and the bounding box is still read.
    EXPECT_EQ(wrap.info->psLength, wrap.bytes.size() - 32);
    EXPECT_EQ(wrap.info->previewKind, DSC_PREVIEW_WMF);
    EXPECT_EQ(wrap.info->previewLength, wrap.bytes.size() - 40);
    EXPECT_DOUBLE_EQ(wrap.info->boundingBox[2], 70);
}

} // namespace
