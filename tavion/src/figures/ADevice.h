// The drawing surface of the design core. A figure is bracketed by DrawStart (pen, fill and
// colours) and DrawEnd (stroke and fill what was collected); in between the object describes its
// outline in drawing coordinates with MoveTo, LineTo and CurveTo. The device maps the points to
// pixels with its AScreenInfo, flattens curves, keeps every pixel coordinate in −32768..32767 and
// hands the polygon to its drawing context. Figures nest; a device can record the polygons
// instead of drawing them. It also fills rectangles, copies pixels with raster operations,
// combines images with masks, reads and writes pixels and draws handles, icons and shapes.
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "tavion/figures/AExPointArray.h"
#include "tavion/figures/AScreenInfo.h"
#include "vxutil/AColor.h"
#include "vxutil/ADWordArray.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"

#include <cstdint>
#include <memory>
#include <vector>

class ABrush;
class ADrawInfo;
class APen;
class CBrush;
class CDC;
class CPen;

// The platform's ternary raster-operation codes, passed to the block transfer unchanged.
using ERasterOp = uint32_t;
using BYTE = uint8_t;

class ADevice
{
  public:
    // Handle kinds, states and pixel half sizes of tool handles.
    enum HANDLE_TYPE : int { eHandleSquare = 0, eHandleCircle = 1, eHandleCaret = 2, eHandleRing = 3 };
    enum HANDLE_STATE : int { eHandleNormal = 0, eHandleSelected = 1, eHandleDisabled = 2 };
    enum HANDLE_SIZE : int { eHandleSmall = 3, eHandleMedium = 4, eHandleLarge = 6 };

    static constexpr double kCoincidence = 0.00001;
    // The identity mapping of devices made without a screen info.
    static const AScreenInfo IdentityScreenInfo;

    ADevice(CDC* dc, const AScreenInfo* info);
    ADevice(const ADevice&) = delete;
    ADevice& operator=(const ADevice&) = delete;

    // ---- virtual operations
    virtual int DrawStart(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                          int push);
    virtual int DrawStart(const AColor* penColor, const AColor* brushColor);
    virtual int DrawStart(APen* pen, ABrush* brush, const AColor* brushColor, int push);
    virtual void DrawEnd(const ADrawInfo* info);
    virtual void Point(const AFPoint& p, int size, HANDLE_TYPE type);
    virtual void MoveTo(const AFPoint& p);
    virtual void LineTo(const AFPoint& p, int tolerance);
    virtual void CurveTo(const AFPoint& c1, const AFPoint& c2, const AFPoint& end);
    virtual void Fill(const AFRect& rect, const AColor& color);
    virtual void Fill(const AColor& color);
    virtual void Fill(const AFRect& rect, const ABrush& brush);
    virtual void Fill(const ABrush& brush);
    virtual void Fill(const AFRect& rect);
    virtual void Fill();
    virtual int CopyBits(const AFRect& dst, const ADevice& src, const AFRect& srcRect, ERasterOp rop);
    virtual int CopyBits(const AFRect& rect, const ADevice& src, ERasterOp rop);
    virtual int CopyBits(const ADevice& src, ERasterOp rop);
    // CopyBits(rect, src, rop) into this device, then screen.CopyBits(shown, *this, copy): the
    // pixels of the two transfers one after the other, done in bands of this device's rows so that
    // each band goes on to the screen while it is still in the cache. The screen must draw into
    // neither this device nor src (else the two transfers are made one after the other).
    int CopyBitsAndShow(const AFRect& rect, const ADevice& src, ERasterOp rop, ADevice& screen,
                        const AFRect& shown);
    // CopyBits(rect, src, rop) into this device, then src.Fill(cleared, colour): the pixels of the
    // two one after the other, done in bands of src's rows so that each band is cleared while it is
    // still in the cache. src must not draw into this device (else the two are made one after the
    // other).
    int CopyBitsAndClear(const AFRect& rect, ADevice& src, ERasterOp rop, const AFRect& cleared,
                         const AColor& colour);
    // The pixels of the rectangle as packed rows of red, green, blue (top row first); the output
    // must hold width · height · 3 bytes. Returns the number of rows read.
    virtual int readBits(const AFRect& rect, BYTE* out);
    virtual int readBits(BYTE* out);
    // The reverse of readBits; returns the number of rows written.
    virtual int writeBits(const AFRect& rect, BYTE* in);
    virtual void CopyMask(const AFRect& dst, ADevice& image, const AFRect& srcRect, ADevice& mask);
    virtual void CopyMask(const AFRect& rect, ADevice& image, ADevice& mask);
    virtual void CopyMask(ADevice& image, ADevice& mask);
    virtual void MakePathOpen();
    // Notes that the figure about to be drawn fills exactly what the figure just ended filled
    // (the same outline with the same fill) and that nothing was drawn in between: a device that
    // paints pixels over them then only strokes it, as painting the same opaque fill again
    // changes no pixel. The next DrawEnd takes the note, whether it uses it or not.
    void noteFillRepeats() { m_fillRepeats = true; }
    // Whether this device can take a filled figure whose pen outlines each contour on its own
    // (see noteContoursOutlined): a plain device painting pixels through a plain context.
    bool outlinesContoursOfFills() const;
    // Notes that the figure being drawn (started with a pen and a fill) is a fill whose pen
    // strokes each contour as an open line of its own, after the fill: the same pixels as the
    // fill drawn as one figure and then each contour as a figure of the pen. The next DrawEnd
    // takes the note.
    void noteContoursOutlined() { m_contoursOutlined = true; }
    virtual void SetXOR(int on);
    virtual int IsStarted() const;
    virtual void getDrawPenAndBrush(APen*& pen, ABrush*& brush, AColor*& penColor, AColor*& brushColor);
    virtual ~ADevice();

    // ---- extent and clip
    const AScreenInfo* ScreenInfo() const { return m_screenInfo; }
    APoint Dimensions() const { return m_dimensions; }
    ARect Rectangle() const { return ARect(0, 0, m_dimensions.x, m_dimensions.y); }
    AFPoint Size() const;
    AFRect Rect() const;
    void SetScreenClipRect(const ARect& rect);
    void SetScreenClipRect(const ARect* rect)
    {
        if (rect)
            SetScreenClipRect(*rect);
    }
    ARect GetScreenClipRect() const;
    void SetClipRect(const AFRect& rect);
    AFRect GetClipRect() const;
    void BeginPath();
    void EndPath();
    void CloseFigure();
    CDC* GetDC() const { return m_dc; }
    int isPrinter() const { return m_printer; }

    // ---- figures and recording
    int setPathFillMode(int mode);
    int EnableRecording(int on);
    int GetPolyPolygon(AExPointArray*& points, ADWordArray*& counts);

    // ---- pixels, handles, icons and shapes
    void readBit(const AFPoint& p, BYTE* rgb);
    // Sets the grey whose red, green and blue all equal v[0].
    void writeBit(const AFPoint& p, const BYTE* v);
    void DrawToolHandle(const AFPoint& p, HANDLE_STATE state, HANDLE_TYPE type, HANDLE_SIZE size);
    double GetToolHandleSize(HANDLE_TYPE type, HANDLE_SIZE size) const;
    void DrawIcon(const AFPoint& p, short iconId, HANDLE_STATE state);
    void Draw3DRectangle(const AFRect* r, AColor topLeft, AColor bottomRight);
    void Draw3DRectangle(const AFRect* r);
    void DrawRectangle(const AFRect& r, APen* pen = nullptr, ABrush* brush = nullptr,
                       const AColor* penColor = nullptr, const AColor* brushColor = nullptr);
    void DrawPolygon(const AFPoint* pts, int n, APen* pen = nullptr, ABrush* brush = nullptr,
                     const AColor* penColor = nullptr, const AColor* brushColor = nullptr);
    void DrawOval(const AFPoint& c, double width, double height, APen* pen = nullptr, ABrush* brush = nullptr,
                  const AColor* penColor = nullptr, const AColor* brushColor = nullptr);
    // A sweep beyond one full turn draws the full turn only (pieces are capped at four).
    void DrawArc(const AFPoint& centre, const AFPoint& start, double angle, APen* pen = nullptr,
                 ABrush* brush = nullptr, const AColor* penColor = nullptr,
                 const AColor* brushColor = nullptr);
    void DrawPie(const AFPoint& centre, const AFPoint& start, double angle, APen* pen = nullptr,
                 ABrush* brush = nullptr, const AColor* penColor = nullptr,
                 const AColor* brushColor = nullptr);

  protected:
    // For kinds that make their context after the base is built.
    explicit ADevice(const AScreenInfo* info);
    void InitDevice(const APoint& dims, const AScreenInfo* info);
    void setDC(CDC* dc) { m_dc = dc; }
    void setScreenInfo(const AScreenInfo* info) { m_screenInfo = info ? info : &IdentityScreenInfo; }
    void setDimensions(const APoint& dims) { m_dimensions = dims; }
    void setPrinterFlag(int on) { m_printer = on; }

    int initPenBrushColor(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                          int outermost);
    void AddPoint(int x, int y, int tolerance);
    void FillPath(const AExPointArray& pts, int closed, int ignored, const APoint& offset,
                  const ADrawInfo* info);
    void StrokePath(const AExPointArray& pts, int closed, int ignored);
    void StrokeAndFillPath(const AExPointArray& pts, int closed, int ignored, const ADrawInfo* info);
    void StorePath(const AExPointArray&, int, const APoint&) {}
    void DoFill(const AFRect* rect, const ABrush* brush, const AColor* color);
    AColor getCurBrushColor() const;

  private:
    struct SavedState;
    bool hasSomethingToDraw() const { return m_pen || m_penColor || m_brush || m_fillOn; }
    // The point counts of the contours of the figure being ended (pts is m_points), in a buffer
    // the device keeps for the next call.
    const std::vector<int>& contourCounts(const AExPointArray& pts);
    void lineToPixel(int64_t x, int64_t y, int tolerance);
    void curveFixed(const AFPoint& c1, const AFPoint& c2, const AFPoint& end);
    void curveDouble(const AFPoint& c1, const AFPoint& c2, const AFPoint& end);
    void arcPieces(const AFPoint& centre, const AFPoint& start, double angle, bool ownFigures, APen* pen,
                   ABrush* brush, const AColor* penColor, const AColor* brushColor);
    bool handleVisible(const APoint& px) const;
    // Whether the figure being ended (a single contour, pts) repeats the last fill on a context
    // that paints pixels, with the same fill colour and rule (see noteFillRepeats).
    bool repeatsLastFill(const AExPointArray& pts) const;

    int m_fillMode = 0;
    CDC* m_dc = nullptr;
    std::unique_ptr<CPen> m_createdPen;
    CPen* m_savedPen = nullptr;
    CBrush* m_savedBrush = nullptr;
    std::unique_ptr<CBrush> m_createdBrush;
    int m_printer = 0;
    const AScreenInfo* m_screenInfo = &IdentityScreenInfo;
    ABrush* m_brush = nullptr;
    APen* m_pen = nullptr;
    AFPoint m_figureStart;
    AFPoint m_current;
    APoint m_dimensions;
    uint16_t m_nesting = 0;
    const AColor* m_brushColor = nullptr;
    const AColor* m_penColor = nullptr;
    int m_fillOn = 0;
    int m_pathOpen = 0;
    std::unique_ptr<AExPointArray> m_points;
    // Where each contour after the first begins in m_points: a figure of several contours is
    // handed on as that many polygons, never joined by a line from one contour to the next.
    std::vector<int> m_contourStarts;
    std::vector<int> m_contourCounts; // contourCounts' buffer
    std::vector<SavedState> m_stack;
    AExPointArray m_recorded;
    ADWordArray m_counts;
    int m_recording = 0;
    // The last fill of a single contour that FillPath painted with a polygon: its context (null
    // when the last figure ended was anything else), points, colour, rule and viewport origin.
    CDC* m_lastFillDC = nullptr;
    std::vector<APoint> m_lastFillPoints;
    uint32_t m_lastFillColour = 0; // as the context takes it
    int m_lastFillRule = 0;
    APoint m_lastFillOrigin;
    bool m_fillRepeats = false;
    bool m_contoursOutlined = false;
    // Set for the figure being ended when the note applies to it.
    bool m_skipRepeatedFill = false;
    int64_t m_curPixelX = 0;
    int64_t m_curPixelY = 0;
    int m_curPixelFits = 0;
};
