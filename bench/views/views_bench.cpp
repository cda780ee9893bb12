// A 1200 × 900 document view on a page of 100,000 seeded figures, all of them in sight.
// (a) A full paint through the view: everything damaged, OnDraw redraws the view's offscreen buffer
//     and copies it to the window; against the same page drawn with ADevice onto an offscreen
//     device of the view's size and copied to the window with one BitBlt.
// (b) A 100-pixel pan through OnScrollBy (the buffer follows; the strip that came in is drawn),
//     against (a)'s full paint.
#include "support/BenchApp.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/ATransaction.h"
#include "ui/window/CClientDC.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

// Three benchmarks run on one shared Scene, which holds the application, a filled document and a
// view in a host window. scene() builds it on first use, ahead of the timed loops, and each
// benchmark skips with an error if its ok flag is unset. fullPaint goes through the view by
// broadcasting damage and then updating the window, while BM_DeviceFullPaint calls the document's
// draw itself. BM_ViewPan scrolls the same view to and fro, and main relates its time to the full
// paint.
ADeviceMgr* VXGetDeviceMgr();

namespace
{

constexpr int kFigures = 100000;
constexpr int kWidth = 1200;
constexpr int kHeight = 900;

struct Scene {
    AApplication app;
    CWnd* host = nullptr;
    std::unique_ptr<AOSDocument> doc;
    // Deleted here only when CreateEx fails. After that the destructor destroys its window but
    // does not delete the object, unlike host.
    ADocView* view = nullptr;
    // Set as the last step of the constructor, so any early return leaves it false.
    bool ok = false;

    Scene()
    {
        ARegistry::useMemoryHive();
        if (!vxStartBenchApp(app))
            return;
        doc = std::make_unique<AOSDocument>();
        doc->initializeNewDocument();
        doc->setPageSize(AFPoint(40, 30));
        ADatabase* page = doc->getDatabase(0);
        auto* layer = new ALayer();
        page->insertChild(layer, nullptr, 0);
        // The fixed seed gives the same figures on each run, which keeps timings comparable.
        std::mt19937 rng(20261212);
        // Corners lie within the 40 x 30 page, but sizes are added to them, so a figure may reach
        // up to 0.6 past the right or far edge.
        std::uniform_real_distribution<double> x(0, 40), y(0, 30), size(0.05, 0.6);
        std::uniform_int_distribution<int> channel(0, 255);
        std::vector<AColorItem*> colours;
        for (int i = 0; i < 16; ++i)
            colours.push_back(doc->addColor(
                AColor(uint8_t(channel(rng)), uint8_t(channel(rng)), uint8_t(channel(rng))), 0));
        for (int i = 0; i < kFigures; ++i) {
            const double x0 = x(rng), y0 = y(rng), w = size(rng), h = size(rng);
            auto* p = new APath(AFPoint(x0, y0));
            // Four lines lead back to the start point, so the outline is closed.
            p->appendLine({x0 + w, y0});
            p->appendLine({x0 + w, y0 + h});
            p->appendLine({x0, y0 + h});
            p->appendLine({x0, y0});
            p->setPen(new APen(colours[i % 16], 0.01));
            // The pen takes colour i % 16 and the brush (7i + 3) % 16: figure 0 gets 0 and 3,
            // figure 1 gets 1 and 10. The indices differ by 6i + 3, which is odd, so a figure's
            // pen and brush never share a palette entry.
            p->setBrush(new ASolidBrush(colours[(i * 7 + 3) % 16], 0));
            layer->insertChild(p, nullptr, 0);
        }
        CFrameWnd::windowClass(); // registers the view's window class too
        host = new CWnd();
        host->CreateEx(0, CFrameWnd::windowClass(), "views", WS_POPUP | WS_VISIBLE, 0, 0, kWidth + 40,
                       kHeight + 40, nullptr, nullptr);
        view = new ADocView(doc.get());
        if (!view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight, host->m_hWnd,
                            reinterpret_cast<HMENU>(1))) {
            delete view;
            view = nullptr;
            return;
        }
        view->OnInitialUpdate();
        ADocView::SetActiveView(view);
        VXGetDeviceMgr()->setView(view);
        // Carries out the pending paint now, so the first paint is not part of a measurement.
        view->UpdateWindow();
        ok = true;
    }
    ~Scene()
    {
        // The global pointers to the view are cleared before its window goes. The view's window is
        // destroyed before its host, and the document, which the view was built on, is released
        // after both.
        ADocView::SetActiveView(nullptr);
        VXGetDeviceMgr()->setView(nullptr);
        if (view)
            view->DestroyWindow();
        if (host) {
            host->DestroyWindow();
            delete host;
        }
        doc.reset();
        app.cleanup();
    }
    // Everything damaged, then the paint.
    void fullPaint()
    {
        AFRect all;
        view->getViewRect(&all);
        AFRegion region(all);
        // The record points at the local region, so both must live until the broadcast returns.
        ATransactionRedraw record{nullptr, view->getCurDatabase(), &region};
        broadcastRedraw(doc.get(), &record);
        view->UpdateWindow();
    }
};

Scene& scene()
{
    // Built once, on the first call; later benchmarks get the same document and the same view
    // state.
    static Scene s;
    return s;
}

void BM_ViewFullPaint(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no view");
        return;
    }
    for (auto _ : state)
        s.fullPaint();
}

void BM_DeviceFullPaint(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no view");
        return;
    }
    CClientDC windowDC(s.view);
    AScreenInfo info(*s.view->getScreenInfo());
    ADevice window(&windowDC, &info);
    AFRect all;
    s.view->getViewRect(&all);
    for (auto _ : state) {
        // Created anew in each iteration, so the cost of setting up the buffer counts towards the
        // reference time.
        AOffscreenDevice buffer(window, all, 0);
        ADrawInfo drawInfo(ADrawInfo::kModeNormal, s.view, 0);
        // The invalid rectangle and the clip both span the whole view, so this side draws the same
        // area that fullPaint damages.
        drawInfo.setInvalidRect(&all);
        buffer.SetClipRect(all);
        s.doc->draw(&buffer, &drawInfo, s.view);
        windowDC.BitBlt(0, 0, kWidth, kHeight, buffer.GetDC(), 0, 0, 0x00CC0020);
        benchmark::ClobberMemory();
    }
}

void BM_ViewPan(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no view");
        return;
    }
    int direction = 100;
    for (auto _ : state) {
        // Each iteration pans once and then turns round. If a pan to +100 is refused, the view
        // goes -100 instead; the flip after it makes the next one +100, back to the start.
        if (!s.view->OnScrollBy(CSize(direction, 0), TRUE)) {
            direction = -direction;
            s.view->OnScrollBy(CSize(direction, 0), TRUE);
        }
        direction = -direction;
    }
}

} // namespace

// Fixed counts keep the run short, as each full paint handles 100,000 figures.
BENCHMARK(BM_ViewFullPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeviceFullPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ViewPan)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    // BM_ViewFullPaint is measured against the device in the first ratio and is itself the
    // yardstick in the second, where a pan may take at most a quarter of its time.
    return vxbench::runAndReport(
        argc, argv,
        {{"full paint: view / offscreen device + BitBlt", "BM_ViewFullPaint", "BM_DeviceFullPaint", 1.2,
          vxbench::Goal::atMost},
         {"100-pixel pan / full paint", "BM_ViewPan", "BM_ViewFullPaint", 0.25, vxbench::Goal::atMost}});
}
