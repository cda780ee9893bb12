// A mask whose shape is a group of three overlapping curved closed paths (welded once, then drawn
// through the clip route) over 10,000 filled polygons of 10 to 50 corners (seeded) onto a
// 4000 × 3000 offscreen picture. The reference, in the same program, draws the same polygons
// through the device onto the same picture with the welded shape's polygon region already set as
// the clip. The same mask drawn through the offscreen route (its shape a mask that fills the same
// welded shape) is timed on its own.
#include "gdi/CDC.h"
#include "gdi/CRecordingDC.h"
#include "gdi/CRgn.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AResult.h"
#include "tevral/TOF_ROOT.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kWidth = 4000, kHeight = 3000, kPolygons = 10000;

// A circle of radius r around c as four cubic curves, closed.
APath* circle(AFPoint c, double r)
{
    const double k = 0.5522847498 * r;
    auto* p = new APath(AFPoint(c.x + r, c.y));
    p->appendCurve({c.x + r, c.y + k}, {c.x + k, c.y + r}, {c.x, c.y + r});
    p->appendCurve({c.x - k, c.y + r}, {c.x - r, c.y + k}, {c.x - r, c.y});
    p->appendCurve({c.x - r, c.y - k}, {c.x - k, c.y - r}, {c.x, c.y - r});
    p->appendCurve({c.x + k, c.y - r}, {c.x + r, c.y - k}, {c.x + r, c.y});
    return p;
}

struct Scene {
    AScreenInfo info;
    CRecordingDC refDC{1, 1};
    std::unique_ptr<ADevice> ref;
    std::unique_ptr<AOffscreenDevice> picture;
    double u = 1; // one pixel in drawing units
    std::vector<std::vector<AFPoint>> polygons;
    std::vector<AColor> colours;

    Scene()
    {
        info.setZoomFactor(1.0);
        ref = std::make_unique<ADevice>(&refDC, &info);
        u = 1 / std::fabs(info.getScaleX());
        picture = std::make_unique<AOffscreenDevice>(*ref, AFRect(0, 0, kWidth * u, kHeight * u), 0);
        std::mt19937 rng(2024);
        std::uniform_real_distribution<double> x(0, kWidth), y(0, kHeight), radius(10, 80), unit(0, 1);
        std::uniform_int_distribution<int> corners(10, 50), byte(0, 255);
        for (int i = 0; i < kPolygons; ++i) {
            const int n = corners(rng);
            const double cx = x(rng), cy = y(rng), r = radius(rng);
            std::vector<AFPoint> pts;
            for (int k = 0; k < n; ++k) {
                const double a = 2 * M_PI * k / n, rr = r * (0.5 + 0.5 * unit(rng));
                pts.emplace_back((cx + rr * std::cos(a)) * u, (cy + rr * std::sin(a)) * u);
            }
            // Closed as the mask's paths are: the device fills only figures that end where they
            // start, so an open corner list would be skipped and the reference would draw nothing.
            pts.push_back(pts.front());
            polygons.push_back(pts);
            colours.emplace_back(uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)));
        }
    }

    AGroup* shapeGroup() const
    {
        auto* g = new AGroup();
        g->insertChild(circle({1500 * u, 1500 * u}, 900 * u), nullptr, 0);
        g->insertChild(circle({2500 * u, 1500 * u}, 900 * u), nullptr, 0);
        g->insertChild(circle({2000 * u, 2200 * u}, 700 * u), nullptr, 0);
        return g;
    }

    // The mask over the polygons; with offscreen, its shape is a mask filling the shape group.
    std::unique_ptr<AMask> mask(bool offscreen) const
    {
        auto m = std::make_unique<AMask>();
        for (size_t i = 0; i < polygons.size(); ++i) {
            auto* p = new APath(polygons[i][0]);
            for (size_t k = 1; k < polygons[i].size(); ++k)
                p->appendLine(polygons[i][k]);
            p->setBrush(new ASolidBrush(colours[i], "c"));
            p->setPen(nullptr);
            m->insertChild(p, nullptr, 0);
        }
        if (offscreen) {
            auto* inner = new AMask();
            auto* filler = new APath(AFPoint(0, 0));
            filler->appendLine({kWidth * u, 0});
            filler->appendLine({kWidth * u, kHeight * u});
            filler->appendLine({0, kHeight * u});
            filler->appendLine({0, 0});
            filler->setBrush(new ASolidBrush(AColor(0, 0, 0), "black"));
            inner->insertChild(filler, nullptr, 0);
            inner->insertChild(shapeGroup(), nullptr, 0);
            m->insertChild(inner, nullptr, 0);
        } else {
            m->insertChild(shapeGroup(), nullptr, 0);
        }
        return m;
    }

    // The welded shape's polygon region on the picture.
    CRgn weldedRegion() const
    {
        std::unique_ptr<AGroup> shape(shapeGroup());
        TOF_CombineWeld weld;
        AResult welded;
        AObList in;
        in.AddTail(shape.get());
        TOF_Action(&weld, &in, &welded, 1, 1);
        ADrawInfo outline(0x80002u, nullptr, 0);
        picture->EnableRecording(1);
        const AColor black(0, 0, 0);
        picture->DrawStart(&black, nullptr);
        welded.draw(picture.get(), &outline);
        picture->DrawEnd(nullptr);
        AExPointArray* points = nullptr;
        ADWordArray* counts = nullptr;
        CRgn region;
        if (picture->GetPolyPolygon(points, counts)) {
            std::vector<int> c;
            for (int i = 0; i < counts->GetSize(); ++i)
                c.push_back(int((*counts)[i]));
            region.CreatePolyPolygonRgn(points->GetData(), c.data(), int(c.size()), ALTERNATE);
        }
        picture->EnableRecording(0);
        return region;
    }
};

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MaskClip(benchmark::State& state)
{
    ARegistry::useMemoryHive();
    AApplication app;
    app.initialize();
    Scene scene;
    std::unique_ptr<AMask> mask = scene.mask(false);
    const CRgn region = scene.weldedRegion();
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    std::vector<std::unique_ptr<ABrush>> brushes;
    for (const AColor& c : scene.colours)
        brushes.push_back(std::make_unique<ASolidBrush>(c, "c"));
    mask->draw(scene.picture.get(), &info); // welds once
    vxbench::PairedRuns runs;
    for (auto _ : state) {
        runs.Pair(
            [&] {
                const auto start = std::chrono::steady_clock::now();
                mask->draw(scene.picture.get(), &info);
                return seconds(start);
            },
            [&] {
                CDC* dc = scene.picture->GetDC();
                const int saved = dc->SaveDC();
                // The welded region is in the picture's logical units; the clip is set in device
                // pixels, so it moves by the viewport origin exactly as the mask's own clip does.
                CRgn clip;
                clip.CreateRectRgn(0, 0, 0, 0);
                clip.CombineRgn(&region, nullptr, RGN_COPY);
                const APoint origin = dc->GetViewportOrg();
                clip.OffsetRgn(origin.x, origin.y);
                dc->ExtSelectClipRgn(&clip, RGN_AND);
                const auto start = std::chrono::steady_clock::now();
                // A filled path without a pen shows its outline in the fill's colour on screen, so
                // each polygon is filled and outlined in its colour, as the mask's paths are.
                for (size_t i = 0; i < scene.polygons.size(); ++i)
                    scene.picture->DrawPolygon(scene.polygons[i].data(), int(scene.polygons[i].size()),
                                               nullptr, brushes[i].get(), &scene.colours[i]);
                const double s = seconds(start);
                dc->RestoreDC(saved);
                return s;
            });
        state.SetIterationTime(runs.Last());
    }
    runs.Report(state, "mask clip route / clipped polygons", 1.3, vxbench::Goal::atMost);
}

void BM_MaskOffscreen(benchmark::State& state)
{
    ARegistry::useMemoryHive();
    AApplication app;
    app.initialize();
    Scene scene;
    std::unique_ptr<AMask> mask = scene.mask(true);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    mask->draw(scene.picture.get(), &info); // the inner mask welds its shape once, untimed
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        mask->draw(scene.picture.get(), &info);
        state.SetIterationTime(seconds(start));
    }
}
} // namespace

BENCHMARK(BM_MaskClip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_MaskOffscreen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv, {});
}
