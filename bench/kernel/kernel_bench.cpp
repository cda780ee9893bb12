// 10,000 files written (closed after writing) into a watched folder until the watcher has
// delivered every file's event, through FindFirstChangeNotification, the waits and the names taken
// with vxTakeChangedFiles, against a bare inotify read loop on the same folder that reads every
// file's event. Both sides stop at the same point: all 10,000 names consumed and the writer done.
// The writer's own work is the same on both sides and would hide a slow watcher, so the figure held
// to the goal is the consumer's CPU time: the process's CPU time over the run less the writer
// thread's (ours: the watcher's reading thread and the thread taking the names; bare: the read
// loop). The real time of the whole run is a second line. The ratios come from runs of both sides
// alternated in one loop after one uncounted pair; the goal is at most 1.2 for both.

#include "support/BenchRatios.h"
#include "win/WinChangeNotify.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr int kFiles = 10000;

fs::path freshFolder()
{
    char name[] = "/tmp/vx-kernel-bench-XXXXXX";
    return fs::path(::mkdtemp(name));
}

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One run's times: real and the consumer's CPU time.
struct Times {
    double real = 0;
    double consumerCpu = 0;
};

// Writes the files; `cpu` gets the writing thread's CPU time.
void writeFiles(const fs::path& folder, double& cpu)
{
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = (folder / ("f" + std::to_string(i))).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        [[maybe_unused]] auto n = ::write(fd, "data", 4);
        ::close(fd);
    }
    cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// One run of each side: the folder and the watch are made before the clock starts and removed
// after it stops; the clock runs from the writer's start until every file's event has been
// consumed and the writer is done. `lost` tells that events were lost.
Times oursOnce(int& wakes, bool& lost)
{
    const fs::path folder = freshFolder();
    HANDLE watch = FindFirstChangeNotification(folder.c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    double writerCpu = 0;
    std::thread writer(writeFiles, folder, std::ref(writerCpu));
    wakes = 0;
    int seen = 0;
    lost = false;
    while (seen < kFiles && !lost) {
        WaitForSingleObject(watch, INFINITE);
        ++wakes;
        FindNextChangeNotification(watch);
        const AChangedFiles changed = vxTakeChangedFiles(watch);
        seen += static_cast<int>(changed.names.size());
        lost = changed.overflowed;
    }
    writer.join();
    Times times;
    times.real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.consumerCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - writerCpu;
    FindCloseChangeNotification(watch);
    fs::remove_all(folder);
    return times;
}

Times bareOnce(bool& lost)
{
    const fs::path folder = freshFolder();
    const int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    double writerCpu = 0;
    std::thread writer(writeFiles, folder, std::ref(writerCpu));
    int seen = 0;
    lost = false;
    alignas(inotify_event) char buffer[64 * 1024];
    while (seen < kFiles && !lost) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            lost = lost || (e->mask & IN_Q_OVERFLOW);
            if (e->len > 0)
                ++seen; // a file's name, as the watcher delivers it
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    writer.join();
    Times times;
    times.real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.consumerCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - writerCpu;
    ::close(fd);
    fs::remove_all(folder);
    return times;
}

void BM_Ours(benchmark::State& state)
{
    int wakes = 0;
    bool lost = false;
    for (auto _ : state) {
        state.SetIterationTime(oursOnce(wakes, lost).real);
        if (lost)
            state.SkipWithError("the watcher lost events");
    }
    state.counters["wakes"] = wakes;
}

void BM_BareInotify(benchmark::State& state)
{
    bool lost = false;
    for (auto _ : state) {
        state.SetIterationTime(bareOnce(lost).real);
        if (lost)
            state.SkipWithError("the kernel's queue overflowed");
    }
}

// Both sides alternated in one loop (which goes first alternates too), so that both see the same
// state of the machine; the ratios ours / bare are the medians of the pairs.
void BM_WatchPaired(benchmark::State& state)
{
    vxbench::PairedRuns cpu;
    vxbench::PairedRuns real;
    int wakes = 0;
    bool oursLost = false;
    bool bareLost = false;
    Times ours, bare;
    const auto runOurs = [&] {
        ours = oursOnce(wakes, oursLost);
        return ours.consumerCpu;
    };
    const auto runBare = [&] {
        bare = bareOnce(bareLost);
        return bare.consumerCpu;
    };
    cpu.WarmUp(runOurs, runBare);
    for (auto _ : state) {
        // The real times are those of the same runs.
        cpu.Pair(runOurs, runBare);
        real.Pair([&] { return ours.real; }, [&] { return bare.real; });
        state.SetIterationTime(real.Last());
        if (oursLost || bareLost)
            state.SkipWithError("events were lost");
    }
    cpu.Report(state, "watched folder / bare inotify, 10,000 files, consumer CPU time", 1.2,
               vxbench::Goal::atMost);
    real.Report(state, "watched folder / bare inotify, 10,000 files, real time with the writer", 1.2,
                vxbench::Goal::atMost);
}

} // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_BareInotify)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_WatchPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

int main(int argc, char** argv)
{
    // BM_WatchPaired records its figure itself.
    return vxbench::runAndReport(argc, argv, {});
}
