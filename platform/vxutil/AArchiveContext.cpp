#include "vxutil/AArchiveContext.h"

#include "vxutil/ABufferPool.h"

#include <algorithm>
#include <cstring>

AArchiveContext::~AArchiveContext()
{
    if (m_bufferPool) {
        m_bufferPool->noteTableSize(m_idBlocks * kBlockBytes);
        ABufferPool::StampedTable table{std::move(m_objectIds), m_stamp,
                                        std::max(m_stampedBlocks, m_idBlocks) * kBlockBytes};
        m_bufferPool->giveStampedTable(table);
    }
    if (m_loadSlots > 0) {
        loadPool()->noteTableSize(m_loadTable.size());
        loadPool()->give(m_loadTable);
    }
}

void AArchiveContext::reset()
{
    m_classIndex.clear();
    m_classNames.clear();
    m_classByAddress = {};
    // The blocks stay for the next store, which stamps its cells with a later stamp (the blocks
    // are cleared as they are used again once the stamps wrap around).
    m_stampedBlocks = std::max(m_stampedBlocks, m_idBlocks);
    if (m_stamp == 0xFF) {
        m_stamp = 1;
        m_stampedBlocks = 0;
    } else {
        ++m_stamp;
    }
    m_idBlocks = 0;
    m_areas.clear();
    m_areaCount = 0;
    m_recentAreas = {};
    m_sharedCellIds.clear();
    m_nextId = 1;
    m_loadClassByIndex.clear();
    m_loadClasses.clear();
    if (m_loadSlots > 0)
        loadPool()->give(m_loadTable);
    m_loadSlots = 0;
    m_loadSparse.clear();
    m_loadCount = 0;
}

uint32_t AArchiveContext::classIndexForSlow(const AString& className)
{
    ClassByAddress& slot = m_classByAddress[classSlotOf(className)];
    uint32_t index;
    auto it = m_classIndex.find(className.str());
    if (it != m_classIndex.end()) {
        index = it->second;
    } else {
        index = static_cast<uint32_t>(m_classNames.size());
        m_classIndex.emplace(className.str(), index);
        m_classNames.push_back(className);
    }
    slot = ClassByAddress{&className, index};
    return index;
}

namespace
{
// Where an area's key starts its search in the directory (the finaliser of MurmurHash3: areas
// next to each other spread over the directory).
size_t areaSlotOf(uint64_t key, size_t mask)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ull;
    key ^= key >> 33;
    return static_cast<size_t>(key) & mask;
}

// Identities up to twice the objects read plus this many index the table; larger ones the map.
constexpr uint32_t kDenseSlack = 1u << 16;
} // namespace

uint8_t* AArchiveContext::findIdBlock(uint64_t area) const
{
    if (m_areas.empty())
        return nullptr;
    const size_t mask = m_areas.size() - 1;
    for (size_t at = areaSlotOf(area + 1, mask);; at = (at + 1) & mask) {
        const AreaSlot& slot = m_areas[at];
        if (slot.key == area + 1)
            return const_cast<uint8_t*>(m_objectIds.data()) + slot.block * kBlockBytes;
        if (slot.key == 0)
            return nullptr;
    }
}

void AArchiveContext::growAreaDirectory()
{
    std::vector<AreaSlot> old;
    old.swap(m_areas);
    m_areas.assign(std::max<size_t>(256, 2 * old.size()), AreaSlot{0, 0});
    const size_t mask = m_areas.size() - 1;
    for (const AreaSlot& slot : old) {
        if (slot.key == 0)
            continue;
        size_t at = areaSlotOf(slot.key, mask);
        while (m_areas[at].key != 0)
            at = (at + 1) & mask;
        m_areas[at] = slot;
    }
}

void AArchiveContext::takeStampedTable()
{
    ABufferPool::StampedTable table = m_bufferPool->takeStampedTable();
    if (table.bytes.empty())
        return;
    m_objectIds = std::move(table.bytes);
    if (table.stamp == 0xFF) {
        m_stamp = 1; // every block is cleared as it is used
        m_stampedBlocks = 0;
    } else {
        m_stamp = static_cast<uint8_t>(table.stamp + 1);
        m_stampedBlocks = std::min(table.stampedBytes, m_objectIds.size()) / kBlockBytes;
    }
}

uint8_t* AArchiveContext::newIdBlock(uint64_t area)
{
    if (m_objectIds.empty() && m_bufferPool)
        takeStampedTable();
    if ((m_idBlocks + 1) * kBlockBytes > m_objectIds.size()) {
        // Doubling, or at once as large as the blocks of an earlier store through the same pool,
        // so that later saves of a document do not grow (and copy) the buffer at all. A kept
        // buffer comes as it was, nothing cleared here: the blocks beyond those in use are
        // cleared as they are taken.
        size_t bytes = std::max<size_t>(4, 2 * m_idBlocks) * kBlockBytes;
        if (m_idBlocks == 0 && m_bufferPool)
            bytes = std::max(bytes, m_bufferPool->tableSizeHint() / kBlockBytes * kBlockBytes);
        std::vector<uint8_t> table = m_bufferPool ? m_bufferPool->takeAsGiven(bytes) : std::vector<uint8_t>();
        if (table.size() < bytes)
            table.resize(bytes);
        if (m_idBlocks > 0)
            std::memcpy(table.data(), m_objectIds.data(), m_idBlocks * kBlockBytes);
        table.swap(m_objectIds);
        m_stampedBlocks = std::min(m_stampedBlocks, m_idBlocks);
        if (m_bufferPool)
            m_bufferPool->give(table);
        m_recentAreas = {}; // the blocks moved
    }
    if ((m_areaCount + 1) * 2 > m_areas.size())
        growAreaDirectory();
    const size_t mask = m_areas.size() - 1;
    size_t at = areaSlotOf(area + 1, mask);
    while (m_areas[at].key != 0)
        at = (at + 1) & mask;
    m_areas[at] = AreaSlot{area + 1, m_idBlocks};
    ++m_areaCount;
    uint8_t* block = m_objectIds.data() + m_idBlocks * kBlockBytes;
    if (m_idBlocks >= m_stampedBlocks)
        std::memset(block, 0, kBlockBytes); // every cell free (no store has stamp 0)
    ++m_idBlocks;
    return block;
}

uint8_t* AArchiveContext::idCell(const ARoot* object)
{
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
    const uint64_t area = address >> kAreaBits;
    RecentArea& recent = m_recentAreas[recentSlotOf(area)];
    if (recent.area != area) {
        uint8_t* block = findIdBlock(area);
        if (!block)
            block = newIdBlock(area); // may move the blocks and forget the recent ones
        m_recentAreas[recentSlotOf(area)] = RecentArea{area, block};
    }
    uint8_t* block = m_recentAreas[recentSlotOf(area)].block;
    return block + cellOf(address) * sizeof(IdCell);
}

bool AArchiveContext::metObjectIdSlow(const ARoot* object, uint32_t& id) const
{
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
    RecentArea& recent = m_recentAreas[recentSlotOf(address >> kAreaBits)];
    if (recent.area != address >> kAreaBits) {
        // Shared items referred to from many objects are looked up this way only: their areas are
        // kept among the recent ones as well.
        uint8_t* found = findIdBlock(address >> kAreaBits);
        if (!found)
            return false;
        recent = RecentArea{address >> kAreaBits, found};
    }
    const uint8_t* block = recent.block;
    const IdCell cell = loadCell(block + cellOf(address) * sizeof(IdCell));
    if (cell.stamp != m_stamp)
        return false;
    if (cell.offset != static_cast<uint16_t>(address)) {
        const auto shared = m_sharedCellIds.find(object);
        if (shared == m_sharedCellIds.end() || shared->second.preset)
            return false;
        id = shared->second.id;
        return true;
    }
    if (cell.state != kMetCell)
        return false;
    id = cell.id;
    return true;
}

uint32_t AArchiveContext::objectIdForSlow(const ARoot* object, bool& isNew)
{
    uint8_t* at = idCell(object);
    IdCell cell = loadCell(at);
    const auto offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object));
    if (cell.stamp != m_stamp) {
        isNew = true;
        const uint32_t id = m_nextId++;
        storeCell(at, IdCell{id, offset, kMetCell, m_stamp});
        return id;
    }
    if (cell.offset != offset)
        return sharedCellIdFor(object, isNew);
    // A preset identity is new on its first meeting.
    isNew = cell.state == kPresetCell;
    if (isNew) {
        cell.state = kMetCell;
        storeCell(at, cell);
    }
    return cell.id;
}

uint32_t AArchiveContext::sharedCellIdFor(const ARoot* object, bool& isNew)
{
    auto [it, added] = m_sharedCellIds.try_emplace(object, SharedCellId{m_nextId, false});
    if (added) {
        isNew = true;
        return m_nextId++;
    }
    isNew = it->second.preset;
    it->second.preset = false;
    return it->second.id;
}

AArchiveContext::LoadClass* AArchiveContext::loadClass(uint32_t index)
{
    if (index < m_loadClassByIndex.size())
        return m_loadClassByIndex[index].bound ? &m_loadClassByIndex[index] : nullptr;
    if (index < kDenseClasses)
        return nullptr;
    auto it = m_loadClasses.find(index);
    return it == m_loadClasses.end() ? nullptr : &it->second;
}

const AArchiveContext::LoadClass* AArchiveContext::loadClass(uint32_t index) const
{
    return const_cast<AArchiveContext*>(this)->loadClass(index);
}

void AArchiveContext::presetClass(uint32_t index, const AString& className)
{
    if (m_classIndex.count(className.str()))
        return;
    // Indexes below this one that nobody named keep a placeholder, so every index is defined.
    while (m_classNames.size() < index) {
        const AString filler("?" + std::to_string(m_classNames.size()));
        m_classIndex.emplace(filler.str(), static_cast<uint32_t>(m_classNames.size()));
        m_classNames.push_back(filler);
    }
    if (index < m_classNames.size())
        return; // taken by another class already
    m_classIndex.emplace(className.str(), index);
    m_classNames.push_back(className);
}

void AArchiveContext::presetObjectId(const ARoot* object, uint32_t id)
{
    if (object) {
        uint8_t* at = idCell(object);
        const IdCell cell = loadCell(at);
        const auto offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object));
        if (cell.stamp != m_stamp)
            storeCell(at, IdCell{id, offset, kPresetCell, m_stamp});
        else if (cell.offset != offset)
            m_sharedCellIds.try_emplace(object, SharedCellId{id, true});
        // else: the object has its identity already
    }
    if (id >= m_nextId)
        m_nextId = id + 1;
}

std::vector<std::pair<uint32_t, AString>> AArchiveContext::loadedClasses() const
{
    std::vector<std::pair<uint32_t, AString>> out;
    for (size_t index = 0; index < m_loadClassByIndex.size(); ++index)
        if (m_loadClassByIndex[index].bound)
            out.emplace_back(static_cast<uint32_t>(index), m_loadClassByIndex[index].name);
    for (const auto& [index, entry] : m_loadClasses)
        out.emplace_back(index, entry.name);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::vector<std::pair<uint32_t, ARoot*>> AArchiveContext::loadedObjects() const
{
    std::vector<std::pair<uint32_t, ARoot*>> out;
    for (size_t id = 0; id < m_loadSlots; ++id)
        if (ARoot* slot = loadSlot(id))
            out.emplace_back(static_cast<uint32_t>(id), slot == kNoObject ? nullptr : slot);
    for (const auto& [id, object] : m_loadSparse)
        out.emplace_back(id, object);
    return out;
}

bool AArchiveContext::defineClass(uint32_t index, const AString& className)
{
    if (const LoadClass* known = loadClass(index))
        return known->name == className;
    LoadClass entry;
    entry.name = className;
    entry.bound = true;
    if (index < kDenseClasses) {
        if (index >= m_loadClassByIndex.size())
            m_loadClassByIndex.resize(size_t(index) + 1);
        m_loadClassByIndex[index] = std::move(entry);
    } else {
        m_loadClasses.emplace(index, std::move(entry));
    }
    return true;
}

const AString* AArchiveContext::className(uint32_t index) const
{
    const LoadClass* known = loadClass(index);
    return known ? &known->name : nullptr;
}

ARootCreator AArchiveContext::registeredCreator(uint32_t index)
{
    LoadClass* known = loadClass(index);
    if (!known)
        return nullptr;
    if (!known->creatorKnown) {
        known->creator = AClassRegistry::creatorOf(known->name.c_str());
        known->creatorKnown = true;
    }
    return known->creator;
}

const std::function<ARoot*()>* AArchiveContext::factoryMaker(uint32_t index,
                                                             std::function<ARoot*()> (*resolver)(const char*))
{
    LoadClass* known = loadClass(index);
    if (!known)
        return nullptr;
    if (!known->makerKnown) {
        known->maker = resolver(known->name.c_str());
        known->makerKnown = true;
    }
    return known->maker ? &known->maker : nullptr;
}

void AArchiveContext::noteFactoryDeclined(uint32_t index)
{
    if (LoadClass* known = loadClass(index))
        known->factoryDeclined = true;
}

namespace
{
// What a slot holds for an identity known without an object; never dereferenced.
char g_noObject;
} // namespace

ARoot* const AArchiveContext::kNoObject = reinterpret_cast<ARoot*>(&g_noObject);

const std::shared_ptr<ABufferPool>& AArchiveContext::loadPool() const
{
    return m_bufferPool ? m_bufferPool : ABufferPool::forReading();
}

void AArchiveContext::growLoadTable(size_t atLeast)
{
    // Doubling, or at once as large as the largest table of an earlier load through the pool.
    size_t slots = std::max<size_t>(m_loadSlots * 2, 1024);
    if (m_loadSlots == 0)
        slots = std::max(slots, loadPool()->tableSizeHint() / sizeof(ARoot*));
    slots = std::max(slots, atLeast);
    std::vector<uint8_t> table = loadPool()->take(slots * sizeof(ARoot*));
    table.assign(slots * sizeof(ARoot*), 0); // every slot null: not known
    if (m_loadSlots > 0)
        std::memcpy(table.data(), m_loadTable.data(), m_loadSlots * sizeof(ARoot*));
    loadPool()->give(m_loadTable);
    m_loadTable.swap(table);
    const size_t before = m_loadSlots;
    m_loadSlots = slots;
    // Identities the map took while they lay beyond the table move into it.
    for (auto it = m_loadSparse.begin(); it != m_loadSparse.end();) {
        if (it->first >= before && it->first < m_loadSlots) {
            setLoadSlot(it->first, it->second ? it->second : kNoObject);
            it = m_loadSparse.erase(it);
        } else {
            ++it;
        }
    }
}

bool AArchiveContext::addObject(uint32_t id, ARoot* object)
{
    // The table stays within twice the objects read plus a slack, whatever identities a file
    // claims.
    const size_t dense = 2 * m_loadCount + kDenseSlack;
    if (id < m_loadSlots || id <= dense) {
        if (id >= m_loadSlots)
            growLoadTable(std::min(std::max<size_t>(m_loadSlots * 2, size_t(id) + 1), dense + 1));
        if (loadSlot(id))
            return false;
        setLoadSlot(id, object ? object : kNoObject);
        ++m_loadCount;
        return true;
    }
    if (!m_loadSparse.emplace(id, object).second)
        return false;
    ++m_loadCount;
    return true;
}

void AArchiveContext::forgetObject(uint32_t id)
{
    if (id < m_loadSlots) {
        if (loadSlot(id)) {
            setLoadSlot(id, nullptr);
            --m_loadCount;
        }
    } else if (m_loadSparse.erase(id)) {
        --m_loadCount;
    }
}

bool AArchiveContext::findObject(uint32_t id, ARoot*& object) const
{
    if (id < m_loadSlots) {
        ARoot* slot = loadSlot(id);
        if (!slot)
            return false;
        object = slot == kNoObject ? nullptr : slot;
        return true;
    }
    auto it = m_loadSparse.find(id);
    if (it == m_loadSparse.end())
        return false;
    object = it->second;
    return true;
}
