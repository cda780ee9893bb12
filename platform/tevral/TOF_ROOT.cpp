/*
 * Runs area operations on a collection's shapes through Clipper. Each doAction picks one scale for
 * all its entries, converts their outlines to Clipper's integer coordinates, combines them and
 * fits paths to the answer. The collection's own entries are deleted only once a non-empty result
 * is ready, so a cancelled or empty run leaves them in place. The helpers that build compounds and
 * groups move entries instead of copying them, and ownership goes along with the pointer.
 */
#include "tevral/TOF_ROOT.h"

#include "tevral/internal/HTOClipper.h"
#include "vxutil/AProgressReporter.h"

#include <memory>

using namespace ClipperLib;

// The call also displays the percentage, so it doubles as the progress report. Without a reporter
// nothing can cancel.
bool TOF_ROOT::cancelled(AProgressReporter* progress, int percent)
{
    return progress && progress->setProgress(static_cast<short>(percent)) != 0;
}

namespace
{
// Moves every path of from's entries, in order, into `into`; compounds and groups are opened up
// and deleted once empty.
void movePaths(HTOCollectable& from, HTOCompound& into)
{
    // removeObj returns an untyped pointer and its kind together; the kind decides the cast. Each
    // round takes one entry out, which is what ends the loop.
    while (from.getObjType() != HTO_NONE) {
        int kind = HTO_NONE;
        void* entry = from.removeObj(&kind);
        if (kind == HTO_PATH) {
            into.appendHTOPath(static_cast<HTOPath*>(entry));
        } else if (kind == HTO_COMPOUND) {
            std::unique_ptr<HTOCompound> compound(static_cast<HTOCompound*>(entry));
            while (HTOPath* path = compound->removeHTOPath())
                into.appendHTOPath(path);
        } else if (kind == HTO_GROUP) {
            std::unique_ptr<HTOGroup> group(static_cast<HTOGroup*>(entry));
            // Groups may nest, so their entries are opened up depth first, which keeps the order
            // of the paths.
            movePaths(*group, into);
        }
    }
}
} // namespace

HTOCompound* TOF_ROOT::makeHTOCompound(HTOCollectable& from)
{
    auto compound = std::make_unique<HTOCompound>();
    movePaths(from, *compound);
    return compound.release();
}

HTOGroup* TOF_ROOT::makeHTOGroup(HTOCollectable& from)
{
    auto group = std::make_unique<HTOGroup>();
    while (from.getObjType() != HTO_NONE) {
        int kind = HTO_NONE;
        void* entry = from.removeObj(&kind);
        // The kind is passed on unchanged, so compounds and nested groups stay whole here, unlike
        // in makeHTOCompound.
        group->appendObj(kind, entry, 0);
    }
    return group.release();
}

namespace
{
// One scale must serve all entries: outlines converted at different scales could not be combined,
// and treeToCompound needs the same value to convert back.
double scaleOf(const HTOCollectable& c)
{
    std::vector<const HTOPath*> paths;
    c.collectPaths(paths);
    return htoclip::scaleFor(paths);
}

// Replaces the content by one compound holding the tree's contours; 0 when it is empty.
int takeCompound(HTOCollectable& self, const PolyTree& tree, double scale, bool outersOnly, bool asPaths)
{
    auto* compound = new HTOCompound();
    htoclip::treeToCompound(tree, scale, htoclip::kFitTolerance, outersOnly, *compound);
    if (compound->getNumPaths() == 0) {
        delete compound;
        return 0;
    }
    // The old entries go only now that there is something to replace them with; an empty result
    // has already returned above.
    self.deleteAll();
    if (asPaths) {
        while (HTOPath* p = compound->removeHTOPath())
            self.appendObj(HTO_PATH, p, 0);
        delete compound;
    } else {
        self.appendObj(HTO_COMPOUND, compound, 0);
    }
    return 1;
}
} // namespace

int TOF_CombineWeld::doAction(AProgressReporter* progress)
{
    if (getCount() == 0)
        return 0;
    const double scale = scaleOf(*this);
    // Written as a negation so that a NaN scale is refused too.
    if (!(scale > 0.0))
        return -1;
    Paths all;
    for (int i = 0; i < getCount(); ++i) {
        htoclip::entryShape(*this, i, htoclip::kFlattenTolerance, scale, all);
        // Converting takes the first half of the scale: four entries report 12, 25, 37 and 50.
        if (cancelled(progress, 50 * (i + 1) / getCount()))
            return -1;
    }
    Clipper c;
    c.AddPaths(all, ptSubject, true);
    PolyTree tree;
    // Under non-zero filling, a point covered by two entries turning the same way has winding 2
    // and stays inside, so one union merges everything. Opposite directions would cancel to 0 and
    // leave a gap.
    if (!c.Execute(ctUnion, tree, pftNonZero, pftNonZero))
        return -1;
    if (cancelled(progress, 75))
        return -1;
    return takeCompound(*this, tree, scale, false, false);
}

int TOF_CombineCommon::doAction(AProgressReporter* progress)
{
    if (getCount() == 0)
        return 0;
    const double scale = scaleOf(*this);
    if (!(scale > 0.0))
        return -1;
    Paths acc;
    htoclip::entryShape(*this, 0, htoclip::kFlattenTolerance, scale, acc);
    // acc holds the area common to the entries so far. Once it is empty no later entry can add to
    // it, so the loop ends early. A single entry skips the loop and is only cleaned up by the
    // union below.
    for (int i = 1; i < getCount() && !acc.empty(); ++i) {
        Paths next;
        htoclip::entryShape(*this, i, htoclip::kFlattenTolerance, scale, next);
        Clipper c;
        c.AddPaths(acc, ptSubject, true);
        c.AddPaths(next, ptClip, true);
        Paths out;
        if (!c.Execute(ctIntersection, out, pftNonZero, pftNonZero))
            return -1;
        acc.swap(out);
        if (cancelled(progress, 75 * (i + 1) / getCount()))
            return -1;
    }
    // Entries that do not overlap have nothing in common: an empty result, not a failure.
    if (acc.empty())
        return 0;
    // The intersections yield flat path lists. This union of the result with nothing else produces
    // the tree, which records which contour is a hole in which.
    Clipper c;
    c.AddPaths(acc, ptSubject, true);
    PolyTree tree;
    if (!c.Execute(ctUnion, tree, pftNonZero, pftNonZero))
        return -1;
    return takeCompound(*this, tree, scale, false, false);
}

int TOF_RmHoles::doAction(AProgressReporter* progress)
{
    if (getCount() == 0)
        return 0;
    const double scale = scaleOf(*this);
    if (!(scale > 0.0))
        return -1;
    auto* result = new HTOCompound();
    // Entries go through Clipper one at a time, so those that overlap stay separate instead of
    // merging as in a weld.
    for (int i = 0; i < getCount(); ++i) {
        Paths shape;
        htoclip::entryShape(*this, i, htoclip::kFlattenTolerance, scale, shape);
        Clipper c;
        c.AddPaths(shape, ptSubject, true);
        PolyTree tree;
        c.Execute(ctUnion, tree, pftNonZero, pftNonZero);
        // The true keeps outer contours only; each call adds to the same result, in entry order.
        htoclip::treeToCompound(tree, scale, htoclip::kFitTolerance, true, *result);
        if (cancelled(progress, 100 * (i + 1) / getCount())) {
            delete result;
            return -1;
        }
    }
    if (result->getNumPaths() == 0) {
        delete result;
        return 0;
    }
    // The old entries must be gone before the new paths are appended, or both would remain in the
    // collection.
    deleteAll();
    while (HTOPath* p = result->removeHTOPath())
        appendObj(HTO_PATH, p, 0);
    delete result;
    return 1;
}

int TOF_LegitimizeCompound::doAction(AProgressReporter* progress)
{
    if (getCount() == 0)
        return 0;
    const double scale = scaleOf(*this);
    if (!(scale > 0.0))
        return -1;
    Paths input;
    std::vector<const HTOPath*> paths;
    collectPaths(paths);
    // All contours go into one even-odd fill, whichever entry they came from and whichever way
    // they turn. A point within two of them counts as outside, so an inner contour cuts a hole and
    // so does an overlap of two entries.
    for (const HTOPath* p : paths)
        input.push_back(htoclip::toClipper(*p, htoclip::kFlattenTolerance, scale));
    if (cancelled(progress, 50))
        return -1;
    Clipper c;
    c.AddPaths(input, ptSubject, true);
    PolyTree tree;
    if (!c.Execute(ctUnion, tree, pftEvenOdd, pftEvenOdd))
        return -1;
    return takeCompound(*this, tree, scale, false, false);
}
