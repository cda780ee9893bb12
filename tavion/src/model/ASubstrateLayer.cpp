#include "tavion/model/ASubstrateLayer.h"

#include "tavion/app/AApplication.h"
#include "vxutil/AArchive.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ALayerItem.h"

VX_IMPLEMENT_PERSISTENT(ASubstrateLayer)

ASubstrateLayer::ASubstrateLayer(ALayerItem* item) : ALayer(item)
{
    AApplication* app = AApplication::getApp();
    if (item && app && app->getConfig() && item->canChangeProperty(ALayerItem::LP_VISIBLE))
        item->setLayerProperties(ALayerItem::LP_VISIBLE, app->getConfig()->getShowSubstrate());
}

void ASubstrateLayer::updateBoundingBox()
{
    setCachedBoxes(AFRect(), AFRect());
    m_flags |= OF_BBOX_VALID;
}

int ASubstrateLayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ALayer::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
