// The drawing context that travels with every draw call: the kind of picture (draw mode), the area
// to draw, an extra transformation, the view the picture is for, and switches objects consult.
// It owns nothing: every pointer belongs to the caller and must outlive the draw call.
#pragma once

class ADocView;
class AFRect;
class AObject;
class AQuickMatrix;

class ADrawInfo
{
  public:
    // Draw modes (the low six bits of the flags).
    enum : unsigned { kModeNormal = 1, kModeOutline = 2, kModePointEdit = 8, kModeMask = 63 };
    enum : unsigned long {
        kIgnoreEffect = 0x10000,
        kFillBitmap = 0x20000,
        kUseDeviceState = 0x80000, // pen, fill and colours come from the device's current state
        kUseLayerColor = 0x100000,
        kFillBitmap2 = 0x200000,
        kFillBitmapBoth = 0x220000,
    };

    // flags OR 0x20000; no invalid rectangle, matrix or top object.
    ADrawInfo(unsigned long flags, ADocView* view, unsigned long dest);
    ADrawInfo(const ADrawInfo& other) = default;
    explicit ADrawInfo(const ADrawInfo* other);
    ADrawInfo& operator=(const ADrawInfo& other) = default;

    unsigned getFlags() const { return m_flags; }
    void setFlags(unsigned int flags) { m_flags = flags; }
    unsigned getDest() const { return m_dest; }
    void setDest(unsigned int dest) { m_dest = dest; }
    ADocView* getDocView() const { return m_docView; }
    void setDocView(ADocView* view) { m_docView = view; }
    AFRect* getInvalidRect() const { return m_invalidRect; }
    void setInvalidRect(AFRect* rect) { m_invalidRect = rect; }
    AQuickMatrix* getMatrix() const { return m_matrix; }
    void setMatrix(AQuickMatrix* matrix) { m_matrix = matrix; }
    AObject* getTopObject() const { return m_topObject; }

    unsigned getDrawMode() const { return m_flags & kModeMask; }
    // Only the low six bits of m are taken; the other flags are kept.
    void setDrawMode(unsigned int m) { m_flags = (m_flags & ~unsigned(kModeMask)) | (m & kModeMask); }
    int getShowFillFlag() const { return getDrawMode() == kModeNormal ? 1 : 0; }
    void setShowFillFlag(int b) { setDrawMode(b ? kModeNormal : kModeOutline); }
    int getIgnoreEffect() const { return (m_flags & kIgnoreEffect) ? 1 : 0; }
    // Sets or clears the switch, stores top in both cases, returns the previous switch.
    int setIgnoreEffect(int on, AObject* top);
    // Both fill-bitmap bits as they are (not a truth value).
    unsigned getFillBitmap() const { return m_flags & kFillBitmapBoth; }
    void setFillBitmap(unsigned v) { m_flags = (m_flags & ~unsigned(kFillBitmapBoth)) | v; }
    int getUseLayerColor() const { return (m_flags & kUseLayerColor) ? 1 : 0; }
    void setUseLayerColor(int on)
    {
        m_flags = on ? (m_flags | kUseLayerColor) : (m_flags & ~unsigned(kUseLayerColor));
    }

  private:
    unsigned m_flags;
    unsigned m_dest;
    ADocView* m_docView;
    AFRect* m_invalidRect = nullptr;
    AQuickMatrix* m_matrix = nullptr;
    AObject* m_topObject = nullptr;
};
