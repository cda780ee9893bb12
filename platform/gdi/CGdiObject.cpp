/*
 * Sets up pens and brushes from their creation parameters and hands out the stock objects, which
 * are built together and shared.
 */
#include "gdi/CGdiObject.h"

#include "gdi/CFont.h"

#include <cstring>

int CPen::CreatePen(uint32_t style, int width, COLORREF color)
{
    m_color = color;
    // A dash style survives only up to width 1: with width 3 it becomes a solid round pen three
    // pixels wide. PS_NULL is excepted, so a wide null pen still draws nothing.
    if (width > 1 && (style & PS_STYLE_MASK) != PS_NULL) {
        m_style = PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND;
        m_width = width;
    } else {
        m_style = style & PS_STYLE_MASK;
        m_width = 1;
    }
    m_created = true;
    return 1;
}

int CPen::ExtCreatePen(uint32_t style, int width, COLORREF color)
{
    // Refused before any field changes, so a pen created earlier keeps its settings.
    if ((style & PS_GEOMETRIC) && width < 1)
        return 0;
    m_style = style;
    m_width = (style & PS_GEOMETRIC) ? width : 1;
    m_color = color;
    m_created = true;
    return 1;
}

int CBrush::CreateSolidBrush(COLORREF color)
{
    m_null = false;
    m_color = color & 0xFFFFFF;
    m_created = true;
    return 1;
}

int CBrush::CreateNullBrush()
{
    // The former colour stays in place, so color() is meaningful only when isNull() is false.
    m_null = true;
    m_created = true;
    return 1;
}

namespace
{
struct StockObjects {
    CBrush white{RGB(255, 255, 255)};
    CBrush black{RGB(0, 0, 0)};
    CBrush null;
    CPen whitePen{PS_SOLID, 0, RGB(255, 255, 255)};
    CPen blackPen{PS_SOLID, 0, RGB(0, 0, 0)};
    CPen nullPen{PS_NULL, 0, 0};
    CFont guiFont;
    CFont ansiVarFont;
    StockObjects()
    {
        null.CreateNullBrush();
        guiFont.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Shell Dlg");
        ansiVarFont.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    }
};
} // namespace

CGdiObject* CGdiObject::stockObject(int index)
{
    // Built at the first call, whatever the index, so both fonts are resolved even when only a pen
    // is wanted.
    static StockObjects stock;
    switch (index) {
    case WHITE_BRUSH:
        return &stock.white;
    case BLACK_BRUSH:
        return &stock.black;
    case NULL_BRUSH:
        return &stock.null;
    case WHITE_PEN:
        return &stock.whitePen;
    case BLACK_PEN:
        return &stock.blackPen;
    case NULL_PEN:
        return &stock.nullPen;
    case ANSI_VAR_FONT:
        return &stock.ansiVarFont;
    case DEFAULT_GUI_FONT:
        return &stock.guiFont;
    default:
        return nullptr;
    }
}
