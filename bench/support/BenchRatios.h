// Benchmark programs that compare our code with a reference doing the same work print each
// ratio beside its goal once the runs are done:
//
//   int main(int argc, char** argv)
//   {
//       return vxbench::runAndReport(argc, argv, {{"save / plain write", "BM_Save", "BM_Write", 2.0,
//                                                  vxbench::Goal::atMost}});
//   }
//
// A ratio is the real time per iteration of the first run over that of the second (names are
// full benchmark names, "BM_Decode/0" for a run with an argument); for a goal `atLeast` it is
// the reference's time over ours, that is our speed relative to the reference's.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vxbench
{

enum class Goal { atMost, atLeast };

struct Ratio {
    std::string label;
    std::string ours;
    std::string reference;
    double goal;
    Goal kind;
};

// Keeps the real time per iteration of every run while the console shows them as usual.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[withoutOptions(run.benchmark_name())] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of a run by its name without the run options ("BM_Save" for
    // "BM_Save/iterations:3/real_time"; arguments stay: "BM_Decode/0").
    const double* time(const std::string& name) const
    {
        const auto found = m_times.find(name);
        return found == m_times.end() ? nullptr : &found->second;
    }

    static std::string withoutOptions(const std::string& full)
    {
        std::string out;
        size_t at = 0;
        while (at <= full.size()) {
            const size_t slash = std::min(full.find('/', at), full.size());
            const std::string part = full.substr(at, slash - at);
            const bool option = part.find(':') != std::string::npos || part == "real_time" ||
                                part == "manual_time" || part == "process_time";
            if (!option)
                out += (out.empty() ? "" : "/") + part;
            at = slash + 1;
        }
        return out;
    }

  private:
    std::map<std::string, double> m_times;
};

// Prints "label  ratio  (goal at most g: met)" lines for the ratios whose runs both ran.
inline void printRatios(const RatioReporter& reporter, const std::vector<Ratio>& ratios)
{
    bool header = false;
    for (const Ratio& r : ratios) {
        const double* ours = reporter.time(r.ours);
        const double* reference = reporter.time(r.reference);
        if (!ours || !reference || *ours <= 0 || *reference <= 0)
            continue;
        if (!header) {
            std::printf("\n%-48s %8s   %s\n", "ratio", "value", "goal");
            header = true;
        }
        const double value = r.kind == Goal::atMost ? *ours / *reference : *reference / *ours;
        const bool met = r.kind == Goal::atMost ? value <= r.goal : value >= r.goal;
        std::printf("%-48s %8.3f   %s %.2f: %s\n", r.label.c_str(), value,
                    r.kind == Goal::atMost ? "at most" : "at least", r.goal, met ? "met" : "NOT MET");
    }
}

// Runs the benchmarks selected on the command line and prints the ratios; the program's exit
// status.
inline int runAndReport(int argc, char** argv, const std::vector<Ratio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter, ratios);
    benchmark::Shutdown();
    return 0;
}

} // namespace vxbench
