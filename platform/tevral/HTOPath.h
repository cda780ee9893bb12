// A Bezier path of the geometry engine: a start point followed by segments (lines and cubic
// curves), numbered from 0, with a closure flag, an optional colour tag and cached boxes.
//
// Results below 0 mean failure. The point count is always derived from the segment types
// (1 for the start point, 1 per line, 3 per curve); the counts given to the constructor and to
// resize only size the path.
#pragma once

#include "tevral/tagPathSegment.h"
#include "vxutil/AFPoint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class HTOPath
{
  public:
    // The most segments one path may hold.
    static constexpr int kMaxSegments = 1 << 24;
    // Flattening tolerance used for containment and hit tests (inches).
    static constexpr double kFlatTolerance = 1e-4;

    // flag 0: an empty path with room for that many segments; flag 1: a path of `segments`
    // segments, to be filled with appendSegmentData (each starts as a line to the origin).
    // Counts out of range give an empty path.
    explicit HTOPath(int segments = 0, int points = 1, int flag = 0);
    HTOPath(const HTOPath& other) = default;
    HTOPath& operator=(const HTOPath& other) = default;

    int setStartPoint(const AFPoint& p);
    AFPoint getStartPoint() const { return m_start; }
    // Sets the segment count (new entries are lines to the origin); -1 for a count out of range
    // or a point count below 1.
    int resize(int segments, int points);
    // Writes (or overwrites) entry index; -1 for an index out of range, a type other than line or
    // curve, or a point that is not finite. The flag is accepted and not used.
    int appendSegmentData(int index, const tagPathSegment& seg, int flag);
    // Copies entry index out; -1 when out of range.
    int getSegmentData(int index, tagPathSegment& seg) const;
    int getNumSegments() const { return static_cast<int>(m_segs.size()); }
    int getNumPoints() const;
    // Start point of entry index (the end of the previous entry).
    AFPoint segmentStart(int index) const;
    AFPoint getEndPoint() const { return m_segs.empty() ? m_start : m_segs.back().end; }

    void setClosure(int closed) { m_closed = closed ? 1 : 0; }
    int isClosed() const { return m_closed; }
    // mode 0: no segments, or every point within 1e-5 of the start; mode 1 also counts a closed
    // path without area (|area| < 1e-10) as degenerate.
    int isDegenerated(int mode) const;
    // Colour tag; -1 in any component means none.
    void setColor(int r, int g, int b);
    // The colour bytes; returns 1 when a colour is set.
    int getColor(uint8_t& r, uint8_t& g, uint8_t& b) const;

    // Brings every box up to date (the box queries do so themselves when stale).
    void genAllBBox() const;
    // The tight box of the whole path; -1 for an empty path (the start point is returned).
    int getBBox(AFPoint& mn, AFPoint& mx) const;
    int getSegmentBBox(int index, AFPoint& mn, AFPoint& mx) const;
    // Signed area as if closed: positive when the path turns counter-clockwise (y up).
    double getArea() const;
    double getApprTotalLength() const;
    double getSegmentLength(int index) const;
    // The point and the unit tangent at parameter t of entry index; a zero tangent where the
    // curve has none.
    AFPoint getPoint(int index, double t) const;
    AFPoint getTangentVector(int index, double t) const;
    // Splits entry index at t into two records (first starts at the segment's start); a line
    // splits into two lines. -1 when out of range.
    int subdivideCurve(int index, double t, tagPathSegment& first, tagPathSegment& second) const;

    // 0 when p lies inside (non-zero winding of the path as if closed), 1 outside; -1 for an
    // empty path.
    int ptInsideClosedPath(const AFPoint& p) const;
    // The segment nearest to p within sqrt(tol2): its index (-1 for none), the nearest point, its
    // squared distance and parameter. Returns 0 when found, -1 when none.
    int segSelect(const AFPoint& p, double tol2, int* index, AFPoint* nearest, double* dist2,
                  double* t) const;
    // Non-zero when the outline comes within tol of the rectangle min..max.
    int intersectWithBBox(const AFPoint& mn, const AFPoint& mx, double tol) const;
    // Non-zero when other lies wholly inside this closed path.
    int contain(const HTOPath& other) const;
    int applyQuickMatrix(double a, double b, double c, double d, double tx, double ty);
    // The segment records; null for a path without segments.
    const tagPathSegment* getBzpath() const { return m_segs.empty() ? nullptr : m_segs.data(); }
    // A hint: asks for the segment records to be brought into the cache, ready to be written (a
    // move writes them and not the segments' boxes; a walk over many paths asks a few paths
    // ahead).
    void prefetch() const
    {
        const char* data = reinterpret_cast<const char*>(m_segs.data());
        for (std::size_t at = 0; at < m_segs.size() * sizeof(tagPathSegment); at += 64)
            __builtin_prefetch(data + at, 1);
    }
    // A hint: asks for the segment records to be brought into the cache, to be read.
    void prefetchSegments() const
    {
        const char* data = reinterpret_cast<const char*>(m_segs.data());
        for (std::size_t at = 0; at < m_segs.size() * sizeof(tagPathSegment); at += 64)
            __builtin_prefetch(data + at);
    }

    // The path as a polygon (start point first, chord error at most tol).
    void flatten(double tol, std::vector<AFPoint>& out) const;
    // Reverses the direction in place (the closure flag stays).
    void reverse();

  private:
    void invalidate() { m_boxesValid = m_totalValid = false; }
    // Moves every point by (dx, dy).
    void translate(double dx, double dy);

    AFPoint m_start;
    std::vector<tagPathSegment> m_segs;
    int m_closed = 0;
    int m_color[3] = {-1, -1, -1};
    mutable std::vector<AFPoint> m_boxMin, m_boxMax;
    mutable AFPoint m_totalMin, m_totalMax;
    // m_boxesValid: every segment's box and the whole box are up to date; m_totalValid: the whole
    // box is (a move of lines keeps it and leaves the segments' boxes to be made when asked for).
    mutable bool m_boxesValid = false;
    mutable bool m_totalValid = false;
};
