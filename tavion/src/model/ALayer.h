// A layer of a database: the group of the drawing objects of one layer item. The item (shared,
// counted while the layer uses it) carries the layer's name, colour and property bits; the layer
// object holds only the objects. A layer without item (made for loading or by hand) behaves as a
// visible, editable plain layer.
#pragma once

#include "tavion/model/AGroup.h"
#include "tavion/model/APenItem.h"

class ALayerItem;

class ALayer : public AGroup
{
    VX_DECLARE_PERSISTENT(ALayer)
  public:
    ALayer();
    explicit ALayer(ALayerItem* item);
    ~ALayer() override;

    unsigned getDisplayNameID() const override { return 2052; }
    unsigned getDisplayIconID() const override { return 1010; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 1010;
        mask = 1012;
    }

    ALayerItem* getLayerItem() const { return m_layerItem; }
    // Releases the old item's count, stores and counts the new one.
    void setLayerItem(ALayerItem* item);

    // dest 0: visible bit; 1: bit 0x04; 2: bit 0x08; any other: drawn.
    int IsLayerDrawable(int dest) const;
    // Visible and editable.
    virtual int IsLayerEditable() const;

    // A layer is found only through its children.
    int hitTest(const AFPoint&, unsigned, double) override { return 0; }
    int hitTest(const AFRect&, unsigned, double) override { return 0; }
    AObject* getTopHitObject(const AFPoint& point, unsigned flags, double tolerance) override;
    using AParent::getTopHitObject;
    int draw(ADevice* device, ADrawInfo* info) override;
    // 0 when the layer is not visible; else the children from the topmost down, each asked only
    // when p lies in its box grown by tolerance; the first that answers.
    int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    // 0 when the layer is not visible; else the children from the topmost down, the first that
    // answers.
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    AString getInfoString() const override;
    // The layer's own pen when it is of the layer colour; else a new solid hairline pen of the
    // layer colour becomes the layer's pen. Null for a layer without colour.
    APen* getPen() const override;
    // Objects of other layers are moved into this layer first.
    int makeGroup(const AObList* objects, AGroup* group) override;

    void onNotifyChildChangeAttribute(AObject* child) override;
    void onNotifyChildrenDeleted(const AObList* objects, int depth) override;
    void onNotifyChildrenInsert(const AObList* objects) override;
    void onNotifyChildPen(AObject* child, const APen* pen) override;
    void onNotifyChildBrush(AObject* child, const ABrush* brush) override;

    // The group copy; the copy shares the source's layer item.
    int deepCopy(const ARoot& src) override;
    // Tag 0 the group block; tag 1 the layer item (object reference, counted on load).
    int vextoSerialize(AArchive& ar) override;

    // While one lives (on the drawing thread; scopes nest), drawing changes no layer: a pen of the
    // layer colour that a layer lacks is lent until the outermost scope ends instead of being set
    // on the layer, and the substrate neither adds nor reshapes its page path. Making a picture of
    // a page (rasterising) draws under it, so that the document stays as it was.
    class DrawingScope
    {
      public:
        DrawingScope();
        ~DrawingScope();
        DrawingScope(const DrawingScope&) = delete;
        DrawingScope& operator=(const DrawingScope&) = delete;
        static bool active();
    };

  protected:
    // getPen with the given stroke style.
    APen* layerPen(EPenStyle style) const;
    // Only the result is invalidated: the layer damages no area of its own.
    void invalidateForChild() override;

  private:
    ALayerItem* m_layerItem = nullptr;
};
