// The master layer of the page rectangle filled with the media colour or fill. Its only child is
// the page path, made by the layer itself (lazily at the first draw or media change) and reshaped
// in place when the page size changes, so that undo steps of media changes keep naming a living
// path. It never widens an extent.
#pragma once

#include "tavion/model/ALayer.h"
#include "vxutil/AFPoint.h"

class ABrushItem;
class AColorItem;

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
    // The page path's fill (the media), or null.
    ABrush* getBrush() const override;
    // Those of the page path (its pen on an edge hit, its fill or the fill's colour item inside);
    // null and owned 0 without a page path.
    APen* getPenAtPoint(const AFPoint& p, APen*& pen, int& owned) override;
    ABrush* getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned) override;
    AColorItem* getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                    const AColorItem* unused) override;
    // Hit only with hit flag 0x40, by the page path (shown for the test).
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    using ALayer::hitTest;
    // The page path at the document's page size (reshaped when the size changed by 1e-5 or more,
    // keeping its fill), drawn in normal mode so that the media always shows.
    int draw(ADevice* device, ADrawInfo* info) override;
    // The media colour: a solid fill of the colour (null: no media, the path hidden).
    int onChangeColor(const AColorItem* colour);
    // The media fill: the item's fill made for the page rectangle.
    int onChangeBrush(const ABrushItem* brushItem);
    using ALayer::onChangeBrush;
    // Tag 0 the layer block.
    int vextoSerialize(AArchive& ar) override;

    double lastPageWidth() const { return m_pageWidth; }
    double lastPageHeight() const { return m_pageHeight; }
    // The page path, or null.
    AObject* getPagePath() const;

  protected:
    // A new page path with that pen and fill at the head of the children (hidden exactly when
    // there is no fill); a direct change, nothing recorded.
    void addPagePath(APen* pen, ABrush* brush, const AFPoint& size);

  private:
    // The page size of the layer's document (else the active one); false when there is none.
    bool pageSize(AFPoint& size) const;
    // Applies a fill change to the page path with the layer made editable for the call.
    int changeMedia(const ABrush* brush, bool hideAfter);

    double m_pageWidth = 0;
    double m_pageHeight = 0;
};
