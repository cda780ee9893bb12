/*
 * Draws figures and raster transfers on a GDI context, turning drawing units into pixels through
 * the screen info. DrawStart opens a figure and selects its pen and brush, MoveTo, LineTo and
 * CurveTo gather pixel points, and DrawEnd fills and strokes them, or stores them as polygons
 * while recording is on. Figures nest: an inner DrawStart that pushes saves the outer figure's
 * points and attributes, and its DrawEnd brings them back, so the calls must pair up. Transfers,
 * pixel access and handle shapes go to the context directly and add no points.
 */
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "vxutil/AException.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <typeinfo>
#include <utility>

const AScreenInfo ADevice::IdentityScreenInfo;

namespace
{
constexpr int64_t kMin16 = -32768;
constexpr int64_t kMax16 = 32767;

inline bool fits16(int64_t v)
{
    return v >= kMin16 && v <= kMax16;
}
// Pulls a coordinate to the nearest 16-bit value, so 40000 becomes 32767. Used alone on a line's
// end it would bend the line, which is why lineToPixel adds the border crossing first.
inline int32_t sat16(int64_t v)
{
    return int32_t(std::clamp(v, kMin16, kMax16));
}
// Drops the top byte, which GDI would read as a kind of palette reference and not as part of the
// colour.
inline COLORREF ref(const AColor& c)
{
    return c.getColorRef() & 0xFFFFFF;
}

// The point where the segment from (x0, y0) to (x1, y1) crosses the border of the 16-bit range on
// the side where (ox, oy) lies outside. The upper border is taken at 32768 so that a crossing
// rounds like the pixel grid; the caller saturates the result.
void borderCrossing(double x0, double y0, double x1, double y1, double ox, double oy, int64_t& cx,
                    int64_t& cy)
{
    // A vertical segment has no single crossing with a vertical border; returning false also
    // avoids the division by zero.
    auto atX = [&](double X, double& y) {
        if (x1 == x0)
            return false;
        y = y0 + (X - x0) * (y1 - y0) / (x1 - x0);
        return true;
    };
    auto atY = [&](double Y, double& x) {
        if (y1 == y0)
            return false;
        x = x0 + (Y - y0) * (x1 - x0) / (y1 - y0);
        return true;
    };
    // If neither border gives a crossing, the outside point itself is the result and the caller's
    // saturation brings it into range.
    double X = ox, Y = oy;
    const bool outX = ox < kMin16 || ox > kMax16;
    const bool outY = oy < kMin16 || oy > kMax16;
    bool done = false;
    if (outX) {
        X = ox < kMin16 ? double(kMin16) : double(kMax16 + 1);
        double y;
        // The side border counts only where the crossing lies within the vertical range: from 0, 0
        // to 65536, 32768 it is met at 32768, 16384. Otherwise the segment leaves through the top
        // or bottom, which is tried next.
        if (atX(X, y) && y >= kMin16 && y <= kMax16 + 1) {
            Y = y;
            done = true;
        }
    }
    if (!done && outY) {
        Y = oy < kMin16 ? double(kMin16) : double(kMax16 + 1);
        double x;
        if (atY(Y, x))
            X = x;
    }
    // Clamped before the cast, because converting a double beyond the integer's range is
    // undefined.
    auto trunc64 = [](double v) { return int64_t(std::clamp(std::trunc(v), -9.0e18, 9.0e18)); };
    cx = trunc64(X);
    cy = trunc64(Y);
}
} // namespace

// What an inner figure overwrites while an outer one is open. The pen, brush and colours are
// borrowed pointers, so they must outlive the outer figure; the point array is owned and moves in
// and out.
struct ADevice::SavedState {
    APen* pen;
    ABrush* brush;
    const AColor* penColor;
    const AColor* brushColor;
    std::unique_ptr<AExPointArray> points;
    std::vector<int> contourStarts;
    int64_t curX, curY;
    int fits;
    AFPoint figureStart, current;
};

ADevice::ADevice(CDC* dc, const AScreenInfo* info) : m_dc(dc)
{
    APoint dims;
    if (dc) {
        // A metafile has no screen resolution of its own, so its window extent gives the
        // dimensions.
        if (dc->isMetaFile())
            dims = dc->GetWindowExt();
        else
            dims = APoint(dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES));
    }
    InitDevice(dims, info);
}

ADevice::ADevice(const AScreenInfo* info)
{
    InitDevice(APoint(), info);
}

ADevice::~ADevice() = default;

// Puts the device into its state before the first figure. The nesting count and attributes are
// reset without touching the context, so this must not run while a figure is open.
void ADevice::InitDevice(const APoint& dims, const AScreenInfo* info)
{
    setScreenInfo(info);
    m_nesting = 0;
    m_pen = nullptr;
    m_brush = nullptr;
    m_penColor = m_brushColor = nullptr;
    m_dimensions = dims;
    m_points = std::make_unique<AExPointArray>(1024);
    m_counts.RemoveAll();
    m_recording = 0;
    m_fillMode = 0;
    m_printer = 0;
    m_curPixelX = m_curPixelY = 0;
    m_curPixelFits = 0;
}

// ---------------------------------------------------------------- extent and clip

AFPoint ADevice::Size() const
{
    // The horizontal scale serves both axes: 800 by 600 pixels at a scale of 2 give 400 by 300
    // units.
    const double s = m_screenInfo->getScaleX();
    return AFPoint(m_dimensions.x / s, m_dimensions.y / s);
}

AFRect ADevice::Rect() const
{
    const ARect px = Rectangle();
    AFRect r;
    m_screenInfo->screenToDrawing(&px, &r);
    r.NormalizeRect();
    return r;
}

void ADevice::SetScreenClipRect(const ARect& rect)
{
    if (!m_dc)
        return;
    ARect d = rect;
    d.NormalizeRect();
    // A clip region is given in device pixels, while the rectangle is relative to the viewport
    // origin, so the origin is added before the region is made.
    const APoint org = m_dc->GetViewportOrg();
    d.OffsetRect(org.x, org.y);
    CRgn rgn;
    rgn.CreateRectRgnIndirect(d);
    m_dc->SelectClipRgn(&rgn);
}

ARect ADevice::GetScreenClipRect() const
{
    ARect box;
    if (m_dc)
        m_dc->GetClipBox(&box);
    return box;
}

void ADevice::SetClipRect(const AFRect& rect)
{
    const AFRect all = Rect();
    AFRect r = rect;
    r.NormalizeRect();
    AFRect i(std::max(r.left, all.left), std::max(r.top, all.top), std::min(r.right, all.right),
             std::min(r.bottom, all.bottom));
    // With nothing left of the rectangle an empty clip is set, so that drawing is shut off;
    // returning without a call would leave the former clip in force.
    if (i.left > i.right || i.top > i.bottom || (i.left == i.right && i.top == i.bottom)) {
        SetScreenClipRect(ARect(0, 0, 0, 0));
        return;
    }
    ARect px;
    m_screenInfo->drawingToScreen(&i, &px);
    px.NormalizeRect();
    SetScreenClipRect(px);
}

AFRect ADevice::GetClipRect() const
{
    const ARect box = GetScreenClipRect();
    AFRect r;
    m_screenInfo->screenToDrawing(&box, &r);
    r.NormalizeRect();
    return r;
}

void ADevice::BeginPath()
{
    if (m_dc)
        m_dc->BeginPath();
}

void ADevice::EndPath()
{
    if (m_dc)
        m_dc->EndPath();
}

void ADevice::CloseFigure()
{
    if (m_dc)
        m_dc->CloseFigure();
}

// ---------------------------------------------------------------- figures

int ADevice::setPathFillMode(int mode)
{
    const int old = m_fillMode;
    m_fillMode = mode;
    return old;
}

int ADevice::EnableRecording(int on)
{
    const int old = m_recording;
    // Switching on what is already on changes nothing, so the polygons gathered so far are kept.
    // Callers put back the returned old state, which lets an inner recording run inside an outer
    // one.
    if (on && !m_recording) {
        m_recording = 1;
    } else if (!on && m_recording) {
        m_recording = 0;
        m_recorded.RemoveAll();
        m_counts.RemoveAll();
    }
    return old;
}

int ADevice::GetPolyPolygon(AExPointArray*& points, ADWordArray*& counts)
{
    // The arrays remain the device's own: a caller must copy what it needs before recording is
    // switched off, which empties both.
    points = &m_recorded;
    counts = &m_counts;
    return (m_recorded.GetSize() > 0 && m_counts.GetSize() > 0) ? 1 : 0;
}

int ADevice::IsStarted() const
{
    // The 16-bit counter is read as signed, so a count that had dropped below zero would read as
    // not started instead of as a huge depth.
    return int16_t(m_nesting) > 0;
}

// Marks the present figure as a line: DrawEnd then leaves out its fill even where the ends meet.
// The mark lasts until pen and brush are set up again.
void ADevice::MakePathOpen()
{
    m_pathOpen = 1;
}

void ADevice::SetXOR(int on)
{
    // Under the XOR mode drawing the same thing a second time restores the pixels, which suits
    // temporary marks.
    if (m_dc)
        m_dc->SetROP2(on ? R2_NOTXORPEN : R2_COPYPEN);
}

void ADevice::getDrawPenAndBrush(APen*& pen, ABrush*& brush, AColor*& penColor, AColor*& brushColor)
{
    pen = m_pen;
    brush = m_brush;
    penColor = const_cast<AColor*>(m_penColor);
    // A brush colour is handed out only while the fill is on, so a caller can take a null as no
    // colour fill.
    brushColor = m_fillOn ? const_cast<AColor*>(m_brushColor) : nullptr;
}

int ADevice::DrawStart(const AColor* penColor, const AColor* brushColor)
{
    return DrawStart(nullptr, nullptr, penColor, brushColor, 1);
}

int ADevice::DrawStart(APen* pen, ABrush* brush, const AColor* brushColor, int push)
{
    return DrawStart(pen, brush, nullptr, brushColor, push);
}

int ADevice::DrawStart(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor, int push)
{
    // A pen of style 5 is dropped here, so unless a pen colour is given the figure counts as
    // having no pen, and DrawEnd takes its fill-only route.
    if (pen && pen->getPenItem() && pen->Style() == 5)
        pen = nullptr;
    const uint16_t was = m_nesting;
    ++m_nesting;
    if (int16_t(was) > 0) {
        // Without push a nested call draws into the open figure: its points, pen and brush stay as
        // they are, and the arguments given here are ignored.
        if (!push)
            return hasSomethingToDraw() ? 1 : 0;
        SavedState s{m_pen,
                     m_brush,
                     m_penColor,
                     m_brushColor,
                     std::move(m_points),
                     std::move(m_contourStarts),
                     m_curPixelX,
                     m_curPixelY,
                     m_curPixelFits,
                     m_figureStart,
                     m_current};
        m_stack.push_back(std::move(s));
        // The array was moved into the saved state, so m_points is null until a new one is made.
        m_points = std::make_unique<AExPointArray>(1024);
        m_contourStarts.clear();
    }
    return initPenBrushColor(pen, brush, penColor, brushColor, int16_t(was) <= 0);
}

int ADevice::initPenBrushColor(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                               int outermost)
{
    m_brush = brush;
    // A solid brush or a brush colour fills through a GDI brush and sets m_fillOn. A brush that is
    // not solid, given without a colour, leaves it 0, and FillPath then lets the brush paint
    // through a clip region. Where both a brush and a colour are given, the brush supplies the
    // colour.
    if ((brush && brush->IsSolid()) || brushColor) {
        m_fillOn = 1;
        m_brushColor = brush ? nullptr : brushColor;
    } else {
        m_fillOn = 0;
        m_brushColor = nullptr;
    }
    m_pen = pen;
    m_penColor = pen ? nullptr : penColor;
    m_pathOpen = 0;
    // Without a context the attributes above are still set, so that points can be gathered and
    // recorded.
    if (!m_dc)
        return hasSomethingToDraw() ? 1 : 0;
    // Taken for the outermost figure only: in a nested one the context already holds this device's
    // own pen and brush, and saving those would lose the caller's.
    if (outermost) {
        m_savedPen = m_dc->GetCurrentPen();
        m_savedBrush = m_dc->GetCurrentBrush();
    }
    if (m_pen || m_penColor) {
        double width = 0;
        AColor color;
        int style = 0, cap = 0, join = 1;
        float miter = 10.0f;
        if (m_pen) {
            width = m_pen->Width();
            color = m_pen->Color();
            style = m_pen->Style();
            cap = m_pen->CapStyle();
            join = m_pen->JoinStyle();
            miter = m_pen->MiterLimit();
        } else {
            color = *m_penColor;
        }
        // A line is at least one pixel wide: width 0.1 at a scale of 2 is 0.2 pixels and is raised
        // to 1.
        const int pixelWidth = std::max(1, AScreenInfo::roundPixel(width * m_screenInfo->getScaleX()));
        // The device's one pen object is made again for each figure (every branch below sets all
        // of it), rather than a new object each time.
        if (!m_createdPen)
            m_createdPen = std::make_unique<CPen>();
        CPen* created = m_createdPen.get();
        if (style == 6) {
            created->CreatePen(PS_DOT, 0, ref(color));
        } else {
            uint32_t platformStyle = PS_SOLID;
            // Styles 1 to 4 reach GDI only for hairlines below 0.00001 units. A wider line with
            // such a style is made solid here, even when it comes out one pixel wide.
            if (width < 0.00001 && style >= 1 && style <= 4)
                platformStyle = uint32_t(style);
            if (pixelWidth == 1) {
                created->CreatePen(platformStyle, 0, ref(color));
            } else {
                // Caps and joins matter only on lines wider than a pixel, so only these get a
                // geometric pen. Codes other than 1 and 2 fall to a square cap and a bevel join.
                uint32_t capBits = PS_ENDCAP_SQUARE;
                if (cap == 1)
                    capBits = PS_ENDCAP_ROUND;
                else if (cap == 2)
                    capBits = PS_ENDCAP_FLAT;
                uint32_t joinBits = PS_JOIN_BEVEL;
                if (join == 1)
                    joinBits = PS_JOIN_MITER;
                else if (join == 2)
                    joinBits = PS_JOIN_ROUND;
                created->ExtCreatePen(PS_GEOMETRIC | PS_SOLID | capBits | joinBits, pixelWidth, ref(color));
            }
        }
        m_dc->SelectObject(created);
        // The limit is the ratio of miter length to line width, which cannot be under 1 for any
        // angle, so a smaller value is replaced by 10.
        m_dc->SetMiterLimit(miter >= 1.0f ? miter : 10.0f);
        m_dc->SetBkMode(TRANSPARENT);
    }
    if (m_fillOn) {
        if (!m_createdBrush)
            m_createdBrush = std::make_unique<CBrush>();
        m_createdBrush->CreateSolidBrush(ref(getCurBrushColor()));
        m_dc->SelectObject(m_createdBrush.get());
    }
    return hasSomethingToDraw() ? 1 : 0;
}

// Ends the figure: decides how its points are put out, empties them, then either restores the
// outer figure or gives the context back its pen and brush. A figure without a pen is filled, one
// with pen and fill goes through StrokeAndFillPath, and one marked open or without a fill is
// stroked. While recording, nothing is painted and the points join the recorded polygons.
void ADevice::DrawEnd(const ADrawInfo* info)
{
    if (int16_t(m_nesting) <= 0)
        return; // no open figure: an unbalanced call changes nothing
    AExPointArray& pts = *m_points;
    // The note of a repeated fill holds for this figure only; the last fill is forgotten unless
    // this figure is one again.
    const bool noted = std::exchange(m_fillRepeats, false);
    const bool outlined =
        std::exchange(m_contoursOutlined, false) && (m_pen || m_penColor) && (m_fillOn || m_brush);
    // Decided before the next statement forgets the last fill, since the comparison needs it.
    m_skipRepeatedFill = noted && m_lastFillDC && m_lastFillDC == m_dc && !pts.IsEmpty() && !m_recording &&
                         repeatsLastFill(pts);
    // Cleared ahead of the output, because FillPath sets it again when this figure is itself a
    // fill that a later one may repeat.
    m_lastFillDC = nullptr;
    if (!pts.IsEmpty()) {
        if (!m_recording) {
            // Compared in drawing units, before rounding, so that ends which merely share a pixel
            // do not count as closed. MoveTo resets the start, so with several contours the last
            // one decides.
            const int closed = std::fabs(m_figureStart.x - m_current.x) <= kCoincidence &&
                               std::fabs(m_figureStart.y - m_current.y) <= kCoincidence;
            if (outlined) {
                // As the fill drawn as a figure of its own, then each contour as a figure of the
                // pen (a single open line).
                if (!m_pathOpen)
                    FillPath(pts, closed, 1, APoint(0, 0), info);
                if (m_dc) {
                    const std::vector<int>& counts = contourCounts(pts);
                    const APoint* line = pts.GetData();
                    for (const int count : counts) {
                        if (count >= 2)
                            m_dc->Polyline(line, count);
                        line += count;
                    }
                }
            } else if (!m_pen && !m_penColor) {
                if (!m_pathOpen)
                    FillPath(pts, closed, 1, APoint(0, 0), info);
            } else if (!m_pathOpen && (m_fillOn || m_brush)) {
                StrokeAndFillPath(pts, closed, 1, info);
            } else {
                StrokePath(pts, closed, 1);
            }
        } else {
            // Recorded polygons are always closed. There is no limit on the recorded points. A
            // fill with outlined contours records the fill, then each contour as its own figure.
            std::vector<int> counts;
            if (outlined)
                counts = contourCounts(pts);
            // Stores one polygon and its point count. The points 0, 0 and 10, 0 and 10, 10 become
            // four, with the first repeated at the end, and a count of 4. A single point is left
            // out, as it bounds no area.
            const auto record = [&](const APoint* p, int n) {
                if (n < 2)
                    return;
                for (int i = 0; i < n; ++i)
                    m_recorded.Add(p[i]);
                if (!(p[n - 1] == p[0])) {
                    m_recorded.Add(p[0]);
                    ++n;
                }
                m_counts.Add(uint32_t(n));
            };
            record(pts.GetData(), pts.GetSize());
            const APoint* line = pts.GetData();
            for (const int count : counts) {
                record(line, count);
                line += count;
            }
        }
        pts.RemoveAll();
    }
    m_skipRepeatedFill = false;
    m_contourStarts.clear();
    --m_nesting;
    // Still inside an outer figure, so its points, position and attributes come back and its next
    // LineTo goes on where it stopped.
    if (int16_t(m_nesting) > 0) {
        if (!m_stack.empty()) {
            SavedState s = std::move(m_stack.back());
            m_stack.pop_back();
            m_points = std::move(s.points);
            m_contourStarts = std::move(s.contourStarts);
            m_curPixelX = s.curX;
            m_curPixelY = s.curY;
            m_curPixelFits = s.fits;
            m_figureStart = s.figureStart;
            m_current = s.current;
            // The context still holds the inner figure's pen, made in the same pen object, so the
            // outer one has to be made anew. The last argument is 0 to keep the caller's saved pen
            // and brush.
            initPenBrushColor(s.pen, s.brush, s.penColor, s.brushColor, 0);
        }
        return;
    }
    // The caller's own objects go back into the context, which must not keep this device's pen and
    // brush after the figure.
    if (m_dc) {
        if (m_savedPen)
            m_dc->SelectObject(m_savedPen);
        if (m_savedBrush)
            m_dc->SelectObject(m_savedBrush);
    }
    m_savedPen = nullptr;
    m_savedBrush = nullptr;
    m_fillOn = 0;
    m_pen = nullptr;
    m_brush = nullptr;
    m_penColor = nullptr;
    m_brushColor = nullptr;
}

bool ADevice::outlinesContoursOfFills() const
{
    // Devices of other classes (and contexts that record or write pages) see every figure as it
    // is drawn.
    const std::type_info& type = typeid(*this);
    // The comparison is by exact class: a class derived from one of these three devices, or a
    // context derived from CDC, gets false.
    CDC* dc = m_dc;
    return (type == typeid(ADevice) || type == typeid(AOffscreenDevice) || type == typeid(AScreenDevice)) &&
           dc && typeid(*dc) == typeid(CDC) && !dc->isVector() && dc->raster() && !m_recording;
}

void ADevice::AddPoint(int x, int y, int tolerance)
{
    AExPointArray& pts = *m_points;
    if (!pts.IsEmpty()) {
        const APoint& last = pts.GetLast();
        // The distance is the sum of both axes. After a point at 10, 10 a point at 11, 11 is
        // dropped for a tolerance of 2 and kept for 1; a tolerance of 0 drops only an exact
        // repeat.
        if (std::abs(int64_t(x) - last.x) + std::abs(int64_t(y) - last.y) <= tolerance)
            return;
    }
    pts.Add(APoint(x, y));
}

void ADevice::MoveTo(const AFPoint& p)
{
    if (!hasSomethingToDraw())
        return;
    int x, y;
    m_screenInfo->drawingToScreen(p.x, p.y, &x, &y);
    // The position is kept unsaturated, so that a line starting outside the 16-bit range still
    // runs in its true direction.
    m_curPixelX = x;
    m_curPixelY = y;
    m_curPixelFits = fits16(x) && fits16(y);
    // A contour holding one point so far is recognised by its index: with 5 points and the last
    // contour starting at 4, the point at 4 is the start itself and is replaced. The first contour
    // starts at 0 and is not listed in m_contourStarts.
    const int start = m_points->GetSize();
    const int lastStart = m_contourStarts.empty() ? 0 : m_contourStarts.back();
    if (start > 0 && start - 1 == lastStart) {
        // A move after a move only moves the contour's start.
        (*m_points)[start - 1] = APoint(sat16(x), sat16(y));
    } else {
        // A contour of its own (a hole, the inner edge of a closed stroke's outline): joined to
        // the last one, the join would be drawn wherever a fill paints every pixel it touches.
        if (start > 0)
            m_contourStarts.push_back(start);
        m_points->Add(APoint(sat16(x), sat16(y)));
    }
    m_figureStart = p;
    m_current = p;
}

void ADevice::LineTo(const AFPoint& p, int tolerance)
{
    if (!hasSomethingToDraw())
        return;
    int x, y;
    m_screenInfo->drawingToScreen(p.x, p.y, &x, &y);
    // The tolerance applies to pixels, but m_current below takes the exact position even if the
    // point was dropped, so small steps do not add up to an error.
    lineToPixel(x, y, tolerance);
    m_current = p;
}

// Adds a line's end and, where the line leaves or enters the 16-bit range, the point on the
// border. From 0, 0 to 65536, 32768 it adds 32767, 16384 and then the saturated end 32767, 32767,
// so the part inside keeps its slope and the rest runs along the border.
void ADevice::lineToPixel(int64_t x, int64_t y, int tolerance)
{
    const bool endFits = fits16(x) && fits16(y);
    if (!m_curPixelFits || !endFits) {
        const double x0 = double(m_curPixelX), y0 = double(m_curPixelY), x1 = double(x), y1 = double(y);
        if (!m_curPixelFits) {
            int64_t cx, cy;
            // The start lies outside, so the point where the line comes in is needed first; the
            // end's crossing follows, which keeps the points in order along the line.
            borderCrossing(x0, y0, x1, y1, x0, y0, cx, cy);
            AddPoint(sat16(cx), sat16(cy), tolerance);
        }
        if (!endFits) {
            int64_t cx, cy;
            borderCrossing(x0, y0, x1, y1, x1, y1, cx, cy);
            m_points->Add(APoint(sat16(cx), sat16(cy)));
        }
    }
    AddPoint(sat16(x), sat16(y), tolerance);
    // The true end is remembered and not the saturated one, because the next segment's slope
    // depends on it.
    m_curPixelX = x;
    m_curPixelY = y;
    m_curPixelFits = endFits;
}

void ADevice::CurveTo(const AFPoint& c1, const AFPoint& c2, const AFPoint& end)
{
    if (!hasSomethingToDraw())
        return;
    const AFRect all = Rect();
    const double minX = std::min({m_current.x, c1.x, c2.x, end.x});
    const double maxX = std::max({m_current.x, c1.x, c2.x, end.x});
    const double minY = std::min({m_current.y, c1.y, c2.y, end.y});
    const double maxY = std::max({m_current.y, c1.y, c2.y, end.y});
    const AFRect i(std::max(minX, all.left), std::max(minY, all.top), std::min(maxX, all.right),
                   std::min(maxY, all.bottom));
    // A curve stays within the box of its four points, so one whose box misses the device cannot
    // be seen. It still becomes a line to its end, which keeps the contour whole for the fill.
    if (i.left > i.right || i.top > i.bottom || (i.left == i.right && i.top == i.bottom)) {
        LineTo(end, 0);
        return;
    }
    const AFPoint pts[4] = {m_current, c1, c2, end};
    // The four points must fit 16 bits in pixels for the fixed-point route; one that does not
    // sends the whole curve through curveDouble.
    bool allFit = true;
    for (const AFPoint& p : pts) {
        int x, y;
        m_screenInfo->drawingToScreen(p.x, p.y, &x, &y);
        allFit = allFit && fits16(x) && fits16(y);
    }
    if (allFit)
        curveFixed(c1, c2, end);
    else
        curveDouble(c1, c2, end);
    m_current = end;
}

void ADevice::curveFixed(const AFPoint& c1, const AFPoint& c2, const AFPoint& end)
{
    // 16.16 fixed point, computed in 64 bits so that pixels just outside the 16-bit range that
    // still round into it cannot overflow.
    constexpr int kStack = 256;
    // Room for 32 pieces of four points each. The size bounds the splitting: when two halves no
    // longer fit, the piece is drawn as it is.
    int64_t stack[kStack];
    int used = 0;
    const AFPoint src[4] = {m_current, c1, c2, end};
    for (int i = 0; i < 4; ++i)
        m_screenInfo->drawingToFixedScreen64(src[i].x, src[i].y, &stack[2 * i], &stack[2 * i + 1]);
    used = 8;
    // The device's edges in the same 16.16 form, for example 800 pixels as 800 times 65536.
    const int64_t clipL = 0, clipT = 0, clipR = int64_t(m_dimensions.x) << 16,
                  clipB = int64_t(m_dimensions.y) << 16;
    // Adds half a pixel before the shift, so 2.5 goes to 3 and 2.25 to 2.
    auto round16 = [](int64_t v) { return (v + 0x8000) >> 16; };
    bool first = true;
    while (used > 0) {
        used -= 8;
        const int64_t* c = &stack[used];
        int64_t x[4] = {c[0], c[2], c[4], c[6]}, y[4] = {c[1], c[3], c[5], c[7]};
        const bool allLeft = x[0] < clipL && x[1] < clipL && x[2] < clipL && x[3] < clipL;
        const bool allRight = x[0] > clipR && x[1] > clipR && x[2] > clipR && x[3] > clipR;
        const bool allAbove = y[0] < clipT && y[1] < clipT && y[2] < clipT && y[3] < clipT;
        const bool allBelow = y[0] > clipB && y[1] > clipB && y[2] > clipB && y[3] > clipB;
        // The four points lie beyond the same edge, and with them the whole piece, so one line
        // replaces further splitting.
        if (allLeft || allRight || allAbove || allBelow) {
            lineToPixel(round16(x[3]), round16(y[3]), 0);
            continue;
        }
        auto mid = [](int64_t a, int64_t b) { return a / 2 + b / 2; };
        // Halves the piece at its middle by repeated midpoints: xm, ym lies on the curve, and the
        // points to either side of it are the control points of the two halves.
        const int64_t x01 = mid(x[0], x[1]), y01 = mid(y[0], y[1]);
        const int64_t x12 = mid(x[1], x[2]), y12 = mid(y[1], y[2]);
        const int64_t x23 = mid(x[2], x[3]), y23 = mid(y[2], y[3]);
        const int64_t xa = mid(x01, x12), ya = mid(y01, y12);
        const int64_t xb = mid(x12, x23), yb = mid(y12, y23);
        const int64_t xm = mid(xa, xb), ym = mid(ya, yb);
        // How far the curve's middle lies from the middle of the straight line between its ends,
        // which measures its bend.
        const double dx = double(xm) - (double(x[0]) + double(x[3])) / 2;
        const double dy = double(ym) - (double(y[0]) + double(y[3])) / 2;
        // The limit is 65536 squared, so a piece is split while its middle is a pixel or more off
        // the line. The first piece is split regardless: an S-shaped curve can pass right through
        // the middle of its chord and would look flat.
        if ((first || dx * dx + dy * dy >= 4294967296.0) && used + 16 <= kStack) {
            first = false;
            const int64_t second[8] = {xm, ym, xb, yb, x23, y23, x[3], y[3]};
            const int64_t firstHalf[8] = {x[0], y[0], x01, y01, xa, ya, xm, ym};
            // The second half goes below the first, so the first is taken off next and the points
            // come out in order along the curve.
            std::copy(second, second + 8, &stack[used]);
            std::copy(firstHalf, firstHalf + 8, &stack[used + 8]);
            used += 16;
        } else {
            first = false;
            // A flat piece still goes through its middle point, which halves the remaining error
            // at the cost of one more line.
            lineToPixel(round16(xm), round16(ym), 0);
            lineToPixel(round16(x[3]), round16(y[3]), 0);
        }
    }
}

// The same splitting in drawing units, for curves whose pixels go beyond 16 bits. It adds points
// through LineTo, which handles the border crossings and moves m_current; the start is therefore
// copied to the stack first.
void ADevice::curveDouble(const AFPoint& c1, const AFPoint& c2, const AFPoint& end)
{
    constexpr int kStack = 256;
    double stack[kStack];
    const AFPoint src[4] = {m_current, c1, c2, end};
    for (int i = 0; i < 4; ++i) {
        stack[2 * i] = src[i].x;
        stack[2 * i + 1] = src[i].y;
    }
    int used = 8;
    const AFRect box = Rect();
    // One pixel in drawing units, squared: at a scale of 4 a pixel is 0.25 units and the limit
    // 0.0625.
    const double threshold = 1.0 / (m_screenInfo->getScaleX() * m_screenInfo->getScaleX());
    bool first = true;
    while (used > 0) {
        used -= 8;
        double c[8];
        std::copy(&stack[used], &stack[used] + 8, c);
        const double x[4] = {c[0], c[2], c[4], c[6]}, y[4] = {c[1], c[3], c[5], c[7]};
        const bool beyond =
            (x[0] < box.left && x[1] < box.left && x[2] < box.left && x[3] < box.left) ||
            (x[0] > box.right && x[1] > box.right && x[2] > box.right && x[3] > box.right) ||
            (y[0] < box.top && y[1] < box.top && y[2] < box.top && y[3] < box.top) ||
            (y[0] > box.bottom && y[1] > box.bottom && y[2] > box.bottom && y[3] > box.bottom);
        if (beyond) {
            LineTo(AFPoint(x[3], y[3]), 0);
            continue;
        }
        const double x01 = (x[0] + x[1]) / 2, y01 = (y[0] + y[1]) / 2;
        const double x12 = (x[1] + x[2]) / 2, y12 = (y[1] + y[2]) / 2;
        const double x23 = (x[2] + x[3]) / 2, y23 = (y[2] + y[3]) / 2;
        const double xa = (x01 + x12) / 2, ya = (y01 + y12) / 2;
        const double xb = (x12 + x23) / 2, yb = (y12 + y23) / 2;
        const double xm = (xa + xb) / 2, ym = (ya + yb) / 2;
        const double dx = xm - (x[0] + x[3]) / 2, dy = ym - (y[0] + y[3]) / 2;
        // As in curveFixed, the first piece is split whatever its bend, and a full stack ends the
        // splitting.
        if ((first || dx * dx + dy * dy >= threshold) && used + 16 <= kStack) {
            first = false;
            const double second[8] = {xm, ym, xb, yb, x23, y23, x[3], y[3]};
            const double firstHalf[8] = {x[0], y[0], x01, y01, xa, ya, xm, ym};
            std::copy(second, second + 8, &stack[used]);
            std::copy(firstHalf, firstHalf + 8, &stack[used + 8]);
            used += 16;
        } else {
            first = false;
            LineTo(AFPoint(xm, ym), 0);
            LineTo(AFPoint(x[3], y[3]), 0);
        }
    }
}

// ---------------------------------------------------------------- output of figures

const std::vector<int>& ADevice::contourCounts(const AExPointArray& pts)
{
    // Turns contour starts into the lengths that the GDI poly calls take: starts at 4 and 8 in 12
    // points give 4, 4, 4. The vector is a shared member, so a returned reference holds its values
    // only until the next call.
    std::vector<int>& counts = m_contourCounts;
    counts.clear();
    int from = 0;
    // The starts belong to the figure's own points; another array is treated as a single contour.
    if (&pts == m_points.get())
        for (const int start : m_contourStarts)
            if (start > from && start < pts.GetSize()) {
                counts.push_back(start - from);
                from = start;
            }
    counts.push_back(pts.GetSize() - from);
    return counts;
}

void ADevice::FillPath(const AExPointArray& pts, int closed, int, const APoint& offset, const ADrawInfo* info)
{
    // An open figure is not filled: nothing here joins its ends. A caller that wants a fill has to
    // bring the last point back to the first.
    if (!m_dc || pts.GetSize() < 2 || !closed)
        return;
    const int n = pts.GetSize();
    // A plain colour is painted with the brush that initPenBrushColor selected. The part after
    // this block serves brushes that paint themselves.
    if (m_fillOn) {
        std::vector<APoint> moved;
        const APoint* p = pts.GetData();
        if (!(offset == APoint(0, 0))) {
            moved.assign(p, p + n);
            for (APoint& q : moved)
                q = q + offset;
            p = moved.data();
        }
        bool isRect = false;
        // Five points whose last repeats the first, with sides alternating between vertical and
        // horizontal, form an upright rectangle, whichever way round it runs.
        if (n == 5 && p[4] == p[0]) {
            const bool vFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[4].y;
            const bool hFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[4].x;
            isRect = vFirst || hFirst;
        }
        // The clip is only asked about for a rectangle under a clip region (the answer is a copy
        // of the region).
        bool complexClip = false;
        if (isRect && m_dc->hasClipRegion()) {
            CRgn clip;
            complexClip = m_dc->GetClipRgn(&clip) && clip.kind() == COMPLEXREGION;
        }
        const int rule = m_fillMode ? WINDING : ALTERNATE;
        const std::vector<int>& counts = contourCounts(pts);
        // Several contours go out in one call, so that the rule can turn an inner contour into a
        // hole.
        if (counts.size() > 1) {
            const int oldRule = m_dc->SetPolyFillMode(rule);
            // Without a null pen the polygon call would also draw an outline with the selected
            // pen.
            CGdiObject* oldPen = m_dc->SelectStockObject(NULL_PEN);
            m_dc->PolyPolygon(p, counts.data(), int(counts.size()));
            m_dc->SelectObject(static_cast<CPen*>(oldPen));
            m_dc->SetPolyFillMode(oldRule);
        } else if (isRect && complexClip) {
            CRgn rgn;
            rgn.CreatePolygonRgn(p, n, rule);
            const APoint org = m_dc->GetViewportOrg();
            rgn.OffsetRgn(org.x, org.y);
            m_dc->PaintRgn(&rgn);
        } else {
            const int oldRule = m_dc->SetPolyFillMode(rule);
            CGdiObject* oldPen = m_dc->SelectStockObject(NULL_PEN);
            m_dc->Polygon(p, n);
            m_dc->SelectObject(static_cast<CPen*>(oldPen));
            m_dc->SetPolyFillMode(oldRule);
            // Remembered for repeatsLastFill, and only for a single contour painted from the
            // figure's own unshifted points. The colour, rule and origin are kept too, since a
            // change in one of them would give other pixels.
            if (&pts == m_points.get() && p == pts.GetData()) {
                m_lastFillDC = m_dc;
                m_lastFillPoints.assign(p, p + n);
                m_lastFillColour = ref(getCurBrushColor());
                m_lastFillRule = rule;
                m_lastFillOrigin = m_dc->GetViewportOrg();
            }
        }
        return;
    }
    if (!m_brush)
        return;
    AFRect area;
    bool haveArea = false;
    // The brush is spread over the frame of the figure that owns it and not over this path, so
    // that a figure made of several paths shows one continuous fill.
    if (auto* figure = dynamic_cast<AFigure*>(m_brush->GetParent())) {
        if (figure->getFrameExtent(&area)) {
            // The frame is in the figure's own coordinates, while the path has already been
            // through the context's matrix, so the frame has to follow.
            if (info && info->getMatrix())
                area = info->getMatrix()->transformBoundingBox(area);
            haveArea = true;
        }
    }
    if (!haveArea) {
        // A brush without such a figure is spread over the box of the points, which is converted
        // back to drawing units because the brush is given those.
        int x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
        for (int i = 1; i < n; ++i) {
            x0 = std::min(x0, pts[i].x);
            y0 = std::min(y0, pts[i].y);
            x1 = std::max(x1, pts[i].x);
            y1 = std::max(y1, pts[i].y);
        }
        const ARect px(sat16(int64_t(x0) + offset.x), sat16(int64_t(y0) + offset.y),
                       sat16(int64_t(x1) + offset.x), sat16(int64_t(y1) + offset.y));
        m_screenInfo->screenToDrawing(&px, &area);
        area.NormalizeRect();
    }
    CRgn rgn;
    const std::vector<int>& counts = contourCounts(pts);
    // The even-odd rule is fixed here; m_fillMode affects plain colour fills only.
    rgn.CreatePolyPolygonRgn(pts.GetData(), counts.data(), int(counts.size()), ALTERNATE);
    const APoint org = m_dc->GetViewportOrg();
    rgn.OffsetRgn(org.x + offset.x, org.y + offset.y);
    const int saved = m_dc->SaveDC();
    // Combined with the present clip instead of replacing it, so the fill stays within whatever
    // limit the caller has set; RestoreDC then takes the path out again.
    m_dc->ExtSelectClipRgn(&rgn, RGN_AND);
    m_brush->fill(this, area);
    m_dc->RestoreDC(saved);
    // A fill drawn as a figure of its own ends by making this figure's pen and brush again, so
    // the context restored above would still hold the ones it replaced (and freed): select the
    // figure's present ones.
    if (m_createdPen && (m_pen || m_penColor))
        m_dc->SelectObject(m_createdPen.get());
    if (m_createdBrush && m_fillOn)
        m_dc->SelectObject(m_createdBrush.get());
}

void ADevice::StrokePath(const AExPointArray& pts, int, int)
{
    if (!m_dc || pts.GetSize() < 2)
        return;
    // Separate counts keep the contours apart: one polyline through them would draw a line from
    // each contour's end to the next one's start.
    const std::vector<int>& counts = contourCounts(pts);
    if (counts.size() > 1) {
        m_dc->PolyPolyline(pts.GetData(), counts.data(), int(counts.size()));
        return;
    }
    m_dc->Polyline(pts.GetData(), counts.front());
}

void ADevice::StrokeAndFillPath(const AExPointArray& pts, int closed, int, const ADrawInfo* info)
{
    if (!m_dc)
        return;
    // For a closed plain fill one polygon call does both, using the brush and pen that
    // initPenBrushColor selected.
    if (m_fillOn && closed) {
        m_dc->SetPolyFillMode(m_fillMode ? WINDING : ALTERNATE);
        const std::vector<int>& counts = contourCounts(pts);
        if (counts.size() > 1) {
            m_dc->PolyPolygon(pts.GetData(), counts.data(), int(counts.size()));
        } else if (m_skipRepeatedFill) {
            // The fill is on the pixels already: the polygon is only stroked.
            CGdiObject* oldBrush = m_dc->SelectStockObject(NULL_BRUSH);
            m_dc->Polygon(pts.GetData(), pts.GetSize());
            m_dc->SelectObject(static_cast<CBrush*>(oldBrush));
        } else {
            m_dc->Polygon(pts.GetData(), pts.GetSize());
        }
        return;
    }
    // The fill comes first so that the line lies on top of it. For an open path FillPath returns
    // at once and only the line is drawn.
    FillPath(pts, closed, 0, APoint(0, 0), info);
    StrokePath(pts, closed, 1);
}

bool ADevice::repeatsLastFill(const AExPointArray& pts) const
{
    // Only a plain context on a colour raster in copy mode paints an opaque fill the same way
    // twice; recording and vector contexts keep every figure they are given.
    CDC* dc = m_dc;
    if (!dc || typeid(*dc) != typeid(CDC) || dc->isVector() || !dc->raster() || dc->raster()->isMono() ||
        dc->GetROP2() != R2_COPYPEN || !m_fillOn || !m_contourStarts.empty())
        return false;
    // The repeat must agree in rule, colour, origin and each point. The sizes are compared before
    // std::equal runs, because that reads as many points as the remembered fill has.
    const int rule = m_fillMode ? WINDING : ALTERNATE;
    return rule == m_lastFillRule && ref(getCurBrushColor()) == m_lastFillColour &&
           dc->GetViewportOrg() == m_lastFillOrigin && size_t(pts.GetSize()) == m_lastFillPoints.size() &&
           std::equal(m_lastFillPoints.begin(), m_lastFillPoints.end(), pts.GetData(),
                      [](const APoint& a, const APoint& b) { return a == b; });
}

// ---------------------------------------------------------------- fills

AColor ADevice::getCurBrushColor() const
{
    // The brush takes precedence over a colour, in step with initPenBrushColor, which drops the
    // colour when there is a brush. With neither the result is black.
    if (m_brush)
        return m_brush->outputColor(nullptr);
    if (m_brushColor)
        return *m_brushColor;
    return AColor(0u);
}

void ADevice::DoFill(const AFRect* rect, const ABrush* brush, const AColor* color)
{
    if (!m_dc || !rect)
        return;
    ARect px;
    m_screenInfo->drawingToScreen(rect, &px);
    px.NormalizeRect();
    // White is used when neither brush nor colour is given, which is the case for Fill on a device
    // between two figures.
    AColor c(0xFFFFFFu);
    if (brush) {
        // A brush that is not solid paints itself, and receives the rectangle in drawing units
        // instead of pixels.
        if (!brush->IsSolid()) {
            const_cast<ABrush*>(brush)->fill(this, *rect);
            return;
        }
        c = brush->outputColor(nullptr);
    } else if (color) {
        c = *color;
    }
    CBrush temp(ref(c));
    m_dc->FillRect(px, &temp);
}

void ADevice::Fill(const AFRect& rect, const AColor& color)
{
    DoFill(&rect, nullptr, &color);
}
void ADevice::Fill(const AColor& color)
{
    const AFRect r = Rect();
    DoFill(&r, nullptr, &color);
}
void ADevice::Fill(const AFRect& rect, const ABrush& brush)
{
    DoFill(&rect, &brush, nullptr);
}
void ADevice::Fill(const ABrush& brush)
{
    const AFRect r = Rect();
    DoFill(&r, &brush, nullptr);
}
void ADevice::Fill(const AFRect& rect)
{
    // With the fill on, the colour comes from getCurBrushColor, which covers both a brush and a
    // colour; otherwise the brush, possibly null, goes to DoFill.
    if (m_fillOn) {
        const AColor c = getCurBrushColor();
        DoFill(&rect, nullptr, &c);
    } else {
        DoFill(&rect, m_brush, nullptr);
    }
}
void ADevice::Fill()
{
    const AFRect r = Rect();
    Fill(r);
}

// ---------------------------------------------------------------- transfers

int ADevice::CopyBits(const AFRect& dst, const ADevice& src, const AFRect& srcRect, ERasterOp rop)
{
    if (!m_dc)
        return 0;
    ARect d, s;
    // Each rectangle is converted with its own device's scale, but the size is taken from the
    // destination. The transfer does not stretch: a 100-pixel destination reads 100 source pixels
    // even where srcRect covers 200.
    m_screenInfo->drawingToScreen(&dst, &d);
    d.NormalizeRect();
    src.m_screenInfo->drawingToScreen(&srcRect, &s);
    s.NormalizeRect();
    return m_dc->BitBlt(d.left, d.top, d.Width(), d.Height(), src.m_dc, s.left, s.top, rop);
}

int ADevice::CopyBits(const AFRect& rect, const ADevice& src, ERasterOp rop)
{
    return CopyBits(rect, src, rect, rop);
}

int ADevice::CopyBits(const ADevice& src, ERasterOp rop)
{
    const AFRect r = src.Rect();
    return CopyBits(r, src, r, rop);
}

namespace
{
// The rows of a band of CopyBitsAndShow and CopyBitsAndClear (with the three surfaces' rows, well
// within the cache), and the most rows they split into bands.
constexpr int kBandRows = 32;
constexpr int64_t kMostBandedRows = 1 << 16;

// Whether a context's pixels can be worked in bands: a recording or a page takes each transfer as
// it is.
bool bandable(const CDC* dc)
{
    return dc && dc->raster() && !dc->isMetaFile() && !dc->isVector();
}

// The rows from low to high in bands, each handed to step(first, end); false (nothing done) when
// there are too many rows.
template <class Step> bool inBands(int64_t low, int64_t high, Step step)
{
    if (high - low > kMostBandedRows)
        return false;
    for (int64_t y0 = low; y0 < high; y0 += kBandRows)
        step(int(y0), int(std::min(high, y0 + kBandRows)));
    return true;
}

// The rows [first, end) of a band within the rows [top, bottom).
bool bandPart(int top, int64_t bottom, int first, int end, int& a, int& b)
{
    a = std::max(top, first);
    b = int(std::min<int64_t>(bottom, end));
    return a < b;
}
} // namespace

// Combines src into this device and shows the result on the screen, a band of rows at a time, so
// that the rows just written are copied on while still in the cache. The result tells about the
// first transfer; a failure of the copy to the screen is not reported.
int ADevice::CopyBitsAndShow(const AFRect& rect, const ADevice& src, ERasterOp rop, ADevice& screen,
                             const AFRect& shown)
{
    constexpr ERasterOp kPlainCopy = 0x00CC0020;
    const auto apart = [&] {
        const int done = CopyBits(rect, src, rect, rop);
        screen.CopyBits(shown, *this, shown, kPlainCopy);
        return done;
    };
    // Working in bands needs surfaces that do not share pixels: if the screen were the source's
    // raster, showing one band could overwrite rows a later band has yet to read. Such cases run
    // the two transfers one after the other.
    if (!bandable(m_dc) || !bandable(screen.m_dc) || !src.m_dc || screen.m_dc->raster() == m_dc->raster() ||
        screen.m_dc->raster() == src.m_dc->raster())
        return apart();
    // The pixel rectangles each transfer would take (as CopyBits makes them).
    ARect d1, s1, d2, s2;
    m_screenInfo->drawingToScreen(&rect, &d1);
    d1.NormalizeRect();
    src.m_screenInfo->drawingToScreen(&rect, &s1);
    s1.NormalizeRect();
    screen.m_screenInfo->drawingToScreen(&shown, &d2);
    d2.NormalizeRect();
    m_screenInfo->drawingToScreen(&shown, &s2);
    s2.NormalizeRect();
    // A transfer split into bands of rows gives the pixels of the whole: each pixel is clipped and
    // combined on its own. The bands are this device's rows: the copy of a band reads only rows
    // the first transfer is done with.
    const bool combine = d1.Width() > 0 && d1.Height() > 0;
    const bool copy = d2.Width() > 0 && d2.Height() > 0;
    // The height comes from the destination rectangle, as in CopyBits, because rounding can make
    // the two rectangles differ by a row.
    const int64_t copyBottom = int64_t(s2.top) + d2.Height();
    int64_t low = INT64_MAX, high = INT64_MIN;
    if (combine) {
        low = d1.top;
        high = d1.bottom;
    }
    if (copy) {
        low = std::min<int64_t>(low, s2.top);
        high = std::max(high, copyBottom);
    }
    int done = combine ? 1 : 0;
    const bool banded = inBands(low, high, [&](int first, int end) {
        int a, b;
        // The source row keeps the same distance from its top: with the destination from 10 to 50
        // the bands are 10 to 42 and 42 to 50, and the second starts 32 rows below s1.top. A
        // failed band sets the result to 0, but the others still run.
        if (combine && bandPart(d1.top, d1.bottom, first, end, a, b) &&
            !m_dc->BitBlt(d1.left, a, d1.Width(), b - a, src.m_dc, s1.left, s1.top + (a - d1.top), rop))
            done = 0;
        // Runs after the transfer of the same band, since it reads the rows that were just
        // combined.
        if (copy && bandPart(s2.top, copyBottom, first, end, a, b))
            screen.m_dc->BitBlt(d2.left, d2.top + (a - s2.top), d2.Width(), b - a, m_dc, s2.left, a,
                                kPlainCopy);
    });
    // (Rectangles far beyond any surface are left to the transfers' own clipping.)
    return banded ? done : apart();
}

// Transfers src into this device and then fills an area of src with a colour, band by band, so
// that each row of src is read and cleared while still in the cache. The result is that of the
// transfer.
int ADevice::CopyBitsAndClear(const AFRect& rect, ADevice& src, ERasterOp rop, const AFRect& cleared,
                              const AColor& colour)
{
    const auto apart = [&] {
        const int done = CopyBits(rect, src, rect, rop);
        src.Fill(cleared, colour);
        return done;
    };
    // Where both devices share a raster, clearing a band could wipe rows already written as
    // destination or still to be read, so transfer and fill then run whole, in turn.
    if (!bandable(m_dc) || !bandable(src.m_dc) || src.m_dc->raster() == m_dc->raster())
        return apart();
    // The pixel rectangles of the transfer (as CopyBits makes them) and of the fill (as Fill).
    ARect d1, s1, f;
    m_screenInfo->drawingToScreen(&rect, &d1);
    d1.NormalizeRect();
    src.m_screenInfo->drawingToScreen(&rect, &s1);
    s1.NormalizeRect();
    src.m_screenInfo->drawingToScreen(&cleared, &f);
    f.NormalizeRect();
    // The bands are the source's rows: a band is cleared after the transfer has read it.
    const bool combine = d1.Width() > 0 && d1.Height() > 0;
    const bool fill = f.Width() > 0 && f.Height() > 0;
    // The rows read begin at the source's top but number as many as the destination has, since
    // that sets the size of the transfer.
    const int64_t readBottom = int64_t(s1.top) + d1.Height();
    int64_t low = INT64_MAX, high = INT64_MIN;
    if (combine) {
        low = s1.top;
        high = readBottom;
    }
    if (fill) {
        low = std::min<int64_t>(low, f.top);
        high = std::max<int64_t>(high, f.bottom);
    }
    const CBrush brush(ref(colour));
    int done = combine ? 1 : 0;
    const bool banded = inBands(low, high, [&](int first, int end) {
        int a, b;
        // The band counts source rows here, the reverse of CopyBitsAndShow, so the destination row
        // is derived from the source row. The fill below comes second because it destroys what
        // this call reads.
        if (combine && bandPart(s1.top, readBottom, first, end, a, b) &&
            !m_dc->BitBlt(d1.left, d1.top + (a - s1.top), d1.Width(), b - a, src.m_dc, s1.left, a, rop))
            done = 0;
        if (fill && bandPart(f.top, f.bottom, first, end, a, b))
            src.m_dc->FillRect(ARect(f.left, a, f.right, b), &brush);
    });
    return banded ? done : apart();
}

// The order of the three transfers matters: the mask is worked into this device, then into the
// image, and the last step combines the two. The image's own pixels are changed on the way, so a
// caller that needs them again must keep a copy.
void ADevice::CopyMask(const AFRect& dst, ADevice& image, const AFRect& srcRect, ADevice& mask)
{
    CopyBits(dst, mask, srcRect, 0x00BB0226);
    image.DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
    image.CopyBits(srcRect, mask, srcRect, 0x00EE0086);
    image.DrawEnd(nullptr);
    CopyBits(dst, image, srcRect, 0x008800C6);
}

void ADevice::CopyMask(const AFRect& rect, ADevice& image, ADevice& mask)
{
    CopyMask(rect, image, rect, mask);
}

void ADevice::CopyMask(ADevice& image, ADevice& mask)
{
    const AFRect r = image.Rect();
    CopyMask(r, image, r, mask);
}

// Reads the rectangle as packed RGB bytes and returns the number of rows read. The buffer must
// hold width times height times 3 bytes, counted in the rectangle's pixels: 10 by 4 pixels need
// 120 bytes.
int ADevice::readBits(const AFRect& rect, BYTE* out)
{
    if (!m_dc || !out)
        return 0;
    ARect px;
    m_screenInfo->drawingToScreen(&rect, &px);
    px.NormalizeRect();
    const int w = px.Width(), h = px.Height();
    if (w <= 0 || h <= 0)
        return 0;
    CDC memDC;
    CBitmap bitmap;
    // Copying into a 24-bit bitmap first gives one row layout to read, whatever the depth of the
    // context.
    if (!memDC.CreateCompatibleDC(m_dc) || !bitmap.CreateBitmap(w, h, 1, 24))
        throw AMemoryException();
    memDC.SelectObject(&bitmap);
    if (!memDC.BitBlt(0, 0, w, h, m_dc, px.left, px.top, 0x00CC0020))
        return 0; // the context has no pixels to read
    std::vector<uint8_t> row(size_t(w) * 3);
    int rows = 0;
    for (int y = 0; y < h; ++y) {
        if (!bitmap.GetRow24(y, 0, w, row.data()))
            break;
        BYTE* o = out + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            // The bitmap's rows hold blue first and the caller gets red first, so the outer two
            // bytes change places. writeBits does the reverse.
            o[3 * x] = row[3 * size_t(x) + 2];
            o[3 * x + 1] = row[3 * size_t(x) + 1];
            o[3 * x + 2] = row[3 * size_t(x)];
        }
        ++rows;
    }
    memDC.SelectObject(static_cast<CBitmap*>(nullptr));
    return rows;
}

int ADevice::readBits(BYTE* out)
{
    return readBits(Rect(), out);
}

// The counterpart of readBits, with the same packed layout and size. The rows are written to the
// raster itself, so it needs a context with one, and it returns how many rows were stored before
// the first failure.
int ADevice::writeBits(const AFRect& rect, BYTE* in)
{
    if (!m_dc || !in || !m_dc->raster())
        return 0;
    ARect px;
    m_screenInfo->drawingToScreen(&rect, &px);
    px.NormalizeRect();
    const int w = px.Width(), h = px.Height();
    if (w <= 0 || h <= 0)
        return 0;
    const APoint org = m_dc->GetViewportOrg();
    std::vector<uint8_t> row(size_t(w) * 3);
    int rows = 0;
    for (int y = 0; y < h; ++y) {
        const BYTE* i = in + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            row[3 * size_t(x)] = i[3 * x + 2];
            row[3 * size_t(x) + 1] = i[3 * x + 1];
            row[3 * size_t(x) + 2] = i[3 * x];
        }
        // The raster does not know the context's viewport origin, which is therefore added by
        // hand.
        if (!m_dc->raster()->SetRow24(px.top + org.y + y, px.left + org.x, w, row.data()))
            break;
        ++rows;
    }
    return rows;
}

void ADevice::readBit(const AFPoint& p, BYTE* rgb)
{
    if (!rgb || !m_dc)
        return;
    int x, y;
    m_screenInfo->drawingToScreen(p.x, p.y, &x, &y);
    const COLORREF c = m_dc->GetPixel(x, y);
    // Without a pixel to read the caller's three bytes stay as they were, so they should be set
    // beforehand.
    if (c == CLR_INVALID)
        return;
    rgb[0] = GetRValue(c);
    rgb[1] = GetGValue(c);
    rgb[2] = GetBValue(c);
}

void ADevice::writeBit(const AFPoint& p, const BYTE* v)
{
    if (!v || !m_dc)
        return;
    int x, y;
    m_screenInfo->drawingToScreen(p.x, p.y, &x, &y);
    // One byte is read and used for the three channels, which gives a grey; this differs from
    // readBit, which returns three bytes.
    m_dc->SetPixel(x, y, RGB(v[0], v[0], v[0]));
}

// ---------------------------------------------------------------- handles, icons and shapes

bool ADevice::handleVisible(const APoint& px) const
{
    // The right and lower limits are included, so a handle centred just past the last pixel still
    // shows its inner half.
    return px.x >= 0 && px.x <= m_dimensions.x && px.y >= 0 && px.y <= m_dimensions.y;
}

// Draws with whatever pen and brush the context holds, since no figure is opened here;
// DrawToolHandle is the form that sets colours by state.
void ADevice::Point(const AFPoint& p, int size, HANDLE_TYPE type)
{
    if (!m_dc)
        return;
    APoint px;
    m_screenInfo->drawingToScreen(&p, &px);
    if (!handleVisible(px))
        return;
    const int x = px.x, y = px.y;
    if (size == 0) {
        m_dc->MoveTo(x, y);
        // GDI leaves out the end pixel of a line, so this sets the single pixel at x, y.
        m_dc->LineTo(x + 1, y);
        return;
    }
    switch (type) {
    case eHandleSquare:
        m_dc->Rectangle(x - size, y - size, x + size, y + size);
        break;
    case eHandleCircle:
        m_dc->Ellipse(x - size, y - size, x + size, y + size);
        break;
    case eHandleRing:
        m_dc->Ellipse(x - size, y - size, x + size, y + size);
        m_dc->Ellipse(x - 1, y - 1, x + 1, y + 1);
        break;
    default:
        break;
    }
}

namespace
{
void stateColors(ADevice::HANDLE_STATE state, AColor& outline, AColor& fill)
{
    if (state == ADevice::eHandleSelected) {
        outline = AColor(0u);
        fill = AColor(0x808080u);
    } else if (state == ADevice::eHandleDisabled) {
        outline = AColor(0x808080u);
        fill = AColor(0xFFFFFFu);
    } else {
        outline = AColor(0u);
        fill = AColor(0xFFFFFFu);
    }
}
} // namespace

// Opens a figure merely to have the outline and fill colours selected. The shape is drawn straight
// on the context, so DrawEnd finds no points and only puts the former pen and brush back.
void ADevice::DrawToolHandle(const AFPoint& p, HANDLE_STATE state, HANDLE_TYPE type, HANDLE_SIZE size)
{
    if (!m_dc)
        return;
    APoint px;
    m_screenInfo->drawingToScreen(&p, &px);
    if (!handleVisible(px))
        return;
    AColor outline, fill;
    stateColors(state, outline, fill);
    const int x = px.x, y = px.y, s = int(size);
    DrawStart(&outline, &fill);
    switch (type) {
    case eHandleSquare:
        m_dc->Rectangle(x - s, y - s, x + s, y + s);
        break;
    case eHandleCircle:
        m_dc->Ellipse(x - s, y - s, x + s, y + s);
        break;
    case eHandleCaret:
        // The two factors add up to 1.732 times s, the height of an equilateral triangle with
        // sides of 2 s centred on the point. For s of 4 the base ends lie 2 pixels below the point
        // and the tip 5 above.
        m_dc->MoveTo(x - s, y + int(std::floor(0.57735 * s + 0.5)));
        m_dc->LineTo(x, y - int(std::floor(1.1547 * s + 0.5)));
        m_dc->LineTo(x + s, y + int(std::floor(0.57735 * s + 0.5)));
        break;
    case eHandleRing:
        m_dc->Ellipse(x - s, y - s, x + s, y + s);
        m_dc->Ellipse(x - 1, y - 1, x + 1, y + 1);
        break;
    default:
        break;
    }
    DrawEnd(nullptr);
}

double ADevice::GetToolHandleSize(HANDLE_TYPE, HANDLE_SIZE size) const
{
    // Handles have a fixed pixel size, so in drawing units they shrink as the scale grows: size 4
    // is 2 units at a scale of 2. The shapes reach this far to each side of their point.
    return int(size) / m_screenInfo->getScaleX();
}

void ADevice::DrawIcon(const AFPoint& p, short iconId, HANDLE_STATE state)
{
    if (!m_dc)
        return;
    APoint px;
    m_screenInfo->drawingToScreen(&p, &px);
    AColor outline, fill;
    stateColors(state, outline, fill);
    DrawStart(&outline, &fill);
    // The shift by 16 puts the point at the middle of a 32-pixel icon.
    m_dc->DrawIcon(px.x - 16, px.y - 16, iconId);
    DrawEnd(nullptr);
}

namespace
{
// Draws a border one pixel wide inside the rectangle. The lower and right strips start one pixel
// in, so the upper right and lower left corners keep the topLeft colour.
void frame(CDC* dc, const ARect& r, COLORREF topLeft, COLORREF bottomRight)
{
    if (r.IsRectEmpty())
        return;
    dc->FillSolidRect(ARect(r.left, r.top, r.right, r.top + 1), topLeft);
    dc->FillSolidRect(ARect(r.left, r.top, r.left + 1, r.bottom), topLeft);
    dc->FillSolidRect(ARect(r.left + 1, r.bottom - 1, r.right, r.bottom), bottomRight);
    dc->FillSolidRect(ARect(r.right - 1, r.top + 1, r.right, r.bottom), bottomRight);
}
} // namespace

void ADevice::Draw3DRectangle(const AFRect* r, AColor topLeft, AColor bottomRight)
{
    if (!m_dc || !r)
        return;
    ARect px;
    m_screenInfo->drawingToScreen(r, &px);
    px.NormalizeRect();
    CPen white(PS_SOLID, 0, RGB(255, 255, 255));
    CPen* old = m_dc->SelectObject(&white);
    // The outer border lies one pixel outside the rectangle and the second one on its edge, which
    // together give a two-pixel frame.
    frame(m_dc, ARect(px.left - 1, px.top - 1, px.right + 1, px.bottom + 1), RGB(0, 0, 0),
          RGB(255, 255, 255));
    frame(m_dc, px, ref(topLeft), ref(bottomRight));
    m_dc->SelectObject(old);
}

void ADevice::Draw3DRectangle(const AFRect* r)
{
    Draw3DRectangle(r, AColor(gdi::GetSysColor(COLOR_BTNSHADOW)), AColor(gdi::GetSysColor(COLOR_BTNFACE)));
}

namespace
{
// Kept for the whole run, because figures hold the address of their pen colour and not a copy.
const AColor kBlack(0u);
inline const AColor* defaultPenColor(APen* pen, ABrush* brush, const AColor* penColor,
                                     const AColor* brushColor)
{
    // A shape given no attribute at all is outlined in black, as it would otherwise draw nothing.
    // One with just a fill gets no outline.
    return (!pen && !brush && !penColor && !brushColor) ? &kBlack : penColor;
}
} // namespace

void ADevice::DrawRectangle(const AFRect& r, APen* pen, ABrush* brush, const AColor* penColor,
                            const AColor* brushColor)
{
    penColor = defaultPenColor(pen, brush, penColor, brushColor);
    if (DrawStart(pen, brush, penColor, brushColor, 1)) {
        MoveTo(AFPoint(r.left, r.bottom));
        LineTo(AFPoint(r.left, r.top), 0);
        LineTo(AFPoint(r.right, r.top), 0);
        LineTo(AFPoint(r.right, r.bottom), 0);
        // Returning to the start makes DrawEnd see a closed figure, and gives FillPath the five
        // points by which it recognises a rectangle.
        LineTo(AFPoint(r.left, r.bottom), 0);
    }
    // Needed even if DrawStart returned 0, since the nesting count has gone up in that case too.
    DrawEnd(nullptr);
}

void ADevice::DrawPolygon(const AFPoint* pts, int n, APen* pen, ABrush* brush, const AColor* penColor,
                          const AColor* brushColor)
{
    penColor = defaultPenColor(pen, brush, penColor, brushColor);
    DrawStart(pen, brush, penColor, brushColor, 1);
    if (pts && n > 0) {
        MoveTo(pts[0]);
        // The polygon is not closed here: it is filled only if the caller's last point meets the
        // first, and is otherwise drawn as an open line.
        for (int i = 1; i < n; ++i)
            LineTo(pts[i], 0);
    }
    DrawEnd(nullptr);
}

void ADevice::DrawOval(const AFPoint& c, double width, double height, APen* pen, ABrush* brush,
                       const AColor* penColor, const AColor* brushColor)
{
    penColor = defaultPenColor(pen, brush, penColor, brushColor);
    // The factor k places the control points so that a cubic curve follows a quarter circle
    // closely: for a width of 200 they lie about 55.2 units along the tangent from each end.
    const double rx = width / 2, ry = height / 2, k = 0.55228474983079;
    const double cx = c.x, cy = c.y;
    DrawStart(pen, brush, penColor, brushColor, 1);
    MoveTo(AFPoint(cx, cy - ry));
    CurveTo(AFPoint(cx + k * rx, cy - ry), AFPoint(cx + rx, cy - k * ry), AFPoint(cx + rx, cy));
    CurveTo(AFPoint(cx + rx, cy + k * ry), AFPoint(cx + k * rx, cy + ry), AFPoint(cx, cy + ry));
    CurveTo(AFPoint(cx - k * rx, cy + ry), AFPoint(cx - rx, cy + k * ry), AFPoint(cx - rx, cy));
    CurveTo(AFPoint(cx - rx, cy - k * ry), AFPoint(cx - k * rx, cy - ry), AFPoint(cx, cy - ry));
    DrawEnd(nullptr);
}

// Approximates an arc by curves of a quarter turn or less, each starting where the last one ended.
// With ownFigures each piece is drawn as a figure of its own; otherwise the pieces extend the
// figure that the caller has open. An angle of 225 degrees gives pieces of 90, 90 and 45.
void ADevice::arcPieces(const AFPoint& centre, const AFPoint& start, double angle, bool ownFigures, APen* pen,
                        ABrush* brush, const AColor* penColor, const AColor* brushColor)
{
    // More than one full turn only draws over itself: the sweep is capped at one turn, which
    // also bounds the number of pieces (a corrupt angle cannot make millions of them).
    const double turn = 2 * M_PI;
    double remaining = std::clamp(angle, -turn, turn);
    AFPoint from = start;
    // The small limit ends the loop despite rounding in the subtraction and keeps the division by
    // the sine below away from zero. An angle that is not a number fails the test as well.
    while (std::fabs(remaining) >= 0.00001) {
        const double a = std::fabs(remaining) > M_PI / 2 ? std::copysign(M_PI / 2, remaining) : remaining;
        remaining -= a;
        const double dx = from.x - centre.x, dy = from.y - centre.y;
        const double r = std::hypot(dx, dy);
        const double dir = std::atan2(dy, dx);
        // The length of the control arms for a unit circle; at a quarter turn it gives 0.5523, the
        // factor DrawOval uses. For a negative angle it turns negative, which leads the curve the
        // other way round.
        const double h = (2 * std::cos(a / 2) - std::cos(a) - 1) * 4 / 3 / std::sin(a);
        const AFPoint unit[3] = {AFPoint(1, h),
                                 AFPoint(std::cos(a) + h * std::sin(a), std::sin(a) - h * std::cos(a)),
                                 AFPoint(std::cos(a), std::sin(a))};
        AFPoint mapped[3];
        const double cs = std::cos(dir), sn = std::sin(dir);
        for (int i = 0; i < 3; ++i)
            mapped[i] = AFPoint(centre.x + r * (unit[i].x * cs - unit[i].y * sn),
                                centre.y + r * (unit[i].x * sn + unit[i].y * cs));
        if (ownFigures) {
            DrawStart(pen, brush, penColor, brushColor, 1);
            MoveTo(from);
            CurveTo(mapped[0], mapped[1], mapped[2]);
            DrawEnd(nullptr);
        } else {
            CurveTo(mapped[0], mapped[1], mapped[2]);
        }
        from = mapped[2];
    }
}

void ADevice::DrawArc(const AFPoint& centre, const AFPoint& start, double angle, APen* pen, ABrush* brush,
                      const AColor* penColor, const AColor* brushColor)
{
    // Written as a negation so that an angle that is not a number also returns here.
    if (!(std::fabs(angle) >= 0.00001))
        return;
    penColor = defaultPenColor(pen, brush, penColor, brushColor);
    arcPieces(centre, start, angle, true, pen, brush, penColor, brushColor);
}

void ADevice::DrawPie(const AFPoint& centre, const AFPoint& start, double angle, APen* pen, ABrush* brush,
                      const AColor* penColor, const AColor* brushColor)
{
    penColor = defaultPenColor(pen, brush, penColor, brushColor);
    DrawStart(pen, brush, penColor, brushColor, 1);
    MoveTo(centre);
    LineTo(start, 0);
    // For a tiny angle the arc is left out, and the figure runs from the centre to the start and
    // back.
    if (std::fabs(angle) >= 0.00001)
        arcPieces(centre, start, angle, false, pen, brush, penColor, brushColor);
    // Closes the figure at the centre, without which DrawEnd would not fill it.
    LineTo(centre, 0);
    DrawEnd(nullptr);
}
