// A hash index over the item map of one merge walk (a separation or a paste). Such a walk asks its
// map for the pen and fill items of every object, which a tree map answers with a dozen scattered
// reads; while an index is active for that map, mergeRefItem asks the index first and enters
// every pair it learns from the map. The map stays the truth: its pairs are only ever added, never
// changed, so what the index holds always agrees with it.
#pragma once

#include <cstddef>
#include <vector>

class AMapPtrToPtr;
class AReferItem;

class AReferMapIndex
{
  public:
    // Active for map on this thread until destroyed (an index made inside another one's life
    // hides it meanwhile).
    explicit AReferMapIndex(const AMapPtrToPtr& map);
    ~AReferMapIndex();
    AReferMapIndex(const AReferMapIndex&) = delete;
    AReferMapIndex& operator=(const AReferMapIndex&) = delete;

    // The index active for map on this thread, or null.
    static AReferMapIndex* activeFor(const AMapPtrToPtr& map);

    // What item maps to, or null when the index does not know it.
    AReferItem* find(const AReferItem* item) const;
    void add(const AReferItem* item, AReferItem* mapped);

  private:
    struct Slot {
        const AReferItem* key = nullptr;
        AReferItem* value = nullptr;
    };
    size_t slotOf(const AReferItem* item) const;
    void grow();

    const AMapPtrToPtr* m_map;
    AReferMapIndex* m_hidden;
    std::vector<Slot> m_slots; // open addressing, a power of two long, at most half full
    size_t m_count = 0;
};
