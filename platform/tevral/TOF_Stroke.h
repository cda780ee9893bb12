// The pen outline operation. Every path of the entries is cut into the dash pieces of the pattern
// (when there is one) and, for a positive width, each piece is outlined by the pen's width, join,
// cap and miter limit.
//
// Dash lengths are in units of the pen width; for the centre-line form (width -1) they are in
// units of the tolerance, which callers set to the hairline width (1/72 inch when it is 0). Joins: 0
// bevel, 1 miter (a bevel where the ratio of the miter length to the width exceeds the miter limit),
// 2 round, any other bevel. Caps: 0 butt, 1 round, 2 square. Joins and caps follow the curves'
// exact end tangents, so ends and corners keep the accuracy of every result (TOF_ROOT.h). A width
// whose outline would reach beyond the engine's range fails (-1) and leaves the entries as they
// were.
#pragma once

#include "tevral/TOF_ROOT.h"
#include "tevral/penPattern.h"

class TOF_Stroke : public TOF_ROOT
{
  public:
    // Most dash pieces made for one path; a pattern that would give more is not applied.
    static constexpr long kMaxPieces = 200000;
    // Dash unit of the centre-line form when the tolerance is 0.
    static constexpr double kHairlineDashUnit = 1.0 / 72.0;

    // Without parameters there is nothing to stroke: no result.
    int doAction(AProgressReporter* progress) override;
    // width > 0: one compound per piece with the outline of the piece. width < 0: the dash pieces
    // of the centre lines as open paths (kind 1), or copies of the paths without a pattern.
    int doAction(double width, int join, int cap, double miter, const penPattern* pattern, double tol);
    // As doAction with a positive width, all outlines welded into one compound.
    int doWeldStrokeAction(double width, int join, int cap, double miter, const penPattern* pattern,
                           double tol);

    // The pieces of one path cut by the pattern (lengths already scaled by unit); the path
    // itself when the pattern does not dash.
    static void dashPieces(const HTOPath& path, const penPattern* pattern, double unit,
                           std::vector<HTOPath>& out);

  private:
    int stroke(double width, int join, int cap, double miter, const penPattern* pattern, double tol,
               bool weld);
};
