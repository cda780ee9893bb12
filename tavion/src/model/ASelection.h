// The objects selected in one database. They are kept twice: in drawing order (after a sort) and
// in the order in which they were picked; a hash of members with their drawing-order position
// stands beside both, so membership, sorting and picking stay linear in the number of objects.
// The selection never owns its objects. Edits apply one change to every selected object inside
// the caller's transaction, so one edit undoes as one step.
#pragma once

#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <vector>

class AArchive;
class ABrush;
class AColorItem;
class ADatabase;
class ADevice;
class ADrawInfo;
class AAlgoProgressBar;
class AObList;
class AObject;
class AParent;
class APen;
struct ALogPen;

class ASelection : public ARoot
{
    VX_DECLARE_CLASSNAME(ASelection)
  public:
    explicit ASelection(ADatabase* database = nullptr);
    ASelection(const ASelection&) = delete;
    ASelection& operator=(const ASelection&) = delete;

    // ---- membership (positions are 1-based)
    ADatabase* getDatabase() const { return m_database; }
    // A different database empties the selection without notification.
    void setDatabase(ADatabase* database);
    long getCount() const { return static_cast<long>(m_drawing.size()); }
    AObject* getSelectedChild(long i) const;
    AObject* getSelectedChildByOrder(long i) const;
    AParent* getCommonParent() const { return m_commonParent; }
    int isChanged() const { return m_changed; }
    void setChanged(int changed) { m_changed = changed; }
    // 1 when added; 0 when already selected (removed with toggle).
    int addSelection(AObject* object, int toggle, int sort);
    // 0 when any single add gave 0.
    int addSelection(const AObList* objects, int toggle, int sort);
    // 0 when the object was not selected.
    int removeSelection(const AObject* object);
    int removeSelection(const AObList* objects);
    // Empties a non-empty selection; with notify the application hears of it.
    void resetSelection(int notify);
    // Whether the object is among the first limit objects of the drawing order (all when limit
    // is not within 1..count).
    bool isObjectSelected(const AObject* object, long limit = 0) const;

    // ---- picking; each returns the new count
    long selectObject(const AFRect& r, unsigned flags, int toggle, double tolerance, AParent* scope,
                      int sort);
    long selectObject(const AFPoint& p, unsigned flags, int toggle, double tolerance, AParent* scope,
                      int sort);
    long selectObject(const AFRect& r, const AString& className, unsigned flags, int toggle, double tolerance,
                      AParent* scope, int sort);
    long selectObject(const AFPoint& p, const AString& className, unsigned flags, int toggle,
                      double tolerance, AParent* scope, int sort);
    // Drawing order, depth first; an object whose owner is selected too is dropped.
    void sortSelection(int notify);
    long sortSelectionWithCommonParent(const AObList* objects, long start, int dropFound);

    // ---- queries
    int getBoundingBox(AFRect* box) const;
    int getFrameExtent(AFRect* box) const;
    int hitTest(const AFPoint& p, unsigned flags, double tolerance) const;
    int hitTest(const AFRect& r, unsigned flags, double tolerance) const;
    // The number of leaf objects: an object that keeps its generated result counts the objects
    // of that result (a parent among them its children), a parent counts its children in the same
    // way (recursively), anything else 1.
    long getFullObjectCnt() const;
    // The objects from the last to the first; the first that finds a point of its outline (a
    // control point) within tolerance sets out and gives 1. None: out = p and 0.
    int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) const;
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) const;
    int getSelectedChildren(AObList* out) const;
    long getUnlockedChildren(AObList* out, int nonEmptyOnly) const;
    long getLockedChildren(AObList* out) const;
    long getSubset(unsigned caps, AObList* out) const;
    long getSubset(const AString& className, AObList* out) const;
    AObject* findFirst(unsigned caps) const;
    AObject* findFirst(const AString& className) const;
    int isHomogeneous() const;
    int hasAny(unsigned caps, int unlockedOnly) const;
    int hasAny(const AString& className, int unlockedOnly) const;
    int hasOnly(unsigned caps, int unlockedOnly) const;
    int hasOnly(const AString& className, int unlockedOnly) const;
    int isAnyLockedObj() const;
    int isAnyUnlockedObj(int nonEmptyOnly) const;
    int isAnyObscuredObj() const;
    // Whether an embedded OLE object is selected, itself or inside a selected parent at any depth.
    int isAnyOleObjSelected() const;
    int getObjectFlags(uint32_t flags, int all) const;
    void getPenAttr(ALogPen& out) const;
    // For each object whose layer item has all of layerBits: its items / itself.
    void getAllReferItems(AObList& out, unsigned layerBits, uint16_t kinds) const;
    void getAllObjectsWithReferItems(AObList& out, const AObList& items, unsigned layerBits,
                                     uint16_t kinds) const;
    void getAllObjects(AObList& out, unsigned layerBits) const;

    // ---- drawing
    // Draws what is selected: each object through its nearest owner that is not a path point
    // (each owner once), when its layer is drawable for the context's destination. Without an
    // area to redraw in info the device's extent is used meanwhile. With progress, the progress
    // advances as the objects (a parent counting its children) are drawn. In point-edit mode
    // (8) the selected objects themselves, for destination 0 only, without progress.
    int draw(ADevice* device, ADrawInfo* info, AAlgoProgressBar* progress);
    // A new bitmap (an ABitmap) of the selection drawn at resolution pixels per inch, centred on
    // the selection's box, its width and height multiples of 4. Null with an empty selection or
    // without an active view; a box of 5 pixels or less on either axis shows message 2045 and
    // gives null. A cancel throws AUserException.
    AObject* rasterize(double resolution, unsigned flags);
    // The box around the objects drawn (each owner once), grown by 4 device pixels on each side
    // with a device. All zero and 0 when empty.
    int getDrawBox(AFRect* out, ADevice* device) const;

    // ---- edits over every selected object (each returns 1 unless said otherwise)
    int onChangePen(APen* pen, const AFPoint* point);
    int onChangePenIndirect(const ALogPen* logPen, const AFPoint* point);
    int onChangePenColor(AColorItem* color, const AFPoint* point);
    // Every object starts from the given fill's own setting; a solid fill over a solid fill keeps
    // the object's wire-frame setting.
    int onChangeBrush(const ABrush* brush, const AFPoint* point);
    int onLock();
    int onUnlock();
    int onMove(double dx, double dy);
    int onScale(const AFPoint& centre, double sx, double sy);
    int onRotate(const AFPoint& centre, double angle);
    int onShear(const AFPoint& centre, double amount, double angle);
    int onApplyMatrix(const AQuickMatrix& m);
    int onSetContourCut(int on);
    // 0 when any call gave 0.
    int setObjectFlags(uint32_t flags, int on);
    int setVisible(int visible);
    // Deletes every object through its owner. 0 when any deletion was refused: those objects
    // stay selected; the others leave the selection.
    int onDelete(int notify);
    // Copies of every object into the same owner; with reselect the copies become the selection.
    int onDuplicate(int reselect, int notify);
    int beginTransaction(uint32_t kind);
    int endTransaction();
    void abortTransaction();
    uint32_t getTransactionKind() const { return m_transactionKind; }

    // Tag 0 the drawing order (u32 n, then n object references), tag 1 the count (u32), tag 2
    // the common parent (object reference), tag 3 the pick order. A count above the stored array,
    // or a missing object among the counted ones, loads as an empty selection.
    int vextoSerialize(AArchive& ar) override;

  private:
    template <class Edit> int forEach(Edit&& edit, bool skipLocked);
    template <class Transform, class Notify> int transformEach(Transform&& plain, Notify&& notify);
    void notify();
    void reindexFrom(size_t first);
    // The layers picking and sorting walk: the database's own, or merged with its master's when
    // it is not the one the active view shows.
    void candidateLayers(AObList& out) const;
    void swapInto(size_t position, AObject* object);

  public:
    // The members with their drawing-order positions: a table of open addresses (a member is
    // placed in the table itself, with no allocation of its own, and found by a probe of the slots
    // after its hashed place). At most half of the slots are used.
    class MemberIndex
    {
      public:
        // The position of a member, or null.
        size_t* find(const AObject* object);
        const size_t* find(const AObject* object) const;
        // Adds a member at a position; false (and nothing changes) when it is a member already.
        bool insert(const AObject* object, size_t position);
        // Sets the position of a member, added when it is not one.
        void set(const AObject* object, size_t position);
        // False when the object was not a member.
        bool erase(const AObject* object);
        void clear();
        // Room for n members without growing.
        void reserve(size_t n);
        size_t size() const { return m_count; }

      private:
        struct Slot {
            const AObject* object = nullptr; // null: free
            size_t position = 0;
        };
        size_t home(const AObject* object) const;
        size_t slotOf(const AObject* object) const; // its slot, or the free one ending its probe
        void rehash(size_t slots);

        std::vector<Slot> m_slots; // none, or a power of two of them
        size_t m_count = 0;
        unsigned m_shift = 64; // 64 minus the bits of a slot number
    };

  private:
    std::vector<AObject*> m_drawing; // drawing order
    std::vector<AObject*> m_picked;  // pick order
    // Member -> drawing-order position. A pick that takes many objects into an empty selection
    // leaves it stale; it is made again from the drawing order when it is next asked (members()).
    mutable MemberIndex m_index;
    mutable bool m_indexStale = false;
    MemberIndex& members() const;
    ADatabase* m_database = nullptr;
    AParent* m_commonParent = nullptr;
    int m_changed = 0;
    uint32_t m_transactionKind = 0;
};
