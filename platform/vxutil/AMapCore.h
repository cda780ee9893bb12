// The map behind AMapStringToPtr and AMapPtrToPtr: key -> untyped pointer. The map
// never deletes what its values point to. Walking: GetStartPosition, then GetNextAssoc until the
// position is null; the order is the keys' order. A position stays valid until its own entry is
// removed.
#pragma once

#include "vxutil/APosition.h"

#include <map>

template <class Key, class KeyArg, class KeyOut = Key> class AMapCore
{
  public:
    explicit AMapCore(int blockSize = 10) { (void)blockSize; }

    int GetCount() const { return static_cast<int>(m_map.size()); }
    int GetSize() const { return GetCount(); }
    bool IsEmpty() const { return m_map.empty(); }

    // The value of key into value; false (value unchanged) when absent.
    bool Lookup(KeyArg key, void*& value) const
    {
        auto it = m_map.find(Key(key));
        if (it == m_map.end())
            return false;
        value = it->second;
        return true;
    }
    void SetAt(KeyArg key, void* value) { m_map[Key(key)] = value; }
    // The value slot of key, added (null) when absent.
    void*& operator[](KeyArg key) { return m_map[Key(key)]; }
    bool RemoveKey(KeyArg key) { return m_map.erase(Key(key)) != 0; }
    void RemoveAll() { m_map.clear(); }

    POSITION GetStartPosition() const { return m_map.empty() ? nullptr : toPos(&*m_map.begin()); }
    void GetNextAssoc(POSITION& pos, KeyOut& key, void*& value) const
    {
        if (!pos)
            return;
        const Entry* entry = reinterpret_cast<const Entry*>(pos);
        key = KeyOut(entry->first);
        value = entry->second;
        auto next = m_map.upper_bound(entry->first);
        pos = next == m_map.end() ? nullptr : toPos(&*next);
    }

  private:
    using Entry = typename std::map<Key, void*>::value_type;
    static POSITION toPos(const Entry* e) { return reinterpret_cast<POSITION>(const_cast<Entry*>(e)); }
    std::map<Key, void*> m_map;
};
