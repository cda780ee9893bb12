/*
 * Rolls a small property sheet up to its caption and down again, and keeps its active page in step
 * with the application's broadcasts. OnInitDialog fits the sheet around a page of the wanted size
 * and records the full height, and CreateReadout installs the painter for the collapse box.
 * Whether the window is rolled up is read from its actual height, not from a flag. The painter
 * holds a pointer to the object, so it has to be removed before the window or the object goes.
 */
#include "tavion/ui/ABaseReadout.h"

#include "gdi/CDC.h"
#include "gdi/CGdiObject.h"
#include "gdi/GdiSystem.h"
#include "tavion/app/AApplication.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/APropertyPage.h"
#include "ui/controls/TabCtrl.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

namespace
{

constexpr DWORD kReadoutStyle = 0x80C82080; // pop-up, caption, system menu, context help, modal frame
constexpr DWORD kReadoutExStyle = 0x81;     // modal frame, tool window
constexpr UINT kFrameChanged = 0x37;        // no move, size, Z order or activation; frame changed
constexpr UINT kResize = 0x16;              // no move, Z order or activation
constexpr UINT kShowOnTop = 0x52;           // no move, no activation, show

bool keyDown(int key)
{
    return GetKeyState(key) < 0;
}

} // namespace

IMPLEMENT_DYNAMIC(ABaseReadout, CPropertySheet)

BEGIN_MESSAGE_MAP(ABaseReadout, CPropertySheet)
ON_WM_CLOSE()
ON_WM_NCLBUTTONDBLCLK()
ON_WM_NCPAINT()
ON_WM_NCACTIVATE()
ON_WM_NCLBUTTONDOWN()
END_MESSAGE_MAP()

ABaseReadout::ABaseReadout(UINT captionId, CWnd* parent, UINT selectPage)
    : CPropertySheet(captionId, parent, selectPage)
{
    EnableStackedTabs(FALSE);
    if (AApplication* app = AApplication::getApp())
        for (unsigned channel : kChannels)
            app->attachListener(channel, this);
}

// The painter's lambda captured this, so it is cleared while the window still exists. The loop
// then undoes the constructor's subscriptions, since a later broadcast would otherwise reach a
// destroyed listener.
ABaseReadout::~ABaseReadout()
{
    if (m_hWnd)
        vxSetNonClientPainter(m_hWnd, {});
    if (AApplication* app = AApplication::getApp())
        for (unsigned channel : kChannels)
            app->detachListener(channel, this);
}

int ABaseReadout::CreateReadout(CWnd* parent)
{
    const BOOL made = Create(parent, kReadoutStyle, kReadoutExStyle);
    if (!made)
        return 0;
    ModifyStyleEx(0, WS_EX_TOOLWINDOW);
    SetWindowPos(nullptr, 0, 0, 0, 0, kFrameChanged);
    // The collapse box is drawn over the caption whenever the window is composed.
    vxSetNonClientPainter(m_hWnd, [this](CDC* dc) { paintCollapseBox(dc); });
    PostCreateReadout();
    return made;
}

// Each window becomes the target page plus the margin it had around the old page. With an old page
// of 200 by 100, a sheet of 220 by 160 and a target of 315 by 81, the sheet becomes 335 by 141.
// The old rectangles must be measured before the first resize.
BOOL ABaseReadout::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    CPropertyPage* first = GetPage(0);
    if (!first || !first->m_hWnd)
        first = GetActivePage();
    HWND tab = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL, 0, 0));
    RECT sheetRect{}, pageRect{}, tabRect{};
    GetWindowRect(&sheetRect);
    if (first && first->m_hWnd)
        ::GetWindowRect(first->m_hWnd, &pageRect);
    if (tab)
        ::GetWindowRect(tab, &tabRect);
    ::MapDialogRect(m_hWnd, &m_pageRect);
    const int width = m_pageRect.right - m_pageRect.left;
    const int height = m_pageRect.bottom - m_pageRect.top;
    const int pageWidth = pageRect.right - pageRect.left;
    const int pageHeight = pageRect.bottom - pageRect.top;
    if (first && first->m_hWnd)
        first->SetWindowPos(nullptr, 0, 0, width, height, kResize);
    if (tab)
        ::SetWindowPos(tab, nullptr, 0, 0, width + (tabRect.right - tabRect.left - pageWidth),
                       height + (tabRect.bottom - tabRect.top - pageHeight), kResize);
    const int sheetHeight = height + (sheetRect.bottom - sheetRect.top - pageHeight);
    SetWindowPos(nullptr, 0, 0, width + (sheetRect.right - sheetRect.left - pageWidth), sheetHeight, kResize);
    m_expandedHeight = sheetHeight;
    // Pages shown later take the same place as the first one.
    if (first && first->m_hWnd) {
        // A RECT is laid out as two points, so each corner can be converted from screen to sheet
        // client coordinates in place.
        RECT placed{};
        ::GetWindowRect(first->m_hWnd, &placed);
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&placed.left));
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&placed.right));
        SetPageArea(placed);
    }
    if (tab)
        ::SetWindowLongPtr(tab, GWL_STYLE, ::GetWindowLongPtr(tab, GWL_STYLE) | TCS_FOCUSNEVER);
    return result;
}

void ABaseReadout::ShowContent(int show)
{
    if (HWND tab = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL, 0, 0)))
        ::ShowWindow(tab, show ? SW_SHOW : SW_HIDE);
    CPropertyPage* page = GetActivePage();
    if (page && page->m_hWnd)
        page->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Carries the tool's state to the page, the opposite direction to ChangePage. The cast gives null
// for no page or one of another type.
void ABaseReadout::RefreshActivePage()
{
    auto* page = dynamic_cast<APropertyPage*>(GetActivePage());
    if (page && page->m_hWnd)
        page->updatePageFromTool();
}

// A page that is not in this sheet gives 0, so a change-page broadcast meant for another sheet
// does nothing here.
int ABaseReadout::ChangePage(APropertyPage* page)
{
    const int index = GetPageIndex(page);
    if (index < 0 || index >= GetPageCount() || !SetActivePage(page))
        return 0;
    page->updateToolFromPage();
    return 1;
}

int ABaseReadout::ChangePage(int index)
{
    auto* page = dynamic_cast<APropertyPage*>(GetPage(index));
    return page ? ChangePage(page) : 0;
}

void ABaseReadout::ShowWndFullSize()
{
    if (!m_hWnd)
        return;
    RECT r{};
    GetWindowRect(&r);
    // The flags do not include the no-Z-order one, so the null handle counts as HWND_TOP and the
    // palette is raised without being activated.
    SetWindowPos(nullptr, 0, 0, r.right - r.left, m_expandedHeight, kShowOnTop);
}

int ABaseReadout::GetCollapsedHeight() const
{
    return GetSystemMetrics(SM_CYSMCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME);
}

int ABaseReadout::IsCollapsed() const
{
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // With a caption of 17 and frames of 3 the limit is 17 + 2 * 3 = 23 pixels.
    return r.bottom - r.top <= GetCollapsedHeight() ? 1 : 0;
}

// Places the box to the left of the close button, relative to the window's top left corner. For a
// window 200 wide, buttons of 17 by 17 and frames of 3, dx is 200 - 40 + 3 - 2 = 161 and the box
// is 162, 5, 177, 18.
void ABaseReadout::GetCollapseBoxRect(RECT* out) const
{
    if (!out)
        return;
    const bool thick = (::GetWindowLongPtr(m_hWnd, GWL_STYLE) & WS_THICKFRAME) != 0;
    const int cxFrame = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
    const int cyFrame = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
    const int cxBox = GetSystemMetrics(SM_CXSMSIZE);
    const int cyBox = GetSystemMetrics(SM_CYSMSIZE);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int dx = (window.right - window.left) - 2 * (cxBox + cxFrame) + cxFrame - 2;
    *out = RECT{dx + 1, cyFrame + 2, dx + cxBox - 1, cyFrame + cyBox - 2};
}

void ABaseReadout::paintCollapseBox(CDC* dc) const
{
    RECT box{};
    GetCollapseBoxRect(&box);
    const COLORREF light = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = gdi::GetSysColor(COLOR_3DDKSHADOW);
    // A raised frame: light on the top and left, dark on the bottom and right.
    dc->FillSolidRect(ARect(box.left, box.top, box.right - 1, box.top + 1), light);
    dc->FillSolidRect(ARect(box.left, box.top, box.left + 1, box.bottom - 1), light);
    dc->FillSolidRect(ARect(box.left, box.bottom - 1, box.right, box.bottom), dark);
    dc->FillSolidRect(ARect(box.right - 1, box.top, box.right, box.bottom), dark);
    const ARect inner(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
    dc->FillSolidRect(inner, gdi::GetSysColor(COLOR_BTNFACE));
    CPen pen(PS_SOLID, 1, gdi::GetSysColor(COLOR_BTNTEXT));
    CPen* old = dc->SelectObject(&pen);
    // A bar two pixels high along the top; collapsed, the outline of a window.
    dc->MoveTo(inner.left + 1, inner.top + 1);
    dc->LineTo(inner.right - 2, inner.top + 1);
    // LineTo leaves out its end point but moves the current position there. This upper line comes
    // last so that the collapsed outline can go on from its right end.
    dc->MoveTo(inner.left + 1, inner.top);
    dc->LineTo(inner.right - 2, inner.top);
    if (IsCollapsed()) {
        dc->LineTo(inner.right - 2, inner.bottom - 2);
        dc->LineTo(inner.left + 1, inner.bottom - 2);
        dc->LineTo(inner.left + 1, inner.top);
    }
    // The pen is a local object and must be out of the DC before it is destroyed.
    dc->SelectObject(old);
}

// Changes only the height, so the caption stays where it is.
void ABaseReadout::toggleCollapsed()
{
    RECT r{};
    GetWindowRect(&r);
    SetWindowPos(nullptr, 0, 0, r.right - r.left, IsCollapsed() ? m_expandedHeight : GetCollapsedHeight(),
                 kResize);
}

long ABaseReadout::listenMessage(unsigned channel, unsigned message, long param)
{
    switch (channel) {
    case kChannelSelection:
    case kChannelViewGeometry:
        RefreshActivePage();
        break;
    // Unlike the selection and view channels, this one refreshes the page for its two repaint
    // messages only.
    case kChannelStatus:
        if (message == kStatusRepaintA || message == kStatusRepaintB)
            RefreshActivePage();
        break;
    case kChannelReadouts:
        if (message == kReadoutRefreshPage)
            RefreshActivePage();
        else if (message == kReadoutChangePage)
            ChangePage(reinterpret_cast<APropertyPage*>(param));
        break;
    default:
        break;
    }
    return 0;
}

// Default is not called, since its handling of WM_CLOSE would destroy the window; the object stays
// subscribed while hidden.
void ABaseReadout::OnClose()
{
    ShowWindow(SW_HIDE);
}

// Returning before Default suppresses the system's own caption double-click action. A quick second
// press on the collapse box arrives here too and toggles again.
void ABaseReadout::OnNcLButtonDblClk(UINT hit, CPoint point)
{
    if (hit == HTCAPTION) {
        toggleCollapsed();
        return;
    }
    Default();
    (void)point;
}

// The box is only painted, so a press on it is reported as a caption hit. The point comes in
// screen coordinates: 470, 310 with the window at 300, 300 becomes 170, 10, which lies in a box of
// 162, 5, 177, 18. Returning before Default keeps a caption drag from starting.
void ABaseReadout::OnNcLButtonDown(UINT hit, CPoint point)
{
    if (hit == HTCAPTION) {
        RECT window{}, box{};
        GetWindowRect(&window);
        GetCollapseBoxRect(&box);
        const POINT at{point.x - window.left, point.y - window.top};
        if (at.x >= box.left && at.x < box.right && at.y >= box.top && at.y < box.bottom) {
            toggleCollapsed();
            return;
        }
    }
    Default();
}

void ABaseReadout::OnNcPaint()
{
    // The frame and caption are drawn by the window layer; the collapse box over them by the
    // painter installed at creation, each time the window is composed.
    Default();
}

BOOL ABaseReadout::OnNcActivate(BOOL)
{
    Default();
    // Has the frame drawn once more after the default handling of the new activation state.
    SendMessage(WM_NCPAINT, 0, 0);
    return TRUE;
}

// The painter is removed before the base class sees WM_NCDESTROY, the window's last message,
// because m_hWnd may be cleared by then and the destructor would skip its own removal.
LRESULT ABaseReadout::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCDESTROY)
        vxSetNonClientPainter(m_hWnd, {});
    return CPropertySheet::WindowProc(message, wParam, lParam);
}

// Offers shortcuts to the owner chain before the sheet handles them. F2 and Ctrl+Z go out, while
// Ctrl+C, Ctrl+Tab and plain letters stay.
BOOL ABaseReadout::PreTranslateMessage(MSG* message)
{
    if (message && message->message == WM_KEYDOWN) {
        const auto key = static_cast<UINT>(message->wParam);
        const bool ctrl = keyDown(VK_CONTROL);
        const bool alt = keyDown(VK_MENU);
        bool offer = key >= VK_F1 + 1 && key <= VK_F24; // F2 to F24
        if (!offer && (ctrl || alt)) {
            // Page switching, Insert and the edit fields' clipboard keys stay here.
            const bool pageKey = ctrl && (key == VK_TAB || key == VK_PRIOR || key == VK_NEXT);
            const bool clipboardKey = ctrl && (key == 'X' || key == 'C' || key == 'V');
            offer = !(pageKey || clipboardKey || key == VK_INSERT);
        }
        if (offer && m_hWnd) {
            HWND window = ::GetWindow(m_hWnd, GW_OWNER);
            if (!window)
                window = ::GetParent(m_hWnd);
            // FromHandlePermanent gives null for a window without a lasting CWnd object; such a
            // window is passed over and the climb goes on. The first target that takes the key
            // ends it.
            for (; window; window = ::GetParent(window))
                if (CWnd* target = CWnd::FromHandlePermanent(window);
                    target && target->PreTranslateMessage(message))
                    return TRUE;
        }
    }
    return CPropertySheet::PreTranslateMessage(message);
}
