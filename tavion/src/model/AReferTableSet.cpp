/*
 * Keeps one table of shared items per class and folds items from elsewhere into them, so that
 * equal pens, fills and colours end up as one item. mergeRefItem is the core: it asks the pointer
 * map, then the class's table for an equal item, and copies the item last; the answer goes back
 * into the map. mergeObjPenAndBrush applies that to one object. AReferMapIndex is a faster front
 * to the map, found through a per-thread pointer, and MergeBatch switches the tables to indexed
 * lookups for a scope. The static class list has to be set before a set is constructed, since the
 * constructor makes its tables from it.
 */
#include "tavion/model/AReferTableSet.h"

#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferMapIndex.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/IStorage.h"

#include <cstdint>
#include <cstring>

VX_IMPLEMENT_CLASSNAME(AReferTableSet)

AStringArray AReferTableSet::m_aReferTypes;

AReferTableSet::AReferTableSet()
{
    for (int i = 0; i < m_aReferTypes.GetSize(); ++i)
        m_tables.Add(new AReferTable(m_aReferTypes[i]));
}

AReferTableSet::~AReferTableSet()
{
    // Back to front, so the colour table at index 0 goes after the tables whose items refer to
    // colours. A table deletes just its unused items, so users have to go before what they use.
    for (int i = m_tables.GetSize() - 1; i >= 0; --i) {
        delete static_cast<AReferTable*>(m_tables.GetAt(i));
        m_tables.SetAt(i, nullptr);
    }
}

int AReferTableSet::onInitialize()
{
    AStringArray names;
    if (!AShellServices::get().getReferenceClassNames(names))
        return 0;
    setReferTypes(names);
    return 1;
}

void AReferTableSet::setReferTypes(const AStringArray& names)
{
    // Sets that already exist keep their tables; the list shapes the sets constructed after this
    // call.
    m_aReferTypes = names;
    // The colour table always comes first: other items refer to colours.
    for (int i = 1; i < m_aReferTypes.GetSize(); ++i) {
        // This swaps rather than shifts: {"APenItem", "ALayerItem", "AColorItem"} becomes
        // {"AColorItem", "ALayerItem", "APenItem"}. The search starts at 1 because a colour class
        // at 0 needs no move.
        if (m_aReferTypes[i] == "AColorItem") {
            AString first = m_aReferTypes[0];
            m_aReferTypes.SetAt(0, m_aReferTypes[i]);
            m_aReferTypes.SetAt(i, first);
            break;
        }
    }
}

int AReferTableSet::findReferIndexByName(const char* name)
{
    // The result is a position in the class list, not in a given set's tables: getTableFor can add
    // tables the list does not name. Null and unknown names give -1.
    if (!name)
        return -1;
    for (int i = 0; i < m_aReferTypes.GetSize(); ++i)
        if (std::strcmp(m_aReferTypes[i].c_str(), name) == 0)
            return i;
    return -1;
}

AReferTable* AReferTableSet::getTableAt(int index) const
{
    if (index < 0 || index >= m_tables.GetSize())
        return nullptr;
    return static_cast<AReferTable*>(m_tables.GetAt(index));
}

AReferTable* AReferTableSet::getReferTable(const char* className) const
{
    if (!className)
        return nullptr;
    for (int i = 0; i < m_tables.GetSize(); ++i) {
        auto* table = static_cast<AReferTable*>(m_tables.GetAt(i));
        if (table && std::strcmp(table->getName().c_str(), className) == 0)
            return table;
    }
    return nullptr;
}

AReferTable* AReferTableSet::getTableFor(const AReferItem* item, int create)
{
    if (!item)
        return nullptr;
    // The cast takes in classes derived from AColorItem, such as ARGBColorItem, so all colours
    // share a table. Other items go by their exact class name.
    const AString name = dynamic_cast<const AColorItem*>(item) ? AString("AColorItem") : item->getClassName();
    AReferTable* table = getReferTable(name.c_str());
    // A table made here is not part of a MergeBatch already running, which took its table list
    // when it was constructed.
    if (!table && create) {
        table = new AReferTable(name);
        // Colours come first: the other items refer to them and go before them.
        if (name == "AColorItem")
            m_tables.InsertAt(0, table);
        else
            m_tables.Add(table);
    }
    return table;
}

AReferItem* AReferTableSet::mergeRefItem(AMapPtrToPtr& map, AReferItem* item, bool* mapped)
{
    if (mapped)
        *mapped = false;
    if (!item)
        return nullptr;
    AReferMapIndex* index = AReferMapIndex::activeFor(map);
    // The index may lack entries the map has, so a miss here proves nothing and the map is asked
    // next.
    if (index)
        if (AReferItem* known = index->find(item)) {
            if (mapped)
                *mapped = true;
            return known;
        }
    void* known = nullptr;
    if (map.Lookup(item, known)) {
        if (mapped)
            *mapped = true;
        // The entry was in the map but not yet in the index; adding it lets the next lookup stop
        // at the index. A null value stays out, because find uses null for "unknown".
        if (index && known)
            index->add(item, static_cast<AReferItem*>(known));
        return static_cast<AReferItem*>(known);
    }
    AReferTable* table = getTableFor(item, 0);
    // A class this set has no table for (a plug-in that is not loaded) is left as it is.
    if (!table)
        return nullptr;
    // Looking before copying saves a duplicate that would be thrown away at once.
    AReferItem* result = table->findItemByData(item);
    if (!result) {
        auto* copy = dynamic_cast<AReferItem*>(item->duplicate());
        if (!copy)
            return nullptr;
        // With force 0 the table may answer with an equal item it already holds. The copy then has
        // no owner and is deleted here.
        result = table->addItem(copy, 0, nullptr);
        if (result != copy)
            delete copy;
    }
    // The item is mapped before the caller merges its content, so a later reference to it finds
    // this result. Failures above return without an entry and are tried again next time.
    map.SetAt(item, result);
    if (index)
        index->add(item, result);
    return result;
}

// ---------------------------------------------------------------- the map index

namespace
{
thread_local AReferMapIndex* t_activeIndex = nullptr;
}

// The new index hides the one active on this thread until its destructor puts that back, so
// indexes must end in reverse order of construction. The map is held by address and must outlive
// the index.
AReferMapIndex::AReferMapIndex(const AMapPtrToPtr& map) : m_map(&map), m_hidden(t_activeIndex)
{
    // The slot count must stay a power of two, because slotOf and the probing wrap with size - 1
    // as a mask; grow doubles it.
    m_slots.resize(64);
    t_activeIndex = this;
}

AReferMapIndex::~AReferMapIndex()
{
    t_activeIndex = m_hidden;
}

AReferMapIndex* AReferMapIndex::activeFor(const AMapPtrToPtr& map)
{
    AReferMapIndex* index = t_activeIndex;
    // Maps are compared by address. While an inner index hides an outer one, merges with the outer
    // map get null here and use the map alone.
    return index && index->m_map == &map ? index : nullptr;
}

size_t AReferMapIndex::slotOf(const AReferItem* item) const
{
    // Items are heap blocks: the low bits say little, a multiplicative mix spreads the rest.
    const auto bits = reinterpret_cast<uintptr_t>(item);
    // With 64 slots the mask is 63, so bits 20 to 25 of the product choose the slot.
    return static_cast<size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (m_slots.size() - 1);
}

AReferItem* AReferMapIndex::find(const AReferItem* item) const
{
    // Linear probing that wraps from the last slot to 0. It ends because add keeps at least half
    // of the slots free.
    for (size_t i = slotOf(item);; i = (i + 1) & (m_slots.size() - 1)) {
        const Slot& slot = m_slots[i];
        if (slot.key == item)
            return slot.value;
        if (!slot.key)
            return nullptr;
    }
}

void AReferMapIndex::add(const AReferItem* item, AReferItem* mapped)
{
    if (!item || !mapped)
        return;
    // At most half full: with 64 slots the 33rd entry gives 33 * 2 = 66 > 64 and doubles the table
    // to 128.
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    for (size_t i = slotOf(item);; i = (i + 1) & (m_slots.size() - 1)) {
        Slot& slot = m_slots[i];
        if (slot.key == item) {
            slot.value = mapped;
            return;
        }
        if (!slot.key) {
            slot.key = item;
            slot.value = mapped;
            ++m_count;
            return;
        }
    }
}

void AReferMapIndex::grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    // add counts the entries again, so the count restarts at 0. It cannot call grow again from
    // here: 32 entries moved into 128 slots reach just 64 when doubled.
    m_count = 0;
    for (const Slot& slot : old)
        if (slot.key)
            add(slot.key, slot.value);
}

AReferTableSet::MergeBatch::MergeBatch(AReferTableSet& set)
{
    for (int i = 0; i < set.m_tables.GetSize(); ++i)
        if (auto* table = static_cast<AReferTable*>(set.m_tables.GetAt(i))) {
            table->beginIndexedLookup();
            m_tables.push_back(table);
        }
}

AReferTableSet::MergeBatch::~MergeBatch()
{
    // Each begin gets its one end, on the tables noted at the start; those tables must therefore
    // outlive the batch. Batches may nest, since the tables count the calls.
    for (AReferTable* table : m_tables)
        table->endIndexedLookup();
}

void AReferTableSet::mergeObjPenAndBrush(AMapPtrToPtr& map, AObject* object)
{
    if (!object)
        return;
    // Called for every object of a page: the class tests are remembered per class.
    thread_local ACachedCast<AObject, AFigure> asFigure;
    thread_local ACachedCast<AReferItem, APenItem> asPenItem;
    thread_local ACachedCast<AReferItem, ABrushItem> asBrushItem;
    auto* figure = asFigure(object);
    // A figure supplies its pen through its own accessor; the brush below follows the same
    // pattern.
    APen* pen = figure ? figure->getFigurePen() : object->getPen();
    if (pen && pen->getPenItem()) {
        // The result's parts point at the old items and go. The box stays: the item that
        // replaces the pen's is equal in data (found by it, or a copy of it), so the outline and
        // the box it gives do not change, and a pasted copy keeps the box its source had.
        object->destroyResult();
        bool mapped = false;
        // Null, for instance when the set has no table for the class, leaves the pen with the item
        // it had.
        if (auto* item = asPenItem(mergeRefItem(map, pen->getPenItem(), &mapped))) {
            pen->setPenItem(item);
            // A newly mapped item may still refer to items of its old set, such as its colour;
            // mergeContent moves those over through the same map.
            if (!mapped)
                item->mergeContent(this, map);
        }
    }
    ABrush* brush = figure ? figure->getFigureBrush() : object->getBrush();
    if (brush && brush->BrushItem()) {
        bool mapped = false;
        if (auto* item = asBrushItem(mergeRefItem(map, brush->BrushItem(), &mapped))) {
            brush->SetBrushItem(item);
            if (!mapped)
                item->mergeContent(this, map);
        }
    }
}

void AReferTableSet::vextoSerializeTables(AArchive& ar, IStorage* storage, AObArray* tables)
{
    if (!storage || !tables)
        throw AArchiveException(AArchiveException::badIndex, AString(), "no reference storage");
    for (int i = 0; i < tables->GetSize(); ++i) {
        auto* table = static_cast<AReferTable*>(tables->GetAt(i));
        if (!table)
            continue;
        const AString streamName = table->getName() + " Data";
        if (ar.IsStoring()) {
            // An empty table gets no stream, which loading accepts as a table to leave alone.
            if (table->IsEmpty())
                continue;
            if (!ar.createStream(storage, streamName.c_str(), 259))
                throw AArchiveException(AArchiveException::badIndex, streamName,
                                        "cannot create a table stream");
        } else if (!ar.openStream(storage, streamName.c_str(), 1)) {
            continue; // a table without stream stays as it is
        }
        table->vextoSerialize(ar);
        ar.closeStream();
    }
}
