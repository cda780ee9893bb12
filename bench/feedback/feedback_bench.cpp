// A 1200 × 900 view on seeded figures, all selected, dragged in 3-pixel moves through the
// rubber-band tool's entry points (one move is one feedback frame).
// (a) XOR feedback (preview on, the selection larger than the view: 10,000 figures over a page
//     larger than the view), time per frame, against cairo drawing the same figures, filled and
//     stroked, on an image surface of the view's size.
// (b) Quick XOR feedback (the selection fits the view: the image of the selection is moved), for
//     1,000 and 10,000 figures of the same extent, against the same reference.
#include "framework/CFrameWnd.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ARubberTool.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 900;
// Pixels per inch: the view shows 24 × 18 inches.
constexpr double kZoom = 50.0;

class DragTool : public ARubberTool
{
  public:
    DragTool()
    {
        setRegular(1);
        setDirtySelection(1);
    }
};

struct Figure {
    double x, y, w, h;
    double fill[3];
    double stroke[3];
};

struct Scene {
    AApplication app;
    CWnd* host = nullptr;
    std::unique_ptr<AOSDocument> doc;
    ADocView* view = nullptr;
    DragTool tool;
    std::vector<Figure> figures;
    ALayer* layer = nullptr;
    AFPoint anchor;
    bool ok = false;

    Scene()
    {
        ARegistry::useMemoryHive();
        // The start requires the design main frame as the main window.
        auto* frame = new APCMainFrame; // deletes itself with its window
        if (frame->Create(nullptr, "bench", WS_POPUP, CRect(0, 0, 200, 100)))
            frame->KillTimer(APCMainFrame::kTimerPurge);
        app.m_pMainWnd = frame;
        if (!app.initialize()) {
            std::fprintf(stderr, "feedback: the application did not start\n");
            return;
        }
        doc = std::make_unique<AOSDocument>();
        doc->initializeNewDocument();
        doc->setPageSize(AFPoint(40, 30));
        CFrameWnd::windowClass();
        host = new CWnd();
        host->CreateEx(0, CFrameWnd::windowClass(), "feedback", WS_POPUP | WS_VISIBLE, 0, 0, kWidth + 40,
                       kHeight + 40, nullptr, nullptr);
        view = new ADocView(doc.get());
        if (!view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight, host->m_hWnd,
                            reinterpret_cast<HMENU>(1))) {
            delete view;
            view = nullptr;
            std::fprintf(stderr, "feedback: the view could not be made\n");
            return;
        }
        view->OnInitialUpdate();
        ADocView::SetActiveView(view);
        view->zoomArbitrary(kZoom, AFPoint(20, 15), 0);
        VXGetDeviceMgr()->setView(view);
        ok = true;
    }
    // The drawing: count figures inside the area (x0, y0, width, height) in inches, all selected.
    void populate(int count, double x0, double y0, double width, double height)
    {
        ADatabase* page = doc->getDatabase(0);
        ASelection* selection = view->getSelection();
        selection->resetSelection(0);
        if (layer)
            page->deleteChild(layer, 1);
        layer = new ALayer();
        page->insertChild(layer, nullptr, 0);
        figures.clear();
        std::mt19937 rng(20261213);
        std::uniform_real_distribution<double> x(x0, x0 + width), y(y0, y0 + height), size(0.05, 0.3);
        std::uniform_int_distribution<int> channel(0, 255);
        std::vector<AColorItem*> colours;
        std::vector<AColor> values;
        for (int i = 0; i < 16; ++i) {
            const AColor c(uint8_t(channel(rng)), uint8_t(channel(rng)), uint8_t(channel(rng)));
            values.push_back(c);
            colours.push_back(doc->addColor(c, 0));
        }
        AFRect shown;
        view->getViewRect(&shown);
        for (int i = 0; i < count; ++i) {
            const double fx = x(rng), fy = y(rng), w = size(rng), h = size(rng);
            auto* p = new APath(AFPoint(fx, fy));
            p->appendLine({fx + w, fy});
            p->appendLine({fx + w, fy + h});
            p->appendLine({fx, fy + h});
            p->appendLine({fx, fy});
            p->setPen(new APen(colours[i % 16], 0.01));
            p->setBrush(new ASolidBrush(colours[(i * 7 + 3) % 16], 0));
            layer->insertChild(p, nullptr, 0);
            selection->addSelection(p, 0, 0);
            const AColor f = values[(i * 7 + 3) % 16], s = values[i % 16];
            figures.push_back({(fx - shown.left) * kZoom,
                               (shown.bottom - fy - h) * kZoom,
                               w * kZoom,
                               h * kZoom,
                               {f.getRed() / 255.0, f.getGreen() / 255.0, f.getBlue() / 255.0},
                               {s.getRed() / 255.0, s.getGreen() / 255.0, s.getBlue() / 255.0}});
            if (i == 0)
                anchor = AFPoint(fx + w / 2, fy + h / 2);
        }
        selection->sortSelection(0);
        VXGetDeviceMgr()->redrawRegion(view, nullptr, nullptr, 0);
    }
    ~Scene()
    {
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
};

// 0: 10,000 figures over 36 × 26 inches (larger than the view); 1 and 2: 1,000 and 10,000
// figures within 10 × 8 inches in the middle of the view.
Scene& scene(int which)
{
    static Scene s;
    static int current = -1;
    if (s.ok && current != which) {
        if (which == 0)
            s.populate(10000, 2, 2, 36, 26);
        else
            s.populate(which == 1 ? 1000 : 10000, 15, 11, 10, 8);
        current = which;
    }
    return s;
}

void drag(benchmark::State& state, int which, int preview, ARubberTool::DRAW_MODE expected)
{
    Scene& s = scene(which);
    if (!s.ok) {
        state.SkipWithError("no view");
        return;
    }
    ARubberTool::setPreviewMode(preview);
    const double step = 3.0 / kZoom;
    if (!s.tool.onFWButtonDown(0x1, s.anchor) || ARubberTool::getDrawMode() != expected) {
        s.tool.onFWButtonUp(0x0, s.anchor);
        state.SkipWithError("the drag did not start in the expected mode");
        return;
    }
    int k = 0;
    int direction = 1;
    for (auto _ : state) {
        k += direction;
        if (k == 40 || k == 0)
            direction = -direction;
        s.tool.onFWMouseMove(0x9, AFPoint(s.anchor.x + k * step, s.anchor.y + 2 + k * step * 0.5));
    }
    // Released where it started: the document is as it was.
    s.tool.onFWMouseMove(0x9, s.anchor);
    s.tool.onFWButtonUp(0x8, s.anchor);
}

void BM_XorFrame(benchmark::State& state)
{
    drag(state, 0, 1, ARubberTool::eDrawXOR);
}

void BM_QuickXorFrame(benchmark::State& state)
{
    drag(state, static_cast<int>(state.range(0)), 1, ARubberTool::eDrawQuickXOR);
}

void BM_CairoFigures(benchmark::State& state)
{
    Scene& s = scene(0);
    if (!s.ok) {
        state.SkipWithError("no view");
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 0.01 * kZoom);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const Figure& f : s.figures) {
            cairo_rectangle(cr, f.x, f.y, f.w, f.h);
            cairo_set_source_rgb(cr, f.fill[0], f.fill[1], f.fill[2]);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, f.stroke[0], f.stroke[1], f.stroke[2]);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

BENCHMARK(BM_CairoFigures)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_XorFrame)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_QuickXorFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv)
{
    return vxbench::runAndReport(
        argc, argv,
        {{"XOR feedback frame / cairo figures", "BM_XorFrame", "BM_CairoFigures", 2.0, vxbench::Goal::atMost},
         {"quick XOR frame, 1,000 / cairo figures", "BM_QuickXorFrame/1", "BM_CairoFigures", 0.25,
          vxbench::Goal::atMost},
         {"quick XOR frame, 10,000 / cairo figures", "BM_QuickXorFrame/2", "BM_CairoFigures", 0.25,
          vxbench::Goal::atMost}});
}
