// The plain container of drawing objects: a user-made group, and the base of layers and object
// databases. It adds the structural edits every container level offers (make a group, ungroup)
// with their undoable position-list moves, and the group forms of hit testing, bounding boxes,
// drawing and capabilities.
#pragma once

#include "tavion/model/AParent.h"

class AComposite;

class AGroup : public AParent
{
    VX_DECLARE_PERSISTENT(AGroup)
  public:
    AGroup();
    ~AGroup() override;

    unsigned getDisplayNameID() const override { return 2015; }
    unsigned getDisplayIconID() const override { return 1015; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 1015;
        mask = 1017;
    }

    // ---- structural edits (refuse a locked container or locked object)
    // Groups the objects into a new group placed in this container; the group, or null.
    virtual AGroup* onMakeGroup(const AObList* objects);
    // Dissolves a child group into this container.
    virtual int onUngroup(AGroup* group);
    // Combines the objects into a new compound placed in this container; the compound, or null.
    virtual AComposite* onMakeComposite(const AObList* objects);
    // Dissolves a child compound into this container (through onUngroup).
    virtual int onReleaseComposite(AComposite* composite);
    // Moves the objects into the given group, which must be empty and not yet in any container.
    // Objects of other owners are first gathered at the tail of this container; the call is
    // refused when that gathering fails.
    virtual int makeGroup(const AObList* objects, AGroup* group);

    // The reversible moves behind grouping and its undo operation. A position list holds one
    // ITEM_POSITION per moved child in ascending index order, then one for the group itself.
    void group(const APtrList* positions);
    void ungroup(APtrList* positions);

    // Null without children. Else the children's final results gathered: the entries themselves
    // (not owned) when the group keeps no result, owned copies when it does.
    AResult* getNewResult() override;
    // Releases the children's results too when the group's result was built from them.
    void releaseFinalResult() override;
    uint32_t getObjectCaps(uint32_t mask) const override;
    // The children's pens summed up: a field on which two children differ becomes "mixed" (the
    // largest double or float, or -1), the colour item null. Without children every field mixed.
    void getPenAttr(ALogPen& out) const override;
    // A plain group: the first child's fill when every child's fill item equals it, else null.
    // Subclasses answer as one object.
    ABrush* getBrushAttr() const override;
    // A plain group: the children's strokes; subclasses as one object.
    int getStroke(AObList& out, int unused1, int unused2) override;
    // A group draws nothing of its own: pen and fill changes go to the children from the head,
    // stopping after the first that fails; each child records its own undo step. The result is
    // that of the last child call (1 for an empty group); a locked group refuses.
    int onChangePen(APen* pen, const AFPoint* point) override;
    int onChangePenIndirect(const ALogPen* logPen, const AFPoint* point) override;
    int onChangeBrush(const ABrush* brush, const AFPoint* point) override;
    void updateBoundingBox() override;
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    // 0 for a hidden group or when p lies outside the box grown by tolerance; else the children
    // from the topmost down, the first that answers.
    int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    void reverseDesiredOrient() override;
    AString getInfoString() const override;

    // Tag 0 the parent block.
    int vextoSerialize(AArchive& ar) override;

  protected:
    // Applies change to the children with their notify-parent bit cleared around each call.
    template <class F> int changeChildren(F&& change);

    int m_childResultsHeld = 0;
};
