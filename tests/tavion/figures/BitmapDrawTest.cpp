// Bitmap drawing: the calls of each draw mode, nothing into a metafile, and the pixels of the image
// on an offscreen device at full and reduced scale.
#include "PathHost.h"
#include "gdi/CRecordingDC.h"
#include "support/ActiveViewScope.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AResult.h"
#include "tavion/model/ASelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Every form of DrawStart ends in the five-argument one, which logs.
class CallLog : public ADevice
{
  public:
    // Takes the same device context and screen info as a plain ADevice. The log starts empty, so
    // each case needs its own CallLog.
    CallLog(CDC* dc, const AScreenInfo* info) : ADevice(dc, info) {}
    // Logs first and then calls the base method, so the device still goes through its normal start
    // while the test reads the order of calls. The other overrides work the same way.
    int DrawStart(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                  int push) override
    {
        // A pen or brush counts whether it comes as an object or as a bare colour. A start with a
        // pen colour alone logs "start pen", and one with neither logs plain "start", which is
        // what drawing the image gives.
        add(std::string("start") + (pen || penColor ? " pen" : "") + (brush || brushColor ? " brush" : ""));
        return ADevice::DrawStart(pen, brush, penColor, brushColor, push);
    }
    void DrawEnd(const ADrawInfo* info) override
    {
        add("end");
        ADevice::DrawEnd(info);
    }
    void MoveTo(const AFPoint& p) override
    {
        add("move");
        ADevice::MoveTo(p);
    }
    void LineTo(const AFPoint& p, int tol) override
    {
        add("line");
        ADevice::LineTo(p, tol);
    }
    // The calls so far, joined by commas. It is public so that a test can compare it with one
    // expected string.
    std::string text;

  private:
    // Puts a comma before each entry but the first, so the text has no leading or trailing comma.
    void add(const std::string& s) { text += (text.empty() ? "" : ",") + s; }
};

// A bitmap of 4 x 3 pixels with a colour per pixel: (x * 60, y * 100, 50).
std::unique_ptr<ABitmap> coloured(double dpi)
{
    auto b = std::make_unique<ABitmap>();
    // The arguments after the two resolutions are bits per pixel, sub-kind, kind and palette
    // count. Here that means 24-bit RGB without a palette.
    EXPECT_TRUE(b->createBitmap(4, 3, dpi, dpi, 24, 1, 4, 0, nullptr));
    for (int y = 0; y < 3; ++y) {
        // Four pixels of three bytes fill the row exactly, since rows are handed over without
        // padding.
        uint8_t row[12];
        for (int x = 0; x < 4; ++x) {
            row[3 * x] = uint8_t(x * 60);
            // The largest values are 3 * 60 = 180 and 2 * 100 = 200. Both fit a byte, so no two
            // pixels share a colour through wrapping.
            row[3 * x + 1] = uint8_t(y * 100);
            row[3 * x + 2] = 50;
        }
        b->writeData(y, row);
    }
    // The frame modes stroke with a pen, so the bitmap gets a black one of width 0. Image drawing
    // does not use it, as the plain "start" in the expected calls shows.
    b->setPen(new APen(AColor(0, 0, 0), 0.0));
    return b;
}

} // namespace

TEST(BitmapDraw, EachModeSendsTheCallsOfItsKind)
{
    std::unique_ptr<ABitmap> b = coloured(1.0);
    // One row of the table: the draw mode, the flag bits to set and the exact call log expected
    // from them.
    struct Case {
        const char* name;
        unsigned mode;
        unsigned flags;
        const char* calls;
    };
    // One closed rectangle: a move to a corner and a line for each of the four sides.
    const char* frame = "start pen,move,line,line,line,line,end";
    // Two strokes. The first has five lines, one more than the sides need, and the second is a
    // separate move and line, so the pen is lifted once in between.
    const char* crossed = "start pen,move,line,line,line,line,line,end,start pen,move,line,end";
    // The flag bits decide together with the mode. With mode 2, bit 0x20000 alone gives the image,
    // 0x200000 alone the plain frame, and both together the crossed frame. Modes 4 and 32 draw an
    // outline with neither bit set.
    const Case cases[] = {
        {"normal with bitmaps shown: the image", 1, 0x20000, "start,end"},
        {"wire frame with bitmaps shown: the image", 2, 0x20000, "start,end"},
        {"frames only: a plain frame", 2, 0x200000, frame},
        {"both bits: the crossed frame", 2, 0x220000, crossed},
        {"neither bit: the crossed frame", 1, 0, crossed},
        {"mode 4: the inset outline in black", 4, 0, "start pen,move,line,line,line,line,end"},
        {"mode 32: the outline", 32, 0, frame},
    };
    for (const Case& c : cases) {
        // Context, screen and log are made anew for each case, so no calls or flags carry over
        // from the one before.
        CDC dc;
        AScreenInfo screen;
        screen.setZoomFactor(1.0);
        CallLog device(&dc, &screen);
        ADrawInfo info(c.mode, nullptr, 0);
        // Clears both tested bits from the flags the constructor set and then adds those of the
        // case. Without the mask, a bit set by default would turn one case into another.
        info.setFlags((info.getFlags() & ~0x220000u) | c.flags);
        info.setDrawMode(c.mode);
        EXPECT_EQ(b->draw(&device, &info), 1) << c.name;
        EXPECT_EQ(device.text, c.calls) << c.name;
    }
    // Nothing goes into a metafile, and that counts as drawn.
    CRecordingDC meta(100, 100);
    AScreenInfo screen;
    CallLog device(&meta, &screen);
    ADrawInfo info(1, nullptr, 0);
    // The result is 1 as in the drawing cases, so a caller cannot tell from it that nothing was
    // output.
    EXPECT_EQ(b->draw(&device, &info), 1);
    EXPECT_EQ(device.text, "");
    // The device log would miss output sent straight to the context, so the recorded calls of the
    // context are checked as well.
    EXPECT_TRUE(meta.calls().empty());
}

TEST(BitmapDraw, ImagePixelsAtFullAndReducedScale)
{
    AScreenInfo refInfo;
    refInfo.setZoomFactor(1.0);
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    // The device pixels per document unit at zoom 1. The sign is dropped because the value is used
    // below as a resolution, which has to be positive.
    const double scale = std::fabs(refInfo.getScaleX());

    // Ten device pixels per image pixel.
    std::unique_ptr<ABitmap> b = coloured(scale / 10);
    AFRect box;
    b->getBoundingBox(&box);
    AOffscreenDevice off(ref, box, 0);
    // White is none of the twelve image colours, so a pixel the drawing leaves out fails the
    // comparison.
    off.Fill(AColor(255, 255, 255));
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    ASSERT_EQ(b->draw(&off, &info), 1);
    const CBitmap* bmp = off.getBitmap();
    ASSERT_TRUE(bmp);
    // Leaves the picture in the build folder for viewing. Nothing below reads it.
    off.WritePNG(VX_BINARY_DIR "/bitmap-draw.png");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Samples the middle of each 10 x 10 block, for example (25, 15) for image pixel (2,
            // 1), so a shift of a pixel at the block edges does not matter.
            const COLORREF c = bmp->GetPixel(x * 10 + 5, y * 10 + 5);
            EXPECT_EQ(c, AColor(uint8_t(x * 60), uint8_t(y * 100), 50).getColorRef()) << x << "," << y;
        }

    // A 256 x 256 image of one colour with a white first column, drawn at 1:4 from its halved
    // copies: the inside keeps the colour.
    auto big = std::make_unique<ABitmap>();
    // At four image pixels per device pixel, the 256 pixels of a side come out as 64 device
    // pixels.
    ASSERT_TRUE(big->createBitmap(256, 256, scale * 4, scale * 4, 24, 1, 4, 0, nullptr));
    big->clearBmp(30, 120, 200);
    // The halved copies have to exist before the two checks below and before drawing can pick one
    // of them.
    ASSERT_EQ(big->genLowRes(), HTOBitmap::kDone);
    EXPECT_GE(big->getHTOBitmap()->lowResCount(), 2);
    // A scale of 0.25 is two halvings, from 256 to 128 to 64 pixels, so the second copy is the one
    // that fits.
    EXPECT_EQ(big->getHTOBitmap()->determineLowResNum(0.25), 2);
    big->getBoundingBox(&box);
    AOffscreenDevice small(ref, box, 0);
    small.Fill(AColor(255, 255, 255));
    ASSERT_EQ(big->draw(&small, &info), 1);
    // The point (32, 32) is the middle of the 64 x 64 device pixels, far from the edges.
    EXPECT_EQ(small.getBitmap()->GetPixel(32, 32), AColor(30, 120, 200).getColorRef());
}

// ---------------------------------------------------------------- rasterising

class Rasterize : public PathHost
{
};

TEST_F(Rasterize, ObjectGivesThePixelsOfDrawingItCentredWithWidthsOfMultiplesOf4)
{
    // A red filled square from (1, 1) to (1.5, 1.5) inch rasterised at 50 pixels per inch:
    // 25 pixels a side, grown to 28 (3 pixels, split 1 and 2 between the edges).
    APath* square = placed(unitSquare(0.5));
    square->move(1, 1);
    square->setBrush(new ASolidBrush(AColor(255, 0, 0), "red"));
    // Without a pen no stroke widens the square, so its size in pixels comes from the fill alone:
    // 0.5 inch * 50 = 25.
    square->setPen(nullptr);
    // The caller owns the returned object. The square itself stays in the page.
    std::unique_ptr<AObject> made(square->rasterize(50, 0, 0));
    auto* b = dynamic_cast<ABitmap*>(made.get());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getWidthInPixels(), 28);
    EXPECT_EQ(b->getHeightInPixels(), 28);
    EXPECT_EQ(b->getWidthInPixels() % 4, 0);
    EXPECT_EQ(b->getXDPI(), 50.0);
    AFRect box;
    b->getBoundingBox(&box);
    EXPECT_NEAR(box.CenterPoint().x, 1.25, 1e-9);
    EXPECT_NEAR(box.CenterPoint().y, 1.25, 1e-9);
    // The padding makes the image larger than the object: 28 / 50 = 0.56 inch instead of 0.5. The
    // resolution stays at 50, so the fill is not stretched to fit.
    EXPECT_NEAR(box.Width(), 28 / 50.0, 1e-9);
    ST_RGB px;
    b->readRGB(APoint{14, 14}, px);
    EXPECT_EQ(px, (ST_RGB{255, 0, 0})) << "the middle is the square's fill";
    b->readRGB(APoint{0, 0}, px);
    EXPECT_EQ(px, (ST_RGB{255, 255, 255})) << "the padding stays white";
    int red = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 28; ++x)
            if (b->readRGB(APoint{x, y}, px) && px == ST_RGB{255, 0, 0})
                ++red;
    // The tolerance allows one more row and column of red from rounding at the edges: 26 * 26 - 25
    // * 25 = 51, which is 2 * 25 + 1.
    EXPECT_NEAR(red, 25 * 25, 2 * 25 + 1);
}

TEST_F(Rasterize, SelectionRefusesFivePixelsAndCentresOnItsBox)
{
    APath* a = placed(unitSquare(0.1));
    a->move(2, 3);
    APath* c = placed(unitSquare(0.1));
    c->move(2.5, 3.2);
    ASelection selection(page);
    selection.addSelection(a, 0, 0);
    // 0.1 inch at 50 pixels per inch: 5 pixels, refused with the message naming 6.
    EXPECT_EQ(selection.rasterize(50, 0), nullptr);
    // With the second square the selection spans about 0.6 x 0.3 inch, or 60 x 30 pixels at 100
    // per inch. A height of 30 is no multiple of 4, so it has to grow.
    selection.addSelection(c, 0, 0);
    std::unique_ptr<AObject> made(selection.rasterize(100, 0));
    auto* b = dynamic_cast<ABitmap*>(made.get());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getWidthInPixels() % 4, 0);
    EXPECT_EQ(b->getHeightInPixels() % 4, 0);
    AFRect sel, box;
    selection.getBoundingBox(&sel);
    b->getBoundingBox(&box);
    // Growth to a multiple of 4 must be shared between opposite sides. Extra pixels on one side
    // alone would shift this centre.
    EXPECT_NEAR(box.CenterPoint().x, sel.CenterPoint().x, 1e-9);
    EXPECT_NEAR(box.CenterPoint().y, sel.CenterPoint().y, 1e-9);
    {
        // The same call has just succeeded with this selection, so the missing view is the one
        // thing that makes it fail here. The block ends the scope straight afterwards.
        vxtest::ActiveViewScope none(nullptr);
        EXPECT_EQ(selection.rasterize(100, 0), nullptr) << "no active view";
    }
}

// ---------------------------------------------------------------- result in a document

namespace
{
// Searches the reference tables one after another for this very item. A document without a
// reference manager gives false.
bool inDocumentTables(ADocument* document, const AReferItem* item)
{
    AReferenceManager* tables = document->getReferenceManager();
    for (int t = 0; tables && t < tables->getTableCount(); ++t)
        if (tables->getTableAt(t)->Find(const_cast<AReferItem*>(item)))
            return true;
    return false;
}
} // namespace

// The application with the reference classes registered, so that the document has its tables.
class BitmapResultInDocument : public vxtest::AppHost
{
  protected:
    // The steps depend on their order: the reference classes are registered before the document is
    // opened, and the layer needs the open document.
    void SetUp() override
    {
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        layer = addLayer();
    }
    ALayer* layer = nullptr;
};

TEST_F(BitmapResultInDocument, MissingPenAndFillAreMadeOfTheDocumentsBlack)
{
    auto* bitmap = new ABitmap();
    ASSERT_TRUE(bitmap->createBitmap(8, 4, 72, 72, 24, 1, 4, 0, nullptr));
    // A new black can be entered in a document's tables only if the bitmap belongs to a document,
    // so it is inserted before its result is asked for.
    layer->insertChild(bitmap, nullptr, 0);
    bitmap->updateBoundingBox();
    ASSERT_EQ(bitmap->getPen(), nullptr);
    ASSERT_EQ(bitmap->getBrush(), nullptr);
    ASSERT_EQ(bitmap->getDocument(), doc.get());
    ASSERT_TRUE(doc->getColorTable());
    // Taken before the first result, as the base for the count at the end.
    const int colours = doc->getColorTable()->GetCount();
    // The second round shows that a further result finds the black of the first instead of adding
    // another.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<AResult> result(bitmap->getNewResult());
        ASSERT_TRUE(result);
        auto* mask = dynamic_cast<AMask*>(result->GetHead());
        ASSERT_TRUE(mask);
        auto* outline = dynamic_cast<APath*>(mask->getShape());
        ASSERT_TRUE(outline);
        APen* pen = outline->getPen();
        ABrush* brush = outline->getBrush();
        ASSERT_TRUE(pen && pen->ColorItem());
        ASSERT_TRUE(brush && brush->BrushItem());
        EXPECT_EQ(pen->ColorItem()->getColor(), AColor(0, 0, 0));
        EXPECT_EQ(pen->Width(), 0.0);
        EXPECT_EQ(pen->Style(), 0);
        // The colour is the document's own item; the fill is entered in the document's fills.
        EXPECT_TRUE(doc->getColorTable()->Find(pen->ColorItem()));
        EXPECT_TRUE(inDocumentTables(doc.get(), brush->BrushItem()));
        auto* solid = dynamic_cast<ASolidBrushItem*>(brush->BrushItem());
        ASSERT_TRUE(solid);
        // Pen and fill point to the same colour item, not to two items of equal colour.
        EXPECT_EQ(solid->ColorItem(), pen->ColorItem());
    }
    // At most one new colour item, however many results were made.
    EXPECT_LE(doc->getColorTable()->GetCount(), colours + 1);
}
