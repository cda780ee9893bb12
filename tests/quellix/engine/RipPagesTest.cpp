// The shipped RIP library's growth: DCS files are told from EPS files; page counts and sizes
// come from PostScript comments, TIFF directories and the BMP and JPEG headers; damaged headers
// give 0.

#include "production/RipLibrary.h"
#include "quellix/engine/IdentType.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{

// Writes the bytes in binary mode, so header offsets and zero bytes stay as given. The temporary
// stream closes at the end of its statement, so the file is complete before its path is returned.
std::string put(const vxtest::TempFolder& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Gives the lowest n bytes of v, lowest first: le(300, 4) is 2C 01 00 00. Keep n at 4 or less,
// since a 32-bit value must not be shifted by 32 bits or more.
std::string le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A little-endian TIFF with `pages` directories of 300 x 150 pixels at 100 (or 50 for page 2) dpi.
std::string tiff(int pages)
{
    // The explicit length keeps the zero byte, which the constructor for plain C strings would
    // take as the end.
    std::string t("II*\0", 4);
    t += le(8, 4);
    for (int p = 0; p < pages; ++p) {
        const uint32_t ifd = static_cast<uint32_t>(t.size());
        // The rational lies behind the entry count, five 12-byte entries and the next link. For
        // the first directory at 8 that is 74, so the second directory starts at 82. Both
        // resolution tags point at this one value.
        const uint32_t rational = ifd + 2 + 12 * 5 + 4;
        t += le(5, 2);
        t += le(256, 2) + le(3, 2) + le(1, 4) + le(300, 4);
        t += le(257, 2) + le(4, 2) + le(1, 4) + le(150, 4);
        t += le(282, 2) + le(5, 2) + le(1, 4) + le(rational, 4);
        t += le(283, 2) + le(5, 2) + le(1, 4) + le(rational, 4);
        t += le(296, 2) + le(3, 2) + le(1, 4) + le(2, 4);
        // The next directory follows the 8-byte rational directly; a link of 0 ends the chain.
        const uint32_t next = p + 1 < pages ? rational + 8 : 0;
        t += le(next, 4);
        // Numerator and denominator of the resolution. The second page measures 300 / 50 = 6 by
        // 150 / 50 = 3 inches.
        t += le(p == 1 ? 50 : 100, 4) + le(1, 4);
    }
    return t;
}

} // namespace

using namespace std::string_literals;

TEST(RipPages, DcsCountsAndSizes)
{
    IdentType ident(0, 0);
    ASSERT_GT(ident.Count(), 0);
    vxtest::TempFolder dir("rippages");
    // Owns the returned filter, so it is deleted when f is assigned again or the temporary ends.
    const auto identify = [&](const std::string& path) {
        return std::unique_ptr<RipBase>(ident.Identify(path.c_str()));
    };

    // The plate comment is what sets this file apart from b.eps below. The box gives 144 / 72 = 2
    // by 216 / 72 = 3 inches.
    const std::string dcs = put(dir, "a.eps",
                                "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 216\n"
                                "%%PlateFile: (Cyan) EPS Local a.c\n%%EndComments\n");
    auto f = identify(dcs);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetTypeCode(), RipTypeCode("DCS "));
    EXPECT_EQ(f->GetPageCount(dcs.c_str()), 1);
    double w = 0, h = 0;
    ASSERT_EQ(f->GetPageSize(dcs.c_str(), 0, &w, &h), 1);
    EXPECT_DOUBLE_EQ(w, 2.0);
    EXPECT_DOUBLE_EQ(h, 3.0);
    const std::string eps = put(dir, "b.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n");
    EXPECT_EQ(identify(eps)->GetTypeCode(), RipTypeCode("EPSF"));

    // The first page comment holds no number but defers to the trailer, where the count of 2
    // stands.
    const std::string ps = put(dir, "c.ps",
                               "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BoundingBox: 0 0 612 792\n"
                               "showpage showpage\n%%Trailer\n%%Pages: 2\n");
    f = identify(ps);
    EXPECT_EQ(f->GetPageCount(ps.c_str()), 2);
    ASSERT_EQ(f->GetPageSize(ps.c_str(), 0, &w, &h), 1);
    EXPECT_DOUBLE_EQ(w, 8.5);
    // A negative count and a box whose upper right corner lies below its lower left one must both
    // answer 0.
    const std::string bad = put(dir, "d.ps", "%!PS\n%%Pages: -4\n%%BoundingBox: 10 10 5 5\n");
    f = identify(bad);
    EXPECT_EQ(f->GetPageCount(bad.c_str()), 0);
    EXPECT_EQ(f->GetPageSize(bad.c_str(), 0, &w, &h), 0);

    const std::string t = put(dir, "e.tif", tiff(2));
    f = identify(t);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetPageCount(t.c_str()), 2);
    ASSERT_EQ(f->GetPageSize(t.c_str(), 1, &w, &h), 1);
    EXPECT_DOUBLE_EQ(w, 6.0);
    EXPECT_DOUBLE_EQ(h, 3.0);
    // Pages count from 0, so index 2 is one past the end of a two-page file.
    EXPECT_EQ(f->GetPageSize(t.c_str(), 2, &w, &h), 0);
    // A directory chain that loops counts each directory once.
    std::string loop = tiff(1);
    // The first directory's next link lies at byte 70; set to 8, it names its own directory.
    loop.replace(8 + 2 + 60, 4, le(8, 4));
    const std::string looped = put(dir, "f.tif", loop);
    EXPECT_EQ(identify(looped)->GetPageCount(looped.c_str()), 1);

    // A header without pixels is enough, since the size comes from its fields: 200 pixels at 3937
    // per metre are just over 2 inches, hence the tolerance below.
    std::string bmp = "BM"s + le(54, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(200, 4) + le(100, 4) +
                      le(1, 2) + le(24, 2) + le(0, 4) + le(0, 4) + le(3937, 4) + le(3937, 4) + le(0, 4) +
                      le(0, 4);
    const std::string b = put(dir, "g.bmp", bmp);
    f = identify(b);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetPageCount(b.c_str()), 1);
    ASSERT_EQ(f->GetPageSize(b.c_str(), 0, &w, &h), 1);
    EXPECT_NEAR(w, 2.0, 0.01); // 3937 pixels per metre: 100 dpi

    // The suffix s keeps the zero bytes inside the literals. The density is 0x0096 = 150 per inch
    // both ways; the frame header names the height, 0x012C = 300, before the width, 150.
    std::string jpeg = "\xFF\xD8"s + "\xFF\xE0"s + "\x00\x10"s + "JFIF\0"s + "\x01\x01\x01"s +
                       "\x00\x96\x00\x96"s + "\x00\x00"s + "\xFF\xC0"s + "\x00\x0B"s + "\x08"s + "\x01\x2C"s +
                       "\x00\x96"s + "\x01\x01\x11\x00"s;
    const std::string j = put(dir, "h.jpg", jpeg);
    f = identify(j);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->GetPageSize(j.c_str(), 0, &w, &h), 1);
    EXPECT_DOUBLE_EQ(w, 1.0); // 150 x 300 pixels at 150 dpi
    EXPECT_DOUBLE_EQ(h, 2.0);
    // Twelve bytes end inside the JFIF segment, before the density and the frame header. The file
    // is still identified, but its size is refused.
    const std::string cut = put(dir, "i.jpg", jpeg.substr(0, 12));
    EXPECT_EQ(identify(cut)->GetPageSize(cut.c_str(), 0, &w, &h), 0);
}

TEST(RipPages, RasterKindsGetPreviewsThatFit)
{
    IdentType ident(0, 0);
    vxtest::TempFolder dir("rippreview");
    // An 800 x 400 pixel page at 100 dpi, left half red, as JPEG and TIFF (through Ghostscript)
    // and as BMP.
    const std::string ps = put(dir, "p.ps", "%!PS\n1 0 0 setrgbcolor 0 0 288 288 rectfill showpage\n");
    // The page of 576 x 288 points is 8 x 4 inches; the red rectangle's 288 points make 400
    // pixels.
    for (const char* device : {"jpeg", "tiff24nc", "bmp16m"}) {
        const std::string out = dir.file(std::string("page.") + device);
        const std::string command = std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=") + device +
                                    " -r100 -dDEVICEWIDTHPOINTS=576 -dDEVICEHEIGHTPOINTS=288 -dFIXEDMEDIA "
                                    "-sOutputFile=" +
                                    out + " " + ps;
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::unique_ptr<RipBase> f(ident.Identify(out.c_str()));
        ASSERT_NE(f, nullptr) << device;
        const std::string preview = dir.file(std::string("preview.") + device);
        // The longer side decides the scale: 500 / 800 = 0.625, which gives 500 x 250.
        ASSERT_EQ(f->MakePreview(out.c_str(), preview.c_str(), 500, 500), 1) << device;
        std::ifstream in(preview, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The preview is a bitmap with a 54-byte header and a 52-byte trailer. The trailer ends in
        // a count, and its second word holds the length of all that precedes it. This check keeps
        // the reads from the end in range.
        ASSERT_GT(bytes.size(), 54u + 52u);
        int32_t count = 0, width = 0, height = 0, size = 0;
        std::memcpy(&count, bytes.data() + bytes.size() - 4, 4);
        std::memcpy(&size, bytes.data() + bytes.size() - 52 + 4, 4);
        std::memcpy(&width, bytes.data() + 18, 4);
        std::memcpy(&height, bytes.data() + 22, 4);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(static_cast<size_t>(size), bytes.size() - 52);
        EXPECT_EQ(width, 500) << device;
        EXPECT_EQ(height, 250) << device;
        // Bottom row (stored first): red on the left, white on the right.
        EXPECT_GT(static_cast<unsigned char>(bytes[54 + 2]), 200); // red of the first pixel
        EXPECT_LT(static_cast<unsigned char>(bytes[54 + 1]), 60);
        // Pixels are stored blue, green, red. Column 400 lies right of the red half, which ends at
        // 250, so its green is high.
        EXPECT_GT(static_cast<unsigned char>(bytes[54 + 3 * 400 + 1]), 200);
        if (std::string(device) != "bmp16m") {
            double right = 0;
            // The double at byte 24 of the trailer is the page's width in inches, 800 / 100 = 8.
            std::memcpy(&right, bytes.data() + bytes.size() - 52 + 24, 8);
            EXPECT_NEAR(right, 8.0, 0.05) << device;
        }
    }
    // A damaged file gives no preview.
    const std::string broken = put(dir, "b.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    // The ten bytes suffice to identify a JPEG, so the refusal comes from the preview itself.
    std::unique_ptr<RipBase> f(ident.Identify(broken.c_str()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->MakePreview(broken.c_str(), dir.file("none").c_str(), 500, 500), 0);
}
