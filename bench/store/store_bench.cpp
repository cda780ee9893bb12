// Store and load of a large object store through a compound file, and the plain-file baseline.
#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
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
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "win/WinRegistry.h"

#include "support/BenchRatios.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int kPages = 5, kLayers = 10, kFigures = 100000, kShared = 1000;

std::string path(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

struct Fixture {
    std::unique_ptr<AApplication> app;
    std::unique_ptr<AOSDocument> doc;
    Fixture()
    {
        ARegistry::useMemoryHive();
        app = std::make_unique<AApplication>();
        app->initialize();
        for (const char* n : {"AColorItem", "APenItem", "ALayerItem", "ASolidBrushItem"}) {
            AClassItem item;
            item.name = n;
            item.flags = 0x4;
            app->getConfig()->addClassItem(item);
        }
        AReferenceManager::onInitialize();
        doc = std::make_unique<AOSDocument>();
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
                for (int f = 0; f < kFigures / (kPages * kLayers); ++f, ++n) {
                    auto* fig = new AFigure();
                    fig->setPen(new APen(pens[n % kShared]));
                    layer->insertChild(fig, nullptr, 0);
                }
            }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void store(const std::string& file)
{
    ADocument* doc = fixture().doc.get();
    AComPtr<IStorage> root;
    StgCreateDocfile(file.c_str(), STGM_CREATE | STGM_READWRITE, 0, root.put());
    AArchive ar(AArchive::store);
    {
        AComPtr<IStorage> ref;
        root->CreateStorage("Reference", STGM_CREATE | STGM_READWRITE, 0, 0, ref.put());
        doc->getReferenceManager()->vextoSerialize(ar, ref.get());
    }
    for (int p = 0; p < kPages; ++p) {
        AComPtr<IStorage> s;
        root->CreateStorage(("Page " + std::to_string(p + 1)).c_str(), STGM_CREATE | STGM_READWRITE, 0, 0,
                            s.put());
        doc->getDatabase(p)->vextoStore(ar, s.get());
    }
    ar.createStream(root.get(), "ClassTable", 259);
    ar.writeClassTable();
    ar.closeStream();
    root->Commit(0);
}

void load(const std::string& file)
{
    AComPtr<IStorage> root;
    StgOpenStorage(file.c_str(), nullptr, STGM_READ, nullptr, 0, root.put());
    AReferenceManager refs;
    AArchive ar(AArchive::load);
    ar.openStream(root.get(), "ClassTable", 1);
    ar.readClassTable();
    ar.closeStream();
    {
        AComPtr<IStorage> ref;
        root->OpenStorage("Reference", nullptr, STGM_READ, nullptr, 0, ref.put());
        refs.vextoSerialize(ar, ref.get());
    }
    std::vector<std::unique_ptr<ADatabase>> pages;
    for (int p = 0; p < kPages; ++p) {
        AComPtr<IStorage> s;
        root->OpenStorage(("Page " + std::to_string(p + 1)).c_str(), nullptr, STGM_READ, nullptr, 0, s.put());
        pages.push_back(std::make_unique<ADatabase>());
        pages.back()->vextoLoad(ar, s.get());
    }
    pages.clear();
}

void BM_StoreCompound(benchmark::State& state)
{
    const std::string file = path("bench_model2.vx");
    for (auto _ : state)
        store(file);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_StoreCompound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadCompound(benchmark::State& state)
{
    const std::string file = path("bench_model2.vx");
    store(file);
    for (auto _ : state)
        load(file);
}
BENCHMARK(BM_LoadCompound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainWrite(benchmark::State& state)
{
    const std::string file = path("bench_model2.vx");
    store(file);
    const auto size = std::filesystem::file_size(file);
    std::vector<char> bytes(size, 'x');
    const std::string plain = path("bench_model2.bin");
    for (auto _ : state) {
        FILE* f = std::fopen(plain.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Written as every save is: flushed and synced before the rename.
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
        std::rename(plain.c_str(), (plain + ".done").c_str());
    }
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainRead(benchmark::State& state)
{
    const std::string plain = path("bench_model2.bin.done");
    std::vector<char> bytes(std::filesystem::file_size(plain));
    for (auto _ : state) {
        FILE* f = std::fopen(plain.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv,
                                 {{"save / plain write of the same bytes", "BM_StoreCompound",
                                   "BM_PlainWrite", 2.0, vxbench::Goal::atMost},
                                  {"load / plain read of the same bytes", "BM_LoadCompound", "BM_PlainRead",
                                   3.0, vxbench::Goal::atMost}});
}
