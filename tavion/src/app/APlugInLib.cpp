/*
 * Gives the core's built-in class table and the code that loads class tables from libraries and
 * counts their uses. An AClassItem holds only a library index and an entry index; each query goes
 * through loadEntry, which loads the library, walks its table to the entry and hands the caller
 * one counted load. Queries for a name, icon or flags give that load back, while createInstance
 * keeps it for as long as the new object may live. Table entries point into the library, so they
 * may be read only while a load is held.
 */
#include "tavion/app/APlugInLib.h"

#include "tavion/app/AConfig.h"
#include "tavion/model/AColorItem.h"
#include "win/WinLibrary.h"

#include <cstdio>
#include <dlfcn.h>
#include <memory>

VX_IMPLEMENT_CLASSNAME(APlugInLib)
VX_IMPLEMENT_CLASSNAME(AClassItem)

namespace
{

// Declared ahead of its definition because the row templates read the table, while the table's
// initialiser takes the addresses of those templates.
extern APlugInClassEntry s_builtInTable[];

// A row's creator: the class registered under the row's name by the core's libraries (a class
// that has not landed yet creates nothing).
template <int Row> ARoot* createRow()
{
    return AClassRegistry::create(s_builtInTable[Row].className);
}

// The identifier is asked of a temporary instance, made on the first call and deleted at once;
// later calls return the stored number. A row whose class cannot be created stores 0.
template <int Row> unsigned rowNameID()
{
    static const unsigned id = [] {
        std::unique_ptr<ARoot> object(createRow<Row>());
        return object ? object->getDisplayNameID() : 0u;
    }();
    return id;
}

// Works like rowNameID, with a stored value of its own, so asking for both identifiers creates two
// temporary objects in all.
template <int Row> unsigned rowIconID()
{
    static const unsigned id = [] {
        std::unique_ptr<ARoot> object(createRow<Row>());
        return object ? object->getDisplayIconID() : 0u;
    }();
    return id;
}

unsigned noID()
{
    return 0;
}

// The abstract colour item has a display name of its own but no creator.
unsigned colorItemNameID()
{
    static const unsigned id = [] {
        std::unique_ptr<ARoot> object(AClassRegistry::create("ARGBColorItem"));
        // The qualified call skips the virtual override, so the answer is the base class's own
        // name and not that of the RGB item used to reach it.
        auto* item = dynamic_cast<AColorItem*>(object.get());
        return item ? item->AColorItem::getDisplayNameID() : 0u;
    }();
    return id;
}

constexpr const char* kNoEdit = "NoEditTool";

// The row number must equal the entry's position in the table, because createRow looks its class
// name up by that index. APath is row 8 since the library-flags entry takes position 0; an entry
// inserted in the middle means renumbering those after it.
#define VX_OBJECT_ROW(row, name, flags)                                                                      \
    {                                                                                                        \
        kClassEntryObject, name, kNoEdit, flags, &createRow<row>, &rowNameID<row>, &rowIconID<row>           \
    }
// Colour items and the solid brush item have a display name but no icon.
#define VX_NAMED_ROW(row, name, flags)                                                                       \
    {                                                                                                        \
        kClassEntryObject, name, kNoEdit, flags, &createRow<row>, &rowNameID<row>, &noID                     \
    }

// The end entry must stay last: loadEntry stops there and knows no other length.
APlugInClassEntry s_builtInTable[] = {
    {kClassEntryLibFlags, nullptr, nullptr, kLibBuiltIn, nullptr, nullptr, nullptr},
    VX_OBJECT_ROW(1, "AGroup", 0),
    VX_OBJECT_ROW(2, "AMask", 0),
    VX_OBJECT_ROW(3, "ADatabase", kClassCoreStructure),
    VX_OBJECT_ROW(4, "ALayer", kClassCoreStructure),
    VX_OBJECT_ROW(5, "ASubstrateLayer", kClassCoreStructure),
    VX_OBJECT_ROW(6, "AGridLayer", kClassCoreStructure),
    VX_OBJECT_ROW(7, "AGuideLayer", kClassCoreStructure),
    VX_OBJECT_ROW(8, "APath", kClassCoreStructure),
    VX_OBJECT_ROW(9, "AEditPath", 0),
    VX_OBJECT_ROW(10, "APathPoint", kClassCoreStructure),
    VX_OBJECT_ROW(11, "AComposite", 0),
    VX_OBJECT_ROW(12, "AOleObject", 0),
    VX_OBJECT_ROW(13, "ABitmap", 0),
    VX_OBJECT_ROW(14, "APostScript", 0),
    VX_OBJECT_ROW(15, "AByteArray", kClassCoreStructure),
    VX_OBJECT_ROW(16, "ADWordArray", kClassCoreStructure),
    VX_OBJECT_ROW(17, "AObArray", kClassCoreStructure),
    VX_OBJECT_ROW(18, "AObList", kClassCoreStructure),
    VX_OBJECT_ROW(19, "AStringList", kClassCoreStructure),
    VX_OBJECT_ROW(20, "AStringArray", kClassCoreStructure),
    {kClassEntryTool, "AMergeTool", nullptr, 0, &createRow<21>, &rowNameID<21>, &rowIconID<21>},
    VX_OBJECT_ROW(22, "APen", 0),
    VX_OBJECT_ROW(23, "ASolidBrush", 0),
    VX_NAMED_ROW(24, "ASolidBrushItem", kClassBrushItem | kClassReference),
    VX_OBJECT_ROW(25, "APenItem", kClassPenItem | kClassReference),
    {kClassEntryObject, "AColorItem", kNoEdit, kClassColorItem | kClassReference, &createRow<26>,
     &colorItemNameID, &noID},
    VX_OBJECT_ROW(27, "ALayerItem", kClassReference),
    VX_NAMED_ROW(28, "ACMYKColorItem", kClassColorItem | kClassReference),
    VX_NAMED_ROW(29, "ARGBColorItem", kClassColorItem | kClassReference),
    VX_NAMED_ROW(30, "ALABColorItem", kClassColorItem | kClassReference),
    VX_NAMED_ROW(31, "AXYZColorItem", kClassColorItem | kClassReference),
    {kClassEntryEnd, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

#undef VX_OBJECT_ROW
#undef VX_NAMED_ROW

} // namespace

extern "C" APlugInClassEntry* APlugInExportGetList()
{
    return s_builtInTable;
}

// ---------------------------------------------------------------- APlugInLib

APlugInLib::APlugInLib(const char* path)
{
    // A library from a path starts without flags, so release() keeps it loaded until
    // kLibUnloadable is added.
    if (path)
        m_path = path;
    else
        m_flags = kLibBuiltIn;
}

APlugInLib::APlugInLib(APlugInClassEntry* table) : m_flags(kLibBuiltIn), m_table(table) {}

APlugInLib::~APlugInLib()
{
    if (m_module) {
        // Freed whatever its flags say; the built-in table has no module.
        m_flags |= kLibUnloadable;
        // However many loads are still held, a count of 1 makes the single release below reach 0
        // and free the module.
        m_refCount = 1;
        release();
    }
}

int APlugInLib::load()
{
    // Only the first use does any work; with a count above 0 the module and its table are already
    // there.
    if (m_refCount == 0) {
        if (m_flags & kLibBuiltIn) {
            if (!m_table)
                m_table = APlugInExportGetList();
        } else {
            m_module = LoadLibrary(m_path.c_str());
            if (!m_module)
                return 0;
            // A library reloaded may sit at another address: its table is fetched again.
            m_table = nullptr;
            // A file that loads but exports no table is unloaded again, which leaves the object as
            // it was before the call, with a count of 0.
            if (!getClassTable()) {
                FreeLibrary(m_module);
                m_module = nullptr;
                return 0;
            }
        }
    }
    ++m_refCount;
    return 1;
}

int APlugInLib::getClassTable()
{
    // Without a module there is nothing to look up, so a built-in library answers only from the
    // table it already has.
    if (!m_table && m_module) {
        auto get =
            reinterpret_cast<APlugInExportGetListProc>(GetProcAddress(m_module, "APlugInExportGetList"));
        if (get)
            m_table = get();
    }
    return m_table ? 1 : 0;
}

unsigned APlugInLib::release()
{
    if (m_refCount == 0)
        return 0;
    // A library that may not be unloaded is pinned at 1: after three loads one release gives 1,
    // not 2. As the count never falls to 0 here, load() does not open the file again.
    if (!(m_flags & kLibUnloadable) || (m_flags & kLibBuiltIn)) {
        m_refCount = 1;
        return m_refCount;
    }
    if (--m_refCount == 0 && m_module) {
        // The members are cleared before the module is freed, so even when freeing fails the
        // object counts as unloaded and the next load() starts afresh.
        HMODULE module = m_module;
        m_module = nullptr;
        m_table = nullptr;
        if (!FreeLibrary(module)) {
            // Reported, never thrown: this runs from the destructor too.
            const char* why = dlerror();
            std::fprintf(stderr, "Failed to close lib %s: %s\n", m_path.c_str(), why ? why : "unknown error");
        }
    }
    return m_refCount;
}

// ---------------------------------------------------------------- AClassItem

AClassItem::AClassItem(uint32_t type, const char* className, const char* editToolName, uint32_t flags,
                       int libIndex, int entryIndex)
    : m_type(type), m_className(className ? className : ""), m_editToolName(editToolName ? editToolName : ""),
      m_libIndex(libIndex), m_entryIndex(entryIndex), m_flags(flags)
{
}

// On success *libOut is the library with one load counted, which the caller must release or
// deliberately keep. On null no load is held and *libOut is null.
const APlugInClassEntry* AClassItem::loadEntry(const AConfig& config, APlugInLib** libOut) const
{
    *libOut = nullptr;
    if (m_entryIndex < 0)
        return nullptr;
    APlugInLib* lib = config.getPlugInLib(m_libIndex);
    if (!lib || !lib->load())
        return nullptr;
    const APlugInClassEntry* table = lib->getTable();
    // The entry index was counted when the table was read; a table is walked to it again in
    // case the library changed on disk between loads.
    for (int i = 0; table && i <= m_entryIndex; ++i) {
        // Ends the walk when the table has become shorter: index 5 in a table whose end entry is
        // at 3 gives null instead of a read past the end.
        if (table[i].type == kClassEntryEnd)
            break;
        if (i == m_entryIndex) {
            *libOut = lib;
            return &table[i];
        }
    }
    // Balances the load() above, since the caller gets no library to release.
    lib->release();
    return nullptr;
}

ARoot* AClassItem::createInstance(const AConfig& config) const
{
    APlugInLib* lib = nullptr;
    const APlugInClassEntry* entry = loadEntry(config, &lib);
    if (!entry)
        return nullptr;
    // The load is kept: the new object's code lives in the library, which must stay loaded
    // while the object may live.
    ARoot* object = entry->creator ? entry->creator() : nullptr;
    // With no object to protect, the load is given back at once.
    if (!object)
        lib->release();
    return object;
}

unsigned AClassItem::getDisplayNameID(const AConfig& config) const
{
    APlugInLib* lib = nullptr;
    const APlugInClassEntry* entry = loadEntry(config, &lib);
    if (!entry)
        return 0;
    // The identifier is fetched before the release, which may unload the library along with the
    // entry and its function.
    const unsigned id = entry->displayNameID ? entry->displayNameID() : 0;
    lib->release();
    // The limit is exclusive: 19 becomes 0 and 20 is returned as it is.
    return id < 20 ? 0 : id;
}

unsigned AClassItem::getIconID(const AConfig& config) const
{
    APlugInLib* lib = nullptr;
    const APlugInClassEntry* entry = loadEntry(config, &lib);
    if (!entry)
        return 0;
    const unsigned id = entry->displayIconID ? entry->displayIconID() : 0;
    lib->release();
    return id < 20 ? 0 : id;
}

uint32_t AClassItem::getFlags(const AConfig& config) const
{
    APlugInLib* lib = nullptr;
    const APlugInClassEntry* entry = loadEntry(config, &lib);
    if (!entry)
        return 0;
    // Copied out first, because the entry may no longer be readable after the release.
    const uint32_t flags = entry->flags;
    lib->release();
    return flags;
}
