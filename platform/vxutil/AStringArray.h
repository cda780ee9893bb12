// A growable array of AString values.
#pragma once

#include "vxutil/AString.h"

#include <vector>

class AArchive;

class AStringArray
{
  public:
    AStringArray() = default;

    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }
    // Grows with empty strings or shrinks.
    void SetSize(int size);

    // Index access; an index outside the array throws std::out_of_range.
    const AString& GetAt(int index) const;
    AString& ElementAt(int index);
    void SetAt(int index, const AString& value);
    const AString& operator[](int index) const { return GetAt(index); }
    AString& operator[](int index) { return ElementAt(index); }

    int Add(const AString& value); // returns the new element's index
    int Append(const AStringArray& other);
    // Inserts count copies at index (index may equal the size).
    void InsertAt(int index, const AString& value, int count = 1);
    void RemoveAt(int index, int count = 1);
    void RemoveAll() { m_items.clear(); }
    // First index of an exact match, or -1.
    int Find(const AString& value) const;

    // Archive form: u32 count, then each string in the archive's string framing.
    void Serialize(AArchive& ar);

    const std::vector<AString>& items() const { return m_items; }

  private:
    std::vector<AString> m_items;
};
