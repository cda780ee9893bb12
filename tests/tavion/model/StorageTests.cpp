// Objects re-created by class name and object graphs with shared items through the archive.
#include "ModelHost.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"

#include <gtest/gtest.h>

#include <memory>

// The name goes in as text and has to come back from getClassName, so a name registered to the
// wrong class fails here as well as one that is not registered.
TEST(Storage, ObjectsAreCreatedByClassName)
{
    const char* names[] = {
        "AFigure",        "AParent",       "ALayer",        "ADatabase",   "ASubDrawing",     "AResult",
        "APen",           "APenItem",      "ABrush",        "ASolidBrush", "ASolidBrushItem", "ARGBColorItem",
        "ACMYKColorItem", "ALABColorItem", "AXYZColorItem", "AAttrib"};
    for (const char* name : names) {
        // The test owns what create returns. A name that cannot be created gives null, hence the
        // ASSERT before the object is used.
        std::unique_ptr<ARoot> object(AClassRegistry::create(name));
        ASSERT_TRUE(object) << name;
        EXPECT_EQ(object->getClassName(), AString(name));
    }
    // Abstract classes have no instance to hand out, so asking for one by name has to yield null.
    for (const char* abstractName : {"AObject", "AReferItem", "ABrushItem", "AUndoRedoOp"})
        EXPECT_FALSE(AClassRegistry::create(abstractName)) << abstractName;
}

TEST(Storage, FigureKeepsItsValuesAndFixesASingularMatrix)
{
    BoxFigure box("box");
    // The determinant is 2 * 3 - 0 * 0 = 6, so this matrix can be inverted and has to come back
    // unchanged.
    AQuickMatrix m(2, 0, 0, 3, 4, 5);
    box.setMatrix(&m);
    box.setObjectFlags(OF_CONTOUR_CUT, 1);
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(&box)));
    auto* loaded = dynamic_cast<BoxFigure*>(back.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getName(), AString("box"));
    AQuickMatrix lm;
    loaded->getMatrix(&lm);
    EXPECT_EQ(lm, m);
    EXPECT_NE(loaded->getObjectFlags(OF_CONTOUR_CUT), 0u);
    // The contour flag survives the trip, while the flag for a valid bounding box has to be clear
    // after loading.
    EXPECT_EQ(loaded->getObjectFlags(OF_BBOX_VALID), 0u);

    // The determinant is 0 here. The round trip has to give the default matrix, so the offset of
    // 1, 1 is dropped together with the zero terms.
    AQuickMatrix zero(0, 0, 0, 0, 1, 1);
    box.setMatrix(&zero);
    std::unique_ptr<ARoot> fixed(loadBytes(storeBytes(&box)));
    static_cast<AObject*>(fixed.get())->getMatrix(&lm);
    EXPECT_EQ(lm, AQuickMatrix());
}

TEST(Storage, SharedItemsComeBackShared)
{
    // Three figures share one pen item and its colour; two share a fill item on the same colour.
    auto* color = new ARGBColorItem(AString("Red"), AColor(255, 0, 0));
    auto* penItem = new APenItem(color, 0.05);
    auto* fillItem = new ASolidBrushItem(AString("Red fill"), color, 0);
    {
        // The parent lives in an inner block so that its figures let go of the shared items before
        // those are deleted at the end of the test.
        AParent layerLike;
        for (int i = 0; i < 3; ++i) {
            // This pen and the fill are gone at the end of each pass, so the counts checked below
            // come from what the figures keep.
            APen pen(penItem);
            ASolidBrush fill(fillItem);
            BoxFigure* box = makeBox("f", i, 0);
            box->changePen(&pen);
            if (i < 2)
                box->changeBrush(&fill);
            layerLike.insertChild(box, nullptr, 0);
        }
        // Added after the three figures, the group takes index 3, where the loaded copy is looked
        // up later.
        auto* group = new AParent();
        group->insertChild(makeBox("inner"), nullptr, 0);
        layerLike.insertChild(group, nullptr, 0);
        EXPECT_EQ(penItem->getRefCount(), 3);
        // The colour is used once by the pen item and once by the fill item. Figures hold it
        // through those items and add nothing to its count.
        EXPECT_EQ(color->getRefCount(), 2);

        std::unique_ptr<ARoot> back(loadBytes(storeBytes(&layerLike)));
        auto* loaded = dynamic_cast<AParent*>(back.get());
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->getChildCount(), 4);
        // The items of the first figure serve as the reference: the other figures must hold the
        // same pointers, not equal copies.
        APenItem* readPen = loaded->getObjectAt(0)->getPen()->getPenItem();
        ABrushItem* readFill = loaded->getObjectAt(0)->getBrush()->BrushItem();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(loaded->getObjectAt(i)->getPen()->getPenItem(), readPen);
            EXPECT_EQ(loaded->getObjectAt(i)->getParent(), loaded);
        }
        EXPECT_EQ(loaded->getObjectAt(1)->getBrush()->BrushItem(), readFill);
        EXPECT_EQ(loaded->getObjectAt(2)->getBrush(), nullptr);
        EXPECT_EQ(loaded->getObjectAt(0)->getBrush()->GetParent(), loaded->getObjectAt(0));
        // Loading makes new items, so the originals keep their own counts and the colour has to be
        // compared by value further down.
        EXPECT_NE(readPen, penItem);
        EXPECT_EQ(readPen->getRefCount(), 3);
        EXPECT_EQ(readFill->getRefCount(), 2);
        AColorItem* readColor = readPen->ColorItem();
        EXPECT_EQ(static_cast<ASolidBrushItem*>(readFill)->ColorItem(), readColor);
        EXPECT_EQ(readColor->getRefCount(), 2);
        EXPECT_EQ(readColor->equal(*color), 1);
        auto* inner = dynamic_cast<AParent*>(loaded->getObjectAt(3));
        ASSERT_TRUE(inner);
        EXPECT_EQ(childNames(*inner), "inner");
        // The items read belong to whoever loads them (here: the test) once the objects let go.
        back.reset();
        EXPECT_EQ(readPen->getRefCount(), 0);
        EXPECT_EQ(readFill->getRefCount(), 0);
        // The pen and fill items go before the colour, because each holds a use of it. Its count
        // reaches 0 when both are gone.
        delete readPen;
        delete readFill;
        EXPECT_EQ(readColor->getRefCount(), 0);
        delete readColor;
    }
    delete fillItem;
    delete penItem;
    delete color;
}

TEST(Storage, MalformedChildrenAreRejected)
{
    // A parent whose children list names one object twice is refused with an archive error.
    struct Fake : AParent {
        // Reporting the name of AParent makes the archive record this object as a plain parent, so
        // loading creates a real AParent that has to cope with the hand-made record.
        const AString& getClassName() const override { return AParent::m_ClassName; }
        int vextoSerialize(AArchive& ar) override
        {
            ar.TagStart();
            // The record imitates that of a parent: the figure part under tag 0 and the list of
            // children under tag 1.
            AFigure::vextoSerialize(ar.Tag(0));
            AObList list;
            BoxFigure child;
            list.AddTail(&child);
            list.AddTail(&child);
            ar.Tag(1);
            list.vextoSerialize(ar);
            ar.TagEnd();
            return 1;
        }
    } fake;
    // Storing stays outside the EXPECT_THROW, so an exception thrown while writing cannot pass for
    // the expected refusal on reading.
    auto bytes = storeBytes(&fake);
    EXPECT_THROW(delete loadBytes(bytes), AArchiveException);
}

TEST(Storage, AChildListedTwiceAmongOthersIsRejectedAndEveryChildFreedOnce)
{
    // good, repeated, good, repeated again: the children read before the repetition were given
    // the parent already and must be freed with the rest (ASan tells a leak or a double free).
    struct Fake : AParent {
        const AString& getClassName() const override { return AParent::m_ClassName; }
        int vextoSerialize(AArchive& ar) override
        {
            ar.TagStart();
            AFigure::vextoSerialize(ar.Tag(0));
            AObList list;
            BoxFigure first, repeated, last;
            // The repetition is the fourth entry, so three different children have been read by
            // the time it turns up.
            for (BoxFigure* child : {&first, &repeated, &last, &repeated})
                list.AddTail(child);
            ar.Tag(1);
            list.vextoSerialize(ar);
            ar.TagEnd();
            return 1;
        }
    } fake;
    auto bytes = storeBytes(&fake);
    EXPECT_THROW(delete loadBytes(bytes), AArchiveException);
}

TEST(Storage, AChildNamingItsAncestorIsRejected)
{
    // The inner parent's list names the outer parent, which is still being read.
    struct Inner : AParent {
        ARoot* outer = nullptr;
        const AString& getClassName() const override { return AParent::m_ClassName; }
        int vextoSerialize(AArchive& ar) override
        {
            ar.TagStart();
            AFigure::vextoSerialize(ar.Tag(0));
            AObList list;
            // The outer parent is being written at this moment, so it has to go in as a reference
            // to an object already begun; writing it afresh would recurse without end.
            list.AddTail(outer);
            ar.Tag(1);
            list.vextoSerialize(ar);
            ar.TagEnd();
            return 1;
        }
    };
    AParent outer;
    auto* inner = new Inner();
    inner->outer = &outer;
    // The outer parent takes over the inner one, so the test does not delete it.
    outer.insertChild(inner, nullptr, 0);
    auto bytes = storeBytes(&outer);
    EXPECT_THROW(delete loadBytes(bytes), AArchiveException);
}

class ConfiguredClasses : public ModelHost
{
};

TEST_F(ConfiguredClasses, ConfigurationCreatesByNameAndAlias)
{
    AConfig* config = app->getConfig();
    // The alias has no class of its own: the object made for it reports the name of the RGB colour
    // class.
    std::unique_ptr<ARoot> vinyl(config->getDBClassInstance("AVinylColorItem"));
    ASSERT_TRUE(vinyl);
    EXPECT_EQ(vinyl->getClassName(), AString("ARGBColorItem"));
    std::unique_ptr<ARoot> figure(config->getDBClassInstance("AFigure"));
    EXPECT_TRUE(dynamic_cast<AFigure*>(figure.get()));
    EXPECT_EQ(config->getDBClassInstance("NoSuchClass"), nullptr);
    // AFigure can be created by name and still has no edit tool configured, which is reported as
    // null.
    EXPECT_EQ(config->getDBClassEditToolName("AFigure"), nullptr);
}

namespace
{
// A figure record whose fill or pen is replaced by a hand-made record.
struct FigureWithAttributes : AFigure {
    // Both pointers refer to objects owned by the test and are not freed here. One left null is
    // written as no object.
    ARoot* pen = nullptr;
    ARoot* brush = nullptr;
    const AString& getClassName() const override { return AFigure::m_ClassName; }
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        // Calling the AObject part and not the AFigure one leaves tags 1 to 3 to be written by
        // hand: matrix, pen and fill, in that order.
        AObject::vextoSerialize(ar.Tag(0));
        ar.Tag(1) << AQuickMatrix();
        ar.Tag(2).vextoWriteObject(pen);
        ar.Tag(3).vextoWriteObject(brush);
        ar.TagEnd();
        return 1;
    }
};
} // namespace

TEST(Storage, FillWithoutItemLoadsAsNoFill)
{
    ASolidBrush empty; // no item
    FigureWithAttributes figure;
    figure.brush = &empty;
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(&figure)));
    auto* loaded = dynamic_cast<AFigure*>(back.get());
    ASSERT_TRUE(loaded);
    // Kept as a fill that draws nothing; stored again, it is no fill at all.
    EXPECT_TRUE(!loaded->getBrush() || !loaded->getBrush()->BrushItem());
    // The second trip stores what the first one loaded, so a fill without an item has to disappear
    // by now, whichever of the two accepted forms it had.
    std::unique_ptr<ARoot> again(loadBytes(storeBytes(loaded)));
    EXPECT_EQ(static_cast<AFigure*>(again.get())->getBrush(), nullptr);
}

TEST(Storage, PenWithoutItemFailsTheFigure)
{
    // The cast selects the constructor taking a pen item. Unlike a fill, a pen without its item is
    // not tolerated and makes the whole figure fail to load.
    struct NoItem : APen {
        NoItem() : APen(static_cast<APenItem*>(nullptr)) {}
    } pen;
    FigureWithAttributes figure;
    figure.pen = &pen;
    EXPECT_THROW(delete loadBytes(storeBytes(&figure)), AArchiveException);
}
