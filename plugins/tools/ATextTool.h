// Text as outlines: a click on the page puts the baseline's start, the characters typed there
// (Backspace takes the last back) are set in the tool's font and size, and Enter makes their
// glyph outlines one compound shape on the current layer as one "Create" step; Esc drops the
// text. The tool's page and its preference dialog (a double click on the tool's button) set the
// font, the size and the spacing (points added between characters); the preferences keep them.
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
    int onToolAbort() override;
    int onToolEnd() override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    AFRect drawHandles(ADevice* device) override;
    APreferenceDialog* CreatePreferenceDialog(CWnd* parent) override;
    // Tags 1 and 2: the font's family and style (empty family: the default font); 3: the size; 4: the
    // spacing (doubles, in points).
    int vextoSerialize(AArchive& ar) override;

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
    // What the page and the preference dialog set (an empty family: the default font).
    struct TextValues {
        AString family;
        AString style{"Regular"};
        double size = 72.0;
        double spacing = 0.0;
    };
    // The fields of the page and of the preference dialog: font family and style, size, spacing;
    // an exchange that fails leaves the values as they were.
    void exchangeValues(CDataExchange* dx, TextValues& values) const;
    // Takes values the fields gave.
    void take(const TextValues& values);
    // The advance of the text in drawing units.
    double advance(const std::string& text) const;
    class AFont* font() const;
    // The font of the names, or the default font when the family is empty or not loaded.
    static class AFont* fontNamed(const AString& family, const AString& style);

    AString m_family;
    AString m_style;
    double m_size = 72.0;
    double m_spacing = 0.0;
    std::string m_text;
    AFPoint m_baseline;
    bool m_typing = false;
};
