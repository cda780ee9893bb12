// The whole road of print jobs against bare Ghostscript. The production host runs as a service
// (its own process, as a shop runs it) with one printer setup: the shipped PWG raster printer at
// 300 dpi, CMYK 8 bits, printing by itself to a file port. Twenty one-page PostScript jobs are
// dropped into its hot folder at once and timed from the drop until the port's file is complete
// for every job (the port writes beside its file and renames it over at the end of each job). The
// reference is the gs program converting the same files to the same raster (CMYK 8 bits, same
// resolution, page and options as the RIP's: -dNOINTERPOLATE, the setup's image rendering
// intent) with as many gs processes at once as the service has RIP slots, for 1, 2, 4 and 8 slots
// (as far as the machine has cores). Neither side syncs its files. Both sides alternate in pairs
// after one uncounted pair. Lines for each slot count: jobs per minute of both and their ratio
// (the goal), ours against gs one after another (no goal), the per-job overhead (the slot time a
// job takes beyond a bare conversion), and the latency from the drop of one job to the first byte
// at the port against one gs conversion of that page.
// Every port file is held open when it is renamed into place and checked after the clock stops:
// one PWG raster page of the page's size, as large as every other; one port file's raster is
// decoded and must equal gs's raster of the page byte for byte.

#include "support/BenchProgram.h"
#include "support/BenchRatios.h"
#include "support/ServiceHost.h"
#include "support/SetupApp.h"

#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/Quellix.h"
#include "win/WinPath.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kJobs = 20;
constexpr const char* kSetup = "Road";
constexpr auto kRunLimit = std::chrono::seconds(600);
constexpr int kDpi = 300;
constexpr unsigned kPageWidth = 612 * kDpi / 72;  // pixels
constexpr unsigned kPageHeight = 792 * kDpi / 72; // lines

// One letter page: a gradient band, vector art, an image and lines of text.
std::string samplePage()
{
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 612 792\n%%EndComments\n"
                     "%%BeginProlog\n"
                     "/img 192 192 mul 3 mul string def\n"
                     "0 1 192 192 mul 1 sub { /i exch def img i 3 mul i 192 mod 255 mul 191 idiv put\n"
                     "  img i 3 mul 1 add i 192 idiv 255 mul 191 idiv put img i 3 mul 2 add i 7 mul 256 mod "
                     "put } for\n"
                     "%%EndProlog\n%%Page: 1 1\n";
    ps += "gsave 36 600 540 150 rectclip << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [36 0 576 0]\n"
          " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.2 1 0] /C1 [1 0 0 0.3] /N 1 >> >> shfill "
          "grestore\n";
    ps += "gsave 2 setlinewidth 0 1 24 { /k exch def k 24 div 0.5 0 0.2 setcmykcolor newpath\n"
          " 60 k 12 mul add 320 moveto 200 500 400 200 501 k 10 mul 340 add curveto stroke } for\n"
          " 0.7 0.1 0 0 setcmykcolor newpath 450 420 60 0 360 arc fill\n"
          " 0 0.8 0.3 0 setcmykcolor newpath 100 360 moveto 180 560 lineto 260 360 lineto closepath fill "
          "grestore\n";
    ps += "gsave 330 120 translate 216 216 scale 192 192 8 [192 0 0 -192 0 192] { img } false 3 colorimage "
          "grestore\n";
    ps += "/Helvetica findfont 11 scalefont setfont 0 0 0 1 setcmykcolor\n";
    for (int line = 0; line < 18; ++line)
        ps += "40 " + std::to_string(300 - line * 14) + " moveto (Line " + std::to_string(line) +
              ": The quick brown fox jumps over the lazy dog 0123456789) show\n";
    ps += "showpage\n%%EOF\n";
    return ps;
}

// Follows the port's folder: the first byte written to the port's file (it is written under a
// name beside it) and each whole output (renamed to the port's name), which is opened at once and
// held for the check after the run (a later job's output may replace it under its name).
class PortWatch
{
  public:
    PortWatch(const fs::path& folder, const std::string& name) : m_folder(folder), m_name(name)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_MODIFY) < 0)
            throw std::runtime_error("the port's folder cannot be watched");
    }
    ~PortWatch() { ::close(m_fd); }
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    struct Times {
        double firstByte = -1;    // seconds from the start to the first byte of the first output
        double complete = -1;     // seconds from the start until `count` outputs were whole
        std::vector<int> outputs; // the port files seen, open for reading
    };
    Times wait(int count, Clock::time_point start)
    {
        Times times;
        int done = 0;
        alignas(inotify_event) char buffer[8192];
        const auto limit = start + kRunLimit;
        while (done < count) {
            if (Clock::now() > limit)
                throw std::runtime_error("the port did not get every job in time");
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            const auto at = Clock::now();
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
                const std::string name = e->len ? e->name : "";
                if ((e->mask & IN_MOVED_TO) && name == m_name) {
                    ++done;
                    const int fd = ::open((m_folder / m_name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                    if (fd >= 0)
                        times.outputs.push_back(fd);
                }
                if ((e->mask & IN_MODIFY) && times.firstByte < 0 && name.rfind(m_name + ".", 0) == 0)
                    times.firstByte = std::chrono::duration<double>(at - start).count();
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        times.complete = std::chrono::duration<double>(Clock::now() - start).count();
        return times;
    }

  private:
    int m_fd = -1;
    fs::path m_folder;
    std::string m_name;
};

// Reads PWG raster from a file held open (read from its start).
class RasterReader
{
  public:
    explicit RasterReader(int fd) : m_fd(fd)
    {
        ::lseek(m_fd, 0, SEEK_SET);
        m_raster = cupsRasterOpen(m_fd, CUPS_RASTER_READ);
    }
    ~RasterReader()
    {
        if (m_raster)
            cupsRasterClose(m_raster);
    }
    RasterReader(const RasterReader&) = delete;
    RasterReader& operator=(const RasterReader&) = delete;

    // The one page's header is the page's: CMYK 8 bits of the page's size; what is wrong otherwise.
    std::string checkHeader(cups_page_header2_t& h)
    {
        if (!m_raster || !cupsRasterReadHeader2(m_raster, &h))
            return "no PWG raster page header";
        if (h.cupsWidth != kPageWidth || h.cupsHeight != kPageHeight || h.cupsBitsPerColor != 8 ||
            h.cupsBitsPerPixel != 32 || h.cupsColorSpace != CUPS_CSPACE_CMYK ||
            h.cupsBytesPerLine != kPageWidth * 4 || h.HWResolution[0] != kDpi)
            return "a PWG page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
                   ", " + std::to_string(h.cupsBitsPerPixel) + " bits a pixel, colour space " +
                   std::to_string(h.cupsColorSpace);
        return {};
    }
    // The page's raster after its header.
    bool readPage(const cups_page_header2_t& h, std::string& pixels)
    {
        pixels.assign(std::size_t(h.cupsBytesPerLine) * h.cupsHeight, '\0');
        auto* at = reinterpret_cast<unsigned char*>(pixels.data());
        for (unsigned y = 0; y < h.cupsHeight; ++y, at += h.cupsBytesPerLine)
            if (cupsRasterReadPixels(m_raster, at, h.cupsBytesPerLine) != h.cupsBytesPerLine)
                return false;
        cups_page_header2_t next;
        return !cupsRasterReadHeader2(m_raster, &next); // one page only
    }

  private:
    int m_fd;
    cups_raster_t* m_raster = nullptr;
};

class Road
{
  public:
    Road()
    {
        fs::create_directories(m_out);
        fs::create_directories(m_staging);
        fs::create_directories(m_reference);
        std::ofstream(m_page, std::ios::binary) << samplePage();
    }
    ~Road() { stopService(); }

    // The service runs with `slots` RIP slots and has put one job through.
    void configure(int slots)
    {
        if (slots == m_slots && m_service)
            return;
        stopService();
        makeSetup(slots);
        m_service = std::make_unique<vxtest::ServiceHost>(
            m_folders, std::vector<std::string>{"--service", "--home", m_home.string()},
            m_folders.root() / ("service-" + std::to_string(slots) + ".log"),
            std::vector<std::string>{"VX_COMM_PORT=0"}); // the link's server on a free port
        if (!m_service->waitFor(" started; settings ", vxtest::kServiceStartLimit))
            throw std::runtime_error("the service did not start:\n" + m_service->log());
        m_slots = slots;
        PortWatch::Times first = drop(1); // the first RIP start and the page cache
        checkOutputs(first, 1);
    }

    // Drops `count` copies of the page into the hot folder at once; the port's times from the drop.
    PortWatch::Times drop(int count)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("road-" + std::to_string(++m_dropped) + ".ps");
            fs::copy_file(m_page, m_staging / names.back());
        }
        PortWatch watch(m_out, m_port.filename().string());
        const auto start = Clock::now();
        for (const std::string& name : names)
            fs::rename(m_staging / name, m_hot / name);
        try {
            return watch.wait(count, start);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string(e.what()) + "\n" + m_service->log());
        }
    }

    // The gs program converting the page to the same raster once, into the `slot`th output file:
    // started straight from here (no shell between), as the RIP starts it.
    double convertOnce(int slot = 0)
    {
        const std::vector<std::string> arguments =
            vxbench::gsRasterArguments(kDpi, referencePage(slot).string(), m_page.string());
        const auto start = Clock::now();
        if (!vxbench::runProgram(arguments))
            throw std::runtime_error("gs failed");
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // `processes` gs programs at once converting the page `count` times in all; the seconds until
    // the last is done.
    double convertAtOnce(int processes, int count)
    {
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (int p = 0; p < processes; ++p)
            workers.emplace_back([&, p] {
                while (next.fetch_add(1) < count)
                    try {
                        convertOnce(p);
                    } catch (const std::exception&) {
                        failed = true;
                    }
            });
        for (std::thread& t : workers)
            t.join();
        if (failed)
            throw std::runtime_error("gs failed");
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Checks the port files of a run, then closes them: each one PWG page of the page's size, all
    // of one size; the first run's first one decoded must equal gs's raster. Throws what is wrong.
    void checkOutputs(PortWatch::Times& times, int count)
    {
        std::string failure;
        if (static_cast<int>(times.outputs.size()) != count)
            failure = std::to_string(times.outputs.size()) + " port files of " + std::to_string(count) +
                      " could be opened";
        for (int fd : times.outputs) {
            struct stat st {
            };
            if (failure.empty() && (::fstat(fd, &st) != 0 || st.st_size <= 0))
                failure = "a port file is empty";
            if (failure.empty() && m_portBytes == 0)
                m_portBytes = st.st_size;
            if (failure.empty() && st.st_size != m_portBytes)
                failure = "a port file has " + std::to_string(st.st_size) + " bytes, another " +
                          std::to_string(m_portBytes);
            RasterReader reader(fd);
            cups_page_header2_t h;
            if (failure.empty())
                failure = reader.checkHeader(h);
            if (failure.empty() && !m_rasterChecked) {
                std::string pixels;
                if (!reader.readPage(h, pixels))
                    failure = "the port file's raster is not one whole page";
                else
                    failure = compareWithGs(pixels);
                m_rasterChecked = true;
            }
            ::close(fd);
        }
        times.outputs.clear();
        if (!failure.empty())
            throw std::runtime_error("the port's output is wrong: " + failure);
    }

  private:
    fs::path referencePage(int slot) const { return m_reference / ("page-" + std::to_string(slot) + ".raw"); }

    // The page's raster from the port against gs's raster of the page (made once here).
    std::string compareWithGs(const std::string& pixels)
    {
        convertOnce(0);
        std::ifstream in(referencePage(0), std::ios::binary);
        const std::string theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (theirs.size() != pixels.size())
            return "gs's page has " + std::to_string(theirs.size()) + " bytes, the port's " +
                   std::to_string(pixels.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            differ += pixels[i] != theirs[i];
        return differ ? std::to_string(differ) + " bytes of the port's page differ from gs's" : std::string();
    }

  private:
    // Makes the printer setup through the flat interface in the service's home (once), and sets
    // the RIP slots of the preferences.
    void makeSetup(int slots)
    {
        ::setenv("VX_USER_DIR", (m_folders.root() / "user").c_str(), 1);
        vxSetProgramFolder(m_folders.bin().string());
        vxSetPrefParentDir(AString(vxWinPath(m_home.string()).c_str()));
        std::string failure;
        {
            vxtest::SetupApp app("Road bench");
            if (QuellixInit(0x002, 0xFFFF, nullptr, nullptr, &app, 2) != 1)
                failure = "the core did not start";
            if (failure.empty() && !PMGetSetupByName(kSetup)) {
                const std::string folder = vxWinPath(m_hot.string());
                if (PMAddSetup(kSetup, "Vexto", "PWG Raster Printer 24", m_port.c_str(), folder.c_str(),
                               "ROAD") != 1)
                    failure = "the printer setup was not added";
                auto* printer = dynamic_cast<APrinterSetup*>(PMGetSetupByName(kSetup));
                if (failure.empty() && printer) {
                    ASetupCommonRec common = printer->GetCommonRec();
                    common.autoPrint = 1;
                    APrinterRec rec = printer->GetPrinterRec();
                    // Ghostscript's own colour handling on both sides; no label marks.
                    rec.ripOptions.outputProfile = AString();
                    rec.ripOptions.colorCalibration = 0;
                    rec.label.labelFlags = 0;
                    if (rec.resolutionH != kDpi || rec.resolutionV != kDpi)
                        failure = "the printer is not at " + std::to_string(kDpi) + " dpi";
                    if (PMChangeSetupStatus(kSetup, &common, &rec, nullptr) != 1 ||
                        PMSetActiveSetup(kSetup, 1) != 1)
                        failure = "the printer setup was not changed";
                }
            }
            short unit = 0, limit = 0, doneMode = 0, archiveFlags = 0, priority = 0, ripFlags = 0;
            int value1 = 0, value3 = 0, band = 0;
            AString archive, log, jobs, temp;
            if (failure.empty() &&
                (PMGetPreference(&unit, &limit, &doneMode, &archive, &log, &archiveFlags, &value1, &jobs,
                                 &value3, &temp, &priority, &ripFlags, &band) != 1 ||
                 PMSetPreference(unit, static_cast<short>(slots), doneMode, archive.c_str(), log.c_str(),
                                 archiveFlags, value1, jobs.c_str(), static_cast<short>(value3), temp.c_str(),
                                 priority, ripFlags, band) != 1))
                failure = "the RIP slots were not set";
            QuellixExit();
        }
        vxSetPrefParentDir(AString());
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
        if (!failure.empty())
            throw std::runtime_error(failure);
    }

    void stopService()
    {
        if (!m_service)
            return;
        m_service->kill(SIGTERM);
        m_service->wait(std::chrono::seconds(90));
        m_service.reset();
    }

    vxtest::ServiceFolders m_folders;
    fs::path m_home = m_folders.root() / "shop";
    fs::path m_hot = m_home / "Jobs" / kSetup;
    fs::path m_out = m_folders.root() / "out";
    fs::path m_port = m_out / "port.pwg";
    fs::path m_staging = m_folders.root() / "staging";
    fs::path m_reference = m_folders.root() / "reference";
    fs::path m_page = m_folders.root() / "page.ps";
    std::unique_ptr<vxtest::ServiceHost> m_service;
    int m_slots = 0;
    int m_dropped = 0;
    off_t m_portBytes = 0;
    bool m_rasterChecked = false;
};

// Made on first use, ended by main before the program's statics go.
Road* gRoad = nullptr;
Road& road()
{
    if (!gRoad)
        gRoad = new Road;
    return *gRoad;
}

double jobsPerMinute(double seconds)
{
    return seconds > 0 ? kJobs * 60.0 / seconds : 0;
}

// gs one after another: its median time, from the 1-slot throughput run.
double gSequential = 0;

void RoadThroughput(benchmark::State& state)
{
    const int slots = static_cast<int>(state.range(0));
    road().configure(slots);
    vxbench::PairedRuns runs;
    const auto ours = [] {
        PortWatch::Times t = road().drop(kJobs);
        road().checkOutputs(t, kJobs);
        return t.complete;
    };
    const auto reference = [slots] { return road().convertAtOnce(slots, kJobs); };
    runs.WarmUp(ours, reference);
    for (auto _ : state) {
        runs.Pair(ours, reference);
        state.SetIterationTime(runs.Last());
    }
    const std::string what = std::to_string(kJobs) + " one-page jobs, " + std::to_string(slots) +
                             " RIP slot" + (slots == 1 ? "" : "s");
    const std::string gs = std::to_string(slots) + " gs at once";
    runs.Report(state, "road: " + what + ", drop to port files complete / " + gs + " (throughput)", 0.8,
                vxbench::Goal::atLeast);
    const double oursSeconds = runs.MedianOurs();
    const double gsSeconds = runs.MedianReference();
    state.counters["ours_jobs_per_min"] = jobsPerMinute(oursSeconds);
    state.counters["gs_jobs_per_min"] = jobsPerMinute(gsSeconds);
    // Counts: the ratio shown is ours over gs's, the throughput ratio again (the goal is above).
    vxbench::Figure f{jobsPerMinute(oursSeconds), jobsPerMinute(gsSeconds), 0,
                      vxbench::Goal::atMost,      vxbench::Quantity::count, "jobs/min"};
    vxbench::recordFigure("road: " + what + ", jobs per minute (ours / " + gs + ")", f);
    if (slots == 1)
        gSequential = gsSeconds;
    if (slots > 1 && gSequential > 0) {
        vxbench::Figure g{jobsPerMinute(oursSeconds), jobsPerMinute(gSequential), 0,
                          vxbench::Goal::atMost,      vxbench::Quantity::count,   "jobs/min"};
        vxbench::recordFigure("road: " + what + ", jobs per minute (ours / gs one after another, no goal)",
                              g);
    }
    // The slot time a job takes beyond a bare conversion: with N slots busy, a job holds its slot
    // for N times the run's time per job; the same for the N gs.
    vxbench::Figure overhead{(oursSeconds - gsSeconds) * slots / kJobs, vxbench::kNoReference, 0,
                             vxbench::Goal::atMost};
    vxbench::recordFigure("road: " + what + ", per-job overhead beyond gs (slot time a job, no goal)",
                          overhead);
}

void RoadLatency(benchmark::State& state)
{
    const int slots = static_cast<int>(state.range(0));
    road().configure(slots);
    vxbench::PairedRuns runs;
    const auto ours = [] {
        PortWatch::Times t = road().drop(1);
        road().checkOutputs(t, 1);
        if (t.firstByte < 0)
            throw std::runtime_error("no first byte seen at the port");
        return t.firstByte;
    };
    const auto reference = [] { return road().convertOnce(); };
    runs.WarmUp(ours, reference);
    for (auto _ : state) {
        runs.Pair(ours, reference);
        state.SetIterationTime(runs.Last());
    }
    runs.Report(state,
                "road: one job, " + std::to_string(slots) + " RIP slot" + (slots == 1 ? "" : "s") +
                    ", drop to first byte at the port / one gs conversion (latency)",
                1.5, vxbench::Goal::atMost);
}

} // namespace

int main(int argc, char** argv)
{
    // 1, 2, 4 and 8 slots, as far as the machine has cores for them; the 1-slot run first (its gs
    // one after another is the sequential figure of the others).
    for (int slots : {1, 2, 4, 8}) {
        if (slots > 1 && std::thread::hardware_concurrency() < unsigned(slots))
            break;
        benchmark::RegisterBenchmark("RoadThroughput", RoadThroughput)
            ->Arg(slots)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark("RoadLatency", RoadLatency)
            ->Arg(slots)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    int result = 1;
    try {
        result = vxbench::runAndReport(argc, argv, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "road: %s\n", e.what());
    }
    delete gRoad;
    gRoad = nullptr;
    return result;
}
