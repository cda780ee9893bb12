// The production host as a service: it starts the core with its hot folders watched and keeps it
// running until it is told to stop. What happens to the jobs is learnt from the status broadcasts
// the core posts to the host window (added, status changed, deleted), each written as one line
// with the time, the job's name, its setup and its status. SIGTERM and SIGINT end the message loop;
// the core is then ended through QuellixExit, and a stop that hangs is cut short by an alarm.
#include "ProductionService.h"
#include "ProductionStatusText.h"

#include "ProductionPreview.h"

#include "framework/CWinApp.h"
#include "quellix/devices/ASetup.h"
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
#include "win/WinThread.h"

#ifdef VX_HOST_HAS_LINK
#include "quellix/engine/AProductionServer.h"
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A name as the log writes it: between quotes, with the quote, the backslash and every control
// character escaped ("\n", "\x1b"), so no name can end its line or forge another.
std::string logName(const std::string& name)
{
    std::string text = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                text += hex;
            } else {
                text += c;
            }
        }
    }
    return text + "\"";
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
// Set by a worker thread that queued a notice (a print's end, say): the check that sends it and
// starts what it allows runs at once, not at the check timer. The first such notice also wakes
// the loop with a thread message.
std::atomic<bool> g_workerQueued{false};
std::thread::id g_loopThread;
DWORD g_loopThreadId = 0;
UINT g_wakeMessage = 0;
// The least time between two checks that RIP messages and broadcasts ask for: a stream of them
// runs one check a turn at most, and a turn of at least this long.
constexpr DWORD kCheckGapMs = 10;

void noticeQueued()
{
    // The loop's own notices are sent by the check or the message that made them.
    if (std::this_thread::get_id() != g_loopThread && !g_workerQueued.exchange(true))
        PostThreadMessage(g_loopThreadId, g_wakeMessage, 0, 0);
}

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

// The longest name a folder entry may have, in bytes; a port file's name leaves room for the
// suffix of the name its driver writes it under first (".XXXXXX", renamed over it when whole).
constexpr size_t kNameLimit = 255;
constexpr size_t kPortNameLimit = kNameLimit - 7;

// `stem` + `tail` cut to the name limit: the stem loses bytes at its end, never inside a UTF-8
// sequence; the bytes kept are the file's own.
std::string fitName(const std::string& stem, const std::string& tail, size_t limit = kNameLimit)
{
    if (stem.size() + tail.size() <= limit)
        return stem + tail;
    const size_t keep = tail.size() < limit ? limit - tail.size() : 0;
    // The first byte dropped may continue a sequence begun before it: the cut moves back to the
    // sequence's lead byte (a name that is no UTF-8 is cut at the byte).
    size_t at = keep;
    size_t back = keep;
    for (int i = 0; i < 3 && back > 0 && (static_cast<unsigned char>(stem[back]) & 0xC0) == 0x80; ++i)
        --back;
    if (back != keep && (static_cast<unsigned char>(stem[back]) & 0xC0) == 0xC0)
        at = back;
    return stem.substr(0, at) + tail;
}

// The output file a job on a "FILE:" port is given: in the home's "Output" folder, the job
// file's name without its extension and with ".prn", cut to the name limit. A name that another
// job was given, or that a file has already, gets " (2)", " (3)", ...: no output replaces
// another's.
std::string outputFileOf(uint32_t id, const JobName& job)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(vxHostPath(vxPrefParentDir().str())) / "Output";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return {};
    std::string stem = fs::path(job.name).stem().string();
    if (stem.empty())
        stem = "job-" + std::to_string(id);
    std::set<std::string> given;
    if (AJobDatabase* jobs = gCoreJobDB)
        for (AJob* other : jobs->GetJobs())
            if (other->GetJobId() != id && !other->GetJobCommonInfo().outputFile.IsEmpty())
                given.insert(vxHostPath(other->GetJobCommonInfo().outputFile.str()));
    for (int n = 1; n <= 1000; ++n) {
        const std::string tail = (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".prn";
        const std::string file = (folder / fitName(stem, tail, kPortNameLimit)).string();
        struct stat seen {
        };
        if (!given.count(file) && ::lstat(file.c_str(), &seen) != 0 && errno == ENOENT)
            return file;
    }
    return (folder / fitName(stem, " (job " + std::to_string(id) + ").prn", kPortNameLimit)).string();
}

void giveFileName(uint32_t id, const JobName& job)
{
    const std::string file = outputFileOf(id, job);
    if (file.empty() || !PMSaveFileName(id, vxWinPath(file).c_str(), 0)) {
        logLine("job " + logName(job.name) + " id " + std::to_string(id) +
                " asks for a file name; none could be given");
        return;
    }
    logLine("job " + logName(job.name) + " id " + std::to_string(id) + " asks for a file name; writes " +
            logName(file));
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
            logLine("job " + logName(job.name) + " id " + std::to_string(id) + " held for its preview");
            return;
        }
        logLine("job " + logName(job.name) + " id " + std::to_string(id) + " makes no preview");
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
        const std::string png = g_previews + "/" + fitName(name, ".png");
        int width = 0, height = 0;
        std::string error;
        if (vxWritePreviewPng(vxHostPath((idFile + ".bmp").str()), png, width, height, error))
            logLine("job " + logName(job.name) + " id " + std::to_string(id) + " preview " +
                    std::to_string(width) + " x " + std::to_string(height) + " written to " + logName(png));
        else
            logLine("job " + logName(job.name) + " id " + std::to_string(id) +
                    " preview not written: " + error);
    }
    if (auto held = g_previewFirst.find(id); held != g_previewFirst.end()) {
        g_previewFirst.erase(held);
        if (found)
            giveFileName(id, job);
    }
}

void logJob(const char* event, uint32_t id, const JobName& job, const std::string& status)
{
    logLine(std::string("job ") + event + " " + logName(job.name) + " setup " + logName(job.setup) + " id " +
            std::to_string(id) + (status.empty() ? "" : " status " + status));
}

// The words for the engine's error numbers the log names.
const char* errorWord(int error)
{
    switch (error) {
    case -2:
        return "the RIP failed";
    case AJob::kErrStartRefused:
        return "start refused";
    case AJob::kErrNoSetup:
        return "no such setup";
    case AJob::kErrSetupMismatch:
        return "not for a setup of this type";
    case AJob::kErrNoJobFile:
        return "no job file";
    case AJob::kErrThread:
        return "no thread could be started";
    case AJob::kErrCannotMove:
        return "the file cannot be moved";
    case AJob::kErrRipOnly:
        return "rip only";
    case AJob::kErrEmptyFile:
        return "the file is empty";
    case AJob::kErrNoOutputForFile:
        return "no output for this file";
    case AJob::kErrTypeNotAccepted:
        return "a file type this production does not take";
    case AJob::kErrKindNotMade:
        return "a job kind this engine does not make";
    case ASetup::kErrNotARegularFile:
        return "not a regular file";
    case ASetup::kErrExtensionNotTaken:
        return "a name this hot folder does not take";
    case AJob::kErrShortWrite:
        return "the port took fewer bytes than sent";
    case AJob::kErrNoPort:
        return "no port";
    case AJob::kErrOpenPort:
        return "the port cannot be opened";
    case -203:
        return "the folder is another setup's";
    default:
        return "error";
    }
}

// An error broadcast names a job or a setup; the number itself is kept by the one it names.
void logCoreError(uint32_t id)
{
    AJobDatabase* jobs = gCoreJobDB;
    if (AJob* job = jobs ? jobs->GetJob(id) : nullptr) {
        const int error = job->GetErrorNumber();
        const JobName name = lookUp(id);
        logLine("job error " + logName(name.name) + " setup " + logName(name.setup) + " id " +
                std::to_string(id) + " error " + std::to_string(error) + " (" + errorWord(error) + ")");
        return;
    }
    ASetupDatabase* setups = gCoreSetupDB;
    if (ASetup* setup =
            setups && id && id <= 0xFFFF ? setups->GetSetup(static_cast<unsigned short>(id)) : nullptr) {
        // A file the setup does not take: one line with the file, the reason and the number.
        if (ASetup::RefusalText refusal; setup->TakeRefusal(refusal)) {
            logLine("setup " + logName(setup->GetSetupName().str()) + " does not take " +
                    logName(refusal.file) + ": " + refusal.reason + " (error " +
                    std::to_string(refusal.error) + ", " + errorWord(refusal.error) + ")");
            return;
        }
        const int error = setup->GetErrorNumber();
        logLine("setup error " + logName(setup->GetSetupName().str()) + " error " + std::to_string(error) +
                " (" + errorWord(error) + ")");
        return;
    }
    logLine("core error for id " + std::to_string(id));
}

// ---- Job numbers across restarts ----
//
// The engine never gives a number twice while it runs; the service keeps the numbers of the last
// jobs in "JobNumbers" in its home (one a line, appended as jobs are added, compacted at each
// start) and reserves them at the next start, so that a number the operator or a client followed
// does not name another job after a restart.

constexpr size_t kKeptNumbers = 4096;
constexpr size_t kNumbersFileLimit = 256 * 1024;
std::string g_numbersFile;
std::vector<uint32_t> g_numbers;
int g_numbersFd = -1;

void writeNumbers()
{
    if (g_numbersFd >= 0)
        ::close(g_numbersFd);
    g_numbersFd = -1;
    if (g_numbers.size() > kKeptNumbers)
        g_numbers.erase(g_numbers.begin(), g_numbers.end() - static_cast<std::ptrdiff_t>(kKeptNumbers));
    std::string text;
    for (uint32_t id : g_numbers)
        text += std::to_string(id) + "\n";
    const std::string temp = g_numbersFile + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool good = fd >= 0;
    for (size_t done = 0; good && done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        good = put > 0;
        done += good ? static_cast<size_t>(put) : 0;
    }
    good = good && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!good || ::rename(temp.c_str(), g_numbersFile.c_str()) != 0) {
        ::unlink(temp.c_str());
        logLine("the job numbers could not be kept in " + logName(g_numbersFile));
        return;
    }
    g_numbersFd = ::open(g_numbersFile.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

// Reads the numbers kept (a regular file, bounded; a line that is no number is passed over) and
// reserves them in the engine.
void reserveKeptNumbers()
{
    g_numbersFile = vxHostPath(vxPrefParentDir().str());
    while (g_numbersFile.size() > 1 && g_numbersFile.back() == '/')
        g_numbersFile.pop_back();
    g_numbersFile += "/JobNumbers";
    std::string text;
    const int fd = ::open(g_numbersFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {
        };
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<size_t>(st.st_size) <= kNumbersFileLimit) {
            char block[4096];
            for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0 && text.size() < kNumbersFileLimit;)
                text.append(block, static_cast<size_t>(got));
        } else {
            logLine(logName(g_numbersFile) + " is not read: not a regular file of at most " +
                    std::to_string(kNumbersFileLimit) + " bytes");
        }
        ::close(fd);
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(line.c_str(), &end, 10);
        if (!line.empty() && *end == 0 && id > 0 && id <= 0xFFFFFFFFul)
            g_numbers.push_back(static_cast<uint32_t>(id));
    }
    if (AJobDatabase* jobs = gCoreJobDB) {
        jobs->ReserveJobIds(g_numbers);
        for (AJob* job : jobs->GetJobs())
            g_numbers.push_back(job->GetJobId());
    }
    writeNumbers();
}

void keepNumber(uint32_t id)
{
    if (g_numbersFile.empty())
        return;
    g_numbers.push_back(id);
    if (g_numbers.size() >= 2 * kKeptNumbers || g_numbersFd < 0) {
        writeNumbers();
        return;
    }
    const std::string line = std::to_string(id) + "\n";
    if (::write(g_numbersFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        writeNumbers();
}

// ---- Restart ----
//
// The engine reads a job that was queued, ripping, previewing or being output when the program
// died as aborted (or, previewing, as waiting), so that nothing is output again by itself. The
// service knows more: before any job's output begins, the job table is made durable with the
// output bit in its status (outputBegins), so the status a job had in the table tells whether its
// port may have received bytes. After a start the jobs whose output had not begun are started
// again on a setup that starts its jobs by itself; a job whose output had begun is started again
// when its output is a file (written anew whole), else it is held for the operator, who sees the
// media first.

constexpr const char* kCheckTheMedia = "check the media";

bool outputsToFile(AJob* job, ASetup* setup)
{
    if (!job->GetJobCommonInfo().outputFile.IsEmpty())
        return true;
    return setup && setup->GetSetupPortName().CompareNoCase(AString("FILE:")) == 0;
}

// Called on the thread that starts a job's output, before the output thread runs: the table with
// the job's output bit reaches the disk first (a save that fails is logged; the output goes on,
// as it would without the service).
void outputBegins(AJob* job)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    AQuellixPrefFile* pref = gCorePref;
    if (!pref || !pref->SavePrefFile())
        logLine("job " + logName(job->GetJobCommonInfo().jobFile.str()) + " id " +
                std::to_string(job->GetJobId()) + " begins its output; the job table could not be saved: " +
                (pref ? pref->GetLastErrorText().str() : std::string("no settings")));
}

const char* stateWord(int stored)
{
    if (stored & (AJob::kOutput | AJob::kOutputPrt))
        return "being output";
    if (stored & AJob::kResetAtStart)
        return "previewing";
    if (stored & AJob::kRipping)
        return "ripping";
    return "queued";
}

void restartInterrupted()
{
    AJobDatabase* jobs = gCoreJobDB;
    ASetupDatabase* setups = gCoreSetupDB;
    if (!jobs)
        return;
    for (AJob* job : jobs->GetJobs()) {
        const int stored = job->GetStatusAsStored();
        if (!(stored & (AJob::kLostAtRestart | AJob::kResetAtStart)))
            continue;
        const uint32_t id = job->GetJobId();
        const JobName name = lookUp(id);
        ASetup* setup = setups ? setups->GetSetup(job->GetSetupName().c_str()) : nullptr;
        const bool print = dynamic_cast<APrintJob*>(job) != nullptr;
        const std::string what = "job " + logName(name.name) + " setup " + logName(name.setup) + " id " +
                                 std::to_string(id) + " was " + stateWord(stored) +
                                 " when the service stopped";
        const bool begun = stored & (AJob::kOutput | AJob::kOutputPrt);
        if (begun && !outputsToFile(job, setup)) {
            PMHoldJob(id);
            logLine(what + "; held: interrupted while " + (print ? "printing" : "cutting") + ": " +
                    kCheckTheMedia);
            continue;
        }
        if (!setup || !setup->GetCommonRec().autoPrint) {
            logLine(what + "; left " + vxJobStatusText(static_cast<uint32_t>(job->GetJobStatus())) +
                    ": its setup does not start jobs by itself");
            continue;
        }
        if (job->SetJobStatus(AJob::kStarted, 1))
            logLine(what + "; started again" + (begun ? " (its output file is written anew)" : ""));
        else
            logLine(what + "; could not be started again (status " +
                    vxJobStatusText(static_cast<uint32_t>(job->GetJobStatus())) + ")");
    }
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
        keepNumber(id);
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
        logCoreError(id);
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
    AJob::SetOutputBeginsHook(outputBegins);
    g_loopThread = std::this_thread::get_id();
    g_loopThreadId = GetCurrentThreadId();
    g_wakeMessage = RegisterWindowMessage("VxServiceWake");
    AJob::SetNoticeQueuedHook(noticeQueued);
    // The log says each refused file once, in its own words (logCoreError).
    ASetup::SetHostLogsRefusals(true);
    const int services = vxProductionServices();
    if (!QuellixInit(services, 0xFFFF, nullptr, nullptr, &app, 2)) {
        logLine("FAILED: the core did not start (" + gCorePref->GetLastErrorText().str() + ")");
        QuellixExit();
        AJob::SetOutputBeginsHook(nullptr);
        AJob::SetNoticeQueuedHook(nullptr);
        return 1;
    }
    logLine("started; settings " + vxHostPath(gCorePref->GetFileName().str()) + ", jobs in " +
            vxHostPath(GetCorePreferences()->jobFolder.str()));
    if (const AString notice = gCorePref->TakeLoadNotice(); !notice.IsEmpty())
        logLine("settings not read: " + notice.str());
    if (ASetupDatabase* setups = gCoreSetupDB) {
        for (ASetup* setup : setups->GetSetups())
            logLine("setup " + logName(setup->GetSetupName().str()) + " hot folder " +
                    vxHostPath(setup->GetFolder().str()));
    }
#ifdef VX_HOST_HAS_LINK
    if (AProductionServer* server = AProductionServer::GetServer(); server && server->GetTcpPort())
        logLine("server listening on port " + std::to_string(server->GetTcpPort()));
#endif
    if (AJobDatabase* jobs = gCoreJobDB)
        for (AJob* job : jobs->GetJobs())
            logJob("loaded", job->GetJobId(), lookUp(job->GetJobId()), vxJobStatusText(job->GetJobStatus()));
    reserveKeptNumbers();
    restartInterrupted();
    SetTimer(app.window(), kCheckTimer, kCheckMs, nullptr);
    DWORD lastCheck = GetTickCount() - kCheckGapMs;
    while (!g_stopSignal) {
        pump();
        // A worker's notice is checked at once; other reasons at most once a gap: a stream of
        // events cannot keep the loop from waiting.
        const bool worker = g_workerQueued.exchange(false);
        if (worker)
            g_checkSoon = true;
        DWORD since = GetTickCount() - lastCheck;
        if (g_checkSoon && (worker || since >= kCheckGapMs)) {
            g_checkSoon = false;
            QuellixCheck();
            lastCheck = GetTickCount();
            since = 0;
        }
        // Until the next message (a worker's wakes it), at most a gap; a check that is due waits
        // only for what is left of its gap.
        WaitForThreadMessage(g_checkSoon && since < kCheckGapMs ? kCheckGapMs - since : kCheckGapMs);
    }
    const int signal = g_stopSignal;
    logLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // A stop that does not end in time ends the program (the default action of SIGALRM).
    std::signal(SIGALRM, SIG_DFL);
    alarm(kStopLimitSeconds);
    KillTimer(app.window(), kCheckTimer);
    pump();
    QuellixExit();
    AJob::SetOutputBeginsHook(nullptr);
    AJob::SetNoticeQueuedHook(nullptr);
    ASetup::SetHostLogsRefusals(false);
    pump();
    if (g_numbersFd >= 0)
        ::close(g_numbersFd);
    g_numbersFd = -1;
    alarm(0);
    logLine("stopped; core ended through QuellixExit");
    return 0;
}
