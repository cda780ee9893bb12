#include "tavion/model/AGridLayer.h"

#include "tavion/model/ALayerItem.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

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

int AGridLayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ALayer::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
