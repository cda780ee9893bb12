// A point in device pixels (two 32-bit integers, y axis down).
#pragma once

#include <cstdint>

struct APoint {
  public:
    int32_t x = 0;
    int32_t y = 0;

    constexpr APoint() = default;
    constexpr APoint(int32_t px, int32_t py) : x(px), y(py) {}
    constexpr APoint operator+(const APoint& o) const { return {x + o.x, y + o.y}; }
    constexpr APoint operator-(const APoint& o) const { return {x - o.x, y - o.y}; }
    friend constexpr bool operator==(const APoint&, const APoint&) = default;
};
