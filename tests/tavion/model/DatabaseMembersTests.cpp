// A database's hit tests across page and master, its drawable extent and its group-transaction
// members.
#include "TablesHost.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ASubstrateLayer.h"

#include <gtest/gtest.h>

namespace
{

class DatabaseMembers : public TablesHost
{
  public:
    void SetUp() override
    {
        TablesHost::SetUp();
        AObList boxes;
        boxes.AddTail(new TestBox("p", 0, 0));
        ASSERT_EQ(page->onInsertChildren(&boxes, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
        masterLayer = new ALayer(layerItem("Layer 1"));
        master()->insertChild(masterLayer, nullptr, 0);
        masterLayer->insertChild(new TestBox("m", 5, 5), nullptr, 0);
    }
    static std::string nameOf(const AObject* o) { return o ? std::string(o->getName().c_str()) : "-"; }
    ALayer* masterLayer = nullptr;
};

} // namespace

TEST_F(DatabaseMembers, TopHitReachesTheMasterAndTheSubstrate)
{
    // The substrate under everything, with its media so that the page path is filled.
    auto* substrate = new ASubstrateLayer(layerItem("Substrate"));
    master()->insertChild(substrate, nullptr, 1);
    AFPoint pageSize = doc->getPageSize();
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    AOffscreenDevice device(ref, AFRect(0, 0, 4, 4), 0);
    ADrawInfo info(ADrawInfo::kModeOutline, nullptr, 0);
    ASSERT_EQ(substrate->draw(&device, &info), 1); // makes the page path at the page size
    ASSERT_EQ(substrate->onChangeColor(
                  static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Red")))),
              1);

    struct Case {
        AFPoint at;
        unsigned flags;
        const char* expect; // "substrate" for the substrate layer
    } cases[] = {
        {{0.5, 0.5}, HT_INTERIOR, "p"},                      // the page's own layer
        {{5.5, 5.5}, HT_INTERIOR, "m"},                      // a master layer, hit from the page
        {{10, 10}, HT_INTERIOR, "-"},                        // nothing without 0x40
        {{10, 10}, HT_INTERIOR | HT_SUBSTRATE, "substrate"}, // the media
        {{0, 10}, HT_INTERIOR | HT_SUBSTRATE, "-"},          // the page edge is not the page
        {{10, pageSize.y}, HT_INTERIOR | HT_SUBSTRATE, "-"}, // nor the top edge
        {{pageSize.x + 1, 10}, HT_INTERIOR | HT_SUBSTRATE, "-"},
        {{5.5, 5.5}, HT_INTERIOR | HT_SUBSTRATE, "m"}, // objects come before the media
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " flags " << c.flags);
        AObject* hit = page->getTopHitObject(c.at, c.flags, 0.0);
        if (std::string(c.expect) == "substrate")
            EXPECT_EQ(hit, substrate);
        else
            EXPECT_EQ(nameOf(hit), c.expect);
        EXPECT_EQ(master()->getTopHitObject(c.at, c.flags, 0.0) == substrate,
                  std::string(c.expect) == "substrate");
    }
    // A layer that is not editable is not searched.
    layerItem("Layer 1")->setLayerProperties(ALayerItem::LP_EDITABLE, 0);
    EXPECT_EQ(page->getTopHitObject(AFPoint(5.5, 5.5), HT_INTERIOR, 0.0), nullptr);
}

TEST_F(DatabaseMembers, TopHitByClassNameAsksTheMaster)
{
    AObject* hit = page->getTopHitObject(AFPoint(5.5, 5.5), AString("TestBox"), HT_INTERIOR, 0.0);
    EXPECT_EQ(nameOf(hit), "m");
    EXPECT_EQ(page->getTopHitObject(AFPoint(5.5, 5.5), AString("AGroup"), HT_INTERIOR, 0.0), nullptr);
    EXPECT_EQ(nameOf(page->getTopHitObject(AFPoint(0.5, 0.5), AString("TestBox"), HT_INTERIOR, 0.0)), "p");
}

TEST_F(DatabaseMembers, BoundingBoxExTakesTheLayersDrawableForTheDestination)
{
    AFRect box(9, 9, 9, 9);
    page->getBoundingBoxEx(&box, 0);
    EXPECT_EQ(box, AFRect(0, 0, 6, 6));
    // A layer hidden for destination 0 takes no part; destination 5 draws every layer.
    layerItem("Layer 1")->setLayerProperties(ALayerItem::LP_VISIBLE, 0);
    page->getBoundingBoxEx(&box, 0);
    EXPECT_EQ(box, AFRect(0, 0, 0, 0));
    page->getBoundingBoxEx(&box, 5);
    EXPECT_EQ(box, AFRect(0, 0, 6, 6));
    master()->getBoundingBoxEx(&box, 5);
    EXPECT_EQ(box, AFRect(5, 5, 6, 6));
}

TEST_F(DatabaseMembers, GroupTransactionMembersUseTheOwnTransactionOnly)
{
    ASSERT_EQ(page->beginGroupTransaction(), 1);
    EXPECT_EQ(page->getCurTransaction()->isActive(), 1);
    EXPECT_EQ(master()->getCurTransaction()->isActive(), 0);
    EXPECT_EQ(doc->getCurTransaction()->isActive(), 0);
    ASSERT_EQ(page->abortGroupTransaction(), 1);
    EXPECT_EQ(page->getCurTransaction()->isActive(), 0);

    // An edit of the page alone ends into the given group, not into the history.
    const int steps = history()->countUndoSteps();
    ASSERT_EQ(page->beginGroupTransaction(), 1);
    ASSERT_EQ(page->getCurrentLayer()->onInsertChild(new TestBox("q", 2, 2), nullptr, 0, 1), 1);
    AGroupTransaction group;
    const ATransactionBase* stored = page->endGroupTransaction("Edit", &group);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(group.getTransactionList().GetCount(), 1);
    EXPECT_EQ(history()->countUndoSteps(), steps);

    // What was gathered so far, master first, without ending.
    ASSERT_EQ(page->beginTransaction(), 1);
    ASSERT_EQ(masterLayer->onInsertChild(new TestBox("n", 7, 7), nullptr, 0, 1), 1);
    ASSERT_EQ(page->getCurrentLayer()->onInsertChild(new TestBox("r", 3, 3), nullptr, 0, 1), 1);
    AGroupTransaction sofar;
    page->getCurrentTransaction(&sofar);
    ASSERT_EQ(sofar.getTransactionList().GetCount(), 2);
    EXPECT_EQ(static_cast<ATransaction*>(sofar.getTransactionList().GetHead())->getDatabase(), master());
    EXPECT_EQ(static_cast<ATransaction*>(sofar.getTransactionList().GetTail())->getDatabase(), page);
    EXPECT_EQ(page->getCurTransaction()->isActive(), 1);
    // The stored part has left the transactions: nothing is left to end.
    EXPECT_EQ(page->endTransaction("Edit"), nullptr);
}
