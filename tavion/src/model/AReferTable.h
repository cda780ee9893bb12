// One reference table: the shared items of one reference class in table order, with a hash of
// their keys so that equal items are found and handed out instead of new duplicates. Every item
// in the table is registered in the bucket of its hash key, and no other item is (undo and redo
// of table edits keep the buckets in step). Table edits between beginTransaction and
// endTransaction are recorded as one undo step.
//
// While the tables of a set take in many items at once (a copy or a paste, see
// AReferTableSet::MergeBatch), lookups go through an index of the buckets by content hash, built
// at the first lookup and dropped when the batch ends; within a batch the items' contents do not
// change, and a removal drops the index (it is built again when next needed).
//
// Ownership: the table deletes unused items (use count 0) when it is purged or destroyed; items
// still in use are left to their holders.
#pragma once

#include "vxutil/AObList.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class AAttrib;
class AGroupTransaction;
class AReferItem;
class ATransaction;
class ATransactionBase;

class AReferTable : public AObList
{
    VX_DECLARE_CLASSNAME(AReferTable)
  public:
    explicit AReferTable(const AString& name = AString());
    AReferTable(const AReferTable&) = delete;
    AReferTable& operator=(const AReferTable&) = delete;
    ~AReferTable() override;

    const AString& getName() const { return m_name; }
    void setName(const AString& name) { m_name = name; }

    // The item the table holds for item: item itself when already held; an equal held item when
    // item is unused (count 0 or less) and force is 0; else item, entered at the end or before
    // `before`. Use counts are never changed here.
    AReferItem* addItem(AReferItem* item, int force, AReferItem* before);
    // The first item of item's bucket equal to it (a named item only matches its own name).
    AReferItem* findItemByData(const AReferItem* item) const;
    AReferItem* findItemByName(const AString& name) const;
    void addHashItem(AReferItem* item);
    void removeHashItem(AReferItem* item);
    // Whether the item is registered in its bucket.
    bool isHashed(const AReferItem* item) const;
    // Re-registers the item after an edit made its membership change.
    void syncHashItem(AReferItem* item);
    // Lookups through the content index from now on (nested calls count), and back to the plain
    // buckets when every begin has its end.
    void beginIndexedLookup();
    void endIndexedLookup();
    // Deletes every unused item; 1 when at least one went.
    int purge();
    // Moves other's items in (equal unused items of other are deleted); other ends empty.
    void merge(AReferTable& other);

    // ---- undoable edits (need an active document view; 0 without)
    int beginTransaction();
    const ATransactionBase* endTransaction(const char* undoName, const AGroupTransaction* group);
    void abortTransaction();
    void setTransFlags(unsigned flags, int on);
    int onDeleteItem(AReferItem* item);
    int onDeleteItems(const AObList* items);
    int onInsertItem(AReferItem* item, AReferItem* before);
    int onInsertItems(const AObList* items, AReferItem* before);
    int onOrderItem(AReferItem* item, AReferItem* before);
    // position: -3 one place towards the front, -2 one place towards the end, -1 to the end,
    // 1 to the front, p >= 2 to the 1-based place p (of destination, this table when null).
    int onOrderItemEx(AReferItem* item, long position, AReferTable* destination);
    int onChangeAttributes(AReferItem* item, const AAttrib* attrib);

    // The item list in the list's archive form; loading appends the items read and hashes them.
    int vextoSerialize(AArchive& ar) override;

  private:
    struct ContentIndex;
    void handToTransaction(class AUndoRedoOp* op);
    // The index while lookups are indexed (built on first use); null otherwise.
    ContentIndex* contentIndex() const;
    void dropContentIndex();

    AString m_name;
    std::unique_ptr<ATransaction> m_transaction;
    std::map<uint16_t, std::vector<AReferItem*>> m_hash;
    int m_indexedLookups = 0;
    mutable std::unique_ptr<ContentIndex> m_contentIndex;
    uint32_t m_reserved = 0;
};
