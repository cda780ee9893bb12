// The master layer of the guide lines; guides start locked.
#pragma once

#include "tavion/model/ALayer.h"

class AGuideLayer : public ALayer
{
    VX_DECLARE_PERSISTENT(AGuideLayer)
  public:
    AGuideLayer() = default;
    // The visible bit follows the application setting, and the editable bit is cleared, each when
    // the item allows it to change.
    explicit AGuideLayer(ALayerItem* item);

    unsigned getDisplayNameID() const override { return 2044; }
    // Tag 0 the layer block.
    int vextoSerialize(AArchive& ar) override;
};
