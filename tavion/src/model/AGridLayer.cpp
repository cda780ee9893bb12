/*
 * Draws the dot grid and moves points onto it. Both paths take their intervals from the active
 * document's ruler through gridIntervals, so this class keeps no spacing of its own. Snapping
 * treats x and y separately and ignores the view, while drawing may widen the intervals to suit
 * the zoom. Without a document or its intervals, points come back unchanged and nothing is drawn.
 */
#include "tavion/model/AGridLayer.h"

#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <algorithm>
#include <cmath>

VX_IMPLEMENT_PERSISTENT(AGridLayer)

AGridLayer::AGridLayer(ALayerItem* item) : ALayer(item)
{
    int shown = 0;
    if (item && AShellServices::get().getShowGrid(shown) && item->canChangeProperty(ALayerItem::LP_VISIBLE))
        item->setLayerProperties(ALayerItem::LP_VISIBLE, shown);
}

void AGridLayer::snapValue(double& value, double step)
{
    // A step of zero (or less) has no grid to snap to.
    if (!(step > 0))
        return;
    // Truncation goes towards zero, so the other candidate lies one step further out on the
    // value's own side. With step 0.25, 0.7 gives q 0.5 and d 0.2; the remaining 0.05 is smaller,
    // so the result is 0.75, and -0.7 likewise becomes -0.75.
    const double q = std::trunc(value / step) * step;
    const double d = std::fabs(value - q);
    if (step - d < d)
        value = value > 0 ? q + step : q - step;
    else
        value = q;
}

AFPoint AGridLayer::getSnapPoint(const AFPoint& p, double dx, double dy)
{
    AFPoint out = p;
    snapValue(out.x, dx);
    snapValue(out.y, dy);
    return out;
}

namespace
{
// The grid intervals (inches) of the active document's ruler.
bool gridIntervals(double& dx, double& dy)
{
    AShellServices& shell = AShellServices::get();
    ADocument* document = shell.getActiveDocument();
    return document && shell.getGridInterval(document, dx, dy);
}
} // namespace

AFPoint AGridLayer::getSnapPoint(const AFPoint& p) const
{
    double dx = 0, dy = 0;
    if (!gridIntervals(dx, dy))
        return p;
    return getSnapPoint(p, dx, dy);
}

int AGridLayer::draw(ADevice* device, ADrawInfo*)
{
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    AColorItem* colour = getLayerItem() ? getLayerItem()->getLayerColor() : nullptr;
    double dx = 0, dy = 0;
    if (!device || !view || !colour || !gridIntervals(dx, dy))
        return 1;
    AFRect area;
    shell.getViewRect(view, &area);
    // Dots never closer than 10 device pixels at the view's zoom.
    double scale = 0;
    if (shell.getViewScale(view, scale) && scale > 0) {
        // At 50 pixels per inch the least interval is 0.2 inch, so a 0.125 inch grid is drawn at
        // 0.2.
        dx = std::max(dx, 10.0 / scale);
        dy = std::max(dy, 10.0 / scale);
    }
    if (!(dx > 0) || !(dy > 0))
        return 1;
    // Both ends are widened outwards to cover the view: with step 0.25 a low edge of -0.3 gives
    // index -2 (-0.5) and a high edge of 1.1 gives 5 (1.25).
    auto first = [](double low, double step) { return std::trunc(low / step) - (low < 0 ? 1 : 0); };
    auto last = [](double high, double step) { return std::floor(high / step + 0.5) + 1; };
    const double i0 = first(area.left, dx), i1 = last(area.right, dx);
    const double j0 = first(area.top, dy), j1 = last(area.bottom, dy);
    // A view without a zoom could ask for any number of dots: keep the count bounded.
    if ((i1 - i0) * (j1 - j0) > 4.0e6)
        return 1;
    const AColor rgb = colour->getColor();
    APen pen(rgb, 0.0, 0, 2, 1, 4.0f);
    ASolidBrush brush(rgb, nullptr);
    ADeviceServices::get().drawDots(device, &pen, &brush, i0 * dx, i1 * dx, dx, j0 * dy, j1 * dy, dy);
    return 1;
}

int AGridLayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ALayer::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
