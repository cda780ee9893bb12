// The zoom tool: a click zooms in by its step (twice by default; its page sets the step) about the
// point clicked (Shift zooms out by it), a drag zooms so that the box dragged fills the view. Zooming changes
// no drawing: no undo step. A double click on the tool's button opens its preference dialog with the
// step; the step is kept in the preferences.
#pragma once

#include "tavion/ui/ATool.h"

class AZoomTool : public ATool
{
  public:
    static const AString s_name;
    AZoomTool();
    const AString& getClassName() const override { return s_name; }

    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onToolAbort() override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    AFRect drawHandles(ADevice* device) override;
    APreferenceDialog* CreatePreferenceDialog(CWnd* parent) override;
    // Tag 1: the step (a double); a stored step outside the range is brought into it.
    int vextoSerialize(AArchive& ar) override;

    static ARoot* create() { return new AZoomTool(); }

    // How many times a click zooms in (Shift: out); its page edits it, between 1.1 and 16.
    double getStep() const { return m_step; }
    void setStep(double step);

  private:
    double m_step = 2.0;
    bool m_pressed = false;
    AFPoint m_start;
    AFPoint m_end;
};
