// Reference tables: deduplication, purging (never what an undo step holds), merging, undoable
// edits with the hash kept in step, and the class list.
#include "TablesHost.h"
#include "support/ActiveViewScope.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferMapIndex.h"
#include "tavion/ui/CFBReferItemMgr.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
ARGBColorItem* rgb(int r, int g, int b, const char* name = nullptr)
{
    auto* c = name ? new ARGBColorItem(AString(name), AColor(r, g, b)) : new ARGBColorItem(AColor(r, g, b));
    return c;
}
} // namespace

TEST(ReferTable, AddingDeduplicatesOnlyUnusedItems)
{
    AReferTable table(AString("AColorItem"));
    ARGBColorItem* held = rgb(10, 20, 30);
    ASSERT_EQ(table.addItem(held, 0, nullptr), held);
    struct Case {
        int count, force;
        bool inserted;
    } cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}, {-1, 0, false}};
    for (const Case& c : cases) {
        ARGBColorItem* copy = rgb(10, 20, 30);
        for (int i = 0; i < c.count; ++i)
            copy->incrRefCount();
        for (int i = 0; i > c.count; --i)
            copy->decrRefCount();
        const int before = table.GetCount();
        AReferItem* got = table.addItem(copy, c.force, nullptr);
        EXPECT_EQ(got == copy, c.inserted);
        EXPECT_EQ(table.GetCount(), before + (c.inserted ? 1 : 0));
        if (!c.inserted)
            delete copy;
        else
            while (copy->getRefCount() > 0)
                copy->decrRefCount();
    }
    // The very item again is found in its bucket.
    EXPECT_EQ(table.addItem(held, 0, nullptr), held);
}

TEST(ReferTable, FindByDataRespectsNames)
{
    AReferTable table(AString("AColorItem"));
    table.addItem(rgb(1, 2, 3, "Ink"), 1, nullptr);
    std::unique_ptr<ARGBColorItem> other(rgb(1, 2, 3, "Paint"));
    std::unique_ptr<ARGBColorItem> same(rgb(1, 2, 3, "Ink"));
    EXPECT_EQ(table.findItemByData(other.get()), nullptr);
    EXPECT_NE(table.findItemByData(same.get()), nullptr);
    EXPECT_NE(table.findItemByName(AString("Ink")), nullptr);
    EXPECT_EQ(table.findItemByName(AString("ink")), nullptr);
}

TEST(ReferTable, PurgeKeepsUsedItemsAndReportsWhetherAnythingWent)
{
    AReferTable table(AString("AColorItem"));
    ARGBColorItem* used = rgb(1, 1, 1);
    used->incrRefCount();
    table.addItem(used, 1, nullptr);
    table.addItem(rgb(2, 2, 2), 1, nullptr);
    EXPECT_EQ(table.purge(), 1);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.purge(), 0);
    std::unique_ptr<ARGBColorItem> probe(rgb(2, 2, 2));
    EXPECT_EQ(table.findItemByData(probe.get()), nullptr);
    used->decrRefCount();
}

TEST(ReferTable, MergeMovesItemsAndDropsEqualOnes)
{
    AReferTable a(AString("AColorItem")), b(AString("AColorItem"));
    a.addItem(rgb(1, 1, 1), 1, nullptr);
    b.addItem(rgb(1, 1, 1), 1, nullptr);
    b.addItem(rgb(5, 5, 5), 1, nullptr);
    a.merge(b);
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_TRUE(b.IsEmpty());
}

namespace
{
ACMYKColorItem* cmyk(int c, int m, int y, int k)
{
    auto* item = new ACMYKColorItem();
    item->setCMYK(uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k));
    return item;
}
} // namespace

// Equal items have equal content hashes (the index that merges use relies on it); a few unequal
// ones differ.
TEST(ReferTable, ContentHashesFollowEquality)
{
    struct Case {
        const char* what;
        std::unique_ptr<AReferItem> a, b;
        bool equal;
    };
    auto solid = [](int r, int g, int b) { return new ASolidBrushItem(AString(), rgb(r, g, b), 1); };
    Case cases[] = {
        {"rgb, names differ", std::unique_ptr<AReferItem>(rgb(1, 2, 3, "Ink")),
         std::unique_ptr<AReferItem>(rgb(1, 2, 3, "Paint")), true},
        {"rgb", std::unique_ptr<AReferItem>(rgb(1, 2, 3)), std::unique_ptr<AReferItem>(rgb(1, 2, 4)), false},
        {"cmyk", std::unique_ptr<AReferItem>(cmyk(1, 2, 3, 4)), std::unique_ptr<AReferItem>(cmyk(1, 2, 3, 4)),
         true},
        {"cmyk, high nibble", std::unique_ptr<AReferItem>(cmyk(1, 2, 3, 4)),
         std::unique_ptr<AReferItem>(cmyk(17, 2, 3, 4)), false},
        {"pens, widths within the tolerance",
         std::unique_ptr<AReferItem>(new APenItem(AColor(9, 8, 7), 0.5, "a")),
         std::unique_ptr<AReferItem>(new APenItem(AColor(9, 8, 7), 0.500001, "b")), true},
        {"pens, colours differ", std::unique_ptr<AReferItem>(new APenItem(AColor(9, 8, 7), 0.5)),
         std::unique_ptr<AReferItem>(new APenItem(AColor(9, 8, 6), 0.5)), false},
        {"pens, styles differ",
         std::unique_ptr<AReferItem>(new APenItem(AColor(9, 8, 7), 0.5, 0, 2, 1, 4.0f)),
         std::unique_ptr<AReferItem>(new APenItem(AColor(9, 8, 7), 0.5, 1, 2, 1, 4.0f)), false},
        {"fills", std::unique_ptr<AReferItem>(solid(4, 5, 6)), std::unique_ptr<AReferItem>(solid(4, 5, 6)),
         true},
        {"fills, colours differ", std::unique_ptr<AReferItem>(solid(4, 5, 6)),
         std::unique_ptr<AReferItem>(solid(6, 5, 4)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->equal(*c.b) != 0, c.equal);
        EXPECT_EQ(c.b->equal(*c.a) != 0, c.equal);
        if (c.equal)
            EXPECT_EQ(c.a->getContentHash(), c.b->getContentHash());
        else
            EXPECT_NE(c.a->getContentHash(), c.b->getContentHash());
    }
}

// While lookups go through the content index a table finds exactly the item its buckets give (the
// first equal one, names respected), also for items added during the run; a removal is seen too.
TEST(ReferTable, IndexedLookupsFindWhatTheBucketsFind)
{
    AReferTable table(AString("AColorItem"));
    ARGBColorItem* first = rgb(1, 2, 3);
    table.addItem(first, 1, nullptr);
    table.addItem(rgb(1, 2, 3), 1, nullptr); // an equal one, forced in after the first
    table.addItem(rgb(1, 2, 3, "Ink"), 1, nullptr);
    table.addItem(rgb(4, 5, 6), 1, nullptr);
    table.addItem(cmyk(1, 2, 3, 4), 1, nullptr);
    table.addItem(cmyk(17, 2, 3, 4), 1, nullptr); // same bucket, told apart by equal
    std::vector<std::unique_ptr<AReferItem>> probes;
    probes.emplace_back(rgb(1, 2, 3));
    probes.emplace_back(rgb(1, 2, 3, "Ink"));
    probes.emplace_back(rgb(1, 2, 3, "Paint"));
    probes.emplace_back(rgb(4, 5, 6));
    probes.emplace_back(rgb(9, 9, 9));
    probes.emplace_back(cmyk(1, 2, 3, 4));
    probes.emplace_back(cmyk(17, 2, 3, 4));
    probes.emplace_back(cmyk(33, 2, 3, 4));
    std::vector<AReferItem*> plain;
    for (const auto& probe : probes)
        plain.push_back(table.findItemByData(probe.get()));
    EXPECT_EQ(plain[0], first);
    EXPECT_EQ(plain[2], nullptr);
    EXPECT_EQ(plain[4], nullptr);
    EXPECT_EQ(plain[7], nullptr);

    table.beginIndexedLookup();
    table.beginIndexedLookup(); // nested runs count
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.findItemByData(probes[i].get()), plain[i]);
    }
    for (POSITION pos = table.GetHeadPosition(); pos;)
        EXPECT_TRUE(table.isHashed(static_cast<AReferItem*>(table.GetNext(pos))));
    // Added during the run: found, and its copy is handed the held item.
    ARGBColorItem* added = rgb(9, 9, 9);
    ASSERT_EQ(table.addItem(added, 0, nullptr), added);
    EXPECT_TRUE(table.isHashed(added));
    EXPECT_EQ(table.findItemByData(probes[4].get()), added);
    std::unique_ptr<ARGBColorItem> again(rgb(9, 9, 9));
    EXPECT_EQ(table.addItem(again.get(), 0, nullptr), added);
    EXPECT_EQ(table.GetCount(), 7);
    // A purge during the run: the items that went are no longer found, the others still are.
    for (POSITION pos = table.GetHeadPosition(); pos;) {
        auto* item = static_cast<AReferItem*>(table.GetNext(pos));
        if (item != added && item != first)
            item->incrRefCount();
    }
    EXPECT_EQ(table.purge(), 1);
    EXPECT_EQ(table.GetCount(), 5);
    EXPECT_EQ(table.findItemByData(probes[4].get()), nullptr);
    EXPECT_NE(table.findItemByData(probes[0].get()), nullptr);
    EXPECT_EQ(table.findItemByData(probes[0].get()), static_cast<AReferItem*>(table.GetHead()));
    table.endIndexedLookup();
    EXPECT_EQ(table.findItemByData(probes[0].get()), static_cast<AReferItem*>(table.GetHead()));
    table.endIndexedLookup();
    table.endIndexedLookup(); // one end too many changes nothing
    EXPECT_EQ(table.findItemByData(probes[0].get()), static_cast<AReferItem*>(table.GetHead()));
    for (POSITION pos = table.GetHeadPosition(); pos;)
        static_cast<AReferItem*>(table.GetNext(pos))->decrRefCount();
}

TEST(ReferTable, ColourClassComesFirst)
{
    AStringArray names;
    for (const char* n : {"ALayerItem", "APenItem", "AColorItem", "ASolidBrushItem"})
        names.Add(AString(n));
    AReferTableSet::setReferTypes(names);
    const AStringArray& got = AReferTableSet::getReferTypes();
    ASSERT_EQ(got.GetSize(), 4);
    EXPECT_EQ(got[0], AString("AColorItem"));
    EXPECT_EQ(got[1], AString("APenItem"));
    EXPECT_EQ(got[2], AString("ALayerItem"));
    EXPECT_EQ(got[3], AString("ASolidBrushItem"));
    AReferTableSet::setReferTypes(AStringArray());
}

// A merge walk's map index answers what the map answers: the same items, and "mapped" for every
// item met before, across the index's growth; an index for another map hides it meanwhile.
TEST(ReferTable, AMapIndexAnswersWhatTheMapAnswers)
{
    AStringArray names;
    names.Add(AString("AColorItem"));
    AReferTableSet::setReferTypes(names);
    constexpr int kItems = 300; // the index grows several times
    std::vector<std::unique_ptr<AReferItem>> sources;
    for (int i = 0; i < kItems; ++i)
        sources.emplace_back(rgb(i % 256, i / 256, 7));
    sources.emplace_back(rgb(0, 0, 7)); // equal in data to the first: found, not copied again
    struct Walk {
        std::vector<AReferItem*> got;
        std::vector<bool> mapped;
        int count = 0;
    };
    auto walk = [&](bool indexed) {
        AReferTableSet set;
        AMapPtrToPtr map;
        std::unique_ptr<AReferMapIndex> index(indexed ? new AReferMapIndex(map) : nullptr);
        EXPECT_EQ(AReferMapIndex::activeFor(map), index.get());
        Walk w;
        for (int round = 0; round < 2; ++round)
            for (const auto& source : sources) {
                bool mapped = false;
                w.got.push_back(set.mergeRefItem(map, source.get(), &mapped));
                w.mapped.push_back(mapped);
            }
        {
            AMapPtrToPtr other;
            AReferMapIndex inner(other);
            EXPECT_EQ(AReferMapIndex::activeFor(map), nullptr) << "hidden by the inner index";
            EXPECT_EQ(AReferMapIndex::activeFor(other), &inner);
            bool mapped = true;
            EXPECT_NE(set.mergeRefItem(other, sources[0].get(), &mapped), nullptr);
            EXPECT_FALSE(mapped) << "the other map has not seen it";
        }
        EXPECT_EQ(AReferMapIndex::activeFor(map), index.get());
        w.count = set.getReferTable("AColorItem")->GetCount();
        // Positions stand in for the set's own items, which differ between the walks.
        AReferTable* table = set.getReferTable("AColorItem");
        for (AReferItem*& item : w.got)
            item = reinterpret_cast<AReferItem*>(static_cast<intptr_t>(table->getIndex(item)));
        return w;
    };
    const Walk plain = walk(false);
    const Walk indexed = walk(true);
    EXPECT_EQ(plain.count, kItems);
    EXPECT_EQ(indexed.count, plain.count);
    EXPECT_EQ(indexed.got, plain.got);
    EXPECT_EQ(indexed.mapped, plain.mapped);
    EXPECT_FALSE(plain.mapped[0]);
    EXPECT_TRUE(plain.mapped[kItems + 1]) << "the second round finds every item mapped";
    AReferTableSet::setReferTypes(AStringArray());
}

class Tables : public TablesHost
{
};

TEST_F(Tables, UndoableEditsKeepTheHashInStepAndPurgeSparesUndoSteps)
{
    AReferTable* colors = table("AColorItem");
    ARGBColorItem* mine = rgb(7, 7, 7);
    ASSERT_EQ(colors->beginTransaction(), 1);
    ASSERT_EQ(colors->onInsertItem(mine, nullptr), 1);
    ASSERT_TRUE(colors->endTransaction("Add colour", nullptr));
    std::unique_ptr<ARGBColorItem> probe(rgb(7, 7, 7));
    EXPECT_EQ(colors->findItemByData(probe.get()), mine);

    ASSERT_EQ(colors->beginTransaction(), 1);
    ASSERT_EQ(colors->onDeleteItem(mine), 1);
    ASSERT_TRUE(colors->endTransaction("Delete colour", nullptr));
    EXPECT_EQ(colors->Find(mine), nullptr);
    EXPECT_EQ(colors->findItemByData(probe.get()), nullptr); // no removed item is handed out
    // The undo step holds the item: a purge leaves it alone.
    doc->getReferenceManager()->purgeTables();
    ASSERT_TRUE(history()->performUndo());
    EXPECT_NE(colors->Find(mine), nullptr);
    EXPECT_EQ(colors->findItemByData(probe.get()), mine);
    // Undo of the insertion takes it out again; a purge then cannot free it under the redo step.
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(colors->findItemByData(probe.get()), nullptr);
    doc->getReferenceManager()->purgeTables();
    ASSERT_TRUE(history()->performRedo());
    EXPECT_EQ(colors->findItemByData(probe.get()), mine);
    EXPECT_EQ(mine->getRefCount(), 2); // one per undo step that holds it
}

TEST_F(Tables, OrderingRecordsOnlyRealMoves)
{
    AReferTable* colors = table("AColorItem");
    auto* first = static_cast<AReferItem*>(colors->GetHead());
    const int steps = history()->countUndoSteps();
    ASSERT_EQ(colors->beginTransaction(), 1);
    EXPECT_EQ(colors->onOrderItemEx(first, -3, nullptr), 1);
    EXPECT_EQ(colors->endTransaction("Order", nullptr), nullptr);
    EXPECT_EQ(history()->countUndoSteps(), steps);

    ASSERT_EQ(colors->beginTransaction(), 1);
    EXPECT_EQ(colors->onOrderItem(first, nullptr), 1);
    ASSERT_TRUE(colors->endTransaction("Order", nullptr));
    EXPECT_EQ(colors->GetTail(), first);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(colors->GetHead(), first);
}

TEST_F(Tables, TableEditsWithoutAViewAreRefused)
{
    vxtest::ActiveViewScope noView(nullptr);
    EXPECT_EQ(table("AColorItem")->beginTransaction(), 0);
}

TEST_F(Tables, NewDocumentStartsWithTheLibrary)
{
    // Colours used by the layer items, pen and fill come first, then the others.
    std::string names;
    for (POSITION pos = table("AColorItem")->GetHeadPosition(); pos;)
        names +=
            std::string(static_cast<AReferItem*>(table("AColorItem")->GetNext(pos))->getItemName()) + " ";
    EXPECT_EQ(names, "Black Blue Red White Green ");
    EXPECT_EQ(table("APenItem")->GetCount(), 1);
    EXPECT_EQ(table("ASolidBrushItem")->GetCount(), 1);
    EXPECT_EQ(table("ALayerItem")->GetCount(), 4);
    // The document's items point at the document's colours, not the library's.
    auto* pen = static_cast<APenItem*>(table("APenItem")->GetHead());
    EXPECT_NE(table("AColorItem")->Find(pen->ColorItem()), nullptr);
    auto* blue = layerItem("Grid")->getLayerColor();
    EXPECT_NE(table("AColorItem")->Find(blue), nullptr);
    EXPECT_EQ(AReferenceManager::getReferLibrary("AColorItem")->Find(blue), nullptr);
}

// The built-in library's colours, pen and fill are shown in lists, in the library and in every new
// document's tables: a colour picker lists the new document's five colours.
TEST_F(Tables, TheLibrarysItemsAreShownInListsAndSoAreTheDocumentsCopies)
{
    for (const char* name : {"AColorItem", "APenItem", "ASolidBrushItem"}) {
        for (AReferTable* each : {AReferenceManager::getReferLibrary(name), table(name)}) {
            ASSERT_NE(each, nullptr) << name;
            ASSERT_GT(each->GetCount(), 0) << name;
            for (POSITION pos = each->GetHeadPosition(); pos;) {
                auto* item = static_cast<AReferItem*>(each->GetNext(pos));
                EXPECT_EQ(item->isVisible(), 1) << name << " " << item->getItemName() << " is not shown";
            }
        }
    }
    // A picker asks the host for the document's colour table on channel 13.
    struct Answer : AListener {
        AReferTable* colours = nullptr;
        long listenMessage(unsigned channel, unsigned message, long param) override
        {
            if (channel == CFBReferItemMgr::kTableChannel && message == 1001 && param)
                *reinterpret_cast<AReferTable**>(param) = colours;
            return 0;
        }
    } answer;
    answer.colours = table("AColorItem");
    app->attachListener(CFBReferItemMgr::kTableChannel, &answer);
    {
        CFBReferItemMgr picker(CFBReferItemMgr::eColors);
        EXPECT_EQ(picker.initList(), 5);
    }
    app->detachListener(CFBReferItemMgr::kTableChannel, &answer);
}

TEST_F(Tables, MergeAndSeparateReferencesKeepUseCounts)
{
    // Declared first so that it outlives the other document's objects, which end up on its items.
    std::unique_ptr<AReferenceManager> separated;
    AOSDocument other;
    other.initializeNewDocument();
    makeBare(&other);
    AReferenceManager* theirs = other.getReferenceManager();
    AReferTable* theirPens = theirs->getReferTable("APenItem");
    auto* theirRed =
        static_cast<AColorItem*>(theirs->getReferTable("AColorItem")->findItemByName(AString("Red")));
    ASSERT_NE(theirRed, nullptr);
    auto* distinct = new APenItem(theirRed, 0.5, "Thin red");
    theirPens->addItem(distinct, 1, nullptr);
    auto* sharedPen = static_cast<APenItem*>(theirPens->GetHead());
    auto* theirLayerItem =
        static_cast<ALayerItem*>(theirs->getReferTable("ALayerItem")->findItemByName(AString("Layer 1")));
    ASSERT_NE(theirLayerItem, nullptr);
    ADatabase* theirPage = other.getDatabase(0);
    auto* theirLayer = new ALayer(theirLayerItem);
    theirPage->insertChild(theirLayer, nullptr, 0);
    auto* a = new TestBox("a");
    auto* b = new TestBox("b");
    a->setPen(new APen(sharedPen));
    b->setPen(new APen(distinct));
    theirLayer->insertChild(a, nullptr, 0);
    theirLayer->insertChild(b, nullptr, 0);

    auto* myPen = static_cast<APenItem*>(table("APenItem")->GetHead());
    ALayerItem* myLayerItem = layerItem("Layer 1");
    const int penCount = myPen->getRefCount();
    const int layerCount = myLayerItem->getRefCount();
    ASSERT_EQ(table("APenItem")->GetCount(), 1);

    // Merging twice: the second time finds everything in place.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(doc->getReferenceManager()->mergeReference(&other), 1);
        // The shared pen resolves to this document's equal item; the distinct one is copied in,
        // with its colour resolved to this document's colour.
        EXPECT_EQ(a->getPen()->getPenItem(), myPen);
        EXPECT_EQ(myPen->getRefCount(), penCount + 1);
        EXPECT_EQ(table("APenItem")->GetCount(), 2);
        auto* copied = static_cast<APenItem*>(table("APenItem")->findItemByName(AString("Thin red")));
        ASSERT_NE(copied, nullptr);
        EXPECT_NE(copied, distinct);
        EXPECT_EQ(b->getPen()->getPenItem(), copied);
        EXPECT_EQ(copied->getRefCount(), 1);
        EXPECT_EQ(copied->ColorItem(), table("AColorItem")->findItemByName(AString("Red")));
        EXPECT_EQ(theirLayer->getLayerItem(), myLayerItem);
        EXPECT_EQ(myLayerItem->getRefCount(), layerCount + 1);
        // The other document's items are no longer used by its objects.
        EXPECT_EQ(distinct->getRefCount(), 0);
        EXPECT_EQ(theirLayerItem->getRefCount(), 0);
    }

    // Separating the page: a new manager holds copies of exactly what its objects use.
    AObList pages;
    pages.AddTail(theirPage);
    separated.reset(doc->getReferenceManager()->separateReference(&pages));
    ASSERT_NE(separated, nullptr);
    AReferTable* pens = separated->getReferTable("APenItem");
    ASSERT_EQ(pens->GetCount(), 2);
    auto* newShared = a->getPen()->getPenItem();
    auto* newDistinct = b->getPen()->getPenItem();
    EXPECT_NE(pens->Find(newShared), nullptr);
    EXPECT_NE(pens->Find(newDistinct), nullptr);
    EXPECT_NE(newShared, myPen);
    EXPECT_EQ(newShared->getRefCount(), 1);
    EXPECT_EQ(newDistinct->getRefCount(), 1);
    EXPECT_NE(separated->getReferTable("AColorItem")->Find(newDistinct->ColorItem()), nullptr);
    EXPECT_EQ(separated->getReferTable("ALayerItem")->GetCount(), 1);
    EXPECT_NE(theirLayer->getLayerItem(), myLayerItem);
    EXPECT_EQ(theirLayer->getLayerItem()->getRefCount(), 1);
    // This document's items are back to the uses they had before the merge.
    EXPECT_EQ(myPen->getRefCount(), penCount);
    EXPECT_EQ(myLayerItem->getRefCount(), layerCount);
    auto* copied = static_cast<APenItem*>(table("APenItem")->findItemByName(AString("Thin red")));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getRefCount(), 0);
}

namespace
{
// An object of its own class that counts its destructions, so that a test sees whether a refused
// read freed it.
class StrayEntry : public ARoot
{
    VX_DECLARE_PERSISTENT(StrayEntry)

  public:
    static int s_destroyed;
    ~StrayEntry() override { ++s_destroyed; }
    int vextoSerialize(AArchive&) override { return 1; }
};
int StrayEntry::s_destroyed = 0;
VX_IMPLEMENT_PERSISTENT(StrayEntry)

} // namespace

// A table stream holding an object that is not a shared item is refused, and what the read made
// goes with it: the item before it and the stray object.
TEST_F(Tables, ATableHoldingAnotherClassIsRefusedAndFreesWhatItRead)
{
    std::vector<uint8_t> bytes;
    {
        ARGBColorItem* colour = rgb(10, 20, 30, "One");
        StrayEntry notAnItem;
        AObList stream;
        stream.AddTail(colour);
        stream.AddTail(&notAnItem);
        AMemFile file;
        {
            AArchive out(&file, AArchive::store);
            stream.vextoSerialize(out);
            out.Flush();
        }
        bytes = file.Detach();
        delete colour;
    }
    StrayEntry::s_destroyed = 0;
    AReferTable colours(AString("AColorItem"));
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    EXPECT_THROW(colours.vextoSerialize(ar), AArchiveException);
    EXPECT_TRUE(colours.IsEmpty());
    EXPECT_EQ(StrayEntry::s_destroyed, 1);
}

// A damaged table stream read after an intact one: the failed read frees exactly the items it
// made (also one held only by another item it made), leaves the earlier table's items alone with
// their use counts restored, and adds nothing. ASan shows any leak or double free.
TEST_F(Tables, FailedTableReadFreesOnlyTheItemsItMade)
{
    std::vector<uint8_t> bytes;
    {
        AReferTable colours(AString("AColorItem"));
        auto* c1 = rgb(10, 20, 30, "One");
        auto* c2 = rgb(40, 50, 60, "Two");
        colours.addItem(c1, 1, nullptr);
        colours.addItem(c2, 1, nullptr);
        // Not in the colour table: it first appears in the pen stream, held by a pen there.
        ARGBColorItem* loose = rgb(70, 80, 90, "Loose");
        APenItem penA(c1, 1.0, "A");
        APenItem penB(c2, 2.0, "B");
        APenItem penC(loose, 3.0, "C");
        // The pen stream ends with a pen a second time: a table never holds an item twice.
        AObList pens;
        for (ARoot* object : std::initializer_list<ARoot*>{&penA, loose, &penC, &penB, &penA})
            pens.AddTail(object);
        AMemFile file;
        {
            AArchive out(&file, AArchive::store);
            colours.vextoSerialize(out);
            pens.vextoSerialize(out);
            out.Flush();
        }
        bytes = file.Detach();
        penC.setColorItem(nullptr);
        delete loose;
    }

    int pensFailedAfterColours = 0;
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        AReferTable colours(AString("AColorItem"));
        AReferTable pens(AString("APenItem"));
        AMemFile in(bytes.data(), cut);
        AArchive ar(&in, AArchive::load);
        try {
            colours.vextoSerialize(ar);
        } catch (const AArchiveException&) {
            EXPECT_TRUE(colours.IsEmpty());
            continue;
        }
        ASSERT_EQ(colours.GetCount(), 2);
        EXPECT_THROW(pens.vextoSerialize(ar), AArchiveException);
        ++pensFailedAfterColours;
        EXPECT_TRUE(pens.IsEmpty());
        for (POSITION pos = colours.GetHeadPosition(); pos;) {
            auto* colour = static_cast<AReferItem*>(colours.GetNext(pos));
            EXPECT_EQ(colour->getRefCount(), 0) << colour->getItemName();
            EXPECT_NE(colours.findItemByData(colour), nullptr);
        }
    }
    // Every cut inside the pen stream, and the whole stream, fail in the pen table.
    EXPECT_GT(pensFailedAfterColours, 20);
}
