// A document's set of reference tables, and the application's standard reference library from
// which every new document copies its starting colours, pen, fill and layer items. The library is
// read from the compound file beside the host program (the program's path with the extension
// replaced by ".rfl"); a missing or unreadable file gives the built-in library.
#pragma once

#include "tavion/model/AReferTableSet.h"

#include <cstdint>
#include <string>
#include <vector>

class AArchive;
class ADatabase;
class ADocument;
class AObList;
class AObject;
class IStorage;

// The bytes of a table whose class this build lacks (a missing plug-in), kept from a load so
// that the next store writes them back unchanged.
struct AKeptTable {
    AString name;               // the table's class name, as "Reference/Header" lists it
    std::vector<uint8_t> bytes; // its "<class> Data" stream
};

class AReferenceManager : public AReferTableSet
{
    VX_DECLARE_CLASSNAME(AReferenceManager)
  public:
    AReferenceManager() = default;

    // ---- the library (class-wide)
    // Sets the library path from the host program and the class list from the configuration.
    static int onInitialize();
    static const std::string& getLibraryFile() { return m_swLibraryFile; }
    static void setLibraryFile(const std::string& path) { m_swLibraryFile = path; }
    // Builds the built-in library: colours Black, White, Red, Green, Blue; the pen and solid fill
    // "Black"; the layer items Substrate, Grid, Layer 1, Guide.
    static int createStdLibrary();
    // Reads the library file. A missing file gives the built-in library (1). A damaged file is
    // reported with a stop message; the built-in library is used and 0 returned.
    static int loadStdReference();
    // Writes the library to a compound file (safely replaced). 1 on success.
    static int storeStdReference(const std::string& path);
    static int freeStdReference();
    static AReferTable* getReferLibrary(const char* className);

    // ---- the document's tables
    // Fills the tables from the library (items other items refer to enter first).
    void copyRefFromLibrary();
    // Purges every table, from the last to the first.
    void purgeTables();
    // A new manager holding copies of the items the databases' objects use (caller owns it).
    AReferenceManager* separateReference(const AObList* databases);
    // Brings every item the other document's pages and master use into this manager and points
    // their objects at this manager's items.
    int mergeReference(ADocument* other);

    // With a storage: the "Header" stream (the class list) and one stream per table. Without: a
    // tagged block (tag 0 the root block, tag 1 the tables).
    int vextoSerialize(AArchive& ar, IStorage* storage);
    int vextoSerialize(AArchive& ar) override { return vextoSerialize(ar, nullptr); }
    // Tables of unregistered classes the last load kept (listed in "Reference/Header" and written
    // back after the others by the next store).
    const std::vector<AKeptTable>& getKeptTables() const { return m_keptTables; }

  protected:
    void addReference(ADatabase* database);
    void addReferenceByObject(AMapPtrToPtr& map, AObject* object);
    static void vextoSerializeHelper(AArchive& ar, IStorage* storage, AObArray* tables,
                                     std::vector<AKeptTable>* kept = nullptr);

  private:
    std::vector<AKeptTable> m_keptTables;
    static AObArray m_stdLibrary; // owned AReferTable*
    static std::string m_swLibraryFile;
};
