// The creation tools that draw a figure in a box: a press, a drag and a release make the figure on
// the current layer as one "Create" step, the box from the press to the pointer (with Ctrl a
// square box). A press on the selection hands the sequence to the edit tool, the selection tool.
// The tool's page (and its preference dialog) give a size: with one, a click without a drag makes
// a figure of that size centred on the click. The rectangle's page also gives the corner radius.
// The preferences keep both.
#pragma once

#include "tavion/ui/ACreateTool.h"

class APreferenceDialog;
class CDataExchange;
class CWnd;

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

    APreferenceDialog* CreatePreferenceDialog(CWnd* parent) override;
    // Tag 0: the creation tool's block; 1, 2: the click's width and height; 3: the corner radius
    // (doubles, in inches).
    int vextoSerialize(AArchive& ar) override;

    // The size a click makes, in drawing units (inches); 0 by 0 when a click makes nothing.
    double getClickWidth() const { return m_clickWidth; }
    double getClickHeight() const { return m_clickHeight; }
    // False (size kept) for a negative or non-finite side or one beyond the largest.
    bool setClickSize(double width, double height);
    // The corner radius of the rectangles the tool makes (0 for square corners; always 0 for
    // the ellipse).
    double getCornerRadius() const { return m_radius; }
    bool setCornerRadius(double radius);
    // The largest side and radius the pages take.
    static constexpr double kMaxSide = 1000.0;

  protected:
    // Gives the path the outline that fills r (an edit of a figure made inside the open change:
    // the change's undo removes the figure whole).
    virtual void shape(APath* path, const AFRect& r) = 0;
    // The page's and the preference dialog's fields: the click size, and with a radius the corner
    // radius too (an exchange that fails keeps the tool's values).
    void exchange(CDataExchange* dx, bool radius);
    virtual bool hasRadius() const { return false; }

  private:
    // A new figure filling r on the current layer, inside the open change; false when no layer
    // takes it.
    bool makeFigure(const AFRect& r);
    double m_clickWidth = 0;
    double m_clickHeight = 0;
    double m_radius = 0;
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
    // With a corner radius (at most half the shorter side) each corner is a quarter curve.
    void shape(APath* path, const AFRect& r) override;
    bool hasRadius() const override { return true; }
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
