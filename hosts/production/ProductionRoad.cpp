// The whole road in one command. Every other program is a child process started here and
// stopped by its process id within a limit: the test plotter on a pty, this program twice with
// --add-setup (a printer setup on "FILE:" with the PWG printer driver, a cutter setup on a serial
// port name bound to the plotter's pty in the port map), this program with --service (the server
// on a free loopback port, the hot folders watched, the job folders, settings and port file under
// OUTDIR/home), and the sender: the design host with --send when it has that command, else the
// production client with the road's own sample page and cut file. The service's log says what
// happens to each job; each step is logged here with the time since the first byte was sent.
// When the sent jobs are done, a PostScript file and a cut file are dropped into the two hot
// folders and followed the same way. Then the pictures: preview.png (the print job's first page
// preview as the service wrote it), print.png (the port file's first PWG raster page, read by
// libcups) and plot.png (the plotter's drawing when it is stopped).
#include "ProductionRoad.h"

#include "ProductionPlot.h"

#include "linux/ADesktopTypes.h"
#include "linux/APngWriter.h"
#include "win/WinPath.h"

#include <cups/raster.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// SIGTERM or SIGINT ends the road's waits; every child is then stopped by its process id.
volatile std::sig_atomic_t g_roadStop = 0;

extern "C" void onRoadStop(int signal)
{
    g_roadStop = signal;
}

constexpr const char* kPrinter = "Road printer";
constexpr const char* kCutter = "Road cutter";
constexpr const char* kPrinterDevice = "Vexto/PWG Raster Printer 24";
constexpr const char* kCutterDevice = "Vexto/HPGL Cutter 24";
// The serial port name the cutter setup uses; the port map binds it to the plotter's pty.
constexpr const char* kCutterPort = "COM4:";
// The limits of the road's waits.
constexpr int kStartLimitMs = 30000;
constexpr int kJobLimitMs = 180000;
constexpr int kStopLimitMs = 60000;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A child process with its standard output and error in a file; stopped by its process id (a
// signal, then SIGKILL after the limit) when it goes.
class AChild
{
  public:
    AChild() = default;
    AChild(const AChild&) = delete;
    AChild& operator=(const AChild&) = delete;
    ~AChild() { Stop(SIGTERM, 5000); }

    bool Start(const std::vector<std::string>& args, const fs::path& log,
               const std::vector<std::string>& extraEnv = {})
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& extra : extraEnv)
                replaced =
                    replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = -1;
        return m_pid > 0;
    }
    pid_t Pid() const { return m_pid; }
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            return false;
        }
        return true;
    }
    // Waits for the child's end within the limit: its exit status, or -1 (still running or killed).
    int Wait(int limitMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Running()) {
            if (Clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_exit;
    }
    // Sends `signal`, waits within the limit, then kills; the exit status, or -1.
    int Stop(int signal, int limitMs)
    {
        if (!Running())
            return m_exit;
        ::kill(m_pid, signal);
        if (Wait(limitMs) >= 0 || m_pid <= 0)
            return m_exit;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_exit = -1;
        return -1;
    }

  private:
    pid_t m_pid = -1;
    int m_exit = -1;
};

// Runs a child to its end within the limit; its exit status, or -1.
int runChild(const std::vector<std::string>& args, const fs::path& log, int limitMs,
             const std::vector<std::string>& env = {})
{
    AChild child;
    if (!child.Start(args, log, env))
        return -1;
    const int status = child.Wait(limitMs);
    if (status < 0)
        child.Stop(SIGKILL, 1000);
    return status;
}

// The folder of this program's file: the road's other programs (the test plotter, the client,
// the design host) are built beside it, while the service finds its plug-ins in the program
// folder ($VX_PROGRAM_DIR may move it).
fs::path exeFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(vxProgramFolder()) : self.parent_path();
}

// A loopback TCP port that was free a moment ago.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The road's log: plain lines before the first byte, then each line with the seconds since it.
class ARoadLog
{
  public:
    void Say(const std::string& text)
    {
        if (m_started) {
            const double s = std::chrono::duration<double>(Clock::now() - m_first).count();
            std::printf("road: +%7.3f s  %s\n", s, text.c_str());
        } else {
            std::printf("road: %s\n", text.c_str());
        }
        std::fflush(stdout);
    }
    void FirstByte()
    {
        m_first = Clock::now();
        m_started = true;
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - m_first).count(); }

  private:
    Clock::time_point m_first;
    bool m_started = false;
};

// What the service's log told of one job.
struct AJobSeen {
    std::string name;
    std::string setup;
    std::string words; // the names of the last status's bits
    bool done = false;
    bool failed = false;
    bool deleted = false;
};

// Follows the service's log file: each new line about a job is logged as a step.
class AServiceLog
{
  public:
    explicit AServiceLog(fs::path path) : m_path(std::move(path)) {}

    // Reads the lines written since the last call.
    void Read(ARoadLog& log)
    {
        const std::string text = readAll(m_path);
        if (text.size() <= m_taken)
            return;
        size_t end = text.rfind('\n');
        if (end == std::string::npos || end < m_taken)
            return;
        std::istringstream lines(text.substr(m_taken, end + 1 - m_taken));
        m_taken = end + 1;
        static const std::regex job(
            R"(job (\w+) \"([^\"]*)\" setup \"([^\"]*)\" id (\d+)(?: status (0x[0-9A-Fa-f]+)(.*))?$)");
        static const std::regex port(R"(server listening on port (\d+))");
        static const std::regex named(
            R"(job \"([^\"]*)\" id (\d+) (asks for a file name.*|preview .*|held for its preview|makes no preview))");
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, port)) {
                m_port = std::stoi(m[1]);
                continue;
            }
            if (std::regex_search(line, m, named)) {
                log.Say("job " + m[2].str() + " \"" + m[1].str() + "\": " + m[3].str());
                continue;
            }
            if (line.find("FAILED") != std::string::npos || line.find("core error") != std::string::npos)
                log.Say("service: " + line);
            if (!std::regex_search(line, m, job))
                continue;
            const unsigned id = static_cast<unsigned>(std::stoul(m[4]));
            const std::string event = m[1];
            // Only the jobs of the queue: the RIP's own numbers are left out.
            if (!m_jobs.count(id) && event != "added" && event != "loaded")
                continue;
            AJobSeen& seen = m_jobs[id];
            // A deleted job's number comes back for a new job (kept apart from the old one), and
            // as the RIP's own number (left out).
            if (seen.deleted) {
                if (event != "added")
                    continue;
                m_ended.emplace_back(id, seen);
                seen = AJobSeen();
            }
            if (!m[2].str().empty())
                seen.name = m[2];
            if (!m[3].str().empty())
                seen.setup = m[3];
            const std::string words = m[6].matched ? m[6].str() : std::string();
            if (event == "deleted") {
                seen.deleted = true;
            } else {
                if (words == seen.words && event == "status")
                    continue;
                seen.words = words;
                const std::string padded = words + " ";
                if (padded.find(" done ") != std::string::npos ||
                    padded.find(" finished ") != std::string::npos)
                    seen.done = true;
                if (padded.find(" error ") != std::string::npos ||
                    padded.find(" aborted ") != std::string::npos)
                    seen.failed = true;
            }
            log.Say((seen.setup == kPrinter  ? "print job "
                     : seen.setup == kCutter ? "cut job "
                                             : "job ") +
                    std::to_string(id) + " \"" + seen.name + "\" " + event +
                    (words.empty() ? (m[5].matched ? " " + m[5].str() : std::string()) : ":" + words));
        }
    }
    int Port() const { return m_port; }
    // Every job seen, the ended ones whose number came back included, in the order of numbers.
    std::vector<std::pair<unsigned, AJobSeen>> Jobs() const
    {
        std::vector<std::pair<unsigned, AJobSeen>> all(m_ended);
        all.insert(all.end(), m_jobs.begin(), m_jobs.end());
        return all;
    }
    // The id of the job of that setup whose file name starts with `prefix`, or 0.
    unsigned Find(const std::string& setup, const std::string& prefix) const
    {
        for (const auto& [id, seen] : m_jobs)
            if (seen.setup == setup && seen.name.compare(0, prefix.size(), prefix) == 0)
                return id;
        return 0;
    }

  private:
    fs::path m_path;
    size_t m_taken = 0;
    int m_port = 0;
    std::map<unsigned, AJobSeen> m_jobs;
    std::vector<std::pair<unsigned, AJobSeen>> m_ended;
};

// A one-page sign as PostScript, 4 by 3 inches: a coloured panel, a disc and lettering.
std::string samplePage(const std::string& title)
{
    return "%!PS-Adobe-3.0\n%%Title: " + title +
           "\n%%Creator: vx_host_production --road\n%%Pages: 1\n%%BoundingBox: 0 0 288 216\n%%EndComments\n"
           "%%Page: 1 1\n"
           "0.05 0.25 0.6 setrgbcolor 0 0 288 216 rectfill\n"
           "1 0.8 0 setrgbcolor 72 120 48 0 360 arc fill\n"
           "0.9 0.1 0.2 setrgbcolor 150 30 110 70 rectfill\n"
           "1 setgray /Helvetica-Bold findfont 40 scalefont setfont 140 140 moveto (Vexto) show\n"
           "0 setgray /Helvetica findfont 18 scalefont setfont 160 58 moveto (" +
           title + ") show\nshowpage\n%%EOF\n";
}

// The first PWG raster page of the port file as a PNG, read by libcups (a port file may hold
// one stream per tile; the first is taken). Colours are converted plainly to RGB.
struct AMemoryReader {
    const std::string* bytes;
    size_t at = 0;
};

ssize_t readMemory(void* context, unsigned char* buffer, size_t length)
{
    auto* reader = static_cast<AMemoryReader*>(context);
    const size_t n = std::min(length, reader->bytes->size() - reader->at);
    std::memcpy(buffer, reader->bytes->data() + reader->at, n);
    reader->at += n;
    return static_cast<ssize_t>(n);
}

bool writeRasterPng(const fs::path& portFile, const fs::path& png, std::string& what)
{
    const std::string bytes = readAll(portFile);
    if (bytes.compare(0, 4, "RaS2") != 0) {
        what = "the port file " + portFile.string() + " holds no PWG raster";
        return false;
    }
    AMemoryReader reader{&bytes};
    cups_raster_t* raster = cupsRasterOpenIO(readMemory, &reader, CUPS_RASTER_READ);
    if (!raster) {
        what = "libcups does not read the port file";
        return false;
    }
    cups_page_header2_t header;
    bool ok = cupsRasterReadHeader2(raster, &header) != 0;
    const unsigned width = header.cupsWidth, height = header.cupsHeight;
    const unsigned colors = header.cupsNumColors, bits = header.cupsBitsPerColor;
    ok = ok && width > 0 && height > 0 && width <= 30000 && height <= 30000 && bits == 8 &&
         (colors == 1 || colors == 3 || colors == 4) && header.cupsBytesPerLine == width * colors;
    if (!ok) {
        cupsRasterClose(raster);
        what = "the port file's first page is not 8-bit gray, RGB or CMYK";
        return false;
    }
    // At most 1600 pixels across: whole-pixel steps keep the picture readable.
    const unsigned step = std::max(1u, (width + 1599) / 1600);
    const unsigned outWidth = width / step, outHeight = height / step;
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    std::vector<unsigned char> pixels(static_cast<size_t>(outWidth) * outHeight * 4, 255);
    const bool cmyk = colors == 4;
    const bool additive = header.cupsColorSpace == CUPS_CSPACE_RGB ||
                          header.cupsColorSpace == CUPS_CSPACE_SRGB ||
                          header.cupsColorSpace == CUPS_CSPACE_SW || header.cupsColorSpace == CUPS_CSPACE_W;
    for (unsigned y = 0; y < height && ok; ++y) {
        ok = cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
        if (!ok || y % step || y / step >= outHeight)
            continue;
        unsigned char* to = pixels.data() + static_cast<size_t>(y / step) * outWidth * 4;
        for (unsigned x = 0; x < outWidth; ++x) {
            const unsigned char* p = line.data() + static_cast<size_t>(x) * step * colors;
            int r, g, b;
            if (cmyk) {
                r = (255 - p[0]) * (255 - p[3]) / 255;
                g = (255 - p[1]) * (255 - p[3]) / 255;
                b = (255 - p[2]) * (255 - p[3]) / 255;
            } else if (colors == 3) {
                r = additive ? p[0] : 255 - p[0];
                g = additive ? p[1] : 255 - p[1];
                b = additive ? p[2] : 255 - p[2];
            } else {
                r = g = b = additive ? p[0] : 255 - p[0];
            }
            to[4 * x] = static_cast<unsigned char>(b);
            to[4 * x + 1] = static_cast<unsigned char>(g);
            to[4 * x + 2] = static_cast<unsigned char>(r);
        }
    }
    cupsRasterClose(raster);
    if (!ok) {
        what = "the port file's first page ends early";
        return false;
    }
    APixelBuffer buffer;
    buffer.data = pixels.data();
    buffer.width = static_cast<int>(outWidth);
    buffer.height = static_cast<int>(outHeight);
    buffer.stride = static_cast<int>(outWidth) * 4;
    if (!vxWritePng(buffer, png.c_str())) {
        what = "the picture " + png.string() + " could not be written";
        return false;
    }
    what = std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
           std::to_string(header.HWResolution[0]) + " dpi, " + std::to_string(colors) + " colours";
    return true;
}

// The last line of a program's output.
std::string lastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The hot folder a --add-setup run printed.
std::string hotFolderOf(const fs::path& log)
{
    std::istringstream lines(readAll(log));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("hot folder ", 0) == 0)
            return line.substr(11);
    return {};
}

// Drops a file into a hot folder whole: written beside it first, then renamed into it.
bool drop(const fs::path& staging, const std::string& bytes, const fs::path& folder)
{
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(staging, folder / staging.filename(), ec);
    return !ec;
}

class ARoad
{
  public:
    explicit ARoad(const fs::path& out) : m_out(out), m_home(out / "home"), m_service(out / "service.log") {}

    bool Run()
    {
        const std::string self = (exeFolder() / "vx_host_production").string();
        std::error_code ec;
        // The road starts from an empty home each time; only the road's own folders are removed.
        for (const char* folder : {"home", "user", "previews", "send"})
            fs::remove_all(m_out / folder, ec);
        for (const char* file :
             {"preview.png", "print.png", "plot.png", "plot.hpgl", "plot.state", "plotter.slave"})
            fs::remove(m_out / file, ec);
        fs::create_directories(m_out / "user");
        fs::create_directories(m_out / "send");
        // The port map and the per-user files of every child.
        const std::string userDir = "VX_USER_DIR=" + (m_out / "user").string();
        ::setenv("VX_USER_DIR", (m_out / "user").c_str(), 1);
        m_log.Say("folder " + m_out.string());

        // The plotter first: the cutter's port is bound to its pty.
        const std::string plotter = (exeFolder() / "vx_test_plotter").string();
        if (!m_plotter.Start({plotter, "--slave-file", (m_out / "plotter.slave").string(), "--record",
                              (m_out / "plot.hpgl").string(), "--png", (m_out / "plot.png").string(),
                              "--state", (m_out / "plot.state").string(), "--media", "24384,10160",
                              "--idle-ms", "300000", "--max-ms", "600000"},
                             m_out / "plotter.log"))
            return fail("the test plotter " + plotter + " could not be started");
        if (!until([&] { return fs::exists(m_out / "plotter.slave"); }, kStartLimitMs))
            return fail("the test plotter gave no pty");
        std::string slave = readAll(m_out / "plotter.slave");
        while (!slave.empty() && std::isspace(static_cast<unsigned char>(slave.back())))
            slave.pop_back();
        {
            std::ofstream map(m_out / "user" / "ports.map");
            map << kCutterPort << " = " << slave << " baud=9600 timeout=20000\n";
        }
        m_log.Say("test plotter (pid " + std::to_string(m_plotter.Pid()) + ") on " + slave + ", bound to " +
                  kCutterPort);

        // The two setups, as an operator adds them.
        const fs::path printerLog = m_out / "add-printer.log", cutterLog = m_out / "add-cutter.log";
        if (runChild({self, "--home", m_home.string(), "--add-setup", kPrinter, "--device", kPrinterDevice,
                      "--port", "FILE:", "--rips", "2", "--auto-start"},
                     printerLog, kStartLimitMs) != 0)
            return fail("the printer setup was not added: " + readAll(printerLog));
        if (runChild({self, "--home", m_home.string(), "--add-setup", kCutter, "--device", kCutterDevice,
                      "--port", kCutterPort, "--auto-start"},
                     cutterLog, kStartLimitMs) != 0)
            return fail("the cutter setup was not added: " + readAll(cutterLog));
        m_printerFolder = hotFolderOf(printerLog);
        m_cutterFolder = hotFolderOf(cutterLog);
        m_log.Say(std::string("setup \"") + kPrinter + "\" (" + kPrinterDevice + ", FILE:) hot folder " +
                  m_printerFolder);
        m_log.Say(std::string("setup \"") + kCutter + "\" (" + kCutterDevice + ", " + kCutterPort +
                  ") hot folder " + m_cutterFolder);

        // The service, on a free loopback port.
        const int port = freePort();
        if (!port)
            return fail("no free loopback port");
        if (!m_serviceChild.Start(
                {self, "--service", "--home", m_home.string(), "--previews", (m_out / "previews").string()},
                m_service, {userDir, "VX_COMM_PORT=" + std::to_string(port)}))
            return fail("the service could not be started");
        AServiceLog service(m_service);
        if (!until(
                [&] {
                    service.Read(m_log);
                    return service.Port() != 0 || !m_serviceChild.Running();
                },
                kStartLimitMs) ||
            service.Port() == 0)
            return fail("the service did not start its server; its log: " + m_service.string());
        m_log.Say("service (pid " + std::to_string(m_serviceChild.Pid()) + ") listening on port " +
                  std::to_string(service.Port()) + "; log " + m_service.string());

        // The sent jobs.
        if (!send(service, service.Port()))
            return false;
        if (!follow(service, 2))
            return false;
        const unsigned printJob = firstOf(service, kPrinter, m_printName);

        // The same road from the hot folders.
        if (!drop(m_out / "send" / "dropped-sign.ps", samplePage("Dropped sign"), m_printerFolder))
            return fail("the PostScript file could not be dropped into " + m_printerFolder);
        m_log.Say("PostScript file dropped into the hot folder of \"" + std::string(kPrinter) + "\"");
        if (!vxWriteSampleSign((m_out / "send" / "dropped-cut.plt").string()))
            return fail("the cut file could not be written");
        std::error_code moved;
        fs::rename(m_out / "send" / "dropped-cut.plt", fs::path(m_cutterFolder) / "dropped-cut.plt", moved);
        if (moved)
            return fail("the cut file could not be dropped into " + m_cutterFolder);
        m_log.Say("cut file dropped into the hot folder of \"" + std::string(kCutter) + "\"");
        if (!follow(service, 4))
            return false;

        // The pictures.
        const std::string printName = m_printName;
        const fs::path preview = m_out / "previews" / (printName + ".png");
        if (!until([&] { return fs::exists(preview); }, 5000))
            return fail("the service wrote no preview of print job " + std::to_string(printJob));
        fs::copy_file(preview, m_out / "preview.png", fs::copy_options::overwrite_existing, ec);
        if (ec)
            return fail("the preview could not be copied to " + (m_out / "preview.png").string());
        m_log.Say("preview.png: the first page's preview of print job " + std::to_string(printJob));
        const fs::path portFile = m_home / "Output" / (fs::path(printName).stem().string() + ".prn");
        std::string what;
        if (!writeRasterPng(portFile, m_out / "print.png", what))
            return fail(what);
        m_log.Say("print.png: the port file " + portFile.string() + " rendered (" + what + ")");

        const int serviceExit = m_serviceChild.Stop(SIGTERM, kStopLimitMs);
        service.Read(m_log);
        m_log.Say("service stopped (exit " + std::to_string(serviceExit) + ")");
        const int plotterExit = m_plotter.Stop(SIGTERM, 20000);
        if (plotterExit != 0 || !fs::exists(m_out / "plot.png"))
            return fail("the plotter drew no picture (exit " + std::to_string(plotterExit) + ")");
        m_log.Say("plot.png: the plotter's drawing (" + std::to_string(fs::file_size(m_out / "plot.hpgl")) +
                  " bytes of HPGL received)");
        if (serviceExit != 0)
            return fail("the service did not stop cleanly");
        std::printf("road: pictures %s %s %s\n", (m_out / "preview.png").c_str(),
                    (m_out / "print.png").c_str(), (m_out / "plot.png").c_str());
        return true;
    }

  private:
    bool fail(const std::string& why)
    {
        m_log.Say("FAILED: " + why);
        return false;
    }

    template <class Done> bool until(Done done, int limitMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (Clock::now() >= deadline || g_roadStop)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Sends the print job and the cut job over the link: by the design host when it has --send,
    // else by the production client with the road's own page and cut file.
    bool send(AServiceLog& service, int port)
    {
        const fs::path designer = exeFolder() / "vx_host_design";
        const fs::path helpLog = m_out / "send" / "design-help.log";
        const bool designSends = fs::exists(designer) &&
                                 runChild({designer.string(), "--help"}, helpLog, kStartLimitMs) == 0 &&
                                 readAll(helpLog).find("--send") != std::string::npos;
        const std::string address = "127.0.0.1:" + std::to_string(port);
        const fs::path sendLog = m_out / "send.log";
        m_log.FirstByte();
        if (designSends) {
            m_log.Say("the design host sends its sample drawing (seven figures) and their outlines to " +
                      address);
            // The service's log is followed while the design host sends and waits.
            AChild sender;
            if (!sender.Start({designer.string(), "--send", address, "--print-setup", kPrinter, "--cut-setup",
                               kCutter, "--timeout", "170"},
                              sendLog,
                              {"VX_CLIPBOARD_DIR=" + (m_out / "send").string(), "VX_DISPLAY=headless"}))
                return fail("the design host could not be started");
            until(
                [&] {
                    service.Read(m_log);
                    return !sender.Running();
                },
                kJobLimitMs);
            const int status = sender.Stop(SIGTERM, 5000);
            // Whether the jobs got done is judged by the service's log: the design host's own
            // verdict rests on the status reports the link forwards, and a job deleted when done
            // may be reported removed without its last status.
            const std::string said = readAll(sendLog);
            if (said.find("sent the pages as ") == std::string::npos ||
                said.find("sent the paths as ") == std::string::npos)
                return fail("the design host did not send both jobs (exit " + std::to_string(status) +
                            "): " + said);
            if (status != 0)
                m_log.Say("the design host ended with " + std::to_string(status) + " (" + lastLine(said) +
                          "); the service's log decides");
            m_log.Say("the design host has sent both jobs");
            return true;
        }
        const fs::path client = exeFolder() / "vx-pm";
        const fs::path page = m_out / "send" / "sample-sign.ps";
        const fs::path cut = m_out / "send" / "sample-cut.plt";
        std::ofstream(page, std::ios::binary) << samplePage("Sample sign");
        if (!vxWriteSampleSign(cut.string()))
            return fail("the cut file could not be written");
        m_log.Say("the production client sends a sample page and a cut file to " + address);
        for (const auto& [file, setup] : {std::pair{page, kPrinter}, std::pair{cut, kCutter}}) {
            const int status = runChild(
                {client.string(), "--port", std::to_string(port), "send", file.string(), "--setup", setup},
                sendLog, kJobLimitMs);
            if (status != 0)
                return fail("the client did not send " + file.string() + ": " + readAll(sendLog));
            m_log.Say(file.filename().string() + " sent to \"" + setup + "\"");
        }
        return true;
    }

    // Waits until `count` jobs were seen and every one is done; a failed job or the service's end
    // ends the wait.
    bool follow(AServiceLog& service, size_t count)
    {
        std::string why;
        const bool ok = until(
            [&] {
                service.Read(m_log);
                if (!m_serviceChild.Running()) {
                    why = "the service ended";
                    return true;
                }
                size_t done = 0;
                for (const auto& [id, seen] : service.Jobs()) {
                    if (seen.failed) {
                        why = "job " + std::to_string(id) + " \"" + seen.name + "\" failed";
                        return true;
                    }
                    done += seen.done ? 1 : 0;
                }
                return service.Jobs().size() >= count && done == service.Jobs().size();
            },
            kJobLimitMs);
        if (!ok)
            return fail("the jobs were not done in time; the service's log: " + m_service.string());
        if (!why.empty())
            return fail(why + "; the service's log: " + m_service.string());
        m_log.Say(std::to_string(service.Jobs().size()) + " jobs done");
        return true;
    }

    // The first job of the setup: its number, and its name in `name`.
    static unsigned firstOf(const AServiceLog& service, const std::string& setup, std::string& name)
    {
        for (const auto& [id, seen] : service.Jobs())
            if (seen.setup == setup) {
                name = seen.name;
                return id;
            }
        return 0;
    }

    fs::path m_out;
    fs::path m_home;
    fs::path m_service;
    std::string m_printerFolder;
    std::string m_cutterFolder;
    std::string m_printName;
    ARoadLog m_log;
    // Stopped in the reverse order of their start when the road goes.
    AChild m_plotter;
    AChild m_serviceChild;
};

} // namespace

int vxRunRoad(const std::string& out)
{
    std::error_code ec;
    fs::create_directories(out, ec);
    const fs::path folder = fs::absolute(out, ec).lexically_normal();
    if (ec || !fs::is_directory(folder)) {
        std::fprintf(stderr, "vx_host_production: the road's folder %s cannot be made\n", out.c_str());
        return 1;
    }
    // A child that ends early must not end the road with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {
    };
    stop.sa_handler = onRoadStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    ARoad road(folder);
    return road.Run() ? 0 : 1;
}

bool vxRoadCommandLine(int argc, char** argv, int& status)
{
    if (argc < 2 || std::string(argv[1]) != "--road")
        return false;
    if (argc != 3 || argv[2][0] == '\0') {
        std::fprintf(stderr, "vx_host_production: --road takes one folder and no other option\n");
        status = 2;
        return true;
    }
    status = vxRunRoad(argv[2]);
    return true;
}
