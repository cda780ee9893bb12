// Swatch libraries and the active document: its items taken over, and its colours sorted by use.
#include "PathHost.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/ASwatchTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Joins the item names in table order with single spaces, so one string comparison checks both the
// names and their order. A library without the table gives an empty string.
std::string colourNames(const ASwatchTable& library)
{
    std::string out;
    AReferTable* colours = library.getReferTable("AColorItem");
    for (POSITION pos = colours ? colours->GetHeadPosition() : nullptr; pos;) {
        auto* item = static_cast<AReferItem*>(colours->GetNext(pos));
        out += (out.empty() ? "" : " ") + std::string(item->getItemName());
    }
    return out;
}

AColorItem* rgb(const char* name, uint8_t r, uint8_t g, uint8_t b)
{
    auto* item = new ARGBColorItem(AColor(r, g, b));
    item->setItemName(name);
    return item;
}
} // namespace

// The application with the reference classes registered, so that libraries have their tables.
class SwatchUse : public vxtest::AppHost
{
  protected:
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

TEST_F(SwatchUse, TheDocumentsItemsSortedAndByUse)
{
    AReferTable* colours = doc->getColorTable();
    // Two different colours share the name "Tone", so the merge has to rename one of them to keep
    // both.
    AColorItem* red = static_cast<AColorItem*>(colours->addItem(rgb("Tone", 200, 0, 0), 1, nullptr));
    AColorItem* blue = static_cast<AColorItem*>(colours->addItem(rgb("Tone", 0, 0, 200), 1, nullptr));
    AColorItem* green = static_cast<AColorItem*>(colours->addItem(rgb("Leaf", 0, 200, 0), 1, nullptr));
    // Used 1 (red), 3 (blue) and 2 (green) times, red first; blue inside a group.
    auto figure = [&](AColorItem* colour) {
        APath* box = unitSquare();
        box->setPen(new APen(colour, 0.0));
        return box;
    };
    layer->insertChild(figure(green), nullptr, 0);
    layer->insertChild(figure(green), nullptr, 0);
    layer->insertChild(figure(blue), nullptr, 0);
    layer->insertChild(figure(blue), nullptr, 0);
    // The third use of blue sits one level down. A count that stayed at the layer's direct
    // children would find 2 blue and 2 green, a tie.
    auto* group = new AGroup();
    group->insertChild(figure(blue), nullptr, 0);
    layer->insertChild(group, nullptr, 0);
    layer->insertChild(figure(red), nullptr, 0);

    ASwatchTable library;
    library.newTable();
    EXPECT_EQ(library.mergeFromDoc(), 1);
    const std::string once = colourNames(library);
    EXPECT_NE(once.find("Tone (1)"), std::string::npos) << once;
    // The result is 1 again although no item is added, so it does not count new items; the
    // unchanged names show that.
    EXPECT_EQ(library.mergeFromDoc(), 1);
    EXPECT_EQ(colourNames(library), once) << "nothing new the second time";

    library.sortByCategory(0, nullptr);
    EXPECT_EQ(colourNames(library), "Leaf Tone Tone (1)");
    library.sortByUse();
    AReferTable* sorted = library.getReferTable("AColorItem");
    std::string byUse;
    // Compares colour values, because the names do not tell which of the two tones was renamed.
    // Each number is followed by a space, hence the trailing one in the expected text.
    for (POSITION pos = sorted->GetHeadPosition(); pos;)
        byUse +=
            std::to_string(static_cast<AColorItem*>(sorted->GetNext(pos))->getColor().getColorRef()) + " ";
    // Blue with 3 uses, green with 2, red with 1: neither the order by name nor the order in which
    // the items were added.
    EXPECT_EQ(byUse, std::to_string(AColor(0, 0, 200).getColorRef()) + " " +
                         std::to_string(AColor(0, 200, 0).getColorRef()) + " " +
                         std::to_string(AColor(200, 0, 0).getColorRef()) + " ");
    // Blue and green both have red 0, and blue's green part 0 comes before 200. Four characters
    // match "Tone" with or without its suffix, whereas green in front would give "Leaf".
    library.sortByCategory(1, nullptr);
    EXPECT_EQ(colourNames(library).substr(0, 4), "Tone") << "blue (0, 0, 200) first by RGB";
    (void)red;

    // With no active view there is no document to take items from, and the merge reports 0.
    vxtest::ActiveViewScope none(nullptr);
    EXPECT_EQ(library.mergeFromDoc(), 0);
}
