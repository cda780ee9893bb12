#include "vxutil/AArchiveContext.h"

#include "vxutil/ABufferPool.h"

#include <algorithm>
#include <cstring>

AArchiveContext::~AArchiveContext()
{
    if (m_bufferPool) {
        m_bufferPool->noteTableSize(m_idSlots * sizeof(IdSlot));
        m_bufferPool->give(m_objectIds);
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
    m_objectIds.clear();
    m_idSlots = 0;
    m_objectCount = 0;
    m_nextId = 1;
    m_loadClassByIndex.clear();
    m_loadClasses.clear();
    if (m_loadSlots > 0)
        loadPool()->give(m_loadTable);
    m_loadSlots = 0;
    m_loadSparse.clear();
    m_loadCount = 0;
}

uint32_t AArchiveContext::classIndexFor(const AString& className)
{
    ClassByAddress& slot =
        m_classByAddress[(reinterpret_cast<uintptr_t>(&className) >> 4) % m_classByAddress.size()];
    if (slot.name == &className && m_classNames[slot.index].str() == className.str())
        return slot.index;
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
// A store meets objects in about the order they were made, and objects made one after another lie
// close together. A hash that scatters every address makes each lookup a cache miss in a table of
// megabytes; this one keeps neighbours in neighbouring slots: the address within its 64 KiB area
// picks the place in a run of 8192 slots (at most one object per 16 bytes, so a run is at most half
// full), and the area, mixed (the finaliser of MurmurHash3), picks where the run starts, so areas
// spread over the whole table.
size_t slotOf(const ARoot* object, size_t mask)
{
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
    uint64_t area = address >> 16;
    area ^= area >> 33;
    area *= 0xff51afd7ed558ccdull;
    area ^= area >> 33;
    area *= 0xc4ceb9fe1a85ec53ull;
    area ^= area >> 33;
    return static_cast<size_t>(area + ((address & 0xFFFF) >> 3)) & mask;
}

// Identities up to twice the objects read plus this many index the table; larger ones the map.
constexpr uint32_t kDenseSlack = 1u << 16;
} // namespace

inline AArchiveContext::IdSlot AArchiveContext::idSlot(size_t at) const
{
    IdSlot slot;
    std::memcpy(&slot, m_objectIds.data() + at * sizeof(IdSlot), sizeof(IdSlot));
    return slot;
}

inline void AArchiveContext::setIdSlot(size_t at, const IdSlot& slot)
{
    std::memcpy(m_objectIds.data() + at * sizeof(IdSlot), &slot, sizeof(IdSlot));
}

void AArchiveContext::growObjectIds()
{
    std::vector<uint8_t> old;
    old.swap(m_objectIds);
    const size_t oldSlots = m_idSlots;
    // Doubling keeps the table at most four times the objects met (it is cleared whole for every
    // save, so its size is paid for each time); a kept buffer makes the larger table without
    // touching fresh memory. The first table is as large as the largest one of an earlier save
    // through the same pool, so later saves of a document do not grow it at all.
    size_t slots = oldSlots == 0 ? 4096 : oldSlots * 2;
    if (oldSlots == 0 && m_bufferPool)
        while (slots * sizeof(IdSlot) < m_bufferPool->tableSizeHint())
            slots *= 2;
    if (m_bufferPool)
        m_objectIds = m_bufferPool->take(slots * sizeof(IdSlot));
    m_objectIds.assign(slots * sizeof(IdSlot), 0); // all slots free (null object)
    m_idSlots = slots;
    const size_t mask = slots - 1;
    for (size_t i = 0; i < oldSlots; ++i) {
        IdSlot slot;
        std::memcpy(&slot, old.data() + i * sizeof(IdSlot), sizeof(IdSlot));
        if (!slot.object)
            continue;
        size_t at = slotOf(slot.object, mask);
        while (idSlot(at).object)
            at = (at + 1) & mask;
        setIdSlot(at, slot);
    }
    if (m_bufferPool)
        m_bufferPool->give(old);
}

void AArchiveContext::prefetchObjectId(const ARoot* object) const
{
    if (object && m_idSlots > 0)
        __builtin_prefetch(m_objectIds.data() + slotOf(object, m_idSlots - 1) * sizeof(IdSlot));
}

uint32_t AArchiveContext::objectIdFor(const ARoot* object, bool& isNew)
{
    if ((m_objectCount + 1) * 2 > m_idSlots)
        growObjectIds();
    const size_t mask = m_idSlots - 1;
    size_t at = slotOf(object, mask);
    for (IdSlot slot = idSlot(at); slot.object; slot = idSlot(at)) {
        if (slot.object == object) {
            // A preset identity is new on its first meeting.
            isNew = slot.unused != 0;
            if (slot.unused) {
                slot.unused = 0;
                setIdSlot(at, slot);
            }
            return slot.id;
        }
        at = (at + 1) & mask;
    }
    isNew = true;
    const uint32_t id = m_nextId++;
    setIdSlot(at, IdSlot{object, id, 0});
    ++m_objectCount;
    return id;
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
        if ((m_objectCount + 1) * 2 > m_idSlots)
            growObjectIds();
        const size_t mask = m_idSlots - 1;
        size_t at = slotOf(object, mask);
        for (IdSlot slot = idSlot(at); slot.object; slot = idSlot(at)) {
            if (slot.object == object)
                return;
            at = (at + 1) & mask;
        }
        setIdSlot(at, IdSlot{object, id, 1});
        ++m_objectCount;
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
