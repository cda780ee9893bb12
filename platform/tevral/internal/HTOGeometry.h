// Bezier and polyline arithmetic shared by the engine's classes: evaluation, splitting, tight
// boxes, exact signed areas, arc lengths, flattening and nearest points.
#pragma once

#include "vxutil/AFPoint.h"

#include <vector>

namespace htogeo
{

struct Cubic {
    AFPoint p0, p1, p2, p3;
};

inline double dot(const AFPoint& a, const AFPoint& b)
{
    return a.x * b.x + a.y * b.y;
}
inline double cross(const AFPoint& a, const AFPoint& b)
{
    return a.x * b.y - a.y * b.x;
}
double norm(const AFPoint& v);
double dist(const AFPoint& a, const AFPoint& b);

AFPoint eval(const Cubic& c, double t);
// First derivative dB/dt.
AFPoint derivative(const Cubic& c, double t);
// De Casteljau split at t into [0, t] and [t, 1].
void split(const Cubic& c, double t, Cubic& first, Cubic& second);
// The part of the curve between parameters t0 < t1.
Cubic subCurve(const Cubic& c, double t0, double t1);
// Tight box of the curve (extrema of both coordinates).
void bounds(const Cubic& c, AFPoint& mn, AFPoint& mx);
// The curve's share of the signed area 1/2·∮(x dy − y dx) (exact: the integrand is quintic).
double areaTerm(const Cubic& c);
inline double areaTerm(const AFPoint& a, const AFPoint& b)
{
    return 0.5 * cross(a, b);
}
// Arc length of the curve to about 1e-10 relative.
double length(const Cubic& c);
// The parameter at which the arc length from t = 0 reaches s (clamped to 0..1).
double paramAtLength(const Cubic& c, double s, double total);
// Appends the points of the curve after p0, uniformly in t, with chord error at most tol.
void flatten(const Cubic& c, double tol, std::vector<AFPoint>& out);
// Number of uniform steps that keep the chord error of the curve within tol (at least 1).
int flattenSteps(const Cubic& c, double tol);
// Nearest point of the curve to p: the parameter and the squared distance.
double nearestParam(const Cubic& c, const AFPoint& p, double* dist2);
// Nearest point of the segment a-b to p: the parameter and the squared distance.
double nearestParamLine(const AFPoint& a, const AFPoint& b, const AFPoint& p, double* dist2);
// Whether the closed polygon winds around p (non-zero winding rule).
int windingNumber(const std::vector<AFPoint>& poly, const AFPoint& p);
// Whether the segments a-b and c-d meet.
bool segmentsMeet(const AFPoint& a, const AFPoint& b, const AFPoint& c, const AFPoint& d);

} // namespace htogeo
