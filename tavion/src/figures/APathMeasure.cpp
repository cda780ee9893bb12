// Path length, points by length, arcs, dash patterns and pen outlines of APath.
#include "tavion/figures/APath.h"

#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AResult.h"
#include "tevral/HTOCollectable.h"
#include "tevral/HTOPath.h"
#include "tevral/TOF_ROOT.h"
#include "tevral/TOF_Stroke.h"
#include "vxutil/AObList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;
// Sweeps below this (radians) append nothing.
constexpr double kTinySweep = 1e-9;

double root(double v)
{
    return v <= 1e-10 ? 0.0 : std::sqrt(v);
}

bool coincide(const AFPoint& a, const AFPoint& b)
{
    return std::fabs(a.x - b.x) <= APath::kCoincidence && std::fabs(a.y - b.y) <= APath::kCoincidence;
}

// Length of one segment (a curve measured as in ForwardDiffSplinePoint, a line by the distance of
// its ends).
double segmentLength(const AFPoint& start, const tagPathSegment& s)
{
    if (s.type != HTO_SEG_CURVE)
        return std::hypot(s.end.x - start.x, s.end.y - start.y);
    AFPoint coefs[4];
    APathSegment::GenerateCoefs(start, s.ctrl1, s.ctrl2, s.end, coefs);
    double len = 0.0;
    APath::ForwardDiffSplinePoint(coefs, APathSegment::CalcSplineN(start, s.ctrl1, s.ctrl2, s.end), 0.0, &len,
                                  1e-5, std::numeric_limits<double>::infinity(), nullptr, nullptr);
    return len;
}

// Maps the engine path alone (the figure, its boxes and its cached outline stay).
bool mapEngine(HTOPath& path, const AQuickMatrix& m)
{
    return path.applyQuickMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty) >= 0;
}

// Moves the engine's results to the end of out (a compound result as one AComposite of its
// contours, holes included) and maps each new figure by m: the engine paths alone (engineOnly, the
// cache of a path) or the whole figures.
void takeResults(TOF_ROOT& from, APen* pen, const ABrush* brush, AObList& out, const AQuickMatrix* m,
                 bool engineOnly)
{
    const POSITION last = out.GetTailPosition();
    TOF_Output(&from, pen, brush, &out, 1, 1, 0);
    if (!m)
        return;
    POSITION pos = last;
    if (pos)
        out.GetNext(pos);
    else
        pos = out.GetHeadPosition();
    while (pos) {
        ARoot* entry = out.GetNext(pos);
        if (!engineOnly) {
            if (auto* figure = dynamic_cast<AObject*>(entry))
                figure->applyMatrix(*m);
        } else if (auto* path = dynamic_cast<APath*>(entry)) {
            path->HTOApplyMatrix(*m);
        } else if (auto* compound = dynamic_cast<AComposite*>(entry)) {
            for (POSITION child = compound->getChildrenList().GetHeadPosition(); child;)
                if (auto* part = dynamic_cast<APath*>(compound->getChildrenList().GetNext(child)))
                    part->HTOApplyMatrix(*m);
            compound->updateBoundingBox();
        }
    }
}
} // namespace

// ---------------------------------------------------------------- curve lengths

namespace
{
// The speed |B'(t)| of a curve from the coefficients of its squared speed polynomial.
struct Speed {
    double k4, k3, k2, k1, k0;
    double operator()(double t) const { return root((((k4 * t + k3) * t + k2) * t + k1) * t + k0); }
};

// Simpson's rule on [a, b] (values fa, fm, fb at its ends and middle, estimate whole), halved
// until the halves agree with the whole within eps. The speed has kinks where the curve nearly
// stops (cusps): there a fixed step count is off by a large part of the length, so the panels
// around them are refined while smooth stretches stop after a halving or two.
double adaptiveSimpson(const Speed& f, double a, double b, double fa, double fm, double fb, double whole,
                       double eps, int depth)
{
    const double m = (a + b) / 2, h = (b - a) / 2;
    const double flm = f((a + m) / 2), frm = f((m + b) / 2);
    const double left = h / 6 * (fa + 4 * flm + fm), right = h / 6 * (fm + 4 * frm + fb);
    const double diff = left + right - whole;
    if (!std::isfinite(diff) || depth <= 0 || std::fabs(diff) <= 15 * eps ||
        std::fabs(diff) <= 1e-14 * std::fabs(left + right))
        return left + right + diff / 15;
    return adaptiveSimpson(f, a, m, fa, flm, fm, left, eps / 2, depth - 1) +
           adaptiveSimpson(f, m, b, fm, frm, fb, right, eps / 2, depth - 1);
}

// Arc length over [lo, hi] by n Simpson panels, each refined adaptively to a relative accuracy of
// about 1e-12.
double panelIntegral(const Speed& f, double lo, double hi, unsigned panels)
{
    const double h = (hi - lo) / panels;
    double coarse = 0.0;
    for (unsigned i = 0; i < panels; ++i) {
        const double a = lo + i * h, b = i + 1 == panels ? hi : a + h;
        coarse += (b - a) / 6 * (f(a) + 4 * f((a + b) / 2) + f(b));
    }
    const double eps = std::max(coarse, 1e-300) * 1e-12 / panels;
    double sum = 0.0;
    double fa = f(lo);
    for (unsigned i = 0; i < panels; ++i) {
        const double a = lo + i * h, b = i + 1 == panels ? hi : a + h;
        const double fm = f((a + b) / 2), fb = f(b);
        sum += adaptiveSimpson(f, a, b, fa, fm, fb, (b - a) / 6 * (fa + 4 * fm + fb), eps, 40);
        fa = fb;
    }
    return sum;
}

// Arc length between the parameters lo < hi with n steps. The interval is cut where the squared
// speed has a minimum: a curve that (nearly) stops there has a sharp dip in its speed, which a
// panel across it can miss entirely.
double speedIntegral(const Speed& f, double lo, double hi, unsigned short n)
{
    const unsigned panels = std::max<unsigned>(n / 2u, 1u);
    auto slope = [&](double t) { return ((4 * f.k4 * t + 3 * f.k3) * t + 2 * f.k2) * t + f.k1; };
    double cuts[4];
    int count = 0;
    const int probes = 32;
    double prevT = lo, prev = slope(lo);
    for (int i = 1; i <= probes && count < 3; ++i) {
        const double t = lo + (hi - lo) * i / probes, v = slope(t);
        if (prev < 0 && v >= 0) {
            // A minimum between prevT and t: bisect the slope's sign change.
            double a = prevT, b = t;
            for (int k = 0; k < 60; ++k) {
                const double m = (a + b) / 2;
                (slope(m) < 0 ? a : b) = m;
            }
            if (b > lo && b < hi)
                cuts[count++] = b;
        }
        prevT = t;
        prev = v;
    }
    double sum = 0.0, from = lo;
    for (int i = 0; i <= count; ++i) {
        const double to = i < count ? cuts[i] : hi;
        if (to > from)
            sum += panelIntegral(f, from, to, panels);
        from = to;
    }
    return sum;
}
} // namespace

int APath::FirstSplineHalf(double k4, double k3, double k2, double k1, double k0, unsigned short N,
                           double done, double* part, double target, double lo, double mid, double tol)
{
    const double p = speedIntegral(Speed{k4, k3, k2, k1, k0}, lo, mid, std::max<unsigned short>(N, 2));
    if (part)
        *part = p;
    const double v = done + p;
    if (std::fabs(v - target) < tol)
        return 2;
    return v <= target ? 0 : 1;
}

int APath::ForwardDiffSplinePoint(const AFPoint coefs[4], unsigned short N, double done, double* segLength,
                                  double tol, double target, AFPoint* point, double* angle)
{
    const AFPoint& a = coefs[0];
    const AFPoint& b = coefs[1];
    const AFPoint& c = coefs[2];
    const AFPoint& d = coefs[3];
    const Speed speed{9 * (a.x * a.x + a.y * a.y), 12 * (a.x * b.x + a.y * b.y),
                      4 * (b.x * b.x + b.y * b.y) + 6 * (a.x * c.x + a.y * c.y), 4 * (b.x * c.x + b.y * c.y),
                      c.x * c.x + c.y * c.y};
    const unsigned short n = std::max<unsigned short>(N, 2);
    const double length = speedIntegral(speed, 0.0, 1.0, n);
    if (segLength)
        *segLength = length;
    if (done + length < target)
        return 0;
    // Bisection on the parameter: each step measures [lo, mid] and moves into the half holding the
    // target distance.
    double lo = 0, hi = 1, mid = 0.5, acc = done;
    bool found = false;
    for (int step = 2; step <= 20; ++step) {
        double part = 0;
        const int r = FirstSplineHalf(speed.k4, speed.k3, speed.k2, speed.k1, speed.k0, n, acc, &part, target,
                                      lo, mid, tol);
        if (r == 2) {
            found = true;
            break;
        }
        if (r == 1) {
            hi = mid;
            mid = (lo + mid) / 2;
        } else {
            lo = mid;
            acc += part;
            mid = (mid + hi) / 2;
        }
    }
    double t = mid;
    // When the steps ran out, a few Newton steps on the length finish the search (a long curve
    // moves further per parameter step than the tolerance).
    for (int i = 0; i < 4 && !found; ++i) {
        const double s = speed(t);
        if (!(s > 0))
            break;
        const double at = acc + (t > lo ? speedIntegral(speed, lo, t, n) : 0.0);
        const double next = std::clamp(t + (target - at) / s, lo, hi);
        found = std::fabs(at - target) < tol * 1e-3 || next == t;
        t = next;
    }
    if (point)
        *point = AFPoint(((a.x * t + b.x) * t + c.x) * t + d.x, ((a.y * t + b.y) * t + c.y) * t + d.y);
    if (angle)
        *angle = std::atan2(3 * a.y * t * t + 2 * b.y * t + c.y, 3 * a.x * t * t + 2 * b.x * t + c.x);
    return 1;
}

// ---------------------------------------------------------------- points by length

AFPoint APath::getPointByLength(double len, double* angle)
{
    const AFPoint start = getStartPoint();
    const int n = m_path->getNumSegments();
    if (angle)
        *angle = 0.0;
    if (n == 0 || !std::isfinite(len))
        return start;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        tagPathSegment s;
        m_path->getSegmentData(i, s);
        total += segmentLength(m_path->segmentStart(i), s);
    }
    // A path without length has no direction: its start point, angle 0.
    if (!(total > 1e-12) || !std::isfinite(total))
        return start;

    tagPathSegment first;
    m_path->getSegmentData(0, first);
    if (len < 0 && !m_closed) {
        AFPoint dir = first.end;
        if (first.type == HTO_SEG_CURVE)
            dir = !coincide(first.ctrl1, start)   ? first.ctrl1
                  : !coincide(first.ctrl2, start) ? first.ctrl2
                                                  : first.end;
        const AFPoint v = dir - start;
        const double l = std::hypot(v.x, v.y);
        if (!(l > 0))
            return start;
        if (angle)
            *angle = std::atan2(v.y, v.x);
        return start + v * (len / l);
    }
    if (len < 0 || len >= total) {
        if (m_closed) {
            len = std::fmod(len, total);
            if (len < 0)
                len += total;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        double done = 0.0;
        for (int i = 0; i < n; ++i) {
            tagPathSegment s;
            m_path->getSegmentData(i, s);
            const AFPoint a = m_path->segmentStart(i);
            if (s.type == HTO_SEG_CURVE) {
                AFPoint coefs[4];
                APathSegment::GenerateCoefs(a, s.ctrl1, s.ctrl2, s.end, coefs);
                double segLen = 0.0;
                AFPoint p;
                if (ForwardDiffSplinePoint(coefs, APathSegment::CalcSplineN(a, s.ctrl1, s.ctrl2, s.end), done,
                                           &segLen, 1e-5, len, &p, angle))
                    return p;
                done += segLen;
            } else {
                const AFPoint v = s.end - a;
                const double l = std::hypot(v.x, v.y);
                if (len < done + l) {
                    if (angle)
                        *angle = std::atan2(v.y, v.x);
                    return a + v * ((len - done) / l);
                }
                done += l;
            }
        }
        if (!m_closed || pass == 1)
            break;
        // Rounding left the distance at the very end of a closed path: start again.
        len = std::fmod(len, total);
        if (len >= done)
            len = 0.0;
    }
    if (m_closed) {
        if (angle)
            *angle = 0.0;
        return getEndPoint();
    }
    // Beyond the end of an open path: on the end tangent.
    double done = total;
    tagPathSegment last;
    m_path->getSegmentData(n - 1, last);
    const AFPoint end = last.end;
    const AFPoint lastStart = m_path->segmentStart(n - 1);
    AFPoint q = lastStart;
    if (last.type == HTO_SEG_CURVE)
        q = !coincide(last.ctrl2, end) ? last.ctrl2 : !coincide(last.ctrl1, end) ? last.ctrl1 : lastStart;
    const AFPoint v = end - q;
    const double l = std::hypot(v.x, v.y);
    if (!(l > 0)) {
        if (angle)
            *angle = 0.0;
        return end;
    }
    if (angle)
        *angle = std::atan2(v.y, v.x);
    return end + v * ((len - done) / l);
}

double APath::getLengthByPoint(AFPoint p)
{
    int k = -1;
    double t = 0.0;
    if (m_path->segSelect(p, std::numeric_limits<double>::max(), &k, nullptr, nullptr, &t) < 0 || k < 0)
        return 0.0;
    double length = 0.0;
    for (int i = 0; i < k; ++i) {
        tagPathSegment s;
        m_path->getSegmentData(i, s);
        length += segmentLength(m_path->segmentStart(i), s);
    }
    tagPathSegment s;
    m_path->getSegmentData(k, s);
    const AFPoint a = m_path->segmentStart(k);
    if (s.type == HTO_SEG_CURVE) {
        tagPathSegment firstPart, secondPart;
        m_path->subdivideCurve(k, t, firstPart, secondPart);
        length += segmentLength(a, firstPart);
    } else {
        length += t * std::hypot(s.end.x - a.x, s.end.y - a.y);
    }
    return length;
}

// ---------------------------------------------------------------- arcs

unsigned APath::appendArc(const AFPoint& centre, double angle)
{
    unsigned count = getSegmentCount();
    if (!std::isfinite(angle) || std::fabs(angle) < kTinySweep || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y))
        return count;
    // A sweep of more than one turn only draws the same circle again: it is cut to one full turn
    // plus what is left over, so the arc still ends where the whole sweep would, in at most eight
    // pieces whatever the sweep.
    double remaining = angle;
    if (std::fabs(angle) > 2 * kPi)
        remaining = std::copysign(2 * kPi + std::fmod(std::fabs(angle), 2 * kPi), angle);
    while (std::fabs(remaining) >= kTinySweep) {
        double theta = remaining;
        if (remaining > kHalfPi)
            theta = kHalfPi;
        else if (remaining < -kHalfPi)
            theta = -kHalfPi;
        remaining -= theta;
        const AFPoint e = getEndPoint();
        const double r = std::hypot(e.x - centre.x, e.y - centre.y);
        if (!(r > 0))
            break; // no radius: nothing to sweep
        const double k = (4.0 / 3.0) * (2 * std::cos(theta / 2) - std::cos(theta) - 1) / std::sin(theta);
        const double a0 = std::atan2(e.y - centre.y, e.x - centre.x);
        const double ca = std::cos(a0) * r, sa = std::sin(a0) * r;
        auto place = [&](double x, double y) {
            return AFPoint(centre.x + ca * x - sa * y, centre.y + sa * x + ca * y);
        };
        const double c = std::cos(theta), s = std::sin(theta);
        const unsigned before = count;
        count = appendCurve(place(1, k), place(c + k * s, s - k * c), place(c, s), 1);
        if (count == before)
            break;
    }
    return count;
}

// ---------------------------------------------------------------- dash patterns

penPattern* APath::getPatternFromStyle(int style)
{
    static const double styles[5][7] = {
        {-1.0}, {2.0, 1.0}, {0.3, 0.5}, {2.0, 0.5, 0.3, 0.5}, {2.0, 0.5, 0.3, 0.5, 0.3, 0.5},
    };
    static const int counts[5] = {1, 2, 2, 4, 6};
    if (style < 0 || style > 4)
        return nullptr;
    penPattern* head = nullptr;
    penPattern* tail = nullptr;
    for (int i = 0; i < counts[style]; ++i) {
        auto* e = new penPattern{(i % 2 == 0) ? 1 : 0, styles[style][i], nullptr};
        if (!head)
            head = e;
        else
            tail->next = e;
        tail = e;
    }
    tail->next = head;
    return head;
}

void APath::cleanPattern(penPattern*& pattern)
{
    penPattern* e = pattern;
    while (e) {
        penPattern* next = e->next;
        delete e;
        e = (next == pattern) ? nullptr : next;
    }
    pattern = nullptr;
}

// ---------------------------------------------------------------- pen outlines

namespace
{
// A copy of the pen item an outline is made with, owning a copy of its colour item: `equal` with
// the pen's item later tells whether the outline still fits the pen.
std::unique_ptr<APenItem> penItemCopy(const APenItem& item)
{
    std::unique_ptr<APenItem> copy(dynamic_cast<APenItem*>(item.duplicate()));
    if (copy && item.ColorItem()) {
        if (auto* colour = dynamic_cast<AColorItem*>(item.ColorItem()->duplicate())) {
            copy->setColorItem(colour);
            copy->setOwnerItem(1);
        }
    }
    return copy;
}

// The copies of pen items that outlines were made with, shared by the paths whose pens held the
// same values: a drag of many figures compares each path's pen with one of the few shared copies,
// which stay in the cache, rather than with a copy of its own far away in memory. Only a plain pen
// item with no colour or a plain RGB colour is shared; for those `equal` reads nothing but values
// that are compared here exactly, so a shared copy answers `equal` as the path's own copy would.
class SharedPenItems
{
  public:
    static SharedPenItems& get()
    {
        // Never destroyed: a path may let go of its copy while the program ends.
        static auto* items = new SharedPenItems;
        return *items;
    }

    std::shared_ptr<const APenItem> copyOf(const APenItem& item)
    {
        std::unique_ptr<APenItem> copy = penItemCopy(item);
        if (!copy || !shareable(*copy))
            return std::shared_ptr<const APenItem>(copy.release());
        const size_t key = keyOf(*copy);
        const std::lock_guard<std::mutex> hold(m_lock);
        const auto [first, last] = m_items.equal_range(key);
        for (auto at = first; at != last; ++at)
            if (std::shared_ptr<const APenItem> shared = at->second.lock(); shared && same(*shared, *copy))
                return shared;
        std::shared_ptr<const APenItem> shared(copy.release());
        // Copies no path holds any more leave the table now and then.
        if (++m_added % 1024 == 0)
            std::erase_if(m_items, [](const auto& entry) { return entry.second.expired(); });
        m_items.emplace(key, shared);
        return shared;
    }

  private:
    static bool shareable(const APenItem& item)
    {
        return typeid(item) == typeid(APenItem) &&
               (!item.ColorItem() || typeid(*item.ColorItem()) == typeid(ARGBColorItem));
    }
    static size_t keyOf(const APenItem& item)
    {
        size_t key = std::hash<uint64_t>()(std::bit_cast<uint64_t>(item.Width()));
        const auto mix = [&key](uint64_t v) {
            key ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2);
        };
        mix(std::bit_cast<uint32_t>(item.MiterLimit()));
        mix(static_cast<uint32_t>(item.Style()) | uint64_t(static_cast<uint32_t>(item.CapStyle())) << 32);
        mix(static_cast<uint32_t>(item.JoinStyle()));
        if (const auto* colour = static_cast<const ARGBColorItem*>(item.ColorItem())) {
            uint8_t r, g, b;
            colour->getRGB(r, g, b);
            mix(1u << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
        return key;
    }
    // The values `equal` reads, compared exactly (both items shareable).
    static bool same(const APenItem& a, const APenItem& b)
    {
        if (std::bit_cast<uint64_t>(a.Width()) != std::bit_cast<uint64_t>(b.Width()) ||
            std::bit_cast<uint32_t>(a.MiterLimit()) != std::bit_cast<uint32_t>(b.MiterLimit()) ||
            a.Style() != b.Style() || a.CapStyle() != b.CapStyle() || a.JoinStyle() != b.JoinStyle())
            return false;
        if (!a.ColorItem() || !b.ColorItem())
            return !a.ColorItem() && !b.ColorItem();
        // Every value the RGB colour's `equal` reads is compared with ==.
        return a.ColorItem()->equal(*b.ColorItem()) != 0;
    }

    std::mutex m_lock;
    std::unordered_multimap<size_t, std::weak_ptr<const APenItem>> m_items;
    size_t m_added = 0;
};
} // namespace

void APath::deleteStrokePenItem()
{
    m_strokePenItem.reset(); // the last holder's release deletes the copy and its colour item
}

void APath::dropStrokeResult()
{
    delete m_strokeResult;
    m_strokeResult = nullptr;
    m_strokeTraceOnly = false;
    m_strokeMoves.clear();
    m_strokeTrace.clear();
    m_strokeExtentKnown = false;
    deleteStrokePenItem();
}

void APath::carryStrokeResult() const
{
    if (m_strokeMoves.empty())
        return;
    if (m_strokeResult)
        m_strokeResult->onMoves(m_strokeMoves.data(), m_strokeMoves.size());
    // The recorded outline follows the same moves in the same order (as its pieces' engine
    // paths add them), so it stays equal to the pieces; one not drawn since the last carry (a
    // path out of view, or a drag that moves an image of the selection) is recorded again when
    // it is next drawn instead.
    // (An outline known by its trace alone always follows: the trace is all there is of it.)
    if (m_strokeTraceDrawn || m_strokeTraceOnly) {
        for (StrokeStep& step : m_strokeTrace)
            if (step.kind != kStepFigure)
                for (const AFPoint& by : m_strokeMoves)
                    step.p = step.p + by;
    } else {
        m_strokeTrace.clear();
    }
    m_strokeTraceDrawn = false;
    m_strokeMoves.clear();
}

const AResult* APath::getStrokeResult() const
{
    if (m_strokeTraceOnly) {
        // The pieces are made from the path, with its pen, at the threshold the trace was made
        // at: the outline the trace records, where the path is now.
        auto* self = const_cast<APath*>(this);
        APen* pen = self->getPen();
        const double t = m_strokeThreshold;
        self->dropStrokeResult();
        if (pen && pen->getPenItem())
            self->currentStrokeResult(pen, t, 0);
    }
    carryStrokeResult();
    return m_strokeResult;
}

bool APath::keepsTraceOnly(const APen* pen, double t) const
{
    return m_strokeTraceOnly && pen && t >= m_strokeThreshold && m_strokePenItem && pen->getPenItem() &&
           pen->getPenItem()->equalsCopy(m_strokePenItem);
}

void APath::invalidateStrokeResult()
{
    dropStrokeResult();
}

namespace
{
// Points every solid fill of the object (and of its children) that names the colour item from at
// the colour item to instead.
void repointFill(AObject* object, const AColorItem* from, AColorItem* to, bool any = false)
{
    if (!object)
        return;
    // An outline's pieces are of two or three classes: the casts remember them.
    thread_local ACachedCast<ABrush, ASolidBrush, 2> asSolid;
    thread_local ACachedCast<ABrushItem, ASolidBrushItem, 2> asSolidItem;
    thread_local ACachedCast<AObject, AParent, 4> asParent;
    if (auto* brush = asSolid(object->getBrush()))
        if (auto* item = asSolidItem(brush->BrushItem()))
            if (any || item->ColorItem() == from)
                item->setColorItem(to);
    if (auto* parent = asParent(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            repointFill(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)), from, to, any);
}
} // namespace

void APath::copyStrokeResultOf(const APath& source)
{
    if (&source == this || m_strokeResult || m_strokeTraceOnly)
        return;
    // The source's outline follows its moves first (its trace with it, when it has been drawn).
    source.carryStrokeResult();
    APen* pen = getPen();
    APen* sourcePen = source.getPen();
    APenItem* item = pen ? pen->getPenItem() : nullptr;
    if (!source.keepsStrokeOutline() || !item || !sourcePen || !source.m_strokePenItem ||
        !item->equalsCopy(source.m_strokePenItem) ||
        m_path->getNumSegments() != source.m_path->getNumSegments())
        return;
    if (!source.m_strokeTrace.empty()) {
        // A drawn outline: its points, extent and pen are what the copy's draws and boxes read.
        m_strokeTrace = source.m_strokeTrace;
        m_strokeTraceOnly = true;
        m_strokeTraceDrawn = false;
        m_strokeMoves.clear();
        m_strokeExtent = source.m_strokeExtent;
        m_strokeExtentKnown = source.m_strokeExtentKnown;
        m_strokePenItem = source.m_strokePenItem;
        m_strokeThreshold = source.m_strokeThreshold;
        return;
    }
    const AResult* kept = source.m_strokeResult;
    if (!kept)
        return;
    AColorItem* colour = pen->ColorItem();
    const AColorItem* sourceColour = sourcePen->ColorItem();
    auto result = std::make_unique<AResult>(this, 1);
    AObList& pieces = const_cast<AResult&>(*kept);
    thread_local ACachedCast<ARoot, AObject, 2> asObject;
    for (POSITION pos = pieces.GetHeadPosition(); pos;) {
        ARoot* piece = pieces.GetNext(pos)->duplicate();
        if (!piece)
            return;
        if (colour != sourceColour)
            repointFill(asObject(piece), sourceColour, colour);
        result->AddTail(piece);
    }
    m_strokeResult = result.release();
    m_strokeMoves.clear();
    m_strokeTrace.clear();
    m_strokeTraceDrawn = false;
    // The pieces are copies, their boxes too: the outline's extent is the source's (which
    // follows the source's moves as the pieces' boxes do), and a box of the copy needs not read
    // the pieces again.
    m_strokeExtent = source.m_strokeExtent;
    m_strokeExtentKnown = source.m_strokeExtentKnown;
    m_strokePenItem = source.m_strokePenItem;
    m_strokeThreshold = source.m_strokeThreshold;
}

APath::KeptStroke::KeptStroke() = default;
APath::KeptStroke::~KeptStroke() = default;

void APath::KeptStroke::fillWith(AColorItem* colour)
{
    if (!result)
        return;
    // Every fill of an outline is in its pen's colour, whichever item it was made naming (a copy
    // made before its pen moved to the copy's tables names the original's).
    thread_local ACachedCast<ARoot, AObject, 2> asObject;
    for (POSITION pos = result->GetHeadPosition(); pos;)
        repointFill(asObject(result->GetNext(pos)), fillColour, colour, true);
    fillColour = colour;
}

std::unique_ptr<APath::KeptStroke> APath::releaseStrokeResult()
{
    if (!keepsStrokeOutline() || !m_strokePenItem || !getPen())
        return nullptr;
    carryStrokeResult();
    auto kept = std::make_unique<KeptStroke>();
    kept->start = m_path->getStartPoint();
    kept->closed = m_path->isClosed();
    kept->segments.assign(m_path->getBzpath(), m_path->getBzpath() + m_path->getNumSegments());
    kept->extent = m_strokeExtent;
    kept->extentKnown = m_strokeExtentKnown;
    kept->penMatrix = getPen()->getMatrix();
    kept->penItem = m_strokePenItem;
    kept->threshold = m_strokeThreshold;
    if (m_strokeResult) {
        kept->fillColour = getPen()->ColorItem();
        m_strokeResult->setParent(nullptr);
        kept->result.reset(m_strokeResult);
        m_strokeResult = nullptr;
    }
    kept->trace = std::move(m_strokeTrace);
    dropStrokeResult();
    return kept;
}

namespace
{
bool samePoint(const AFPoint& a, const AFPoint& b)
{
    return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
           std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y);
}

// Whether an engine path strokes as the kept geometry: the same start, closing and segments,
// to the bit.
bool sameGeometry(const HTOPath& a, const AFPoint& start, int closed,
                  const std::vector<tagPathSegment>& segments)
{
    if (size_t(a.getNumSegments()) != segments.size() || a.isClosed() != closed ||
        !samePoint(a.getStartPoint(), start))
        return false;
    const tagPathSegment* x = a.getBzpath();
    const tagPathSegment* y = segments.data();
    for (int i = 0; i < a.getNumSegments(); ++i) {
        if (x[i].type != y[i].type || !samePoint(x[i].end, y[i].end))
            return false;
        if (x[i].type != HTO_SEG_LINE &&
            (!samePoint(x[i].ctrl1, y[i].ctrl1) || !samePoint(x[i].ctrl2, y[i].ctrl2)))
            return false;
    }
    return true;
}

bool sameMatrix(const AQuickMatrix& a, const AQuickMatrix& b)
{
    const double x[] = {a.a, a.b, a.c, a.d, a.tx, a.ty};
    const double y[] = {b.a, b.b, b.c, b.d, b.tx, b.ty};
    for (int i = 0; i < 6; ++i)
        if (std::bit_cast<uint64_t>(x[i]) != std::bit_cast<uint64_t>(y[i]))
            return false;
    return true;
}
} // namespace

bool APath::adoptStrokeResult(std::unique_ptr<KeptStroke>& kept)
{
    APen* pen = getPen();
    APenItem* item = pen ? pen->getPenItem() : nullptr;
    if (!kept || (!kept->result && kept->trace.empty()) || keepsStrokeOutline() || !item ||
        !item->equalsCopy(kept->penItem) || !sameMatrix(pen->getMatrix(), kept->penMatrix) ||
        !sameGeometry(*m_path, kept->start, kept->closed, kept->segments))
        return false;
    dropStrokeResult();
    if (kept->result) {
        kept->fillWith(pen->ColorItem());
        m_strokeResult = kept->result.release();
        m_strokeResult->setParent(this);
    } else {
        m_strokeTraceOnly = true;
    }
    m_strokeTrace = std::move(kept->trace);
    m_strokeTraceDrawn = false;
    // The same pieces where they were: the extent their path measured for them.
    m_strokeExtent = kept->extent;
    m_strokeExtentKnown = kept->extentKnown;
    m_strokePenItem = std::move(kept->penItem);
    m_strokeThreshold = kept->threshold;
    kept.reset();
    return true;
}

int APath::generateStrokeResult(AObList& out, APen* pen, double t, int thin)
{
    // The outline is made in the pen's frame and mapped back by the pen's matrix, so that the
    // cache lies in drawing coordinates like the path.
    const AQuickMatrix m = pen->getMatrix();
    AQuickMatrix inverse;
    const bool mapped = !m.isIdentity() && m.getInverse(inverse) && mapEngine(*m_path, inverse);
    TOF_Stroke stroke;
    stroke.appendObj(HTO_PATH, new HTOPath(*m_path), 0);
    penPattern* pattern = getPatternFromStyle(pen->Style());
    ABrush* brush = nullptr;
    if (!thin) {
        stroke.doAction(pen->Width(), pen->JoinStyle(), pen->CapStyle(),
                        static_cast<double>(pen->MiterLimit()), pattern, t);
        // The cache is the path's own: its fill stays out of the document's tables.
        brush = new ASolidBrush(pen->ColorItem(), 1);
    } else {
        stroke.doAction(-1.0, 0, 0, 0.0, pattern, t);
    }
    cleanPattern(pattern);
    takeResults(stroke, nullptr, brush, out, mapped ? &m : nullptr, true);
    if (mapped)
        mapEngine(*m_path, m);
    delete brush;
    return 1;
}

AResult* APath::currentStrokeResult(APen* pen, double t, int thin)
{
    // An outline known by its trace alone is made again: the caller reads pieces, or draws with
    // another pen or at a finer threshold.
    if (m_strokeTraceOnly)
        dropStrokeResult();
    if (m_strokeResult && !(t >= m_strokeThreshold && m_strokePenItem && pen->getPenItem() &&
                            pen->getPenItem()->equalsCopy(m_strokePenItem)))
        dropStrokeResult();
    if (m_strokeResult)
        return m_strokeResult;
    auto* result = new AResult(this, 1);
    generateStrokeResult(*result, pen, t, thin);
    m_strokeResult = result;
    m_strokeTrace.clear();
    m_strokeExtentKnown = false;
    if (APenItem* item = pen->getPenItem())
        m_strokePenItem = SharedPenItems::get().copyOf(*item);
    m_strokeThreshold = t;
    return m_strokeResult;
}

int APath::createStrokePath(const APen* pen, double tol, int weld, int thinToo, AObList& out)
{
    if (!pen || !pen->getPenItem())
        return 0;
    const AQuickMatrix m = pen->getMatrix();
    AQuickMatrix inverse;
    const bool invertible = m.getInverse(inverse) != 0;
    // The threshold is at least 0.001 inch: finer outlines cost much and show nothing more.
    double t = invertible ? inverse.transformWidth(tol) : tol;
    if (!std::isfinite(t) || t < 0.001)
        t = 0.001;
    const double width = pen->Width();
    const int style = pen->Style();
    if (width > t || !thinToo) {
        if (width <= t)
            return 1;
        const bool mapped = invertible && !m.isIdentity() && mapEngine(*m_path, inverse);
        TOF_Stroke stroke;
        stroke.appendObj(HTO_PATH, new HTOPath(*m_path), 0);
        penPattern* pattern = getPatternFromStyle(style);
        const double miter = static_cast<double>(pen->MiterLimit());
        if (weld)
            stroke.doWeldStrokeAction(width, pen->JoinStyle(), pen->CapStyle(), miter, pattern, t);
        else
            stroke.doAction(width, pen->JoinStyle(), pen->CapStyle(), miter, pattern, t);
        cleanPattern(pattern);
        ASolidBrush brush(pen->ColorItem(), 1);
        takeResults(stroke, nullptr, &brush, out, mapped ? &m : nullptr, false);
        if (mapped)
            mapEngine(*m_path, m);
        return 1;
    }
    if (style == 0) {
        auto* copy = dynamic_cast<APath*>(convertToPath());
        if (copy) {
            copy->setBrush(nullptr);
            out.AddTail(copy);
        }
        return 1;
    }
    const bool mapped = invertible && !m.isIdentity() && mapEngine(*m_path, inverse);
    TOF_Stroke stroke;
    stroke.appendObj(HTO_PATH, new HTOPath(*m_path), 0);
    penPattern* pattern = getPatternFromStyle(style);
    stroke.doAction(-1.0, 0, 0, 0.0, pattern, t);
    cleanPattern(pattern);
    std::unique_ptr<APen> hairline;
    if (pen->ColorItem())
        hairline = std::make_unique<APen>(pen->ColorItem(), width, 0, 2, 1, 4.0f);
    takeResults(stroke, hairline.get(), nullptr, out, mapped ? &m : nullptr, false);
    if (mapped)
        mapEngine(*m_path, m);
    return 1;
}
