// The growable array behind AByteArray, ADWordArray, AObArray and APtrArray. An index outside the
// array throws std::out_of_range instead of touching memory that is not there.
#pragma once

#include <stdexcept>
#include <vector>

template <class T> class AArrayCore
{
  public:
    explicit AArrayCore(int growBy = 0) { (void)growBy; }

    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }
    // Grows with zero values or shrinks; a negative size throws std::length_error.
    void SetSize(int size, int growBy = -1)
    {
        (void)growBy;
        if (size < 0)
            throw std::length_error("negative array size");
        m_items.resize(static_cast<size_t>(size), T{});
    }

    T GetAt(int index) const { return m_items.at(check(index)); }
    T& ElementAt(int index) { return m_items.at(check(index)); }
    void SetAt(int index, T value) { m_items.at(check(index)) = value; }
    // Grows the array to hold index when needed.
    void SetAtGrow(int index, T value)
    {
        if (index < 0)
            throw std::out_of_range("negative array index");
        if (static_cast<size_t>(index) >= m_items.size())
            m_items.resize(static_cast<size_t>(index) + 1, T{});
        m_items[static_cast<size_t>(index)] = value;
    }
    T operator[](int index) const { return GetAt(index); }
    T& operator[](int index) { return ElementAt(index); }

    int Add(T value)
    {
        m_items.push_back(value);
        return GetSize() - 1;
    }
    int Append(const AArrayCore& other)
    {
        int first = GetSize();
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
        return first;
    }
    void Copy(const AArrayCore& other) { m_items = other.m_items; }
    // Inserts count copies at index (index may equal the size).
    void InsertAt(int index, T value, int count = 1)
    {
        if (index < 0 || index > GetSize() || count < 0)
            throw std::out_of_range("array insert out of range");
        m_items.insert(m_items.begin() + index, static_cast<size_t>(count), value);
    }
    void RemoveAt(int index, int count = 1)
    {
        if (index < 0 || count < 0 || index + count > GetSize())
            throw std::out_of_range("array remove out of range");
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    void RemoveAll() { m_items.clear(); }
    T* GetData() { return m_items.data(); }
    const T* GetData() const { return m_items.data(); }
    const std::vector<T>& items() const { return m_items; }

  private:
    size_t check(int index) const
    {
        if (index < 0)
            throw std::out_of_range("negative array index");
        return static_cast<size_t>(index);
    }
    std::vector<T> m_items;
};
