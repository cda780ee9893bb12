// The master layer of the dot grid, with snapping to it.
#pragma once

#include "tavion/model/ALayer.h"
#include "vxutil/AFPoint.h"

class AGridLayer : public ALayer
{
    VX_DECLARE_PERSISTENT(AGridLayer)
  public:
    AGridLayer() = default;
    // The visible bit follows the application setting when the item allows it to change.
    explicit AGridLayer(ALayerItem* item);

    unsigned getDisplayNameID() const override { return 2043; }
    // The point snapped to the grid of the active document's ruler (unchanged without one).
    AFPoint getSnapPoint(const AFPoint& p) const;
    // The point snapped to a grid of the given intervals.
    static AFPoint getSnapPoint(const AFPoint& p, double dx, double dy);
    // The nearest multiple of step (an exact half goes towards zero); unchanged for a step of
    // zero or less.
    static void snapValue(double& value, double step);
    // Dots of the layer colour at the grid points in the active view, never closer than 10
    // device pixels; drawn whatever the draw mode.
    int draw(ADevice* device, ADrawInfo* info) override;
    // Tag 0 the layer block.
    int vextoSerialize(AArchive& ar) override;
};
