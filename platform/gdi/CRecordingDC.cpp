/*
 * Turns drawing calls into text that can be compared. An override formats its arguments into one
 * line of m_calls and then passes the call on to CDC, handing back its result where there is one;
 * the two path brackets stop at the line. The polygon and polyline calls also copy their points
 * into m_polygons, and penAndBrush adds the selected pen, brush and modes to their lines. Both
 * lists grow until clear() empties them together.
 */
#include "gdi/CRecordingDC.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CRecordingDC::CRecordingDC(int extentX, int extentY) : m_extent(extentX, extentY)
{
    attachRaster(nullptr, kRecording);
}

void CRecordingDC::log(const char* format, ...)
{
    // A line holds at most 255 characters; vsnprintf cuts what is beyond that and still terminates
    // the text.
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    m_calls.emplace_back(buf);
}

void CRecordingDC::clear()
{
    m_calls.clear();
    m_polygons.clear();
}

std::string CRecordingDC::penAndBrush() const
{
    char buf[128];
    const CPen* pen = GetCurrentPen();
    const CBrush* brush = GetCurrentBrush();
    // Colours print in COLORREF order, blue first: a cosmetic pen of width 1 in pure red gives
    // pen=cos/1/0000FF. A null brush still shows its colour, after the null/ mark.
    std::snprintf(buf, sizeof buf, "pen=%s/%d/%06X brush=%s%06X rop=%d fill=%d",
                  pen->isNull() ? "null" : (pen->isGeometric() ? "geo" : "cos"), pen->width(),
                  unsigned(pen->color()), brush->isNull() ? "null/" : "", unsigned(brush->color()), GetROP2(),
                  GetPolyFillMode());
    return buf;
}

int CRecordingDC::Polygon(const APoint* points, int count)
{
    log("Polygon %d %s", count, penAndBrush().c_str());
    // The points are copied because the caller's array need only live for this call. A null array
    // or a count below 1 is logged but not kept.
    if (points && count > 0)
        m_polygons.push_back({true, std::vector<APoint>(points, points + count)});
    return CDC::Polygon(points, count);
}

int CRecordingDC::PolyPolygon(const APoint* points, const int* counts, int polygons)
{
    // Two polygons of 4 and 3 points are logged as "PolyPolygon 2 [4,3]", followed by pen and
    // brush.
    std::string sizes;
    for (int i = 0; counts && i < polygons; ++i)
        sizes += (i ? "," : "") + std::to_string(counts[i]);
    log("PolyPolygon %d [%s] %s", polygons, sizes.c_str(), penAndBrush().c_str());
    if (points && counts) {
        const APoint* p = points;
        for (int i = 0; i < polygons; ++i) {
            // After a negative count the start of the next polygon is unknown, so keeping stops
            // and the earlier ones stay. A count of 0 is kept as an empty polygon.
            if (counts[i] < 0)
                break;
            m_polygons.push_back({true, std::vector<APoint>(p, p + counts[i])});
            p += counts[i];
        }
    }
    return CDC::PolyPolygon(points, counts, polygons);
}

int CRecordingDC::Polyline(const APoint* points, int count)
{
    log("Polyline %d %s", count, penAndBrush().c_str());
    if (points && count > 0)
        m_polygons.push_back({false, std::vector<APoint>(points, points + count)});
    return CDC::Polyline(points, count);
}

int CRecordingDC::Rectangle(int left, int top, int right, int bottom)
{
    log("Rectangle %d %d %d %d", left, top, right, bottom);
    return CDC::Rectangle(left, top, right, bottom);
}

int CRecordingDC::Ellipse(int left, int top, int right, int bottom)
{
    log("Ellipse %d %d %d %d", left, top, right, bottom);
    return CDC::Ellipse(left, top, right, bottom);
}

int CRecordingDC::PaintRgn(const CRgn* region)
{
    // -1 marks a null region, so that it differs in the log from an empty one, which has 0
    // rectangles.
    log("PaintRgn %d", region ? region->rectCount() : -1);
    return CDC::PaintRgn(region);
}

void CRecordingDC::FillRect(const ARect& rect, const CBrush* brush)
{
    log("FillRect %d %d %d %d %06X", rect.left, rect.top, rect.right, rect.bottom,
        brush ? unsigned(brush->color()) : 0u);
    CDC::FillRect(rect, brush);
}

int CRecordingDC::LineTo(int x, int y)
{
    log("LineTo %d %d", x, y);
    return CDC::LineTo(x, y);
}

COLORREF CRecordingDC::SetPixel(int x, int y, COLORREF c)
{
    log("SetPixel %d %d %06X", x, y, unsigned(c));
    return CDC::SetPixel(x, y, c);
}

int CRecordingDC::BitBlt(int x, int y, int w, int h, const CDC* source, int sx, int sy, uint32_t rop)
{
    log("BitBlt %d %d %d %d %d %d %08X", x, y, w, h, sx, sy, unsigned(rop));
    return CDC::BitBlt(x, y, w, h, source, sx, sy, rop);
}

int CRecordingDC::DrawIcon(int x, int y, int iconId)
{
    log("DrawIcon %d %d %d", x, y, iconId);
    return CDC::DrawIcon(x, y, iconId);
}

int CRecordingDC::BeginPath()
{
    // Only logged: CDC is not told of the bracket, and neither is it by EndPath.
    log("BeginPath");
    return 1;
}

int CRecordingDC::EndPath()
{
    log("EndPath");
    return 1;
}

int CRecordingDC::ExtTextOut(int x, int y, unsigned options, const ARect* rect, const char* text, int count,
                             const int* dx)
{
    // A negative count means that the text ends at its terminating zero.
    const int n = !text ? 0 : (count < 0 ? int(std::strlen(text)) : count);
    LOGFONT lf;
    if (!GetCurrentFont() || !GetCurrentFont()->GetLogFont(&lf))
        lf = LOGFONT();
    const std::string shown(text ? text : "", size_t(n));
    // The text is cut at 120 bytes so that the font and colour after it still fit into the buffer
    // of log().
    log("ExtTextOut %d %d %u \"%.120s\" font=%s/%d color=%06X", x, y, options, shown.c_str(), lf.lfFaceName,
        int(lf.lfHeight), unsigned(GetTextColor()));
    return CDC::ExtTextOut(x, y, options, rect, text, count, dx);
}
