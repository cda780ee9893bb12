// Inserting N simple figures into one layer in one transaction, ending it into the undo history,
// then undoing and redoing it. The time per object should not grow with N: the goal is at most 1.5
// for the time per object at the largest N over that at the smallest.
#include "support/BenchApp.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AUndoRedoManager.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace
{

constexpr int kSmallest = 10000;
constexpr int kLargest = 1000000;

// Seconds per object of each N run so far.
std::map<int, double>& perObjectSeconds()
{
    static std::map<int, double> seconds;
    return seconds;
}

void BM_InsertUndoRedo(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    double seconds = 0; // of the timed part, for the time per object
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

        const auto start = std::chrono::steady_clock::now();
        page->beginTransaction();
        layer->onInsertChildren(&figures, nullptr, 0, 0);
        const ATransactionBase* step = page->endTransaction("Insert");
        AUndoRedoManager* history = doc->getUndoRedoManager();
        history->performUndo();
        history->performRedo();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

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
    if (state.iterations() > 0)
        perObjectSeconds()[n] = seconds / static_cast<double>(state.iterations()) / n;
    if (perObjectSeconds().count(kSmallest) && perObjectSeconds().count(kLargest))
        vxbench::recordFigure(
            "time per object, 1,000,000 / 10,000 figures",
            {perObjectSeconds()[kLargest], perObjectSeconds()[kSmallest], 1.5, vxbench::Goal::atMost});
}

} // namespace

BENCHMARK(BM_InsertUndoRedo)
    ->Arg(kSmallest)
    ->Arg(100000)
    ->Arg(kLargest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    // BM_InsertUndoRedo records its figure itself.
    return vxbench::runAndReport(argc, argv, {});
}
