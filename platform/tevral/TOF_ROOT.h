// Operations of the geometry engine. An operation is a collection: the caller appends the
// shapes to work on (appendObj), runs doAction and takes the results out again (getObjType,
// removeObj). doAction returns below 1 when there is no result (the content stays as it was):
// 0 for an empty result, -1 for a failure (cancelled, or a coordinate beyond the range the engine
// represents at its grid, htoclip::kMaxCoordinate = 1e10 inch); otherwise the result replaces the
// content.
//
// Curves are flattened within htoclip::kFlattenTolerance (0.00025 inch), combined by Clipper, and
// fitted back with lines and cubic Beziers within htoclip::kFitTolerance (0.0005 inch), so a
// result lies within 0.001 inch of the exact answer for the curves given. (A circle given as four
// cubic arcs departs from the true circle by 0.00027 times its radius; that is the input's share,
// not the engine's.)
#pragma once

#include "tevral/HTOCollectable.h"

class AProgressReporter;

class TOF_ROOT : public HTOCollectable
{
  public:
    // New empty collections; the caller owns them until it appends them somewhere.
    static HTOCompound* makeHTOCompound() { return new HTOCompound(); }
    static HTOGroup* makeHTOGroup() { return new HTOGroup(); }
    // A new compound of every path of from's entries, in order (compounds and groups opened up),
    // and a new group of from's entries as they stand, in order. from is left empty.
    static HTOCompound* makeHTOCompound(HTOCollectable& from);
    static HTOGroup* makeHTOGroup(HTOCollectable& from);

    // Runs the operation. A progress reporter whose user asked to cancel stops it with no result.
    virtual int doAction(AProgressReporter* progress) = 0;

  protected:
    static bool cancelled(AProgressReporter* progress, int percent);
};

// The union of all entries: one compound of outer contours and holes (kind 2).
class TOF_CombineWeld : public TOF_ROOT
{
  public:
    int doAction(AProgressReporter* progress) override;
};

// The area common to all entries: one compound (kind 2); no result when they do not overlap.
class TOF_CombineCommon : public TOF_ROOT
{
  public:
    int doAction(AProgressReporter* progress) override;
};

// Each entry without its holes: one closed path (kind 1) per outer contour, in order.
class TOF_RmHoles : public TOF_ROOT
{
  public:
    int doAction(AProgressReporter* progress) override;
};

// All entries as one clean compound (kind 2): no self-crossings, outer contours turning
// counter-clockwise and holes clockwise, the contours filled even-odd as before.
class TOF_LegitimizeCompound : public TOF_ROOT
{
  public:
    int doAction(AProgressReporter* progress) override;
};
