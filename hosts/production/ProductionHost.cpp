// The stand-in host of the production core, as a production manager would run it: its
// application object with a main message window that logs every status broadcast by its
// registered name, the core started through QuellixInit, a timer that calls QuellixCheck and
// thread messages handed to PMDllMsg, and the core ended through QuellixExit.
//
// The run: start the core (hot folders watched), add the sample cutter setup (a second run finds
// it read back from the setup table), drop a print file under a temporary ".TMP" name into its hot
// folder and let the periodic check give it its final name, drop a print-ready file into the hot
// folder of a printer setup whose port is a file and follow it as a job through the queue to the
// port's file (added, started, copied, done, deleted), drop a cut file into the hot folder of a
// cutter setup on a serial port bound to the test plotter (a child process on a pty) and follow it
// to the plotter, whose drawing is written to "Output/plot.png", drop a PostScript file on a printer
// setup and write its print job's preview page, as the RIP rendered it, to "Output/print-preview.png",
// put a setup and a job record through
// the archive and back, run one question and answer over a loopback link (with the communication
// library), and exit.
//
// This run is the one --sample asks for; without it the program shows the queue window on the
// desktop (ProductionDesktop.cpp).
//
// Files: "SETTINGS.PRF", the preference folders and the job folders are made in the parent of the
// program's folder (VX_PROGRAM_DIR moves the program), or in the folder --home names; --help
// prints the usage. --service runs the core until it is told to stop (ProductionService.cpp). The exit status
// is 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.
#include "framework/CWinApp.h"
#include "linux/AClock.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/ASetupCommonRec.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/window/CWnd.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#include "ProductionAddSetup.h"
#include "ProductionDesktop.h"
#include "ProductionPlot.h"
#include "ProductionPreview.h"
#include "ProductionRoad.h"
#include "ProductionService.h"

#ifdef VX_HOST_HAS_LINK
#include "ProductionLink.h"
#include "ProductionServerRun.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

void say(const std::string& line)
{
    std::printf("production: %s\n", line.c_str());
    std::fflush(stdout);
}

bool fail(const std::string& why)
{
    say("FAILED: " + why);
    return false;
}

template <class Record> std::vector<uint8_t> store(const Record& record)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out << record;
        out.Flush();
    }
    return file.Detach();
}

// Reads a record from bytes; the whole stream must be taken.
template <class Record> bool load(const std::vector<uint8_t>& bytes, Record& record)
{
    AMemFile file(bytes.data(), bytes.size());
    AArchive in(&file, AArchive::load);
    in >> record;
    return file.GetPosition() == bytes.size();
}

// Stores a record, reads it back and stores the copy again: both encodings must be the same bytes.
template <class Record> bool roundTrip(const char* what, const Record& record, Record& back)
{
    const std::vector<uint8_t> bytes = store(record);
    if (!load(bytes, back))
        return fail(std::string(what) + ": the stored record was not read whole");
    if (store(back) != bytes)
        return fail(std::string(what) + ": the record read back differs from the one stored");
    say(std::string(what) + ": " + std::to_string(bytes.size()) + " bytes stored and read back unchanged");
    return true;
}

// The host's main window: logs each broadcast by the name it was registered under, and runs the
// core's periodic check on its timer.
constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT kCheckMs = 100;
UINT g_broadcastIds[kBroadcastTypeCount] = {};

LRESULT hostWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kCheckTimer) {
        QuellixCheck();
        return 0;
    }
    for (unsigned type = 0; type < kBroadcastTypeCount; ++type) {
        if (g_broadcastIds[type] == message) {
            char text[64];
            std::snprintf(text, sizeof text, " (%lu, 0x%lX)", static_cast<unsigned long>(wParam),
                          static_cast<unsigned long>(lParam));
            say(std::string("broadcast ") + APMBroadcaster::GetMessageName(type) + text);
            return 0;
        }
    }
    (void)window;
    return 0;
}

class AProductionHostApp : public CWinApp
{
  public:
    AProductionHostApp() : CWinApp("Production host")
    {
        // The same names give the same numbers as the core's registration.
        for (unsigned type = 0; type < kBroadcastTypeCount; ++type)
            g_broadcastIds[type] = RegisterWindowMessage(APMBroadcaster::GetMessageName(type));
        m_window.Attach(CreateMessageWindow(hostWindow));
        m_pMainWnd = &m_window;
    }
    ~AProductionHostApp() override
    {
        m_pMainWnd = nullptr;
        DestroyMessageWindow(m_window.Detach());
    }
    HWND window() const { return m_window.GetSafeHwnd(); }

  private:
    CWnd m_window;
};

// Runs the host's message loop until `done` holds or `limitMs` passed: timers, broadcasts, and
// thread messages offered to the core.
template <class Done> bool runLoop(Done done, DWORD limitMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs)
            return false;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!msg.hwnd && PMDllMsg(&msg))
                continue;
            DispatchMessage(&msg);
        }
        Sleep(10);
    }
    return true;
}

constexpr const char* kSetupName = "Sample cutter";
constexpr const char* kPrintTitle = "Sample sign";

// Adds the sample setup, or finds it read back from the setup table.
ASetup* sampleSetup()
{
    if (ASetup* setup = gCoreSetupDB->GetSetup(kSetupName)) {
        say(std::string("setup \"") + kSetupName + "\" read back from the setup table (id " +
            std::to_string(setup->GetSetupID()) + ", status " + std::to_string(setup->GetSetupStatus()) +
            ")");
        return setup;
    }
    ASetupCommonRec record;
    record.setupName = kSetupName;
    record.manufacturerName = "Generic";
    record.modelName = "Cutter 24";
    record.portName = "FILE:";
    record.setupType = ASetupCommonRec::kCutter;
    record.jobFolder = GetCorePreferences()->jobFolder + "\\Sample cutter";
    ASetup* setup = gCoreSetupDB->AddSetup(&record);
    if (setup)
        say(std::string("setup \"") + kSetupName + "\" added (id " + std::to_string(setup->GetSetupID()) +
            ", status " + std::to_string(setup->GetSetupStatus()) + ")");
    return setup;
}

// Drops a print file under a temporary name into the setup's hot folder and waits until the
// periodic check gave it its final name; the file is removed again at the end (no job database
// takes it yet).
bool runHotFolder(ASetup& setup)
{
    const std::string folder = vxHostPath(setup.GetFolder().str());
    const std::string dropped = folder + "/~PRN0001.TMP";
    const std::string final = folder + "/" + kPrintTitle + ".PS";
    {
        std::ofstream out(dropped, std::ios::binary);
        // A driver's print file: its header lines, then the page.
        out << "%!PS-Adobe-3.0\n%%Title: " << kPrintTitle << "\n%%Creator: vx_host_production\n%%Pages: 1\n"
            << "%%EndComments\n";
        for (int i = 0; i < 64; ++i)
            out << "% sample page line " << i << ": 72 72 moveto 144 144 lineto stroke\n";
        out << "showpage\n%%EOF\n";
        if (!out)
            return fail("the print file could not be written to " + dropped);
    }
    say("print file " + dropped + " dropped into the hot folder");
    const bool named =
        runLoop([&] { return std::filesystem::exists(final) && !std::filesystem::exists(dropped); }, 20000);
    if (!named)
        return fail("the print file did not get its final name");
    say("print file renamed by its title to " + final);
    for (const AString& pending : setup.GetPendingFiles())
        say("pending in the hot folder: " + vxHostPath(pending.str()));
    std::filesystem::remove(final);
    return true;
}

constexpr const char* kPrinterName = "Sample printer";

// A printer setup whose port is a file: the user port named by the file's path. The print-ready
// file dropped into its hot folder becomes a port-copy job that copies it to that file, and the
// job is done and deleted.
bool runPrintReady()
{
    const std::string parent = vxHostPath(vxPrefParentDir().str());
    const std::string portFile = parent + "/Output/sample-port.prn";
    std::filesystem::create_directories(parent + "/Output");
    std::filesystem::remove(portFile);
    APortMgr::getInstance()->addUserPort(portFile.c_str());
    ASetup* setup = gCoreSetupDB->GetSetup(kPrinterName);
    if (!setup) {
        ASetupCommonRec record;
        record.setupName = kPrinterName;
        record.manufacturerName = "Generic";
        record.modelName = "Printer 44";
        record.portName = portFile.c_str();
        record.setupType = ASetupCommonRec::kPrinter;
        record.autoPrint = 1;
        record.jobFolder = GetCorePreferences()->jobFolder + "\\Sample printer";
        setup = gCoreSetupDB->AddSetup(&record);
        if (!setup)
            return fail("the sample printer setup could not be added");
        say(std::string("setup \"") + kPrinterName + "\" added (id " + std::to_string(setup->GetSetupID()) +
            ")");
    }
    gCoreSetupDB->SetActiveSetup(kPrinterName, 1);
    const std::string folder = vxHostPath(setup->GetFolder().str());
    const std::string dropped = folder + "/sample-sign.prn";
    std::string bytes = "NATV print-ready data\n";
    for (int i = 0; i < 4096; ++i)
        bytes += "\x1b*p" + std::to_string(i) + "x" + std::to_string(i * 3) + "Y raster row\n";
    {
        std::ofstream out(dropped + ".part", std::ios::binary);
        out << bytes;
        if (!out)
            return fail("the print-ready file could not be written");
    }
    std::filesystem::rename(dropped + ".part", dropped);
    say("print-ready file " + dropped + " dropped into the hot folder of \"" + kPrinterName + "\"");
    bool added = false;
    const bool gone = runLoop(
        [&] {
            AJobDatabase* jobs = gCoreJobDB;
            const int count = jobs ? jobs->CountJobs(kPrinterName, -1) : 0;
            added = added || count > 0;
            return added && count == 0;
        },
        30000);
    if (!gone)
        return fail("the print-ready file did not go through the queue");
    std::ifstream in(portFile, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (written != bytes)
        return fail("the port's file differs from the dropped file");
    say("the port's file " + portFile + " equals the dropped file (" + std::to_string(bytes.size()) +
        " bytes)");
    if (std::filesystem::exists(dropped))
        return fail("the done job's file was not deleted");
    say("the job is done and deleted with its file");
    return true;
}

bool runCore(AProductionHostApp& app)
{
    // Services: create the setups' job folders (0x002) and watch them (0x400); every job type.
    // And its communication server (0x100) when the link exists.
#ifdef VX_HOST_HAS_LINK
    const int services = 0x002 | 0x400 | 0x100;
#else
    const int services = 0x002 | 0x400;
#endif
    if (!QuellixInit(services, 0xFFFF, nullptr, nullptr, &app, 2))
        return fail("QuellixInit failed (" + gCorePref->GetLastErrorText().str() + ")");
    const std::string file = vxHostPath(gCorePref->GetFileName().str());
    say("core started through QuellixInit; preferences in " + file);
    // A settings file that could not be read: say why, and where the old file is kept.
    const AString notice = gCorePref->TakeLoadNotice();
    if (!notice.IsEmpty())
        say("preferences not read: " + notice.str());
    else if (!gCorePref->GetLastErrorText().IsEmpty())
        say("preferences: " + gCorePref->GetLastErrorText().str());
    SetTimer(app.window(), kCheckTimer, kCheckMs, nullptr);
    ASetup* setup = sampleSetup();
    if (!setup)
        return fail("the sample setup could not be added");
    say("hot folder " + vxHostPath(setup->GetFolder().str()));
    if (!runHotFolder(*setup))
        return false;
    if (!runPrintReady())
        return false;
#ifdef VX_HOST_HAS_LINK
    // A page sent by a client of the server ($VX_SAMPLE_PAGE names one; else a page of our own).
    const char* page = std::getenv("VX_SAMPLE_PAGE");
    if (!vxRunServerJob(
            page ? page : "", kPrinterName,
            [](const std::function<bool()>& done, unsigned limitMs) { return runLoop(done, limitMs); },
            [](const std::string& line) { say(line); }))
        return fail("the client's page did not reach the server as a job");
#endif
    if (!vxRunPlotterJob(
            [](const std::function<bool()>& done, unsigned limitMs) { return runLoop(done, limitMs); },
            [](const std::string& line) { say(line); }))
        return false;
    if (!vxRunPrintPreview(
            [](const std::function<bool()>& done, unsigned limitMs) { return runLoop(done, limitMs); },
            [](const std::string& line) { say(line); }))
        return false;
    KillTimer(app.window(), kCheckTimer);
    runLoop([] { return true; }, 0);
    return true;
}

bool runRecords(int& setupCount)
{
    ASetupCommonRec setup;
    setup.setupName = "Sample cutter";
    setup.manufacturerName = "Generic";
    setup.modelName = "Cutter 24";
    setup.portName = "FILE:";
    setup.setupType = ASetupCommonRec::kCutter;
    setup.setupID = 1;
    setup.mediaWidth = 24.0;
    setup.mediaHeight = 600.0;
    setup.setupStrings.Add(AString("blade 45"));
    ASetupCommonRec setupBack;
    if (!roundTrip("setup record", setup, setupBack))
        return false;
    say("setup \"" + setupBack.setupName.str() + "\" keeps its jobs in " +
        vxHostPath(setupBack.jobFolder.str()));

    AJobCommonInfo job;
    job.setupName = setup.setupName;
    job.jobFile = "C:\\Jobs\\sample-sign.plt";
    job.jobId = 1;
    job.jobType = ASetupCommonRec::kCutter;
    job.mediaWidth = setup.mediaWidth;
    job.mediaHeight = 12.0;
    job.scaledWidth = 20.0;
    job.scaledHeight = 8.0;
    APageInfo page;
    page.width = 20.0;
    page.height = 8.0;
    page.right = 20.0;
    page.top = 8.0;
    job.pages.push_back(page);
    AJobCommonInfo jobBack;
    if (!roundTrip("job record", job, jobBack))
        return false;
    if (jobBack.pageCount() != 1 || !(jobBack.setupName == setup.setupName))
        return fail("the job record read back lost its page or its setup");
    say("job " + std::to_string(jobBack.jobId) + " for \"" + jobBack.setupName.str() + "\" with " +
        std::to_string(jobBack.pageCount()) + " page");
    setupCount = 1;
    return true;
}

bool run()
{
    say("program folder " + vxProgramFolder());
    AProductionHostApp app;
    struct Exit {
        ~Exit()
        {
            QuellixExit();
            say("core ended through QuellixExit");
        }
    } exitCore;
    if (!runCore(app))
        return false;
    int setupCount = 0;
    if (!runRecords(setupCount))
        return false;
#ifdef VX_HOST_HAS_LINK
    if (!vxRunLoopbackExchange(setupCount, [](const std::string& line) { say(line); }))
        return fail("the loopback exchange did not complete");
#else
    say("link: no communication library in this build; skipped");
#endif
    // Broadcasts posted by the last steps.
    runLoop([] { return true; }, 0);
    return true;
}

constexpr const char* kUsage =
    "usage: vx_host_production [--display[=NAME]] [--home DIR]\n"
    "       vx_host_production --service [--home DIR] [--previews DIR]\n"
    "       vx_host_production --sample [--home DIR]\n"
    "       vx_host_production [--home DIR] --add-setup NAME --device MAKER/MODEL --port PORT\n"
    "                          [--rips N] [--auto-start]\n"
    "       vx_host_production --road OUTDIR\n"
    "       vx_host_production --help\n"
    "\n"
    "On a desktop (DISPLAY or WAYLAND_DISPLAY set, --display, or VX_DISPLAY=sdl) it starts the\n"
    "production core with the hot folders of its setups watched and shows the queue window until\n"
    "the window is closed; then the core is ended through QuellixExit. The window lists the setups\n"
    "(name, kind, port, status, hot folder) and the jobs of the selected setup (name, kind, size,\n"
    "status, progress, time), following the core's status broadcasts; its tool bar starts, holds,\n"
    "pauses, resumes, aborts and deletes the selected job, moves it to the setup above or below,\n"
    "saves a copy of its file and shows its page preview; it adds a setup (a dialog: kind, maker\n"
    "and model of the device definitions, port, name), changes a setup's name and port, deletes a\n"
    "setup, activates or deactivates it and shows its hot folder's share. The status bar shows the\n"
    "selected job's message. --display=NAME names the display (sdl, the default). What the window\n"
    "does is also written to standard output, one line each, starting with \"queue:\".\n"
    "Without a display, --service or --sample it says how to run it and exits with status 2.\n"
    "\n"
    "--service  keeps the core running until SIGTERM or SIGINT: the hot folders of the setups in the\n"
    "           setup table are watched and every file dropped into one becomes a job; one line per\n"
    "           job event (added, status, deleted) goes to standard output with the time (UTC), the\n"
    "           job's name, its setup, its id and its status word and the names of its bits. On\n"
    "           SIGTERM or SIGINT the core is ended through QuellixExit (at most 60 seconds) and the\n"
    "           program exits. Before a job's output begins its job table reaches the disk. After\n"
    "           a stop or a kill the next start handles each job by the state it was in: queued,\n"
    "           ripping or previewing: started again on a setup with --auto-start (else left\n"
    "           aborted for the operator); being output to a file: started again, its file written\n"
    "           anew; being output to a port (printing or cutting): held, with the log line\n"
    "           \"interrupted while printing: check the media\" (or cutting), for the operator to\n"
    "           start or delete; waiting, paused, aborted, failed or finished: as it was. The log\n"
    "           lists each job started again and each held.\n"
    "           A hot folder takes files without an extension and, in any case, those named .ps,\n"
    "           .eps, .prn, .job, .jpg, .prt, .plt, .tif, .pdf, .tmp and .wjb, whatever the setup's\n"
    "           kind (printer, cutter or engraver); an engraver's also takes .eng (engrave files).\n"
    "           A job on a \"FILE:\" port that asks for its file's name writes Output/<name>.prn in\n"
    "           the home. --previews DIR writes the first page of each print job's preview, once\n"
    "           the RIP made it, as DIR/<job file name>.png.\n"
    "--add-setup NAME adds a setup of the device MAKER/MODEL (a device definition's manufacturer\n"
    "           and model, e.g. \"Vexto/PWG Raster Printer 24\") on the port PORT (\"FILE:\", \"COM1:\",\n"
    "           a name of the port map, or a full path) with its hot folder in the job folder, prints\n"
    "           its id and hot folder and exits; an unknown device or port is named with the known\n"
    "           ones. --rips N sets how many jobs the core rips at once (for all printer setups);\n"
    "           --auto-start makes the jobs that reach the setup start by themselves.\n"
    "--road OUTDIR runs the whole road in OUTDIR: a home with a printer setup on \"FILE:\" (PWG\n"
    "           printer driver) and a cutter setup on a pty held by the test plotter, the service\n"
    "           in the background, a print job and a cut job sent over the link (by the design host\n"
    "           when it can send), then a PostScript file and a cut file dropped into the hot\n"
    "           folders; each step is logged with the time since the first byte; it writes\n"
    "           preview.png (the print job's first page preview), print.png (the port's PWG raster)\n"
    "           and plot.png (the plotter's drawing) and ends when every job is done (bounded).\n"
    "--sample   the sample run: starts the core, adds a sample cutter setup (or reads it back), drops\n"
    "           a print file into its hot folder and waits for its final name, drops a print-ready\n"
    "           file into a printer setup's hot folder and follows its job to the port's file, drops\n"
    "           a cut file into a cutter setup's hot folder and follows it to the test plotter on a\n"
    "           pty (Output/plot.png shows the plot), logs every status broadcast by name, puts a\n"
    "           setup and job record through the archive and back, exchanges one question and answer\n"
    "           over a loopback link and ends the core.\n"
    "--home DIR puts SETTINGS.PRF and the folders the preferences name (Jobs, Archive, Temp, ...)\n"
    "           in DIR instead of the parent of the program's folder (which $VX_PROGRAM_DIR moves);\n"
    "           the program's own files (Ports, the RIP library) stay beside the program and the\n"
    "           driver libraries in OutputDrivers of the installation folder (the program's parent).\n"
    "\n"
    "Exit status: 0 when every step succeeded (--service: after a clean stop; on the desktop: after\n"
    "the window was closed), 1 when one failed (the core, the display or the window did not start),\n"
    "2 for a wrong command line or no display to run on.\n";

// The display the queue window shows on: --display's name, else VX_DISPLAY's, else "sdl" when
// the session has a desktop; empty for none.
std::string chosenDisplay(const std::string& option, bool optionGiven)
{
    std::string name = optionGiven ? option : std::string();
    if (!optionGiven)
        if (const char* chosen = std::getenv("VX_DISPLAY"))
            name = chosen;
    if (!optionGiven && name.empty()) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((x11 && *x11) || (wayland && *wayland))
            name = "sdl";
    }
    return name == "headless" ? std::string() : name;
}

} // namespace

int main(int argc, char** argv)
{
    if (int status = 0; vxAddSetupCommandLine(argc, argv, status) || vxRoadCommandLine(argc, argv, status))
        return status;
    bool help = false;
    bool service = false;
    bool sample = false;
    bool displayGiven = false;
    std::string display;
    std::string home;
    std::string previews;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        if (arg == "--service") {
            service = true;
            continue;
        }
        if (arg == "--sample") {
            sample = true;
            continue;
        }
        if (arg == "--display" || arg.rfind("--display=", 0) == 0) {
            display = arg == "--display" ? "sdl" : arg.substr(10);
            displayGiven = true;
            continue;
        }
        if (arg == "--home") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "vx_host_production: --home needs a folder (--help shows the usage)\n");
                return 2;
            }
            home = argv[++i];
            continue;
        }
        if (arg == "--previews") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr,
                             "vx_host_production: --previews needs a folder (--help shows the usage)\n");
                return 2;
            }
            previews = argv[++i];
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-')
            std::fprintf(stderr, "vx_host_production: unknown option \"%s\" (--help shows the usage)\n",
                         arg.c_str());
        else
            std::fprintf(stderr,
                         "vx_host_production: takes no arguments, \"%s\" given (--help shows the usage)\n",
                         arg.c_str());
        return 2;
    }
    if (help) {
        if (service || sample || displayGiven || !home.empty() || !previews.empty()) {
            std::fprintf(stderr, "vx_host_production: --help takes no other option\n");
            return 2;
        }
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (int(service) + int(sample) + int(displayGiven) > 1) {
        std::fprintf(stderr, "vx_host_production: --service, --sample and --display exclude each other "
                             "(--help shows the usage)\n");
        return 2;
    }
    if (service) {
        try {
            return vxRunProductionService(home, previews);
        } catch (const std::exception& e) {
            std::printf("FAILED: %s\n", e.what());
            return 1;
        }
    }
    if (!previews.empty()) {
        std::fprintf(stderr, "vx_host_production: --previews goes with --service\n");
        return 2;
    }
    if (!sample) {
        const std::string name = chosenDisplay(display, displayGiven);
        if (name.empty()) {
            std::fprintf(stderr,
                         "vx_host_production: no display to show the queue window on (neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set, or VX_DISPLAY=headless): give --display on a desktop, "
                         "--service to run headless or --sample for the sample run (--help shows the "
                         "usage)\n");
            return 2;
        }
        // A display that cannot open is said before the core starts, not in SDL's words after.
        if (const std::string why = DisplayUnavailable(name); !why.empty()) {
            std::printf("FAILED: %s\n", why.c_str());
            return 1;
        }
        try {
            return vxRunQueueDesktop(home, name);
        } catch (const std::exception& e) {
            std::printf("FAILED: %s\n", e.what());
            return 1;
        }
    }
    if (!home.empty() && !vxUseHome(home))
        return 1;
    try {
        if (!run())
            return 1;
    } catch (const std::exception& e) {
        say(std::string("FAILED: ") + e.what());
        return 1;
    }
    say("done");
    return 0;
}
