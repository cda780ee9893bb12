// A recording context, in place of a metafile context: it logs every output call as one text line
// and keeps the points of every polygon and polyline, so that drawing code can be checked
// exactly. It has a window extent (its size in logical pixels) and draws nowhere unless a raster
// is attached.
#pragma once

#include "gdi/CDC.h"

#include <string>
#include <vector>

class CRecordingDC : public CDC
{
  public:
    struct Polygon {
        bool closed;
        std::vector<APoint> points;
    };

    explicit CRecordingDC(int extentX = 0, int extentY = 0);

    bool isMetaFile() const override { return true; }
    APoint GetWindowExt() const override { return m_extent; }

    int Polygon(const APoint* points, int count) override;
    int Polyline(const APoint* points, int count) override;
    // Logged with the polygon count and the points per polygon; each polygon is kept closed.
    int PolyPolygon(const APoint* points, const int* counts, int polygons) override;
    int Rectangle(int left, int top, int right, int bottom) override;
    int Ellipse(int left, int top, int right, int bottom) override;
    int PaintRgn(const CRgn* region) override;
    void FillRect(const ARect& rect, const CBrush* brush) override;
    int LineTo(int x, int y) override;
    COLORREF SetPixel(int x, int y, COLORREF c) override;
    int BitBlt(int x, int y, int w, int h, const CDC* source, int sx, int sy, uint32_t rop) override;
    int DrawIcon(int x, int y, int iconId) override;
    // Logged with the reference point, options, text, font face and height and text colour.
    int ExtTextOut(int x, int y, unsigned options, const ARect* rect, const char* text, int count,
                   const int* dx) override;
    int BeginPath() override;
    int EndPath() override;

    const std::vector<std::string>& calls() const { return m_calls; }
    const std::vector<struct Polygon>& polygons() const { return m_polygons; }
    void clear();

  private:
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string penAndBrush() const;

    APoint m_extent;
    std::vector<std::string> m_calls;
    std::vector<struct Polygon> m_polygons;
};
