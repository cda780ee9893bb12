// Loads arbitrary bytes as the stored block of an editable path, then turns what loads into a path
// and back and reverses it twice, checking that the second reversal restores every point.
#include "../support/ReleaseSharedItems.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>

namespace
{
using vxfuzz::releaseSharedItems;
// Work on loaded paths is bounded so that one input stays quick.
constexpr int kMaxPointsToWork = 256;

bool samePoint(const APathPoint* a, const APathPoint* b)
{
    return a->getLocation() == b->getLocation() &&
           a->getRelativeControlPoint1() == b->getRelativeControlPoint1() &&
           a->getRelativeControlPoint2() == b->getRelativeControlPoint2();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AEditPath edit;
    try {
        AMemFile file(data, size);
        AArchive ar(&file, AArchive::load);
        const int ok = edit.vextoSerialize(ar);
        releaseSharedItems(edit);
        if (!ok)
            return 0;
    } catch (const AException&) {
        releaseSharedItems(edit);
        return 0;
    }
    if (edit.getPointCount() > kMaxPointsToWork)
        return 0;

    std::unique_ptr<AObject> converted(edit.convertToPath());
    if (auto* path = dynamic_cast<APath*>(converted.get())) {
        AEditPath back(*path);
        std::unique_ptr<AObject> again(back.convertToPath());
        if (!again)
            std::abort();
    }
    edit.getAPath();
    AFRect box;
    edit.getBoundingBox(&box);

    AEditPath copy;
    copy.deepCopy(edit);
    edit.reverse();
    edit.reverse();
    if (copy.getPointCount() != edit.getPointCount())
        std::abort();
    for (int i = 0; i < edit.getPointCount(); ++i)
        if (!samePoint(copy.getPoint(i), edit.getPoint(i)))
            std::abort();
    double angle = 0;
    for (int i = 0; i < edit.getPointCount(); ++i)
        edit.getPointAngle(edit.getPoint(i), angle);
    if (edit.getPointCount() > 0)
        edit.onAppendArc(AFPoint(0, 0), 7.0);
    edit.onMergeAndClose();
    return 0;
}
