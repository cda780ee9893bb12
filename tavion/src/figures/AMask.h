// A mask: a drawing effect that shows its content only inside a shape. The last child is the
// shape, all the others are the content. On a device the content is clipped to the shape's
// outline (a polygon region of the welded shape), or combined pixel by pixel through two lent
// offscreen devices when the shape has no outline of its own (a bitmap, another drawing effect,
// a container whose weld gave nothing). The paths of its result are the content's paths
// intersected with the shape's by the geometry engine. Its extent is the shape's.
#pragma once

#include "tavion/model/AEffect.h"

#include <memory>

class AResult;

class AMask : public ADrawEffect
{
    VX_DECLARE_PERSISTENT(AMask)
  public:
    AMask();
    ~AMask() override;

    unsigned getDisplayNameID() const override { return 2055; }
    unsigned getDisplayIconID() const override { return 1021; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 1021;
        mask = 1022;
    }
    // The pen of the mask itself, not a summary of its children.
    void getPenAttr(ALogPen& out) const override { AObject::getPenAttr(out); }

    // The last child, or null for a mask without children.
    AObject* getShape() const;

    void releaseFinalResult() override;
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    // With 0x100 every child's result paths unclipped; with 0x200 the content's own paths; else the
    // content's closed paths cut to the shape (a container shape by its welded outline, as drawn;
    // another by each of its paths; open content paths unclipped, once each), owned by the mask
    // until the next call.
    void getAllPathsInResult(AObList& out, uint16_t flags) override;
    void updateBoundingBox() override;
    void onNotifyChildrenDeleted(const AObList* objects, int depth) override;
    // The deletion, then a mask left with one child dissolves into its owner (a mask left with
    // none is deleted by its owner).
    int onDeleteChildren(const AObList* objects, int opArg) override;
    void onNotifyChildrenInsert(const AObList* objects) override;
    AObject* getTopHitObject(const AFPoint& point, const AString& className, unsigned flags,
                             double tolerance) override;
    AObject* getTopHitObject(const AFPoint& point, unsigned flags, double tolerance) override;
    // A duplicate of the shape's result, detached from any owner; nothing without a shape.
    void getShapeList(AObList* out) override;
    // A new mask of the content's results, with shapes as its shape (one group for several).
    void propagateResult(AObList* shapes, AObList* result, int atTail) override;

    // Moving or reshaping the mask reshapes the shape: the welded outline is made again.
    int move(double dx, double dy) override;
    int scale(const AFPoint& centre, double sx, double sy) override;
    int rotate(const AFPoint& centre, double angle) override;
    int shear(const AFPoint& centre, double amount, double angle) override;
    int applyMatrix(const AQuickMatrix& m) override;
    int setMatrix(const AQuickMatrix* m) override;
    int deepCopy(const ARoot& src) override;
    int vextoSerialize(AArchive& ar) override;

    // Whether a welded outline of the shape is being kept (for inspection).
    bool hasWeldedShape() const { return m_weld != nullptr; }

  protected:
    void invalidateForChild() override;

  private:
    int drawClipped(ADevice* device, ADrawInfo* info, const AFRect& box, AObject* shape);
    int drawOffscreen(ADevice* device, ADrawInfo* info, AFRect box, AObject* shape);
    // The welded outline of a container shape, made once per shape state; null when the weld gave
    // nothing.
    AResult* weldedShape(AObject* shape);
    void dropWeld();

    // The clip region last built from the recorded outline, reused while the outline recorded on
    // a draw is the same point for point (the shape and the device's mapping are unchanged).
    struct ClipCache;
    std::unique_ptr<ClipCache> m_clip;

    std::unique_ptr<AResult> m_pathResult;
    std::unique_ptr<AResult> m_weld;
    const AObject* m_weldShape = nullptr;
    bool m_weldTried = false;
};
