// Class tables and the libraries that carry them.
//
// Every plug-in library of the "Plugins" folder exports the unmangled function
// APlugInExportGetList, which returns its class table: an array of APlugInClassEntry ended by an
// entry of type 0. The core exports the same function for its own built-in table. The structure
// keeps the fields, order, type codes and flags of the table format with native pointers.
//
// APlugInLib is one registered library (or an in-process table); AClassItem one registered class,
// found again through its library index and entry index.
#pragma once

#include "vxutil/ARoot.h"
#include "vxutil/AString.h"
#include "win/WinTypes.h"

#include <cstdint>

extern "C" {

// Entry types.
enum : uint32_t {
    kClassEntryEnd = 0,
    kClassEntryObject = 1,   // document object class
    kClassEntryTool = 2,     // tool
    kClassEntryLibFlags = 3, // library flags (in the flags field)
    kClassEntryImport = 4,   // import filter
    kClassEntryExport = 5,   // export filter
    kClassEntryDrag = 6,     // drag handler (the flags field is the drag identifier)
    kClassEntryEditTool = 7, // edit-tool override of a document object class
};

// Entry flags.
enum : uint32_t {
    kClassReference = 0x4, // a shared item kept in reference tables
    kClassDefaultTool = 0x8,
    kClassFont = 0x10,
    kClassBrushItem = 0x20,
    kClassPenItem = 0x40,
    kClassColorItem = 0x80,
    kClassCoreStructure = 0x400, // database, layers, paths, path points and containers
};

// Library flags (entry type 3).
enum : uint32_t {
    kLibUnloadable = 0x1, // may be unloaded while none of its classes is in use
    kLibBuiltIn = 0x2,    // a table inside the process, no library file
};

struct APlugInClassEntry {
    uint32_t type;
    const char* className;
    const char* editToolName; // or null
    uint32_t flags;
    ARoot* (*creator)();         // a new instance owned by the caller, or null
    unsigned (*displayNameID)(); // string resource identifier, or null
    unsigned (*displayIconID)(); // icon resource identifier, or null
};

using APlugInExportGetListProc = APlugInClassEntry* (*)();

// The core's built-in table.
APlugInClassEntry* APlugInExportGetList();
}

class APlugInLib : public ARoot
{
    VX_DECLARE_CLASSNAME(APlugInLib)
  public:
    // A library file at `path` (a host path), or, with a null path, the built-in table.
    explicit APlugInLib(const char* path);
    // An in-process table (flagged built-in: never unloaded).
    explicit APlugInLib(APlugInClassEntry* table);
    APlugInLib(const APlugInLib&) = delete;
    APlugInLib& operator=(const APlugInLib&) = delete;
    // Frees a loaded library file; a failure to free is reported, never thrown.
    ~APlugInLib() override;

    // Loads the library when its count is 0 and counts one more use. 1 on success; 0 (count
    // unchanged) when the file does not load or has no table.
    int load();
    // 1 when the table is known (looked up and called once when it is not).
    int getClassTable();
    // One use less. A library not flagged 0x1, or flagged 0x2, keeps a count of 1 and stays
    // loaded; at 0 the file is unloaded. Returns the count.
    unsigned release();

    const AString& getPath() const { return m_path; }
    uint32_t getFlags() const { return m_flags; }
    void addFlags(uint32_t flags) { m_flags |= flags; }
    const APlugInClassEntry* getTable() const { return m_table; }
    unsigned getRefCount() const { return m_refCount; }
    bool isLoaded() const { return m_module != nullptr || (m_flags & kLibBuiltIn); }

  private:
    AString m_path;
    uint32_t m_flags = 0;
    APlugInClassEntry* m_table = nullptr;
    HMODULE m_module = nullptr;
    unsigned m_refCount = 0;
};

class AConfig;

class AClassItem : public ARoot
{
    VX_DECLARE_CLASSNAME(AClassItem)
  public:
    AClassItem(uint32_t type, const char* className, const char* editToolName, uint32_t flags,
               int libIndex = -1, int entryIndex = -1);

    // A new instance through the owning library (loaded again when needed; the load is kept
    // while the instance may live, so a library is never unloaded under its objects). Null when
    // the item has no entry, the library is missing or does not load, or has no creator.
    ARoot* createInstance(const AConfig& config) const;
    // The entry's display-name and icon identifiers; identifiers below 20 count as none (0).
    unsigned getDisplayNameID(const AConfig& config) const;
    unsigned getIconID(const AConfig& config) const;
    // The entry's flags as the library's table gives them (0 when it cannot be read).
    uint32_t getFlags(const AConfig& config) const;

    uint32_t m_type;
    AString m_className;
    AString m_editToolName;
    int m_libIndex;
    int m_entryIndex;
    uint32_t m_flags;

  private:
    // The loaded library's entry, or null (no load is then held).
    const APlugInClassEntry* loadEntry(const AConfig& config, APlugInLib** lib) const;
};
