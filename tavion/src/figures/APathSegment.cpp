/*
 * Answers geometric questions about one path segment, asking the owning path for the start point,
 * which the segment record does not hold, and computing points, cubic coefficients and step counts
 * from it.
 */
#include "tavion/figures/APathSegment.h"

#include "tavion/figures/APath.h"
#include "vxutil/AFRect.h"

#include <cmath>

AFPoint APathSegment::getStartPoint() const
{
    if (!m_path)
        return {};
    if (m_number <= 1)
        return m_path->getStartPoint();
    // The preceding record's end is this segment's start, so segment 3 asks for segment 2. If that
    // lookup fails, the path's own start is used.
    APathSegment before;
    if (!m_path->getSegment(m_number - 1, &before))
        return m_path->getStartPoint();
    return before.getEndPoint();
}

int APathSegment::getBoundingBox(AFRect* box) const
{
    if (!m_path)
        return 0;
    return m_path->getSegmentBBox(m_number, box);
}

AFPoint APathSegment::getArbitraryPoint(double t) const
{
    const AFPoint p0 = getStartPoint();
    if (!isCurve())
        return p0 * (1 - t) + m_segment.end * t;
    // At t = 0.5 the four weights are 1/8, 3/8, 3/8 and 1/8.
    const double u = 1 - t;
    return p0 * (u * u * u) + m_segment.ctrl1 * (3 * t * u * u) + m_segment.ctrl2 * (3 * t * t * u) +
           m_segment.end * (t * t * t);
}

unsigned short APathSegment::CalcSplineN() const
{
    return CalcSplineN(getStartPoint(), m_segment.ctrl1, m_segment.ctrl2, m_segment.end);
}

void APathSegment::GenerateCoefs(AFPoint coefs[4]) const
{
    GenerateCoefs(getStartPoint(), m_segment.ctrl1, m_segment.ctrl2, m_segment.end, coefs);
}

unsigned short APathSegment::CalcSplineN(const AFPoint& p0, const AFPoint& p1, const AFPoint& p2,
                                         const AFPoint& p3)
{
    // Limits are exclusive: sides of 3, 4 and 3 add up to 10 and give 16.
    const double l = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                     std::hypot(p3.x - p2.x, p3.y - p2.y);
    if (l < 1)
        return 6;
    if (l < 10)
        return 10;
    if (l < 50)
        return 16;
    if (l < 100)
        return 20;
    if (l < 1000)
        return 30;
    return 50;
}

void APathSegment::GenerateCoefs(const AFPoint& p0, const AFPoint& p1, const AFPoint& p2, const AFPoint& p3,
                                 AFPoint coefs[4])
{
    // With x values 0, 1, 2, 3 this gives 0, 0, 3, 0, so x(t) = 3t.
    coefs[0] = p0 * -1 + p1 * 3 - p2 * 3 + p3;
    coefs[1] = (p0 - p1 * 2 + p2) * 3;
    coefs[2] = (p1 - p0) * 3;
    coefs[3] = p0;
}
