// Save and load of a large object store through a compound file, each beside a reference that does
// the same work without the store:
//   save  against writing the same bytes through the same safe replace (new file, fsync, rename);
//   load  against reading the same bytes and creating as many blocks of the same sizes with `new`
//         as the load leaves alive in what it made (a load must create its objects; a plain read
//         does not; buffers kept for the next load are taken again, not made).
//   the document's own save and load (vextoStore, vextoLoad, with a progress reporter) against the
//   bare store and load above;
//   File Open through the application's OpenDocumentFile (its document template makes the
//   document, a frame window and the design view in it; the document reads its native file; the
//   view's initial update runs and the frame shows) until the view's first paint is complete,
//   against the bare load above; the paint's share of it is a line of its own.
// Each comparison runs ours and its reference alternately in one loop (which side goes first
// alternates too), after one uncounted warm-up pair, and its ratios are the medians of the pairs'
// ratios, in real time and in CPU time (user + system of this thread, which leaves the fsync wait
// out on both sides). Each side's output is checked after every run, outside the timing. The
// documents (100,000 and 1,000,000 figures on 10 layers over 5 pages, 1,000 shared pens and
// colours) are built before any timing; each benchmark makes its own temporary folder and removes
// it with everything in it.
#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "storage/CompoundFile.h"
#include "support/BenchApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/ASafeFile.h"
#include "win/WinRegistry.h"

#include "support/BenchRatios.h"
#include "support/TempFolder.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// ---- allocation recording ----
//
// While a recording load runs, every block that operator new hands out is noted with its size and
// order, and forgotten when it is deleted; what remains at the end are the blocks the load leaves
// alive, which the load reference then creates as well. The benchmark runs on one thread.
namespace
{
struct LiveBlock {
    size_t order;
    size_t size;
};
bool g_recording = false;
bool g_inRecorder = false; // the recorder's own map allocates too
size_t g_order = 0;
std::map<void*, LiveBlock>* g_live = nullptr;

void* allocate(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (g_recording && !g_inRecorder) {
        g_inRecorder = true;
        (*g_live)[p] = LiveBlock{g_order++, size};
        g_inRecorder = false;
    }
    return p;
}

void release(void* p) noexcept
{
    if (p && g_recording && !g_inRecorder) {
        g_inRecorder = true;
        g_live->erase(p);
        g_inRecorder = false;
    }
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

namespace
{
constexpr int kPages = 5, kLayers = 10, kShared = 1000;
// Runs before the timed ones, so neither side's first touch of fresh memory is timed (one for the
// large document, whose runs take seconds).
int warmUps(int figures)
{
    return figures >= 1000000 ? 1 : 2;
}

CMultiDocTemplate* g_template = nullptr;

AApplication& setUpApplication()
{
    static std::unique_ptr<AApplication> app = [] {
        ARegistry::useMemoryHive();
        auto a = std::make_unique<AApplication>();
        // File Open goes through the document template the design host registers.
        g_template = new CMultiDocTemplate(0, RUNTIME_CLASS(AOSDocument), RUNTIME_CLASS(CFrameWnd),
                                           RUNTIME_CLASS(ADocView));
        a->AddDocTemplate(g_template); // the application's document manager owns it
        vxStartBenchApp(*a);
        // The documents measured take no items from the standard library.
        AReferenceManager::freeStdReference();
        return a;
    }();
    return *app;
}

std::unique_ptr<AOSDocument> buildDocument(int figures)
{
    setUpApplication();
    auto doc = std::make_unique<AOSDocument>();
    doc->initializeNewDocument();
    AReferenceManager* refs = doc->getReferenceManager();
    std::vector<APenItem*> pens;
    for (int i = 0; i < kShared; ++i) {
        auto* c = new ARGBColorItem(AColor(i & 255, (i >> 8) & 255, 7));
        refs->getReferTable("AColorItem")->addItem(c, 1, nullptr);
        auto* p = new APenItem(c, 0.01 * (i + 1));
        refs->getReferTable("APenItem")->addItem(p, 1, nullptr);
        pens.push_back(p);
    }
    std::vector<ALayerItem*> items;
    for (int l = 0; l < kLayers; ++l) {
        auto* item = new ALayerItem(AString(("L" + std::to_string(l)).c_str()), nullptr);
        refs->getReferTable("ALayerItem")->addItem(item, 1, nullptr);
        items.push_back(item);
    }
    while (doc->getDatabaseList()->GetCount() < kPages)
        doc->addDatabase(new ADatabase(doc.get(), doc->getUndoRedoManager(), 0), -2);
    int n = 0;
    for (int p = 0; p < kPages; ++p)
        for (int l = 0; l < kLayers; ++l) {
            auto* layer = new ALayer(items[l]);
            doc->getDatabase(p)->insertChild(layer, nullptr, 0);
            for (int f = 0; f < figures / (kPages * kLayers); ++f, ++n) {
                auto* fig = new AFigure();
                fig->setPen(new APen(pens[n % kShared]));
                layer->insertChild(fig, nullptr, 0);
            }
        }
    return doc;
}

// The document of the given size, built on first use (outside any timing). Only one is kept, so
// the large one does not hold the small one's memory.
AOSDocument& document(int figures)
{
    static int built = 0;
    static std::unique_ptr<AOSDocument> doc;
    if (built != figures) {
        doc.reset();
        doc = buildDocument(figures);
        built = figures;
    }
    return *doc;
}

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

void store(ADocument& doc, const std::string& file)
{
    AComPtr<IStorage> root;
    check(SUCCEEDED(StgCreateDocfile(file.c_str(), STGM_CREATE | STGM_READWRITE, 0, root.put())),
          "cannot create the file");
    // A save keeps the document's buffers warm for the next one.
    auto context = std::make_shared<AArchiveContext>();
    context->setBufferPool(doc.getSaveBuffers());
    AArchive ar(AArchive::store, context);
    {
        AComPtr<IStorage> ref;
        root->CreateStorage("Reference", STGM_CREATE | STGM_READWRITE, 0, 0, ref.put());
        doc.getReferenceManager()->vextoSerialize(ar, ref.get());
    }
    for (int p = 0; p < kPages; ++p) {
        AComPtr<IStorage> s;
        root->CreateStorage(("Page " + std::to_string(p + 1)).c_str(), STGM_CREATE | STGM_READWRITE, 0, 0,
                            s.put());
        doc.getDatabase(p)->vextoStore(ar, s.get());
    }
    ar.createStream(root.get(), "ClassTable", 259);
    ar.writeClassTable();
    ar.closeStream();
    check(SUCCEEDED(root->Commit(0)), "cannot commit the file");
}

// The document's own native file store, with a progress reporter installed (as a save from the
// user interface runs): header, tables, document block, master page, pages and class table.
void documentStore(ADocument& doc, const std::string& file)
{
    AComPtr<IStorage> root;
    check(SUCCEEDED(StgCreateDocfile(file.c_str(), STGM_CREATE | STGM_READWRITE, 0, root.put())),
          "cannot create the file");
    auto context = std::make_shared<AArchiveContext>();
    context->setBufferPool(doc.getSaveBuffers());
    AArchive ar(AArchive::store, context);
    check(doc.vextoStore(ar, root.get()) == 1, "the document was not stored");
    check(SUCCEEDED(root->Commit(0)), "cannot commit the file");
}

std::unique_ptr<AOSDocument> documentLoad(const std::string& file)
{
    AComPtr<IStorage> root;
    check(SUCCEEDED(StgOpenStorage(file.c_str(), nullptr, STGM_READ, nullptr, 0, root.put())),
          "cannot open the file");
    auto doc = std::make_unique<AOSDocument>();
    AArchive ar(AArchive::load);
    check(doc->vextoLoad(ar, root.get(), nullptr) == 1, "the document was not loaded");
    return doc;
}

// A progress reporter for the scope of a benchmark; the application's comes back after it.
struct ReporterScope {
    AProgressReporter reporter;
    AProgressReporter* previous = VXGetProgressReporter();
    ReporterScope() { VXSetProgressReporter(&reporter); }
    ~ReporterScope() { VXSetProgressReporter(previous); }
};

// What a load creates: the shared items and the pages.
struct Loaded {
    std::unique_ptr<AReferenceManager> refs = std::make_unique<AReferenceManager>();
    std::vector<std::unique_ptr<ADatabase>> pages;
};

std::unique_ptr<Loaded> load(const std::string& file)
{
    AComPtr<IStorage> root;
    check(SUCCEEDED(StgOpenStorage(file.c_str(), nullptr, STGM_READ, nullptr, 0, root.put())),
          "cannot open the file");
    auto loaded = std::make_unique<Loaded>();
    AArchive ar(AArchive::load);
    ar.openStream(root.get(), "ClassTable", 1);
    ar.readClassTable();
    ar.closeStream();
    {
        AComPtr<IStorage> ref;
        root->OpenStorage("Reference", nullptr, STGM_READ, nullptr, 0, ref.put());
        loaded->refs->vextoSerialize(ar, ref.get());
    }
    for (int p = 0; p < kPages; ++p) {
        AComPtr<IStorage> s;
        root->OpenStorage(("Page " + std::to_string(p + 1)).c_str(), nullptr, STGM_READ, nullptr, 0, s.put());
        loaded->pages.push_back(std::make_unique<ADatabase>());
        loaded->pages.back()->vextoLoad(ar, s.get());
    }
    return loaded;
}

std::vector<char> readAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes(std::filesystem::file_size(file));
    check(static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))),
          "cannot read the file");
    return bytes;
}

// Whether the file holds exactly these bytes. It reads through one small buffer kept for every
// check: a check that made and freed a buffer the size of the file after each run would hand
// hundreds of megabytes back to the system between the runs. This machine's hypervisor takes
// free memory back from the system once enough of it has gathered (free page reporting), and a
// run whose new file's pages then come from memory taken back pays for the host giving it again
// (a save of 223 MB measured 47 ms of writes one run and 220 ms the next): with a file-sized
// buffer freed after every run that happened every other run, so it fell on the first run of
// every pair, and the order of the pair, not the work, decided the ratio.
bool holdsBytes(const std::string& file, const std::vector<char>& bytes)
{
    static std::vector<char> piece(1 << 20);
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::file_size(file) != bytes.size())
        return false;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(piece.size(), bytes.size() - at);
        if (!in.read(piece.data(), static_cast<std::streamsize>(n)) ||
            std::memcmp(piece.data(), bytes.data() + at, n) != 0)
            return false;
        at += n;
    }
    return true;
}

// The sizes of the blocks a load of the file leaves alive in what it made, in the order they were
// made. Blocks that outlive what the load made (the read buffers the process keeps for the next
// load) are not among them: a later load takes them again instead of making them, as the
// reference reads into its buffer made before timing.
std::vector<size_t> liveBlocksOfLoad(const std::string& file)
{
    std::map<void*, LiveBlock> live;
    g_live = &live;
    g_order = 0;
    g_recording = true;
    std::unique_ptr<Loaded> loaded;
    std::vector<std::pair<void*, LiveBlock>> made;
    try {
        loaded = load(file);
        g_inRecorder = true; // the copy is not the load's
        made.assign(live.begin(), live.end());
        g_inRecorder = false;
        // Freeing what the load made forgets its blocks; what stays is kept by the process.
        loaded.reset();
    } catch (...) {
        g_inRecorder = false;
        g_recording = false;
        g_live = nullptr;
        throw;
    }
    g_recording = false;
    g_live = nullptr;
    std::vector<LiveBlock> blocks;
    blocks.reserve(made.size());
    for (const auto& [p, block] : made) {
        const auto kept = live.find(p);
        if (kept == live.end() || kept->second.order != block.order)
            blocks.push_back(block);
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const LiveBlock& a, const LiveBlock& b) { return a.order < b.order; });
    std::vector<size_t> sizes;
    sizes.reserve(blocks.size());
    for (const LiveBlock& b : blocks)
        sizes.push_back(b.size);
    return sizes;
}

// The figures of the layers of a page.
int figuresOf(const ADatabase& page)
{
    int count = 0;
    const AObList& layers = page.getChildrenList();
    for (POSITION pos = layers.GetHeadPosition(); pos;)
        if (const auto* layer = dynamic_cast<const AParent*>(layers.GetNext(pos)))
            count += layer->getChildCount();
    return count;
}

int figuresOf(const Loaded& loaded)
{
    int count = 0;
    for (const auto& page : loaded.pages)
        count += figuresOf(*page);
    return count;
}

int figuresOf(const ADocument& doc)
{
    int count = 0;
    for (int p = 0; p < kPages; ++p)
        if (const ADatabase* page = doc.getDatabase(p))
            count += figuresOf(*page);
    return count;
}

// One run's seconds: real time and the CPU time (user + system) of this thread, over one boundary.
struct RunTimes {
    double real = 0;
    double cpu = 0;
};

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Run> RunTimes timed(Run&& run)
{
    const double cpu = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), threadCpuSeconds() - cpu};
}

// After a run's untimed freeing: the allocator merges the small blocks just freed, untimed too.
// (glibc keeps small freed blocks on lists of their own and merges them only when it next serves
// a large request; without this, the next run, of either side, would pay in its timing for
// merging what the run before it freed.)
void settleFreedMemory()
{
    void* large = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

// Times a load (`load` returns what it made), checks that it gave every figure back, and frees what
// it made outside the timing.
template <typename Load> RunTimes timedLoad(int figures, const char* what, Load&& load)
{
    decltype(load()) loaded;
    const RunTimes times = timed([&] { loaded = load(); });
    check(figuresOf(*loaded) == figures, what);
    loaded.reset();
    settleFreedMemory();
    return times;
}

// Ours and the reference alternated in pairs after `warmUpPairs` uncounted pairs; each side returns
// the times of its timed part and does its untimed part (freeing what it made, checking its output)
// itself. Records "<label>, real time" and "<label>, CPU time", the medians of the pairs' ratios.
template <typename Ours, typename Reference>
void comparePaired(benchmark::State& state, const std::string& label, double goal, int warmUpPairs,
                   Ours&& ours, Reference&& reference)
{
    vxbench::PairedRuns real;
    vxbench::PairedRuns cpu;
    RunTimes oursTimes, referenceTimes;
    const auto runOurs = [&] {
        oursTimes = ours();
        return oursTimes.cpu;
    };
    const auto runReference = [&] {
        referenceTimes = reference();
        return referenceTimes.cpu;
    };
    for (int i = 0; i < warmUpPairs; ++i)
        cpu.WarmUp(runOurs, runReference);
    for (auto _ : state) {
        // The real times are those of the same runs.
        cpu.Pair(runOurs, runReference);
        real.Pair([&] { return oursTimes.real; }, [&] { return referenceTimes.real; });
        state.SetIterationTime(real.Last());
    }
    real.Report(state, label + ", real time", goal, vxbench::Goal::atMost);
    cpu.Report(state, label + ", CPU time", goal, vxbench::Goal::atMost);
}

std::string figuresText(int figures)
{
    return ", " + std::to_string(figures) + " figures";
}

void setCounters(benchmark::State& state, int figures, uint64_t bytes)
{
    state.counters["figures"] = figures;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The store against a safe replace (new file, fsync, rename) of the bytes it writes; each run's
// file must hold exactly those bytes.
void BM_SaveVsSafeReplace(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    ADocument& doc = document(figures);
    vxtest::TempFolder folder("bench-store-save");
    const std::string file = folder.file("document.vx");
    const std::string plain = folder.file("plain.bin");
    store(doc, file);
    const std::vector<char> bytes = readAll(file);
    comparePaired(
        state, "save / safe replace of the same bytes" + figuresText(figures), 2.0, warmUps(figures),
        [&] {
            const RunTimes times = timed([&] { store(doc, file); });
            check(holdsBytes(file, bytes), "the saved file differs from the first save");
            return times;
        },
        [&] {
            const RunTimes times = timed([&] { vxSafeReplaceBytes(plain, bytes.data(), bytes.size()); });
            check(holdsBytes(plain, bytes), "the safe replace wrote other bytes");
            return times;
        });
    setCounters(state, figures, bytes.size());
}

// Reads the file into a buffer made before timing (a plain read needs nothing else) and creates
// the blocks.
std::vector<void*> readAndCreate(const std::string& file, std::vector<char>& buffer,
                                 const std::vector<size_t>& sizes)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    check(f != nullptr, "cannot open the file");
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    check(got == buffer.size(), "cannot read the file");
    benchmark::DoNotOptimize(buffer.data());
    std::vector<void*> blocks;
    blocks.reserve(sizes.size());
    for (size_t size : sizes) {
        void* p = ::operator new(size);
        // A constructor initialises its object's members: the least a created object costs.
        std::memset(p, 0, size);
        blocks.push_back(p);
    }
    benchmark::DoNotOptimize(blocks.data());
    return blocks;
}

void freeAll(std::vector<void*>& blocks)
{
    for (void* p : blocks)
        ::operator delete(p);
    blocks.clear();
}

// The load against reading the same bytes and creating as many blocks of the same sizes as the
// load leaves alive. Destroying what either made is not part of its run.
void BM_LoadVsReadAndCreate(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-load");
    const std::string file = folder.file("document.vx");
    store(document(figures), file);
    const std::vector<char> bytes = readAll(file);
    const std::vector<size_t> sizes = liveBlocksOfLoad(file);
    // Each figure the load makes is one of its blocks: a block the count missed (one not made
    // through operator new) would be work taken away from the reference.
    if (std::count(sizes.begin(), sizes.end(), sizeof(AFigure)) < figures) {
        state.SkipWithError("the count of the load's blocks missed its figures");
        return;
    }
    std::vector<char> buffer(bytes.size());
    comparePaired(
        state, "load / read + as many blocks" + figuresText(figures), 3.0, warmUps(figures),
        [&] { return timedLoad(figures, "the load did not give every figure", [&] { return load(file); }); },
        [&] {
            std::fill(buffer.begin(), buffer.end(), char(0));
            std::vector<void*> blocks;
            const RunTimes times = timed([&] { blocks = readAndCreate(file, buffer, sizes); });
            check(buffer == bytes && blocks.size() == sizes.size(),
                  "the read did not give the file and blocks");
            freeAll(blocks);
            settleFreedMemory();
            return times;
        });
    setCounters(state, figures, bytes.size());
    state.counters["blocks"] = static_cast<double>(sizes.size());
}

// Before each timed document save, the last figure of every layer is taken out and put back
// where it was (untimed): the document is as it was, but every layer has changed, as after an
// edit everywhere, so the save is timed as the first after a change and not as a save again of a
// document nothing touched since the last one.
void changeEveryLayer(ADocument& doc)
{
    for (int p = 0; p < kPages; ++p)
        for (POSITION l = doc.getDatabase(p)->getChildrenList().GetHeadPosition(); l;) {
            auto* layer = dynamic_cast<AParent*>(
                static_cast<AObject*>(doc.getDatabase(p)->getChildrenList().GetNext(l)));
            if (!layer || layer->getChildrenList().IsEmpty())
                continue;
            auto* last = static_cast<AObject*>(layer->getChildrenList().GetTail());
            layer->deleteChild(last, 0);
            layer->insertChild(last, nullptr, 0);
        }
}

// The document's own save (with a progress reporter) against the bare store of its tables and
// pages. The bare store's file must be the same at every run; the document's file (whose header
// counts the saves and holds the time of the last) must keep its size and load back with every
// figure.
void BM_DocumentSaveVsSave(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    ADocument& doc = document(figures);
    vxtest::TempFolder folder("bench-store-docsave");
    const std::string file = folder.file("document.vx");
    const std::string bare = folder.file("bare.vx");
    ReporterScope progress;
    documentStore(doc, file);
    const uint64_t documentSize = std::filesystem::file_size(file);
    store(doc, bare);
    const std::vector<char> bareBytes = readAll(bare);
    comparePaired(
        state, "document save / bare store" + figuresText(figures), 1.15, warmUps(figures),
        [&] {
            changeEveryLayer(doc);
            const RunTimes times = timed([&] { documentStore(doc, file); });
            check(std::filesystem::file_size(file) == documentSize &&
                      figuresOf(*documentLoad(file)) == figures,
                  "the document's file does not load back whole");
            settleFreedMemory(); // the document the check loaded is freed
            return times;
        },
        [&] {
            const RunTimes times = timed([&] { store(doc, bare); });
            check(holdsBytes(bare, bareBytes), "the bare store's file changed");
            return times;
        });
    setCounters(state, figures, documentSize);
}

// The document's own load (with a progress reporter) against the bare load.
void BM_DocumentLoadVsLoad(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-docload");
    const std::string file = folder.file("document.vx");
    const std::string bare = folder.file("bare.vx");
    documentStore(document(figures), file);
    store(document(figures), bare);
    ReporterScope progress;
    comparePaired(
        state, "document load / bare load" + figuresText(figures), 1.15, warmUps(figures),
        [&] {
            return timedLoad(figures, "the document's load did not give every figure",
                             [&] { return documentLoad(file); });
        },
        [&] { return timedLoad(figures, "the load did not give every figure", [&] { return load(bare); }); });
    setCounters(state, figures, std::filesystem::file_size(file));
}

// File > Open: the application's OpenDocumentFile makes the document, its frame and view and reads
// the file; the view's first paint, pending once the frame shows, is then done at once. The
// times of both and the real time of the paint alone.
struct OpenTimes {
    RunTimes whole;
    double paint = 0;
};

OpenTimes fileOpen(const std::string& file, CDocument*& opened)
{
    AApplication& app = setUpApplication();
    const double cpu = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    opened = app.OpenDocumentFile(file.c_str());
    check(opened != nullptr, "File Open did not open the document");
    check(!opened->views().empty(), "File Open made no view");
    CView* view = opened->views().front();
    check(dynamic_cast<ADocView*>(view) != nullptr, "File Open made no design view");
    check(::GetUpdateRect(view->m_hWnd, nullptr, FALSE), "the opened view has no paint pending");
    const auto painting = std::chrono::steady_clock::now();
    view->UpdateWindow();
    const auto end = std::chrono::steady_clock::now();
    const double cpuEnd = threadCpuSeconds();
    check(!::GetUpdateRect(view->m_hWnd, nullptr, FALSE), "the view's first paint did not complete");
    return {{std::chrono::duration<double>(end - start).count(), cpuEnd - cpu},
            std::chrono::duration<double>(end - painting).count()};
}

// Closes the document with its frame and view.
void fileClose(CDocument*& opened)
{
    opened->m_bAutoDelete = TRUE;
    opened->OnCloseDocument();
    opened = nullptr;
    check(g_template->documents().empty(), "the document did not close");
}

// File Open against the bare load; closing the document is not part of the opening (the load's
// objects are freed untimed too).
void BM_FileOpenVsLoad(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-open");
    const std::string file = folder.file("document.vx");
    const std::string bare = folder.file("bare.vx");
    documentStore(document(figures), file);
    store(document(figures), bare);
    // The application's own progress reporter and display report the load, as in the host.
    check(VXGetProgressReporter() != nullptr, "the application has no progress reporter");
    CDocument* opened = nullptr;
    double total = 0, paint = 0;
    int opens = 0;
    comparePaired(
        state, "File Open / bare load" + figuresText(figures), 1.2, warmUps(figures),
        [&] {
            const OpenTimes times = fileOpen(file, opened);
            const auto* doc = dynamic_cast<const ADocument*>(opened);
            check(doc && figuresOf(*doc) == figures, "File Open did not give every figure");
            fileClose(opened);
            settleFreedMemory();
            total += times.whole.real;
            paint += times.paint;
            ++opens;
            return times.whole;
        },
        [&] { return timedLoad(figures, "the load did not give every figure", [&] { return load(bare); }); });
    setCounters(state, figures, std::filesystem::file_size(file));
    state.counters["paint_ms"] = paint / opens * 1e3;
    // The paint's time over the whole open's: its share.
    vxbench::Figure share{paint / opens, total / opens, 0, vxbench::Goal::atMost};
    vxbench::recordFigure(
        "File Open, " + std::to_string(figures) + " figures: first paint / whole open (no goal)", share);
}

// The small document runs more pairs; the large one fewer, so that the program stays within a few
// minutes.
void paired(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseManualTime();
}
BENCHMARK(BM_SaveVsSafeReplace)->Apply(paired)->Arg(100000)->Iterations(15);
BENCHMARK(BM_LoadVsReadAndCreate)->Apply(paired)->Arg(100000)->Iterations(15);
BENCHMARK(BM_DocumentSaveVsSave)->Apply(paired)->Arg(100000)->Iterations(15);
BENCHMARK(BM_DocumentLoadVsLoad)->Apply(paired)->Arg(100000)->Iterations(15);
BENCHMARK(BM_FileOpenVsLoad)->Apply(paired)->Arg(100000)->Iterations(15);
BENCHMARK(BM_SaveVsSafeReplace)->Apply(paired)->Arg(1000000)->Iterations(7);
BENCHMARK(BM_LoadVsReadAndCreate)->Apply(paired)->Arg(1000000)->Iterations(7);
} // namespace

int main(int argc, char** argv)
{
    // Every comparison records its figures itself.
    return vxbench::runAndReport(argc, argv, {});
}
