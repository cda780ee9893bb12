#include "tavion/model/ASubstrateLayer.h"

#include "tavion/model/ALayerItem.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

VX_IMPLEMENT_PERSISTENT(ASubstrateLayer)

ASubstrateLayer::ASubstrateLayer(ALayerItem* item) : ALayer(item)
{
    int shown = 0;
    if (item && AShellServices::get().getShowSubstrate(shown) &&
        item->canChangeProperty(ALayerItem::LP_VISIBLE))
        item->setLayerProperties(ALayerItem::LP_VISIBLE, shown);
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
