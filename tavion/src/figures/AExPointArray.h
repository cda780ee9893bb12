// A growing array of pixel points (the points of a figure, or recorded polygons).
#pragma once

#include "gdi/APoint.h"

#include <cstddef>
#include <vector>

class AExPointArray
{
  public:
    // growBy only sets the capacity reserved up front, 16 when it is zero or negative; later
    // growth is left to std::vector.
    explicit AExPointArray(int growBy = 1024) { m_points.reserve(size_t(growBy > 0 ? growBy : 16)); }

    int GetSize() const { return int(m_points.size()); }
    bool IsEmpty() const { return m_points.empty(); }
    void RemoveAll() { m_points.clear(); }
    void Add(const APoint& p) { m_points.push_back(p); }
    void Append(const AExPointArray& other)
    {
        m_points.insert(m_points.end(), other.m_points.begin(), other.m_points.end());
    }
    const APoint& operator[](int i) const { return m_points[size_t(i)]; }
    APoint& operator[](int i) { return m_points[size_t(i)]; }
    // The array must not be empty.
    const APoint& GetLast() const { return m_points.back(); }
    // The pointer holds only until the next Add or Append, either of which may move the points.
    const APoint* GetData() const { return m_points.data(); }
    APoint* GetData() { return m_points.data(); }

  private:
    std::vector<APoint> m_points;
};
