// A 1200 × 900 view on seeded figures, all selected, dragged in 3-pixel moves through the
// rubber-band tool's entry points (one move is one feedback frame).
// (a) XOR feedback (preview on, the selection larger than the view: 10,000 figures over a page
//     larger than the view), time per frame, against cairo drawing the same figures, filled and
//     stroked, on an image surface of the view's size.
// (b) Quick XOR feedback (the selection fits the view: the image of the selection is moved), for
//     1,000 and 10,000 figures of the same extent, against the same reference (the 10,000 figures
//     of (a)).
// A frame of ours and one of the reference are timed in alternation (PairedRuns), after one pair
// that is not counted; that first frame of ours must show the moved outlines of figures on the
// view's screen, and the reference's image must show its topmost figure.
#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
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
    std::vector<APath*> paths; // the figures' objects, in the order of `figures`
    // The reference's figures: those of the drawing larger than the view.
    std::vector<Figure> reference;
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
        paths.clear();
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
            paths.push_back(p);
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
    if (s.ok && s.reference.empty()) {
        s.populate(10000, 2, 2, 36, 26);
        s.reference = s.figures;
        current = 0;
    }
    if (s.ok && current != which) {
        if (which == 0)
            s.populate(10000, 2, 2, 36, 26);
        else
            s.populate(which == 1 ? 1000 : 10000, 15, 11, 10, 8);
        current = which;
    }
    return s;
}

std::vector<COLORREF> pixelsOf(const CBitmap* bits)
{
    std::vector<COLORREF> out;
    out.reserve(static_cast<size_t>(bits->GetWidth()) * static_cast<size_t>(bits->GetHeight()));
    for (int y = 0; y < bits->GetHeight(); ++y)
        for (int x = 0; x < bits->GetWidth(); ++x)
            out.push_back(bits->GetPixel(x, y));
    return out;
}

// Whether the screen shows the moved outlines of the figures: where the first figures that lie
// within the view now are (their objects moved with the drag), points along their edges must differ
// from the screen before the drag (one pixel of slack for the rounding of the edges). Figures drawn
// over each other can hide a point, so three of four points must show.
bool showsMovedOutlines(Scene& s, const std::vector<COLORREF>& before)
{
    const CBitmap* bits = s.view->clientSurface();
    if (!bits ||
        static_cast<size_t>(bits->GetWidth()) * static_cast<size_t>(bits->GetHeight()) != before.size())
        return false;
    const int width = bits->GetWidth(), height = bits->GetHeight();
    AFRect shown;
    s.view->getViewRect(&shown);
    const double high = std::max(shown.top, shown.bottom);
    const auto changedNear = [&](double fx, double fy) {
        const int cx = static_cast<int>(std::lround(fx)), cy = static_cast<int>(std::lround(fy));
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x)
                if (bits->GetPixel(x, y) != before[static_cast<size_t>(y) * width + x])
                    return true;
        return false;
    };
    int checked = 0, shownPoints = 0, points = 0;
    for (APath* path : s.paths) {
        AFRect box;
        if (checked == 20 || !path->getBoundingBox(&box))
            break;
        const double left = (std::min(box.left, box.right) - shown.left) * kZoom;
        const double right = (std::max(box.left, box.right) - shown.left) * kZoom;
        const double top = (high - std::max(box.top, box.bottom)) * kZoom;
        const double bottom = (high - std::min(box.top, box.bottom)) * kZoom;
        if (left < 3 || top < 3 || right > width - 4 || bottom > height - 4)
            continue;
        ++checked;
        for (double t : {0.25, 0.5, 0.75}) {
            const double x = left + t * (right - left), y = top + t * (bottom - top);
            for (const auto& [px, py] :
                 {std::pair{x, top}, std::pair{x, bottom}, std::pair{left, y}, std::pair{right, y}}) {
                ++points;
                shownPoints += changedNear(px, py) ? 1 : 0;
            }
        }
    }
    return checked > 0 && shownPoints * 4 >= points * 3;
}

// The reference: cairo drawing the figures, filled and stroked, on an image surface of the view's
// size.
class CairoFrame
{
  public:
    explicit CairoFrame(const std::vector<Figure>& figures) : m_figures(figures)
    {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        m_cr = cairo_create(m_surface);
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(m_cr, 0.01 * kZoom);
    }
    ~CairoFrame()
    {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    CairoFrame(const CairoFrame&) = delete;
    CairoFrame& operator=(const CairoFrame&) = delete;

    void operator()()
    {
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        cairo_paint(m_cr);
        for (const Figure& f : m_figures) {
            cairo_rectangle(m_cr, f.x, f.y, f.w, f.h);
            cairo_set_source_rgb(m_cr, f.fill[0], f.fill[1], f.fill[2]);
            cairo_fill_preserve(m_cr);
            cairo_set_source_rgb(m_cr, f.stroke[0], f.stroke[1], f.stroke[2]);
            cairo_stroke(m_cr);
        }
        cairo_surface_flush(m_surface);
        benchmark::ClobberMemory();
    }

    // The image shows the topmost figure that lies in the view: its fill at its centre.
    bool check() const
    {
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        const int stride = cairo_image_surface_get_stride(m_surface);
        for (auto f = m_figures.rbegin(); f != m_figures.rend(); ++f) {
            const int x = static_cast<int>(f->x + f->w / 2), y = static_cast<int>(f->y + f->h / 2);
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                continue;
            uint32_t pixel;
            std::memcpy(&pixel, data + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x), 4);
            const auto channel = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
            const uint32_t want = channel(f->fill[0]) << 16 | channel(f->fill[1]) << 8 | channel(f->fill[2]);
            return (pixel & 0xFFFFFF) == want;
        }
        return false;
    }

  private:
    const std::vector<Figure>& m_figures;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
};

// Frames of a drag of the selection against frames of the reference, in pairs.
void drag(benchmark::State& state, int which, int preview, ARubberTool::DRAW_MODE expected, const char* label,
          double goal)
{
    Scene& s = scene(which);
    if (!s.ok) {
        state.SkipWithError("no view");
        return;
    }
    CairoFrame reference(s.reference);
    ARubberTool::setPreviewMode(preview);
    const std::vector<COLORREF> before = pixelsOf(s.view->clientSurface());
    const double step = 3.0 / kZoom;
    if (!s.tool.onFWButtonDown(0x1, s.anchor) || ARubberTool::getDrawMode() != expected) {
        s.tool.onFWButtonUp(0x0, s.anchor);
        state.SkipWithError("the drag did not start in the expected mode");
        return;
    }
    int k = 0;
    int direction = 1;
    const auto frame = [&] {
        k += direction;
        if (k == 40 || k == 0)
            direction = -direction;
        s.tool.onFWMouseMove(0x9, AFPoint(s.anchor.x + k * step, s.anchor.y + 2 + k * step * 0.5));
    };
    vxbench::PairedRuns runs;
    // The first pair is not counted; its frame of ours and its image of the reference are checked.
    runs.WarmUp(frame, reference);
    const bool shows = showsMovedOutlines(s, before);
    const bool drawn = reference.check();
    if (shows && drawn) {
        for (auto _ : state) {
            runs.Pair(frame, reference);
            state.SetIterationTime(runs.Last());
        }
    }
    // Released where it started: the document is as it was.
    s.tool.onFWMouseMove(0x9, s.anchor);
    s.tool.onFWButtonUp(0x8, s.anchor);
    if (!shows)
        state.SkipWithError("the frame does not show the moved figures");
    else if (!drawn)
        state.SkipWithError("the reference's image does not show its figures");
    else
        runs.Report(state, label, goal, vxbench::Goal::atMost);
}

void BM_XorFrame(benchmark::State& state)
{
    drag(state, 0, 1, ARubberTool::eDrawXOR, "XOR feedback frame / cairo figures", 2.0);
}

void BM_QuickXorFrame(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    drag(state, which, 1, ARubberTool::eDrawQuickXOR,
         which == 1 ? "quick XOR frame, 1,000 / cairo figures" : "quick XOR frame, 10,000 / cairo figures",
         0.25);
}

} // namespace

BENCHMARK(BM_XorFrame)->Unit(benchmark::kMillisecond)->Iterations(41)->UseManualTime();
BENCHMARK(BM_QuickXorFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(41)->UseManualTime();

int main(int argc, char** argv)
{
    // Every figure is recorded by its benchmark (PairedRuns).
    return vxbench::runAndReport(argc, argv, {});
}
