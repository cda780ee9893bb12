/*
 * Keeps an ordered list of owned engine objects, each held as a kind number and an untyped
 * pointer. The switches and typed getters cast by that number, so it must name the object's real
 * type from the moment it is appended. Copying and deleting recurse into nested collections
 * through their own copy constructors and destructors.
 */
#include "tevral/HTOCollectable.h"

HTOCollectable::HTOCollectable(const HTOCollectable& other)
{
    m_entries.reserve(other.m_entries.size());
    for (const Entry& e : other.m_entries)
        m_entries.push_back(clone(e));
}

HTOCollectable& HTOCollectable::operator=(const HTOCollectable& other)
{
    // Without this test a self-assignment would delete the entries before they could be copied.
    if (this != &other) {
        deleteAll();
        for (const Entry& e : other.m_entries)
            m_entries.push_back(clone(e));
    }
    return *this;
}

HTOCollectable::~HTOCollectable()
{
    deleteAll();
}

// The object is deleted as its exact type, since a void pointer carries no destructor; a new kind
// needs a case here and in clone.
void HTOCollectable::destroy(Entry& e)
{
    switch (e.kind) {
    case HTO_PATH:
        delete static_cast<HTOPath*>(e.object);
        break;
    case HTO_COMPOUND:
        delete static_cast<HTOCompound*>(e.object);
        break;
    case HTO_GROUP:
        delete static_cast<HTOGroup*>(e.object);
        break;
    default:
        break;
    }
    e.object = nullptr;
}

HTOCollectable::Entry HTOCollectable::clone(const Entry& e)
{
    switch (e.kind) {
    case HTO_PATH:
        return {e.kind, new HTOPath(*static_cast<const HTOPath*>(e.object))};
    case HTO_COMPOUND:
        return {e.kind, new HTOCompound(*static_cast<const HTOCompound*>(e.object))};
    case HTO_GROUP:
        return {e.kind, new HTOGroup(*static_cast<const HTOGroup*>(e.object))};
    default:
        return {};
    }
}

int HTOCollectable::appendObj(int kind, void* object, int)
{
    if (!object || kind < HTO_PATH || kind > HTO_GROUP)
        return -1;
    m_entries.push_back({kind, object});
    return getCount();
}

int HTOCollectable::getObjType() const
{
    return m_entries.empty() ? HTO_NONE : m_entries.front().kind;
}

void* HTOCollectable::removeObj(int* kind)
{
    if (m_entries.empty()) {
        if (kind)
            *kind = HTO_NONE;
        return nullptr;
    }
    Entry e = m_entries.front();
    // The entry leaves the list without a call to destroy, so the caller must delete the object as
    // the type its kind names.
    m_entries.erase(m_entries.begin());
    if (kind)
        *kind = e.kind;
    return e.object;
}

void HTOCollectable::deleteAll()
{
    for (Entry& e : m_entries)
        destroy(e);
    m_entries.clear();
}

int HTOCollectable::getKind(int i) const
{
    return i >= 0 && i < getCount() ? m_entries[static_cast<size_t>(i)].kind : HTO_NONE;
}

const HTOPath* HTOCollectable::pathAt(int i) const
{
    // getKind gives 0 for an index out of range, so the list is indexed only once range and kind
    // have both matched.
    return getKind(i) == HTO_PATH ? static_cast<const HTOPath*>(m_entries[static_cast<size_t>(i)].object)
                                  : nullptr;
}

const HTOCompound* HTOCollectable::compoundAt(int i) const
{
    return getKind(i) == HTO_COMPOUND
               ? static_cast<const HTOCompound*>(m_entries[static_cast<size_t>(i)].object)
               : nullptr;
}

const HTOGroup* HTOCollectable::groupAt(int i) const
{
    return getKind(i) == HTO_GROUP ? static_cast<const HTOGroup*>(m_entries[static_cast<size_t>(i)].object)
                                   : nullptr;
}

// Goes depth first and appends to out without clearing it. The collection still owns the paths
// behind these pointers.
void HTOCollectable::collectPaths(std::vector<const HTOPath*>& out) const
{
    for (const Entry& e : m_entries) {
        if (e.kind == HTO_PATH)
            out.push_back(static_cast<const HTOPath*>(e.object));
        else if (e.kind == HTO_COMPOUND)
            static_cast<const HTOCompound*>(e.object)->collectPaths(out);
        else if (e.kind == HTO_GROUP)
            static_cast<const HTOGroup*>(e.object)->collectPaths(out);
    }
}

int HTOCompound::appendObj(int kind, void* object, int flag)
{
    // This guard is what lets removeHTOPath cast without looking at the kind.
    if (kind != HTO_PATH)
        return -1;
    return HTOCollectable::appendObj(kind, object, flag);
}

int HTOCompound::appendHTOPath(HTOPath* path)
{
    return appendObj(HTO_PATH, path, 0);
}

HTOPath* HTOCompound::removeHTOPath()
{
    int kind = 0;
    return static_cast<HTOPath*>(removeObj(&kind));
}
