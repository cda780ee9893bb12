// An attribute snapshot: what a revertible object hands out so that an edit can be undone by
// putting the snapshot back. The snapshot holds a use count on every shared item it refers to,
// so that an item stays alive while an undo step may still need it.
#pragma once

#include "vxutil/ARoot.h"

#include <memory>

class AObList;
class AReferItem;

class AAttrib : public ARoot
{
    VX_DECLARE_PERSISTENT(AAttrib)
  public:
    AAttrib() = default;
    AAttrib(const AAttrib&) = delete;
    AAttrib& operator=(const AAttrib&) = delete;
    ~AAttrib() override;

    // Lowers the count of every item and empties the list (items are never deleted here).
    void resetList();
    // Replaces the items by this one (null: no list). Returns 1.
    int setRefItem(AReferItem* item);
    // Replaces the items by those of the list, in order (null: no list). Returns 1.
    int setRefItems(const AObList* items);
    // The first item, or null.
    AReferItem* getRefItem() const;
    const AObList* getRefItems() const { return m_items.get(); }

    int deepCopy(const ARoot& src) override;
    // Tag 0 the root block; tag 1 the item list (an empty list when there is none).
    int vextoSerialize(AArchive& ar) override;

  private:
    std::unique_ptr<AObList> m_items;
};
