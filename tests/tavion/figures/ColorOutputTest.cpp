// The engine's coloured results: each path filled with the colour the engine attached to it, the
// fills registered with the document that will own the figures.
#include "PathHost.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

namespace
{
// Builds a closed unit square with its left edge at x and returns it as a new HTOPath. A negative
// r skips setColor, so that path reaches the conversion with no colour attached.
HTOPath* square(double x, int r, int g, int b)
{
    APath figure(AFPoint(x, 0));
    figure.appendLine({x + 1, 0});
    figure.appendLine({x + 1, 1});
    figure.appendLine({x, 1});
    figure.appendLine({x, 0});
    // The new path is made from the engine of a local figure, which is gone once this function
    // returns.
    auto* p = new HTOPath(*figure.engine());
    if (r >= 0)
        p->setColor(r, g, b);
    return p;
}

// Searches by colour value, so a match shows that some fill of that colour is registered, not
// which figure uses it.
bool tableHolds(AOSDocument& document, const AColor& c)
{
    AReferTable* fills = document.getReferenceManager()->getReferTable("ASolidBrushItem");
    // GetNext returns the current entry and moves pos on, so the loop header needs no step of its
    // own.
    for (POSITION pos = fills->GetHeadPosition(); pos;)
        if (static_cast<ASolidBrushItem*>(fills->GetNext(pos))->Color() == c)
            return true;
    return false;
}
} // namespace

class ColorOutput : public PathHost
{
};

TEST_F(ColorOutput, PathsAndCompoundsTakeTheEngineColoursIntoTheTargetDocument)
{
    TOF_CombineWeld root;
    root.appendObj(HTO_PATH, square(0, 10, 20, 30), 0);
    root.appendObj(HTO_PATH, square(2, -1, 0, 0), 0);
    auto* compound = TOF_ROOT::makeHTOCompound();
    // The two sub-paths get different colours so that the compound's fill shows which of them it
    // came from.
    compound->appendHTOPath(square(4, 40, 50, 60));
    compound->appendHTOPath(square(6, 70, 80, 90));
    root.appendObj(HTO_COMPOUND, compound, 0);
    root.appendObj(HTO_GROUP, TOF_ROOT::makeHTOGroup(), 0);
    AObList out;
    TOF_ColorOutput(&root, nullptr, &out, 1, 1, doc.get());
    EXPECT_EQ(root.getCount(), 0) << "drained to its end";
    ASSERT_EQ(out.GetCount(), 3) << "the group entry is not converted";
    auto* first = dynamic_cast<APath*>(out.GetHead());
    ASSERT_TRUE(first && first->getBrush());
    EXPECT_EQ(first->getBrush()->Color(), AColor(10, 20, 30));
    auto* plain = dynamic_cast<APath*>(out.GetAt(out.FindIndex(1)));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getBrush(), nullptr) << "no colour, no fill";
    auto* made = dynamic_cast<AComposite*>(out.GetTail());
    ASSERT_TRUE(made && made->getBrush());
    EXPECT_EQ(made->getBrush()->Color(), AColor(40, 50, 60)) << "the compound takes its first path's colour";
    EXPECT_EQ(made->getChildCount(), 2);
    // The last colour belongs to the second sub-path: it must be registered although the compound
    // itself shows 40, 50, 60.
    for (const AColor& c : {AColor(10, 20, 30), AColor(40, 50, 60), AColor(70, 80, 90)})
        EXPECT_TRUE(tableHolds(*doc, c)) << "fills land in the target document's tables";
    // The converted figures were never put in a layer, so the test deletes them itself.
    while (!out.IsEmpty())
        delete out.RemoveHead();
}
