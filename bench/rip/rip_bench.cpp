// The RIP through the engine against the gs program: a 20-page letter job written here (text,
// vector art, gradients, images) is ripped for a printer setup at 300 dpi, CMYK, 8 bits per
// colorant in sending mode 4, timed from PMStartJob until the job reads 0x100 (ripped); the
// reference renders the same file with gs, the RIP's output device, resolution, colour model and
// options (-dNOINTERPOLATE, the setup's image rendering intent) to files. Both sides write with
// the same durability: the RIP renames its tile file into place without syncing it (a lost tile
// is ripped again), and gs's page files are not synced either. One uncounted pair runs first;
// after it, every page of our tile file must equal gs's file of that page byte for byte. The
// figure is the median of fifteen alternated pairs (ours, gs | gs, ours | ...): on a shared
// machine one gs command run twice in a row took from 0.8 to 1.25 times as long the second time,
// so the median of a few pairs moves by a tenth from one round to the next. While
// ours runs, the engine's host loop runs as the production service's does. The same job in 1
// bit by error diffusion is timed too (no goal).

#include "support/BenchProgram.h"
#include "support/BenchRatios.h"

#include "framework/CWinApp.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/ARipManager.h"
#include "quellix/engine/Quellix.h"
#include "ui/window/CWnd.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kPages = 20;
constexpr int kDpi = 300;
// The least time between two of the engine's checks in the production service's loop.
constexpr DWORD kCheckGapMs = 10;

LRESULT quietWindow(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

class BenchHost : public CWinApp
{
  public:
    BenchHost() : CWinApp("RIP bench")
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

struct Scratch {
    fs::path path;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "vx-rip-bench-XXXXXX").string();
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

// Letter pages: a gradient band, vector art, an image and lines of text on each.
std::string writeJob()
{
    std::string ps =
        "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(kPages) +
        "\n%%BoundingBox: 0 0 612 792\n%%EndComments\n"
        "%%BeginProlog\n"
        "/img 192 192 mul 3 mul string def\n"
        "0 1 192 192 mul 1 sub { /i exch def img i 3 mul i 192 mod 255 mul 191 idiv put\n"
        "  img i 3 mul 1 add i 192 idiv 255 mul 191 idiv put img i 3 mul 2 add i 7 mul 256 mod put } for\n"
        "%%EndProlog\n";
    for (int p = 1; p <= kPages; ++p) {
        ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
        // Gradient: an axial shading across a band.
        ps += "gsave 36 600 540 150 rectclip << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [36 0 576 0]\n"
              " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.2 1 0] /C1 [1 0 0 0." +
              std::to_string(p % 10) + "] /N 1 >> >> shfill grestore\n";
        // Vector art: curves and filled shapes.
        ps += "gsave 2 setlinewidth 0 1 24 { /k exch def k 24 div 0.5 0 0.2 setcmykcolor newpath\n"
              " 60 k 12 mul add 320 moveto 200 500 400 200 " +
              std::to_string(500 + p) +
              " k 10 mul 340 add curveto stroke } for\n"
              " 0.7 0.1 0 0 setcmykcolor newpath 450 420 60 0 360 arc fill\n"
              " 0 0.8 0.3 0 setcmykcolor newpath 100 360 moveto 180 560 lineto 260 360 lineto closepath fill "
              "grestore\n";
        // Image: 192 x 192 RGB samples scaled to 3 inches.
        ps +=
            "gsave 330 120 translate 216 216 scale 192 192 8 [192 0 0 -192 0 192] { img } false 3 colorimage "
            "grestore\n";
        // Text.
        ps += "/Helvetica findfont 11 scalefont setfont 0 0 0 1 setcmykcolor\n";
        for (int line = 0; line < 18; ++line)
            ps += "40 " + std::to_string(300 - line * 14) + " moveto (Page " + std::to_string(p) + " line " +
                  std::to_string(line) + ": The quick brown fox jumps over the lazy dog 0123456789) show\n";
        ps += "showpage\n";
    }
    ps += "%%EOF\n";
    return ps;
}

ANewColorOpt colorant(const char* name, int bits)
{
    ANewColorOpt opt;
    std::snprintf(opt.colorModeEntry.colorantName, sizeof opt.colorModeEntry.colorantName, "%s", name);
    opt.colorModeEntry.bitsPerColor = bits;
    return opt;
}

struct World {
    Scratch root;
    fs::path job;
    BenchHost* host = nullptr;
    unsigned nextId = 9000;
    bool ok = false;

    World()
    {
        const fs::path program = root.path / "Program";
        fs::create_directories(program);
        fs::create_directories(root.path / "user");
        fs::create_directories(root.path / "temp");
        fs::create_directories(root.path / "reference");
        fs::create_directory_symlink(VX_BENCH_PORTS_DIR, program / "Ports");
        ::setenv("VX_USER_DIR", (root.path / "user").c_str(), 1);
        vxSetProgramFolder(program.string());
        vxSetRipProgram(VX_BENCH_CPSI);
        host = new BenchHost;
        if (QuellixInit(0x002, 0xFFFF, nullptr, nullptr, host, 2) != 1) {
            std::fprintf(stderr, "rip bench: QuellixInit failed\n");
            return;
        }
        gCorePref->ChangePreferences([&](_QuellixPreferences& p) {
            p.tempFolder = vxWinPath((root.path / "temp").string()).c_str();
            p.ripThreadLimit = 1;
        });
        for (int bits : {8, 1}) {
            const std::string name = bits == 8 ? "Print8" : "Print1";
            const fs::path folder = root.path / "jobs" / name;
            fs::create_directories(folder);
            ASetupCommonRec record;
            record.setupName = name.c_str();
            record.setupType = 2;
            record.portName = "FILE:";
            record.jobFolder = vxWinPath(folder.string()).c_str();
            record.autoPrint = 0;
            auto* setup = dynamic_cast<APrinterSetup*>(gCoreSetupDB->AddSetup(&record));
            if (!setup) {
                std::fprintf(stderr, "rip bench: no printer setup\n");
                return;
            }
            setup->setRawStatus(ASetup::kActive);
            APrinterRec& rec = setup->GetPrinterRec();
            rec.resolutionH = rec.resolutionV = kDpi;
            rec.ripOptions.colorList = {colorant("Cyan", bits), colorant("Magenta", bits),
                                        colorant("Yellow", bits), colorant("Black", bits)};
            rec.ripOptions.outputProfile = AString();
            rec.ripOptions.colorCalibration = 0;
            rec.ripOptions.ditherType = 1; // error diffusion below 8 bits
            rec.label.labelFlags = 0;
        }
        job = root.path / "jobs" / "letter.ps";
        std::ofstream(job, std::ios::binary) << writeJob();
        ok = true;
    }
    ~World()
    {
        PMKillAllRips();
        QuellixExit();
        delete host;
        vxSetRipProgram("");
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
    }
};

// Made on first use, ended by main before the program's statics go.
World* gWorld = nullptr;
World& world()
{
    if (!gWorld)
        gWorld = new World;
    return *gWorld;
}

void pumpRip()
{
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        if (!PMDllMsgDispatch(&m))
            DispatchMessage(&m);
}

// Ours: seconds from PMStartJob until the job is ripped; a failure throws.
double runOurs(const char* setupName)
{
    World& w = world();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(w.root.path / "temp", ec))
        fs::remove_all(entry.path(), ec);
    auto* job = new APrintJob(0);
    const unsigned id = ++w.nextId;
    job->SetJobId(id);
    job->SetSetupName(setupName);
    AJobCommonInfo& c = job->JobCommonInfo();
    c.jobFile = vxWinPath(w.job.string()).c_str();
    c.fileKind = 4;
    c.pages.assign(kPages, APageInfo());
    for (APageInfo& page : c.pages) {
        page.setBox(0, 0, 8.5, 11);
        page.setTileCount(1);
        page.tiles[0].tileBox[2] = 11;
        page.tiles[0].tileBox[3] = 8.5;
    }
    gCoreJobDB->InsertJob(job);

    const auto start = std::chrono::steady_clock::now();
    if (PMStartJob(id, 4, nullptr) != 1)
        throw std::runtime_error("the job does not start");
    const auto limit = start + std::chrono::seconds(600);
    // The host's loop as the production service runs it: every message is handled as it comes,
    // and the engine's check runs at most once a check gap (the RIP's progress messages ask for
    // one each time). The job's status is read after the messages that change it.
    DWORD lastCheck = GetTickCount() - kCheckGapMs;
    for (;;) {
        pumpRip();
        const int status = job->GetJobStatus();
        if (status & 0x100)
            break;
        if (status & AJob::kError)
            throw std::runtime_error("the RIP failed the job");
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("the job was not ripped in 600 s");
        DWORD since = GetTickCount() - lastCheck;
        if (since >= kCheckGapMs) {
            QuellixCheck();
            lastCheck = GetTickCount();
            since = 0;
        }
        WaitForThreadMessage(kCheckGapMs - since);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reference: gs renders the same file to files, CMYK 8 bits at the same resolution with the
// RIP's options, started straight from here as the RIP starts it.
double runReference()
{
    World& w = world();
    const fs::path out = w.root.path / "reference";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out, ec))
        fs::remove_all(entry.path(), ec);
    const std::vector<std::string> command =
        vxbench::gsRasterArguments(kDpi, (out / "page-%04d.raw").string(), w.job.string());
    const auto start = std::chrono::steady_clock::now();
    if (!vxbench::runProgram(command))
        throw std::runtime_error("gs failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string readBytes(const fs::path& path, std::uint64_t offset, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    if (!in)
        throw std::runtime_error("cannot read " + std::to_string(count) + " bytes of " + path.string());
    return bytes;
}

template <typename T> T fieldAt(const std::string& bytes, std::size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Every page of our last tile file equals gs's file of that page; what differs otherwise.
std::string comparePages()
{
    World& w = world();
    // The tile file is the largest file the run left in the scratch folder.
    fs::path tile;
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::recursive_directory_iterator(w.root.path / "temp"))
        if (entry.is_regular_file() && entry.file_size() > largest) {
            largest = entry.file_size();
            tile = entry.path();
        }
    if (tile.empty())
        return "no tile file";
    const std::string header = readBytes(tile, 0, 3940 + 2);
    const auto width = fieldAt<std::uint32_t>(header, 1472);
    const auto height = fieldAt<std::uint32_t>(header, 1476);
    const auto pages = fieldAt<std::int16_t>(header, 1472 + 4 + 4 + 2);
    const auto lineBytes = fieldAt<std::uint32_t>(header, 1472 + 4 + 4 + 2 + 2 + 4 + 5 * 8 + 2 + 2 + 2 * 8);
    const auto colours = static_cast<unsigned char>(header[3941]);
    const std::uint64_t raster = 3940 + 2 + 36 * std::uint64_t(colours);
    if (pages != kPages)
        return "the tile file has " + std::to_string(pages) + " pages, not " + std::to_string(kPages);
    const std::uint64_t pageBytes = std::uint64_t(lineBytes) * height;
    if (lineBytes != width * 4u || fs::file_size(tile) != raster + pageBytes * kPages)
        return "the tile's pages are " + std::to_string(width) + " x " + std::to_string(height) + ", " +
               std::to_string(lineBytes) + " bytes a line, in a file of " +
               std::to_string(fs::file_size(tile)) + " bytes";
    for (int p = 1; p <= kPages; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.raw", p);
        const fs::path page = w.root.path / "reference" / name;
        std::error_code ec;
        if (fs::file_size(page, ec) != pageBytes || ec)
            return "gs's file of page " + std::to_string(p) + " does not have the tile's " +
                   std::to_string(pageBytes) + " bytes of a page";
        const std::string ours = readBytes(tile, raster + pageBytes * std::uint64_t(p - 1), pageBytes);
        const std::string theirs = readBytes(page, 0, pageBytes);
        std::size_t differ = 0, most = 0, firstLine = 0, lastLine = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != theirs[i]) {
                const std::size_t by = static_cast<std::size_t>(std::abs(
                    int(static_cast<unsigned char>(ours[i])) - int(static_cast<unsigned char>(theirs[i]))));
                most = std::max(most, by);
                if (!differ++)
                    firstLine = i / lineBytes;
                lastLine = i / lineBytes;
            }
        if (differ)
            return std::to_string(differ) + " of " + std::to_string(pageBytes) + " bytes of page " +
                   std::to_string(p) + " differ from gs's (by up to " + std::to_string(most) + ", lines " +
                   std::to_string(firstLine) + " to " + std::to_string(lastLine) + ")";
    }
    return {};
}

void RipPaired(benchmark::State& state)
{
    if (!world().ok)
        throw std::runtime_error("the engine did not start");
    vxbench::PairedRuns runs;
    const auto ours = [] { return runOurs("Print8"); };
    runs.WarmUp(ours, runReference);
    const std::string difference = comparePages();
    if (!difference.empty()) {
        state.SkipWithError(difference.c_str());
        return;
    }
    for (auto _ : state) {
        runs.Pair(ours, runReference);
        state.SetIterationTime(runs.Last());
    }
    runs.Report(state, "RIP 20 letter pages 300 dpi CMYK 8 bit, PMStartJob to 0x100 / gs to files", 1.15,
                vxbench::Goal::atMost);
}

void RipDiffusion(benchmark::State& state)
{
    if (!world().ok)
        throw std::runtime_error("the engine did not start");
    double total = 0;
    for (auto _ : state) {
        const double s = runOurs("Print1");
        total += s;
        state.SetIterationTime(s);
    }
    vxbench::Figure f{total / double(state.iterations()), std::numeric_limits<double>::quiet_NaN(), 0,
                      vxbench::Goal::atMost};
    vxbench::recordFigure("RIP 20 letter pages 300 dpi CMYK 1 bit error diffusion (time, no goal)", f);
}

} // namespace

BENCHMARK(RipPaired)->Unit(benchmark::kMillisecond)->Iterations(15)->UseManualTime();
BENCHMARK(RipDiffusion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv)
{
    const int result = vxbench::runAndReport(argc, argv, {});
    delete gWorld;
    gWorld = nullptr;
    return result;
}
