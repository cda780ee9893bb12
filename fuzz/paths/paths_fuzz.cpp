// Loads arbitrary bytes as a path block and exercises what loads.
#include "../support/ReleaseSharedItems.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tevral/HTOPath.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>

namespace
{
using vxfuzz::releaseSharedItems;
// Work on loaded paths is bounded so that one input stays quick.
constexpr int kMaxSegmentsToWork = 64;
constexpr double kMaxCoordinate = 1e4;
} // namespace

// Loads one path, then measures, subdivides, hit-tests and welds it. The segment and coordinate
// limits are tested before that work starts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    APath path;
    try {
        AMemFile file(data, size);
        AArchive ar(&file, AArchive::load);
        // A load can be refused by a zero result as well as by an exception; both ways release the
        // shared items before returning.
        if (!path.vextoSerialize(ar)) {
            releaseSharedItems(path);
            return 0;
        }
    } catch (const AException&) {
        releaseSharedItems(path);
        return 0;
    }
    releaseSharedItems(path);
    const HTOPath* e = path.engine();
    if (e->getNumSegments() > kMaxSegmentsToWork)
        return 0;
    AFPoint mn, mx;
    e->getBBox(mn, mx);
    // Written as a negated comparison so that NaN, for which every ordering is false, is turned
    // away together with values that are too large.
    for (double v : {mn.x, mn.y, mx.x, mx.y})
        if (!(std::fabs(v) <= kMaxCoordinate))
            return 0;

    const double length = path.getLength();
    double angle = 0;
    // Covers a distance before the start, both ends, a point inside and one past the end; a path
    // of length 30 is asked at -1, 0, 10, 30 and 75.
    for (double at : {-1.0, 0.0, length / 3, length, length * 2.5})
        path.getPointByLength(at, &angle);
    path.getLengthByPoint(AFPoint((mn.x + mx.x) / 2, (mn.y + mx.y) / 2));
    for (int i = 0; i < e->getNumSegments(); ++i) {
        tagPathSegment a, b;
        e->subdivideCurve(i, 0.37, a, b);
    }
    e->ptInsideClosedPath(AFPoint((mn.x + mx.x) / 2, mn.y + (mx.y - mn.y) / 3));
    AFRect box;
    path.getBoundingBox(&box);

    TOF_CombineWeld weld;
    // The weld gets a copy, so the engine object that path still refers to is not handed over.
    weld.appendObj(HTO_PATH, new HTOPath(*e), 0);
    auto* shifted = new HTOPath(*e);
    // Moves the second operand right by a third of the width, so the two boxes partly overlap: a
    // width of 30 gives 10.01. The added 0.01 keeps a path of zero width from landing exactly on
    // the first.
    shifted->applyQuickMatrix(1, 0, 0, 1, (mx.x - mn.x) / 3 + 0.01, 0.0);
    weld.appendObj(HTO_PATH, shifted, 0);
    weld.doAction(nullptr);
    return 0;
}
