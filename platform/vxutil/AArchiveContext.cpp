#include "vxutil/AArchiveContext.h"

#include <algorithm>

void AArchiveContext::reset()
{
    m_classIndex.clear();
    m_classNames.clear();
    m_objectIds.clear();
    m_objectCount = 0;
    m_nextId = 1;
    m_loadClasses.clear();
    m_loadById.clear();
    m_loadSparse.clear();
    m_loadCount = 0;
}

uint32_t AArchiveContext::classIndexFor(const AString& className)
{
    auto it = m_classIndex.find(className.str());
    if (it != m_classIndex.end())
        return it->second;
    auto index = static_cast<uint32_t>(m_classNames.size());
    m_classIndex.emplace(className.str(), index);
    m_classNames.push_back(className);
    return index;
}

namespace
{
// Addresses of objects made one after another differ in a few middle bits only: mix every bit into
// the low ones that pick the slot (the finaliser of MurmurHash3).
size_t slotOf(const ARoot* object, size_t mask)
{
    auto x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return static_cast<size_t>(x) & mask;
}

// Identities up to twice the objects read plus this many index the table; larger ones the map.
constexpr uint32_t kDenseSlack = 1u << 16;
} // namespace

void AArchiveContext::growObjectIds()
{
    std::vector<IdSlot> old;
    old.swap(m_objectIds);
    // Growing fourfold keeps the rehashing, which misses the cache on every entry, to a third of
    // the entries at most.
    m_objectIds.resize(old.empty() ? 4096 : old.size() * 4);
    const size_t mask = m_objectIds.size() - 1;
    for (const IdSlot& slot : old) {
        if (!slot.object)
            continue;
        size_t at = slotOf(slot.object, mask);
        while (m_objectIds[at].object)
            at = (at + 1) & mask;
        m_objectIds[at] = slot;
    }
}

uint32_t AArchiveContext::objectIdFor(const ARoot* object, bool& isNew)
{
    if ((m_objectCount + 1) * 2 > m_objectIds.size())
        growObjectIds();
    const size_t mask = m_objectIds.size() - 1;
    size_t at = slotOf(object, mask);
    while (m_objectIds[at].object) {
        if (m_objectIds[at].object == object) {
            isNew = false;
            return m_objectIds[at].id;
        }
        at = (at + 1) & mask;
    }
    isNew = true;
    const uint32_t id = m_nextId++;
    m_objectIds[at] = IdSlot{object, id};
    ++m_objectCount;
    return id;
}

bool AArchiveContext::defineClass(uint32_t index, const AString& className)
{
    auto [it, added] = m_loadClasses.emplace(index, className);
    return added || it->second == className;
}

const AString* AArchiveContext::className(uint32_t index) const
{
    auto it = m_loadClasses.find(index);
    return it == m_loadClasses.end() ? nullptr : &it->second;
}

bool AArchiveContext::addObject(uint32_t id, ARoot* object)
{
    // The table stays within twice the objects read plus a slack, whatever identities a file
    // claims.
    const size_t dense = 2 * m_loadCount + kDenseSlack;
    if (id < m_loadById.size() || id <= dense) {
        if (id >= m_loadById.size()) {
            const size_t doubled = std::max<size_t>(m_loadById.size() * 2, 1024);
            m_loadById.resize(std::max<size_t>(size_t(id) + 1, std::min(doubled, dense + 1)));
            // Identities the map took while they lay beyond the table move into it.
            for (auto it = m_loadSparse.begin(); it != m_loadSparse.end();) {
                if (it->first < m_loadById.size()) {
                    m_loadById[it->first] = LoadSlot{it->second, true};
                    it = m_loadSparse.erase(it);
                } else {
                    ++it;
                }
            }
        }
        LoadSlot& slot = m_loadById[id];
        if (slot.known)
            return false;
        slot = LoadSlot{object, true};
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
    if (id < m_loadById.size()) {
        if (m_loadById[id].known)
            --m_loadCount;
        m_loadById[id] = LoadSlot{};
    } else if (m_loadSparse.erase(id)) {
        --m_loadCount;
    }
}

bool AArchiveContext::findObject(uint32_t id, ARoot*& object) const
{
    if (id < m_loadById.size()) {
        const LoadSlot& slot = m_loadById[id];
        if (!slot.known)
            return false;
        object = slot.object;
        return true;
    }
    auto it = m_loadSparse.find(id);
    if (it == m_loadSparse.end())
        return false;
    object = it->second;
    return true;
}
