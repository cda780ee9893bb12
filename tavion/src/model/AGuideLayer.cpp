#include "tavion/model/AGuideLayer.h"

#include "tavion/app/AApplication.h"
#include "vxutil/AArchive.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ALayerItem.h"

VX_IMPLEMENT_PERSISTENT(AGuideLayer)

AGuideLayer::AGuideLayer(ALayerItem* item) : ALayer(item)
{
    AApplication* app = AApplication::getApp();
    if (item && app && app->getConfig() && item->canChangeProperty(ALayerItem::LP_VISIBLE))
        item->setLayerProperties(ALayerItem::LP_VISIBLE, app->getConfig()->getShowGuide());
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
