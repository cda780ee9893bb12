// 10,000 files written (closed after writing) into a watched folder until the watcher has
// reported the last one: through FindFirstChangeNotification and the waits, against a bare
// inotify read loop on the same folder doing the same.

#include "support/BenchRatios.h"
#include "win/WinChangeNotify.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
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

bool lastIsThere(const fs::path& folder)
{
    struct stat st {
    };
    return ::stat((folder / ("f" + std::to_string(kFiles - 1))).c_str(), &st) == 0;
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
        while (true) {
            WaitForSingleObject(watch, INFINITE);
            ++wakes;
            FindNextChangeNotification(watch);
            if (lastIsThere(folder) && (writer.joinable() ? (writer.join(), true) : true))
                break;
        }
        state.PauseTiming();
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
        alignas(inotify_event) char buffer[64 * 1024];
        while (seen < kFiles) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        writer.join();
        state.PauseTiming();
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
    return vxbench::runAndReport(
        argc, argv,
        {{"watched folder / bare inotify", "BM_Ours", "BM_BareInotify", 1.2, vxbench::Goal::atMost}});
}
