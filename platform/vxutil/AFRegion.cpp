/*
 * Keeps an area as a list of rectangles that may overlap until simplifyRegion reduces it. The
 * combine methods append to or replace the list without checking what it already covers, and the
 * queries scan it, so repeated adds lengthen later scans.
 */
#include "vxutil/AFRegion.h"

#include <algorithm>

AFRegion::AFRegion(const AFRect& r)
{
    if (!r.isEmpty())
        m_rects.push_back(r);
}

int AFRegion::combineRect(const AFRect* rect, int mode)
{
    if (!rect)
        return 0;
    // The copy stays valid even if rect points into m_rects, which RGN_COPY clears. Swapped
    // corners would read as empty, so normalizing comes first: (5, 5, 1, 1) becomes (1, 1, 5, 5)
    // and is kept.
    AFRect r = *rect;
    r.NormalizeRect();
    switch (mode) {
    case RGN_OR:
        if (!r.isEmpty())
            m_rects.push_back(r);
        return 1;
    case RGN_COPY:
        m_rects.clear();
        if (!r.isEmpty())
            m_rects.push_back(r);
        return 1;
    default:
        return 0;
    }
}

int AFRegion::combineRegion(const AFRegion* other, int mode)
{
    if (!other)
        return 0;
    switch (mode) {
    case RGN_OR:
        // Inserting a vector's own range into itself is undefined, and the region already covers
        // that area.
        if (other != this)
            m_rects.insert(m_rects.end(), other->m_rects.begin(), other->m_rects.end());
        return 1;
    case RGN_COPY:
        if (other != this)
            m_rects = other->m_rects;
        return 1;
    default:
        return 0;
    }
}

AFRect AFRegion::getRegionRect() const
{
    if (m_rects.empty())
        return AFRect();
    // Starting from a zero rectangle instead would pull the origin into the box.
    AFRect box = m_rects.front();
    for (const AFRect& r : m_rects) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

namespace
{
bool contains(const AFRect& outer, const AFRect& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// Two rectangles whose union is exactly the area they cover: same extent on one axis and touching
// or overlapping on the other.
bool mergeable(const AFRect& p, const AFRect& q)
{
    if (p.left == q.left && p.right == q.right)
        return q.top <= p.bottom && p.top <= q.bottom;
    if (p.top == q.top && p.bottom == q.bottom)
        return q.left <= p.right && p.left <= q.right;
    return false;
}
} // namespace

// The scan restarts after each change because a grown rectangle may now absorb one already passed;
// each change removes a rectangle, so the loop ends.
void AFRegion::simplifyRegion()
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; i < m_rects.size() && !changed; ++i) {
            for (size_t j = 0; j < m_rects.size() && !changed; ++j) {
                if (i == j)
                    continue;
                AFRect& a = m_rects[i];
                const AFRect& b = m_rects[j];
                if (contains(a, b)) {
                    m_rects.erase(m_rects.begin() + static_cast<std::ptrdiff_t>(j));
                    changed = true;
                } else if (mergeable(a, b)) {
                    // Widen a before the erase, which can invalidate both references. (0, 0, 4, 2)
                    // and (4, 0, 6, 2) become (0, 0, 6, 2).
                    a.left = std::min(a.left, b.left);
                    a.top = std::min(a.top, b.top);
                    a.right = std::max(a.right, b.right);
                    a.bottom = std::max(a.bottom, b.bottom);
                    m_rects.erase(m_rects.begin() + static_cast<std::ptrdiff_t>(j));
                    changed = true;
                }
            }
        }
    }
}

bool AFRegion::PtInRegion(const AFPoint& p) const
{
    return std::any_of(m_rects.begin(), m_rects.end(), [&](const AFRect& r) { return r.PtInRect(p); });
}
