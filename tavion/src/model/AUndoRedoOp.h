// Elementary reversible changes. Each operation records what one change needs to be reversed and
// re-applied; execute performs the change in whichever direction is due (undo while undoEnabled
// is set, redo otherwise) and flips the direction, so the same object serves undo and redo. An
// operation is owned by the transaction report that carries it; what it holds (copies of pens,
// fills and attributes, position lists, removed objects) is owned by the operation.
#pragma once

#include "vxutil/AFPoint.h"
#include "vxutil/APtrList.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/ARoot.h"

#include <cstdint>
#include <vector>

class AAttrib;
class ABrush;
class AObList;
class AObject;
class AParent;
class APen;
class ARevertible;

class AUndoRedoOp : public ARoot
{
    VX_DECLARE_CLASSNAME(AUndoRedoOp)
  public:
    AUndoRedoOp() = default;
    AUndoRedoOp(const AUndoRedoOp&) = delete;
    AUndoRedoOp& operator=(const AUndoRedoOp&) = delete;

    bool isUndoEnabled() const { return m_undoEnabled != 0; }
    bool isRedoEnabled() const { return m_undoEnabled == 0; }
    void toggleUndoEnabledFlag() { m_undoEnabled = m_undoEnabled ? 0 : 1; }
    // Performs the change in the due direction and flips it. Returns 1.
    virtual int execute() = 0;

  private:
    int32_t m_undoEnabled = 1;
};

class AUROP_ChangeAttributes : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ChangeAttributes)
  public:
    // Takes ownership of both snapshots.
    AUROP_ChangeAttributes(ARevertible* object, AAttrib* before, AAttrib* after);
    ~AUROP_ChangeAttributes() override;
    int execute() override;

  private:
    ARevertible* m_object;
    AAttrib* m_before;
    AAttrib* m_after;
};

class AUROP_ChangePen : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ChangePen)
  public:
    // Takes ownership of `before` (a copy of the previous pen, or null) and stores a copy of
    // `after`.
    AUROP_ChangePen(AObject* object, APen* before, const APen* after);
    ~AUROP_ChangePen() override;
    int execute() override;

  private:
    AObject* m_object;
    APen* m_before;
    APen* m_after;
};

class AUROP_ChangeBrush : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ChangeBrush)
  public:
    AUROP_ChangeBrush(AObject* object, ABrush* before, const ABrush* after);
    ~AUROP_ChangeBrush() override;
    int execute() override;

  private:
    AObject* m_object;
    ABrush* m_before;
    ABrush* m_after;
};

class AUROP_MoveObject : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_MoveObject)
  public:
    AUROP_MoveObject(AObject* object, double dx, double dy) : m_object(object), m_dx(dx), m_dy(dy) {}
    int execute() override;

  private:
    AObject* m_object;
    double m_dx, m_dy;
};

class AUROP_ScaleObject : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ScaleObject)
  public:
    AUROP_ScaleObject(AObject* object, const AFPoint& point, double sx, double sy)
        : m_object(object), m_point(point), m_sx(sx), m_sy(sy)
    {
    }
    int execute() override;

  private:
    AObject* m_object;
    AFPoint m_point;
    double m_sx, m_sy;
};

class AUROP_RotateObject : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_RotateObject)
  public:
    AUROP_RotateObject(AObject* object, const AFPoint& centre, double angle)
        : m_object(object), m_centre(centre), m_angle(angle)
    {
    }
    int execute() override;

  private:
    AObject* m_object;
    AFPoint m_centre;
    double m_angle;
};

class AUROP_ShearObject : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ShearObject)
  public:
    AUROP_ShearObject(AObject* object, const AFPoint& point, double amount, double angle)
        : m_object(object), m_point(point), m_amount(amount), m_angle(angle)
    {
    }
    int execute() override;

  private:
    AObject* m_object;
    AFPoint m_point;
    double m_amount, m_angle;
};

class AUROP_ApplyMatrix : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ApplyMatrix)
  public:
    AUROP_ApplyMatrix(AObject* object, const AQuickMatrix& m) : m_object(object), m_matrix(m) {}
    void setMatrix(double a, double b, double c, double d, double tx, double ty)
    {
        m_matrix = AQuickMatrix(a, b, c, d, tx, ty);
    }
    int execute() override;

  private:
    AObject* m_object;
    AQuickMatrix m_matrix;
};

class AUROP_SetContourCut : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_SetContourCut)
  public:
    AUROP_SetContourCut(AObject* object, int value) : m_object(object), m_value(value) {}
    int execute() override;

  private:
    AObject* m_object;
    int m_value;
};

class AUROP_Insert_Delete : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_Insert_Delete)
  public:
    // Takes ownership of the position list (and, while they are out of the drawing, of the
    // objects in it when owns is set).
    AUROP_Insert_Delete(AParent* parent, int inserted, APtrList* positions, int opArg = 0);
    // The same for objects side by side: objects[k] at index first + k (a page inserted in one
    // go keeps one pointer per object, not a record and a list node each).
    AUROP_Insert_Delete(AParent* parent, int inserted, int first, std::vector<AObject*>&& objects,
                        int opArg = 0);
    ~AUROP_Insert_Delete() override;
    void setOwns(int owns) { m_owns = owns; }
    int execute() override;

  private:
    AParent* m_parent;
    int m_inserted;
    APtrList* m_positions = nullptr; // null for a run
    int m_first = 0;
    std::vector<AObject*> m_run;
    int m_owns = 1;
    int m_opArg;
};

class AUROP_OrderChild : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_OrderChild)
  public:
    // The child moved from oldIndex of oldParent to index newIndex of newParent (both from 0).
    AUROP_OrderChild(AParent* oldParent, long oldIndex, long newIndex, AParent* newParent)
        : m_oldParent(oldParent), m_oldIndex(oldIndex), m_newIndex(newIndex), m_newParent(newParent)
    {
    }
    int execute() override;

  private:
    AParent* m_oldParent;
    long m_oldIndex;
    long m_newIndex;
    AParent* m_newParent;
};

// An element of a plain list and its index there.
struct ALIST_POSITION {
    ARoot* item = nullptr;
    int32_t index = 0;
};

// Position-list edits on plain lists (such as reference tables).
namespace AObListEdit
{
// One record per item with its present index, in ascending index order.
void getItemPosList(const AObList& list, const AObList& items, APtrList& out);
void insertItems(AObList& list, const APtrList& positions);
void deleteItems(AObList& list, const APtrList& positions);
void orderItem(AObList& from, long fromIndex, long toIndex, AObList& to);
void releaseItemPosList(APtrList& positions);
} // namespace AObListEdit

class AUROP_ObList_Insert_Delete : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ObList_Insert_Delete)
  public:
    // Takes ownership of the position list. While the operation lives it holds one use count on
    // every shared item in it, so that a purge of unused items cannot free them under it.
    AUROP_ObList_Insert_Delete(AObList* list, int inserted, APtrList* positions);
    ~AUROP_ObList_Insert_Delete() override;
    int execute() override;

  private:
    AObList* m_list;
    int m_inserted;
    APtrList* m_positions;
};

class AUROP_ObList_OrderChild : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ObList_OrderChild)
  public:
    AUROP_ObList_OrderChild(AObList* oldList, long oldIndex, long newIndex, AObList* newList)
        : m_oldList(oldList), m_oldIndex(oldIndex), m_newIndex(newIndex), m_newList(newList)
    {
    }
    int execute() override;

  private:
    AObList* m_oldList;
    long m_oldIndex;
    long m_newIndex;
    AObList* m_newList;
};

class AUROP_ToggleLock : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ToggleLock)
  public:
    AUROP_ToggleLock(AObject* object, int before, int after)
        : m_object(object), m_before(before), m_after(after)
    {
    }
    int execute() override;

  private:
    AObject* m_object;
    int m_before;
    int m_after;
};

class AUROP_ReverseObjectOrient : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ReverseObjectOrient)
  public:
    explicit AUROP_ReverseObjectOrient(AObject* object) : m_object(object) {}
    int execute() override;

  private:
    AObject* m_object;
};

// The reversal of an editable path. The path class lives in a higher layer, so the operation holds
// the path and the path's own reversal, which it calls again: a reversal is its own inverse.
class AUROP_EditPath_Reverse : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_EditPath_Reverse)
  public:
    using ReverseFunction = void (*)(AParent* path);
    AUROP_EditPath_Reverse(AParent* path, ReverseFunction reverse) : m_path(path), m_reverse(reverse) {}
    AParent* getPath() const { return m_path; }
    int execute() override;

  private:
    AParent* m_path;
    ReverseFunction m_reverse;
};
