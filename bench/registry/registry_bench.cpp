// One scripted install of the sample disc with the registry on a hive file: the number of times
// the hive file is written (the install's changes and the write at exit), and the install's time.
// The goal is at most 2 writes; the count has no reference to be compared with.

#include "DiscTestSupport.h"
#include "support/BenchRatios.h"
#include "win/WinProcess.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

using namespace disctest;

namespace
{

void BM_SampleDiscInstall(benchmark::State& state)
{
    double rewrites = 0;
    for (auto _ : state) {
        Bench bench;
        fs::copy(fs::path(VX_SOURCE_DIR) / "discstart" / "sample-disc", bench.disc(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ::setenv("DISCSTART_SETUP_RECORD", (bench.temp() / "setup-record.txt").c_str(), 1);
        ARegistry::useHiveFile((bench.temp() / "user" / "registry.hive").string());
        const std::size_t before = ARegistry::fileWriteCount();
        bench.agent().answerChoice(1);
        bench.agent().answerChoice(0);
        bench.agent().answerChoice(1);
        bench.agent().answerChoice(2);
        bench.agent().answerChoice(0);
        auto app = bench.makeApp(0x0409);
        app->run();
        ARegistry::flush(); // what exit writes
        rewrites = static_cast<double>(ARegistry::fileWriteCount() - before);
        if (app->setupProcess())
            WaitForSingleObject(app->setupProcess(), INFINITE);
        ARegistry::useMemoryHive();
        ::unsetenv("DISCSTART_SETUP_RECORD");
    }
    state.counters["registry_file_writes"] = rewrites;
    vxbench::Figure writes{
        rewrites, vxbench::kNoReference, 2, vxbench::Goal::atMost, vxbench::Quantity::count, "writes"};
    vxbench::recordFigure("registry file writes per sample-disc install", writes);
}

} // namespace

BENCHMARK(BM_SampleDiscInstall)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // BM_SampleDiscInstall records its figure itself.
    return vxbench::runAndReport(argc, argv, {});
}
