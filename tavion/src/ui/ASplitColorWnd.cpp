/*
 * Paints two colour items as the halves of a framed swatch, either in a new window laid over a
 * dialog item or by subclassing that item. The items are held as plain pointers and their colours
 * are read at each paint, so they must outlive their use here or be replaced through the update
 * methods. The mouse handlers flip m_released, which together with m_sunken picks the frame of the
 * next paint.
 */
#include "tavion/ui/ASplitColorWnd.h"

#include "gdi/GdiSystem.h"
#include "tavion/model/AColorItem.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

namespace
{

constexpr const char* kSplitClass = "VxSplitColorWnd";

void registerClass()
{
    WNDCLASS windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &::DefWindowProc;
    windowClass.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    // A class brush may be given as a system colour index plus one instead of a real brush handle.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kSplitClass;
    RegisterClass(&windowClass); // 0 once the class is there
}

// A one-pixel frame: the top and left edges in one colour, the bottom and right edges in another.
void frame3d(CDC& dc, const ARect& r, COLORREF topLeft, COLORREF bottomRight)
{
    // The top-right and bottom-left corner pixels belong to the second colour: in a 10 x 10
    // rectangle the top strip covers columns 0 to 8, and the right strip fills column 9 in all ten
    // rows.
    if (r.right - r.left < 1 || r.bottom - r.top < 1)
        return;
    dc.FillSolidRect(ARect(r.left, r.top, r.right - 1, r.top + 1), topLeft);
    dc.FillSolidRect(ARect(r.left, r.top, r.left + 1, r.bottom - 1), topLeft);
    dc.FillSolidRect(ARect(r.right - 1, r.top, r.right, r.bottom), bottomRight);
    dc.FillSolidRect(ARect(r.left, r.bottom - 1, r.right, r.bottom), bottomRight);
}

// A small rectangle can come out inverted; frame3d and OnPaint test for that before filling.
ARect inset(const ARect& r, int by)
{
    return ARect(r.left + by, r.top + by, r.right - by, r.bottom - by);
}

COLORREF outputColour(const AColorItem* item)
{
    const AColor c = item->getOutputColor(nullptr);
    return RGB(c.getRed(), c.getGreen(), c.getBlue());
}

} // namespace

BEGIN_MESSAGE_MAP(ASplitColorWnd, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

int ASplitColorWnd::Create(CWnd* parent, int id, AColorItem* left, AColorItem* right, int sunken)
{
    HWND item = parent && parent->IsWindow() ? ::GetDlgItem(parent->m_hWnd, id) : nullptr;
    if (!item)
        return 0;
    RECT r{};
    ::GetWindowRect(item, &r);
    // GetWindowRect answers in screen coordinates, while a child window is placed in its parent's
    // client coordinates.
    parent->ScreenToClient(&r);
    registerClass();
    // The dialog item is neither hidden nor destroyed here; the new window is laid over it and
    // carries the same id.
    if (!CreateEx(0, kSplitClass, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                  r.bottom - r.top, parent->m_hWnd, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id))))
        return 0;
    EnableToolTips(TRUE);
    // Stored after the window is made, so a failed call leaves the former items in place.
    m_left = left;
    m_right = right;
    m_sunken = sunken;
    return 1;
}

int ASplitColorWnd::attachWnd(CWnd* parent, int id, AColorItem* left, AColorItem* right)
{
    HWND item = parent && parent->IsWindow() ? ::GetDlgItem(parent->m_hWnd, id) : nullptr;
    if (!item || !SubclassWindow(item))
        return 0;
    m_left = left;
    m_right = right;
    return 1;
}

void ASplitColorWnd::redrawNow()
{
    // Without a window the update methods just store their pointers.
    if (IsWindow())
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ASplitColorWnd::updateColorItem(AColorItem* left, AColorItem* right)
{
    m_left = left;
    m_right = right;
    redrawNow();
}

void ASplitColorWnd::updateDisplay(AColorItem* right)
{
    m_right = right;
    redrawNow();
}

BOOL ASplitColorWnd::PreTranslateMessage(MSG* message)
{
    return CWnd::PreTranslateMessage(message); // the tool-tip filter sees it first
}

INT_PTR ASplitColorWnd::OnToolHitTest(CPoint, TOOLINFO*) const
{
    return -1;
}

void ASplitColorWnd::OnPaint()
{
    // The paint DC is made before the test for missing colours, because it validates the window;
    // otherwise WM_PAINT would keep coming.
    CPaintDC dc(this);
    if (!m_left || !m_right)
        return;
    ARect r;
    GetClientRect(&r);
    const COLORREF frame = gdi::GetSysColor(COLOR_WINDOWFRAME);
    const COLORREF highlight = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = gdi::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF face = gdi::GetSysColor(COLOR_BTNFACE);
    // A sunken swatch has the same frame pressed or not, so a press shows just on a raised one.
    if (m_sunken || !m_released) {
        frame3d(dc, r, frame, highlight);
        frame3d(dc, inset(r, 1), shadow, face);
    } else {
        frame3d(dc, r, highlight, frame);
        frame3d(dc, inset(r, 1), face, shadow);
    }
    // Two pixels, for the two one-pixel frames drawn above.
    const ARect inner = inset(r, 2);
    if (inner.right <= inner.left || inner.bottom <= inner.top)
        return;
    // An odd width gives its spare column to the right half: from 2 to 23 the middle is 12, with
    // 10 columns on the left and 11 on the right.
    const int middle = inner.left + (inner.right - inner.left) / 2;
    dc.FillSolidRect(ARect(inner.left, inner.top, middle, inner.bottom), outputColour(m_left));
    dc.FillSolidRect(ARect(middle, inner.top, inner.right, inner.bottom), outputColour(m_right));
}

void ASplitColorWnd::OnLButtonDown(UINT, CPoint)
{
    // With the capture, a release outside the window still arrives here; without it the swatch
    // could stay pressed.
    SetCapture();
    m_released = 0;
    redrawNow();
    Default();
}

void ASplitColorWnd::OnLButtonUp(UINT, CPoint)
{
    ReleaseCapture();
    m_released = 1;
    redrawNow();
    Default();
}

void ASplitColorWnd::OnSysColorChange()
{
    // OnPaint asks for the system colours each time, so a repaint is enough to pick up new ones.
    Invalidate(TRUE);
}
