// One segment of a path as a value: the path it belongs to, its number there (from 1) and the
// engine's segment record (type, end point, two control points). Also the curve arithmetic that
// path measuring uses: points at a parameter, cubic coefficients and step counts.
#pragma once

#include "tevral/tagPathSegment.h"
#include "vxutil/AFPoint.h"

#include <cstdint>

class AFRect;
class APath;

// Which point of a segment an edit moves.
enum EPathControlPt : int { ePathStartPt = 0, ePathCtrlPt1 = 1, ePathCtrlPt2 = 2, ePathEndPt = 3 };

class APathSegment
{
  public:
    // A null path and three zero points; number and type are not set.
    APathSegment() = default;
    APathSegment(APath* path, uint32_t number, const tagPathSegment& record)
        : m_path(path), m_number(number), m_segment(record)
    {
    }

    APath* getPath() const { return m_path; }
    uint32_t getNumber() const { return m_number; }
    const tagPathSegment& getRecord() const { return m_segment; }
    tagPathSegment& getRecord() { return m_segment; }
    void set(APath* path, uint32_t number, const tagPathSegment& record)
    {
        m_path = path;
        m_number = number;
        m_segment = record;
    }

    const AFPoint& getEndPoint() const { return m_segment.end; }
    const AFPoint& getCtrlPt1() const { return m_segment.ctrl1; }
    const AFPoint& getCtrlPt2() const { return m_segment.ctrl2; }
    int isCurve() const { return m_segment.type == HTO_SEG_CURVE ? 1 : 0; }
    // The path's start point for segment 1, else the end point of the segment before.
    AFPoint getStartPoint() const;
    // The segment's box in its path (APath::getSegmentBBox); 0 without a path.
    int getBoundingBox(AFRect* box) const;

    // The point at parameter t: linear for a line, the cubic Bezier for a curve.
    AFPoint getArbitraryPoint(double t) const;
    unsigned short CalcSplineN() const;
    void GenerateCoefs(AFPoint coefs[4]) const;

    // Simpson step count from the control polygon's length: 6 below 1, 10 below 10, 16 below 50,
    // 20 below 100, 30 below 1000, else 50.
    static unsigned short CalcSplineN(const AFPoint& p0, const AFPoint& p1, const AFPoint& p2,
                                      const AFPoint& p3);
    // a, b, c, d of B(t) = a·t³ + b·t² + c·t + d.
    static void GenerateCoefs(const AFPoint& p0, const AFPoint& p1, const AFPoint& p2, const AFPoint& p3,
                              AFPoint coefs[4]);

  private:
    APath* m_path = nullptr;
    uint32_t m_number = 0;
    tagPathSegment m_segment{0, {}, {}, {}};
};
