#include "SampleDrawing.h"

#include "ABrush.h"
#include "AColorItem.h"
#include "ADatabase.h"
#include "ALayer.h"
#include "AOSDocument.h"
#include "APath.h"
#include "APen.h"
#include "AUndoRedoManager.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The document's colour item of that name and value (an equal item already held is reused).
AColorItem* colour(AOSDocument& document, const char* name, const AColor& value)
{
    AColorItem* item = new ARGBColorItem(AString(name), value);
    return document.addColor(item, 0);
}

APath* place(ALayer* layer, APath* path, const char* name, APen* pen, ABrush* brush)
{
    path->setName(AString(name));
    path->setPen(pen);
    if (brush)
        path->setBrush(brush);
    path->setObjectFlags(OF_RESULT_FLAG, brush ? 1 : 0);
    layer->insertChild(path, nullptr, 0);
    path->updateBoundingBox();
    return path;
}

// A circle through four quarter arcs.
APath* circle(const AFPoint& centre, double radius)
{
    auto* path = new APath(AFPoint(centre.x + radius, centre.y));
    path->appendArc(centre, 2 * kPi);
    return path;
}

// A five-pointed star.
APath* star(const AFPoint& centre, double outer, double inner)
{
    auto corner = [&](int i) {
        const double r = i % 2 ? inner : outer;
        const double a = kPi / 2 + i * kPi / 5;
        return AFPoint(centre.x + r * std::cos(a), centre.y + r * std::sin(a));
    };
    auto* path = new APath(corner(0));
    for (int i = 1; i <= 10; ++i)
        path->appendLine(corner(i % 10));
    return path;
}

// A leaf: two curves between its tips.
APath* leaf(const AFPoint& base, const AFPoint& tip)
{
    const double dx = tip.x - base.x, dy = tip.y - base.y;
    const AFPoint side(-dy * 0.45, dx * 0.45);
    auto* path = new APath(base);
    path->appendCurve({base.x + dx * 0.25 + side.x, base.y + dy * 0.25 + side.y},
                      {base.x + dx * 0.75 + side.x, base.y + dy * 0.75 + side.y}, tip);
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
        const double h = i % 2 ? -height : height;
        path->appendCurve({x0 + step / 3, y + h}, {x0 + 2 * step / 3, y + h}, {x0 + step, y});
    }
    return path;
}

APath* rectangle(const AFRect& r)
{
    auto* path = new APath(AFPoint(r.left, r.top));
    path->appendLine({r.right, r.top});
    path->appendLine({r.right, r.bottom});
    path->appendLine({r.left, r.bottom});
    path->appendLine({r.left, r.top});
    return path;
}

} // namespace

AFRect vxSamplePageRect() { return AFRect(0.0, 0.0, 8.0, 6.0); }

int vxBuildSampleDrawing(AOSDocument& document, const std::function<void(const std::string&)>& log)
{
    ADatabase* page = document.getDatabase(0);
    if (!page)
        return 0;

    AColorItem* black = colour(document, "Black", AColor(0, 0, 0));
    AColorItem* red = colour(document, "Red", AColor(255, 0, 0));
    AColorItem* green = colour(document, "Green", AColor(0, 160, 0));
    AColorItem* blue = colour(document, "Blue", AColor(0, 0, 255));
    AColorItem* yellow = colour(document, "Yellow", AColor(255, 210, 0));
    AColorItem* grey = colour(document, "Grey", AColor(128, 128, 128));

    auto* layer = new ALayer();
    layer->setName(AString("Layer 1"));
    page->insertChild(layer, nullptr, 0);

    const AFRect sheet = vxSamplePageRect();
    int figures = 0;
    // A frame inside the page edge and a dashed base line (pen style 1: long dashes).
    place(layer, rectangle(AFRect(sheet.left + 0.3, sheet.top + 0.3, sheet.right - 0.3, sheet.bottom - 0.3)),
          "Frame", new APen(grey, 0.03, "Grey outline"), nullptr);
    ++figures;
    auto* base = new APath(AFPoint(sheet.left + 0.6, sheet.top + 0.45));
    base->appendLine({sheet.right - 0.6, sheet.top + 0.45});
    place(layer, base, "Base line", new APen(blue, 0.03, 1, 0, 1, 4.0f, "Dashed blue"), nullptr);
    ++figures;
    place(layer, circle({2.2, 3.4}, 1.4), "Badge", new APen(black, 0.04, "Black outline"),
          new ASolidBrush(red, 0));
    ++figures;
    place(layer, star({5.7, 3.7}, 1.5, 0.6), "Star", new APen(blue, 0.05, "Blue outline"),
          new ASolidBrush(yellow, 0));
    ++figures;
    place(layer, leaf({4.6, 1.9}, {6.9, 2.6}), "Leaf", new APen(black, 0.0, "Hairline"),
          new ASolidBrush(green, 0));
    ++figures;
    place(layer, wave(0.7, 7.3, 1.0, 0.45), "Wave", new APen(green, 0.12, 0, 1, 1, 4.0f, "Wide green"), nullptr);
    ++figures;

    log("sample page: " + std::to_string(figures) + " figures on layer \"Layer 1\", " +
        std::to_string(document.getColorTable().GetCount()) + " colours, " +
        std::to_string(document.getPenTable().GetCount()) + " pens, " +
        std::to_string(document.getBrushTable().GetCount()) + " fills in the document's tables");
    return figures;
}

int vxRunSampleEdit(AOSDocument& document, const std::function<void(const std::string&)>& log)
{
    ADatabase* page = document.getDatabase(0);
    auto* layer = page ? dynamic_cast<ALayer*>(page->getObjectAt(0)) : nullptr;
    AUndoRedoManager* history = document.getUndoRedoManager();
    if (!layer || !history)
        return 0;
    const int before = layer->getChildCount();

    auto* sun = circle({7.1, 5.1}, 0.4);
    sun->setName(AString("Sun"));
    sun->setPen(new APen(colour(document, "Orange", AColor(255, 140, 0)), 0.04, "Orange outline"));
    sun->setBrush(new ASolidBrush(colour(document, "Yellow", AColor(255, 210, 0)), 0));
    sun->setObjectFlags(OF_RESULT_FLAG, 1);
    if (page->beginTransaction() != 1) {
        delete sun;
        return 0;
    }
    const int inserted = layer->onInsertChild(sun, nullptr, 0, 0);
    if (!inserted)
        delete sun; // refused: the layer did not take it
    if (!page->endTransaction("Add sun") || !inserted || layer->getChildCount() != before + 1)
        return 0;
    const char* name = history->getUndoString();
    log(std::string("edit \"") + (name ? name : "") + "\": " + std::to_string(history->countUndoSteps()) +
        " undo step");

    history->performUndo();
    const int afterUndo = layer->getChildCount();
    history->performRedo();
    const int afterRedo = layer->getChildCount();
    log("undo leaves " + std::to_string(afterUndo) + " figures, redo brings back " + std::to_string(afterRedo));
    return afterUndo == before && afterRedo == before + 1 ? 1 : 0;
}
