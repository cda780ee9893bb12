/*
 * Drives one cut job from a generated file to a drawn picture, with a child process standing at
 * the far end of a serial port. The child publishes the name of its pseudo terminal in a file,
 * that name is written into the user's port map, and a cutter setup on the mapped port picks up
 * the sign dropped into its folder. Progress is observed from outside, through files and the job
 * count, while the caller's loop keeps the host running. Two guard objects undo the side effects
 * on every return: the port map is restored first, then the child is ended.
 */
#include "ProductionPlot.h"

#include "linux/AUserFolders.h"
#include "production/CutFile.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/ACutterRec.h"
#include "quellix/records/ASetupCommonRec.h"
#include "win/WinPath.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace
{

namespace fs = std::filesystem;

constexpr const char* kPlotterSetup = "Sample plotter";
// The serial port the plotter's pty is bound to in the per-user port map while the plot runs.
constexpr const char* kPlotterPort = "COM4:";

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeWhole(const fs::path& path, const std::string& bytes)
{
    // The bytes go to a neighbour file that is then renamed over the target, so a reader finds
    // either the old content or the complete new one. Being in the same folder keeps the rename
    // within one file system.
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << bytes;
        // Flushing before the test brings buffered write errors to light; the inner scope then
        // closes the stream before the rename.
        out.flush();
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    return !ec;
}

// The test plotter as a child process, ended by SIGTERM (it then draws its picture) and waited
// for within a limit.
class PlotterChild
{
  public:
    bool Start(const std::vector<std::string>& args, const fs::path& log)
    {
        // The array only borrows the strings' memory, so args must stay alive until the spawn
        // returns. The closing null pointer marks the end of the list for the child.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Comes after the log is opened as descriptor 1, so that error output lands in the same
        // file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn may leave the id undefined, and Stop must not signal some other process
        // with it.
        if (rc != 0)
            m_pid = -1;
        return m_pid > 0;
    }
    // The exit status, or -1.
    int Stop()
    {
        // Also makes a second call harmless: the id is reset once the child is reaped, so the
        // destructor does nothing after an explicit Stop.
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // 2000 rounds of 10 ms give the child about 20 seconds to draw and exit. WNOHANG makes
        // waitpid return 0 while it is still running. After that it is killed, and the blocking
        // wait reaps it so that no zombie remains.
        for (int i = 0; i < 2000; ++i) {
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return -1;
    }
    ~PlotterChild() { Stop(); }

  private:
    pid_t m_pid = -1;
};

// Binds the plotter's port name to the pty in the per-user port map and puts the map back as it
// was when it goes.
class PortBinding
{
  public:
    bool Bind(const std::string& slave)
    {
        // The old content is kept in memory untouched, for the destructor; the new map is
        // assembled separately from it.
        m_map = fs::path(vxUserFolderPath()) / "ports.map";
        m_had = fs::exists(m_map);
        m_old = m_had ? readAll(m_map) : std::string();
        std::istringstream lines(m_old);
        // Lines starting with "COM4" are left out, so an earlier entry for this port cannot
        // compete with the one appended below. Other ports keep their lines and their order.
        std::string kept, line;
        while (std::getline(lines, line))
            if (line.rfind(std::string(kPlotterPort).substr(0, 4), 0) != 0)
                kept += line + "\n";
        m_bound = writeWhole(m_map, kept + kPlotterPort + " = " + slave + " baud=9600 timeout=10000\n");
        return m_bound;
    }
    // Without a successful Bind nothing was replaced, so nothing is put back. A map that did not
    // exist before is removed instead of being left behind empty.
    ~PortBinding()
    {
        if (!m_bound)
            return;
        if (m_had)
            writeWhole(m_map, m_old);
        else
            fs::remove(m_map);
    }

  private:
    fs::path m_map;
    bool m_had = false;
    bool m_bound = false;
    std::string m_old;
};

} // namespace

// A sign: a frame with rounded corners (Bezier runs) around the letters "VX" (straight runs),
// two copies half an inch apart.
bool vxWriteSampleSign(const std::string& path)
{
    // Lengths are in inches. Two copies 6.0 wide with a gap of 0.5 take 12.5 along the media;
    // starting at 1.0 they end at 13.5, inside the 14.0 available.
    ACutFileHeader header;
    header.jobName = "Sample sign";
    header.scaledWidth = 6.0;
    header.scaledHeight = 3.0;
    header.mediaWidth = 14.0;
    header.mediaHeight = 8.0;
    header.placement1 = 1.0; // along the media
    header.placement2 = 0.5; // across
    header.copies = 2;
    header.copyGap = 0.5;
    ACutFileWriter writer(header);
    const double r = 0.5;
    // 0.5523 is the usual factor for approximating a quarter circle with one cubic Bezier. With r
    // = 0.5, k is about 0.276, so the first corner runs from (5.5, 0) through controls (5.776, 0)
    // and (6, 0.224) to (6, 0.5).
    const double k = 0.5523 * r;
    const double w = 6.0, h = 3.0;
    // Opens the outline with two points, the bottom edge from (0.5, 0) to (5.5, 0). The later
    // pieces continue from where the last one ended: a line gives only its new end point, while a
    // Bezier repeats the current point as the first of its four. Changing a corner therefore means
    // changing its neighbours too.
    const double bottom[4] = {r, 0, w - r, 0};
    writer.AddContour(bottom, 2);
    const double corner1[8] = {w - r, 0, w - r + k, 0, w, r - k, w, r};
    writer.AddBeziers(corner1, 1);
    const double right[2] = {w, h - r};
    writer.AddLines(right, 1);
    const double corner2[8] = {w, h - r, w, h - r + k, w - r + k, h, w - r, h};
    writer.AddBeziers(corner2, 1);
    const double top[2] = {r, h};
    writer.AddLines(top, 1);
    const double corner3[8] = {r, h, r - k, h, 0, h - r + k, 0, h - r};
    writer.AddBeziers(corner3, 1);
    const double left[2] = {0, r};
    writer.AddLines(left, 1);
    // The last curve ends at (0.5, 0), exactly the point where the outline began, which closes the
    // frame.
    const double corner4[8] = {0, r, 0, r - k, r - k, 0, r, 0};
    writer.AddBeziers(corner4, 1);
    const double v[6] = {1.2, 2.4, 2.0, 0.6, 2.8, 2.4};
    writer.AddContour(v, 3);
    // The X needs two contours, since its strokes cross without sharing an end point; the V is one
    // run of three points.
    const double x1[4] = {3.4, 2.4, 4.8, 0.6};
    writer.AddContour(x1, 2);
    const double x2[4] = {3.4, 0.6, 4.8, 2.4};
    writer.AddContour(x2, 2);
    writer.End();
    return writer.Save(path);
}

bool vxRunPlotterJob(const std::function<bool(const std::function<bool()>&, unsigned)>& loop,
                     const std::function<void(const std::string&)>& say)
{
    const fs::path parent = vxHostPath(vxPrefParentDir().str());
    const fs::path out = parent / "Output";
    fs::create_directories(out);
    const fs::path slaveFile = out / "plotter.slave";
    const fs::path record = out / "plot.hpgl";
    const fs::path png = out / "plot.png";
    const fs::path state = out / "plot.state";
    // Leftovers of an earlier run would satisfy the waits and checks below before the new child
    // had written anything.
    for (const fs::path& p : {slaveFile, record, png, state})
        fs::remove(p);
    const std::string program = vxProgramFolder() + "/vx_test_plotter";
    PlotterChild plotter;
    // The media size matches the sign's header: at 1016 plotter units per inch, 14 x 8 inches is
    // 14224 x 8128.
    if (!plotter.Start({program, "--slave-file", slaveFile.string(), "--record", record.string(), "--png",
                        png.string(), "--state", state.string(), "--media", "14224,8128", "--idle-ms",
                        "120000", "--max-ms", "300000"},
                       out / "plotter.log")) {
        say("FAILED: the test plotter " + program + " could not be started");
        return false;
    }
    if (!loop([&] { return fs::exists(slaveFile); }, 20000)) {
        say("FAILED: the test plotter gave no pty");
        return false;
    }
    // The name becomes part of a single map line, so a trailing line break would split the entry
    // before its baud and timeout settings.
    std::string slave = readAll(slaveFile);
    while (!slave.empty() && (slave.back() == '\n' || slave.back() == '\r' || slave.back() == ' '))
        slave.pop_back();
    say("test plotter started on " + slave);
    // Declared after the plotter and so destroyed before it: the map stops naming the pty before
    // the destructor ends the child.
    PortBinding binding;
    if (!binding.Bind(slave)) {
        say("FAILED: the port map could not be written");
        return false;
    }
    // A setup left from an earlier run is reused as it is; only the driver name and the active
    // state are set again below.
    ASetup* setup = gCoreSetupDB->GetSetup(kPlotterSetup);
    if (!setup) {
        ASetupCommonRec rec;
        rec.setupName = kPlotterSetup;
        rec.manufacturerName = "Generic";
        rec.modelName = "Plotter 24";
        rec.portName = kPlotterPort;
        rec.setupType = ASetupCommonRec::kCutter;
        rec.autoPrint = 1;
        rec.jobFolder = GetCorePreferences()->jobFolder + "\\Sample plotter";
        setup = gCoreSetupDB->AddSetup(&rec);
        if (!setup) {
            say("FAILED: the plotter setup could not be added");
            return false;
        }
        say(std::string("setup \"") + kPlotterSetup + "\" added on " + kPlotterPort);
    }
    // The shipped HPGL cutter driver in OutputDrivers of the installation folder.
    if (ACutterRec* cutter = setup->GetCutterRec())
        cutter->cutterText1 = "HpglCut.dll";
    gCoreSetupDB->SetActiveSetup(kPlotterSetup, 1);
    const fs::path folder = vxHostPath(setup->GetFolder().str());
    // Written outside the hot folder and moved in when complete, so the folder does not show a
    // half-written job. The rename requires both places to be on one file system.
    const fs::path staged = parent / "sample-sign.plt";
    if (!vxWriteSampleSign(staged.string())) {
        say("FAILED: the cut file could not be written");
        return false;
    }
    fs::rename(staged, folder / "sample-sign.plt");
    say("cut file " + (folder / "sample-sign.plt").string() + " dropped into the hot folder of \"" +
        kPlotterSetup + "\"");
    // The count is also 0 before the job has been noticed, so an empty queue alone proves nothing.
    // Counts of 0, 0, 1, 1, 0 end the wait at the last value, because added remembers that a job
    // was seen.
    bool added = false;
    const bool gone = loop(
        [&] {
            const int count = gCoreJobDB ? gCoreJobDB->CountJobs(kPlotterSetup, -1) : 0;
            added = added || count > 0;
            return added && count == 0;
        },
        60000);
    if (!gone) {
        say("FAILED: the cut job did not reach its end");
        return false;
    }
    // A job gone from the queue does not show that its bytes have arrived. The recording is polled
    // for the closing HPGL commands, pen up and pen 0 selected.
    if (!loop([&] { return readAll(record).find("PU;SP0;") != std::string::npos; }, 20000)) {
        say("FAILED: the plotter did not receive the whole plot");
        return false;
    }
    // Called explicitly, not left to the destructor, because the picture is drawn only on the
    // termination signal and its existence is tested next.
    const int exit = plotter.Stop();
    if (exit != 0 || !fs::exists(png)) {
        say("FAILED: the plotter did not draw its picture (exit " + std::to_string(exit) + ")");
        return false;
    }
    // The state file is read as pairs of words, so "segments 42" yields 42. Without that key the
    // question mark stays in the message, and the run still succeeds.
    std::string segments = "?";
    std::istringstream in(readAll(state));
    for (std::string key, value; in >> key >> value;)
        if (key == "segments")
            segments = value;
    say("the plotter received " + std::to_string(fs::file_size(record)) + " bytes of HPGL (" + segments +
        " pen-down segments); its drawing is " + png.string());
    return true;
}
