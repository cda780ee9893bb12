#include "tavion/model/AGuideLayer.h"

#include "tavion/model/ALayerItem.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

VX_IMPLEMENT_PERSISTENT(AGuideLayer)

AGuideLayer::AGuideLayer(ALayerItem* item) : ALayer(item)
{
    int shown = 0;
    if (item && AShellServices::get().getShowGuide(shown) && item->canChangeProperty(ALayerItem::LP_VISIBLE))
        item->setLayerProperties(ALayerItem::LP_VISIBLE, shown);
    if (item)
        item->setLayerProperties(ALayerItem::LP_EDITABLE, 0);
}

int AGuideLayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ALayer::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
