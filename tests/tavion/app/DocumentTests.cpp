// The document: layer edits over several databases that a database refuses halfway leave the
// document as it was; current pen and fill; default page size; shared items made by edits live in
// the reference tables only; the page drawn with its border and shadow.
#include "gdi/CRecordingDC.h"
#include "support/AppHost.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

class Document : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
    }
    void TearDown() override
    {
        closeDocument();
        stopApp();
    }
    AReferTable* layers() { return doc->getReferenceManager()->getReferTable("ALayerItem"); }
    ALayerItem* layerItem(const char* name)
    {
        return static_cast<ALayerItem*>(layers()->findItemByName(AString(name)));
    }
    // The layer names of a database, in order.
    static std::string layerNames(ADatabase* db)
    {
        std::string out;
        for (POSITION pos = db->getChildrenList().GetHeadPosition(); pos;) {
            auto* layer = static_cast<ALayer*>(db->getChildrenList().GetNext(pos));
            out += std::string(layer->getLayerItem() ? layer->getLayerItem()->getItemName() : "?") + ";";
        }
        return out;
    }
    std::string tableNames()
    {
        std::string out;
        for (POSITION pos = layers()->GetHeadPosition(); pos;)
            out += std::string(static_cast<AReferItem*>(layers()->GetNext(pos))->getItemName()) + ";";
        return out;
    }
};

} // namespace

TEST_F(Document, NewDocumentHasItsLayersAndCurrentAttributes)
{
    EXPECT_EQ(layerNames(doc->getMasterDatabase()), "Substrate;Grid;Guide;");
    EXPECT_EQ(layerNames(page), "Layer 1;");
    ASSERT_TRUE(doc->getCurrentLayerItem());
    EXPECT_STREQ(doc->getCurrentLayerItem()->getItemName(), "Layer 1");
    ASSERT_TRUE(doc->getCurrentBrush());
    EXPECT_TRUE(doc->getSysLayer(ADocument::eGridLayer));
    EXPECT_TRUE(doc->getSysLayer(ADocument::eGuideLayer));
    EXPECT_TRUE(doc->getSysLayer(ADocument::eSubstrateLayer));
    EXPECT_EQ(doc->getCurrentFgColor(), AColor(0, 0, 0));
    EXPECT_EQ(doc->getCurrentBkColor(), AColor(255, 255, 255));
    EXPECT_TRUE(doc->IsEmpty());
}

TEST_F(Document, LayerEditRefusedHalfwayLeavesEveryDatabaseAsBefore)
{
    // Three pages; the third already has a layer of the new item, so it refuses the insertion.
    doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
    doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
    auto* extra = new ALayerItem(AString("Extra"), nullptr);
    extra->incrRefCount(); // the test's hold
    ADatabase* third = doc->getDatabase(2);
    auto* early = new ALayer(extra);
    third->insertChild(early, nullptr, 0);
    const std::string before = layerNames(page) + "|" + layerNames(doc->getDatabase(1)) + "|" + tableNames();
    const size_t steps = history()->GetCount();

    EXPECT_EQ(doc->onInsertLayerItem(extra, nullptr), 0);
    EXPECT_EQ(layerNames(page) + "|" + layerNames(doc->getDatabase(1)) + "|" + tableNames(), before);
    EXPECT_EQ(layerNames(third), "Extra;");
    EXPECT_EQ(history()->GetCount(), steps);
    EXPECT_FALSE(doc->isInTransaction());

    // Inside a step the caller opened, the refused edit drops the step's changes and a new step
    // stays open for the caller to end.
    ASSERT_EQ(doc->beginTransaction(), 1);
    EXPECT_EQ(doc->onInsertLayerItem(extra, nullptr), 0);
    EXPECT_TRUE(doc->isInTransaction());
    EXPECT_EQ(layerNames(page), "Layer 1;");
    doc->abortTransaction();

    third->deleteChild(early, 1);
    // Accepted everywhere now.
    EXPECT_EQ(doc->onInsertLayerItem(extra, layerItem("Layer 1")), 1);
    EXPECT_EQ(layerNames(page), "Extra;Layer 1;");
    EXPECT_EQ(layerNames(third), "Extra;");
    EXPECT_NE(tableNames().find("Extra;Layer 1;"), std::string::npos);
    extra->decrRefCount();
}

TEST_F(Document, DuplicateRefusedLeavesNoCopyBehind)
{
    // A page without the source layer refuses to duplicate it.
    doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
    const std::string table = tableNames();
    EXPECT_EQ(doc->onDuplicateLayerItem(layerItem("Layer 1")), 0);
    EXPECT_EQ(tableNames(), table);
    EXPECT_EQ(layerNames(page), "Layer 1;");
    EXPECT_EQ(layerNames(doc->getDatabase(1)), "");
    // Every page has the layer: the copy is made.
    doc->getDatabase(1)->insertChild(new ALayer(layerItem("Layer 1")), nullptr, 0);
    EXPECT_EQ(doc->onDuplicateLayerItem(layerItem("Layer 1")), 1);
    EXPECT_NE(tableNames().find("Layer 1 - Copy;Layer 1;"), std::string::npos) << tableNames();
    EXPECT_EQ(layerNames(doc->getDatabase(1)), "Layer 1 - Copy;Layer 1;");
}

TEST_F(Document, CurrentPenAndFillSetToThemselvesStay)
{
    APen blue(AColor(0, 0, 255), 0.3);
    doc->addPen(&blue, 0);
    doc->setCurrentPen(&blue);
    doc->setCurrentPen(doc->getCurrentPen());
    ASSERT_TRUE(doc->getCurrentPen());
    EXPECT_DOUBLE_EQ(doc->getCurrentPen()->Width(), 0.3);
    doc->setCurrentBrush(doc->getCurrentBrush());
    ASSERT_TRUE(doc->getCurrentBrush());
    ASSERT_TRUE(doc->getCurrentBrush()->BrushItem());
    doc->setCurrentPen(nullptr);
    EXPECT_EQ(doc->getCurrentPen(), nullptr);
}

TEST_F(Document, StoredDefaultPageSizeOfZeroOrLessGivesTheDefault)
{
    const AFPoint standard = ADocument::getDefaultPageSize();
    EXPECT_GT(standard.x, 0);
    EXPECT_GT(standard.y, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (AFPoint stored : {AFPoint(0, 10), AFPoint(10, -1), AFPoint(-5, -5), AFPoint(nan, 3)}) {
        ADocument::setDefaultPageSize(stored);
        const AFPoint read = ADocument::getDefaultPageSize();
        EXPECT_EQ(read.x, standard.x);
        EXPECT_EQ(read.y, standard.y);
    }
    ADocument::setDefaultPageSize(AFPoint(12, 8));
    EXPECT_EQ(ADocument::getDefaultPageSize().x, 12);
    AOSDocument fresh;
    EXPECT_EQ(fresh.getPageSize().x, 12);
    EXPECT_EQ(fresh.getPageSize().y, 8);
    // Margins against the page: a pair beyond the extent becomes 0, an exact fit stays.
    fresh.setPageSize(AFPoint(20, 10));
    fresh.setMargins(5, 6, 1, 1);
    double top, bottom, left, right;
    fresh.getMargins(top, bottom, left, right);
    EXPECT_EQ(top + bottom, 0);
    EXPECT_EQ(left + right, 2);
    fresh.setMargins(4, 6, -1, 20);
    fresh.getMargins(top, bottom, left, right);
    EXPECT_EQ(top, 4);
    EXPECT_EQ(bottom, 6);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 20);
}

TEST_F(Document, SharedItemsLiveInTheTablesOnly)
{
    AReferTable* colours = doc->getColorTable();
    auto* red = static_cast<AColorItem*>(colours->findItemByName(AString("Red")));
    ASSERT_TRUE(red);
    // A table colour handed in comes back as itself.
    AColorItem* given = red;
    EXPECT_EQ(doc->addColor(given, 0), red);
    EXPECT_EQ(given, red);
    EXPECT_TRUE(colours->Find(red));

    // A pen an edit makes enters the tables, equal ones share one item, and unused ones go with
    // a purge.
    AReferTable* pens = doc->getReferenceManager()->getReferTable("APenItem");
    const auto penCount = pens->GetCount();
    {
        APen a(AColor(10, 20, 30), 0.7);
        doc->addPen(&a, 0);
        APen b(AColor(10, 20, 30), 0.7);
        doc->addPen(&b, 0);
        EXPECT_EQ(a.getPenItem(), b.getPenItem());
        EXPECT_TRUE(pens->Find(a.getPenItem()));
        EXPECT_EQ(pens->GetCount(), penCount + 1);
    }
    doc->getReferenceManager()->purgeTables();
    for (POSITION pos = pens->GetHeadPosition(); pos;)
        EXPECT_NE(static_cast<APenItem*>(pens->GetNext(pos))->Width(), 0.7);
    for (POSITION pos = colours->GetHeadPosition(); pos;)
        EXPECT_NE(static_cast<AColorItem*>(colours->GetNext(pos))->getColor(), AColor(10, 20, 30));
}

TEST_F(Document, DrawsThePageWithItsBorderAndShadow)
{
    doc->setPageSize(AFPoint(4, 3));
    AScreenInfo mapping;
    mapping.setZoomFactor(10); // one pixel is 0.1
    CRecordingDC dc(800, 600);
    ADevice reference(&dc, &mapping);
    AOffscreenDevice device(reference, AFRect(-1, -1, 5, 4), 0);
    device.DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
    device.Fill(AColor(0, 200, 0)); // to see what the drawing covers
    device.DrawEnd(nullptr);
    ADrawInfo info(ADrawInfo::kModeNormal, view.get(), 0);
    EXPECT_EQ(doc->draw(&device, &info, static_cast<ADatabase*>(nullptr)), 0);
    ASSERT_EQ(doc->draw(&device, &info, page), 1);
    EXPECT_EQ(info.getInvalidRect(), nullptr);
    auto at = [&](double x, double y) {
        BYTE rgb[3] = {1, 2, 3};
        device.readBit(AFPoint(x, y), rgb);
        return AColor(rgb[0], rgb[1], rgb[2]);
    };
    EXPECT_EQ(at(2, 1.5), AColor(255, 255, 255));       // the page
    EXPECT_EQ(at(4.8, 3.8), AColor(255, 255, 255));     // the rest of the area, filled white
    EXPECT_EQ(at(4.32, 1.5), AColor(0x7F, 0x7F, 0x7F)); // the shadow on the right
    EXPECT_EQ(at(2, -0.32), AColor(0x7F, 0x7F, 0x7F));  // and below
    EXPECT_EQ(at(4.32, 2.95), AColor(255, 255, 255));   // the right strip ends 2 pixels low
    // The outline, one pixel outside the page.
    const AColor left = at(-0.1 + 0.02, 1.5), right = at(4.1 - 0.02, 1.5);
    EXPECT_TRUE(left == AColor(0, 0, 0) || at(-0.1 - 0.02, 1.5) == AColor(0, 0, 0));
    EXPECT_TRUE(right == AColor(0, 0, 0) || at(4.1 + 0.02, 1.5) == AColor(0, 0, 0));
}

TEST_F(Document, NewDocumentPrintsAsTheConfigurationSays)
{
    APrintOptions* configured = app->getConfig()->getPrintOptions();
    ASSERT_TRUE(configured);
    configured->m_tiling = 0;
    configured->m_scale = 2.5;
    configured->m_horizontalOffset = 0.75;
    AOSDocument fresh;
    EXPECT_TRUE(fresh.getPrintOptions() == *configured);
    EXPECT_EQ(fresh.getPrintOptions().m_scale, 2.5);
}
