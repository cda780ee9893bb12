// Rectangles, polygons of upright and level edges and right-angled lines on colour surfaces are
// drawn without cairo; these checks draw seeded shapes both through a context and through cairo
// itself (the coverage the context promises) and compare every pixel: rectangle fills, rectangles
// with holes and polygons of axis edges under both fill rules, right-angled one-pixel lines,
// several lines in one call, clip regions, the viewport origin and shapes partly off the surface.
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CRgn.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kW = 40;
constexpr int kH = 30;
constexpr COLORREF kFill = RGB(200, 30, 90);
constexpr COLORREF kLine = RGB(10, 120, 250);

struct Setting {
    const char* name;
    APoint origin;
    std::vector<ARect> clip; // device pixels; none: no clip region
};

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> all = {
        {"plain", {0, 0}, {}},
        {"origin", {7, -4}, {}},
        {"clip", {0, 0}, {ARect(2, 3, 17, 20), ARect(22, 1, 38, 28)}},
        {"origin and clip", {-3, 5}, {ARect(0, 10, 40, 12), ARect(5, 14, 30, 29)}},
    };
    return all;
}

CRgn clipRegion(const Setting& s)
{
    CRgn region;
    region.CreateRectRgnIndirect(s.clip.front());
    for (size_t i = 1; i < s.clip.size(); ++i) {
        CRgn more, both;
        more.CreateRectRgnIndirect(s.clip[i]);
        both.CombineRgn(&region, &more, RGN_OR);
        region.CopyRgn(&both);
    }
    return region;
}

// A context drawing on a white colour bitmap in the setting.
struct Canvas {
    CBitmap bitmap;
    CDC dc;
    explicit Canvas(const Setting& s)
    {
        EXPECT_TRUE(bitmap.CreateBitmap(kW, kH, 1, 24));
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(ARect(0, 0, kW, kH), RGB(255, 255, 255));
        if (!s.clip.empty()) {
            const CRgn region = clipRegion(s);
            dc.SelectClipRgn(&region);
        }
        dc.SetViewportOrg(s.origin.x, s.origin.y);
    }
    std::vector<COLORREF> pixels() const
    {
        std::vector<COLORREF> out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out.push_back(bitmap.GetPixel(x, y));
        return out;
    }
};

// The same drawing made by cairo: aliased, a one-pixel line through the pixel centres with butt
// ends and mitred corners (the context's cosmetic pen and its miter limit of 10).
class Reference
{
  public:
    explicit Reference(const Setting& s)
    {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
        m_cr = cairo_create(m_surface);
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        cairo_paint(m_cr);
        // The clip as the context gives it to cairo: the region's rectangles (cairo's coverage
        // of slanted edges depends on how the clip is made up).
        if (!s.clip.empty()) {
            for (const ARect& r : clipRegion(s).rects())
                cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
            cairo_clip(m_cr);
        }
        cairo_translate(m_cr, s.origin.x, s.origin.y);
    }
    ~Reference()
    {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void fill(const std::vector<std::vector<APoint>>& contours, bool winding, COLORREF c)
    {
        source(c);
        cairo_set_fill_rule(m_cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_new_path(m_cr);
        for (const auto& contour : contours) {
            trace(contour, 0.0);
            cairo_close_path(m_cr);
        }
        cairo_fill(m_cr);
    }
    // Each line a stroke of its own; closed lines end where they began.
    void stroke(const std::vector<std::vector<APoint>>& lines, COLORREF c, bool closed = false)
    {
        source(c);
        cairo_set_line_width(m_cr, 1);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(m_cr, 10);
        for (const auto& line : lines) {
            if (line.size() < 2)
                continue;
            cairo_new_path(m_cr);
            trace(line, 0.5);
            if (closed)
                cairo_close_path(m_cr);
            cairo_stroke(m_cr);
        }
    }
    std::vector<COLORREF> pixels()
    {
        cairo_surface_flush(m_surface);
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        const int stride = cairo_image_surface_get_stride(m_surface);
        std::vector<COLORREF> out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x];
                out.push_back(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
            }
        return out;
    }

  private:
    void source(COLORREF c)
    {
        cairo_set_source_rgb(m_cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    }
    void trace(const std::vector<APoint>& pts, double offset)
    {
        cairo_move_to(m_cr, pts[0].x + offset, pts[0].y + offset);
        for (size_t i = 1; i < pts.size(); ++i)
            cairo_line_to(m_cr, pts[i].x + offset, pts[i].y + offset);
    }
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
};

// An axis-parallel rectangle as a contour: any starting corner, either sense, four points or
// five with the first repeated; sometimes without width or height, sometimes off the surface.
std::vector<APoint> randomRectangle(std::mt19937& rng)
{
    std::uniform_int_distribution<int> x(-12, kW + 4), y(-12, kH + 4), size(0, 16), coin(0, 1), corner(0, 3);
    const int left = x(rng), top = y(rng);
    const int right = left + (coin(rng) ? size(rng) : size(rng) / 4);
    const int bottom = top + (coin(rng) ? size(rng) : size(rng) / 4);
    const APoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const int first = corner(rng);
    const int step = coin(rng) ? 1 : 3;
    std::vector<APoint> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(corners[(first + i * step) % 4]);
    if (coin(rng))
        out.push_back(out.front());
    return out;
}

// A closed contour of pieces along the axes (its last piece back to the first point is implied):
// it may cross itself, run back over itself or have pieces without length. `step` is the grid its
// points lie on: a coarse grid makes edges of contours fall on one another.
std::vector<APoint> randomAxisContour(std::mt19937& rng, int step)
{
    std::uniform_int_distribution<int> x(-8 / step, (kW + 4) / step), y(-8 / step, (kH + 4) / step),
        length(-12 / step, 12 / step), turns(1, 5), coin(0, 1);
    std::vector<APoint> out{{x(rng) * step, y(rng) * step}};
    bool horizontal = coin(rng) != 0;
    for (int i = 2 * turns(rng); i > 0; --i) {
        const APoint last = out.back();
        const int d = length(rng) * step;
        out.push_back(horizontal ? APoint(last.x + d, last.y) : APoint(last.x, last.y + d));
        horizontal = !horizontal;
    }
    // The last corner, so that the implied piece back to the start runs along an axis too.
    const APoint last = out.back(), first = out.front();
    out.push_back(horizontal ? APoint(first.x, last.y) : APoint(last.x, first.y));
    return out;
}

// The outline of a rectangle's stroke as the drawing traces it, one polygon: the outer contour,
// then the inner one from the same corner (the two joined by a slit along the edge), either sense
// for each; a stroke thinner than a pixel leaves sides of no width.
std::vector<APoint> randomTracedRing(std::mt19937& rng)
{
    std::uniform_int_distribution<int> x(-6, kW), y(-6, kH), size(0, 16), width(0, 3), coin(0, 1);
    const int left = x(rng), top = y(rng), right = left + size(rng), bottom = top + size(rng);
    const int l = left + width(rng), t = top + width(rng);
    const int r = std::max(l, right - width(rng)), b = std::max(t, bottom - width(rng));
    std::vector<APoint> outer{{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    std::vector<APoint> inner{{l, t}, {r, t}, {r, b}, {l, b}};
    // Inner corner below or beside the outer one, so that the slit runs along an axis.
    if (coin(rng))
        inner.front().x = left, inner.back().x = left;
    else
        inner.front().y = top, inner[1].y = top;
    if (coin(rng))
        std::reverse(outer.begin() + 1, outer.end());
    if (coin(rng))
        std::reverse(inner.begin() + 1, inner.end());
    std::vector<APoint> out = outer;
    out.push_back(outer.front());
    out.insert(out.end(), inner.begin(), inner.end());
    out.push_back(inner.front());
    return out;
}

// A line of pieces along the axes, turning by a right angle at each inner point.
std::vector<APoint> randomRightAngledLine(std::mt19937& rng)
{
    std::uniform_int_distribution<int> x(-6, kW + 2), y(-6, kH + 2), length(1, 12), count(2, 8), coin(0, 1);
    std::vector<APoint> out{{x(rng), y(rng)}};
    bool horizontal = coin(rng) != 0;
    for (int i = count(rng); i > 1; --i) {
        const int d = length(rng) * (coin(rng) ? 1 : -1);
        const APoint last = out.back();
        out.push_back(horizontal ? APoint(last.x + d, last.y) : APoint(last.x, last.y + d));
        horizontal = !horizontal;
    }
    return out;
}

// A line of pieces along the axes that may also run on along the same axis, run back over the
// last piece, or have no length.
std::vector<APoint> randomAxisLine(std::mt19937& rng)
{
    std::uniform_int_distribution<int> x(-6, kW + 2), y(-6, kH + 2), length(-8, 8), count(2, 8), turn(0, 2);
    std::vector<APoint> out{{x(rng), y(rng)}};
    bool horizontal = turn(rng) != 0;
    for (int i = count(rng); i > 1; --i) {
        const int d = length(rng);
        const APoint last = out.back();
        out.push_back(horizontal ? APoint(last.x + d, last.y) : APoint(last.x, last.y + d));
        if (turn(rng) != 0)
            horizontal = !horizontal;
    }
    return out;
}

// Any line: slanted pieces, straight continuations, turning back.
std::vector<APoint> randomLine(std::mt19937& rng)
{
    std::uniform_int_distribution<int> x(-6, kW + 2), y(-6, kH + 2), count(2, 6);
    std::vector<APoint> out;
    for (int i = count(rng); i > 0; --i)
        out.emplace_back(x(rng), y(rng));
    return out;
}

std::vector<APoint> joined(const std::vector<std::vector<APoint>>& parts, std::vector<int>& counts)
{
    std::vector<APoint> out;
    counts.clear();
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
        counts.push_back(int(part.size()));
    }
    return out;
}

// The shape filled through a context in the setting (one polygon, or several in one call) and by
// cairo, under the winding or the alternate rule: both pictures.
struct Filled {
    std::vector<COLORREF> ours, cairo;
};
Filled fillBothWays(const Setting& s, const std::vector<std::vector<APoint>>& shape, bool winding)
{
    Canvas ours(s);
    CBrush brush(kFill);
    ours.dc.SelectObject(&brush);
    ours.dc.SelectStockObject(NULL_PEN);
    ours.dc.SetPolyFillMode(winding ? WINDING : ALTERNATE);
    std::vector<int> counts;
    const std::vector<APoint> points = joined(shape, counts);
    if (shape.size() == 1)
        ours.dc.Polygon(points.data(), int(points.size()));
    else
        ours.dc.PolyPolygon(points.data(), counts.data(), int(counts.size()));
    Reference cairo(s);
    cairo.fill(shape, winding, kFill);
    return {ours.pixels(), cairo.pixels()};
}

// The first differing pixel and a picture of both ('a': ours only, 'b': cairo's only), for the
// failure message.
std::string firstDifference(const std::vector<COLORREF>& ours, const std::vector<COLORREF>& cairo)
{
    std::string out;
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != cairo[i] && out.empty())
            out = "pixel (" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + ")\n";
    for (size_t i = 0; i < ours.size(); ++i) {
        const bool a = ours[i] != RGB(255, 255, 255), b = cairo[i] != RGB(255, 255, 255);
        out += ours[i] == cairo[i] ? (a ? '#' : '.') : (a && !b ? 'a' : (b && !a ? 'b' : 'x'));
        if (i % kW == kW - 1)
            out += '\n';
    }
    return out;
}

std::string describe(const std::vector<std::vector<APoint>>& parts)
{
    std::string out;
    for (const auto& part : parts) {
        out += "[";
        for (const APoint& p : part)
            out += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
        out += " ]";
    }
    return out;
}

TEST(GdiAxisShapes, RectangleFillsCoverThePixelsCairoCovers)
{
    // One rectangle, one within another (either first, either sense, edges shared or not) and
    // rectangles anywhere (those stay with cairo).
    std::mt19937 rng(4101);
    std::uniform_int_distribution<int> kind(0, 2), contours(2, 4), coin(0, 1), inset(0, 2);
    for (const Setting& s : settings())
        for (int round = 0; round < 400; ++round) {
            std::vector<std::vector<APoint>> shape{randomRectangle(rng)};
            const int k = kind(rng);
            if (k == 1) {
                const std::vector<APoint>& outer = shape.front();
                const int left = std::min(outer[0].x, outer[2].x) + inset(rng);
                const int top = std::min(outer[0].y, outer[2].y) + inset(rng);
                const int right = std::max(left, std::max(outer[0].x, outer[2].x) - inset(rng));
                const int bottom = std::max(top, std::max(outer[0].y, outer[2].y) - inset(rng));
                std::vector<APoint> inner{{left, top}, {right, top}, {right, bottom}, {left, bottom}};
                if (coin(rng))
                    std::reverse(inner.begin(), inner.end());
                shape.insert(coin(rng) ? shape.end() : shape.begin(), inner);
            } else if (k == 2) {
                for (int i = contours(rng); i > 1; --i)
                    shape.push_back(randomRectangle(rng));
            }
            const bool winding = coin(rng) != 0;
            const auto [a, b] = fillBothWays(s, shape, winding);
            ASSERT_TRUE(a == b) << s.name << ", round " << round << ", " << shape.size() << " contours, "
                                << (winding ? "winding" : "alternate") << " " << describe(shape) << ": "
                                << firstDifference(a, b);
        }
}

TEST(GdiAxisShapes, AxisPolygonFillsCoverThePixelsCairoCovers)
{
    // Polygons of upright and level edges only, as one polygon or several: any contours, contours
    // on a coarse grid (edges lying on one another in either sense), and traced stroke outlines.
    struct Case {
        const char* name;
        int grid; // of the contours' points; 0: a traced ring
    };
    const Case cases[] = {{"contours", 1}, {"coarse contours", 4}, {"traced rings", 0}};
    std::mt19937 rng(4104);
    std::uniform_int_distribution<int> coin(0, 1), contours(1, 3);
    for (const Case& c : cases)
        for (const Setting& s : settings())
            for (int round = 0; round < 400; ++round) {
                std::vector<std::vector<APoint>> shape;
                if (c.grid == 0)
                    shape.push_back(randomTracedRing(rng));
                for (int i = c.grid == 0 ? 0 : contours(rng); i > 0; --i)
                    shape.push_back(randomAxisContour(rng, c.grid));
                const bool winding = coin(rng) != 0;
                const auto [a, b] = fillBothWays(s, shape, winding);
                ASSERT_TRUE(a == b) << c.name << ", " << s.name << ", round " << round << ", "
                                    << (winding ? "winding" : "alternate") << " " << describe(shape) << ": "
                                    << firstDifference(a, b);
            }
}

TEST(GdiAxisShapes, RectanglesOnASharedEdgeMatchCairo)
{
    // Arrangements where edges of the two rectangles lie on one line: side by side in opposite
    // senses (cairo's coverage there is not the fill rule's), one within the other on a shared
    // edge, and the same rectangle twice in opposite senses.
    struct Case {
        const char* name;
        std::vector<std::vector<APoint>> shape;
    };
    const Case cases[] = {
        {"side by side", {{{5, 9}, {5, 14}, {10, 14}, {10, 9}}, {{10, 11}, {16, 11}, {16, 13}, {10, 13}}}},
        {"side by side, turned",
         {{{6, 6}, {6, 15}, {10, 15}, {10, 6}}, {{10, 6}, {14, 6}, {14, 13}, {10, 13}}}},
        {"within, on an edge", {{{4, 4}, {20, 4}, {20, 16}, {4, 16}}, {{4, 4}, {4, 10}, {12, 10}, {12, 4}}}},
        {"twice, opposite", {{{3, 3}, {9, 3}, {9, 8}, {3, 8}}, {{3, 3}, {3, 8}, {9, 8}, {9, 3}}}},
    };
    for (const Case& c : cases)
        for (const bool winding : {true, false}) {
            const auto [a, b] = fillBothWays(settings().front(), c.shape, winding);
            EXPECT_TRUE(a == b) << c.name << (winding ? ", winding" : ", alternate") << ": "
                                << firstDifference(a, b);
        }
}

TEST(GdiAxisShapes, FilledAndOutlinedRectangleMatchesCairo)
{
    // The fill without cairo and the outline with it, in that order.
    std::mt19937 rng(4102);
    for (const Setting& s : settings())
        for (int round = 0; round < 100; ++round) {
            const std::vector<APoint> rect = randomRectangle(rng);
            Canvas ours(s);
            CBrush brush(kFill);
            CPen pen(PS_SOLID, 0, kLine);
            ours.dc.SelectObject(&brush);
            ours.dc.SelectObject(&pen);
            ours.dc.Polygon(rect.data(), int(rect.size()));
            Reference cairo(s);
            cairo.fill({rect}, false, kFill);
            cairo.stroke({rect}, kLine, true);
            const std::vector<COLORREF> a = ours.pixels(), b = cairo.pixels();
            ASSERT_TRUE(a == b) << s.name << ", round " << round << ": " << firstDifference(a, b);
        }
}

TEST(GdiAxisShapes, LinesMatchCairoLineByLine)
{
    // Lines along the axes take the way without cairo (turning by right angles, or also running
    // on, running back and with pieces of no length); any other line (and a call mixing both) is
    // stroked by cairo one line at a time: lines stroked together cover other pixels.
    struct Case {
        const char* name;
        std::vector<APoint> (*make)(std::mt19937&);
        bool mixed;
    };
    const Case cases[] = {
        {"right-angled", randomRightAngledLine, false},
        {"along the axes", randomAxisLine, false},
        {"slanted", randomLine, false},
        {"mixed", randomRightAngledLine, true},
    };
    std::mt19937 rng(4103);
    std::uniform_int_distribution<int> lines(1, 4);
    for (const Case& c : cases)
        for (const Setting& s : settings())
            for (int round = 0; round < 150; ++round) {
                std::vector<std::vector<APoint>> parts;
                for (int i = lines(rng); i > 0; --i)
                    parts.push_back(c.make(rng));
                if (c.mixed)
                    parts.push_back(randomLine(rng));
                Canvas ours(s);
                CPen pen(PS_SOLID, 0, kLine);
                ours.dc.SelectObject(&pen);
                std::vector<int> counts;
                const std::vector<APoint> points = joined(parts, counts);
                if (parts.size() == 1)
                    ours.dc.Polyline(points.data(), int(points.size()));
                else
                    ours.dc.PolyPolyline(points.data(), counts.data(), int(counts.size()));
                Reference cairo(s);
                cairo.stroke(parts, kLine);
                const std::vector<COLORREF> a = ours.pixels(), b = cairo.pixels();
                ASSERT_TRUE(a == b) << c.name << ", " << s.name << ", round " << round << ", " << parts.size()
                                    << " lines " << describe(parts) << ": " << firstDifference(a, b);
            }
}

TEST(GdiAxisShapes, LinesInAMixModeAreCombinedOneAfterTheOther)
{
    // Two crossing lines in XOR: the crossing pixel is combined twice and shows the background.
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateBitmap(8, 8, 1, 24));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    dc.FillSolidRect(ARect(0, 0, 8, 8), RGB(0, 0, 0));
    CPen pen(PS_SOLID, 0, RGB(255, 255, 255));
    dc.SelectObject(&pen);
    dc.SetROP2(R2_XORPEN);
    const APoint points[] = {{1, 4}, {7, 4}, {4, 1}, {4, 7}};
    const int counts[] = {2, 2};
    ASSERT_EQ(dc.PolyPolyline(points, counts, 2), 1);
    EXPECT_EQ(bitmap.GetPixel(2, 4), RGB(255, 255, 255));
    EXPECT_EQ(bitmap.GetPixel(4, 2), RGB(255, 255, 255));
    EXPECT_EQ(bitmap.GetPixel(4, 4), RGB(0, 0, 0));
    const int bad[] = {2, -1};
    EXPECT_EQ(dc.PolyPolyline(points, bad, 2), 0);
}

} // namespace
