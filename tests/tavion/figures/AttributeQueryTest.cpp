// Attribute queries: what an object is drawn with in each draw mode, the shared items its paths
// use and their replacement with undo, stroke outlines, and copies that keep their names.
#include "PathHost.h"
#include "gdi/CRecordingDC.h"
#include "support/ActiveViewScope.h"
#include "tavion/app/AViewFilter.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace
{

// The five colours are pairwise different, so a result can be traced to one source: red can come
// from the fill, green from the pen, and the others from the application default, the caller or
// the layer.
constexpr AColor kRed(255, 0, 0);
constexpr AColor kGreen(0, 255, 0);
constexpr AColor kOutline(0, 0, 255); // the application's default outline colour here
constexpr AColor kGiven(255, 255, 0);
constexpr AColor kLayer(0, 128, 128);

// Hides every item whose colour (pen item or solid fill) is the given one.
class HideColour : public AViewFilter
{
  public:
    explicit HideColour(AColor hidden) : m_hidden(hidden) {}
    int isVisible(const AReferItem* item) const override
    {
        // A pen item without a colour item stays visible: the null check fails first and the
        // conditional yields 1. The fill branch below works the same way.
        if (auto* pen = dynamic_cast<const APenItem*>(item))
            return pen->ColorItem() && pen->ColorItem()->getColor() == m_hidden ? 0 : 1;
        if (auto* fill = dynamic_cast<const ASolidBrushItem*>(item))
            return fill->ColorItem() && fill->ColorItem()->getColor() == m_hidden ? 0 : 1;
        return 1;
    }

  private:
    AColor m_hidden;
};

// Turns an optional colour into the word the tables expect, with "-" for a null pointer. A colour
// outside the list becomes hex text; the tests use greys such as (7, 7, 7) there, so "#070707"
// reads the same whatever the byte order of the colour reference.
std::string colourName(const AColor* c)
{
    if (!c)
        return "-";
    const struct {
        AColor colour;
        const char* name;
    } names[] = {
        {kRed, "red"}, {kGreen, "green"}, {kOutline, "outline"}, {kGiven, "given"}, {kLayer, "layer"}};
    for (const auto& n : names)
        if (n.colour == *c)
            return n.name;
    // The longest text is "#", eight hex digits and the terminator, ten bytes in all, so it fits.
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(c->getColorRef()));
    return text;
}

} // namespace

// Gives the layer and the application a colour of their own on top of the PathHost set-up, so that
// a pen or colour taken from either can be told from the path's own. The tests then build squares
// with a green pen and a red fill and ask them, their layer, a group, the page or the document
// about these attributes.
class AttributeQuery : public PathHost
{
  protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next lines already use app, doc and layer.
        PathHost::SetUp();
        app->setDefaultOutlineColor(kOutline);
        layerColour = doc->addColor(kLayer, 0);
        // The document's table owns the layer item.
        auto* item = new ALayerItem(AString("Coloured"), layerColour);
        doc->getReferenceManager()->getTableFor(item, 1)->addItem(item, 1, nullptr);
        layer->setLayerItem(item);
    }
    // A closed square with a pen and a red solid fill, placed in the layer.
    APath* square(double penWidth = 0.0, int penStyle = 0, double side = 10)
    {
        APath* p = placed(unitSquare(side));
        // With 0 as its second argument addColor hands back the item the table already has for an
        // equal colour, so the squares share one green and one red item. The tests that compare
        // items by identity depend on this; passing 1 forces a separate item.
        p->setPen(new APen(doc->addColor(kGreen, 0), penWidth, penStyle, 2, 1, 4.0f));
        p->setBrush(new ASolidBrush(doc->addColor(kRed, 0), 0));
        return p;
    }

    AColorItem* layerColour = nullptr;
};

TEST_F(AttributeQuery, DrawPenAndBrushInEveryMode)
{
    enum PenKind { NoPen, Own, Style5 };
    enum FillKind { NoFill, Solid, WireFrame };
    struct Case {
        const char* name;
        unsigned mode;
        // Matters in mode 1 when there is no pen to draw with: for a solid red fill, 0 gives red
        // as the outline colour ("- own red -"), while 1 leaves the outline out ("- own - -").
        unsigned dest;
        PenKind pen;
        FillKind fill;
        // This flag and the next decide whether the call starts with a pointer to yellow or with
        // null, so "given" in the result means that the caller's colour came through.
        bool givenPenColour;
        bool givenFillColour;
        bool contourCut;
        bool layerColourFlag;
        bool filterRed;       // the view filter hides the red fill
        bool filterGreen;     // and the green pen
        // Four words in this order, "-" standing for null. "- own red -" reads: no pen, the path's
        // own fill, red as the pen colour, no fill colour.
        const char* expected; // pen fill penColour fillColour
    };
    const Case cases[] = {
        {"contour cut", 1, 1, Own, Solid, false, false, true, false, false, false, "cut - - -"},
        {"1 pen and fill", 1, 1, Own, Solid, false, false, false, false, false, false, "own own - -"},
        {"1 no pen, dest 0: outline in the fill colour", 1, 0, NoPen, Solid, false, false, false, false,
         false, false, "- own red -"},
        {"1 no pen, dest 1: fill only", 1, 1, NoPen, Solid, false, false, false, false, false, false,
         "- own - -"},
        {"1 style 5 pen, dest 0", 1, 0, Style5, Solid, false, false, false, false, false, false,
         "- own red -"},
        {"1 wire frame drops pen and fill", 1, 1, Own, WireFrame, false, false, false, false, false, false,
         "- - red -"},
        {"1 wire frame with a fill colour stays", 1, 1, Own, WireFrame, false, true, false, false, false,
         false, "own own - given"},
        {"1 fill colour, dest 1", 1, 1, NoPen, Solid, false, true, false, false, false, false,
         "- own - given"},
        {"1 fill colour, dest 0", 1, 0, NoPen, NoFill, false, true, false, false, false, false,
         "- - given given"},
        {"1 pen colour kept", 1, 0, NoPen, Solid, true, false, false, false, false, false, "- own given -"},
        {"2 solid fill: outline in its colour", 2, 1, Own, Solid, false, false, false, false, false, false,
         "- - red -"},
        {"2 hairline pen alone: its colour", 2, 1, Own, NoFill, false, false, false, false, false, false,
         "- - green -"},
        {"2 else the default outline colour", 2, 1, NoPen, NoFill, false, true, false, false, false, false,
         "- - outline -"},
        {"2 layer colour", 2, 1, Own, Solid, false, true, false, true, false, false, "layer - - -"},
        {"4 substitute pen, fill in the default colour", 4, 1, Own, Solid, false, false, false, false, false,
         false, "sub - - outline"},
        {"4 wire frame drops everything", 4, 1, Own, WireFrame, false, false, false, false, false, false,
         "- - - -"},
        {"4 style 5 pen stays", 4, 1, Style5, NoFill, false, false, false, false, false, false, "own - - -"},
        {"4 ignores the view filter", 4, 1, Own, NoFill, false, false, false, false, true, true, "sub - - -"},
        {"8 nothing", 8, 1, Own, Solid, true, true, false, false, false, false, "- - - -"},
        {"16 layer pen", 16, 1, Own, Solid, false, true, false, false, false, false, "layer - - -"},
        {"32 no fill", 32, 1, Own, Solid, false, true, false, false, false, false, "own - - -"},
        {"0 nothing", 0, 1, Own, Solid, false, false, false, false, false, false, "- - - -"},
        {"7 nothing", 7, 1, Own, Solid, false, false, false, false, false, false, "- - - -"},
        {"filter hides the fill", 1, 1, Own, Solid, false, false, false, false, true, false, "own - - -"},
        {"filter hides both: nothing more", 1, 0, Own, Solid, false, true, false, false, true, true,
         "- - - given"},
    };
    for (const Case& c : cases) {
        // The width is 0.0 in each row, which is the hairline that the mode 2 row "hairline pen
        // alone" needs to get green from the pen.
        APath* p = square(0.0, c.pen == Style5 ? 5 : 0);
        if (c.fill == WireFrame)
            static_cast<ASolidBrush*>(p->getBrush())->setShowWireFrameOnly(1);
        p->setContourCut(c.contourCut ? 1 : 0);
        // HideColour knows a single colour, so the rows that hide both pen and fill use a filter
        // that refuses every item.
        struct BothHidden : AViewFilter {
            int isVisible(const AReferItem*) const override { return 0; }
        };
        // The view owns its filter.
        if (c.filterRed && c.filterGreen)
            view->setViewFilter(new BothHidden);
        else if (c.filterRed || c.filterGreen)
            view->setViewFilter(new HideColour(c.filterRed ? kRed : kGreen));
        ADrawInfo info(c.mode, view.get(), c.dest);
        info.setUseLayerColor(c.layerColourFlag ? 1 : 0);

        // Fresh, writable copies for each row: the call takes pointers to non-const colours, which
        // cannot point at the constants, and nothing written through them can reach the next row.
        AColor givenPen = kGiven, givenFill = kGiven;
        // NoPen and NoFill pass null to the query, but the square keeps its pen and brush. The
        // comparisons with p->getPen() and p->getBrush() below therefore never match by both sides
        // being null.
        APen* pen = c.pen == NoPen ? nullptr : p->getPen();
        ABrush* brush = c.fill == NoFill ? nullptr : p->getBrush();
        AColor* penColour = c.givenPenColour ? &givenPen : nullptr;
        AColor* fillColour = c.givenFillColour ? &givenFill : nullptr;
        // The last four arguments go in as what the caller would draw with and come out as what is
        // to be drawn with. The call changes these local pointers, so the path's own pen can still
        // be compared with the result afterwards.
        p->getDrawPenAndBrush(info, pen, brush, penColour, fillColour);
        // The filter comes off before the next row, which may expect to run without one.
        view->setViewFilter(nullptr);

        // Pens are recognised by address, not by value. A pen from an unexpected source leaves "?"
        // in the text, so the row fails with a readable difference.
        std::string penName = "?";
        if (!pen)
            penName = "-";
        else if (pen == p->getPen())
            penName = "own";
        else if (pen == AObject::getContourCutPen())
            penName = "cut";
        else if (pen == app->getSubstitutePen())
            penName = "sub";
        else if (pen == layer->getPen())
            penName = "layer";
        const std::string fillName = !brush ? "-" : brush == p->getBrush() ? "own" : "?";
        EXPECT_EQ(penName + " " + fillName + " " + colourName(penColour) + " " + colourName(fillColour),
                  c.expected)
            << c.name;
        // The substitute pen takes its colour from the application's default outline and its width
        // from the pen it stands in for.
        if (penName == "sub") {
            EXPECT_EQ(pen->Color(), kOutline) << c.name;
            EXPECT_DOUBLE_EQ(pen->Width(), p->getPen()->Width()) << c.name;
        }
        if (penName == "cut") {
            EXPECT_EQ(pen->Color(), AColor(0x80, 0x80, 0x80));
            EXPECT_EQ(pen->Width(), 0.0);
        }
        if (penName == "layer") {
            EXPECT_EQ(pen->Color(), kLayer) << c.name;
        }
        AObList gone;
        // The layer gives up its children to the list, and the loop deletes them, so each row
        // starts with an empty layer. This must stay last in the row, since p and perhaps pen
        // point to freed objects afterwards.
        layer->removeAllChildren(&gone);
        while (!gone.IsEmpty())
            delete gone.RemoveHead();
    }
}

TEST_F(AttributeQuery, SubstitutePenOutlivesOtherDrawings)
{
    // A compound in mode 4 holds its substitute pen while its children ask for theirs: a child's
    // call never frees the pen the compound is drawing with, and equal pens share one.
    APen wide(AColor(1, 2, 3), 0.5, 1, 0, 0, 6.0f);
    // Differs from the first pen in width and other attributes but not in colour; the pens' own
    // colour plays no part, as the substitutes are drawn in the default outline colour.
    APen thin(AColor(1, 2, 3), 0.1);
    APen* held = app->makeSubstitutePen(wide);
    APen* other = app->makeSubstitutePen(thin);
    EXPECT_NE(held, other);
    EXPECT_DOUBLE_EQ(held->Width(), 0.5); // still alive and unchanged
    EXPECT_EQ(held->Style(), 1);
    // An equal request yields the same pointer even though another pen was asked for in between.
    EXPECT_EQ(app->makeSubstitutePen(wide), held);
    app->setDefaultOutlineColor(AColor(9, 9, 9));
    // The default outline colour counts in the sharing too: after it changes, the same source pen
    // gives a new substitute, while the earlier one keeps its old colour for whoever still draws
    // with it.
    APen* recoloured = app->makeSubstitutePen(wide);
    EXPECT_NE(recoloured, held);
    EXPECT_EQ(recoloured->Color(), AColor(9, 9, 9));
    EXPECT_EQ(held->Color(), kOutline);
}

TEST_F(AttributeQuery, DrawStartDecidesOnlyOnAnUnstartedDevice)
{
    CRecordingDC dc(50, 50);
    AScreenInfo screen;
    ADevice device(&dc, &screen);
    APath* p = square();
    // Contour cut makes the decision visible: where drawStart decides, the cut pen replaces the
    // green one and the fill goes; where it does not, both pass through.
    p->setContourCut(1);
    ADrawInfo info(ADrawInfo::kModeNormal, view.get(), 1);
    ASSERT_FALSE(device.IsStarted());
    p->drawStart(&device, &info, p->getPen(), p->getBrush());
    APen* pen = nullptr;
    ABrush* brush = nullptr;
    AColor *c1 = nullptr, *c2 = nullptr;
    device.getDrawPenAndBrush(pen, brush, c1, c2);
    EXPECT_EQ(pen, AObject::getContourCutPen());
    EXPECT_EQ(brush, nullptr);
    // Nested in a started drawing, the figure's own pen and fill pass unchanged.
    p->drawStart(&device, &info, p->getPen(), p->getBrush());
    device.getDrawPenAndBrush(pen, brush, c1, c2);
    EXPECT_EQ(pen, p->getPen());
    EXPECT_EQ(brush, p->getBrush());
    // Two ends for the two drawStart calls above, the nested one first.
    device.DrawEnd(nullptr);
    device.DrawEnd(nullptr);
}

TEST_F(AttributeQuery, ReferItemsOfPathsGroupsPagesAndDocument)
{
    APath* a = square();
    APath* open = placed(new APath(AFPoint(0, 0)));
    open->appendLine({5, 5});
    open->setPen(new APen(doc->addColor(AColor(7, 7, 7), 0), 0.0));
    // The grey (8, 8, 8) appears in no expected list. That shows that an open path answers a fill
    // query with its pen's colour and not with the brush it carries.
    open->setBrush(new ASolidBrush(doc->addColor(AColor(8, 8, 8), 0), 0));
    // A second colour item of the green value, forced in beside the first.
    APath* twin = square();
    twin->setPen(new APen(doc->addColor(kGreen, 1), 0.5));
    APath* cut = square();
    cut->setPen(new APen(doc->addColor(AColor(6, 6, 6), 0), 0.0));
    cut->setContourCut(1);
    // Joins the colours in list order, so the cases check the order of the items as well as their
    // presence. An entry that is no colour item shows up as "?".
    auto names = [](const AObList& items) {
        std::string s;
        for (POSITION pos = items.GetHeadPosition(); pos;) {
            auto* c = dynamic_cast<AColorItem*>(items.GetNext(pos));
            const AColor value = c ? c->getColor() : AColor();
            s += (s.empty() ? "" : " ") + (c ? colourName(&value) : std::string("?"));
        }
        return s;
    };
    struct Case {
        const char* name;
        AObject* object;
        uint16_t flags;
        const char* expected;
    };
    // The layer's pens in order are green, #070707, a second green item and #060606. By identity
    // all four are listed; by value the second green equals the first and is dropped. The contour
    // cut flags then leave out #060606 or keep nothing else.
    const Case cases[] = {
        {"pen colour", a, ERIF_PEN, "green"},
        {"fill colour", a, ERIF_FILL, "red"},
        {"open path: its pen colour as fill", open, ERIF_FILL, "#070707"},
        {"both", a, ERIF_PEN | ERIF_FILL, "green red"},
        {"layer, items by identity", layer, ERIF_PEN, "green #070707 green #060606"},
        {"layer, by value", layer, ERIF_PEN | ERIF_BY_VALUE, "green #070707 #060606"},
        {"no contour cut", layer, ERIF_PEN | ERIF_BY_VALUE | ERIF_NO_CONTOUR_CUT, "green #070707"},
        {"only contour cut", layer, ERIF_PEN | ERIF_ONLY_CONTOUR_CUT, "#060606"},
        {"page", page, ERIF_FILL | ERIF_BY_VALUE, "red #070707"},
    };
    for (const Case& c : cases) {
        AObList out;
        c.object->getAllReferItems(out, c.flags);
        EXPECT_EQ(names(out), c.expected) << c.name;
    }
    AObList all;
    doc->getAllReferItems(all, 0, ERIF_PEN | ERIF_BY_VALUE);
    EXPECT_EQ(names(all), "green #070707 #060606");
    // The items are the document's.
    for (POSITION pos = all.GetHeadPosition(); pos;)
        EXPECT_TRUE(doc->getColorTable()->Find(all.GetNext(pos)));
}

TEST_F(AttributeQuery, PenAttributesAndNoFill)
{
    APath* p = square(0.25, 2);
    ALogPen attr;
    p->getPenAttr(attr);
    EXPECT_EQ(attr.mask, 0xFFFFu);
    EXPECT_EQ(attr.colorItem, p->getPen()->ColorItem());
    EXPECT_DOUBLE_EQ(attr.width, 0.25);
    EXPECT_EQ(attr.style, 2);
    APath* bare = placed(unitSquare());
    // The same attr is reused on purpose: it still holds the values of the first pen, so a path
    // without a pen must overwrite them with the markers for "no value", null, -1 and the largest
    // double.
    bare->getPenAttr(attr);
    EXPECT_EQ(attr.colorItem, nullptr);
    EXPECT_EQ(attr.style, -1);
    EXPECT_EQ(attr.cap, -1);
    EXPECT_EQ(attr.width, std::numeric_limits<double>::max());
    EXPECT_EQ(p->getBrushAttr(), p->getBrush());

    EXPECT_EQ(p->noFill(), 0);
    EXPECT_EQ(bare->noFill(), 1);
    static_cast<ASolidBrush*>(p->getBrush())->setShowWireFrameOnly(1);
    // The flag was set on the brush directly, without the path taking part, so the path's result
    // is invalidated before asking again. A solid fill shown as wire frame only counts as no fill.
    p->invalidateResult();
    EXPECT_EQ(p->noFill(), 1);
}

TEST_F(AttributeQuery, ReplaceReferItemUndoesAndUsesTheObjectsDocument)
{
    APath* p = square();
    AColorItem* red = p->getBrush()->BrushItem()
                          ? static_cast<ASolidBrushItem*>(p->getBrush()->BrushItem())->ColorItem()
                          : nullptr;
    ASSERT_TRUE(red);
    // Both items live on the stack and belong to no colour table. That is why the replacement has
    // to be copied into the document, and why equalRed matches red by value but not by identity.
    ARGBColorItem purple(AColor(128, 0, 128));
    ARGBColorItem equalRed(kRed);
    struct Case {
        const char* name;
        uint32_t mode;
        AColorItem* target;
        bool replaced;
    };
    // The brush uses the document's red item. RIM_EQUAL accepts equalRed because the colours
    // agree; RIM_SAME needs the very item, so it accepts red and refuses equalRed.
    const Case cases[] = {
        {"equal item", RIM_EQUAL, &equalRed, true},
        {"same item", RIM_SAME, red, true},
        {"same item, another one", RIM_SAME, &equalRed, false},
    };
    for (const Case& c : cases) {
        VXPREPLACEITEM r;
        r.mode = c.mode;
        r.target = c.target;
        r.replacement = &purple;
        // The replacement runs inside a transaction so that it becomes one step for the undo and
        // redo below.
        ASSERT_EQ(page->beginTransaction(), 1);
        EXPECT_EQ(p->replaceReferItem(&r), c.replaced ? 1 : 0) << c.name;
        page->endTransaction("replace");
        EXPECT_EQ(p->getBrush()->Color(), c.replaced ? AColor(128, 0, 128) : kRed) << c.name;
        if (!c.replaced)
            continue;
        auto* now = static_cast<ASolidBrushItem*>(p->getBrush()->BrushItem())->ColorItem();
        EXPECT_NE(now, &purple) << "a copy is entered";
        EXPECT_TRUE(doc->getColorTable()->Find(now)) << c.name;
        history()->performUndo();
        EXPECT_EQ(p->getBrush()->Color(), kRed) << c.name;
        history()->performRedo();
        EXPECT_EQ(p->getBrush()->Color(), AColor(128, 0, 128)) << c.name;
        // Ends the row with red back in place. The next row depends on it: RIM_SAME finds its
        // target only if the undo restored the original colour item, not an equal one.
        history()->performUndo();
    }

    // The pen's colour too; the replacement goes to the object's own document, not the active one.
    AOSDocument other;
    other.initializeNewDocument();
    ADocView otherView(&other);
    // Makes the second document's view the active one, so a replacement that went by the active
    // view would land in the wrong colour table. The scope is declared last and therefore ends
    // before the view and document it refers to.
    vxtest::ActiveViewScope active(&otherView);
    VXPREPLACEITEM r;
    r.mode = RIM_EQUAL;
    r.target = p->getPen()->ColorItem();
    r.replacement = &purple;
    ASSERT_EQ(page->beginTransaction(), 1);
    EXPECT_EQ(p->replaceReferItem(&r), 1);
    page->endTransaction("replace pen");
    EXPECT_EQ(p->getPen()->Color(), AColor(128, 0, 128));
    EXPECT_TRUE(doc->getColorTable()->Find(p->getPen()->ColorItem()));
    // A new document may have no colour table yet, which proves just as well that nothing was
    // entered there.
    EXPECT_TRUE(!other.getColorTable() || !other.getColorTable()->Find(p->getPen()->ColorItem()));
    // A pen refers to its colour through a pen item, so the pen item in use after the replacement
    // must be registered in the same document as well.
    EXPECT_TRUE(doc->getReferenceManager()->getReferTable("APenItem")->Find(p->getPen()->getPenItem()));
}

TEST_F(AttributeQuery, StrokeNeedsAnActiveView)
{
    APath* p = square(1.0);
    {
        // Takes the active view away for this block; the same call succeeds below once the scope
        // has ended.
        vxtest::ActiveViewScope none(nullptr);
        AObList out;
        EXPECT_EQ(p->getStroke(out, 0, 0), 0);
        EXPECT_TRUE(out.IsEmpty());
    }
    AObList out;
    EXPECT_EQ(p->getStroke(out, 0, 0), 1);
    ASSERT_FALSE(out.IsEmpty());
    // The stroke outlines belong to the caller. Draining the list also leaves it empty for the
    // next query.
    while (!out.IsEmpty())
        delete out.RemoveHead();
    // A pen of style 5 has no stroke.
    APath* none = square(1.0, 5);
    EXPECT_EQ(none->getStroke(out, 0, 0), 0);
    // The layer answers for its paths.
    EXPECT_EQ(layer->getStroke(out, 0, 0), 1);
    // The layer still holds the style 5 path that gave no stroke, so one path with an outline is
    // enough for the layer to answer 1.
    while (!out.IsEmpty())
        delete out.RemoveHead();
}

TEST_F(AttributeQuery, CopiesKeepTheirNames)
{
    APath* p = square();
    p->setName(AString("Outline"));
    std::unique_ptr<ARoot> copy(p->duplicate());
    auto* path = dynamic_cast<APath*>(copy.get());
    ASSERT_TRUE(path);
    EXPECT_EQ(path->getName(), AString("Outline"));
}

TEST_F(AttributeQuery, GroupSummariesOfPenAndFill)
{
    // The two squares agree in style, pen colour and fill and differ in width, so one query shows
    // both outcomes of a summary.
    APath* a = square(0.25, 2);
    APath* b = square(0.5, 2);
    AObList both;
    both.AddTail(a);
    both.AddTail(b);
    AGroup* g = layer->onMakeGroup(&both);
    ASSERT_TRUE(g);
    ALogPen attr;
    g->getPenAttr(attr);
    EXPECT_EQ(attr.width, std::numeric_limits<double>::max()) << "the widths differ";
    EXPECT_EQ(attr.style, 2) << "the styles agree";
    ASSERT_TRUE(attr.colorItem) << "equal colours stay";
    EXPECT_EQ(attr.colorItem->getColor(), kGreen);
    // Each square has a brush object of its own, so an agreeing group answers with the first
    // child's brush on behalf of all.
    EXPECT_EQ(g->getBrushAttr(), a->getBrush()) << "the same fill item everywhere";
    b->setBrush(new ASolidBrush(doc->addColor(kGiven, 0), 0));
    EXPECT_EQ(g->getBrushAttr(), nullptr) << "fills differ";
    // One child without a pen is enough to clear the summary, although the other child still has
    // its green pen of style 2.
    b->setPen(nullptr);
    g->getPenAttr(attr);
    EXPECT_EQ(attr.colorItem, nullptr);
    EXPECT_EQ(attr.style, -1);

    AGroup empty;
    empty.getPenAttr(attr);
    EXPECT_EQ(attr.cap, -1);
    // The miter limit is a float, so its marker for "no value" is the largest float, not the
    // largest double used for the width.
    EXPECT_EQ(attr.miterLimit, std::numeric_limits<float>::max());
    EXPECT_EQ(empty.getBrushAttr(), nullptr);
}

TEST_F(AttributeQuery, ObjectsWithReferItemsForASeparation)
{
    APath* red = square();
    APath* other = square();
    other->setBrush(new ASolidBrush(doc->addColor(kGiven, 0), 0));
    APath* cut = square();
    cut->setContourCut(1);
    AObList items;
    items.AddTail(doc->addColor(kRed, 0));
    AObList out;
    // Fills the list with reduced copies of the matching objects, which the caller must delete.
    // The yellow square matches nothing and stays out.
    layer->getAllObjectsWithReferItems(out, items, ERIF_FILL);
    ASSERT_EQ(out.GetCount(), 2) << "the red-filled square and the red-filled cut square";
    for (POSITION pos = out.GetHeadPosition(); pos;) {
        auto* copy = static_cast<AObject*>(out.GetNext(pos));
        EXPECT_NE(copy, red);
        EXPECT_EQ(copy->getPen(), nullptr) << "reduced to the fill";
        ASSERT_TRUE(copy->getBrush());
        EXPECT_EQ(copy->getBrush()->Color(), kRed);
        // Deleting inside the loop is possible because GetNext has already moved pos on and the
        // list does not touch its elements. It leaves dangling pointers behind, so the list is
        // emptied before its next use.
        delete copy;
    }
    out.RemoveAll();
    layer->getAllObjectsWithReferItems(out, items, ERIF_FILL | ERIF_NO_CONTOUR_CUT);
    EXPECT_EQ(out.GetCount(), 1);
    while (!out.IsEmpty())
        delete out.RemoveHead();
    // No fill flag is passed here; the contour cut flag alone selects the path, and the copy keeps
    // its cut mark.
    layer->getAllObjectsWithReferItems(out, items, ERIF_ONLY_CONTOUR_CUT);
    ASSERT_EQ(out.GetCount(), 1) << "a plain copy of the cut path";
    EXPECT_TRUE(static_cast<AObject*>(out.GetHead())->getObjectFlags(OF_CONTOUR_CUT));
    while (!out.IsEmpty())
        delete out.RemoveHead();

    // By value: another colour item of the red value counts with ERIF_BY_VALUE only.
    AObList twin;
    // Passing 1 forces a second red item into the table, which no square uses. By identity it
    // therefore finds nothing; by value it finds the plain red square, the cut one being excluded
    // by the flag.
    auto* second = doc->addColor(kRed, 1);
    ASSERT_NE(second, items.GetHead());
    twin.AddTail(second);
    layer->getAllObjectsWithReferItems(out, twin, ERIF_FILL | ERIF_NO_CONTOUR_CUT);
    EXPECT_TRUE(out.IsEmpty());
    layer->getAllObjectsWithReferItems(out, twin, ERIF_FILL | ERIF_NO_CONTOUR_CUT | ERIF_BY_VALUE);
    EXPECT_EQ(out.GetCount(), 1);
    while (!out.IsEmpty())
        delete out.RemoveHead();
    (void)other;
}
