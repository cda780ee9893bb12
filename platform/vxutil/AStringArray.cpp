/*
 * Checks signed indexes and counts before handing them to a std::vector of strings, whose own
 * sizes are unsigned, and moves the whole array through an archive. Access to single elements
 * passes through two checked accessors, one for reading and one for changing. Bad positions throw
 * before the vector is touched, so a refused insert or removal leaves the array as it was.
 */
#include "vxutil/AStringArray.h"

#include "vxutil/AArchive.h"

#include <stdexcept>

void AStringArray::SetSize(int size)
{
    // Tested before the cast, which would turn -1 into the largest size_t.
    if (size < 0)
        throw std::length_error("negative array size");
    m_items.resize(static_cast<size_t>(size));
}

const AString& AStringArray::GetAt(int index) const
{
    if (index < 0)
        throw std::out_of_range("negative array index");
    return m_items.at(static_cast<size_t>(index));
}

AString& AStringArray::ElementAt(int index)
{
    if (index < 0)
        throw std::out_of_range("negative array index");
    return m_items.at(static_cast<size_t>(index));
}

void AStringArray::SetAt(int index, const AString& value)
{
    ElementAt(index) = value;
}

int AStringArray::Add(const AString& value)
{
    m_items.push_back(value);
    return GetSize() - 1;
}

int AStringArray::Append(const AStringArray& other)
{
    int first = GetSize();
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    return first;
}

void AStringArray::InsertAt(int index, const AString& value, int count)
{
    // An index equal to the size passes and appends: with 3 items, 3 is accepted and 4 throws.
    if (index < 0 || index > GetSize() || count < 0)
        throw std::out_of_range("array insert out of range");
    m_items.insert(m_items.begin() + index, static_cast<size_t>(count), value);
}

void AStringArray::RemoveAt(int index, int count)
{
    if (index < 0 || count < 0 || index + count > GetSize())
        throw std::out_of_range("array remove out of range");
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
}

int AStringArray::Find(const AString& value) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == value)
            return static_cast<int>(i);
    return -1;
}

void AStringArray::Serialize(AArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(m_items.size());
        for (const AString& s : m_items)
            ar << s;
        return;
    }
    if (ar.isFieldAbsent())
        return; // an absent field keeps the array as it is
    uint32_t count = 0;
    ar >> count;
    // Every string takes at least its one length byte.
    if (count > ar.remaining())
        throw AArchiveException(AArchiveException::endOfFile, AString(), "string count beyond the data");
    // The strings are read into a separate vector and swapped in at the end, so an exception
    // halfway leaves the old contents in place.
    std::vector<AString> items(count);
    for (AString& s : items)
        ar >> s;
    m_items.swap(items);
}
