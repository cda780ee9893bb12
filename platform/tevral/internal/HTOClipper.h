// The bridge between engine paths and Clipper's integer polygons: flattening at the engine's
// tolerance, a fixed scale (refusing drawings too large for it), normalising each shape to
// clean outer and hole contours, and turning Clipper's results back into fitted curves.
#pragma once

#include "tevral/HTOCollectable.h"

#include <polyclipping/clipper.hpp>

#include <vector>

namespace htoclip
{

// Chord error of the flattened curves (inches).
constexpr double kFlattenTolerance = 0.00025;
// Allowed distance of the fitted curves from Clipper's polygons (inches).
constexpr double kFitTolerance = 0.0005;
// Clipper units per inch (10 micro-inches): the grid every operation works on.
constexpr double kScale = 1e5;
// The largest coordinate (inches, outlines included) an operation accepts: beyond it the grid
// points no longer convert exactly between doubles and Clipper's integers. Clipper switches to
// its wide arithmetic by itself above its fast range (about 10000 inches).
constexpr double kMaxCoordinate = 1e10;

// The scale for a set of paths whose results reach up to margin beyond them: kScale, or 0 when a
// coordinate is not finite or lies beyond kMaxCoordinate (the operation must then fail).
double scaleFor(const std::vector<const HTOPath*>& paths, double margin = 0.0);
// One flattened contour as a Clipper path (closed; the start point is not repeated).
ClipperLib::Path toClipper(const HTOPath& path, double tol, double scale);
ClipperLib::Path toClipper(const std::vector<AFPoint>& poly, double scale);
std::vector<AFPoint> fromClipper(const ClipperLib::Path& path, double scale);
// The filled area of one entry: a path fills by the non-zero rule, the contours of a compound
// fill even-odd, a group is the union of its entries. The result holds non-overlapping outer
// contours (positive orientation) and holes (negative).
void entryShape(const HTOCollectable& owner, int index, double tol, double scale, ClipperLib::Paths& out);
// Appends every contour of the tree, fitted, to a compound (outer contours keep positive area,
// holes negative); with outersOnly the holes are left out.
void treeToCompound(const ClipperLib::PolyTree& tree, double scale, double fitTol, bool outersOnly,
                    HTOCompound& out);

} // namespace htoclip
