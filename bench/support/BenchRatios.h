// Benchmark programs that compare our code with a reference doing the same work print one line per
// figure once the runs are done: ours, the reference, their ratio and the goal, in one table:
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
// time ours and the reference in one loop (`PairedRuns`), or whose figure is not a time of a run
// (a count, a time per object), record their figure themselves (`recordFigure`), and it is
// printed in the same table. A benchmark run with repetitions counts with the median of its
// repetitions. A figure without a goal says "none"; a figure without a reference (a count held
// to a limit) compares ours itself with the goal; a figure of a benchmark that stopped with an
// error (an output that failed its check) says "CHECK FAILED" whatever its value.
//
// With VX_BENCH_TABLE naming a file, the lines are also appended to that file (with the header
// when the file is empty), so that scripts/bench shows the figures of all programs as one table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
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
                m_times[withoutOptions(run.benchmark_name())] = seconds(run, run.GetAdjustedRealTime());
                m_cpuTimes[withoutOptions(run.benchmark_name())] = seconds(run, run.GetAdjustedCPUTime());
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const std::string name = withoutOptions(run.run_name.str());
                m_medians.insert(name);
                m_times[name] = seconds(run, run.GetAdjustedRealTime());
                m_cpuTimes[name] = seconds(run, run.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The seconds per iteration of a run by its name without the run options ("BM_Save" for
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
    // A run's times are in its display unit (milliseconds for a run with `Unit(kMillisecond)`).
    static double seconds(const Run& run, double time)
    {
        return time / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    std::map<std::string, double> m_times;
    std::map<std::string, double> m_cpuTimes;
    std::set<std::string> m_medians; // names whose time is the median of repetitions
};

// What a figure's ours and reference are: seconds (shown with a unit prefix) or a count of things.
enum class Quantity { seconds, count };

inline constexpr double kNoReference = std::numeric_limits<double>::quiet_NaN();

// One line of the table: ours against the reference, their ratio (ours / reference for
// `Goal::atMost`, reference / ours for `Goal::atLeast`) and the goal (0: none). Without a
// reference (`kNoReference`), ours itself is held to the goal.
struct Figure {
    double ours;
    double reference;
    double goal;
    Goal kind;
    Quantity quantity = Quantity::seconds;
    std::string countUnit = {}; // "segments", "writes": what a count counts
    // A ratio measured otherwise than as ours / reference (the median of paired ratios); NaN: none.
    double measuredRatio = std::numeric_limits<double>::quiet_NaN();
    // False when the benchmark that made the figure stopped with an error (a side's output failed
    // its check): the table says so instead of judging the figure.
    bool checked = true;

    bool hasReference() const { return !std::isnan(reference); }
    // The number held to the goal: the ratio, or ours when there is no reference; NaN when a time
    // is missing.
    double value() const
    {
        if (!hasReference())
            return ours;
        if (!std::isnan(measuredRatio))
            return measuredRatio;
        if (ours <= 0 || reference <= 0)
            return std::numeric_limits<double>::quiet_NaN();
        return kind == Goal::atMost ? ours / reference : reference / ours;
    }
};

// The figures benchmarks recorded themselves, in the order of their first recording; a later
// recording of a label replaces the earlier.
inline std::vector<std::pair<std::string, Figure>>& recordedFigures()
{
    static std::vector<std::pair<std::string, Figure>> figures;
    return figures;
}

inline void recordFigure(const std::string& label, const Figure& figure)
{
    for (auto& [known, f] : recordedFigures())
        if (known == label) {
            f = figure;
            return;
        }
    recordedFigures().emplace_back(label, figure);
}

// The same for a figure of the benchmark state reports: not checked when it stopped with an error.
inline void recordFigure(const std::string& label, Figure figure, const benchmark::State& state)
{
    figure.checked = !state.error_occurred();
    recordFigure(label, figure);
}

// Runs of ours and of a reference doing the same work, alternated in one loop so that both see the
// same state of the machine (which one goes first alternates too); the ratio is the median of the
// pairs' ratios, so that a pair disturbed by the rest of the machine cannot move it. A benchmark
// runs one uncounted pair first (`WarmUp`).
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
    // Runs each side once without counting it: the first pair meets cold caches, a cold page
    // cache and lazily made state that later runs no longer pay for.
    template <typename Ours, typename Reference> void WarmUp(Ours&& ours, Reference&& reference)
    {
        (void)seconds(ours);
        (void)seconds(reference);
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
        return median([kind](const Times& t) { return ratioOf(t, kind); });
    }
    // Shows the median times and the median ratio as counters, and records the median ratio for
    // the table printed at the end with the times of the pair that has it (the two medians need
    // not come from one pair, so their ratio need not be the median ratio; with an even number of
    // pairs the median ratio is the mean of the middle two and the times are the upper one's).
    void Report(benchmark::State& state, const std::string& label, double goal, Goal kind) const
    {
        if (m_pairs.empty())
            return;
        state.counters["ours_ms"] = MedianOurs() * 1e3;
        state.counters["reference_ms"] = MedianReference() * 1e3;
        state.counters["ratio"] = MedianRatio(kind);
        const Times pair = MedianPair(kind);
        Figure f{pair.ours, pair.reference, goal, kind};
        f.measuredRatio = MedianRatio(kind);
        recordFigure(label, f, state);
    }

  private:
    struct Times {
        double ours;
        double reference;
    };

    static double ratioOf(const Times& t, Goal kind)
    {
        if (t.ours <= 0 || t.reference <= 0)
            return 0.0;
        return kind == Goal::atMost ? t.ours / t.reference : t.reference / t.ours;
    }

    // The pair at the middle when the pairs are ordered by their ratio (the upper middle one of
    // an even number).
    Times MedianPair(Goal kind) const
    {
        std::vector<Times> sorted = m_pairs;
        std::sort(sorted.begin(), sorted.end(),
                  [kind](const Times& a, const Times& b) { return ratioOf(a, kind) < ratioOf(b, kind); });
        return sorted[sorted.size() / 2];
    }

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

// The table's lines, one format for every program.
class FigureTable
{
  public:
    explicit FigureTable(std::string program) : m_program(std::move(program)) {}

    void Add(const std::string& label, const Figure& f)
    {
        const double value = f.value();
        const std::string ratio = f.hasReference() && !std::isnan(value) ? fixed(value, 3) : "-";
        std::string goal = "none";
        std::string result = "-";
        if (f.goal > 0) {
            goal = (f.kind == Goal::atMost ? "<= " : ">= ") + fixed(f.goal, 2);
            if (!std::isnan(value))
                result = (f.kind == Goal::atMost ? value <= f.goal : value >= f.goal) ? "met" : "NOT MET";
        }
        if (!f.checked)
            result = "CHECK FAILED";
        const std::string line = format(m_program, label, amount(f, f.ours),
                                        f.hasReference() ? amount(f, f.reference) : "-", ratio, goal, result);
        if (m_lines.empty())
            std::printf("\n%s", header().c_str());
        std::printf("%s", line.c_str());
        m_lines.push_back(line);
    }

    // Appends the lines to the file VX_BENCH_TABLE names, if any.
    void Append() const
    {
        const char* path = std::getenv("VX_BENCH_TABLE");
        if (!path || !*path || m_lines.empty())
            return;
        FILE* file = std::fopen(path, "a");
        if (!file)
            return;
        std::fseek(file, 0, SEEK_END);
        if (std::ftell(file) == 0)
            std::fputs(header().c_str(), file);
        for (const std::string& line : m_lines)
            std::fputs(line.c_str(), file);
        std::fclose(file);
    }

    static std::string header()
    {
        return format("program", "figure", "ours", "reference", "ratio", "goal", "result");
    }

  private:
    static std::string format(const std::string& program, const std::string& label, const std::string& ours,
                              const std::string& reference, const std::string& ratio, const std::string& goal,
                              const std::string& result)
    {
        char line[512];
        std::snprintf(line, sizeof line, "%-11s %-66s %15s %15s %8s  %-8s %s\n", program.c_str(),
                      label.c_str(), ours.c_str(), reference.c_str(), ratio.c_str(), goal.c_str(),
                      result.c_str());
        return line;
    }

    static std::string fixed(double value, int decimals)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return text;
    }

    // Seconds with the unit that keeps 1 to 999 before the point; a count with what it counts.
    static std::string amount(const Figure& f, double value)
    {
        char text[64];
        if (std::isnan(value))
            return "-";
        if (f.quantity == Quantity::count) {
            std::snprintf(text, sizeof text, "%.0f %s", value, f.countUnit.c_str());
            return text;
        }
        const double a = std::fabs(value);
        if (a >= 1 || a == 0)
            std::snprintf(text, sizeof text, "%.3f s", value);
        else if (a >= 1e-3)
            std::snprintf(text, sizeof text, "%.3f ms", value * 1e3);
        else if (a >= 1e-6)
            std::snprintf(text, sizeof text, "%.3f us", value * 1e6);
        else
            std::snprintf(text, sizeof text, "%.3f ns", value * 1e9);
        return text;
    }

    std::string m_program;
    std::vector<std::string> m_lines;
};

// Prints the figures of the ratios whose runs both ran, then the figures the benchmarks recorded
// themselves.
inline void printFigures(const std::string& program, const RatioReporter& reporter,
                         const std::vector<Ratio>& ratios)
{
    FigureTable table(program);
    for (const Ratio& r : ratios) {
        const double* ours = reporter.time(r.ours, r.clock);
        const double* reference = reporter.time(r.reference, r.clock);
        if (!ours || !reference)
            continue;
        const Figure f{*ours, *reference, r.goal, r.kind};
        table.Add(r.label, f);
    }
    for (const auto& [label, f] : recordedFigures())
        table.Add(label, f);
    table.Append();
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
    std::string program = argv[0];
    program = program.substr(program.find_last_of('/') + 1);
    if (program.rfind("bench_", 0) == 0)
        program = program.substr(6);
    printFigures(program, reporter, ratios);
    benchmark::Shutdown();
    return 0;
}

} // namespace vxbench
