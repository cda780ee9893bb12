// The native document file: the storage "Vextomark Contents" of a compound file, written by
// vextoStore and read by vextoLoad through one archive (one class table and one set of object
// identities for every stream of the file).
//
//   Header                 the file header block
//   Reference/             the reference tables ("Header" lists them; "<class> Data" each)
//   Document Contents      the document block (print options, current attributes, page count,
//                          progress total, colour settings, ruler)
//   Master Page/Objects    the master database
//   Page 1/Objects, ...    one storage per page, numbered from 1
//   Custom Data Contents/  "Custom Data 1", ... one object each (only with custom data)
//   Preview                the thumbnail, a bitmap block (only with the save-preview flag; never
//                          read by a load)
//   Selection              the view's selection (only with the save-selection flag)
//   Index/ClassTable       the class table: written last, read first
#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/AColorMgr.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tevral/TOF_BitmapOp.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "vxutil/IStorage.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

constexpr const char* kContents = "Vextomark Contents";
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

[[noreturn]] void fail(int cause, const std::string& element, const std::string& why)
{
    throw AArchiveException(cause, AString(element.c_str()), AString((element + ": " + why).c_str()));
}

void createStorage(IStorage* parent, const std::string& name, AComPtr<IStorage>& out)
{
    const HRESULT hr = parent->CreateStorage(name.c_str(), kCreate, 0, 0, out.put());
    if (FAILED(hr) || !out.get())
        throw AFileException(AFileException::generic, static_cast<long>(hr), AString(name.c_str()));
}

// 1 when opened, 0 when the element is missing; other failures throw.
int openStorage(IStorage* parent, const std::string& name, AComPtr<IStorage>& out)
{
    const HRESULT hr = parent->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, out.put());
    if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND)
        return 0;
    if (FAILED(hr) || !out.get())
        fail(AArchiveException::badIndex, name, "the storage cannot be opened");
    return 1;
}

// A stream that could not be created: the store ends with 0.
struct StreamNotCreated {
};

std::string pageName(int number)
{
    return "Page " + std::to_string(number);
}

std::string customDataName(int number)
{
    return "Custom Data " + std::to_string(number);
}

// Counts objects and everything below them, not below an editable path (its points are its own).
// A document holds many objects of few classes, so the class tests are remembered per class. The
// count of each parent is kept with it (the parent follows every change of its children or those
// of a parent below it, and a load or copy counts as it makes them), so a count walks only where
// no count is kept: in a document built or changed by objects not counted yet.
class ObjectCounter
{
  public:
    int count(const AObject* object)
    {
        int count = 1;
        const AParent* parent = m_asParent(object);
        if (parent && parent->countsChildren()) {
            if (const int kept = parent->getKeptObjectCount(); kept >= 0)
                return kept;
            // Each child is read for its class: the children some places ahead are fetched
            // meanwhile, so that a page of them is not read one cache miss after the other.
            const AObList& children = parent->getChildrenList();
            POSITION ahead = children.GetHeadPosition();
            for (int i = 0; i < kAhead && ahead; ++i)
                __builtin_prefetch(children.GetNext(ahead));
            for (POSITION pos = children.GetHeadPosition(); pos;) {
                if (ahead)
                    __builtin_prefetch(children.GetNext(ahead));
                count += this->count(static_cast<const AObject*>(children.GetNext(pos)));
            }
            parent->keepObjectCount(count);
        }
        return count;
    }

  private:
    static constexpr int kAhead = 8;
    ACachedCast<const AObject, const AParent, 4> m_asParent;
};

// The object total of the store in progress on this thread and its document: the total is
// counted once (a walk over every object) for the progress and for the document block.
thread_local const ADocument* t_storing = nullptr;
thread_local int t_storeTotal = 0;

class StoreTotalScope
{
  public:
    StoreTotalScope(const ADocument* document, int total)
        : m_previous(t_storing), m_previousTotal(t_storeTotal)
    {
        t_storing = document;
        t_storeTotal = total;
    }
    ~StoreTotalScope()
    {
        t_storing = m_previous;
        t_storeTotal = m_previousTotal;
    }
    StoreTotalScope(const StoreTotalScope&) = delete;
    StoreTotalScope& operator=(const StoreTotalScope&) = delete;

  private:
    const ADocument* m_previous;
    int m_previousTotal;
};

// The application's load and save progress for the time of one load or store.
class ProgressScope
{
  public:
    ~ProgressScope()
    {
        if (m_started)
            if (AApplication* app = AApplication::getApp())
                app->endSerializeProgress();
    }
    void start(int total)
    {
        if (AApplication* app = AApplication::getApp()) {
            app->startSerializeProgress(nullptr, total);
            m_started = true;
        }
    }

  private:
    bool m_started = false;
};

} // namespace

int ADocument::countProgressTotal() const
{
    int total = 1;
    ObjectCounter counter;
    if (m_master)
        total += counter.count(m_master);
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        total += counter.count(static_cast<const AObject*>(m_pages.GetNext(pos)));
    return total;
}

// ---------------------------------------------------------------- the document block

int ADocument::vextoSerialize(AArchive& ar)
{
    if (ar.IsStoring()) {
        ar.Tag(0) << static_cast<const ARoot*>(m_currentPen);
        ar.Tag(1) << static_cast<const ARoot*>(m_currentBrush);
        ar.Tag(2) << static_cast<const ARoot*>(m_currentLayerItem);
        ar.Tag(4) << static_cast<uint32_t>(m_pages.GetCount());
        ar.Tag(7) << static_cast<uint32_t>(t_storing == this ? t_storeTotal : countProgressTotal());
        ar.Tag(19) << static_cast<uint32_t>(m_colorSettings.getColorManagementOnOff());
        ar.Tag(8) << m_colorSettings.getMonitorProfile();
        ar.Tag(9) << m_colorSettings.getCompositePrinterProfile();
        ar.Tag(11) << static_cast<uint32_t>(m_colorSettings.getDisplaySimulatedPrinterColor());
        ar.Tag(22) << static_cast<uint32_t>(m_colorSettings.getSimulationPreservesWhitePoint());
        ar.Tag(14) << m_colorSettings.getRGBProfile();
        ar.Tag(15) << m_colorSettings.getCMYKProfile();
        ar.Tag(16) << m_colorSettings.getGrayscaleProfile();
        ar.Tag(17) << static_cast<uint32_t>(m_colorSettings.getRenderingIntentVector());
        ar.Tag(18) << static_cast<uint32_t>(m_colorSettings.getRenderingIntentImage());
        ar.Tag(21) << m_colorSettings.getPrinterProfileFolder();
        ar.Tag(23) << static_cast<uint32_t>(m_customKerning.size());
        for (const auto& table : m_customKerning)
            table->vextoSerialize(ar);
        ar.Tag(5);
        if (!m_rulerInfo)
            m_rulerInfo = std::make_unique<ARulerInfo>();
        m_rulerInfo->vextoSerialize(ar);
        return 1;
    }

    // Loading. The objects read are owned by the document at once, so a throw frees them.
    if (ar.GetTag(0)) {
        APen* pen = ar.Tag(0).readObjectAs<APen>();
        delete m_currentPen;
        m_currentPen = pen;
    }
    if (ar.GetTag(1)) {
        ABrush* brush = ar.Tag(1).readObjectAs<ABrush>();
        delete m_currentBrush;
        m_currentBrush = brush;
    }
    if (ar.GetTag(2)) {
        ALayerItem* item = ar.Tag(2).readObjectAs<ALayerItem>();
        AReferTable* layers = layerTable();
        if (item && (!layers || !layers->Find(item)))
            fail(AArchiveException::badIndex, "Document Contents",
                 "the current layer is not in the layer table");
        setCurrentLayerItem(item);
    }
    if (!m_master)
        m_master = new ADatabase(this, m_undo.get(), 1);
    m_loadHadPageCount = ar.GetTag(4) != 0;
    if (!m_loadHadPageCount)
        fail(AArchiveException::badSchema, "Document Contents", "the page count (tag 4) is missing");
    uint32_t pages = 0;
    ar.Tag(4) >> pages;
    // Only pages that have a storage can be read: a larger count is refused before anything is made.
    if (pages == 0 || pages > static_cast<uint32_t>(m_loadPageLimit))
        fail(AArchiveException::badIndex, "Document Contents",
             "the page count " + std::to_string(pages) + " does not match the " +
                 std::to_string(m_loadPageLimit) + " page storages present");
    for (uint32_t i = 0; i < pages; ++i)
        addDatabase(new ADatabase(this, m_undo.get(), 0), -2);
    uint32_t total = static_cast<uint32_t>(-1);
    ar.Tag(7) >> total;
    m_loadProgressTotal = static_cast<int>(total);

    auto readInt = [&](uint8_t tag, auto set) {
        if (ar.GetTag(tag)) {
            uint32_t v = 0;
            ar.Tag(tag) >> v;
            set(static_cast<int32_t>(v));
        }
    };
    readInt(19, [&](int32_t v) { m_colorSettings.setColorManagementOnOff(&v); });
    auto readString = [&](uint8_t tag, auto set) {
        if (ar.GetTag(tag)) {
            AString text;
            ar.Tag(tag) >> text;
            set(text);
        }
    };
    readString(8, [&](const AString& t) { m_colorSettings.setMonitorProfile(t); });
    readString(9, [&](const AString& t) { m_colorSettings.setCompositePrinterProfile(t); });
    readInt(11, [&](int32_t v) { m_colorSettings.setDisplaySimulatedPrinterColor(&v); });
    readInt(22, [&](int32_t v) { m_colorSettings.setSimulationPreservesWhitePoint(&v); });
    readString(14, [&](const AString& t) { m_colorSettings.setRGBProfile(t); });
    readString(15, [&](const AString& t) { m_colorSettings.setCMYKProfile(t); });
    readString(16, [&](const AString& t) { m_colorSettings.setGrayscaleProfile(t); });
    readInt(17, [&](int32_t v) {
        const auto intent = static_cast<ERenderingIntent>(v);
        m_colorSettings.setRenderingIntentVector(&intent);
    });
    readInt(18, [&](int32_t v) {
        const auto intent = static_cast<ERenderingIntent>(v);
        m_colorSettings.setRenderingIntentImage(&intent);
    });
    if (ar.GetTag(21)) {
        AFilePath folder;
        ar.Tag(21) >> folder;
        m_colorSettings.setPrinterProfileFolder(folder);
    }
    if (ar.GetTag(23)) {
        m_customKerning.clear();
        uint32_t count = 0;
        ar.Tag(23) >> count;
        // Every table is a block of at least its 4-byte length: a count the field cannot hold
        // is malformed.
        if (count > ar.remaining() / 4)
            fail(AArchiveException::endOfFile, "Document Contents",
                 "the count of kerning tables exceeds the data");
        for (uint32_t i = 0; i < count; ++i) {
            auto table = std::make_unique<AFontKerning>(nullptr, 0);
            if (!table->vextoSerialize(ar))
                fail(AArchiveException::badSchema, "Document Contents", "a kerning table cannot be read");
            m_customKerning.push_back(std::move(table));
        }
    }
    if (ar.GetTag(5)) {
        if (!m_rulerInfo)
            m_rulerInfo = std::make_unique<ARulerInfo>();
        ar.Tag(5);
        m_rulerInfo->vextoSerialize(ar);
    }
    return 1;
}

// ---------------------------------------------------------------- store

void ADocument::presetKeptIdentities(AArchive& ar) const
{
    const bool tables = m_references && !m_references->getKeptTables().empty();
    if (!tables && m_kept.customData.empty())
        return;
    AArchiveContext& context = *ar.getContext();
    for (const auto& [index, name] : m_kept.classes)
        context.presetClass(index, name);
    for (const auto& [object, id] : m_kept.objects)
        context.presetObjectId(object, id);
}

void ADocument::storeContents(AArchive& ar, IStorage* contents)
{
    auto create = [&](const char* name) {
        if (!ar.createStream(contents, name, 0x103))
            throw StreamNotCreated();
    };
    create("Header");
    m_header->vextoSerialize(ar);
    ar.closeStream();
    {
        AComPtr<IStorage> reference;
        createStorage(contents, "Reference", reference);
        m_references->vextoSerialize(ar, reference.get());
    }

    ProgressScope progress;
    const int total = countProgressTotal();
    progress.start(total);
    create("Document Contents");
    {
        StoreTotalScope counted(this, total);
        vextoSerialize(ar);
    }
    ar.closeStream();

    auto storeDatabase = [&](ADatabase* database, const std::string& name) {
        AComPtr<IStorage> storage;
        createStorage(contents, name, storage);
        database->vextoStore(ar, storage.get());
    };
    if (m_master)
        storeDatabase(m_master, "Master Page");
    int number = 1;
    for (POSITION pos = m_pages.GetHeadPosition(); pos; ++number)
        storeDatabase(static_cast<ADatabase*>(m_pages.GetNext(pos)), pageName(number));

    if (!m_customData.IsEmpty() || !m_kept.customData.empty()) {
        AComPtr<IStorage> custom;
        createStorage(contents, "Custom Data Contents", custom);
        // Kept items go back under their numbers; the others fill the numbers around them.
        POSITION pos = m_customData.GetHeadPosition();
        size_t kept = 0;
        for (int n = 1; pos || kept < m_kept.customData.size(); ++n) {
            const std::string name = customDataName(n);
            if (!ar.createStream(custom.get(), name.c_str(), 0x103))
                throw StreamNotCreated();
            if (kept < m_kept.customData.size() && (m_kept.customData[kept].number <= n || !pos)) {
                const std::vector<uint8_t>& bytes = m_kept.customData[kept++].bytes;
                if (!bytes.empty())
                    ar.Write(bytes.data(), bytes.size());
            } else {
                ar.vextoWriteObject(m_customData.GetNext(pos));
            }
            ar.closeStream();
        }
    }

    if (getSavePreview()) {
        std::unique_ptr<ABitmap> preview(makePreviewImage());
        if (preview) {
            create("Preview");
            preview->vextoSerialize(ar);
            ar.closeStream();
        }
    } else {
        contents->DestroyElement("Preview");
    }

    // The selection of the view that shows this document: the active one, else the first.
    if (getSaveSelection()) {
        ADocView* view = ADocView::GetActiveView();
        if (!view || view->getDocument() != this)
            view = getDocView(0);
        if (view) {
            if (ASelection* selection = view->getSelection()) {
                create("Selection");
                selection->vextoSerialize(ar);
                ar.closeStream();
            }
        }
    }

    AComPtr<IStorage> index;
    createStorage(contents, "Index", index);
    if (!ar.createStream(index.get(), "ClassTable", 0x103))
        fail(AArchiveException::generic, "ClassTable", "the stream cannot be created");
    ar.writeClassTable();
    ar.closeStream();
}

ABitmap* ADocument::makePreviewImage()
{
    ADatabase* first = getDatabase(0);
    if (!first)
        return nullptr;
    AFRect box;
    first->getBoundingBox(&box);
    double size = std::max(std::fabs(box.right - box.left), std::fabs(box.bottom - box.top));
    if (!(size > 0.00001)) {
        const AFPoint page = getPageSize();
        size = std::max(page.x, page.y);
    }
    if (!(size > 0.00001) || !std::isfinite(size))
        size = 1;
    // The grid is no part of the picture: its visible bit is off while the page is drawn (as far
    // as the item's guard lets it change) and back as it was afterwards.
    ALayer* grid = m_master ? m_master->getLayerByClassName(AString("AGridLayer")) : nullptr;
    ALayerItem* gridItem = grid ? grid->getLayerItem() : nullptr;
    struct GridOff {
        ALayerItem* item;
        int was;
        explicit GridOff(ALayerItem* i) : item(i), was(i ? i->getLayerProperties(ALayerItem::LP_VISIBLE) : 0)
        {
            if (item)
                item->setLayerProperties(ALayerItem::LP_VISIBLE, 0);
        }
        ~GridOff()
        {
            if (item)
                item->setLayerProperties(ALayerItem::LP_VISIBLE, was);
        }
    } gridOff(gridItem);
    std::unique_ptr<AObject> made(first->rasterize(128.0 / size, 1, 1));
    auto* bitmap = dynamic_cast<ABitmap*>(made.get());
    if (!bitmap)
        return nullptr;
    made.release();
    std::unique_ptr<ABitmap> preview(bitmap);
    // An 8-bit palette picture: a drawing's few colours stay exact, a third of the bytes of RGB.
    TOF_ChangeColorMode change(3);
    change.appendHTOBitmap(preview->getFinalHTOBmp());
    if (change.doAction(nullptr) >= 0)
        if (HTOBitmap* converted = change.removeHTOBitmap()) {
            HTOBitmap* old = preview->getHTOBitmap();
            preview->setHTOBitmap(converted);
            delete old;
        }
    const AQuickMatrix identity;
    preview->setMatrix(&identity);
    return preview.release();
}

int ADocument::vextoStore(AArchive& ar, IStorage* root)
{
    if (!root || !m_references || !m_header)
        fail(AArchiveException::generic, kContents, "the document has nothing to store into or from");
    root->DestroyElement(kContents); // a missing element is no error
    AComPtr<IStorage> contents;
    createStorage(root, kContents, contents);
    presetKeptIdentities(ar);
    try {
        storeContents(ar, contents.get());
    } catch (const StreamNotCreated&) {
        ar.Abort();
        return 0;
    } catch (...) {
        ar.Abort();
        throw;
    }
    return 1;
}

// ---------------------------------------------------------------- load

void ADocument::keepIdentities(AArchive& ar)
{
    const bool tables = m_references && !m_references->getKeptTables().empty();
    if (!tables && m_kept.customData.empty())
        return;
    const AArchiveContext& context = *ar.getContext();
    m_kept.classes = context.loadedClasses();
    for (const auto& [id, object] : context.loadedObjects()) {
        m_kept.objects.emplace_back(object, id);
        // The shared items the kept bytes may refer to stay while the bytes are kept.
        if (auto* item = dynamic_cast<AReferItem*>(object)) {
            item->incrRefCount();
            m_kept.held.push_back(item);
        }
    }
}

void ADocument::releaseObjectsAndItems()
{
    // Items of a half-read file are held only by other items of it once the objects are gone:
    // purging from the last table to the first until nothing goes frees those chains too.
    std::unique_ptr<AReferenceManager> tables = std::move(m_references);
    emptyContents();
    if (!tables)
        return;
    for (bool removed = true; removed;) {
        removed = false;
        for (int t = tables->getTableCount() - 1; t >= 0; --t)
            if (AReferTable* table = tables->getTableAt(t))
                removed = table->purge() || removed;
    }
}

void ADocument::releaseKept()
{
    for (AReferItem* item : m_kept.held)
        item->decrRefCount();
    m_kept = AKeptFileData();
}

int ADocument::loadContents(AArchive& ar, IStorage* root, ASelection* selection)
{
    AComPtr<IStorage> contents, index;
    if (!openStorage(root, kContents, contents))
        fail(AArchiveException::badIndex, kContents, "the storage is missing");
    if (!openStorage(contents.get(), "Index", index))
        fail(AArchiveException::badIndex, "Index", "the storage is missing");
    if (!ar.openStream(index.get(), "ClassTable", 1))
        fail(AArchiveException::badIndex, "ClassTable", "the stream is missing");
    ar.readClassTable();
    ar.closeStream();

    if (!ar.openStream(contents.get(), "Header", 1))
        fail(AArchiveException::badIndex, "Header", "the stream is missing");
    m_header->vextoSerialize(ar);
    ar.closeStream();
    // The page size lays out every view and print of the document: a size that is not finite and
    // positive is damage, not a page.
    for (const double side : {m_header->defaultWidth, m_header->defaultHeight})
        if (!std::isfinite(side) || side <= 0.0)
            fail(AArchiveException::badIndex, "Header", "the page size is not usable");

    {
        AComPtr<IStorage> reference;
        if (!openStorage(contents.get(), "Reference", reference))
            fail(AArchiveException::badIndex, "Reference", "the storage is missing");
        m_references = std::make_unique<AReferenceManager>();
        m_references->vextoSerialize(ar, reference.get());
    }

    // The page storages present bound the page count the document block may claim.
    m_loadPageLimit = 0;
    for (;;) {
        AComPtr<IStorage> page;
        if (!openStorage(contents.get(), pageName(m_loadPageLimit + 1), page))
            break;
        ++m_loadPageLimit;
    }
    if (!ar.openStream(contents.get(), "Document Contents", 1))
        fail(AArchiveException::badIndex, "Document Contents", "the stream is missing");
    vextoSerialize(ar);
    ar.closeStream();
    ProgressScope progress;
    progress.start(m_loadProgressTotal);

    {
        AComPtr<IStorage> master;
        if (openStorage(contents.get(), "Master Page", master))
            m_master->vextoLoad(ar, master.get());
    }
    int number = 1;
    for (POSITION pos = m_pages.GetHeadPosition(); pos; ++number) {
        auto* page = static_cast<ADatabase*>(m_pages.GetNext(pos));
        AComPtr<IStorage> storage;
        if (!openStorage(contents.get(), pageName(number), storage))
            fail(AArchiveException::badIndex, pageName(number), "the storage is missing");
        page->vextoLoad(ar, storage.get());
    }
    if (m_currentLayerItem) {
        // The databases read their own current layers; the document's item is current in all.
        ALayerItem* item = m_currentLayerItem;
        m_currentLayerItem = nullptr;
        setCurrentLayerItem(item);
        item->decrRefCount();
    }

    bool customFailed = false;
    AComPtr<IStorage> custom;
    if (openStorage(contents.get(), "Custom Data Contents", custom)) {
        for (int n = 1;; ++n) {
            const std::string name = customDataName(n);
            if (!ar.openStream(custom.get(), name.c_str(), 1))
                break;
            // The bytes are taken first: an item this build cannot read is kept as it is.
            AKeptStream raw;
            raw.number = n;
            raw.bytes.resize(static_cast<size_t>(ar.remaining()));
            if (!raw.bytes.empty())
                ar.Read(raw.bytes.data(), raw.bytes.size());
            ar.closeStream();
            ARoot* item = nullptr;
            bool failed = false;
            if (ar.openStream(custom.get(), name.c_str(), 1)) {
                try {
                    item = ar.vextoReadObject();
                } catch (const AArchiveException&) {
                    failed = true;
                }
                ar.Abort();
            }
            if (item) {
                m_customData.AddTail(item);
            } else if (failed || (!raw.bytes.empty() && raw.bytes[0] != 0)) {
                // Not a null reference: an object of a class this build lacks, or damaged.
                customFailed = customFailed || failed;
                m_kept.customData.push_back(std::move(raw));
            }
        }
    }

    if (selection && getSaveSelection() && !customFailed) {
        if (ar.openStream(contents.get(), "Selection", 1)) {
            selection->vextoSerialize(ar);
            ar.closeStream();
        }
    }
    keepIdentities(ar);
    return 1;
}

int ADocument::vextoLoad(AArchive& ar, IStorage* root, ASelection* selection)
{
    if (!root)
        fail(AArchiveException::badIndex, kContents, "no storage to read from");
    // A load fills an empty document: anything already there goes first.
    if (m_master || !m_pages.IsEmpty() || m_references || !m_customData.IsEmpty())
        emptyContents();
    if (!m_undo || !m_header)
        initialize();
    try {
        loadContents(ar, root, selection);
    } catch (...) {
        // Nothing half filled stays: the document is as initialize left it.
        ar.Abort();
        if (selection)
            selection->resetSelection(0);
        releaseObjectsAndItems();
        AColorMgr::resetSubstituteAll();
        throw;
    }
    // A "use for all" answer to a missing input profile holds for this file only.
    AColorMgr::resetSubstituteAll();
    return 1;
}

// ---------------------------------------------------------------- native test

int ADocument::isVextoDocument(const AFilePath& path, AFileHeader* header)
{
    // The compound file calls take the host's path (a file dialog gives the system's form).
    const std::string host = path.hostPath();
    if (StgIsStorageFile(host.c_str()) != S_OK)
        return 0;
    AComPtr<IStorage> root;
    if (FAILED(StgOpenStorage(host.c_str(), nullptr, STGM_PRIORITY | STGM_SHARE_DENY_WRITE | STGM_READ,
                              nullptr, 0, root.put())) ||
        !root.get())
        return 0;
    return isVextoDocument(root.get(), header);
}

int ADocument::isVextoDocument(IStorage* root, AFileHeader* header)
{
    if (!root)
        return 0;
    try {
        AComPtr<IStorage> contents;
        if (!openStorage(root, kContents, contents))
            return 0;
        AArchive ar(AArchive::load);
        if (!ar.openStream(contents.get(), "Header", 1))
            return 0;
        AFileHeader local(nullptr);
        const int ok = (header ? header : &local)->vextoSerialize(ar);
        ar.closeStream();
        return ok ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---------------------------------------------------------------- thumbnail

ABitmap* ADocument::getPreviewImage(const AFilePath& path)
{
    if (StgIsStorageFile(path.c_str()) != S_OK)
        return nullptr;
    AComPtr<IStorage> root;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_PRIORITY | STGM_SHARE_DENY_WRITE | STGM_READ,
                              nullptr, 0, root.put())) ||
        !root.get())
        return nullptr;
    try {
        AComPtr<IStorage> contents, index;
        if (!openStorage(root.get(), kContents, contents) || !openStorage(contents.get(), "Index", index))
            return nullptr;
        AArchive ar(AArchive::load);
        if (!ar.openStream(index.get(), "ClassTable", 1))
            return nullptr;
        ar.readClassTable();
        ar.closeStream();
        if (!ar.openStream(contents.get(), "Preview", 1))
            return nullptr;
        auto bitmap = std::make_unique<ABitmap>();
        const int ok = bitmap->vextoSerialize(ar);
        ar.closeStream();
        return ok && bitmap->getFinalHTOBmp() ? bitmap.release() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}
