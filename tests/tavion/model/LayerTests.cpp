// Layer items, layers and the layer edits of object databases, each undone and redone exactly.
#include "TablesHost.h"
#include "support/ActiveViewScope.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AGroup.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Tests the property and guard words of layer items, how an item rules the layer that uses it, and
// the layer edits of a page and its master. The item tests work on free-standing items; one of
// them sends an item through this function, which writes it to memory, reads it back and leaves
// the new object to the caller. The database tests run each edit as a history step and compare a
// text form of the layers, such as "Two[c] Layer 1[a b] ", across undo and redo.
ARoot* roundTrip(const ARoot* object)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out.vextoWriteObject(object);
        out.Flush();
    }
    // Taken only after the writing archive has been flushed and destroyed, so that nothing is left
    // in its buffer.
    std::vector<uint8_t> bytes = file.Detach();
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    return ar.vextoReadObject();
}
} // namespace

TEST(LayerItem, InitialWordsFollowTheName)
{
    // The guard word marks the bits that may change later; the others keep their initial value.
    // Names are matched exactly with their case: "grid" gets the same words as any ordinary layer.
    struct Case {
        const char* name;
        uint32_t properties, guard;
    } cases[] = {{"Grid", 0x10, 0x05},
                 {"Guide", 0x13, 0xFFFFFFEF},
                 {"Substrate", 0x11, 0xFFFFFFED},
                 {"Layer 7", 0x0F, 0xFFFFFFFF},
                 {"grid", 0x0F, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ALayerItem item(AString(c.name), nullptr);
        EXPECT_EQ(item.getPropertyWord(), c.properties);
        EXPECT_EQ(item.getGuardWord(), c.guard);
    }
    ALayerItem grid(AString("Grid"), nullptr);
    // Bit 0x02 is not in Grid's guard 0x05, so the call changes nothing. Bit 0x01 is in it, and
    // the word goes from 0x10 to 0x11.
    grid.setLayerProperties(0x02, 1);
    EXPECT_EQ(grid.getPropertyWord(), 0x10u);
    grid.setLayerProperties(0x01, 1);
    EXPECT_EQ(grid.getPropertyWord(), 0x11u);
    // The two getters differ for several bits at once. With the word 0x11 and the mask 0x03 only
    // bit 0x01 is set: getLayerProperties wants all of them and gives 0, getLayerProperty is
    // content with one and gives 1.
    EXPECT_EQ(grid.getLayerProperties(0x03), 0);
    EXPECT_EQ(grid.getLayerProperty(0x03), 1);
}

TEST(LayerItem, AttributesFollowOnlyGuardedBitsAndKeepLongNames)
{
    ARGBColorItem red(AColor(255, 0, 0));
    ALayerItem item(AString("Guide"), &red);
    // The item holds one reference to its colour; the attributes filled below hold a second one.
    EXPECT_EQ(red.getRefCount(), 1);
    ALayerItemAttrib a;
    ASSERT_EQ(item.getAttributes(&a), 1);
    EXPECT_EQ(a.name, AString("Guide"));
    EXPECT_EQ(red.getRefCount(), 2);
    // Asks for every bit to be cleared. Guide starts with 0x13, and the guard lets the low bits go
    // but keeps 0x10.
    a.properties = 0;
    a.name = AString(std::string(300, 'n').c_str());
    // Gives back the reference held by the attributes. Setting them then makes the item drop its
    // own, which brings the count to 0.
    a.setRefItem(nullptr);
    ASSERT_EQ(item.setAttributes(&a), 1);
    // Guard 0xFFFFFFEF: every bit but the master bit follows.
    EXPECT_EQ(item.getPropertyWord(), 0x10u);
    // The name of 300 characters must come through uncut.
    EXPECT_EQ(std::string(item.getItemName()).size(), 300u);
    EXPECT_EQ(item.getLayerColor(), nullptr);
    EXPECT_EQ(red.getRefCount(), 0);
}

TEST(LayerItem, EqualityComparesWordsAndColoursNotNames)
{
    // Two separate objects of the same red, to show that colours are compared by value and not by
    // address.
    ARGBColorItem red1(AColor(255, 0, 0)), red2(AColor(255, 0, 0)), blue(AColor(0, 0, 255));
    struct Case {
        AColorItem *a, *b;
        int equal;
    } cases[] = {{&red1, &red2, 1},
                 {&red1, &blue, 0},
                 {nullptr, nullptr, 1},
                 {&red1, nullptr, 0},
                 {nullptr, &red1, 0}};
    for (const Case& c : cases) {
        // The names differ in every case, so a result of 1 proves that they take no part.
        ALayerItem x(AString("One"), c.a), y(AString("Two"), c.b);
        EXPECT_EQ(x.equal(y), c.equal);
    }
}

TEST(LayerItem, AnItemWithoutColourStoresAndReloads)
{
    ALayerItem item(AString("Plain"), nullptr);
    // Clears one bit of the initial 0x0F, leaving 0x0B. After loading, 0x0B shows that the word
    // was stored and not worked out again from the name.
    item.setLayerProperties(0x04, 0);
    std::unique_ptr<ARoot> loaded(roundTrip(&item));
    auto* back = dynamic_cast<ALayerItem*>(loaded.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getLayerColor(), nullptr);
    EXPECT_EQ(back->getPropertyWord(), 0x0Bu);
    EXPECT_STREQ(back->getItemName(), "Plain");
}

TEST(Layer, DrawableAndEditableFollowTheItem)
{
    ALayerItem item(AString("L"), nullptr);
    // The item is declared before the layer and so outlives it, as the layer refers to it.
    ALayer layer(&item);
    EXPECT_EQ(item.getRefCount(), 1);
    struct Case {
        // The bits taken away from 0x0F. Losing 0x01 stops drawing for destination 0 and editing;
        // losing 0x02 stops editing alone; with all four gone only destination 5 still draws.
        uint32_t clear;
        int dest0, dest1, dest2, dest5, editable;
    } cases[] = {{0, 1, 1, 1, 1, 1}, {0x01, 0, 1, 1, 1, 0}, {0x02, 1, 1, 1, 1, 0}, {0x0F, 0, 0, 0, 1, 0}};
    for (const Case& c : cases) {
        // All four bits are set again first, so that no case depends on the one before.
        item.setLayerProperties(0x0F, 1);
        item.setLayerProperties(c.clear, 0);
        EXPECT_EQ(layer.IsLayerDrawable(0), c.dest0);
        EXPECT_EQ(layer.IsLayerDrawable(1), c.dest1);
        EXPECT_EQ(layer.IsLayerDrawable(2), c.dest2);
        EXPECT_EQ(layer.IsLayerDrawable(5), c.dest5);
        EXPECT_EQ(layer.IsLayerEditable(), c.editable);
    }
    // Objects on a layer that is not editable are locked.
    auto* box = new TestBox("x");
    layer.insertChild(box, nullptr, 0);
    item.setLayerProperties(0x02, 0);
    // The box has no lock of its own here; it counts as locked because its layer cannot be edited.
    EXPECT_EQ(box->isLocked(), 1);
    // Taking the item away must release the layer's reference, and with it goes the lock that the
    // item put on the box.
    layer.setLayerItem(nullptr);
    EXPECT_EQ(item.getRefCount(), 0);
    // A layer without item is a plain visible, editable layer (no crash).
    EXPECT_EQ(layer.IsLayerEditable(), 1);
    EXPECT_EQ(layer.IsLayerDrawable(0), 1);
    EXPECT_EQ(box->isLocked(), 0);
}

// ---------------------------------------------------------------- database layer edits

class Layers : public TablesHost
{
  public:
    // Runs the edit as one step and checks that undo and redo give the states exactly.
    template <class F> void checkUndoRedo(F&& f, const std::function<std::string()>& state)
    {
        const std::string before = state();
        ASSERT_TRUE(edit(page, f));
        const std::string after = state();
        // An edit that changed nothing would pass the undo and redo checks without proving
        // anything, so the state has to differ.
        ASSERT_NE(before, after);
        ASSERT_TRUE(history()->performUndo());
        EXPECT_EQ(state(), before);
        ASSERT_TRUE(history()->performRedo());
        EXPECT_EQ(state(), after);
        // Ends with the edit undone, so a caller that needs its effect afterwards has to run it
        // again.
        ASSERT_TRUE(history()->performUndo());
        EXPECT_EQ(state(), before);
    }
    // Writes the page's layers in child order as the item's name and the children in brackets,
    // each followed by a space. A layer without an item shows as "?".
    std::string pageState()
    {
        std::string s;
        for (POSITION pos = page->getChildrenList().GetHeadPosition(); pos;) {
            auto* l = static_cast<ALayer*>(page->getChildrenList().GetNext(pos));
            s += std::string(l->getLayerItem() ? l->getLayerItem()->getItemName() : "?") + "[" +
                 childNames(*l) + "] ";
        }
        return s;
    }
    // Makes an item without colour and enters it in the layer item table, so that it is listed
    // there like the library's own items.
    ALayerItem* newItem(const char* name)
    {
        auto* item = new ALayerItem(AString(name), nullptr);
        table("ALayerItem")->addItem(item, 1, nullptr);
        return item;
    }
};

TEST_F(Layers, FirstInsertionMakesTheLayerWithoutRecordingIt)
{
    ASSERT_EQ(page->getChildCount(), 0);
    ASSERT_TRUE(edit(
        page, [&] { page->onInsertChild(new TestBox("a"), nullptr, 0, static_cast<ALayer*>(nullptr)); }));
    ASSERT_EQ(page->getChildCount(), 1);
    ALayer* layer = page->getCurrentLayer();
    ASSERT_NE(layer, nullptr);
    // No layer was named, so the new one is made for the item "Layer 1".
    EXPECT_EQ(layer->getLayerItem(), layerItem("Layer 1"));
    EXPECT_EQ(childNames(*layer), "a");
    // The insertion of the object is the step; the layer stays.
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(page->getChildCount(), 1);
    EXPECT_EQ(childNames(*layer), "");
    ASSERT_TRUE(history()->performRedo());
    EXPECT_EQ(childNames(*layer), "a");
}

TEST_F(Layers, MasterItemSendsObjectsToTheMaster)
{
    ALayerItem* item = layerItem("Guide");
    ASSERT_TRUE(item->getLayerProperty(ALayerItem::LP_MASTER));
    // The master needs a layer for this item before it can be made current there.
    ASSERT_TRUE(edit(master(), [&] { ASSERT_EQ(master()->onInsertLayer(item, nullptr), 1); }));
    master()->setCurrentLayer(item);
    // The item is made current for the document too, since the insertion below names no layer.
    doc->setCurrentLayerItem(item);
    ASSERT_TRUE(edit(
        page, [&] { page->onInsertChild(new TestBox("g"), nullptr, 0, static_cast<ALayer*>(nullptr)); }));
    // The page did not even make a layer of its own; the object went straight to the master, whose
    // layer now also counts as the page's current one.
    EXPECT_EQ(page->getChildCount(), 0);
    EXPECT_EQ(childNames(*master()->findLayer(item)), "g");
    EXPECT_EQ(page->getCurrentLayer(), master()->findLayer(item));
}

TEST_F(Layers, InsertDeleteDuplicateMergeAndReorderUndoExactly)
{
    ALayerItem* one = layerItem("Layer 1");
    ALayerItem* two = newItem("Two");
    ALayerItem* three = newItem("Three");
    auto state = [&] { return pageState(); };
    {
        SCOPED_TRACE(1);
        // This insertion is undone again by the check, which is why the same layer is inserted
        // once more below.
        checkUndoRedo([&] { ASSERT_EQ(page->onInsertLayer(one, nullptr), 1); }, state);
    }
    ASSERT_TRUE(edit(page, [&] {
        ASSERT_EQ(page->onInsertLayer(one, nullptr), 1);
        ASSERT_EQ(page->onInsertLayer(one, nullptr), 0); // one layer per item
        ASSERT_EQ(page->onInsertLayer(two, one), 1);     // before its anchor
        page->onInsertChild(new TestBox("a"), nullptr, 0, page->findLayer(one));
        page->onInsertChild(new TestBox("b"), nullptr, 0, page->findLayer(one));
        page->onInsertChild(new TestBox("c"), nullptr, 0, page->findLayer(two));
    }));
    // Two stands first because it was inserted before Layer 1, its anchor.
    ASSERT_EQ(pageState(), "Two[c] Layer 1[a b] ");
    {
        SCOPED_TRACE(2);
        checkUndoRedo([&] { ASSERT_EQ(page->onInsertLayer(three, nullptr), 1); }, state);
    }
    // Kept this time, as the checks that follow need all three layers. Each of them undoes its
    // edit, so they all start from the same state.
    ASSERT_TRUE(edit(page, [&] { ASSERT_EQ(page->onInsertLayer(three, nullptr), 1); }));
    {
        SCOPED_TRACE(3);
        checkUndoRedo([&] { ASSERT_EQ(page->onDuplicateLayer(three, one), 1); }, state);
    }
    {
        SCOPED_TRACE(4);
        checkUndoRedo([&] { ASSERT_EQ(page->onMergeLayer(two, one), 1); }, state);
    }
    {
        SCOPED_TRACE(5);
        checkUndoRedo([&] { ASSERT_EQ(page->onReorderLayer(two, three), 1); }, state);
    }
    {
        SCOPED_TRACE(6);
        checkUndoRedo([&] { ASSERT_EQ(page->onReorderLayer(two, nullptr), 1); }, state);
    }
    {
        SCOPED_TRACE(7);
        // The layer still holds a and b, so undo has to bring back the children as well as the
        // layer.
        checkUndoRedo([&] { ASSERT_EQ(page->onDeleteLayer(one), 1); }, state);
    }
    EXPECT_EQ(page->onDeleteLayer(newItem("None")), 1); // no such layer: nothing to do
}

TEST_F(Layers, DrawingOrderFollowsTheTableAndKeepsUnlistedLayers)
{
    // Library table order: Substrate, Grid, Layer 1, Guide.
    for (const char* n : {"Substrate", "Grid", "Guide"})
        master()->insertChild(new ALayer(layerItem(n)), nullptr, 0);
    page->insertChild(new ALayer(layerItem("Layer 1")), nullptr, 0);
    AObList order;
    // Gathers the layers of the page and of its master into one list, so Layer 1 from the page
    // ends up between the master's Grid and Guide.
    page->mergeSortDatabase(&order);
    EXPECT_EQ(layerNames(order), "Substrate Grid Layer 1 Guide");

    // A layer whose item is not in the table is still drawn, after the others.
    ALayerItem stray(AString("Stray"), nullptr);
    page->insertChild(new ALayer(&stray), nullptr, 1);
    AObList order2;
    page->mergeSortDatabase(&order2);
    // On the page Stray lies before Layer 1, and that order is kept: Layer 1 now follows Stray and
    // so comes after Guide as well.
    EXPECT_EQ(layerNames(order2), "Substrate Grid Guide Stray Layer 1");
    AObject* strayLayer = page->findLayer(&stray);
    // The item is a local variable, so its layer has to leave the page before the item is
    // destroyed.
    page->deleteChild(strayLayer, 1);
}

TEST_F(Layers, EditingTheMasterAloneRecordsOneStep)
{
    ALayerItem* grid = layerItem("Grid");
    const int before = history()->countUndoSteps();
    const ATransactionBase* step =
        edit(master(), [&] { ASSERT_EQ(master()->onInsertLayer(grid, nullptr), 1); });
    ASSERT_NE(step, nullptr);
    // Opening and closing the edit on the master must add one step, not one for each database.
    EXPECT_EQ(history()->countUndoSteps(), before + 1);
    // The step is a group transaction even though only one database changed.
    EXPECT_NE(dynamic_cast<const AGroupTransaction*>(step), nullptr);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(master()->findLayer(grid), nullptr);
    ASSERT_TRUE(history()->performRedo());
    EXPECT_NE(master()->findLayer(grid), nullptr);
}

TEST_F(Layers, ChangingTheMasterLayerMovesItAndUndoes)
{
    ALayerItem* one = layerItem("Layer 1");
    ASSERT_TRUE(edit(
        page, [&] { page->onInsertChild(new TestBox("a"), nullptr, 0, static_cast<ALayer*>(nullptr)); }));
    ASSERT_TRUE(edit(page, [&] { ASSERT_EQ(page->onChangeMasterLayer(one), 1); }));
    // The layer has left the page altogether and is found on the master with its box.
    EXPECT_EQ(page->findLayer(one), nullptr);
    ASSERT_NE(master()->findLayer(one), nullptr);
    EXPECT_EQ(childNames(*master()->findLayer(one)), "a");
    ASSERT_TRUE(history()->performUndo());
    ASSERT_NE(page->findLayer(one), nullptr);
    EXPECT_EQ(master()->findLayer(one), nullptr);

    // The master cannot send a layer to itself (no view database other than the master).
    view->setCurDatabase(master());
    // Puts the layer back on the master, so that the refusal below cannot come from a missing
    // layer.
    ASSERT_TRUE(history()->performRedo());
    EXPECT_EQ(master()->onChangeMasterLayer(one), 0);
    // Takes the active view away until the test ends; without a view the call is refused just the
    // same.
    vxtest::ActiveViewScope noView(nullptr);
    EXPECT_EQ(master()->onChangeMasterLayer(one), 0);
}

TEST_F(Layers, PageFallsBackToTheMastersCurrentLayer)
{
    ALayerItem* guide = layerItem("Guide");
    master()->insertChild(new ALayer(guide), nullptr, 0);
    master()->setCurrentLayer(guide);
    // The page has no layer of its own here, so both lookups, by current layer and by class name,
    // have to answer with the master's.
    EXPECT_EQ(page->getCurrentLayer(), master()->findLayer(guide));
    EXPECT_EQ(page->getLayerByClassName(AString("ALayer")), master()->findLayer(guide));
}

TEST_F(Layers, LayersOfOneItemFromSeveralPagesBecomeOneMasterLayer)
{
    ALayerItem* one = layerItem("Layer 1");
    doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
    // The second page, at index 1. Both pages get a layer for the same item, with box a on one and
    // b on the other.
    ADatabase* second = doc->getDatabase(1);
    ASSERT_TRUE(edit(
        page, [&] { page->onInsertChild(new TestBox("a"), nullptr, 0, static_cast<ALayer*>(nullptr)); }));
    ASSERT_TRUE(edit(
        second, [&] { second->onInsertChild(new TestBox("b"), nullptr, 0, static_cast<ALayer*>(nullptr)); }));
    ASSERT_TRUE(edit(page, [&] { ASSERT_EQ(page->onChangeMasterLayer(one), 1); }));
    // The master already has a layer for this item from the step before, so b must join it rather
    // than bring a second layer.
    ASSERT_TRUE(edit(second, [&] { ASSERT_EQ(second->onChangeMasterLayer(one), 1); }));
    int layersOfItem = 0;
    // Adds 1 for each master layer that uses the item; more than 1 would mean that the layers were
    // not joined.
    for (POSITION pos = master()->getChildrenList().GetHeadPosition(); pos;)
        layersOfItem += static_cast<ALayer*>(master()->getChildrenList().GetNext(pos))->getLayerItem() == one;
    EXPECT_EQ(layersOfItem, 1);
    EXPECT_EQ(childNames(*master()->findLayer(one)), "a b");
    EXPECT_EQ(second->findLayer(one), nullptr);
    // The second page's move is undone first, then the first page's. The shared layer has to be
    // split again, with each box back on its own page.
    ASSERT_TRUE(history()->performUndo());
    ASSERT_TRUE(history()->performUndo());
    EXPECT_EQ(master()->findLayer(one), nullptr);
    ASSERT_NE(page->findLayer(one), nullptr);
    ASSERT_NE(second->findLayer(one), nullptr);
    EXPECT_EQ(childNames(*page->findLayer(one)), "a");
    EXPECT_EQ(childNames(*second->findLayer(one)), "b");
}

TEST_F(Layers, TopHitObjectFollowsTheLayersLockBitNotItsEditability)
{
    struct Case {
        const char* name;
        bool lockBit;
        bool editable;
        bool hidden;
        bool hit;
    } cases[] = {
        {"plain", false, true, false, true},
        {"locked but editable", true, true, false, false},
        {"not editable, not locked", false, false, false, true},
        {"hidden", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ALayerItem* item = newItem(c.name);
        // Clears only the item's property. The layer's own search does not look at it, so the box
        // is still hit, whereas the page's search skips a layer that cannot be edited.
        item->setLayerProperties(ALayerItem::LP_EDITABLE, c.editable ? 1 : 0);
        ALayer layer(item);
        auto* box = new TestBox("x", 0, 0);
        layer.insertChild(box, nullptr, 0);
        // The layer's own flag, unlike the item's property, does stop the search, even when the
        // item says the layer is editable.
        layer.setObjectFlags(OF_LOCKED, c.lockBit ? 1 : 0);
        layer.setObjectFlags(OF_HIDDEN, c.hidden ? 1 : 0);
        EXPECT_EQ(layer.getTopHitObject(AFPoint(0.5, 0.5), HT_BOX_ONLY | HT_CHILDREN, 0),
                  c.hit ? box : nullptr);
    }
}
