// Scans a 500 MiB PostScript file that is mostly binary image data (not announced by byte counts, so
// the scanner has to look at every byte) and compares it with reading the same file with fread in
// 4 KiB blocks, the least any reader of the file can do. The file is written once into a temporary
// folder, which is removed at exit. The "ratio" benchmark reports scan time / read time; the goal is
// at most 1.5.
#include "support/BenchRatios.h"
#include "tavion/figures/DSCInfo.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr uint64_t kFileSize = 500ull << 20;
constexpr int kPages = 50;

struct BenchFile {
    fs::path folder;
    fs::path path;
    uint64_t size = 0;
    bool ok = false;

    BenchFile()
    {
        std::string pattern = (fs::temp_directory_path() / "dsc-bench-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data()))
            return;
        folder = buffer.data();
        path = folder / "images.ps";
        ok = write();
    }
    ~BenchFile()
    {
        std::error_code ec;
        if (!folder.empty())
            fs::remove_all(folder, ec);
    }

    bool write()
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        std::string head = "%!PS-Adobe-3.0\n%%Creator: dsc bench\n%%Pages: " + std::to_string(kPages) +
                           "\n%%BoundingBox: 0 0 612 792\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
                           "%%BeginSetup\n%%CRVL_DriverParam: Bench=1\n%%EndSetup\n";
        std::fputs(head.c_str(), f);
        uint64_t perPage = kFileSize / kPages;
        std::vector<unsigned char> block(1 << 20);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (int page = 1; page <= kPages; ++page) {
            std::string text = "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
                               "\nsave 612 792 scale 4096 4096 8 [4096 0 0 -4096 0 4096]\n"
                               "currentfile /RunLengthDecode filter false 3 colorimage\n";
            std::fputs(text.c_str(), f);
            for (uint64_t written = 0; written < perPage; written += block.size()) {
                for (size_t i = 0; i < block.size(); i += 8) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    for (int k = 0; k < 8; ++k)
                        block[i + k] = static_cast<unsigned char>(state >> (8 * k));
                }
                size_t n = perPage - written < block.size() ? perPage - written : block.size();
                if (std::fwrite(block.data(), 1, n, f) != n) {
                    std::fclose(f);
                    return false;
                }
            }
            std::fputs("\nrestore showpage\n", f);
        }
        std::fputs("%%Trailer\n%%EOF\n", f);
        bool good = std::fflush(f) == 0;
        size = static_cast<uint64_t>(ftello(f));
        return std::fclose(f) == 0 && good;
    }
};

BenchFile& benchFile()
{
    static BenchFile file;
    return file;
}

uint64_t readAllBlocks(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    char block[4096];
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        total += n;
        benchmark::DoNotOptimize(block);
    }
    std::fclose(f);
    return total;
}

size_t scanPages(const fs::path& path)
{
    DSCInfoPtr info(DSCScanFile(path.c_str()));
    size_t pages = 0;
    if (info)
        for (const DSCPage* p = info->pageList; p; p = p->next)
            ++pages;
    return pages;
}

void BM_FreadBlocks(benchmark::State& state)
{
    BenchFile& file = benchFile();
    if (!file.ok) {
        state.SkipWithError("cannot write the benchmark file");
        return;
    }
    for (auto _ : state)
        if (readAllBlocks(file.path) != file.size)
            state.SkipWithError("short read");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

void BM_ScanFile(benchmark::State& state)
{
    BenchFile& file = benchFile();
    if (!file.ok) {
        state.SkipWithError("cannot write the benchmark file");
        return;
    }
    for (auto _ : state)
        if (scanPages(file.path) != kPages)
            state.SkipWithError("the scan did not find every page");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

// Both passes alternated in one loop (which goes first alternates too), so that both see the same
// state of the machine; the ratio scan / read is the median of the pairs. Every run's output is
// checked: the scan finds every page, the read reads every byte.
void BM_ScanToFreadRatio(benchmark::State& state)
{
    BenchFile& file = benchFile();
    if (!file.ok) {
        state.SkipWithError("cannot write the benchmark file");
        return;
    }
    vxbench::PairedRuns runs;
    bool ok = true;
    for (auto _ : state) {
        runs.Pair([&] { ok = scanPages(file.path) == kPages && ok; },
                  [&] { ok = readAllBlocks(file.path) == file.size && ok; });
        state.SetIterationTime(runs.Last());
    }
    if (!ok)
        state.SkipWithError("a run did not scan every page or read every byte");
    runs.Report(state, "PostScript scan / fread in 4 KiB blocks, 500 MiB", 1.5, vxbench::Goal::atMost);
}

} // namespace

BENCHMARK(BM_FreadBlocks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanToFreadRatio)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char** argv)
{
    // BM_ScanToFreadRatio records its figure itself.
    return vxbench::runAndReport(argc, argv, {});
}
