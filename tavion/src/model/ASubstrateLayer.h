// The master layer of the page rectangle filled with the media colour or fill. It never widens an
// extent. (The page path itself is made by the drawing code of the page.)
#pragma once

#include "tavion/model/ALayer.h"

class ASubstrateLayer : public ALayer
{
    VX_DECLARE_PERSISTENT(ASubstrateLayer)
  public:
    ASubstrateLayer() = default;
    // The visible bit follows the application setting when the item allows it to change.
    explicit ASubstrateLayer(ALayerItem* item);

    unsigned getDisplayNameID() const override { return 2042; }
    // Both boxes are empty at the origin.
    void updateBoundingBox() override;
    // Tag 0 the layer block.
    int vextoSerialize(AArchive& ar) override;

    double lastPageWidth() const { return m_pageWidth; }
    double lastPageHeight() const { return m_pageHeight; }

  private:
    double m_pageWidth = 0;
    double m_pageHeight = 0;
};
