// The shipped HPGL cutter driver turns a cut file of 100,000 seeded segments (straight runs and
// cubic curves) into HPGL and writes it through the shipped port I/O callback (vxCutterPortIO)
// onto a "FILE:" port of the shipped port library; the reference writes the same HPGL bytes with
// fwrite into a new file of the same folder that then replaces its target, as the port's file
// does. Both run in the same program, alternated (PairedRuns), after a warm-up pair that also
// checks that both files hold the same bytes.
#include "support/BenchRatios.h"
#include "support/TempFolder.h"

#include "production/CutFile.h"
#include "quellix/devices/ACutterConnection.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/CutterDriver.h"
#include "win/WinPath.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kSegments = 100000;

// Captures what the driver writes (for the reference's bytes).
std::string g_captured;
int32_t capture(const char* buffer, int32_t count, uint32_t, APort*, int32_t, uint32_t, int32_t*)
{
    g_captured.append(buffer, static_cast<std::size_t>(count));
    return 0;
}

struct World {
    vxtest::TempFolder root{"bench-cutter"};
    std::string cutFile;
    std::string hpgl;
    void* library = nullptr;
    ACreateNewCutterDriverFn create = nullptr;

    World()
    {
        const fs::path program = root.path() / "Program";
        fs::create_directories(program);
        fs::create_directories(root.path() / "user");
        fs::create_directory_symlink(VX_BENCH_PORTS_DIR, program / "Ports");
        ::setenv("VX_USER_DIR", (root.path() / "user").c_str(), 1);
        vxSetProgramFolder(program.string());
        if (APortMgr::getInstance()->initPorts() != 1)
            throw std::runtime_error("the port library did not load");

        // Contours of 50 segments in a 20-inch square: four of five segments straight, every fifth
        // a cubic curve of the same reach.
        std::mt19937 random(45);
        std::uniform_real_distribution<double> place(1.0, 19.0), step(-0.3, 0.3);
        ACutFileWriter writer{ACutFileHeader{}};
        int made = 0;
        while (made < kSegments) {
            double x = place(random), y = place(random);
            const double start[2] = {x, y};
            writer.AddContour(start, 1);
            for (int i = 0; i < 50 && made < kSegments; ++i, ++made) {
                const double nx = std::clamp(x + step(random), 0.0, 20.0),
                             ny = std::clamp(y + step(random), 0.0, 20.0);
                if (i % 5 == 4) {
                    const double c[8] = {
                        x,  y, x + step(random), y + step(random), nx + step(random), ny + step(random),
                        nx, ny};
                    writer.AddBeziers(c, 1);
                } else {
                    const double p[2] = {nx, ny};
                    writer.AddLines(p, 1);
                }
                x = nx;
                y = ny;
            }
        }
        writer.End();
        cutFile = (root.path() / "bench.plt").string();
        if (!writer.Save(cutFile))
            throw std::runtime_error("the cut file could not be written");

        library = dlopen(VX_BENCH_CUTTER, RTLD_NOW | RTLD_LOCAL);
        create =
            library ? reinterpret_cast<ACreateNewCutterDriverFn>(dlsym(library, kCutExportCreate)) : nullptr;
        if (!create)
            throw std::runtime_error("the HPGL cutter driver did not load");
        g_captured.clear();
        if (!runDriver(capture, nullptr))
            throw std::runtime_error("the driver failed");
        hpgl = g_captured;
    }

    bool runDriver(ACutterPortIO io, APort* port) const
    {
        std::unique_ptr<ACutterDriver> driver(create());
        ACutterDriverRecord r;
        r.version = 3;
        r.recordSize = kCutterRecordSize;
        ACutterDriverRecord::SetText(r.jobFile, cutFile.c_str());
        r.command = kCutCmdOutput;
        r.callback = io;
        r.port = port;
        r.jobCount = 1;
        if (driver->StartOutput(&r, 0) < 0)
            return false;
        while (r.command != kCutCmdDone)
            if (driver->Step() < 0)
                return false;
        return true;
    }
};

World& world()
{
    static World w;
    return w;
}

void runOurs()
{
    World& w = world();
    const std::string target = (w.root.path() / "ours.hpgl").string();
    std::unique_ptr<APort> port(APortMgr::getInstance()->createPort("FILE:"));
    if (!port || port->OpenPort(nullptr, AString(target.c_str())) != 1)
        throw std::runtime_error("the FILE: port did not open");
    if (!w.runDriver(vxCutterPortIO, port.get()))
        throw std::runtime_error("the driver failed");
    port->ClosePort(1);
}

// The port replaces its target whole (a new file beside it, renamed over it once complete), so
// that an output cut short never leaves a part of a file: the reference gives the same guarantee
// the bare way, fwrite into a new file beside the target and rename.
void runReference()
{
    World& w = world();
    const std::string target = (w.root.path() / "reference.hpgl").string();
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f && fd >= 0)
        ::close(fd);
    bool ok = f && std::fwrite(w.hpgl.data(), 1, w.hpgl.size(), f) == w.hpgl.size();
    ok = (!f || std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        if (fd >= 0)
            ::unlink(temp.c_str());
        throw std::runtime_error("the reference could not write");
    }
}

void CutterOutputPaired(benchmark::State& state)
{
    world();
    // One pair first, not counted: the port library, the driver's code and the file system's
    // state for both targets are warm before the rounds are timed.
    runOurs();
    runReference();
    const auto bytesOf = [](const char* name) {
        std::ifstream in(world().root.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (bytesOf("ours.hpgl") != world().hpgl || bytesOf("reference.hpgl") != world().hpgl)
        throw std::runtime_error("the port's file and the reference differ");
    vxbench::PairedRuns runs;
    for (auto _ : state) {
        runs.Pair(runOurs, runReference);
        state.SetIterationTime(runs.Last());
    }
    state.counters["hpgl_bytes"] = double(world().hpgl.size());
    runs.Report(state, "HPGL driver, 100,000 segments onto FILE: / fwrite of the same bytes", 2.0,
                vxbench::Goal::atMost);
}

} // namespace

BENCHMARK(CutterOutputPaired)->Unit(benchmark::kMillisecond)->Iterations(21)->UseManualTime();
