#include "tavion/app/ADocView.h"
#include "tavion/app/AFrameBarServices.h"

#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "gdi/CDC.h"
#include "linux/AClock.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/AViewFilter.h"
#include "tavion/app/AViewPrinting.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/AGuideLayer.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AObject.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AToolServices.h"
#include "tavion/model/ATransaction.h"
#include "ui/controls/ControlDefs.h"
#include "ui/menu/WinAccel.h"
#include "ui/window/CClientDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

ADeviceMgr* VXGetDeviceMgr();

IMPLEMENT_DYNCREATE(ADocView, CScrollView)

BEGIN_MESSAGE_MAP(ADocView, CScrollView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_SETCURSOR()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_CONTEXTMENU()
ON_WM_TIMER()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_CAPTURECHANGED()
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview)
END_MESSAGE_MAP()

namespace
{

ADocView* s_activeView = nullptr;

// Input state shared by all views (one user, one pointer, one keyboard).
int s_rightButtonState = 0;
// The time of the last double click; none until one happens, so that a first press on a clock
// that starts near 0 is never taken for a triple click.
bool s_haveDoubleClick = false;
uint32_t s_lastDoubleClick = 0;
int s_keyRepeat = 0;
uint32_t s_leadByte = 0;
int s_useDBLanguageKits = 0;
// The system code page keyboard characters are read in (0: the system's, GetACP).
UINT s_inputCodePage = 0;

constexpr UINT kWmDeadChar = 0x0103;
constexpr UINT kWmSysDeadChar = 0x0107;
constexpr UINT kWmImeStartComposition = 0x010D;
constexpr UINT kWmImeEndComposition = 0x010E;
constexpr UINT kWmImeComposition = 0x010F;
// The application's channel of the Korean input method (25) and its messages.
constexpr unsigned kChannelKoreanIme = 25;
constexpr unsigned kMsgImeStart = 1001;
constexpr unsigned kMsgImeEnd = 1002;
constexpr unsigned kMsgImeComposition = 1003;
constexpr UINT kKoreanCodePage = 949;

UINT inputCodePage()
{
    return s_inputCodePage ? s_inputCodePage : GetACP();
}

// Whether a byte starts a double-byte character in the code page.
bool isLeadByte(UINT codePage, unsigned byte)
{
    switch (codePage) {
    case 932: // Japanese
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936: // Simplified Chinese
    case 949: // Korean
    case 950: // Traditional Chinese
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

constexpr UINT_PTR kTimerActivation = 100;
constexpr UINT_PTR kTimerAutoScroll = 101;
constexpr int kClickThreshold = 4;

// The clock in milliseconds, wrapping (compared unsigned).
uint32_t clockMilliseconds()
{
    return static_cast<uint32_t>(AClock::current().milliseconds());
}

// The tool framework's key code of a virtual key, or -1.
int keyCodeOf(unsigned vk)
{
    switch (vk) {
    case VK_LEFT:
        return 0;
    case VK_UP:
        return 1;
    case VK_RIGHT:
        return 2;
    case VK_DOWN:
        return 3;
    case VK_PRIOR:
        return 4;
    case VK_NEXT:
        return 5;
    case VK_END:
        return 6;
    case VK_HOME:
        return 7;
    case VK_INSERT:
        return 8;
    case VK_DELETE:
        return 9;
    case VK_TAB:
        return 10;
    case VK_BACK:
        return 11;
    default:
        return -1;
    }
}

bool keyDown(int vk)
{
    return GetKeyState(vk) < 0;
}

ATool* activeTool()
{
    return AToolServices::get().getActiveTool();
}

// The channel on which the user interface is hidden (0) and restored (1) around print preview.
constexpr unsigned kChannelHideGUI = 18;
constexpr unsigned kMsgHideGUI = 1000;
// The framework's print-preview accelerator table.
constexpr UINT kPreviewAccelerators = 30997;

// The channel on which the application tells that the active view changed (12) and its messages.
constexpr unsigned kChannelViews = 12;
constexpr unsigned kMsgViewActivated = 1006;
constexpr unsigned kMsgViewDestroyed = 1005;

double clampZoom(double zoom, double current)
{
    if (std::isnan(zoom))
        return current;
    return std::clamp(zoom, ADocView::kMinZoom, ADocView::kMaxZoom);
}

long roundToLong(double v)
{
    return static_cast<long>(std::floor(v + 0.5));
}

// A page size the view can lay out: finite and positive on both axes, else one inch.
double usableSide(double v)
{
    return std::isfinite(v) && v > 0.0 ? v : 1.0;
}

void broadcastApp(unsigned channel, unsigned message, long param)
{
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(channel, message, param);
}

} // namespace

ADocView::ADocView()
{
    m_totalDev = CSize(20, 20);
    m_pageDev = CSize(20, 20);
    m_lineDev = CSize(1, 1);
    initialize();
}

ADocView::ADocView(AOSDocument* document) : ADocView()
{
    attachDocument(document);
}

ADocView::~ADocView()
{
    if (VXGetDeviceMgr()->getView() == this)
        VXGetDeviceMgr()->setView(nullptr);
    if (s_activeView == this) {
        s_activeView = nullptr;
        broadcastApp(kChannelViews, kMsgViewDestroyed, 0);
    }
    if (m_document)
        m_document->removeView(this);
    cleanup();
}

int ADocView::initialize()
{
    m_screenInfo = std::make_unique<AScreenInfo>();
    m_drawInfo = std::make_unique<ADrawInfo>(ADrawInfo::kModeNormal, this, 0);
    m_database = nullptr;
    m_selection = std::make_unique<ASelection>(nullptr);
    setViewFilter(nullptr);
    m_autoScroll = 1;
    m_initialized = 1;
    return 1;
}

void ADocView::cleanup()
{
    m_selection.reset();
    m_screenInfo.reset();
    m_drawInfo.reset();
    delete m_filter;
    m_filter = nullptr;
    m_pendingDamage.empty();
}

void ADocView::attachDocument(AOSDocument* document)
{
    if (m_document == document)
        return;
    if (m_document)
        m_document->removeView(this);
    m_document = document;
    if (m_document)
        m_document->addView(this);
}

ADocView* ADocView::GetActiveView()
{
    return s_activeView;
}

void ADocView::SetActiveView(ADocView* view)
{
    s_activeView = view;
}

ADocument* ADocView::GetActiveDocument()
{
    return s_activeView ? s_activeView->getDocument() : nullptr;
}

ADocument* ADocView::getDocument() const
{
    return m_document;
}

void ADocView::detachDocument()
{
    m_document = nullptr;
    m_database = nullptr;
    if (m_selection)
        m_selection->setDatabase(nullptr);
}

ADatabase* ADocView::getCurDatabase() const
{
    if (m_database)
        return m_database;
    return m_document ? m_document->getDatabase(0) : nullptr;
}

void ADocView::setCurDatabase(ADatabase* database)
{
    m_database = database;
    if (m_selection && m_selection->getDatabase() != getCurDatabase()) {
        m_selection->resetSelection(0);
        m_selection->setDatabase(getCurDatabase());
    }
}

ADatabase* ADocView::getMasterDatabase() const
{
    return m_document ? m_document->getMasterDatabase() : nullptr;
}

ASelection* ADocView::getSelection()
{
    if (!m_selection)
        m_selection = std::make_unique<ASelection>(getCurDatabase());
    else if (!m_selection->getDatabase())
        m_selection->setDatabase(getCurDatabase());
    return m_selection.get();
}

int ADocView::getShowFillFlag() const
{
    return m_drawInfo && m_drawInfo->getDrawMode() == ADrawInfo::kModeNormal ? 1 : 0;
}

void ADocView::setShowFillFlag(int show)
{
    if (m_drawInfo)
        m_drawInfo->setDrawMode(show ? ADrawInfo::kModeNormal : ADrawInfo::kModeOutline);
}

int ADocView::enableAutoScroll(int enable)
{
    const int old = m_autoScroll;
    m_autoScroll = enable;
    return old;
}

ADevice* ADocView::getDrawDevice()
{
    return new AScreenDevice(this);
}

void ADocView::releaseDrawDevice(ADevice* device)
{
    delete device;
}

void ADocView::setViewFilter(AViewFilter* filter)
{
    if (filter == m_filter)
        return;
    delete m_filter;
    m_filter = filter;
}

CRect ADocView::clientRect() const
{
    CRect client;
    if (IsWindow())
        GetClientRect(&client);
    return client;
}

// ---------------------------------------------------------------- zoom and scrolling

AFPoint ADocView::getImaginaryTotalDocSize() const
{
    const AFPoint page = m_document ? m_document->getPageSize() : AFPoint(1, 1);
    return AFPoint(10 * usableSide(page.x), 10 * usableSide(page.y));
}

AFPoint ADocView::getImaginaryDocOrigin() const
{
    const AFPoint page = m_document ? m_document->getPageSize() : AFPoint(1, 1);
    return AFPoint(4.5 * usableSide(page.x), 5.5 * usableSide(page.y));
}

AScreenInfo* ADocView::getScreenInfo()
{
    if (m_screenInfo && m_screenInfoDirty && IsWindow()) {
        m_screenInfo->setDocOrigin(getImaginaryDocOrigin());
        m_screenInfo->setZoomFactor(m_zoomFactor);
        // Saturated: a scroll unit of a huge canvas can take the pixel position past an int.
        auto pixels = [this](LONG units) {
            const int64_t v = static_cast<int64_t>(units) * m_scrollUnit;
            return static_cast<int>(
                std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        };
        m_screenInfo->setScrollPos(APoint(pixels(m_position.x), pixels(m_position.y)));
        m_screenInfoDirty = 0;
    }
    return m_screenInfo.get();
}

double ADocView::getScreenResolution() const
{
    CClientDC dc(const_cast<ADocView*>(this));
    const int dpi = dc.GetDeviceCaps(LOGPIXELSX);
    return dpi > 0 ? dpi : 96.0;
}

void ADocView::getViewRect(AFRect* rect) const
{
    if (!rect)
        return;
    if (!IsWindow() || !m_screenInfo) {
        *rect = m_viewRect;
        return;
    }
    const AScreenInfo* info = const_cast<ADocView*>(this)->getScreenInfo();
    const CRect client = clientRect();
    AFRect r(client.left / info->getScaleX() + info->getDrawingOffsetX(),
             client.top / info->getScaleY() + info->getDrawingOffsetY(),
             client.right / info->getScaleX() + info->getDrawingOffsetX(),
             client.bottom / info->getScaleY() + info->getDrawingOffsetY());
    r.NormalizeRect();
    *rect = r;
}

void ADocView::rememberZoom()
{
    m_prevZoomMode = m_zoomMode;
    m_prevZoomFactor = m_zoomFactor;
    m_prevViewCenter = m_viewCenter;
}

void ADocView::broadcastGeometry()
{
    if (m_document)
        m_document->broadcastMessage(kChannelViewGeometry, kMsgNotify, 0);
}

void ADocView::finishZoom()
{
    if (IsWindow())
        Invalidate(TRUE);
    // Scroll bars that come or go resize the client area: that is part of this zoom, not a new one.
    m_zooming = 1;
    setScrollInfo();
    m_zooming = 0;
    myScrollToPosition(calcScrollPos(m_viewCenter));
    markDirty();
    broadcastGeometry();
}

int ADocView::zoomSpecial(ZoomMode mode)
{
    const CRect client = clientRect();
    if (client.Width() < 21 || client.Height() < 21)
        return 0;
    rememberZoom();
    m_zoomMode = mode;
    if (mode == eActualSize) {
        m_zoomFactor = clampZoom(getScreenResolution(), m_zoomFactor);
    } else {
        AFRect box;
        if (mode == eFitSelection) {
            getSelection()->getBoundingBox(&box);
        } else if (mode == eFitPage) {
            const AFPoint page = m_document ? m_document->getPageSize() : AFPoint(1, 1);
            box = AFRect(0, 0, usableSide(page.x), usableSide(page.y));
        } else if (ADatabase* database = getCurDatabase()) {
            database->getBoundingBox(&box);
        }
        box.NormalizeRect();
        if (mode == eFitSelection || mode == eFitObjects) {
            const double dx = box.Width() * 0.05;
            const double dy = box.Height() * 0.05;
            box.InflateRect(dx, dy);
        }
        m_viewCenter = box.CenterPoint();
        // An empty box has no size: the factor is infinite and lands on the largest zoom.
        const double fx = (client.Width() - 8) / box.Width();
        const double fy = (client.Height() - 8) / box.Height();
        m_zoomFactor = clampZoom(std::min(fx, fy), m_zoomFactor);
    }
    finishZoom();
    return 1;
}

int ADocView::zoomArbitrary(double factor, const AFPoint& centre, int relative)
{
    // A relative factor is a multiplier: it is never compared with the zoom itself.
    if (!relative && m_zoomMode == eArbitrary && factor == m_zoomFactor &&
        std::fabs(centre.x - m_viewCenter.x) <= 1e-5 && std::fabs(centre.y - m_viewCenter.y) <= 1e-5)
        return 0;
    rememberZoom();
    m_zoomMode = eArbitrary;
    m_zoomFactor = clampZoom(relative ? m_zoomFactor * factor : factor, m_zoomFactor);
    m_viewCenter = centre;
    finishZoom();
    return 1;
}

int ADocView::zoomPan(const AFPoint& delta)
{
    if (delta.x == 0.0 && delta.y == 0.0)
        return 0;
    rememberZoom();
    m_zoomMode = eArbitrary;
    m_viewCenter.x += delta.x;
    m_viewCenter.y += delta.y;
    const double scale = m_zoomFactor;
    const long dx = roundToLong(scale * delta.x / m_scrollUnit);
    const long dy = roundToLong(-scale * delta.y / m_scrollUnit);
    myScrollToPosition(CPoint(m_position.x + dx, m_position.y + dy));
    markDirty();
    broadcastGeometry();
    if (IsWindow())
        VXGetDeviceMgr()->copyRegion(this, nullptr, nullptr);
    return 1;
}

int ADocView::zoomPrev()
{
    if (m_prevZoomMode != eArbitrary)
        return zoomSpecial(static_cast<ZoomMode>(m_prevZoomMode));
    // A copy: zoomArbitrary overwrites the previous centre before it takes the new one.
    const AFPoint centre = m_prevViewCenter;
    return zoomArbitrary(m_prevZoomFactor / m_zoomFactor, centre, 1);
}

void ADocView::setScrollInfo()
{
    const AFPoint total = getImaginaryTotalDocSize();
    // In 64 bits: a large page at a large zoom does not fit an int.
    const double maxCanvas = static_cast<double>(std::numeric_limits<int64_t>::max() / 4);
    int64_t cx = static_cast<int64_t>(std::min(std::floor(total.x * m_zoomFactor + 0.5), maxCanvas));
    int64_t cy = static_cast<int64_t>(std::min(std::floor(total.y * m_zoomFactor + 0.5), maxCanvas));
    int unit = 1;
    while ((cx > 32767 || cy > 32767) && unit < (1 << 30)) {
        cx /= 2;
        cy /= 2;
        unit *= 2;
    }
    m_scrollUnit = unit;
    const CRect client = clientRect();
    auto atLeastOne = [](double v) { return std::max<LONG>(static_cast<LONG>(std::floor(v + 0.5)), 1); };
    const CSize page(atLeastOne(client.Width() * 0.75 / unit), atLeastOne(client.Height() * 0.75 / unit));
    const CSize line(atLeastOne(client.Width() / 16.0 / unit), atLeastOne(client.Height() / 16.0 / unit));
    SetScrollSizes(MM_TEXT, CSize(static_cast<LONG>(cx), static_cast<LONG>(cy)), page, line);
    m_scrollSizesSet = 1;
    markDirty();
}

CPoint ADocView::calcScrollPos(const AFPoint& centre)
{
    AScreenInfo info;
    info.setDocOrigin(getImaginaryDocOrigin());
    info.setZoomFactor(m_zoomFactor);
    info.setScrollPos(APoint(0, 0));
    const double px = std::floor(centre.x * info.getScaleX() + info.getPixelOffsetX() + 0.5);
    const double py = std::floor(centre.y * info.getScaleY() + info.getPixelOffsetY() + 0.5);
    const CRect client = clientRect();
    return CPoint(roundToLong((px - client.Width() / 2) / m_scrollUnit),
                  roundToLong((py - client.Height() / 2) / m_scrollUnit));
}

CPoint ADocView::GetScrollLimit() const
{
    // Positions count scroll units; the client area is in pixels.
    const CRect client = clientRect();
    return CPoint(std::max<LONG>(m_totalDev.cx - client.Width() / m_scrollUnit, 0),
                  std::max<LONG>(m_totalDev.cy - client.Height() / m_scrollUnit, 0));
}

void ADocView::myScrollToPosition(POINT position)
{
    const CPoint limit = GetScrollLimit();
    const CPoint next(std::clamp<LONG>(position.x, 0, limit.x), std::clamp<LONG>(position.y, 0, limit.y));
    if (next == m_position)
        return;
    m_position = next;
    markDirty();
    if (IsWindow())
        Invalidate(FALSE);
    SyncScrollBars();
}

BOOL ADocView::OnScrollBy(CSize size, BOOL doScroll)
{
    const DWORD style = IsWindow() ? GetStyle() : 0;
    const CPoint limit = GetScrollLimit();
    CPoint next = m_position;
    if (style & WS_HSCROLL)
        next.x = std::clamp<LONG>(m_position.x + size.cx, 0, limit.x);
    if (style & WS_VSCROLL)
        next.y = std::clamp<LONG>(m_position.y + size.cy, 0, limit.y);
    if (next == m_position)
        return FALSE;
    if (!doScroll)
        return TRUE;
    m_position = next;
    markDirty();
    // The buffer follows the view: the strip that came in is drawn, the rest is copied.
    VXGetDeviceMgr()->copyRegion(this, nullptr, nullptr);
    broadcastGeometry();
    SyncScrollBars();
    return TRUE;
}

void ADocView::OnSize(UINT type, int cx, int cy)
{
    CScrollView::OnSize(type, cx, cy);
    markDirty();
    if (!m_initialUpdateDone || m_zooming)
        return;
    if ((type == SIZE_RESTORED || type == SIZE_MAXIMIZED) && cx > 20 && cy > 20) {
        if (m_zoomMode >= eActualSize && m_zoomMode <= eFitObjects)
            zoomSpecial(static_cast<ZoomMode>(m_zoomMode));
        else
            setScrollInfo();
    }
}

// ---------------------------------------------------------------- life cycle and updates

int ADocView::OnCreate(LPCREATESTRUCT create)
{
    if (CView::OnCreate(create) == -1)
        return -1;
    m_dropTarget.Register(this);
    if (auto* document = dynamic_cast<AOSDocument*>(m_pDocument))
        attachDocument(document);
    return 0;
}

void ADocView::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    if (m_document)
        m_screenInfo->setRulerInfo(m_document->getRulerInfo());
    // Keep the database of the selection when it belongs to this document.
    ADatabase* kept = m_selection ? m_selection->getDatabase() : nullptr;
    bool ours = false;
    if (kept && m_document) {
        for (int i = 0; ADatabase* page = m_document->getDatabase(i); ++i)
            ours = ours || page == kept;
        ours = ours || kept == m_document->getMasterDatabase();
    }
    if (ours)
        m_database = kept;
    else
        setCurDatabase(m_document ? m_document->getDatabase(0) : nullptr);
    m_zoomMode = eActualSize;
    setScrollInfo();
    zoomSpecial(eFitPage);
    // The first document of its kind starts with the default tool, not with one left over from
    // the document closed before it.
    CDocTemplate* kind = m_document ? m_document->GetDocTemplate() : nullptr;
    if (kind && kind->documents().size() == 1)
        AToolServices::get().switchToDefaultTool();
    zoomSpecial(eFitPage);
    rememberZoom();
    m_initialUpdateDone = 1;
}

void ADocView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView)
{
    CScrollView::OnActivateView(activate, activateView, deactiveView);
    if (!activate || activateView != this || s_activeView == this)
        return;
    s_activeView = this;
    m_swallowActivation = 1;
    m_pressesAtActivation = AInput::pressCount();
    if (IsWindow())
        SetTimer(kTimerActivation, 100, nullptr);
    broadcastApp(kChannelViews, kMsgViewActivated, 0);
    VXGetDeviceMgr()->setView(this);
    broadcastApp(kChannelSelection, kMsgNotify, reinterpret_cast<long>(getSelection()));
    if (m_initialUpdateDone)
        AToolServices::get().switchToDefaultTool();
}

// ---------------------------------------------------------------- input

int getUseDBLanguageKits()
{
    return s_useDBLanguageKits;
}

void setUseDBLanguageKits(int use)
{
    s_useDBLanguageKits = use;
}

int ADocView::getRightButtonState()
{
    return s_rightButtonState;
}

void ADocView::resetInputState()
{
    s_rightButtonState = 0;
    s_haveDoubleClick = false;
    s_lastDoubleClick = 0;
    s_keyRepeat = 0;
    s_leadByte = 0;
}

void ADocView::setInputCodePage(UINT codePage)
{
    s_inputCodePage = codePage;
}

UINT ADocView::getInputCodePage()
{
    return inputCodePage();
}

AFPoint ADocView::clientToDrawing(CPoint point)
{
    AFPoint p;
    getScreenInfo()->screenToDrawing(point.x, point.y, &p.x, &p.y);
    return p;
}

unsigned ADocView::translateMouseFlag(unsigned keyFlags) const
{
    unsigned flags = 0;
    if ((keyFlags & MK_LBUTTON) || ((keyFlags & MK_RBUTTON) && s_rightButtonState == 2))
        flags |= 0x1;
    if (keyFlags & MK_SHIFT)
        flags |= 0x2;
    if (keyFlags & MK_CONTROL)
        flags |= 0x4;
    if (!m_clickPending)
        flags |= 0x8;
    return flags;
}

void ADocView::OnLButtonDown(UINT keyFlags, CPoint point)
{
    if (s_rightButtonState == 2)
        return;
    s_rightButtonState = 1;
    leftPress(keyFlags, point);
}

void ADocView::leftPress(UINT keyFlags, CPoint point)
{
    // The click that activated the view is not passed on.
    if (takeActivationSwallow())
        return;
    // A click in the view outside an object that is edited in place ends that session (the
    // object keeps its changes); the click itself goes no further.
    if (m_document) {
        if (COleClientItem* item = m_document->GetInPlaceActiveItem(this)) {
            item->Close(OLECLOSE_SAVEIFDIRTY);
            return;
        }
    }
    ATool* tool = activeTool();
    if (!tool)
        return;
    const AFPoint p = clientToDrawing(point);
    const uint32_t now = clockMilliseconds();
    // The press itself is a click until the pointer moves beyond the threshold.
    m_clickPending = 1;
    const unsigned flags = translateMouseFlag(keyFlags);
    if (s_haveDoubleClick && now - s_lastDoubleClick <= GetDoubleClickTime()) {
        s_haveDoubleClick = false;
        AToolServices::get().toolMouse(tool, AToolServices::eButtonTriClk, flags, p);
    } else {
        AToolServices::get().toolMouse(tool, AToolServices::eButtonDown, flags, p);
    }
    m_pressPos = point;
    m_clickPending = 1;
}

bool ADocView::takeActivationSwallow()
{
    if (!m_swallowActivation)
        return false;
    m_swallowActivation = 0;
    // The press at hand is counted already. Another press since the activation (a tool picked on
    // the palette, a menu) shows that this one did not bring the view forward: the user has moved
    // on, and a quick drag right after picking a tool must reach the tool.
    return AInput::pressCount() - m_pressesAtActivation <= 1;
}

void ADocView::OnLButtonDblClk(UINT keyFlags, CPoint point)
{
    if (ATool* tool = activeTool())
        AToolServices::get().toolMouse(tool, AToolServices::eButtonDblClk, translateMouseFlag(keyFlags),
                                       clientToDrawing(point));
    s_lastDoubleClick = clockMilliseconds();
    s_haveDoubleClick = true;
}

void ADocView::OnLButtonUp(UINT keyFlags, CPoint point)
{
    if (s_rightButtonState == 2)
        return;
    leftRelease(keyFlags, point);
    s_rightButtonState = 0;
}

void ADocView::leftRelease(UINT keyFlags, CPoint point)
{
    if (m_autoScrollRunning) {
        KillTimer(kTimerAutoScroll);
        m_autoScrollRunning = 0;
    }
    if (m_clickPending)
        point = m_pressPos;
    if (ATool* tool = activeTool())
        AToolServices::get().toolMouse(tool, AToolServices::eButtonUp, translateMouseFlag(keyFlags),
                                       clientToDrawing(point));
}

void ADocView::OnRButtonDown(UINT keyFlags, CPoint point)
{
    if (s_rightButtonState == 1)
        return;
    // The right-mouse tool comes from the command profile's "Right Mouse" menu; without one the
    // right button keeps its default behaviour.
    AApplication* app = AApplication::getApp();
    if (app && app->activateRightMouseTool()) {
        leftPress(keyFlags | MK_LBUTTON, point);
        s_rightButtonState = 2;
        return;
    }
    Default();
    s_rightButtonState = 0;
}

void ADocView::OnRButtonUp(UINT keyFlags, CPoint point)
{
    if (s_rightButtonState == 1)
        return;
    if (s_rightButtonState == 2) {
        s_rightButtonState = 1;
        leftRelease(keyFlags | MK_LBUTTON, point);
        s_rightButtonState = 0;
        return;
    }
    Default();
    s_rightButtonState = 0;
}

void ADocView::autoScrollRects(CRect* window, CRect* inner) const
{
    GetWindowRect(window);
    *inner = *window;
    const int dx = 2 * GetSystemMetrics(SM_CXVSCROLL);
    const int dy = 2 * GetSystemMetrics(SM_CYHSCROLL);
    inner->left += dx;
    inner->right -= dx;
    inner->top += dy;
    inner->bottom -= dy;
}

void ADocView::OnMouseMove(UINT keyFlags, CPoint point)
{
    CRect window, inner;
    autoScrollRects(&window, &inner);
    CPoint screen = point;
    ClientToScreen(&screen);
    if (window.PtInRect(screen) && !inner.PtInRect(screen) && m_autoScroll && (keyFlags & MK_LBUTTON)) {
        if (!m_autoScrollRunning) {
            SetTimer(kTimerAutoScroll, 100, nullptr);
            m_autoScrollRunning = 1;
        }
        return;
    }
    if (m_autoScrollRunning) {
        KillTimer(kTimerAutoScroll);
        m_autoScrollRunning = 0;
    }
    // Where the pointer is, for the status bar and the rulers.
    AFPoint position(point.x, point.y);
    AScreenInfo* info = getScreenInfo();
    if (info->getRulerInfo())
        info->screenToRuler(point.x, point.y, &position.x, &position.y);
    broadcastApp(kChannelStatus, kStatusPointer, reinterpret_cast<long>(&position));

    if (m_clickPending) {
        if (std::abs(point.x - m_pressPos.x) + std::abs(point.y - m_pressPos.y) > kClickThreshold)
            m_clickPending = 0;
        else
            return;
    }
    ATool* tool = activeTool();
    if (tool && s_activeView == this)
        AToolServices::get().toolMouse(tool, AToolServices::eMouseMove, translateMouseFlag(keyFlags),
                                       clientToDrawing(point));
}

void ADocView::OnTimer(UINT_PTR id)
{
    if (id == kTimerActivation) {
        KillTimer(kTimerActivation);
        m_swallowActivation = 0;
        return;
    }
    if (id != kTimerAutoScroll) {
        Default();
        return;
    }
    if (!m_autoScrollRunning)
        return;
    CPoint cursor;
    GetCursorPos(&cursor);
    CRect window, inner;
    autoScrollRects(&window, &inner);
    if (!window.PtInRect(cursor) || inner.PtInRect(cursor))
        return;
    CWnd* capture = CWnd::GetCapture();
    if (capture && capture != this)
        return;
    UINT horizontal = 0xFF;
    UINT vertical = 0xFF;
    if (cursor.x >= inner.right)
        horizontal = SB_LINEDOWN;
    else if (cursor.x < inner.left)
        horizontal = SB_LINEUP;
    if (cursor.y < inner.top)
        vertical = SB_LINEUP;
    else if (cursor.y >= inner.bottom)
        vertical = SB_LINEDOWN;
    OnScroll(horizontal | (vertical << 8), 0, TRUE);
}

BOOL ADocView::OnMouseWheel(UINT keyFlags, short delta, CPoint point)
{
    if (keyFlags & MK_CONTROL) {
        double factor = delta < 0 ? 0.9 : 1.1;
        const double next = m_zoomFactor * factor;
        if (next < kMinZoom)
            factor = kMinZoom / m_zoomFactor;
        else if (next > kMaxZoom)
            factor = kMaxZoom / m_zoomFactor;
        AFRect shown;
        getViewRect(&shown);
        zoomArbitrary(factor, shown.CenterPoint(), 1);
        // The limit is met exactly, whatever the rounding of the multiplication.
        if (next < kMinZoom || next > kMaxZoom)
            m_zoomFactor = next < kMinZoom ? kMinZoom : kMaxZoom;
        markDirty();
        return TRUE;
    }
    if (keyFlags & MK_SHIFT) {
        if (delta != 0)
            zoomPan(AFPoint((delta > 0 ? 50.0 : -50.0) / m_zoomFactor, 0));
        return TRUE;
    }
    return CScrollView::OnMouseWheel(keyFlags, delta, point);
}

BOOL ADocView::OnSetCursor(CWnd* window, UINT hitTest, UINT message)
{
    if (window == this && hitTest == HTCLIENT && activeTool())
        return TRUE;
    (void)message;
    return static_cast<BOOL>(Default());
}

int ADocView::processKeyDown(unsigned vk, unsigned repeat, unsigned flags)
{
    ATool* tool = activeTool();
    if (!tool)
        return 0;
    if (vk == VK_SHIFT || vk == VK_CONTROL) {
        if (!(flags & 0x4000)) {
            unsigned state = keyDown(VK_LBUTTON) ? 0x1 : 0;
            state |= keyDown(VK_SHIFT) ? 0x2 : 0;
            state |= keyDown(VK_CONTROL) ? 0x4 : 0;
            AToolServices::get().toolMouse(tool, AToolServices::eMouseMove, state,
                                           AToolServices::get().getLastMouseLoc());
        }
        return 1;
    }
    const int code = keyCodeOf(vk);
    if (code < 0)
        return 0;
    unsigned keyFlags = 0x1 | (keyDown(VK_SHIFT) ? 0x2 : 0) | (keyDown(VK_CONTROL) ? 0x4 : 0);
    if (vk == VK_TAB && (keyFlags & 0x4))
        return 0; // Ctrl+Tab belongs to the frame
    s_keyRepeat += static_cast<int>(std::min(repeat, 1000u));
    const int step = std::clamp(s_keyRepeat / 5, 1, 10);
    return AToolServices::get().toolKey(tool, keyFlags, code, step) ? 1 : 0;
}

int ADocView::processKeyUp(unsigned vk, unsigned, unsigned)
{
    if (vk != VK_SHIFT && vk != VK_CONTROL) {
        s_keyRepeat = 0;
        return 0;
    }
    ATool* tool = activeTool();
    if (!tool)
        return 0;
    unsigned state = keyDown(VK_LBUTTON) ? 0x1 : 0;
    state |= keyDown(VK_SHIFT) ? 0x2 : 0;
    state |= keyDown(VK_CONTROL) ? 0x4 : 0;
    AToolServices::get().toolMouse(tool, AToolServices::eMouseMove, state,
                                   AToolServices::get().getLastMouseLoc());
    return 1;
}

int ADocView::processChar(unsigned ch, unsigned repeat, unsigned)
{
    ATool* tool = activeTool();
    if (!tool || repeat == 0)
        return 1;
    const bool ctrl = keyDown(VK_CONTROL);
    const unsigned flags = 0x1 | (keyDown(VK_SHIFT) ? 0x2 : 0) | (ctrl ? 0x4 : 0);
    // Linux input sends code points: bytes pair up only under a double-byte code page or with the
    // double-byte language kits. (The keyboard layout's language, which pairs them under 1252 for
    // Chinese layouts, is not known here.)
    const UINT codePage = inputCodePage();
    for (unsigned i = 0; i < repeat; ++i) {
        unsigned character = ch;
        if (!ctrl) {
            if (s_leadByte) {
                character = (s_leadByte << 8) | (ch & 0xFF);
                s_leadByte = 0;
            } else if ((ch & 0x80) && ch <= 0xFF && (isLeadByte(codePage, ch) || s_useDBLanguageKits)) {
                s_leadByte = ch;
                continue;
            }
        }
        if (!AToolServices::get().toolChar(tool, flags, character))
            return 0;
    }
    return 1;
}

void ADocView::OnKeyDown(UINT vk, UINT repeat, UINT flags)
{
    Default();
    processKeyDown(vk, repeat, flags);
}

void ADocView::OnKeyUp(UINT vk, UINT repeat, UINT flags)
{
    Default();
    processKeyUp(vk, repeat, flags);
}

void ADocView::OnChar(UINT ch, UINT repeat, UINT flags)
{
    processChar(ch, repeat, flags);
}

// After a key press that no handler took: the character it made (queued right behind it) goes
// to the tool now; a dead key's character ends the press; under the Korean code page the input
// method's composition messages go out on channel 25 instead of reaching the window. System
// characters (Alt and a key) stay queued for the menus.
BOOL ADocView::takeKeyResult(HWND window)
{
    MSG next;
    if (!::PeekMessage(&next, window, 0, 0, PM_NOREMOVE))
        return FALSE;
    const UINT kind = next.message;
    if (kind == WM_CHAR || kind == kWmDeadChar) {
        ::PeekMessage(&next, window, kind, kind, PM_REMOVE);
        if (kind == kWmDeadChar)
            return TRUE;
        return processChar(static_cast<unsigned>(next.wParam), LOWORD(next.lParam), HIWORD(next.lParam))
                   ? TRUE
                   : FALSE;
    }
    if (kind == WM_SYSCHAR || kind == kWmSysDeadChar)
        return FALSE;
    if (inputCodePage() == kKoreanCodePage &&
        (kind == kWmImeStartComposition || kind == kWmImeEndComposition || kind == kWmImeComposition)) {
        ::PeekMessage(&next, window, kind, kind, PM_REMOVE);
        if (kind == kWmImeStartComposition)
            broadcastApp(kChannelKoreanIme, kMsgImeStart, 0);
        else if (kind == kWmImeEndComposition)
            broadcastApp(kChannelKoreanIme, kMsgImeEnd, 0);
        else
            broadcastApp(kChannelKoreanIme, kMsgImeComposition, static_cast<long>(next.lParam));
        return TRUE;
    }
    return FALSE;
}

BOOL ADocView::PreTranslateMessage(MSG* message)
{
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (processKeyDown(static_cast<unsigned>(message->wParam), LOWORD(message->lParam),
                           HIWORD(message->lParam)))
            return TRUE;
        ::TranslateMessage(message);
        if (takeKeyResult(message->hwnd))
            return TRUE;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (processKeyUp(static_cast<unsigned>(message->wParam), LOWORD(message->lParam),
                         HIWORD(message->lParam)))
            return TRUE;
        break;
    default:
        break;
    }
    return CScrollView::PreTranslateMessage(message);
}

void ADocView::OnContextMenu(CWnd*, CPoint screenPoint)
{
    const bool fromKeyboard = screenPoint.x == -1 && screenPoint.y == -1;
    if (fromKeyboard) {
        // From the keyboard (the Menu key, Shift+F10): at the middle of the selection when it
        // shows, else at the middle of the view.
        CRect client;
        GetClientRect(&client);
        CPoint at((client.left + client.right) / 2, (client.top + client.bottom) / 2);
        AFRect box;
        ASelection* selection = getSelection();
        if (selection && selection->getCount() > 0 && selection->getBoundingBox(&box)) {
            const AFRect centre((box.left + box.right) / 2, (box.top + box.bottom) / 2,
                                (box.left + box.right) / 2, (box.top + box.bottom) / 2);
            ARect pixels;
            getScreenInfo()->drawingToScreen(&centre, &pixels);
            if (client.PtInRect(CPoint(pixels.left, pixels.top)))
                at = CPoint(pixels.left, pixels.top);
        }
        ClientToScreen(&at);
        screenPoint = at;
    }
    CPoint client = screenPoint;
    ScreenToClient(&client);
    if (takeActivationSwallow())
        return;
    if (keyDown(VK_LBUTTON) || keyDown(VK_MBUTTON))
        return;
    ADocView* active = s_activeView ? s_activeView : this;
    ASelection* selection = active->getSelection();
    const AFPoint p = clientToDrawing(client);
    // A click picks what it is on; the keyboard keeps the selection as it is.
    if (!fromKeyboard && !selection->hitTest(p, 3, getScreenInfo()->getSnapDistance())) {
        selection->resetSelection(0);
        selection->selectObject(p, 3, 0, 0.0, nullptr, 1);
        selection->sortSelection(0);
    }
    // The menu for the selection comes from the command profile; without a profile there is none.
    if (AApplication* app = AApplication::getApp())
        app->popupContextualMenu(selection, p, screenPoint.x, screenPoint.y);
}

void ADocView::OnSetFocus(CWnd*)
{
    Default();
}

void ADocView::OnKillFocus(CWnd* next)
{
    CWnd* top = next ? next->GetTopLevelParent() : nullptr;
    ATool* tool = activeTool();
    if (top != AfxGetMainWnd() && tool && AToolServices::get().getPreChangeLevel() != 0)
        AToolServices::get().toolAbort(tool);
    // A click whose release goes elsewhere must not leave the right button dead.
    s_rightButtonState = 0;
    Default();
}

void ADocView::OnCaptureChanged(CWnd* next)
{
    // A release that went elsewhere leaves no right-button state behind.
    if (next != this)
        s_rightButtonState = 0;
    Default();
}

BOOL ADocView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Menus and accelerators (no control): a notification about a tool (codes from 0x1000, such
    // as "the tool finished") goes to the tool engine as such, not as a command that would start
    // the tool; what the engine leaves is a command for the tools, then for the framework.
    if (lParam == 0) {
        constexpr unsigned kFirstToolNotification = 0x1000;
        const unsigned id = LOWORD(wParam);
        const unsigned code = HIWORD(wParam);
        if (code >= kFirstToolNotification && AToolServices::get().onToolNotify(id, static_cast<int>(code)))
            return TRUE;
        if (AToolServices::get().onToolCommandId(id))
            return TRUE;
    }
    return CScrollView::OnCommand(wParam, lParam);
}

void ADocView::OnUpdate(CView* sender, LPARAM hint, CObject*)
{
    // The framework's own updates (the initial one, a document's UpdateAllViews without a record)
    // redraw everything.
    (void)sender;
    (void)hint;
    if (IsWindow())
        Invalidate(FALSE);
}

void ADocView::OnUpdate(ADocView*, long hint, const ADocViewHint* hintObject)
{
    switch (hint) {
    case kChannelObjectsRemoved:
        if (hintObject)
            onObjectDeleted(hintObject->message, hintObject->data);
        break;
    case kChannelRedrawRegion:
        collectDamage(hintObject ? reinterpret_cast<const void*>(hintObject->data) : nullptr);
        break;
    default:
        break;
    }
}

void ADocView::onObjectDeleted(unsigned kind, long data)
{
    if (!m_selection || !data)
        return;
    if (kind == kMsgObjectList || kind == 1002) {
        m_selection->removeSelection(reinterpret_cast<const AObList*>(data));
    } else if (kind == 1001) {
        m_selection->removeSelection(reinterpret_cast<const AObject*>(data));
    }
}

void ADocView::collectDamage(const void* data)
{
    const auto* record = static_cast<const ATransactionRedraw*>(data);
    if (!record || !record->region) {
        if (IsWindow())
            Invalidate(FALSE);
        return;
    }
    // A record without an originating view (a paste, a drag's deletion) comes from no view, so
    // every view showing the database redraws it.
    const bool fromOther = record->view != this && record->database == getCurDatabase();
    const bool master = record->database && record->database == getMasterDatabase();
    if (!fromOther && !master)
        return;
    m_pendingDamage.combineRegion(record->region, AFRegion::RGN_OR);
    if (!IsWindow())
        return;
    // Whatever of the new damage is visible is invalidated now, also when older damage (perhaps
    // outside the visible area) is still waiting: one paint follows either way.
    AFRect visible;
    getViewRect(&visible);
    const AScreenInfo* info = getScreenInfo();
    for (AFRect r : record->region->getRects()) {
        r.NormalizeRect();
        AFRect cut(std::max(r.left, visible.left), std::max(r.top, visible.top),
                   std::min(r.right, visible.right), std::min(r.bottom, visible.bottom));
        if (cut.left >= cut.right || cut.top >= cut.bottom)
            continue;
        ARect pixels;
        info->drawingToScreen(&cut, &pixels);
        CRect invalid(pixels.left, pixels.top, pixels.right, pixels.bottom);
        InvalidateRect(&invalid, FALSE);
    }
}

LRESULT ADocView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CScrollView::WindowProc(message, wParam, lParam);
    if (message == WM_GETDLGCODE)
        if (ATool* tool = activeTool(); tool && AToolServices::get().toolTakesText(tool))
            result |= DLGC_WANTCHARS;
    return result;
}

void ADocView::OnDraw(CDC* dc)
{
    if (!m_scrollSizesSet || !dc)
        return;
    ARect clipPixels;
    dc->GetClipBox(&clipPixels);
    AScreenInfo* info = getScreenInfo();
    AFRect clip;
    info->screenToDrawing(&clipPixels, &clip);
    clip.NormalizeRect();
    AFRect copy = clip;
    ADeviceMgr* mgr = VXGetDeviceMgr();
    if (mgr->getView() != this) {
        m_pendingDamage.combineRect(&clip, AFRegion::RGN_OR);
        m_pendingDamage.simplifyRegion();
        copy = m_pendingDamage.getRegionRect();
    } else if (!m_pendingDamage.isEmpty()) {
        m_pendingDamage.simplifyRegion();
        AFRect damaged = m_pendingDamage.getRegionRect();
        mgr->redrawRegion(this, nullptr, &damaged, 1);
        copy.unionRect(damaged);
    }
    mgr->copyRegion(this, nullptr, &copy);
    m_pendingDamage.empty();
}

namespace
{

// The elementary transactions of a step (itself, or the members of a group).
std::vector<ATransaction*> membersOf(const ATransactionBase* step)
{
    std::vector<ATransaction*> out;
    if (auto* single = dynamic_cast<const ATransaction*>(step)) {
        out.push_back(const_cast<ATransaction*>(single));
    } else if (auto* group = dynamic_cast<const AGroupTransaction*>(step)) {
        const AObList& members = group->getTransactionList();
        for (POSITION pos = members.GetHeadPosition(); pos;)
            if (auto* member = dynamic_cast<ATransaction*>(members.GetNext(pos)))
                out.push_back(member);
    }
    return out;
}

} // namespace

void ADocView::redrawChange(const ATransactionBase* step, ADocument* document)
{
    if (!step || !document)
        return;
    for (ATransaction* member : membersOf(step)) {
        AFRegion region = member->getInvalidRegion();
        if (region.isEmpty() || !member->getDatabase())
            continue;
        // A record without an originating view: every view showing the database redraws it.
        ATransactionRedraw record{nullptr, member->getDatabase(), &region};
        document->broadcastMessage(kChannelRedrawRegion, kMsgRedraw, reinterpret_cast<long>(&record));
    }
}

void ADocView::touchedFigures(const ATransactionBase* step, AObList& out)
{
    out.RemoveAll();
    std::vector<AObject*> seen;
    AObList part;
    for (ATransaction* member : membersOf(step))
        for (int kind = 0; kind < 2; ++kind) {
            if (!(kind == 0 ? member->getInsertedObjects(&part) : member->getChangedObjects(&part)))
                continue;
            for (POSITION pos = part.GetHeadPosition(); pos;) {
                auto* object = static_cast<AObject*>(part.GetNext(pos));
                if (!object || !dynamic_cast<ALayer*>(object->getParent()) ||
                    std::find(seen.begin(), seen.end(), object) != seen.end())
                    continue;
                seen.push_back(object);
                out.AddTail(object);
            }
        }
}

int ADocView::editSelectAll()
{
    std::vector<ALayer*> layers;
    for (ADatabase* database : {getCurDatabase(), getMasterDatabase()}) {
        if (!database)
            continue;
        const AObList& children = database->getChildrenList();
        for (POSITION pos = children.GetHeadPosition(); pos;)
            if (auto* layer = dynamic_cast<ALayer*>(children.GetNext(pos)))
                layers.push_back(layer);
    }
    if (layers.empty())
        return 0;
    ASelection* selection = getSelection();
    selection->resetSelection(1);
    AFRect visible;
    getViewRect(&visible);
    for (ALayer* layer : layers) {
        if (dynamic_cast<AGuideLayer*>(layer) || !layer->IsLayerEditable())
            continue;
        const AObList& objects = layer->getChildrenList();
        for (POSITION pos = objects.GetHeadPosition(); pos;) {
            auto* object = dynamic_cast<AObject*>(objects.GetNext(pos));
            if (!object)
                continue;
            // With a filter, only what shows in the visible area is taken.
            if (m_filter && !object->hitTest(visible, 3, 0.0))
                continue;
            selection->addSelection(object, 0, 0);
        }
    }
    selection->sortSelection(0);
    return 1;
}

// ---------------------------------------------------------------- hiding the user interface

namespace
{
CFrameWnd* frameOf(HWND window)
{
    return window && ::IsWindow(window) ? dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(window))
                                        : nullptr;
}
} // namespace

void ADocView::HideGUI(int withMenus)
{
    if (m_guiHidden)
        return;
    HiddenGUI hidden;
    hidden.palettes = AFrameBarServices::get().hideToolPalettes();
    broadcastApp(kChannelHideGUI, kMsgHideGUI, 0);
    hidden.withMenus = withMenus != 0;
    if (withMenus) {
        auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
        if (main) {
            hidden.mainFrame = main->m_hWnd;
            hidden.menu = main->GetMenuHandle();
            main->SetMenuHandle(nullptr);
            if (IsWindow())
                Invalidate(FALSE);
            // Only the preview's own keys while it shows.
            hidden.mainAccelerators = main->m_hAccelTable;
            hidden.previewAccelerators = LoadAccelerators("framework", kPreviewAccelerators);
            main->m_hAccelTable = hidden.previewAccelerators;
        }
        CFrameWnd* own = IsWindow() ? GetParentFrame() : nullptr;
        if (own && own != main) {
            hidden.viewFrame = own->m_hWnd;
            hidden.frameAccelerators = own->m_hAccelTable;
            own->m_hAccelTable = nullptr;
            // A document frame's keys are the template's table, held for it by the frame.
            if (auto* child = dynamic_cast<CMDIChildWnd*>(own)) {
                hidden.frameSharedAccelerators = child->m_hAccelShared;
                child->m_hAccelShared = nullptr;
            }
        }
        CWinApp* app = AfxGetApp();
        if (app && app->m_pDocManager && !app->m_pDocManager->templates().empty())
            if (auto* multi =
                    dynamic_cast<CMultiDocTemplate*>(app->m_pDocManager->templates().front().get())) {
                hidden.docTemplate = multi;
                hidden.templateAccelerators = multi->m_hAccelTable;
                multi->m_hAccelTable = nullptr;
            }
    }
    m_hiddenGUI = hidden;
    m_guiHidden = 1;
}

void ADocView::RestoreGUI(int)
{
    if (!m_guiHidden)
        return;
    m_guiHidden = 0;
    HiddenGUI hidden = m_hiddenGUI;
    m_hiddenGUI = HiddenGUI();
    AFrameBarServices::get().showToolPalettes(hidden.palettes);
    broadcastApp(kChannelHideGUI, kMsgHideGUI, 1);
    if (!hidden.withMenus)
        return;
    if (CFrameWnd* main = frameOf(hidden.mainFrame)) {
        main->SetMenuHandle(hidden.menu);
        if (main->m_hAccelTable == hidden.previewAccelerators)
            main->m_hAccelTable = hidden.mainAccelerators;
        if (IsWindow())
            Invalidate(FALSE);
    }
    if (hidden.previewAccelerators)
        DestroyAcceleratorTable(hidden.previewAccelerators);
    if (CFrameWnd* own = frameOf(hidden.viewFrame)) {
        own->m_hAccelTable = hidden.frameAccelerators;
        if (auto* child = dynamic_cast<CMDIChildWnd*>(own))
            child->m_hAccelShared = hidden.frameSharedAccelerators;
    }
    CWinApp* app = AfxGetApp();
    if (hidden.docTemplate && app && app->m_pDocManager)
        for (const auto& docTemplate : app->m_pDocManager->templates())
            if (docTemplate.get() == hidden.docTemplate)
                hidden.docTemplate->m_hAccelTable = hidden.templateAccelerators;
}

// ---------------------------------------------------------------- printing

BOOL ADocView::OnPreparePrinting(CPrintInfo* info)
{
    return DoPreparePrinting(info);
}

void ADocView::OnFilePrint()
{
    m_printError.Empty();
    CView::OnFilePrint();
    if (!m_printError.IsEmpty())
        AfxMessageBox(m_printError.c_str(), MB_OK | MB_ICONEXCLAMATION);
    // Printer drivers may leave the floating-point environment changed.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
}

void ADocView::OnFilePrintPreview()
{
    CView::OnFilePrintPreview();
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
}

void ADocView::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    if (info && info->m_bPreview)
        HideGUI(1);
    m_printError.Empty();
    APrinterGeometry printer;
    printer.dpiX = dc->GetDeviceCaps(LOGPIXELSX);
    printer.dpiY = dc->GetDeviceCaps(LOGPIXELSY);
    printer.offsetX = dc->GetDeviceCaps(PHYSICALOFFSETX);
    printer.offsetY = dc->GetDeviceCaps(PHYSICALOFFSETY);
    printer.paperWidth = dc->GetDeviceCaps(PHYSICALWIDTH);
    printer.paperHeight = dc->GetDeviceCaps(PHYSICALHEIGHT);
    printer.printableWidth = dc->GetDeviceCaps(HORZRES);
    printer.printableHeight = dc->GetDeviceCaps(VERTRES);
    m_printerResolution = std::min(printer.dpiX, printer.dpiY);
    const APrintOptions& o = m_printOptions;
    m_printableArea = vxPrintableArea(printer, static_cast<int>(o.m_fullPrintableArea),
                                      static_cast<int>(o.m_jobInformation), &m_jobInfoArea);
    if (o.m_scaleMode == 1) {
        const AFPoint page = m_document ? m_document->getPageSize() : AFPoint(0, 0);
        // A page of no size gives no usable scale: the print is refused, not divided by zero.
        m_printOptions.m_scale =
            std::min(m_printableArea.Width() / page.x, m_printableArea.Height() / page.y);
    } else if (o.m_scaleMode == 0) {
        double scale = std::numeric_limits<double>::max();
        if (o.m_selectionOnly) {
            AFRect box;
            if (!printBox(-1, &box))
                box = AFRect();
            scale = vxFitScale(m_printableArea, box);
        } else {
            for (int page = 0; m_document && m_document->getDatabase(page); ++page) {
                AFRect box;
                printBox(page, &box);
                scale = std::min(scale, vxFitScale(m_printableArea, box));
            }
        }
        m_printOptions.m_scale = scale;
    }
}

// The box printed of a page (-1: the active view's selection): the page rectangle when fitting
// the page, else what is drawn, with the page rectangle when the frame is included. False when
// there is nothing (no such page, nothing selected).
bool ADocView::printBox(int page, AFRect* box)
{
    const AFPoint size = m_document ? m_document->getPageSize() : AFPoint(0, 0);
    const AFRect pageRect(0, 0, size.x, size.y);
    AFRect drawn;
    if (page < 0) {
        ADocView* active = s_activeView ? s_activeView : this;
        ASelection* selection = active->getSelection();
        if (!selection || selection->getCount() == 0)
            return false;
        selection->getBoundingBox(&drawn);
    } else {
        ADatabase* database = m_document ? m_document->getDatabase(page) : nullptr;
        if (!database)
            return false;
        if (m_printOptions.m_scaleMode == 1) {
            *box = pageRect;
            return true;
        }
        database->getBoundingBox(&drawn);
    }
    drawn.NormalizeRect();
    if (m_printOptions.m_includePageFrame) {
        if (drawn.left >= drawn.right && drawn.top >= drawn.bottom)
            drawn = pageRect;
        else
            drawn.unionRect(pageRect);
    }
    *box = drawn;
    return true;
}

void ADocView::printRefused(const char* why, CPrintInfo* info)
{
    m_printError = why;
    info->m_bContinuePrinting = FALSE;
}

// The sheet's tile, or false when printing ends here: a tile size that is not finite and
// positive (nothing printable at this scale) is refused with a message, and a sheet past the
// last tile ends the job.
bool ADocView::sheetTile(CPrintInfo* info, APrintTile* tile)
{
    const APrintOptions& o = m_printOptions;
    const double scale = o.m_scale;
    const double tileWidth = m_printableArea.Width() / scale;
    const double tileHeight = m_printableArea.Height() / scale;
    if (!vxPrintScaleUsable(scale) || !std::isfinite(tileWidth) || !std::isfinite(tileHeight) ||
        tileWidth <= 0.0 || tileHeight <= 0.0 || m_printerResolution <= 0) {
        printRefused("The drawing cannot be printed: the paper leaves no room for it at this scale.", info);
        return false;
    }
    const double overlap = std::clamp(o.m_tileOverlap / scale, 0.0, std::min(tileWidth, tileHeight) / 2);
    std::vector<AFRect> boxes;
    AFRect box;
    if (o.m_selectionOnly) {
        if (printBox(-1, &box))
            boxes.push_back(box);
    } else {
        for (int page = 0; printBox(page, &box); ++page)
            boxes.push_back(box);
    }
    if (boxes.empty() ||
        !vxFindTile(boxes, tileWidth, tileHeight, overlap, static_cast<int>(info->m_nCurPage), tile)) {
        info->m_bContinuePrinting = FALSE;
        return false;
    }
    return true;
}

void ADocView::OnPrepareDC(CDC*, CPrintInfo* info)
{
    // The sheet is checked before it is started, so that a refused or finished job leaves no
    // blank sheet behind.
    APrintTile tile;
    if (info && !sheetTile(info, &tile))
        info->m_bContinuePrinting = FALSE;
}

void ADocView::OnPrint(CDC* dc, CPrintInfo* info)
{
    CWaitCursor wait;
    const APrintOptions& o = m_printOptions;
    const double scale = o.m_scale;
    APrintTile tile;
    if (!sheetTile(info, &tile))
        return;
    if (!o.m_tiling || tile.last)
        info->SetMaxPage(info->m_nCurPage);

    const int dpi = m_printerResolution;
    AScreenInfo printInfo(*getScreenInfo());
    printInfo.setPosition(AFPoint(tile.rect.left, tile.rect.bottom), dpi * scale);
    APrinterDevice device(dc, &printInfo);
    // Destination 1, paper: layers that do not print (a guide layer) are left out.
    ADrawInfo drawInfo((o.m_wireframe ? ADrawInfo::kModeOutline : ADrawInfo::kModeNormal) | 0x20000, this, 1);
    AFRect invalid = tile.rect;
    drawInfo.setInvalidRect(&invalid);

    // The job sheet above the drawing, from the printable origin.
    if (o.m_jobInformation && m_document)
        if (const AFileHeader* header = m_document->getFileHeader()) {
            dc->SetViewportOrg(0, 0);
            dc->SelectClipRgn(nullptr);
            header->PrintJobInfo(dc, m_jobInfoArea);
        }

    const double tilePixelsW = tile.rect.Width() * dpi * scale;
    const double tilePixelsH = tile.rect.Height() * dpi * scale;
    int originX =
        static_cast<int>(m_printableArea.left * dpi + (m_printableArea.Width() * dpi - tilePixelsW) * 0.5);
    int originY =
        static_cast<int>(m_printableArea.top * dpi + (m_printableArea.Height() * dpi - tilePixelsH) * 0.5);
    if (o.m_scaleMode == 2 && !o.m_centerOnSheet) {
        originX = static_cast<int>((m_printableArea.left + o.m_horizontalOffset) * dpi);
        originY = static_cast<int>((m_printableArea.top + o.m_verticalOffset) * dpi);
    }
    dc->SetViewportOrg(originX, originY);
    // The tile (logical pixels from the viewport origin) grown by 2 pixels is the clip; each
    // sheet starts from no clip.
    dc->SelectClipRgn(nullptr);
    dc->IntersectClipRect(ARect(-2, -2, static_cast<int>(std::ceil(tilePixelsW)) + 2,
                                static_cast<int>(std::ceil(tilePixelsH)) + 2));

    // The page frame makes the page rectangle part of the printed area (printBox), but its border
    // (outline and drop shadow) is the screen's picture of the sheet: on paper and in the preview
    // only what is drawn is printed, not lines along the page's edges.
    ADatabase* database = m_document ? m_document->getDatabase(tile.page) : nullptr;
    if (o.m_selectionOnly) {
        ADocView* active = s_activeView ? s_activeView : this;
        active->getSelection()->draw(&device, &drawInfo, nullptr);
    } else if (database) {
        database->draw(&device, &drawInfo);
    }
}

void ADocView::OnEndPrinting(CDC*, CPrintInfo* info)
{
    if (info && info->m_bPreview)
        RestoreGUI(1);
    if (m_document)
        if (AFileHeader* header = m_document->getFileHeader())
            header->extraTime = ATime::GetCurrentTime();
}
