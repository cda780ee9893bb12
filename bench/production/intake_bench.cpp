// Hot-folder intake (linked into bench_production): 10,000 print-ready files of 4 KiB are written into the
// hot folders of 10 inactive setups (so the jobs wait), and the host thread calls QuellixCheck until all of
// them are jobs in the queue. The reference, in the same program: one thread reading inotify events on the
// same number of folders and renaming each closed file into another folder. Both run in pairs after one
// uncounted pair; a side that does not take every file stops the line with an error. Goal: our
// throughput at least half the bare loop's.

#include "support/BenchRatios.h"

#include "framework/CWinApp.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AQuellixApp.h"
#include "ui/window/CWnd.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr int kFolders = 10;
constexpr int kFiles = 10000;
constexpr std::size_t kFileSize = 4096;

LRESULT quietWindow(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

class BenchHost : public CWinApp
{
  public:
    BenchHost() : CWinApp("Production bench")
    {
        m_window.Attach(CreateMessageWindow(quietWindow));
        m_pMainWnd = &m_window;
    }
    ~BenchHost() override
    {
        m_pMainWnd = nullptr;
        DestroyMessageWindow(m_window.Detach());
    }

  private:
    CWnd m_window;
};

// Set when a side's run did not take every file (ours: jobs made; the reference: files moved).
bool gShort = false;

void pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

// A fresh folder that is removed with everything in it.
struct Scratch {
    fs::path path;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "vx-production-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder");
        path = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Writes the files round-robin into the folders, each created, written and closed in one go.
void writeFiles(const std::vector<fs::path>& folders, const std::string& prefix)
{
    const std::string data(kFileSize, 'x');
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file =
            folders[static_cast<std::size_t>(i % kFolders)] / (prefix + std::to_string(i) + ".prt");
        std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
}

// Ours: the engine with 10 watched hot folders; seconds until all files are jobs.
double runOurs()
{
    Scratch root;
    const fs::path program = root.path / "Program";
    fs::create_directories(program);
    fs::create_directories(root.path / "user");
    fs::create_directory_symlink(VX_BENCH_PORTS_DIR, program / "Ports");
    fs::create_symlink(VX_BENCH_RIP, program / fs::path(VX_BENCH_RIP).filename());
    ::setenv("VX_USER_DIR", (root.path / "user").c_str(), 1);
    vxSetProgramFolder(program.string());

    BenchHost host;
    double seconds = 0;
    if (QuellixInit(0x002 | 0x400, 0xFFFF, nullptr, nullptr, &host, 2) == 1) {
        std::vector<fs::path> folders;
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder = root.path / "jobs" / ("Hot" + std::to_string(f));
            fs::create_directories(folder);
            ASetupCommonRec record;
            const std::string name = "Hot" + std::to_string(f);
            record.setupName = name.c_str();
            record.setupType = 2;
            record.portName = "FILE:";
            record.jobFolder = vxWinPath(folder.string()).c_str();
            record.autoPrint = 0;
            if (ASetup* setup = gCoreSetupDB->AddSetup(&record))
                setup->setRawStatus(ASetup::kInactive);
            folders.push_back(folder);
        }
        gCoreSetupDB->NotifyFolder(0);
        QuellixCheck();
        pump();
        const int before = gCoreJobDB->GetNumberOfJobs();

        const auto start = std::chrono::steady_clock::now();
        std::thread writer([&] { writeFiles(folders, "job"); });
        const auto limit = start + std::chrono::seconds(300);
        // The host's timer: a check every 100 ms.
        const auto tick = std::chrono::milliseconds(100);
        auto next = start;
        while (gCoreJobDB->GetNumberOfJobs() - before < kFiles && std::chrono::steady_clock::now() < limit) {
            QuellixCheck();
            pump();
            next += tick;
            std::this_thread::sleep_until(next);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        writer.join();
        if (gCoreJobDB->GetNumberOfJobs() - before < kFiles) {
            std::fprintf(stderr, "production bench: only %d of %d files became jobs\n",
                         gCoreJobDB->GetNumberOfJobs() - before, kFiles);
            gShort = true;
        }
        QuellixExit();
    } else {
        std::fprintf(stderr, "production bench: QuellixInit failed\n");
        gShort = true;
    }
    vxSetProgramFolder(std::string());
    ::unsetenv("VX_USER_DIR");
    return seconds;
}

// The reference: one thread reads inotify events on the folders and renames each closed file
// into another folder; seconds until all files are moved.
double runReference()
{
    Scratch root;
    std::vector<fs::path> folders;
    const fs::path done = root.path / "done";
    fs::create_directories(done);
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::vector<int> watches;
    for (int f = 0; f < kFolders; ++f) {
        folders.push_back(root.path / ("in" + std::to_string(f)));
        fs::create_directories(folders.back());
        watches.push_back(::inotify_add_watch(fd, folders.back().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO));
    }
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] { writeFiles(folders, "job"); });
    int moved = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    const auto limit = start + std::chrono::seconds(300);
    while (moved < kFiles && std::chrono::steady_clock::now() < limit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) {
                std::size_t folder = 0;
                while (folder < watches.size() && watches[folder] != e->wd)
                    ++folder;
                if (folder < folders.size()) {
                    const fs::path from = folders[folder] / e->name;
                    if (::rename(from.c_str(), (done / e->name).c_str()) == 0)
                        ++moved;
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    ::close(fd);
    if (moved < kFiles) {
        std::fprintf(stderr, "production bench: the reference moved only %d of %d files\n", moved, kFiles);
        gShort = true;
    }
    return seconds;
}

void HotFolderIntakePaired(benchmark::State& state)
{
    vxbench::PairedRuns runs;
    // The first engine start and the first folders of the process are not timed.
    runs.WarmUp(runOurs, runReference);
    for (auto _ : state) {
        runs.Pair(runOurs, runReference);
        state.SetIterationTime(runs.Last());
    }
    if (gShort)
        state.SkipWithError("a side did not take every file");
    runs.Report(state, "hot-folder intake throughput / bare inotify loop", 0.5, vxbench::Goal::atLeast);
}

} // namespace

BENCHMARK(HotFolderIntakePaired)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
