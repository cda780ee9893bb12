// Inserting N simple figures into one layer in one transaction, ending it into the undo history,
// then undoing and redoing it. The time per object should not grow with N: the goal is at most 1.5
// for the time per object at the largest N over that at the smallest. Each size runs once uncounted
// first, and its time per object is the median of its runs.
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

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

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

// One insert, undo and redo of n figures on a fresh document: the seconds of the timed part
// (building the document and the figures before it, and destroying them after, are not timed);
// negative when the edit did not round-trip.
double insertUndoRedo(int n)
{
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

    const auto start = std::chrono::steady_clock::now();
    page->beginTransaction();
    layer->onInsertChildren(&figures, nullptr, 0, 0);
    const ATransactionBase* step = page->endTransaction("Insert");
    AUndoRedoManager* history = doc->getUndoRedoManager();
    history->performUndo();
    history->performRedo();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const bool ok = step && layer->getChildCount() == n;
    ADocView::SetActiveView(nullptr);
    doc.reset();
    return ok ? seconds : -1;
}

// The time per object of each N is the median of its timed runs, after one uncounted run (the
// first run of a size meets cold caches and lazily made state that later runs no longer pay for).
void BM_InsertUndoRedo(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    if (insertUndoRedo(n) < 0)
        state.SkipWithError("the edit did not round-trip");
    std::vector<double> runs;
    for (auto _ : state) {
        const double seconds = insertUndoRedo(n);
        if (seconds < 0) {
            state.SkipWithError("the edit did not round-trip");
            break;
        }
        runs.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (runs.empty())
        return;
    std::sort(runs.begin(), runs.end());
    const size_t middle = runs.size() / 2;
    const double median = runs.size() % 2 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
    // Seconds per object (shown with an SI prefix: u = microseconds, n = nanoseconds).
    state.counters["per_object"] = median / n;
    perObjectSeconds()[n] = median / n;
    if (perObjectSeconds().count(kSmallest) && perObjectSeconds().count(kLargest))
        vxbench::recordFigure(
            "time per object, 1,000,000 / 10,000 figures",
            {perObjectSeconds()[kLargest], perObjectSeconds()[kSmallest], 1.5, vxbench::Goal::atMost}, state);
}

} // namespace

// More runs of the small sizes, whose runs take milliseconds, so that their medians are as steady
// as the large one's.
BENCHMARK(BM_InsertUndoRedo)->Arg(kSmallest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
BENCHMARK(BM_InsertUndoRedo)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);
BENCHMARK(BM_InsertUndoRedo)->Arg(kLargest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    // BM_InsertUndoRedo records its figure itself.
    return vxbench::runAndReport(argc, argv, {});
}
