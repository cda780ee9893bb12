// The ruler bars of a drawing window: a horizontal ruler docked at the top (with a corner button
// in its first 21 pixels) and a vertical ruler at the left, each 21 pixels thick. They show the
// drawing's coordinates in the document's unit, with ticks and numbers that follow the view's zoom
// and scroll position, a dotted mark at the pointer, and the unit name. From a ruler the user
// changes the unit (context menu), starts the ruler-origin and grid tool, toggles the rulers and
// drags out a guideline.
#pragma once

#include "framework/CFrameWnd.h"
#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "gdi/CGdiObject.h"
#include "tavion/model/AListener.h"
#include "ui/controls/CControls.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AString.h"

#include <vector>

class ADocView;
class ARulerBar;
class ARulerInfo;
class AScreenInfo;

// The corner button of the horizontal ruler: dragging out of it moves the ruler origin, a double
// click starts the ruler-origin and grid tool.
class ARulerButton : public CButton
{
    DECLARE_DYNAMIC(ARulerButton)

  public:
    static constexpr UINT kCmdDragOrigin = 51718;

    explicit ARulerButton(ARulerBar* ruler) : m_ruler(ruler) {}
    int isPressed() const { return m_pressed; }
    // The icon resource the button shows for the ruler's axis directions (resources of this
    // library); the button shows it from then on.
    int getIconId() const { return m_iconId; }
    void setIconId(int id);

    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void PostNcDestroy() override {}

    DECLARE_MESSAGE_MAP()

  private:
    ARulerBar* m_ruler;
    int m_pressed = 0;
    int m_iconId = 0;
};

class ARulerBar : public CControlBar, public AListener
{
    DECLARE_DYNAMIC(ARulerBar)

  public:
    static constexpr int kThickness = 21;
    // The unit commands of the context menu: 0x9404 + unit type (0..6).
    static constexpr UINT kCmdUnitFirst = 0x9404;
    static constexpr UINT kCmdUnitLast = 0x940A;
    static constexpr UINT kCmdRulerGrid = 0x8003;
    static constexpr UINT kCmdShowRulers = 0x8005;
    static constexpr UINT kMenuRuler = 146;
    // Labels are drawn at most this many times per paint, whatever the zoom.
    static constexpr int kMaxLabels = 4096;

    ARulerBar();
    ~ARulerBar() override;
    ARulerBar(const ARulerBar&) = delete;
    ARulerBar& operator=(const ARulerBar&) = delete;

    // Creates the bar as a visible child of the frame, with its pen and font; shown or hidden as
    // the configuration's show-ruler switch says. FALSE when the window can't be made.
    virtual BOOL create(CWnd* parent, UINT id);
    // Moves the dotted mark to the point (ruler-bar coordinates): the old one is erased, the new
    // one drawn when the point lies on the ruler.
    virtual void moveCursorMark(int x, int y) = 0;
    virtual void drawRuler(CDC* dc, const CRect& rect) = 0;
    virtual void updateButton() {}
    virtual int isHorizontal() const = 0;

    // Shows or hides the bar through its frame.
    void show(BOOL visible);
    // The active view of the frame, its screen information and its document's ruler information.
    // FALSE without an active view.
    BOOL setScreenAndRulerInfo();
    // The tick step for the present zoom and unit.
    void updateInfo();
    // A point of the view's client area in the ruler's client coordinates.
    void screenToRulerBar(APoint& point) const;

    double getStep() const { return m_step; }
    int isBinary() const { return m_binary; }
    int getMarkPos() const { return m_markPos; }
    ADocView* getView() const { return m_view; }

    // The first multiple of step at or before the value (one step lower at 0 and below).
    static double makeEven(double value, double step);
    // The tick step for a distance of d ruler units per 10 pixels: a power of two (binary
    // units), else the nearest of p, 2p, 5p, 10p for the power of ten p at or below d.
    static double computeStep(double d, int binary);
    // The unit name drawn at the end of the horizontal ruler ("inches  ", ...).
    static AString unitName(int unitType);
    // The offsets (from the major tick) and heights of the ticks of one label interval of L
    // pixels on a ruler of inner height H: decimal (ten parts) or binary (eight parts).
    struct Tick {
        int offset;
        int height;
    };
    static std::vector<Tick> tickGroup(int length, int height, int binary);
    // Runs the command of the named tool; nothing when it is not registered.
    static void runToolCommandOf(const char* toolName);

    long listenMessage(unsigned channel, unsigned message, long param) override;
    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void PostNcDestroy() override {}

    void DoPaint(CDC* dc);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnContextMenu(CWnd* window, CPoint point);
    void OnUnitChange(UINT id);
    void OnRulerGrid();
    void OnShowRulers();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()

  protected:
    // The label interval: 8 steps (binary) or 10.
    double labelInterval() const { return m_step * (m_binary ? 8 : 10); }
    // Pixel length of one label interval.
    int intervalPixels(double interval) const;
    // Ruler value of a view pixel along the ruler's axis, and back.
    double pixelToRuler(int pixel) const;
    int rulerToPixel(double value) const;
    // The offset from view client coordinates to this ruler's client coordinates along the axis.
    int viewOffset() const;
    // The dotted mark line at the position (across the ruler).
    void drawMark(CDC* dc, int position);
    void drawBorder(CDC* dc, const CRect& rect);

    CFrameWnd* m_frame = nullptr;
    ADocView* m_view = nullptr;
    AScreenInfo* m_screenInfo = nullptr;
    ARulerInfo* m_rulerInfo = nullptr;
    double m_step = 1.0;
    int m_binary = 0;
    int m_markPos = -1;
    CPen m_dottedPen;
    CFont m_font;
    int m_bkMode = TRANSPARENT;
};

class AHorizontalRuler : public ARulerBar
{
    DECLARE_DYNAMIC(AHorizontalRuler)

  public:
    static constexpr UINT kButtonId = 101;

    AHorizontalRuler() : m_button(this) {}
    ~AHorizontalRuler() override;

    BOOL create(CWnd* parent, UINT id) override;
    void moveCursorMark(int x, int y) override;
    void drawRuler(CDC* dc, const CRect& rect) override;
    // The corner button's icon for the axis directions: 10291 (x right, y up), 10292 (x left,
    // y up), 10436 (x right, y down), 10294 (x left, y down).
    void updateButton() override;
    int isHorizontal() const override { return 1; }
    ARulerButton& getButton() { return m_button; }

  private:
    ARulerButton m_button;
};

class AVerticalRuler : public ARulerBar
{
    DECLARE_DYNAMIC(AVerticalRuler)

  public:
    BOOL create(CWnd* parent, UINT id) override;
    void moveCursorMark(int x, int y) override;
    void drawRuler(CDC* dc, const CRect& rect) override;
    int isHorizontal() const override { return 0; }
};
