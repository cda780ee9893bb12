// The fill and the stroke tool, which the fill/stroke readout hosts for as long as it lives: they
// have no palette button and draw nothing. Each has one page that shows the selection's fill (or
// stroke): a picker holding its colour and a line describing it. A colour picked there (or dropped
// on the picker) becomes the fill (the stroke's colour) of the selected objects as one "Fill"
// ("Stroke") step.
#pragma once

#include "tavion/ui/ATool.h"

#include <string>

class AColorItem;
class AReferItem;

class AStyleTool : public ATool
{
  public:
    explicit AStyleTool(bool stroke);
    bool isStroke() const { return m_stroke; }

    // What the page's line says: "No selection", "None" (no fill or stroke), the colour's name
    // (with the stroke's width in points), or "Mixed" when the selected objects differ.
    std::string describe() const;
    // The colour of the first selected object's fill or stroke; null when there is none.
    AColorItem* shownColor() const;
    // Gives the colour to the selected objects; false when nothing changed.
    bool apply(AReferItem* item);

  private:
    bool m_stroke;
};

class ABrushTool : public AStyleTool
{
  public:
    static const AString s_name;
    ABrushTool() : AStyleTool(false) {}
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new ABrushTool(); }
};

class APenTool : public AStyleTool
{
  public:
    static const AString s_name;
    APenTool() : AStyleTool(true) {}
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new APenTool(); }
};
