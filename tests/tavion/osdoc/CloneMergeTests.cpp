// Cloning and merging documents: a cloned selection's mini document holds only the shared items
// its objects use; merging it back is one "Paste" step that adds a page, with use counts that
// count the new objects and objects that point at the target's items; refusals and failures leave
// both documents as they were; merging into a list leaves the objects without a parent; a native
// paste centres the pasted objects on the point and selects them, and refuses untrusted data that
// is no document.
#include "OSDocFixture.h"

#include "linux/AScriptedAgent.h"
#include "ole/COleException.h"
#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "ui/clipboard/COleData.h"
#include "vxutil/AComPtr.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{

class CloneMerge : public vxtest::OSDocFixture
{
  public:
    AReferTable* pens(ADocument* d) { return d->getReferenceManager()->getReferTable("APenItem"); }
    static int count(AReferTable* table) { return table ? static_cast<int>(table->GetCount()) : 0; }
    // The bytes of a mini document saved as the native clipboard data.
    static std::vector<uint8_t> nativeData(ADocument* mini)
    {
        auto* os = dynamic_cast<AOSDocument*>(mini);
        AComPtr<ILockBytes> bytes;
        EXPECT_EQ(CreateILockBytesOnMemory(nullptr, 0, bytes.put()), S_OK);
        AComPtr<IStorage> storage;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(
                      bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.put()),
                  S_OK);
        os->SetRootStorage(storage.get());
        EXPECT_TRUE(os->OnSaveDocument(nullptr));
        os->ReleaseRootStorage();
        storage.reset();
        std::vector<uint8_t> out;
        EXPECT_EQ(GetMemoryOfILockBytes(bytes.get(), &out), S_OK);
        return out;
    }
};

} // namespace

TEST_F(CloneMerge, ACloneOfASelectionHoldsOnlyTheItemsItsObjectsUse)
{
    APath* red = addFigure(doc.get(), page, "red", AColor(255, 0, 0), 0.1, 0);
    addFigure(doc.get(), page, "teal", AColor(0, 128, 128), 0.25, 2);
    ASelection* selection = view->getSelection();
    selection->addSelection(red, 0, 0);
    const std::string before = figureNames(doc.get());
    ADocument* mini = doc->cloneDocument(page, selection);
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(figureNames(mini), "red;");
    EXPECT_EQ(figureNames(doc.get()), before) << "cloning never changes the source";
    ASSERT_EQ(count(pens(mini)), 1);
    auto* item = static_cast<APenItem*>(pens(mini)->GetHead());
    AObList copies;
    mini->getDatabase(0)->getAllObjects(copies, 0);
    auto* copy = dynamic_cast<APath*>(copies.GetHead());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPen()->getPenItem(), item) << "the copy points at the mini document's item";
    EXPECT_NE(item, red->getPen()->getPenItem());
    EXPECT_EQ(mini->getDatabase(0)->getDocument(), mini);
    EXPECT_EQ(mini->getSaveSelection(), 0);
    EXPECT_EQ(mini->getSavePreview(), 0);
    ASSERT_NE(mini->getCurrentLayerItem(), nullptr);
    EXPECT_EQ(mini->getCurrentLayerItem(), mini->getDatabase(0)->getCurrentLayer()->getLayerItem());
    doc->releaseMiniDocument(mini);
}

TEST_F(CloneMerge, MergingBackIsOnePasteStepOnANewPageWithRightUseCounts)
{
    APath* red = addFigure(doc.get(), page, "red", AColor(255, 0, 0), 0.1, 0);
    addFigure(doc.get(), page, "teal", AColor(0, 128, 128), 0.25, 2);
    APenItem* redItem = red->getPen()->getPenItem();
    const int uses = redItem->getRefCount();
    const int pensBefore = count(pens(doc.get()));
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    ASSERT_EQ(doc->mergeDocument(mini, nullptr, nullptr), 1); // releases the mini document
    ASSERT_NE(doc->getDatabase(1), nullptr) << "a new page at the end";
    EXPECT_EQ(figureNames(doc.get()), "red;teal;red;teal;");
    EXPECT_EQ(count(pens(doc.get())), pensBefore) << "equal items are reused";
    EXPECT_EQ(redItem->getRefCount(), uses + 1);
    AObList pasted;
    doc->getDatabase(1)->getAllObjects(pasted, 0);
    for (POSITION pos = pasted.GetHeadPosition(); pos;) {
        auto* path = dynamic_cast<APath*>(pasted.GetNext(pos));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(pens(doc.get())->findItemByData(path->getPen()->getPenItem()),
                  path->getPen()->getPenItem());
    }
    ASSERT_NE(history()->getUndoString(), nullptr);
    EXPECT_STREQ(history()->getUndoString(), "Paste");
    history()->performUndo();
    EXPECT_EQ(figureNames(doc.get()), "red;teal;");
}

// Many figures sharing a few pens and fills: the mini document holds each shared item once, used
// by every copy that uses it; pasting back onto the page adds no item and counts every new use.
TEST_F(CloneMerge, FiguresSharingAFewItemsCopyEachItemOnce)
{
    constexpr int kShades = 5;
    constexpr int kFigures = 40;
    const AColor shades[kShades] = {AColor(200, 0, 0), AColor(0, 200, 0), AColor(0, 0, 200),
                                    AColor(90, 90, 0), AColor(0, 90, 90)};
    std::vector<APath*> figures;
    for (int i = 0; i < kFigures; ++i)
        figures.push_back(addFigure(doc.get(), page, "f", shades[i % kShades], 0.1, i));
    std::set<APenItem*> sourcePens;
    for (APath* f : figures)
        sourcePens.insert(f->getPen()->getPenItem());
    ASSERT_EQ(sourcePens.size(), size_t(kShades)) << "equal pens share the document's item";
    std::map<APenItem*, int> usesBefore;
    for (APenItem* item : sourcePens)
        usesBefore[item] = item->getRefCount();
    const int pensBefore = count(pens(doc.get()));
    AReferTable* fills = doc->getReferenceManager()->getReferTable("ASolidBrushItem");
    ASSERT_NE(fills, nullptr);
    const int fillsBefore = count(fills);

    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(count(pens(mini)), kShades);
    AReferTable* miniFills = mini->getReferenceManager()->getReferTable("ASolidBrushItem");
    EXPECT_EQ(count(miniFills), kShades);
    AObList copies;
    mini->getDatabase(0)->getAllObjects(copies, 0);
    ASSERT_EQ(copies.GetCount(), kFigures);
    for (POSITION pos = copies.GetHeadPosition(); pos;) {
        auto* copy = dynamic_cast<APath*>(copies.GetNext(pos));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(pens(mini)->Find(copy->getPen()->getPenItem()), nullptr);
        EXPECT_EQ(copy->getPen()->getPenItem()->getRefCount(), kFigures / kShades);
        EXPECT_NE(miniFills->Find(copy->getBrush()->BrushItem()), nullptr);
        EXPECT_EQ(copy->getBrush()->BrushItem()->getRefCount(), kFigures / kShades);
    }

    ASSERT_EQ(doc->mergeDocument(mini, page, nullptr), 1);
    EXPECT_EQ(count(pens(doc.get())), pensBefore);
    EXPECT_EQ(count(fills), fillsBefore);
    for (APenItem* item : sourcePens)
        EXPECT_EQ(item->getRefCount(), usesBefore[item] + kFigures / kShades);
    AObList all;
    page->getAllObjects(all, 0);
    ASSERT_EQ(all.GetCount(), 2 * kFigures);
    for (POSITION pos = all.GetHeadPosition(); pos;) {
        auto* path = dynamic_cast<APath*>(all.GetNext(pos));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(sourcePens.count(path->getPen()->getPenItem()), 1u);
        EXPECT_NE(fills->Find(path->getBrush()->BrushItem()), nullptr);
    }
    EXPECT_STREQ(history()->getUndoString(), "Paste");
    history()->performUndo();
    AObList left;
    page->getAllObjects(left, 0);
    EXPECT_EQ(left.GetCount(), kFigures);
}

TEST_F(CloneMerge, RefusalsAndFailuresLeaveBothDocumentsAsTheyWere)
{
    addFigure(doc.get(), page, "red", AColor(255, 0, 0), 0.1, 0);
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    // A second page: the merge and a separation of references are refused.
    mini->addDatabase(new ADatabase(mini, mini->getUndoRedoManager(), 0), -2);
    EXPECT_EQ(doc->cloneDocumentHelper(mini), 0);
    const std::string before = figureNames(doc.get());
    EXPECT_EQ(doc->mergeDocument(mini, nullptr, nullptr), 0);
    EXPECT_EQ(figureNames(doc.get()), before);
    EXPECT_EQ(doc->getDatabase(1), nullptr);
    EXPECT_EQ(figureNames(mini), "red;");
    doc->releaseMiniDocument(mini); // the caller's after a refusal
    // Nothing to clone from.
    EXPECT_EQ(doc->cloneDocument(nullptr, nullptr), nullptr);
}

namespace
{

// The number of items of each shared kind a paste can bring in.
struct TableCounts {
    int pens = 0, colours = 0, fills = 0, layers = 0;
    bool operator==(const TableCounts&) const = default;
};

TableCounts tableCounts(ADocument* d)
{
    AReferenceManager* refs = d->getReferenceManager();
    auto n = [&](const char* kind) {
        AReferTable* table = refs->getReferTable(kind);
        return table ? static_cast<int>(table->GetCount()) : 0;
    };
    return {n("APenItem"), n("AColorItem"), n("ASolidBrushItem"), n("ALayerItem")};
}

} // namespace

// A page without a current layer (nor one on the master) refuses a paste: the target's tables
// take none of the pasted pen, colour and fill, and the mini document stays whole for its caller.
TEST_F(CloneMerge, APasteIntoAPageWithoutCurrentLayerLeavesTheTablesAlone)
{
    addFigure(doc.get(), page, "odd", AColor(17, 34, 51), 0.37, 0);
    AOSDocument target;
    target.initializeNewDocument();
    ADatabase* into = target.getDatabase(0);
    ASSERT_NE(into, nullptr);
    target.setCurrentLayerItem(nullptr);
    ASSERT_EQ(into->getCurrentLayer(), nullptr);
    const TableCounts before = tableCounts(&target);
    ASSERT_GT(before.pens, 0);
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(target.mergeDocument(mini, into, nullptr), 0);
    EXPECT_EQ(tableCounts(&target), before) << "a refused paste adds no shared item";
    EXPECT_EQ(figureNames(&target), "");
    EXPECT_EQ(target.getDatabase(1), nullptr);
    EXPECT_EQ(figureNames(mini), "odd;") << "the source is left for its caller";
    EXPECT_EQ(target.getUndoRedoManager()->getUndoString(), nullptr);
    doc->releaseMiniDocument(mini);
}

// A layer the user locked (or hid) through its layer item takes no paste, into the page or onto
// a new page: the refusal says why, as the creation tools do, before any pen, colour or fill of
// the source enters the tables.
TEST_F(CloneMerge, APasteIntoALayerTheUserLockedOrHidIsRefusedBeforeAnythingMerges)
{
    addFigure(doc.get(), page, "odd", AColor(17, 34, 51), 0.37, 0);
    for (unsigned property : {unsigned(ALayerItem::LP_EDITABLE), unsigned(ALayerItem::LP_VISIBLE)})
        for (bool newPage : {false, true}) {
            AOSDocument target;
            target.initializeNewDocument();
            ADatabase* into = target.getDatabase(0);
            ASSERT_NE(into, nullptr);
            ALayerItem* item = target.getCurrentLayerItem();
            ASSERT_NE(item, nullptr);
            item->setLayerProperties(property, 0);
            ASSERT_FALSE(into->getCurrentLayer()->IsLayerEditable());
            const TableCounts before = tableCounts(&target);
            ADocument* mini = doc->cloneDocument(page, nullptr);
            ASSERT_NE(mini, nullptr);
            AScriptedAgent agent;
            AUserAgentScope scope{agent};
            agent.answerMessageBox(IDOK);
            EXPECT_EQ(target.mergeDocument(mini, newPage ? nullptr : into, nullptr), 0);
            ASSERT_EQ(agent.prompts().size(), 1u);
            EXPECT_EQ(agent.prompts().at(0).text, "Current layer is either lock or not visible.");
            EXPECT_EQ(tableCounts(&target), before) << "a refused paste adds no shared item";
            EXPECT_EQ(figureNames(&target), "");
            EXPECT_EQ(target.getDatabase(1), nullptr);
            EXPECT_EQ(target.getUndoRedoManager()->getUndoString(), nullptr);
            EXPECT_EQ(figureNames(mini), "odd;") << "the source is left for its caller";
            doc->releaseMiniDocument(mini);
        }
}

// Once the current layer is deleted there is nowhere to paste to: neither into a page nor onto a
// new page. The refusal leaves no layer item of the source in the target's table (one no page
// would hold) and adds no page.
TEST_F(CloneMerge, ARefusedPasteAfterTheCurrentLayerWentLeavesNoLayerItemBehind)
{
    addFigure(doc.get(), page, "a", AColor(255, 0, 0), 0.1, 0);
    ALayerItem* current = doc->getCurrentLayerItem();
    ASSERT_NE(current, nullptr);
    const AString name = current->getItemName();
    AReferTable* layers = doc->getReferenceManager()->getReferTable("ALayerItem");
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(doc->onDeleteLayerItem(current), 1);
    ASSERT_EQ(layers->findItemByName(name), nullptr);
    ASSERT_EQ(page->getCurrentLayer(), nullptr);

    // The clipboard copy was made before, from another document that still has such a layer.
    AOSDocument source;
    source.initializeNewDocument();
    ASSERT_NE(source.getCurrentLayerItem(), nullptr);
    ASSERT_EQ(source.getCurrentLayerItem()->getItemName(), name);
    addFigure(&source, source.getDatabase(0), "b", AColor(0, 255, 0), 0.1, 0);
    const TableCounts before = tableCounts(doc.get());
    const std::string names = figureNames(doc.get());
    for (bool newPage : {false, true}) {
        ADocument* mini = source.cloneDocument(source.getDatabase(0), nullptr);
        ASSERT_NE(mini, nullptr);
        EXPECT_EQ(doc->mergeDocument(mini, newPage ? nullptr : page, nullptr), 0);
        EXPECT_EQ(layers->findItemByName(name), nullptr) << (newPage ? "onto a new page" : "into the page");
        EXPECT_EQ(tableCounts(doc.get()), before);
        EXPECT_EQ(doc->getDatabase(1), nullptr);
        EXPECT_EQ(figureNames(doc.get()), names);
        source.releaseMiniDocument(mini);
    }
}

TEST_F(CloneMerge, MergingIntoAListLeavesObjectsWithoutParentAndTheLayersEmpty)
{
    addFigure(doc.get(), page, "a", AColor(255, 0, 0), 0.1, 0);
    addFigure(doc.get(), page, "b", AColor(0, 255, 0), 0.1, 2);
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    ADatabase* miniPage = mini->getDatabase(0);
    AObList objects;
    ADocument::mergeDatabaseToObjList(miniPage, &objects);
    ASSERT_EQ(objects.GetCount(), 2);
    for (POSITION pos = objects.GetHeadPosition(); pos;)
        EXPECT_EQ(static_cast<AObject*>(objects.GetNext(pos))->getParent(), nullptr);
    EXPECT_EQ(figureNames(mini), "");
    while (!objects.IsEmpty())
        delete objects.RemoveHead();
    doc->releaseMiniDocument(mini);
}

TEST_F(CloneMerge, ANativePasteIsCentredOnThePointAndSelected)
{
    addFigure(doc.get(), page, "a", AColor(255, 0, 0), 0.1, 0);
    addFigure(doc.get(), page, "b", AColor(0, 255, 0), 0.1, 2);
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    const std::vector<uint8_t> bytes = nativeData(mini);
    doc->releaseMiniDocument(mini);
    COleDataObject data;
    data.attachFormats({{static_cast<CLIPFORMAT>(AApplication::m_cfNative), bytes}}, true);
    const AFPoint at(50, 40);
    ASelection* selection = view->getSelection();
    ASSERT_TRUE(doc->pasteNative(page, &data, &at, selection));
    EXPECT_EQ(figureNames(doc.get()), "a;b;a;b;");
    EXPECT_EQ(selection->getCount(), 2);
    AObList chosen;
    selection->getSelectedChildren(&chosen);
    AFRect box, one;
    bool first = true;
    for (POSITION pos = chosen.GetHeadPosition(); pos;) {
        static_cast<AObject*>(chosen.GetNext(pos))->getBoundingBox(&one);
        if (first)
            box = one;
        box.left = std::min(box.left, one.left);
        box.right = std::max(box.right, one.right);
        box.top = std::min(box.top, one.top);
        box.bottom = std::max(box.bottom, one.bottom);
        first = false;
    }
    EXPECT_NEAR((box.left + box.right) / 2, 50, 1e-9);
    EXPECT_NEAR((box.top + box.bottom) / 2, 40, 1e-9);
    EXPECT_STREQ(history()->getUndoString(), "Paste");
}

// The "Paste" step holds the objects where they landed: undoing and redoing it redraws the area
// around the point, not the place they were copied from.
TEST_F(CloneMerge, UndoAndRedoOfAPasteAtAPointRedrawWhereTheObjectsLanded)
{
    addFigure(doc.get(), page, "a", AColor(255, 0, 0), 0.1, 0);
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    const std::vector<uint8_t> bytes = nativeData(mini);
    doc->releaseMiniDocument(mini);
    COleDataObject data;
    data.attachFormats({{static_cast<CLIPFORMAT>(AApplication::m_cfNative), bytes}}, true);
    const AFPoint at(50, 40);
    ASSERT_TRUE(doc->pasteNative(page, &data, &at, view->getSelection()));
    ASSERT_STREQ(history()->getUndoString(), "Paste");
    auto around = [&](const AFRect& damage, const char* what) {
        ASSERT_FALSE(damage.isEmpty()) << what;
        EXPECT_LE(damage.left, 49.5) << what;
        EXPECT_GE(damage.right, 50.5) << what;
        EXPECT_LE(std::min(damage.top, damage.bottom), 39.5) << what;
        EXPECT_GE(std::max(damage.top, damage.bottom), 40.5) << what;
        EXPECT_GT(damage.left, 45) << what << ": nothing near the source's place";
        EXPECT_GT(std::min(damage.top, damage.bottom), 35) << what;
    };
    AFRect undone;
    ASSERT_NE(history()->performUndo(1, undone), nullptr);
    around(undone, "undo");
    EXPECT_EQ(figureNames(doc.get()), "a;");
    AFRect redone;
    ASSERT_NE(history()->performRedo(1, redone), nullptr);
    around(redone, "redo");
    EXPECT_EQ(figureNames(doc.get()), "a;a;");
    // The object is back where the paste put it.
    AObList all;
    page->getAllObjects(all, 0);
    AFRect box;
    static_cast<AObject*>(all.GetTail())->getBoundingBox(&box);
    EXPECT_NEAR((box.left + box.right) / 2, 50, 1e-9);
    EXPECT_NEAR((box.top + box.bottom) / 2, 40, 1e-9);
}

TEST_F(CloneMerge, ANativePasteRefusesDataThatIsNoDocumentOrHasTwoPages)
{
    addFigure(doc.get(), page, "a", AColor(255, 0, 0), 0.1, 0);
    ASelection* selection = view->getSelection();
    const std::string before = figureNames(doc.get());
    // No native data at all.
    COleDataObject empty;
    EXPECT_FALSE(doc->pasteNative(page, &empty, nullptr, selection));
    // Bytes that are no compound file.
    COleDataObject junk;
    junk.attachFormats({{static_cast<CLIPFORMAT>(AApplication::m_cfNative), std::vector<uint8_t>(600, 0xAB)}},
                       true);
    EXPECT_THROW(doc->pasteNative(page, &junk, nullptr, selection), COleException);
    // A compound file that is no document: the load fails and passes its error on.
    std::vector<uint8_t> hollow;
    {
        AComPtr<ILockBytes> bytes;
        ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, bytes.put()), S_OK);
        AComPtr<IStorage> storage;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(
                      bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.put()),
                  S_OK);
        ASSERT_EQ(storage->Commit(0), S_OK);
        storage.reset();
        ASSERT_EQ(GetMemoryOfILockBytes(bytes.get(), &hollow), S_OK);
    }
    COleDataObject hollowData;
    hollowData.attachFormats({{static_cast<CLIPFORMAT>(AApplication::m_cfNative), hollow}}, true);
    EXPECT_ANY_THROW(doc->pasteNative(page, &hollowData, nullptr, selection));
    // Two pages: refused, the mini document released, the selection left alone.
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    mini->addDatabase(new ADatabase(mini, mini->getUndoRedoManager(), 0), -2);
    COleDataObject twoPages;
    twoPages.attachFormats({{static_cast<CLIPFORMAT>(AApplication::m_cfNative), nativeData(mini)}}, true);
    doc->releaseMiniDocument(mini);
    const long selected = selection->getCount();
    EXPECT_FALSE(doc->pasteNative(page, &twoPages, nullptr, selection));
    EXPECT_EQ(selection->getCount(), selected);
    EXPECT_EQ(figureNames(doc.get()), before);
}

TEST_F(CloneMerge, PastedCopiesKeepTheBoxesTheirSourcesKnew)
{
    // Wide pens: with a view active the outline widens the boxes, and it is costly to make.
    addFigure(doc.get(), page, "wide", AColor(255, 0, 0), 0.5, 0);
    addFigure(doc.get(), page, "thin", AColor(0, 0, 255), 0.05, 3);
    std::vector<AFRect> sourceBoxes;
    AObList sources;
    page->getAllObjects(sources, 0);
    for (POSITION pos = sources.GetHeadPosition(); pos;) {
        AFRect box;
        static_cast<AObject*>(sources.GetNext(pos))->getBoundingBox(&box);
        sourceBoxes.push_back(box);
    }
    ASSERT_GT(sourceBoxes[0].right - sourceBoxes[0].left, 1.4) << "the wide outline is in the box";
    AOSDocument target;
    target.initializeNewDocument();
    ADocument* mini = doc->cloneDocument(page, nullptr);
    ASSERT_NE(mini, nullptr);
    ASSERT_EQ(target.mergeDocument(mini, target.getDatabase(0), nullptr), 1);
    AObList pasted;
    target.getDatabase(0)->getAllObjects(pasted, 0);
    ASSERT_EQ(pasted.GetCount(), 2);
    size_t i = 0;
    for (POSITION pos = pasted.GetHeadPosition(); pos; ++i) {
        auto* copy = static_cast<AObject*>(pasted.GetNext(pos));
        auto* path = dynamic_cast<APath*>(copy);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->getStrokeResult(), nullptr) << "no outline was made again for the pasted copy";
        EXPECT_NE(copy->getObjectFlags(OF_BBOX_VALID), 0u);
        AFRect box;
        copy->getBoundingBox(&box);
        EXPECT_DOUBLE_EQ(box.left, sourceBoxes[i].left);
        EXPECT_DOUBLE_EQ(box.right, sourceBoxes[i].right);
        EXPECT_DOUBLE_EQ(box.top, sourceBoxes[i].top);
        EXPECT_DOUBLE_EQ(box.bottom, sourceBoxes[i].bottom);
        // What is recomputed from the copy's own pen and path is the same box.
        copy->invalidateResult();
        AFRect again;
        copy->getBoundingBox(&again);
        if (i == 0) {
            EXPECT_NE(path->getStrokeResult(), nullptr)
                << "the wide pen's outline is made when the box is asked for";
        }
        EXPECT_DOUBLE_EQ(again.left, box.left);
        EXPECT_DOUBLE_EQ(again.right, box.right);
    }
}

// Working on a master layer: the document's current layer item is a master item and the master
// page has its layer. A clone of a page's selection still holds the copies itself; none of them
// lands on the source's master page.
TEST_F(CloneMerge, ACloneMadeOnAMasterLayerHoldsTheCopiesAndLeavesTheMaster)
{
    APath* red = addFigure(doc.get(), page, "red", AColor(255, 0, 0), 0.1, 0);
    ADatabase* master = doc->getMasterDatabase();
    ASSERT_NE(master, nullptr);
    AReferTable* layers = doc->getReferenceManager()->getReferTable("ALayerItem");
    ASSERT_NE(layers, nullptr);
    auto* item = new ALayerItem(AString("Masterwork"), nullptr);
    item->setLayerProperties(ALayerItem::LP_MASTER, 1);
    ASSERT_TRUE(item->getLayerProperty(ALayerItem::LP_MASTER));
    ASSERT_TRUE(item->getLayerProperty(ALayerItem::LP_EDITABLE));
    layers->addItem(item, 1, nullptr);
    if (!master->findLayer(item)) {
        ASSERT_EQ(master->beginTransaction(), 1);
        ASSERT_EQ(master->onInsertLayer(item, nullptr), 1);
        master->endTransaction("Layer");
    }
    master->setCurrentLayer(item);
    doc->setCurrentLayerItem(item);
    ASSERT_EQ(page->getCurrentLayer(), master->findLayer(item));
    AObList onMaster;
    master->getAllObjects(onMaster, 0);
    const int masterBefore = onMaster.GetCount();

    ASelection* selection = view->getSelection();
    selection->addSelection(red, 0, 0);
    {
        std::unique_ptr<ADatabase> clip(page->cloneSelection(selection, nullptr, nullptr));
        ASSERT_NE(clip, nullptr);
        AObList copies;
        clip->getAllObjects(copies, 0);
        ASSERT_EQ(copies.GetCount(), 1);
        EXPECT_EQ(static_cast<AObject*>(copies.GetHead())->getLayer()->getParent(), clip.get());
    }
    ADocument* mini = doc->cloneDocument(page, selection);
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(figureNames(mini), "red;");
    AObList masterAfter;
    master->getAllObjects(masterAfter, 0);
    EXPECT_EQ(masterAfter.GetCount(), masterBefore) << "nothing was copied onto the master page";
    EXPECT_EQ(figureNames(doc.get()), "red;");
    doc->releaseMiniDocument(mini);
}
