/*
 * Builds a small drawing in an open document, then checks that one further edit can be undone and
 * redone. Helpers fetch colours, pens and fills from the document's reference tables by name,
 * others make paths from geometry alone, and figure() joins the two. The builder collects the
 * figures in one list and hands it to the page in a single transaction; a second transaction
 * groups two of them. Until the page accepts the list the figures belong to the builder, which
 * deletes them when the weld or the insertion fails. The later edit and the search for the
 * editable path work on the page's current layer.
 */
#include "SampleDrawing.h"

#include "tavion/app/AOSDocument.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AGridLayer.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/AGuideLayer.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASubstrateLayer.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tevral/HTOCollectable.h"
#include "tevral/TOF_ROOT.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

constexpr double kPi = std::numbers::pi;

AReferTable* table(AOSDocument& document, const char* className)
{
    AReferenceManager* references = document.getReferenceManager();
    return references ? references->getReferTable(className) : nullptr;
}

// The table's item for `item`: an equal unused item already held replaces it.
template <class Item> Item* enter(AReferTable* table, Item* item)
{
    // The table may answer with another item than the one offered. The offered one is then deleted
    // here, so a caller must go on with the returned pointer and drop its own.
    auto* held = static_cast<Item*>(table->addItem(item, 0, nullptr));
    if (held != item)
        delete item;
    return held;
}

// The colour of that name from the document's colour table, entered when it is missing.
AColorItem* colour(AOSDocument& document, const char* name, const AColor& value)
{
    AReferTable* colours = table(document, "AColorItem");
    // The name alone decides: when an item of that name is held, `value` is ignored and the held
    // colour is used.
    if (auto* held = static_cast<AColorItem*>(colours->findItemByName(AString(name))))
        return held;
    // The cast makes the template deduce AColorItem, the type this function returns, rather than
    // ARGBColorItem.
    return enter(colours, static_cast<AColorItem*>(new ARGBColorItem(AString(name), value)));
}

// A pen on a pen item of the document's pen table.
APen* pen(AOSDocument& document, const char* name, AColorItem* colour, double width, EPenStyle style = 0,
          EPenCapStyle cap = 2)
{
    AReferTable* pens = table(document, "APenItem");
    // Found by name only, so a second call with the same name shares the first item and its
    // colour, width, style and cap are ignored. The star and the cloud share "Blue outline" this
    // way; a different look needs a new name.
    auto* item = static_cast<APenItem*>(pens->findItemByName(AString(name)));
    if (!item)
        item = enter(pens, new APenItem(colour, width, style, cap, 1, 4.0f, name));
    return new APen(item);
}

// A solid fill on an item of the document's fill table.
ABrush* fill(AOSDocument& document, AColorItem* colour)
{
    AReferTable* fills = table(document, "ASolidBrushItem");
    // The fill item takes its colour's name, which gives one shared fill item per colour name.
    auto* item = static_cast<ASolidBrushItem*>(fills->findItemByName(AString(colour->getItemName())));
    if (!item)
        item = enter(fills, new ASolidBrushItem(AString(colour->getItemName()), colour, 0));
    return new ASolidBrush(item);
}

// Null when the table or the named item is missing; the builder treats either as a reason to stop.
ALayerItem* layerItem(AOSDocument& document, const char* name)
{
    AReferTable* layers = table(document, "ALayerItem");
    return layers ? static_cast<ALayerItem*>(layers->findItemByName(AString(name))) : nullptr;
}

// Finishes a path that already has all its segments: the bounding box is updated last, so segments
// appended afterwards would not be in it. A null `inside` leaves the brush unset and sets the
// result flag to 0 instead of 1.
APath* figure(APath* path, const char* name, APen* outline, ABrush* inside)
{
    path->setName(AString(name));
    path->setPen(outline);
    if (inside)
        path->setBrush(inside);
    path->setObjectFlags(OF_RESULT_FLAG, inside ? 1 : 0);
    path->updateBoundingBox();
    return path;
}

// A circle through four quarter arcs.
APath* circle(const AFPoint& centre, double radius)
{
    // The arc call gets no radius; it follows from the distance between this start point and the
    // centre. The badge, centre (2.2, 3.4) and radius 1.4, starts at (3.6, 3.4).
    auto* path = new APath(AFPoint(centre.x + radius, centre.y));
    path->appendArc(centre, 2 * kPi);
    return path;
}

// A five-pointed star.
APath* star(const AFPoint& centre, double outer, double inner)
{
    // Even corners lie on the outer radius and odd ones on the inner, 36 degrees apart, starting
    // straight up. For centre (5.7, 3.7) and radii 1.5 and 0.6, corner 0 is (5.7, 5.2) and corner
    // 5 is (5.7, 3.1).
    auto corner = [&](int i) {
        const double r = i % 2 ? inner : outer;
        const double a = kPi / 2 + i * kPi / 5;
        return AFPoint(centre.x + r * std::cos(a), centre.y + r * std::sin(a));
    };
    auto* path = new APath(corner(0));
    // Ten lines for ten corners: the last index wraps to 0, so the outline ends on exactly the
    // point it started from, with no rounding gap.
    for (int i = 1; i <= 10; ++i)
        path->appendLine(corner(i % 10));
    return path;
}

// A leaf: two curves between its tips.
APath* leaf(const AFPoint& base, const AFPoint& tip)
{
    const double dx = tip.x - base.x, dy = tip.y - base.y;
    // The base-to-tip vector turned a quarter left and scaled to 0.45 of its length. From (4.6,
    // 1.9) to (6.9, 2.6) it is (-0.315, 1.035), which puts the first control point at (4.86,
    // 3.11).
    const AFPoint side(-dy * 0.45, dx * 0.45);
    auto* path = new APath(base);
    path->appendCurve({base.x + dx * 0.25 + side.x, base.y + dy * 0.25 + side.y},
                      {base.x + dx * 0.75 + side.x, base.y + dy * 0.75 + side.y}, tip);
    // The way back runs from tip to base, so the control point at 0.75 comes first, and `side` is
    // subtracted to bulge the other way.
    path->appendCurve({base.x + dx * 0.75 - side.x, base.y + dy * 0.75 - side.y},
                      {base.x + dx * 0.25 - side.x, base.y + dy * 0.25 - side.y}, base);
    return path;
}

// An open wave across the page.
APath* wave(double left, double right, double y, double height)
{
    auto* path = new APath(AFPoint(left, y));
    const int humps = 4;
    const double step = (right - left) / humps;
    for (int i = 0; i < humps; ++i) {
        const double x0 = left + i * step;
        // Humps alternate up and down. The flip puts the control points on both sides of a joint
        // on one straight line through it, so the wave passes the joint without a corner. From 0.7
        // to 7.3 each hump is 1.65 wide.
        const double h = i % 2 ? -height : height;
        path->appendCurve({x0 + step / 3, y + h}, {x0 + 2 * step / 3, y + h}, {x0 + step, y});
    }
    return path;
}

// The fourth line returns to the first corner, so the outline is closed by a segment of its own.
APath* rectangle(const AFRect& r)
{
    auto* path = new APath(AFPoint(r.left, r.top));
    path->appendLine({r.right, r.top});
    path->appendLine({r.right, r.bottom});
    path->appendLine({r.left, r.bottom});
    path->appendLine({r.left, r.top});
    return path;
}

// The union of overlapping circles through the geometry engine's weld, as one figure (a
// compound when the union has holes). Null when the engine gives no result.
AObject* weldCircles(const std::vector<std::pair<AFPoint, double>>& circles)
{
    // Owns the source circles until the function returns; the list `in` only borrows them, so they
    // must outlive the weld.
    std::vector<std::unique_ptr<APath>> shapes;
    AObList in;
    for (const auto& [centre, radius] : circles) {
        shapes.emplace_back(circle(centre, radius));
        in.AddTail(shapes.back().get());
    }
    TOF_CombineWeld weld;
    AObList out;
    // Exactly one result object counts as success. Otherwise whatever came out is deleted before
    // null is returned.
    if (TOF_Action(&weld, &in, &out, 1, 1) < 1 || out.GetCount() != 1) {
        while (!out.IsEmpty())
            delete out.RemoveHead();
        return nullptr;
    }
    // The caller takes ownership. The static type is the base class because the result may be a
    // single path or a compound.
    return static_cast<AObject*>(out.RemoveHead());
}

APath* line(const AFPoint& from, const AFPoint& to)
{
    auto* path = new APath(from);
    path->appendLine(to);
    return path;
}

} // namespace

AFRect vxSamplePageRect()
{
    // The origin is at the lower left, so `top` holds the smaller y: sheet.top + 0.45 in the
    // builder is a line near the lower edge.
    return AFRect(0.0, 0.0, 8.0, 6.0);
}

// Checks what it needs, prepares the master page, and only then opens the first of its two
// transactions. A 0 returned after the first one has closed successfully does not mean an empty
// page: the figures are already placed.
int vxBuildSampleDrawing(AOSDocument& document, const std::function<void(const std::string&)>& log)
{
    ADatabase* master = document.getMasterDatabase();
    ADatabase* page = document.getDatabase(0);
    ALayerItem* substrate = layerItem(document, "Substrate");
    ALayerItem* grid = layerItem(document, "Grid");
    ALayerItem* guide = layerItem(document, "Guide");
    ALayerItem* layer1 = layerItem(document, "Layer 1");
    // Tested before the first allocation, so this return has nothing to free. The pen and fill
    // helpers rely on it, as they use their tables without a null test.
    if (!master || !page || !substrate || !grid || !guide || !layer1 || !table(document, "APenItem") ||
        !table(document, "ASolidBrushItem")) {
        log("the document has no master page, page or standard reference items");
        return 0;
    }

    // The standard library's colours, and a few of the drawing's own.
    AColorItem* black = colour(document, "Black", AColor(0, 0, 0));
    AColorItem* red = colour(document, "Red", AColor(255, 0, 0));
    AColorItem* green = colour(document, "Green", AColor(0, 255, 0));
    AColorItem* blue = colour(document, "Blue", AColor(0, 0, 255));
    AColorItem* yellow = colour(document, "Yellow", AColor(255, 210, 0));
    AColorItem* grey = colour(document, "Grey", AColor(128, 128, 128));
    AColorItem* leafGreen = colour(document, "Leaf", AColor(0, 150, 60));

    const AFRect sheet = vxSamplePageRect();
    // The master page, as a new drawing starts: the substrate, grid and guide layers (shared by
    // every page; a new document has them), and a frame on the guide layer.
    if (!master->findLayer(substrate))
        master->insertChild(new ASubstrateLayer(substrate), nullptr, 0);
    if (!master->findLayer(grid))
        master->insertChild(new AGridLayer(grid), nullptr, 0);
    if (!master->findLayer(guide))
        master->insertChild(new AGuideLayer(guide), nullptr, 0);
    // Looked up only now, because the layer may have been inserted just above.
    ALayer* guideLayer = master->findLayer(guide);
    guideLayer->insertChild(
        figure(rectangle(AFRect(sheet.left + 0.3, sheet.top + 0.3, sheet.right - 0.3, sheet.bottom - 0.3)),
               "Frame", pen(document, "Grey frame", grey, 0.03), nullptr),
        nullptr, 0);

    // The page: figures on "Layer 1", placed as one edit.
    document.setCurrentLayerItem(layer1);
    // Holds plain pointers that the list does not delete itself, hence the explicit loops on the
    // failure paths.
    AObList figures;
    APath* badge =
        figure(circle({2.2, 3.4}, 1.4), "Badge", pen(document, "Black", black, 0.0), fill(document, red));
    figures.AddTail(badge);
    // This pointer and the leaf's are kept beside the list because the grouping needs them once
    // they are on the page.
    APath* starFigure = figure(star({5.7, 3.7}, 1.5, 0.6), "Star", pen(document, "Blue outline", blue, 0.05),
                               fill(document, yellow));
    figures.AddTail(starFigure);
    APath* leafFigure = figure(leaf({4.6, 1.9}, {6.9, 2.6}), "Leaf", pen(document, "Black", black, 0.0),
                               fill(document, leafGreen));
    figures.AddTail(leafFigure);
    // A cloud: three circles welded into one outline.
    AObject* cloud = weldCircles({{{3.55, 5.0}, 0.32}, {{4.0, 5.2}, 0.38}, {{4.45, 5.0}, 0.32}});
    if (!cloud) {
        log("the weld of the cloud gave no outline");
        while (!figures.IsEmpty())
            delete static_cast<AObject*>(figures.RemoveHead());
        return 0;
    }
    // figure() accepts only an APath, and the weld may give a compound, so the same steps are
    // repeated here on the base class and the box is updated through the concrete type.
    cloud->setName(AString("Cloud"));
    cloud->setPen(pen(document, "Blue outline", blue, 0.05));
    cloud->setBrush(fill(document, colour(document, "White", AColor(255, 255, 255))));
    cloud->setObjectFlags(OF_RESULT_FLAG, 1);
    if (auto* outline = dynamic_cast<APath*>(cloud))
        outline->updateBoundingBox();
    else if (auto* compound = dynamic_cast<AComposite*>(cloud))
        compound->updateBoundingBox();
    figures.AddTail(cloud);
    figures.AddTail(
        figure(wave(0.7, 7.3, 1.0, 0.45), "Wave", pen(document, "Wide green", green, 0.12, 0, 1), nullptr));
    // A dashed base line (pen style 1: long dashes; flat ends keep the gaps open).
    figures.AddTail(figure(line({sheet.left + 0.6, sheet.top + 0.45}, {sheet.right - 0.6, sheet.top + 0.45}),
                           "Base line", pen(document, "Dashed blue", blue, 0.03, 1, 0), nullptr));
    // An editable path: lines and curves as points with handles, shown in point-edit mode when the
    // page is rendered.
    auto* curveSource = new APath(AFPoint(0.8, 4.4));
    curveSource->appendCurve({1.0, 5.4}, {1.9, 5.6}, {2.3, 5.0});
    curveSource->appendLine({2.9, 5.3});
    curveSource->appendCurve({3.3, 5.5}, {2.9, 4.3}, {2.4, 4.5});
    // The source path is deleted at the end of this statement; it serves only to construct the
    // editable one.
    auto* editable = new AEditPath(*std::unique_ptr<APath>(curveSource));
    editable->setName(AString("Editable curve"));
    editable->changePen(std::unique_ptr<APen>(pen(document, "Purple outline",
                                                  colour(document, "Purple", AColor(130, 40, 160)), 0.03))
                            .get());
    editable->updateBoundingBox();
    figures.AddTail(editable);
    // Counted before the insertion, so the result does not depend on what that call leaves in the
    // list. Here it is 7.
    const int count = figures.GetCount();
    if (page->beginTransaction() != 1)
        return 0;
    // No layer is named; the current layer item set above directs the figures to "Layer 1". The
    // transaction is closed before the result is tested, so a refusal does not leave it open.
    const int placed = page->onInsertChildren(&figures, nullptr, 0, static_cast<ALayer*>(nullptr));
    page->endTransaction("Draw sample");
    if (!placed) {
        while (!figures.IsEmpty())
            delete static_cast<AObject*>(figures.RemoveHead());
        log("the page refused the sample figures");
        return 0;
    }

    // The star and the leaf become one group.
    AObList pair;
    // The same objects that were inserted, now children of the page. Grouping them in a
    // transaction of its own makes it a separate undo step.
    pair.AddTail(starFigure);
    pair.AddTail(leafFigure);
    if (page->beginTransaction() != 1)
        return 0;
    AGroup* group = page->onMakeGroup(&pair);
    page->endTransaction("Group");
    if (!group) {
        log("the star and the leaf could not be grouped");
        return 0;
    }
    group->setName(AString("Star and leaf"));

    AReferenceManager* references = document.getReferenceManager();
    std::string tables;
    for (int i = 0; i < references->getTableCount(); ++i) {
        AReferTable* t = references->getTableAt(i);
        tables += (i ? ", " : "") + std::to_string(t->GetCount()) + " " + t->getName().str();
    }
    log("sample drawing: substrate, grid and guide layers on the master page, a frame on the guide layer; " +
        std::to_string(count) +
        " figures on \"Layer 1\", two of them grouped; a cloud welded from three circles into one " +
        std::string(cloud->getClassName().c_str()) + "; tables: " + tables);
    // Still the 7 figures placed: the group replaces the star and the leaf as a direct child of
    // the layer but does not change this number.
    return count;
}

// Looks at the direct children of the current layer and returns the first editable path; one
// inside a group is not found.
AObject* vxFindSampleEditPath(AOSDocument& document)
{
    ADatabase* page = document.getDatabase(0);
    ALayer* layer = page ? page->getCurrentLayer() : nullptr;
    if (!layer)
        return nullptr;
    for (POSITION pos = layer->getChildrenList().GetHeadPosition(); pos;)
        if (auto* editable = dynamic_cast<AEditPath*>(layer->getChildrenList().GetNext(pos)))
            return editable;
    return nullptr;
}

// Judges the history by the layer's child count alone: with 6 children before the edit, it must
// read 7 after it, 6 after undo and 7 after redo.
int vxRunSampleEdit(AOSDocument& document, const std::function<void(const std::string&)>& log)
{
    ADatabase* page = document.getDatabase(0);
    ALayer* layer = page ? page->getCurrentLayer() : nullptr;
    AUndoRedoManager* history = document.getUndoRedoManager();
    if (!layer || !history)
        return 0;
    const int before = layer->getChildCount();

    APath* sun =
        figure(circle({7.1, 5.1}, 0.4), "Sun",
               pen(document, "Orange outline", colour(document, "Orange", AColor(255, 140, 0)), 0.04),
               fill(document, colour(document, "Yellow", AColor(255, 210, 0))));
    if (page->beginTransaction() != 1) {
        delete sun;
        return 0;
    }
    const int inserted = page->onInsertChild(sun, nullptr, 0, static_cast<ALayer*>(nullptr));
    if (!inserted)
        delete sun; // refused: the page did not take it
    // endTransaction stands first in the condition so that it runs even when the insertion was
    // refused; the count is read only once the transaction has closed.
    if (!page->endTransaction("Add sun") || !inserted || layer->getChildCount() != before + 1)
        return 0;
    const char* name = history->getUndoString();
    log(std::string("edit \"") + (name ? name : "") + "\": " + std::to_string(history->countUndoSteps()) +
        " undo steps in the history");

    // Undo must come first, as redo can only bring back a step that has just been undone.
    history->performUndo();
    const int afterUndo = layer->getChildCount();
    history->performRedo();
    const int afterRedo = layer->getChildCount();
    log("undo leaves " + std::to_string(afterUndo) + " objects on the layer, redo brings back " +
        std::to_string(afterRedo));
    return afterUndo == before && afterRedo == before + 1 ? 1 : 0;
}
