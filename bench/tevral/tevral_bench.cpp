// The weld of the geometry engine (flatten, Clipper, fit curves back) against Clipper's union
// alone on the same flattened polygons: the cost of getting curves back. Goals: the weld takes at
// most twice Clipper's time, and its result has at most twice the input's segments.
#include "support/BenchRatios.h"
#include "tevral/TOF_ROOT.h"
#include "tevral/internal/HTOClipper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// Builds 1,000 random closed curves once and gives the same set to two benchmarks. The first welds
// copies of the curves and counts the segments before and after; the second flattens them ahead of
// its loop and times just Clipper's union of the polygons. The weld benchmark records the segment
// figure itself, while the time ratio is worked out in main's call, by benchmark name, after the
// runs.
constexpr int kShapes = 1000;
constexpr double kPi = 3.14159265358979323846;

// A closed smooth outline through points around a centre at wobbling radii (a blob the size of
// a letter), made of one cubic per point (Catmull-Rom tangents).
HTOPath blob(std::mt19937& rng)
{
    std::uniform_int_distribution<int> count(20, 60);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = count(rng);
    const double cx = unit(rng) * 40, cy = unit(rng) * 40;
    // With r from 0.6 to 1.5 and centres in a 40 by 40 square, 1,000 shapes crowd each other, so
    // the union has real overlaps to resolve.
    const double r = 0.6 + unit(rng) * 0.9;
    std::vector<AFPoint> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        const double rr = r * (0.65 + 0.35 * unit(rng));
        pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    // Each cubic adds three points to the single start point: 20 segments need 61 points.
    HTOPath p(n, 1 + 3 * n, 1);
    p.setStartPoint(pts[0]);
    for (int i = 0; i < n; ++i) {
        const AFPoint& p0 = pts[static_cast<size_t>((i + n - 1) % n)];
        const AFPoint& p1 = pts[static_cast<size_t>(i)];
        const AFPoint& p2 = pts[static_cast<size_t>((i + 1) % n)];
        const AFPoint& p3 = pts[static_cast<size_t>((i + 2) % n)];
        // The end point comes first, then the two control points. The tangent at p2 is p3 - p1
        // both here and at the start of the next segment, so the joints are smooth. The last
        // segment ends at pts[0], so the outline already meets its start when it is marked closed.
        p.appendSegmentData(i, {HTO_SEG_CURVE, p2, p1 + (p2 - p0) * (1.0 / 6), p2 - (p3 - p1) * (1.0 / 6)},
                            0);
    }
    p.setClosure(1);
    return p;
}

const std::vector<HTOPath>& shapes()
{
    static const std::vector<HTOPath> all = [] {
        // The fixed seed repeats the same shapes from run to run, which keeps times and segment
        // counts comparable.
        std::mt19937 rng(12345);
        std::vector<HTOPath> v;
        for (int i = 0; i < kShapes; ++i)
            v.push_back(blob(rng));
        return v;
    }();
    return all;
}

int segmentsOf(const HTOCollectable& c)
{
    std::vector<const HTOPath*> paths;
    c.collectPaths(paths);
    int n = 0;
    for (const HTOPath* p : paths)
        n += p->getNumSegments();
    return n;
}

void BM_EngineWeld(benchmark::State& state)
{
    int inputSegments = 0;
    for (const HTOPath& p : shapes())
        inputSegments += p.getNumSegments();
    int resultSegments = 0, contours = 0;
    for (auto _ : state) {
        TOF_CombineWeld weld;
        // The weld gets heap copies, so the shared shapes stay unchanged for later iterations and
        // for the other benchmark.
        for (const HTOPath& p : shapes())
            weld.appendObj(HTO_PATH, new HTOPath(p), 0);
        if (weld.doAction(nullptr) < 1)
            state.SkipWithError("no result");
        resultSegments = segmentsOf(weld);
        std::vector<const HTOPath*> paths;
        weld.collectPaths(paths);
        contours = static_cast<int>(paths.size());
    }
    state.counters["input_segments"] = inputSegments;
    state.counters["result_segments"] = resultSegments;
    state.counters["result_contours"] = contours;
    // The ratio is result over input: 30,000 segments from 40,000 would show 0.750 and meet the
    // goal. If the library calls this function again with more iterations, the same label replaces
    // the earlier figure.
    vxbench::Figure segments{static_cast<double>(resultSegments),
                             static_cast<double>(inputSegments),
                             2,
                             vxbench::Goal::atMost,
                             vxbench::Quantity::count,
                             "segments"};
    vxbench::recordFigure("weld result / input segments, 1,000 shapes", segments);
}
BENCHMARK(BM_EngineWeld)->Unit(benchmark::kMillisecond);

void BM_ClipperAloneOnFlattened(benchmark::State& state)
{
    std::vector<const HTOPath*> ptrs;
    for (const HTOPath& p : shapes())
        ptrs.push_back(&p);
    // One scale serves all shapes, because Clipper works on integers and the polygons must share
    // one grid to overlap correctly.
    const double scale = htoclip::scaleFor(ptrs);
    ClipperLib::Paths input;
    size_t vertices = 0;
    for (const HTOPath& p : shapes()) {
        input.push_back(htoclip::toClipper(p, htoclip::kFlattenTolerance, scale));
        vertices += input.back().size();
    }
    size_t resultVertices = 0;
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(input, ClipperLib::ptSubject, true);
        ClipperLib::PolyTree tree;
        // All blobs run in the same direction, so non-zero filling keeps overlaps solid; even-odd
        // filling would cut holes where two shapes cover each other.
        c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        resultVertices = 0;
        for (ClipperLib::PolyNode* n = tree.GetFirst(); n; n = n->GetNext())
            resultVertices += n->Contour.size();
    }
    state.counters["input_vertices"] = static_cast<double>(vertices);
    state.counters["result_vertices"] = static_cast<double>(resultVertices);
}
BENCHMARK(BM_ClipperAloneOnFlattened)->Unit(benchmark::kMillisecond);

} // namespace

// The time line needs both runs: when a command line filter leaves one out, it is dropped from the
// table.
int main(int argc, char** argv)
{
    // BM_EngineWeld records the segment counts itself.
    return vxbench::runAndReport(
        argc, argv,
        {{"weld / Clipper alone on the flattened shapes, 1,000 shapes", "BM_EngineWeld",
          "BM_ClipperAloneOnFlattened", 2.0, vxbench::Goal::atMost}});
}
