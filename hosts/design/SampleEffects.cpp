/*
 * Exercises compounds, the selection and swatch libraries, and reports each result to the log. The
 * first entry point adds a ring to the page's current layer, then moves, recolours and duplicates
 * it through the view's selection. Each of these edits goes through step(), which wraps it in a
 * transaction and tests its effect after the edit, after undo and after redo. The ring pointer
 * made by the first edit is used by the later ones, so their order is fixed, and the first failure
 * ends the run. The swatch check is separate and compares a saved library with a fresh one loaded
 * from the same file.
 */
#include "SampleEffects.h"

#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ASwatchTable.h"
#include "tavion/model/AUndoRedoManager.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AObList.h"

#include <cmath>
#include <map>
#include <numbers>
#include <string>

namespace
{
using Log = std::function<void(const std::string&)>;

// Shared by the drawing of the ring, its hit tests and the selection rectangle, so all three move
// together.
constexpr AFPoint kRingCentre(1.0, 5.2);

APath* circle(const AFPoint& centre, double radius)
{
    auto* path = new APath(AFPoint(centre.x + radius, centre.y));
    path->appendArc(centre, 2 * std::numbers::pi);
    return path;
}

// One step on the page inside its transaction; the step is then undone and redone. check tells
// whether the edit's effect is present.
template <class Edit, class Check>
bool step(AOSDocument& document, const char* name, Edit&& edit, Check&& check, const Log& log)
{
    // The check must answer true after the edit, false after undo and true after redo. A check
    // that is true regardless of the edit therefore fails the step.
    ADatabase* page = document.getDatabase(0);
    AUndoRedoManager* history = document.getUndoRedoManager();
    if (!page || !history || page->beginTransaction() != 1)
        return false;
    // The result is kept rather than returned at once, so that the transaction is ended even when
    // the edit fails.
    const bool done = edit();
    if (!page->endTransaction(name) || !done || !check())
        return false;
    history->performUndo();
    const bool undone = !check();
    history->performRedo();
    const bool redone = check();
    log(std::string("selection: \"") + name + "\" " + (undone && redone ? "undone and redone" : "FAILED"));
    return undone && redone;
}

// A ring: two circles combined into one compound, the inner one a hole.
AComposite* addRing(AOSDocument& document, const Log& log)
{
    ADatabase* page = document.getDatabase(0);
    ALayer* layer = page ? page->getCurrentLayer() : nullptr;
    if (!layer)
        return nullptr;
    // Captured by reference: `make` fills it in and `present` reads it afterwards, including after
    // undo. The object itself must therefore outlive its removal from the layer.
    AComposite* ring = nullptr;
    auto make = [&] {
        APath* outer = circle(kRingCentre, 0.5);
        APath* inner = circle(kRingCentre, 0.28);
        outer->setName(AString("Ring outside"));
        inner->setName(AString("Ring hole"));
        outer->setPen(new APen(document.addColor(AColor(0, 0, 0), 0), 0.02));
        outer->setBrush(new ASolidBrush(document.addColor(AColor(0, 150, 140), 0), 0));
        AObList both;
        for (APath* p : {outer, inner}) {
            if (!page->onInsertChild(p, nullptr, 0, layer)) {
                delete p;
                return false;
            }
            both.AddTail(p);
        }
        // Both circles are already children of the layer here, the outer one first; only the outer
        // one was given a pen and a fill.
        ring = layer->onMakeComposite(&both);
        if (ring)
            ring->setName(AString("Ring"));
        return ring != nullptr;
    };
    // The parent tells whether the ring is on the layer, since the pointer stays set after undo.
    auto present = [&] { return ring && ring->getParent() == layer; };
    if (!step(document, "Add ring", make, present, log))
        return nullptr;
    // Inside the hole is outside the ring; between the circles is inside.
    const bool hole = !ring->hitTest(kRingCentre, HT_INTERIOR, 0.0) &&
                      ring->hitTest(AFPoint(kRingCentre.x + 0.4, kRingCentre.y), HT_INTERIOR, 0.0);
    log(std::string("ring: one compound of ") + std::to_string(ring->getChildCount()) + " circles" +
        (hole ? ", its middle a hole" : ", its middle NOT a hole"));
    // The second hit test lies 0.4 from the centre, between the radii 0.28 and 0.5. When either
    // test fails the caller gets null, though the compound remains on the page.
    return hole ? ring : nullptr;
}

// Starts from an empty selection and goes on only if the rectangle picks the ring and nothing
// else, because the following edits act on whatever is selected.
bool editThroughSelection(AOSDocument& document, ADocView* view, AComposite* ring, const Log& log)
{
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!selection)
        return false;
    selection->resetSelection(0);
    // Half a side is 0.6 against an outer radius of 0.5, so the rectangle, from (0.4, 4.6) to
    // (1.6, 5.8), encloses the ring with a margin.
    const AFRect around(kRingCentre.x - 0.6, kRingCentre.y - 0.6, kRingCentre.x + 0.6, kRingCentre.y + 0.6);
    const long picked = selection->selectObject(around, HT_ENCLOSE | HT_BOX_ONLY, 0, 0.0, nullptr, 1);
    if (picked != 1 || selection->getSelectedChild(1) != ring) {
        log("selection: " + std::to_string(picked) + " objects picked by the rectangle around the ring");
        return false;
    }
    log("selection: the ring picked by rectangle");

    AFRect box;
    ring->getBoundingBox(&box);
    // Recorded before the move as the fixed reference: after undo the edge is back here, 0.1 short
    // of the target, and movedBy(0.1) turns false.
    const double left = box.left;
    auto movedBy = [&](double dx) {
        AFRect now;
        ring->getBoundingBox(&now);
        // Compared with a small tolerance because the sums are floating-point and need not match
        // to the last bit.
        return std::fabs(now.left - (left + dx)) < 1e-9;
    };
    if (!step(
            document, "Move", [&] { return selection->onMove(0.1, -0.1) == 1; }, [&] { return movedBy(0.1); },
            log))
        return false;

    // A local object passed by address; it stays alive through the edit, its undo and its redo.
    APen wide(document.addColor(AColor(120, 0, 160), 0), 0.05);
    // The new colour must have reached every circle as well as the compound. The ring was drawn in
    // black, so undo makes this false.
    auto hasWide = [&] {
        for (POSITION pos = ring->getChildrenList().GetHeadPosition(); pos;) {
            auto* child = static_cast<AObject*>(ring->getChildrenList().GetNext(pos));
            if (!child->getPen() || child->getPen()->Color() != AColor(120, 0, 160))
                return false;
        }
        return ring->getPen() && ring->getPen()->Color() == AColor(120, 0, 160);
    };
    if (!step(
            document, "Pen", [&] { return selection->onChangePen(&wide, nullptr) == 1; }, hasWide, log))
        return false;

    // The baseline is counted after the earlier steps, so only the copy can raise it by one.
    // Without a layer the check is false and the step fails.
    ALayer* layer = ring->getLayer();
    const int before = layer ? layer->getChildCount() : 0;
    AObject* copy = nullptr;
    auto duplicated = [&] { return layer && layer->getChildCount() == before + 1; };
    if (!step(
            document, "Duplicate",
            [&] {
                if (selection->onDuplicate(1, 1) != 1)
                    return false;
                // After duplicating, the selection is expected to hold the copy in place of the
                // original; finding the ring there counts as failure.
                copy = selection->getSelectedChild(1);
                return copy && copy != ring;
            },
            duplicated, log))
        return false;
    const bool named = copy && copy->getName() == ring->getName();
    log(std::string("selection: the copy is ") + (named ? "named like the ring" : "NOT named like the ring"));
    selection->resetSelection(0);
    return named;
}

// The colours of the library's colour table: name and value, in order.
std::map<std::string, unsigned> colours(const ASwatchTable& library)
{
    // The map sorts by name, so two libraries compare equal whatever the order of their tables;
    // for a repeated name the last colour stays. A missing table gives an empty map.
    std::map<std::string, unsigned> out;
    AReferTable* table = library.getReferTable("AColorItem");
    for (POSITION pos = table ? table->GetHeadPosition() : nullptr; pos;)
        if (auto* item = dynamic_cast<AColorItem*>(table->GetNext(pos)))
            out[item->getItemName()] = item->getColor().getColorRef();
    return out;
}

bool swatchRoundTrip(const std::string& path, const Log& log)
{
    ASwatchTable library;
    library.newTable();
    if (!library.mergeFromDoc() || !library.save(AFilePath(path.c_str())))
        return false;
    const std::map<std::string, unsigned> written = colours(library);
    // A second, separate library, so that what is compared can only have come from the file.
    ASwatchTable back;
    if (!back.load(AFilePath(path.c_str())))
        return false;
    // Two empty maps would also be equal, so an empty library is counted as a failure.
    const bool same = !written.empty() && colours(back) == written;
    log("swatches: " + std::to_string(written.size()) + " colours of the document written to " + path +
        (same ? ", read back the same" : ", read back DIFFERENT"));
    return same;
}
} // namespace

int vxRunSampleEffects(AOSDocument& document, ADocView* view, const Log& log)
{
    // The ring must exist before the selection can pick it; a null here ends the run with the
    // history left as it is.
    AComposite* ring = addRing(document, log);
    if (!ring)
        return 0;
    if (!editThroughSelection(document, view, ring, log))
        return 0;
    // The steps hold the pens and fills they replaced; a stored document has no history, so the
    // demonstration's history goes before the document is stored and compared with its copy.
    if (AUndoRedoManager* history = document.getUndoRedoManager())
        history->clearUndoRedoInfo();
    return 1;
}

int vxRunSampleSwatches(const std::string& swatchPath, const Log& log)
{
    return swatchRoundTrip(swatchPath, log) ? 1 : 0;
}
