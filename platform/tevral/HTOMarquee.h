// A selection of raster pixels: closed paths in pixel space (x to the right, y downwards, the
// origin at the top-left corner of pixel (0, 0)). A fill restricted to a marquee covers the pixels
// whose centres (x + 0.5, y + 0.5) lie inside the paths under the non-zero winding rule, all paths
// taken together.
#pragma once

#include "tevral/HTOPath.h"
#include "vxutil/AFPoint.h"

#include <memory>
#include <vector>

class HTOMarquee
{
  public:
    HTOMarquee() = default;
    HTOMarquee(const HTOMarquee&) = delete;
    HTOMarquee& operator=(const HTOMarquee&) = delete;

    // startBuild empties the marquee; appendHTOPath takes ownership of a path (null is ignored, an
    // open path is closed); endBuild finishes (the paths' boxes are brought up to date).
    void startBuild();
    int appendHTOPath(HTOPath* path);
    void endBuild();

    // Iteration: rewind, then getNextPath until it gives null.
    void rewind() { m_next = 0; }
    HTOPath* getNextPath();
    int pathCount() const { return int(m_paths.size()); }
    const HTOPath* pathAt(int i) const { return m_paths[size_t(i)].get(); }

    // The box of all paths; -1 when there is none.
    int getPathBBox(AFPoint& mn, AFPoint& mx) const;
    int applyQuickMatrix(double a, double b, double c, double d, double tx, double ty);
    HTOMarquee* duplicate() const;

    // Whether the centre of pixel (x, y) lies inside (non-zero winding of all paths).
    bool coversPixel(int x, int y) const;
    // For each row y in [top, bottom), the spans [x0, x1) of covered pixels, clipped to
    // [0, width): out[y - top] holds pairs x0, x1.
    void spans(int width, int top, int bottom, std::vector<std::vector<int>>& out) const;

  private:
    std::vector<std::unique_ptr<HTOPath>> m_paths;
    size_t m_next = 0;
};
