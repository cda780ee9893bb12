/*
 * Shows a message pane and two labelled swatches: default stroke and fill, or background and
 * foreground colour in bitmap mode. m_bitmapMode, switched by listenMessage when a regular tool
 * starts, decides labels, cursors, tips, painting and the effect of a drop. Drags, drops, hovers
 * and clicks find their swatch through hitTest; a drop goes on to applyItem, which changes the
 * active document's defaults and repaints. DrawItem reads the colours from the document each time,
 * so the bar holds no copy that could go stale. Size and position changes publish the message
 * pane's rectangle for AProgressReporter.
 */
#include "tavion/ui/APCStatusBar.h"

#include "framework/CWinApp.h"
#include "gdi/CDC.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AObject.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ASelectionStyle.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/controls/ToolTip.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AStringTable.h"

#include <array>
#include <cstdio>
#include <memory>

IMPLEMENT_DYNAMIC(APCStatusBar, CStatusBar)

BEGIN_MESSAGE_MAP(APCStatusBar, CStatusBar)
ON_WM_WINDOWPOSCHANGED()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_COMMAND(APCStatusBar::kCmdWireFrame, OnWireFrame)
ON_COMMAND(APCStatusBar::kCmdSolidFill, OnSolidFill)
END_MESSAGE_MAP()

namespace
{

// The four short labels are used as indicator ids in setupPanes; the default and colour texts are
// the tips chosen in OnToolHitTest.
enum : unsigned {
    IDS_DEFAULT_PEN = 2023,
    IDS_DEFAULT_FILL = 2024,
    IDS_STROKE = 2026,
    IDS_FILL = 2027,
    IDS_FOREGROUND = 2079,
    IDS_BACKGROUND = 2080,
    IDS_FOREGROUND_COLOR = 2081,
    IDS_BACKGROUND_COLOR = 2082,
};

const AStringTable s_strings("Tavion.statusbar", {{IDS_DEFAULT_PEN, "Default Pen"},
                                                  {IDS_DEFAULT_FILL, "Default Fill"},
                                                  {IDS_STROKE, "Stroke"},
                                                  {IDS_FILL, "Fill"},
                                                  {IDS_FOREGROUND, "Foreground"},
                                                  {IDS_BACKGROUND, "Background"},
                                                  {IDS_FOREGROUND_COLOR, "Foreground color"},
                                                  {IDS_BACKGROUND_COLOR, "Background color"}});

// The application's channels the bar hears besides the ones of ABroadcastProtocol.h.
constexpr unsigned kChannelAttributes = 12;
// The bar sends on this channel from OnWireFrame and OnSolidFill; its own listenMessage drops
// anything above channel 12.
constexpr unsigned kChannelDisplay = 19;
constexpr unsigned kMsgDisplayMode = 1001;

// The drop formats the bar takes (colours, pens and patterns' fills) as its manager was made with.
constexpr uint16_t kDropFormats = 13;

// Owner-drawn panes have no text painted by the control; it asks DrawItem to paint them instead.
constexpr UINT kSwatchStyle = SBPS_OWNERDRAW;

COLORREF ref(const AColor& color)
{
    return RGB(color.getRed(), color.getGreen(), color.getBlue());
}

// Three-pixel frame inside r in the colour (four bars: top, left, bottom, right).
void drawFrame(CDC* dc, const CRect& r, COLORREF colour)
{
    dc->FillSolidRect(ARect(r.left, r.top, r.right, r.top + 3), colour);
    dc->FillSolidRect(ARect(r.left, r.top, r.left + 3, r.bottom), colour);
    dc->FillSolidRect(ARect(r.left, r.bottom - 3, r.right, r.bottom), colour);
    dc->FillSolidRect(ARect(r.right - 3, r.top, r.right, r.bottom), colour);
}

// One-pixel outline with the current pen. The right and bottom of a rectangle lie just outside it,
// hence the -1: a box from 0 to 10 gets its lines at 0 and 9. Polyline does not close a figure, so
// the first point is repeated.
void outline(CDC* dc, const CRect& r)
{
    const APoint points[] = {{r.left, r.top},
                             {r.right - 1, r.top},
                             {r.right - 1, r.bottom - 1},
                             {r.left, r.bottom - 1},
                             {r.left, r.top}};
    dc->Polyline(points, 5);
}

} // namespace

APCStatusBar::APCStatusBar() : ADropTarget(kDropFormats)
{
    if (AApplication* app = AApplication::getApp()) {
        app->attachListener(kChannelStatus, this);
        app->attachListener(kChannelAttributes, this);
        app->attachListener(kChannelToolChange, this);
    }
}

APCStatusBar::~APCStatusBar()
{
    if (AApplication* app = AApplication::getApp()) {
        app->detachListener(kChannelStatus, this);
        app->detachListener(kChannelAttributes, this);
        app->detachListener(kChannelToolChange, this);
    }
}

// Lays out message, label, swatch, label, swatch. It runs at creation and again whenever the
// bitmap mode flips, because the label texts depend on the mode.
BOOL APCStatusBar::setupPanes()
{
    // The swatch panes have no text of their own: they are set up after the labels.
    const std::array<UINT, 5> indicators = {
        ID_SEPARATOR, m_bitmapMode ? UINT(IDS_BACKGROUND) : UINT(IDS_STROKE), ID_SEPARATOR,
        m_bitmapMode ? UINT(IDS_FOREGROUND) : UINT(IDS_FILL), ID_SEPARATOR};
    if (!SetIndicators(indicators.data(), static_cast<int>(indicators.size())))
        return FALSE;
    // SetIndicators treats the swatches as plain separators, so their id, owner-draw style and
    // width have to be set again after every call to it.
    SetPaneInfo(eStrokeSwatch, kStrokeSwatchId, kSwatchStyle, kSwatchWidth);
    SetPaneInfo(eFillSwatch, kFillSwatchId, kSwatchStyle, kSwatchWidth);
    // SetPaneInfo replaces id, style and width together. The id and the width measured from the
    // label text are therefore read first and passed back, and only the style changes.
    for (int label : {int(eStrokeLabel), int(eFillLabel)}) {
        UINT id = 0, style = 0;
        int width = 0;
        GetPaneInfo(label, id, style, width);
        SetPaneInfo(label, id, SBPS_NOBORDERS, width);
    }
    return TRUE;
}

// Returns 1 on success and 0 when the window or its panes could not be made.
int APCStatusBar::Create(CWnd* parent)
{
    if (!CStatusBar::Create(parent, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR))
        return 0;
    if (!setupPanes())
        return 0;
    SetBarStyle(GetBarStyle() | CBRS_TOOLTIPS);
    // Comes last because it needs the window; a failed creation has returned before this point.
    registerWnd(this);
    return 1;
}

void APCStatusBar::setStatusMessage(const AString& text)
{
    SetPaneText(eMessagePane, text.c_str(), TRUE);
}

ADocument* APCStatusBar::activeDocument()
{
    ADocView* view = ADocView::GetActiveView();
    return view ? view->getDocument() : nullptr;
}

// The meaning of param depends on channel and message: a selection, a tool, two doubles or a
// string, passed as a pointer and checked for null before use. The result is 0 in every case.
long APCStatusBar::listenMessage(unsigned channel, unsigned message, long param)
{
    // The listeners are attached in the constructor, so a broadcast can arrive before Create has
    // made the window.
    if (channel < 1 || channel > 12 || !IsWindow())
        return 0;
    switch (channel) {
    case kChannelSelection:
        // The sender is the selection that changed; a broadcast without one leaves the text.
        if (const auto* selection = reinterpret_cast<const ASelection*>(param)) {
            char text[64];
            std::snprintf(text, sizeof text, "%ld Objects Selected on Layer 1", selection->getCount());
            setStatusMessage(AString(text));
        }
        break;
    case kChannelToolChange:
        if (message == kToolStarted) {
            const auto* tool = reinterpret_cast<const ATool*>(param);
            // A tool that is not regular leaves the swatches in the mode of the tool before it.
            if (!tool || !tool->isRegular())
                break;
            const int bitmap = tool->isBitmapTool() ? 1 : 0;
            // The panes are rebuilt only on a real change of mode, not at each start of a tool.
            if (bitmap != m_bitmapMode) {
                m_bitmapMode = bitmap;
                setupPanes();
                Invalidate();
            }
        }
        break;
    case kChannelStatus:
        switch (message) {
        case kStatusRepaintA:
        case kStatusRepaintB:
        case kStatusRepaintC:
        case kStatusRepaintD:
            // The bar and its status control are separate windows, so each is redrawn.
            // RDW_UPDATENOW paints before the broadcast returns, whereas the attribute messages
            // below only invalidate and wait for the next paint.
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            if (HWND control = GetStatusBarCtrl())
                ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            break;
        case kStatusPointer:
            // Two doubles, x then y. Each is padded to ten characters, so 1.5 and 2 show as "(
            // 1.500,      2.000)" and the text keeps its width while the pointer moves, up to
            // 999999.999.
            if (const auto* point = reinterpret_cast<const double*>(param)) {
                char text[80];
                std::snprintf(text, sizeof text, "(%10.3f, %10.3f)", point[0], point[1]);
                setStatusMessage(AString(text));
            }
            break;
        case kStatusText:
            if (const auto* text = reinterpret_cast<const AString*>(param))
                setStatusMessage(*text);
            break;
        default:
            break;
        }
        break;
    case kChannelAttributes:
        if (message == 1005 || message == 1006) {
            Invalidate(FALSE);
            if (HWND control = GetStatusBarCtrl())
                ::InvalidateRect(control, nullptr, FALSE);
        }
        break;
    default:
        break;
    }
    return 0;
}

// Returns the index of the swatch under a point in the bar's client coordinates, or -1 for the
// labels, the message pane and anything else.
int APCStatusBar::hitTest(CPoint point) const
{
    for (int pane : {int(eStrokeSwatch), int(eFillSwatch)}) {
        CRect r;
        GetItemRect(pane, &r);
        if (r.PtInRect(point))
            return pane;
    }
    return -1;
}

// In bitmap mode both swatches take a colour and share one cursor. Elsewhere on the bar the answer
// is -1, matching updateTarget, which ignores a drop there.
int APCStatusBar::getDragCursorID(unsigned long, const CPoint& point)
{
    switch (hitTest(point)) {
    case eStrokeSwatch:
        return m_bitmapMode ? kCursorBitmap : kCursorStroke;
    case eFillSwatch:
        return m_bitmapMode ? kCursorBitmap : kCursorFill;
    default:
        return -1;
    }
}

void APCStatusBar::updateTarget(AReferItem* item, const CPoint& point)
{
    const int pane = hitTest(point);
    if (pane >= 0)
        applyItem(item, pane);
}

// Makes a dropped item, or null for "none", the default of the swatch's side. The item's class
// selects the branch. Combinations that do not fit change nothing: a fill on the stroke swatch, a
// pen on the fill swatch, and fills, pens or "none" in bitmap mode. The item itself is read or
// duplicated, not kept.
void APCStatusBar::applyItem(AReferItem* item, int pane)
{
    if (pane != eStrokeSwatch && pane != eFillSwatch)
        return;
    ADocument* document = activeDocument();
    if (!document)
        return;
    // Whether the default stroke or fill changed (and the selection follows).
    bool changed = false;
    if (!item) {
        // The "none" entry: the document keeps no default pen (or fill).
        if (!m_bitmapMode) {
            if (pane == eStrokeSwatch)
                document->setCurrentPen(nullptr);
            else
                document->setCurrentBrush(nullptr);
            changed = true;
        }
    } else if (auto* color = dynamic_cast<AColorItem*>(item)) {
        // Bitmap colours are plain document settings: `changed` stays false, so the selection is
        // not restyled.
        if (m_bitmapMode) {
            if (pane == eStrokeSwatch)
                document->setCurrentBkColor(color->getColor());
            else
                document->setCurrentFgColor(color->getColor());
        } else {
            // A copy in the document's colour table (an item that cannot copy itself gives its RGB value).
            auto* copy = static_cast<AColorItem*>(color->duplicate());
            // The pen or brush below is built on the item that addColor returns, not on the copy
            // passed in. If it returns null, the defaults stay as they are.
            AColorItem* held = copy ? document->addColor(copy, 0) : document->addColor(color->getColor(), 0);
            if (held && pane == eStrokeSwatch) {
                // The new pen keeps the old default pen's shape; without one, a thin solid line.
                const APen* old = document->getCurrentPen();
                // For example, a red item dropped while the default pen is 0.05 wide gives a red
                // pen 0.05 wide with the same style, caps, joins and miter limit. Without a
                // default pen the width is 0.01 and the miter limit 4.
                std::unique_ptr<APen> pen;
                if (old)
                    pen = std::make_unique<APen>(
                        held, old->Width(), old->Style(), old->CapStyle(), old->JoinStyle(),
                        old->MiterLimit(), old->getPenItem() ? old->getPenItem()->getItemName() : nullptr);
                else
                    pen = std::make_unique<APen>(held, 0.01, static_cast<EPenStyle>(0),
                                                 static_cast<EPenCapStyle>(2), static_cast<EPenJoinStyle>(1),
                                                 4.0f, nullptr);
                document->addPen(pen.get(), 0);
                document->setCurrentPen(pen.get());
                changed = true;
            } else if (held) {
                ASolidBrush brush(held, 0);
                document->addBrush(&brush, 0);
                document->setCurrentBrush(&brush);
                changed = true;
            }
        }
    } else if (auto* fill = dynamic_cast<ABrushItem*>(item)) {
        if (!m_bitmapMode && pane == eFillSwatch) {
            auto* copy = static_cast<ABrushItem*>(fill->duplicate());
            std::unique_ptr<ABrush> brush(copy ? copy->NewBrush(AFRect(0, 0, 1, 1)) : nullptr);
            if (!brush) {
                // No brush was made to take the copy over, so it is freed here; when duplicate
                // itself returned null this does nothing.
                delete copy;
            } else {
                // The fill owns the copied item until the document's table takes it over.
                brush->setOwnerBrush(1);
                document->addBrush(brush.get(), 0);
                // The wire-frame flag belongs to solid brushes, so it is carried over only when
                // both old and new are solid. It has to be read before setCurrentBrush replaces
                // the old default.
                auto* newSolid = dynamic_cast<ASolidBrush*>(brush.get());
                auto* oldSolid = dynamic_cast<ASolidBrush*>(document->getCurrentBrush());
                if (newSolid && oldSolid)
                    newSolid->setShowWireFrameOnly(oldSolid->isShowWireFrameOnly());
                document->setCurrentBrush(brush.get());
                changed = true;
            }
        }
    } else if (auto* penItem = dynamic_cast<APenItem*>(item)) {
        if (!m_bitmapMode && pane == eStrokeSwatch) {
            // A copy entered into this document's tables: the dropped item may belong to another
            // document, which can close before this one.
            if (auto* copy = static_cast<APenItem*>(penItem->duplicate())) {
                APen pen(copy);
                // As with the fill, the pen is made owner of the copied item before it is entered
                // in the document.
                pen.setOwnerPen(1);
                document->addPen(&pen, 0);
                document->setCurrentPen(&pen);
                changed = true;
            }
        }
    }
    // Runs after the new default has been set on the document. The view cannot be null here, since
    // the document was obtained through it; the last argument picks stroke or fill.
    if (changed)
        applyDefaultStyleToSelection(ADocView::GetActiveView(), pane == eStrokeSwatch);
    Invalidate();
    if (HWND control = GetStatusBarCtrl())
        ::InvalidateRect(control, nullptr, TRUE);
}

// Supplies the tip for a swatch, but only when two calls in a row hit the same one. m_lastTipPane
// carries the previous hit between calls, even though the method is const.
INT_PTR APCStatusBar::OnToolHitTest(CPoint point, TOOLINFO* info) const
{
    // Windows of the bar other than its status control answer for themselves.
    const INT_PTR own = CStatusBar::OnToolHitTest(point, info);
    if (own != -1 && info && info->uId != reinterpret_cast<UINT_PTR>(GetStatusBarCtrl()))
        return own;
    const int pane = hitTest(point);
    const int previous = m_lastTipPane;
    m_lastTipPane = pane;
    // Calls over the message pane, the stroke swatch and the stroke swatch again return -1, -1 and
    // the stroke pane. Moving straight to the fill swatch starts over with -1.
    if (pane < 0 || pane != previous)
        return -1; // the first hover over a swatch only records it
    if (info) {
        info->hwnd = m_hWnd;
        info->uId = reinterpret_cast<UINT_PTR>(m_hWnd);
        info->uFlags = TTF_IDISHWND;
        info->rect = RECT{point.x, point.y, point.x + 1, point.y + 1};
        unsigned text = pane == eStrokeSwatch ? (m_bitmapMode ? IDS_BACKGROUND_COLOR : IDS_DEFAULT_PEN)
                                              : (m_bitmapMode ? IDS_FOREGROUND_COLOR : IDS_DEFAULT_FILL);
        // lpszText carries a string id here, not a pointer, so it must not be read as text without
        // a check for that.
        info->lpszText = const_cast<LPSTR>(MAKEINTRESOURCE(text));
    }
    return pane;
}

// Paints one swatch when the status control asks for it. Without an active view and its document
// nothing is painted.
void APCStatusBar::DrawItem(LPDRAWITEMSTRUCT draw)
{
    ADocView* view = ADocView::GetActiveView();
    AOSDocument* document = view ? view->getOSDocument() : nullptr;
    if (!draw || !document)
        return;
    CDC* dc = dcFromHandle(draw->hDC);
    if (!dc)
        return;
    const int pane = static_cast<int>(draw->itemID);
    // Two pixels are left free on each side, so a pane from (0,0) to (30,20) is painted from (2,2)
    // to (28,18).
    const CRect inset(draw->rcItem.left + 2, draw->rcItem.top + 2, draw->rcItem.right - 2,
                      draw->rcItem.bottom - 2);
    if (m_bitmapMode) {
        const AColor colour =
            pane == eStrokeSwatch ? document->getCurrentBkColor() : document->getCurrentFgColor();
        dc->FillSolidRect(ARect(inset.left, inset.top, inset.right, inset.bottom), ref(colour));
        return;
    }
    // A pen must not be destroyed while a device context still has it selected. The old pen is
    // therefore put back at the end, before this local one goes out of scope.
    CPen black(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* oldPen = dc->SelectObject(&black);
    if (pane == eStrokeSwatch) {
        if (const APen* pen = document->getCurrentPen()) {
            drawFrame(dc, inset, ref(pen->Color()));
        } else {
            // Two nested outlines, five pixels apart, stand for a document without a default pen.
            outline(dc, inset);
            outline(dc, CRect(inset.left + 5, inset.top + 5, inset.right - 5, inset.bottom - 5));
        }
    } else if (pane == eFillSwatch) {
        ABrush* fill = document->getCurrentBrush();
        // A solid fill with a brush item appears as a frame in its colour. Other fills, including
        // solid ones without an item, go to the next branch and draw themselves.
        if (fill && fill->IsSolid() && fill->BrushItem()) {
            drawFrame(dc, inset, ref(fill->Color()));
        } else if (fill) {
            // The fill draws itself at one device pixel per drawing unit.
            AScreenInfo info;
            APrinterDevice device(dc, &info);
            fill->fill(&device, AFRect(inset.left, inset.top, inset.right, inset.bottom));
        } else {
            // A crossed box stands for a document without a default fill.
            outline(dc, inset);
            dc->MoveTo(inset.left, inset.top);
            dc->LineTo(inset.right - 3, inset.bottom - 3);
            dc->MoveTo(inset.right - 3, inset.top);
            dc->LineTo(inset.left, inset.bottom - 3);
        }
    }
    dc->SelectObject(oldPen);
}

// Publishes where the message pane lies, in client coordinates of the main window, through the
// static AProgressReporter::m_rectStatusPane. A hidden or missing bar publishes an empty
// rectangle, so no old position remains.
void APCStatusBar::updateProgressArea(bool hidden)
{
    if (hidden || !IsWindow() || !(GetStyle() & WS_VISIBLE)) {
        AProgressReporter::m_rectStatusPane = AFRect();
        return;
    }
    CRect pane;
    GetItemRect(eMessagePane, &pane);
    CWnd* main = AfxGetMainWnd();
    if (main && main->IsWindow() && main != this)
        ::MapWindowPoints(m_hWnd, main->m_hWnd, reinterpret_cast<POINT*>(&pane), 2);
    AProgressReporter::m_rectStatusPane = AFRect(pane.left, pane.top, pane.right, pane.bottom);
}

// A move or a hide brings no WM_SIZE, so the rectangle is renewed here as well as in OnSize. A
// null position counts as not hidden.
void APCStatusBar::OnWindowPosChanged(WINDOWPOS* position)
{
    Default();
    // The panes follow the bar's size: the message pane is measured once they have.
    updateProgressArea(position && (position->flags & SWP_HIDEWINDOW));
}

void APCStatusBar::OnSize(UINT type, int cx, int cy)
{
    // The base class has to arrange the panes first; measured earlier, the message pane would
    // still have its old size.
    CStatusBar::OnSize(type, cx, cy);
    updateProgressArea(false);
}

// Shows the wire-frame/solid menu at a point in client coordinates. The choice reaches this window
// as a command, which the message map routes to OnWireFrame or OnSolidFill.
void APCStatusBar::openFillMenu(CPoint point)
{
    HMENU menu = LoadMenu("tavion_ui", kMenuWireFrame);
    if (!menu)
        return;
    if (HMENU popup = GetSubMenu(menu, 0)) {
        CPoint screen = point;
        // TrackPopupMenu expects screen coordinates.
        ClientToScreen(&screen);
        TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    }
    // Destroying the loaded menu also destroys its submenus, so the popup needs no call of its
    // own.
    DestroyMenu(menu);
}

void APCStatusBar::OnLButtonDown(UINT, CPoint point)
{
    if (hitTest(point) == eFillSwatch)
        openFillMenu(point);
    // Default handling follows for every click, and after a click on the fill swatch only once the
    // menu has closed.
    Default();
}

void APCStatusBar::OnRButtonDown(UINT, CPoint point)
{
    if (hitTest(point) == eFillSwatch)
        openFillMenu(point);
    Default();
}

// Broadcasts parameter 0 for wire frame, where OnSolidFill sends 1. Nothing in the bar or the
// document is changed here.
void APCStatusBar::OnWireFrame()
{
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelDisplay, kMsgDisplayMode, 0);
}

void APCStatusBar::OnSolidFill()
{
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelDisplay, kMsgDisplayMode, 1);
}

// Sums up the fills of the selection: 2 when all are solid with a brush item, 3 when all are solid
// without one. The result is 1 for anything else: no selection, an object without a solid fill, or
// a mixture.
int APCStatusBar::getBrushState() const
{
    ADocView* view = ADocView::GetActiveView();
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!selection || selection->getCount() == 0)
        return 1;
    int withItem = 0, withoutItem = 0;
    for (long i = 0; i < selection->getCount(); ++i) {
        AObject* object = selection->getSelectedChild(i);
        ABrush* fill = object ? object->getBrush() : nullptr;
        if (!fill || !fill->IsSolid())
            return 1;
        (fill->BrushItem() ? withItem : withoutItem)++;
    }
    // Two objects with an item and one without give 1. Past this check exactly one counter is
    // above zero, because the selection is not empty, so testing withItem is enough.
    if (withItem && withoutItem)
        return 1;
    return withItem ? 2 : 3;
}
