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
    uint32_t classIndexFor(const AString& className)
    {
        const ClassByAddress& slot = m_classByAddress[classSlotOf(className)];
        if (slot.name == &className && sameText(m_classNames[slot.index].str(), className.str()))
            return slot.index;
        return classIndexForSlow(className);
    }
    // Storing: the identity of an object; isNew tells whether it was met for the first time.
    uint32_t objectIdFor(const ARoot* object, bool& isNew)
    {
        // The common cases in place: an object in an area met lately, new or met before.
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
        const RecentArea& recent = m_recentAreas[recentSlotOf(address >> kAreaBits)];
        if (recent.area == address >> kAreaBits) {
            uint8_t* at = recent.block + cellOf(address) * sizeof(IdCell);
            const IdCell cell = loadCell(at);
            if (cell.stamp != m_stamp) { // free in this store
                isNew = true;
                const uint32_t id = m_nextId++;
                storeCell(at, IdCell{id, static_cast<uint16_t>(address), kMetCell, m_stamp});
                return id;
            }
            if (cell.state == kMetCell && cell.offset == static_cast<uint16_t>(address)) {
                isNew = false;
                return cell.id;
            }
        }
        return objectIdForSlow(object, isNew);
    }
    // Storing: the identity of an object met already in this store, without meeting it (false for
    // one not met yet, or whose preset identity was not met yet: objectIdFor would call it new).
    bool metObjectId(const ARoot* object, uint32_t& id) const
    {
        // The common cases in place: an object in an area met lately, free or met in its own cell.
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
        const RecentArea& recent = m_recentAreas[recentSlotOf(address >> kAreaBits)];
        if (recent.area == address >> kAreaBits) {
            const IdCell cell = loadCell(recent.block + cellOf(address) * sizeof(IdCell));
            if (cell.stamp != m_stamp)
                return false;
            if (cell.state == kMetCell && cell.offset == static_cast<uint16_t>(address)) {
                id = cell.id;
                return true;
            }
        }
        return metObjectIdSlow(object, id);
    }
    // Storing: gives a class the index it had in another file (before anything is stored), so
    // bytes kept from that file read the same here. Unnamed lower indexes get placeholders.
    void presetClass(uint32_t index, const AString& className);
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
    struct IdCell {
        uint32_t id;
        uint16_t offset; // of the object in its area
        uint8_t state;   // kMetCell, kPresetCell
        uint8_t stamp;   // of the store that wrote the cell: any other than m_stamp is free
    };
    uint32_t classIndexForSlow(const AString& className);
    size_t classSlotOf(const AString& className) const
    {
        return (reinterpret_cast<uintptr_t>(&className) >> 4) % m_classByAddress.size();
    }
    // Whether two names are the same (class names are short: two overlapping words compare them).
    static bool sameText(const std::string& a, const std::string& b)
    {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        if (n >= 8 && n <= 16)
            return sameEnds<uint64_t>(a.data(), b.data(), n);
        if (n >= 4 && n < 8)
            return sameEnds<uint32_t>(a.data(), b.data(), n);
        return std::memcmp(a.data(), b.data(), n) == 0;
    }
    // The first and the last sizeof(Word) of n bytes (n from sizeof(Word) to twice that).
    template <class Word> static bool sameEnds(const char* a, const char* b, size_t n)
    {
        Word a0, a1, b0, b1;
        std::memcpy(&a0, a, sizeof(Word));
        std::memcpy(&b0, b, sizeof(Word));
        std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
        std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    uint32_t objectIdForSlow(const ARoot* object, bool& isNew);
    bool metObjectIdSlow(const ARoot* object, uint32_t& id) const;
    // The cell of an object's address, its area's block made (cleared) on first use.
    uint8_t* idCell(const ARoot* object);
    // The block of an area, or null when the area has none yet.
    uint8_t* findIdBlock(uint64_t area) const;
    uint8_t* newIdBlock(uint64_t area);
    void growAreaDirectory();
    // Objects whose cell another object holds already.
    uint32_t sharedCellIdFor(const ARoot* object, bool& isNew);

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
    // Objects met so far and their identities, found by address without a search. Every 64 KiB
    // area of addresses that holds an object met has a block of cells, one per 32 bytes (the
    // allocator's smallest block is 32 bytes, so two objects of the heap never share a cell); a
    // small directory keyed by area gives the block. A store meets objects in about the order
    // they were made, and objects made one after another lie close together, so their cells lie
    // side by side: the table is read as a stream rather than at a scattered place per object.
    // A cell holds its object's offset in the area, so an object that shares a cell with another
    // (two small objects inside one) is told apart and goes to a map. The blocks live in a byte
    // buffer taken from and given back to the buffer pool as its stamped table. Each store stamps
    // the cells it writes with a stamp above those of the stores before it (through the same
    // table), so the cells an earlier store left read as free and the blocks it used are taken
    // again without clearing; only a block of bytes no store stamped (or once the stamps wrap
    // around) is cleared, when its area is first met, just before it is used.
    static constexpr uint8_t kMetCell = 1, kPresetCell = 2;
    static constexpr unsigned kAreaBits = 16, kCellBits = 5;
    static constexpr size_t kBlockBytes = (size_t{1} << (kAreaBits - kCellBits)) * 8;
    static size_t cellOf(uint64_t address)
    {
        return (address & ((uint64_t{1} << kAreaBits) - 1)) >> kCellBits;
    }
    // Cells are read and written by copy (the blocks are bytes).
    static IdCell loadCell(const uint8_t* at)
    {
        IdCell cell;
        std::memcpy(&cell, at, sizeof cell);
        return cell;
    }
    static void storeCell(uint8_t* at, const IdCell& cell) { std::memcpy(at, &cell, sizeof cell); }
    std::vector<uint8_t> m_objectIds; // m_idBlocks blocks in use, room for more
    size_t m_idBlocks = 0;
    // This store's stamp (1 to 255), and how many leading blocks of m_objectIds hold only cells
    // stamped below it or zero (free without clearing).
    uint8_t m_stamp = 1;
    size_t m_stampedBlocks = 0;
    // Takes the pool's stamped table, at the first block a context needs.
    void takeStampedTable();
    // The directory: area + 1 (0 marks a free slot) and its block's index; a power of two of
    // slots, at most half full.
    struct AreaSlot {
        uint64_t key;
        size_t block;
    };
    std::vector<AreaSlot> m_areas;
    size_t m_areaCount = 0;
    // The blocks of the areas met lately, by the area's low bits (objects met one after another
    // mostly share an area, and the shared items they refer to lie in a few others).
    struct RecentArea {
        uint64_t area = ~uint64_t{0};
        uint8_t* block = nullptr;
    };
    static constexpr size_t kRecentAreas = 64;
    static size_t recentSlotOf(uint64_t area) { return static_cast<size_t>(area) & (kRecentAreas - 1); }
    // (Kept by the lookups that only read, too: a cache of blocks, not part of the identities.)
    mutable std::array<RecentArea, kRecentAreas> m_recentAreas{};
    struct SharedCellId {
        uint32_t id;
        bool preset;
    };
    std::unordered_map<const ARoot*, SharedCellId> m_sharedCellIds;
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
