// A drawing context: the target surface (a memory bitmap, a window's client surface, a printer
// page or nothing), the selected pen, brush and bitmap, the mix mode, fill rule, clip region and
// viewport origin, with a stack of saved states. Coordinates are logical pixels; the viewport
// origin is added to reach device pixels. Clip regions are in device pixels.
//
// Coverage is computed by cairo with antialiasing off: a fill covers the pixels whose centres lie
// inside the outline; a line of odd pixel width runs through pixel centres. A plain copy mix mode
// on a colour surface lets cairo paint directly; every other mix mode, and every drawing on a
// 1-bit mask, applies the operation pixel by pixel on the buffer. Block transfers evaluate the
// ternary raster operation on the pixels (pattern = the selected brush), also when a context
// copies onto itself.
//
// Text is drawn in the selected font (the stock DEFAULT_GUI_FONT until another is selected) in
// the text colour, whatever the mix mode; glyphs are FreeType's grey anti-aliased renderings on
// raster targets (masks take the pixels at least half covered) and their outlines on printer
// pages, placed with the face's kerning. Text positions and extents are whole logical pixels.
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "gdi/ASize.h"
#include "gdi/CBitmap.h"
#include "gdi/CFont.h"
#include "gdi/CGdiObject.h"
#include "gdi/CRgn.h"
#include "gdi/GdiTypes.h"

#include <memory>
#include <vector>

typedef struct _cairo cairo_t;
namespace gdi
{
struct PixelRun;
class FontInstance;
} // namespace gdi
typedef struct _cairo_surface cairo_surface_t;

class CDC
{
  public:
    enum Kind { kNone = 0, kMemory = 1, kWindow = 2, kPrinter = 3, kRecording = 4 };

    CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    Kind kind() const { return m_kind; }
    // A memory context; it draws on the bitmap selected into it. Returns 1.
    int CreateCompatibleDC(const CDC* ref);
    // Releases the target and every selection (the context draws nowhere afterwards).
    void DeleteDC();

    // Selection; each returns the previously selected object.
    CBitmap* SelectObject(CBitmap* bitmap);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CGdiObject* SelectStockObject(int index);
    CFont* GetCurrentFont() const { return m_font; }
    CBitmap* GetSelectedBitmap() const { return m_bitmap; }
    CPen* GetCurrentPen() const { return m_pen; }
    CBrush* GetCurrentBrush() const { return m_brush; }

    // Attributes; each setter returns the previous value.
    int SetROP2(int mode);
    int GetROP2() const { return m_rop2; }
    int SetPolyFillMode(int mode);
    int GetPolyFillMode() const { return m_fillMode; }
    int SetBkMode(int mode);
    int GetBkMode() const { return m_bkMode; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return m_textColor; }
    // Returns 1 and the previous limit; limits below 1 are refused (0).
    int SetMiterLimit(float limit, float* old = nullptr);
    float GetMiterLimit() const { return m_miterLimit; }
    // TA_LEFT, TA_CENTER or TA_RIGHT with TA_TOP, TA_BASELINE or TA_BOTTOM: where the reference
    // point of TextOut and ExtTextOut lies on the text's box.
    unsigned SetTextAlign(unsigned align);
    APoint SetViewportOrg(int x, int y);
    APoint GetViewportOrg() const { return m_viewportOrg; }

    // Saves attributes, selections and clip; returns the new depth (1 for the first save).
    int SaveDC();
    // Restores the state of that depth (a negative value counts back from the top); 0 when there
    // is no such state.
    int RestoreDC(int saved);

    // Clipping. SelectClipRgn copies the region (device pixels) or removes the clip (null).
    // ExtSelectClipRgn combines it with the present clip (no clip counts as the whole surface).
    // Each returns the kind of the resulting clip (NULLREGION, SIMPLEREGION, COMPLEXREGION).
    int SelectClipRgn(const CRgn* region);
    int ExtSelectClipRgn(const CRgn* region, int mode);
    int IntersectClipRect(const ARect& logical);
    // The clip's bounding box in logical pixels (the surface when there is no clip region).
    int GetClipBox(ARect* box) const;
    // 1 and a copy of the clip region when there is one, 0 when there is none.
    int GetClipRgn(CRgn* out) const;
    bool hasClipRegion() const { return m_hasClip; }

    // Output. Polygon fills with the brush under the fill rule and outlines with the pen (closed);
    // Polyline strokes open. Rectangle and Ellipse fill and outline the shape in the rectangle
    // (right and bottom excluded). PaintRgn fills a region (device pixels) with the brush under
    // the mix mode. FillRect fills with the brush, ignoring the mix mode.
    virtual int Polygon(const APoint* points, int count);
    virtual int Polyline(const APoint* points, int count);
    // Several closed polygons as one figure: counts[i] points each, filled together under the
    // fill rule (so that the alternate rule makes holes) and each outlined with the pen.
    virtual int PolyPolygon(const APoint* points, const int* counts, int polygons);
    // Several open lines with the pen: counts[i] points each, the same pixels as Polyline for
    // each line in turn. Pages, records and mix modes other than the plain copy draw each line
    // by Polyline.
    virtual int PolyPolyline(const APoint* points, const int* counts, int lines);
    virtual int Rectangle(int left, int top, int right, int bottom);
    virtual int Ellipse(int left, int top, int right, int bottom);
    virtual int PaintRgn(const CRgn* region);
    virtual void FillRect(const ARect& rect, const CBrush* brush);
    void FillSolidRect(const ARect& rect, COLORREF c);
    virtual APoint MoveTo(int x, int y);
    virtual int LineTo(int x, int y);
    virtual COLORREF SetPixel(int x, int y, COLORREF c);
    virtual COLORREF GetPixel(int x, int y) const;
    // A block transfer of w × h pixels from the source (null for operations without source) with
    // the ternary raster operation. 0 when there is nothing to draw on or the operation needs a
    // source that is missing.
    virtual int BitBlt(int x, int y, int w, int h, const CDC* source, int sx, int sy, uint32_t rop);
    // The built-in icon of that identifier with its top-left corner at (x, y): its outline in the
    // pen colour and its inside in the brush colour. 0 for an unknown identifier.
    virtual int DrawIcon(int x, int y, int iconId);
    // Text. count -1 takes the text up to its terminating NUL; bytes are Windows-1252 characters.
    // The metrics of the selected font; 0 when it is not created.
    int GetTextMetrics(TEXTMETRIC* tm) const;
    // Width (sum of the advances) and height (the font's ascent plus descent) of one line.
    ASize GetTextExtent(const char* text, int count = -1) const;
    int GetTextExtentPoint32(const char* text, int count, ASize* size) const;
    int TextOut(int x, int y, const char* text, int count = -1);
    // With ETO_OPAQUE the rectangle is filled with the background colour first; with ETO_CLIPPED the
    // text stays inside it. dx, when given, holds the advance of each character. In OPAQUE
    // background mode the text's box is filled with the background colour under the glyphs.
    virtual int ExtTextOut(int x, int y, unsigned options, const ARect* rect, const char* text, int count,
                           const int* dx);
    // Formatted text in the rectangle: DT_LEFT, DT_CENTER, DT_RIGHT; DT_VCENTER and DT_BOTTOM for
    // DT_SINGLELINE; lines end at line feeds (a carriage return before one is dropped) unless
    // DT_SINGLELINE; DT_WORDBREAK breaks lines between words so that they fit the width (a word
    // wider than the rectangle stands alone on its line); "&x" underlines x and "&&" shows "&"
    // unless DT_NOPREFIX; clipped to the rectangle unless DT_NOCLIP. DT_CALCRECT draws nothing
    // and sets the rectangle's right to its left plus the widest line and its bottom to its top
    // plus the lines' height. Returns the height of the text (lines × font height).
    int DrawText(const char* text, int count, ARect* rect, unsigned format);

    // The platform's path bracket: the context records nothing between them here.
    virtual int BeginPath();
    virtual int EndPath();
    virtual int CloseFigure();

    virtual int GetDeviceCaps(int index) const;
    virtual bool isMetaFile() const { return false; }
    virtual APoint GetWindowExt() const { return {}; }
    // The size of the target in device pixels.
    APoint targetSize() const { return {m_width, m_height}; }
    // Writes the target as a PNG (raster targets only); 1 on success.
    int WritePNG(const char* path) const;

    // Raster targets: a bitmap that the context draws on without owning it (a window's client
    // surface). Vector targets: a cairo surface (printer pages) drawn at dpi pixels per inch.
    void attachRaster(CBitmap* target, Kind kind);
    void attachVector(cairo_surface_t* target, int widthPx, int heightPx, int dpi, Kind kind);
    // The raster the context draws on (selected or attached), or null.
    CBitmap* raster() const { return m_bitmap ? m_bitmap : m_raster; }
    // Whether the context draws on a vector target (printer pages, previews of them).
    bool isVector() const { return m_vector != nullptr; }

  protected:
    struct Shape;
    void render(const Shape& shape, bool fill, bool stroke);
    int dpi() const { return m_dpi; }
    // Vector targets drawn somewhere else than a page of their own (a preview of a page on a
    // screen surface): one device pixel is `unitsPerPixel` units of the target, device (0, 0) lies
    // at (originX, originY) of it; with `clipInTargetUnits` clip regions are given in the target's
    // units rather than in device pixels. unitsPerPixel 0 goes back to pages (72 / dpi).
    void setVectorPlacement(double originX, double originY, double unitsPerPixel, bool clipInTargetUnits);

  private:
    struct State {
        CPen* pen;
        CBrush* brush;
        CFont* font;
        unsigned textAlign;
        CBitmap* bitmap;
        int rop2, fillMode, bkMode;
        COLORREF bkColor, textColor;
        float miter;
        APoint org;
        bool hasClip;
        CRgn clip;
    };

    cairo_t* context();
    void dropContext();
    // The matrix from device pixels to the target's units.
    void baseMatrix(cairo_t* cr, bool vector, int dpi) const;
    void applyClip(cairo_t* cr);
    void emit(cairo_t* cr, const Shape& shape) const;
    void setPen(cairo_t* cr) const;
    void directDraw(const Shape& shape, bool fill, bool stroke);
    // Fills an axis-parallel rectangle of whole pixels with the brush without cairo (other
    // polygons go on to fillAxisPolygon); false when cairo must fill the shape.
    bool fillPixelRect(const Shape& shape);
    // Fills polygons whose every edge runs along an axis between whole pixels (a few points
    // only) with the brush without cairo; false for any other shape, or one whose cover by cairo
    // would differ from the fill rule's.
    bool fillAxisPolygon(const Shape& shape);
    // Strokes lines whose pieces all run along the axes (turning, running back or of no length)
    // with the one-pixel solid pen without cairo; false for any other line or pen.
    bool strokePixelLines(const Shape& shape);
    // Sets the pixels of the rectangle (logical) within the visible device rectangles.
    void paintDeviceRect(const ARect& logical, const std::vector<ARect>& visible, uint32_t pixel);
    void pixelDraw(const Shape& shape, bool stroke, uint32_t raw);
    ARect surfaceRect() const { return {0, 0, m_width, m_height}; }
    // Device rectangles the operation may touch: r ∩ surface ∩ clip.
    std::vector<ARect> visibleRects(const ARect& device) const;
    void visibleRects(const ARect& device, std::vector<ARect>& out) const;
    // The visible rectangles of the whole surface, in a buffer the context keeps (the pixel
    // fills and strokes ask for them at every figure).
    const std::vector<ARect>& visibleSurface();
    // The visible parts of the surface within `limit` (logical units moved by the viewport origin;
    // none: the whole surface).
    std::vector<ARect> visibleWithin(const ARect* limit) const;
    void clipChanged();
    // Sets the pixels of the runs (logical coordinates) to the colour, inside limit (logical) when
    // given and inside the clip.
    void paintRuns(const std::vector<gdi::PixelRun>& runs, const ARect* limit, COLORREF c);
    // Lays the text's glyphs (logical coordinates, pen at x on the baseline) in the colour,
    // anti-aliased, inside limit (logical) when given and inside the clip.
    void paintGlyphs(const gdi::FontInstance& font, const char* text, int count, int x, int baseline,
                     const int* advances, const ARect* limit, COLORREF c);

    Kind m_kind = kNone;
    CBitmap* m_bitmap = nullptr;         // selected (memory contexts)
    CBitmap* m_raster = nullptr;         // attached (windows)
    cairo_surface_t* m_vector = nullptr; // attached (printers), not owned
    struct VectorOrigin {
        double x = 0, y = 0;
    } m_vectorOrigin;
    double m_vectorUnits = 0; // 0: 72 / dpi (a page in points)
    bool m_clipInTargetUnits = false;
    int m_width = 0;
    int m_height = 0;
    int m_dpi = 96;
    cairo_t* m_cr = nullptr;
    bool m_clipDirty = true;

    CPen* m_pen;
    CBrush* m_brush;
    CFont* m_font;
    unsigned m_textAlign = TA_LEFT | TA_TOP;
    int m_rop2 = R2_COPYPEN;
    int m_fillMode = ALTERNATE;
    int m_bkMode = OPAQUE;
    COLORREF m_bkColor = RGB(255, 255, 255);
    COLORREF m_textColor = RGB(0, 0, 0);
    float m_miterLimit = 10.0f;
    APoint m_viewportOrg;
    APoint m_current;
    bool m_hasClip = false;
    CRgn m_clip;
    std::vector<ARect> m_visibleSurface; // visibleSurface's buffer
    std::vector<State> m_saved;
};
