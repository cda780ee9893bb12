// Writes then reads a compound file of 64 MiB in 10,000 streams of mixed sizes (70 % below the
// 4096-byte mini-stream cutoff, the rest above), laid out as 100 storages of 100 streams, with this
// layer and with libgsf, and prints the ratios ours/libgsf beside their goal (at most 1).
//
// Files go to VX_BENCH_DIR, else /dev/shm when it exists (so the numbers compare the format work
// rather than the disk), else the temporary folder. Our commit also syncs the file to disk, which
// libgsf does not do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "storage/CompoundFile.h"
#include "support/BenchRatios.h"

namespace
{

constexpr int kStorages = 100;
constexpr int kPerStorage = 100;
// 67,108,864 bytes of payload, an exact figure: data() makes the stream sizes add up to it and the
// read benchmarks compare their byte counts with it.
constexpr size_t kTotal = size_t{64} << 20;

// Stream i of storage s has index s * kPerStorage + i, so "Stream 7" of "Storage 3" is entry 307.
// Both writers walk the entries in this order, which gives the two files the same names, sizes and
// contents.
struct Data {
    std::vector<size_t> sizes;  // per stream, storage-major
    std::vector<uint8_t> bytes; // kTotal bytes; stream i starts at offsets[i]
    std::vector<size_t> offsets;
    std::string folder;
};

// Built on the first call and constant afterwards. That call also creates the output folder, so
// the benchmarks call it before their timed loops, which keeps the generation out of the
// measurements.
const Data& data()
{
    static const Data d = [] {
        Data out;
        // The fixed seed, with raw generator output instead of a library distribution, gives the
        // same sizes on every run and platform.
        std::mt19937 rng(42);
        const int n = kStorages * kPerStorage;
        std::vector<size_t> sizes(n);
        size_t small = 0;
        std::vector<int> large;
        for (int i = 0; i < n; ++i) {
            // Seven of ten remainders pick a small stream of 0 to 4095 bytes, so empty streams
            // occur. The others start at 4096 to 44,095 bytes, and their indices are kept because
            // only they are resized below.
            if (rng() % 10 < 7) {
                sizes[i] = rng() % 4096;
                small += sizes[i];
            } else {
                large.push_back(i);
                sizes[i] = 4096 + rng() % 40000;
            }
        }
        // Scale the large streams so that everything adds up to 64 MiB.
        size_t largeSum = 0;
        for (int i : large)
            largeSum += sizes[i];
        // The subtraction cannot wrap: even 10,000 streams of 4095 bytes stay below kTotal.
        const double scale = double(kTotal - small) / double(largeSum);
        size_t total = small;
        for (int i : large) {
            // The conversion truncates, which loses up to a byte per stream, while the lower bound
            // adds bytes: at a scale of 0.75, a 5000-byte stream would become 3750 and is raised
            // to 4096. The total can therefore miss kTotal on either side.
            sizes[i] = std::max<size_t>(4096, size_t(double(sizes[i]) * scale));
            total += sizes[i];
        }
        // Settle the rounding on the large streams, keeping each at least 4096 bytes.
        for (size_t j = 0; total != kTotal; j = (j + 1) % large.size()) {
            size_t& size = sizes[large[j]];
            if (total < kTotal) {
                size += kTotal - total;
                total = kTotal;
            } else {
                const size_t cut = std::min(total - kTotal, size - 4096);
                size -= cut;
                total -= cut;
            }
        }
        out.sizes = sizes;
        out.bytes.resize(kTotal);
        uint32_t x = 12345;
        for (auto& b : out.bytes) {
            // A linear congruential step that relies on uint32_t wrapping at 2^32. The top byte is
            // used because the low bits of such a generator repeat after short periods.
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        // Running sum of the sizes: 100, 0, 300 give offsets 0, 100, 100. The last stream ends
        // exactly at the end of bytes.
        size_t at = 0;
        for (size_t s : sizes) {
            out.offsets.push_back(at);
            at += s;
        }
        const char* env = std::getenv("VX_BENCH_DIR");
        std::string base = env ? env
                               : (std::filesystem::is_directory("/dev/shm")
                                      ? "/dev/shm"
                                      : std::filesystem::temp_directory_path().string());
        // The process id keeps simultaneous runs out of each other's folder, which main deletes
        // whole.
        out.folder = base + "/vx-bench-storage-" + std::to_string(getpid());
        std::filesystem::create_directories(out.folder);
        return out;
    }();
    return d;
}

std::string name(const char* prefix, int i)
{
    return prefix + std::to_string(i);
}

void writeOurs(const std::string& path)
{
    const Data& d = data();
    IStorage* root = nullptr;
    // STGM_CREATE replaces the file of the previous iteration, so each pass writes a new one.
    if (FAILED(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root)))
        std::abort();
    // Runs on across the storages and is not reset with i, since sizes and offsets are indexed
    // over the whole file.
    int k = 0;
    for (int s = 0; s < kStorages; ++s) {
        IStorage* sub = nullptr;
        root->CreateStorage(name("Storage ", s).c_str(), STGM_CREATE | STGM_READWRITE, 0, 0, &sub);
        for (int i = 0; i < kPerStorage; ++i, ++k) {
            IStream* stream = nullptr;
            sub->CreateStream(name("Stream ", i).c_str(), STGM_CREATE | STGM_READWRITE, 0, 0, &stream);
            ULONG n = 0;
            stream->Write(d.bytes.data() + d.offsets[k], static_cast<ULONG>(d.sizes[k]), &n);
            stream->Release();
        }
        sub->Release();
    }
    // Comes after every stream and sub-storage has been released, so the commit covers the
    // complete tree.
    if (FAILED(root->Commit(STGC_DEFAULT)))
        std::abort();
    root->Release();
}

void writeGsf(const std::string& path)
{
    const Data& d = data();
    GError* error = nullptr;
    GsfOutput* out = gsf_output_stdio_new(path.c_str(), &error);
    if (!out)
        std::abort();
    GsfOutfile* ole = gsf_outfile_msole_new(out);
    // The outfile holds its own reference to the output, so the local one is dropped here and the
    // file goes away with ole.
    g_object_unref(out);
    int k = 0;
    for (int s = 0; s < kStorages; ++s) {
        GsfOutput* sub = gsf_outfile_new_child(ole, name("Storage ", s).c_str(), TRUE);
        for (int i = 0; i < kPerStorage; ++i, ++k) {
            GsfOutput* stream = gsf_outfile_new_child(GSF_OUTFILE(sub), name("Stream ", i).c_str(), FALSE);
            // An empty stream skips the write but is still created and closed, so the file keeps
            // all 10,000 entries.
            if (d.sizes[k] > 0)
                gsf_output_write(stream, d.sizes[k], d.bytes.data() + d.offsets[k]);
            gsf_output_close(stream);
            g_object_unref(stream);
        }
        gsf_output_close(sub);
        g_object_unref(sub);
    }
    // Children are closed before their parent, and the root last: closing it is what completes the
    // compound file's directory and allocation tables.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
}

// Finds the streams by enumeration instead of by the names written, and returns the bytes
// delivered. Their order does not matter to the sum. Each stream overwrites the last one in
// buffer, which must hold the largest of them.
size_t readOurs(const std::string& path, std::vector<uint8_t>& buffer)
{
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root)))
        std::abort();
    size_t total = 0;
    IEnumSTATSTG* storages = nullptr;
    root->EnumElements(0, nullptr, 0, &storages);
    STATSTG st;
    while (storages->Next(1, &st, nullptr) == S_OK) {
        IStorage* sub = nullptr;
        root->OpenStorage(st.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub);
        IEnumSTATSTG* streams = nullptr;
        sub->EnumElements(0, nullptr, 0, &streams);
        STATSTG ss;
        while (streams->Next(1, &ss, nullptr) == S_OK) {
            IStream* stream = nullptr;
            sub->OpenStream(ss.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
            ULONG n = 0;
            stream->Read(buffer.data(), static_cast<ULONG>(ss.cbSize), &n);
            // Adds what Read reported, not ss.cbSize, so a short read shows up as a wrong total in
            // the caller.
            total += n;
            stream->Release();
        }
        streams->Release();
        sub->Release();
    }
    storages->Release();
    root->Release();
    return total;
}

// The counterpart of readOurs, walking the children by index. It has the same requirement on
// buffer.
size_t readGsf(const std::string& path, std::vector<uint8_t>& buffer)
{
    GError* error = nullptr;
    GsfInput* in = gsf_input_stdio_new(path.c_str(), &error);
    if (!in)
        std::abort();
    GsfInfile* ole = gsf_infile_msole_new(in, &error);
    g_object_unref(in);
    if (!ole)
        std::abort();
    size_t total = 0;
    const int storages = gsf_infile_num_children(ole);
    for (int s = 0; s < storages; ++s) {
        GsfInput* sub = gsf_infile_child_by_index(ole, s);
        const int streams = gsf_infile_num_children(GSF_INFILE(sub));
        for (int i = 0; i < streams; ++i) {
            GsfInput* stream = gsf_infile_child_by_index(GSF_INFILE(sub), i);
            const gsf_off_t size = gsf_input_size(stream);
            // With a buffer given, the data is copied into it, as in readOurs. A failed read
            // returns null and adds nothing, so the caller's comparison with kTotal catches it.
            if (size > 0 && gsf_input_read(stream, static_cast<size_t>(size), buffer.data()))
                total += static_cast<size_t>(size);
            g_object_unref(stream);
        }
        g_object_unref(sub);
    }
    g_object_unref(ole);
    return total;
}

void BM_WriteOurs(benchmark::State& state)
{
    const std::string path = data().folder + "/ours.cf";
    for (auto _ : state)
        writeOurs(path);
    // Counts payload only, without the format's own sectors, so the throughput of both libraries
    // rests on the same number.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_WriteGsf(benchmark::State& state)
{
    const std::string path = data().folder + "/gsf.cf";
    for (auto _ : state)
        writeGsf(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// Both readers read the same file (written by libgsf, a neutral choice).
void BM_ReadOurs(benchmark::State& state)
{
    const std::string path = data().folder + "/gsf.cf";
    // Written here, before the timed loop, so the benchmark also works when a filter leaves out
    // BM_WriteGsf.
    writeGsf(path);
    // Allocated once, outside the timing. Streams start at no more than 44,095 bytes before
    // scaling, well under this 1 MiB; larger sizes in data() would need a larger buffer here and
    // in BM_ReadGsf.
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state)
        if (readOurs(path, buffer) != kTotal)
            state.SkipWithError("ours read the wrong number of bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_ReadGsf(benchmark::State& state)
{
    const std::string path = data().folder + "/gsf.cf";
    writeGsf(path);
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state)
        if (readGsf(path, buffer) != kTotal)
            state.SkipWithError("libgsf read the wrong number of bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// These function names appear again as strings in main's ratio table, so a rename has to change
// both.
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteGsf)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadGsf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Must precede every other libgsf call, and gsf_shutdown has to follow the last one.
    gsf_init();
    // Goal: ours at most as slow as libgsf in both directions.
    const int status = vxbench::runAndReport(argc, argv,
                                             {{"compound file write / libgsf, 64 MiB in 10,000 streams",
                                               "BM_WriteOurs", "BM_WriteGsf", 1.0, vxbench::Goal::atMost},
                                              {"compound file read / libgsf, 64 MiB in 10,000 streams",
                                               "BM_ReadOurs", "BM_ReadGsf", 1.0, vxbench::Goal::atMost}});
    // Runs after the report, with the status kept aside for the return. If no benchmark has called
    // data() yet, this call builds the data and the folder first.
    std::filesystem::remove_all(data().folder);
    gsf_shutdown();
    return status;
}
