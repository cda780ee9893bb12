// A swatch library: a set of reference tables (mostly colours) kept in a compound file outside any
// document. It loads, merges and saves swatch files, takes over the items the active document
// uses, imports plain-text colour libraries, hides near-duplicates and sorts its colours.
//
// Swatch file streams: "Header" (empty), "ReferTypes" (the class names of the non-empty tables),
// one "<class> Data" per listed name, "ClassTable". Saving writes a transacted file and commits
// only after every stream is written; loading and importing read into new tables and swap them
// in only when the whole file was read, so a failure leaves the library as it was.
#pragma once

#include "tavion/model/AReferTableSet.h"
#include "vxutil/AString.h"

class AReferItem;
class AReferTable;

class ASwatchTable : public AReferTableSet
{
    VX_DECLARE_CLASSNAME(ASwatchTable)
  public:
    // Text-library prefix levels beyond this are rejected.
    static constexpr int kMaxPrefixLevels = 20;

    ASwatchTable() = default;

    int isModifiable() const { return m_modifiable; }
    void setModifiable(int on) { m_modifiable = on; }
    int isModified() const { return m_modified; }
    void setModified(int on) { m_modified = on; }
    int isChanged() const { return m_changed; }
    void setChanged(int on) { m_changed = on; }

    // The file name up to its first '.'; empty for a folder or a path without a file name.
    AString getTableName() const;
    // Empty tables, one per registered class; no file path.
    void newTable();
    // A new library read from the file (the file path becomes path). 0 on failure, with the
    // library left as it was.
    int load(const AFilePath& path);
    // Reads a swatch file into the library: with viaCopies its items are merged as copies (equal
    // items are shared, the file's visible flags carried over), else its tables replace the
    // library's tables of the same names. The items read get the file's folder as vendor and its
    // name as type when they have none. 0 (with a stop message) on failure; the library is left
    // as it was.
    int merge(const AFilePath& path, int viaCopies);
    // Writes the library; 1 on success. The old file stays as it was when anything fails.
    int save(const AFilePath& path);
    // Adds an item (after `after`, or at the front) and returns the item the library shows.
    AReferItem* addItem(AReferItem* item, AReferItem* after);
    // Copies every item the active document uses into the library; 0 without an active document.
    int mergeFromDoc();
    // Hides (or removes, when unused) each visible colour that has a similar later one.
    int mergeSimilarColor();
    // Appends the visible items of every table (or of the named class's table) to out.
    void getViewItems(AReferTable& out, const AString* className) const;
    // Mode 0 name, 1 RGB, 2 HSV, 3 vendor, 4 type, 5 part; modes other than 0 sort only colours.
    void sortByCategory(int mode, const AString* className);
    // Moves the colours used in the active view's page (every object of its layers, into groups)
    // to the front, most used first.
    void sortByUse();
    // Imports a plain-text colour library into the colour table; 1 on success. A file that cannot
    // be read, has no header or is malformed leaves the library as it was.
    int loadLibrary(const AFilePath& path);

  private:
    AReferTable* targetTable(const AReferItem* item) const;
    void sortTable(AReferTable& table, int mode);

    int m_modifiable = 0;
    int m_modified = 0;
    int m_changed = 0;
};
