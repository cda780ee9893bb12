#include "tevral/internal/HTOCurveFit.h"

#include "tevral/internal/HTOGeometry.h"

#include <algorithm>
#include <cmath>

namespace htofit
{
namespace
{

using htogeo::cross;
using htogeo::Cubic;
using htogeo::dot;

AFPoint unit(const AFPoint& v)
{
    const double n = htogeo::norm(v);
    return n > 0.0 ? v * (1.0 / n) : AFPoint();
}

class Fitter
{
  public:
    Fitter(const std::vector<AFPoint>& pts, double tol, std::vector<tagPathSegment>& out)
        : m_p(pts), m_tol(tol), m_out(out)
    {
    }

    void fitRun(size_t first, size_t last, const AFPoint& t1, const AFPoint& t2)
    {
        fit(first, last, t1, t2, 0);
    }

    // A run of one edge is a line to its end, whatever its tangents.
    void emitLine(size_t last) { m_out.push_back(tagPathSegment{HTO_SEG_LINE, m_p[last], {}, {}}); }

  private:
    void emitCubic(const Cubic& c)
    {
        // A curve that does not leave its chord is stored as a line.
        const AFPoint chord = c.p3 - c.p0;
        const double len = htogeo::norm(chord);
        if (len > 0.0) {
            const double e1 = std::fabs(cross(chord, c.p1 - c.p0)) / len;
            const double e2 = std::fabs(cross(chord, c.p2 - c.p0)) / len;
            const double s1 = dot(chord, c.p1 - c.p0) / (len * len);
            const double s2 = dot(chord, c.p2 - c.p0) / (len * len);
            if (e1 < m_tol * 0.05 && e2 < m_tol * 0.05 && s1 >= 0 && s1 <= 1 && s2 >= 0 && s2 <= 1) {
                m_out.push_back(tagPathSegment{HTO_SEG_LINE, c.p3, {}, {}});
                return;
            }
        }
        m_out.push_back(tagPathSegment{HTO_SEG_CURVE, c.p3, c.p1, c.p2});
    }

    bool straight(size_t first, size_t last) const
    {
        const AFPoint a = m_p[first], b = m_p[last];
        for (size_t i = first + 1; i < last; ++i) {
            double d2 = 0.0;
            htogeo::nearestParamLine(a, b, m_p[i], &d2);
            if (d2 > m_tol * m_tol)
                return false;
        }
        return true;
    }

    void chordParams(size_t first, size_t last, std::vector<double>& u) const
    {
        u.assign(last - first + 1, 0.0);
        for (size_t i = first + 1; i <= last; ++i)
            u[i - first] = u[i - first - 1] + htogeo::dist(m_p[i], m_p[i - 1]);
        const double total = u.back();
        for (double& v : u)
            v = total > 0.0 ? v / total : 0.0;
    }

    Cubic generate(size_t first, size_t last, const std::vector<double>& u, const AFPoint& t1,
                   const AFPoint& t2) const
    {
        double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
        const AFPoint p0 = m_p[first], p3 = m_p[last];
        for (size_t i = first; i <= last; ++i) {
            const double t = u[i - first], s = 1.0 - t;
            const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
            const AFPoint a1 = t1 * b1, a2 = t2 * b2;
            c00 += dot(a1, a1);
            c01 += dot(a1, a2);
            c11 += dot(a2, a2);
            const AFPoint tmp = m_p[i] - (p0 * (b0 + b1) + p3 * (b2 + b3));
            x0 += dot(a1, tmp);
            x1 += dot(a2, tmp);
        }
        const double det = c00 * c11 - c01 * c01;
        double alpha1 = 0, alpha2 = 0;
        if (std::fabs(det) > 1e-12 * std::max(1.0, c00 * c11)) {
            alpha1 = (x0 * c11 - x1 * c01) / det;
            alpha2 = (c00 * x1 - c01 * x0) / det;
        }
        const double seg = htogeo::dist(p0, p3);
        const double eps = 1e-6 * seg;
        if (!(alpha1 > eps) || !(alpha2 > eps) || alpha1 > 2 * seg || alpha2 > 2 * seg)
            alpha1 = alpha2 = seg / 3.0;
        return Cubic{p0, p0 + t1 * alpha1, p3 + t2 * alpha2, p3};
    }

    double maxError(size_t first, size_t last, const Cubic& c, const std::vector<double>& u,
                    size_t& split) const
    {
        double worst = 0.0;
        split = (first + last) / 2;
        for (size_t i = first + 1; i < last; ++i) {
            const AFPoint d = htogeo::eval(c, u[i - first]) - m_p[i];
            const double e = dot(d, d);
            if (e >= worst) {
                worst = e;
                split = i;
            }
        }
        return worst;
    }

    void reparameterize(size_t first, size_t last, const Cubic& c, std::vector<double>& u) const
    {
        for (size_t i = first; i <= last; ++i) {
            double& t = u[i - first];
            const AFPoint q = htogeo::eval(c, t) - m_p[i];
            const AFPoint d1 = htogeo::derivative(c, t);
            const double s = 1.0 - t;
            const AFPoint d2 = (c.p2 - c.p1 * 2 + c.p0) * (6 * s) + (c.p3 - c.p2 * 2 + c.p1) * (6 * t);
            const double den = dot(d1, d1) + dot(q, d2);
            if (std::fabs(den) > 1e-300)
                t = std::clamp(t - dot(q, d1) / den, 0.0, 1.0);
        }
    }

    // Whether the curve also stays within the tolerance between the points: the curve between the
    // parameters of two neighbouring points must lie near the edge that joins them (a curve that
    // meets every point can still bulge between them, most where the polyline turns a corner).
    bool staysNear(size_t first, size_t last, const Cubic& c, const std::vector<double>& u) const
    {
        const double tol2 = m_tol * m_tol;
        for (size_t i = first; i < last; ++i) {
            const double a = u[i - first], b = u[i + 1 - first];
            for (int k = 1; k <= 3; ++k) {
                double d2 = 0.0;
                htogeo::nearestParamLine(m_p[i], m_p[i + 1], htogeo::eval(c, a + (b - a) * k / 4.0), &d2);
                if (d2 > tol2)
                    return false;
            }
        }
        return true;
    }

    // A cubic through points first..last with the given end tangents, within the tolerance.
    bool tryFit(size_t first, size_t last, const AFPoint& t1, const AFPoint& t2, Cubic& c) const
    {
        std::vector<double> u;
        chordParams(first, last, u);
        c = generate(first, last, u, t1, t2);
        size_t split = 0;
        double err = maxError(first, last, c, u, split);
        const double tol2 = m_tol * m_tol;
        if (err <= tol2 && staysNear(first, last, c, u))
            return true;
        if (err > tol2 * 64)
            return false;
        for (int it = 0; it < 6; ++it) {
            reparameterize(first, last, c, u);
            c = generate(first, last, u, t1, t2);
            err = maxError(first, last, c, u, split);
            if (err <= tol2 && staysNear(first, last, c, u))
                return true;
        }
        return false;
    }

    AFPoint centreTangent(size_t i) const
    {
        AFPoint t = unit(m_p[i + 1] - m_p[i - 1]);
        if (t == AFPoint())
            t = unit(m_p[i + 1] - m_p[i]);
        return t;
    }

    // Greedy: from each start, the longest stretch one cubic (or line) can follow.
    void fit(size_t first, size_t last, AFPoint t1, const AFPoint& t2, int)
    {
        while (first < last) {
            if (last - first < 2 || straight(first, last)) {
                emitLine(last);
                return;
            }
            Cubic c;
            if (tryFit(first, last, t1, t2, c)) {
                emitCubic(c);
                return;
            }
            // The longest prefix that fits: binary search on its end (first + 1 always fits as a
            // line).
            size_t lo = first + 1, hi = last - 1;
            Cubic best{m_p[first], m_p[first], m_p[first + 1], m_p[first + 1]};
            bool bestIsLine = true;
            while (lo < hi) {
                const size_t mid = (lo + hi + 1) / 2;
                Cubic trial;
                if (mid - first < 2 || straight(first, mid)) {
                    lo = mid;
                    bestIsLine = true;
                } else if (tryFit(first, mid, t1, centreTangent(mid) * -1.0, trial)) {
                    lo = mid;
                    best = trial;
                    bestIsLine = false;
                } else {
                    hi = mid - 1;
                }
            }
            const size_t end = lo;
            if (end - first < 2 || straight(first, end)) {
                emitLine(end);
            } else if (!bestIsLine && best.p3 == m_p[end]) {
                emitCubic(best);
            } else if (tryFit(first, end, t1, centreTangent(end) * -1.0, best)) {
                emitCubic(best);
            } else {
                for (size_t i = first + 1; i <= end; ++i)
                    emitLine(i);
            }
            t1 = centreTangent(end);
            first = end;
        }
    }

    const std::vector<AFPoint>& m_p;
    double m_tol;
    std::vector<tagPathSegment>& m_out;
};

double turn(const AFPoint& a, const AFPoint& b, const AFPoint& c)
{
    const AFPoint u = b - a, v = c - b;
    return std::fabs(std::atan2(cross(u, v), dot(u, v)));
}

// Whether the polyline turns by more than kCornerAngle at b: turn(a, b, c) > kCornerAngle, decided
// from the ratio of the cross and dot products where it lies clearly to one side of the corner
// angle's tangent (far beyond the few units in the last place the arc tangent may be off), and
// by turn itself near the limit, so that the answer is always turn's.
bool isCorner(const AFPoint& a, const AFPoint& b, const AFPoint& c)
{
    static const double limit = std::tan(kCornerAngle);
    const AFPoint u = b - a, v = c - b;
    const double across = std::fabs(cross(u, v)), along = dot(u, v);
    if (along < 0.0 || (along == 0.0 && across > 0.0))
        return true; // a right angle or more
    if (along > 0.0) {
        if (across < along * limit * (1.0 - 1e-9))
            return false;
        if (across > along * limit * (1.0 + 1e-9))
            return true;
    }
    return turn(a, b, c) > kCornerAngle;
}

// Whether the points lie within d of each other: dist(a, b) <= d, decided from the squared
// distance where it lies clearly to one side of d squared, and by dist itself near it.
bool within(const AFPoint& a, const AFPoint& b, double d)
{
    const double dx = a.x - b.x, dy = a.y - b.y, d2 = dx * dx + dy * dy, limit = d * d;
    if (d2 < limit * (1.0 - 1e-9))
        return true;
    if (d2 > limit * (1.0 + 1e-9))
        return false;
    return htogeo::dist(a, b) <= d;
}

// Points the working lists of a fit keep room for between fits.
constexpr size_t kKeptScratch = 1 << 14;

struct Scratch {
    std::vector<AFPoint> p, q;
    std::vector<char> corner, qc;
    std::vector<tagPathSegment> segs;
};

} // namespace

HTOPath fitPolyline(const std::vector<AFPoint>& input, bool closed, double tol)
{
    // Distinct points; long edges get inner points so the fit is checked along them too.
    const double maxEdge = 50.0 * tol;
    // The working lists are kept per thread, so that a fit makes no new storage for them.
    thread_local Scratch scratch;
    std::vector<AFPoint>& p = scratch.p;
    p.clear();
    p.reserve(input.size() + 8);
    for (const AFPoint& q : input) {
        if (!p.empty() && within(p.back(), q, tol * 1e-3))
            continue;
        p.push_back(q);
    }
    if (closed) {
        while (p.size() > 1 && within(p.front(), p.back(), tol * 1e-3))
            p.pop_back();
    }
    HTOPath path;
    if (p.size() < 2)
        return path;

    const size_t n = p.size();
    // Corners of the original polyline.
    std::vector<char>& corner = scratch.corner;
    corner.assign(n, 0);
    if (closed) {
        for (size_t i = 0; i < n; ++i)
            corner[i] = isCorner(p[(i + n - 1) % n], p[i], p[(i + 1) % n]);
    } else {
        corner[0] = corner[n - 1] = 1;
        for (size_t i = 1; i + 1 < n; ++i)
            corner[i] = isCorner(p[i - 1], p[i], p[i + 1]);
    }
    // Start a closed loop at a corner when it has one.
    size_t startIndex = 0;
    if (closed) {
        for (size_t i = 0; i < n; ++i)
            if (corner[i]) {
                startIndex = i;
                break;
            }
    }
    // An edge from corner to corner is a run of its own, and its inner points lie on its chord
    // to a few units in the last place of the coordinates: the fit finds the run straight and
    // makes it one line. Such an edge gets no inner points, while every coordinate is small enough
    // that those rounding errors stay far below the tolerance.
    double largest = 0.0;
    for (const AFPoint& a : p)
        largest = std::max({largest, std::fabs(a.x), std::fabs(a.y)});
    const bool cornerEdgesAreLines = largest * 1e-13 <= tol;
    std::vector<AFPoint>& q = scratch.q;
    std::vector<char>& qc = scratch.qc;
    q.clear();
    qc.clear();
    const size_t count = closed ? n + 1 : n;
    q.reserve(count);
    qc.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (startIndex + k) % n;
        if (k > 0 && !(cornerEdgesAreLines && qc.back() && corner[i])) {
            const AFPoint a = q.back(), b = p[i];
            const double len = htogeo::dist(a, b);
            if (len > maxEdge) {
                const int pieces = static_cast<int>(std::min(256.0, std::ceil(len / maxEdge)));
                for (int j = 1; j < pieces; ++j) {
                    q.push_back(a + (b - a) * (static_cast<double>(j) / pieces));
                    qc.push_back(0);
                }
            }
        }
        q.push_back(p[i]);
        qc.push_back(corner[i]);
    }
    const size_t m = q.size();
    auto tangentAt = [&](size_t i, bool forward) -> AFPoint {
        // Smooth points use the central difference; corners and open ends the one-sided one.
        const bool isCorner = qc[i] != 0;
        if (closed && !isCorner && (i == 0 || i == m - 1)) {
            const AFPoint c = unit(q[1] - q[m - 2]);
            return forward ? c : c * -1.0;
        }
        if (!isCorner && i > 0 && i + 1 < m) {
            const AFPoint c = unit(q[i + 1] - q[i - 1]);
            return forward ? c : c * -1.0;
        }
        return forward ? unit(q[std::min(i + 1, m - 1)] - q[i]) : unit(q[i > 0 ? i - 1 : 0] - q[i]);
    };

    std::vector<tagPathSegment>& segs = scratch.segs;
    segs.clear();
    segs.reserve(n);
    Fitter fitter(q, tol, segs);
    size_t runStart = 0;
    for (size_t i = 1; i < m; ++i) {
        if (i == m - 1 || qc[i]) {
            if (i - runStart < 2)
                fitter.emitLine(i);
            else
                fitter.fitRun(runStart, i, tangentAt(runStart, true), tangentAt(i, false));
            runStart = i;
        }
    }
    path.setStartPoint(q.front());
    path.resize(static_cast<int>(segs.size()), 1);
    for (size_t i = 0; i < segs.size(); ++i)
        path.appendSegmentData(static_cast<int>(i), segs[i], 0);
    if (closed) {
        // The loop ends exactly where it starts.
        tagPathSegment last;
        path.getSegmentData(path.getNumSegments() - 1, last);
        last.end = q.front();
        path.appendSegmentData(path.getNumSegments() - 1, last, 0);
        path.setClosure(1);
    }
    // A thread does not hold on to the lists of a very large fit.
    if (q.capacity() > kKeptScratch)
        scratch = Scratch();
    return path;
}

} // namespace htofit
