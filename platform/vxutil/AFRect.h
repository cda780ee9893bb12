// A rectangle in double precision: left, top, right, bottom. In drawing coordinates "top" is the
// smaller y (the minimum corner is (left, top), the maximum corner (right, bottom)).
#pragma once

#include "vxutil/AFPoint.h"

class AFRect
{
  public:
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    constexpr AFRect() = default;
    constexpr AFRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
    constexpr AFRect(const AFPoint& minCorner, const AFPoint& maxCorner)
        : left(minCorner.x), top(minCorner.y), right(maxCorner.x), bottom(maxCorner.y)
    {
    }

    constexpr double Width() const { return right - left; }
    constexpr double Height() const { return bottom - top; }
    constexpr AFPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
    constexpr AFPoint TopLeft() const { return {left, top}; }
    constexpr AFPoint BottomRight() const { return {right, bottom}; }

    // Empty: the minimum corner is not below the maximum corner on either axis
    // (left >= right and top >= bottom); an all-zero rectangle is empty.
    constexpr bool isEmpty() const { return left >= right && top >= bottom; }
    // Orders the corners so that left <= right and top <= bottom.
    void NormalizeRect();
    // Smallest rectangle holding both; an empty operand yields the other one.
    void unionRect(const AFRect& other);
    // Whether the point lies inside or on the border.
    constexpr bool PtInRect(const AFPoint& p) const
    {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    void InflateRect(double dx, double dy);
    void OffsetRect(double dx, double dy);

    friend constexpr bool operator==(const AFRect&, const AFRect&) = default;
};
