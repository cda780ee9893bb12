#include "tevral/TOF_Stroke.h"

#include "tevral/internal/HTOClipper.h"
#include "tevral/internal/HTOGeometry.h"

#include <cmath>

using namespace ClipperLib;

namespace
{

// Cumulative walk over a path's segments (a closed path whose end is not its start gets the
// closing line).
struct Walk {
    explicit Walk(const HTOPath& p) : path(p)
    {
        const int n = p.getNumSegments();
        for (int i = 0; i < n; ++i) {
            tagPathSegment s;
            p.getSegmentData(i, s);
            segs.push_back(s);
            starts.push_back(p.segmentStart(i));
        }
        if (p.isClosed() && n > 0) {
            const AFPoint e = p.getEndPoint(), st = p.getStartPoint();
            if (e.x != st.x || e.y != st.y) {
                segs.push_back(tagPathSegment{HTO_SEG_LINE, st, {}, {}});
                starts.push_back(e);
            }
        }
        for (size_t i = 0; i < segs.size(); ++i) {
            const double l = segs[i].type == HTO_SEG_CURVE
                                 ? htogeo::length({starts[i], segs[i].ctrl1, segs[i].ctrl2, segs[i].end})
                                 : htogeo::dist(starts[i], segs[i].end);
            lengths.push_back(l);
            total += l;
        }
    }

    htogeo::Cubic cubic(size_t i) const
    {
        const tagPathSegment& s = segs[i];
        if (s.type == HTO_SEG_CURVE)
            return {starts[i], s.ctrl1, s.ctrl2, s.end};
        const AFPoint d = s.end - starts[i];
        return {starts[i], starts[i] + d * (1.0 / 3.0), starts[i] + d * (2.0 / 3.0), s.end};
    }

    // The part of the path between the distances a < b.
    HTOPath range(double a, double b) const
    {
        std::vector<tagPathSegment> out;
        AFPoint start;
        bool started = false;
        double done = 0.0;
        for (size_t i = 0; i < segs.size() && done < b; ++i) {
            const double l = lengths[i];
            const double s0 = std::max(a - done, 0.0), s1 = std::min(b - done, l);
            if (s1 > s0 || (l == 0.0 && done >= a)) {
                const double t0 = l > 0 ? htogeo::paramAtLength(cubic(i), s0, l) : 0.0;
                const double t1 = l > 0 ? htogeo::paramAtLength(cubic(i), s1, l) : 1.0;
                const htogeo::Cubic c = htogeo::subCurve(cubic(i), t0, t1);
                if (!started) {
                    start = c.p0;
                    started = true;
                }
                if (segs[i].type == HTO_SEG_CURVE)
                    out.push_back({HTO_SEG_CURVE, c.p3, c.p1, c.p2});
                else
                    out.push_back({HTO_SEG_LINE, c.p3, {}, {}});
            }
            done += l;
        }
        HTOPath piece;
        if (!started)
            return piece;
        piece.setStartPoint(start);
        piece.resize(static_cast<int>(out.size()), 1);
        for (size_t i = 0; i < out.size(); ++i)
            piece.appendSegmentData(static_cast<int>(i), out[i], 0);
        return piece;
    }

    const HTOPath& path;
    std::vector<tagPathSegment> segs;
    std::vector<AFPoint> starts;
    std::vector<double> lengths;
    double total = 0.0;
};

bool dashes(const penPattern* pattern, double unit, double& cycle)
{
    cycle = 0.0;
    if (!pattern || !(unit > 0.0) || !std::isfinite(unit))
        return false;
    const penPattern* e = pattern;
    int count = 0;
    bool anyGap = false;
    do {
        if (!std::isfinite(e->length) || e->length < 0.0)
            return false;
        cycle += e->length * unit;
        anyGap = anyGap || (!e->draw && e->length > 0.0);
        e = e->next;
        if (++count > 1024)
            return false; // not a proper ring
    } while (e && e != pattern);
    return anyGap && cycle > 0.0;
}

} // namespace

void TOF_Stroke::dashPieces(const HTOPath& path, const penPattern* pattern, double unit,
                            std::vector<HTOPath>& out)
{
    double cycle = 0.0;
    if (path.getNumSegments() == 0)
        return;
    const Walk walk(path);
    if (!dashes(pattern, unit, cycle) || walk.total / cycle * 8 > kMaxPieces) {
        out.push_back(path);
        return;
    }
    double at = 0.0;
    const penPattern* e = pattern;
    while (at < walk.total) {
        const double len = e->length * unit;
        const double end = std::min(at + len, walk.total);
        // Rounding can leave a sliver at the very end; it is no dash.
        if (e->draw && end - at > 1e-9 * std::max(1.0, walk.total)) {
            HTOPath piece = walk.range(at, end);
            if (piece.getNumSegments() > 0)
                out.push_back(std::move(piece));
        }
        at += len;
        e = e->next ? e->next : pattern;
    }
}

int TOF_Stroke::doAction(AProgressReporter*)
{
    return 0;
}

int TOF_Stroke::doAction(double width, int join, int cap, double miter, const penPattern* pattern, double tol)
{
    return stroke(width, join, cap, miter, pattern, tol, false);
}

int TOF_Stroke::doWeldStrokeAction(double width, int join, int cap, double miter, const penPattern* pattern,
                                   double tol)
{
    return stroke(width, join, cap, miter, pattern, tol, true);
}

int TOF_Stroke::stroke(double width, int join, int cap, double miter, const penPattern* pattern, double tol,
                       bool weld)
{
    std::vector<const HTOPath*> paths;
    collectPaths(paths);
    if (paths.empty() || !std::isfinite(width) || width == 0.0)
        return 0;
    std::vector<std::pair<HTOPath, bool>> pieces; // piece, whether it is a whole closed path
    const double unit = width > 0.0 ? width : (tol > 0.0 ? tol : kHairlineDashUnit);
    for (const HTOPath* p : paths) {
        std::vector<HTOPath> cut;
        dashPieces(*p, pattern, unit, cut);
        const bool whole = cut.size() == 1 && cut.front().getNumSegments() == p->getNumSegments();
        for (HTOPath& piece : cut)
            pieces.emplace_back(std::move(piece), whole && p->isClosed());
    }
    if (pieces.empty())
        return 0;
    if (width < 0.0) {
        deleteAll();
        for (auto& piece : pieces) {
            piece.first.setClosure(piece.second ? 1 : 0);
            appendObj(HTO_PATH, new HTOPath(std::move(piece.first)), 0);
        }
        return 1;
    }
    if (width > 1e4)
        return -1;
    // The scale leaves room for the outline around the shapes.
    std::vector<const HTOPath*> all;
    for (auto& piece : pieces)
        all.push_back(&piece.first);
    double scale = htoclip::scaleFor(all);
    {
        double extent = 0.0;
        for (const HTOPath* p : all) {
            AFPoint mn, mx;
            if (p->getBBox(mn, mx) >= 0)
                extent =
                    std::max({extent, std::fabs(mn.x), std::fabs(mn.y), std::fabs(mx.x), std::fabs(mx.y)});
        }
        const double limit = static_cast<double>(loRange) * 0.75;
        if ((extent + width * miter + width) * scale > limit)
            scale = limit / (extent + width * std::max(miter, 2.0) + width);
    }
    const JoinType jt = join == 0 ? jtRound : join == 2 ? jtSquare : jtMiter;
    const EndType openEnd = cap == 0 ? etOpenButt : cap == 1 ? etOpenRound : etOpenSquare;
    const double delta = width * 0.5 * scale;
    auto outline = [&](const std::pair<HTOPath, bool>& piece, Paths& out) {
        ClipperOffset off(std::max(miter, 2.0), htoclip::kFlattenTolerance * scale);
        Path poly = htoclip::toClipper(piece.first, htoclip::kFlattenTolerance, scale);
        if (poly.empty())
            return;
        off.AddPath(poly, jt, piece.second ? etClosedLine : openEnd);
        Paths made;
        off.Execute(made, delta);
        out.insert(out.end(), made.begin(), made.end());
    };
    if (weld) {
        Paths all2;
        for (const auto& piece : pieces)
            outline(piece, all2);
        Clipper c;
        c.AddPaths(all2, ptSubject, true);
        PolyTree tree;
        c.Execute(ctUnion, tree, pftNonZero, pftNonZero);
        auto* compound = new HTOCompound();
        htoclip::treeToCompound(tree, scale, htoclip::kFitTolerance, false, *compound);
        if (compound->getNumPaths() == 0) {
            delete compound;
            return 0;
        }
        deleteAll();
        appendObj(HTO_COMPOUND, compound, 0);
        return 1;
    }
    std::vector<HTOCompound*> results;
    for (const auto& piece : pieces) {
        Paths out;
        outline(piece, out);
        Clipper c;
        c.AddPaths(out, ptSubject, true);
        PolyTree tree;
        c.Execute(ctUnion, tree, pftNonZero, pftNonZero);
        auto* compound = new HTOCompound();
        htoclip::treeToCompound(tree, scale, htoclip::kFitTolerance, false, *compound);
        if (compound->getNumPaths() == 0)
            delete compound;
        else
            results.push_back(compound);
    }
    if (results.empty())
        return 0;
    deleteAll();
    for (HTOCompound* c : results)
        appendObj(HTO_COMPOUND, c, 0);
    return 1;
}
