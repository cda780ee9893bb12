// A widget that takes shared items (colours, pens, gradients, patterns, layers) dropped on it:
// swatch wells, status bar panes, combo buttons. Its platform side is an ADragDropMgr, a drop
// target registered for the widget's window that knows which item formats the widget accepts.
//
// The manager accepts a drag when one of its offered formats is in the mask (the first such
// format, in the order offered, is the one it reads); "Brush" has no bit, so a drag of brushes
// alone is refused everywhere. While the drag is over the widget it asks the widget for a cursor
// and shows it, merged into the source's drag image, at the pointer; the hidden system cursor
// comes back when the drag leaves or drops. A drop resolves the payload's token to the source's
// item list (ADragSource): one item reaches updateTarget(item), more the list variant; a payload
// that names no list (another process's, a drag that has ended) is taken and ignored.
#pragma once

#include "ui/dragdrop/DragDrop.h"
#include "ui/window/CGeometry.h"

#include <cstdint>
#include <memory>

class ADropTarget;
class AObList;
class AReferItem;
class CImageList;
class CWnd;

class ADragDropMgr : public COleDropTarget
{
  public:
    // The accepted item formats: 0x1 colour, 0x2 pen, 0x4 gradient, 0x8 pattern, 0x10 layer.
    enum : uint16_t { eColor = 0x1, ePen = 0x2, eGradient = 0x4, ePattern = 0x8, eLayer = 0x10 };
    // Shown when the widget names no cursor of its own for a point.
    static constexpr int kRefusedCursor = 10293;

    ADragDropMgr(ADropTarget* target, uint16_t formats) : m_target(target), m_formats(formats) {}
    ~ADragDropMgr() override;

    ADropTarget* getTarget() const { return m_target; }
    uint16_t getFormats() const { return m_formats; }
    // The item format of a mask bit (one of the enum above); 0 for anything else.
    static unsigned formatOfBit(uint16_t bit);
    // The format the present drag is read in, while one is accepted.
    unsigned getAcceptedFormat() const { return m_accepted ? m_acceptedFormat : 0; }
    int isAccepted() const { return m_accepted ? 1 : 0; }

    DROPEFFECT OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point) override;
    void OnDragLeave(CWnd* window) override;
    BOOL OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point) override;

    // The item list a payload of `format` names, or null.
    static AObList* getGlobalData(COleDataObject* data, unsigned format);

  private:
    // Ends the drag image and shows the system cursor again (when the drag had an image).
    void endImage();

    ADropTarget* m_target; // the widget it serves
    uint16_t m_formats;
    unsigned m_acceptedFormat = 0;
    bool m_accepted = false;
    CImageList* m_imageList = nullptr; // the source's, borrowed while the drag is here
    HCURSOR m_savedCursor = nullptr;
    HCURSOR m_lastCursor = nullptr;
};

class ADropTarget
{
  public:
    explicit ADropTarget(uint16_t formats);
    virtual ~ADropTarget();
    // The manager belongs to one widget.
    ADropTarget(const ADropTarget&) = delete;
    ADropTarget& operator=(const ADropTarget&) = delete;

    // The cursor resource to show while something is dragged over the point; below 1: the
    // manager's refusal cursor (kRefusedCursor).
    virtual int getDragCursorID(unsigned long keyState, const CPoint& point) = 0;
    // Objects or a shared item (null: the "none" entry) dropped at the point.
    virtual void updateTarget(AObList* objects, const CPoint& point);
    virtual void updateTarget(AReferItem* item, const CPoint& point);
    // The drag moved over the point (the drag image is hidden meanwhile, so the widget may draw).
    virtual void onDragOver(const CPoint& point);

    // Registers the window as the drop target; the framework's answer.
    int registerWnd(CWnd* window);
    ADragDropMgr* getDragDropMgr() const { return m_dragDropMgr.get(); }

  private:
    std::unique_ptr<ADragDropMgr> m_dragDropMgr;
};
