// A widget that takes shared items (colours, pens, gradients, patterns, layers) dropped on it:
// swatch wells, status bar panes, combo buttons. Its platform side is an ADragDropMgr, a drop
// target registered for the widget's window that knows which item formats the widget accepts.
//
// The drag traffic itself (reading the dragged items out of the data object and calling
// updateTarget) is the drag-and-drop manager's; until it is wired, callers hand the items to
// updateTarget directly.
#pragma once

#include "ui/dragdrop/DragDrop.h"
#include "ui/window/CGeometry.h"

#include <cstdint>
#include <memory>

class ADropTarget;
class AObList;
class AReferItem;
class CWnd;

class ADragDropMgr : public COleDropTarget
{
  public:
    // The accepted item formats: 0x1 colour, 0x2 pen, 0x4 gradient, 0x8 pattern, 0x10 layer.
    enum : uint16_t { eColor = 0x1, ePen = 0x2, eGradient = 0x4, ePattern = 0x8, eLayer = 0x10 };

    ADragDropMgr(ADropTarget* target, uint16_t formats) : m_target(target), m_formats(formats) {}

    ADropTarget* getTarget() const { return m_target; }
    uint16_t getFormats() const { return m_formats; }

  private:
    ADropTarget* m_target; // the widget it serves
    uint16_t m_formats;
};

class ADropTarget
{
  public:
    explicit ADropTarget(uint16_t formats);
    virtual ~ADropTarget();
    // The manager belongs to one widget.
    ADropTarget(const ADropTarget&) = delete;
    ADropTarget& operator=(const ADropTarget&) = delete;

    // The cursor resource to show while something is dragged over the point; -1: no drop there.
    virtual int getDragCursorID(unsigned long keyState, const CPoint& point) = 0;
    // Objects or a shared item (null: the "none" entry) dropped at the point.
    virtual void updateTarget(AObList* objects, const CPoint& point);
    virtual void updateTarget(AReferItem* item, const CPoint& point);
    virtual void onDragOver(const CPoint& point);

    // Registers the window as the drop target; the framework's answer.
    int registerWnd(CWnd* window);
    ADragDropMgr* getDragDropMgr() const { return m_dragDropMgr.get(); }

  private:
    std::unique_ptr<ADragDropMgr> m_dragDropMgr;
};
