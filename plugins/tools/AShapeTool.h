// The creation tools that draw a figure in a box: a press, a drag and a release make the figure on
// the current layer as one "Create" step, the box from the press to the pointer (with Ctrl a
// square box). A press on the selection hands the sequence to the edit tool, the selection tool.
#pragma once

#include "tavion/ui/ACreateTool.h"

class APath;

class AShapeTool : public ACreateTool
{
  public:
    AShapeTool(uint16_t command);
    ATool* createEditTool() override;

    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onToolAbort() override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    // The figure's area now and at the last update.
    AFRect getDrawDirectArea() override;

  protected:
    // Gives the path the outline that fills r (an edit of a figure made inside the open change:
    // the change's undo removes the figure whole).
    virtual void shape(APath* path, const AFRect& r) = 0;

  private:
    AFPoint m_start;
    APath* m_made = nullptr;
    AFRect m_area;
    bool m_pressed = false;
};

class ARectangleTool : public AShapeTool
{
  public:
    static const AString s_name;
    ARectangleTool();
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new ARectangleTool(); }

  protected:
    void shape(APath* path, const AFRect& r) override;
};

class AEllipseTool : public AShapeTool
{
  public:
    static const AString s_name;
    AEllipseTool();
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new AEllipseTool(); }

  protected:
    // Four quarter curves from the rightmost point, counter-clockwise.
    void shape(APath* path, const AFRect& r) override;
};
