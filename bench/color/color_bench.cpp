// Batch colour conversion: 16 million pixels through AColorMgr's batch calls (the default monitor
// and CMYK profiles, colour management on) against a bare cmsDoTransform on the same planar
// buffers with the same profiles and intent, the two alternated in one loop.
#include "color/AICCProfileMaker.h"
#include "support/BenchApp.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ACMSManager.h"
#include "tavion/model/AColorMgr.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr size_t kPixels = size_t(16) << 20;

struct Fixture {
    std::string folder;
    std::unique_ptr<AApplication> app;
    std::vector<uint8_t> rgb;  // three planes of kPixels
    std::vector<uint8_t> cmyk; // four planes of kPixels
    std::vector<uint8_t> out;  // room for four planes

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vxcolorbenchXXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        vxSetProgramFolder(folder);
        if (!AICCProfileMaker::writeDefaultProfiles(AFilePath(folder + "/ICCProfile")))
            std::abort();
        ARegistry::useMemoryHive();
        app = std::make_unique<AApplication>();
        vxStartBenchApp(*app);
        const int32_t on = 1;
        app->getConfig()->getCMSManager()->setColorManagementOnOff(&on);
        std::mt19937 rng(42);
        rgb.resize(3 * kPixels);
        cmyk.resize(4 * kPixels);
        for (auto& v : rgb)
            v = uint8_t(rng());
        for (auto& v : cmyk)
            v = uint8_t(rng());
        out.resize(4 * kPixels);
    }
    ~Fixture()
    {
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string rgbProfile() const { return folder + "/ICCProfile/RGB/ITU-R_BT.709D65Gamma2.2sRGB.icm"; }
    std::string cmykProfile() const { return folder + "/ICCProfile/CMYK/High end Swop.icm"; }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

cmsHTRANSFORM bareTransform(const std::string& from, cmsUInt32Number inType, const std::string& to,
                            cmsUInt32Number outType)
{
    cmsHPROFILE a = cmsOpenProfileFromFile(from.c_str(), "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(to.c_str(), "r");
    // The default vector intent (spot colour) is matched relative colorimetrically.
    cmsHTRANSFORM t = cmsCreateTransform(a, inType, b, outType, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return t;
}

int OursRGBToCMYK(Fixture& f)
{
    const uint8_t* in = f.rgb.data();
    uint8_t* out = f.out.data();
    const size_t n = kPixels;
    return AColorMgr::icmBatchRGB2CMYK(in, in + n, in + 2 * n, out, out + n, out + 2 * n, out + 3 * n,
                                       int(n));
}

int OursCMYKToRGB(Fixture& f)
{
    const uint8_t* in = f.cmyk.data();
    uint8_t* out = f.out.data();
    const size_t n = kPixels;
    return AColorMgr::icmBatchCMYK2RGB(in, in + n, in + 2 * n, in + 3 * n, out, out + n, out + 2 * n, int(n));
}

// Ours and the bare transform alternated in one loop (which goes first alternates too), so that
// both see the same state of the machine; after one untimed run of each, every iteration times one
// of each, and the ratio ours/bare is the median of the pairs.
void Paired(benchmark::State& state, const char* label, int (*ours)(Fixture&), const std::string& from,
            cmsUInt32Number inType, const std::string& to, cmsUInt32Number outType,
            const std::vector<uint8_t>& input)
{
    Fixture& f = fixture();
    cmsHTRANSFORM t = bareTransform(from, inType, to, outType);
    if (!t) {
        state.SkipWithError("the bare transform could not be made");
        return;
    }
    int ok = 1;
    auto runOurs = [&] {
        ok &= ours(f);
        benchmark::ClobberMemory();
    };
    auto runBare = [&] {
        cmsDoTransform(t, input.data(), f.out.data(), cmsUInt32Number(kPixels));
        benchmark::ClobberMemory();
    };
    runOurs();
    runBare();
    vxbench::PairedRuns runs;
    for (auto _ : state) {
        runs.Pair(runOurs, runBare);
        state.SetIterationTime(runs.Last());
    }
    cmsDeleteTransform(t);
    if (!ok) {
        state.SkipWithError("the colour manager refused the conversion");
        return;
    }
    // Goal: the colour manager's batch calls cost at most a tenth more than the bare transform.
    runs.Report(state, label, 1.1, vxbench::Goal::atMost);
}

void RGBToCMYKPaired(benchmark::State& state)
{
    Fixture& f = fixture();
    Paired(state, "RGB to CMYK, ours / bare LittleCMS", OursRGBToCMYK, f.rgbProfile(), TYPE_RGB_8_PLANAR,
           f.cmykProfile(), TYPE_CMYK_8_PLANAR, f.rgb);
}

void CMYKToRGBPaired(benchmark::State& state)
{
    Fixture& f = fixture();
    Paired(state, "CMYK to RGB, ours / bare LittleCMS", OursCMYKToRGB, f.cmykProfile(), TYPE_CMYK_8_PLANAR,
           f.rgbProfile(), TYPE_RGB_8_PLANAR, f.cmyk);
}

// Separate plane buffers: the colour manager interleaves them slice by slice.
void OursRGBToCMYKSeparatePlanes(benchmark::State& state)
{
    Fixture& f = fixture();
    const size_t n = kPixels;
    std::vector<uint8_t> r(f.rgb.begin(), f.rgb.begin() + n), g(f.rgb.begin() + n, f.rgb.begin() + 2 * n),
        b(f.rgb.begin() + 2 * n, f.rgb.end());
    std::vector<uint8_t> c(n), m(n), y(n), k(n);
    for (auto _ : state) {
        int ok = AColorMgr::icmBatchRGB2CMYK(r.data(), g.data(), b.data(), c.data(), m.data(), y.data(),
                                             k.data(), int(n));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

} // namespace

// Every iteration is one pair; its time is that of the pair.
BENCHMARK(RGBToCMYKPaired)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();
BENCHMARK(CMYKToRGBPaired)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();
BENCHMARK(OursRGBToCMYKSeparatePlanes)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv)
{
    // The paired benchmarks record their ratios themselves.
    return vxbench::runAndReport(argc, argv, {});
}
