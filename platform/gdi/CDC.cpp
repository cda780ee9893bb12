/*
 * Draws figures, text and bitmaps onto a raster bitmap or a cairo vector surface. The figure
 * methods pack their arguments into a Shape and pass it to render, which picks directDraw for
 * vector targets and plain colour drawing, and pixelDraw for masks and the other mix modes.
 * directDraw first tries exact pixel painting and falls back to cairo. Figures and text come in
 * logical coordinates, to which the viewport origin is added, while the clip region is held in
 * device pixels. The cairo context is made on demand by context and dropped when the target
 * changes.
 */
#include "gdi/CDC.h"

#include "gdi/GdiSystem.h"
#include "gdi/internal/FontEngine.h"
#include "gdi/internal/RasterOps.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

// The arguments of one drawing call on their way from a public method to render. The point and
// count arrays are borrowed from the caller, even from the stack in LineTo, so a Shape must not
// outlive the call. What count means depends on the type: points for a single polygon or polyline,
// parts for the two kinds with several.
struct CDC::Shape {
    enum Type { kPolygon, kPolyline, kRect, kEllipse, kRects, kPolyPolygon, kPolyPolyline } type = kPolygon;
    const APoint* pts = nullptr;
    int count = 0;
    const int* counts = nullptr; // kPolyPolygon, kPolyPolyline: points per part, `count` parts
    ARect rect;                  // logical
    std::vector<ARect> rects;    // logical
};

CDC::CDC()
    : m_pen(static_cast<CPen*>(CGdiObject::stockObject(BLACK_PEN))),
      m_brush(static_cast<CBrush*>(CGdiObject::stockObject(WHITE_BRUSH))),
      m_font(static_cast<CFont*>(CGdiObject::stockObject(DEFAULT_GUI_FONT)))
{
}

CDC::~CDC()
{
    dropContext();
}

void CDC::dropContext()
{
    // The cairo context is bound to the surface it was made for, so a change of target comes
    // through here and context() builds a new one at the next use. The clip is marked stale
    // because a new cairo context starts unclipped.
    if (m_cr)
        cairo_destroy(m_cr);
    m_cr = nullptr;
    m_clipDirty = true;
}

int CDC::CreateCompatibleDC(const CDC* ref)
{
    DeleteDC();
    m_kind = kMemory;
    m_dpi = ref ? ref->m_dpi : gdi::screenInfo().dpiY;
    return 1;
}

void CDC::DeleteDC()
{
    dropContext();
    m_bitmap = nullptr;
    m_raster = nullptr;
    m_vector = nullptr;
    m_width = m_height = 0;
    m_kind = kNone;
}

void CDC::attachRaster(CBitmap* target, Kind kind)
{
    dropContext();
    m_kind = kind;
    m_raster = target;
    m_vector = nullptr;
    m_width = target ? target->GetWidth() : 0;
    m_height = target ? target->GetHeight() : 0;
}

void CDC::attachVector(cairo_surface_t* target, int widthPx, int heightPx, int dpi, Kind kind)
{
    dropContext();
    m_kind = kind;
    m_vector = target;
    m_raster = nullptr;
    m_width = widthPx;
    m_height = heightPx;
    m_dpi = dpi > 0 ? dpi : gdi::screenInfo().dpiY;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    CBitmap* old = m_bitmap;
    // Unlike the pen, brush and font, a null bitmap is accepted and leaves the size at 0. The size
    // is read at selection, so a bitmap has to be created before it is selected.
    if (bitmap == m_bitmap)
        return old;
    dropContext();
    m_bitmap = bitmap;
    m_width = bitmap ? bitmap->GetWidth() : 0;
    m_height = bitmap ? bitmap->GetHeight() : 0;
    return old;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* old = m_pen;
    if (pen)
        m_pen = pen;
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* old = m_brush;
    if (brush)
        m_brush = brush;
    return old;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* old = m_font;
    if (font)
        m_font = font;
    return old;
}

unsigned CDC::SetTextAlign(unsigned align)
{
    const unsigned old = m_textAlign;
    m_textAlign = align;
    return old;
}

CGdiObject* CDC::SelectStockObject(int index)
{
    // The index tells the stock object's kind (a fill selects the null pen for every figure).
    CGdiObject* obj = CGdiObject::stockObject(index);
    if (!obj)
        return nullptr;
    // The casts trust this list: whatever is not named as a pen or brush is handed on as a font,
    // so a further pen or brush index needs its own case here.
    switch (index) {
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
        return SelectObject(static_cast<CPen*>(obj));
    case WHITE_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH:
        return SelectObject(static_cast<CBrush*>(obj));
    default:
        return SelectObject(static_cast<CFont*>(obj));
    }
}

int CDC::SetROP2(int mode)
{
    const int old = m_rop2;
    if (mode >= R2_BLACK && mode <= R2_WHITE)
        m_rop2 = mode;
    return old;
}

int CDC::SetPolyFillMode(int mode)
{
    const int old = m_fillMode;
    if (mode == ALTERNATE || mode == WINDING)
        m_fillMode = mode;
    return old;
}

int CDC::SetBkMode(int mode)
{
    const int old = m_bkMode;
    m_bkMode = mode;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF c)
{
    const COLORREF old = m_bkColor;
    m_bkColor = c & 0xFFFFFF;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF c)
{
    const COLORREF old = m_textColor;
    m_textColor = c & 0xFFFFFF;
    return old;
}

int CDC::SetMiterLimit(float limit, float* old)
{
    if (old)
        *old = m_miterLimit;
    // Written as a negated comparison so that NaN is refused along with values below 1. The old
    // limit has been stored by then, even when the new one is refused.
    if (!(limit >= 1.0f))
        return 0;
    m_miterLimit = limit;
    return 1;
}

APoint CDC::SetViewportOrg(int x, int y)
{
    const APoint old = m_viewportOrg;
    m_viewportOrg = APoint(x, y);
    return old;
}

int CDC::SaveDC()
{
    m_saved.push_back(State{m_pen, m_brush, m_font, m_textAlign, m_bitmap, m_rop2, m_fillMode, m_bkMode,
                            m_bkColor, m_textColor, m_miterLimit, m_viewportOrg, m_hasClip, m_clip});
    return int(m_saved.size());
}

int CDC::RestoreDC(int saved)
{
    // Negative values count back from the top: with three states saved, -1 gives 3 - 1 + 1 = 3,
    // the latest. A positive value names a level, and restoring level 2 of 3 drops levels 2 and 3.
    // Zero stays 0 and fails.
    const int depth = saved < 0 ? int(m_saved.size()) + saved + 1 : saved;
    if (depth < 1 || depth > int(m_saved.size()))
        return 0;
    State s = m_saved[size_t(depth - 1)];
    m_saved.resize(size_t(depth - 1));
    m_pen = s.pen;
    m_brush = s.brush;
    m_font = s.font;
    m_textAlign = s.textAlign;
    // Going through SelectObject also renews the size and drops the cairo context, which a bare
    // assignment would leave bound to the old bitmap.
    if (s.bitmap != m_bitmap)
        SelectObject(s.bitmap);
    m_rop2 = s.rop2;
    m_fillMode = s.fillMode;
    m_bkMode = s.bkMode;
    m_bkColor = s.bkColor;
    m_textColor = s.textColor;
    m_miterLimit = s.miter;
    m_viewportOrg = s.org;
    m_hasClip = s.hasClip;
    m_clip = s.clip;
    clipChanged();
    return 1;
}

void CDC::clipChanged()
{
    m_clipDirty = true;
}

int CDC::SelectClipRgn(const CRgn* region)
{
    if (!region) {
        // No clip and an empty clip are different states: m_hasClip false lets the whole surface
        // through, while a selected region without area lets nothing through.
        m_hasClip = false;
        m_clip = CRgn();
        clipChanged();
        return SIMPLEREGION;
    }
    m_hasClip = true;
    m_clip = *region;
    clipChanged();
    return m_clip.kind();
}

int CDC::ExtSelectClipRgn(const CRgn* region, int mode)
{
    if (mode == RGN_COPY)
        return SelectClipRgn(region);
    if (!region)
        return RGN_ERROR;
    // Without a clip the combination starts from the whole surface, so that an intersection or a
    // difference has something to work on. The result goes to a separate region: a failed
    // combination leaves the clip as it was.
    CRgn current;
    if (m_hasClip)
        current = m_clip;
    else
        current.CreateRectRgn(0, 0, m_width, m_height);
    CRgn result;
    if (result.CombineRgn(&current, region, mode) == RGN_ERROR)
        return RGN_ERROR;
    return SelectClipRgn(&result);
}

int CDC::IntersectClipRect(const ARect& logical)
{
    CRgn r;
    ARect d = logical;
    d.NormalizeRect();
    d.OffsetRect(m_viewportOrg.x, m_viewportOrg.y);
    r.CreateRectRgnIndirect(d);
    return ExtSelectClipRgn(&r, RGN_AND);
}

int CDC::GetClipBox(ARect* box) const
{
    ARect b = surfaceRect();
    int kind = SIMPLEREGION;
    if (m_hasClip) {
        kind = m_clip.GetRgnBox(&b);
        if (kind == NULLREGION)
            b = ARect();
    }
    if (box) {
        *box = b;
        if (!b.IsRectEmpty())
            box->OffsetRect(-m_viewportOrg.x, -m_viewportOrg.y);
    }
    return kind;
}

int CDC::GetClipRgn(CRgn* out) const
{
    if (!m_hasClip)
        return 0;
    if (out)
        *out = m_clip;
    return 1;
}

std::vector<ARect> CDC::visibleWithin(const ARect* limit) const
{
    ARect area = surfaceRect();
    if (limit) {
        ARect d = *limit;
        d.NormalizeRect();
        d.OffsetRect(m_viewportOrg.x, m_viewportOrg.y);
        area = ARect::intersect(area, d);
    }
    return visibleRects(area);
}

std::vector<ARect> CDC::visibleRects(const ARect& device) const
{
    std::vector<ARect> out;
    visibleRects(device, out);
    return out;
}

// Cuts the area against the surface and then against each clip rectangle, so the results can be
// used as pixel indices without further checks. pixelDraw and BitBlt go through the result piece
// by piece; clip rectangles that overlap would make an XOR undo itself where they do.
void CDC::visibleRects(const ARect& device, std::vector<ARect>& out) const
{
    out.clear();
    const ARect r = ARect::intersect(device, surfaceRect());
    if (r.IsRectEmpty())
        return;
    if (!m_hasClip) {
        out.push_back(r);
        return;
    }
    for (const ARect& c : m_clip.rects()) {
        const ARect i = ARect::intersect(r, c);
        if (!i.IsRectEmpty())
            out.push_back(i);
    }
}

const std::vector<ARect>& CDC::visibleSurface()
{
    // Fills a member so that repeated fills and strokes reuse its memory. The reference that is
    // returned shows new contents after the next call, so it must not be kept across one.
    visibleRects(surfaceRect(), m_visibleSurface);
    return m_visibleSurface;
}

cairo_t* CDC::context()
{
    // Made only when something is drawn through cairo, with a vector target taking precedence over
    // a bitmap. Anti-aliasing is off so that figures have hard pixel edges. The clip is applied
    // lazily too, which lets several clip changes in a row cost one application. Without a target
    // the result is null.
    if (!m_cr) {
        cairo_surface_t* target = m_vector ? m_vector : (raster() ? raster()->surface() : nullptr);
        if (!target)
            return nullptr;
        m_cr = cairo_create(target);
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
        m_clipDirty = true;
    }
    if (m_clipDirty) {
        applyClip(m_cr);
        m_clipDirty = false;
    }
    return m_cr;
}

void CDC::baseMatrix(cairo_t* cr, bool vector, int dpi) const
{
    // Starts from identity, so callers can add their own translation afterwards. cairo's page
    // surfaces count in points of 1/72 inch: at 600 dpi the scale is 0.12 and 600 pixels become 72
    // units. A placed page uses its own origin and units per pixel instead, and a raster target
    // stays at one unit per pixel.
    cairo_identity_matrix(cr);
    if (!vector)
        return;
    if (m_vectorUnits > 0) {
        cairo_translate(cr, m_vectorOrigin.x, m_vectorOrigin.y);
        cairo_scale(cr, m_vectorUnits, m_vectorUnits);
    } else {
        cairo_scale(cr, 72.0 / dpi, 72.0 / dpi);
    }
}

void CDC::setVectorPlacement(double originX, double originY, double unitsPerPixel, bool clipInTargetUnits)
{
    dropContext();
    m_vectorOrigin = {originX, originY};
    m_vectorUnits = unitsPerPixel;
    m_clipInTargetUnits = clipInTargetUnits;
}

void CDC::applyClip(cairo_t* cr)
{
    // cairo_clip can only narrow the clip in force, so the old one has to be reset before a new
    // one is built.
    cairo_reset_clip(cr);
    // A page placed on another target marks nothing outside its device area, as a printer.
    const bool placed = m_vector && m_vectorUnits > 0;
    if (!m_hasClip && !placed)
        return;
    if (placed) {
        baseMatrix(cr, true, m_dpi);
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, m_width, m_height);
        cairo_clip(cr);
        if (!m_hasClip)
            return;
    }
    cairo_new_path(cr);
    baseMatrix(cr, m_vector != nullptr && !m_clipInTargetUnits, m_dpi);
    // All rectangles go into one path and are clipped once; clipping them one by one would leave
    // their intersection, not their union. The region's rectangles are device pixels, or already
    // in the target's units when m_clipInTargetUnits is set, and then the identity matrix applies.
    for (const ARect& r : m_clip.rects())
        cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
}

// Adds the shape to cairo's current path under the matrix that the caller has set, and neither
// fills nor strokes. Degenerate input adds nothing: a polygon without points, an ellipse without
// width or height, a part with fewer than two points.
void CDC::emit(cairo_t* cr, const Shape& s) const
{
    switch (s.type) {
    case Shape::kPolygon:
    case Shape::kPolyline:
        if (s.count < 1)
            return;
        cairo_move_to(cr, s.pts[0].x, s.pts[0].y);
        for (int i = 1; i < s.count; ++i)
            cairo_line_to(cr, s.pts[i].x, s.pts[i].y);
        if (s.type == Shape::kPolygon)
            cairo_close_path(cr);
        break;
    case Shape::kRect:
        cairo_rectangle(cr, s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
        break;
    case Shape::kEllipse: {
        if (s.rect.Width() <= 0 || s.rect.Height() <= 0)
            return;
        cairo_matrix_t saved;
        cairo_get_matrix(cr, &saved);
        // The ellipse is a unit circle under a scaled matrix. The matrix is put back before the
        // caller strokes, since otherwise the pen would be stretched along with the circle: for 40
        // by 10 pixels it would be four times as wide across as down.
        cairo_translate(cr, (s.rect.left + s.rect.right) / 2.0, (s.rect.top + s.rect.bottom) / 2.0);
        cairo_scale(cr, s.rect.Width() / 2.0, s.rect.Height() / 2.0);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_set_matrix(cr, &saved);
        break;
    }
    case Shape::kRects:
        for (const ARect& r : s.rects)
            cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        break;
    case Shape::kPolyPolygon:
    case Shape::kPolyPolyline: {
        const APoint* p = s.pts;
        for (int i = 0; i < s.count; ++i) {
            const int n = s.counts[i];
            if (n >= 2) {
                cairo_move_to(cr, p[0].x, p[0].y);
                for (int k = 1; k < n; ++k)
                    cairo_line_to(cr, p[k].x, p[k].y);
                if (s.type == Shape::kPolyPolygon)
                    cairo_close_path(cr);
            }
            p += n;
        }
        break;
    }
    }
}

// Sets width, caps, joins and dashes but not the colour. cairo measures the width under the matrix
// in force when the stroke is made, so directDraw may call this before it sets the matrix.
void CDC::setPen(cairo_t* cr) const
{
    const CPen& pen = *m_pen;
    if (pen.isGeometric()) {
        cairo_set_line_width(cr, pen.width());
        switch (pen.endCap()) {
        case PS_ENDCAP_SQUARE:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
            break;
        case PS_ENDCAP_FLAT:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            break;
        default:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            break;
        }
        switch (pen.join()) {
        case PS_JOIN_BEVEL:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
            break;
        case PS_JOIN_MITER:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            break;
        default:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            break;
        }
        cairo_set_miter_limit(cr, m_miterLimit);
        cairo_set_dash(cr, nullptr, 0, 0);
        return;
    }
    // A cosmetic pen is one pixel of the target wide, dashes in its pixels too: a page placed
    // smaller on another surface (print preview) keeps its hairlines visible.
    const double unit = m_vector && m_vectorUnits > 0 && m_vectorUnits < 1 ? 1.0 / m_vectorUnits : 1.0;
    // At 0.25 target units per pixel the unit is 4, and a width of 4 under that scale comes out as
    // 1. At 2 units per pixel the unit stays 1, and the line grows with the page.
    cairo_set_line_width(cr, unit);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, m_miterLimit);
    auto setDash = [&](std::initializer_list<double> lengths) {
        // Room for the longest pattern below, six lengths; a longer one needs a larger array. The
        // lengths alternate between drawn and skipped, beginning with drawn, and cairo keeps its
        // own copy.
        double scaled[6];
        int count = 0;
        for (double length : lengths)
            scaled[count++] = length * unit;
        cairo_set_dash(cr, scaled, count, 0);
    };
    switch (pen.style()) {
    case PS_DASH:
        setDash({18, 6});
        break;
    case PS_DOT:
        setDash({3, 3});
        break;
    case PS_DASHDOT:
        setDash({9, 6, 3, 6});
        break;
    case PS_DASHDOTDOT:
        setDash({9, 3, 3, 3, 3, 3});
        break;
    default:
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
    }
}

namespace
{
// Lines of odd width run through pixel centres.
double strokeOffset(const CPen& pen)
{
    // A vertical line at x 3 with width 1 then covers 3.0 to 4.0, exactly pixel column 3; without
    // the offset it would straddle columns 2 and 3. Width 2 at x 3 covers 2.0 to 4.0 and needs
    // none.
    return (pen.width() % 2) ? 0.5 : 0.0;
}

// The outline of a filled rectangle or ellipse runs inside it: right and bottom excluded.
void shrinkForStroke(CDC::Kind, ARect& r)
{
    // For a rectangle 0..10 and a one-pixel pen the stroke runs from 0.5 to 9.5 and marks columns
    // 0 and 9, the last one inside.
    r.right -= 1;
    r.bottom -= 1;
}
} // namespace

namespace
{
// The corners of a closed contour that is an axis-parallel rectangle (four points, or five with
// the first repeated): its edges and its turning sense (+1 or -1; 0 without area).
bool pixelRectOf(const APoint* p, int n, ARect& out, int& sense)
{
    if (!(n == 4 || (n == 5 && p[4] == p[0])))
        return false;
    // The first edge may run down or across, so both orders are tried. A rectangle without width
    // or height passes as well, with sense 0 and an empty result.
    const bool vFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    const bool hFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    if (!vFirst && !hFirst)
        return false;
    out = ARect(std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x),
                std::max(p[0].y, p[2].y));
    // Cross product of the first edge and the diagonal, in 64 bits because the product of two
    // pixel distances can pass 32 bits. (0,0), (4,0), (4,3) gives 4 * 3 - 4 * 0 = 12, sense +1:
    // clockwise on a screen whose y axis points down.
    const int64_t twiceArea = (int64_t(p[1].x) - p[0].x) * (int64_t(p[2].y) - p[0].y) -
                              (int64_t(p[2].x) - p[0].x) * (int64_t(p[1].y) - p[0].y);
    sense = twiceArea > 0 ? 1 : (twiceArea < 0 ? -1 : 0);
    return true;
}

// Whether every piece of the line runs along an axis (a piece without length does too).
bool alongAxes(const APoint* p, int n)
{
    if (n < 2)
        return false;
    for (int i = 1; i < n; ++i)
        if (p[i].x != p[i - 1].x && p[i].y != p[i - 1].y)
            return false;
    return true;
}
} // namespace

// Paints a rectangle given in logical coordinates over the visible pieces, which are in device
// pixels. It writes whole 32-bit pixels, so the target must be a colour surface; the caller
// flushes before and marks dirty after. Bounds hold because the pieces lie on the surface.
void CDC::paintDeviceRect(const ARect& logical, const std::vector<ARect>& visible, uint32_t pixel)
{
    CBitmap* target = raster();
    const ARect r(logical.left + m_viewportOrg.x, logical.top + m_viewportOrg.y,
                  logical.right + m_viewportOrg.x, logical.bottom + m_viewportOrg.y);
    for (const ARect& v : visible) {
        const ARect i = ARect::intersect(r, v);
        if (i.IsRectEmpty())
            continue;
        for (int y = i.top; y < i.bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(target->data() + size_t(y) * size_t(target->stride()));
            std::fill(row + i.left, row + i.right, pixel);
        }
    }
}

// Fills without cairo when the shape is made of upright and level edges on a colour surface. False
// means that nothing has been touched and cairo has to do the fill; true means that it is done,
// even when no pixel was visible. The tests that can fail therefore come before the first write.
bool CDC::fillPixelRect(const Shape& shape)
{
    CBitmap* target = raster();
    if (m_vector || !target || target->isMono())
        return false;
    constexpr int kMostRects = 2;
    ARect rects[kMostRects];
    int senses[kMostRects];
    int count = 0;
    if (shape.type == Shape::kPolygon) {
        if (!pixelRectOf(shape.pts, shape.count, rects[0], senses[0]))
            return fillAxisPolygon(shape);
        count = 1;
    } else if (shape.type == Shape::kPolyPolygon && shape.count == 2) {
        // Two rectangles, one within the other (the outline of a rectangle's edge): cairo's
        // coverage of other arrangements (rectangles side by side on a shared edge) can differ
        // from the fill rule's, so they stay with cairo.
        const APoint* p = shape.pts;
        for (int i = 0; i < shape.count; ++i) {
            if (!pixelRectOf(p, shape.counts[i], rects[count], senses[count]))
                return fillAxisPolygon(shape);
            p += shape.counts[i];
            ++count;
        }
        const auto within = [](const ARect& inner, const ARect& outer) {
            return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
                   inner.bottom <= outer.bottom;
        };
        if (!within(rects[0], rects[1]) && !within(rects[1], rects[0]))
            return fillAxisPolygon(shape);
    } else {
        return fillAxisPolygon(shape);
    }
    // A fill covers the pixels whose centres lie inside under the fill rule; with whole-pixel
    // edges no centre lies on an edge, so the cells between the rectangles' edges are either
    // wholly inside or wholly outside.
    const uint32_t pixel = 0xFF000000u | target->toRaw(m_brush->color());
    const std::vector<ARect>& visible = visibleSurface();
    target->flush();
    if (count == 1) {
        paintDeviceRect(rects[0], visible, pixel);
        return true;
    }
    // The edges cut the plane into a grid whose cells are each wholly in or out of a rectangle.
    // With 0..10 around 2..8, xs becomes 0, 2, 8, 10, which makes three columns and, with the
    // rows, nine cells; the middle one lies in both rectangles, the other eight only in the outer
    // one.
    int xs[2 * kMostRects], ys[2 * kMostRects];
    for (int i = 0; i < count; ++i) {
        xs[2 * i] = rects[i].left;
        xs[2 * i + 1] = rects[i].right;
        ys[2 * i] = rects[i].top;
        ys[2 * i + 1] = rects[i].bottom;
    }
    std::sort(xs, xs + 2 * count);
    std::sort(ys, ys + 2 * count);
    const int nx = int(std::unique(xs, xs + 2 * count) - xs), ny = int(std::unique(ys, ys + 2 * count) - ys);
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            int winding = 0, crossings = 0;
            for (int k = 0; k < count; ++k)
                if (senses[k] != 0 && rects[k].left <= xs[i] && xs[i + 1] <= rects[k].right &&
                    rects[k].top <= ys[j] && ys[j + 1] <= rects[k].bottom) {
                    winding += senses[k];
                    ++crossings;
                }
            // A cell inside both rectangles has two crossings and stays open under the alternate
            // rule. Under the winding rule it stays open only when the two contours turn in
            // opposite senses, 1 - 1 = 0; with the same sense the sum is 2 or -2 and it is filled.
            if (m_fillMode == WINDING ? winding != 0 : (crossings & 1) != 0)
                paintDeviceRect(ARect(xs[i], ys[j], xs[i + 1], ys[j + 1]), visible, pixel);
        }
    return true;
}

// Direct fill for outlines beyond one or two nested rectangles, reached only through
// fillPixelRect, which has checked that there is a colour target. It collects the upright edges,
// cuts the height into bands where the same edges are present, and finds each band's covered spans
// by walking those edges from left to right.
bool CDC::fillAxisPolygon(const Shape& shape)
{
    // Each row looks at every upright edge: shapes of a few points only (the outline of a
    // rectangle's stroke, traced as one polygon, has eight to ten).
    constexpr int kMostPoints = 64;
    if (shape.type != Shape::kPolygon && shape.type != Shape::kPolyPolygon)
        return false;
    const int parts = shape.type == Shape::kPolygon ? 1 : shape.count;
    struct Edge {
        int x, top, bottom, sense;
    };
    Edge edges[kMostPoints];
    int edgeCount = 0, points = 0;
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    const APoint* p = shape.pts;
    for (int i = 0; i < parts; ++i) {
        const int n = shape.type == Shape::kPolygon ? shape.count : shape.counts[i];
        // Tested by subtraction so that large counts cannot overflow the sum. A point gives at
        // most one edge, so edges and crossings fit in their arrays, and rows has room for both
        // ends of each edge and the two limits.
        if (n < 0 || n > kMostPoints - points)
            return false;
        points += n;
        // Every contour closes from its last point back to its first.
        for (int k = 0; k < n; ++k) {
            const APoint& a = p[k];
            const APoint& b = p[k + 1 < n ? k + 1 : 0];
            if (a.y == b.y)
                continue; // along a row (or no length): crosses no row's centre line
            if (a.x != b.x)
                return false; // slanted
            edges[edgeCount++] = {a.x, std::min(a.y, b.y), std::max(a.y, b.y), b.y > a.y ? 1 : -1};
            top = std::min(top, std::min(a.y, b.y));
            bottom = std::max(bottom, std::max(a.y, b.y));
        }
        p += n;
    }
    const bool winding = m_fillMode == WINDING;
    // Under the winding rule cairo covers more than the rule where two upright edges of the same
    // sense lie on one column over a common stretch (rectangles side by side in opposite senses);
    // such shapes stay with cairo. Edges of opposite senses on one column (the slit where a traced
    // outline goes from one contour to the next) are covered as the rule says.
    if (winding)
        for (int i = 0; i < edgeCount; ++i)
            for (int j = i + 1; j < edgeCount; ++j)
                if (edges[i].x == edges[j].x && edges[i].sense == edges[j].sense &&
                    std::max(edges[i].top, edges[j].top) < std::min(edges[i].bottom, edges[j].bottom))
                    return false;
    CBitmap* target = raster();
    const uint32_t pixel = 0xFF000000u | target->toRaw(m_brush->color());
    const std::vector<ARect>& visible = visibleSurface();
    target->flush();
    if (edgeCount == 0)
        return true;
    // Only the rows on the surface are looked at, band by band: the covered spans of a row change
    // only at rows where an upright edge starts or ends.
    const int64_t firstRow = std::max<int64_t>(top, int64_t(0) - m_viewportOrg.y);
    // The edges are logical, so surface row 0 is row -m_viewportOrg.y: with an origin of 20 and a
    // height of 100 the rows run from -20 up to 80. 64 bits keep the subtraction from overflowing.
    const int64_t endRow = std::min<int64_t>(bottom, int64_t(m_height) - m_viewportOrg.y);
    if (firstRow >= endRow)
        return true;
    int64_t rows[2 * kMostPoints + 2];
    int rowCount = 0;
    rows[rowCount++] = firstRow;
    rows[rowCount++] = endRow;
    for (int i = 0; i < edgeCount; ++i)
        for (const int64_t row : {int64_t(edges[i].top), int64_t(edges[i].bottom)})
            if (firstRow < row && row < endRow)
                rows[rowCount++] = row;
    std::sort(rows, rows + rowCount);
    rowCount = int(std::unique(rows, rows + rowCount) - rows);
    // With whole-pixel edges no pixel centre lies on an edge: along a row, a pixel is covered when
    // the edges left of its centre give a winding that the fill rule takes. Bands whose spans are
    // the same are painted as one rectangle.
    struct Span {
        int left, right;
        bool operator==(const Span&) const = default;
    };
    std::vector<Span> spans, band;
    int64_t bandTop = firstRow;
    std::pair<int, int> crossings[kMostPoints];
    const auto paintBand = [&](int64_t bandBottom) {
        for (const Span& s : band)
            paintDeviceRect(ARect(s.left, int(bandTop), s.right, int(bandBottom)), visible, pixel);
    };
    for (int r = 0; r + 1 < rowCount; ++r) {
        const int64_t row = rows[r];
        int count = 0;
        // Between two neighbouring entries of rows no edge starts or ends, so the first row stands
        // for the whole stretch. An edge counts from its top up to, but not including, its bottom,
        // which keeps two edges that meet end to end from both counting.
        for (int i = 0; i < edgeCount; ++i)
            if (edges[i].top <= row && row < edges[i].bottom)
                crossings[count++] = {edges[i].x, edges[i].sense};
        std::sort(crossings, crossings + count);
        spans.clear();
        int turns = 0;
        for (int i = 0; i + 1 < count; ++i) {
            turns += crossings[i].second;
            // Each sense is +1 or -1, so the sum is odd exactly when the number of crossings is
            // odd; one running total serves both fill rules.
            const bool inside = winding ? turns != 0 : (turns & 1) != 0;
            if (!inside || crossings[i].first == crossings[i + 1].first)
                continue;
            // Joins spans that touch at a slit: crossings at 0, 5, 5, 10 with senses 1, -1, 1, -1
            // give 0..5 and 5..10, which become 0..10. The joined span also compares equal to a
            // band above that has no slit.
            if (!spans.empty() && spans.back().right == crossings[i].first)
                spans.back().right = crossings[i + 1].first;
            else
                spans.push_back({crossings[i].first, crossings[i + 1].first});
        }
        // An L of width 10 down to row 4 and width 4 down to row 8 starts with the span 0..10. At
        // row 4 the span becomes 0..4, so rows 0 to 3 are painted and a new band begins. At the
        // first row band is still empty and paintBand does nothing; the last band is painted after
        // the loop.
        if (spans != band) {
            paintBand(row);
            band.swap(spans);
            bandTop = row;
        }
    }
    paintBand(endRow);
    return true;
}

// Draws solid one-pixel lines along the axes without cairo. As with the fills, all parts are
// tested before the first pixel is written, so that false leaves the surface as it was and cairo
// can draw the whole shape.
bool CDC::strokePixelLines(const Shape& shape)
{
    CBitmap* target = raster();
    // A right-angled mitre is about 1.41 line widths long, so a limit of at least 1.5 is sure to
    // keep the square corners that the painting below produces. With a lower limit cairo may bevel
    // them, so those lines are left to it.
    if (m_vector || !target || target->isMono() || m_pen->isGeometric() || m_pen->style() != PS_SOLID ||
        m_pen->width() != 1 || !(m_miterLimit >= 1.5f))
        return false;
    if (shape.type != Shape::kPolyline && shape.type != Shape::kPolyPolyline)
        return false;
    const int parts = shape.type == Shape::kPolyline ? 1 : shape.count;
    const auto countOf = [&](int i) {
        return shape.type == Shape::kPolyline ? shape.count : shape.counts[i];
    };
    const APoint* p = shape.pts;
    for (int i = 0; i < parts; ++i) {
        const int n = countOf(i);
        if (n >= 2 && !alongAxes(p, n))
            return false;
        p += n;
    }
    // A one-pixel line through the pixel centres with butt ends covers, along each piece, the
    // pixels from the smaller end up to, but not including, the larger one; a piece without
    // length covers nothing (the pieces on either side join). Where a piece turns by a right
    // angle its mitred corner covers the turning point's pixel; a piece that runs on, or back
    // over the last (whose mitre is beyond any limit and is bevelled to nothing), adds none.
    const uint32_t pixel = 0xFF000000u | target->toRaw(m_pen->color());
    const std::vector<ARect>& visible = visibleSurface();
    target->flush();
    p = shape.pts;
    for (int i = 0; i < parts; ++i) {
        const int n = countOf(i);
        APoint a = n > 0 ? p[0] : APoint();
        int lastKind = 0; // of the last piece with a length: 1 along x, 2 along y
        for (int k = 1; k < n; ++k) {
            const APoint& b = p[k];
            if (b == a)
                continue;
            const int kind = a.y == b.y ? 1 : 2;
            // From (0,0) over (5,0) to (5,-3) the level piece covers columns 0 to 4 and the
            // upright one rows -3 to -1, so only this step marks the corner pixel (5,0).
            if (lastKind != 0 && lastKind != kind)
                paintDeviceRect(ARect(a.x, a.y, a.x + 1, a.y + 1), visible, pixel);
            if (kind == 1)
                paintDeviceRect(ARect(std::min(a.x, b.x), a.y, std::max(a.x, b.x), a.y + 1), visible, pixel);
            else
                paintDeviceRect(ARect(a.x, std::min(a.y, b.y), a.x + 1, std::max(a.y, b.y)), visible, pixel);
            lastKind = kind;
            a = b;
        }
        p += n;
    }
    return true;
}

// Fill and stroke are decided separately: a polygon filled by pixels can still get its outline
// from cairo. In that case markDirty has to come before cairo draws, as cairo must learn that the
// memory has changed.
void CDC::directDraw(const Shape& shape, bool fill, bool stroke)
{
    const bool vector = m_vector != nullptr;
    const bool filled = fill && m_brush && !m_brush->isNull() && fillPixelRect(shape);
    if (filled) {
        raster()->markDirty();
        if (!(stroke && m_pen && !m_pen->isNull()))
            return;
    }
    // The direct stroke is taken only when no fill is left for cairo; otherwise the line would be
    // painted first and then covered by the fill.
    if (stroke && !(fill && !filled && m_brush && !m_brush->isNull()) && m_pen && !m_pen->isNull() &&
        strokePixelLines(shape)) {
        raster()->markDirty();
        return;
    }
    cairo_t* cr = context();
    if (!cr)
        return;
    if (fill && !filled && m_brush && !m_brush->isNull()) {
        const COLORREF c = m_brush->color();
        cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
        baseMatrix(cr, vector, m_dpi);
        cairo_translate(cr, m_viewportOrg.x, m_viewportOrg.y);
        cairo_set_fill_rule(cr, m_fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_new_path(cr);
        emit(cr, shape);
        cairo_fill(cr);
    }
    if (stroke && m_pen && !m_pen->isNull()) {
        const COLORREF c = m_pen->color();
        cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
        setPen(cr);
        baseMatrix(cr, vector, m_dpi);
        const double off = strokeOffset(*m_pen);
        cairo_translate(cr, m_viewportOrg.x + off, m_viewportOrg.y + off);
        cairo_new_path(cr);
        if (shape.type == Shape::kRect || shape.type == Shape::kEllipse) {
            Shape s = shape;
            shrinkForStroke(m_kind, s.rect);
            emit(cr, s);
        } else if (shape.type == Shape::kPolyPolyline) {
            // Each line is a stroke of its own: lines stroked together can cover other pixels.
            Shape line;
            line.type = Shape::kPolyline;
            line.pts = shape.pts;
            for (int i = 0; i < shape.count; ++i) {
                line.count = shape.counts[i];
                if (line.count >= 2) {
                    cairo_new_path(cr);
                    emit(cr, line);
                    cairo_stroke(cr);
                }
                line.pts += line.count;
            }
        } else {
            emit(cr, shape);
        }
        cairo_stroke(cr);
    }
    if (raster())
        raster()->markDirty();
}

// Applies a mix mode, or draws on a mask, by way of a coverage picture: cairo renders the shape
// into a temporary 8-bit surface, and the covered pixels are then combined one by one with the
// target. Geometry and pen come from the same emit and setPen that directDraw uses.
void CDC::pixelDraw(const Shape& shape, bool stroke, uint32_t raw)
{
    CBitmap* target = raster();
    cairo_t* cr = context();
    if (!target || !cr)
        return;
    Shape s = shape;
    if (stroke && (s.type == Shape::kRect || s.type == Shape::kEllipse))
        shrinkForStroke(m_kind, s.rect);
    const double off = stroke ? strokeOffset(*m_pen) : 0.0;
    // The device box the shape may touch.
    cairo_save(cr);
    // The extents are asked for on the target's own context, between save and restore so that its
    // matrix and pen settings stay as they were. The path is not part of what cairo saves, hence
    // the separate cairo_new_path.
    cairo_identity_matrix(cr);
    cairo_translate(cr, m_viewportOrg.x + off, m_viewportOrg.y + off);
    if (stroke)
        setPen(cr);
    cairo_new_path(cr);
    emit(cr, s);
    double x0, y0, x1, y1;
    if (stroke)
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    else
        cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    cairo_new_path(cr);
    cairo_restore(cr);
    if (x1 <= x0 || y1 <= y0)
        return;
    auto toInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    ARect box(
        toInt(std::floor(x0 + m_viewportOrg.x + off)) - 1, toInt(std::floor(y0 + m_viewportOrg.y + off)) - 1,
        toInt(std::ceil(x1 + m_viewportOrg.x + off)) + 1, toInt(std::ceil(y1 + m_viewportOrg.y + off)) + 1);
    const std::vector<ARect> vis = visibleRects(box);
    if (vis.empty())
        return;
    ARect bound = vis.front();
    for (const ARect& r : vis) {
        bound.left = std::min(bound.left, r.left);
        bound.top = std::min(bound.top, r.top);
        bound.right = std::max(bound.right, r.right);
        bound.bottom = std::max(bound.bottom, r.bottom);
    }
    cairo_surface_t* cov = cairo_image_surface_create(CAIRO_FORMAT_A8, bound.Width(), bound.Height());
    if (cairo_surface_status(cov) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cov);
        return;
    }
    cairo_t* c2 = cairo_create(cov);
    cairo_set_antialias(c2, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(c2, m_fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_translate(c2, m_viewportOrg.x + off - bound.left, m_viewportOrg.y + off - bound.top);
    cairo_set_source_rgba(c2, 0, 0, 0, 1);
    emit(c2, s);
    if (stroke) {
        setPen(c2);
        cairo_stroke(c2);
    } else {
        cairo_fill(c2);
    }
    cairo_destroy(c2);
    cairo_surface_flush(cov);
    const unsigned char* cd = cairo_image_surface_get_data(cov);
    const int cs = cairo_image_surface_get_stride(cov);
    target->flush();
    // Because the coverage is gathered first, a pixel is combined once however often a line
    // crosses itself. Stroking such a line piece by piece in XOR mode would bring the background
    // back at the crossing.
    for (const ARect& r : vis) {
        for (int y = r.top; y < r.bottom; ++y) {
            const unsigned char* row = cd + size_t(y - bound.top) * cs;
            for (int x = r.left; x < r.right; ++x)
                if (row[x - bound.left] >= 128)
                    target->rawSet(x, y, gdi::rop2(m_rop2, raw, target->rawGet(x, y)));
        }
    }
    target->markDirty();
    cairo_surface_destroy(cov);
}

// Chooses the route and keeps the order of fill before stroke, so that the outline lies on top.
// Mix modes do not apply to vector targets, which take the direct route whatever m_rop2 is. On
// masks the pen and brush colours are first reduced to black or white by toRaw.
void CDC::render(const Shape& shape, bool fill, bool stroke)
{
    CBitmap* target = raster();
    const bool direct = m_vector || (target && !target->isMono() && m_rop2 == R2_COPYPEN);
    if (direct) {
        directDraw(shape, fill, stroke);
        return;
    }
    if (!target)
        return;
    if (fill && m_brush && !m_brush->isNull())
        pixelDraw(shape, false, target->toRaw(m_brush->color()));
    if (stroke && m_pen && !m_pen->isNull())
        pixelDraw(shape, true, target->toRaw(m_pen->color()));
}

int CDC::Polygon(const APoint* points, int count)
{
    if (!points || count < 2)
        return 0;
    Shape s;
    s.type = Shape::kPolygon;
    s.pts = points;
    s.count = count;
    render(s, true, true);
    return 1;
}

int CDC::PolyPolygon(const APoint* points, const int* counts, int polygons)
{
    if (!points || !counts || polygons < 1)
        return 0;
    for (int i = 0; i < polygons; ++i)
        if (counts[i] < 0)
            return 0;
    Shape s;
    s.type = Shape::kPolyPolygon;
    s.pts = points;
    s.count = polygons;
    s.counts = counts;
    render(s, true, true);
    return 1;
}

int CDC::PolyPolyline(const APoint* points, const int* counts, int lines)
{
    if (!points || !counts || lines < 1)
        return 0;
    for (int i = 0; i < lines; ++i)
        if (counts[i] < 0)
            return 0;
    CBitmap* target = raster();
    if (m_vector || !target || target->isMono() || m_rop2 != R2_COPYPEN) {
        // Other mix modes combine each line with what is there, so overlapping lines stay as
        // drawn one after the other; pages and records keep one line per call.
        const APoint* p = points;
        for (int i = 0; i < lines; ++i) {
            if (counts[i] >= 2)
                Polyline(p, counts[i]);
            p += counts[i];
        }
        return 1;
    }
    Shape s;
    s.type = Shape::kPolyPolyline;
    s.pts = points;
    s.count = lines;
    s.counts = counts;
    render(s, false, true);
    return 1;
}

int CDC::Polyline(const APoint* points, int count)
{
    if (!points || count < 2)
        return 0;
    Shape s;
    s.type = Shape::kPolyline;
    s.pts = points;
    s.count = count;
    render(s, false, true);
    return 1;
}

int CDC::Rectangle(int left, int top, int right, int bottom)
{
    Shape s;
    s.type = Shape::kRect;
    s.rect = ARect(left, top, right, bottom);
    s.rect.NormalizeRect();
    render(s, true, true);
    return 1;
}

int CDC::Ellipse(int left, int top, int right, int bottom)
{
    Shape s;
    s.type = Shape::kEllipse;
    s.rect = ARect(left, top, right, bottom);
    s.rect.NormalizeRect();
    render(s, true, true);
    return 1;
}

int CDC::PaintRgn(const CRgn* region)
{
    if (!region)
        return 0;
    Shape s;
    s.type = Shape::kRects;
    s.rects = region->rects();
    // A region is in device pixels while render adds the viewport origin to its shapes; taking it
    // off first lets the two cancel. The rectangles are a copy, so the region itself does not
    // change.
    for (ARect& r : s.rects)
        r.OffsetRect(-m_viewportOrg.x, -m_viewportOrg.y);
    render(s, true, false);
    return 1;
}

// Neither the selected pen nor the mix mode plays a part here; clip and viewport origin do. From
// the shift on d is in device pixels, so the vector branch sets the base matrix without
// translating again.
void CDC::FillRect(const ARect& rect, const CBrush* brush)
{
    if (!brush || brush->isNull())
        return;
    ARect d = rect;
    d.NormalizeRect();
    d.OffsetRect(m_viewportOrg.x, m_viewportOrg.y);
    if (m_vector) {
        cairo_t* cr = context();
        const COLORREF c = brush->color();
        cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
        baseMatrix(cr, true, m_dpi);
        cairo_new_path(cr);
        cairo_rectangle(cr, d.left, d.top, d.Width(), d.Height());
        cairo_fill(cr);
        return;
    }
    CBitmap* target = raster();
    if (!target)
        return;
    const uint32_t raw = target->toRaw(brush->color());
    target->flush();
    for (const ARect& r : visibleRects(d)) {
        for (int y = r.top; y < r.bottom; ++y) {
            if (!target->isMono()) {
                uint32_t* row = reinterpret_cast<uint32_t*>(target->data() + size_t(y) * target->stride());
                std::fill(row + r.left, row + r.right, 0xFF000000u | raw);
            } else {
                for (int x = r.left; x < r.right; ++x)
                    target->rawSet(x, y, raw);
            }
        }
    }
    target->markDirty();
}

void CDC::FillSolidRect(const ARect& rect, COLORREF c)
{
    CBrush brush(c);
    FillRect(rect, &brush);
}

APoint CDC::MoveTo(int x, int y)
{
    const APoint old = m_current;
    m_current = APoint(x, y);
    return old;
}

int CDC::LineTo(int x, int y)
{
    // The start has to be taken before m_current moves to the end point. The end point itself is
    // not drawn by a solid one-pixel pen on a colour surface: from (0,0) to (5,0) the columns 0 to
    // 4 are marked.
    const APoint pts[2] = {m_current, APoint(x, y)};
    m_current = APoint(x, y);
    Shape s;
    s.type = Shape::kPolyline;
    s.pts = pts;
    s.count = 2;
    render(s, false, true);
    return 1;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c)
{
    CBitmap* target = raster();
    const int dx = x + m_viewportOrg.x, dy = y + m_viewportOrg.y;
    if (!target || visibleRects(ARect(dx, dy, dx + 1, dy + 1)).empty())
        return CLR_INVALID;
    target->SetPixel(dx, dy, c);
    return target->GetPixel(dx, dy);
}

COLORREF CDC::GetPixel(int x, int y) const
{
    CBitmap* target = raster();
    if (!target)
        return CLR_INVALID;
    return target->GetPixel(x + m_viewportOrg.x, y + m_viewportOrg.y);
}

int CDC::BitBlt(int x, int y, int w, int h, const CDC* source, int sx, int sy, uint32_t rop)
{
    if (w <= 0 || h <= 0)
        return 0;
    // The third byte of the code is the ternary operation's table, one result bit per combination
    // of pattern, source and target. For SRCCOPY, 0x00CC0020, it is 0xCC.
    const unsigned code = (rop >> 16) & 0xFFu;
    const bool usesSource = gdi::rop3UsesSource(code);
    const CBitmap* src = (usesSource && source) ? source->raster() : nullptr;
    if (usesSource && !src)
        return 0;
    int dx = x + m_viewportOrg.x, dy = y + m_viewportOrg.y;
    if (src) {
        // Only the part of the source that exists is transferred.
        int sdx = sx + source->m_viewportOrg.x, sdy = sy + source->m_viewportOrg.y;
        const ARect s = ARect::intersect(ARect(sdx, sdy, sdx + w, sdy + h),
                                         ARect(0, 0, src->GetWidth(), src->GetHeight()));
        if (s.IsRectEmpty())
            return 1;
        // What is cut off at the source's left and top moves the destination by the same amount.
        // With sdx -3 and w 10 on a wide enough source, s runs from 0 to 7: dx grows by 3, w
        // becomes 7 and the first source column is 0. From here on sx and sy are device pixels of
        // the source.
        dx += s.left - sdx;
        dy += s.top - sdy;
        w = s.Width();
        h = s.Height();
        sx = s.left;
        sy = s.top;
    }
    if (m_vector) {
        // Printer pages take plain copies of raster sources only.
        if (code != 0xCC || !src)
            return 0;
        cairo_t* cr = context();
        src->flush();
        cairo_surface_t* colour = nullptr;
        if (src->isMono()) {
            colour = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(colour) +
                                                size_t(j) * cairo_image_surface_get_stride(colour))[i] =
                        src->rawGet(sx + i, sy + j) ? 0xFFFFFFFFu : 0xFF000000u;
            cairo_surface_mark_dirty(colour);
        }
        baseMatrix(cr, true, m_dpi);
        // cairo is told where the source's corner goes. The whole bitmap is therefore shifted to
        // dx - sx, dy - sy, which brings its pixel (sx, sy) to (dx, dy), while the converted mask
        // already begins at that pixel. The rectangle then limits the copy to w by h.
        if (colour)
            cairo_set_source_surface(cr, colour, dx, dy);
        else
            cairo_set_source_surface(cr, src->surface(), dx - sx, dy - sy);
        cairo_new_path(cr);
        cairo_rectangle(cr, dx, dy, w, h);
        cairo_fill(cr);
        if (colour)
            cairo_surface_destroy(colour);
        return 1;
    }
    CBitmap* target = raster();
    if (!target)
        return 0;
    const std::vector<ARect> vis = visibleRects(ARect(dx, dy, dx + w, dy + h));
    if (vis.empty())
        return 1;
    // Both copies by rows read the source while writing the target, so they need two different
    // bitmaps; a copy within one bitmap falls through to the snapshot below.
    if (code == 0xCC && src && src != target && !src->isMono() && !target->isMono()) {
        // A plain copy between two colour surfaces: whole rows.
        src->flush();
        target->flush();
        for (const ARect& r : vis) {
            const int count = r.Width();
            for (int yy = r.top; yy < r.bottom; ++yy) {
                const auto* from = reinterpret_cast<const uint32_t*>(
                                       src->data() + size_t(yy - dy + sy) * size_t(src->stride())) +
                                   (r.left - dx + sx);
                auto* to =
                    reinterpret_cast<uint32_t*>(target->data() + size_t(yy) * size_t(target->stride())) +
                    r.left;
                for (int i = 0; i < count; ++i)
                    to[i] = 0xFF000000u | from[i];
            }
        }
        target->markDirty();
        return 1;
    }
    if (!target->isMono() && (!src || (src != target && !src->isMono()))) {
        // Between two colour surfaces (or without a source): whole rows, the operation applied to
        // the pixels in place; the alpha byte of the result is opaque, as rawSet makes it.
        const uint32_t pattern = (m_brush && !m_brush->isNull()) ? target->toRaw(m_brush->color()) : 0u;
        if (src)
            src->flush();
        target->flush();
        for (const ARect& r : vis) {
            const int count = r.Width();
            for (int yy = r.top; yy < r.bottom; ++yy) {
                const uint32_t* from = src ? reinterpret_cast<const uint32_t*>(
                                                 src->data() + size_t(yy - dy + sy) * size_t(src->stride())) +
                                                 (r.left - dx + sx)
                                           : nullptr;
                auto* to =
                    reinterpret_cast<uint32_t*>(target->data() + size_t(yy) * size_t(target->stride())) +
                    r.left;
                gdi::rop3Row(code, pattern, from, to, count);
            }
        }
        target->markDirty();
        return 1;
    }
    // The source is read whole first, so that a context copied onto itself reads the old pixels.
    std::vector<uint32_t> snap;
    if (src) {
        src->flush();
        snap.resize(size_t(w) * size_t(h));
        // Between a mask and a colour surface the values need translating. A set mask bit takes
        // the target's background colour and a clear one its text colour; the other way, pixels
        // equal to the source's background become white and the others black.
        const uint32_t srcBk = src->toRaw(source->m_bkColor);
        const uint32_t onWhite = target->toRaw(m_bkColor), onBlack = target->toRaw(m_textColor);
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                uint32_t v = src->rawGet(sx + i, sy + j);
                if (src->isMono() && !target->isMono())
                    v = v ? onWhite : onBlack;
                else if (!src->isMono() && target->isMono())
                    v = (v == srcBk) ? 0xFFFFFFu : 0u;
                snap[size_t(j) * size_t(w) + size_t(i)] = v;
            }
        }
    }
    const uint32_t pattern = (m_brush && !m_brush->isNull()) ? target->toRaw(m_brush->color()) : 0u;
    target->flush();
    for (const ARect& r : vis) {
        for (int yy = r.top; yy < r.bottom; ++yy) {
            for (int xx = r.left; xx < r.right; ++xx) {
                const uint32_t s = src ? snap[size_t(yy - dy) * size_t(w) + size_t(xx - dx)] : 0u;
                uint32_t v;
                if (code == 0xCC)
                    v = s;
                else
                    v = gdi::rop3(code, pattern, s, target->rawGet(xx, yy));
                target->rawSet(xx, yy, v);
            }
        }
    }
    target->markDirty();
    return 1;
}

int CDC::DrawIcon(int x, int y, int iconId)
{
    const gdi::BuiltinIcon* icon = gdi::builtinIcon(iconId);
    if (!icon)
        return 0;
    const COLORREF outline = m_pen ? m_pen->color() : 0;
    const bool hasInside = m_brush && !m_brush->isNull();
    for (int j = 0; j < 32; ++j) {
        for (int i = 0; i < 32; ++i) {
            // The leftmost pixel of a row is the top bit, so column 0 tests 0x80000000 and column
            // 31 tests 1. Where a pixel is set in both pictures the outline wins. Pixels set in
            // neither are left untouched, so the background shows through.
            const uint32_t bit = 0x80000000u >> i;
            if (icon->outline[j] & bit)
                SetPixel(x + i, y + j, outline);
            else if (hasInside && (icon->inside[j] & bit))
                SetPixel(x + i, y + j, m_brush->color());
        }
    }
    return 1;
}

int CDC::BeginPath()
{
    return 1;
}
int CDC::EndPath()
{
    return 1;
}
int CDC::CloseFigure()
{
    return 1;
}

int CDC::GetDeviceCaps(int index) const
{
    const bool hasTarget = raster() || m_vector;
    switch (index) {
    case TECHNOLOGY:
        return m_kind == kPrinter ? DT_RASPRINTER : (m_kind == kRecording ? DT_METAFILE : DT_RASDISPLAY);
    case HORZRES:
        return hasTarget ? m_width : gdi::screenInfo().width;
    case VERTRES:
        return hasTarget ? m_height : gdi::screenInfo().height;
    case HORZSIZE:
        // Pixels to millimetres through inches: 1920 pixels at 96 dpi are 20 inches, 508 mm.
        return int(std::lround((hasTarget ? m_width : gdi::screenInfo().width) * 25.4 / m_dpi));
    case VERTSIZE:
        return int(std::lround((hasTarget ? m_height : gdi::screenInfo().height) * 25.4 / m_dpi));
    case BITSPIXEL:
        return (raster() && raster()->isMono()) ? 1 : 24;
    case PLANES:
        return 1;
    case RASTERCAPS:
        return m_vector ? 0 : (RC_BITBLT | RC_STRETCHBLT);
    case LOGPIXELSX:
    case LOGPIXELSY:
        return m_dpi;
    default:
        return 0;
    }
}

int CDC::WritePNG(const char* path) const
{
    const CBitmap* target = raster();
    return target ? target->WritePNG(path) : 0;
}

namespace
{
const gdi::FontInstance* fontOf(const CFont* font)
{
    return font ? font->instance().get() : nullptr;
}
} // namespace

int CDC::GetTextMetrics(TEXTMETRIC* tm) const
{
    const gdi::FontInstance* f = fontOf(m_font);
    if (!f || !tm)
        return 0;
    const gdi::FontMetrics& m = f->metrics();
    LOGFONT lf;
    m_font->GetLogFont(&lf);
    *tm = TEXTMETRIC();
    tm->tmHeight = m.height();
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmExternalLeading = m.externalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    tm->tmWeight = f->weight();
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = m_dpi;
    tm->tmItalic = f->italic() ? 1 : 0;
    tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    tm->tmCharSet = lf.lfCharSet;
    tm->tmPitchAndFamily = lf.lfPitchAndFamily;
    return 1;
}

ASize CDC::GetTextExtent(const char* text, int count) const
{
    ASize size;
    GetTextExtentPoint32(text, count, &size);
    return size;
}

int CDC::GetTextExtentPoint32(const char* text, int count, ASize* size) const
{
    const gdi::FontInstance* f = fontOf(m_font);
    if (!f || !size)
        return 0;
    // A negative count means a zero-terminated text. Null text has width 0 but still the height of
    // a line.
    if (!text)
        count = 0;
    else if (count < 0)
        count = int(std::strlen(text));
    *size = ASize(f->textWidth(text, count), f->metrics().height());
    return 1;
}

int CDC::TextOut(int x, int y, const char* text, int count)
{
    return ExtTextOut(x, y, 0, nullptr, text, count, nullptr);
}

void CDC::paintRuns(const std::vector<gdi::PixelRun>& runs, const ARect* limit, COLORREF c)
{
    CBitmap* target = raster();
    if (!target || runs.empty())
        return;
    const std::vector<ARect> vis = visibleWithin(limit);
    if (vis.empty())
        return;
    const uint32_t raw = target->toRaw(c);
    target->flush();
    for (const gdi::PixelRun& run : runs) {
        const int y = run.y + m_viewportOrg.y;
        const int x0 = run.x + m_viewportOrg.x, x1 = x0 + run.len;
        for (const ARect& r : vis) {
            if (y < r.top || y >= r.bottom)
                continue;
            const int from = std::max(x0, r.left), to = std::min(x1, r.right);
            for (int x = from; x < to; ++x)
                target->rawSet(x, y, raw);
        }
    }
    target->markDirty();
}

namespace
{
// Lays glyph coverage over a raster target in one colour: on colour surfaces each pixel moves
// towards the colour by the coverage (grey anti-aliasing), on masks half coverage or more sets it.
class CoverageBlender final : public gdi::GlyphSink
{
  public:
    // Target and rectangle list are held by reference, so both must outlive the blender, which
    // serves a single font.render call in paintGlyphs.
    CoverageBlender(CBitmap& target, const std::vector<ARect>& visible, APoint offset, uint32_t raw)
        : m_target(target), m_visible(visible), m_offset(offset), m_raw(raw)
    {
    }

    void glyph(const gdi::GlyphImage& g) override
    {
        // Glyphs arrive in logical coordinates and the offset takes them to device pixels. Cutting
        // box to each visible rectangle keeps the loops inside both the coverage and the surface.
        const ARect box(g.left + m_offset.x, g.top + m_offset.y, g.left + m_offset.x + g.width,
                        g.top + m_offset.y + g.rows);
        for (const ARect& v : m_visible) {
            const ARect r = ARect::intersect(box, v);
            if (r.IsRectEmpty())
                continue;
            for (int y = r.top; y < r.bottom; ++y) {
                // The row's coverage from the first visible column on.
                const uint8_t* cov = g.coverage + std::ptrdiff_t(y - box.top) * g.pitch + (r.left - box.left);
                if (m_target.isMono()) {
                    for (int x = r.left; x < r.right; ++x)
                        if (cov[x - r.left] >= 128)
                            m_target.rawSet(x, y, m_raw);
                    continue;
                }
                auto* row =
                    reinterpret_cast<uint32_t*>(m_target.data() + std::ptrdiff_t(y) * m_target.stride());
                for (int x = r.left; x < r.right; ++x) {
                    const uint32_t a = cov[x - r.left];
                    if (a == 0)
                        continue;
                    if (a == 255) {
                        row[x] = 0xFF000000u | m_raw;
                        continue;
                    }
                    row[x] = 0xFF000000u | blend(row[x], a);
                }
            }
        }
    }

  private:
    uint32_t blend(uint32_t under, uint32_t a) const
    {
        // Both channel pairs at once: red and blue in one word, green in the other.
        const uint32_t inv = 255 - a;
        // Divides by 255 with rounding and without a division: t = colour * a + under * (255 - a)
        // + 128, then (t + t / 256) / 256. White over black at 128 gives 32640 + 128 = 32768, then
        // 32896 / 256 = 128. A channel reaches at most 65153 before the second step and 65407 in
        // it, below 65536, so nothing carries into the neighbouring channel.
        uint32_t rb = (m_raw & 0xFF00FFu) * a + (under & 0xFF00FFu) * inv + 0x800080u;
        rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
        uint32_t g = (m_raw & 0xFF00u) * a + (under & 0xFF00u) * inv + 0x8000u;
        g = ((g + ((g >> 8) & 0xFF00u)) >> 8) & 0xFF00u;
        return rb | g;
    }

    CBitmap& m_target;
    const std::vector<ARect>& m_visible;
    APoint m_offset;
    uint32_t m_raw;
};
} // namespace

void CDC::paintGlyphs(const gdi::FontInstance& font, const char* text, int count, int x, int baseline,
                      const int* advances, const ARect* limit, COLORREF c)
{
    CBitmap* target = raster();
    if (!target || count <= 0)
        return;
    const std::vector<ARect> vis = visibleWithin(limit);
    if (vis.empty())
        return;
    // cairo's pending drawing has to be in memory before the blender reads the pixels beneath the
    // glyphs. One flush and one markDirty surround the whole text, since the blender itself writes
    // straight to memory.
    target->flush();
    CoverageBlender blender(*target, vis, m_viewportOrg, target->toRaw(c));
    font.render(text, count, x, baseline, advances, blender);
    target->markDirty();
}

// Lays out one line and paints it in layers: the opaque rectangle, the text background, the
// glyphs, and with them or after them the underline and strike-out. The boxes are worked out in
// logical coordinates, and the painting helpers add the viewport origin.
int CDC::ExtTextOut(int x, int y, unsigned options, const ARect* rect, const char* text, int count,
                    const int* dx)
{
    const gdi::FontInstance* f = fontOf(m_font);
    if (!f)
        return 0;
    if (!text)
        count = 0;
    else if (count < 0)
        count = int(std::strlen(text));
    const gdi::FontMetrics& m = f->metrics();
    std::vector<int> advances;
    f->advances(text, count, &advances);
    // dx replaces the font's own widths and must hold count entries. The sum below is built from
    // the final advances, so alignment, background and underline follow the caller's spacing.
    if (dx)
        std::copy(dx, dx + count, advances.begin());
    int width = 0;
    for (int a : advances)
        width += a;

    int left = x;
    // TA_CENTER contains the bit of TA_RIGHT and so serves as the mask for the horizontal choice,
    // as TA_BASELINE does for the vertical one; testing for the TA_RIGHT bit alone would take
    // centred text for right-aligned.
    switch (m_textAlign & TA_CENTER) {
    case TA_RIGHT:
        left = x - width;
        break;
    case TA_CENTER:
        left = x - width / 2;
        break;
    default:
        break;
    }
    int top = y;
    switch (m_textAlign & TA_BASELINE) {
    case TA_BASELINE:
        top = y - m.ascent;
        break;
    case TA_BOTTOM:
        top = y - m.height();
        break;
    default:
        break;
    }
    const int baseline = top + m.ascent;
    const ARect* limit = (options & ETO_CLIPPED) && rect ? rect : nullptr;
    auto limited = [&](ARect r) { return limit ? ARect::intersect(r, *limit) : r; };

    if ((options & ETO_OPAQUE) && rect)
        FillSolidRect(*rect, m_bkColor);
    if (m_bkMode == OPAQUE && width > 0) {
        const ARect box = limited(ARect(left, top, left + width, top + m.height()));
        if (!box.IsRectEmpty())
            FillSolidRect(box, m_bkColor);
    }

    LOGFONT lf;
    m_font->GetLogFont(&lf);
    std::vector<ARect> lines;
    if (lf.lfUnderline)
        lines.emplace_back(left, baseline + m.underlineOffset, left + width,
                           baseline + m.underlineOffset + m.lineThickness);
    if (lf.lfStrikeOut)
        lines.emplace_back(left, baseline - m.strikeOffset, left + width,
                           baseline - m.strikeOffset + m.lineThickness);

    if (m_vector) {
        cairo_t* cr = context();
        if (!cr)
            return 0;
        cairo_save(cr);
        baseMatrix(cr, true, m_dpi);
        cairo_translate(cr, m_viewportOrg.x, m_viewportOrg.y);
        if (limit) {
            ARect l = *limit;
            l.NormalizeRect();
            cairo_new_path(cr);
            cairo_rectangle(cr, l.left, l.top, l.Width(), l.Height());
            cairo_clip(cr);
        }
        cairo_set_source_rgb(cr, GetRValue(m_textColor) / 255.0, GetGValue(m_textColor) / 255.0,
                             GetBValue(m_textColor) / 255.0);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_new_path(cr);
        f->outline(cr, text, count, left, baseline, advances.data());
        for (const ARect& r : lines)
            cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        cairo_fill(cr);
        cairo_restore(cr);
        return 1;
    }
    paintGlyphs(*f, text, count, left, baseline, advances.data(), limit, m_textColor);
    std::vector<gdi::PixelRun> runs;
    for (const ARect& r : lines)
        for (int row = r.top; row < r.bottom; ++row)
            runs.push_back({r.left, row, r.Width()});
    paintRuns(runs, limit, m_textColor);
    return 1;
}

// Works in stages: strip the prefix marks, split into lines, measure, then place the lines with
// ExtTextOut. shown is the text as displayed, and the line and mark positions are offsets into it.
// The return value is the height of all lines together, also when only measuring.
int CDC::DrawText(const char* text, int count, ARect* rect, unsigned format)
{
    const gdi::FontInstance* f = fontOf(m_font);
    if (!f || !rect)
        return 0;
    if (!text)
        count = 0;
    else if (count < 0)
        count = int(std::strlen(text));
    const int lineHeight = f->metrics().height();

    // The shown characters, with the position of the one that a prefix marks.
    std::string shown;
    int marked = -1;
    for (int i = 0; i < count; ++i) {
        const char c = text[i];
        // "&File" becomes File with position 0 marked, and "A&&B" becomes A&B without a mark. An
        // ampersand at the very end is dropped. With several marks the last one counts.
        if (c == '&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < count && text[i + 1] == '&') {
                shown += '&';
                ++i;
            } else if (i + 1 < count) {
                marked = int(shown.size());
            }
            continue;
        }
        shown += c;
    }

    struct Line {
        size_t start, length;
    };
    std::vector<Line> lines;
    const int width = rect->Width();
    auto widthOf = [&](size_t start, size_t length) {
        return f->textWidth(shown.data() + start, int(length));
    };
    auto addParagraph = [&](size_t start, size_t end) {
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back({start, end - start});
            return;
        }
        size_t lineStart = start;
        while (true) {
            // Take words while they fit; the first word of a line is always taken.
            size_t lineEnd = lineStart;
            size_t pos = lineStart;
            // A word is taken together with the spaces before it. For a width of 8 and characters
            // of width 1, "one two three" first takes "one two" (7); adding " three" would give
            // 13, so the line ends there and "three" starts the next.
            while (pos < end) {
                size_t wordEnd = pos;
                while (wordEnd < end && shown[wordEnd] == ' ')
                    ++wordEnd;
                while (wordEnd < end && shown[wordEnd] != ' ')
                    ++wordEnd;
                // The first test lets a word wider than the rectangle through when the line is
                // still empty; without it the outer loop would add empty lines without end.
                if (lineEnd > lineStart && widthOf(lineStart, wordEnd - lineStart) > width)
                    break;
                lineEnd = wordEnd;
                pos = wordEnd;
            }
            lines.push_back({lineStart, lineEnd - lineStart});
            size_t next = lineEnd;
            while (next < end && shown[next] == ' ')
                ++next;
            if (next >= end)
                break;
            lineStart = next;
        }
    };
    if (format & DT_SINGLELINE) {
        std::string flat;
        int flatMarked = -1;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == '\r' || shown[i] == '\n')
                continue;
            if (int(i) == marked)
                flatMarked = int(flat.size());
            flat += shown[i];
        }
        shown = flat;
        marked = flatMarked;
        addParagraph(0, shown.size());
    } else {
        size_t start = 0;
        while (true) {
            size_t end = shown.find('\n', start);
            const size_t stop = end == std::string::npos ? shown.size() : end;
            size_t trimmed = stop;
            // Handles both line ends: "a\r\nb" gives a and b just as "a\nb" does. A break at the
            // very end of the text adds one more empty line, which counts in the height.
            if (trimmed > start && shown[trimmed - 1] == '\r')
                --trimmed;
            addParagraph(start, trimmed);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }

    const int total = lineHeight * int(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, widthOf(l.start, l.length));
        // Only right and bottom change, measured from left and top. When wrapping, the width on
        // entry decides where lines break, and the one returned can be smaller, or larger if a
        // single word did not fit.
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }

    int top = rect->top;
    // Vertical placement applies to a single line only. In a rectangle 30 high a line of 16 starts
    // (30 - 16) / 2 = 7 below the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (rect->Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - lineHeight;
    }
    // ExtTextOut reads the alignment from the context, while x and top below are upper left
    // corners, so the setting is replaced for the loop and put back afterwards. A return added in
    // between would have to restore it too.
    const unsigned savedAlign = SetTextAlign(TA_LEFT | TA_TOP);
    const unsigned options = (format & DT_NOCLIP) ? 0u : unsigned(ETO_CLIPPED);
    const gdi::FontMetrics& m = f->metrics();
    for (const Line& l : lines) {
        const int w = widthOf(l.start, l.length);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->Width() - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        ExtTextOut(x, top, options, rect, shown.data() + l.start, int(l.length), nullptr);
        if (marked >= 0 && size_t(marked) >= l.start && size_t(marked) < l.start + l.length) {
            const int ux = x + widthOf(l.start, size_t(marked) - l.start);
            const int uw = widthOf(size_t(marked), 1);
            const int uy = top + m.ascent + m.underlineOffset;
            if (m_vector) {
                FillSolidRect(ARect(ux, uy, ux + uw, uy + m.lineThickness), m_textColor);
            } else {
                std::vector<gdi::PixelRun> runs;
                for (int row = 0; row < m.lineThickness; ++row)
                    runs.push_back({ux, uy + row, uw});
                paintRuns(runs, (options & ETO_CLIPPED) ? rect : nullptr, m_textColor);
            }
        }
        top += lineHeight;
    }
    SetTextAlign(savedAlign);
    return total;
}
