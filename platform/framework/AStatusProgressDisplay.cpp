#include "framework/AStatusProgressDisplay.h"

#include "framework/CWinApp.h"
#include "gdi/CDC.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <chrono>
#include <cmath>

namespace
{

constexpr COLORREF kPaneColour = RGB(192, 192, 192);
constexpr COLORREF kBarColour = RGB(0, 0, 128);
constexpr COLORREF kTextColour = RGB(0, 0, 0);

// The pane in whole client pixels; empty when the status bar is hidden.
ARect paneRect()
{
    const AFRect& pane = AProgressReporter::m_rectStatusPane;
    ARect r;
    r.left = int32_t(std::lround(pane.left));
    r.top = int32_t(std::lround(pane.top));
    r.right = int32_t(std::lround(pane.right));
    r.bottom = int32_t(std::lround(pane.bottom));
    return r;
}

// The window that shows the pane (the deepest window lying over its centre: the status bar's
// control, or the main window itself) and the pane in its client coordinates.
HWND paneWindow(HWND main, ARect* pane)
{
    HWND target = main;
    POINT centre{(pane->left + pane->right) / 2, (pane->top + pane->bottom) / 2};
    for (int depth = 0; depth < 8; ++depth) {
        HWND child = ChildWindowFromPoint(target, centre);
        if (!child || child == target)
            break;
        MapWindowPoints(target, child, &centre, 1);
        target = child;
    }
    if (target != main) {
        POINT corners[2] = {{pane->left, pane->top}, {pane->right, pane->bottom}};
        MapWindowPoints(main, target, corners, 2);
        *pane = ARect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    return target;
}

// Takes a pending Escape key press off the queue; true when there was one.
bool escapePressed()
{
    MSG message;
    if (!PeekMessage(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) || message.wParam != VK_ESCAPE)
        return false;
    PeekMessage(&message, message.hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
    return true;
}

// The long operation keeps the thread from its message loop, where a desktop display shows the
// changed windows and reads the user's input: the bar is shown from here (at most every 100 ms),
// and the keys pressed meanwhile reach the queue, where the next report looks for Escape. Only
// on the thread of the main window; the headless display shows nothing and needs nothing.
void showOnDesktop(HWND main)
{
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(100) || GetWindowThreadId(main) != GetCurrentThreadId())
        return;
    last = now;
    if (auto* waiter = dynamic_cast<AQueueWaiter*>(&ADisplay::current()))
        waiter->wait(0);
}

} // namespace

AStatusProgressDisplay& AStatusProgressDisplay::instance()
{
    static AStatusProgressDisplay display;
    return display;
}

void AStatusProgressDisplay::showProgress(AProgressReporter& reporter)
{
    if (escapePressed())
        reporter.requestCancel();
    std::string text = reporter.getPrefix().str() + reporter.getText().str();
    if (!text.empty())
        text += ' ';
    text += std::to_string(reporter.getPercent()) + "%";
    // A report that changes nothing on the bar is not drawn again (a load reports every object).
    if (text == m_shown)
        return;
    m_shown = text;
    CWnd* main = AfxGetMainWnd();
    ARect pane = paneRect();
    if (!main || !main->GetSafeHwnd() || pane.right <= pane.left || pane.bottom <= pane.top)
        return;
    const HWND window = paneWindow(main->GetSafeHwnd(), &pane);
    HDC handle = GetDC(window);
    CDC* dc = handle ? dcFromHandle(handle) : nullptr;
    if (!dc)
        return;
    dc->FillSolidRect(pane, kPaneColour);
    ARect bar = pane;
    bar.right = pane.left + (pane.right - pane.left) * reporter.getPercent() / 100;
    if (bar.right > bar.left)
        dc->FillSolidRect(bar, kBarColour);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kTextColour);
    ARect textRect = pane;
    dc->DrawText(text.c_str(), -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ReleaseDC(window, handle);
    showOnDesktop(main->GetSafeHwnd());
}

void AStatusProgressDisplay::endProgress(AProgressReporter&)
{
    m_shown.clear();
    CWnd* main = AfxGetMainWnd();
    const ARect pane = paneRect();
    if (!main || !main->GetSafeHwnd() || pane.right <= pane.left || pane.bottom <= pane.top)
        return;
    // The pane's owner draws it again.
    RECT r{pane.left, pane.top, pane.right, pane.bottom};
    RedrawWindow(main->GetSafeHwnd(), &r, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}
