/*
 * Keeps a set of pixels as a cairo region that each object owns alone and replaces whenever it is
 * built anew. Rectangles go to cairo directly, while polygons are first filled into a
 * one-byte-per-pixel mask whose runs are then gathered row by row. CombineRgn works out its result
 * on a copy before it touches its own region. Right and bottom edges are exclusive throughout, and
 * the region's kind follows from the number of rectangles cairo holds for it.
 */
#include "gdi/CRgn.h"

#include "gdi/GdiTypes.h"

#include <cairo.h>

#include <algorithm>
#include <climits>

CRgn::CRgn() : m_region(cairo_region_create()) {}

CRgn::CRgn(const CRgn& other) : m_region(cairo_region_copy(other.m_region)) {}

CRgn& CRgn::operator=(const CRgn& other)
{
    if (this != &other) {
        // The copy is made before the old region goes; on self-assignment there is nothing to do.
        cairo_region_t* copy = cairo_region_copy(other.m_region);
        cairo_region_destroy(m_region);
        m_region = copy;
    }
    return *this;
}

CRgn::~CRgn()
{
    cairo_region_destroy(m_region);
}

int CRgn::CreateRectRgn(int left, int top, int right, int bottom)
{
    cairo_region_destroy(m_region);
    // Corners may come in any order: (10, 5, 2, 9) becomes x 2, y 5, width 8, height 4. Without
    // area the region is empty, which still counts as success.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    cairo_rectangle_int_t r{left, top, right - left, bottom - top};
    m_region = (r.width > 0 && r.height > 0) ? cairo_region_create_rectangle(&r) : cairo_region_create();
    return 1;
}

int CRgn::CreatePolygonRgn(const APoint* points, int count, int fillMode)
{
    if (!points || count < 3) {
        cairo_region_destroy(m_region);
        m_region = cairo_region_create();
        return 1;
    }
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

int CRgn::CreatePolyPolygonRgn(const APoint* points, const int* counts, int polygons, int fillMode)
{
    // The old region goes first, so every early return below leaves an empty region, whether it
    // reports 1 (nothing to cover) or 0 (bad count or no mask).
    cairo_region_destroy(m_region);
    m_region = cairo_region_create();
    if (!points || !counts || polygons < 1)
        return 1;
    int total = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0)
            return 0;
        total += counts[i];
    }
    if (total < 3)
        return 1;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (int i = 0; i < total; ++i) {
        x0 = std::min(x0, points[i].x);
        y0 = std::min(y0, points[i].y);
        x1 = std::max(x1, points[i].x);
        y1 = std::max(y1, points[i].y);
    }
    // The mask is just as large as the box around all points, and the points are shifted by (x0,
    // y0) to fit it. Its memory therefore grows with the area of the box, not with the number of
    // points.
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return 1;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return 0;
    }
    cairo_t* cr = cairo_create(s);
    // Without antialiasing a pixel is either fully covered or not at all, which is what a region
    // needs.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    const APoint* p = points;
    for (int i = 0; i < polygons; ++i) {
        const int n = counts[i];
        // Fewer than three points enclose nothing, but p must still step over them to reach the
        // next polygon.
        if (n >= 3) {
            cairo_move_to(cr, p[0].x - x0, p[0].y - y0);
            for (int k = 1; k < n; ++k)
                cairo_line_to(cr, p[k].x - x0, p[k].y - y0);
            cairo_close_path(cr);
        }
        p += n;
    }
    // One fill for all the paths lets the rule work across polygons: under ALTERNATE, a square
    // from 3 to 7 within one from 0 to 10 leaves a hole.
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo must finish its pending drawing before the pixels are read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + size_t(y) * stride;
        int x = 0;
        while (x < w) {
            while (x < w && row[x] < 128)
                ++x;
            // With x0 = 10 and mask pixels 2 to 4 set, start is 2 and x stops at 5, giving a
            // rectangle at x 12, 3 wide and 1 high.
            int start = x;
            while (x < w && row[x] >= 128)
                ++x;
            if (x > start) {
                cairo_rectangle_int_t r{x0 + start, y0 + y, x - start, 1};
                cairo_region_union_rectangle(m_region, &r);
            }
        }
    }
    cairo_surface_destroy(s);
    return 1;
}

int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode)
{
    if (!a)
        return RGN_ERROR;
    // Working on a copy lets this object also be a or b, and leaves it unchanged on every error
    // return.
    cairo_region_t* r = cairo_region_copy(a->m_region);
    cairo_status_t st = CAIRO_STATUS_SUCCESS;
    if (mode != RGN_COPY) {
        if (!b) {
            cairo_region_destroy(r);
            return RGN_ERROR;
        }
        switch (mode) {
        case RGN_AND:
            st = cairo_region_intersect(r, b->m_region);
            break;
        case RGN_OR:
            st = cairo_region_union(r, b->m_region);
            break;
        case RGN_XOR:
            st = cairo_region_xor(r, b->m_region);
            break;
        case RGN_DIFF:
            st = cairo_region_subtract(r, b->m_region);
            break;
        default:
            cairo_region_destroy(r);
            return RGN_ERROR;
        }
    }
    if (st != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(r);
        return RGN_ERROR;
    }
    cairo_region_destroy(m_region);
    m_region = r;
    return kind();
}

void CRgn::OffsetRgn(int dx, int dy)
{
    cairo_region_translate(m_region, dx, dy);
}

int CRgn::GetRgnBox(ARect* box) const
{
    cairo_rectangle_int_t e;
    cairo_region_get_extents(m_region, &e);
    if (box)
        *box = ARect(e.x, e.y, e.x + e.width, e.y + e.height);
    return kind();
}

int CRgn::kind() const
{
    const int n = cairo_region_num_rectangles(m_region);
    // An L shape needs two rectangles and is therefore COMPLEXREGION; any single rectangle is
    // SIMPLEREGION.
    return n == 0 ? NULLREGION : (n == 1 ? SIMPLEREGION : COMPLEXREGION);
}

int CRgn::rectCount() const
{
    return cairo_region_num_rectangles(m_region);
}

std::vector<ARect> CRgn::rects() const
{
    std::vector<ARect> out;
    const int n = cairo_region_num_rectangles(m_region);
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(m_region, i, &r);
        out.emplace_back(r.x, r.y, r.x + r.width, r.y + r.height);
    }
    return out;
}

bool CRgn::PtInRegion(int x, int y) const
{
    return cairo_region_contains_point(m_region, x, y) != 0;
}
