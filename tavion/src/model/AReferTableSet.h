// A set of reference tables, one per registered reference class in the order of the class list
// (the colour class "AColorItem" always first). Documents (through AReferenceManager), libraries
// and swatch tables are sets.
#pragma once

#include "vxutil/AFilePath.h"
#include "vxutil/AObArray.h"
#include "vxutil/ARoot.h"
#include "vxutil/AStringArray.h"

#include <vector>

class AArchive;
class AMapPtrToPtr;
class AObject;
class AReferItem;
class AReferTable;
class IStorage;

class AReferTableSet : public ARoot
{
    VX_DECLARE_CLASSNAME(AReferTableSet)
  public:
    // One new empty table per registered class.
    AReferTableSet();
    AReferTableSet(const AReferTableSet&) = delete;
    AReferTableSet& operator=(const AReferTableSet&) = delete;
    // Deletes the tables from the last to the first.
    ~AReferTableSet() override;

    // Fills the class list from the configuration's reference classes in registry order, with
    // "AColorItem" moved to the front. 0 without a configuration.
    static int onInitialize();
    // Sets the class list directly (hosts and tests that have no configuration).
    static void setReferTypes(const AStringArray& names);
    static const AStringArray& getReferTypes() { return m_aReferTypes; }
    static int findReferIndexByName(const char* name);

    int getTableCount() const { return m_tables.GetSize(); }
    AReferTable* getTableAt(int index) const;
    AReferTable* getReferTable(const char* className) const;
    AObArray* getTables() { return &m_tables; }
    // The table an item belongs in: "AColorItem" for every colour item, else the table named
    // after the item's class. With create, a missing table is added at the end (a class the
    // configuration did not list still has one store); else null.
    AReferTable* getTableFor(const AReferItem* item, int create);
    const AFilePath& getFilePath() const { return m_filePath; }
    void setFilePath(const AFilePath& path) { m_filePath = path; }

    // The item of this set that stands for item (mapped before, an equal item, or a new copy);
    // null when the set has no table for the item's class. With mapped, tells whether the map
    // already held the item: its result's content was merged when the item entered the map, and
    // merging it again would find the same items (this set's own by then), so callers skip it.
    AReferItem* mergeRefItem(AMapPtrToPtr& map, AReferItem* item, bool* mapped = nullptr);
    // Gives an object's pen and fill this set's items.
    void mergeObjPenAndBrush(AMapPtrToPtr& map, AObject* object);

    // The per-table streams (class name + " Data") of a "Reference" storage. Storing writes a
    // stream for every table holding items; loading reads each table's stream when present.
    static void vextoSerializeTables(AArchive& ar, IStorage* storage, AObArray* tables);

    // A run of merges into this set (a copy, a separation, a paste): while it lasts, the set's
    // tables find equal items through their content index instead of walking a bucket per item.
    class MergeBatch
    {
      public:
        explicit MergeBatch(AReferTableSet& set);
        MergeBatch(const MergeBatch&) = delete;
        MergeBatch& operator=(const MergeBatch&) = delete;
        ~MergeBatch();

      private:
        std::vector<AReferTable*> m_tables;
    };

  protected:
    static AStringArray m_aReferTypes;
    AObArray m_tables; // owned AReferTable*
    AFilePath m_filePath;
};
