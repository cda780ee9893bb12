/*
 * Opens the grid as a pop-up beside an anchor rectangle and reports the chosen index to the notify
 * window. Create takes focus and mouse capture, so presses outside the window also reach
 * OnLButtonDown, which closes the pop-up. A choice made by Return or by releasing the mouse goes
 * through NotifyChange while the window still exists, then the selection is cleared and close
 * runs. The "Other..." button works the other way round: the window closes first and the item
 * manager then supplies the index.
 */
#include "tavion/ui/CVextoPopupListbox.h"

#include "ui/controls/ControlDefs.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CVextoPopupListbox, CVextoListbox)

BEGIN_MESSAGE_MAP(CVextoPopupListbox, CVextoListbox)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_ACTIVATEAPP, OnActivateApp)
END_MESSAGE_MAP()

BOOL CVextoPopupListbox::Create(DWORD style, CRect& rect, CWnd* parent, UINT, int columns, BOOL withOther)
{
    return Create(style, rect, parent, columns, withOther);
}

BOOL CVextoPopupListbox::Create(DWORD style, CRect& anchor, CWnd* parent, int columns, BOOL withOther)
{
    if (m_hWnd)
        return FALSE;
    m_columns = std::max(1, columns);
    // The size in anchor units: 1 or 2 columns give 1, 3 give 2, and 4 or more give 3. A 40 by 20
    // anchor with 4 columns starts from 120 by 60 before the layout adjusts it.
    const int k = m_columns == 1 ? 1 : std::min(m_columns - 1, 3);
    CRect rect(anchor.left, anchor.bottom, anchor.left + anchor.Width() * k,
               anchor.bottom + anchor.Height() * k);
    const int extra = reCalcLayout(rect, withOther);
    rect.bottom += extra;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Past the right screen edge, the right edges are lined up: an anchor from 980 to 1020 moves a
    // window spanning 980 to 1100 to 900 to 1020. Past the bottom, the window goes above the
    // anchor.
    if (rect.right > screenWidth)
        rect.OffsetRect(anchor.right - rect.right, 0);
    if (rect.bottom > screenHeight)
        rect.OffsetRect(0, anchor.top - rect.bottom);
    const DWORD popupStyle = (style & ~WS_CHILD) | WS_POPUP | WS_BORDER | WS_CLIPCHILDREN | WS_VISIBLE;
    if (!createGridWindow(WS_EX_TOOLWINDOW, popupStyle, rect, parent ? parent->m_hWnd : nullptr, 0))
        return FALSE;
    if (!finishCreate(withOther))
        return FALSE;
    m_created = 1;
    m_tracking = 0;
    SetFocus();
    SetCapture();
    return TRUE;
}

void CVextoPopupListbox::NotifyChange()
{
    // SendMessage returns only after the receiver has handled the index, so callers may reset
    // m_selection straight afterwards.
    if (m_notifyWindow && m_notifyWindow->m_hWnd)
        m_notifyWindow->SendMessage(kSelChangeMessage, static_cast<WPARAM>(m_selection), 0);
}

void CVextoPopupListbox::close()
{
    if (!m_hWnd || m_closing)
        return;
    // Guards against re-entry: destroying the window can take the focus from the button, which
    // leads back here through otherButtonLostFocus.
    m_closing = true;
    if (GetCapture() == this)
        ReleaseCapture();
    DestroyWindow();
    m_closing = false;
}

void CVextoPopupListbox::otherButtonLostFocus(CWnd* newFocus)
{
    // Focus moving from the button to the cells keeps the pop-up open; any other target, or none,
    // closes it.
    if (!newFocus || newFocus->m_hWnd != m_hWnd)
        close();
}

void CVextoPopupListbox::OnKeyDown(UINT key, UINT, UINT)
{
    switch (key) {
    case VK_TAB:
        if (m_otherButton && m_otherButton->m_hWnd)
            m_otherButton->SetFocus();
        return;
    case VK_RETURN:
        if (m_selection >= 0 && m_selection < itemCount()) {
            NotifyChange();
            m_selection = -1;
            close();
        }
        return;
    case VK_ESCAPE:
        close();
        return;
    default:
        moveByKey(key);
        return;
    }
}

void CVextoPopupListbox::OnKeyUp(UINT key, UINT, UINT)
{
    if (key == VK_SPACE)
        return;
    Default();
}

void CVextoPopupListbox::OnLButtonDown(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        CVextoListbox::OnLButtonDown(flags, point);
        return;
    }
    POINT screen = point;
    ClientToScreen(&screen);
    CRect window;
    GetWindowRect(&window);
    if (window.PtInRect(screen)) {
        // The border or the scroll bar: the frame takes the click.
        if (GetCapture() == this)
            ReleaseCapture();
        const LRESULT hit = SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        SendMessage(WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y));
        return;
    }
    CWnd* notify = m_notifyWindow;
    // Closed before the lookup, as WindowFromPoint could otherwise find the pop-up itself. The
    // press is then posted to the window below, except when that is the notify window, where it
    // only closes the pop-up.
    close();
    HWND under = WindowFromPoint(screen);
    if (!under || (notify && under == notify->m_hWnd))
        return;
    POINT inUnder = screen;
    ::ScreenToClient(under, &inUnder);
    ::PostMessage(under, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inUnder.x, inUnder.y));
}

void CVextoPopupListbox::endTracking()
{
    // Without a valid selection the pop-up stays open and keeps the capture.
    if (m_selection < 0 || m_selection >= itemCount())
        return;
    NotifyChange();
    m_selection = -1;
    close();
}

LRESULT CVextoPopupListbox::OnActivateApp(WPARAM active, LPARAM)
{
    if (!active)
        close();
    return 0;
}

void CVextoPopupListbox::OnClickedOther()
{
    // The object outlives its window: doOtherButton runs with the pop-up gone, and NotifyChange
    // needs only the notify window. An index of -1 means there is nothing to report.
    close();
    const int index = m_items ? m_items->doOtherButton() : -1;
    if (index == -1)
        return;
    m_selection = index;
    NotifyChange();
}
