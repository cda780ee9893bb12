/*
 * Builds the standard library, fills a document's tables from it, and moves objects of other
 * documents onto this manager's items. The library is one static array of tables: loadStdReference
 * fills it from a compound file or falls back to createStdLibrary, and copyRefFromLibrary merges
 * its items into a manager. addReferenceByObject walks an object, its result and its children;
 * separateReference and mergeReference run that walk over whole databases inside a MergeBatch.
 * With a storage, vextoSerialize also carries the tables of unregistered classes along as raw
 * bytes. onInitialize sets the library path and the class list, which the rest depends on.
 */
#include "tavion/model/AReferenceManager.h"

#include "storage/CompoundFile.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferMapIndex.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AStringIds.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AStringTable.h"
#include "win/WinPath.h"

#include <exception>

VX_IMPLEMENT_CLASSNAME(AReferenceManager)

namespace
{
const AStringTable s_libraryStrings("Tavion.library",
                                    {{IDS_COLOR_BLACK, "Black"},
                                     {IDS_COLOR_RED, "Red"},
                                     {IDS_COLOR_GREEN, "Green"},
                                     {IDS_COLOR_BLUE, "Blue"},
                                     {IDS_COLOR_WHITE, "White"},
                                     {IDS_LOADING_LIBRARY, "loading reference library..."}});

// Shown when the library file is damaged (the library then falls back to the built-in one).
const char* const kLoadFailedText = "Failed to load the reference library";

// Deletes the tables but keeps the array's size, leaving null slots. The order is back to front,
// so that colours go after the items that use them.
void clearLibrarySlots(AObArray& library)
{
    for (int i = library.GetSize() - 1; i >= 0; --i) {
        delete static_cast<AReferTable*>(library.GetAt(i));
        library.SetAt(i, nullptr);
    }
}

// One empty table per registered class.
void resetLibrary(AObArray& library)
{
    // The tables are deleted before SetSize, since the array holds plain pointers and a shorter
    // size would lose some of them.
    clearLibrarySlots(library);
    const AStringArray& types = AReferTableSet::getReferTypes();
    library.SetSize(types.GetSize());
    for (int i = 0; i < types.GetSize(); ++i)
        library.SetAt(i, new AReferTable(types[i]));
}
} // namespace

// Owns its tables through plain pointers; freeStdReference releases them.
AObArray AReferenceManager::m_stdLibrary;
std::string AReferenceManager::m_swLibraryFile;

// ---------------------------------------------------------------- the library

int AReferenceManager::onInitialize()
{
    // The program's path with its extension (if its file name has one) replaced by ".rfl".
    std::string path = vxProgramPath();
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash: "/opt/app.d/tavion" has no extension and becomes
    // "/opt/app.d/tavion.rfl", while "/opt/tavion.bin" becomes "/opt/tavion.rfl".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    m_swLibraryFile = path + ".rfl";
    return AReferTableSet::onInitialize();
}

int AReferenceManager::createStdLibrary()
{
    const AStringArray& types = getReferTypes();
    // When the size already fits, the old tables stay until they are replaced below, and tables of
    // classes without built-in items keep their content.
    if (m_stdLibrary.GetSize() != types.GetSize()) {
        clearLibrarySlots(m_stdLibrary);
        m_stdLibrary.SetSize(types.GetSize());
    }
    auto name = [](unsigned id) { return AStringTable::getString(id); };

    auto* colors = new AReferTable(AString("AColorItem"));
    auto makeColor = [&](unsigned id, int r, int g, int b) {
        auto* c = new ARGBColorItem(
            name(id), AColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
        // Force 1 enters this very item, so the pointers kept for the pen, fill and layers below
        // are the ones the table holds.
        colors->addItem(c, 1, nullptr);
        return c;
    };
    AColorItem* black = makeColor(IDS_COLOR_BLACK, 0, 0, 0);
    makeColor(IDS_COLOR_WHITE, 255, 255, 255);
    AColorItem* red = makeColor(IDS_COLOR_RED, 255, 0, 0);
    makeColor(IDS_COLOR_GREEN, 0, 255, 0);
    AColorItem* blue = makeColor(IDS_COLOR_BLUE, 0, 0, 255);

    auto* pens = new AReferTable(AString("APenItem"));
    pens->addItem(new APenItem(black, 1.0 / 72.0, 0, 2, 1, 4.0f, name(IDS_COLOR_BLACK).c_str()), 1, nullptr);

    auto* brushes = new AReferTable(AString("ASolidBrushItem"));
    brushes->addItem(new ASolidBrushItem(name(IDS_COLOR_BLACK), black, 0), 1, nullptr);

    auto* layers = new AReferTable(AString("ALayerItem"));
    layers->addItem(new ALayerItem(name(IDS_LAYER_SUBSTRATE), black), 1, nullptr);
    layers->addItem(new ALayerItem(name(IDS_LAYER_GRID), blue), 1, nullptr);
    layers->addItem(new ALayerItem(name(IDS_LAYER_1), red), 1, nullptr);
    layers->addItem(new ALayerItem(name(IDS_LAYER_GUIDE), blue), 1, nullptr);

    // Colours stand first because the other three tables use them; the clean-up below relies on
    // this order when it runs from 3 down to 0.
    AReferTable* built[] = {colors, pens, brushes, layers};
    // Every built-in item is one the pickers and swatch lists show.
    for (AReferTable* table : built)
        for (POSITION pos = table->GetHeadPosition(); pos;)
            if (auto* item = dynamic_cast<AReferItem*>(table->GetNext(pos)))
                item->setVisible(1);
    // Tells who owns each built table: a placed one belongs to the library, the others are still
    // this method's to delete.
    bool placed[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        // A library slot has the same index as its class in the class list. An unregistered class
        // gives -1 and its table is not placed.
        const int i = findReferIndexByName(built[k]->getName().c_str());
        if (i < 0 || i >= m_stdLibrary.GetSize())
            continue;
        delete static_cast<AReferTable*>(m_stdLibrary.GetAt(i));
        m_stdLibrary.SetAt(i, built[k]);
        placed[k] = true;
    }
    // Tables of classes that are not registered go again; the users of their items first.
    for (int k = 3; k >= 0; --k)
        if (!placed[k])
            delete built[k];
    // Fills the slots still null, so that each registered class has a table even when nothing is
    // built in for it.
    for (int i = 0; i < types.GetSize(); ++i)
        if (!m_stdLibrary.GetAt(i))
            m_stdLibrary.SetAt(i, new AReferTable(types[i]));
    return 1;
}

int AReferenceManager::loadStdReference()
{
    // Without registered classes there are no tables to fill, and that counts as success.
    if (getReferTypes().IsEmpty())
        return 1;
    // Loading appends to the tables, so they have to start out empty.
    resetLibrary(m_stdLibrary);
    AComPtr<IStorage> root;
    HRESULT hr = StgOpenStorage(m_swLibraryFile.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE,
                                nullptr, 0, root.put());
    // The exclusive open can fail because the file is open elsewhere; the second try lets others
    // go on reading. A missing file is not tried again.
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND)
        hr = StgOpenStorage(m_swLibraryFile.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE,
                            nullptr, 0, root.put());
    // A missing library file is a normal case: the built-in library is used without a message, and
    // the result is 1.
    if (hr == STG_E_FILENOTFOUND)
        return createStdLibrary();
    AString failure;
    if (FAILED(hr)) {
        failure = "the file cannot be opened as a compound file";
    } else {
        try {
            AArchive ar(AArchive::load);
            if (!ar.openStream(root.get(), "Header", 1))
                throw AArchiveException(AArchiveException::badIndex, AString(), "no \"Header\" stream");
            AFileHeader header(nullptr);
            header.vextoSerialize(ar);
            ar.closeStream();
            AComPtr<IStorage> index;
            if (FAILED(root->OpenStorage("Index", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                         index.put())))
                throw AArchiveException(AArchiveException::badIndex, AString(), "no \"Index\" storage");
            // The class table is read ahead of the item streams although storeStdReference writes
            // it after them. The same archive object goes on to read the tables.
            if (!ar.openStream(index.get(), "ClassTable", 1))
                throw AArchiveException(AArchiveException::badIndex, AString(), "no \"ClassTable\" stream");
            ar.readClassTable();
            ar.closeStream();
            // The library is only read: its storage is opened read-only like the file.
            AComPtr<IStorage> reference;
            if (FAILED(root->OpenStorage("Reference", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                         reference.put())))
                throw AArchiveException(AArchiveException::badIndex, AString(), "no \"Reference\" storage");
            // No list for kept tables is passed, so library tables of unregistered classes are
            // skipped.
            vextoSerializeHelper(ar, reference.get(), &m_stdLibrary);
            return 1;
        } catch (const AException& e) {
            failure = AString(e.what());
        } catch (const std::exception& e) {
            failure = AString(e.what());
        }
    }
    (void)failure;
    // A throw halfway can leave some tables filled, so the library is emptied before the built-in
    // items go in. The result 0 reports that the file was not used, yet the library is filled
    // either way.
    vxMessageBox(kLoadFailedText, nullptr, MB_OK | MB_ICONSTOP);
    // Every new document needs its colours, pen, fill and layers: use the built-in library.
    resetLibrary(m_stdLibrary);
    createStdLibrary();
    return 0;
}

int AReferenceManager::storeStdReference(const std::string& path)
{
    // The root is transacted: what is written below becomes part of the file at the root's Commit,
    // and the early returns leave it uncommitted.
    AComPtr<IStorage> root;
    if (FAILED(StgCreateDocfile(path.c_str(),
                                STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
                                root.put())))
        return 0;
    try {
        AArchive ar(AArchive::store);
        if (!ar.createStream(root.get(), "Header", 259))
            return 0;
        AFileHeader header(nullptr);
        header.vextoSerialize(ar);
        ar.closeStream();
        AComPtr<IStorage> reference;
        if (FAILED(root->CreateStorage("Reference", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                       reference.put())))
            return 0;
        vextoSerializeHelper(ar, reference.get(), &m_stdLibrary);
        AComPtr<IStorage> index;
        if (FAILED(root->CreateStorage("Index", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                       index.put())))
            return 0;
        if (!ar.createStream(index.get(), "ClassTable", 259))
            return 0;
        ar.writeClassTable();
        ar.closeStream();
        // The root commits last, after both inner storages, because its commit is what puts their
        // content into the file. The first failure stops the chain.
        if (FAILED(reference->Commit(0)) || FAILED(index->Commit(0)) || FAILED(root->Commit(0)))
            return 0;
    } catch (const AException&) {
        return 0;
    }
    return 1;
}

int AReferenceManager::freeStdReference()
{
    // The size goes to 0 as well, so getReferLibrary finds nothing afterwards and createStdLibrary
    // sizes the array afresh.
    clearLibrarySlots(m_stdLibrary);
    m_stdLibrary.SetSize(0);
    return 1;
}

AReferTable* AReferenceManager::getReferLibrary(const char* className)
{
    if (!className)
        return nullptr;
    for (int i = 0; i < m_stdLibrary.GetSize(); ++i) {
        auto* table = static_cast<AReferTable*>(m_stdLibrary.GetAt(i));
        if (table && table->getName() == className)
            return table;
    }
    return nullptr;
}

// ---------------------------------------------------------------- the document's tables

void AReferenceManager::copyRefFromLibrary()
{
    // One map serves all classes. They run from last to first, so colours come last, and a colour
    // already brought in by a pen or a layer is then found in the map instead of being copied
    // again.
    AMapPtrToPtr map;
    const AStringArray& types = getReferTypes();
    for (int i = types.GetSize() - 1; i >= 0; --i) {
        AReferTable* library = getReferLibrary(types[i].c_str());
        if (!library)
            continue;
        for (POSITION pos = library->GetHeadPosition(); pos;) {
            auto* item = dynamic_cast<AReferItem*>(library->GetNext(pos));
            // Null when the entry is no reference item or this manager has no table for its class;
            // both are skipped. A hidden library item leaves the flag of an equal document item as
            // it was.
            if (AReferItem* mine = mergeRefItem(map, item)) {
                // The document's copy is shown in lists when the library's item is.
                if (item && item->isVisible())
                    mine->setVisible(1);
                mine->mergeContent(this, map);
            }
        }
    }
}

void AReferenceManager::purgeTables()
{
    // Users before colours: once an unused pen is gone, a colour that it alone used can go in the
    // same pass.
    for (int i = m_tables.GetSize() - 1; i >= 0; --i)
        if (auto* table = static_cast<AReferTable*>(m_tables.GetAt(i)))
            table->purge();
}

void AReferenceManager::addReferenceByObject(AMapPtrToPtr& map, AObject* object)
{
    // Null is accepted because the callers pass on the results of casts that may fail.
    if (!object)
        return;
    // A separation or a paste walks a whole page: the class tests are remembered per class.
    thread_local ACachedCast<AObject, ALayer> asLayer;
    thread_local ACachedCast<AObject, AParent> asParent;
    // A layer is given a layer item in place of a pen and fill, and its result is not walked; its
    // children are still reached through the group step at the end.
    if (auto* layer = asLayer(object)) {
        if (ALayerItem* item = layer->getLayerItem()) {
            bool mapped = false;
            if (auto* mine = dynamic_cast<ALayerItem*>(mergeRefItem(map, item, &mapped))) {
                layer->setLayerItem(mine);
                // An item found in the map had its content merged when it entered, so the work is
                // done once per map and not once per layer.
                if (!mapped)
                    mine->mergeContent(this, map);
            }
        }
    } else {
        // This has to come before the result is asked for: for an object with a pen item it
        // destroys the result that points at the old items. The objects in the result have pens
        // and fills of their own, hence the recursion.
        mergeObjPenAndBrush(map, object);
        if (AResult* result = object->getFinalResult(0))
            for (POSITION pos = result->GetHeadPosition(); pos;)
                addReferenceByObject(map, dynamic_cast<AObject*>(result->GetNext(pos)));
    }
    // Runs for layers and other groups alike, so one call covers the whole subtree.
    if (auto* group = asParent(object))
        for (POSITION pos = group->getChildrenList().GetHeadPosition(); pos;)
            addReferenceByObject(map, static_cast<AObject*>(group->getChildrenList().GetNext(pos)));
}

void AReferenceManager::addReference(ADatabase* database)
{
    if (!database)
        return;
    // The map lasts for one database. An item used in two databases is looked up again for the
    // second, where findItemByData can find what the first one entered.
    AMapPtrToPtr map;
    // Declared after the map so that it is destroyed first; mergeRefItem picks it up through the
    // thread's active index, not through a parameter.
    AReferMapIndex index(map); // the map is asked per pen and fill of every object
    for (POSITION pos = database->getChildrenList().GetHeadPosition(); pos;)
        addReferenceByObject(map, static_cast<AObject*>(database->getChildrenList().GetNext(pos)));
}

AReferenceManager* AReferenceManager::separateReference(const AObList* databases)
{
    // The caller owns the new manager. The objects of the given databases are changed in place:
    // their pens, fills and layers use its items afterwards.
    auto* manager = new AReferenceManager();
    // Needs the manager's tables to exist, and ends at the return, so the caller receives tables
    // with plain lookups again.
    const MergeBatch batch(*manager);
    if (databases)
        for (POSITION pos = databases->GetHeadPosition(); pos;)
            manager->addReference(dynamic_cast<ADatabase*>(databases->GetNext(pos)));
    return manager;
}

int AReferenceManager::mergeReference(ADocument* other)
{
    // No other document means nothing to merge, which counts as success.
    if (!other)
        return 1;
    AShellServices& shell = AShellServices::get();
    const MergeBatch batch(*this);
    AObList* pages = shell.getDatabaseList(other);
    for (POSITION pos = pages->GetHeadPosition(); pos;)
        addReference(static_cast<ADatabase*>(pages->GetNext(pos)));
    // The master database is not walked with the page list, so it gets its own call. Afterwards
    // the other document's objects refer to this manager's items.
    addReference(shell.getMasterDatabase(other));
    return 1;
}

// ---------------------------------------------------------------- storage

void AReferenceManager::vextoSerializeHelper(AArchive& ar, IStorage* storage, AObArray* tables,
                                             std::vector<AKeptTable>* kept)
{
    AStringArray names = getReferTypes();
    if (ar.IsStoring()) {
        // Kept classes are named after the registered ones, so that the next load sees them in the
        // list and finds their streams.
        if (kept)
            for (const AKeptTable& table : *kept)
                names.Add(table.name);
        if (!ar.createStream(storage, "Header", 259))
            throw AArchiveException(AArchiveException::badIndex, AString(),
                                    "cannot create the \"Header\" stream");
        // The list names registered classes even when their table is empty and gets no stream.
        names.Serialize(ar);
        ar.closeStream();
        vextoSerializeTables(ar, storage, tables);
        // Tables of classes this build lacks go back as they were read.
        if (kept)
            for (const AKeptTable& table : *kept) {
                const AString streamName = table.name + " Data";
                if (!ar.createStream(storage, streamName.c_str(), 259))
                    throw AArchiveException(AArchiveException::badIndex, streamName,
                                            "cannot create a table stream");
                // A kept table without bytes still gets its stream, just an empty one.
                if (!table.bytes.empty())
                    ar.Write(table.bytes.data(), table.bytes.size());
                ar.closeStream();
            }
        return;
    }
    if (!ar.openStream(storage, "Header", 1))
        throw AArchiveException(AArchiveException::badIndex, AString(), "no \"Header\" stream");
    AStringArray stored;
    stored.Serialize(ar);
    ar.closeStream();
    // The tables look for their own streams by name, so the stored list may have another order or
    // lack some classes. It matters only for the kept tables below.
    vextoSerializeTables(ar, storage, tables);
    if (!kept)
        return;
    // A second load replaces the kept tables of the first instead of adding to them.
    kept->clear();
    for (int i = 0; i < stored.GetSize(); ++i) {
        const AString& name = stored[i];
        // Registered classes were handled by the call above. From a stored list of "AColorItem",
        // "APenItem" and an unregistered "AOtherItem", just "AOtherItem Data" is kept.
        if (name.IsEmpty() || findReferIndexByName(name.c_str()) >= 0)
            continue;
        bool seen = false;
        for (const AKeptTable& table : *kept)
            seen = seen || table.name == name;
        // A name listed twice is kept once; otherwise the next store would create the same stream
        // twice.
        if (seen)
            continue;
        // A table no registered class reads: its bytes are kept whole for the next store.
        const AString streamName = name + " Data";
        AKeptTable table;
        table.name = name;
        if (ar.openStream(storage, streamName.c_str(), 1)) {
            // The stream has just been opened, so what remains is its whole content. Without a
            // stream the entry keeps its name and no bytes.
            table.bytes.resize(static_cast<size_t>(ar.remaining()));
            if (!table.bytes.empty())
                ar.Read(table.bytes.data(), table.bytes.size());
            ar.closeStream();
        }
        kept->push_back(std::move(table));
    }
}

int AReferenceManager::vextoSerialize(AArchive& ar, IStorage* storage)
{
    // Two forms: with a storage each table has its own stream and unregistered tables are kept;
    // without one the tables follow each other in the archive as a tagged field.
    if (storage) {
        vextoSerializeHelper(ar, storage, &m_tables, &m_keptTables);
        return 1;
    }
    ar.TagStart();
    // Field 0 holds the base class's data and field 1 the tables; storing and loading must go
    // through them in the same order.
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    ar.Tag(1);
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(m_tables.GetSize());
        for (int i = 0; i < m_tables.GetSize(); ++i)
            static_cast<AReferTable*>(m_tables.GetAt(i))->vextoSerialize(ar);
    } else if (!ar.isFieldAbsent()) {
        // Reached when the field is present; a record without it leaves the tables as they are.
        uint32_t count = 0;
        ar >> count;
        // In this form the tables are matched by position alone. Four stored tables against five
        // here would shift the reading, so the mismatch throws before a table is touched.
        if (count != static_cast<uint32_t>(m_tables.GetSize()))
            throw AArchiveException(AArchiveException::badIndex, AString(),
                                    "table count differs from the classes");
        for (int i = 0; i < m_tables.GetSize(); ++i)
            static_cast<AReferTable*>(m_tables.GetAt(i))->vextoSerialize(ar);
    }
    ar.TagEnd();
    return ok;
}
