// A 6000 x 4000 24-bit RGB bitmap in a document with colour management on (the default
// profiles), drawn by ABitmap::draw into a 1600 x 1200 offscreen picture at 1:1, 1:4 and 1:16.
// The reference, in the same program, paints the same visible pixels with cairo from a prepared
// image surface of the whole raster under the same matrix and filter, then converts the picture's
// pixels with one LittleCMS transform (cmsDoTransform) from the input to the monitor profile.
#include "color/AColorEngine.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CRecordingDC.h"
#include "support/BenchApp.h"
#include "support/BenchRatios.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <lcms2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
// The picture is smaller than the raster at 1:1, which draws a crop of 1600 x 1200, and larger at
// the other scales: 1500 x 1000 pixels are covered at 1:4 and 375 x 250 at 1:16.
constexpr int kImageW = 6000, kImageH = 4000, kViewW = 1600, kViewH = 1200;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the scene and the reference's source untimed, then times both sides in pairs on the same
// target surface, so each overwrites what the other drew.
void BM_BitmapDraw(benchmark::State& state)
{
    const int zoom = int(state.range(0)); // image pixels per picture pixel
    ARegistry::useMemoryHive();
    AApplication app;
    vxStartBenchApp(app);
    auto doc = std::make_unique<AOSDocument>();
    doc->initializeNewDocument();
    const int32_t on = 1;
    doc->getColorSettings().setColorManagementOnOff(&on);
    auto view = std::make_unique<ADocView>(doc.get());
    ADocView::SetActiveView(view.get());
    ADatabase* page = doc->getDatabase(0);
    auto* layer = new ALayer();
    page->insertChild(layer, nullptr, 0);

    AScreenInfo info;
    info.setZoomFactor(1.0);
    CRecordingDC refDC{1, 1};
    ADevice ref(&refDC, &info);
    // The absolute value keeps u positive whatever the sign of the scale. At 100 pixels to the
    // unit, u is 0.01 and the picture spans 16 x 12 units.
    const double u = 1 / std::fabs(info.getScaleX()); // one picture pixel in drawing units
    AOffscreenDevice picture(ref, AFRect(0, 0, kViewW * u, kViewH * u), 0);

    auto* bitmap = new ABitmap();
    // The resolution is in image pixels per drawing unit. With u = 0.01 and zoom 4 it is 400, so
    // 6000 pixels span 15 units, which are 1500 picture pixels.
    bitmap->createBitmap(kImageW, kImageH, zoom / u, zoom / u, 24, 1, 4, 0, nullptr);
    {
        std::vector<uint8_t> row(size_t(kImageW) * 3);
        for (int y = 0; y < kImageH; ++y) {
            for (int x = 0; x < kImageW; ++x) {
                // Red and green run from 0 to 254 across and down the raster, while blue changes
                // from pixel to pixel (x = 5, y = 3 gives 6), so the content is not flat.
                row[3 * size_t(x)] = uint8_t(x * 255 / kImageW);
                row[3 * size_t(x) + 1] = uint8_t(y * 255 / kImageH);
                row[3 * size_t(x) + 2] = uint8_t((x ^ y) & 0xFF);
            }
            bitmap->writeData(y, row.data());
        }
    }
    bitmap->move(0, kViewH * u); // pixel (0, 0) at the picture's top-left corner
    layer->insertChild(bitmap, nullptr, 0);
    bitmap->genLowRes();

    ICCProfile record;
    AFilePath input, monitor, separations, composite;
    bitmap->getICCProfileInfo(record, input, monitor, separations, composite, 0);
    if (!(record.flags & 1) || !record.inputProfile) {
        state.SkipWithError("no colour management: the application's colour settings are missing");
        return;
    }
    cmsHPROFILE in = vxColorOpenProfileFile(input);
    cmsHPROFILE out = record.monitorProfile ? vxColorOpenProfileFile(monitor) : cmsCreate_sRGBProfile();
    // On a little-endian machine cairo's 32-bit RGB24 words lie in memory as blue, green, red and
    // an unused byte, which BGRA_8 reads directly. A profile that failed to open also ends as a
    // null transform, so one check below covers both.
    cmsHTRANSFORM transform =
        in && out ? cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, cmsUInt32Number(record.intent), 0)
                  : nullptr;
    if (!transform) {
        std::fprintf(stderr, "profiles %s -> %s\n", input.c_str(), monitor.c_str());
        state.SkipWithError("the default profiles cannot be opened");
        return;
    }

    // The reference's source: the whole raster as a cairo image (prepared once).
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kImageW, kImageH);
    {
        cairo_surface_flush(source);
        unsigned char* data = cairo_image_surface_get_data(source);
        const int stride = cairo_image_surface_get_stride(source);
        std::vector<uint8_t> row(size_t(kImageW) * 3);
        for (int y = 0; y < kImageH; ++y) {
            // Read back from the bitmap rather than computed again, so both sides start from the
            // pixels it holds.
            bitmap->readData(y, row.data());
            auto* px = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < kImageW; ++x)
                px[x] = 0xFF000000u | (uint32_t(row[3 * size_t(x)]) << 16) |
                        (uint32_t(row[3 * size_t(x) + 1]) << 8) | row[3 * size_t(x) + 2];
        }
        cairo_surface_mark_dirty(source);
    }
    CBitmap* target = picture.getBitmap();
    ADrawInfo drawInfo(ADrawInfo::kModeNormal, nullptr, 0);
    bitmap->draw(&picture, &drawInfo); // warms the transform cache

    vxbench::PairedRuns runs;
    for (auto _ : state) {
        runs.Pair(
            [&] {
                const auto start = std::chrono::steady_clock::now();
                bitmap->draw(&picture, &drawInfo);
                return seconds(start);
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                target->flush();
                cairo_t* cr = cairo_create(target->surface());
                // Set before the scale, so the rectangle is in picture pixels: 1500 x 1000 at 1:4.
                // After the scale it would shrink by the zoom a second time.
                cairo_rectangle(cr, 0, 0, double(kImageW) / zoom, double(kImageH) / zoom);
                cairo_clip(cr);
                // Must precede setting the source, because cairo fixes a pattern to the matrix in
                // force at that moment.
                cairo_scale(cr, 1.0 / zoom, 1.0 / zoom);
                cairo_set_source_surface(cr, source, 0, 0);
                // The filter belongs to the current source pattern, so it is set after the source.
                // At 1:1 the pixels coincide and need no interpolation.
                cairo_pattern_set_filter(cairo_get_source(cr),
                                         zoom == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
                cairo_paint(cr);
                cairo_destroy(cr);
                cairo_surface_t* surface = target->surface();
                cairo_surface_flush(surface);
                unsigned char* data = cairo_image_surface_get_data(surface);
                const int stride = cairo_image_surface_get_stride(surface);
                // Only the painted pixels are converted: 1600 x 1200 at 1:1, 375 x 250 at 1:16.
                const int w = std::min(kViewW, kImageW / zoom), h = std::min(kViewH, kImageH / zoom);
                // Converted in place, row by row, because the stride may be wider than the pixels
                // of a row.
                for (int y = 0; y < h; ++y)
                    cmsDoTransform(transform, data + size_t(y) * size_t(stride),
                                   data + size_t(y) * size_t(stride), cmsUInt32Number(w));
                cairo_surface_mark_dirty(surface);
                return seconds(start);
            });
        // Manual timing takes the iteration's time from here, not from the loop's own clock.
        state.SetIterationTime(runs.Last());
    }
    char label[64];
    std::snprintf(label, sizeof label, "bitmap draw 1:%d / cairo + cmsDoTransform", zoom);
    runs.Report(state, label, 1.5, vxbench::Goal::atMost);
    cairo_surface_destroy(source);
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    // The active view is cleared before the view is destroyed, and the view goes before the
    // document it was built on.
    ADocView::SetActiveView(nullptr);
    view.reset();
    doc.reset();
}
} // namespace

BENCHMARK(BM_BitmapDraw)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseManualTime();

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv, {});
}
