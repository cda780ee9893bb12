// The production host as a service: it starts the core with its hot folders watched and keeps it
// running until it is told to stop. What happens to the jobs is learnt from the status broadcasts
// the core posts to the host window (added, status changed, deleted), each written as one line
// with the time, the job's name, its setup and its status. SIGTERM and SIGINT end the message loop;
// the core is then ended through QuellixExit, and a stop that hangs is cut short by an alarm.
#include "ProductionService.h"
#include "ProductionStatusText.h"

#include "ProductionPreview.h"

#include "framework/CWinApp.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/Quellix.h"
#include "ui/window/CWnd.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#ifdef VX_HOST_HAS_LINK
#include "quellix/engine/AProductionServer.h"
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace
{

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void onStopSignal(int signal)
{
    g_stopSignal = signal;
}

// The seconds a stop may take before the alarm ends the program.
constexpr unsigned kStopLimitSeconds = 60;
constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT kCheckMs = 100;

std::string now()
{
    const auto at = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

void logLine(const std::string& text)
{
    std::printf("%s %s\n", now().c_str(), text.c_str());
    std::fflush(stdout);
}

// What the log says of a job: its name and setup, kept from the last event so the line of its
// deletion can still name it.
struct JobName {
    std::string name;
    std::string setup;
};
std::map<uint32_t, JobName> g_jobs;
UINT g_broadcastIds[kBroadcastTypeCount] = {};
// Set when a job event or a RIP message came in: the core has work for a check (start a RIP,
// start an output, take the next job), which then runs at the next turn of the loop instead of
// waiting for the check timer. A check that changes nothing reports nothing, so this ends.
bool g_checkSoon = false;

JobName lookUp(uint32_t id)
{
    JobName known;
    if (auto found = g_jobs.find(id); found != g_jobs.end())
        known = found->second;
    AJobDatabase* db = gCoreJobDB;
    if (AJob* job = db ? db->GetJob(id) : nullptr) {
        const AJobCommonInfo& info = job->GetJobCommonInfo();
        std::string file = info.jobFile.str();
        if (const auto cut = file.find_last_of("\\/"); cut != std::string::npos)
            file.erase(0, cut + 1);
        if (!file.empty())
            known.name = file;
        known.setup = info.setupName.str();
        g_jobs[id] = known;
    }
    return known;
}

// The folder of the print jobs' preview pictures (empty: none written).
std::string g_previews;

// The output file a job on a "FILE:" port is given: the home's "Output" folder, the job file's
// name with ".prn".
std::string outputFileOf(uint32_t id, const JobName& job)
{
    const std::filesystem::path folder =
        std::filesystem::path(vxHostPath(vxPrefParentDir().str())) / "Output";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string name = std::filesystem::path(job.name).stem().string();
    if (name.empty())
        name = "job-" + std::to_string(id);
    return ec ? std::string() : (folder / (name + ".prn")).string();
}

void giveFileName(uint32_t id, const JobName& job)
{
    const std::string file = outputFileOf(id, job);
    if (file.empty() || !PMSaveFileName(id, vxWinPath(file).c_str(), 0)) {
        logLine("job \"" + job.name + "\" id " + std::to_string(id) +
                " asks for a file name; none could be given");
        return;
    }
    logLine("job \"" + job.name + "\" id " + std::to_string(id) + " asks for a file name; writes " + file);
}

// Print jobs held for their preview before they are given their file name.
std::map<uint32_t, JobName> g_previewFirst;

// A job on a "FILE:" port asks for the name of its file: a service has nobody to ask, so the
// file goes into the home's "Output" folder under the job file's name with ".prn", and the prompt
// and its answer are logged; the answer goes through the flat interface as a dialog's would. With
// preview pictures asked for, a print job is held first while the RIP makes its preview (a job
// that runs takes none) and given its name when the preview is done.
void answerFilePrompt(uint32_t id, const JobName& job)
{
    AJob* found = gCoreJobDB ? gCoreJobDB->GetJob(id) : nullptr;
    if (!found || !(found->GetJobStatus() & AJob::kWaitFileName) || g_previewFirst.count(id))
        return;
    if (!g_previews.empty() && dynamic_cast<APrintJob*>(found)) {
        char path[260] = {0};
        if (PMHoldJob(id) && found->GetPreviewFile(path, 1)) {
            g_previewFirst[id] = job;
            logLine("job \"" + job.name + "\" id " + std::to_string(id) + " held for its preview");
            return;
        }
        logLine("job \"" + job.name + "\" id " + std::to_string(id) + " makes no preview");
    }
    giveFileName(id, job);
}

// The first page of a print job's preview as "<folder>/<job file name>.png"; a job held for it
// goes on.
void writePreview(uint32_t id, const JobName& job)
{
    AJob* found = gCoreJobDB ? gCoreJobDB->GetJob(id) : nullptr;
    AString idFile;
    if (!g_previews.empty() && found && found->GetJobIDFile(&idFile)) {
        std::string name = job.name.empty() ? "job-" + std::to_string(id) : job.name;
        const std::string png = g_previews + "/" + name + ".png";
        int width = 0, height = 0;
        std::string error;
        if (vxWritePreviewPng(vxHostPath((idFile + ".bmp").str()), png, width, height, error))
            logLine("job \"" + job.name + "\" id " + std::to_string(id) + " preview " +
                    std::to_string(width) + " x " + std::to_string(height) + " written to " + png);
        else
            logLine("job \"" + job.name + "\" id " + std::to_string(id) + " preview not written: " + error);
    }
    if (auto held = g_previewFirst.find(id); held != g_previewFirst.end()) {
        g_previewFirst.erase(held);
        if (found)
            giveFileName(id, job);
    }
}

void logJob(const char* event, uint32_t id, const JobName& job, const std::string& status)
{
    logLine(std::string("job ") + event + " \"" + job.name + "\" setup \"" + job.setup + "\" id " +
            std::to_string(id) + (status.empty() ? "" : " status " + status));
}

LRESULT serviceWindow(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kCheckTimer) {
        QuellixCheck();
        return 0;
    }
    const auto id = static_cast<uint32_t>(wParam);
    const auto value = static_cast<uint32_t>(lParam);
    for (unsigned type : {kBroadcastAddJob, kBroadcastUpdateJobStatus, kBroadcastDeleteJob})
        if (message == g_broadcastIds[type])
            g_checkSoon = true;
    if (message == g_broadcastIds[kBroadcastAddJob]) {
        logJob("added", id, lookUp(id), vxJobStatusText(value));
    } else if (message == g_broadcastIds[kBroadcastUpdateJobStatus]) {
        logJob("status", id, lookUp(id), vxJobStatusText(value));
    } else if (message == g_broadcastIds[kBroadcastDeleteJob]) {
        JobName job;
        if (auto found = g_jobs.find(id); found != g_jobs.end()) {
            job = found->second;
            g_jobs.erase(found);
        }
        logJob("deleted", id, job, "");
    } else if (message == g_broadcastIds[kBroadcastShowSaveAs]) {
        answerFilePrompt(id, lookUp(id));
    } else if (message == g_broadcastIds[kBroadcastPreviewDone]) {
        writePreview(id, lookUp(id));
    } else if (message == g_broadcastIds[kBroadcastQuellixError]) {
        logLine("core error " + std::to_string(static_cast<long>(wParam)) + " (" + vxJobStatusText(value) +
                ")");
    }
    return 0;
}

class AServiceApp : public CWinApp
{
  public:
    AServiceApp() : CWinApp("Production service")
    {
        for (unsigned type = 0; type < kBroadcastTypeCount; ++type)
            g_broadcastIds[type] = RegisterWindowMessage(APMBroadcaster::GetMessageName(type));
        m_window.Attach(CreateMessageWindow(serviceWindow));
        m_pMainWnd = &m_window;
    }
    ~AServiceApp() override
    {
        m_pMainWnd = nullptr;
        DestroyMessageWindow(m_window.Detach());
    }
    HWND window() const { return m_window.GetSafeHwnd(); }

  private:
    CWnd m_window;
};

void pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!msg.hwnd && PMDllMsg(&msg)) {
            g_checkSoon = true;
            continue;
        }
        DispatchMessage(&msg);
    }
#ifdef VX_HOST_HAS_LINK
    // The link's clients: admissions and their messages run here, on the thread that owns the
    // server, without waiting.
    if (AProductionServer* server = AProductionServer::GetServer())
        server->PumpMessages(0);
#endif
}

} // namespace

bool vxUseHome(const std::string& home)
{
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    const std::string absolute = std::filesystem::absolute(home, ec).lexically_normal().string();
    if (ec || !std::filesystem::is_directory(absolute)) {
        std::fprintf(stderr, "vx_host_production: the home folder %s cannot be made\n", home.c_str());
        return false;
    }
    std::string folder = vxWinPath(absolute);
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    vxSetPrefParentDir(AString(folder.c_str()));
    return true;
}

int vxProductionServices()
{
#ifdef VX_HOST_HAS_LINK
    return 0x002 | 0x400 | 0x100;
#else
    return 0x002 | 0x400;
#endif
}

int vxRunProductionService(const std::string& home, const std::string& previews)
{
    if (!home.empty() && !vxUseHome(home))
        return 1;
    if (!previews.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(previews, ec);
        if (ec) {
            std::fprintf(stderr, "vx_host_production: the preview folder %s cannot be made\n",
                         previews.c_str());
            return 1;
        }
        g_previews = previews;
    }
    struct sigaction stop {
    };
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    AServiceApp app;
    const int services = vxProductionServices();
    if (!QuellixInit(services, 0xFFFF, nullptr, nullptr, &app, 2)) {
        logLine("FAILED: the core did not start (" + gCorePref->GetLastErrorText().str() + ")");
        QuellixExit();
        return 1;
    }
    logLine("started; settings " + vxHostPath(gCorePref->GetFileName().str()) + ", jobs in " +
            vxHostPath(GetCorePreferences()->jobFolder.str()));
    if (const AString notice = gCorePref->TakeLoadNotice(); !notice.IsEmpty())
        logLine("settings not read: " + notice.str());
    if (ASetupDatabase* setups = gCoreSetupDB) {
        for (ASetup* setup : setups->GetSetups())
            logLine("setup \"" + setup->GetSetupName().str() + "\" hot folder " +
                    vxHostPath(setup->GetFolder().str()));
    }
#ifdef VX_HOST_HAS_LINK
    if (AProductionServer* server = AProductionServer::GetServer(); server && server->GetTcpPort())
        logLine("server listening on port " + std::to_string(server->GetTcpPort()));
#endif
    if (AJobDatabase* jobs = gCoreJobDB)
        for (AJob* job : jobs->GetJobs())
            logJob("loaded", job->GetJobId(), lookUp(job->GetJobId()), vxJobStatusText(job->GetJobStatus()));
    SetTimer(app.window(), kCheckTimer, kCheckMs, nullptr);
    while (!g_stopSignal) {
        pump();
        // At most one such check per turn: a stream of events cannot keep the loop from sleeping.
        if (g_checkSoon) {
            g_checkSoon = false;
            QuellixCheck();
        }
        Sleep(10);
    }
    const int signal = g_stopSignal;
    logLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // A stop that does not end in time ends the program (the default action of SIGALRM).
    std::signal(SIGALRM, SIG_DFL);
    alarm(kStopLimitSeconds);
    KillTimer(app.window(), kCheckTimer);
    pump();
    QuellixExit();
    pump();
    alarm(0);
    logLine("stopped; core ended through QuellixExit");
    return 0;
}
