// A rectangle in device pixels: left and top inclusive, right and bottom exclusive.
#pragma once

#include "gdi/APoint.h"

#include <algorithm>
#include <cstdint>

// Plain rectangle arithmetic on half-open edges, so the width is right minus left and neighbours
// that share an edge share no pixel. Nothing keeps the edges in order: code that takes corners in
// any order calls NormalizeRect first, since a reversed rectangle counts as empty.
struct ARect {
  public:
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr ARect() = default;
    constexpr ARect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr APoint TopLeft() const { return {left, top}; }
    constexpr APoint BottomRight() const { return {right, bottom}; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool PtInRect(const APoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    void OffsetRect(int32_t dx, int32_t dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // The common part; an empty rectangle (all zero) when there is none.
    static ARect intersect(const ARect& a, const ARect& b)
    {
        // Disjoint inputs cross over here: 0..10 and 20..30 give left 20 and right 10. IsRectEmpty
        // catches that, and touching rectangles too, and both come back as the all-zero rectangle.
        ARect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        return r.IsRectEmpty() ? ARect() : r;
    }
    friend constexpr bool operator==(const ARect&, const ARect&) = default;
};
