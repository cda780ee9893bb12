// Fits lines and cubic Beziers to a polyline (the output of a boolean or offset on flattened
// curves), so that curved outlines come back as a few curves instead of many short lines.
//
// Corners (turns sharper than kCornerAngle) are kept as corners; between them runs that stay
// within the tolerance of their chord become lines, the rest are fitted with cubic Beziers by
// least squares on chord-length parameters, refined by Newton steps and split at the worst point
// until every polyline point lies within the tolerance.
#pragma once

#include "tevral/HTOPath.h"
#include "vxutil/AFPoint.h"

#include <vector>

namespace htofit
{

constexpr double kCornerAngle = 0.6; // radians (about 34 degrees)

// A path through the points; closed polylines end at their start point and get the closure
// flag. Fewer than two distinct points give an empty path.
HTOPath fitPolyline(const std::vector<AFPoint>& points, bool closed, double tol);

} // namespace htofit
