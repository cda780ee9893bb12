// The figure that owns an ordered list of child objects: the base of groups, layers, databases,
// effects and editable paths. The list order is the stacking order: the head is drawn first
// (bottom), the tail last (top); hit searches run from the tail.
//
// Ownership: the parent owns its children. It deletes them when it is destroyed and when it
// removes them without recording; a recorded removal hands them to the undo operation.
//
// Indices count from 0 at the head, except the positions of onOrderChild and onOrderChildEx,
// which count from 1 (see there).
#pragma once

#include "tavion/model/AFigure.h"
#include "vxutil/AObList.h"
#include "vxutil/APtrList.h"

#include <vector>

// A child and its index in the children list.
struct ITEM_POSITION {
    AObject* object = nullptr;
    int32_t index = 0;
};

class AParent : public AFigure
{
    VX_DECLARE_PERSISTENT(AParent)
  public:
    AParent();
    AParent(APen* pen, const ABrush* brush);
    ~AParent() override;

    // ---- position records (from the list node pool)
    static ITEM_POSITION* getNewItem();
    static void releaseItem(ITEM_POSITION* item);
    // Nothing left to free: released records go back to the list node pool.
    static void releaseFreeItems();

    // ---- plain list access
    const AObList& getChildrenList() const { return m_children; }
    int getChildCount() const { return m_children.GetCount(); }
    // A count of the objects from this parent down (itself included) kept here (-1: none): a
    // counter worked it out, or a load or copy made the children and counted them as it went.
    // Every later change of the children of this parent or of a parent below it adds to or takes
    // from the count here and in every parent above what the children that came or went count, so
    // a count kept is the count of the objects as they are. A change by a child whose own count is
    // not kept forgets the counts here and above instead.
    int getKeptObjectCount() const { return m_keptObjectCount; }
    void keepObjectCount(int count) const { m_keptObjectCount = count; }
    // Whether the children are objects of their own in the count. An editable path's are its
    // points: it counts as one object and keeps no count.
    bool countsChildren() const { return !m_childrenUncounted; }
    // Index from 0; the child count for an object that is not a child.
    int getObjectIndex(const AObject* object) const;
    AObject* getObjectAt(int index) const;
    virtual AObject* getPrevObject(const AObject* child, int wrap) const;
    virtual AObject* getNextObject(const AObject* child, int wrap) const;
    bool verifyChild(const AObject* object) const;
    // With areChildren: every object has this parent as owner; without: none has.
    bool verifyChildren(const AObList* objects, int areChildren) const;
    bool hasAnyLockedChildren() const;

    // ---- primitive edits (no undo, no notification)
    void insertChild(AObject* child, AObject* anchor, int before);
    // In list order, inserts each object before the child now at its index (at the tail past the
    // end).
    void insertChildren(const APtrList* positions);
    // The same for objects that go in side by side: objects[k] at index first + k.
    void insertChildren(int first, const std::vector<AObject*>& objects);
    void deleteChild(AObject* child, int destroy);
    // From the last record to the first, removes the child at each index.
    void deleteChildren(const APtrList* positions, int destroy);
    // The same for objects side by side from index first (as insertChildren put them).
    void deleteChildren(int first, const std::vector<AObject*>& objects, int destroy);
    void removeAllChildren(AObList* out);
    // Moves the child at index `from` into target (this parent when null) so that its index
    // there becomes `to` (at the tail when `to` is past the end). Both indices count from 0.
    void orderChild(long from, long to, AParent* target);
    // One record per object: with start -1 each takes its present index and the records are in
    // ascending index order; otherwise the indices are start, start+1, ... in list order.
    void getObjPosList(APtrList* out, const AObList* objects, long start) const;
    static void releaseObjPosList(APtrList* positions);

    // ---- undoable edits (1 done, 0 refused)
    virtual int onInsertChildren(const AObList* objects, AObject* anchor, int before, int opArg);
    virtual int onInsertChild(AObject* child, AObject* anchor, int before, int opArg);
    virtual int onDeleteChildren(const AObList* objects, int opArg);
    virtual int onDeleteChild(AObject* child, int opArg);
    // Moves the child before or after the anchor (or to the head or past the tail).
    virtual int onOrderChild(AObject* child, AObject* anchor, int before);
    // Moves the child to position `index` of target, counted from 1 at the head, or by command:
    // -1 to the tail, -2 one place towards the tail, -3 one place towards the head.
    virtual int onOrderChildEx(AObject* child, long index, AParent* target);

    // ---- notifications from children
    virtual void onNotifyChildMove(AObject* child, double dx, double dy);
    virtual void onNotifyChildScale(AObject* child, const AFPoint& centre, double sx, double sy);
    virtual void onNotifyChildRotate(AObject* child, const AFPoint& centre, double angle);
    virtual void onNotifyChildShear(AObject* child, const AFPoint& centre, double amount, double angle);
    virtual void onNotifyChildApplyMatrix(AObject* child, const AQuickMatrix& m);
    virtual void onNotifyChildChangeAttribute(AObject* child);
    virtual void onNotifyChildrenDeleted(const AObList* objects, int depth);
    virtual void onNotifyChildrenInsert(const AObList* objects);
    virtual void onNotifyChildPen(AObject* child, const APen* pen);
    virtual void onNotifyChildBrush(AObject* child, const ABrush* brush);

    // ---- hit search
    virtual AObject* getTopHitObject(const AFPoint& point, const AString& className, unsigned flags,
                                     double tolerance);
    virtual AObject* getTopHitObject(const AFPoint& point, unsigned flags, double tolerance);
    // The topmost child hit at p (interior or edge, tolerance 0) answers; none gives null and 0.
    // The children's items, in order.
    void getAllReferItems(AObList& out, uint16_t flags) override;
    void getAllPathsInResult(AObList& out, uint16_t flags) override;
    void getAllObjectsWithReferItems(AObList& out, const AObList& items, uint16_t flags) override;
    // Each child's replacement, as one change; 1 when any child changed.
    int replaceReferItem(const VXPREPLACEITEM* replace) override;
    int getStroke(AObList& out, int unused1, int unused2) override;
    void mergeReferItems(AReferenceManager* manager, AMapPtrToPtr& map) override;
    APen* getPenAtPoint(const AFPoint& p, APen*& pen, int& owned) override;
    ABrush* getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned) override;
    AColorItem* getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                    const AColorItem* unused) override;

    // ---- propagated operations
    int move(double dx, double dy) override;
    int scale(const AFPoint& centre, double sx, double sy) override;
    int rotate(const AFPoint& centre, double angle) override;
    int shear(const AFPoint& centre, double amount, double angle) override;
    int applyMatrix(const AQuickMatrix& m) override;
    int setMatrix(const AQuickMatrix* m) override;
    void lock() override;
    void unlock() override;
    void setContourCut(int on) override;

    int deepCopy(const ARoot& src) override;
    // Tag 0 the figure block, tag 1 the children (each a whole object).
    int vextoSerialize(AArchive& ar) override;

  protected:
    // Asks the owner to delete this parent when it has become empty (not for layers and
    // databases). True when the request was made: this object may be gone then.
    bool deleteSelfWhenEmpty();
    // Damages, invalidates the result and damages again.
    void damageAndInvalidate();
    // This parent's own part when a child moved, was scaled, rotated, sheared, given a matrix or
    // changed an attribute; the notification then passes on to the owner. The default damages,
    // invalidates the result and damages again.
    virtual void invalidateForChild();
    // Whether the object may be a child at all.
    static bool isChildObject(const ARoot* object);
    // For parents whose children are not objects of the count (see countsChildren).
    void setChildrenUncounted() { m_childrenUncounted = true; }

  private:
    // Finds the node of an index, walking from the nearest of head, tail and the last place used.
    POSITION locate(int index);
    // Puts an object in before the child now at index (at the tail past the end) and leaves the
    // last place used on it.
    void putChildAt(AObject* object, int index);
    // Takes out the child at index when it is the object named (a list that no longer matches
    // is searched by object; with none named, whatever child is there), keeping the last place
    // used on its predecessor. The child taken out, or null when there is none.
    AObject* takeChildAt(AObject* object, int index);
    void forgetCursor() { m_cursor = nullptr; }
    // The children changed by a number not known: the kept counts here and above are no longer
    // right. A parent without a kept count has none above it either (a count is kept for the
    // parents below it at once), and an editable path keeps none, so its points never reach the
    // counts above it.
    void forgetObjectCounts()
    {
        for (AParent* p = this; p && p->m_keptObjectCount >= 0; p = p->getParent())
            p->m_keptObjectCount = -1;
    }
    // The children changed by `delta` objects: the kept counts here and above follow.
    void addToObjectCounts(int delta)
    {
        for (AParent* p = this; p && p->m_keptObjectCount >= 0; p = p->getParent())
            p->m_keptObjectCount += delta;
    }
    // A change by `delta` objects, or by a number not known when `known` is false.
    void changeObjectCounts(int delta, bool known)
    {
        known ? addToObjectCounts(delta) : forgetObjectCounts();
    }
    // The count after the children were made anew (a load or a copy): kept here when known (the
    // parents above follow a kept count), else forgotten here and above.
    void setObjectCount(int count, bool known);

    AObList m_children;
    POSITION m_cursor = nullptr;
    int m_cursorIndex = 0;
    mutable int m_keptObjectCount = -1;
    bool m_childrenUncounted = false;
};
