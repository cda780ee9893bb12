// 1,000 setups (cutters, printers, engravers, document printers and print-and-cut printers, each
// with its records and string lists) are stored in the setup table of "SETTINGS.PRF" through
// SavePrefFile and read into a fresh setup database through LoadPrefFile; the reference writes the
// same table bytes to a plain file through the same safe replace (vxSafeReplaceBytes) and reads
// them back. Both sides run in the same program on their own temporary folders.
#include "support/BenchRatios.h"
#include "support/TempFolder.h"

#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/ASetupTableHandler.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"
#include "vxutil/ASafeFile.h"
#include "win/WinPath.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

constexpr int kSetups = 1000;

// Holds the state both benchmarks share. The table handler is given the address of setups, so
// setups has to be declared before it: members are built in that order and destroyed in reverse.
struct World {
    vxtest::TempFolder program{"bench-production"};
    vxtest::TempFolder plain{"bench-production-plain"};
    std::unique_ptr<AQuellixPrefFile> pref;
    ASetupDatabase setups;
    ASetupTableHandler table{&setups};
    std::vector<uint8_t> tableBytes;
    std::string plainFile;

    World()
    {
        // Comes before the preference file object is made. That object is held by pointer so its
        // construction can wait for this call; a plain member would be built before the
        // constructor's body runs.
        vxSetProgramFolder(program.str() + "/bin");
        pref = std::make_unique<AQuellixPrefFile>(0, 0xFFFF, nullptr);
        const int16_t types[] = {1, 2, 4, 10, 19};
        // The five types take turns, giving 200 setups of each: setup 7 gets types[2], which is 4.
        // Model names repeat every 37 setups, so setup 40 shares "Model 3" with setup 3.
        for (int i = 0; i < kSetups; ++i) {
            ASetupCommonRec r;
            r.setupName = AString("Setup " + std::to_string(i));
            r.setupType = types[i % 5];
            r.manufacturerName = "Maker";
            r.modelName = AString("Model " + std::to_string(i % 37));
            r.portName = "FILE:";
            r.jobFolder = AString("C:\\Jobs\\Setup " + std::to_string(i));
            for (int k = 0; k < 6; ++k)
                r.setupStrings.Add(AString("option " + std::to_string(k) + " of setup " + std::to_string(i)));
            ASetup* setup = setups.AddSetup(&r);
            if (!setup)
                throw std::runtime_error("a setup could not be added");
            // The result is null for a setup without a cutter record, so only setups that have one
            // get these lists.
            if (ACutterRec* cutter = setup->GetCutterRec()) {
                cutter->cutterText1 = "cutter.drv";
                for (int k = 0; k < 4; ++k) {
                    cutter->cutterList1.Add(AString("speed " + std::to_string(k)));
                    cutter->cutterList2.Add(AString("force " + std::to_string(k)));
                }
            }
            if (auto* printer = dynamic_cast<APrinterSetup*>(setup)) {
                printer->GetPrinterRec().printerText1 = "C:\\OutputDrivers\\printer.so";
                // Adds "300x300", "600x600", "900x900" and "1200x1200".
                for (int k = 0; k < 4; ++k)
                    printer->GetPrinterRec().printerStrings.Add(
                        AString(std::to_string(300 * (k + 1)) + "x" + std::to_string(300 * (k + 1))));
            }
        }
        pref->SetSetupTableHandler(&table);

        AMemFile file;
        {
            // The inner block ends the archive before Detach takes the bytes, and Flush pushes out
            // what it still buffers, so tableBytes holds the whole table.
            AArchive out(&file, AArchive::store);
            setups.vextoSerialize(out);
            out.Flush();
        }
        tableBytes = file.Detach();
        plainFile = plain.str() + "/SetupTable.bin";
    }
    // The body runs before the members are destroyed, so the program folder is reset while the
    // temporary folder still exists.
    ~World() { vxSetProgramFolder(std::string()); }
};

World& world()
{
    // Built on the first call, which both benchmarks make ahead of their loops, so filling the
    // database is not timed. If the constructor throws, the object stays unbuilt and the next call
    // tries again.
    static World w;
    return w;
}

void BM_SetupTable(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        if (!w.pref->SavePrefFile())
            state.SkipWithError("SavePrefFile failed");
        // A new database, handler and reader in each pass mean that the count below can only come
        // from this load. Their destruction at the end of the pass falls inside the timed loop.
        ASetupDatabase fresh;
        ASetupTableHandler freshTable(&fresh);
        AQuellixPrefFile reader(0, 0xFFFF, nullptr);
        reader.SetSetupTableHandler(&freshTable);
        if (!reader.LoadPrefFile() || fresh.GetCount() != kSetups)
            state.SkipWithError("LoadPrefFile did not read every setup");
        benchmark::DoNotOptimize(fresh.GetSetupHead());
    }
    state.SetItemsProcessed(state.iterations() * kSetups);
    state.counters["table bytes"] = static_cast<double>(w.tableBytes.size());
}

void BM_PlainTable(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        vxSafeReplaceBytes(w.plainFile, w.tableBytes.data(), w.tableBytes.size());
        std::ifstream in(w.plainFile, std::ios::binary);
        // The stream buffer iterators take raw bytes without skipping white space. The extra
        // parentheses around the first one keep this from being parsed as a function declaration.
        std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (back.size() != w.tableBytes.size())
            state.SkipWithError("the plain file was not read back whole");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * kSetups);
}

} // namespace

// Five iterations in each of five repetitions make 25 timed passes, the same for both sides.
BENCHMARK(BM_SetupTable)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_PlainTable)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

int main(int argc, char** argv)
{
    // The two names must match the registered benchmarks, since they are passed as plain strings.
    return vxbench::runAndReport(argc, argv,
                                 {{"setup table save + load / plain safe replace + read", "BM_SetupTable",
                                   "BM_PlainTable", 3.0, vxbench::Goal::atMost}});
}
