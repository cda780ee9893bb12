// The thumbnail of a native file ("Preview"): the first page rasterised to 128 pixels on its
// longer side as a palette picture, written with the save-preview flag and read back without
// opening the document; a load skips it. Rasterising a page leaves its document as it was.
#include "gdi/CDC.h"
#include "storage/CompoundFile.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AGuideLayer.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASubstrateLayer.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Every stream below "Vextomark Contents" with its bytes, by path.
using Streams = std::map<std::string, std::vector<uint8_t>>;

void collect(IStorage* storage, const std::string& prefix, Streams& out)
{
    AComPtr<IEnumSTATSTG> elements;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.put()), S_OK);
    STATSTG stat{};
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        const std::string name(stat.name);
        if (stat.type == STGTY_STORAGE) {
            AComPtr<IStorage> inner;
            ASSERT_EQ(storage->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                           0, inner.put()),
                      S_OK);
            collect(inner.get(), prefix + name + "/", out);
        } else {
            AArchive ar(AArchive::load);
            ASSERT_TRUE(ar.openStream(storage, name.c_str(), 1));
            std::vector<uint8_t> bytes(static_cast<size_t>(ar.remaining()));
            if (!bytes.empty())
                ar.Read(bytes.data(), bytes.size());
            ar.closeStream();
            out[prefix + name] = std::move(bytes);
        }
    }
}

Streams streamsOf(const std::string& file)
{
    Streams out;
    AComPtr<IStorage> root, contents;
    EXPECT_EQ(
        StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()),
        S_OK);
    if (!root.get())
        return out;
    EXPECT_EQ(root->OpenStorage("Vextomark Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                contents.put()),
              S_OK);
    if (contents.get())
        collect(contents.get(), "", out);
    return out;
}

// The streams that differ between two files (missing, added or with other bytes), by name.
std::string differences(const Streams& a, const Streams& b)
{
    std::string out;
    for (const auto& [name, bytes] : a) {
        auto it = b.find(name);
        if (it == b.end())
            out += name + " missing; ";
        else if (it->second != bytes)
            out += name + " " + std::to_string(bytes.size()) + " -> " + std::to_string(it->second.size()) +
                   " bytes; ";
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            out += name + " added; ";
    return out;
}

class Thumbnail : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        // A 20 × 10 page with margins, so that the guide layer draws its margin frame.
        doc->setPageSize(AFPoint(20, 10));
        doc->setMargins(1, 2, 3, 4);
    }
    void TearDown() override
    {
        closeDocument();
        stopApp();
    }

    // A closed rectangle filled with the colour on the page's current layer.
    void addRectangle(const AFRect& r, const AColor& colour)
    {
        auto* path = new APath(AFPoint(r.left, r.top));
        path->appendLine({r.right, r.top});
        path->appendLine({r.right, r.bottom});
        path->appendLine({r.left, r.bottom});
        path->appendLine({r.left, r.top});
        ASolidBrush fill(colour, nullptr);
        doc->addBrush(&fill, 0);
        path->setBrush(static_cast<ABrush*>(fill.duplicate()));
        ASSERT_EQ(page->onInsertChild(path, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    }

    ALayer* special(const char* className)
    {
        return doc->getMasterDatabase()->getLayerByClassName(AString(className));
    }

    // What rasterising must not change: the tables' items and counts, the special layers' pen
    // and page path, the modified flag.
    std::string state()
    {
        std::ostringstream out;
        AReferenceManager* refs = doc->getReferenceManager();
        for (int t = 0; refs && t < refs->getTableCount(); ++t) {
            AReferTable* table = refs->getTableAt(t);
            out << table->getName().str() << ":";
            for (POSITION pos = table->GetHeadPosition(); pos;) {
                auto* item = static_cast<AReferItem*>(table->GetNext(pos));
                out << " " << item->getItemName() << "#" << item->getRefCount();
            }
            out << "\n";
        }
        for (const char* name : {"ASubstrateLayer", "AGuideLayer", "AGridLayer"}) {
            ALayer* layer = special(name);
            out << name << " children " << (layer ? layer->getChildCount() : -1) << " pen "
                << (layer && layer->getFigurePen() ? "set" : "none");
            if (layer && layer->getLayerItem())
                out << " properties " << layer->getLayerItem()->getLayerProperties(ALayerItem::LP_VISIBLE);
            out << "\n";
        }
        if (auto* substrate = dynamic_cast<ASubstrateLayer*>(special("ASubstrateLayer")))
            if (AObject* path = substrate->getPagePath()) {
                AFRect box;
                path->getBoundingBox(&box);
                out << "page path " << box.left << " " << box.top << " " << box.right << " " << box.bottom
                    << " last drawn " << substrate->lastPageWidth() << "\n";
            }
        out << "modified " << doc->IsModified() << "\n";
        return out.str();
    }

    std::string save(const char* name)
    {
        const std::string path = temp.file(name);
        EXPECT_TRUE(doc->OnSaveDocument(path.c_str())) << doc->getLastError().str();
        return path;
    }

    vxtest::TempFolder temp{"thumbnail"};
};

} // namespace

TEST_F(Thumbnail, RasterisingAPageLeavesTheDocumentAsItWas)
{
    addRectangle(AFRect(2, 2, 6, 4), AColor(200, 0, 0));
    ASSERT_TRUE(special("ASubstrateLayer"));
    ASSERT_TRUE(special("AGuideLayer"));
    doc->setSavePreview(0);
    const Streams before = streamsOf(save("before.vx"));
    doc->SetModifiedFlag(TRUE);
    const std::string was = state();

    std::unique_ptr<AObject> made(page->rasterize(20, 1, 1));
    auto* bitmap = dynamic_cast<ABitmap*>(made.get());
    ASSERT_TRUE(bitmap);
    ST_RGB px{};
    ASSERT_EQ(bitmap->readRGB(APoint{bitmap->getWidthInPixels() / 2, bitmap->getHeightInPixels() / 2}, px),
              1);
    EXPECT_EQ(px, (ST_RGB{200, 0, 0})) << "the page's drawing is in the picture";
    EXPECT_EQ(state(), was);
    // The header holds the time of the save; everything else is written again byte for byte.
    Streams after = streamsOf(save("after.vx"));
    Streams unchanged = before;
    unchanged.erase("Header");
    after.erase("Header");
    EXPECT_EQ(differences(unchanged, after), "");

    // A page path drawn at another page size is drawn at the new size for the picture but left as
    // it was in the document.
    {
        CDC dc;
        AScreenInfo info;
        info.setZoomFactor(10);
        ADevice ref(&dc, &info);
        AOffscreenDevice off(ref, AFRect(0, 0, 20, 10), 0);
        ADrawInfo draw(0x20001, view.get(), 0);
        ASSERT_EQ(doc->getMasterDatabase()->draw(&off, &draw), 1);
    }
    doc->setPageSize(AFPoint(30, 15));
    doc->SetModifiedFlag(FALSE);
    const std::string drawn = state();
    made.reset(page->rasterize(20, 1, 1));
    ASSERT_TRUE(made);
    EXPECT_EQ(state(), drawn);
}

TEST_F(Thumbnail, SavedFileHoldsThePageAsAPalettePictureAndReloads)
{
    // Content 8 × 4 inches: 16 pixels per inch, 128 × 64 pixels.
    addRectangle(AFRect(1, 1, 5, 5), AColor(0, 90, 200));
    addRectangle(AFRect(5, 1, 9, 5), AColor(250, 200, 0));
    ALayer* grid = special("AGridLayer");
    ASSERT_TRUE(grid && grid->getLayerItem());
    const int gridShown = grid->getLayerItem()->getLayerProperties(ALayerItem::LP_VISIBLE);
    ASSERT_EQ(doc->getSavePreview(), 1);
    const std::string first = save("first.vx");
    const std::string again = save("again.vx");
    EXPECT_EQ(grid->getLayerItem()->getLayerProperties(ALayerItem::LP_VISIBLE), gridShown);

    Streams withPreview = streamsOf(first);
    ASSERT_EQ(withPreview.count("Preview"), 1u);
    // Saving changed nothing: the second save writes the same objects and tables (the header
    // holds the time of the save, the thumbnail its own object name) and the same picture.
    Streams second = streamsOf(again);
    for (Streams* streams : {&second, &withPreview})
        for (const char* own : {"Header", "Preview"})
            streams->erase(own);
    EXPECT_EQ(differences(withPreview, second), "");

    std::unique_ptr<ABitmap> preview(ADocument::getPreviewImage(AFilePath(first.c_str())));
    ASSERT_TRUE(preview);
    std::unique_ptr<ABitmap> repeated(ADocument::getPreviewImage(AFilePath(again.c_str())));
    ASSERT_TRUE(repeated);
    ASSERT_EQ(repeated->getWidthInPixels(), preview->getWidthInPixels());
    for (int y = 0; y < preview->getHeightInPixels(); ++y)
        for (int x = 0; x < preview->getWidthInPixels(); ++x) {
            ST_RGB a{}, b{};
            preview->readRGB(APoint{x, y}, a);
            repeated->readRGB(APoint{x, y}, b);
            ASSERT_EQ(a, b) << x << "," << y;
        }
    EXPECT_EQ(preview->getWidthInPixels(), 128);
    EXPECT_EQ(preview->getHeightInPixels(), 64);
    EXPECT_EQ(preview->getColorModel(), ABitmap::COLOR_MODEL(5)) << "a palette picture";
    EXPECT_EQ(preview->getBitsPerPixel(), 8);
    AQuickMatrix m;
    preview->getMatrix(&m);
    EXPECT_TRUE(m.isIdentity());
    ST_RGB px{};
    // Inside each rectangle, away from the margin frame's lines.
    preview->readRGB(APoint{40, 24}, px);
    EXPECT_EQ(px, (ST_RGB{0, 90, 200}));
    preview->readRGB(APoint{104, 24}, px);
    EXPECT_EQ(px, (ST_RGB{250, 200, 0}));
    unsigned colours = 0;
    preview->getColorTable(nullptr, &colours);
    EXPECT_LE(colours, 256u);

    // The other streams are those of a save without the thumbnail (but the header, which holds
    // the flag).
    doc->setSavePreview(0);
    Streams without = streamsOf(save("without.vx"));
    EXPECT_EQ(without.count("Preview"), 0u);
    EXPECT_EQ(ADocument::getPreviewImage(AFilePath(temp.file("without.vx").c_str())), nullptr);
    Streams rest = withPreview;
    without.erase("Header");
    EXPECT_EQ(differences(rest, without), "");

    // The file opens as before; the thumbnail is not read into the document.
    AOSDocument back;
    ASSERT_TRUE(back.OnOpenDocument(first.c_str())) << back.getLastError().str();
    ASSERT_TRUE(back.getDatabase(0));
    AObList objects;
    back.getDatabase(0)->getAllObjects(objects, 0);
    EXPECT_EQ(objects.GetCount(), 2);
    EXPECT_EQ(back.getSavePreview(), 1);
}

TEST_F(Thumbnail, NoPictureWithoutSomethingToDrawOrAView)
{
    // An empty first page gives nothing to rasterise; neither does a save without a view.
    EXPECT_EQ(streamsOf(save("empty.vx")).count("Preview"), 0u);
    addRectangle(AFRect(1, 1, 2, 2), AColor(0, 0, 0));
    {
        vxtest::ActiveViewScope none(nullptr);
        EXPECT_EQ(streamsOf(save("noview.vx")).count("Preview"), 0u);
    }
    EXPECT_EQ(streamsOf(save("drawn.vx")).count("Preview"), 1u);
    // Not a native file, no file: no thumbnail.
    EXPECT_EQ(ADocument::getPreviewImage(AFilePath(temp.file("missing.vx").c_str())), nullptr);
}
