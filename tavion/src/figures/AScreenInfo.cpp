/*
 * Converts between drawing inches, device pixels and ruler values. Scale, document origin and
 * scroll position are the source values; Sync derives the y scale and the offsets of both
 * directions from them, so each setter ends with Sync. Ruler conversions go through drawing
 * coordinates in both directions and need a ruler info; without one, values pass as pixels.
 */
#include "tavion/figures/AScreenInfo.h"

#include "tavion/figures/ADevice.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/ASaturate.h"
#include "tavion/model/AShellServices.h"

#include <climits>
#include <cmath>

namespace
{
// Sync divides by the scale, so zero, negative, infinite and not-a-number values are turned away
// before they are stored.
bool validScale(double s)
{
    return std::isfinite(s) && s > 0.0;
}
} // namespace

AScreenInfo::AScreenInfo()
{
    Sync();
    // Has to follow Sync, which sets the y scale to -1.
    m_scaleY = 1.0;
}

// The ruler info is not taken over, so a copy's ruler conversions treat values as pixels until
// setRulerInfo is called.
AScreenInfo::AScreenInfo(const AScreenInfo& other)
    : m_scaleX(other.m_scaleX), m_docOrigin(other.m_docOrigin), m_scrollPos(other.m_scrollPos)
{
    Sync();
}

// The offsets are inverses of each other. With scale 100, document origin (1, 2) and scroll (50,
// 30), the pixel offsets are 50 and 170 and the drawing offsets -0.5 and 1.7, so the drawing point
// (0, 1.7) and pixel (50, 0) map to each other.
void AScreenInfo::Sync()
{
    m_scaleY = -m_scaleX;
    m_pixelOffsetX = m_scaleX * m_docOrigin.x - m_scrollPos.x;
    m_drawingOffsetX = m_scrollPos.x / m_scaleX - m_docOrigin.x;
    m_pixelOffsetY = m_scaleX * m_docOrigin.y - m_scrollPos.y;
    m_drawingOffsetY = m_scrollPos.y / (-m_scaleX) + m_docOrigin.y;
}

int AScreenInfo::setZoomFactor(double s)
{
    if (!validScale(s))
        return 0;
    m_scaleX = s;
    Sync();
    return 1;
}

void AScreenInfo::setDocOrigin(const AFPoint& origin)
{
    m_docOrigin = origin;
    Sync();
}

void AScreenInfo::setScrollPos(APoint pos)
{
    m_scrollPos = pos;
    Sync();
}

int AScreenInfo::setPosition(const AFPoint& p, double s)
{
    if (!validScale(s))
        return 0;
    m_scaleX = s;
    // The x sign differs because only y is flipped; p.y lands on pixel row 0 as p.x does on column
    // 0.
    m_docOrigin = AFPoint(-p.x, p.y);
    m_scrollPos = APoint(0, 0);
    Sync();
    return 1;
}

void AScreenInfo::setPosition(const AFPoint& p, const ADevice& d)
{
    const AScreenInfo* ref = d.ScreenInfo();
    APoint pixel;
    ref->drawingToScreen(&p, &pixel);
    m_scaleX = ref->m_scaleX;
    m_docOrigin = ref->m_docOrigin;
    // Scrolling on by p's own pixel brings it to the corner: if p lies at (40, 25) under d, both
    // scroll values grow by that much.
    m_scrollPos = APoint(ref->m_scrollPos.x + pixel.x, ref->m_scrollPos.y + pixel.y);
    Sync();
}

double AScreenInfo::getSnapDistance() const
{
    // Counted in pixels; 3 at a scale of 96 is 0.03125 inch.
    unsigned tolerance = 3;
    AShellServices::get().getHitTestTolerance(tolerance);
    return tolerance / m_scaleX;
}

void AScreenInfo::drawingToScreen(const AFPoint* p, APoint* out) const
{
    int x, y;
    drawingToScreen(p->x, p->y, &x, &y);
    *out = APoint(x, y);
}

int AScreenInfo::drawingToScreen(double length) const
{
    // A length has no position, so the offsets stay out.
    return roundPixel(length * m_scaleX);
}

void AScreenInfo::drawingToScreen(const AFRect* r, ARect* out) const
{
    // AFRect keeps the lower y in "top"; the pixel top comes from the upper y when y flips.
    const double yTop = m_scaleY < 0 ? r->bottom : r->top;
    const double yBottom = m_scaleY < 0 ? r->top : r->bottom;
    drawingToScreen(r->left, yTop, &out->left, &out->top);
    drawingToScreen(r->right, yBottom, &out->right, &out->bottom);
}

void AScreenInfo::drawingToScreen(AQuickMatrix& m) const
{
    // a and c feed the x result and b and d the y result, so each pair takes its axis's scale. The
    // translation is mapped like a point but not rounded.
    m.a *= m_scaleX;
    m.c *= m_scaleX;
    m.b *= m_scaleY;
    m.d *= m_scaleY;
    m.tx = m_scaleX * m.tx + m_pixelOffsetX;
    m.ty = m_scaleY * m.ty + m_pixelOffsetY;
}

void AScreenInfo::screenToDrawing(int px, int py, double* x, double* y) const
{
    if (x)
        *x = px / m_scaleX + m_drawingOffsetX;
    if (y)
        *y = py / m_scaleY + m_drawingOffsetY;
}

void AScreenInfo::screenToDrawing(const APoint* p, AFPoint* out) const
{
    screenToDrawing(p->x, p->y, &out->x, &out->y);
}

double AScreenInfo::screenToDrawing(int length) const
{
    return length / m_scaleX;
}

void AScreenInfo::screenToDrawing(const ARect* r, AFRect* out) const
{
    // With y flipped, the larger pixel row is the lower drawing y, which AFRect keeps in top.
    const int pyLow = m_scaleY < 0 ? r->bottom : r->top;
    const int pyHigh = m_scaleY < 0 ? r->top : r->bottom;
    screenToDrawing(r->left, pyLow, &out->left, &out->top);
    screenToDrawing(r->right, pyHigh, &out->right, &out->bottom);
}

void AScreenInfo::drawingToFixedScreen64(double x, double y, int64_t* fx, int64_t* fy) const
{
    auto fixed = [](double v) -> int64_t {
        // Pixels times 65536, rounded: 1.5 gives 98304.
        const double f = std::floor(v * 65536.0 + 0.5);
        if (!(f == f))
            return 0;
        // The bound lies just under 2^63, so the cast below cannot overflow.
        if (f >= 9.2e18)
            return INT64_MAX;
        if (f <= -9.2e18)
            return INT64_MIN;
        return int64_t(f);
    };
    if (fx)
        *fx = fixed(x * m_scaleX + m_pixelOffsetX);
    if (fy)
        *fy = fixed(y * m_scaleY + m_pixelOffsetY);
}

void AScreenInfo::drawingToFixedScreen(double x, double y, int* fx, int* fy) const
{
    int64_t X, Y;
    drawingToFixedScreen64(x, y, &X, &Y);
    // Pixel 40000 would be 2621440000, above INT_MAX, and is held there.
    auto sat = [](int64_t v) { return int(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v)); };
    if (fx)
        *fx = sat(X);
    if (fy)
        *fy = sat(Y);
}

void AScreenInfo::rulerToScreen(double x, double y, int* px, int* py) const
{
    if (!m_rulerInfo) {
        if (px)
            *px = saturateToInt(x);
        if (py)
            *py = saturateToInt(y);
        return;
    }
    double dx, dy;
    m_rulerInfo->rulerToDrawing(x, y, &dx, &dy);
    drawingToScreen(dx, dy, px, py);
}

void AScreenInfo::rulerToScreen(const AFPoint* p, APoint* out) const
{
    int x, y;
    rulerToScreen(p->x, p->y, &x, &y);
    *out = APoint(x, y);
}

void AScreenInfo::rulerToScreen(const AFRect* r, ARect* out) const
{
    if (!m_rulerInfo) {
        *out = ARect(saturateToInt(r->left), saturateToInt(r->top), saturateToInt(r->right),
                     saturateToInt(r->bottom));
        return;
    }
    AFRect d;
    m_rulerInfo->rulerToDrawing(r, &d);
    drawingToScreen(&d, out);
}

int AScreenInfo::rulerToScreen(double length) const
{
    if (!m_rulerInfo)
        return saturateToInt(length);
    // Ruler units to inches to pixels: 36 at factor 72 and scale 100 gives 50. Origin and
    // direction do not affect a length.
    return roundPixel(length / m_rulerInfo->getFactor() * m_scaleX);
}

void AScreenInfo::screenToRuler(int px, int py, double* x, double* y) const
{
    if (!m_rulerInfo) {
        if (x)
            *x = px;
        if (y)
            *y = py;
        return;
    }
    // Both locals are filled even if the caller passed a null x or y; drawingToRuler then skips
    // the null one.
    double dx, dy;
    screenToDrawing(px, py, &dx, &dy);
    m_rulerInfo->drawingToRuler(dx, dy, x, y);
}

void AScreenInfo::screenToRuler(const APoint* p, AFPoint* out) const
{
    screenToRuler(p->x, p->y, &out->x, &out->y);
}

void AScreenInfo::screenToRuler(const ARect* r, AFRect* out) const
{
    if (!m_rulerInfo) {
        *out = AFRect(r->left, r->top, r->right, r->bottom);
        return;
    }
    AFRect d;
    screenToDrawing(r, &d);
    m_rulerInfo->drawingToRuler(&d, out);
}

double AScreenInfo::screenToRuler(int length) const
{
    if (!m_rulerInfo)
        return length;
    return length / m_scaleX * m_rulerInfo->getFactor();
}
