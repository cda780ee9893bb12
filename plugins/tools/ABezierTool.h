// The pen: draws lines and Bezier curves into an editable path. A click puts a corner point, a
// press dragged away puts a smooth point whose handles follow the pointer; a click on the first
// point closes the path. A double click or Enter finishes the path (closed when its page says so), which then
// joins the drawing as one "Create" step; Esc drops it. Until it is finished the path lives in the tool and
// is shown as the tool's handles, so the drawing changes only once. A double click on the tool's
// button opens its preference dialog with the closed-path switch, which the preferences keep.
#pragma once

#include "tavion/ui/ATool.h"

#include <memory>

class AEditPath;

class ABezierTool : public ATool
{
  public:
    static const AString s_name;
    ABezierTool();
    ~ABezierTool() override;
    const AString& getClassName() const override { return s_name; }

    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onButtonDblClk(unsigned flags, const AFPoint& point) override;
    int onChar(unsigned ch, unsigned flags) override;
    int onToolAbort() override;
    int onToolEnd() override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    AFRect drawHandles(ADevice* device) override;
    APreferenceDialog* CreatePreferenceDialog(CWnd* parent) override;
    // Tag 1: whether paths are closed (an int32, 0 or 1).
    int vextoSerialize(AArchive& ar) override;

    // The path being drawn (null between paths).
    const AEditPath* getDrawnPath() const { return m_path.get(); }
    // Puts the drawn path into the drawing as one step; false (and the path dropped) when it has
    // fewer than two points or no layer takes it.
    bool finish();
    // Drops the drawn path.
    void cancel();

    static ARoot* create() { return new ABezierTool(); }

    // Whether finishing a path of three or more points closes it (its page's switch).
    int getClosed() const { return m_closed; }
    void setClosed(int on) { m_closed = on ? 1 : 0; }

  private:
    std::unique_ptr<AEditPath> m_path;
    bool m_pressed = false;
    bool m_closing = false;
    AFPoint m_hover;
    int m_closed = 0;
};
