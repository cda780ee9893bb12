#include "SampleMask.h"

#include "tavion/app/AOSDocument.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AUndoRedoManager.h"
#include "vxutil/AObList.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
template <class Item> Item* enter(AReferTable* table, Item* item)
{
    auto* held = static_cast<Item*>(table->addItem(item, 0, nullptr));
    if (held != item)
        delete item;
    return held;
}

// A solid fill on a named item of the document's tables (colour and fill entered when missing).
ABrush* namedFill(AOSDocument& document, const char* name, const AColor& value)
{
    AReferenceManager* references = document.getReferenceManager();
    AReferTable* colours = references ? references->getReferTable("AColorItem") : nullptr;
    AReferTable* fills = references ? references->getReferTable("ASolidBrushItem") : nullptr;
    if (!colours || !fills)
        return nullptr;
    auto* colour = static_cast<AColorItem*>(colours->findItemByName(AString(name)));
    if (!colour)
        colour = enter(colours, static_cast<AColorItem*>(new ARGBColorItem(AString(name), value)));
    auto* item = static_cast<ASolidBrushItem*>(fills->findItemByName(AString(name)));
    if (!item)
        item = enter(fills, new ASolidBrushItem(AString(name), colour, 0));
    return new ASolidBrush(item);
}

constexpr AFPoint kCentre(7.05, 0.95);
constexpr double kOuter = 0.6, kInner = 0.25;

APath* starPath()
{
    auto corner = [](int i) {
        const double r = (i % 2) ? kInner : kOuter, a = std::numbers::pi / 2 + i * std::numbers::pi / 5;
        return AFPoint(kCentre.x + r * std::cos(a), kCentre.y + r * std::sin(a));
    };
    auto* p = new APath(corner(0));
    for (int i = 1; i <= 10; ++i)
        p->appendLine(corner(i % 10));
    return p;
}

// Vertical stripes over the star's box, alternating two colours (not yet placed).
std::vector<APath*> stripes(AOSDocument& document)
{
    std::vector<APath*> out;
    const double width = 0.1;
    const char* names[] = {"Stripe rose", "Stripe blue"};
    const AColor colours[] = {AColor(230, 40, 90), AColor(40, 90, 220)};
    int i = 0;
    for (double x = kCentre.x - kOuter; x < kCentre.x + kOuter; x += width, ++i) {
        auto* s = new APath(AFPoint(x, kCentre.y - kOuter));
        s->appendLine({x + width, kCentre.y - kOuter});
        s->appendLine({x + width, kCentre.y + kOuter});
        s->appendLine({x, kCentre.y + kOuter});
        s->appendLine({x, kCentre.y - kOuter});
        s->setBrush(namedFill(document, names[i % 2], colours[i % 2]));
        s->setPen(nullptr);
        out.push_back(s);
    }
    return out;
}
} // namespace

int vxAddSampleMask(AOSDocument& document, const std::function<void(const std::string&)>& log)
{
    ADatabase* page = document.getDatabase(0);
    ALayer* layer = page ? page->getCurrentLayer() : nullptr;
    if (!layer)
        return 0;
    std::vector<APath*> pieces = stripes(document);
    APath* shape = starPath();
    shape->setName(AString("Mask star"));
    shape->setBrush(namedFill(document, "Mask black", AColor(0, 0, 0)));
    if (page->beginTransaction() != 1) {
        for (APath* p : pieces)
            delete p;
        delete shape;
        return 0;
    }
    // The stripes are placed and grouped as a user would, then grouped with the star into the mask.
    AObList placed;
    for (APath* p : pieces) {
        if (page->onInsertChild(p, nullptr, 0, layer))
            placed.AddTail(p);
        else
            delete p;
    }
    AGroup* content = layer->onMakeGroup(&placed);
    AObList both;
    if (content) {
        content->setName(AString("Stripes"));
        both.AddTail(content);
    }
    if (!content || !page->onInsertChild(shape, nullptr, 0, layer)) {
        delete shape;
        page->endTransaction("Mask");
        log("mask: the stripes or the star could not be placed");
        return 0;
    }
    both.AddTail(shape);
    auto* mask = new AMask();
    mask->setName(AString("Striped star"));
    const int combined = mask->onCombine(&both, layer);
    page->endTransaction("Mask");
    if (!combined) {
        delete mask;
        log("mask: the stripes and the star could not be combined");
        return 0;
    }
    // Reading the mask's fill from its first child built the stripes' results, which a document
    // read back does not have yet: they go, to be made again when drawn.
    for (POSITION pos = content->getChildrenList().GetHeadPosition(); pos;)
        static_cast<AObject*>(content->getChildrenList().GetNext(pos))->destroyResult();
    // A stored document has no history: the steps, which hold what they moved, go before the
    // document is stored and compared with its copy.
    if (AUndoRedoManager* history = document.getUndoRedoManager())
        history->clearUndoRedoInfo();
    const bool clips = mask->hitTest(kCentre, HT_INTERIOR, 0.0) &&
                       !mask->hitTest(AFPoint(kCentre.x, kCentre.y - kOuter * 0.9), HT_INTERIOR, 0.0);
    log(std::string("mask: ") + std::to_string(content->getChildCount()) + " stripes clipped to a star" +
        (clips ? "" : ", NOT clipping"));
    return clips ? 1 : 0;
}
