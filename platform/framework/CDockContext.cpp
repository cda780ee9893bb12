/*
 * Drags a control bar around its frame with the mouse. StartDrag records where the pointer holds
 * the bar and takes the capture; Move turns a pointer position into a drop side and a rectangle,
 * which four tracker windows outline; Drop works both out once more and hands them to the frame to
 * dock or float the bar. The state goes from idle to pending to tracking and back to idle, and
 * StartDrag and ToggleDocking do nothing unless it is idle. ToggleDocking moves the bar without a
 * drag, docking a floating one by the m_nMRU fields kept in the bar.
 */
#include "framework/CDockContext.h"

#include "framework/CFrameWnd.h"
#include "gdi/GdiTypes.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace
{

const char kTrackerClass[] = "VxDockTracker";

void registerTrackerClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS tracker{};
        tracker.lpfnWndProc = &::DefWindowProc;
        tracker.lpszClassName = kTrackerClass;
        tracker.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOWTEXT + 1));
        RegisterClass(&tracker);
    });
}

constexpr UINT kSides[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT,
                           AFX_IDW_DOCKBAR_RIGHT};

bool horizontalSide(UINT side)
{
    return side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_BOTTOM;
}

bool intersects(const CRect& a, const CRect& b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

} // namespace

CDockContext::CDockContext(CControlBar* bar) : m_pBar(bar) {}

CDockContext::~CDockContext()
{
    hideTracker();
    if (m_state != State::idle && m_pBar->IsWindow() && ::GetCapture() == m_pBar->m_hWnd) {
        m_state = State::idle;
        ::ReleaseCapture();
    }
}

UINT CDockContext::toggleMessage()
{
    static const UINT message = RegisterWindowMessage("VxDockToggle");
    return message;
}

CFrameWnd* CDockContext::frame() const
{
    return m_pBar->m_pDockSite;
}

void CDockContext::StartDrag(CPoint screen)
{
    CFrameWnd* site = frame();
    if (!site || !m_pBar->IsWindow() || m_state != State::idle)
        return;
    // A press whose release came before it was handled (a quick click) drags nothing.
    if (::GetKeyState(VK_LBUTTON) >= 0)
        return;
    // The rectangle the pointer holds: the bar's when docked, its mini frame's when floating.
    CRect held;
    if (CFrameWnd* mini = m_pBar->m_pFloatFrame)
        mini->GetWindowRect(&held);
    else
        m_pBar->GetWindowRect(&held);
    // The grip is fixed here for the whole drag: Move measures the drag distance from m_ptStart
    // and placed() uses m_ptOffset. Both shapes are measured now, since the rectangle changes
    // between them as the pointer goes from one side to another.
    m_ptStart = screen;
    m_ptOffset = screen - held.TopLeft();
    m_sizeHorz = m_pBar->CalcFixedLayout(FALSE, TRUE);
    m_sizeVert = m_pBar->CalcFixedLayout(FALSE, FALSE);
    m_rectDrag = held;
    m_dropSide = m_pBar->IsFloating() ? 0 : m_pBar->m_nDockBarID;
    m_state = State::pending;
    ::SetCapture(m_pBar->m_hWnd);
}

CRect CDockContext::placed(CPoint screen, CSize size) const
{
    // The pointer keeps its offset, drawn inside the new shape when that is smaller.
    const LONG dx = std::clamp<LONG>(m_ptOffset.x, 0, std::max<LONG>(size.cx - 1, 0));
    // With a size of 200 × 30 and an offset of (250, 10), x is clamped to 199 and y stays 10, so
    // the pointer holds the last column of the rectangle instead of lying outside it. The inner
    // max keeps the clamp range valid for an empty size.
    const LONG dy = std::clamp<LONG>(m_ptOffset.y, 0, std::max<LONG>(size.cy - 1, 0));
    return CRect(screen.x - dx, screen.y - dy, screen.x - dx + size.cx, screen.y - dy + size.cy);
}

CRect CDockContext::floatingRect(CPoint screen) const
{
    CRect frameRect;
    if (CFrameWnd* mini = m_pBar->m_pFloatFrame) {
        mini->GetWindowRect(&frameRect);
    } else {
        // The mini frame around the bar lying (as a bar floats).
        frameRect = CRect(0, 0, m_sizeHorz.cx, m_sizeHorz.cy);
        ::AdjustWindowRectEx(&frameRect, WS_POPUP | WS_CAPTION, FALSE, WS_EX_TOOLWINDOW);
    }
    return placed(screen, CSize(frameRect.Width(), frameRect.Height()));
}

UINT CDockContext::sideAt(CPoint screen) const
{
    CFrameWnd* site = frame();
    if (!site || ::GetKeyState(VK_CONTROL) < 0)
        return 0;
    // A side counts only when the bar and the frame both allow it. The first pass lets the pointer
    // decide; the second compares the bar's shape for that side, so the rectangle tested is the
    // one update() would then show.
    const DWORD allowed = m_pBar->m_dwDockStyle & site->m_dwDockStyle;
    // The side whose area holds the pointer, else the first whose area the bar's shape touches.
    for (UINT side : kSides)
        if ((allowed & vxAlignOfDockSide(side)) && site->GetDockArea(side).PtInRect(screen))
            return side;
    for (UINT side : kSides)
        if ((allowed & vxAlignOfDockSide(side)) &&
            intersects(placed(screen, horizontalSide(side) ? m_sizeHorz : m_sizeVert),
                       site->GetDockArea(side)))
            return side;
    return 0;
}

void CDockContext::update(CPoint screen)
{
    m_dropSide = sideAt(screen);
    m_rectDrag = m_dropSide ? placed(screen, horizontalSide(m_dropSide) ? m_sizeHorz : m_sizeVert)
                            : floatingRect(screen);
}

void CDockContext::Move(CPoint screen)
{
    if (m_state == State::idle)
        return;
    if (m_state == State::pending) {
        // Either axis is enough to start tracking, and the distance itself is still too short:
        // with SM_CXDRAG at 4, a move of 4 stays pending and one of 5 tracks. Once tracking,
        // moving back to the start does not return to pending.
        if (std::abs(screen.x - m_ptStart.x) <= GetSystemMetrics(SM_CXDRAG) &&
            std::abs(screen.y - m_ptStart.y) <= GetSystemMetrics(SM_CYDRAG))
            return;
        m_state = State::tracking;
    }
    update(screen);
    showTracker();
}

void CDockContext::Drop(CPoint screen)
{
    if (m_state == State::idle)
        return;
    // Remembered first because endDrag() sets the state to idle. m_rectDrag and m_dropSide are
    // left alone by endDrag(), so they still hold the result of the last update() when the bar is
    // placed below.
    const bool tracked = m_state == State::tracking;
    if (tracked)
        update(screen);
    endDrag();
    CFrameWnd* site = frame();
    if (!tracked || !site)
        return;
    const CRect target = m_rectDrag;
    if (m_dropSide) {
        site->DockControlBar(m_pBar, m_dropSide, &target);
    } else if (CFrameWnd* mini = m_pBar->m_pFloatFrame) {
        mini->MoveWindow(target.left, target.top, target.Width(), target.Height());
    } else {
        site->FloatControlBar(m_pBar, target.TopLeft(), CBRS_ALIGN_TOP);
    }
}

void CDockContext::CancelDrag()
{
    if (m_state != State::idle)
        endDrag();
}

void CDockContext::endDrag()
{
    m_state = State::idle; // first: giving the capture back must not look like a loss
    hideTracker();
    if (m_pBar->IsWindow() && ::GetCapture() == m_pBar->m_hWnd)
        ::ReleaseCapture();
}

void CDockContext::ToggleDocking()
{
    CFrameWnd* site = frame();
    if (!site || !m_pBar->IsWindow() || m_state != State::idle)
        return;
    if (m_pBar->IsFloating()) {
        const UINT side = m_pBar->m_nMRUDockID;
        const DWORD allowed = m_pBar->m_dwDockStyle & site->m_dwDockStyle;
        if (!side || !(allowed & vxAlignOfDockSide(side))) {
            site->DockControlBar(m_pBar, 0, -1);
        } else if (m_pBar->m_bMRURowAlone) {
            site->DockControlBar(m_pBar, side, m_pBar->m_nMRUDockRow);
            // Docking by row index puts the bar at offset 0, so the old offset is written back
            // afterwards and the frame is laid out again. A bar that shared its row goes through
            // placeDocked instead, which joins an existing row.
            m_pBar->m_nDockOffset = m_pBar->m_nMRUDockOffset;
            site->RecalcLayout();
        } else {
            site->placeDocked(m_pBar, side, m_pBar->m_nMRUDockRow, m_pBar->m_nMRUDockOffset);
        }
        return;
    }
    if (!m_pBar->m_nDockBarID)
        return;
    CRect now;
    m_pBar->GetWindowRect(&now);
    site->FloatControlBar(m_pBar, CPoint(now.left + 20, now.top + 20), CBRS_ALIGN_TOP);
}

void CDockContext::showTracker()
{
    registerTrackerClass();
    const int thick = m_dropSide ? 1 : 3;
    const CRect r = m_rectDrag;
    // Top and bottom run the full width and the other two fit between them, so no corner is
    // covered twice. For a 100 × 30 rectangle at the origin and thickness 3, the left edge covers
    // y from 3 to 27.
    const CRect edges[4] = {
        CRect(r.left, r.top, r.right, r.top + thick),
        CRect(r.left, r.bottom - thick, r.right, r.bottom),
        CRect(r.left, r.top + thick, r.left + thick, r.bottom - thick),
        CRect(r.right - thick, r.top + thick, r.right, r.bottom - thick),
    };
    CFrameWnd* site = frame();
    for (std::size_t i = 0; i < m_tracker.size(); ++i) {
        const CRect& e = edges[i];
        const int cx = std::max<LONG>(e.Width(), 1);
        const int cy = std::max<LONG>(e.Height(), 1);
        // The windows are made on the first move and only repositioned later. They are owned by
        // the frame and end with it, so a kept handle is checked with IsWindow before use, and
        // hideTracker() does the same before destroying.
        if (!m_tracker[i] || !::IsWindow(m_tracker[i])) {
            m_tracker[i] =
                ::CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kTrackerClass, "", WS_POPUP, e.left, e.top,
                                 cx, cy, site ? site->m_hWnd : nullptr, nullptr, nullptr, nullptr);
            if (m_tracker[i])
                ::ShowWindow(m_tracker[i], SW_SHOWNA);
        } else {
            ::SetWindowPos(m_tracker[i], nullptr, e.left, e.top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (m_tracker[i])
            ::UpdateWindow(m_tracker[i]);
    }
}

void CDockContext::hideTracker()
{
    for (HWND& window : m_tracker) {
        if (window && ::IsWindow(window))
            ::DestroyWindow(window);
        window = nullptr;
    }
}
