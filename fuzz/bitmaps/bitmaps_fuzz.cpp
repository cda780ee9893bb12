// Loads arbitrary bytes as a bitmap block and exercises what loads.
#include "../support/ReleaseSharedItems.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

namespace
{
using vxfuzz::releaseSharedItems;

} // namespace

// One bitmap goes through the whole chain: load, pixel reads, 24-bit copy, drawing, deep copy and
// store. A load that throws, or a size that is empty or too large, ends the input early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ABitmap bitmap;
    try {
        AMemFile file(data, size);
        AArchive ar(&file, AArchive::load);
        bitmap.vextoSerialize(ar);
    } catch (const AException&) {
        releaseSharedItems(bitmap);
        return 0;
    }
    releaseSharedItems(bitmap);
    const int w = bitmap.getWidthInPixels(), h = bitmap.getHeightInPixels();
    // Widening to int64_t comes first because 65536 by 65536 would overflow int. Rejecting zero
    // here also protects the divisions by w and h below.
    if (w <= 0 || h <= 0 || int64_t(w) * h > 4000000)
        return 0;
    ST_RGB rgb;
    ST_CMYK cmyk;
    // The last and the first pixel are the extremes of the valid range, where an offset error
    // would show.
    bitmap.readRGB(APoint{w - 1, h - 1}, rgb);
    bitmap.readCMYK(APoint{0, 0}, cmyk);
    ABitmap* copy = nullptr;
    if (bitmap.CopyTo24BitRGB(copy))
        delete copy;
    // Drawn at a fixed size into a small picture, whatever the stored matrix says.
    AQuickMatrix m(40.0 / w, 0, 0, -30.0 / h, 0, 30);
    bitmap.setMatrix(&m);
    // The box depends on the matrix just set, so it is refreshed before anything draws.
    bitmap.updateBoundingBox();
    AScreenInfo info;
    info.setZoomFactor(1.0);
    CRecordingDC refDC{1, 1};
    ADevice ref(&refDC, &info);
    const double u = 1 / std::fabs(info.getScaleX());
    AQuickMatrix toPixels(u, 0, 0, u, 0, 0);
    // The matrix above gives a 40 by 30 figure; scaling by u makes it 40u by 30u, the same extent
    // as the offscreen device's rectangle.
    bitmap.applyMatrix(toPixels);
    AOffscreenDevice picture(ref, AFRect(0, 0, 40 * u, 30 * u), 0);
    ADrawInfo drawInfo(ADrawInfo::kModeNormal, nullptr, 0);
    bitmap.genLowRes();
    bitmap.draw(&picture, &drawInfo);
    ABitmap dup;
    dup.deepCopy(bitmap);
    AMemFile out;
    AArchive store(&out, AArchive::store);
    // Storing the duplicate rather than the original also shows whether deepCopy left a complete
    // bitmap.
    dup.vextoSerialize(store);
    store.Flush();
    return 0;
}
