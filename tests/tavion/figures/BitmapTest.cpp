// Bitmaps: stored blocks of every kind round trip, hostile blocks are refused, linked images fall
// back to a placeholder, raster operations apply, undo and redo, marquees clip, picks clamp.
#include "PathHost.h"
#include "linux/AUserAgent.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ABitmapOp.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/APath.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AResult.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/ATransaction.h"
#include "tevral/TOF_BitmapOp.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The numbers are those createBitmap takes, with bits per pixel, sub-kind and kind in the order of
// its arguments.
struct Kind {
    const char* name;
    int width, height;
    uint8_t bpp, subKind, kind;
    // 0 for kinds without a palette. It may be less than the bits allow, as with 3 entries on 8
    // bits.
    int paletteCount;
};

// The position of an entry matters. Other tests take index 5 as the 3 x 4 RGB image and index 0 as
// the 1-bit one, and the fuzz seeds use the index in the file name and the random seed. New kinds
// go at the end, and their seed files have to be written.
const Kind kKinds[] = {
    {"1-bit, odd width", 13, 5, 1, 0, 1, 0},
    {"grey 8-bit", 7, 4, 8, 0, 2, 0},
    {"grey 4-bit", 5, 3, 4, 0, 2, 0},
    {"palette 4-bit", 9, 4, 4, 1, 3, 16},
    {"palette 8-bit of 3", 6, 2, 8, 1, 3, 3},
    {"RGB width 3", 3, 4, 24, 1, 4, 0},
    {"CMYK", 4, 3, 32, 2, 4, 0},
    {"palette 2-bit CMYK", 11, 3, 2, 2, 3, 4},
};

// A bitmap of that kind with pseudo-random pixel bytes (the unused low bits of a row's last byte
// 0) and a palette of distinct entries.
std::unique_ptr<ABitmap> makeBitmap(const Kind& k, unsigned seed = 1)
{
    std::vector<ST_RGB> palette;
    // With at most 16 entries nothing wraps: the last one is (240, 150, 46).
    for (int i = 0; i < k.paletteCount; ++i)
        palette.push_back({uint8_t(i * 16), uint8_t(255 - i * 7), uint8_t(i * 3 + 1)});
    auto b = std::make_unique<ABitmap>();
    // The two resolutions differ so that swapping x and y anywhere shows up in a test.
    EXPECT_TRUE(b->createBitmap(k.width, k.height, 150, 300, k.bpp, k.subKind, k.kind, k.paletteCount,
                                palette.empty() ? nullptr : palette.data()))
        << k.name;
    const size_t row = size_t(HTOBitmap::rowBytes(k.width, k.bpp));
    std::vector<uint8_t> bytes(row);
    // The generator depends on the seed alone, so a kind gives the same bytes in each run. The
    // comparison with the stored fuzz seeds relies on that.
    unsigned state = seed;
    for (int y = 0; y < k.height; ++y) {
        for (uint8_t& v : bytes) {
            // A linear congruential step. Unsigned overflow wraps, which is well defined.
            state = state * 1103515245u + 12345u;
            // Takes the byte from bits 16 to 23, because the low bits of such a generator repeat
            // after very few steps.
            v = uint8_t(state >> 16);
        }
        // The bits of a row's last byte that belong to no pixel. At 13 pixels of 1 bit, a row is 2
        // bytes or 16 bits, so 3 are unused. At 7 pixels of 8 bits there are none.
        const int unused = int(row * 8 - size_t(k.width) * k.bpp);
        // For 3 unused bits the mask is 0xFF << 3 = 0x7F8, which keeps the upper five bits of the
        // byte and clears the lower three.
        bytes.back() = uint8_t(bytes.back() & (0xFF << unused));
        EXPECT_EQ(b->writeData(y, bytes.data()), 1);
    }
    return b;
}

// Copies the raster as it stands after the operations, which is the base raster when there are
// none. Being a copy, it can be compared after the bitmap has changed.
std::vector<uint8_t> pixels(const ABitmap& b)
{
    HTOBitmap* r = b.getFinalHTOBmp();
    return std::vector<uint8_t>(r->getBiBmp(), r->getBiBmp() + r->getBmpSpace());
}

// Gives the offset of the first match, or npos if the bytes do not occur.
size_t find(const std::vector<uint8_t>& bytes, const void* value, size_t size)
{
    // Written as a sum because bytes.size() - size would wrap to a huge number when the block is
    // shorter than the searched value.
    for (size_t i = 0; i + size <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, value, size) == 0)
            return i;
    return std::string::npos;
}

// A bitmap block written field by field, for blocks the writer never makes. Its class name is
// ABitmap's, so it loads as an ABitmap.
struct Body {
    // The defaults describe a valid RGB image of 3 x 2 pixels with 2 rows of 9 bytes, 18 in total.
    // A test changes one thing and knows that this is what the loader objects to.
    double xDPI = 72, yDPI = 72;
    uint32_t height = 2, width = 3;
    uint8_t bpp = 24, kind = 4, subKind = 1;
    uint32_t paletteCount = 0;
    int paletteBytes = -1;   // -1: 3 × count
    int64_t pixelBytes = -1; // -1: the right length
    // 0 stores the pixels in the block, 1 stores a path to an image file instead.
    uint8_t imageLoc = 0;
    // Numbers of tags to leave out, for blocks that lack a field. Just the tags tested with has()
    // below can be omitted.
    std::vector<int> omit;
    // Whether tags 14 to 16, the colour settings, are written at all.
    bool withSettings = true;
};

class CraftedBitmap : public ABitmap
{
  public:
    explicit CraftedBitmap(Body body) : m_body(std::move(body)) {}
    // Writes what the body says without checking it, so impossible sizes and contradictory fields
    // reach the loader. It calls AFigure's method for the base part and bypasses ABitmap's own.
    int vextoSerialize(AArchive& ar) override
    {
        // True unless the body lists the tag as omitted.
        auto has = [&](int tag) {
            for (int t : m_body.omit)
                if (t == tag)
                    return false;
            return true;
        };
        ar.TagStart();
        AFigure::vextoSerialize(ar.Tag(0));
        if (has(1))
            ar.Tag(1) << m_body.imageLoc;
        if (has(2))
            ar.Tag(2) << m_body.xDPI;
        if (has(3))
            ar.Tag(3) << m_body.yDPI;
        if (has(4))
            ar.Tag(4) << m_body.height;
        if (has(5))
            ar.Tag(5) << m_body.width;
        // A linked block carries the path and the format name in place of the pixel format,
        // palette and pixels. Width, height and resolution are written for both sorts.
        if (m_body.imageLoc == 1) {
            ar.Tag(10) << AFilePath("/nonexistent/folder/picture.png");
            ar.Tag(11) << AString("PNG");
        } else {
            if (has(6))
                ar.Tag(6) << m_body.bpp;
            if (has(7))
                ar.Tag(7) << m_body.kind;
            if (has(8))
                ar.Tag(8) << m_body.subKind;
            ar.Tag(9) << uint8_t(0);
            if (has(12)) {
                // The count and the entries are written independently, so the count can promise
                // more entries than follow.
                ar.Tag(12) << m_body.paletteCount;
                const size_t n =
                    m_body.paletteBytes < 0 ? size_t(m_body.paletteCount) * 3 : size_t(m_body.paletteBytes);
                std::vector<uint8_t> pal(n, 7);
                if (n)
                    ar.Write(pal.data(), n);
            }
            if (has(13)) {
                const uint64_t right = HTOBitmap::rowBytes(m_body.width, m_body.bpp) * m_body.height;
                // Without an explicit length the pixels get the right size, but at most 1 MiB. A
                // body claiming 2^20 x 2^20 pixels thus stays cheap to write although its pixel
                // data is then too short.
                const size_t n = size_t(m_body.pixelBytes < 0 ? int64_t(std::min<uint64_t>(right, 1 << 20))
                                                              : m_body.pixelBytes);
                // One recognisable value for each byte, which a test finds again as the colour
                // (0x5A, 0x5A, 0x5A).
                std::vector<uint8_t> px(n, 0x5A);
                // Opens the tag without a value, and the raw bytes then form its content. With a
                // length of 0 the tag is present but empty.
                ar.Tag(13);
                if (n)
                    ar.Write(px.data(), n);
            }
        }
        if (m_body.withSettings) {
            // The values differ from those a block without settings loads with, which are 1, an
            // empty name and 0.
            ar.Tag(14) << uint32_t(0);
            ar.Tag(15) << AString("Mine.icm");
            ar.Tag(16) << uint32_t(3);
        }
        ar.TagEnd();
        return 1;
    }

  private:
    Body m_body;
};

// Builds a marquee of one closed rectangle in pixel coordinates, with y growing downwards. The
// caller passes the new object on to a bitmap.
HTOMarquee* rectMarquee(double l, double t, double r, double b)
{
    auto* path = new HTOPath(4, 5, 1);
    path->setStartPoint({l, t});
    // The last point repeats the start, so four line segments close the path.
    const AFPoint pts[] = {{r, t}, {r, b}, {l, b}, {l, t}};
    for (int i = 0; i < 4; ++i) {
        tagPathSegment s;
        s.end = pts[i];
        path->appendSegmentData(i, s, 0);
    }
    auto* m = new HTOMarquee();
    // The path is added between startBuild and endBuild, and the marquee is handed out only once
    // it is complete.
    m->startBuild();
    m->appendHTOPath(path);
    m->endBuild();
    return m;
}

} // namespace

TEST(BitmapStorage, EveryKindReloadsWithItsPixelsResolutionAndColourSettings)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<ABitmap> b = makeBitmap(k);
        // These three settings are set away from their defaults of 1, empty and 0. A setting lost
        // in storing would otherwise reload as the same value and go unnoticed.
        b->setColorManagementOn(0);
        b->setInputProfile("Scanner.icm");
        b->setRenderingIntent(2);
        const std::vector<uint8_t> bytes = storeBytes(b.get());
        std::unique_ptr<ARoot> back(loadBytes(bytes));
        auto* loaded = dynamic_cast<ABitmap*>(back.get());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->getWidthInPixels(), k.width);
        EXPECT_EQ(loaded->getHeightInPixels(), k.height);
        EXPECT_EQ(loaded->getBitsPerPixel(), k.bpp);
        EXPECT_EQ(loaded->getColorModel(), b->getColorModel());
        EXPECT_EQ(loaded->getColorSpace(), b->getColorSpace());
        EXPECT_EQ(pixels(*loaded), pixels(*b));
        // Resolution is compared exactly, not within a tolerance: the stored doubles must come
        // back unchanged.
        EXPECT_EQ(loaded->getXDPI(), 150.0);
        EXPECT_EQ(loaded->getYDPI(), 300.0);
        EXPECT_EQ(loaded->getColorManagementOn(), 0);
        EXPECT_EQ(loaded->getInputProfile(), AString("Scanner.icm"));
        EXPECT_EQ(loaded->getRenderingIntent(), 2);
        unsigned n1 = 0, n2 = 0;
        // 256 is the largest palette, that of 8 bits per pixel.
        ST_RGB p1[256], p2[256];
        b->getColorTable(p1, &n1);
        loaded->getColorTable(p2, &n2);
        // Has to stop the test on a difference, because the loop below reads both palettes up to
        // the same count.
        ASSERT_EQ(n1, n2);
        EXPECT_EQ(n1, unsigned(k.paletteCount));
        for (unsigned i = 0; i < n1; ++i)
            EXPECT_EQ(p1[i], p2[i]);
        // Catches what the getters above do not show: a field changed or dropped in loading would
        // make the second block differ.
        EXPECT_EQ(storeBytes(loaded), bytes) << "stored again, the same bytes";
        AFRect box1, box2;
        b->getBoundingBox(&box1);
        loaded->getBoundingBox(&box2);
        EXPECT_NEAR(box1.Width(), box2.Width(), 1e-12);
        EXPECT_NEAR(box1.Height(), box2.Height(), 1e-12);
    }
}

TEST(BitmapStorage, RowsAreUnpaddedAndPalettesOnlyForPaletteKinds)
{
    // A 1-pixel-wide 1-bit image: one byte a row; a 24-bit image of width 3: 9-byte rows.
    const Kind narrow{"1x6 1-bit", 1, 6, 1, 0, 1, 0};
    // The temporary bitmap lives until the end of the full expression, long enough for storeBytes
    // to read it.
    std::vector<uint8_t> bytes = storeBytes(makeBitmap(narrow).get());
    // The tag number is followed by the length of its content as four bytes, lowest first. Six
    // rows of one byte give 6, while rows padded to four bytes would give 24.
    const uint8_t tag13a[] = {13, 6, 0, 0, 0};
    EXPECT_NE(find(bytes, tag13a, sizeof tag13a), std::string::npos);
    const Kind rgb{"3x4 RGB", 3, 4, 24, 1, 4, 0};
    bytes = storeBytes(makeBitmap(rgb).get());
    // Four rows of 9 bytes give 36. Padding each row to 12 bytes would make it 48.
    const uint8_t tag13b[] = {13, 36, 0, 0, 0};
    EXPECT_NE(find(bytes, tag13b, sizeof tag13b), std::string::npos);
    const uint8_t tag12[] = {12, 4, 0, 0, 0, 0, 0, 0, 0}; // count 0, no entries
    EXPECT_NE(find(bytes, tag12, sizeof tag12), std::string::npos);
}

TEST(BitmapStorage, BlockLengthFollowsTheRowSize)
{
    struct Case {
        int width;
        uint8_t bpp;
        int rows;
    };
    // The cases fit blocks of at most 256 rows and 1048576 bytes, but at least one row. 100 pixels
    // of 24 bits would allow far more rows and stop at 256, and 8192 bytes * 128 rows is exactly
    // 1048576. The last row alone has 349526 * 3 = 1048578 bytes, just over the limit, and still
    // gives 1.
    const Case cases[] = {{100, 24, 256}, {8192, 8, 128}, {4096, 8, 256}, {1048576, 8, 1}, {349526, 24, 1}};
    for (const Case& c : cases) {
        ABitmap b;
        ASSERT_TRUE(
            b.createBitmap(c.width, 1, 72, 72, c.bpp, c.bpp == 8 ? 0 : 1, c.bpp == 8 ? 2 : 4, 0, nullptr));
        EXPECT_EQ(b.getLoadBufferLength(), c.rows) << c.width;
    }
    ABitmap big;
    ASSERT_TRUE(big.createBitmap(3000, 2000, 72, 72, 8, 0, 2, 0, nullptr));
    int w = 0, h = 0;
    // Returns the size through both arguments. Here it is smaller than the image in both
    // directions, so an image of 3000 x 2000 takes several such buffers.
    big.getRasterizeBufferSize(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
}

TEST(BitmapStorage, BlockWithoutSettingsLoadsWithManagementOnAndIntentZero)
{
    Body body;
    body.withSettings = false;
    CraftedBitmap crafted(body);
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(&crafted)));
    auto* loaded = dynamic_cast<ABitmap*>(back.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getColorManagementOn(), 1);
    EXPECT_TRUE(loaded->getInputProfile().IsEmpty());
    EXPECT_EQ(loaded->getRenderingIntent(), 0);
    ST_RGB px;
    // The last pixel of the 3 x 2 image, which shows that the pixels are complete although the
    // settings are missing.
    ASSERT_EQ(loaded->readRGB(APoint{2, 1}, px), 1);
    EXPECT_EQ(px, (ST_RGB{0x5A, 0x5A, 0x5A}));
}

TEST(BitmapStorage, HostileBlocksFailWithAnArchiveError)
{
    struct Case {
        const char* name;
        // Changes the valid default body in place, so a case lists just what is wrong with it.
        std::function<void(Body&)> edit;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Most cases sit right at a limit. The width 0x55555556 times 3 bytes is 0x100000002, which is
    // 2 in 32 bits, so a row size computed in 32 bits would look tiny. The right pixel length is
    // 18, hence 17 and 19 for one byte short and one byte long.
    const Case cases[] = {
        {"width 0", [](Body& b) { b.width = 0; }},
        {"height 0", [](Body& b) { b.height = 0; }},
        {"width beyond the side limit", [](Body& b) { b.width = 0x7FFFFFFF; }},
        {"width above 2^32 / 3 (32-bit byte count overflow)", [](Body& b) { b.width = 0x55555556; }},
        {"raster above the byte cap",
         [](Body& b) {
             // A side of 2^20 is accepted for an image one row high, so here it is the product of
             // the sides that is too large.
             b.width = 1 << 20;
             b.height = 1 << 20;
         }},
        {"24 bits on a grey kind", [](Body& b) { b.kind = 2; }},
        {"3 bits on a palette",
         [](Body& b) {
             b.kind = 3;
             // The palette count of 2 would fit, which leaves the depth of 3 bits as the reason to
             // refuse.
             b.bpp = 3;
             b.paletteCount = 2;
         }},
        {"palette of 17 on 4 bits",
         [](Body& b) {
             b.kind = 3;
             b.bpp = 4;
             // Four bits can address 16 entries, so this is the first count too many.
             b.paletteCount = 17;
         }},
        {"palette of 300 on 8 bits",
         [](Body& b) {
             b.kind = 3;
             b.bpp = 8;
             // Eight bits can address 256 entries.
             b.paletteCount = 300;
         }},
        {"palette kind without entries",
         [](Body& b) {
             b.kind = 3;
             b.bpp = 8;
             b.paletteCount = 0;
         }},
        {"palette on RGB", [](Body& b) { b.paletteCount = 2; }},
        {"palette shorter than its count",
         [](Body& b) {
             b.kind = 3;
             b.bpp = 8;
             b.paletteCount = 200;
             // 200 entries need 600 bytes, but only 30 are written.
             b.paletteBytes = 30;
         }},
        {"unknown kind", [](Body& b) { b.kind = 9; }},
        {"unknown RGB sub-kind", [](Body& b) { b.subKind = 7; }},
        {"x resolution 0", [](Body& b) { b.xDPI = 0; }},
        {"y resolution negative", [](Body& b) { b.yDPI = -72; }},
        {"x resolution not a number", [nan](Body& b) { b.xDPI = nan; }},
        {"y resolution infinite", [](Body& b) { b.yDPI = std::numeric_limits<double>::infinity(); }},
        {"pixels one byte short", [](Body& b) { b.pixelBytes = 17; }},
        {"pixels one byte long", [](Body& b) { b.pixelBytes = 19; }},
        {"no pixels", [](Body& b) { b.omit = {13}; }},
        {"no bits per pixel", [](Body& b) { b.omit = {6}; }},
        {"no kind", [](Body& b) { b.omit = {7}; }},
        {"no palette count", [](Body& b) { b.omit = {12}; }},
        {"no width", [](Body& b) { b.omit = {5}; }},
        {"no storage kind", [](Body& b) { b.omit = {1}; }},
        {"linked with resolution 0",
         [](Body& b) {
             // The resolution is checked for linked images too, although their pixels are not in
             // the block.
             b.imageLoc = 1;
             b.xDPI = 0;
         }},
    };
    for (const Case& c : cases) {
        Body body;
        c.edit(body);
        CraftedBitmap crafted(body);
        // Storing is expected to work, since the crafted writer checks nothing. The error has to
        // come from loading.
        const std::vector<uint8_t> bytes = storeBytes(&crafted);
        // The pointer takes over the object if a block is wrongly accepted, so a failing case does
        // not leak.
        EXPECT_THROW(std::unique_ptr<ARoot>(loadBytes(bytes)), AArchiveException) << c.name;
    }
}

TEST(BitmapStorage, MissingLinkedImageGivesAGreyPlaceholderOfTheStoredSize)
{
    Body body;
    body.imageLoc = 1;
    body.width = 40;
    body.height = 30;
    // Only x is changed from the default of 72, so a placeholder made at a fixed resolution would
    // be noticed.
    body.xDPI = 200;
    CraftedBitmap crafted(body);
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(&crafted)));
    auto* loaded = dynamic_cast<ABitmap*>(back.get());
    ASSERT_TRUE(loaded);
    // The bitmap stays linked and keeps its path, checked below, so a missing file does not turn
    // it into an embedded grey image.
    EXPECT_EQ(loaded->getImageLoc(), ABitmap::kLinked);
    EXPECT_EQ(loaded->getWidthInPixels(), 40);
    EXPECT_EQ(loaded->getHeightInPixels(), 30);
    EXPECT_EQ(loaded->getXDPI(), 200.0);
    ST_RGB px;
    // The last pixel shows that the placeholder covers the stored size.
    ASSERT_EQ(loaded->readRGB(APoint{39, 29}, px), 1);
    EXPECT_EQ(px, (ST_RGB{127, 127, 127}));
    EXPECT_EQ(loaded->getFilePath(), AFilePath("/nonexistent/folder/picture.png"));
}

TEST(BitmapStorage, DeepCopyFlattensOperationsAndKeepsSettings)
{
    std::unique_ptr<ABitmap> b = makeBitmap(kKinds[5]);
    b->setInputProfile("In.icm");
    // Gives the source an operation, so that its final raster differs from its base raster.
    ASSERT_EQ(b->onDeleteContent(AColor(10, 20, 30)), 1);
    ABitmap copy;
    ASSERT_EQ(copy.deepCopy(*b), 1);
    // The copy has no operations but the filled pixels: the result of the source has become its
    // base raster.
    EXPECT_EQ(copy.operationCount(), 0);
    EXPECT_EQ(pixels(copy), pixels(*b));
    // Different pointers mean that the copy has a raster of its own and does not depend on the
    // life of the source.
    EXPECT_NE(copy.getHTOBitmap(), b->getFinalHTOBmp());
    EXPECT_EQ(copy.getInputProfile(), AString("In.icm"));
    EXPECT_EQ(copy.getXDPI(), 150.0);
}

TEST(BitmapResult, IsAMaskOfACopyAndTheOutline)
{
    std::unique_ptr<ABitmap> b = makeBitmap(kKinds[5]); // 3 x 4 pixels at 150 x 300 dpi
    // Moves the image away from its starting place, so an outline built there would miss the box.
    // The bounding box is then refreshed because the checks compare against it.
    b->move(2, 1);
    b->updateBoundingBox();
    std::unique_ptr<AResult> result(b->getNewResult());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetCount(), 1);
    auto* mask = dynamic_cast<AMask*>(result->GetHead());
    ASSERT_TRUE(mask);
    // The copy is child 0. The outline is the other child and is reached through getShape.
    ASSERT_EQ(mask->getChildCount(), 2);
    auto* copy = dynamic_cast<ABitmap*>(mask->getObjectAt(0));
    ASSERT_TRUE(copy);
    EXPECT_EQ(pixels(*copy), pixels(*b));
    auto* outline = dynamic_cast<APath*>(mask->getShape());
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->isClosed());
    AFRect box, outlineBox;
    b->getBoundingBox(&box);
    outline->getBoundingBox(&outlineBox);
    EXPECT_NEAR(outlineBox.left, box.left, 1e-9);
    EXPECT_NEAR(outlineBox.right, box.right, 1e-9);
    // Compares the lower and upper values, because the two boxes need not agree on which of top
    // and bottom is larger.
    EXPECT_NEAR(std::min(outlineBox.top, outlineBox.bottom), std::min(box.top, box.bottom), 1e-9);
    EXPECT_NEAR(std::max(outlineBox.top, outlineBox.bottom), std::max(box.top, box.bottom), 1e-9);
    // The copy in the mask has no result of its own; a bitmap without raster has none either.
    EXPECT_EQ(std::unique_ptr<AResult>(copy->getNewResult()), nullptr);
    ABitmap empty;
    EXPECT_EQ(std::unique_ptr<AResult>(empty.getNewResult()), nullptr);
}

// ---------------------------------------------------------------- operations

TEST(BitmapOperations, FillOfTheWholeRasterAndOfAMarquee)
{
    const Kind rgb{"RGB 8x6", 8, 6, 24, 1, 4, 0};
    std::unique_ptr<ABitmap> b = makeBitmap(rgb);
    const std::vector<uint8_t> before = pixels(*b);
    HTOBitmap* base = b->getHTOBitmap();
    // Without a marquee the fill covers the whole raster.
    ASSERT_EQ(b->onDeleteContent(AColor(255, 0, 0)), 1);
    EXPECT_EQ(b->operationCount(), 1);
    // The fill is kept as an operation with a result raster of its own, so the base pointer and
    // its bytes stay as they were. Undo depends on this.
    EXPECT_EQ(b->getHTOBitmap(), base);
    EXPECT_EQ(std::vector<uint8_t>(base->getBiBmp(), base->getBiBmp() + base->getBmpSpace()), before)
        << "the base raster never changes";
    ST_RGB px;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Reads the raster after the operations, hence the fill colour and not the base pixels
            // compared above.
            ASSERT_EQ(b->readRGB(APoint{x, y}, px), 1);
            EXPECT_EQ(px, (ST_RGB{255, 0, 0}));
        }

    // A marquee from (1.5, 0.5) to (4.5, 3.2): pixels whose centres lie inside are x 1..3, y 0..2.
    std::unique_ptr<ABitmap> m = makeBitmap(rgb);
    const std::vector<uint8_t> start = pixels(*m);
    // A centre on the left or top edge counts as inside and one on the right edge does not. Pixel
    // 1 has its centre at x = 1.5 and is filled, pixel 4 at 4.5 is not. In y, row 0 at 0.5 is
    // filled and row 3 at 3.5 lies beyond 3.2.
    m->resetMarquee(rectMarquee(1.5, 0.5, 4.5, 3.2));
    ASSERT_EQ(m->onDeleteContent(AColor(0, 0, 255)), 1);
    const std::vector<uint8_t> after = pixels(*m);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x <= 3 && y >= 0 && y <= 2;
            // Byte offset of a pixel: 8 pixels a row and 3 bytes each. Pixel (2, 1) starts at (8 +
            // 2) * 3 = 30.
            const size_t at = (size_t(y) * 8 + size_t(x)) * 3;
            if (inside)
                EXPECT_EQ(after[at + 2], 255) << x << "," << y;
            else
                EXPECT_TRUE(std::equal(after.begin() + long(at), after.begin() + long(at) + 3,
                                       start.begin() + long(at)))
                    << x << "," << y;
        }
}

TEST(BitmapOperations, FailedFillChangesNothing)
{
    ABitmap empty;
    // Without a raster the fill returns 0 and leaves no operation behind, so there is nothing to
    // undo.
    EXPECT_EQ(empty.onDeleteContent(AColor(1, 2, 3)), 0);
    EXPECT_EQ(empty.operationCount(), 0);
    EXPECT_EQ(empty.verifyBitmapOpExisting(nullptr, 0), 1);

    ADeleteContentOp op(AColor(1, 2, 3));
    // The operation itself reports failure as a negative number, while onDeleteContent above
    // reports it as 0.
    EXPECT_LT(op.performOp(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(op.getResultBitmap(), nullptr);

    // A cancelled engine run gives no result and never adopts the source.
    HTOBitmap source;
    HTOBitmapInfo info;
    info.width = 4;
    info.height = 4;
    info.bitsPerPixel = 8;
    info.colorKind = 2;
    ASSERT_EQ(source.createBiBmp(info), HTOBitmap::kDone);
    AProgressReporter cancelled;
    // Cancelled before the run starts, so the engine meets the request at the first chance it has
    // to look.
    cancelled.requestCancel();
    HTOReporterProgress progress(cancelled);
    TOF_DeleteBmpContent engine(AColor(0, 0, 0));
    // The source is a local object, so the engine may read it but must not delete it or hand it
    // out as its result.
    engine.appendHTOBitmap(&source);
    EXPECT_LT(engine.doAction(&progress), 0);
    // This call would give away the finished raster. After a cancelled run it gives null instead
    // of the source.
    EXPECT_EQ(engine.removeHTOBitmap(), nullptr);
    EXPECT_TRUE(source.isCreated());
}

class BitmapUndo : public PathHost
{
};

TEST_F(BitmapUndo, FillUndoesAndRedoesWithoutRunningTheEngineAgain)
{
    const Kind rgb{"RGB 8x6", 8, 6, 24, 1, 4, 0};
    // The layer takes over the bitmap when it is inserted, so the smart pointer has to let go of
    // it.
    ABitmap* b = makeBitmap(rgb).release();
    layer->insertChild(b, nullptr, 0);
    // Turns on recording for this object. Together with the open transaction it lets the changes
    // below reach the undo history.
    b->setObjectFlags(OF_RECORDING, 1);
    const std::vector<uint8_t> before = pixels(*b);
    ASSERT_EQ(page->beginTransaction(), 1);
    // Limits the fill to the upper left 4 x 3 pixels, so the filled image still contains random
    // bytes and cannot be mistaken for a plain one.
    b->resetMarquee(rectMarquee(0, 0, 4, 3));
    ASSERT_EQ(b->onDeleteContent(AColor(0, 255, 0)), 1);
    page->endTransaction("fill");
    const std::vector<uint8_t> filled = pixels(*b);
    ASSERT_NE(filled, before);
    // Kept to compare the pointer after redo. Equal pixels alone would not tell a reused raster
    // from a newly computed one.
    HTOBitmap* result = b->getFinalHTOBmp();
    ASSERT_TRUE(history()->canUndo());
    history()->performUndo()->notifyChanges(nullptr);
    // Undo takes the operation off the list, and the base raster then shows again without being
    // restored.
    EXPECT_EQ(b->operationCount(), 0);
    EXPECT_EQ(pixels(*b), before);
    history()->performRedo()->notifyChanges(nullptr);
    EXPECT_EQ(b->operationCount(), 1);
    EXPECT_EQ(b->getFinalHTOBmp(), result) << "the same result raster, not a new run";
    EXPECT_EQ(pixels(*b), filled);
    // Undone once more so that the operation is no longer in the bitmap's list when the history is
    // cleared.
    history()->performUndo()->notifyChanges(nullptr);
    history()->clearUndoRedoInfo(); // deletes the undone operation with its record
    EXPECT_EQ(b->operationCount(), 0);
}

TEST_F(BitmapUndo, ResolutionAndMarqueeChangesUndo)
{
    const Kind grey{"grey", 10, 10, 8, 0, 2, 0};
    ABitmap* b = makeBitmap(grey).release();
    layer->insertChild(b, nullptr, 0);
    b->setObjectFlags(OF_RECORDING, 1);
    AFRect box0;
    b->getBoundingBox(&box0);
    ASSERT_EQ(page->beginTransaction(), 1);
    // Both resolutions double, from 150 to 300 and from 300 to 600. The pixels stay the same, so
    // width and height halve.
    ASSERT_EQ(b->onSetDPI(300, 600), 1);
    page->endTransaction("dpi");
    AFRect box1;
    b->getBoundingBox(&box1);
    EXPECT_NEAR(box1.Width(), box0.Width() / 2, 1e-12);
    EXPECT_NEAR(box1.Height(), box0.Height() / 2, 1e-12);
    EXPECT_EQ(b->onSetDPI(0, 72), 0) << "only positive finite resolutions";
    history()->performUndo()->notifyChanges(nullptr);
    EXPECT_EQ(b->getXDPI(), 150.0);
    EXPECT_EQ(b->getYDPI(), 300.0);

    ASSERT_EQ(page->beginTransaction(), 1);
    // The marquee is set through the recorded call, so undo can bring back the earlier state,
    // which is no marquee.
    ASSERT_EQ(b->onSetMarquee(rectMarquee(1, 1, 3, 3)), 1);
    page->endTransaction("marquee");
    ASSERT_TRUE(b->getMarquee());
    history()->performUndo()->notifyChanges(nullptr);
    EXPECT_EQ(b->getMarquee(), nullptr);
    history()->performRedo()->notifyChanges(nullptr);
    // Redo has to restore the clipped marquee as well as the marquee itself.
    ASSERT_TRUE(b->getClippedMarquee());
    EXPECT_EQ(b->getClippedMarquee()->pathCount(), 1);
    history()->clearUndoRedoInfo();
}

TEST(BitmapMarquee, InsideIsCopiedOutsideIsClipped)
{
    ABitmap b;
    ASSERT_TRUE(b.createBitmap(10, 8, 72, 72, 24, 1, 4, 0, nullptr));
    // Lies wholly within the 10 x 8 image. Its corners are therefore compared exactly below, since
    // no clipping should have touched them.
    b.resetMarquee(rectMarquee(1, 1, 5, 5));
    ASSERT_TRUE(b.getClippedMarquee());
    AFPoint mn, mx;
    // This call returns 0 for success, unlike the bitmap methods that return 1.
    ASSERT_EQ(b.getClippedMarquee()->getPathBBox(mn, mx), 0);
    EXPECT_EQ(mn.x, 1);
    EXPECT_EQ(mx.y, 5);
    // Reaches beyond the image on the left, right and bottom. What remains is x from 0 to 10 and y
    // from 4 to 8, compared within a small tolerance because clipping computes new points.
    b.resetMarquee(rectMarquee(-5, 4, 20, 30));
    ASSERT_TRUE(b.getClippedMarquee());
    ASSERT_EQ(b.getClippedMarquee()->getPathBBox(mn, mx), 0);
    EXPECT_NEAR(mn.x, 0, 1e-3);
    EXPECT_NEAR(mn.y, 4, 1e-3);
    EXPECT_NEAR(mx.x, 10, 1e-3);
    EXPECT_NEAR(mx.y, 8, 1e-3);
    // Removing the marquee must also drop the clipped copy made from it.
    b.resetMarquee(nullptr);
    EXPECT_EQ(b.getClippedMarquee(), nullptr);
}

// ---------------------------------------------------------------- picking

TEST(BitmapPicking, PicksAtEveryEdgeGiveTheEdgePixel)
{
    // 4 x 3 RGB pixels, each with its own colour (x * 60, y * 100, 7).
    ABitmap b;
    // At one pixel per inch, document coordinates and pixel numbers differ just by the sign of y,
    // which makes the expected pixels easy to read off.
    ASSERT_TRUE(b.createBitmap(4, 3, 1, 1, 24, 1, 4, 0, nullptr));
    for (int y = 0; y < 3; ++y) {
        uint8_t row[12];
        for (int x = 0; x < 4; ++x) {
            row[3 * x] = uint8_t(x * 60);
            row[3 * x + 1] = uint8_t(y * 100);
            row[3 * x + 2] = 7;
        }
        ASSERT_EQ(b.writeData(y, row), 1);
    }
    // At 1 DPI the image covers x 0..4 and y -3..0 in inches (pixel row 0 at the top).
    struct Case {
        AFPoint at;
        int x, y;
    };
    // The right edge x = 4 would be column 4 and the bottom edge y = -3 row 3, both one past the
    // end, so they clamp to 3 and 2. Inside, (2.5, -1.5) falls into column 2, row 1.
    const Case cases[] = {
        {{0, 0}, 0, 0},          {{4, 0}, 3, 0},      {{4, -3}, 3, 2},     {{0, -3}, 0, 2},
        {{3.999, -2.999}, 3, 2}, {{2.5, -1.5}, 2, 1}, {{0.0, -1.2}, 0, 1},
    };
    for (const Case& c : cases) {
        const APoint p = b.pickPixel(c.at);
        EXPECT_EQ(p.x, c.x) << c.at.x << "," << c.at.y;
        EXPECT_EQ(p.y, c.y) << c.at.x << "," << c.at.y;
        AColorItem* item = nullptr;
        // Starts at 0 so that the expected 1 can come only from the call. It tells the caller to
        // delete the item, as the loop does.
        int owned = 0;
        b.getColorItemAtPoint(c.at, item, owned, nullptr);
        ASSERT_TRUE(item) << c.at.x << "," << c.at.y;
        EXPECT_EQ(owned, 1);
        EXPECT_EQ(item->getColor(), AColor(uint8_t(c.x * 60), uint8_t(c.y * 100), 7));
        delete item;
    }
    AColorItem* none = nullptr;
    // Starts at a value the call never reports, to show that a miss also writes the flag. The
    // point is one inch to the right of the image.
    int owned = 5;
    b.getColorItemAtPoint({5, -1}, none, owned, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(owned, 0);
    // Document to pixel floors: a point just left of the frame is pixel -1.
    EXPECT_EQ(b.DocToBmp(AFPoint{-0.25, -0.5}).x, -1);
}

TEST(BitmapPicking, CmykGivesAnOwnedCmykItemAndGreyKeepsItsLook)
{
    ABitmap cmyk;
    ASSERT_TRUE(cmyk.createBitmap(2, 2, 1, 1, 32, 2, 4, 0, nullptr));
    // Two pixels of four bytes each in the order C, M, Y, K. The second row is not written and not
    // read.
    const uint8_t row[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    cmyk.writeData(0, row);
    AColorItem* item = nullptr;
    int owned = 0;
    // The point lies in column 1 of the top row, so the second group of bytes, 50 to 80, is
    // expected.
    cmyk.getColorItemAtPoint({1.5, -0.5}, item, owned, nullptr);
    // The item has to be a CMYK one. A converted RGB colour would lose the separate black value.
    auto* c = dynamic_cast<ACMYKColorItem*>(item);
    ASSERT_TRUE(c);
    EXPECT_EQ(owned, 1);
    uint8_t cc, mm, yy, kk;
    c->getCMYK(cc, mm, yy, kk);
    EXPECT_EQ(cc, 50);
    EXPECT_EQ(kk, 80);
    delete item;

    // Grey is luminance: 0 black, 255 white, in picks and in the RGB copy.
    ABitmap grey;
    ASSERT_TRUE(grey.createBitmap(2, 1, 1, 1, 8, 0, 2, 0, nullptr));
    const uint8_t g[2] = {0, 200};
    grey.writeData(0, g);
    ST_RGB px;
    grey.readRGB(APoint{1, 0}, px);
    EXPECT_EQ(px, (ST_RGB{200, 200, 200}));
    ABitmap* rgb = nullptr;
    // Returns a new bitmap through the argument, and the caller owns it.
    ASSERT_EQ(grey.CopyTo24BitRGB(rgb), 1);
    std::unique_ptr<ABitmap> owner(rgb);
    rgb->readRGB(APoint{0, 0}, px);
    EXPECT_EQ(px, (ST_RGB{0, 0, 0}));
    rgb->readRGB(APoint{1, 0}, px);
    EXPECT_EQ(px, (ST_RGB{200, 200, 200}));
    EXPECT_EQ(rgb->getBitsPerPixel(), 24);
    EXPECT_EQ(rgb->getColorModel(), ABitmap::CM_RGB);
}

// ---------------------------------------------------------------- marquee animation

namespace
{

// Stands in for the view: it notes the timer calls as text and offers no device, so the animation
// can be tested without a window or real time.
class FakeMarqueeHost : public ABitmap::MarqueeHost
{
  public:
    void setTimer(unsigned id, unsigned ms) override
    {
        log.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    }
    void killTimer(unsigned id) override { log.push_back("kill " + std::to_string(id)); }
    // Null means there is no view to draw on, so a tick changes nothing.
    ADevice* getViewDevice() override { return nullptr; }
    void releaseViewDevice(ADevice*) override {}
    unsigned tickCount() override { return now; }
    std::vector<std::string> log;
    // The time stays at 0 unless a test changes it.
    unsigned now = 0;
};

} // namespace

TEST_F(BitmapUndo, MarqueeAnimationFollowsTheSingleSelection)
{
    FakeMarqueeHost host;
    // The host is shared by the whole class and points to a local object, so it has to be reset to
    // null before the test ends.
    ABitmap::setMarqueeHost(&host);
    ABitmap* b = makeBitmap(kKinds[5]).release();
    layer->insertChild(b, nullptr, 0);
    b->setObjectFlags(OF_RECORDING, 1);
    APath* other = placed(unitSquare());
    ASelection* selection = AShellServices::get().getSelection(AShellServices::get().getActiveView());
    ASSERT_TRUE(selection);

    // Without a marquee nothing animates.
    selection->addSelection(b, 0, 0);
    // With 1 as its second argument the message makes the bitmap look at the selection again, and
    // the start or stop follows from that.
    b->listenMessage(1, 1, 0);
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), nullptr);

    b->resetMarquee(rectMarquee(0, 0, 2, 2));
    // Cleared so that the log holds just the calls caused by the next message.
    host.log.clear();
    b->listenMessage(1, 1, 0);
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), b);
    // Any running timer is stopped before the new one is set, so repeated messages do not leave
    // two of them running.
    EXPECT_EQ(host.log, (std::vector<std::string>{"kill 45057", "set 45057 400"}));
    b->listenMessage(1, 2, 0); // other messages change nothing
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), b);

    // A second object selected: it stops.
    selection->addSelection(other, 0, 0);
    host.log.clear();
    b->listenMessage(1, 1, 0);
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), nullptr);
    // Stopping kills the timer and sets no new one.
    EXPECT_EQ(host.log, (std::vector<std::string>{"kill 45057"}));

    // The bitmap alone again: it restarts with 400 ms; its destruction stops it.
    selection->resetSelection(0);
    selection->addSelection(b, 0, 0);
    b->listenMessage(1, 1, 0);
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), b);
    // Saved so that the tick can be shown not to move the frame on.
    const int frame = ABitmap::getMarqueeFrame();
    ABitmap::marqueeTick(); // no view device: nothing drawn, the frame stays
    EXPECT_EQ(ABitmap::getMarqueeFrame(), frame);
    selection->resetSelection(0);
    auto loose = makeBitmap(kKinds[0]);
    loose->resetMarquee(rectMarquee(0, 0, 2, 2));
    // Starts the animation directly, without a selection or a layer. One bitmap is animated at a
    // time, so it takes the place of the earlier one.
    loose->AnimateMarquee(1);
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), loose.get());
    // The animated bitmap is held as a shared pointer, which would dangle if the destructor did
    // not clear it.
    loose.reset();
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), nullptr) << "destroying the animated bitmap stops it";
    // Later tests must not reach the local host through this pointer.
    ABitmap::setMarqueeHost(nullptr);
}

// ---------------------------------------------------------------- fuzz seeds

// The bitmap fuzz target's seeds are the stored blocks of small bitmaps of every kind; they are
// written here when VX_WRITE_SEEDS is set and otherwise checked against what storing gives now.
TEST(BitmapStorage, FuzzSeedsAreTheBlocksOfEveryKind)
{
    const std::string folder = std::string(VX_SOURCE_DIR) + "/fuzz/bitmaps/corpus/";
    int index = 0;
    for (const Kind& k : kKinds) {
        // Each kind starts from a seed of its own, 7 for the first and 8 for the next. A change
        // here or in the order of the kinds makes the stored files differ.
        std::unique_ptr<ABitmap> b = makeBitmap(k, unsigned(index) + 7);
        b->setName("seed"); // the default name counts bitmaps made in the process
        AMemFile file;
        {
            // The archive is flushed and goes out of scope before the file is detached, so the
            // bytes taken below are complete.
            AArchive out(&file, AArchive::store);
            // Calls the bitmap's method directly, so the seed holds the block it writes and
            // nothing that storing through the helper might add.
            b->vextoSerialize(out);
            out.Flush();
        }
        const std::vector<uint8_t> bytes = file.Detach();
        // The index moves on after it has been used, so the first file is kind0.bin.
        const std::string path = folder + "kind" + std::to_string(index++) + ".bin";
        if (std::getenv("VX_WRITE_SEEDS")) {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f) << path;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            // In writing mode nothing is compared, since the file has just been made from these
            // bytes.
            continue;
        }
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f) << path;
        // One byte more than expected, so a stored file that is too long is noticed. With an exact
        // buffer, the surplus would never be read.
        std::vector<uint8_t> stored(bytes.size() + 1);
        const size_t n = std::fread(stored.data(), 1, stored.size(), f);
        std::fclose(f);
        // Cut to what was read, so that a file that is too short differs in length as well.
        stored.resize(n);
        EXPECT_EQ(stored, bytes) << path;
    }
}
