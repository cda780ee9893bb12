// Inserting N simple figures into one layer in one transaction, ending it into the undo history,
// then undoing and redoing it. The time per object should not grow with N.
#include "support/BenchApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AUndoRedoManager.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_InsertUndoRedo(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<AOSDocument>();
        doc->initializeNewDocument();
        ADocView view(doc.get());
        ADocView::SetActiveView(&view);
        ADatabase* page = doc->getDatabase(0);
        auto* layer = new ALayer();
        page->insertChild(layer, nullptr, 0);
        AObList figures;
        for (int i = 0; i < n; ++i) {
            auto* figure = new AFigure();
            AQuickMatrix m(1, 0, 0, 1, i % 1000, i / 1000);
            figure->setMatrix(&m);
            figures.AddTail(figure);
        }
        state.ResumeTiming();

        page->beginTransaction();
        layer->onInsertChildren(&figures, nullptr, 0, 0);
        const ATransactionBase* step = page->endTransaction("Insert");
        AUndoRedoManager* history = doc->getUndoRedoManager();
        history->performUndo();
        history->performRedo();

        state.PauseTiming();
        if (!step || layer->getChildCount() != n)
            state.SkipWithError("the edit did not round-trip");
        ADocView::SetActiveView(nullptr);
        doc.reset();
        state.ResumeTiming();
    }
    // Seconds per object (shown with an SI prefix: u = microseconds, n = nanoseconds).
    state.counters["per_object"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_InsertUndoRedo)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
