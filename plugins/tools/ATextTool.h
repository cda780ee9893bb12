// Text as outlines: a click on the page puts the baseline's start, the characters typed there
// (Backspace takes the last back) are set in the tool's font and size, and Enter makes their
// glyph outlines one compound shape on the current layer as one "Create" step; Esc drops the
// text. A double click on the tool's button asks for the font and size ("Family, Style, Size").
// The tool's page sets the font, the size and the spacing (points added between characters).
// Neighbouring letters are kerned by the document's own pair for the font, else the font
// manager's custom pair (Edit > Kern Pair...), else the font's own pair.
#pragma once

#include "tavion/ui/ATool.h"

#include <string>

class AObject;
class CDataExchange;

class ATextTool : public ATool
{
  public:
    static const AString s_name;
    ATextTool();
    const AString& getClassName() const override { return s_name; }

    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onChar(unsigned ch, unsigned flags) override;
    // While a text is being typed.
    int takesTypedText() const override { return m_typing ? 1 : 0; }
    int onToolDblClk(unsigned id) override;
    int onToolAbort() override;
    int onToolEnd() override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    AFRect drawHandles(ADevice* device) override;

    // The font by family and style, and the size in points; false when no font has the names or
    // the size is not a positive number below 10,000 points.
    bool setFont(const AString& family, const AString& style);
    bool setSize(double points);
    const AString& getFamily() const { return m_family; }
    const AString& getStyle() const { return m_style; }
    double getSize() const { return m_size; }
    // Points added between each two characters (negative: closer); false for a value outside
    // -kMaxSpacing .. kMaxSpacing.
    bool setSpacing(double points);
    double getSpacing() const { return m_spacing; }
    static constexpr double kMaxSpacing = 1000.0;
    // Reads "Family, Style, Size" (style and size may be left out).
    bool setFontSpec(const std::string& spec);

    // The text typed so far (8-bit codes) and whether a text is being typed.
    const std::string& getText() const { return m_text; }
    bool isTyping() const { return m_typing; }
    // Starts a text at a baseline point, as a click does.
    void startAt(const AFPoint& baseline);
    // Makes the typed text one shape on the current layer as one step; false (text dropped) when
    // there is nothing to make or no layer takes it.
    bool finish();
    void cancel();

    // The outlines of text set in the tool's font and size from a baseline point, as one compound
    // shape with the given pen and fill; null when no font or no glyph has an outline.
    AObject* makeOutlines(const std::string& text, const AFPoint& baseline) const;

    static ARoot* create() { return new ATextTool(); }

  private:
    // The page's exchange: font family and style, size, spacing.
    void exchangePage(CDataExchange* dx);
    // The advance of the text in drawing units.
    double advance(const std::string& text) const;
    class AFont* font() const;

    AString m_family;
    AString m_style;
    double m_size = 72.0;
    double m_spacing = 0.0;
    std::string m_text;
    AFPoint m_baseline;
    bool m_typing = false;
};
