// Engine rasters: descriptions checked before allocation, bit access at any offset, pixel colours
// per kind, pending operations, marquee coverage by pixel centres, every pixel of a raster drawn at
// whole and half pixels.
#include "tevral/HTOBitmap.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "tevral/HTOMarquee.h"
#include "tevral/TOF_BitmapOp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

// Takes plain ints so the tables stay readable and narrows them here. The row length is not set; a
// later test reads it from the created raster.
HTOBitmapInfo info(int w, int h, int bpp, int kind, int sub = 0, int palette = 0)
{
    HTOBitmapInfo i;
    i.width = w;
    i.height = h;
    i.bitsPerPixel = uint8_t(bpp);
    i.colorKind = uint8_t(kind);
    i.colorSubKind = uint8_t(sub);
    i.paletteCount = palette;
    return i;
}

} // namespace

TEST(HTOBitmap, DescriptionsAreCheckedBeforeAllocation)
{
    struct Case {
        HTOBitmapInfo i;
        int result;
    };
    // The accepted cases show which depths go with which kinds. The refused ones each break one
    // rule: an empty or negative size, a depth the kind does not allow, 17 palette entries where 4
    // bits can index 16, a palette kind without entries, a palette on a kind that takes none, an
    // unknown kind. The last description is consistent but would need 2^42 bytes, so it fails with
    // the memory error instead.
    const Case cases[] = {
        {info(1, 1, 1, 1), HTOBitmap::kDone},
        {info(3, 2, 24, 4, 1), HTOBitmap::kDone},
        {info(3, 2, 32, 0, 2), HTOBitmap::kDone},
        {info(3, 2, 4, 3, 1, 16), HTOBitmap::kDone},
        {info(3, 2, 2, 2), HTOBitmap::kDone},
        {info(0, 2, 8, 2), HTOBitmap::kErrBadInfo},
        {info(3, -1, 8, 2), HTOBitmap::kErrBadInfo},
        {info(3, 2, 8, 1), HTOBitmap::kErrBadInfo},
        {info(3, 2, 24, 2), HTOBitmap::kErrBadInfo},
        {info(3, 2, 16, 4, 1), HTOBitmap::kErrBadInfo},
        {info(3, 2, 4, 3, 1, 17), HTOBitmap::kErrBadInfo},
        {info(3, 2, 8, 3, 1, 0), HTOBitmap::kErrBadInfo},
        {info(3, 2, 8, 2, 0, 4), HTOBitmap::kErrBadInfo},
        {info(3, 2, 24, 5, 1), HTOBitmap::kErrBadInfo},
        {info(1 << 20, 1 << 20, 32, 4, 2), HTOBitmap::kErrNoMemory},
    };
    for (const Case& c : cases) {
        HTOBitmap b;
        EXPECT_EQ(b.createBiBmp(c.i), c.result) << c.i.width << "x" << c.i.height << " bpp "
                                                << int(c.i.bitsPerPixel) << " kind " << int(c.i.colorKind);
        // A refused description must leave the object without a raster.
        EXPECT_EQ(b.isCreated(), c.result == HTOBitmap::kDone);
    }
}

TEST(HTOBitmap, BitsAtAnyOffsetAndColoursPerKind)
{
    HTOBitmap b;
    ASSERT_EQ(b.createBiBmp(info(13, 3, 1, 1)), HTOBitmap::kDone);
    // 13 pixels of one bit round up to two whole bytes, with no padding to a four-byte boundary.
    EXPECT_EQ(b.info().bytesPerRow, 2);
    // Pixels 3..9 of row 1 set from 7 bits 1011001.
    const uint8_t in[1] = {0b10110010};
    // The rectangle is left, top, right, bottom with the right and bottom edges outside it, so 3
    // to 10 covers seven pixels. The last argument is the row length of the caller's buffer. Bits
    // are taken from the top of the byte down.
    ASSERT_EQ(b.setBits(3, 1, 10, 2, in, 1), 0);
    uint8_t row[2] = {};
    ASSERT_EQ(b.getBits(0, 1, 13, 2, row, 2), 0);
    // Pixels 3 to 7 take 1, 0, 1, 1, 0 and fill the low five bits of the first byte. Pixels 8 and
    // 9 take 0 and 1, the top two bits of the second.
    EXPECT_EQ(row[0], 0b00010110);
    EXPECT_EQ(row[1], 0b01000000);
    // Starting from all ones makes a bit left unwritten visible in the check below.
    uint8_t part[1] = {0xFF};
    ASSERT_EQ(b.getBits(3, 1, 10, 2, part, 1), 0);
    EXPECT_EQ(part[0], 0b10110010) << "the unused low bit comes out 0";
    EXPECT_EQ(b.getBits(0, 0, 14, 1, row, 2), -1) << "beyond the raster";
    ST_RGB c;
    // In a one-bit raster a set bit reads as white and a clear one as black; pixels 3 and 4 are
    // one of each.
    b.getPixelRGB(3, 1, c);
    EXPECT_EQ(c, (ST_RGB{255, 255, 255}));
    b.getPixelRGB(4, 1, c);
    EXPECT_EQ(c, (ST_RGB{0, 0, 0}));

    // Three entries at two bits per pixel leave the value 3 storable but without an entry, which
    // the check on pixel 2 needs.
    const ST_RGB palette[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    HTOBitmap p;
    ASSERT_EQ(p.createBiBmp(info(5, 1, 2, 3, 1, 3), palette), HTOBitmap::kDone);
    // The colour is not in the palette. Green differs from it by 5 and 10 in two channels, far
    // less than red or blue, so index 1 is stored.
    ASSERT_EQ(p.clearBmp(0, 250, 10), HTOBitmap::kDone);
    EXPECT_EQ(p.getPixelValue(4, 0), 1u) << "the nearest entry";
    p.setPixelValue(2, 0, 3);
    p.getPixelRGB(2, 0, c);
    EXPECT_EQ(c, palette[0]) << "an index past the palette reads as entry 0";

    HTOBitmap g;
    ASSERT_EQ(g.createBiBmp(info(2, 1, 4, 2)), HTOBitmap::kDone);
    // 15 is the largest 4-bit value and must stretch to the full 255, not stay 15.
    g.setPixelValue(1, 0, 15);
    g.getPixelRGB(1, 0, c);
    EXPECT_EQ(c, (ST_RGB{255, 255, 255}));

    HTOBitmap k;
    ASSERT_EQ(k.createBiBmp(info(1, 1, 32, 4, 2)), HTOBitmap::kDone);
    // The lowest byte of the value is black, the other three are cyan, magenta and yellow. With
    // those at 0, each RGB channel is 255 - 128 = 127.
    k.setPixelValue(0, 0, 0x00000080u);
    ST_CMYK v;
    k.getPixelCMYK(0, 0, v);
    EXPECT_EQ(v, (ST_CMYK{0, 0, 0, 128}));
    k.getPixelRGB(0, 0, c);
    EXPECT_EQ(c, (ST_RGB{127, 127, 127}));
}

// Follows one fill from request to pixels: doAction yields a separate raster that still has the
// operation queued, and doOperations on that raster paints it. The source is checked pixel by
// pixel at the end.
TEST(HTOBitmap, OperationsStayPendingUntilCarriedOutAndNeverTouchTheSource)
{
    HTOBitmap src;
    ASSERT_EQ(src.createBiBmp(info(10, 10, 8, 2)), HTOBitmap::kDone);
    TOF_DeleteBmpContent fill(AColor(255, 255, 255));
    ASSERT_EQ(fill.appendHTOBitmap(&src), 1);
    auto* path = new HTOPath(3, 4, 1);
    path->setStartPoint({0, 0});
    // The third point returns to the start and closes the triangle with corners (0,0), (10,0) and
    // (0,10).
    const AFPoint pts[3] = {{10, 0}, {0, 10}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        tagPathSegment s;
        s.end = pts[i];
        path->appendSegmentData(i, s, 0);
    }
    auto* m = new HTOMarquee();
    // The path is added between startBuild and endBuild, and the marquee is complete before the
    // operation receives it.
    m->startBuild();
    m->appendHTOPath(path);
    m->endBuild();
    fill.resetMarquee(m);
    ASSERT_EQ(fill.doAction(nullptr), HTOBitmap::kDone);
    // The result is handed over once: unique_ptr takes charge of it here, and a second call gives
    // null.
    std::unique_ptr<HTOBitmap> result(fill.removeHTOBitmap());
    ASSERT_TRUE(result);
    EXPECT_EQ(fill.removeHTOBitmap(), nullptr);
    // At this point the fill is recorded but not yet carried out; the count drops to 0 after
    // doOperations.
    EXPECT_EQ(result->pendingOperations(), 1u);
    ASSERT_EQ(result->doOperations(nullptr), HTOBitmap::kDone);
    EXPECT_EQ(result->pendingOperations(), 0u);
    EXPECT_TRUE(result->GetLastOp());
    // The triangle below the diagonal x + y = 10: centres with x + y + 1 < 10 are white.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // A pixel's centre is (x + 0.5, y + 0.5), so its coordinates add up to x + y + 1.
            // Pixel (4, 4) gives 9 and is filled. Pixel (4, 5) gives 10, lies exactly on the
            // diagonal and stays 0.
            EXPECT_EQ(result->getPixelValue(x, y), (x + y + 1 < 10) ? 255u : 0u) << x << "," << y;
            EXPECT_EQ(src.getPixelValue(x, y), 0u);
        }
}

TEST(HTOBitmap, HalvedCopiesAndTheirChoice)
{
    HTOBitmap b;
    ASSERT_EQ(b.createBiBmp(info(1000, 300, 24, 4, 1)), HTOBitmap::kDone);
    b.clearBmp(10, 20, 30);
    ASSERT_EQ(b.genLowRes(), HTOBitmap::kDone);
    // Each copy halves the one before and rounds up, which is how 125 becomes 63.
    EXPECT_EQ(b.lowResCount(), 4); // 500, 250, 125, 63 wide
    // 0 stands for the full raster and n for the n-th halved copy. The choice is never narrower
    // than needed while a larger one exists: at 0.3 the width wanted is 300, so the 500 copy is
    // taken and not the 250 one. At 0.01 even the smallest copy is wide enough.
    EXPECT_EQ(b.determineLowResNum(1.0), 0);
    EXPECT_EQ(b.determineLowResNum(0.5), 1);
    EXPECT_EQ(b.determineLowResNum(0.3), 1);
    EXPECT_EQ(b.determineLowResNum(0.01), 4);
    // The pixel changes after the copies were made, so they no longer match the raster and are
    // dropped by the next call.
    b.setPixelValue(0, 0, 0);
    b.ClearPreviewBmps(1);
    EXPECT_EQ(b.lowResCount(), 0);
    std::unique_ptr<HTOBitmap> copy(b.dup());
    ASSERT_TRUE(copy);
    // Compares pixel (1, 0), which still has the colour from clearBmp.
    EXPECT_EQ(copy->getPixelValue(1, 0), b.getPixelValue(1, 0));
}

namespace
{

// An RGB raster whose pixel (x, y) is colour(x, y).
template <typename F> std::unique_ptr<HTOBitmap> rgbRaster(int w, int h, F colour)
{
    auto b = std::make_unique<HTOBitmap>();
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(b->createBiBmp(info(w, h, 24, 4, 1)), HTOBitmap::kDone);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const ST_RGB c = colour(x, y);
            // Red goes into bits 16 to 23, green into 8 to 15 and blue into the lowest eight; the
            // casts keep the shifts unsigned.
            b->setPixelValue(x, y, uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
        }
    return b;
}

// A snapshot of the whole pixel buffer, so that a test can show an operation left its source
// unchanged byte for byte.
std::vector<uint8_t> bytesOf(const HTOBitmap& b)
{
    return std::vector<uint8_t>(b.getBiBmp(), b.getBiBmp() + b.getBmpSpace());
}

} // namespace

TEST(TOF_ChangeColorMode, ConvertsIntoEachModeAndLeavesTheSource)
{
    // Three colours: red, white and a dark blue, in columns.
    const ST_RGB red{255, 0, 0}, white{255, 255, 255}, navy{0, 0, 90};
    // Columns 0 and 1 are red, 2 to 4 white, 5 and 6 navy. An odd width also makes the one-bit
    // result end within a byte.
    auto source = rgbRaster(7, 3, [&](int x, int) { return x < 2 ? red : x < 5 ? white : navy; });
    const std::vector<uint8_t> before = bytesOf(*source);
    // Weighted brightness in integers, with 500 added to round to nearest. Red gives 76, white 255
    // and navy 10.
    auto lum = [](ST_RGB c) { return (299 * c.red + 587 * c.green + 114 * c.blue + 500) / 1000; };
    struct Case {
        int mode;
        int kind, bits;
    };
    // Each entry is the mode, then the kind and depth expected of the result. Mode 0 is expected
    // to give the same kind and depth as mode 4.
    for (const Case& c : {Case{3, 3, 8}, Case{2, 2, 8}, Case{1, 1, 1}, Case{4, 4, 24}, Case{0, 4, 24}}) {
        SCOPED_TRACE(c.mode);
        TOF_ChangeColorMode change(c.mode);
        ASSERT_EQ(change.appendHTOBitmap(source.get()), 1);
        ASSERT_EQ(change.doAction(nullptr), HTOBitmap::kDone);
        std::unique_ptr<HTOBitmap> out(change.removeHTOBitmap());
        ASSERT_TRUE(out);
        EXPECT_EQ(out->info().colorKind, c.kind);
        EXPECT_EQ(out->info().bitsPerPixel, c.bits);
        EXPECT_EQ(out->info().width, 7);
        EXPECT_EQ(out->info().height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                const ST_RGB want = x < 2 ? red : x < 5 ? white : navy;
                ST_RGB got;
                ASSERT_EQ(out->getPixelRGB(x, y, got), 0);
                if (c.mode == 2) {
                    const auto v = uint8_t(lum(want));
                    EXPECT_EQ(got, (ST_RGB{v, v, v}));
                } else if (c.mode == 1) {
                    // The threshold is 128, so with brightness 76, 255 and 10 only the white
                    // columns stay white.
                    const uint8_t v = lum(want) >= 128 ? 255 : 0;
                    EXPECT_EQ(got, (ST_RGB{v, v, v}));
                } else {
                    // The palette result must be exact too, because three colours fit into 256
                    // entries without any approximation.
                    EXPECT_EQ(got, want) << x << "," << y;
                }
            }
        if (c.mode == 3) {
            int count = 0;
            // With a null table the call is used just to fetch the number of entries.
            out->getColorTable(nullptr, &count);
            EXPECT_EQ(count, 3) << "a raster's own colours, when there are few";
        }
    }
    // Checked after the last mode, so a change made by any of the conversions would show here.
    EXPECT_EQ(bytesOf(*source), before);
    EXPECT_EQ(source->info().colorKind, 4);
}

TEST(TOF_ChangeColorMode, ManyColoursGetAPaletteOf256CloseToThem)
{
    // 4096 colours in a smooth field.
    auto source = rgbRaster(64, 64, [](int x, int y) {
        // Red depends on x alone and green on y alone, so all 64 x 64 pixels differ in colour and
        // the palette has to merge neighbours.
        return ST_RGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)};
    });
    TOF_ChangeColorMode change(3);
    change.appendHTOBitmap(source.get());
    ASSERT_EQ(change.doAction(nullptr), HTOBitmap::kDone);
    std::unique_ptr<HTOBitmap> out(change.removeHTOBitmap());
    ASSERT_TRUE(out);
    int count = 0;
    out->getColorTable(nullptr, &count);
    EXPECT_EQ(count, 256);
    long worst = 0;
    double total = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            ST_RGB a, b;
            source->getPixelRGB(x, y, a);
            out->getPixelRGB(x, y, b);
            // The distance between two colours is the largest difference in any one channel.
            const long d = std::max({std::labs(long(a.red) - b.red), std::labs(long(a.green) - b.green),
                                     std::labs(long(a.blue) - b.blue)});
            worst = std::max(worst, d);
            total += double(d);
        }
    // The two limits catch different failures: the first a single badly matched colour, the second
    // a palette that is poor overall. As a yardstick, 256 even blocks of 4 x 4 pixels span 12
    // levels of red, which puts each pixel within 6 of the middle.
    EXPECT_LE(worst, 24);
    EXPECT_LE(total / (64 * 64), 8.0);
}

TEST(TOF_ChangeColorMode, FailuresGiveNoResult)
{
    auto source = rgbRaster(2, 2, [](int, int) { return ST_RGB{1, 2, 3}; });
    struct Case {
        const char* what;
        HTOBitmap* source;
        int mode;
    };
    // Never given a raster, so it stands for a source that exists but has no pixels.
    HTOBitmap empty;
    // Modes 7 and -1 lie on either side of the modes 0 to 4 converted above. In every case
    // doAction must return a negative value and leave nothing to remove.
    for (const Case& c : {Case{"unknown mode", source.get(), 7}, Case{"no source", nullptr, 3},
                          Case{"no raster", &empty, 3}, Case{"negative mode", source.get(), -1}}) {
        SCOPED_TRACE(c.what);
        TOF_ChangeColorMode change(c.mode);
        change.appendHTOBitmap(c.source);
        EXPECT_LT(change.doAction(nullptr), 0);
        EXPECT_EQ(change.removeHTOBitmap(), nullptr);
    }
}

namespace
{

// Where a raster lands on a white 40 x 30 device, device pixel by device pixel: the source pixel
// each shows (-1 for untouched).
struct Landing {
    std::vector<int> column; // per device pixel of the raster's middle row, its source column
    std::vector<int> row;    // per device pixel of the raster's middle column, its source row
    int covered = 0;         // device pixels that are not white
    bool exact = true;       // every covered pixel shows one source pixel's colour exactly
};

// Draws the raster on a white surface and works back from each device pixel's colour to the source
// pixel it shows. This needs the caller's colouring of 10 + 20 x, 10 + 20 y, 77, which fits into a
// byte for coordinates up to 12.
Landing landing(HTOBitmap& raster, const AQuickMatrix& m)
{
    const int w = raster.info().width, h = raster.info().height;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap surface;
    EXPECT_EQ(surface.CreateBitmap(40, 30, 1, 24), 1);
    dc.SelectObject(&surface);
    // White marks pixels the drawing did not touch. It cannot be mistaken for a source colour,
    // whose blue is 77.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            surface.SetPixel(x, y, RGB(255, 255, 255));
    EXPECT_EQ(raster.display(ARect(0, 0, w, h), m, ARect(0, 0, 40, 30), &dc, nullptr), 1);
    // Source pixel (x, y) has red 10 + 20 x, green 10 + 20 y, blue 77.
    auto sourceOf = [&](int dx, int dy, int& sx, int& sy) {
        const COLORREF c = surface.GetPixel(dx, dy);
        if (c == RGB(255, 255, 255))
            return false;
        // Red 130 gives column 6. The division drops remainders, so a blended colour also yields
        // some index; the exact check below exposes it.
        sx = (GetRValue(c) - 10) / 20;
        sy = (GetGValue(c) - 10) / 20;
        return true;
    };
    Landing out;
    int midX = -1, midY = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            int sx = 0, sy = 0;
            if (!sourceOf(x, y, sx, sy))
                continue;
            ++out.covered;
            const COLORREF c = surface.GetPixel(x, y);
            // Rebuilds the colour from the indexes found and compares it with the real one, so a
            // mix of two source pixels turns exact off for good.
            out.exact = out.exact && sx >= 0 && sx < w && sy >= 0 && sy < h &&
                        c == RGB(10 + 20 * sx, 10 + 20 * sy, 77);
            // Takes the first device pixel showing the raster's middle pixel, (3, 2) for 7 x 5.
            // The two scans below run along its row and its column. If it never appears, both
            // lists stay empty and the comparison fails.
            if (sx == w / 2 && sy == h / 2 && midX < 0) {
                midX = x;
                midY = y;
            }
        }
    for (int x = 0; midY >= 0 && x < 40; ++x) {
        int sx = 0, sy = 0;
        // White pixels add nothing to the list, so a lost source column shows up as a gap in the
        // numbers and a doubled one as a repeat.
        if (sourceOf(x, midY, sx, sy))
            out.column.push_back(sx);
    }
    for (int y = 0; midX >= 0 && y < 30; ++y) {
        int sx = 0, sy = 0;
        if (sourceOf(midX, y, sx, sy))
            out.row.push_back(sy);
    }
    // The surface is declared after dc and so destroyed before it; deleting the context here
    // happens while its selected bitmap still exists.
    dc.DeleteDC();
    return out;
}

// Both ends are included and the direction follows from them: counting(6, 0) runs from 6 down to
// 0, and counting(0, 6, 2) gives 0, 0, 1, 1 up to 6, 6.
std::vector<int> counting(int from, int to, int times = 1)
{
    std::vector<int> v;
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
        for (int k = 0; k < times; ++k)
            v.push_back(i);
    return v;
}

} // namespace

TEST(HTOBitmap, AnOddRasterOnHalfPixelsShowsEveryPixelOnce)
{
    // 7 x 5 pixels, each of its own colour, at 1:1 with the frame's corner on half pixels.
    std::unique_ptr<HTOBitmap> raster = rgbRaster(7, 5, [](int x, int y) {
        return ST_RGB{uint8_t(10 + 20 * x), uint8_t(10 + 20 * y), 77};
    });
    struct Case {
        const char* name;
        AQuickMatrix m;
        std::vector<int> column, row;
        int covered;
    };
    // The last two matrix values move the frame. At 3.5 the raster spans 3.5 to 10.5 and touches
    // eight device columns, yet only seven may be painted; eight would give 40 pixels instead of
    // 35. The mirrored case runs backwards from 20.5 to 13.5, so its lists count down. At twice
    // the size, 14 x 10 device pixels make 140, with each source pixel shown twice in both
    // directions.
    const Case cases[] = {
        {"whole pixels", AQuickMatrix(1, 0, 0, 1, 3, 2), counting(0, 6), counting(0, 4), 35},
        {"half pixels across", AQuickMatrix(1, 0, 0, 1, 3.5, 2), counting(0, 6), counting(0, 4), 35},
        {"half pixels down", AQuickMatrix(1, 0, 0, 1, 3, 2.5), counting(0, 6), counting(0, 4), 35},
        {"half pixels both ways", AQuickMatrix(1, 0, 0, 1, 3.5, 2.5), counting(0, 6), counting(0, 4), 35},
        {"mirrored on half pixels", AQuickMatrix(-1, 0, 0, -1, 20.5, 12.5), counting(6, 0), counting(4, 0),
         35},
        {"twice the size on half pixels", AQuickMatrix(2, 0, 0, 2, 3.5, 2.5), counting(0, 6, 2),
         counting(0, 4, 2), 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Landing got = landing(*raster, c.m);
        // The count alone could hide one lost and one doubled column, so the order of source
        // columns and rows is compared as well.
        EXPECT_EQ(got.covered, c.covered);
        EXPECT_TRUE(got.exact);
        EXPECT_EQ(got.column, c.column);
        EXPECT_EQ(got.row, c.row);
    }
}
