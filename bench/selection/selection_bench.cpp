// One layer of N unit squares: select all by rectangle, sort, move the selection as one undoable
// step and undo it. The reference, in the same program, hit-tests the same figures with the same
// rectangle, moves each hit with its own onMove in one database transaction and undoes it. The
// time per object should not grow with N.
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

#include <memory>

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

void perObject(benchmark::State& state, int n)
{
    state.counters["per_object"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SelectionMove(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    for (auto _ : state) {
        state.PauseTiming();
        auto drawing = std::make_unique<Drawing>(n);
        state.ResumeTiming();

        ASelection* s = drawing->view->getSelection();
        s->selectObject(kAll, HT_ENCLOSE, 0, 0.0, nullptr, 1);
        drawing->page->beginTransaction();
        s->onMove(0.25, 0.25);
        const ATransactionBase* step = drawing->page->endTransaction("Move");
        drawing->doc->getUndoRedoManager()->performUndo();

        state.PauseTiming();
        if (!step || s->getCount() != n)
            state.SkipWithError("the selection did not take every figure");
        s->resetSelection(0);
        drawing.reset();
        state.ResumeTiming();
    }
    perObject(state, n);
}

void BM_EachObjectMove(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    for (auto _ : state) {
        state.PauseTiming();
        auto drawing = std::make_unique<Drawing>(n);
        state.ResumeTiming();

        int hits = 0;
        drawing->page->beginTransaction();
        for (POSITION pos = drawing->layer->getChildrenList().GetHeadPosition(); pos;) {
            auto* object = static_cast<AObject*>(drawing->layer->getChildrenList().GetNext(pos));
            if (object->hitTest(kAll, HT_ENCLOSE, 0.0)) {
                object->onMove(0.25, 0.25);
                ++hits;
            }
        }
        const ATransactionBase* step = drawing->page->endTransaction("Move");
        drawing->doc->getUndoRedoManager()->performUndo();

        state.PauseTiming();
        if (!step || hits != n)
            state.SkipWithError("the reference did not move every figure");
        drawing.reset();
        state.ResumeTiming();
    }
    perObject(state, n);
}

} // namespace

BENCHMARK(BM_SelectionMove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EachObjectMove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return vxbench::runAndReport(
        argc, argv,
        {{"selection / each object, 10,000", "BM_SelectionMove/10000", "BM_EachObjectMove/10000", 1.5,
          vxbench::Goal::atMost},
         {"selection / each object, 100,000", "BM_SelectionMove/100000", "BM_EachObjectMove/100000", 1.5,
          vxbench::Goal::atMost},
         {"selection 100,000 / 10,000 (time per object: 10x the objects)", "BM_SelectionMove/100000",
          "BM_SelectionMove/10000", 15.0, vxbench::Goal::atMost}});
}
