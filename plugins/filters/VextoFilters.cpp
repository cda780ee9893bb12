// The design core's native filters as a plug-in.
//
// AVextoImportFilter reads native documents: files, and the "tavion" data other programs put on
// the clipboard. The bytes are opened as a compound file in memory (they may come from another
// process: every structure is checked while reading), loaded into a mini document of the target
// document, whose shared items are then merged into the target's tables; the objects of its
// first page (and of the master page's ordinary layers) come back as one object, a group when
// there are several. The mini document is released whatever happens.
//
// AVextoExportFilter writes the document an export hands it (a mini document holding copies of
// the selected objects) as a native compound file.
#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AReferenceManager.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AFile.h"
#include "vxutil/AObList.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace
{

// A native document larger than this is not read into memory.
constexpr uint64_t kMaxDocumentBytes = uint64_t(1) << 30;

// Closes the mini document when the import ends, whichever way.
class MiniDocument
{
  public:
    explicit MiniDocument(ADocument* owner) : m_owner(owner), m_mini(owner->createMiniDocument()) {}
    ~MiniDocument()
    {
        if (m_mini)
            m_owner->releaseMiniDocument(m_mini);
    }
    MiniDocument(const MiniDocument&) = delete;
    MiniDocument& operator=(const MiniDocument&) = delete;
    ADocument* get() const { return m_mini; }

  private:
    ADocument* m_owner;
    ADocument* m_mini;
};

bool isSystemLayer(const AObject* layer)
{
    const AString& name = layer->getClassName();
    return name == "AGridLayer" || name == "AGuideLayer" || name == "ASubstrateLayer";
}

// Moves the objects of a database's layers into the list (system layers of a master stay).
void takeObjects(ADatabase* database, AObList& out)
{
    if (!database)
        return;
    for (POSITION pos = database->getChildrenList().GetHeadPosition(); pos;) {
        auto* layer = dynamic_cast<ALayer*>(database->getChildrenList().GetNext(pos));
        if (!layer || (database->isMaster() && isSystemLayer(layer)))
            continue;
        AObList objects;
        layer->removeAllChildren(&objects);
        while (!objects.IsEmpty())
            out.AddTail(objects.RemoveHead());
    }
}

class AVextoImportFilter : public AImportFilter
{
  public:
    static const AString s_name;
    AVextoImportFilter()
    {
        m_description = AString("Vextomark (*.vx)");
        m_priority = 10;
    }
    const AString& getClassName() const override { return s_name; }
    int acceptsFile(const AFilePath& path, int) override { return ADocument::isVextoDocument(path, nullptr); }
    int isClipSupport(int clipFormat, const AString&) const override
    {
        return clipFormat == static_cast<int>(AApplication::m_cfNative) ? 1 : 0;
    }
    AString getFileExtensions() const override { return AString("*.vx"); }

    AObject* importObject(AFile* file, const AFPoint&, ADocument* document) override
    {
        if (!document)
            document = ADocView::GetActiveDocument();
        if (!file || !document)
            return nullptr;
        MiniDocument mini(document);
        if (!load(*file, mini))
            return nullptr;
        // The objects point at the mini document's shared items until the target takes them.
        AReferenceManager* target = document->getReferenceManager();
        if (mini.get()->getReferenceManager()) {
            if (!target)
                return nullptr;
            target->mergeReference(mini.get());
        }
        AObList objects;
        takeObjects(mini.get()->getDatabase(0), objects);
        takeObjects(mini.get()->getMasterDatabase(), objects);
        if (objects.IsEmpty())
            return nullptr;
        if (objects.GetCount() == 1)
            return static_cast<AObject*>(objects.RemoveHead());
        auto* group = new AGroup();
        while (!objects.IsEmpty())
            group->insertChild(static_cast<AObject*>(objects.RemoveHead()), nullptr, 0);
        return group;
    }

    // The thumbnail the file holds, else its first page drawn as a store draws the thumbnail.
    int getPreviewImage(ADevice* device, AFile* file, const AFRect& rect) override
    {
        if (!file)
            return 0;
        std::unique_ptr<ABitmap> picture(ADocument::getPreviewImage(file->GetFilePath()));
        ADocument* document = ADocView::GetActiveDocument();
        if (!picture && document) {
            MiniDocument mini(document);
            if (load(*file, mini))
                picture.reset(mini.get()->makePreviewImage());
        }
        return picture ? drawPreviewPicture(device, rect, *picture) : 0;
    }

    static ARoot* create() { return new AVextoImportFilter(); }

  private:
    // The file's document read into the mini document; false (nothing read) when it is damaged,
    // foreign or too large.
    static bool load(AFile& file, const MiniDocument& mini)
    {
        std::vector<uint8_t> bytes;
        if (!mini.get() || !readAll(file, bytes))
            return false;
        AComPtr<ILockBytes> lockBytes;
        AComPtr<IStorage> root;
        if (FAILED(CreateILockBytesOnMemory(bytes.data(), bytes.size(), lockBytes.put())) ||
            FAILED(StgOpenStorageOnILockBytes(lockBytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                              nullptr, 0, root.put())) ||
            !root.get())
            return false;
        try {
            AArchive ar(AArchive::load);
            ar.m_pDocument = mini.get();
            return mini.get()->vextoLoad(ar, root.get(), nullptr) != 0;
        } catch (const std::exception&) {
            return false; // damaged or foreign content
        }
    }

    static bool readAll(AFile& file, std::vector<uint8_t>& bytes)
    {
        const uint64_t length = file.GetLength();
        const uint64_t position = file.GetPosition();
        if (position > length || length - position > kMaxDocumentBytes || length == position)
            return false;
        bytes.resize(static_cast<size_t>(length - position));
        return file.Read(bytes.data(), bytes.size()) == bytes.size();
    }
};
const AString AVextoImportFilter::s_name("AVextoImportFilter");

class AVextoExportFilter : public AExportFilter
{
  public:
    static const AString s_name;
    AVextoExportFilter() { m_description = AString("Vextomark document .vx"); }
    const AString& getClassName() const override { return s_name; }

    int exportDocument(AFile* file, ADocument* document) override
    {
        if (!file || !document)
            return 0;
        AComPtr<ILockBytes> lockBytes;
        AComPtr<IStorage> root;
        if (FAILED(CreateILockBytesOnMemory(nullptr, 0, lockBytes.put())) ||
            FAILED(StgCreateDocfileOnILockBytes(
                lockBytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, root.put())) ||
            !root.get())
            return 0;
        try {
            AArchive ar(AArchive::store);
            ar.m_pDocument = document;
            if (!document->vextoStore(ar, root.get()))
                return 0;
        } catch (const std::exception&) {
            return 0;
        }
        std::vector<uint8_t> bytes;
        if (FAILED(root.get()->Commit(0)) || FAILED(GetMemoryOfILockBytes(lockBytes.get(), &bytes)))
            return 0;
        file->Write(bytes.data(), bytes.size());
        return 1;
    }

    static ARoot* create() { return new AVextoExportFilter(); }
};
const AString AVextoExportFilter::s_name("AVextoExportFilter");

APlugInClassEntry s_table[] = {
    {4, "AVextoImportFilter", nullptr, 0, &AVextoImportFilter::create, nullptr, nullptr},
    {5, "AVextoExportFilter", nullptr, 0, &AVextoExportFilter::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}
