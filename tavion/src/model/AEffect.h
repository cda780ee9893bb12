// Effects: containers whose appearance is computed from their children. The children stay
// editable inside; the effect's generated result is what is drawn, hit and output.
//
// AEffect is the base (combine objects into the effect, uncombine, separate the result into free
// objects). AComposite is the compound path: the children's outlines merged into one figure,
// filled even-odd and painted with one pen and fill. ADrawEffect is the base of effects whose
// result is a new instance of the effect holding detached copies of the children's results.
//
// The steps that need paths, the geometry engine or a device (making editable paths, merging
// outlines, the even-odd fill) go through ADeviceServices, which the figures layer installs.
#pragma once

#include "tavion/model/AGroup.h"

class AComposite;

class AEffect : public AGroup
{
    VX_DECLARE_PERSISTENT(AEffect)
  public:
    AEffect();
    ~AEffect() override;

    // Moves the objects into this (new, empty) effect placed in parent. Refused (0) when the
    // effect is locked or parent is not a group; else the result of the parent's makeGroup.
    virtual int onCombine(const AObList* objects, AParent* parent);
    // Gives the children back to the owner; refused when locked.
    virtual int onUnCombine();
    // The final result as free objects appended to out: paths become editable paths, compounds
    // editable compounds, anything else a duplicate. 0 without a result or when nothing came.
    virtual int separate(AObList* out);
    // separate, then the new objects take the effect's place and the effect is deleted. When
    // nothing came out or the owner refused them, the effect stays and the result is 0.
    virtual int onSeparate(AObList* out);
    // Pen and fill from the first child with a non-empty result (null for none), unrecorded.
    virtual void initAttributes();

    void getChildrenFinalResult(AObList* out);
    void releaseChildrenFinalResult();
    // With null the first child; a contour-cut child makes the effect contour cut.
    void applyChildAttrs(AObject* child);
    // A new compound of editable paths with the compound's pen and fill; its other children are
    // not taken. Owned by the caller; null without the figures layer.
    static AComposite* convertComposite(const AComposite* compound);

    // The effect acts as one object.
    int isLocked() const override;
    void getPenAttr(ALogPen& out) const override;
    int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    uint32_t getObjectCaps(uint32_t mask) const override;
    int onChangePen(APen* pen, const AFPoint* point) override;
    int onChangePenIndirect(const ALogPen* logPen, const AFPoint* point) override;
    int onChangeBrush(const ABrush* brush, const AFPoint* point) override;
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    int replaceReferItem(const VXPREPLACEITEM* replace) override;
    void updateBoundingBox() override;

    // Tag 0 the group block.
    int vextoSerialize(AArchive& ar) override;

  protected:
    // The group forms, for subclasses that draw or hit their children one by one.
    int drawChildren(ADevice* device, ADrawInfo* info) { return AGroup::draw(device, info); }
};

class AComposite : public AEffect
{
    VX_DECLARE_PERSISTENT(AComposite)
  public:
    // Compounds of this many shapes or more are not merged by the geometry engine.
    static constexpr int kMergeLimit = 10;

    AComposite();
    ~AComposite() override;

    unsigned getDisplayNameID() const override { return 2051; }
    unsigned getDisplayIconID() const override { return 1016; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 1016;
        mask = 1018;
    }

    // True when no owner up the chain of parents is a compound.
    bool isTopComposite() const;

    // The effect's combine, then every child takes the compound's pen and fill.
    int onCombine(const AObList* objects, AParent* parent) override;
    void onNotifyChildrenInsert(const AObList* objects) override;
    // A pen or fill change of one sub-path becomes the whole compound's (outermost one only).
    void onNotifyChildPen(AObject* child, const APen* pen) override;
    void onNotifyChildBrush(AObject* child, const ABrush* brush) override;

    APen* getPenAtPoint(const AFPoint& p, APen*& pen, int& owned) override;
    ABrush* getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned) override;
    AColorItem* getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                    const AColorItem* unused) override;
    // Interior by the even-odd rule over the children; edges as the group.
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    // The children's shapes, merged into one compound by the geometry engine when there are 1 to
    // 9 of them; null without shapes.
    AResult* getNewResult() override;
    void updateBoundingBox() override;

    // The group's drawing of the children one by one, for the figures layer's compound drawing.
    int drawChildrenPlain(ADevice* device, ADrawInfo* info) { return drawChildren(device, info); }

    // Tag 0 the effect block.
    int vextoSerialize(AArchive& ar) override;

  private:
    // Gives every child copies of the compound's pen and fill through the group forms.
    void passAttributesToChildren();
    bool liesInResult() const;
};

class ADrawEffect : public AEffect
{
    VX_DECLARE_CLASSNAME(ADrawEffect)
  public:
    ADrawEffect();
    ~ADrawEffect() override;

    // Duplicates of the children's final results, detached from any owner, appended to out.
    virtual void getShapeList(AObList* out);
    // A new instance of the effect's own class takes the shapes and goes into result (at the tail
    // with atTail, else at the head).
    virtual void propagateResult(AObList* shapes, AObList* result, int atTail);
    AResult* getNewResult() override;
    int draw(ADevice* device, ADrawInfo* info) override = 0;
    void updateBoundingBox() override = 0;

    // Tag 0 the effect block.
    int vextoSerialize(AArchive& ar) override;
};
