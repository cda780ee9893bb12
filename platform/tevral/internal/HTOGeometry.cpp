/*
 * Stateless arithmetic on cubic Beziers and polylines. Evaluation and the derivative carry the
 * boxes, areas and nearest-point search, while splitting carries sub-curves and arc lengths, and
 * the search by length bisects on top of those. Degenerate input such as a zero-length segment or
 * a tolerance of 0 gets a fixed answer instead of a division by zero.
 */
#include "tevral/internal/HTOGeometry.h"

#include <algorithm>
#include <cmath>

namespace htogeo
{

double norm(const AFPoint& v)
{
    return std::hypot(v.x, v.y);
}
double dist(const AFPoint& a, const AFPoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

AFPoint eval(const Cubic& c, double t)
{
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
    return {b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x,
            b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y};
}

AFPoint derivative(const Cubic& c, double t)
{
    const double u = 1.0 - t;
    const AFPoint d0 = c.p1 - c.p0, d1 = c.p2 - c.p1, d2 = c.p3 - c.p2;
    return d0 * (3 * u * u) + d1 * (6 * u * t) + d2 * (3 * t * t);
}

static AFPoint lerp(const AFPoint& a, const AFPoint& b, double t)
{
    return a + (b - a) * t;
}

// The input may be the same object as second, as in subCurve, but not as first: first is written
// while c.p3 is still needed. Both halves get the same m, so they join exactly.
void split(const Cubic& c, double t, Cubic& first, Cubic& second)
{
    const AFPoint a = lerp(c.p0, c.p1, t), b = lerp(c.p1, c.p2, t), d = lerp(c.p2, c.p3, t);
    const AFPoint ab = lerp(a, b, t), bd = lerp(b, d, t);
    const AFPoint m = lerp(ab, bd, t);
    first = {c.p0, a, ab, m};
    second = {m, bd, d, c.p3};
}

Cubic subCurve(const Cubic& c, double t0, double t1)
{
    Cubic a, b;
    if (t1 < 1.0) {
        split(c, t1, a, b);
    } else {
        a = c;
    }
    if (t0 <= 0.0)
        return a;
    // The piece left after the cut at t1 has its own 0..1 range, so t0 is rescaled: 0.25 to 0.75
    // cuts at 1/3 of the first 0.75.
    const double rel = t1 > 0.0 ? t0 / t1 : 0.0;
    split(a, rel, b, a);
    return a;
}

namespace
{
// Roots in (0, 1) of the derivative of one coordinate.
int derivRoots(double p0, double p1, double p2, double p3, double roots[2])
{
    // Coefficients of the derivative divided by 3, which leaves its roots unchanged.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    int n = 0;
    // Without a square term the derivative is linear: values 0, 1, 1, 0 give a = 0, b = -2, c = 1
    // and the root 0.5. If b vanishes too, there is no isolated extremum to report.
    if (std::fabs(a) < 1e-14) {
        if (std::fabs(b) > 1e-14) {
            const double t = -c / b;
            if (t > 0 && t < 1)
                roots[n++] = t;
        }
        return n;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return 0;
    const double s = std::sqrt(disc);
    for (double t : {(-b + s) / (2 * a), (-b - s) / (2 * a)})
        if (t > 0 && t < 1)
            roots[n++] = t;
    return n;
}
} // namespace

// The end points cover t = 0 and t = 1, so only interior extrema are added. A double root is
// reported twice, which does not change a minimum or maximum.
void bounds(const Cubic& c, AFPoint& mn, AFPoint& mx)
{
    mn = {std::min(c.p0.x, c.p3.x), std::min(c.p0.y, c.p3.y)};
    mx = {std::max(c.p0.x, c.p3.x), std::max(c.p0.y, c.p3.y)};
    double roots[2];
    int n = derivRoots(c.p0.x, c.p1.x, c.p2.x, c.p3.x, roots);
    for (int i = 0; i < n; ++i) {
        const double x = eval(c, roots[i]).x;
        mn.x = std::min(mn.x, x);
        mx.x = std::max(mx.x, x);
    }
    n = derivRoots(c.p0.y, c.p1.y, c.p2.y, c.p3.y, roots);
    for (int i = 0; i < n; ++i) {
        const double y = eval(c, roots[i]).y;
        mn.y = std::min(mn.y, y);
        mx.y = std::max(mx.y, y);
    }
}

double areaTerm(const Cubic& c)
{
    // Three-point Gauss-Legendre is exact for the quintic integrand x·y' − y·x'.
    static const double xs[3] = {0.5 - 0.5 * 0.7745966692414834, 0.5, 0.5 + 0.5 * 0.7745966692414834};
    // The usual weights for -1..1 are halved because t runs over 0..1; they sum to 1.
    static const double ws[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const AFPoint p = eval(c, xs[i]);
        const AFPoint d = derivative(c, xs[i]);
        sum += ws[i] * (p.x * d.y - p.y * d.x);
    }
    return 0.5 * sum;
}

namespace
{
double lengthRec(const Cubic& c, int depth)
{
    const double chord = dist(c.p0, c.p3);
    const double poly = dist(c.p0, c.p1) + dist(c.p1, c.p2) + dist(c.p2, c.p3);
    // The arc is no shorter than its chord and no longer than its control polygon, so a small gap
    // between them bounds the error, and their mean is returned. The depth limit ends the
    // recursion where rounding keeps the gap open.
    if (poly - chord <= 1e-10 * std::max(1.0, poly) || depth >= 24)
        return (2.0 * chord + 2.0 * poly) / 4.0;
    Cubic a, b;
    split(c, 0.5, a, b);
    return lengthRec(a, depth + 1) + lengthRec(b, depth + 1);
}
} // namespace

double length(const Cubic& c)
{
    return lengthRec(c, 0);
}

// Length grows with t, so bisection finds the parameter. The caller passes the curve's full length
// as total; any s at or above it gives 1.
double paramAtLength(const Cubic& c, double s, double total)
{
    if (s <= 0.0 || total <= 0.0)
        return 0.0;
    if (s >= total)
        return 1.0;
    double lo = 0.0, hi = 1.0;
    // The interval falls below 1e-13 after 44 halvings, before the cap of 60 is reached.
    for (int i = 0; i < 60 && hi - lo > 1e-13; ++i) {
        const double mid = 0.5 * (lo + hi);
        Cubic a, b;
        split(c, mid, a, b);
        if (length(a) < s)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

int flattenSteps(const Cubic& c, double tol)
{
    const AFPoint d1 = c.p0 - c.p1 * 2 + c.p2;
    const AFPoint d2 = c.p1 - c.p2 * 2 + c.p3;
    // Bounds the second derivative. A chord over a step h strays at most m * h * h / 8, which
    // gives the step count below: m = 6 and tol = 0.00025 give the square root of 3000, rounded up
    // to 55.
    const double m = 6.0 * std::max(norm(d1), norm(d2));
    if (!(tol > 0.0) || !std::isfinite(m))
        return 1;
    const double n = std::ceil(std::sqrt(m / (8.0 * tol)));
    // Clamped before the cast, so a huge count cannot overflow the int; evenly spaced control
    // points on a line give 0, raised to 1.
    return static_cast<int>(std::clamp(n, 1.0, 4096.0));
}

void flatten(const Cubic& c, double tol, std::vector<AFPoint>& out)
{
    const int n = flattenSteps(c, tol);
    for (int i = 1; i < n; ++i)
        out.push_back(eval(c, static_cast<double>(i) / n));
    // The stored end point is used unevaluated, so the next curve starts at exactly this point.
    out.push_back(c.p3);
}

double nearestParamLine(const AFPoint& a, const AFPoint& b, const AFPoint& p, double* dist2)
{
    const AFPoint ab = b - a;
    const double len2 = dot(ab, ab);
    // A segment of zero length counts as the point a. Otherwise t is clamped to the ends: for
    // (0,0)-(10,0) and p = (12,3), 1.2 becomes 1 and the squared distance is 13.
    double t = len2 > 0.0 ? dot(p - a, ab) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const AFPoint q = a + ab * t;
    if (dist2)
        *dist2 = dot(p - q, p - q);
    return t;
}

double nearestParam(const Cubic& c, const AFPoint& p, double* dist2)
{
    // Coarse sampling, then Newton steps on (B(t) − p)·B'(t) = 0.
    const int samples = 32;
    double bestT = 0.0, best = 1e300;
    for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        const AFPoint q = eval(c, t) - p;
        const double d = dot(q, q);
        if (d < best) {
            best = d;
            bestT = t;
        }
    }
    double t = bestT;
    for (int it = 0; it < 8; ++it) {
        const AFPoint q = eval(c, t) - p;
        const AFPoint d1 = derivative(c, t);
        const double u = 1.0 - t;
        const AFPoint d2 = (c.p2 - c.p1 * 2 + c.p0) * (6 * u) + (c.p3 - c.p2 * 2 + c.p1) * (6 * t);
        const double num = dot(q, d1);
        const double den = dot(d1, d1) + dot(q, d2);
        if (!(std::fabs(den) > 1e-300))
            break;
        // Clamping keeps the step on the curve; when an end is nearest, t stops changing there and
        // the loop ends.
        const double nt = std::clamp(t - num / den, 0.0, 1.0);
        if (std::fabs(nt - t) < 1e-14) {
            t = nt;
            break;
        }
        t = nt;
    }
    const AFPoint q = eval(c, t) - p;
    double d = dot(q, q);
    // Newton can also settle on a farther stationary point, so the best sample wins if it is
    // closer.
    if (d > best) {
        d = best;
        t = bestT;
    }
    if (dist2)
        *dist2 = d;
    return t;
}

int windingNumber(const std::vector<AFPoint>& poly, const AFPoint& p)
{
    int wn = 0;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const AFPoint& a = poly[i];
        const AFPoint& b = poly[(i + 1) % n];
        // Each edge includes its lower end but not its upper one, so a vertex level with p is not
        // counted twice and horizontal edges are ignored. Upward edges count with p on their left,
        // downward ones with p on their right.
        if (a.y <= p.y) {
            if (b.y > p.y && cross(b - a, p - a) > 0)
                ++wn;
        } else if (b.y <= p.y && cross(b - a, p - a) < 0) {
            --wn;
        }
    }
    return wn;
}

bool segmentsMeet(const AFPoint& a, const AFPoint& b, const AFPoint& c, const AFPoint& d)
{
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    // A proper crossing: the ends of each segment lie strictly on opposite sides of the other.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    auto onSeg = [](const AFPoint& p, const AFPoint& q, const AFPoint& r) {
        return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
               r.y <= std::max(p.y, q.y);
    };
    // A zero cross product puts an end on the other segment's line, and the box test tells whether
    // it lies within that segment. Touching ends and collinear overlaps therefore meet:
    // (0,0)-(2,0) and (1,0)-(3,0) do, (0,0)-(2,0) and (3,0)-(4,0) do not.
    return (d1 == 0 && onSeg(a, b, c)) || (d2 == 0 && onSeg(a, b, d)) || (d3 == 0 && onSeg(c, d, a)) ||
           (d4 == 0 && onSeg(c, d, b));
}

} // namespace htogeo
