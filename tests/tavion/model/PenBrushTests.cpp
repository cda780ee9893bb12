// Pens and fills: shared items with use counts, stroke matrices, equality, copies and storage.
#include "ModelHost.h"
#include "gdi/CRecordingDC.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/APen.h"
#include "vxutil/AArchive.h"
#include "vxutil/AArchiveContext.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

TEST(PenItem, MiterLimitKeptOnlyForMiterJoins)
{
    struct Case {
        EPenJoinStyle join;
        float miter;
        float expected;
    } cases[] = {{1, 10.0f, 10.0f}, {2, 10.0f, 4.0f}, {0, 1.5f, 4.0f}};
    for (const Case& c : cases) {
        APenItem item(AColor(0, 0, 0), 0.1, 0, 2, c.join, c.miter);
        EXPECT_FLOAT_EQ(item.MiterLimit(), c.expected) << "join " << c.join;
    }
}

TEST(PenItem, ColourUseCountsAndOwnership)
{
    ARGBColorItem shared(AColor(1, 2, 3));
    {
        APenItem a(&shared, 0.1);
        APenItem b(&shared, 0.2);
        EXPECT_EQ(shared.getRefCount(), 2);
        EXPECT_EQ(a.isOwnerItem(), 0);
        a.setColorItem(nullptr);
        EXPECT_EQ(shared.getRefCount(), 1);
        // Without a colour the pen reads black instead of failing.
        EXPECT_EQ(a.Color(), AColor(0, 0, 0));
        EXPECT_EQ(a.outputColor(nullptr), AColor(0, 0, 0));
        EXPECT_EQ(a.getHashKey(), 0);
    }
    EXPECT_EQ(shared.getRefCount(), 0);

    APenItem owning(AColor(9, 9, 9), 0.1);
    EXPECT_EQ(owning.isOwnerItem(), 1);
    EXPECT_EQ(owning.ColorItem()->getRefCount(), 1);
    EXPECT_STREQ(owning.getItemName(), "");
}

TEST(Pen, MatricesWithinToleranceAreEqual)
{
    ARGBColorItem color(AColor(0, 0, 0));
    APenItem item(&color, 0.1);
    APen a(&item), b(&item);
    struct Case {
        double delta;
        int equal;
    } cases[] = {{0.0, 1}, {0.000001, 1}, {0.00001, 0}, {0.1, 0}};
    for (const Case& c : cases) {
        AQuickMatrix m;
        m.tx = c.delta;
        b.setMatrix(m);
        EXPECT_EQ(a.equal(b), c.equal) << c.delta;
    }
    b.setMatrix(AQuickMatrix());
    b.enableScale(0);
    EXPECT_EQ(a.equal(b), 0);
}

TEST(Pen, TransformsOnlyWhileScalingWithObject)
{
    APen pen(AColor(0, 0, 0), 0.1);
    pen.enableScale(0);
    pen.move(1, 2);
    pen.scale(AFPoint(1, 1), 2, 3);
    pen.rotate(AFPoint(0, 0), 0.5);
    pen.shear(AFPoint(0, 0), 0.5, 0.3);
    pen.applyMatrix(AQuickMatrix(2, 0, 0, 2, 0, 0));
    EXPECT_EQ(pen.getMatrix(), AQuickMatrix());
    pen.enableScale(1);
    pen.move(1, 2);
    EXPECT_EQ(pen.getMatrix(), AQuickMatrix(1, 0, 0, 1, 1, 2));
    // A shear that cannot be built leaves the stroke alone.
    AQuickMatrix before = pen.getMatrix();
    pen.shear(AFPoint(0, 0), INFINITY, 0.0);
    EXPECT_EQ(pen.getMatrix(), before);
}

TEST(Pen, StrokeFollowsTheFigureShear)
{
    // The stroke matrix changes exactly as the figure's matrix does.
    struct Case {
        AFPoint centre;
        double amount;
        double angle;
    } cases[] = {{{0, 0}, 0.5, 0.0}, {{1, 2}, -0.3, 0.7}, {{-4, 3}, 1.2, -1.1}};
    for (const Case& c : cases) {
        APen pen(AColor(0, 0, 0), 0.1);
        AFigure figure(&pen, nullptr);
        AQuickMatrix start(1.5, 0.2, -0.1, 0.8, 3, 4);
        figure.setMatrix(&start);
        figure.getPen()->setMatrix(start);
        ASSERT_EQ(figure.shear(c.centre, c.amount, c.angle), 1);
        AQuickMatrix figureMatrix;
        figure.getMatrix(&figureMatrix);
        const AQuickMatrix& stroke = figure.getPen()->getMatrix();
        const double got[] = {stroke.a, stroke.b, stroke.c, stroke.d, stroke.tx, stroke.ty};
        const double want[] = {figureMatrix.a, figureMatrix.b,  figureMatrix.c,
                               figureMatrix.d, figureMatrix.tx, figureMatrix.ty};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-12);
        // Points on the line through the centre at -angle stay in place.
        AQuickMatrix delta;
        ASSERT_EQ(APen::shearMatrix(c.centre, c.amount, c.angle, delta), 1);
        AFPoint onAxis = c.centre + AFPoint(std::cos(c.angle), -std::sin(c.angle));
        AFPoint mapped = delta.transform(onAxis);
        EXPECT_NEAR(mapped.x, onAxis.x, 1e-12);
        EXPECT_NEAR(mapped.y, onAxis.y, 1e-12);
    }
}

TEST(Pen, CopiesOwnOrShare)
{
    APen owning(AColor(1, 1, 1), 0.1);
    std::unique_ptr<APen> copy(dynamic_cast<APen*>(owning.duplicate()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->getPenItem(), owning.getPenItem());
    EXPECT_EQ(copy->isOwnerPen(), 1);
    EXPECT_NE(copy->ColorItem(), owning.ColorItem());
    EXPECT_EQ(copy->equal(owning), 1);

    ARGBColorItem color(AColor(0, 0, 0));
    APenItem item(&color, 0.1);
    APen sharing(&item);
    EXPECT_EQ(item.getRefCount(), 1);
    {
        std::unique_ptr<APen> other(dynamic_cast<APen*>(sharing.duplicate()));
        EXPECT_EQ(other->getPenItem(), &item);
        EXPECT_EQ(item.getRefCount(), 2);
    }
    EXPECT_EQ(item.getRefCount(), 1);
}

// A pen's stored block is byte for byte the block written field by field: without an item, with
// an item stored before through the same archive (a reference), with one not stored yet (stored in
// full in the pen's field) and with one whose preset identity was not met yet (stored in full under
// that identity).
TEST(Pen, StoredBlockIsTheFieldByFieldBlock)
{
    ARGBColorItem color(AColor(1, 2, 3));
    APenItem item(&color, 0.25);
    struct Case {
        const char* what;
        bool withItem;
        bool itemBefore;
        bool preset;
    };
    const Case cases[] = {
        {"no item", false, false, false},
        {"an item stored before", true, true, false},
        {"an item not stored yet", true, false, false},
        {"an item with a preset identity", true, false, true},
        {"an item stored before under a preset identity", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        APen pen(c.withItem ? &item : nullptr);
        pen.setMatrix(AQuickMatrix(2, 0.5, -0.25, 3, 10, -20));
        pen.enableScale(0);
        auto stored = [&](const std::function<void(AArchive&)>& writePen) {
            AMemFile file;
            AArchive ar(&file, AArchive::store);
            if (c.preset)
                ar.getContext()->presetObjectId(&item, 77);
            ar.TagStart();
            if (c.itemBefore)
                ar.Tag(6).vextoWriteObject(&item);
            ar.Tag(7);
            writePen(ar);
            ar.TagEnd();
            ar.Close();
            return file.Detach();
        };
        const std::vector<uint8_t> expected = stored([&](AArchive& ar) {
            ar.TagStart();
            ar.Tag(10);
            ar.emptyBlock();
            ar.Tag(11).vextoWriteObject(pen.getPenItem());
            ar.Tag(12) << pen.getMatrix();
            ar.Tag(13) << static_cast<int32_t>(pen.isScaleEnabled());
            ar.TagEnd();
        });
        EXPECT_EQ(stored([&](AArchive& ar) { EXPECT_EQ(pen.vextoSerialize(ar), 1); }), expected);
    }
}

// A figure's stored block is byte for byte the block written field by field (object block, matrix,
// the pen's record, the fill's): without a pen, with a pen stored before (a reference), with a new
// pen of a class named before in the stream and with one whose record names its class, with a pen
// whose item is not stored yet, with a pen of a class of its own, with a fill without item (none)
// and with one, and with a name too long for the object's one-value block.
TEST(Figure, StoredBlockIsTheFieldByFieldBlock)
{
    struct OwnPen : APen {
        using APen::APen;
    };
    ARGBColorItem color(AColor(1, 2, 3));
    APenItem item(&color, 0.25);
    APenItem unstored(&color, 0.5);
    struct Case {
        const char* what;
        std::function<APen*()> pen; // the figure's, made anew for each store
        bool penBefore;             // the figure's pen stored first through the archive
        bool otherPenBefore;        // another pen stored first (its class is named)
        int fill;                   // 0 none, 1 a fill without item, 2 a fill
        size_t name;
    };
    const Case cases[] = {
        {"no pen", [] { return nullptr; }, false, true, 0, 4},
        {"a pen stored before", [&] { return new APen(&item); }, true, false, 0, 4},
        {"a new pen of a class named before", [&] { return new APen(&item); }, false, true, 0, 4},
        {"a new pen that names its class", [&] { return new APen(&item); }, false, false, 0, 4},
        {"a pen whose item is not stored yet", [&] { return new APen(&unstored); }, false, true, 0, 4},
        {"a pen of a class of its own", [&] { return new OwnPen(&item); }, false, true, 0, 4},
        {"a fill without item", [&] { return new APen(&item); }, false, true, 1, 4},
        {"a fill", [&] { return new APen(&item); }, false, true, 2, 4},
        {"a long name", [&] { return new APen(&item); }, false, true, 0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AFigure figure;
        figure.setName(AString(std::string(c.name, 'f').c_str()));
        figure.setPen(c.pen());
        figure.applyMatrix(AQuickMatrix(1, 0.5, 0, 2, 30, 40));
        if (c.fill == 1)
            figure.setBrush(new ASolidBrush());
        else if (c.fill == 2)
            figure.setBrush(new ASolidBrush(AColor(4, 5, 6), "fill"));
        APen other(&item);
        // In a field of an open block, and outside any block (straight to the file).
        bool inBlock = true;
        auto stored = [&](const std::function<void(AArchive&)>& writeFigure) {
            figure.setObjectFlags(OF_RECORDING, 0); // as it was before either store
            AMemFile file;
            AArchive ar(&file, AArchive::store);
            if (inBlock)
                ar.TagStart();
            auto field = [&](uint8_t n) -> AArchive& { return inBlock ? ar.Tag(n) : ar; };
            field(5).vextoWriteObject(&item);
            if (c.otherPenBefore)
                field(6).vextoWriteObject(&other);
            if (c.penBefore)
                field(6).vextoWriteObject(figure.getFigurePen());
            if (inBlock)
                ar.Tag(7);
            writeFigure(ar);
            if (inBlock)
                ar.TagEnd();
            ar.Close();
            return file.Detach();
        };
        const auto writeFieldByField = [&](AArchive& ar) {
            AQuickMatrix m;
            figure.getMatrix(&m);
            ar.TagStart();
            ar.Tag(0);
            figure.AObject::vextoSerialize(ar);
            ar.Tag(1) << m;
            ar.Tag(2).vextoWriteObject(figure.getFigurePen());
            ABrush* fill = figure.getFigureBrush();
            ar.Tag(3).vextoWriteObject(fill && fill->BrushItem() ? fill : nullptr);
            ar.TagEnd();
        };
        const std::vector<uint8_t> expected = stored(writeFieldByField);
        EXPECT_EQ(stored([&](AArchive& ar) { EXPECT_EQ(figure.AFigure::vextoSerialize(ar), 1); }), expected);
        inBlock = false;
        const std::vector<uint8_t> outside = stored(writeFieldByField);
        EXPECT_EQ(stored([&](AArchive& ar) { EXPECT_EQ(figure.AFigure::vextoSerialize(ar), 1); }), outside)
            << "outside any block";
    }
}

namespace
{
// A pen item and its colour read back; the colour is freed after the item that uses it.
struct LoadedItem {
    std::unique_ptr<AColorItem> color;
    std::unique_ptr<APenItem> item;
};

// Reads the pen item stored in field `tag` of the open block.
LoadedItem readItem(AArchive& ar, uint8_t tag)
{
    LoadedItem loaded;
    loaded.item.reset(ar.Tag(tag).readObjectAs<APenItem>());
    if (loaded.item)
        loaded.color.reset(loaded.item->ColorItem());
    return loaded;
}
} // namespace

// A pen's block in any form the tagged reads accept (fields in another order, a field with more
// in it, no root part) reads to the same item, matrix and scale flag, and the read goes on after
// the block; a null item fails the pen, an item record naming an object of another class fails
// with an archive error, as does the block cut short at any byte.
TEST(Pen, BlocksInEveryFormReadAsWritten)
{
    using Write = std::function<void(AArchive&)>;
    ARGBColorItem color(AColor(1, 2, 3));
    APenItem item(&color, 0.25);
    const AQuickMatrix matrix(2, 0.5, -0.25, 3, 10, -20);
    const Write root = [](AArchive& ar) { ar.Tag(10).emptyBlock(); };
    const Write itemField = [&](AArchive& ar) { ar.Tag(11).vextoWriteObject(&item); };
    const Write matrixField = [&](AArchive& ar) { ar.Tag(12) << matrix; };
    const Write scaleField = [](AArchive& ar) { ar.Tag(13) << int32_t(0); };
    struct Form {
        const char* what;
        Write fields;
        int loads; // what vextoSerialize gives; -1: an archive error
    };
    const Form forms[] = {
        {"as stored",
         [&](AArchive& ar) {
             root(ar);
             itemField(ar);
             matrixField(ar);
             scaleField(ar);
         },
         1},
        {"matrix first",
         [&](AArchive& ar) {
             matrixField(ar);
             root(ar);
             itemField(ar);
             scaleField(ar);
         },
         1},
        {"no root part",
         [&](AArchive& ar) {
             itemField(ar);
             matrixField(ar);
             scaleField(ar);
         },
         1},
        {"item field longer",
         [&](AArchive& ar) {
             root(ar);
             itemField(ar);
             ar << uint8_t(0);
             matrixField(ar);
             scaleField(ar);
         },
         1},
        {"scale field longer",
         [&](AArchive& ar) {
             root(ar);
             itemField(ar);
             matrixField(ar);
             ar.Tag(13) << int32_t(0) << int32_t(5);
         },
         1},
        {"no item",
         [&](AArchive& ar) {
             root(ar);
             ar.Tag(11).vextoWriteObject(nullptr);
             matrixField(ar);
             scaleField(ar);
         },
         0},
        {"an item of another class",
         [&](AArchive& ar) {
             root(ar);
             ar.Tag(11).vextoWriteObject(&color);
             matrixField(ar);
             scaleField(ar);
         },
         -1},
    };
    // The item (and its colour) in field 6, the pen's block in field 7 with a value after it in the
    // same field.
    auto file = [&](const Write& fields) {
        AMemFile out;
        AArchive ar(&out, AArchive::store);
        ar.TagStart();
        ar.Tag(6).vextoWriteObject(&item);
        ar.Tag(7);
        ar.TagStart();
        fields(ar);
        ar.TagEnd();
        ar << uint32_t(0xC0FFEEu);
        ar.TagEnd();
        ar.Close();
        return out.Detach();
    };
    struct LoadedPen : APen {
        LoadedPen() = default;
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const std::vector<uint8_t> bytes = file(form.fields);
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        ar.TagStart();
        const LoadedItem loaded = readItem(ar, 6);
        ASSERT_TRUE(loaded.item);
        {
            LoadedPen pen;
            ar.Tag(7);
            if (form.loads < 0) {
                EXPECT_THROW(pen.vextoSerialize(ar), AArchiveException);
                continue;
            }
            EXPECT_EQ(pen.vextoSerialize(ar), form.loads);
            uint32_t after = 0;
            ar >> after;
            EXPECT_EQ(after, 0xC0FFEEu);
            EXPECT_EQ(pen.getPenItem(), form.loads ? loaded.item.get() : nullptr);
            EXPECT_EQ(pen.getMatrix(), matrix);
            EXPECT_EQ(pen.isScaleEnabled(), 0);
        }
        ar.TagEnd();
    }

    // The stored block cut short at every byte (its length left as it was), as the whole of
    // field 7 of a block of its own.
    const std::vector<uint8_t> whole = file(forms[0].fields);
    const std::vector<uint8_t> itemOnly = file([](AArchive&) {});
    const size_t blockAt = itemOnly.size() - 4 - 4; // the empty block's length, the value after it
    const size_t blockEnd = whole.size() - 4;
    for (size_t cut = blockAt; cut < blockEnd; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<uint8_t> bytes = file([&](AArchive& ar) {
            ar.Tag(7);
            ar.Write(whole.data() + blockAt, cut - blockAt);
        });
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        ar.TagStart();
        const LoadedItem loaded = readItem(ar, 6);
        ASSERT_TRUE(loaded.item);
        LoadedPen pen;
        ar.Tag(7);
        ar.TagStart();
        ar.Tag(7);
        EXPECT_THROW(pen.vextoSerialize(ar), AArchiveException);
    }
}

// A figure's block in any form the tagged reads accept reads to the same name, flags, matrix, pen
// and fill, and the read goes on after the block: as the store composes it, its fields in another
// order, a field with more in it, a pen record that names its class, no pen, a fill, no fill field,
// a field more. A pen or fill record naming one read before (only a damaged file holds one) gives
// the figure a copy of it, not the one another owner frees too; a pen of another class fails with
// an archive error, and so does every form of the composed block with one of its bytes changed, or
// it reads without reading outside its bytes.
TEST(Figure, BlocksInEveryFormReadAsWritten)
{
    using Write = std::function<void(AArchive&)>;
    ARGBColorItem color(AColor(1, 2, 3));
    APenItem item(&color, 0.25);
    const AQuickMatrix matrix(1, 0.5, 0, 2, 30, 40);
    const AQuickMatrix penMatrix(2, 0, 0, 2, 1, 1);
    const AQuickMatrix otherMatrix(3, 0, 0, 3, 7, 7);
    AFigure source;
    source.setName(AString("fig"));
    source.setObjectFlags(OF_CONTOUR_CUT, 1);
    auto* pen = new APen(&item);
    pen->setMatrix(penMatrix);
    source.setPen(pen);
    APen other(&item);
    other.setMatrix(otherMatrix);
    ASolidBrush emptyFill; // no item: read back as a fill that draws nothing
    ASolidBrush otherFill;

    const Write objectField = [&](AArchive& ar) {
        source.setObjectFlags(OF_RECORDING, 0);
        ar.Tag(0);
        source.AObject::vextoSerialize(ar);
    };
    const Write matrixField = [&](AArchive& ar) { ar.Tag(1) << matrix; };
    const Write penField = [&](AArchive& ar) { ar.Tag(2).vextoWriteObject(pen); };
    const Write noFill = [](AArchive& ar) { ar.Tag(3).vextoWriteObject(nullptr); };
    const auto fields = [](std::initializer_list<Write> writes) {
        return [writes = std::vector<Write>(writes)](AArchive& ar) {
            for (const Write& w : writes)
                w(ar);
        };
    };
    enum { kNoPen, kNewPen, kCopiedPen };
    struct Form {
        const char* what;
        Write fields;
        bool penBefore; // another pen in field 6 (its class named before the figure)
        int pen;
        bool fill;
        bool loads;
    };
    const Form forms[] = {
        {"as stored", fields({objectField, matrixField, penField, noFill}), true, kNewPen, false, true},
        {"matrix first", fields({matrixField, objectField, penField, noFill}), true, kNewPen, false, true},
        {"object field longer",
         fields({objectField, [](AArchive& ar) { ar << uint8_t(9); }, matrixField, penField, noFill}), true,
         kNewPen, false, true},
        {"pen field longer",
         fields({objectField, matrixField, penField, [](AArchive& ar) { ar << uint8_t(9); }, noFill}), true,
         kNewPen, false, true},
        {"a pen that names its class", fields({objectField, matrixField, penField, noFill}), false, kNewPen,
         false, true},
        {"no pen",
         fields(
             {objectField, matrixField, [](AArchive& ar) { ar.Tag(2).vextoWriteObject(nullptr); }, noFill}),
         true, kNoPen, false, true},
        {"a fill",
         fields({objectField, matrixField, penField,
                 [&](AArchive& ar) { ar.Tag(3).vextoWriteObject(&emptyFill); }}),
         true, kNewPen, true, true},
        {"no fill field", fields({objectField, matrixField, penField}), true, kNewPen, false, true},
        {"a field more",
         fields({objectField, matrixField, penField, noFill, [](AArchive& ar) { ar.Tag(4) << 5; }}), true,
         kNewPen, false, true},
        {"a pen read before",
         fields(
             {objectField, matrixField, [&](AArchive& ar) { ar.Tag(2).vextoWriteObject(&other); }, noFill}),
         true, kCopiedPen, false, true},
        {"a fill read before",
         fields({objectField, matrixField, penField,
                 [&](AArchive& ar) { ar.Tag(3).vextoWriteObject(&otherFill); }}),
         true, kNewPen, true, true},
        {"a pen of another class",
         fields(
             {objectField, matrixField, [&](AArchive& ar) { ar.Tag(2).vextoWriteObject(&color); }, noFill}),
         true, kNoPen, false, false},
    };
    // Another fill in field 4, the item (and its colour) in field 5, another pen in field 6, the
    // figure's block in field 7 with a value after it in the same field.
    auto file = [&](const Form& form) {
        AMemFile out;
        AArchive ar(&out, AArchive::store);
        ar.TagStart();
        ar.Tag(4).vextoWriteObject(&otherFill);
        ar.Tag(5).vextoWriteObject(&item);
        if (form.penBefore)
            ar.Tag(6).vextoWriteObject(&other);
        ar.Tag(7);
        ar.TagStart();
        form.fields(ar);
        ar.TagEnd();
        ar << uint32_t(0xC0FFEEu);
        ar.TagEnd();
        ar.Close();
        return out.Detach();
    };
    // Reads the file; a figure that loads is checked against the form.
    auto read = [&](const std::vector<uint8_t>& bytes, const Form& form, bool check) {
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        ar.TagStart();
        const LoadedItem loaded = readItem(ar, 5);
        ASSERT_TRUE(loaded.item);
        std::unique_ptr<ABrush> loadedFill(ar.Tag(4).readObjectAs<ABrush>());
        std::unique_ptr<APen> loadedOther(ar.GetTag(6) ? ar.Tag(6).readObjectAs<APen>() : nullptr);
        AFigure figure;
        ar.Tag(7);
        if (!check) {
            try {
                figure.vextoSerialize(ar);
            } catch (const AArchiveException&) {
            }
            return;
        }
        if (!form.loads) {
            EXPECT_THROW(figure.vextoSerialize(ar), AArchiveException);
            return;
        }
        EXPECT_EQ(figure.vextoSerialize(ar), 1);
        uint32_t after = 0;
        ar >> after;
        EXPECT_EQ(after, 0xC0FFEEu);
        EXPECT_EQ(figure.getName(), AString("fig"));
        EXPECT_NE(figure.getObjectFlags(OF_CONTOUR_CUT), 0u);
        AQuickMatrix m;
        figure.getMatrix(&m);
        EXPECT_EQ(m, matrix);
        APen* read = figure.getFigurePen();
        if (form.pen == kNoPen) {
            EXPECT_EQ(read, nullptr);
        } else {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->getPenItem(), loaded.item.get());
            EXPECT_EQ(read->getMatrix(), form.pen == kNewPen ? penMatrix : otherMatrix);
            EXPECT_NE(read, loadedOther.get());
        }
        EXPECT_EQ(figure.getFigureBrush() != nullptr, form.fill);
        EXPECT_NE(figure.getFigureBrush(), loadedFill.get());
        ar.TagEnd();
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        read(file(form), form, true);
    }

    // Every byte of the composed block (from its length to its fill's record) one up and one down.
    const Form& stored = forms[0];
    const std::vector<uint8_t> whole = file(stored);
    const size_t blockEnd = whole.size() - 4; // the value after it
    const Form noBlock{"", [](AArchive&) {}, true, kNoPen, false, true};
    const size_t blockAt = file(noBlock).size() - 4 - 4;
    ASSERT_LT(blockAt, blockEnd);
    for (size_t at = blockAt; at < blockEnd; ++at)
        for (int step : {1, -1}) {
            SCOPED_TRACE("byte " + std::to_string(at - blockAt) + " by " + std::to_string(step));
            std::vector<uint8_t> bytes = whole;
            bytes[at] = static_cast<uint8_t>(bytes[at] + step);
            read(bytes, stored, false);
        }
}

TEST(Pen, LoadWithoutItemFails)
{
    APen pen(AColor(0, 0, 0), 0.1);
    auto bytes = storeBytes(&pen);
    // A pen record whose item is null cannot be loaded.
    struct NoItem : APen {
        NoItem() : APen(static_cast<APenItem*>(nullptr)) {}
    } empty;
    auto broken = storeBytes(&empty);
    EXPECT_THROW(delete loadBytes(broken), AArchiveException);
    std::unique_ptr<ARoot> ok(loadBytes(bytes));
    ASSERT_TRUE(ok);
    auto* loaded = dynamic_cast<APen*>(ok.get());
    ASSERT_TRUE(loaded);
    // A loaded pen shares what it read: free the items it refers to after it.
    APenItem* item = loaded->getPenItem();
    AColorItem* color = item->ColorItem();
    ok.reset();
    EXPECT_EQ(item->getRefCount(), 0);
    delete item;
    EXPECT_EQ(color->getRefCount(), 0);
    delete color;
}

TEST(Brush, SolidFillNamesAndTexts)
{
    ASolidBrush red(AColor(255, 0, 0), nullptr);
    ASSERT_TRUE(red.BrushItem());
    EXPECT_STREQ(red.BrushItem()->getItemName(), "(255 0 0)");
    auto* item = dynamic_cast<ASolidBrushItem*>(red.BrushItem());
    AString text;
    EXPECT_EQ(item->getItemString(text), 1);
    EXPECT_EQ(text, AString("(255, 0, 0)"));
    EXPECT_EQ(red.IsSolid(), 1);
    EXPECT_EQ(red.Color(), AColor(255, 0, 0));
    EXPECT_EQ(item->getDragTag(), AReferItem::kBrushDragTag);
    EXPECT_NE(AReferItem::kBrushDragTag, AReferItem::kPenDragTag);
}

TEST(Brush, FillBarSampleIsFilledAndFramedInTheInvertedColour)
{
    ASolidBrush fill(AColor(200, 10, 60), "sample");
    CFBItem* entry = dynamic_cast<ASolidBrushItem*>(fill.BrushItem());
    ASSERT_NE(entry, nullptr);
    CRecordingDC dc(40, 40);
    entry->draw(&dc, ARect(2, 3, 12, 9));
    const std::vector<std::string> expected = {
        "FillRect 2 3 12 9 3C0AC8", // the colour, 0x00BBGGRR
        "FillRect 2 3 12 4 C3F537", // the frame: 255 minus each channel
        "FillRect 2 8 12 9 C3F537", "FillRect 2 3 3 9 C3F537", "FillRect 11 3 12 9 C3F537",
    };
    EXPECT_EQ(dc.calls(), expected);
}

TEST(Brush, EqualityIsItemIdentity)
{
    ARGBColorItem color(AColor(1, 2, 3));
    ASolidBrushItem one(AString("a"), &color, 0);
    ASolidBrushItem two(AString("b"), &color, 0);
    ASolidBrush a(&one), b(&two), c(&one);
    EXPECT_EQ(one.equal(two), 1);
    EXPECT_EQ(a.equal(b), 0);
    EXPECT_EQ(a.equal(c), 1);
    c.setShowWireFrameOnly(1);
    EXPECT_EQ(a.equal(c), 0);
    EXPECT_EQ(color.getRefCount(), 2);
    EXPECT_EQ(one.getRefCount(), 2);
}

TEST(Brush, FillWithoutItem)
{
    ABrush none;
    EXPECT_EQ(none.fill(nullptr), 1);
    EXPECT_EQ(none.Color(), AColor(0, 0, 0));
    EXPECT_EQ(none.ApplyBrush(nullptr), 0);
    // Stored in a figure it stands for "no fill" and does not break the load.
    AFigure figure;
    figure.setBrush(new ASolidBrush());
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(&figure)));
    auto* loaded = dynamic_cast<AFigure*>(back.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getBrush(), nullptr);
}

TEST(Brush, FollowsNoGeometry)
{
    ASolidBrush fill(AColor(1, 1, 1), "x");
    AFigure figure(nullptr, &fill);
    ABrushItem* item = figure.getBrush()->BrushItem();
    figure.move(1, 1);
    figure.rotate(AFPoint(0, 0), 1.0);
    EXPECT_EQ(figure.getBrush()->BrushItem(), item);
    EXPECT_EQ(figure.getBrush()->GetParent(), &figure);
}
