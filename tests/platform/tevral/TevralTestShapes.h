// Shapes with known answers for the engine tests.
#pragma once

#include "tevral/HTOCollectable.h"
#include "tevral/HTOPath.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tevraltest
{

constexpr double kKappa = 0.5522847498307936;

// Folds a text into a 64-bit digest (FNV-1a steps from h): tests that compare many outlines with
// those recorded from earlier code keep one number a case.
inline uint64_t textDigest(const std::string& text, uint64_t h)
{
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Appends the path's start, closing and segments, every value in hexadecimal floating point, so
// that two texts are equal only when the paths are equal to the bit.
inline void describePath(const HTOPath& path, std::string& out)
{
    char text[200];
    std::snprintf(text, sizeof text, "start %a %a closed %d\n", path.getStartPoint().x,
                  path.getStartPoint().y, path.isClosed());
    out += text;
    for (int i = 0; i < path.getNumSegments(); ++i) {
        tagPathSegment s;
        path.getSegmentData(i, s);
        if (s.type == HTO_SEG_LINE)
            std::snprintf(text, sizeof text, "L %a %a\n", s.end.x, s.end.y);
        else
            std::snprintf(text, sizeof text, "C %a %a %a %a %a %a\n", s.ctrl1.x, s.ctrl1.y, s.ctrl2.x,
                          s.ctrl2.y, s.end.x, s.end.y);
        out += text;
    }
}

// A circle of four cubic quarter arcs, counter-clockwise (or clockwise), starting at (cx + r, cy).
inline HTOPath circle(double cx, double cy, double r, bool ccw = true)
{
    HTOPath p(4, 13, 1);
    p.setStartPoint({cx + r, cy});
    const double k = kKappa * r;
    const double s = ccw ? 1.0 : -1.0;
    const AFPoint pts[4][3] = {
        {{cx + r, cy + s * k}, {cx + k, cy + s * r}, {cx, cy + s * r}},
        {{cx - k, cy + s * r}, {cx - r, cy + s * k}, {cx - r, cy}},
        {{cx - r, cy - s * k}, {cx - k, cy - s * r}, {cx, cy - s * r}},
        {{cx + k, cy - s * r}, {cx + r, cy - s * k}, {cx + r, cy}},
    };
    for (int i = 0; i < 4; ++i)
        p.appendSegmentData(i, tagPathSegment{HTO_SEG_CURVE, pts[i][2], pts[i][0], pts[i][1]}, 0);
    p.setClosure(1);
    return p;
}

inline HTOPath polygon(const std::vector<AFPoint>& pts, bool closed)
{
    HTOPath p(0, 1, 0);
    p.setStartPoint(pts.front());
    const int n = static_cast<int>(pts.size()) - 1 + (closed ? 1 : 0);
    p.resize(n, n + 1);
    for (int i = 0; i < n; ++i)
        p.appendSegmentData(
            i, tagPathSegment{HTO_SEG_LINE, pts[static_cast<size_t>(i + 1) % pts.size()], {}, {}}, 0);
    p.setClosure(closed ? 1 : 0);
    return p;
}

inline HTOPath square(double x, double y, double side)
{
    return polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}, true);
}

// Net area of every path of a collection (holes count negative).
inline double netArea(const HTOCollectable& c)
{
    std::vector<const HTOPath*> paths;
    c.collectPaths(paths);
    double a = 0.0;
    for (const HTOPath* p : paths)
        a += p->getArea();
    return a;
}

inline int segmentCount(const HTOCollectable& c)
{
    std::vector<const HTOPath*> paths;
    c.collectPaths(paths);
    int n = 0;
    for (const HTOPath* p : paths)
        n += p->getNumSegments();
    return n;
}

// Calls f for points along every segment of every path of the collection.
template <class F> void sampleOutline(const HTOCollectable& c, int perSegment, F f)
{
    std::vector<const HTOPath*> paths;
    c.collectPaths(paths);
    for (const HTOPath* p : paths)
        for (int i = 0; i < p->getNumSegments(); ++i)
            for (int k = 0; k <= perSegment; ++k)
                f(p->getPoint(i, static_cast<double>(k) / perSegment));
}

} // namespace tevraltest
