/*
 * Holds closed paths and turns them into runs of pixels on each raster row. A build empties the
 * list, takes in paths and refreshes their boxes; spans then flattens the paths, finds where each
 * row's centre line crosses them and sums the crossing directions into runs. coversPixel asks
 * spans for a single row, so a point test and a fill agree at the borders.
 */
#include "tevral/HTOMarquee.h"

#include <algorithm>
#include <cmath>

void HTOMarquee::startBuild()
{
    m_paths.clear();
    m_next = 0;
}

int HTOMarquee::appendHTOPath(HTOPath* path)
{
    if (!path)
        return 0;
    path->setClosure(1);
    m_paths.emplace_back(path);
    return 1;
}

void HTOMarquee::endBuild()
{
    for (auto& p : m_paths)
        p->genAllBBox();
    m_next = 0;
}

HTOPath* HTOMarquee::getNextPath()
{
    if (m_next >= m_paths.size())
        return nullptr;
    // The path is only lent: the marquee still owns it, and the next startBuild deletes it.
    return m_paths[m_next++].get();
}

int HTOMarquee::getPathBBox(AFPoint& mn, AFPoint& mx) const
{
    bool any = false;
    for (const auto& p : m_paths) {
        AFPoint a, b;
        if (p->getBBox(a, b) < 0)
            continue;
        // The first box found is taken whole, so mn and mx need no starting value; they stay
        // untouched when the result is -1.
        if (!any) {
            mn = a;
            mx = b;
            any = true;
        } else {
            mn = {std::min(mn.x, a.x), std::min(mn.y, a.y)};
            mx = {std::max(mx.x, b.x), std::max(mx.y, b.y)};
        }
    }
    return any ? 0 : -1;
}

int HTOMarquee::applyQuickMatrix(double a, double b, double c, double d, double tx, double ty)
{
    for (auto& p : m_paths)
        p->applyQuickMatrix(a, b, c, d, tx, ty);
    return 0;
}

HTOMarquee* HTOMarquee::duplicate() const
{
    auto* copy = new HTOMarquee();
    for (const auto& p : m_paths)
        copy->m_paths.emplace_back(new HTOPath(*p));
    return copy;
}

namespace
{

// Crossings of the row centre line y with the flattened paths: (x, +1 or -1 by direction).
void rowCrossings(const std::vector<std::vector<AFPoint>>& polys, double y,
                  std::vector<std::pair<double, int>>& out)
{
    out.clear();
    for (const auto& poly : polys) {
        const size_t n = poly.size();
        for (size_t i = 0; i < n; ++i) {
            const AFPoint& a = poly[i];
            const AFPoint& b = poly[(i + 1) % n];
            if (a.y == b.y)
                continue;
            // Half-open rule: an edge covers y in [min, max).
            const bool up = a.y < b.y;
            const double y0 = up ? a.y : b.y, y1 = up ? b.y : a.y;
            // With one edge from y 0 to 2 and the next from 2 to 5, a row at y 2 counts only the
            // second, so a shared corner is not counted twice.
            if (y < y0 || y >= y1)
                continue;
            const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            out.emplace_back(x, up ? 1 : -1);
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
}

} // namespace

void HTOMarquee::spans(int width, int top, int bottom, std::vector<std::vector<int>>& out) const
{
    out.assign(size_t(std::max(0, bottom - top)), {});
    std::vector<std::vector<AFPoint>> polys;
    for (const auto& p : m_paths) {
        std::vector<AFPoint> poly;
        p->flatten(0.05, poly);
        if (poly.size() >= 3)
            polys.push_back(std::move(poly));
    }
    std::vector<std::pair<double, int>> xs;
    for (int y = top; y < bottom; ++y) {
        rowCrossings(polys, y + 0.5, xs);
        int winding = 0;
        std::vector<int>& row = out[size_t(y - top)];
        for (size_t i = 0; i < xs.size(); ++i) {
            const int before = winding;
            winding += xs[i].second;
            if (before == 0 && winding != 0) {
                // Start of an inside run; find where it ends.
                size_t j = i + 1;
                // Directions +1, +1, -1, -1 make one run from the first crossing to the last, so
                // overlapping paths of the same direction merge.
                int w = winding;
                for (; j < xs.size(); ++j) {
                    w += xs[j].second;
                    if (w == 0)
                        break;
                }
                if (j >= xs.size())
                    break;
                // Pixels whose centre x + 0.5 lies in [xa, xb).
                const double xa = xs[i].first, xb = xs[j].first;
                // For xa 1.2 and xb 3.7 this gives 1 and 4: pixels 1, 2 and 3, with centres 1.5,
                // 2.5 and 3.5.
                double fx0 = std::ceil(xa - 0.5), fx1 = std::ceil(xb - 0.5);
                // Clamping comes before the conversion to int, which could not hold a crossing
                // very far outside the raster.
                fx0 = std::clamp(fx0, 0.0, double(width));
                fx1 = std::clamp(fx1, 0.0, double(width));
                if (fx0 < fx1) {
                    row.push_back(int(fx0));
                    row.push_back(int(fx1));
                }
                winding = 0;
                i = j;
            }
        }
    }
}

bool HTOMarquee::coversPixel(int x, int y) const
{
    std::vector<std::vector<int>> s;
    // A width of x + 1 keeps pixel x just inside the clip and cuts off what lies to its right.
    spans(x + 1, y, y + 1, s);
    const auto& row = s[0];
    for (size_t i = 0; i + 1 < row.size(); i += 2)
        if (x >= row[i] && x < row[i + 1])
            return true;
    return false;
}
