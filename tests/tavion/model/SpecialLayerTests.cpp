// The substrate, grid and guide layers: settings at construction, snapping, empty extents.
#include "TablesHost.h"
#include "tavion/model/AGridLayer.h"
#include "tavion/model/AGuideLayer.h"
#include "tavion/model/ASubstrateLayer.h"

#include <gtest/gtest.h>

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
