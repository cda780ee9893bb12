// The master layer of the guide lines; guides start locked.
#pragma once

#include "tavion/model/ALayer.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"

class AGuideLayer : public ALayer
{
    VX_DECLARE_PERSISTENT(AGuideLayer)
  public:
    AGuideLayer() = default;
    // The visible bit follows the application setting, and the editable bit is cleared, each when
    // the item allows it to change.
    explicit AGuideLayer(ALayerItem* item);

    unsigned getDisplayNameID() const override { return 2044; }
    // The layer pen with the guide line style (6).
    APen* getPen() const override;
    // The guide lines (drawn in guide mode), then the margin rectangle with the layer pen when
    // the margins are not all zero.
    int draw(ADevice* device, ADrawInfo* info) override;
    // Snapping to the margin rectangle of the document: a corner near in both axes, else a side
    // near on its axis (nearer than tolerance), with the point inside the other axis' span; then
    // the guide lines (the layer form). 0 when the layer is not visible or nothing is near.
    int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    // The four corners, then the centre of the margin rectangle, then the guide lines' control
    // points.
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    // Tag 0 the layer block.
    int vextoSerialize(AArchive& ar) override;

  private:
    // The margin rectangle and page size of the layer's document (else the active one).
    bool margins(AFRect& rect, AFPoint& page) const;
};
