// A page of 100,000 filled and stroked polygons (10 to 50 vertices, seeded) on a 4000 × 3000
// surface: through ADevice on an offscreen device, and with cairo directly on an image surface of
// the same size (antialiasing off in both, the same pixel outlines and colours). Goal: the device
// takes at most 1.3 times cairo's time.
#include "gdi/CRecordingDC.h"
#include "support/BenchRatios.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kPolygons = 100000;
// Pixels per inch, so the 4000 × 3000 surface covers 40 × 30 inches.
constexpr double kDpi = 100.0;

// Entry k of both vectors is the same vertex. Each outline has at least 10 vertices, so the
// drawing loops read element 0 without a check.
struct Poly {
    std::vector<AFPoint> drawing; // inches, y up
    std::vector<APoint> pixels;   // the same outline in device pixels
    AColor pen, fill;
};

// Built on the first call and shared afterwards. Both benchmarks call it before their timed loop,
// so generating the polygons is not measured and both draw the same data.
const std::vector<Poly>& page()
{
    static const std::vector<Poly> polys = [] {
        std::mt19937 rng(20261212);
        // Centres can lie right at the border, so some outlines reach up to 60 pixels beyond the
        // surface and have to be clipped.
        std::uniform_real_distribution<double> cx(0, kWidth), cy(0, kHeight), radius(5, 60), unit(0, 1);
        std::uniform_int_distribution<int> vertices(10, 50), channel(0, 255);
        std::vector<Poly> out;
        out.reserve(kPolygons);
        for (int i = 0; i < kPolygons; ++i) {
            Poly p;
            const double x0 = cx(rng), y0 = cy(rng), r = radius(rng);
            const int n = vertices(rng);
            for (int k = 0; k < n; ++k) {
                // The angle advances evenly while the distance varies between 0.4 and 1 times r,
                // which gives a jagged ring around the centre. With centre (100, 200), r = 50, n =
                // 10, k = 5 and a draw of 0.5, rr is 35: the pixel is (65, 200) and the drawing
                // point (0.65, 28).
                const double a = 2 * M_PI * k / n, rr = r * (0.4 + 0.6 * unit(rng));
                const int px = int(std::lround(x0 + rr * std::cos(a)));
                const int py = int(std::lround(y0 + rr * std::sin(a)));
                p.pixels.emplace_back(px, py);
                // Pixel (px, py) at 100 dpi with the page's top edge at y = 30 inches.
                p.drawing.emplace_back(px / kDpi, (kHeight - py) / kDpi);
            }
            p.pen = AColor(uint8_t(channel(rng)), uint8_t(channel(rng)), uint8_t(channel(rng)));
            p.fill = AColor(uint8_t(channel(rng)), uint8_t(channel(rng)), uint8_t(channel(rng)));
            out.push_back(std::move(p));
        }
        return out;
    }();
    return polys;
}

void BM_Device(benchmark::State& state)
{
    const auto& polys = page();
    AScreenInfo refInfo;
    refInfo.setZoomFactor(kDpi);
    CRecordingDC refDC(kWidth, kHeight);
    ADevice ref(&refDC, &refInfo);
    AOffscreenDevice device(ref, AFRect(0, 0, kWidth / kDpi, kHeight / kDpi), 0);
    for (auto _ : state) {
        for (const Poly& p : polys) {
            device.DrawStart(nullptr, nullptr, &p.pen, &p.fill, 1);
            device.MoveTo(p.drawing[0]);
            for (size_t k = 1; k < p.drawing.size(); ++k)
                device.LineTo(p.drawing[k], 0);
            // Returns to the first vertex explicitly, the counterpart of cairo_close_path in the
            // other benchmark.
            device.LineTo(p.drawing[0], 0);
            device.DrawEnd(nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void BM_BareCairo(benchmark::State& state)
{
    const auto& polys = page();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Painted once, outside the timing: later iterations draw over the finished picture.
    cairo_paint(cr);
    // Leaves a closed outline as the current path of cr, for the fill or stroke that follows.
    auto path = [&](const Poly& p, double off) {
        cairo_move_to(cr, p.pixels[0].x + off, p.pixels[0].y + off);
        for (size_t k = 1; k < p.pixels.size(); ++k)
            cairo_line_to(cr, p.pixels[k].x + off, p.pixels[k].y + off);
        cairo_close_path(cr);
    };
    for (auto _ : state) {
        for (const Poly& p : polys) {
            cairo_set_source_rgb(cr, p.fill.getRed() / 255.0, p.fill.getGreen() / 255.0,
                                 p.fill.getBlue() / 255.0);
            path(p, 0);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, p.pen.getRed() / 255.0, p.pen.getGreen() / 255.0,
                                 p.pen.getBlue() / 255.0);
            // cairo_fill has consumed the path, so it is built again, now shifted to pixel
            // centres: a vertical edge at x = 65 becomes a one-pixel line from 65 to 66.
            path(p, 0.5);
            cairo_stroke(cr);
        }
        // Completes any pending drawing within the timed iteration.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPolygons);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

// One iteration draws the whole page, so the reported time is per page, not per polygon.
BENCHMARK(BM_Device)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareCairo)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // The benchmarks are named by strings here, so renaming either function means changing this
    // entry too.
    return vxbench::runAndReport(argc, argv,
                                 {{"drawing device / bare cairo, 100,000 polygons", "BM_Device",
                                   "BM_BareCairo", 1.3, vxbench::Goal::atMost}});
}
