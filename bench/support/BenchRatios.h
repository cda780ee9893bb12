// Benchmark programs that compare our code with a reference doing the same work print each
// ratio beside its goal once the runs are done:
//
//   int main(int argc, char** argv)
//   {
//       return vxbench::runAndReport(argc, argv, {{"save / plain write", "BM_Save", "BM_Write", 2.0,
//                                                  vxbench::Goal::atMost}});
//   }
//
// A ratio is the real time (or, for `Clock::cpu`, the CPU time: user + system of the benchmark's
// thread) per iteration of the first run over that of the second (names are
// full benchmark names, "BM_Decode/0" for a run with an argument); for a goal `atLeast` it is
// the reference's time over ours, that is our speed relative to the reference's. Benchmarks that
// time ours and the reference in one loop (`PairedRuns`) record their ratio themselves, and it is
// printed in the same table. A benchmark run with repetitions counts with the median of its
// repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace vxbench
{

enum class Goal { atMost, atLeast };
// Which time a ratio compares.
enum class Clock { real, cpu };

struct Ratio {
    std::string label;
    std::string ours;
    std::string reference;
    double goal;
    Goal kind;
    Clock clock = Clock::real;
};

// Keeps the real and CPU times per iteration of every run while the console shows them as usual.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !m_medians.count(withoutOptions(run.benchmark_name()))) {
                m_times[withoutOptions(run.benchmark_name())] = run.GetAdjustedRealTime();
                m_cpuTimes[withoutOptions(run.benchmark_name())] = run.GetAdjustedCPUTime();
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const std::string name = withoutOptions(run.run_name.str());
                m_medians.insert(name);
                m_times[name] = run.GetAdjustedRealTime();
                m_cpuTimes[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of a run by its name without the run options ("BM_Save" for
    // "BM_Save/iterations:3/real_time"; arguments stay: "BM_Decode/0"). A full name given is
    // looked up without its options too.
    const double* time(const std::string& name, Clock clock = Clock::real) const
    {
        const std::map<std::string, double>& times = clock == Clock::real ? m_times : m_cpuTimes;
        const auto found = times.find(withoutOptions(name));
        return found == times.end() ? nullptr : &found->second;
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
    std::map<std::string, double> m_cpuTimes;
    std::set<std::string> m_medians; // names whose time is the median of repetitions
};

// A ratio measured by a benchmark itself (see `PairedRuns`), printed with the others at the end.
struct MeasuredRatio {
    double value;
    double goal; // 0: none set
    Goal kind;
};

// The ratios benchmarks measured, by label; a later measurement of a label replaces the earlier.
inline std::map<std::string, MeasuredRatio>& measuredRatios()
{
    static std::map<std::string, MeasuredRatio> ratios;
    return ratios;
}

inline void recordRatio(const std::string& label, double value, double goal, Goal kind)
{
    measuredRatios()[label] = MeasuredRatio{value, goal, kind};
}

// Runs of ours and of a reference doing the same work, alternated in one loop so that both see the
// same state of the machine (which one goes first alternates too); the ratio is the median of the
// pairs' ratios, so that a pair disturbed by the rest of the machine cannot move it.
class PairedRuns
{
  public:
    // Times one run of each (a run returning a double reports its own seconds).
    template <typename Ours, typename Reference> void Pair(Ours&& ours, Reference&& reference)
    {
        double a = 0;
        double b = 0;
        if (m_pairs.size() % 2 == 0) {
            a = seconds(ours);
            b = seconds(reference);
        } else {
            b = seconds(reference);
            a = seconds(ours);
        }
        m_pairs.push_back({a, b});
    }
    size_t Count() const { return m_pairs.size(); }
    // The seconds of the last pair (both runs), for a benchmark's manual time.
    double Last() const { return m_pairs.empty() ? 0 : m_pairs.back().ours + m_pairs.back().reference; }
    double MedianOurs() const
    {
        return median([](const Times& t) { return t.ours; });
    }
    double MedianReference() const
    {
        return median([](const Times& t) { return t.reference; });
    }
    // ours / reference for `Goal::atMost`, reference / ours (our speed) for `Goal::atLeast`.
    double MedianRatio(Goal kind) const
    {
        return median([kind](const Times& t) {
            if (t.ours <= 0 || t.reference <= 0)
                return 0.0;
            return kind == Goal::atMost ? t.ours / t.reference : t.reference / t.ours;
        });
    }
    // Records the median ratio for the table printed at the end, and shows the medians as counters.
    void Report(benchmark::State& state, const std::string& label, double goal, Goal kind) const
    {
        if (m_pairs.empty())
            return;
        state.counters["ours_ms"] = MedianOurs() * 1e3;
        state.counters["reference_ms"] = MedianReference() * 1e3;
        state.counters["ratio"] = MedianRatio(kind);
        recordRatio(label, MedianRatio(kind), goal, kind);
    }

  private:
    struct Times {
        double ours;
        double reference;
    };

    // A run that returns a number has timed itself (seconds); any other is timed here.
    template <typename Run> static double seconds(Run& run)
    {
        if constexpr (std::is_same_v<decltype(run()), double>)
            return run();
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    template <typename Of> double median(Of of) const
    {
        std::vector<double> values;
        values.reserve(m_pairs.size());
        for (const Times& t : m_pairs)
            values.push_back(of(t));
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    std::vector<Times> m_pairs;
};

// One line of the ratio table.
inline void printRatioLine(bool& header, const std::string& label, double value, double goal, Goal kind)
{
    if (!header) {
        std::printf("\n%-64s %8s   %s\n", "ratio", "value", "goal");
        header = true;
    }
    if (goal <= 0) {
        std::printf("%-64s %8.3f   (no goal set)\n", label.c_str(), value);
        return;
    }
    const bool met = kind == Goal::atMost ? value <= goal : value >= goal;
    std::printf("%-64s %8.3f   %s %.2f: %s\n", label.c_str(), value,
                kind == Goal::atMost ? "at most" : "at least", goal, met ? "met" : "NOT MET");
}

// Prints "label  ratio  (goal at most g: met)" lines for the ratios whose runs both ran, then for
// the ratios the benchmarks measured themselves.
inline void printRatios(const RatioReporter& reporter, const std::vector<Ratio>& ratios)
{
    bool header = false;
    for (const Ratio& r : ratios) {
        const double* ours = reporter.time(r.ours, r.clock);
        const double* reference = reporter.time(r.reference, r.clock);
        if (!ours || !reference || *ours <= 0 || *reference <= 0)
            continue;
        const double value = r.kind == Goal::atMost ? *ours / *reference : *reference / *ours;
        printRatioLine(header, r.label, value, r.goal, r.kind);
    }
    for (const auto& [label, r] : measuredRatios())
        printRatioLine(header, label, r.value, r.goal, r.kind);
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
