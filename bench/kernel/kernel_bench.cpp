// 10,000 files written (closed after writing) into a watched folder until the watcher has
// delivered every file's event, through FindFirstChangeNotification, the waits and the names taken
// with vxTakeChangedFiles, against a bare inotify read loop on the same folder that reads every
// file's event. Both sides stop at the same point: all 10,000 names consumed and the writer done.
// Goal: at most 1.2 times the bare loop's time.

#include "support/BenchRatios.h"
#include "win/WinChangeNotify.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <thread>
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

void writeFiles(const fs::path& folder)
{
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = (folder / ("f" + std::to_string(i))).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        [[maybe_unused]] auto n = ::write(fd, "data", 4);
        ::close(fd);
    }
}

void BM_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = freshFolder();
        HANDLE watch = FindFirstChangeNotification(folder.c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
        state.ResumeTiming();
        std::thread writer(writeFiles, folder);
        int wakes = 0;
        int seen = 0;
        bool lost = false;
        while (seen < kFiles && !lost) {
            WaitForSingleObject(watch, INFINITE);
            ++wakes;
            FindNextChangeNotification(watch);
            const AChangedFiles changed = vxTakeChangedFiles(watch);
            seen += static_cast<int>(changed.names.size());
            lost = changed.overflowed;
        }
        writer.join();
        state.PauseTiming();
        if (lost)
            state.SkipWithError("the watcher lost events");
        FindCloseChangeNotification(watch);
        fs::remove_all(folder);
        state.counters["wakes"] = wakes;
        state.ResumeTiming();
    }
}

void BM_BareInotify(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = freshFolder();
        const int fd = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        state.ResumeTiming();
        std::thread writer(writeFiles, folder);
        int seen = 0;
        bool lost = false;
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
        state.PauseTiming();
        if (lost)
            state.SkipWithError("the kernel's queue overflowed");
        ::close(fd);
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BareInotify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv,
                                 {{"watched folder / bare inotify, 10,000 files", "BM_Ours", "BM_BareInotify",
                                   1.2, vxbench::Goal::atMost}});
}
