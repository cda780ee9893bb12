// Pixel-exact checks of the drawing contexts: coverage without antialiasing, mix modes, block
// transfers (also onto the same context), masks, clipping, fill rules and the output files.
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CPrinterDC.h"
#include "gdi/CRecordingDC.h"
#include "gdi/CRgn.h"
#include "gdi/GdiSystem.h"
#include "support/TempFolder.h"
#include "ui/window/CClientDC.h"
#include "ui/window/CWnd.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Checks compare colours for exact equality, so a blended pixel on the edge of a shape counts as
// neither of these two and fails.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A memory context over a fresh bitmap.
struct Canvas {
    // The bitmap is declared before the context because members are destroyed in reverse order:
    // the context goes first, while the bitmap selected into it still exists.
    CBitmap bitmap;
    CDC dc;
    // The defaults give a white colour canvas; tests of masks pass a depth of 1, tests of mix
    // modes a background of their own.
    Canvas(int w, int h, int bpp = 24, COLORREF fill = kWhite)
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // creation is recorded as a failure and construction goes on.
        EXPECT_TRUE(bitmap.CreateBitmap(w, h, 1, bpp));
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        // This runs before a test sets a clip region or an origin, so it reaches every pixel and
        // no check depends on what a new bitmap holds.
        dc.FillSolidRect(ARect(0, 0, w, h), fill);
    }
    // One character per pixel: '.' white, '#' black, '?' anything else.
    std::string picture() const
    {
        // The pixels are read from the bitmap and not through the context, so the clip region and
        // viewport origin a test has set do not shift or hide anything. Each row ends with a line
        // break, so a canvas of 10 by 8 gives 8 lines of 10 characters.
        std::string s;
        for (int y = 0; y < bitmap.GetHeight(); ++y) {
            for (int x = 0; x < bitmap.GetWidth(); ++x) {
                const COLORREF c = bitmap.GetPixel(x, y);
                s += c == kWhite ? '.' : (c == kBlack ? '#' : '?');
            }
            s += '\n';
        }
        return s;
    }
};

// A folder of the running program's own, removed when the program ends.
std::filesystem::path tempDir()
{
    // The folder is made on the first call and later calls share it; as a static object it is
    // destroyed when the program exits.
    static const vxtest::TempFolder folder("gdi_test");
    return folder.path();
}

TEST(GdiCoverage, AliasedShapesCoverWholePixelsOnly)
{
    Canvas c(10, 8);
    CBrush black(kBlack);
    c.dc.SelectObject(&black);
    c.dc.SelectStockObject(NULL_PEN);
    // Corners lie on the borders between pixels: x from 2 to 6 covers columns 2 to 5 and y from 1
    // to 4 covers rows 1 to 3. With the null pen no outline adds to that.
    const APoint square[4] = {{2, 1}, {6, 1}, {6, 4}, {2, 4}};
    c.dc.Polygon(square, 4);
    c.dc.SelectStockObject(BLACK_PEN);
    c.dc.MoveTo(1, 6);
    c.dc.LineTo(8, 6); // the end pixel is not drawn
    EXPECT_EQ(c.picture(), "..........\n"
                           "..####....\n"
                           "..####....\n"
                           "..####....\n"
                           "..........\n"
                           "..........\n"
                           ".#######..\n"
                           "..........\n");
}

TEST(GdiCoverage, PolyPolygonFillsOneFigureWithHoles)
{
    // An outer square and an inner one: under the alternate rule the inner square is a hole, under
    // the winding rule (both turning the same way) it is filled.
    const APoint pts[8] = {{1, 1}, {9, 1}, {9, 7}, {1, 7}, {3, 3}, {7, 3}, {7, 5}, {3, 5}};
    // The counts cut the one point array into figures: points 0 to 3 are the outer square, points
    // 4 to 7 the inner one.
    const int counts[2] = {4, 4};
    const char* expected[] = {"..........\n"
                              ".########.\n"
                              ".########.\n"
                              ".##....##.\n"
                              ".##....##.\n"
                              ".########.\n"
                              ".########.\n"
                              "..........\n",
                              "..........\n"
                              ".########.\n"
                              ".########.\n"
                              ".########.\n"
                              ".########.\n"
                              ".########.\n"
                              ".########.\n"
                              "..........\n"};
    // The order must match that of the expected pictures, as one index picks both.
    const int modes[] = {ALTERNATE, WINDING};
    for (int i = 0; i < 2; ++i) {
        Canvas c(10, 8);
        CBrush black(kBlack);
        c.dc.SelectObject(&black);
        c.dc.SelectStockObject(NULL_PEN);
        c.dc.SetPolyFillMode(modes[i]);
        EXPECT_EQ(c.dc.PolyPolygon(pts, counts, 2), 1);
        EXPECT_EQ(c.picture(), expected[i]) << modes[i];

        // A region made from the same points must follow the same rule as the drawing: (1, 1) lies
        // in the ring and belongs to it either way, (4, 3) lies in the inner square and belongs to
        // it only under the winding rule.
        CRgn r;
        ASSERT_TRUE(r.CreatePolyPolygonRgn(pts, counts, 2, modes[i]));
        EXPECT_TRUE(r.PtInRegion(1, 1));
        EXPECT_EQ(r.PtInRegion(4, 3), modes[i] == WINDING) << modes[i];
    }
    const int bad[2] = {4, -1};
    Canvas c(10, 8);
    EXPECT_EQ(c.dc.PolyPolygon(pts, bad, 2), 0) << "a negative count is refused";
    EXPECT_EQ(c.dc.PolyPolygon(pts, counts, 0), 0);
    CRgn r;
    EXPECT_EQ(r.CreatePolyPolygonRgn(pts, bad, 2, ALTERNATE), 0);

    // The recording context keeps each figure of the call as a polygon of its own but logs the
    // call once. Searching backwards from position 0 finds the text only at the very start, so the
    // rest of the log line is left open.
    CRecordingDC rec(10, 8);
    rec.PolyPolygon(pts, counts, 2);
    ASSERT_EQ(rec.polygons().size(), 2u);
    EXPECT_EQ(rec.calls().back().rfind("PolyPolygon 2 [4,4]", 0), 0u) << rec.calls().back();
}

TEST(GdiCoverage, RectangleOutlinesInsideAndFillsWithBrush)
{
    Canvas c(8, 6);
    c.dc.SelectStockObject(BLACK_PEN);
    c.dc.SelectStockObject(WHITE_BRUSH);
    // The right and bottom edges are exclusive, so the outline runs on columns 1 and 6 and on rows
    // 1 and 4.
    c.dc.Rectangle(1, 1, 7, 5);
    EXPECT_EQ(c.picture(), "........\n"
                           ".######.\n"
                           ".#....#.\n"
                           ".#....#.\n"
                           ".######.\n"
                           "........\n");
}

TEST(GdiCoverage, FillRulesDifferOnOverlappingLoops)
{
    // Two passes around the same square: winding fills it, alternate leaves it empty.
    const APoint twice[8] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}, {5, 1}, {5, 5}, {1, 5}};
    // The outline turns around pixel (3, 3) twice in the same sense. Two is even, so the alternate
    // rule counts the pixel as outside; it is not zero, so the winding rule counts it as inside.
    for (int rule : {ALTERNATE, WINDING}) {
        Canvas c(6, 6);
        CBrush black(kBlack);
        c.dc.SelectObject(&black);
        c.dc.SelectStockObject(NULL_PEN);
        c.dc.SetPolyFillMode(rule);
        c.dc.Polygon(twice, 8);
        EXPECT_EQ(c.bitmap.GetPixel(3, 3), rule == WINDING ? kBlack : kWhite) << rule;
    }
}

TEST(GdiCoverage, GeometricPenCapsAndDashes)
{
    // A flat cap ends at the start point, x 4. A square cap reaches half the pen's width further,
    // so a pen of 4 begins at 4 - 2 = 2.
    struct Case {
        uint32_t cap;
        int firstX; // first covered column of a 4-pixel pen from x 4 to x 10
    } cases[] = {{PS_ENDCAP_FLAT, 4}, {PS_ENDCAP_SQUARE, 2}};
    for (const Case& k : cases) {
        Canvas c(16, 8);
        CPen pen;
        ASSERT_TRUE(pen.ExtCreatePen(PS_GEOMETRIC | k.cap | PS_JOIN_MITER, 4, kBlack));
        c.dc.SelectObject(&pen);
        c.dc.MoveTo(4, 4);
        c.dc.LineTo(10, 4);
        // The scan stops at the first black pixel; if the line drew nothing, -1 stays and matches
        // neither case.
        int first = -1;
        for (int x = 0; x < 16 && first < 0; ++x)
            if (c.bitmap.GetPixel(x, 4) == kBlack)
                first = x;
        EXPECT_EQ(first, k.firstX) << k.cap;
        // A pen of width 4 centred on y 4 spans y 2 to 6, which is rows 2 to 5. The checks take
        // the first and last of these rows and one clear of the line.
        EXPECT_EQ(c.bitmap.GetPixel(6, 2), kBlack);
        EXPECT_EQ(c.bitmap.GetPixel(6, 5), kBlack);
        EXPECT_EQ(c.bitmap.GetPixel(6, 7), kWhite);
    }
    Canvas d(40, 3);
    CPen dashed(PS_DASH, 0, kBlack);
    d.dc.SelectObject(&dashed);
    d.dc.MoveTo(0, 1);
    d.dc.LineTo(40, 1);
    // The two samples work together: a line that drew nothing fails at column 5, an unbroken one
    // at column 20.
    EXPECT_EQ(d.bitmap.GetPixel(5, 1), kBlack);
    EXPECT_EQ(d.bitmap.GetPixel(20, 1), kWhite) << "a gap of the dash pattern";
}

TEST(GdiMixModes, XorLineDrawnTwiceLeavesTheBackground)
{
    for (int mode : {R2_XORPEN, R2_NOTXORPEN, R2_NOT}) {
        Canvas c(12, 12, 24, RGB(30, 120, 200));
        // Two background colours under one line show that each pixel gets back its own old value
        // and not one shared colour.
        c.dc.FillSolidRect(ARect(0, 0, 6, 12), RGB(250, 10, 77));
        const std::string before = c.picture();
        const COLORREF left = c.bitmap.GetPixel(2, 5), right = c.bitmap.GetPixel(9, 5);
        // Combining twice with the same pen cancels out. For XOR on the left half, red goes 250 ^
        // 200 = 50 and then 50 ^ 200 = 250; R2_NOT ignores the pen and goes 250, 5, 250.
        CPen pen(PS_SOLID, 0, RGB(200, 100, 50));
        c.dc.SelectObject(&pen);
        c.dc.SetROP2(mode);
        c.dc.MoveTo(0, 5);
        c.dc.LineTo(12, 5);
        // Without this check a mode that drew nothing at all would also leave the background as it
        // was.
        EXPECT_NE(c.bitmap.GetPixel(2, 5), left) << mode;
        c.dc.MoveTo(0, 5);
        c.dc.LineTo(12, 5);
        EXPECT_EQ(c.bitmap.GetPixel(2, 5), left) << mode;
        EXPECT_EQ(c.bitmap.GetPixel(9, 5), right) << mode;
        EXPECT_EQ(c.picture(), before);
    }
}

TEST(GdiMixModes, BinaryModesOnBlackAndWhite)
{
    // Pen white over a black and a white destination pixel.
    struct Case {
        // With a white pen each mode shows the half of its truth table where the pen bit is 1.
        // R2_MASKPEN, for example, is pen AND destination: 1 & 0 gives black, 1 & 1 gives white.
        int mode;
        COLORREF onBlack, onWhite;
    } cases[] = {
        {R2_BLACK, kBlack, kBlack},      {R2_WHITE, kWhite, kWhite},    {R2_COPYPEN, kWhite, kWhite},
        {R2_NOTCOPYPEN, kBlack, kBlack}, {R2_XORPEN, kWhite, kBlack},   {R2_NOTXORPEN, kBlack, kWhite},
        {R2_MASKPEN, kBlack, kWhite},    {R2_MERGEPEN, kWhite, kWhite}, {R2_NOP, kBlack, kWhite},
        {R2_NOT, kWhite, kBlack},
    };
    // The same table has to hold for colour bitmaps and for bitmaps of one bit per pixel.
    for (int bpp : {24, 1}) {
        for (const Case& k : cases) {
            Canvas c(4, 2, bpp, kWhite);
            // Row 0 becomes black and row 1 stays white, so one upright line at x 1 meets both
            // backgrounds. Its end point y 2 is not drawn, which leaves just those two pixels.
            c.dc.FillSolidRect(ARect(0, 0, 4, 1), kBlack);
            CPen pen(PS_SOLID, 0, kWhite);
            c.dc.SelectObject(&pen);
            c.dc.SetROP2(k.mode);
            c.dc.MoveTo(1, 0);
            c.dc.LineTo(1, 2);
            EXPECT_EQ(c.bitmap.GetPixel(1, 0), k.onBlack) << "mode " << k.mode << " bpp " << bpp;
            EXPECT_EQ(c.bitmap.GetPixel(1, 1), k.onWhite) << "mode " << k.mode << " bpp " << bpp;
            EXPECT_EQ(c.bitmap.GetPixel(2, 1), kWhite);
        }
    }
}

// Source and destination pixels in the order (s, d) = (0,0), (0,1), (1,0), (1,1), 1 = white.
struct BlitCase {
    uint32_t rop;
    // Character number 2 * s + d is the result for that pair. MERGEPAINT, which is (NOT s) OR d,
    // gives 1, 1, 0, 1.
    const char* expected;
};
const BlitCase kBlits[] = {
    {SRCCOPY, "0011"},    {SRCPAINT, "0111"},  {SRCAND, "0001"},    {MERGEPAINT, "1101"}, {SRCINVERT, "0110"},
    {NOTSRCCOPY, "1100"}, {DSTINVERT, "1010"}, {BLACKNESS, "0000"}, {WHITENESS, "1111"},
};

std::string blit(int srcBpp, int dstBpp, uint32_t rop)
{
    // Both bitmaps start black. White goes to source columns 2 and 3 and to destination columns 1
    // and 3, so column x holds the pair whose number is x and the four columns read off as the
    // truth table.
    Canvas src(4, 1, srcBpp, kBlack), dst(4, 1, dstBpp, kBlack);
    src.bitmap.SetPixel(2, 0, kWhite);
    src.bitmap.SetPixel(3, 0, kWhite);
    dst.bitmap.SetPixel(1, 0, kWhite);
    dst.bitmap.SetPixel(3, 0, kWhite);
    // This function returns a string, so it cannot use an ASSERT; after a failed transfer it still
    // returns the pixels it finds.
    EXPECT_TRUE(dst.dc.BitBlt(0, 0, 4, 1, &src.dc, 0, 0, rop));
    std::string out;
    for (int x = 0; x < 4; ++x)
        out += dst.bitmap.GetPixel(x, 0) == kWhite ? '1' : '0';
    return out;
}

TEST(GdiBlockTransfer, TernaryOperationsMatchTheirTruthTables)
{
    // All four pairings of depths run, so transfers that convert between mask and colour are held
    // to the same tables as those that do not.
    for (int srcBpp : {24, 1})
        for (int dstBpp : {24, 1})
            for (const BlitCase& k : kBlits)
                EXPECT_EQ(blit(srcBpp, dstBpp, k.rop), k.expected)
                    << std::hex << k.rop << " from " << srcBpp << " to " << dstBpp << " bpp";
}

// Every ternary operation between two colour surfaces, on pixels whose channels differ bit by bit,
// against its truth table applied to each bit of pattern (the brush), source and destination.
TEST(GdiBlockTransfer, EveryTernaryOperationOnColourPixels)
{
    const COLORREF brushColour = RGB(0x5A, 0xC3, 0x0F);
    // For each of the 24 bits, pattern, source and destination form an index of 0 to 7 (4p + 2s +
    // d), and that bit of the code is the result. With code 0xCC bits 2, 3, 6 and 7 are set, which
    // are the indices where s is 1, so the result is the source.
    const auto expected = [](unsigned code, uint32_t p, uint32_t s, uint32_t d) {
        uint32_t r = 0;
        for (int bit = 0; bit < 24; ++bit) {
            const unsigned index = (((p >> bit) & 1u) << 2) | (((s >> bit) & 1u) << 1) | ((d >> bit) & 1u);
            r |= ((code >> index) & 1u) << bit;
        }
        return r;
    };
    // Packs the channels as red, green, blue from high to low. The order itself does not matter to
    // the check, but all operands and results must go through the same packing so that equal bits
    // line up.
    const auto raw = [](COLORREF c) {
        return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    };
    // The code is the truth table itself, which the transfer below takes in bits 16 to 23 of its
    // operation value.
    for (unsigned code = 0; code < 256; ++code) {
        Canvas src(6, 2), dst(6, 2);
        // Index i stands for column i % 6 and row i / 6. The products are meant to wrap in the
        // cast to 8 bits: at i = 11 the source's red is 407, stored as 151.
        for (int i = 0; i < 12; ++i) {
            src.bitmap.SetPixel(i % 6, i / 6, RGB(uint8_t(i * 37), uint8_t(255 - i * 19), uint8_t(i * 91)));
            dst.bitmap.SetPixel(i % 6, i / 6,
                                RGB(uint8_t(i * 53 + 7), uint8_t(i * 11), uint8_t(200 - i * 13)));
        }
        CBrush brush(brushColour);
        dst.dc.SelectObject(&brush);
        // The old destination pixels have to be saved before the transfer, because it both reads
        // and overwrites them.
        std::vector<uint32_t> before;
        for (int i = 0; i < 12; ++i)
            before.push_back(raw(dst.bitmap.GetPixel(i % 6, i / 6)));
        // One pixel of margin on the left: the operation covers columns 1..5 of both rows.
        ASSERT_TRUE(dst.dc.BitBlt(1, 0, 5, 2, &src.dc, 0, 0, (code << 16) | 0x20u)) << code;
        for (int i = 0; i < 12; ++i) {
            const int x = i % 6, y = i / 6;
            // Column 0 lies outside the transfer and must keep its old value. The destination
            // starts at column 1 and the source at column 0, so column x takes source column x -
            // 1.
            const uint32_t want = x == 0 ? before[size_t(i)]
                                         : expected(code, raw(brushColour),
                                                    raw(src.bitmap.GetPixel(x - 1, y)), before[size_t(i)]);
            ASSERT_EQ(raw(dst.bitmap.GetPixel(x, y)), want)
                << "operation " << std::hex << code << " at " << std::dec << x << "," << y;
        }
    }
}

TEST(GdiBlockTransfer, CopyOntoItselfReadsTheOldPixels)
{
    // Column x gets red x * 30, so each pixel tells which column it came from.
    Canvas c(8, 1);
    for (int x = 0; x < 8; ++x)
        c.bitmap.SetPixel(x, 0, RGB(uint8_t(x * 30), 0, 0));
    ASSERT_TRUE(c.dc.BitBlt(1, 0, 7, 1, &c.dc, 0, 0, SRCCOPY)); // overlapping move to the right
    // Column 3 must now hold the old red of column 2, which is 60. A copy in place from left to
    // right would read pixels it had just written and spread column 0 over the whole row.
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(c.bitmap.GetPixel(x, 0), RGB(uint8_t((x - 1) * 30), 0, 0)) << x;
    EXPECT_EQ(c.bitmap.GetPixel(0, 0), RGB(0, 0, 0));
}

TEST(GdiBlockTransfer, SourceOutsideItsBitmapIsNotTransferred)
{
    Canvas src(4, 4, 24, kBlack), dst(8, 8);
    // Destination pixel (x, y) reads source pixel (x - 2, y - 2), which exists only for columns
    // and rows 2 to 5 of the 8 by 8 area. The call still succeeds, and the rest keeps its white.
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, 8, 8, &src.dc, -2, -2, SRCCOPY));
    EXPECT_EQ(dst.bitmap.GetPixel(1, 1), kWhite);
    EXPECT_EQ(dst.bitmap.GetPixel(2, 2), kBlack);
    EXPECT_EQ(dst.bitmap.GetPixel(5, 5), kBlack);
    EXPECT_EQ(dst.bitmap.GetPixel(6, 6), kWhite);
    EXPECT_EQ(dst.dc.BitBlt(0, 0, 2, 2, nullptr, 0, 0, SRCCOPY), 0) << "a source operation without source";
    // BLACKNESS does not depend on a source, so a null one is accepted; pixel (1, 1), white until
    // now, shows that it drew.
    EXPECT_EQ(dst.dc.BitBlt(0, 0, 2, 2, nullptr, 0, 0, BLACKNESS), 1);
    EXPECT_EQ(dst.bitmap.GetPixel(1, 1), kBlack);
}

TEST(GdiBlockTransfer, ColourCopiesHonourClipOriginsAndTheSourcesEdge)
{
    // Every pixel of the source differs, so a pixel copied from the wrong place shows.
    Canvas src(12, 10);
    // Red grows to 10 + 11 * 20 = 230 and green to 10 + 9 * 20 = 190, so nothing wraps and no two
    // pixels are equal. The fixed blue of 77 keeps every source pixel apart from the white
    // destination.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            src.bitmap.SetPixel(x, y, RGB(uint8_t(10 + x * 20), uint8_t(10 + y * 20), 77));
    struct Case {
        const char* name;
        int x, y, w, h, sx, sy;
        APoint origin; // the destination's viewport origin
        bool clipped;  // clip to two separate bands
    };
    // In the second case the transfer asks for 12 by 12 pixels from (6, 5), but the source of 12
    // by 10 has only 6 columns and 5 rows left from there.
    const Case cases[] = {
        {"plain", 1, 2, 8, 6, 3, 1, APoint(0, 0), false},
        {"source past its right and bottom edges", 0, 0, 12, 12, 6, 5, APoint(0, 0), false},
        {"viewport origin", 0, 0, 6, 6, 2, 2, APoint(3, 4), false},
        {"two clip bands", 0, 0, 14, 10, 0, 0, APoint(0, 0), true},
    };
    for (const Case& c : cases) {
        Canvas dst(14, 12, 24, kWhite);
        dst.dc.SetViewportOrg(c.origin.x, c.origin.y);
        // The two bands are rows 0 to 2 and rows 6 and 7, with a gap between them that must stay
        // white.
        CRgn a, b, both;
        a.CreateRectRgn(0, 0, 14, 3);
        b.CreateRectRgn(0, 6, 14, 8);
        both.CombineRgn(&a, &b, RGN_OR);
        if (c.clipped)
            dst.dc.SelectClipRgn(&both);
        ASSERT_TRUE(dst.dc.BitBlt(c.x, c.y, c.w, c.h, &src.dc, c.sx, c.sy, SRCCOPY)) << c.name;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 14; ++x) {
                // This runs the transfer backwards, from the device pixel to the source pixel it
                // should show. In the viewport origin case, device pixel (3, 4) gives 3 - 3 - 0 +
                // 2 = 2 and 4 - 4 - 0 + 2 = 2.
                const int fx = x - c.origin.x - c.x + c.sx, fy = y - c.origin.y - c.y + c.sy;
                // A pixel changes only if it lies in the moved destination rectangle, its source
                // pixel exists and the clip lets it through. The bands are compared with y as it
                // is, without the origin, because the clip region is in device pixels.
                const bool inside = x - c.origin.x >= c.x && x - c.origin.x < c.x + c.w &&
                                    y - c.origin.y >= c.y && y - c.origin.y < c.y + c.h && fx >= 0 &&
                                    fx < 12 && fy >= 0 && fy < 10 &&
                                    (!c.clipped || y < 3 || (y >= 6 && y < 8));
                const COLORREF want = inside ? src.bitmap.GetPixel(fx, fy) : kWhite;
                ASSERT_EQ(dst.bitmap.GetPixel(x, y), want) << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(GdiClipping, ClipRegionsLimitDrawingAndAreSavedAndRestored)
{
    Canvas c(10, 4);
    CRgn a, b, both;
    a.CreateRectRgn(0, 0, 2, 4);
    b.CreateRectRgn(6, 0, 8, 4);
    both.CombineRgn(&a, &b, RGN_OR);
    EXPECT_EQ(both.kind(), COMPLEXREGION);
    // The state is saved before the clip region is selected, so restoring it has to bring back a
    // context without one.
    const int saved = c.dc.SaveDC();
    c.dc.SelectClipRgn(&both);
    c.dc.FillSolidRect(ARect(0, 0, 10, 4), kBlack);
    EXPECT_EQ(c.picture(), "##....##..\n##....##..\n##....##..\n##....##..\n");
    ARect box;
    EXPECT_EQ(c.dc.GetClipBox(&box), COMPLEXREGION);
    // The box is the smallest rectangle around both parts, so it includes the gap at columns 2 to
    // 5 where nothing can be drawn.
    EXPECT_EQ(box, ARect(0, 0, 8, 4));
    ASSERT_TRUE(c.dc.RestoreDC(saved));
    // A result of 0 means that no clip region is selected.
    EXPECT_EQ(c.dc.GetClipRgn(nullptr), 0);
    // Pixel (4, 0) lies in the former gap, so it turns black only if the clip is really gone.
    c.dc.FillSolidRect(ARect(0, 0, 10, 1), kBlack);
    EXPECT_EQ(c.bitmap.GetPixel(4, 0), kBlack);
    EXPECT_EQ(c.dc.RestoreDC(saved), 0) << "a state restores once";
}

TEST(GdiClipping, ViewportOriginMovesDrawingAndClipBox)
{
    Canvas c(6, 6);
    c.dc.SetViewportOrg(2, 3);
    c.dc.FillSolidRect(ARect(0, 0, 1, 1), kBlack);
    EXPECT_EQ(c.bitmap.GetPixel(2, 3), kBlack);
    // The context reads with the origin added, so its (0, 0) is the bitmap's (2, 3).
    EXPECT_EQ(c.dc.GetPixel(0, 0), kBlack);
    ARect box;
    c.dc.GetClipBox(&box);
    // The clip box comes back in the context's own coordinates: the surface from 0 to 6 less the
    // origin (2, 3) gives -2 to 4 and -3 to 3.
    EXPECT_EQ(box, ARect(-2, -3, 4, 3));
}

TEST(GdiRegions, PolygonRegionHoldsTheCoveredPixels)
{
    // The slanted side runs along x + y = 8, so (1, 1) is inside and (6, 6) beyond it. The stepped
    // edge makes the region a complex one.
    const APoint tri[3] = {{0, 0}, {8, 0}, {0, 8}};
    CRgn r;
    ASSERT_TRUE(r.CreatePolygonRgn(tri, 3, ALTERNATE));
    EXPECT_TRUE(r.PtInRegion(1, 1));
    EXPECT_FALSE(r.PtInRegion(6, 6));
    ARect box;
    EXPECT_EQ(r.GetRgnBox(&box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
}

TEST(GdiBitmaps, CreationLimits)
{
    // The table fixes the limits: one plane only, depths of 1, 24 and 32 but not 8, sides of 1 to
    // 32767. The last column is the exact return value, 1 or 0.
    struct Case {
        int w, h, planes, bpp, ok;
    } cases[] = {
        {16, 16, 1, 1, 1},   {16, 16, 1, 24, 1},   {16, 16, 1, 32, 1},  {16, 16, 3, 24, 0}, {16, 16, 1, 8, 0},
        {32767, 1, 1, 1, 1}, {32768, 1, 1, 24, 0}, {1, 32768, 1, 1, 0}, {0, 4, 1, 24, 0},   {-5, 4, 1, 24, 0},
    };
    for (const Case& k : cases) {
        CBitmap b;
        EXPECT_EQ(b.CreateBitmap(k.w, k.h, k.planes, k.bpp), k.ok)
            << k.w << "x" << k.h << " " << k.planes << "/" << k.bpp;
    }
}

TEST(GdiBitmaps, MaskBitsAreMostSignificantFirstAndRowsRoundTrip)
{
    CBitmap mask;
    ASSERT_TRUE(mask.CreateBitmap(10, 2, 1, 1));
    mask.SetPixel(0, 0, kWhite);
    mask.SetPixel(9, 1, kWhite);
    // Ten pixels of one bit need two bytes, so the two rows fill a buffer of four.
    EXPECT_EQ(mask.GetWidthBytes(), 2);
    uint8_t bits[4] = {};
    ASSERT_EQ(mask.GetBitmapBits(sizeof bits, bits), 4u);
    // White is a set bit. Pixel 0 of row 0 is the top bit of byte 0; pixel 9 of row 1 is the
    // second bit of that row's second byte, hence 0x40 in byte 3.
    EXPECT_EQ(bits[0], 0x80);
    EXPECT_EQ(bits[3], 0x40);
    EXPECT_EQ(mask.GetBitmapBits(3, bits), 0u) << "a buffer too small is refused";

    CBitmap colour;
    ASSERT_TRUE(colour.CreateBitmap(3, 2, 1, 24));
    const uint8_t row[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The arguments are the row, the first column and the number of pixels, with three bytes for
    // each pixel.
    ASSERT_TRUE(colour.SetRow24(1, 0, 3, row));
    uint8_t back[9] = {};
    ASSERT_TRUE(colour.GetRow24(1, 0, 3, back));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 9),
              std::string(reinterpret_cast<const char*>(row), 9));
    // The bytes of a pixel are stored blue, green, red, so 1, 2, 3 reads back as red 3, green 2,
    // blue 1.
    EXPECT_EQ(colour.GetPixel(0, 1), RGB(3, 2, 1));
    EXPECT_FALSE(colour.GetRow24(2, 0, 3, back)) << "a row below the bitmap";
    EXPECT_FALSE(colour.GetRow24(0, 1, 3, back)) << "a run past the right edge";
}

TEST(GdiOutput, PngPdfAndPostScriptFiles)
{
    const auto dir = tempDir();
    Canvas c(5, 5);
    c.dc.FillSolidRect(ARect(1, 1, 3, 3), RGB(255, 0, 0));
    const std::string png = (dir / "canvas.png").string();
    ASSERT_TRUE(c.dc.WritePNG(png.c_str()));
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    // cairo returns a surface object even when loading fails, so the status has to be checked
    // before the size means anything.
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 5);
    cairo_surface_destroy(s);

    struct Case {
        CPrinterDC::Format format;
        const char* name;
        const char* magic;
    } cases[] = {{CPrinterDC::kPDF, "page.pdf", "%PDF"}, {CPrinterDC::kPostScript, "page.ps", "%!PS"}};
    for (const Case& k : cases) {
        const std::string path = (dir / k.name).string();
        {
            // The inner block destroys the printer before the file is opened for reading below.
            CPrinterDC printer;
            // The page size is in inches and the last argument is dots per inch: 2.0 * 300 gives
            // the 600 columns checked next.
            ASSERT_TRUE(printer.CreatePrinterDC(path, k.format, 2.0, 1.0, 300));
            EXPECT_EQ(printer.GetDeviceCaps(HORZRES), 600);
            EXPECT_EQ(printer.GetDeviceCaps(RASTERCAPS), 0);
            // The calls nest: the document opens before the page, and the page closes before the
            // document.
            printer.StartDoc();
            printer.StartPage();
            CBrush red(RGB(255, 0, 0));
            printer.SelectObject(&red);
            const APoint tri[3] = {{10, 10}, {300, 10}, {10, 200}};
            printer.Polygon(tri, 3);
            EXPECT_TRUE(printer.BitBlt(0, 0, 5, 5, &c.dc, 0, 0, SRCCOPY));
            EXPECT_FALSE(printer.BitBlt(0, 0, 5, 5, &c.dc, 0, 0, SRCAND)) << "no raster operations on paper";
            printer.EndPage();
            ASSERT_TRUE(printer.EndDoc());
        }
        std::ifstream in(path, std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        EXPECT_EQ(head, k.magic);
    }
    CPrinterDC bad;
    EXPECT_FALSE(bad.CreatePrinterDC((dir / "no" / "such" / "x.pdf").string(), CPrinterDC::kPDF, 0, 1, 300));

    // A printable area inside the paper: the device capabilities a printer reports, and areas
    // reaching off the paper refused.
    CPrinterDC inset;
    EXPECT_FALSE(inset.SetPrintableArea(0, 0, 10, 10)) << "no output open";
    ASSERT_TRUE(inset.CreatePrinterDC((dir / "inset.pdf").string(), CPrinterDC::kPDF, 2.0, 1.0, 300));
    struct Area {
        int x, y, width, height;
        bool ok;
    };
    // The paper is 600 by 300 dots. An area of full size moved by one dot already reaches 601 or
    // 301 and is refused, while 50 + 500 and 40 + 250 stay within. The accepted area comes last,
    // and the capabilities below are those it leaves.
    const Area areas[] = {{-1, 0, 10, 10, false},
                          {0, 0, 0, 10, false},
                          {1, 0, 600, 300, false},
                          {0, 1, 600, 300, false},
                          {50, 40, 500, 250, true}};
    for (const Area& a : areas)
        EXPECT_EQ(inset.SetPrintableArea(a.x, a.y, a.width, a.height) != 0, a.ok) << a.x << "," << a.y;
    // HORZRES and VERTRES now give the printable area, while the physical sizes still give the
    // whole paper.
    const std::pair<int, int> caps[] = {{HORZRES, 500},        {VERTRES, 250},        {PHYSICALWIDTH, 600},
                                        {PHYSICALHEIGHT, 300}, {PHYSICALOFFSETX, 50}, {PHYSICALOFFSETY, 40},
                                        {LOGPIXELSX, 300}};
    for (const auto& [index, value] : caps)
        EXPECT_EQ(inset.GetDeviceCaps(index), value) << index;
    EXPECT_TRUE(inset.EndDoc());
    // No other test here uses the folder, so it can go before the program ends.
    std::filesystem::remove_all(dir);
}

TEST(GdiRecording, LogsCallsAndKeepsPolygons)
{
    CRecordingDC rec(100, 50);
    EXPECT_TRUE(rec.isMetaFile());
    EXPECT_EQ(rec.GetWindowExt(), APoint(100, 50));
    EXPECT_EQ(rec.GetDeviceCaps(TECHNOLOGY), DT_METAFILE);
    const APoint pts[3] = {{1, 2}, {3, 4}, {5, 6}};
    rec.Polygon(pts, 3);
    // Only the first two of the three points are passed, so the recorded line has to end at (3,
    // 4).
    rec.Polyline(pts, 2);
    ASSERT_EQ(rec.polygons().size(), 2u);
    // Open lines are kept in the same list as polygons, and this flag tells them apart.
    EXPECT_TRUE(rec.polygons()[0].closed);
    EXPECT_EQ(rec.polygons()[1].points.back(), APoint(3, 4));
    // Asking for the extent and the capabilities above added nothing to the log; just the two
    // drawing calls are in it.
    ASSERT_EQ(rec.calls().size(), 2u);
    EXPECT_EQ(rec.calls()[0].rfind("Polygon 3 ", 0), 0u);
}

TEST(GdiWindow, ClientContextDrawsOnTheWindowSurface)
{
    CWnd wnd;
    ASSERT_TRUE(wnd.Create(20, 10));
    ARect client;
    wnd.GetClientRect(&client);
    EXPECT_EQ(client, ARect(0, 0, 20, 10));
    CClientDC dc(&wnd);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 20);
    EXPECT_EQ(dc.GetPixel(3, 3), kWhite);
    dc.FillSolidRect(ARect(2, 2, 4, 4), kBlack);
    // The pixel is read from the window's surface while the client context still exists, so
    // drawing has to arrive there at once.
    EXPECT_EQ(wnd.clientSurface()->GetPixel(3, 3), kBlack);
    EXPECT_FALSE(wnd.SetClientSize(0, 10));
    EXPECT_EQ(wnd.clientSurface()->GetWidth(), 20) << "a refused size keeps the surface";
}

TEST(GdiSystem, ColoursAndIcons)
{
    EXPECT_EQ(gdi::GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
    EXPECT_EQ(gdi::GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    Canvas c(40, 40);
    CBrush grey(RGB(128, 128, 128));
    c.dc.SelectObject(&grey);
    EXPECT_TRUE(c.dc.DrawIcon(0, 0, gdi::kIconSquare));
    // The canvas is white, so both the black and the grey pixel were put there by the icon.
    EXPECT_EQ(c.bitmap.GetPixel(8, 8), kBlack);
    EXPECT_EQ(c.bitmap.GetPixel(15, 15), RGB(128, 128, 128));
    // An unknown icon number is refused.
    EXPECT_FALSE(c.dc.DrawIcon(0, 0, 999));
}

} // namespace
