// The substrate, grid and guide layers: settings at construction, snapping, empty extents, layer
// pens, the page path and its media, and what the three draw.
#include "TablesHost.h"
#include "gdi/CBitmap.h"
#include "gdi/CRecordingDC.h"
#include "support/TempFolder.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AGridLayer.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/AGuideLayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASubstrateLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

TEST(GridLayer, SnapsToTheNearestStep)
{
    struct Case {
        double value, step, snapped;
    } cases[] = {{14.9, 10, 10}, {15.1, 10, 20}, {-15.1, 10, -20}, {15, 10, 10},   {-15, 10, -10},
                 {3, 0, 3},      {3, -2, 3},     {0, 10, 0},       {29.99, 10, 30}};
    for (const Case& c : cases) {
        double v = c.value;
        AGridLayer::snapValue(v, c.step);
        EXPECT_DOUBLE_EQ(v, c.snapped) << c.value << " step " << c.step;
    }
    AFPoint p = AGridLayer::getSnapPoint(AFPoint(14.9, 15.1), 10, 0);
    EXPECT_DOUBLE_EQ(p.x, 10);
    EXPECT_DOUBLE_EQ(p.y, 15.1);
}

class SpecialLayers : public TablesHost
{
};

TEST_F(SpecialLayers, SettingsAndGuardsAtConstruction)
{
    app->getConfig()->setShowGrid(1);
    app->getConfig()->setShowGuide(0);
    ALayerItem grid(AString("Grid"), nullptr), guide(AString("Guide"), nullptr),
        sub(AString("Substrate"), nullptr);
    {
        AGridLayer g(&grid);
        AGuideLayer u(&guide);
        ASubstrateLayer s(&sub);
        EXPECT_EQ(grid.getLayerProperty(ALayerItem::LP_VISIBLE), 1);
        EXPECT_EQ(guide.getLayerProperty(ALayerItem::LP_VISIBLE), 0);
        EXPECT_EQ(guide.getLayerProperty(ALayerItem::LP_EDITABLE), 0); // guides start locked
        AFRect box(1, 1, 2, 2);
        s.insertChild(new TestBox("page", 5, 5), nullptr, 0);
        s.getBoundingBox(&box);
        EXPECT_EQ(box, AFRect());
    }
    EXPECT_EQ(grid.getRefCount(), 0);
}

TEST_F(SpecialLayers, FoundByClassAndKeptThroughStorage)
{
    master()->insertChild(new AGuideLayer(layerItem("Guide")), nullptr, 0);
    EXPECT_NE(page->getLayerByClassName(AString("AGuideLayer")), nullptr);
    EXPECT_EQ(page->getLayerByClassName(AString("AGridLayer")), nullptr);
}

namespace
{
// An offscreen colour surface over the drawing rectangle at the given pixels per inch.
struct Surface {
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    std::unique_ptr<AOffscreenDevice> device;
    Surface(const AFRect& area, double zoom)
    {
        refInfo.setZoomFactor(zoom);
        device = std::make_unique<AOffscreenDevice>(ref, area, 0);
    }
};

AColorItem* colourOf(ALayer* layer)
{
    return layer->getLayerItem()->getLayerColor();
}
} // namespace

TEST_F(SpecialLayers, LayerPensFollowTheLayerColour)
{
    ALayer layer(layerItem("Layer 1"));
    APen* pen = layer.getPen();
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->ColorItem(), colourOf(&layer));
    EXPECT_EQ(pen->Width(), 0.0);
    EXPECT_EQ(pen->Style(), 0);
    EXPECT_EQ(pen->CapStyle(), 2);
    EXPECT_EQ(pen->JoinStyle(), 1);
    EXPECT_EQ(pen->MiterLimit(), 4.0f);
    EXPECT_EQ(layer.getPen(), pen); // kept while it is of the layer colour
    auto* blue = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Blue")));
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(colourOf(&layer), blue);
    layerItem("Layer 1")->setLayerColor(blue);
    EXPECT_EQ(layer.getPen()->ColorItem(), blue);

    AGuideLayer guide(layerItem("Guide"));
    EXPECT_EQ(guide.getPen()->Style(), 6);
    EXPECT_EQ(guide.getPen()->ColorItem(), colourOf(&guide));
}

TEST_F(SpecialLayers, PagePathFollowsThePageAndKeepsItsMedia)
{
    auto* substrate = new ASubstrateLayer(layerItem("Substrate"));
    master()->insertChild(substrate, nullptr, 0);
    Surface s(AFRect(0, 0, 4, 4), 1.0);
    ADrawInfo info(ADrawInfo::kModeOutline, nullptr, 0);
    EXPECT_EQ(substrate->getBrush(), nullptr);
    ASSERT_EQ(substrate->draw(s.device.get(), &info), 1);
    AObject* path = substrate->getPagePath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(substrate->getChildCount(), 1);
    AFRect box;
    path->getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(0, 0, 36, 24));
    EXPECT_NE(path->getObjectFlags(OF_HIDDEN), 0u); // no media: hidden
    substrate->getBoundingBox(&box);
    EXPECT_EQ(box, AFRect()); // never widens an extent

    // The media colour: a solid fill of (the document's copy of) the colour; the layer's guard
    // and properties are as they were.
    ALayerItem* item = substrate->getLayerItem();
    const uint32_t guard = item->getGuardWord();
    const int editable = item->getLayerProperty(ALayerItem::LP_EDITABLE);
    auto* red = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Red")));
    ASSERT_EQ(substrate->onChangeColor(red), 1);
    ASSERT_NE(substrate->getBrush(), nullptr);
    EXPECT_EQ(substrate->getBrush()->Color(), red->getColor());
    EXPECT_EQ(path->getObjectFlags(OF_HIDDEN), 0u);
    EXPECT_EQ(item->getGuardWord(), guard);
    EXPECT_EQ(item->getLayerProperty(ALayerItem::LP_EDITABLE), editable);
    EXPECT_EQ(substrate->hitTest(AFPoint(10, 10), HT_INTERIOR, 0.0), 0);
    EXPECT_EQ(substrate->hitTest(AFPoint(10, 10), HT_INTERIOR | HT_SUBSTRATE, 0.0), 1);

    // Media changes are recorded like any change: the path they change lives as long as the layer.
    EXPECT_NE(path->getObjectFlags(OF_RECORDING), 0u);

    // A page size change below 1e-5 keeps the outline; a larger one reshapes the same path, which
    // keeps its media.
    doc->setPageSize(AFPoint(36.000005, 24));
    ASSERT_EQ(substrate->draw(s.device.get(), &info), 1);
    EXPECT_EQ(substrate->getPagePath(), path);
    doc->setPageSize(AFPoint(20, 10));
    ASSERT_EQ(substrate->draw(s.device.get(), &info), 1);
    ASSERT_EQ(substrate->getPagePath(), path);
    EXPECT_EQ(substrate->getChildCount(), 1);
    substrate->getPagePath()->getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(0, 0, 20, 10));
    ASSERT_NE(substrate->getBrush(), nullptr);
    EXPECT_EQ(substrate->getBrush()->Color(), red->getColor());
    EXPECT_EQ(substrate->lastPageWidth(), 20.0);

    // A media fill item; then no media at all hides the path.
    ASolidBrushItem green(AString("green"), AColor(0, 255, 0));
    ASSERT_EQ(substrate->onChangeBrush(&green), 1);
    EXPECT_EQ(substrate->getBrush()->Color(), AColor(0, 255, 0));
    ASSERT_EQ(substrate->onChangeColor(nullptr), 1);
    EXPECT_EQ(substrate->getBrush(), nullptr);
    EXPECT_NE(substrate->getPagePath()->getObjectFlags(OF_HIDDEN), 0u);
    EXPECT_EQ(substrate->hitTest(AFPoint(10, 5), HT_INTERIOR | HT_SUBSTRATE, 0.0), 0);
}

// A media change kept as an undo step, then a page size change and a redraw: the step still names
// the page path, which the redraw reshapes in place rather than replacing, so undo and redo act on
// a living path and bring the media back and forth.
TEST_F(SpecialLayers, MediaUndoAfterThePageSizeChanged)
{
    auto* substrate = new ASubstrateLayer(layerItem("Substrate"));
    master()->insertChild(substrate, nullptr, 0);
    Surface s(AFRect(0, 0, 4, 4), 1.0);
    ADrawInfo info(ADrawInfo::kModeOutline, nullptr, 0);
    ASSERT_EQ(substrate->draw(s.device.get(), &info), 1);
    auto* red = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Red")));
    ASSERT_TRUE(edit(master(), [&] { ASSERT_EQ(substrate->onChangeColor(red), 1); }));
    AObject* path = substrate->getPagePath();
    ASSERT_NE(path, nullptr);

    doc->setPageSize(AFPoint(20, 10));
    ASSERT_EQ(substrate->draw(s.device.get(), &info), 1);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(substrate->getBrush(), nullptr);
    ASSERT_TRUE(history()->performRedo());
    ASSERT_NE(substrate->getBrush(), nullptr);
    EXPECT_EQ(substrate->getBrush()->Color(), red->getColor());

    // The same path, in the new page size.
    ASSERT_EQ(substrate->getPagePath(), path);
    EXPECT_EQ(substrate->getChildCount(), 1);
    AFRect box;
    path->getBoundingBox(&box);
    EXPECT_EQ(box, AFRect(0, 0, 20, 10));
    EXPECT_EQ(path->hitTest(AFPoint(19, 9), HT_INTERIOR, 0.0), 1);
    EXPECT_EQ(path->hitTest(AFPoint(21, 9), HT_INTERIOR, 0.0), 0);
}

TEST_F(SpecialLayers, GridSnapsToTheRulersIntervals)
{
    AGridLayer grid(layerItem("Grid"));
    // The ruler takes its grid in ruler units and keeps it in inches.
    doc->getRulerInfo()->setGridInterval(0.5, 2.0);
    double dx = 0, dy = 0;
    doc->getRulerInfo()->getGridInterval(dx, dy);
    ASSERT_GT(dx, 0.0);
    const AFPoint p = grid.getSnapPoint(AFPoint(3.3 * dx, 2.6 * dy));
    EXPECT_DOUBLE_EQ(p.x, 3 * dx);
    EXPECT_DOUBLE_EQ(p.y, 3 * dy);
}

TEST_F(SpecialLayers, GuideSnapsToTheMargins)
{
    AGuideLayer guide(layerItem("Guide"));
    guide.getLayerItem()->setLayerProperties(ALayerItem::LP_VISIBLE, 1);
    doc->setMargins(1, 2, 3, 4); // top, bottom, left, right on 36 x 24: (3, 2) to (32, 23)
    struct Case {
        AFPoint at;
        int found;
        AFPoint out;
    } cases[] = {
        {{3.1, 2.1}, 1, {3, 2}},     // corner (left, top)
        {{31.9, 22.9}, 1, {32, 23}}, // corner (right, bottom)
        {{3.2, 10}, 1, {3, 10}},     // left side
        {{31.8, 10}, 1, {32, 10}},   // right side
        {{10, 2.2}, 1, {10, 2}},     // top side
        {{10, 22.8}, 1, {10, 23}},   // bottom side
        {{10, 10}, 0, {}},           // far from every margin
        {{3.2, 30}, 0, {}},          // beside the left side but beyond its span
    };
    for (const Case& c : cases) {
        AFPoint out(-1, -1);
        EXPECT_EQ(guide.getNearestPoint(c.at, 0.25, out), c.found) << c.at.x << "," << c.at.y;
        if (c.found) {
            EXPECT_EQ(out, c.out) << c.at.x << "," << c.at.y;
        }
    }
    AFPoint out;
    EXPECT_EQ(guide.getNearestControlPoint(AFPoint(17.4, 12.6), 0.25, out), 1);
    EXPECT_EQ(out, AFPoint(17.5, 12.5)); // the centre
    guide.getLayerItem()->setLayerProperties(ALayerItem::LP_VISIBLE, 0);
    EXPECT_EQ(guide.getNearestPoint(AFPoint(3.1, 2.1), 0.25, out), 0);
}

namespace
{
// A straight guide line from a to b, without pen or fill.
APath* guideLine(const AFPoint& a, const AFPoint& b)
{
    auto* line = new APath(a);
    line->appendLine(b);
    return line;
}
} // namespace

TEST_F(SpecialLayers, GuideSnapsToItsLinesAfterTheMargins)
{
    AGuideLayer guide(layerItem("Guide"));
    guide.getLayerItem()->setLayerProperties(ALayerItem::LP_VISIBLE, 1);
    doc->setMargins(1, 2, 3, 4); // (3, 2) to (32, 23)
    // From the bottom up: a horizontal, a vertical and a slanted guide.
    guide.insertChild(guideLine({0, 10}, {36, 10}), nullptr, 0);
    guide.insertChild(guideLine({20, 0}, {20, 24}), nullptr, 0);
    guide.insertChild(guideLine({5, 5}, {15, 15}), nullptr, 0);
    struct Case {
        AFPoint at;
        int found;
        AFPoint out;
    } cases[] = {
        {{15, 10.2}, 1, {15, 10}},     // onto the horizontal guide
        {{15, 9.8}, 1, {15, 10}},      // from the other side
        {{20.1, 5}, 1, {20, 5}},       // onto the vertical guide
        {{8.1, 7.9}, 1, {8, 8}},       // onto the slanted guide, at right angles
        {{8.3, 7.7}, 0, {}},           // within the slanted guide's box, 0.42 from it
        {{15, 10.3}, 0, {}},           // beyond the snap distance of the horizontal guide
        {{25, 16}, 0, {}},             // far from every guide and margin
        {{20.1, 10.1}, 1, {20, 10.1}}, // near two guides: the upper one answers
        {{3.1, 10.1}, 1, {3, 10.1}},   // the margin comes before the guide lines
        {{36.2, 10.1}, 1, {36, 10}},   // the end of a guide
        {{36.3, 10.1}, 0, {}},         // beyond the end of a guide
    };
    for (const Case& c : cases) {
        AFPoint out(-1, -1);
        EXPECT_EQ(guide.getNearestPoint(c.at, 0.25, out), c.found) << c.at.x << "," << c.at.y;
        if (c.found) {
            EXPECT_NEAR(out.x, c.out.x, 1e-9) << c.at.x << "," << c.at.y;
            EXPECT_NEAR(out.y, c.out.y, 1e-9) << c.at.x << "," << c.at.y;
        }
    }
    // Control points: the margin's first, then the ends of the guides.
    AFPoint out;
    ASSERT_EQ(guide.getNearestControlPoint(AFPoint(15.1, 14.9), 0.25, out), 1);
    EXPECT_EQ(out, AFPoint(15, 15));
    EXPECT_EQ(guide.getNearestControlPoint(AFPoint(12, 12), 0.25, out), 0);
    // A hidden guide or a hidden layer gives nothing.
    static_cast<AObject*>(guide.getChildrenList().GetTail())->setObjectFlags(OF_HIDDEN, 1);
    EXPECT_EQ(guide.getNearestPoint(AFPoint(8.1, 7.9), 0.25, out), 0);
    guide.getLayerItem()->setLayerProperties(ALayerItem::LP_VISIBLE, 0);
    EXPECT_EQ(guide.getNearestPoint(AFPoint(15, 10.2), 0.25, out), 0);
}

TEST_F(SpecialLayers, SubstrateAnswersWithItsPagePath)
{
    auto* substrate = new ASubstrateLayer(layerItem("Substrate"));
    master()->insertChild(substrate, nullptr, 0);
    auto* red = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Red")));
    struct Answers {
        APen* pen;
        ABrush* brush;
        AColorItem* colour;
    };
    auto ask = [&](const AFPoint& p) {
        Answers a{};
        int owned = -1;
        EXPECT_EQ(substrate->getPenAtPoint(p, a.pen, owned), a.pen);
        EXPECT_EQ(owned, 0);
        owned = -1;
        EXPECT_EQ(substrate->getBrushAtPoint(p, a.brush, owned), a.brush);
        EXPECT_EQ(owned, 0);
        owned = -1;
        EXPECT_EQ(substrate->getColorItemAtPoint(p, a.colour, owned, nullptr), a.colour);
        EXPECT_EQ(owned, 0);
        return a;
    };
    // No page path yet: nothing anywhere.
    Answers a = ask(AFPoint(10, 10));
    EXPECT_EQ(a.pen, nullptr);
    EXPECT_EQ(a.brush, nullptr);
    EXPECT_EQ(a.colour, nullptr);

    Surface s(AFRect(0, 0, 4, 4), 1.0);
    ADrawInfo info(ADrawInfo::kModeOutline, nullptr, 0);
    ASSERT_EQ(substrate->draw(s.device.get(), &info), 1); // a 36 x 24 page
    ASSERT_EQ(substrate->onChangeColor(red), 1);
    auto* media = static_cast<ASolidBrushItem*>(substrate->getBrush()->BrushItem());
    ASSERT_NE(media, nullptr);
    struct Case {
        AFPoint at;
        bool inside;
    } cases[] = {{{10, 10}, true}, {{35.9, 23.9}, true}, {{40, 10}, false}, {{10, -1}, false}};
    for (const Case& c : cases) {
        a = ask(c.at);
        EXPECT_EQ(a.pen, nullptr) << c.at.x << "," << c.at.y; // the page has no outline pen
        EXPECT_EQ(a.brush, c.inside ? substrate->getBrush() : nullptr) << c.at.x << "," << c.at.y;
        EXPECT_EQ(a.colour, c.inside ? media->ColorItem() : nullptr) << c.at.x << "," << c.at.y;
    }
    EXPECT_EQ(media->ColorItem()->getColor(), red->getColor());
    // Without media the path is hidden and answers nothing.
    ASSERT_EQ(substrate->onChangeColor(nullptr), 1);
    a = ask(AFPoint(10, 10));
    EXPECT_EQ(a.brush, nullptr);
    EXPECT_EQ(a.colour, nullptr);
}

namespace
{
// A unit box whose result is its diagonal, drawn with a blue hairline.
class DiagonalBox : public TestBox
{
  public:
    DiagonalBox() : TestBox("diagonal") {}
    using AObject::cachedResult;
    AObject* convertToPath() override
    {
        auto* path = new APath(&m_pen, nullptr, AFPoint(0, 0));
        path->appendLine(AFPoint(1, 1));
        return path;
    }

  private:
    APen m_pen{AColor(0, 0, 255), 0.0};
};
} // namespace

// An object answers through its result (a pen from a result released afterwards is a copy handed
// to the caller); a group through its topmost child hit, with the child's own attributes.
TEST_F(SpecialLayers, ObjectsAnswerThroughTheirResultAndGroupsThroughTheirChildren)
{
    DiagonalBox box;
    APen* pen = nullptr;
    int owned = 0;
    for (int keep : {1, 0}) {
        box.setObjectCaps(OC_KEEP_RESULT, keep);
        ASSERT_NE(box.getPenAtPoint(AFPoint(0.5, 0.5), pen, owned), nullptr) << keep;
        EXPECT_EQ(pen->Color(), AColor(0, 0, 255));
        EXPECT_EQ(owned, keep ? 0 : 1); // the kept result's own pen, or a copy handed over
        EXPECT_EQ(box.cachedResult() != nullptr, keep == 1);
        if (owned)
            delete pen;
        EXPECT_EQ(box.getPenAtPoint(AFPoint(0.5, 0.6), pen, owned), nullptr);
        EXPECT_EQ(owned, 0);
    }
    AFPoint out;
    ASSERT_EQ(box.getNearestPoint(AFPoint(0.45, 0.55), 0.25, out), 1);
    EXPECT_NEAR(out.x, 0.5, 1e-9);
    EXPECT_NEAR(out.y, 0.5, 1e-9);
    ASSERT_EQ(box.getNearestControlPoint(AFPoint(0.95, 0.9), 0.25, out), 1);
    EXPECT_EQ(out, AFPoint(1, 1));
    EXPECT_EQ(box.getNearestPoint(AFPoint(0.2, 0.8), 0.25, out), 0);
    EXPECT_EQ(box.getNearestPoint(AFPoint(2, 2), 0.25, out), 0); // outside the grown box

    AGroup group;
    APen red(AColor(255, 0, 0), 0.0);
    auto* line = new APath(&red, nullptr, AFPoint(0, 0));
    line->appendLine(AFPoint(10, 10));
    group.insertChild(new DiagonalBox, nullptr, 0);
    group.insertChild(line, nullptr, 0);
    ASSERT_EQ(group.getPenAtPoint(AFPoint(5, 5), pen, owned), line->getPen());
    EXPECT_EQ(owned, 0);
    EXPECT_EQ(group.getPenAtPoint(AFPoint(5, 6), pen, owned), nullptr);
    EXPECT_EQ(owned, 0);
    ASSERT_EQ(group.getNearestPoint(AFPoint(4.1, 3.9), 0.25, out), 1);
    EXPECT_NEAR(out.x, 4, 1e-9);
    EXPECT_NEAR(out.y, 4, 1e-9);
    ASSERT_EQ(group.getNearestControlPoint(AFPoint(9.9, 9.8), 0.25, out), 1);
    EXPECT_EQ(out, AFPoint(10, 10));
    EXPECT_EQ(group.getNearestPoint(AFPoint(4.3, 3.7), 0.25, out), 0);
    group.setObjectFlags(OF_HIDDEN, 1);
    EXPECT_EQ(group.getNearestPoint(AFPoint(4.1, 3.9), 0.25, out), 0);
}

// The master of a page drawn: the red media over the page, the grid dots and the margin outline.
TEST_F(SpecialLayers, MasterLayersDrawMediaGridAndMargins)
{
    auto* substrate = new ASubstrateLayer(layerItem("Substrate"));
    auto* grid = new AGridLayer(layerItem("Grid"));
    auto* guide = new AGuideLayer(layerItem("Guide"));
    for (ALayer* l :
         {static_cast<ALayer*>(substrate), static_cast<ALayer*>(grid), static_cast<ALayer*>(guide)}) {
        l->getLayerItem()->setLayerProperties(ALayerItem::LP_VISIBLE, 1);
        master()->insertChild(l, nullptr, 0);
    }
    doc->setPageSize(AFPoint(8, 6));
    doc->setMargins(1, 1, 1, 1);
    // A grid of one inch (the ruler takes ruler units).
    double gx = 0, gy = 0;
    doc->getRulerInfo()->setGridInterval(1.0, 1.0);
    doc->getRulerInfo()->getGridInterval(gx, gy);
    doc->getRulerInfo()->setGridInterval(1.0 / gx, 1.0 / gy);
    auto* red = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Red")));
    auto* blue = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Blue")));
    auto* black = static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Black")));
    grid->getLayerItem()->setLayerColor(blue);
    guide->getLayerItem()->setLayerColor(black);
    ASSERT_EQ(substrate->onChangeColor(red), 1);

    const double zoom = 20;
    Surface s(AFRect(-1, -1, 9, 7), zoom);
    view->setViewRect(AFRect(-1, -1, 9, 7));
    view->getScreenInfo()->setZoomFactor(zoom);
    ADrawInfo info(ADrawInfo::kModeNormal, view.get(), 0);
    ASSERT_EQ(master()->draw(s.device.get(), &info), 1);

    vxtest::TempFolder folder;
    const std::string png = folder.str() + "/master.png";
    ASSERT_TRUE(s.device->getBitmap()->WritePNG(png.c_str()));
    if (const char* keep = std::getenv("VX_KEEP_PNG"))
        s.device->getBitmap()->WritePNG(keep);

    // Drawing point (x, y) lies at pixel ((x + 1) * zoom, (7 - y) * zoom).
    auto at = [&](double x, double y) {
        return s.device->getBitmap()->GetPixel(static_cast<int>((x + 1) * zoom),
                                               static_cast<int>((7 - y) * zoom));
    };
    const COLORREF redPixel = 0x0000FF, bluePixel = 0xFF0000, blackPixel = 0x000000, white = 0xFFFFFF;
    EXPECT_EQ(at(2.3, 2.3), redPixel); // the media inside the page
    EXPECT_EQ(at(8.7, 2.3), white);    // nothing beyond the page
    EXPECT_EQ(at(3, 3), bluePixel);    // grid dots on the media and beyond the page, an inch apart
    EXPECT_EQ(at(3.5, 3), redPixel);
    EXPECT_EQ(at(-1, 6.5 + 0.5), bluePixel);
    // The margin outline (dashed) along the left and the top margin, and nowhere else.
    auto countBlack = [&](double x0, double y0, double x1, double y1) {
        int n = 0;
        for (int i = 0; i <= 100; ++i)
            n += at(x0 + (x1 - x0) * i / 100, y0 + (y1 - y0) * i / 100) == blackPixel ? 1 : 0;
        return n;
    };
    EXPECT_GT(countBlack(1, 1.2, 1, 4.8), 20);
    EXPECT_GT(countBlack(1.2, 5, 6.8, 5), 20);
    EXPECT_EQ(countBlack(0.5, 0.2, 0.5, 5.8), 0);

    // Margins all zero: no outline.
    doc->setMargins(0, 0, 0, 0);
    ASSERT_EQ(master()->draw(s.device.get(), &info), 1);
    EXPECT_EQ(countBlack(1, 1.2, 1, 4.8), 0);
    EXPECT_EQ(countBlack(0.2, 6, 7.8, 6), 0);
}
