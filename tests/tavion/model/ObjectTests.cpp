// Drawing objects: flags, the change protocol, hit tests and interactive transactions.
#include "ModelHost.h"
#include "support/ActiveViewScope.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AResult.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
AQuickMatrix matrixOf(const AObject& object)
{
    AQuickMatrix m;
    object.getMatrix(&m);
    return m;
}
} // namespace

TEST(Object, RecordingNeedsADatabase)
{
    BoxFigure loose("loose");
    EXPECT_EQ(loose.getObjectFlags(OF_RECORDING), 0u);
    EXPECT_EQ(loose.getObjectFlags(OF_RECORDING | OF_NOTIFY_PARENT), 0u);
    EXPECT_EQ(loose.onMove(1, 1), 1);
    EXPECT_EQ(matrixOf(loose).tx, 1.0);
}

// An object's stored block (its revertible part, flags and name) is byte for byte the block written
// field by field, for names of every length the one-byte length covers and for longer ones, and
// reads back to the same name and flags.
TEST(Object, StoredBlockIsTheFieldByFieldBlock)
{
    using Bytes = std::vector<uint8_t>;
    auto stored = [](const std::function<void(AArchive&)>& write) {
        AMemFile file;
        AArchive ar(&file, AArchive::store);
        ar.TagStart();
        ar.Tag(7);
        write(ar);
        ar.TagEnd();
        ar.Close();
        return file.Detach();
    };
    for (const size_t length : {size_t{0}, size_t{1}, size_t{254}, size_t{255}, size_t{300}}) {
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (hidden ? " hidden" : ""));
            BoxFigure box;
            box.setName(AString(std::string(length, 'n').c_str()));
            box.setObjectFlags(OF_HIDDEN, hidden ? 1 : 0);
            const uint32_t flags = box.AObject::getObjectCaps(0xFFFFFFFFu); // every bit as it is kept
            const Bytes expected = stored([&](AArchive& ar) {
                ar.TagStart();
                ar.Tag(0);
                ar.TagStart();
                ar.Tag(0);
                ar.emptyBlock();
                ar.TagEnd();
                ar.Tag(1) << flags;
                ar.Tag(2) << box.getName();
                ar.TagEnd();
            });
            EXPECT_EQ(stored([&](AArchive& ar) { EXPECT_EQ(box.AObject::vextoSerialize(ar), 1); }), expected);

            BoxFigure back;
            AMemFile file(expected.data(), expected.size());
            AArchive ar(&file, AArchive::load);
            ar.TagStart();
            ar.Tag(7);
            EXPECT_EQ(back.AObject::vextoSerialize(ar), 1);
            ar.TagEnd();
            EXPECT_EQ(back.getName(), box.getName());
            EXPECT_EQ(back.AObject::getObjectCaps(~OF_RECORDING), flags & ~OF_RECORDING);
        }
    }
}

// An object's block in any form the tagged reads accept (fields in another order, a field or a
// revertible part with more in it, a name in its long form, a block larger than its fields) reads
// to the same name and flags, and the read goes on after the block; a block cut short, or one whose
// name claims more than its field holds, fails with an archive error.
TEST(Object, BlocksInEveryFormReadAsWritten)
{
    using Write = std::function<void(AArchive&)>;
    const uint32_t flags = 0x00120045u;
    const std::string name = "box 7";
    const Write revertible = [](AArchive& ar) {
        ar.TagStart();
        ar.Tag(0);
        ar.emptyBlock();
        ar.TagEnd();
    };
    const Write flagsField = [&](AArchive& ar) { ar.Tag(1) << flags; };
    const Write nameField = [&](AArchive& ar) { ar.Tag(2) << AString(name.c_str()); };
    struct Form {
        const char* what;
        Write fields;
    };
    const Form forms[] = {
        {"as stored",
         [&](AArchive& ar) {
             revertible(ar.Tag(0));
             flagsField(ar);
             nameField(ar);
         }},
        {"name first",
         [&](AArchive& ar) {
             nameField(ar);
             flagsField(ar);
             revertible(ar.Tag(0));
         }},
        {"no revertible part",
         [&](AArchive& ar) {
             flagsField(ar);
             nameField(ar);
         }},
        {"flags field longer",
         [&](AArchive& ar) {
             revertible(ar.Tag(0));
             ar.Tag(1) << flags << uint8_t(9);
             nameField(ar);
         }},
        {"revertible part with another field",
         [&](AArchive& ar) {
             ar.Tag(0);
             ar.TagStart();
             ar.Tag(0);
             ar.emptyBlock();
             ar.Tag(5) << uint32_t(3);
             ar.TagEnd();
             flagsField(ar);
             nameField(ar);
         }},
        {"name in its long form",
         [&](AArchive& ar) {
             revertible(ar.Tag(0));
             flagsField(ar);
             ar.Tag(2) << uint8_t(0xFF) << uint16_t(name.size());
             ar.Write(name.data(), name.size());
         }},
        {"another field after the name",
         [&](AArchive& ar) {
             revertible(ar.Tag(0));
             flagsField(ar);
             nameField(ar);
             ar.Tag(3) << uint32_t(1);
         }},
        {"name field longer than the name",
         [&](AArchive& ar) {
             revertible(ar.Tag(0));
             flagsField(ar);
             nameField(ar);
             ar << uint8_t(0);
         }},
    };
    // The block in field 7 of an outer block, a value after it in the same field.
    auto file = [](const Write& fields) {
        AMemFile out;
        AArchive ar(&out, AArchive::store);
        ar.TagStart();
        ar.Tag(7);
        ar.TagStart();
        fields(ar);
        ar.TagEnd();
        ar << uint32_t(0xC0FFEEu);
        ar.TagEnd();
        ar.Close();
        return out.Detach();
    };
    auto load = [](const std::vector<uint8_t>& bytes, BoxFigure& back) {
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        ar.TagStart();
        ar.Tag(7);
        EXPECT_EQ(back.AObject::vextoSerialize(ar), 1);
        uint32_t after = 0;
        ar >> after;
        ar.TagEnd();
        return after;
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        BoxFigure back;
        EXPECT_EQ(load(file(form.fields), back), 0xC0FFEEu);
        EXPECT_EQ(back.getName().str(), name);
        EXPECT_EQ(back.AObject::getObjectCaps(~OF_RECORDING), flags & ~OF_RECORDING);
    }

    // The stored block cut short at every byte (its length left as it was), as the whole of
    // field 7, and with its name's length byte claiming one byte more than the field holds.
    const std::vector<uint8_t> whole = file(forms[0].fields);
    const size_t blockAt = 4 + 5; // the outer block's length, field 7's head
    const size_t blockEnd = blockAt + 4 + (whole[blockAt] | whole[blockAt + 1] << 8);
    for (size_t cut = blockAt; cut < blockEnd; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<uint8_t> bytes = file([&](AArchive& ar) {
            ar.Tag(7);
            ar.Write(whole.data() + blockAt, cut - blockAt);
        });
        // The file's field 7 holds the cut block; the object reads it as the whole field.
        BoxFigure back;
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        ar.TagStart();
        ar.Tag(7);
        ar.TagStart();
        ar.Tag(7);
        EXPECT_THROW(back.AObject::vextoSerialize(ar), AArchiveException);
    }
    std::vector<uint8_t> longName = whole;
    longName[blockEnd - name.size() - 1] = static_cast<uint8_t>(name.size() + 1);
    BoxFigure back;
    EXPECT_THROW(load(longName, back), AArchiveException);
}

TEST(Object, FlagRules)
{
    BoxFigure box;
    box.setObjectFlags(OF_NOTIFY_PARENT, 0);
    box.setObjectFlags(OF_PATH_POINT, 1);
    EXPECT_NE(box.getObjectFlags(OF_NOTIFY_PARENT), 0u);
    EXPECT_EQ(box.getObjectFlags(0xFFFFFu), 0x0007DD00u);
    box.setObjectCaps(OC_ACCEPT_PEN, 0);
    EXPECT_EQ(box.getObjectCaps(OC_ACCEPT_PEN), 0u);
    EXPECT_EQ(box.onChangePen(nullptr, nullptr), 0);
}

TEST(Object, LockedObjectRefusesChanges)
{
    BoxFigure box;
    box.lock();
    EXPECT_EQ(box.onMove(1, 0), 0);
    EXPECT_EQ(box.onScale(AFPoint(0, 0), 2, 2), 0);
    EXPECT_EQ(box.onSetContourCut(1), 0);
    EXPECT_EQ(matrixOf(box), AQuickMatrix());
    // A copy is never locked.
    std::unique_ptr<ARoot> copy(box.duplicate());
    EXPECT_EQ(static_cast<AObject*>(copy.get())->isLocked(), 0);
}

TEST(Object, ZeroScaleAndSingularMatrixAreRefused)
{
    BoxFigure box;
    EXPECT_EQ(box.onScale(AFPoint(0, 0), 0, 1), 0);
    EXPECT_EQ(box.onApplyMatrix(AQuickMatrix(1, 2, 2, 4, 0, 0)), 0);
    EXPECT_EQ(matrixOf(box), AQuickMatrix());
}

TEST(Object, PointHitTestEdges)
{
    BoxFigure box; // covers [0, 1] x [0, 1]
    struct Case {
        AFPoint p;
        int hit;
    } cases[] = {
        {{0, 0}, 1}, {{0.5, 0.5}, 1}, {{1, 0.5}, 0}, {{0.5, 1}, 0}, {{-0.01, 0.5}, 0}, {{0.999, 0.999}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.hitTest(c.p, 0u, 0.0), c.hit) << c.p.x << "," << c.p.y;
    EXPECT_EQ(box.hitTest(AFPoint(1.05, 0.5), HT_BOX_ONLY, 0.1), 1);
    box.setObjectFlags(OF_HIDDEN, 1);
    EXPECT_EQ(box.hitTest(AFPoint(0.5, 0.5), 0u, 0.0), 0);
}

TEST(Object, RectHitTests)
{
    BoxFigure box;
    struct Case {
        AFRect r;
        unsigned flags;
        int hit;
    } cases[] = {
        {{-1, -1, 2, 2}, HT_BOX_ONLY | HT_ENCLOSE, 1},
        {{0.5, -1, 2, 2}, HT_BOX_ONLY | HT_ENCLOSE, 0},
        {{0.5, 0.5, 2, 2}, HT_BOX_ONLY, 1},
        {{1, 0, 2, 2}, HT_BOX_ONLY, 1}, // zero width, non-zero height
        {{1, 1, 2, 2}, HT_BOX_ONLY, 0}, // a single corner
        {{2, 2, 3, 3}, HT_BOX_ONLY, 0},
        {{-1, -1, 2, 2}, 0u, 1},
        {{0.5, 0.5, 2, 2}, 0u, 0}, // by geometry without a result: the box must lie inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.hitTest(c.r, c.flags, 0.0), c.hit)
            << c.r.left << "," << c.r.top << " flags " << c.flags;
    AFigure empty; // its box is the single point (0, 0)
    EXPECT_EQ(empty.hitTest(AFRect(-1, -1, 1, 1), HT_BOX_ONLY | HT_ENCLOSE, 0.0), 0);
}

TEST(Object, TransactionKindsFreeTheirSnapshots)
{
    // Every pending snapshot goes with the object, whatever its kind.
    for (uint32_t kind : {TK_MATRIX, TK_ATTRIBUTES, TK_MATRIX_AND_ATTRIBUTES}) {
        auto* box = new BoxFigure();
        EXPECT_EQ(box->beginTransaction(kind), 1);
        delete box;
    }
}

class ObjectTransaction : public ModelHost
{
};

TEST_F(ObjectTransaction, UnknownKindLeavesRecordingOn)
{
    BoxFigure* box = makeBox("a");
    layer->insertChild(box, nullptr, 0);
    EXPECT_EQ(box->beginTransaction(4711), 0);
    EXPECT_NE(box->getObjectFlags(OF_RECORDING), 0u);
    begin();
    box->onMove(1, 0);
    ASSERT_TRUE(end());
    EXPECT_EQ(history()->countUndoSteps(), 1);
}

TEST_F(ObjectTransaction, AbortRestoresTheSavedRecordingState)
{
    BoxFigure* box = makeBox("a");
    layer->insertChild(box, nullptr, 0);
    box->setObjectFlags(OF_RECORDING, 0);
    ASSERT_EQ(box->beginTransaction(TK_MATRIX), 1);
    box->onMove(3, 0);
    box->abortTransaction();
    EXPECT_EQ(box->getObjectFlags(0xFFFFFFFFu) & OF_RECORDING, 0u);
    EXPECT_EQ(matrixOf(*box).tx, 0.0);
    box->setObjectFlags(OF_RECORDING, 1);
    ASSERT_EQ(box->beginTransaction(TK_MATRIX), 1);
    box->abortTransaction();
    EXPECT_NE(box->getObjectFlags(OF_RECORDING), 0u);
}

TEST_F(ObjectTransaction, DragBecomesOneUndoOperation)
{
    BoxFigure* box = makeBox("a", 1, 1);
    layer->insertChild(box, nullptr, 0);
    begin();
    ASSERT_EQ(box->beginTransaction(TK_MATRIX), 1);
    for (int i = 0; i < 5; ++i)
        box->onMove(1, 2);
    EXPECT_EQ(box->endTransaction(), 1);
    const ATransactionBase* step = end("Drag");
    ASSERT_TRUE(step);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    const AQuickMatrix moved = matrixOf(*box);
    EXPECT_EQ(moved.tx, 6.0);
    EXPECT_EQ(moved.ty, 11.0);
    ASSERT_TRUE(history()->performUndo());
    EXPECT_NEAR(matrixOf(*box).tx, 1.0, 1e-12);
    EXPECT_NEAR(matrixOf(*box).ty, 1.0, 1e-12);
    ASSERT_TRUE(history()->performRedo());
    EXPECT_NEAR(matrixOf(*box).tx, 6.0, 1e-12);
}

TEST_F(ObjectTransaction, EndWithoutChangeActsAsAbort)
{
    // The abort step reports the object (its area and result) but records no operation: an
    // undo of the step changes nothing.
    BoxFigure* box = makeBox("a", 2, 3);
    layer->insertChild(box, nullptr, 0);
    begin();
    ASSERT_EQ(box->beginTransaction(TK_MATRIX_AND_ATTRIBUTES), 1);
    EXPECT_EQ(box->endTransaction(), 1);
    EXPECT_NE(box->getObjectFlags(OF_RECORDING), 0u);
    const ATransaction* step = memberOf(end());
    ASSERT_NE(step, nullptr);
    AObList changed;
    EXPECT_TRUE(step->getReportedObjects(&changed, RCF_CHANGED));
    EXPECT_NE(changed.Find(box), nullptr);
    history()->performUndo();
    EXPECT_EQ(matrixOf(*box).tx, 2.0);
    EXPECT_EQ(matrixOf(*box).ty, 3.0);
}

TEST_F(ObjectTransaction, EndWithoutReportedChangePutsTheSnapshotBack)
{
    // Changes made without reporting (plain setters) are not a change of the transaction: its
    // end runs the abort step, which restores the snapshot and records nothing.
    for (uint32_t kind : {TK_MATRIX, TK_ATTRIBUTES, TK_MATRIX_AND_ATTRIBUTES}) {
        SCOPED_TRACE(kind);
        BoxFigure* box = makeBox("a", 1, 2);
        layer->insertChild(box, nullptr, 0);
        box->value = 1;
        begin();
        ASSERT_EQ(box->beginTransaction(kind), 1);
        AQuickMatrix moved = matrixOf(*box);
        moved.tx += 5;
        box->setMatrix(&moved);
        BoxAttrib next;
        next.value = 9;
        box->setAttributes(&next);
        EXPECT_EQ(box->endTransaction(), 1);
        const bool matrixInSnapshot = kind != TK_ATTRIBUTES;
        const bool attributesInSnapshot = kind != TK_MATRIX;
        EXPECT_EQ(matrixOf(*box).tx, matrixInSnapshot ? 1.0 : 6.0);
        EXPECT_EQ(box->value, attributesInSnapshot ? 1 : 9);
        EXPECT_NE(box->getObjectFlags(OF_RECORDING), 0u);
        // What the step holds puts nothing else back.
        end();
        history()->performUndo();
        EXPECT_EQ(matrixOf(*box).tx, matrixInSnapshot ? 1.0 : 6.0);
        EXPECT_EQ(box->value, attributesInSnapshot ? 1 : 9);
        history()->clearUndoRedoInfo();
        layer->deleteChild(box, 1);
    }
}

TEST_F(ObjectTransaction, AttributeTransactionUndoes)
{
    BoxFigure* box = makeBox("a");
    layer->insertChild(box, nullptr, 0);
    box->value = 1;
    begin();
    ASSERT_EQ(box->beginTransaction(TK_ATTRIBUTES), 1);
    BoxAttrib next;
    next.value = 7;
    box->onChangeAttributes(&next);
    EXPECT_EQ(box->endTransaction(), 1);
    ASSERT_TRUE(end());
    EXPECT_EQ(box->value, 7);
    history()->performUndo();
    EXPECT_EQ(box->value, 1);
    history()->performRedo();
    EXPECT_EQ(box->value, 7);
}

TEST_F(ObjectTransaction, UnlockDelegatesOnlyToAParent)
{
    // A child of a group unlocks the group (and so itself).
    auto* group = new AParent();
    group->setName("group");
    layer->insertChild(group, nullptr, 0);
    BoxFigure* child = makeBox("child");
    group->insertChild(child, nullptr, 0);
    group->lock();
    EXPECT_EQ(child->isLocked(), 1);
    begin();
    EXPECT_EQ(child->onUnlock(), 1);
    ASSERT_TRUE(end());
    EXPECT_EQ(group->isLocked(), 0);
    EXPECT_EQ(child->isLocked(), 0);
    history()->performUndo();
    EXPECT_EQ(group->isLocked(), 1);

    // Without any owner, or owned by a result, the object unlocks itself.
    BoxFigure loose;
    loose.lock();
    EXPECT_EQ(loose.onUnlock(), 1);
    EXPECT_EQ(loose.isLocked(), 0);
    AResult result(nullptr, 1);
    auto* generated = new BoxFigure();
    result.AddTail(generated);
    generated->lock();
    EXPECT_EQ(generated->onUnlock(), 1);
    EXPECT_EQ(generated->isLocked(), 0);
}

TEST_F(ObjectTransaction, PenChangeNeedsAnActiveDocument)
{
    BoxFigure* box = makeBox("a");
    layer->insertChild(box, nullptr, 0);
    AColorItem* red = doc->addColor(AColor(255, 0, 0), 0);
    ALogPen logPen;
    logPen.mask = LPM_COLOR | LPM_WIDTH;
    logPen.colorItem = red;
    logPen.width = 0.5;

    {
        vxtest::ActiveViewScope noView(nullptr);
        EXPECT_EQ(box->onChangePenIndirect(&logPen, nullptr), 0);
        EXPECT_EQ(box->getPen(), nullptr);
    }

    begin();
    EXPECT_EQ(box->onChangePenIndirect(&logPen, nullptr), 1);
    ASSERT_TRUE(end());
    ASSERT_TRUE(box->getPen());
    EXPECT_DOUBLE_EQ(box->getPen()->Width(), 0.5);
    EXPECT_EQ(box->getPen()->ColorItem(), red);
    // The pen's item is the document's, shared and counted.
    EXPECT_TRUE(doc->getReferenceManager()->getReferTable("APenItem")->Find(box->getPen()->getPenItem()));
    EXPECT_EQ(box->getPen()->isOwnerPen(), 0);

    history()->performUndo();
    EXPECT_EQ(box->getPen(), nullptr);
    history()->performRedo();
    ASSERT_TRUE(box->getPen());
    EXPECT_EQ(box->getPen()->ColorItem(), red);

    // Mask 0 changes nothing; a colour mask without colour removes the pen.
    ALogPen none;
    EXPECT_EQ(box->onChangePenIndirect(&none, nullptr), 1);
    ALogPen remove;
    remove.mask = LPM_COLOR;
    begin();
    EXPECT_EQ(box->onChangePenIndirect(&remove, nullptr), 1);
    end();
    EXPECT_EQ(box->getPen(), nullptr);
}

TEST_F(ObjectTransaction, DocumentColourItemsAreShared)
{
    AColorItem* first = AColorItem::getDocColorItem(AColor(1, 2, 3));
    ASSERT_TRUE(first);
    EXPECT_EQ(AColorItem::getDocColorItem(AColor(1, 2, 3)), first);
    EXPECT_NE(AColorItem::getDocColorItem(AColor(3, 2, 1)), first);
    EXPECT_TRUE(doc->getColorTable()->Find(first));
    vxtest::ActiveViewScope noView(nullptr);
    EXPECT_EQ(AColorItem::getDocColorItem(AColor(1, 2, 3)), nullptr);
}
