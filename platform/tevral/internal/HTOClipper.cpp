/*
 * Carries shapes onto Clipper's integer grid and back. Engine paths are flattened and rounded,
 * entryShape unites them into normalised contours, and treeToCompound scales a result tree back
 * and fits curves to it. The functions share no state, so a caller must pass the same scale in
 * both directions. A scale of 0 from scaleFor has to end the operation first, since fromClipper
 * divides by it.
 */
#include "tevral/internal/HTOClipper.h"

#include "tevral/internal/HTOCurveFit.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace htoclip
{

using namespace ClipperLib;

double scaleFor(const std::vector<const HTOPath*>& paths, double margin)
{
    double extent = 0.0;
    for (const HTOPath* p : paths) {
        AFPoint mn, mx;
        // Null paths and those whose getBBox returns a negative value add nothing; with no others,
        // the margin alone decides.
        if (p && p->getBBox(mn, mx) >= 0)
            extent = std::max({extent, std::fabs(mn.x), std::fabs(mn.y), std::fabs(mx.x), std::fabs(mx.y)});
    }
    // Written so that NaN fails too.
    if (!(extent + margin <= kMaxCoordinate))
        return 0.0;
    return kScale;
}

Path toClipper(const std::vector<AFPoint>& poly, double scale)
{
    Path out;
    out.reserve(poly.size());
    for (const AFPoint& p : poly) {
        // Rounds to the nearest grid unit: at a scale of 1e5, 1.234567 becomes 123457. Close
        // points can land on the same unit, hence the duplicate check below.
        const IntPoint q(static_cast<cInt>(std::llround(p.x * scale)),
                         static_cast<cInt>(std::llround(p.y * scale)));
        if (out.empty() || !(out.back() == q))
            out.push_back(q);
    }
    // A, B, C, A becomes A, B, C; a contour that collapsed entirely keeps one point.
    while (out.size() > 1 && out.front() == out.back())
        out.pop_back();
    return out;
}

Path toClipper(const HTOPath& path, double tol, double scale)
{
    std::vector<AFPoint> poly;
    path.flatten(tol, poly);
    return toClipper(poly, scale);
}

std::vector<AFPoint> fromClipper(const Path& path, double scale)
{
    std::vector<AFPoint> out;
    out.reserve(path.size());
    const double inv = 1.0 / scale;
    for (const IntPoint& q : path)
        out.push_back({static_cast<double>(q.X) * inv, static_cast<double>(q.Y) * inv});
    return out;
}

void entryShape(const HTOCollectable& owner, int index, double tol, double scale, Paths& out)
{
    Paths input;
    PolyFillType rule = pftNonZero;
    switch (owner.getKind(index)) {
    case HTO_PATH:
        input.push_back(toClipper(*owner.pathAt(index), tol, scale));
        break;
    case HTO_COMPOUND: {
        const HTOCompound* c = owner.compoundAt(index);
        for (int i = 0; i < c->getNumPaths(); ++i)
            input.push_back(toClipper(*c->getHTOPath(i), tol, scale));
        rule = pftEvenOdd;
        break;
    }
    case HTO_GROUP: {
        const HTOGroup* g = owner.groupAt(index);
        // Members arrive normalised, so non-zero filling unites them: an overlap winds twice and
        // stays filled, while a hole (1 - 1 = 0) stays empty unless another member covers it.
        for (int i = 0; i < g->getCount(); ++i)
            entryShape(*g, i, tol, scale, input);
        break;
    }
    default:
        return;
    }
    Clipper c;
    c.AddPaths(input, ptSubject, true);
    Paths shape;
    c.Execute(ctUnion, shape, rule, rule);
    out.insert(out.end(), shape.begin(), shape.end());
}

namespace
{
void addNode(const PolyNode& node, double scale, double fitTol, bool outersOnly, HTOCompound& out)
{
    if (node.Contour.size() >= 3 && !(outersOnly && node.IsHole())) {
        // Made in place on the heap, where the compound keeps it.
        std::unique_ptr<HTOPath> fitted(
            new HTOPath(htofit::fitPolyline(fromClipper(node.Contour, scale), true, fitTol)));
        // Points that merge to fewer than two give a path without segments, which the unique_ptr
        // frees.
        if (fitted->getNumSegments() > 0) {
            // Keep the orientation Clipper gave: outer contours positive, holes negative.
            const bool positive = Orientation(node.Contour);
            if ((fitted->getArea() > 0) != positive)
                fitted->reverse();
            out.appendHTOPath(fitted.release());
        }
    }
    // Without holes, islands inside holes lie under the outer contour already.
    if (outersOnly)
        return;
    for (const PolyNode* child : node.Childs)
        addNode(*child, scale, fitTol, outersOnly, out);
}
} // namespace

void treeToCompound(const PolyTree& tree, double scale, double fitTol, bool outersOnly, HTOCompound& out)
{
    // The tree's root has no contour of its own, so the walk starts at its children.
    for (const PolyNode* child : tree.Childs)
        addNode(*child, scale, fitTol, outersOnly, out);
}

} // namespace htoclip
