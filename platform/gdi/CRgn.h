// A region in device pixels: a set of pixel rectangles (rectangles, and polygons broken into the
// pixel runs their fill covers).
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "gdi/GdiTypes.h"

#include <vector>

typedef struct _cairo_region cairo_region_t;

class CRgn
{
  public:
    CRgn();
    CRgn(const CRgn& other);
    CRgn& operator=(const CRgn& other);
    ~CRgn();

    int CreateRectRgn(int left, int top, int right, int bottom);
    int CreateRectRgnIndirect(const ARect& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }
    // The pixels whose centres lie inside the polygon under the fill rule (ALTERNATE or WINDING).
    int CreatePolygonRgn(const APoint* points, int count, int fillMode);
    // The same for several polygons taken as one figure (counts[i] points each): under the
    // alternate rule a pixel covered by an even number of them is outside.
    int CreatePolyPolygonRgn(const APoint* points, const int* counts, int polygons, int fillMode);
    // this = a <mode> b (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY with a only); returns the
    // resulting kind (NULLREGION, SIMPLEREGION, COMPLEXREGION) or RGN_ERROR.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode);
    int CopyRgn(const CRgn* src) { return CombineRgn(src, nullptr, RGN_COPY); }
    void OffsetRgn(int dx, int dy);
    // The bounding box; returns the region's kind.
    int GetRgnBox(ARect* box) const;
    int kind() const;
    int rectCount() const;
    std::vector<ARect> rects() const;
    bool PtInRegion(int x, int y) const;
    bool isEmpty() const { return kind() == NULLREGION; }

    cairo_region_t* handle() const { return m_region; }

  private:
    cairo_region_t* m_region;
};
