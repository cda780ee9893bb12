// The selection tool, the application's default tool (the engine switches back to it whenever
// another tool finishes). A rubber-band tool: a press on the selection drags it (Ctrl duplicates);
// a press that misses the selection selects the object under the point and drags it; a press on
// nothing draws a marquee that selects the objects it encloses. Shift adds or removes the object
// under a click (or the objects of a marquee). A drag of the selection without Ctrl that leaves
// the view's window carries the objects out of it as data: dropped on another view or program they
// arrive there, and a move takes them away here as one "Delete" step. The arrow keys nudge the
// selection, Delete removes it as one "Delete" step. A colour, pen or fill dropped on the drawing
// (from a picker, a well or a swatch) goes to the object under the drop point, or to the selection
// when none is there: a colour fills it (with Ctrl it colours its pen), a pen item strokes it, a
// fill item fills it.
#pragma once

#include "tavion/ui/ARubberTool.h"

class ASelectTool : public ARubberTool
{
  public:
    static const AString s_name;
    ASelectTool();
    const AString& getClassName() const override { return s_name; }

    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onKey(unsigned flags, KEY_CODE key, int repeat) override;
    int onToolAbort() override;
    AFRect drawHandles(ADevice* device) override;
    int canHandleDrag(unsigned format) override;
    int onDragOver(const ADragInfo& info) override;
    int onDrop(const ADragInfo& info) override;

    // Whether a marquee is being drawn, and its rectangle.
    bool isMarquee() const { return m_marquee; }
    AFRect getMarquee() const;

    static ARoot* create() { return new ASelectTool(); }

  private:
    // Redraws the area of a changed selection (before: its box before the change).
    void selectionChanged(AFRect before);
    // Whether a drawing point lies outside the active view's window.
    static bool outsideView(const AFPoint& point);
    // Gives up the drag inside the view and drags the selected objects out of it instead.
    int dragOutOfView();

    bool m_marquee = false;
    bool m_shiftClick = false;
    bool m_dropOnStroke = false;
    AFPoint m_start;
    AFPoint m_end;
};
