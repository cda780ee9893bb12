// Pens and brushes that a context selects. A pen is cosmetic (one pixel whatever its width, with
// the dash styles) or geometric (a width in pixels with end caps and joins); a brush is solid or
// empty. Stock objects live for the whole process and are never deleted by their users.
#pragma once

#include "gdi/GdiTypes.h"

class CGdiObject
{
  public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject() = default;

    // Whether the object has been created (a default one has not).
    bool isCreated() const { return m_created; }
    // The process-wide stock object of that index (WHITE_BRUSH, NULL_PEN, ...), or null.
    static CGdiObject* stockObject(int index);

  protected:
    bool m_created = false;
};

class CPen : public CGdiObject
{
  public:
    CPen() = default;
    CPen(uint32_t style, int width, COLORREF color) { CreatePen(style, width, color); }

    // A cosmetic pen (width 0 or 1: one pixel) with style PS_SOLID .. PS_NULL; a larger width
    // makes a solid geometric pen with round caps and joins. Returns 1.
    int CreatePen(uint32_t style, int width, COLORREF color);
    // Style bits as given: PS_GEOMETRIC with PS_ENDCAP_* and PS_JOIN_* for a wide pen, else
    // cosmetic. Returns 1; 0 (not created) for a geometric pen of width below 1.
    int ExtCreatePen(uint32_t style, int width, COLORREF color);

    uint32_t style() const { return m_style & PS_STYLE_MASK; }
    bool isNull() const { return style() == PS_NULL; }
    bool isGeometric() const { return (m_style & PS_GEOMETRIC) != 0; }
    uint32_t endCap() const { return m_style & PS_ENDCAP_MASK; }
    uint32_t join() const { return m_style & PS_JOIN_MASK; }
    // Pixel width; 1 for a cosmetic pen.
    int width() const { return m_width; }
    COLORREF color() const { return m_color; }

  private:
    uint32_t m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_color = 0;
};

class CBrush : public CGdiObject
{
  public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }

    int CreateSolidBrush(COLORREF color);
    // An empty brush fills nothing.
    int CreateNullBrush();

    bool isNull() const { return m_null; }
    COLORREF color() const { return m_color; }

  private:
    bool m_null = false;
    COLORREF m_color = 0;
};
