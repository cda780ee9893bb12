// What the archives of one file share: the class table and the object identities. Every stream of
// a compound file is written (or read) through archives that share one context, so an object
// written in one stream can be referred to from another, and the class table written last
// covers the classes of every stream.
#pragma once

#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class ABufferPool;
class ARoot;

class AArchiveContext
{
  public:
    AArchiveContext() = default;
    // Gives the object table's buffer back to the pool.
    ~AArchiveContext();
    AArchiveContext(const AArchiveContext&) = delete;
    AArchiveContext& operator=(const AArchiveContext&) = delete;

    // Forgets every class and object (a new file). The buffer pool stays.
    void reset();

    // Storing: where the archives take their block buffers from and where streams give them back
    // (set by the owner of the saves, e.g. the document; null: buffers are freed after use).
    const std::shared_ptr<ABufferPool>& bufferPool() const { return m_bufferPool; }
    void setBufferPool(std::shared_ptr<ABufferPool> pool) { m_bufferPool = std::move(pool); }

    // Storing: the index of a class name, adding it on first use.
    uint32_t classIndexFor(const AString& className);
    // Storing: the identity of an object; isNew tells whether it was met for the first time.
    uint32_t objectIdFor(const ARoot* object, bool& isNew);
    // Storing: gives a class the index it had in another file (before anything is stored), so
    // bytes kept from that file read the same here. Unnamed lower indexes get placeholders.
    void presetClass(uint32_t index, const AString& className);
    // Storing: starts fetching the table slot where objectIdFor will look for the object first,
    // so that a store walking a list asks for the next object's slot while it writes this one
    // (the table is megabytes large, and its slots are seldom in the cache). Null does nothing.
    void prefetchObjectId(const ARoot* object) const;
    // Storing: gives an object the identity it had in another file; it is still new when first
    // met. Identities from there on stay free for new objects, so kept bytes that define objects
    // under those identities do not collide. A null object only reserves the identity.
    void presetObjectId(const ARoot* object, uint32_t id);
    // Storing: the class names in index order.
    const std::vector<AString>& storedClasses() const { return m_classNames; }

    // Loading: binds a class index to a name. A different name for an index already bound is
    // a conflict (false).
    bool defineClass(uint32_t index, const AString& className);
    // Loading: the name bound to an index, or null.
    const AString* className(uint32_t index) const;
    // Loading: how the class registry creates objects of the class bound to an index (null when
    // it knows no class of that name), looked up once per file and index.
    ARootCreator registeredCreator(uint32_t index);
    // Loading: whether the archive's object factory declined the class bound to an index in this
    // file, so that further objects of the class go to the class registry without asking it
    // again (the factory's answer for a name does not change while a file is read).
    bool factoryDeclined(uint32_t index) const
    {
        const LoadClass* known = loadClass(index);
        return known && known->factoryDeclined;
    }
    void noteFactoryDeclined(uint32_t index);
    // Loading: how the archive's object factory makes the class bound to an index, from the
    // resolver the first time it is asked in this file (null when the factory declines it).
    const std::function<ARoot*()>* factoryMaker(uint32_t index,
                                                std::function<ARoot*()> (*resolver)(const char*));
    // Loading: records a re-created object (null for a class that could not be created).
    // False when the identity is taken already.
    bool addObject(uint32_t id, ARoot* object);
    void forgetObject(uint32_t id);
    // Loading: whether the identity is known, and its object (which may be null).
    bool findObject(uint32_t id, ARoot*& object) const;
    // Loading: the class table and every identity read so far (objects may be null).
    std::vector<std::pair<uint32_t, AString>> loadedClasses() const;
    std::vector<std::pair<uint32_t, ARoot*>> loadedObjects() const;

  private:
    struct IdSlot;
    void growObjectIds();
    IdSlot idSlot(size_t at) const;
    void setIdSlot(size_t at, const IdSlot& slot);

    std::shared_ptr<ABufferPool> m_bufferPool;

    // storing
    std::unordered_map<std::string, uint32_t> m_classIndex;
    std::vector<AString> m_classNames;
    // Objects name their class with a reference to their class's one name string, so a store
    // finds a class's index by the string's address first (a few slots, checked against the
    // name), and hashes the name only for a class not met at that address yet.
    struct ClassByAddress {
        const AString* name = nullptr;
        uint32_t index = 0;
    };
    std::array<ClassByAddress, 16> m_classByAddress{};
    // Objects met so far and their identities: an open-addressing table keyed by address
    // (m_idSlots slots, a power of two, at most half full; a null key marks a free slot). Stores
    // meet every object once and most of them only once, so the table is probed far more often
    // for new objects than a node-based map could allocate cheaply. The slots live in a byte
    // buffer (read and written by copy) so that it can come from and go back to the buffer pool:
    // a table of megabytes is then not made fresh for every save.
    struct IdSlot {
        const ARoot* object;
        uint32_t id;
        uint32_t unused;
    };
    std::vector<uint8_t> m_objectIds;
    size_t m_idSlots = 0;
    size_t m_objectCount = 0;
    uint32_t m_nextId = 1;
    // loading
    // Class indexes are small and dense (the writer counts them from 0): the first kDenseClasses
    // index a vector; a larger one (a foreign or hostile file) goes to the map.
    static constexpr uint32_t kDenseClasses = 1024;
    struct LoadClass {
        AString name;
        bool bound = false;
        bool creatorKnown = false;
        bool factoryDeclined = false;
        ARootCreator creator = nullptr;
        bool makerKnown = false;
        std::function<ARoot*()> maker;
    };
    LoadClass* loadClass(uint32_t index);
    const LoadClass* loadClass(uint32_t index) const;
    std::vector<LoadClass> m_loadClassByIndex;
    std::unordered_map<uint32_t, LoadClass> m_loadClasses;
    // Identities are handed out from 1 upwards, so a file's identities are dense: they index a
    // table of slots, one object pointer each: null for an identity not known, kNoObject for one
    // known without an object (a class that could not be created). The table lives in a byte
    // buffer taken from and given back to a buffer pool (the context's, else the process's pool
    // for reading), so that loads do not touch megabytes of fresh memory each time. An identity
    // far beyond the number of objects read (a hostile or foreign file) goes to the map, so a
    // large number cannot make the table huge.
    static ARoot* const kNoObject;
    const std::shared_ptr<ABufferPool>& loadPool() const;
    void growLoadTable(size_t atLeast);
    ARoot* loadSlot(size_t id) const
    {
        ARoot* object;
        std::memcpy(&object, m_loadTable.data() + id * sizeof(ARoot*), sizeof(ARoot*));
        return object;
    }
    void setLoadSlot(size_t id, ARoot* object)
    {
        std::memcpy(m_loadTable.data() + id * sizeof(ARoot*), &object, sizeof(ARoot*));
    }
    std::vector<uint8_t> m_loadTable;
    size_t m_loadSlots = 0;
    std::unordered_map<uint32_t, ARoot*> m_loadSparse;
    size_t m_loadCount = 0; // identities known, in either
};
