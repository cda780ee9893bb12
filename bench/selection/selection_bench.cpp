// One layer of N unit squares: select all by rectangle, sort, move the selection as one undoable
// step and undo it. The reference, in the same program, hit-tests the same figures with the same
// rectangle, moves each hit with its own onMove in one database transaction and undoes it. Both
// run in pairs on drawings of their own; the ratio is the median of the pairs'. The time per
// object should not grow with N.
#include "support/BenchApp.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace
{

struct Drawing {
    std::unique_ptr<AOSDocument> doc;
    std::unique_ptr<ADocView> view;
    ADatabase* page = nullptr;
    ALayer* layer = nullptr;

    explicit Drawing(int n)
    {
        doc = std::make_unique<AOSDocument>();
        doc->initializeNewDocument();
        view = std::make_unique<ADocView>(doc.get());
        ADocView::SetActiveView(view.get());
        page = doc->getDatabase(0);
        layer = new ALayer();
        page->insertChild(layer, nullptr, 0);
        for (int i = 0; i < n; ++i) {
            auto* p = new APath(AFPoint(0, 0));
            p->appendLine({0.5, 0});
            p->appendLine({0.5, 0.5});
            p->appendLine({0, 0.5});
            p->appendLine({0, 0});
            p->move(i % 1000, i / 1000);
            layer->insertChild(p, nullptr, 0);
        }
        AFRect box;
        for (POSITION pos = layer->getChildrenList().GetHeadPosition(); pos;)
            static_cast<AObject*>(layer->getChildrenList().GetNext(pos))->getBoundingBox(&box);
    }
    ~Drawing()
    {
        ADocView::SetActiveView(nullptr);
        view.reset();
        doc.reset();
    }
};

const AFRect kAll(-1, -1, 1001, 1001);

// Ours: select all by rectangle, sort, move the selection as one step and undo it. Seconds.
double selectionMove(Drawing& drawing, int n, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ASelection* s = drawing.view->getSelection();
    s->selectObject(kAll, HT_ENCLOSE, 0, 0.0, nullptr, 1);
    drawing.page->beginTransaction();
    s->onMove(0.25, 0.25);
    const ATransactionBase* step = drawing.page->endTransaction("Move");
    drawing.doc->getUndoRedoManager()->performUndo();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ok = ok && step && s->getCount() == n;
    s->resetSelection(0);
    return seconds;
}

// The reference: hit-test each figure with the same rectangle, move each hit with its own onMove
// in one database transaction and undo it. Seconds.
double eachObjectMove(Drawing& drawing, int n, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    int hits = 0;
    drawing.page->beginTransaction();
    for (POSITION pos = drawing.layer->getChildrenList().GetHeadPosition(); pos;) {
        auto* object = static_cast<AObject*>(drawing.layer->getChildrenList().GetNext(pos));
        if (object->hitTest(kAll, HT_ENCLOSE, 0.0)) {
            object->onMove(0.25, 0.25);
            ++hits;
        }
    }
    const ATransactionBase* step = drawing.page->endTransaction("Move");
    drawing.doc->getUndoRedoManager()->performUndo();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ok = ok && step && hits == n;
    return seconds;
}

// Median seconds per object of ours and of the reference, by size, for the growth ratios.
struct PerObject {
    double ours;
    double reference;
};
std::map<int, PerObject>& perObjectSeconds()
{
    static std::map<int, PerObject> seconds;
    return seconds;
}

// Both sides on their own fresh drawings of the same figures, alternated in one loop (which goes
// first alternates too), each timed from the first selection step to the end of the undo.
void BM_SelectionMove(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    vxbench::PairedRuns runs;
    bool ok = true;
    {
        // One warm-up pair: the first drawings of a process pay for the allocator's growth.
        Drawing a(n), b(n);
        selectionMove(a, n, ok);
        eachObjectMove(b, n, ok);
    }
    for (auto _ : state) {
        auto ours = std::make_unique<Drawing>(n);
        auto reference = std::make_unique<Drawing>(n);
        runs.Pair(
            [&] {
                ADocView::SetActiveView(ours->view.get());
                return selectionMove(*ours, n, ok);
            },
            [&] {
                ADocView::SetActiveView(reference->view.get());
                return eachObjectMove(*reference, n, ok);
            });
        state.SetIterationTime(runs.Last());
        ours.reset();
        reference.reset();
    }
    if (!ok)
        state.SkipWithError("a side did not take every figure");
    const std::string size = n >= 100000 ? "100,000" : "10,000";
    runs.Report(state, "selection / each object, " + size, 1.5, vxbench::Goal::atMost);
    perObjectSeconds()[n] = {runs.MedianOurs() / n, runs.MedianReference() / n};
    state.counters["per_object_us"] = perObjectSeconds()[n].ours * 1e6;
    if (perObjectSeconds().count(10000) && perObjectSeconds().count(100000)) {
        const PerObject small = perObjectSeconds()[10000], large = perObjectSeconds()[100000];
        vxbench::recordFigure("selection per object, 100,000 / 10,000",
                              {large.ours, small.ours, 1.5, vxbench::Goal::atMost}, state);
        // How the reference's own time per object grows on the same machine: what the memory
        // of a larger page costs any walk over it.
        vxbench::recordFigure("selection, the reference's per object, 100,000 / 10,000 (no goal)",
                              {large.reference, small.reference, 0, vxbench::Goal::atMost}, state);
    }
}

} // namespace

BENCHMARK(BM_SelectionMove)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv, {});
}
