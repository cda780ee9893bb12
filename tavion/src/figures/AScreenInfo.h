// The mapping between drawing coordinates (inches, y up) and device pixels (y down) of one view
// or device: a scale (pixels per inch), a document origin and a scroll position. A drawing point
// (x, y) lands on pixel (floor(x·scaleX + pixelOffsetX + 0.5), floor(y·scaleY + pixelOffsetY + 0.5));
// a pixel maps back as (px / scaleX + drawingOffsetX, py / scaleY + drawingOffsetY).
//
// The default instance maps one to one without flipping y (scaleY +1); every setter and the copy
// constructor re-derive scaleY as −scaleX, so a copy of the default instance does flip y.
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "tavion/figures/ASaturate.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AQuickMatrix.h"

#include <cmath>
#include <cstdint>

class ADevice;
class ARulerInfo;

class AScreenInfo
{
  public:
    AScreenInfo();
    AScreenInfo(const AScreenInfo& other);
    // Copies every field, ruler info included, without re-deriving.
    AScreenInfo& operator=(const AScreenInfo& other) = default;

    // A scale that is not a positive finite number is refused: 0 and nothing changes.
    int setZoomFactor(double s);
    double getZoomFactor() const { return m_scaleX; }
    void setDocOrigin(const AFPoint& origin);
    const AFPoint& getDocOrigin() const { return m_docOrigin; }
    void setScrollPos(APoint pos);
    APoint getScrollPos() const { return m_scrollPos; }
    void setRulerInfo(ARulerInfo* info) { m_rulerInfo = info; }
    ARulerInfo* getRulerInfo() const { return m_rulerInfo; }

    // Scale s, document origin (−p.x, p.y), no scroll: p maps to pixel x 0. A scale that is not a
    // positive finite number is refused (0, nothing changes).
    int setPosition(const AFPoint& p, double s);
    // d's scale and origin, scrolled so that p maps to pixel (0, 0) at d's resolution.
    void setPosition(const AFPoint& p, const ADevice& d);

    double getScaleX() const { return m_scaleX; }
    double getScaleY() const { return m_scaleY; }
    double getPixelOffsetX() const { return m_pixelOffsetX; }
    double getPixelOffsetY() const { return m_pixelOffsetY; }
    double getDrawingOffsetX() const { return m_drawingOffsetX; }
    double getDrawingOffsetY() const { return m_drawingOffsetY; }

    // The hit-test tolerance of the configuration in drawing units.
    double getSnapDistance() const;

    // Inline: a drawing converts every point of every figure it draws.
    void drawingToScreen(double x, double y, int* px, int* py) const
    {
        if (px)
            *px = roundPixel(x * m_scaleX + m_pixelOffsetX);
        if (py)
            *py = roundPixel(y * m_scaleY + m_pixelOffsetY);
    }
    void drawingToScreen(const AFPoint* p, APoint* out) const;
    int drawingToScreen(double length) const;
    // Ordered top-left to bottom-right for either sign of scaleY.
    void drawingToScreen(const AFRect* r, ARect* out) const;
    void drawingToScreen(AQuickMatrix& m) const;
    void screenToDrawing(int px, int py, double* x, double* y) const;
    void screenToDrawing(const APoint* p, AFPoint* out) const;
    double screenToDrawing(int length) const;
    void screenToDrawing(const ARect* r, AFRect* out) const;
    // 16.16 fixed-point pixels, saturated to the 32-bit range.
    void drawingToFixedScreen(double x, double y, int* fx, int* fy) const;
    // The same in 64 bits (no saturation needed for any pixel in the 16-bit range).
    void drawingToFixedScreen64(double x, double y, int64_t* fx, int64_t* fy) const;

    // Through the ruler info; without one, ruler values are taken as pixels (truncated).
    void rulerToScreen(double x, double y, int* px, int* py) const;
    void rulerToScreen(const AFPoint* p, APoint* out) const;
    void rulerToScreen(const AFRect* r, ARect* out) const;
    int rulerToScreen(double length) const;
    void screenToRuler(int px, int py, double* x, double* y) const;
    void screenToRuler(const APoint* p, AFPoint* out) const;
    void screenToRuler(const ARect* r, AFRect* out) const;
    double screenToRuler(int length) const;

    // floor(v + 0.5) saturated to the 32-bit range (0 for a value that is not a number).
    static int roundPixel(double v)
    {
        const double h = v + 0.5;
        // Inside the int range the floor is the truncation, less one below a negative value that
        // is not whole (exact, and without a call); the rest as floor and saturation give it.
        if (h > -2147483648.0 && h < 2147483647.0) {
            const int t = int(h);
            return double(t) > h ? t - 1 : t;
        }
        return saturateToInt(std::floor(h));
    }

  private:
    void Sync();

    double m_scaleX = 1.0;
    double m_scaleY = -1.0;
    AFPoint m_docOrigin;
    APoint m_scrollPos;
    double m_pixelOffsetX = 0.0;
    double m_drawingOffsetX = 0.0;
    double m_pixelOffsetY = 0.0;
    double m_drawingOffsetY = 0.0;
    ARulerInfo* m_rulerInfo = nullptr;
};
