/*
 * Paints the two rulers beside a document view and shows the pointer's position on them as a
 * dotted line. The base class fetches the view's mapping and unit settings afresh, derives a round
 * step from zoom and unit, and leaves the drawing along each axis to the horizontal and vertical
 * classes. The mark is drawn by inverting pixels, so m_markPos must agree with what is on the
 * screen. Settings and pointer positions arrive over the application's channels; drags off a ruler
 * or out of the corner button pass to a tool or the frame.
 */
#include "tavion/ui/ARulerBar.h"

#include "gdi/GdiSystem.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APCChildFrame.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/CClientDC.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AException.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNAMIC(ARulerButton, CButton)
IMPLEMENT_DYNAMIC(ARulerBar, CControlBar)
IMPLEMENT_DYNAMIC(AHorizontalRuler, ARulerBar)
IMPLEMENT_DYNAMIC(AVerticalRuler, ARulerBar)

BEGIN_MESSAGE_MAP(ARulerButton, CButton)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(ARulerBar, CControlBar)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CONTEXTMENU()
ON_COMMAND_RANGE(ARulerBar::kCmdUnitFirst, ARulerBar::kCmdUnitLast, OnUnitChange)
ON_COMMAND(ARulerBar::kCmdRulerGrid, OnRulerGrid)
ON_COMMAND(ARulerBar::kCmdShowRulers, OnShowRulers)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace
{

// The resource module of this library.
const char kResourceModule[] = "tavion_ui";

// The blanks at the end count in the measured width, so the name printed at the right edge stays
// clear of the border.
const AStringTable s_strings("Tavion.ruler", {{2004, "inches  "},
                                              {2005, "feet  "},
                                              {2006, "millimeters  "},
                                              {2007, "centimeters  "},
                                              {2008, "meters  "},
                                              {2009, "points  "}});

// The application's channels the rulers hear: ruler or view settings (6) and the pointer
// (kChannelStatus).
constexpr unsigned kChannelRuler = 6;
// Where the ticks end and the numbers start, from the ruler's inner edge.
constexpr int kTickTop = 12;

AToolEngine* toolEngine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

int roundHalf(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

// ---- the corner button

void ARulerButton::setIconId(int id)
{
    m_iconId = id;
    if (IsWindow())
        SetIcon(LoadResourceIcon(kResourceModule, static_cast<UINT>(id)));
}

void ARulerButton::OnLButtonDown(UINT, CPoint)
{
    m_pressed = 1;
    // With the capture held, moves arrive even after the pointer has left the button, and only so
    // can OnMouseMove notice the drag out of the corner.
    SetCapture();
}

void ARulerButton::OnLButtonUp(UINT, CPoint)
{
    m_pressed = 0;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

void ARulerButton::OnLButtonDblClk(UINT, CPoint)
{
    ARulerBar::runToolCommandOf("ARulerGridTool");
}

void ARulerButton::OnMouseMove(UINT, CPoint point)
{
    if (!m_pressed)
        return;
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point))
        return;
    // Dragged out of the corner: the frame drags the ruler origin.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    // Cleared so that further moves do not post the command again. The command is posted, not
    // sent, so this handler has returned before the frame acts on it.
    m_pressed = 0;
    if (CFrameWnd* frame = m_ruler ? m_ruler->GetDockingFrame() : nullptr)
        frame->PostMessage(WM_COMMAND, kCmdDragOrigin, 0);
}

// ---- the ruler bar

ARulerBar::ARulerBar()
{
    if (AApplication* app = AApplication::getApp()) {
        app->attachListener(kChannelRuler, this);
        app->attachListener(kChannelStatus, this);
    }
}

ARulerBar::~ARulerBar()
{
    if (AApplication* app = AApplication::getApp()) {
        app->detachListener(kChannelRuler, this);
        app->detachListener(kChannelStatus, this);
    }
}

BOOL ARulerBar::create(CWnd* parent, UINT id)
{
    if (!parent)
        return FALSE;
    if (!CreateBar(parent, WS_CHILD | WS_VISIBLE, id, CSize(0x7FFF, kThickness)))
        return FALSE;
    m_frame = dynamic_cast<CFrameWnd*>(parent);
    m_view = nullptr;
    m_screenInfo = nullptr;
    m_rulerInfo = nullptr;
    m_markPos = -1;
    m_bkMode = TRANSPARENT;
    m_dottedPen.CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    LOGFONT log{};
    if (auto* gui = dynamic_cast<CFont*>(CGdiObject::stockObject(DEFAULT_GUI_FONT)))
        gui->GetLogFont(&log);
    // A negative height asks for a character height of 10 pixels instead of a cell height, which
    // suits the band of 10 pixels that drawRuler centres the text in.
    log.lfHeight = -10;
    if (!m_font.CreateFontIndirect(&log))
        throw AMemoryException();
    AApplication* app = AApplication::getApp();
    const AConfig* config = app ? app->getConfig() : nullptr;
    show(config ? config->getShowRuler() : TRUE);
    return TRUE;
}

void ARulerBar::show(BOOL visible)
{
    if (m_frame)
        m_frame->ShowControlBar(this, visible, FALSE);
    else
        ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

// Must succeed before m_view or m_screenInfo is used. On failure all three pointers are null, so
// none is left pointing to a closed view; on success m_rulerInfo can still be null, when the view
// has no document.
BOOL ARulerBar::setScreenAndRulerInfo()
{
    // The view is asked again each time: the frame may have changed its view, and the view's
    // mapping follows its zoom and scroll position.
    auto* view = m_frame ? dynamic_cast<ADocView*>(m_frame->GetActiveView()) : nullptr;
    if (!view) {
        m_view = nullptr;
        m_screenInfo = nullptr;
        m_rulerInfo = nullptr;
        return FALSE;
    }
    m_view = view;
    m_screenInfo = view->getScreenInfo();
    ADocument* document = view->getDocument();
    m_rulerInfo = document ? document->getRulerInfo() : nullptr;
    m_screenInfo->setRulerInfo(m_rulerInfo);
    return TRUE;
}

// Goes down to a multiple of step: with step 10, 23 gives 20 and -23 gives trunc(-3.3) = -3, so
// -30. Zero and exact negative multiples go one step further, 0 to -10 and -20 to -30. The step
// must not be zero.
double ARulerBar::makeEven(double value, double step)
{
    double q = value / step;
    if (value <= 0)
        q -= 1;
    return std::trunc(q) * step;
}

double ARulerBar::computeStep(double d, int binary)
{
    // NaN, infinity, zero and negative values have no usable logarithm; they fall back to a step
    // of 1.
    if (!std::isfinite(d) || d <= 0)
        return 1.0;
    if (binary) {
        // The exponent is rounded to the nearest whole number: 10 has log2 3.32 and gives 2^3 = 8,
        // 0.3 has -1.74 and gives 2^-2 = 0.25.
        double e = std::log2(d);
        e = std::trunc(e > 0 ? e + 0.5 : e - 0.5);
        return std::pow(2.0, e);
    }
    // p is a power of ten not above d, and the step becomes the nearest of 1, 2, 5 and 10 times p.
    // For 30, p is 10 and 20 wins over 10 and 50. For 0.03, 1 / d is 33.3, k is 2, p is 0.01 and
    // the step is 0.02.
    double p;
    if (d > 1) {
        p = std::pow(10.0, std::trunc(std::log10(d)));
    } else {
        const double k = std::trunc(std::log10(1 / d)) + 1;
        p = 1 / std::pow(10.0, k);
    }
    const double candidates[] = {p, 2 * p, 5 * p, 10 * p};
    double best = candidates[0];
    for (double c : candidates)
        if (std::fabs(c - d) < std::fabs(best - d))
            best = c;
    return best;
}

AString ARulerBar::unitName(int unitType)
{
    // Types 0 and 2 share the name of inches. A type outside the table gives an empty string, and
    // the horizontal ruler then prints no name.
    static const unsigned kIds[] = {2004, 2005, 2004, 2006, 2007, 2008, 2009};
    if (unitType < 0 || unitType >= static_cast<int>(std::size(kIds)))
        return AString();
    return AStringTable::getString(kIds[unitType]);
}

// Gives the ticks of one label interval as pixel offsets from its start, with their heights. The
// end of the interval has no tick here, because the next group begins there with its full-height
// one. A length of zero or less leaves only that first tick.
std::vector<ARulerBar::Tick> ARulerBar::tickGroup(int length, int height, int binary)
{
    std::vector<Tick> ticks{{0, height}};
    if (length <= 0)
        return ticks;
    const int middle = roundHalf(0.75 * height);
    const int minor = roundHalf(0.25 * height);
    if (binary) {
        // Halves, quarters and eighths.
        for (int k = 1; k < 8; ++k) {
            const int h = k == 4 ? middle : (k % 2 == 0 ? roundHalf(0.5 * height) : minor);
            ticks.push_back({roundHalf(length * k / 8.0), h});
        }
        return ticks;
    }
    // Ten parts: the remainder pixels go one each to the first steps of each half.
    const int s = length / 10;
    // Length 97 gives s = 9 and r = 7, split into 3 and 4. The first half steps 10, 10, 10, 9, 9
    // to the middle tick at 48, the second goes on to 58, 68, 78 and 88, and 9 pixels remain up to
    // the next label.
    const int r = length % 10;
    const int leftExtra = r / 2;
    const int rightExtra = r - leftExtra;
    int at = 0;
    for (int k = 0; k < 5; ++k) {
        at += s + (k < leftExtra ? 1 : 0);
        ticks.push_back({at, k == 4 ? middle : minor});
    }
    for (int k = 0; k < 4; ++k) {
        at += s + (k < rightExtra ? 1 : 0);
        ticks.push_back({at, minor});
    }
    return ticks;
}

void ARulerBar::updateInfo()
{
    m_binary = 0;
    double d = 10;
    if (m_rulerInfo && m_screenInfo) {
        const int unit = m_rulerInfo->getUnitType();
        m_binary = unit == kUnitInches || unit == kUnitFeet;
        // The ruler length that covers 10 pixels: at zoom 2 and factor 1 it is 5, and
        // intervalPixels(5) gives 10 again. Zooming in thus makes the step smaller.
        d = 10 / m_screenInfo->getZoomFactor() * m_rulerInfo->getFactor();
    }
    m_step = computeStep(d, m_binary);
}

int ARulerBar::intervalPixels(double interval) const
{
    if (!m_rulerInfo || !m_screenInfo)
        return AScreenInfo::roundPixel(interval);
    return AScreenInfo::roundPixel(interval * m_screenInfo->getZoomFactor() / m_rulerInfo->getFactor());
}

// The pixel is a client coordinate of the view, not of this bar, so callers first subtract
// viewOffset; after rulerToPixel they add it.
double ARulerBar::pixelToRuler(int pixel) const
{
    if (!m_screenInfo)
        return pixel;
    double x = 0, y = 0;
    if (isHorizontal())
        m_screenInfo->screenToRuler(pixel, 0, &x, &y);
    else
        m_screenInfo->screenToRuler(0, pixel, &x, &y);
    return isHorizontal() ? x : y;
}

int ARulerBar::rulerToPixel(double value) const
{
    if (!m_screenInfo)
        return AScreenInfo::roundPixel(value);
    int x = 0, y = 0;
    if (isHorizontal())
        m_screenInfo->rulerToScreen(value, 0, &x, &y);
    else
        m_screenInfo->rulerToScreen(0, value, &x, &y);
    return isHorizontal() ? x : y;
}

// The view's client origin along this ruler. If the view starts 20 pixels to the right of the bar,
// ruler pixel 50 is view pixel 30. Without a view window screenToRulerBar leaves the point alone
// and the offset is 0.
int ARulerBar::viewOffset() const
{
    APoint origin(0, 0);
    screenToRulerBar(origin);
    return isHorizontal() ? origin.x : origin.y;
}

void ARulerBar::screenToRulerBar(APoint& point) const
{
    if (!m_view || !m_view->IsWindow() || !IsWindow())
        return;
    POINT p{point.x, point.y};
    ::MapWindowPoints(m_view->m_hWnd, m_hWnd, &p, 1);
    point = APoint(p.x, p.y);
}

CSize ARulerBar::CalcFixedLayout(BOOL, BOOL horz)
{
    return horz ? CSize(0x7FFF, kThickness) : CSize(kThickness, 0x7FFF);
}

void ARulerBar::drawMark(CDC* dc, int position)
{
    CRect client;
    GetClientRect(&client);
    const int saved = dc->SaveDC();
    dc->SelectObject(&m_dottedPen);
    dc->SelectStockObject(NULL_BRUSH);
    // Drawing the same line twice in this mode restores the pixels, so this one method both shows
    // and removes the mark. That holds only if the position is the same and nothing was painted
    // there in between.
    dc->SetROP2(R2_NOTXORPEN);
    if (isHorizontal()) {
        dc->MoveTo(position, client.top);
        dc->LineTo(position, client.bottom);
    } else {
        dc->MoveTo(client.left, position);
        dc->LineTo(client.right, position);
    }
    dc->RestoreDC(saved);
}

void ARulerBar::drawBorder(CDC* dc, const CRect& r)
{
    const COLORREF shadow = gdi::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    dc->FillSolidRect(ARect(r.left, r.top, r.right, r.top + 1), shadow);
    dc->FillSolidRect(ARect(r.left, r.top, r.left + 1, r.bottom), shadow);
    dc->FillSolidRect(ARect(r.left, r.bottom - 1, r.right, r.bottom), light);
    dc->FillSolidRect(ARect(r.right - 1, r.top, r.right, r.bottom), light);
}

void ARulerBar::DoPaint(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    if (!setScreenAndRulerInfo()) {
        dc->FillSolidRect(ARect(client.left, client.top, client.right, client.bottom),
                          gdi::GetSysColor(COLOR_BTNFACE));
        drawBorder(dc, client);
        return;
    }
    updateInfo();
    m_markPos = -1; // the paint covers it
    drawRuler(dc, client);
}

void ARulerBar::OnPaint()
{
    CPaintDC dc(this);
    DoPaint(&dc);
}

long ARulerBar::listenMessage(unsigned channel, unsigned message, long param)
{
    if (!IsWindow())
        return 0;
    if (channel == kChannelRuler) {
        if (setScreenAndRulerInfo()) {
            updateInfo();
            updateButton();
            Invalidate();
        }
    } else if (channel == kChannelStatus && message == kStatusPointer && param) {
        // Only the pointer message carries a point; only this frame's view moves the marks.
        if (!setScreenAndRulerInfo() || ADocView::GetActiveView() != m_view)
            return 0;
        // The parameter is the address of two doubles, x and y, taken as ruler units when the
        // screen info has a ruler info.
        const auto* p = reinterpret_cast<const double*>(param);
        APoint pixel;
        if (ARulerInfo* ruler = m_screenInfo->getRulerInfo()) {
            double x = 0, y = 0;
            ruler->rulerToDrawing(p[0], p[1], &x, &y);
            int px = 0, py = 0;
            m_screenInfo->drawingToScreen(x, y, &px, &py);
            pixel = APoint(px, py);
        } else if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::fabs(p[0]) < 1e9 &&
                   std::fabs(p[1]) < 1e9) {
            // Without ruler info the values are taken as view pixels. The limit of 1e9 lies below
            // the largest int, about 2.1e9, so the casts cannot overflow; NaN and infinity were
            // turned away too.
            pixel = APoint(static_cast<int>(p[0]), static_cast<int>(p[1]));
        } else {
            return 0;
        }
        screenToRulerBar(pixel);
        moveCursorMark(pixel.x, pixel.y);
    }
    return 0;
}

void ARulerBar::runToolCommandOf(const char* toolName)
{
    AToolEngine* engine = toolEngine();
    ATool* tool = engine ? engine->getToolByName(toolName) : nullptr;
    if (!tool)
        return; // not registered: nothing to run
    if (const unsigned id = tool->GetCommandID())
        engine->onToolCommand(id);
    else
        engine->onToolCommand(tool, nullptr, nullptr);
}

void ARulerBar::OnContextMenu(CWnd*, CPoint point)
{
    HMENU menu = LoadMenu(kResourceModule, kMenuRuler);
    if (!menu)
        return;
    if (HMENU popup = GetSubMenu(menu, 0)) {
        // The unit commands follow the order of the unit types, so type 3 is kCmdUnitFirst + 3;
        // OnUnitChange turns the id back by the same subtraction.
        if (setScreenAndRulerInfo() && m_rulerInfo)
            CheckMenuItem(popup, kCmdUnitFirst + static_cast<UINT>(m_rulerInfo->getUnitType()),
                          MF_BYCOMMAND | MF_CHECKED);
        TrackPopupMenu(popup, TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    }
    DestroyMenu(menu);
}

void ARulerBar::OnUnitChange(UINT id)
{
    if (!setScreenAndRulerInfo() || !m_rulerInfo || id < kCmdUnitFirst || id > kCmdUnitLast)
        return;
    m_rulerInfo->setUnitType(static_cast<EUnitType>(id - kCmdUnitFirst));
    APreferenceManager::writePrefs(m_rulerInfo);
    if (ADocView* view = ADocView::GetActiveView())
        if (ADocument* document = view->getDocument())
            document->broadcastMessage(kChannelRuler, 0, 0);
}

void ARulerBar::OnRulerGrid()
{
    runToolCommandOf("ARulerGridTool");
}

void ARulerBar::OnShowRulers()
{
    runToolCommandOf("AShowRulerTool");
}

void ARulerBar::OnLButtonDown(UINT, CPoint)
{
    if (!::GetCapture())
        SetCapture();
    Default();
}

void ARulerBar::OnLButtonUp(UINT, CPoint)
{
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    Default();
}

void ARulerBar::OnMouseMove(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    const bool inside = client.PtInRect(point) != 0;
    if (flags & MK_LBUTTON) {
        if (inside || ::GetCapture() != m_hWnd)
            return;
        // Dragged off the ruler: a guideline follows the pointer.
        ::ReleaseCapture();
        // With the capture released, later moves of the same drag stop at the test above, so a
        // single guideline is started.
        AToolEngine* engine = toolEngine();
        ATool* tool = engine ? engine->getToolByName("AGuideLineCreateTool") : nullptr;
        if (!tool || !setScreenAndRulerInfo())
            return;
        POINT p{point.x, point.y};
        ::MapWindowPoints(m_hWnd, m_view->m_hWnd, &p, 1);
        const AFPoint at = m_view->clientToDrawing(CPoint(p.x, p.y));
        int orientation = isHorizontal() ? 1 : 0;
        // The tool receives pointers to local variables, which are valid only during this call.
        // The orientation is 1 from the horizontal ruler and 0 from the vertical one.
        engine->onToolCommand(tool, &at, &orientation);
        return;
    }
    if (!inside)
        return;
    moveCursorMark(point.x, point.y);
    // The mark on the other ruler follows too: each ruler takes only its own coordinate from the
    // mapped point. In a frame that is not an APCChildFrame just this ruler's mark moves.
    auto* frame = dynamic_cast<APCChildFrame*>(m_frame);
    ARulerBar* other = frame ? frame->getRulerBar(isHorizontal() ? 0 : 1) : nullptr;
    if (other && other != this && other->IsWindow()) {
        POINT p{point.x, point.y};
        ::MapWindowPoints(m_hWnd, other->m_hWnd, &p, 1);
        other->moveCursorMark(p.x, p.y);
    }
}

// ---- the horizontal ruler

AHorizontalRuler::~AHorizontalRuler()
{
    if (m_button.IsWindow())
        m_button.DestroyWindow();
}

BOOL AHorizontalRuler::create(CWnd* parent, UINT id)
{
    if (!ARulerBar::create(parent, id))
        return FALSE;
    SetBarStyle(GetBarStyle() | CBRS_ALIGN_TOP | CBRS_SIZE_DYNAMIC);
    if (!m_button.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_ICON, CRect(2, 2, 21, 21), this,
                         kButtonId))
        return FALSE;
    m_button.setIconId(10291);
    return TRUE;
}

void AHorizontalRuler::updateButton()
{
    if (!m_rulerInfo)
        return;
    const int right = m_rulerInfo->isXPointRight();
    const int up = m_rulerInfo->isYPointUp();
    m_button.setIconId(up ? (right ? 10291 : 10292) : (right ? 10436 : 10294));
    if (m_button.IsWindow())
        m_button.Invalidate();
}

void AHorizontalRuler::moveCursorMark(int x, int)
{
    if (!IsWindow())
        return;
    CClientDC dc(this);
    if (m_markPos >= 0)
        drawMark(&dc, m_markPos);
    CRect client;
    GetClientRect(&client);
    // The first kThickness pixels belong to the corner button, so a pointer there removes the mark
    // and leaves none.
    if (x >= kThickness && x < client.right) {
        drawMark(&dc, x);
        m_markPos = x;
    } else {
        m_markPos = -1;
    }
}

void AHorizontalRuler::drawRuler(CDC* dc, const CRect& rect)
{
    dc->FillSolidRect(ARect(rect.left, rect.top, rect.right, rect.bottom), gdi::GetSysColor(COLOR_BTNFACE));
    // Restoring this state at the end also takes the local pen out of the device context before
    // its destructor runs; a pen must not be deleted while it is selected.
    const int saved = dc->SaveDC();
    dc->SelectObject(&m_font);
    dc->SetBkMode(m_bkMode);
    dc->SetTextColor(RGB(0, 0, 0));
    CPen black(PS_SOLID, 1, RGB(0, 0, 0));
    dc->SelectObject(&black);

    // The unit name, right-aligned 2 pixels before the right edge.
    const AString name = m_rulerInfo ? unitName(m_rulerInfo->getUnitType()) : AString();
    const ASize nameSize = dc->GetTextExtent(name.c_str());
    // Centres the text in a band of 10 pixels that starts 2 pixels down: a text 12 pixels high
    // gets (10 - 12) / 2 + 2 = 1.
    const int textY = (10 - nameSize.cy) / 2 + 2;
    const int nameLeft = rect.right - 2 - nameSize.cx;
    if (!name.IsEmpty())
        dc->TextOut(nameLeft, textY, name.c_str());

    CRect range = rect;
    range.right -= kThickness;
    const int offset = viewOffset();
    double low = pixelToRuler(range.left - offset);
    double high = pixelToRuler(range.right - offset);
    // An axis that points left gives the larger value at the left edge.
    if (low > high)
        std::swap(low, high);
    const double interval = labelInterval();
    const int length = intervalPixels(interval);
    const int bottom = rect.bottom;
    const int inner = bottom - kTickTop;
    if (std::isfinite(low) && std::isfinite(high) && std::isfinite(interval) && interval > 0) {
        // Starts before the visible range, so that an interval cut by the edge still shows its
        // ticks. A range of 7 to 93 with interval 10 gives start 0 and end 100, and so the labels
        // 0 to 90.
        const double start = makeEven(low, interval);
        const double end = makeEven(high, interval) + interval;
        const std::vector<Tick> ticks = tickGroup(length, inner, m_binary);
        for (int i = 0; i < kMaxLabels; ++i) {
            // Multiplied from the start each time, so rounding errors do not add up over many
            // labels; kMaxLabels bounds the loop whatever the mapping yields.
            const double v = start + i * interval;
            if (!(v < end))
                break;
            const int x0 = rulerToPixel(v) + offset;
            const int x1 = rulerToPixel(v + interval) + offset;
            // The tick offsets count to the right. On an axis that points left the next label lies
            // at the smaller pixel, so the group begins there.
            const int group = std::min(x0, x1);
            for (const Tick& tick : ticks) {
                const int x = group + tick.offset;
                if (x < kThickness || x >= range.right)
                    continue;
                dc->MoveTo(x, bottom);
                dc->LineTo(x, bottom - tick.height);
            }
            AString text;
            if (m_rulerInfo)
                m_rulerInfo->lengthToString(v, 0, text);
            else
                text.Format("%g", v);
            const ASize size = dc->GetTextExtent(text.c_str());
            const int tx = x0 - size.cx / 2;
            if (tx + size.cx < nameLeft && tx >= kThickness)
                dc->TextOut(tx, textY, text.c_str());
        }
    }
    dc->RestoreDC(saved);
    drawBorder(dc, rect);
    // The separator beside the corner button.
    dc->FillSolidRect(ARect(rect.left + kThickness, rect.top, rect.left + kThickness + 1, rect.bottom),
                      gdi::GetSysColor(COLOR_BTNSHADOW));
    dc->FillSolidRect(ARect(rect.left + kThickness + 1, rect.top, rect.left + kThickness + 2, rect.bottom),
                      gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
}

// ---- the vertical ruler

BOOL AVerticalRuler::create(CWnd* parent, UINT id)
{
    if (!ARulerBar::create(parent, id))
        return FALSE;
    SetBarStyle((GetBarStyle() & ~(CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM | CBRS_FLOATING)) | CBRS_ALIGN_LEFT);
    return TRUE;
}

void AVerticalRuler::moveCursorMark(int, int y)
{
    if (!IsWindow())
        return;
    CClientDC dc(this);
    if (m_markPos >= 0)
        drawMark(&dc, m_markPos);
    CRect client;
    GetClientRect(&client);
    if (y >= client.top && y < client.bottom) {
        drawMark(&dc, y);
        m_markPos = y;
    } else {
        m_markPos = -1;
    }
}

void AVerticalRuler::drawRuler(CDC* dc, const CRect& rect)
{
    const COLORREF face = gdi::GetSysColor(COLOR_BTNFACE);
    dc->FillSolidRect(ARect(rect.left, rect.top, rect.right, rect.bottom), face);
    const int saved = dc->SaveDC();
    CPen black(PS_SOLID, 1, RGB(0, 0, 0));
    dc->SelectObject(&black);

    const int offset = viewOffset();
    double low = pixelToRuler(rect.top - offset);
    double high = pixelToRuler(rect.bottom - offset);
    if (low > high)
        std::swap(low, high);
    const double interval = labelInterval();
    const int length = intervalPixels(interval);
    const int right = rect.right;
    const int inner = right - kTickTop;
    if (std::isfinite(low) && std::isfinite(high) && std::isfinite(interval) && interval > 0) {
        const double start = makeEven(low, interval);
        const double end = makeEven(high, interval) + interval;
        const std::vector<Tick> ticks = tickGroup(length, inner, m_binary);
        // The numbers are drawn on their side: into a bitmap, then turned a quarter to the left.
        CDC textDC;
        textDC.CreateCompatibleDC(dc);
        textDC.SelectObject(&m_font);
        textDC.SetBkMode(m_bkMode);
        textDC.SetTextColor(RGB(0, 0, 0));
        for (int i = 0; i < kMaxLabels; ++i) {
            const double v = start + i * interval;
            if (!(v < end))
                break;
            const int y0 = rulerToPixel(v) + offset;
            const int y1 = rulerToPixel(v + interval) + offset;
            const int group = std::min(y0, y1);
            for (const Tick& tick : ticks) {
                const int y = group + tick.offset;
                if (y < rect.top || y >= rect.bottom)
                    continue;
                dc->MoveTo(right, y);
                dc->LineTo(right - tick.height, y);
            }
            AString text;
            if (m_rulerInfo)
                m_rulerInfo->lengthToString(v, 0, text);
            else
                text.Format("%g", v);
            const ASize size = textDC.GetTextExtent(text.c_str());
            // An empty label has no size to make a bitmap from; its ticks are drawn already.
            if (size.cx <= 0 || size.cy <= 0)
                continue;
            CBitmap flat;
            flat.CreateCompatibleBitmap(dc, size.cx, size.cy);
            CBitmap* old = textDC.SelectObject(&flat);
            // Filled with the ruler's own colour, because the loop below copies the background of
            // the text along with its letters.
            textDC.FillSolidRect(ARect(0, 0, size.cx, size.cy), face);
            textDC.TextOut(0, 0, text.c_str());
            const int x = (10 - size.cy) / 2 + 2;
            // Centres the turned text on the label. With a width of 30 and y0 at 100, top is 85;
            // tx = 0 then lands at 114 and tx = 29 at 85, so the text reads upwards.
            const int top = y0 - size.cx / 2;
            // Turned a quarter counter-clockwise: (tx, ty) goes to (ty, width - 1 - tx).
            for (int ty = 0; ty < size.cy; ++ty)
                for (int tx = 0; tx < size.cx; ++tx) {
                    const int dy = top + size.cx - 1 - tx;
                    if (dy >= rect.top && dy < rect.bottom)
                        dc->SetPixel(x + ty, dy, textDC.GetPixel(tx, ty));
                }
            // The bitmap must be out of textDC before it is destroyed at the end of this pass.
            textDC.SelectObject(old);
        }
    }
    dc->RestoreDC(saved);
    drawBorder(dc, rect);
}
