// The view's copy and paste through the shared clipboard. Ours: editCopy of a selection of 10,000
// seeded figures (the clone, the recorded picture, the bitmap and the native compound file put on
// the clipboard folder) and editPaste of it into a second document. The reference, in the same
// program: clone the same selection, store the clone into a compound file in memory with the
// document's own store, and load that into a new document. Both run in pairs after one uncounted
// pair; the ratio is the median of the pairs'. The shares of the copy's renderings are printed
// after the runs; the clipboard's folder is in memory, as a desktop session's is. Two cases:
// figures that were never drawn (no boxes yet), and a page that has been drawn through the view
// first, as any page the user copies from has been (the figures then carry what the paint left
// them: their boxes and the outlines of their strokes); both sides copy the same drawn figures.
// The views show the whole drawing (about 25 pixels to the inch), which is also the scale of the
// copy's bitmap.
#include "gdi/CRecordingDC.h"
#include "storage/CompoundFile.h"
#include "support/BenchRatios.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/app/APCSrvrItem.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "ui/clipboard/COleData.h"
#include "vxutil/AComPtr.h"
#include "win/WinRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace
{

constexpr int kFigures = 10000;
constexpr int kShared = 100;
// The screen the page is drawn on before a copy (pixels).
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
// The figures lie within this area (inches): their corners are seeded 30 inches across and 21
// down, their sides are at most an inch.
constexpr double kAreaWidth = 31.0;
constexpr double kAreaHeight = 22.0;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Drawing {
    std::unique_ptr<AOSDocument> doc;
    std::unique_ptr<ADocView> view;
    ADatabase* page = nullptr;

    explicit Drawing(int figures)
    {
        doc = std::make_unique<AOSDocument>();
        doc->initializeNewDocument();
        view = std::make_unique<ADocView>(doc.get());
        page = doc->getDatabase(0);
        if (!page || !page->getCurrentLayer()) {
            std::fprintf(stderr, "bench: the new document has no current layer\n");
            std::abort();
        }
        std::mt19937 random(20261213);
        std::uniform_real_distribution<double> place(0.0, 30.0), size(0.05, 1.0);
        std::vector<APen*> pens;
        std::vector<ABrush*> fills;
        for (int i = 0; i < kShared && figures > 0; ++i) {
            auto* pen = new APen(AColor(i % 256, (i * 7) % 256, 128), 0.01 * (1 + i % 10));
            doc->addPen(pen, 0);
            pens.push_back(pen);
            auto* fill = new ASolidBrush(AColor(128, i % 256, (i * 3) % 256), nullptr);
            doc->addBrush(fill, 0);
            fills.push_back(fill);
        }
        for (int i = 0; i < figures; ++i) {
            const double x = place(random), y = place(random) * 0.7, w = size(random), h = size(random);
            auto* p = new APath(AFPoint(x, y));
            p->appendLine({x + w, y});
            p->appendLine({x + w, y + h});
            p->appendLine({x, y + h});
            p->setPen(static_cast<APen*>(pens[std::size_t(i) % pens.size()]->duplicate()));
            p->setBrush(static_cast<ABrush*>(fills[std::size_t(i / 3) % fills.size()]->duplicate()));
            page->getCurrentLayer()->insertChild(p, nullptr, 0);
        }
        for (APen* pen : pens)
            delete pen;
        for (ABrush* fill : fills)
            delete fill;
        // The view shows the whole drawing, as a view zoomed to fit the figures into a window of
        // the paint's screen does (a view never shown has a zoom of one pixel to the inch, at
        // which every figure lies within a pixel or two: no user sees a drawing so). The figures'
        // area is known from the seeding: asking the page for it would work out every figure's
        // box, which a page never drawn has not done.
        const double zoom = std::min((kScreenWidth - 8) / kAreaWidth, (kScreenHeight - 8) / kAreaHeight);
        if (!view->getScreenInfo()->setZoomFactor(zoom)) {
            std::fprintf(stderr, "bench: the view did not take its zoom\n");
            std::abort();
        }
    }
    ~Drawing()
    {
        if (ADocView::GetActiveView() == view.get())
            ADocView::SetActiveView(nullptr);
        view.reset();
        doc.reset();
    }
    // Draws the whole page through the view's mapping into an offscreen buffer, as a paint of the
    // view does: every figure works out its box and keeps its stroke's outline.
    void paint()
    {
        ADocView::SetActiveView(view.get());
        AFRect area;
        page->getBoundingBox(&area);
        CRecordingDC screen(kScreenWidth, kScreenHeight);
        AScreenInfo mapping(*view->getScreenInfo());
        ADevice reference(&screen, &mapping);
        AOffscreenDevice buffer(reference, area, 0);
        ADrawInfo drawInfo(ADrawInfo::kModeNormal, view.get(), 0);
        drawInfo.setInvalidRect(&area);
        if (!doc->draw(&buffer, &drawInfo, page)) {
            std::fprintf(stderr, "bench: the page did not draw\n");
            std::abort();
        }
    }
    void selectAll()
    {
        ADocView::SetActiveView(view.get());
        view->getSelection()->resetSelection(0);
        view->editSelectAll();
    }
};

// Ours: copy onto the shared clipboard, paste into the target. Seconds.
double copyPaste(Drawing& source, Drawing& target, bool& ok)
{
    source.selectAll();
    const auto start = Clock::now();
    const int copied = source.view->editCopy();
    ADocView::SetActiveView(target.view.get());
    const int pasted = target.view->editPaste(nullptr);
    const double seconds = since(start);
    ok = ok && copied == 1 && pasted == 1 && target.view->getSelection()->getCount() == kFigures;
    target.view->getSelection()->resetSelection(0);
    return seconds;
}

// The reference: clone, store into a compound file in memory, release the clone, load into a new
// document. Seconds.
double cloneStoreLoad(Drawing& source, bool& ok)
{
    source.selectAll();
    const auto start = Clock::now();
    auto* mini =
        dynamic_cast<AOSDocument*>(source.doc->cloneDocument(source.page, source.view->getSelection()));
    AComPtr<ILockBytes> bytes;
    AComPtr<IStorage> storage;
    bool stored = mini && SUCCEEDED(CreateILockBytesOnMemory(nullptr, 0, bytes.put())) &&
                  SUCCEEDED(StgCreateDocfileOnILockBytes(
                      bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.put()));
    if (stored) {
        mini->SetRootStorage(storage.get());
        stored = mini->OnSaveDocument(nullptr);
        mini->ReleaseRootStorage();
    }
    storage.reset();
    // The clone is released once it is stored, inside the time, as the copy's server item
    // releases its copy document before editCopy returns.
    if (mini)
        source.doc->releaseMiniDocument(mini);
    auto loaded = std::make_unique<AOSDocument>();
    bool read = false;
    if (stored) {
        AComPtr<IStorage> again;
        if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                                 nullptr, 0, again.put()))) {
            loaded->SetRootStorage(again.get());
            read = loaded->OnOpenDocument(nullptr);
            loaded->ReleaseRootStorage();
        }
    }
    const double seconds = since(start);
    AObList objects;
    if (read && loaded->getDatabase(0))
        loaded->getDatabase(0)->getAllObjects(objects, 0);
    ok = ok && read && objects.GetCount() == kFigures;
    loaded.reset();
    return seconds;
}

// The copy's parts, each timed on its own: the clone (as the copy makes it, to be drawn), the
// picture, the bitmap, the native data.
void printShares(Drawing& source)
{
    source.selectAll();
    auto start = Clock::now();
    auto* mini =
        dynamic_cast<AOSDocument*>(source.doc->cloneDocumentToDraw(source.page, source.view->getSelection()));
    const double clone = since(start);
    if (!mini)
        return;
    APCSrvrItem item(source.doc.get(), mini);
    COleDataSource data;
    start = Clock::now();
    item.getMetaFileClipboardData(&data);
    const double picture = since(start);
    start = Clock::now();
    item.getBitmapClipboardData(&data);
    const double bitmap = since(start);
    start = Clock::now();
    item.getNativeClipboardData(&data);
    const double native = since(start);
    const double total = clone + picture + bitmap + native;
    // The whole copy and the paste, each on its own.
    Drawing target(0);
    source.selectAll();
    start = Clock::now();
    source.view->editCopy();
    const double copy = since(start);
    ADocView::SetActiveView(target.view.get());
    start = Clock::now();
    target.view->editPaste(nullptr);
    const double paste = since(start);
    std::printf("copy %.1f ms, paste %.1f ms\n", copy * 1e3, paste * 1e3);
    std::printf("copy's shares: clone %.0f%% (%.1f ms), picture %.0f%% (%.1f ms), bitmap %.0f%% (%.1f ms), "
                "native %.0f%% (%.1f ms)\n",
                100 * clone / total, clone * 1e3, 100 * picture / total, picture * 1e3, 100 * bitmap / total,
                bitmap * 1e3, 100 * native / total, native * 1e3);
}

// The clipboard's folder where a desktop session keeps it: in the session's runtime folder, a file
// system in memory (/run/user/N); without a session, in /dev/shm, one of the same kind. On a disk
// its files' flushes would be timed, which no user's copy pays.
const std::string& clipboardFolder()
{
    static const std::string folder = [] {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
            base = runtime;
        else if (std::error_code missing; std::filesystem::is_directory("/dev/shm", missing))
            base = "/dev/shm";
        return (base / ("vx-bench-clip-" + std::to_string(getpid()))).string();
    }();
    return folder;
}

// range(0): 1 when the source page is drawn before each pair.
void BM_ClipboardCopyPaste(benchmark::State& state)
{
    const bool drawn = state.range(0) != 0;
    ARegistry::useMemoryHive();
    setenv("VX_CLIPBOARD_DIR", clipboardFolder().c_str(), 1);
    AApplication app;
    // The application starts only under the design main frame (one for the whole run; it deletes
    // itself with its window).
    static APCMainFrame* frame = [] {
        auto* made = new APCMainFrame;
        made->Create(nullptr, "bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480));
        return made;
    }();
    app.m_pMainWnd = frame;
    if (!app.initialize()) {
        state.SkipWithError("the application did not start");
        return;
    }
    AReferTableSet::onInitialize();
    AReferenceManager::createStdLibrary();
    bool ok = true;
    {
        Drawing source(kFigures);
        Drawing target(0);
        if (drawn)
            source.paint();
        vxbench::PairedRuns warmUp;
        warmUp.Pair([&] { return copyPaste(source, target, ok); },
                    [&] { return cloneStoreLoad(source, ok); });
    }
    vxbench::PairedRuns runs;
    for (auto _ : state) {
        auto source = std::make_unique<Drawing>(kFigures);
        auto target = std::make_unique<Drawing>(0);
        if (drawn)
            source->paint();
        runs.Pair([&] { return copyPaste(*source, *target, ok); },
                  [&] { return cloneStoreLoad(*source, ok); });
        state.SetIterationTime(runs.Last());
    }
    {
        Drawing source(kFigures);
        if (drawn)
            source.paint();
        printShares(source);
    }
    if (!ok)
        state.SkipWithError("a side did not copy every figure");
    runs.Report(state,
                drawn ? "clipboard copy and paste / clone, store, load, 10,000 drawn figures"
                      : "clipboard copy and paste / clone, store, load, 10,000 figures",
                2.0, vxbench::Goal::atMost);
    AReferenceManager::freeStdReference();
}

} // namespace

BENCHMARK(BM_ClipboardCopyPaste)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

int main(int argc, char** argv)
{
    const int status = vxbench::runAndReport(argc, argv, {});
    // Removed once the applications are gone: closing one reads the clipboard again.
    std::error_code ignored;
    std::filesystem::remove_all(clipboardFolder(), ignored);
    return status;
}
