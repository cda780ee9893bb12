// Save and load of a large object store through a compound file, each beside a reference that does
// the same work without the store:
//   save  against writing the same bytes through the same safe replace (new file, fsync, rename);
//   load  against reading the same bytes and creating as many blocks of the same sizes with `new`
//         as the load leaves alive (a load must create its objects; a plain read does not).
//   the document's own save and load (vextoStore, vextoLoad, with a progress reporter) against the
//   bare store and load above;
//   File Open through the application's OpenDocumentFile (its document template makes the
//   document, a frame window and the design view in it; the document reads its native file; the
//   view's initial update runs and the frame shows) until the view's first paint is complete,
//   against the bare load above; the paint's share of it is a line of its own.
// The documents (100,000 and 1,000,000 figures on 10 layers over 5 pages, 1,000 shared pens and
// colours) are built before any timing; every side is warmed up before it is timed; each
// benchmark makes its own temporary folder and removes it with everything in it.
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

// The sizes of the blocks a load of the file leaves alive, in the order they were made.
std::vector<size_t> liveBlocksOfLoad(const std::string& file)
{
    std::map<void*, LiveBlock> live;
    g_live = &live;
    g_order = 0;
    g_recording = true;
    std::unique_ptr<Loaded> loaded;
    try {
        loaded = load(file);
    } catch (...) {
        g_recording = false;
        throw;
    }
    g_recording = false;
    std::vector<LiveBlock> blocks;
    blocks.reserve(live.size());
    for (const auto& [p, block] : live)
        blocks.push_back(block);
    g_live = nullptr;
    loaded.reset();
    std::sort(blocks.begin(), blocks.end(),
              [](const LiveBlock& a, const LiveBlock& b) { return a.order < b.order; });
    std::vector<size_t> sizes;
    sizes.reserve(blocks.size());
    for (const LiveBlock& b : blocks)
        sizes.push_back(b.size);
    return sizes;
}

// Each size runs its warm-up once, on the first repetition.
bool firstRun(const char* benchmark, int figures)
{
    static std::set<std::pair<std::string, int>> seen;
    return seen.emplace(benchmark, figures).second;
}

void setCounters(benchmark::State& state, int figures, uint64_t bytes)
{
    state.counters["figures"] = figures;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Save(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    ADocument& doc = document(figures);
    vxtest::TempFolder folder("bench-store-save");
    const std::string file = folder.file("document.vx");
    if (firstRun("save", figures))
        for (int i = 0; i < warmUps(figures); ++i)
            store(doc, file);
    for (auto _ : state)
        store(doc, file);
    setCounters(state, figures, std::filesystem::file_size(file));
}

void BM_SafeReplace(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-write");
    const std::string file = folder.file("document.vx");
    store(document(figures), file);
    const std::vector<char> bytes = readAll(file);
    const std::string plain = folder.file("plain.bin");
    if (firstRun("write", figures))
        for (int i = 0; i < warmUps(figures); ++i)
            vxSafeReplaceBytes(plain, bytes.data(), bytes.size());
    for (auto _ : state)
        vxSafeReplaceBytes(plain, bytes.data(), bytes.size());
    setCounters(state, figures, bytes.size());
}

void BM_Load(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-load");
    const std::string file = folder.file("document.vx");
    store(document(figures), file);
    if (firstRun("load", figures))
        for (int i = 0; i < warmUps(figures); ++i)
            load(file);
    for (auto _ : state) {
        std::unique_ptr<Loaded> loaded = load(file);
        // Destroying the objects is not part of the load (the reference's are freed untimed too).
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    setCounters(state, figures, std::filesystem::file_size(file));
}

void BM_DocumentSave(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    ADocument& doc = document(figures);
    vxtest::TempFolder folder("bench-store-docsave");
    const std::string file = folder.file("document.vx");
    ReporterScope progress;
    if (firstRun("docsave", figures))
        for (int i = 0; i < warmUps(figures); ++i)
            documentStore(doc, file);
    for (auto _ : state)
        documentStore(doc, file);
    setCounters(state, figures, std::filesystem::file_size(file));
}

void BM_DocumentLoad(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-docload");
    const std::string file = folder.file("document.vx");
    documentStore(document(figures), file);
    ReporterScope progress;
    if (firstRun("docload", figures))
        for (int i = 0; i < warmUps(figures); ++i)
            documentLoad(file);
    for (auto _ : state) {
        std::unique_ptr<AOSDocument> loaded = documentLoad(file);
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    setCounters(state, figures, std::filesystem::file_size(file));
}

// File > Open: the application's OpenDocumentFile makes the document, its frame and view and reads
// the file; the view's first paint, pending once the frame shows, is then done at once. The
// seconds of both and of the paint alone.
struct OpenTimes {
    double total = 0;
    double paint = 0;
};

OpenTimes fileOpen(const std::string& file, CDocument*& opened)
{
    AApplication& app = setUpApplication();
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
    check(!::GetUpdateRect(view->m_hWnd, nullptr, FALSE), "the view's first paint did not complete");
    return {std::chrono::duration<double>(end - start).count(),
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

void BM_FileOpen(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-open");
    const std::string file = folder.file("document.vx");
    documentStore(document(figures), file);
    // The application's own progress reporter and display report the load, as in the host.
    check(VXGetProgressReporter() != nullptr, "the application has no progress reporter");
    CDocument* opened = nullptr;
    if (firstRun("open", figures))
        for (int i = 0; i < warmUps(figures); ++i) {
            fileOpen(file, opened);
            fileClose(opened);
        }
    double total = 0, paint = 0;
    for (auto _ : state) {
        const OpenTimes times = fileOpen(file, opened);
        // Closing the document is not part of the opening (the load's objects are freed untimed too).
        state.PauseTiming();
        total += times.total;
        paint += times.paint;
        fileClose(opened);
        state.ResumeTiming();
    }
    setCounters(state, figures, std::filesystem::file_size(file));
    state.counters["paint_ms"] = paint / double(state.iterations()) * 1e3;
    // The paint's time over the whole open's: its share.
    vxbench::Figure share{paint / double(state.iterations()), total / double(state.iterations()), 0,
                          vxbench::Goal::atMost};
    vxbench::recordFigure(
        "File Open, " + std::to_string(figures) + " figures: first paint / whole open (no goal)", share);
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

void BM_ReadAndCreate(benchmark::State& state)
{
    const int figures = static_cast<int>(state.range(0));
    vxtest::TempFolder folder("bench-store-read");
    const std::string file = folder.file("document.vx");
    store(document(figures), file);
    const std::vector<size_t> sizes = liveBlocksOfLoad(file);
    std::vector<char> buffer(std::filesystem::file_size(file));
    if (firstRun("read", figures))
        for (int i = 0; i < warmUps(figures); ++i) {
            std::vector<void*> blocks = readAndCreate(file, buffer, sizes);
            freeAll(blocks);
        }
    for (auto _ : state) {
        std::vector<void*> blocks = readAndCreate(file, buffer, sizes);
        state.PauseTiming();
        freeAll(blocks);
        state.ResumeTiming();
    }
    setCounters(state, figures, std::filesystem::file_size(file));
    state.counters["blocks"] = static_cast<double>(sizes.size());
}

// Repetitions give a stable median; the small document runs a few iterations per repetition, the
// large one fewer repetitions so that the program stays within a few minutes.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->DisplayAggregatesOnly(true);
}
BENCHMARK(BM_Save)->Apply(sizes)->Arg(100000)->Iterations(4);
BENCHMARK(BM_SafeReplace)->Apply(sizes)->Arg(100000)->Iterations(4);
BENCHMARK(BM_Load)->Apply(sizes)->Arg(100000)->Iterations(4);
BENCHMARK(BM_ReadAndCreate)->Apply(sizes)->Arg(100000)->Iterations(4);
BENCHMARK(BM_DocumentSave)->Apply(sizes)->Arg(100000)->Iterations(4);
BENCHMARK(BM_DocumentLoad)->Apply(sizes)->Arg(100000)->Iterations(4);
BENCHMARK(BM_FileOpen)->Apply(sizes)->Arg(100000)->Iterations(4);
BENCHMARK(BM_Save)->Apply(sizes)->Arg(1000000)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SafeReplace)->Apply(sizes)->Arg(1000000)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Load)->Apply(sizes)->Arg(1000000)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ReadAndCreate)->Apply(sizes)->Arg(1000000)->Iterations(1)->Repetitions(5);
} // namespace

int main(int argc, char** argv)
{
    std::vector<vxbench::Ratio> ratios;
    // Real time includes the reference's fsync wait (the save pays it too, through the same safe
    // replace); CPU time (user + system of this thread) leaves the waiting out on both sides.
    for (const char* n : {"100000", "1000000"}) {
        const std::string arg = n;
        for (const auto& [clock, name] :
             {std::pair{vxbench::Clock::real, "real time"}, std::pair{vxbench::Clock::cpu, "CPU time"}}) {
            const std::string of = std::string(", ") + arg + " figures, " + name;
            ratios.push_back({"save / safe replace of the same bytes" + of, "BM_Save/" + arg,
                              "BM_SafeReplace/" + arg, 2.0, vxbench::Goal::atMost, clock});
            ratios.push_back({"load / read + as many blocks" + of, "BM_Load/" + arg,
                              "BM_ReadAndCreate/" + arg, 3.0, vxbench::Goal::atMost, clock});
        }
    }
    // The document's own file (with its document block, master page, class table storage and a
    // progress reporter) against the bare store and load of its tables and pages.
    for (const auto& [clock, name] :
         {std::pair{vxbench::Clock::real, "real time"}, std::pair{vxbench::Clock::cpu, "CPU time"}}) {
        const std::string of = std::string(", 100000 figures, ") + name;
        ratios.push_back({"document save / bare store" + of, "BM_DocumentSave/100000", "BM_Save/100000", 1.15,
                          vxbench::Goal::atMost, clock});
        ratios.push_back({"document load / bare load" + of, "BM_DocumentLoad/100000", "BM_Load/100000", 1.15,
                          vxbench::Goal::atMost, clock});
        ratios.push_back({"File Open / bare load" + of, "BM_FileOpen/100000", "BM_Load/100000", 1.2,
                          vxbench::Goal::atMost, clock});
    }
    return vxbench::runAndReport(argc, argv, ratios);
}
