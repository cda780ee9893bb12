// A well: a bordered child box in a dialog or property page that shows one shared item (a colour,
// pen, gradient or pattern) drawn by the item itself, or a cross from corner to corner when it is
// empty. Items of the formats it accepts can be dropped on it from swatches, palettes and combo
// buttons; it keeps its own copy and tells its parent.
//
// Messages (the parent sends the first two; numbers from WM_USER):
//   kSetItem  (WM_USER + 51), lParam AReferItem* or null: the well keeps a copy, repaints; 0.
//   kGetItem  (WM_USER + 52), lParam AReferItem**: receives the shown item (the well's own copy,
//             not a new one; null when empty); 0.
//   kItemDropped (WM_USER + 50), sent to the parent after a drop: wParam the well's control id,
//             lParam the well's new copy (the well keeps it: the parent copies what it keeps).
#pragma once

#include "tavion/app/ADropTarget.h"
#include "ui/window/CWnd.h"

#include <cstdint>

class AReferItem;

class AWellWnd : public CWnd, public ADropTarget
{
  public:
    static constexpr UINT kItemDropped = WM_USER + 50;
    static constexpr UINT kSetItem = WM_USER + 51;
    static constexpr UINT kGetItem = WM_USER + 52;
    // The drag cursors by what the well accepts: colours, pens, gradients or patterns.
    static constexpr int kCursorColor = 10258;
    static constexpr int kCursorPen = 10256;
    static constexpr int kCursorFill = 10257;

    // Accepts the item formats of the mask (ADragDropMgr's bits); no item yet.
    explicit AWellWnd(uint16_t formats);
    ~AWellWnd() override;

    // A child window with a border (whatever `style` says) and an empty title in the well's own
    // class (redrawn on resizing, double clicks, the arrow cursor, the button face behind). A
    // null parent means the application's main window. 1 when made.
    int Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    AReferItem* getItem() const { return m_item; }
    uint16_t getFormats() const { return m_formats; }

    // A drop: the well keeps a copy of the item (null: empty), repaints and tells its parent.
    using ADropTarget::updateTarget;
    void updateTarget(AReferItem* item, const CPoint& point) override;
    // The first accepted kind decides: colours 10258, pens 10256, gradients or patterns 10257;
    // 0 otherwise (the drop manager then shows its refusal cursor).
    int getDragCursorID(unsigned long keyState, const CPoint& point) override;

    int OnCreate(LPCREATESTRUCT create);
    void OnPaint();
    LRESULT OnSetItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetItem(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

  private:
    // Replaces the shown item by a copy of `item` (null: empty) and repaints.
    void keepCopy(const AReferItem* item);

    AReferItem* m_item = nullptr; // owned copy
    uint16_t m_formats;
};
