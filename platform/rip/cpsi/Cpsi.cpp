// The RIP program "cpsi": cpsi <parameter file>. It reads the parameter file (relative to its
// working folder), tells the engine's thread it started (WM_CPSIStart with its own system-wide
// thread id), rasterises the job through Ghostscript with progress (bands, pages), reports done
// (lParam 1 when a cut file was captured) or an error, and ends when the engine sends
// WM_Q28KillCPSI (or after a bounded wait for it).

#include "rip/ARipJob.h"
#include "rip/ARipRun.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinThreadChannel.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

constexpr int kKillWaitMs = 60000;
// The RIP and its Ghostscript run below the normal priority: every job then passes one at a time
// through the engine's thread and its printer's output thread, which must not wait behind the
// RIPs of the jobs after it.
constexpr int kRipNice = 10;

void logLine(const std::string& logFile, const std::string& folder, const std::string& text)
{
    if (logFile.empty())
        return;
    std::ofstream log(vxRipHostPath(logFile, folder), std::ios::app);
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
    log << stamp << " cpsi: " << text << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: cpsi <parameter file>\n");
        return 2;
    }
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        return 2;
    const std::string folder = cwd;
    ARipJob job;
    std::string error;
    if (!vxReadRipJobFile(vxRipHostPath(argv[1], folder), job, error)) {
        std::fprintf(stderr, "cpsi: %s\n", error.c_str());
        return 3;
    }
    // Within the system's bounds; a refusal leaves the priority as it is.
    (void)::nice(kRipNice);
    AThreadChannel channel;
    const UINT kill = RegisterWindowMessage("WM_Q28KillCPSI");
    std::atomic<bool> killed{false};
    const auto post = [&](const char* name, long lParam) {
        vxPostThreadMessageAcross(job.thread, name, static_cast<WPARAM>(static_cast<uint32_t>(job.jobId)),
                                  lParam);
    };
    const auto killArrived = [&] {
        MSG message{};
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == kill)
                killed = true;
        return killed.load();
    };
    post("WM_CPSIStart", static_cast<long>(channel.isOpen() ? channel.id() : 0));

    ARipProgress progress;
    progress.band = [&](int percent) { post("WM_CPSIRip_OneBandDone", percent); };
    progress.page = [&] { post("WM_CPSI_OnePageDone", 0); };
    progress.cancelled = killArrived;
    const ARipResult result = vxRunRip(job, folder, progress);
    if (killed)
        return 0;
    if (result.ok) {
        logLine(job.logFile, folder,
                "job " + std::to_string(job.jobId) + ": " + std::to_string(result.pages) + " page(s)");
        post("WM_CPSI_Done", result.cutCaptured ? 1 : 0);
    } else {
        logLine(job.logFile, folder, "job " + std::to_string(job.jobId) + ": " + result.error);
        std::fprintf(stderr, "cpsi: job %d: %s\n", job.jobId, result.error.c_str());
        post("WM_CPSIError", 0);
    }
    for (int waited = 0; waited < kKillWaitMs && !killArrived(); waited += 50)
        WaitForThreadMessage(50);
    return result.ok ? 0 : 1;
}
