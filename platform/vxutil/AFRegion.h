// A region as a list of rectangles in drawing coordinates.
#pragma once

#include "vxutil/AFRect.h"

#include <vector>

class AFRegion
{
  public:
    // Combination modes, numbered as the platform's region modes.
    enum CombineMode { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

    AFRegion() = default;
    explicit AFRegion(const AFRect& r);

    bool isEmpty() const { return m_rects.empty(); }
    void empty() { m_rects.clear(); }
    int getRectCount() const { return static_cast<int>(m_rects.size()); }
    const std::vector<AFRect>& getRects() const { return m_rects; }

    // RGN_OR adds the rectangle (an empty rectangle adds nothing), RGN_COPY makes it the only one.
    // Other modes are not supported: 0, region unchanged. Returns 1 otherwise.
    int combineRect(const AFRect* rect, int mode);
    // RGN_OR adds the other region's rectangles, RGN_COPY copies it; others as combineRect.
    int combineRegion(const AFRegion* other, int mode);
    // The bounding rectangle of all rectangles (all zero when empty).
    AFRect getRegionRect() const;
    void getRegionRect(AFRect* out) const { *out = getRegionRect(); }
    // Drops rectangles that lie inside another one and merges overlapping rectangles whose union
    // adds no area beyond them (same extent on one axis, touching or overlapping on the other).
    void simplifyRegion();
    // Whether the point lies in one of the rectangles.
    bool PtInRegion(const AFPoint& p) const;

  private:
    std::vector<AFRect> m_rects;
};
