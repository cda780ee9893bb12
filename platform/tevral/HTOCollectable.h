// Collections of engine objects. A collection owns its entries; each entry is a path (kind 1),
// a compound path (kind 2) or a group (kind 3). A compound path is one shape made of several
// contours (outlines and holes, even-odd between its contours); a group holds any entries.
#pragma once

#include "tevral/HTOPath.h"

#include <memory>
#include <vector>

class HTOCompound;
class HTOGroup;

enum EHTOKind : int { HTO_NONE = 0, HTO_PATH = 1, HTO_COMPOUND = 2, HTO_GROUP = 3 };

class HTOCollectable
{
  public:
    HTOCollectable() = default;
    HTOCollectable(const HTOCollectable& other);
    HTOCollectable& operator=(const HTOCollectable& other);
    virtual ~HTOCollectable();

    // Takes ownership of object (an HTOPath*, HTOCompound* or HTOGroup* as kind says). Returns
    // the new entry count, or -1 (nothing taken) for a null object or an unknown kind.
    virtual int appendObj(int kind, void* object, int flag);
    // The kind of the first entry; 0 when empty.
    int getObjType() const;
    // Hands the first entry over to the caller (its kind in *kind); null when empty.
    void* removeObj(int* kind = nullptr);
    void deleteAll();
    int getCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i without handing it over (null when out of range).
    int getKind(int i) const;
    const HTOPath* pathAt(int i) const;
    const HTOCompound* compoundAt(int i) const;
    const HTOGroup* groupAt(int i) const;
    // Every path of every entry, in order (compounds and groups opened up).
    void collectPaths(std::vector<const HTOPath*>& out) const;

  protected:
    struct Entry {
        int kind = 0;
        void* object = nullptr;
    };
    static void destroy(Entry& e);
    static Entry clone(const Entry& e);
    std::vector<Entry> m_entries;
};

class HTOCompound : public HTOCollectable
{
  public:
    HTOCompound() = default;
    // Only paths enter a compound.
    int appendObj(int kind, void* object, int flag) override;
    // Takes ownership; -1 for null.
    int appendHTOPath(HTOPath* path);
    // Hands the first path over; null at the end.
    HTOPath* removeHTOPath();
    const HTOPath* getHTOPath(int i) const { return pathAt(i); }
    int getNumPaths() const { return getCount(); }
};

class HTOGroup : public HTOCollectable
{
  public:
    HTOGroup() = default;
};
