// The document: layer edits over several databases that a database refuses halfway leave the
// document as it was; current pen and fill; default page size; shared items made by edits live in
// the reference tables only; the page drawn with its border and shadow.
#include "color/Orbecka.h"
#include "gdi/CRecordingDC.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AListener.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tevral/HTOBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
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

namespace
{

// A figure on the database's current layer with a pen and a fill of that colour.
APath* colouredFigure(ADocument* d, ADatabase* db, const AColor& colour, double x)
{
    auto* path = new APath(AFPoint(x, 1));
    path->appendLine({x + 1, 1});
    path->appendLine({x + 1, 2});
    path->appendLine({x, 1});
    auto* pen = new APen(colour, 0.1);
    d->addPen(pen, 0);
    path->setPen(pen);
    ASolidBrush fill(colour, nullptr);
    d->addBrush(&fill, 0);
    path->setBrush(static_cast<ABrush*>(fill.duplicate()));
    EXPECT_EQ(db->onInsertChild(path, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    return path;
}

AColor fillColour(AObject* object)
{
    auto* item = dynamic_cast<ASolidBrushItem*>(object->getBrush()->BrushItem());
    return item && item->ColorItem() ? item->ColorItem()->getColor() : AColor(1, 2, 3);
}

// A colour listener that offers its colours for a new document's fill.
class ColourOffer : public AListener
{
  public:
    // The colours are the test's: the table lets them go before it is destroyed.
    ~ColourOffer() override { table.RemoveAll(); }
    long listenMessage(unsigned channel, unsigned message, long param) override
    {
        if (channel == kChannelColorOffers && message == kMsgDefaultFillColors) {
            table.RemoveAll();
            for (AColorItem* colour : colours)
                table.AddTail(colour);
            *reinterpret_cast<AReferTable**>(param) = &table;
        }
        return 0;
    }
    std::vector<AColorItem*> colours;
    AReferTable table{AString("AColorItem")};
};

} // namespace

// The record's marked fields change, the others stay; the pen and the colour (a copy) enter the
// tables; a null marked colour clears the pen.
TEST_F(Document, CurrentPenIndirectChangesTheMarkedFields)
{
    doc->setCurrentPen(nullptr);
    ALogPen change;
    change.mask = LPM_WIDTH;
    change.width = 0.5;
    doc->setCurrentPenIndirect(&change);
    ASSERT_TRUE(doc->getCurrentPen());
    EXPECT_EQ(doc->getCurrentPen()->Width(), 0.5);
    EXPECT_EQ(doc->getCurrentPen()->Color(), AColor(0, 0, 0)) << "a black pen to start from";
    EXPECT_EQ(doc->getCurrentPen()->Style(), 0);
    AReferTable* pens = doc->getReferenceManager()->getReferTable("APenItem");
    EXPECT_NE(pens->Find(doc->getCurrentPen()->getPenItem()), nullptr);

    ARGBColorItem red(AColor(250, 10, 20));
    change.mask = LPM_COLOR | LPM_JOIN;
    change.colorItem = &red;
    change.join = 2;
    change.width = 9; // not marked
    doc->setCurrentPenIndirect(&change);
    APen* pen = doc->getCurrentPen();
    ASSERT_TRUE(pen);
    EXPECT_EQ(pen->Color(), AColor(250, 10, 20));
    EXPECT_EQ(pen->Width(), 0.5);
    EXPECT_EQ(pen->JoinStyle(), 2);
    EXPECT_NE(pen->ColorItem(), &red) << "the document holds a copy";
    EXPECT_NE(doc->getColorTable()->Find(pen->ColorItem()), nullptr);
    EXPECT_NE(pens->Find(pen->getPenItem()), nullptr);

    change.mask = 0;
    doc->setCurrentPenIndirect(&change);
    EXPECT_EQ(doc->getCurrentPen()->Color(), AColor(250, 10, 20)) << "mask 0 does nothing";
    change.mask = LPM_COLOR;
    change.colorItem = nullptr;
    doc->setCurrentPenIndirect(&change);
    EXPECT_EQ(doc->getCurrentPen(), nullptr);
}

// A replacement reaches every page and the master page; the objects that use the colour are
// found on every page.
TEST_F(Document, ReferItemsAreReplacedAndFoundOnEveryPage)
{
    doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
    ADatabase* second = doc->getDatabase(1);
    doc->setCurrentLayerItem(doc->getCurrentLayerItem());
    ADatabase* master = doc->getMasterDatabase();
    auto* item = new ALayerItem(AString("On every page"), nullptr);
    item->setLayerProperties(ALayerItem::LP_MASTER, 1);
    layers()->addItem(item, 1, nullptr);
    auto* masterLayer = new ALayer(item);
    master->insertChild(masterLayer, nullptr, 0);

    const AColor red(250, 0, 0), grey(90, 90, 90);
    APath* a = colouredFigure(doc.get(), page, red, 0);
    APath* b = colouredFigure(doc.get(), second, red, 0);
    APath* other = colouredFigure(doc.get(), second, grey, 3);
    auto* onMaster = new APath(AFPoint(0, 0));
    onMaster->appendLine({1, 0});
    ASolidBrush fill(red, nullptr);
    doc->addBrush(&fill, 0);
    onMaster->setBrush(static_cast<ABrush*>(fill.duplicate()));
    masterLayer->insertChild(onMaster, nullptr, 0);

    auto* redColour = static_cast<ASolidBrushItem*>(a->getBrush()->BrushItem())->ColorItem();
    AObList wanted;
    wanted.AddTail(redColour);
    AObList found;
    doc->getAllObjectsWithReferItems(found, wanted, 0, ERIF_FILL);
    EXPECT_EQ(found.GetCount(), 2) << "the red fills of both pages (the master is not asked)";
    while (!found.IsEmpty())
        delete found.RemoveHead();

    ARGBColorItem blue(AColor(0, 0, 240));
    VXPREPLACEITEM replace;
    replace.mode = RIM_EQUAL;
    replace.target = redColour;
    replace.replacement = &blue;
    EXPECT_EQ(doc->replaceReferItem(&replace), 1);
    EXPECT_EQ(fillColour(a), AColor(0, 0, 240));
    EXPECT_EQ(fillColour(b), AColor(0, 0, 240));
    EXPECT_EQ(fillColour(onMaster), AColor(0, 0, 240));
    EXPECT_EQ(fillColour(other), grey);
}

// After a change of the colour settings the bitmaps converted for display drop their display
// copies; RGB bitmaps, shown unconverted, keep theirs.
TEST_F(Document, PreviewImagesOfConvertedBitmapsAreDropped)
{
    auto bitmap = [&](uint8_t bpp, uint8_t subKind, uint8_t kind) {
        auto* b = new ABitmap();
        EXPECT_TRUE(b->createBitmap(256, 256, 72, 72, bpp, subKind, kind, 0, nullptr));
        b->getFinalHTOBmp()->genLowRes();
        EXPECT_GT(b->getFinalHTOBmp()->lowResCount(), 0);
        return b;
    };
    ABitmap* cmyk = bitmap(32, 2, 4);
    ABitmap* grey = bitmap(8, 0, 2);
    ABitmap* rgb = bitmap(24, 1, 4);
    ASSERT_EQ(cmyk->getColorSpace(), ABitmap::CS_CMYK);
    ASSERT_EQ(grey->getColorSpace(), ABitmap::CS_GREY);
    ASSERT_EQ(rgb->getColorSpace(), ABitmap::CS_RGB);
    auto* group = new AGroup();
    group->insertChild(grey, nullptr, 0);
    for (AObject* o : {static_cast<AObject*>(cmyk), static_cast<AObject*>(group), static_cast<AObject*>(rgb)})
        ASSERT_EQ(page->onInsertChild(o, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    doc->UpdatePreviewImages(0);
    EXPECT_GT(cmyk->getFinalHTOBmp()->lowResCount(), 0) << "nothing without the update flag";
    doc->UpdatePreviewImages(1);
    EXPECT_EQ(cmyk->getFinalHTOBmp()->lowResCount(), 0);
    EXPECT_EQ(grey->getFinalHTOBmp()->lowResCount(), 0) << "inside a group too";
    EXPECT_GT(rgb->getFinalHTOBmp()->lowResCount(), 0);
}

// A new document's fill takes the first shown colour the colour listeners offer (a copy of its
// own); without an offer, the first fill of the tables.
TEST_F(Document, TheDefaultFillAsksTheColourListeners)
{
    ARGBColorItem hidden(AColor(1, 1, 1));
    hidden.setItemName("hidden");
    ARGBColorItem shown(AColor(12, 34, 56));
    shown.setItemName("Harbour");
    shown.setVisible(1);
    ColourOffer offer;
    offer.colours = {&hidden, &shown};
    ASSERT_EQ(app->attachListener(kChannelColorOffers, &offer), 1);
    {
        AOSDocument fresh;
        fresh.initializeNewDocument();
        ASSERT_TRUE(fresh.getCurrentBrush());
        auto* item = dynamic_cast<ASolidBrushItem*>(fresh.getCurrentBrush()->BrushItem());
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->ColorItem());
        EXPECT_EQ(item->ColorItem()->getColor(), AColor(12, 34, 56));
        EXPECT_STREQ(item->getItemName(), "Harbour");
        EXPECT_NE(item->ColorItem(), &shown);
        EXPECT_NE(fresh.getColorTable()->Find(item->ColorItem()), nullptr);
        EXPECT_NE(fresh.getReferenceManager()->getReferTable("ASolidBrushItem")->Find(item), nullptr);
    }
    app->detachListener(kChannelColorOffers, &offer);
    AOSDocument plain;
    plain.initializeNewDocument();
    AReferTable* fills = plain.getReferenceManager()->getReferTable("ASolidBrushItem");
    ASSERT_TRUE(plain.getCurrentBrush());
    EXPECT_EQ(plain.getCurrentBrush()->BrushItem(), fills->GetHead());
}

// The profile names are given only for files that exist where each kind is looked for.
TEST_F(Document, ProfileNamesAreGivenOnlyForFilesThatExist)
{
    vxtest::TempFolder folder{"profiles"};
    ACMSManager& cms = doc->getColorSettings();
    cms.setMonitorProfileFolder(AFilePath(folder.str()));
    cms.setPrinterProfileFolder(AFilePath(folder.str()));
    cms.setMonitorProfile(AString("screen.icc"));
    cms.setCompositePrinterProfile(AString("press.icc"));
    cms.setSeparationsPrinterProfile(AString("plates.icc"));
    EXPECT_TRUE(doc->getMonitorProfile().IsEmpty());
    EXPECT_TRUE(doc->getCompositePrinterProfile().IsEmpty());
    EXPECT_TRUE(doc->getSeparationsPrinterProfile().IsEmpty());
    for (const char* name : {"screen.icc", "press.icc", "plates.icc"})
        std::ofstream(folder.file(name)) << "icc";
    EXPECT_EQ(doc->getMonitorProfile(), AString("screen.icc"));
    EXPECT_EQ(doc->getCompositePrinterProfile(), AString("press.icc"));
    EXPECT_EQ(doc->getSeparationsPrinterProfile(), AString("plates.icc"));
    EXPECT_EQ(cms.getMonitorProfile(), AString("screen.icc")) << "the stored name stays";
    // A name that leads out of the folder is no profile of the folder, even when the file exists.
    std::filesystem::create_directory(folder.file("inner"));
    cms.setMonitorProfileFolder(AFilePath(folder.file("inner") + "/"));
    cms.setMonitorProfile(AString("../screen.icc"));
    EXPECT_TRUE(doc->getMonitorProfile().IsEmpty());

    // Input profiles are looked for in the application's folders.
    const ACMSManager* appCms = app->getConfig()->getCMSManager();
    ASSERT_TRUE(appCms);
    ASSERT_TRUE(ProfileExists(appCms->getRGBProfileFolder(), appCms->getRGBProfile()));
    cms.setRGBProfile(appCms->getRGBProfile());
    EXPECT_EQ(doc->getRGBProfile(), appCms->getRGBProfile());
    cms.setRGBProfile(AString("nowhere.icc"));
    cms.setCMYKProfile(AString("nowhere.icc"));
    cms.setGrayscaleProfile(AString("nowhere.icc"));
    EXPECT_TRUE(doc->getRGBProfile().IsEmpty());
    EXPECT_TRUE(doc->getCMYKProfile().IsEmpty());
    EXPECT_TRUE(doc->getGrayscaleProfile().IsEmpty());
}
