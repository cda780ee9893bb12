// The container of the objects an object generates and draws in its place (an effect's shapes,
// a path's stroke outline, an interpreted placed file). It belongs to the object that generated
// it and caches the union of its contents' boxes.
//
// An owning result adopts its children: an object added gets the result as its owner and loses
// the keep-result capability; an object removed loses the owner and gets it back. An owning
// result deletes its children with itself.
#pragma once

#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AObList.h"
#include "vxutil/AQuickMatrix.h"

#include <cstddef>
#include <cstdint>

class ABrush;
class ADevice;
class ADrawInfo;
class AObject;
class APen;

class AResult : public AObList
{
    VX_DECLARE_PERSISTENT(AResult)
  public:
    AResult() : AResult(nullptr, 1) {}
    AResult(AObject* parent, int owns);
    AResult(const AResult&) = delete;
    AResult& operator=(const AResult&) = delete;
    ~AResult() override;

    AObject* getParent() const { return m_parent; }
    AObject* setParent(AObject* parent);
    int isOwning() const { return m_owns; }

    int isBBoxValid() const { return m_bboxValid; }
    void setBBoxValidFlag(int valid) { m_bboxValid = valid ? 1 : 0; }
    void setBoundingBox(const AFRect* box);
    void getBoundingBox(AFRect* box);
    void getFrameExtent(AFRect* box);
    // Unites the children's boxes (an empty box takes the first non-empty one).
    void updateBoundingBox();

    POSITION AddHead(ARoot* object) override;
    POSITION AddTail(ARoot* object) override;
    void AddHead(AObList* other) override;
    void AddTail(AObList* other) override;
    ARoot* RemoveHead() override;
    ARoot* RemoveTail() override;
    void RemoveAt(POSITION pos) override;
    void RemoveAll() override;

    int onMove(double dx, double dy);
    // The moves in their order, each object taking all of them in turn: the same result as
    // onMove for each, with one walk through the objects.
    int onMoves(const AFPoint* moves, size_t count);
    int onScale(const AFPoint& centre, double sx, double sy);
    int onRotate(const AFPoint& centre, double angle);
    int onShear(const AFPoint& centre, double amount, double angle);
    int onApplyMatrix(const AQuickMatrix& m);
    int onChangePen(APen* pen);
    int onChangeBrush(const ABrush* brush);
    void onLock();
    void onUnlock();
    int hitTest(const AFRect& rect, unsigned flags, double tolerance);
    int hitTest(const AFPoint& point, unsigned flags, double tolerance);
    int draw(ADevice* device, ADrawInfo* info);
    // Appends every path among the children to out: a path itself, and the paths inside parents,
    // at any depth. Other objects add nothing.
    void getAllPaths(AObList& out) const;
    // With a contour-cut parent, every child becomes contour cut too.
    void inheritObjAttrs();

    // An owning copy always holds duplicates of the source's children, never the same objects.
    int deepCopy(const ARoot& src) override;
    // Tag 0 the children, tag 1 the parent (object reference).
    int vextoSerialize(AArchive& ar) override;

  private:
    void MakeResultChild(AObject* object);
    void ReleaseResultChild(AObject* object);
    void deleteChildren();

    AFRect m_bbox;
    AFRect m_frame;
    AObject* m_parent = nullptr;
    uint8_t m_bboxValid = 0;
    int m_owns = 1;
};
