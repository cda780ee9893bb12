// Copy and paste of a page of 100,000 figures sharing 1,000 pens and 1,000 fills. Ours: select
// everything, clone the selection into a mini document (its own reference tables), then merge it
// into another document's page as one undoable "Paste" step. The reference, in the same program:
// duplicate the same objects into a list (and free them). Both run in pairs after one uncounted
// pair that warms the heap; the ratio is the median of the pairs'.
#include "support/BenchApp.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{

constexpr int kFigures = 100000;
constexpr int kShared = 1000;

struct Drawing {
    std::unique_ptr<AOSDocument> doc;
    std::unique_ptr<ADocView> view;
    ADatabase* page = nullptr;

    explicit Drawing(int figures)
    {
        doc = std::make_unique<AOSDocument>();
        doc->initializeNewDocument();
        view = std::make_unique<ADocView>(doc.get());
        page = doc->getDatabase(0);
        std::vector<APen*> pens;
        std::vector<ABrush*> fills;
        for (int i = 0; i < kShared && figures > 0; ++i) {
            const AColor colour(i % 256, (i / 256) * 40, 128);
            auto* pen = new APen(colour, 0.01 * (1 + i % 50));
            doc->addPen(pen, 0);
            pens.push_back(pen);
            auto* fill = new ASolidBrush(AColor(128, i % 256, (i / 256) * 40), nullptr);
            doc->addBrush(fill, 0);
            fills.push_back(fill);
        }
        for (int i = 0; i < figures; ++i) {
            auto* p = new APath(AFPoint(0, 0));
            p->appendLine({0.5, 0});
            p->appendLine({0.5, 0.5});
            p->appendLine({0, 0.5});
            p->move(i % 1000, i / 1000);
            p->setPen(static_cast<APen*>(pens[i % kShared]->duplicate()));
            p->setBrush(static_cast<ABrush*>(fills[(i / 7) % kShared]->duplicate()));
            page->getCurrentLayer()->insertChild(p, nullptr, 0);
        }
        for (APen* pen : pens)
            delete pen;
        for (ABrush* fill : fills)
            delete fill;
    }
    ~Drawing()
    {
        if (ADocView::GetActiveView() == view.get())
            ADocView::SetActiveView(nullptr);
        view.reset();
        doc.reset();
    }
};

const AFRect kAll(-1, -1, 1001, 1001);

// Both sides copy the figures as a paste finds them: a user selects them first, which works out
// each figure's box (a wide pen's outline widens it), and a figure's copy takes the box along (not
// the outline: a copy works its own out when it is drawn). Selecting once before the pair gives
// both sides that same state, whichever of them runs first.
void selectOnce(Drawing& source)
{
    ADocView::SetActiveView(source.view.get());
    ASelection* s = source.view->getSelection();
    s->selectObject(kAll, HT_ENCLOSE, 0, 0.0, nullptr, 1);
    s->resetSelection(0);
}

// Ours: select all, clone, merge into the target as one "Paste". Seconds.
double copyPaste(Drawing& source, Drawing& target, bool& ok)
{
    ADocView::SetActiveView(source.view.get());
    ASelection* s = source.view->getSelection();
    s->selectObject(kAll, HT_ENCLOSE, 0, 0.0, nullptr, 1);
    const auto start = std::chrono::steady_clock::now();
    ADocument* mini = source.doc->cloneDocument(source.page, s);
    const bool merged = mini && target.doc->mergeDocument(mini, target.page, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (mini && !merged)
        source.doc->releaseMiniDocument(mini);
    ok = ok && merged && s->getCount() == kFigures;
    s->resetSelection(0);
    return seconds;
}

// The reference: duplicate the same objects into a list. Seconds.
double duplicateAll(Drawing& source, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    AObList copies;
    ALayer* layer = source.page->getCurrentLayer();
    for (POSITION pos = layer->getChildrenList().GetHeadPosition(); pos;)
        copies.AddTail(static_cast<AObject*>(layer->getChildrenList().GetNext(pos))->duplicate());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ok = ok && copies.GetCount() == kFigures;
    while (!copies.IsEmpty())
        delete copies.RemoveHead();
    return seconds;
}

void BM_CopyPaste(benchmark::State& state)
{
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    AReferTableSet::onInitialize();
    AReferenceManager::createStdLibrary();
    bool ok = true;
    {
        // One pair of the same size first, not counted: the first copies of a process land in
        // memory never touched before, and faulting those pages in costs both sides seconds on a
        // loaded machine (a small warm-up does not help, so it is not a table built lazily).
        Drawing source(kFigures);
        Drawing target(0);
        selectOnce(source);
        vxbench::PairedRuns warmUp;
        warmUp.Pair([&] { return copyPaste(source, target, ok); }, [&] { return duplicateAll(source, ok); });
    }
    vxbench::PairedRuns runs;
    for (auto _ : state) {
        auto source = std::make_unique<Drawing>(kFigures);
        auto target = std::make_unique<Drawing>(0);
        selectOnce(*source);
        runs.Pair([&] { return copyPaste(*source, *target, ok); }, [&] { return duplicateAll(*source, ok); });
        state.SetIterationTime(runs.Last());
        target.reset();
        source.reset();
    }
    if (!ok)
        state.SkipWithError("a side did not copy every figure");
    runs.Report(state, "copy and paste / duplicate, 100,000 figures", 3.0, vxbench::Goal::atMost);
    AReferenceManager::freeStdReference();
}

} // namespace

BENCHMARK(BM_CopyPaste)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv, {});
}
