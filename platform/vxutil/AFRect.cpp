/*
 * Edits a rectangle's four edges in place, with NormalizeRect alone putting crossed edges back in
 * order.
 */
#include "vxutil/AFRect.h"

#include <algorithm>
#include <utility>

void AFRect::NormalizeRect()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

void AFRect::unionRect(const AFRect& other)
{
    // Empty means collapsed on both axes, so a zero-width line such as (2, 0, 2, 5) still counts.
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

void AFRect::InflateRect(double dx, double dy)
{
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
}

void AFRect::OffsetRect(double dx, double dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}
