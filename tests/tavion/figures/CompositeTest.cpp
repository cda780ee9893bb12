// Compounds: closed paths combined into one figure filled even-odd, their merged result, the pen
// shared by every sub-path, separation into editable paths, and the undo of each edit.
#include "PathHost.h"
#include "gdi/CBitmap.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A closed rectangle, counter-clockwise.
APath* rect(double l, double b, double r, double t)
{
    auto* p = new APath(AFPoint(l, b));
    p->appendLine({r, b});
    p->appendLine({r, t});
    p->appendLine({l, t});
    // Going back to the first corner is what closes the figure; there is no separate closing call.
    p->appendLine({l, b});
    return p;
}

// The children of a parent, by class name, in order.
std::string classes(const AParent& parent)
{
    std::string out;
    for (POSITION pos = parent.getChildrenList().GetHeadPosition(); pos;) {
        auto* o = static_cast<AObject*>(parent.getChildrenList().GetNext(pos));
        // The separator is added only once out holds something, so the result has no leading space
        // and can be compared with a plain literal.
        out += (out.empty() ? "" : " ") + std::string(o->getClassName().c_str());
    }
    return out;
}
} // namespace

class Composite : public PathHost
{
  protected:
    // Three rectangles overlapping in steps of u along x: from left to right the covered counts
    // are 1, 2, 3, 2, 1.
    AComposite* threeOverlapping(double u = 1.0)
    {
        AObList list;
        for (int i = 0; i < 3; ++i) {
            // With u = 1 the rectangles span x 1 to 4, 2 to 5 and 3 to 6, all between y 1 and 3,
            // so the bands change at each whole step from 1 to 6.
            APath* p = placed(rect((1 + i) * u, 1 * u, (4 + i) * u, 3 * u));
            p->setName(AString(("r" + std::to_string(i)).c_str()));
            // Only the first path gets a pen and a fill. Whatever the compound and the other two
            // children show later must therefore have come from this one.
            if (i == 0) {
                p->setPen(new APen(AColor(0, 0, 0), 0.0));
                p->setBrush(new ASolidBrush(AColor(255, 0, 0), "red"));
            }
            list.AddTail(p);
        }
        return layer->onMakeComposite(&list);
    }
};

TEST_F(Composite, ThreeOverlappingPathsAnswerTheEvenOddHitTest)
{
    AComposite* c = threeOverlapping();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getParent(), layer);
    // The three paths have left the layer and now hang below the compound, which takes their
    // place.
    EXPECT_EQ(classes(*layer), "AComposite");
    EXPECT_EQ(classes(*c), "APath APath APath");
    ASSERT_TRUE(c->getBrush());
    for (POSITION pos = c->getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(c->getChildrenList().GetNext(pos));
        ASSERT_TRUE(child->getBrush()) << "every child takes the compound's fill";
        EXPECT_EQ(child->getBrush()->Color(), AColor(255, 0, 0));
    }
    // Each x is the middle of a band. For example, 2.5 lies in 1 to 4 and in 2 to 5 but not in 3
    // to 6, so two paths cover it and the even count makes it a miss.
    const struct {
        double x;
        int covered;
    } cases[] = {{1.5, 1}, {2.5, 2}, {3.5, 3}, {4.5, 2}, {5.5, 1}, {6.5, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(c->hitTest(AFPoint(k.x, 2.0), HT_INTERIOR, 0.0), k.covered % 2) << k.x;
    // The nearest edges, at x = 2 and x = 3, are half a unit away and the tolerance is zero, so
    // asking for edges as well adds no hit.
    EXPECT_EQ(c->hitTest(AFPoint(2.5, 2.0), HT_INTERIOR | HT_EDGE, 0.0), 0) << "inside two, no edge near";
    // x = 2 is the left side of the second rectangle and lies inside the first one.
    EXPECT_EQ(c->hitTest(AFPoint(2.0, 2.0), HT_EDGE, 0.01), 1) << "an inner edge is an edge";

    // The result is the engine's merged figure: one compound, with the compound's attributes.
    AResult* result = c->getFinalResult(1);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetCount(), 1);
    auto* merged = dynamic_cast<AComposite*>(result->GetHead());
    ASSERT_TRUE(merged);
    // The oddly covered bands 1 to 2, 3 to 4 and 5 to 6 do not touch each other, so the merged
    // figure needs at least three outlines. The check sets a lower bound and leaves the exact
    // split to the engine.
    EXPECT_GE(merged->getChildCount(), 3);
    // The flag appears on the merged figure and on the source compound alike; the twelve-path test
    // expects it to be absent from its collected result.
    EXPECT_TRUE(merged->getObjectFlags(0x04000000u));
    EXPECT_TRUE(c->getObjectFlags(0x04000000u));
    c->releaseFinalResult();
}

TEST_F(Composite, DrawsWithItsHolesIntoAPicture)
{
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    refInfo.setZoomFactor(1.0);
    // Chooses the step so that one u covers ten pixels at the device's scale. The zoom has to be
    // set first because the scale is read here, and fabs keeps the step positive whatever the sign
    // of the scale.
    const double u = 10 / std::fabs(refInfo.getScaleX());
    AComposite* c = threeOverlapping(u);
    ASSERT_TRUE(c);
    // The area is 8u by 4u, which comes to 80 by 40 pixels.
    AOffscreenDevice off(ref, AFRect(0, 0, 80 * u / 10, 40 * u / 10), 0);
    off.Fill(AColor(255, 255, 255));
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(c->draw(&off, &info), 1);
    const CBitmap* bmp = off.getBitmap();
    ASSERT_TRUE(bmp);
    const std::string png = (std::filesystem::path(::testing::TempDir()) / "compound_three.png").string();
    EXPECT_EQ(bmp->WritePNG(png.c_str()), 1);
    // Columns in the middle of each band at half height: red where an odd number cover.
    const struct {
        // At ten pixels a step, column 15 stands for x = 1.5u and column 25 for 2.5u, the same
        // band middles as in the hit test. The rectangles cover rows 10 to 30 of 40, so row 20 is
        // their middle whichever way y runs.
        int x;
        bool red;
    } cases[] = {{15, true}, {25, false}, {35, true}, {45, false}, {55, true}, {65, false}};
    // The pixel value keeps red in its lowest byte, so 0x0000FF is pure red.
    for (const auto& k : cases)
        EXPECT_EQ(bmp->GetPixel(k.x, 20) == 0x0000FFu, k.red) << "column " << k.x;
    // The loop only shows that column 25 is not red; this check also rules out any other paint
    // there.
    EXPECT_EQ(bmp->GetPixel(25, 20), 0xFFFFFFu) << "the hole shows the background";
}

TEST_F(Composite, TwelvePathsStayUnmerged)
{
    AObList list;
    // Each rectangle is half a unit wide and starts a whole unit after the last, so none of them
    // overlap or touch.
    for (int i = 0; i < 12; ++i)
        list.AddTail(placed(rect(i, 0, i + 0.5, 1)));
    AComposite* c = layer->onMakeComposite(&list);
    ASSERT_TRUE(c);
    AResult* result = c->getFinalResult(1);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetCount(), 1) << "one entry: the collected shapes";
    auto* collected = dynamic_cast<AComposite*>(result->GetHead());
    ASSERT_TRUE(collected);
    // Every input path is still a child of its own, and the flag seen on a merged result is
    // missing.
    EXPECT_EQ(collected->getChildCount(), 12);
    EXPECT_FALSE(collected->getObjectFlags(0x04000000u));
    c->releaseFinalResult();
}

TEST_F(Composite, APenChangeOnOneSubPathBecomesEverySubPaths)
{
    AComposite* outer = threeOverlapping();
    ASSERT_TRUE(outer);
    auto* first = static_cast<APath*>(outer->getChildrenList().GetHead());
    APen blue(AColor(0, 0, 255), 0.0);
    ASSERT_EQ(page->beginTransaction(), 1);
    // The change is requested on one child, not on the compound, and has to travel up to the
    // parent and from there to the siblings.
    EXPECT_EQ(first->onChangePen(&blue, nullptr), 1);
    page->endTransaction("Pen");
    EXPECT_EQ(outer->getPen()->Color(), AColor(0, 0, 255));
    for (POSITION pos = outer->getChildrenList().GetHeadPosition(); pos;)
        EXPECT_EQ(static_cast<AObject*>(outer->getChildrenList().GetNext(pos))->getPen()->Color(),
                  AColor(0, 0, 255));
    // One undo must bring back the whole family of pens, since they all changed within one
    // transaction. Black is the pen that threeOverlapping put on the first path.
    history()->performUndo();
    for (POSITION pos = outer->getChildrenList().GetHeadPosition(); pos;)
        EXPECT_EQ(static_cast<AObject*>(outer->getChildrenList().GetNext(pos))->getPen()->Color(),
                  AColor(0, 0, 0));

    // A compound inside a compound: only the outermost reacts, for the whole tree.
    AObList two;
    two.AddTail(placed(rect(10, 0, 11, 1)));
    two.AddTail(placed(rect(10.5, 0, 11.5, 1)));
    AComposite* inner = layer->onMakeComposite(&two);
    ASSERT_TRUE(inner);
    AObList both;
    // The outer list mixes a compound with a plain path, so top has a child of each kind: inner at
    // the head and the path at the tail.
    both.AddTail(inner);
    both.AddTail(placed(rect(20, 0, 21, 1)));
    AComposite* top = layer->onMakeComposite(&both);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->isTopComposite());
    EXPECT_FALSE(inner->isTopComposite());
    APen green(AColor(0, 255, 0), 0.0);
    auto* deep = static_cast<AObject*>(inner->getChildrenList().GetHead());
    // The request starts two levels down. The checks after it follow the pen to the top, to the
    // compound in between, to the sibling of the changed path and to the plain path beside inner.
    EXPECT_EQ(deep->onChangePen(&green, nullptr), 1);
    EXPECT_EQ(top->getPen()->Color(), AColor(0, 255, 0));
    EXPECT_EQ(inner->getPen()->Color(), AColor(0, 255, 0));
    EXPECT_EQ(static_cast<AObject*>(inner->getChildrenList().GetTail())->getPen()->Color(),
              AColor(0, 255, 0));
    EXPECT_EQ(static_cast<AObject*>(top->getChildrenList().GetTail())->getPen()->Color(), AColor(0, 255, 0));
}

TEST_F(Composite, CombineUncombineAndSeparateUndoAndRedo)
{
    // This path is placed first and so takes index 0. It is no part of the compound, and its
    // position later shows that separating leaves its neighbours alone.
    APath* keep = placed(rect(-5, 0, -4, 1));
    keep->setName(AString("keep"));
    AComposite* c = nullptr;
    {
        AObList list;
        for (int i = 0; i < 3; ++i)
            list.AddTail(placed(rect(1 + i, 1, 4 + i, 3)));
        // Each edit gets a transaction of its own, so each performUndo or performRedo below moves
        // over exactly one of them.
        ASSERT_EQ(page->beginTransaction(), 1);
        c = layer->onMakeComposite(&list);
        page->endTransaction("Combine");
    }
    ASSERT_TRUE(c);
    EXPECT_EQ(classes(*layer), "APath AComposite");
    history()->performUndo();
    EXPECT_EQ(classes(*layer), "APath APath APath APath");
    history()->performRedo();
    EXPECT_EQ(classes(*layer), "APath AComposite");

    ASSERT_EQ(page->beginTransaction(), 1);
    // Releasing puts the three children back into the layer as separate paths.
    EXPECT_EQ(layer->onReleaseComposite(c), 1);
    page->endTransaction("Uncombine");
    EXPECT_EQ(classes(*layer), "APath APath APath APath");
    history()->performUndo();
    EXPECT_EQ(classes(*layer), "APath AComposite");
    // The check goes through the old pointer c, so undo has to bring back the same object with its
    // children, not a rebuilt copy.
    EXPECT_EQ(c->getChildCount(), 3);

    // The name is copied into a string before the separation, because c is then replaced in the
    // layer by another object.
    const std::string name = c->getName().c_str();
    AObList made;
    ASSERT_EQ(page->beginTransaction(), 1);
    EXPECT_EQ(c->onSeparate(&made), 1);
    page->endTransaction("Separate");
    ASSERT_EQ(made.GetCount(), 1);
    auto* editable = dynamic_cast<AComposite*>(made.GetHead());
    ASSERT_TRUE(editable) << "the merged compound comes back as a compound of editable paths";
    EXPECT_GE(editable->getChildCount(), 3);
    // "AEditPath" has nine characters, so only the class of the first child is compared; the
    // number of children may be larger than three.
    EXPECT_EQ(classes(*editable).substr(0, 9), "AEditPath");
    EXPECT_EQ(std::string(editable->getName().c_str()), name) << "separating keeps the name";
    EXPECT_EQ(classes(*layer), "APath AComposite");
    EXPECT_EQ(layer->getObjectAt(1), editable) << "where the compound was";
    EXPECT_EQ(layer->getObjectAt(0), keep);
    // The point x = 2.5 is covered by two of the original rectangles and x = 3.5 by all three, so
    // the even-odd answers must be the same as before the separation.
    EXPECT_EQ(editable->hitTest(AFPoint(2.5, 2), HT_INTERIOR, 0.0), 0) << "the hole survives";
    EXPECT_EQ(editable->hitTest(AFPoint(3.5, 2), HT_INTERIOR, 0.0), 1);
    history()->performUndo();
    // Undo and redo are checked by pointer: first the original compound and then the very same
    // editable one must stand at index 1.
    EXPECT_EQ(layer->getObjectAt(1), c);
    EXPECT_EQ(std::string(c->getName().c_str()), name);
    history()->performRedo();
    EXPECT_EQ(layer->getObjectAt(1), editable);
}

TEST_F(Composite, AFailedSeparationKeepsTheCompound)
{
    // A compound whose only child is an open path of a single point has no shape to give.
    auto* c = new AComposite();
    layer->insertChild(c, nullptr, 0);
    c->setObjectFlags(OF_RECORDING, 1);
    AObList made;
    ASSERT_EQ(page->beginTransaction(), 1);
    // The refusal shows in three places: the return value, the list that stays empty and the layer
    // that still holds the compound.
    EXPECT_EQ(c->onSeparate(&made), 0);
    page->endTransaction("Separate");
    EXPECT_TRUE(made.IsEmpty());
    EXPECT_EQ(layer->getObjectAt(0), c) << "the compound stays";

    c->lock();
    AObList one;
    one.AddTail(placed(rect(0, 0, 1, 1)));
    EXPECT_EQ(c->onCombine(&one, layer), 0) << "a locked effect refuses";
    // Unlocking comes before the next two calls so that each refusal has one cause only: first the
    // effect as its own parent, then the null parent.
    c->unlock();
    EXPECT_EQ(c->onCombine(&one, c), 0) << "an effect does not combine into itself";
    EXPECT_EQ(c->onCombine(&one, nullptr), 0) << "nor without a parent group";
}

TEST_F(Composite, ConvertersCarryCompoundsThroughTheEngine)
{
    AComposite* c = threeOverlapping();
    ASSERT_TRUE(c);
    TOF_CombineWeld weld;
    AObList in;
    in.AddTail(c);
    EXPECT_EQ(TOF_Input(&weld, &in), 1);
    EXPECT_EQ(weld.getKind(0), HTO_COMPOUND) << "a compound of paths goes in as one compound";
    APath* existing = placed(rect(10, 10, 11, 11));
    AObList out;
    out.AddTail(existing);
    // The weld is converted back without any action being run on it, so the three sub-paths come
    // out as three. The last argument is the object flag that is looked for on the new compound
    // below.
    TOF_Output(&weld, nullptr, nullptr, &out, 0, 0, 0x100000);
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_EQ(out.GetTail(), existing) << "new figures go before the present ones";
    auto* made = dynamic_cast<AComposite*>(out.GetHead());
    ASSERT_TRUE(made);
    // TOF_Output called in this way gives AEditPath children even though the sources were APath;
    // the weld test below gets plain APath children from TOF_Action.
    EXPECT_EQ(classes(*made), "AEditPath AEditPath AEditPath");
    EXPECT_TRUE(made->getObjectFlags(0x100000));
    // The new compound was only put in a list, not in the layer, so the test has to delete it. The
    // existing path came from placed and is left alone.
    delete made;

    AObList nothing, results;
    TOF_CombineCommon common;
    // With no input the action reports a value below 1 and leaves the result list untouched.
    EXPECT_LT(TOF_Action(&common, &nothing, &results, 1, 1), 1);
    EXPECT_TRUE(results.IsEmpty());
}

TEST_F(Composite, AWeldWithAHoleComesBackAsOneCompound)
{
    // Four bars framing the square (1, 1)-(2, 2): their union is a ring.
    std::vector<std::unique_ptr<APath>> bars;
    // The bars are the bottom, top, left and right of a 3 by 3 square. They overlap at the
    // corners, which the union has to absorb.
    bars.emplace_back(rect(0, 0, 3, 1));
    bars.emplace_back(rect(0, 2, 3, 3));
    bars.emplace_back(rect(0, 0, 1, 3));
    bars.emplace_back(rect(2, 0, 3, 3));
    AObList in;
    for (auto& bar : bars)
        in.AddTail(bar.get());
    TOF_CombineWeld weld;
    AObList out;
    ASSERT_GE(TOF_Action(&weld, &in, &out, 1, 1), 1);
    ASSERT_EQ(out.GetCount(), 1) << "the ring is one object";
    // The result was taken off the list and belongs to no layer, so the unique_ptr becomes its
    // owner.
    std::unique_ptr<AComposite> ring(dynamic_cast<AComposite*>(out.RemoveHead()));
    ASSERT_TRUE(ring);
    EXPECT_EQ(classes(*ring), "APath APath") << "outer edge and hole";
    double area = 0;
    for (POSITION pos = ring->getChildrenList().GetHeadPosition(); pos;)
        area += static_cast<APath*>(ring->getChildrenList().GetNext(pos))->engine()->getArea();
    // Only the size of the sum is compared, so it does not matter which direction the engine gives
    // the outer edge.
    EXPECT_NEAR(std::fabs(area), 8.0, 1e-6) << "the hole turns the other way";
}

TEST_F(Composite, AMovedObjectDamagesItsOwnAreaOnly)
{
    // The layer and the database pass a child's move on without damaging their whole extent (which
    // would rebuild the layer's box over every object after each move).
    APath* far = placed(rect(50, 50, 51, 51));
    APath* moved = placed(rect(0, 0, 1, 1));
    ASSERT_EQ(page->beginTransaction(), 1);
    EXPECT_EQ(moved->onMove(2, 0), 1);
    // The region is copied out while the transaction is still the current one, before
    // endTransaction closes it.
    const AFRect damaged = page->getCurTransaction()->getInvalidRegion().getRegionRect();
    page->endTransaction("Move");
    // The moved square ends at x 2 to 3, so the damage must reach 3. The bound of 3.5 leaves some
    // room for a margin around it.
    EXPECT_LE(damaged.right, 3.5) << "nothing near the far object";
    EXPECT_GE(damaged.right, 3.0);
    AFRect box;
    layer->getBoundingBox(&box);
    EXPECT_EQ(box.right, 51) << "the layer's box still covers both";
    (void)far;
}

TEST_F(Composite, StoredCompoundLoadsWithItsChildren)
{
    AObList list;
    // The second square lies wholly inside the first, so the area from 1 to 2 is covered twice and
    // becomes a hole.
    list.AddTail(placed(rect(0, 0, 3, 3)));
    list.AddTail(placed(rect(1, 1, 2, 2)));
    AComposite* c = layer->onMakeComposite(&list);
    ASSERT_TRUE(c);
    c->setName(AString("Ring"));
    // The children are stripped of pen and fill before storing, so the hit tests after loading
    // rest on the stored outlines alone.
    for (POSITION pos = c->getChildrenList().GetHeadPosition(); pos;) {
        auto* child = static_cast<AObject*>(c->getChildrenList().GetNext(pos));
        child->setPen(nullptr);
        child->setBrush(nullptr);
    }
    // The loaded root is owned here, and loaded below is only a typed view of the same object.
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(c)));
    auto* loaded = dynamic_cast<AComposite*>(back.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::string(loaded->getName().c_str()), "Ring");
    EXPECT_EQ(classes(*loaded), "APath APath");
    EXPECT_FALSE(loaded->getObjectCaps(OC_KEEP_RESULT)) << "a compound keeps no result";
    // (1.5, 1.5) lies in both squares and (0.5, 0.5) only in the outer one, so the counts of 2 and
    // 1 give a miss and a hit.
    EXPECT_EQ(loaded->hitTest(AFPoint(1.5, 1.5), HT_INTERIOR, 0.0), 0) << "the hole";
    EXPECT_EQ(loaded->hitTest(AFPoint(0.5, 0.5), HT_INTERIOR, 0.0), 1);
}
