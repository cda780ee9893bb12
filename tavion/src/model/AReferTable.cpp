/*
 * Keeps shared items in an ordered list with buckets by hash key beside it, and holds the two in
 * step through direct edits, undo and redo, and loading. Lookups use the buckets or, between
 * beginIndexedLookup and endIndexedLookup, a finer index by content hash that is built on demand
 * and dropped when an item is unregistered. The undoable edits check their arguments, change the
 * list, then hand a step to the open transaction. An item whose hash key is about to change must
 * be unregistered first and registered again afterwards.
 */
#include "tavion/model/AReferTable.h"

#include "tavion/model/AAttrib.h"
#include "tavion/model/AReferItem.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/ATransaction.h"
#include "tavion/model/AUndoRedoOp.h"
#include "vxutil/AArchive.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

VX_IMPLEMENT_CLASSNAME(AReferTable)

namespace
{
// The insert/delete step of a table: after every replay the moved items are registered in (or
// taken out of) the table's buckets, so that lookups never hand out an item that left the table.
class AReferTableInsertDelete : public AUROP_ObList_Insert_Delete
{
  public:
    AReferTableInsertDelete(AReferTable* table, int inserted, APtrList* positions)
        : AUROP_ObList_Insert_Delete(table, inserted, positions), m_table(table)
    {
        for (POSITION p = positions->GetHeadPosition(); p;)
            if (auto* item =
                    dynamic_cast<AReferItem*>(static_cast<ALIST_POSITION*>(positions->GetNext(p))->item))
                m_items.push_back(item);
    }
    int execute() override
    {
        int r = AUROP_ObList_Insert_Delete::execute();
        // Undo and redo both come through here, so each item is synced by whether it is in the
        // list now, not by the direction of the step.
        for (AReferItem* item : m_items)
            m_table->syncHashItem(item);
        return r;
    }

  private:
    AReferTable* m_table;
    std::vector<AReferItem*> m_items;
};
} // namespace

// The buckets regrouped by content hash: the items of one group share bucket and content hash and
// keep their bucket order, so the first equal item of a group is the first equal item of its
// bucket (equal items have the same content hash).
struct AReferTable::ContentIndex {
    static uint64_t groupKey(uint16_t bucket, size_t content)
    {
        // The multiplication spreads the content hash over all 64 bits. A content hash of 0 leaves
        // just the bucket number, so bucket 7 gives key 7. Should two different pairs ever give
        // one key, equal still tells their items apart.
        return (uint64_t(content) * 0x9E3779B97F4A7C15ull) ^ bucket;
    }
    struct GroupHash {
        size_t operator()(uint64_t key) const { return size_t(key ^ (key >> 29)); }
    };
    void add(uint16_t bucket, AReferItem* item)
    {
        groups[groupKey(bucket, item->getContentHash())].push_back(item);
        hashed.insert({item, bucket});
    }
    std::unordered_map<uint64_t, std::vector<AReferItem*>, GroupHash> groups;
    // Every registered item with the bucket it is registered in.
    std::set<std::pair<const AReferItem*, uint16_t>> hashed;
};

AReferTable::AReferTable(const AString& name) : m_name(name) {}

AReferTable::~AReferTable()
{
    // Unused items go with the table; items still in use are left to their holders.
    while (!IsEmpty()) {
        // The item leaves the list before it is deleted, so the list never holds a freed pointer.
        auto* item = dynamic_cast<AReferItem*>(RemoveHead());
        if (item && item->getRefCount() <= 0)
            delete item;
    }
    m_hash.clear();
}

// ---------------------------------------------------------------- adding and finding

AReferItem* AReferTable::addItem(AReferItem* item, int force, AReferItem* before)
{
    if (!item)
        return nullptr;
    if (isHashed(item))
        return item;
    // Only an unused item may give way to an equal one; holders of a used item would otherwise
    // point at something outside the table. The caller must compare the result with its argument,
    // which stays the caller's to dispose of when they differ.
    if (item->getRefCount() <= 0 && !force) {
        if (AReferItem* equal = findItemByData(item))
            return equal;
    }
    // When the given neighbour is not in this table, the item goes to the end.
    POSITION at = before ? Find(before) : nullptr;
    if (at)
        InsertBefore(at, item);
    else
        AddTail(item);
    addHashItem(item);
    return item;
}

AReferItem* AReferTable::findItemByData(const AReferItem* item) const
{
    if (!item)
        return nullptr;
    const std::vector<AReferItem*>* candidates = nullptr;
    if (ContentIndex* index = contentIndex()) {
        auto group = index->groups.find(ContentIndex::groupKey(item->getHashKey(), item->getContentHash()));
        // Equal items share key and content hash, so a missing group proves that there is no equal
        // item.
        if (group == index->groups.end())
            return nullptr;
        candidates = &group->second;
    } else {
        auto bucket = m_hash.find(item->getHashKey());
        if (bucket == m_hash.end())
            return nullptr;
        candidates = &bucket->second;
    }
    const char* name = item->getItemName();
    // A named item matches only a candidate of the same name: equal pens called "Thin" and
    // "Outline" stay apart. An item without a name takes the first equal candidate, whatever that
    // one is called.
    const bool named = name && *name;
    for (AReferItem* candidate : *candidates) {
        if (named) {
            const char* other = candidate->getItemName();
            if (std::strcmp(name, other ? other : "") != 0)
                continue;
        }
        if (candidate->equal(*item))
            return candidate;
    }
    return nullptr;
}

AReferItem* AReferTable::findItemByName(const AString& name) const
{
    // The buckets know nothing of names, so this walks the list, and the first item in list order
    // wins.
    for (POSITION pos = GetHeadPosition(); pos;) {
        auto* item = dynamic_cast<AReferItem*>(GetNext(pos));
        if (item && name == AString(item->getItemName()))
            return item;
    }
    return nullptr;
}

void AReferTable::addHashItem(AReferItem* item)
{
    if (!item || isHashed(item))
        return;
    const uint16_t key = item->getHashKey();
    m_hash[key].push_back(item);
    // Appending to bucket and group alike keeps their orders the same, so additions needn't drop
    // the index.
    if (m_contentIndex)
        m_contentIndex->add(key, item);
}

void AReferTable::removeHashItem(AReferItem* item)
{
    if (!item)
        return;
    // The item's hashes may have changed since it was indexed, so its group might not be found
    // again. The whole index goes and the next indexed lookup rebuilds it, which makes alternating
    // removals and lookups costly.
    dropContentIndex();
    // The item may have changed since it was hashed: look in its bucket first, then everywhere.
    auto bucket = m_hash.find(item->getHashKey());
    auto removeFrom = [&](std::map<uint16_t, std::vector<AReferItem*>>::iterator b) {
        auto it = std::find(b->second.begin(), b->second.end(), item);
        if (it == b->second.end())
            return false;
        b->second.erase(it);
        // Erasing the bucket ends the iterator's life, so the callers return at once after a
        // success.
        if (b->second.empty())
            m_hash.erase(b);
        return true;
    };
    if (bucket != m_hash.end() && removeFrom(bucket))
        return;
    // An item registered under key 5 that now reports 9 is found only by this scan.
    for (auto b = m_hash.begin(); b != m_hash.end(); ++b)
        if (removeFrom(b))
            return;
}

bool AReferTable::isHashed(const AReferItem* item) const
{
    // An item counts as registered only under the key it reports now. It must not be null.
    if (ContentIndex* index = contentIndex())
        return index->hashed.count({item, item->getHashKey()}) != 0;
    auto bucket = m_hash.find(item->getHashKey());
    return bucket != m_hash.end() &&
           std::find(bucket->second.begin(), bucket->second.end(), item) != bucket->second.end();
}

void AReferTable::syncHashItem(AReferItem* item)
{
    // The list decides. Registering an item twice or removing an unregistered one does nothing to
    // the buckets, so this may be called in any state.
    if (Find(item))
        addHashItem(item);
    else
        removeHashItem(item);
}

void AReferTable::beginIndexedLookup()
{
    ++m_indexedLookups;
}

void AReferTable::endIndexedLookup()
{
    // Calls nest and the last end frees the index; an end without a begin is ignored.
    if (m_indexedLookups > 0 && --m_indexedLookups == 0)
        dropContentIndex();
}

AReferTable::ContentIndex* AReferTable::contentIndex() const
{
    if (m_indexedLookups <= 0)
        return nullptr;
    if (!m_contentIndex) {
        auto index = std::make_unique<ContentIndex>();
        // Walking each bucket from front to back gives the groups the same order, so indexed and
        // plain lookups find the same first match.
        for (const auto& [key, items] : m_hash)
            for (AReferItem* item : items)
                index->add(key, item);
        m_contentIndex = std::move(index);
    }
    return m_contentIndex.get();
}

void AReferTable::dropContentIndex()
{
    m_contentIndex.reset();
}

// ---------------------------------------------------------------- purging and merging

int AReferTable::purge()
{
    int removed = 0;
    for (POSITION pos = GetHeadPosition(); pos;) {
        // GetNext moves pos on before the item is removed, so the walk never stands on a removed
        // position.
        POSITION here = pos;
        auto* item = dynamic_cast<AReferItem*>(GetNext(pos));
        if (item && item->getRefCount() == 0) {
            // This needs the item's hash key, so it comes before the delete. Deleting a pen also
            // lowers its colour's count, so a colour table purged after the pen table can free
            // more.
            removeHashItem(item);
            RemoveAt(here);
            delete item;
            removed = 1;
        }
    }
    return removed;
}

void AReferTable::merge(AReferTable& other)
{
    std::vector<AReferItem*> items;
    for (POSITION pos = other.GetHeadPosition(); pos;)
        if (auto* item = dynamic_cast<AReferItem*>(other.GetNext(pos)))
            items.push_back(item);
    other.RemoveAll();
    other.m_hash.clear();
    other.dropContentIndex();
    // The items are already out of the other table. An unused one with an equal here is deleted,
    // while one in use joins the list even beside an equal, because its holders point at it.
    for (AReferItem* item : items)
        if (addItem(item, 0, nullptr) != item)
            delete item;
}

// ---------------------------------------------------------------- undoable edits

int AReferTable::beginTransaction()
{
    // Table edits are recorded for the document of the active view.
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    ADocument* doc = view ? shell.getDocument(view) : nullptr;
    // Without a document no transaction is opened, and later edits still happen but can't be
    // undone.
    if (!doc)
        return 0;
    m_transaction = std::make_unique<ATransaction>(shell.getUndoRedoManager(doc), shell.getCurDatabase(view));
    m_transaction->setTransactionFlags(TF_ANNOUNCE, 1);
    m_transaction->setTransactionFlags(TF_GROUP_REGION | TF_FULL_REDRAW, 0);
    return m_transaction->begin();
}

const ATransactionBase* AReferTable::endTransaction(const char* undoName, const AGroupTransaction* group)
{
    if (!m_transaction)
        return nullptr;
    const ATransactionBase* stored = m_transaction->end(undoName, group);
    // The stored step is a copy; the table's own transaction goes.
    if (stored == m_transaction.get())
        stored = nullptr;
    m_transaction.reset();
    return stored;
}

void AReferTable::abortTransaction()
{
    if (!m_transaction)
        return;
    m_transaction->abort();
    m_transaction.reset();
}

void AReferTable::setTransFlags(unsigned flags, int on)
{
    if (m_transaction)
        m_transaction->setTransactionFlags(flags, on);
}

void AReferTable::handToTransaction(AUndoRedoOp* op)
{
    // The caller gives up the step either way. Without an active transaction it is deleted, and
    // the edit itself stands.
    if (m_transaction && m_transaction->isActive())
        m_transaction->receiveReportItem(op);
    else
        delete op;
}

int AReferTable::onDeleteItems(const AObList* items)
{
    if (!items)
        return 0;
    // Every item is checked before anything changes, so a refusal leaves the table untouched. A
    // repeated item is refused because its position would be recorded twice.
    std::unordered_set<const ARoot*> seen;
    for (POSITION pos = items->GetHeadPosition(); pos;) {
        ARoot* item = items->GetNext(pos);
        if (!dynamic_cast<AReferItem*>(item) || !Find(item) || !seen.insert(item).second)
            return 0;
    }
    auto* positions = new APtrList();
    // The positions must be taken while the items are still in the list; undo puts the items back
    // there. The items themselves are not deleted.
    AObListEdit::getItemPosList(*this, *items, *positions);
    AObListEdit::deleteItems(*this, *positions);
    for (POSITION pos = items->GetHeadPosition(); pos;)
        removeHashItem(static_cast<AReferItem*>(items->GetNext(pos)));
    handToTransaction(new AReferTableInsertDelete(this, 0, positions));
    return 1;
}

int AReferTable::onDeleteItem(AReferItem* item)
{
    // A null item is refused by the class check in onDeleteItems.
    AObList list;
    list.AddTail(item);
    return onDeleteItems(&list);
}

int AReferTable::onInsertItems(const AObList* items, AReferItem* before)
{
    if (!items)
        return 0;
    std::unordered_set<const ARoot*> seen;
    for (POSITION pos = items->GetHeadPosition(); pos;) {
        ARoot* item = items->GetNext(pos);
        if (!dynamic_cast<AReferItem*>(item) || Find(item) || !seen.insert(item).second)
            return 0;
    }
    // Without a neighbour from this table the items go to the end. They get consecutive indices:
    // three items inserted at 2 are recorded at 2, 3 and 4.
    const int start = before && Find(before) ? getIndex(before) : GetCount();
    auto* positions = new APtrList();
    int index = start;
    for (POSITION pos = items->GetHeadPosition(); pos;)
        positions->AddTail(new ALIST_POSITION{items->GetNext(pos), index++});
    AObListEdit::insertItems(*this, *positions);
    for (POSITION pos = items->GetHeadPosition(); pos;)
        addHashItem(static_cast<AReferItem*>(items->GetNext(pos)));
    handToTransaction(new AReferTableInsertDelete(this, 1, positions));
    return 1;
}

int AReferTable::onInsertItem(AReferItem* item, AReferItem* before)
{
    AObList list;
    list.AddTail(item);
    return onInsertItems(&list, before);
}

int AReferTable::onOrderItem(AReferItem* item, AReferItem* before)
{
    if (!item || !Find(item))
        return 0;
    // Positions count from 1 here. In A B C D, moving A before D gives target 4 and current 1;
    // taking A out shifts the rest down, so position 3 is passed on and the result is B C A D.
    // Moving D before B passes 2 unchanged and gives A D B C.
    const long target = (before && Find(before)) ? getIndex(before) + 1 : GetCount() + 1;
    const long current = getIndex(item) + 1;
    if (target > current)
        return onOrderItemEx(item, target - 1, this);
    if (target < current)
        return onOrderItemEx(item, target, this);
    return 1;
}

int AReferTable::onOrderItemEx(AReferItem* item, long position, AReferTable* destination)
{
    if (!destination)
        destination = this;
    // Positions from 1 up are places; -1 means the end, -2 one step later and -3 one step earlier.
    // In another table -3 means the front and -2 the end.
    if (!item || !Find(item) || position == 0 || position < -3)
        return 0;
    const long present = getIndex(item);
    const long last = GetCount() - 1;
    const bool same = destination == this;
    long final;
    if (position == -3)
        final = same ? std::max(present - 1, 0L) : 0;
    else if (position == -2)
        final = same ? std::min(present + 1, last) : destination->GetCount();
    else if (position == -1)
        final = same ? last : destination->GetCount();
    else
        final = std::min(position - 1, same ? last : static_cast<long>(destination->GetCount()));
    // A move to the present place succeeds without recording a step.
    if (same && final == present)
        return 1;
    AObListEdit::orderItem(*this, present, final, *destination);
    // A move within the table leaves the buckets alone, since the hash key does not depend on list
    // order.
    if (!same) {
        removeHashItem(item);
        destination->addHashItem(item);
    }
    handToTransaction(new AUROP_ObList_OrderChild(this, present, final, destination));
    return 1;
}

int AReferTable::onChangeAttributes(AReferItem* item, const AAttrib* attrib)
{
    if (!item || !attrib)
        return 0;
    AAttrib* before = item->createAttrib();
    if (!before)
        return 0;
    // The old values are read before the change, as they are what undo restores.
    item->getAttributes(before);
    // The hash key may follow the attributes.
    const bool hashed = isHashed(item);
    if (hashed)
        removeHashItem(item);
    const int ok = item->setAttributes(attrib);
    // The item is registered again even after a refused change, or lookups would lose an item that
    // is still in the list.
    if (hashed)
        addHashItem(item);
    if (!ok) {
        delete before;
        return 0;
    }
    auto* after = dynamic_cast<AAttrib*>(attrib->duplicate());
    handToTransaction(new AUROP_ChangeAttributes(item, before, after));
    return 1;
}

// ---------------------------------------------------------------- storage

namespace
{
// A table read that failed part way hands back what it read: the shared items it made are freed
// when nobody holds them, and their identities are forgotten so that no later read of the file
// can be handed a freed object. Items made before the read (held by other tables or objects of
// the file) are left alone. Items hold other items only through their use counts, so freeing one
// may free another: the pass repeats until nothing more goes. (An object of another class never
// gets here: the list read refuses it as soon as it is read.)
void dropFailedRead(AObList& loaded, const std::unordered_set<const ARoot*>& knownObjects,
                    const std::unordered_set<uint32_t>& knownIds, AArchiveContext* context)
{
    std::vector<AReferItem*> made;
    std::unordered_set<const ARoot*> seen;
    for (POSITION pos = loaded.GetHeadPosition(); pos;) {
        // An object listed twice enters once, so it can't be deleted twice.
        ARoot* object = loaded.GetNext(pos);
        if (!object || knownObjects.count(object) || !seen.insert(object).second)
            continue;
        if (auto* item = dynamic_cast<AReferItem*>(object))
            made.push_back(item);
    }
    loaded.RemoveAll();
    if (context)
        for (const auto& [id, object] : context->loadedObjects())
            if (!knownIds.count(id))
                context->forgetObject(id);
    for (bool freed = true; freed;) {
        freed = false;
        // The reference lets a freed entry be nulled in place. If a colour precedes the pen that
        // holds it, the first pass skips the colour and frees the pen; the count then falls to 0
        // and the second pass frees the colour.
        for (AReferItem*& item : made)
            if (item && item->getRefCount() <= 0) {
                delete item;
                item = nullptr;
                freed = true;
            }
    }
}
} // namespace

int AReferTable::vextoSerialize(AArchive& ar)
{
    // Only the list is stored; the buckets are rebuilt on loading.
    if (ar.IsStoring())
        return AObList::vextoSerialize(ar);
    // What the file's reads made before this one: none of it is this read's to free.
    AArchiveContext* context = ar.getContext().get();
    std::unordered_set<const ARoot*> knownObjects;
    std::unordered_set<uint32_t> knownIds;
    if (context)
        for (const auto& [id, object] : context->loadedObjects()) {
            knownIds.insert(id);
            if (object)
                knownObjects.insert(object);
        }
    // Reading into a separate list leaves this table unchanged until every object has passed the
    // checks.
    AObList loaded;
    int ok = 0;
    try {
        ok = loaded.loadAccepting(
            ar, [](const ARoot* object) { return dynamic_cast<const AReferItem*>(object) != nullptr; },
            "a reference table holds an object that is not a new shared item");
        std::unordered_set<const ARoot*> seen;
        for (POSITION pos = loaded.GetHeadPosition(); pos;) {
            ARoot* object = loaded.GetNext(pos);
            // Each item may stand in the table once, so one already here or repeated in the file
            // fails the whole read.
            if (!dynamic_cast<AReferItem*>(object) || Find(object) || !seen.insert(object).second)
                throw AArchiveException(AArchiveException::badClass, AString(),
                                        "a reference table holds an object that is not a new shared item");
        }
    } catch (...) {
        dropFailedRead(loaded, knownObjects, knownIds, context);
        throw;
    }
    for (POSITION pos = loaded.GetHeadPosition(); pos;) {
        auto* item = static_cast<AReferItem*>(loaded.GetNext(pos));
        // The item is appended directly, because addItem could replace an unused item by an equal
        // one while later objects of the file still refer to the one read.
        AddTail(item);
        addHashItem(item);
    }
    return ok;
}
