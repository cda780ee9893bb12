// The design host's start: from the process start to its first frame on the display (the main
// frame with a new document, the command profile "default.upc" and the fonts loaded), against a
// bare program that opens an SDL window on the same display and paints one cairo frame. Both run
// on an Xvfb of the benchmark's own, one after the other in pairs, and each prints the
// CLOCK_MONOTONIC time of its first frame (VX_FIRST_FRAME=exit: it ends right after); the time of
// a run is from just before the process is made to that stamp.
//
// The host's output lines (its start-up stages, each logged as it begins) are timed as they arrive;
// the time from one line to the next is the cost of the stage the first one names, and the time
// before the first line is the program's own loading (shared libraries, static initialisers). The
// medians of the stages over the timed runs are printed, largest first.
#include "support/BenchRatios.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Steady = std::chrono::steady_clock;

constexpr const char* kStamp = "first frame ";
constexpr const char* kLoadingLabel = "(program loading: libraries and static initialisers)";
constexpr const char* kFontLabel = "Loading Font ... (every font)";

struct StartRun {
    bool ok = false;
    double seconds = 0;
    std::string error;
    // Each output line before the first frame with the seconds from the start to its arrival.
    std::vector<std::pair<double, std::string>> lines;
};

// Starts `program` with the environment given and waits (at most 60 s) for its first-frame stamp.
StartRun startOnce(const std::string& program, const std::vector<std::string>& env)
{
    StartRun run;
    const long long startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
    const auto start = Steady::now();
    vxtest::Child child({program}, env, false);
    if (!child.started()) {
        run.error = "cannot start " + program;
        return run;
    }
    const auto deadline = start + std::chrono::seconds(60);
    std::string line;
    while (Steady::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (!child.readLine(line, left))
            break;
        const double at = std::chrono::duration<double>(Steady::now() - start).count();
        if (line.rfind(kStamp, 0) == 0) {
            const long long frameNs = std::stoll(line.substr(std::char_traits<char>::length(kStamp)));
            run.seconds = static_cast<double>(frameNs - startNs) / 1e9;
            run.ok = run.seconds > 0;
            break;
        }
        run.lines.emplace_back(at, line);
    }
    if (!run.ok)
        run.error = program + " showed no first frame: " + child.errorText();
    // It ends by itself after the stamp; the child's destructor stops it otherwise.
    child.wait(std::chrono::seconds(10));
    return run;
}

// The seconds of each stage of one host run, by the line that names it.
std::map<std::string, double> stagesOf(const StartRun& run)
{
    std::map<std::string, double> stages;
    double previous = 0;
    std::string label = kLoadingLabel;
    for (const auto& [at, line] : run.lines) {
        stages[label] += at - previous;
        previous = at;
        label = line.rfind("design: Loading Font ", 0) == 0 ? kFontLabel : line;
    }
    stages[label] += run.seconds - previous;
    return stages;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printStages(const std::vector<StartRun>& runs)
{
    std::map<std::string, std::vector<double>> byStage;
    for (const StartRun& run : runs)
        for (const auto& [stage, seconds] : stagesOf(run))
            byStage[stage].push_back(seconds);
    std::vector<std::pair<double, std::string>> sorted;
    for (auto& [stage, values] : byStage) {
        values.resize(runs.size(), 0.0); // a stage missing from a run took nothing there
        sorted.emplace_back(median(values), stage);
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::vector<double> totals;
    for (const StartRun& run : runs)
        totals.push_back(run.seconds);
    std::printf("\nThe design host's start-up stages (median of %zu runs; total %.1f ms), largest first:\n",
                runs.size(), median(totals) * 1e3);
    for (size_t i = 0; i < sorted.size(); ++i)
        std::printf("  %s%8.1f ms  %s\n", i < 3 ? "*" : " ", sorted[i].first * 1e3, sorted[i].second.c_str());
    std::printf("  (* the three largest; a stage lasts from its line to the next, the last one to the "
                "first frame)\n");
}

void BM_FirstFrame(benchmark::State& state)
{
#ifndef VX_BENCH_HOST
    state.SkipWithError("the design host is not part of this build");
    return;
#else
    vxtest::Xvfb server;
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // One per-user folder for every run of the host: a start after the first, as a user's.
    vxtest::TempFolder user("bench-startup");
    const std::map<std::string, std::string> common{{"DISPLAY", server.display()},
                                                    {"WAYLAND_DISPLAY", ""},
                                                    {"VX_DISPLAY", ""},
                                                    {"SDL_VIDEODRIVER", "x11"},
                                                    {"VX_FIRST_FRAME", "exit"},
                                                    // Every font line, which marks the fonts' stage.
                                                    {"VX_VERBOSE", "1"}};
    std::map<std::string, std::string> hostChanges = common;
    hostChanges["VX_USER_DIR"] = user.str();
    const std::vector<std::string> hostEnv = vxtest::environmentWith(hostChanges);
    const std::vector<std::string> bareEnv = vxtest::environmentWith(common);

    std::string error;
    std::vector<StartRun> hostRuns;
    auto host = [&]() -> double {
        StartRun run = startOnce(VX_BENCH_HOST, hostEnv);
        if (!run.ok)
            error = run.error;
        const double seconds = run.seconds;
        hostRuns.push_back(std::move(run));
        return seconds;
    };
    auto bare = [&]() -> double {
        StartRun run = startOnce(VX_BENCH_BARE, bareEnv);
        if (!run.ok)
            error = run.error;
        return run.seconds;
    };
    // The first start of each fills the caches of the machine (files, fonts); not timed.
    host();
    bare();
    hostRuns.clear();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    vxbench::PairedRuns pairs;
    for (auto _ : state) {
        pairs.Pair(host, bare);
        state.SetIterationTime(pairs.Last());
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    pairs.Report(state, "design host start to first frame / bare SDL window with one cairo frame", 5.0,
                 vxbench::Goal::atMost);
    printStages(hostRuns);
#endif
}

BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv, {});
}
