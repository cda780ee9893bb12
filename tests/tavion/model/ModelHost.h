// The model tests' fixtures and test figures: a first layer and a recording view on the shared
// application fixture; figures with a box and one attribute; archive round trips.
#pragma once

#include "support/AppHost.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AUndoRedoManager.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Records what the document's views are told.
class RecordingView : public ADocView
{
  public:
    explicit RecordingView(AOSDocument* doc) : ADocView(doc) {}
    // What arrived, read during the call (the lists and records live only that long).
    struct Update {
        long channel = 0;
        unsigned message = 0;
        long data = 0;
        int listCount = -1;
        const ADatabase* database = nullptr;
        AFRect region;
    };
    void OnUpdate(ADocView*, long hint, const ADocViewHint* h) override
    {
        Update u;
        u.channel = hint;
        u.message = h ? h->message : 0u;
        u.data = h ? h->data : 0L;
        if (h && h->data && h->message == kMsgObjectList)
            u.listCount = objectListFrom(h->data)->GetCount();
        if (h && h->data && hint == kChannelRedrawRegion) {
            const ATransactionRedraw* record = redrawRecordFrom(h->data);
            u.database = record->database;
            if (record->region)
                u.region = record->region->getRegionRect();
        }
        updates.push_back(u);
    }
    std::vector<Update> updates;
};

// The application fixture with a first layer on the page and a view that records its updates.
class ModelHost : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        AppHost::SetUp();
        layer = addLayer();
    }

    std::unique_ptr<ADocView> makeView(AOSDocument* document) override
    {
        return std::make_unique<RecordingView>(document);
    }
    RecordingView& recorder() { return static_cast<RecordingView&>(*view); }
    void begin() { ASSERT_EQ(page->beginTransaction(), 1); }
    const ATransactionBase* end(const char* name = "Edit") { return page->endTransaction(name); }

    ALayer* layer = nullptr;
};

// Stores the objects through one archive and reads them back in order (the caller owns them).
inline std::vector<ARoot*> roundTrip(const std::vector<const ARoot*>& objects)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        for (const ARoot* object : objects)
            out.vextoWriteObject(object);
        out.Flush();
    }
    std::vector<uint8_t> bytes = file.Detach();
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    std::vector<ARoot*> read;
    for (size_t i = 0; i < objects.size(); ++i)
        read.push_back(ar.vextoReadObject());
    return read;
}

// The bytes of one object stored alone.
inline std::vector<uint8_t> storeBytes(const ARoot* object)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out.vextoWriteObject(object);
        out.Flush();
    }
    std::vector<uint8_t> bytes = file.Detach();
    return bytes;
}

inline ARoot* loadBytes(const std::vector<uint8_t>& bytes)
{
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    return ar.vextoReadObject();
}

#include "tavion/model/AAttrib.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/AParent.h"

// A snapshot of BoxFigure's one attribute.
class BoxAttrib : public AAttrib
{
    VX_DECLARE_PERSISTENT(BoxAttrib)
  public:
    int value = 0;
    int deepCopy(const ARoot& src) override;
};

// A figure covering the unit square mapped through its matrix, with one revertible attribute.
class BoxFigure : public AFigure
{
    VX_DECLARE_PERSISTENT(BoxFigure)
  public:
    BoxFigure() = default;
    explicit BoxFigure(const char* name) { setName(name); }
    void updateBoundingBox() override;
    AAttrib* createAttrib() const override { return new BoxAttrib(); }
    int getAttributes(AAttrib* attrib) const override;
    int setAttributes(const AAttrib* attrib) override;
    int value = 0;
};

// The database step inside what a page's endTransaction stored (the document's group step).
inline const ATransaction* memberOf(const ATransactionBase* step)
{
    if (auto* t = dynamic_cast<const ATransaction*>(step))
        return t;
    auto* group = dynamic_cast<const AGroupTransaction*>(step);
    if (!group || group->getTransactionList().IsEmpty())
        return nullptr;
    return static_cast<const ATransaction*>(group->getTransactionList().GetTail());
}

// Builds a figure at (x, y) with the given name, owned by the caller.
inline BoxFigure* makeBox(const char* name, double x = 0, double y = 0)
{
    auto* box = new BoxFigure(name);
    AQuickMatrix m(1, 0, 0, 1, x, y);
    box->setMatrix(&m);
    return box;
}

// The names of a parent's children in order, joined by spaces; a group's (not a layer's) in
// brackets, an unnamed child as *.
std::string childNames(const AParent& parent);
