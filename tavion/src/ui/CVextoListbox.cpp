/*
 * Lays out, paints and runs a scrolling grid of square cells whose contents come from an attached
 * item manager. Create needs the items attached first: reCalcLayout turns their count into rows,
 * rectangles and the scroll bar decision, createGridWindow makes the window from these, and
 * finishCreate adds the button and the scroll range. Mouse and keyboard input ends in
 * changeSelection and scroll, which update m_selection and m_topIndex, and paintGrid draws from
 * the same two values. Derived grids change the outcome through endTracking, otherButtonLostFocus
 * and OnClickedOther.
 */
#include "tavion/ui/CVextoListbox.h"

#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/controls/ControlDefs.h"
#include "ui/controls/ToolTip.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinDebug.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{

constexpr const char* kGridClass = "VextoListbox";

// The system colours of the grids, read again by every grid made.
struct GridColors {
    COLORREF highlight = 0;
    COLORREF shadow = 0;
    COLORREF face = 0;
    COLORREF darkShadow = 0;
    COLORREF light = 0;
    COLORREF frame = 0;
};
// Shared by all grids, so making a new grid also changes the colours an older one uses at its next
// paint.
GridColors g_colors;

void readColors()
{
    g_colors.highlight = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    g_colors.shadow = gdi::GetSysColor(COLOR_BTNSHADOW);
    g_colors.face = gdi::GetSysColor(COLOR_BTNFACE);
    g_colors.darkShadow = gdi::GetSysColor(COLOR_3DDKSHADOW);
    g_colors.light = gdi::GetSysColor(COLOR_3DLIGHT);
    g_colors.frame = gdi::GetSysColor(COLOR_WINDOWFRAME);
}

// The cell rectangle as the items take it.
ARect asARect(const CRect& r)
{
    return ARect(r.left, r.top, r.right, r.bottom);
}

// A negative `by` shrinks the rectangle, which is how the nested frames and item areas are made.
CRect grown(const CRect& r, int by)
{
    return CRect(r.left - by, r.top - by, r.right + by, r.bottom + by);
}

// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on the others.
void frame3d(CDC* dc, const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    // The first two strips stop one pixel short, so the top right and bottom left corner pixels
    // take the `bottomRight` colour.
    dc->FillSolidRect(ARect(r.left, r.top, r.right - 1, r.top + 1), topLeft);
    dc->FillSolidRect(ARect(r.left, r.top, r.left + 1, r.bottom - 1), topLeft);
    dc->FillSolidRect(ARect(r.right - 1, r.top, r.right, r.bottom), bottomRight);
    dc->FillSolidRect(ARect(r.left, r.bottom - 1, r.right, r.bottom), bottomRight);
}

void registerGridClass()
{
    WNDCLASS windowClass{};
    // Without CS_DBLCLKS the second press of a double click arrives as an ordinary WM_LBUTTONDOWN.
    windowClass.style = CS_SAVEBITS;
    windowClass.lpfnWndProc = &::DefWindowProc;
    windowClass.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    windowClass.lpszClassName = kGridClass;
    RegisterClass(&windowClass); // 0 once the class is there
}

} // namespace

// ---- the "Other..." button

BEGIN_MESSAGE_MAP(CVextoOtherButton, CButton)
ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
ON_WM_KEYDOWN()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

BOOL CVextoOtherButton::Create(CVextoListbox* grid, const RECT& rect)
{
    m_grid = grid;
    const std::string text = ui::loadResourceString(kTextString);
    if (!CButton::Create(text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, rect, grid,
                         kOtherButtonId))
        return FALSE;
    // The button takes over the font of the grid's parent; an answer of 0 means the parent set
    // none, and the button keeps its own.
    CWnd* parent = grid->GetParent();
    const LRESULT font = parent ? parent->SendMessage(WM_GETFONT) : 0;
    if (font)
        SendMessage(WM_SETFONT, static_cast<WPARAM>(font), 0);
    return TRUE;
}

LRESULT CVextoOtherButton::OnGetDlgCode(WPARAM, LPARAM)
{
    // DLGC_WANTTAB makes the dialog manager leave Tab to OnKeyDown, which has to move the focus
    // itself because the button is a child of the grid and not of the dialog.
    return DLGC_BUTTON | DLGC_WANTTAB;
}

void CVextoOtherButton::OnKeyDown(UINT key, UINT, UINT)
{
    if (!m_grid || !m_grid->m_hWnd) {
        Default();
        return;
    }
    // In a pop-up, Tab and the arrows all lead back to the cells. In a dialog, Shift+Tab goes back
    // to the cells and Tab goes on to the control after the grid.
    const bool popup = (m_grid->GetStyle() & WS_POPUP) != 0;
    const bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    if (popup && (key == VK_TAB || arrow)) {
        m_grid->SetFocus();
        return;
    }
    if (!popup && key == VK_TAB) {
        if (GetKeyState(VK_SHIFT) < 0) {
            m_grid->SetFocus();
            return;
        }
        CWnd* dialog = m_grid->GetParent();
        // The search starts from the grid, the dialog's direct child. It can come back to the grid
        // when there is no other tab stop, and then the focus stays on the button.
        HWND next = dialog ? GetNextDlgTabItem(dialog->m_hWnd, m_grid->m_hWnd, FALSE) : nullptr;
        if (next && next != m_grid->m_hWnd)
            ::SetFocus(next);
        return;
    }
    Default();
}

void CVextoOtherButton::OnKillFocus(CWnd* newFocus)
{
    // Default handling comes first, since the grid's reply may destroy this button's window, as
    // the pop-up's does.
    Default();
    if (m_grid && m_grid->m_hWnd)
        m_grid->otherButtonLostFocus(newFocus);
}

// ---- the grid

IMPLEMENT_DYNAMIC(CVextoListbox, CWnd)

BEGIN_MESSAGE_MAP(CVextoListbox, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_VSCROLL, OnVScroll)
ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
ON_BN_CLICKED(CVextoOtherButton::kOtherButtonId, OnOtherClicked)
END_MESSAGE_MAP()

CVextoListbox::CVextoListbox()
{
    readColors();
}

CVextoListbox::~CVextoListbox()
{
    // The window goes while m_otherButton still exists, as members are destroyed only after this
    // body has run.
    if (m_hWnd)
        DestroyWindow();
}

// Example with 1-pixel borders and a 17-pixel scroll bar: a 100 by 60 window with 3 columns leaves
// 77 by 54 for cells. Cells are 77 / 3 = 25 pixels, rows (54 + 24) / 25 = 3, and the window must
// grow by 75 - 54 = 21, or by 41 with the button.
AGridLayout CVextoListbox::computeLayout(const CRect& windowRect, int columns, bool withOther, int itemCount)
{
    AGridLayout out;
    out.columns = std::max(1, columns);
    out.windowRect = windowRect;
    const int borderX = GetSystemMetrics(SM_CXBORDER);
    const int borderY = GetSystemMetrics(SM_CYBORDER);
    const int scrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    // The client area with a scroll bar, at the origin, less the margins.
    const int width = std::max(0, windowRect.Width() - 2 * borderX - scrollWidth - 2 * kMargin);
    const int height = std::max(0, windowRect.Height() - 2 * borderY - 2 * kMargin);
    out.cellSize = std::max(1, width / out.columns);
    // Rounds up, so that a partly fitting row is shown whole; extraHeight is the missing part of
    // it.
    out.rows = (height + out.cellSize - 1) / out.cellSize;
    if (out.rows < 1)
        out.rows = 1;
    out.extraHeight = out.rows * out.cellSize - height;
    out.itemArea = CRect(kMargin, kMargin, kMargin + width, kMargin + height + out.extraHeight);
    if (withOther) {
        out.otherRect =
            CRect(out.itemArea.left, out.itemArea.bottom, out.itemArea.right, out.itemArea.bottom + 19);
        out.extraHeight += 20;
    }
    // Widened before multiplying, as rows times columns could pass the range of int.
    const long long visible = static_cast<long long>(out.rows) * out.columns;
    out.scrollBar = visible < std::max(0, itemCount);
    // The cell size always allows for the scroll bar, so its absence narrows the window and leaves
    // the cells as they are.
    if (!out.scrollBar)
        out.windowRect.right -= scrollWidth;
    return out;
}

// Stores the computed layout in the members that painting, hit testing and window creation read.
// It relies on m_columns being set and the items being attached, and leaves `windowRect.bottom`
// for the caller to extend by the result.
int CVextoListbox::reCalcLayout(CRect& windowRect, BOOL withOther)
{
    const AGridLayout layout = computeLayout(windowRect, m_columns, withOther != FALSE, itemCount());
    m_columns = layout.columns;
    m_cellWidth = m_cellHeight = layout.cellSize;
    m_rows = layout.rows;
    m_marginTop = m_marginLeft = kMargin;
    m_itemArea = layout.itemArea;
    m_otherRect = layout.otherRect;
    m_hasOther = withOther ? 1 : 0;
    m_hasScrollBar = layout.scrollBar ? 1 : 0;
    m_scrollRect = m_hasScrollBar ? CRect(m_itemArea.right + kMargin, 0,
                                          m_itemArea.right + kMargin + GetSystemMetrics(SM_CXVSCROLL),
                                          m_itemArea.bottom + kMargin)
                                  : CRect();
    windowRect = layout.windowRect;
    return layout.extraHeight;
}

BOOL CVextoListbox::createGridWindow(DWORD exStyle, DWORD style, const CRect& rect, HWND parent, UINT id)
{
    registerGridClass();
    // Depends on reCalcLayout having run, which sets m_hasScrollBar.
    if (m_hasScrollBar)
        style |= WS_VSCROLL;
    return CreateEx(exStyle, kGridClass, "", style, rect.left, rect.top, rect.Width(), rect.Height(), parent,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

BOOL CVextoListbox::finishCreate(BOOL withOther)
{
    m_otherButton.reset();
    if (withOther) {
        m_otherButton = std::make_unique<CVextoOtherButton>();
        if (!m_otherButton->Create(this, m_otherRect)) {
            m_otherButton.reset();
            // The grid window exists by now, so it is taken down again to leave nothing half made.
            DestroyWindow();
            return FALSE;
        }
    }
    m_topIndex = 0;
    if (m_hasScrollBar) {
        const int count = itemCount();
        const int totalRows = (count + m_columns - 1) / m_columns;
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        // The range is in pixels. With 14 items in 3 columns, 3 visible rows and 25-pixel cells
        // there are 5 rows: nMax is 124 and nPage 75, so the thumb stops at 124 - 75 + 1 = 50,
        // which is row 2 and matches maxTopIndex.
        info.nMax = std::max(0, totalRows * m_cellHeight - 1);
        info.nPage = static_cast<UINT>(m_rows * m_cellHeight);
        info.nPos = 0;
        SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
    }
    return TRUE;
}

BOOL CVextoListbox::Create(DWORD style, CRect& rect, CWnd* parent, UINT id, int columns, BOOL withOther)
{
    if (m_hWnd)
        return FALSE;
    m_columns = std::max(1, columns);
    CRect windowRect = rect;
    const int extra = reCalcLayout(windowRect, withOther);
    windowRect.bottom += extra;
    if (!createGridWindow(0, style | WS_CHILD | WS_CLIPCHILDREN | WS_BORDER, windowRect,
                          parent ? parent->m_hWnd : nullptr, id))
        return FALSE;
    if (!finishCreate(withOther))
        return FALSE;
    EnableToolTips(TRUE);
    rect = windowRect;
    return TRUE;
}

// Neither lays out nor repaints: the row count and the scroll bar stay as the last reCalcLayout
// set them.
void CVextoListbox::AttachUserData(CFBItemMgrBase* items)
{
    m_items = items;
    m_selection = -1;
}

int CVextoListbox::itemCount() const
{
    return m_items ? std::max(0, m_items->getItemCount()) : 0;
}

// With 14 items, 3 columns and 3 visible rows, the 5 rows give (5 - 3) * 3 = 6; when all rows fit
// the result is 0.
int CVextoListbox::maxTopIndex() const
{
    const int totalRows = (itemCount() + m_columns - 1) / m_columns;
    return std::max(0, totalRows - m_rows) * m_columns;
}

bool CVextoListbox::canLineDown() const
{
    return m_topIndex + m_rows * m_columns < itemCount();
}

CRect CVextoListbox::getCellRect(int index) const
{
    const int relative = index - m_topIndex;
    // Indices above the top give negative rows, as the cell would lie above the window.
    const int r = relative >= 0 ? relative / m_columns : -((-relative + m_columns - 1) / m_columns);
    // The second modulo keeps the column positive above the top: with 3 columns, a relative index
    // of -1 gives row -1, column 2, and 4 gives row 1, column 1.
    const int c = ((relative % m_columns) + m_columns) % m_columns;
    const int left = c * m_cellWidth + m_marginLeft;
    const int top = r * m_cellHeight + m_marginTop;
    return CRect(left, top, left + m_cellWidth, top + m_cellHeight);
}

// Above and below are tested before the sides, so a drag that leaves through a corner still counts
// as above or below and can scroll.
int CVextoListbox::hitTest(CPoint point) const
{
    if (!m_items || itemCount() == 0)
        return kHitNoItems;
    if (point.y <= m_itemArea.top)
        return kHitAbove;
    if (point.y >= m_itemArea.bottom)
        return kHitBelow;
    if (point.x < m_itemArea.left || point.x >= m_itemArea.right)
        return kHitLevel;
    const int c = (point.x - m_marginLeft) / m_cellWidth;
    const int r = (point.y - m_marginTop) / m_cellHeight;
    // The division of the width can leave a strip right of the last column: with 77 pixels and
    // 25-pixel cells, the last 2 pixels would count as a fourth column.
    if (c >= m_columns || r >= m_rows)
        return kHitNoCell;
    const int index = m_topIndex + r * m_columns + c;
    return index < itemCount() ? index : kHitNoCell;
}

void CVextoListbox::changeSelection(int index)
{
    if (m_hWnd) {
        // Runs before m_selection changes, so that both the cell losing the selection and the one
        // gaining it are invalidated. Cells scrolled out of the item area are skipped.
        for (int i : {m_selection, index}) {
            if (i < 0)
                continue;
            const CRect cell = getCellRect(i);
            if (cell.top >= m_itemArea.top && cell.top < m_itemArea.bottom) {
                // The selected cell is drawn kSelectionGrowth pixels beyond its bounds, so the
                // area has to reach over the neighbours as well.
                const CRect area = grown(cell, kSelectionGrowth + 1);
                InvalidateRect(&area, FALSE);
            }
        }
    }
    m_selection = index;
    if (m_hWnd)
        UpdateWindow();
}

void CVextoListbox::setTopIndex(int topIndex)
{
    // Clamps first, then rounds down to the start of a row. With 3 columns and a largest top index
    // of 6, a page down from 3 asks for 12 and ends at 6.
    m_topIndex = std::clamp(topIndex, 0, maxTopIndex()) / m_columns * m_columns;
    if (!m_hWnd)
        return;
    if (m_hasScrollBar)
        SetScrollPos(m_hWnd, SB_VERT, (m_topIndex / m_columns) * m_cellHeight, TRUE);
    Invalidate(FALSE);
    UpdateWindow();
}

void CVextoListbox::scroll(int code, int position)
{
    switch (code) {
    case SB_LINEUP:
        if (m_topIndex > 0)
            setTopIndex(m_topIndex - m_columns);
        break;
    case SB_LINEDOWN:
        if (canLineDown())
            setTopIndex(m_topIndex + m_columns);
        break;
    case SB_PAGEUP:
        setTopIndex(m_topIndex - m_rows * m_columns);
        break;
    case SB_PAGEDOWN:
        setTopIndex(m_topIndex + m_rows * m_columns);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The row whose top is nearest the thumb's position.
        const int row = (std::max(0, position) + m_cellHeight / 2) / m_cellHeight;
        setTopIndex(row * m_columns);
        break;
    }
    default:
        break;
    }
}

LRESULT CVextoListbox::OnVScroll(WPARAM wParam, LPARAM)
{
    // The position arrives in the high 16 bits and is read as signed; scroll treats a negative one
    // as 0.
    scroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
    return 0;
}

LRESULT CVextoListbox::OnGetDlgCode(WPARAM, LPARAM)
{
    // Makes the dialog manager pass the arrow keys to OnKeyDown, while Tab still moves between the
    // dialog's controls.
    return DLGC_WANTARROWS;
}

void CVextoListbox::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CDC memory;
    CBitmap bitmap;
    // Draws into an off-screen bitmap and copies just the clip box, which avoids flicker. If the
    // bitmap cannot be made, the grid is painted directly.
    if (client.Width() > 0 && client.Height() > 0 && memory.CreateCompatibleDC(&dc) &&
        bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height())) {
        CBitmap* old = memory.SelectObject(&bitmap);
        paintGrid(&memory);
        ARect box;
        dc.GetClipBox(&box);
        dc.BitBlt(box.left, box.top, box.Width(), box.Height(), &memory, box.left, box.top, SRCCOPY);
        // The bitmap must leave the memory DC before it is destroyed, and it is destroyed before
        // the DC, being declared after it.
        memory.SelectObject(old);
        return;
    }
    paintGrid(&dc);
}

void CVextoListbox::paintGrid(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(client, g_colors.face);
    frame3d(dc, client, g_colors.light, g_colors.darkShadow);
    frame3d(dc, grown(client, -1), g_colors.highlight, g_colors.shadow);
    if (!m_items)
        return;
    const int end = std::min(itemCount(), lastIndex());
    for (int i = m_topIndex; i < end; ++i)
        if (i != m_selection)
            drawCell(dc, i);
    // Drawn last, because the enlarged cell covers parts of its neighbours.
    if (m_selection >= m_topIndex && m_selection < end)
        drawSelectedCell(dc, m_selection);
}

void CVextoListbox::drawCell(CDC* dc, int index)
{
    const CRect cell = getCellRect(index);
    frame3d(dc, cell, g_colors.shadow, g_colors.highlight);
    // Two nested one-pixel frames make the cell look sunken; a 25-pixel cell leaves 21 by 21 for
    // the item.
    frame3d(dc, grown(cell, -1), g_colors.darkShadow, g_colors.light);
    if (CFBItem* item = m_items->getItem(index))
        item->draw(dc, asARect(grown(cell, -2)));
}

void CVextoListbox::drawSelectedCell(CDC* dc, int index)
{
    // A 25-pixel cell grows to 37 by 37, white at its edge, with 35 by 35 for the item.
    const CRect outer = grown(getCellRect(index), kSelectionGrowth);
    dc->FillSolidRect(outer, RGB(255, 255, 255));
    if (CFBItem* item = m_items->getItem(index))
        item->draw(dc, asARect(grown(outer, -1)));
}

void CVextoListbox::OnLButtonDown(UINT, CPoint point)
{
    // While the grid holds the mouse capture, a press over the button arrives here, so it is
    // passed on in the button's own coordinates.
    if (m_hasOther && m_otherButton && m_otherRect.PtInRect(point)) {
        POINT inButton = point;
        ::MapWindowPoints(m_hWnd, m_otherButton->m_hWnd, &inButton, 1);
        m_otherButton->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inButton.x, inButton.y));
        return;
    }
    const int hit = hitTest(point);
    if (hit < 0)
        return;
    // A pop-up takes the focus when it is created, so only the plain grid asks for it here.
    if (!(GetStyle() & WS_POPUP))
        SetFocus();
    m_tracking = 1;
    SetCapture();
    changeSelection(hit);
}

void CVextoListbox::OnMouseMove(UINT, CPoint point)
{
    if (!m_tracking)
        return;
    const int hit = hitTest(point);
    const int count = itemCount();
    if (hit == kHitBelow) {
        if (canLineDown()) {
            scroll(SB_LINEDOWN);
            // The selection moves one row along with the scroll and so keeps its place on screen.
            // Where the next row has no item in that column, it stays on its old item.
            if (m_selection >= 0 && m_selection + m_columns < count)
                changeSelection(m_selection + m_columns);
        }
    } else if (hit == kHitAbove) {
        if (m_topIndex > 0) {
            scroll(SB_LINEUP);
            if (m_selection - m_columns >= 0)
                changeSelection(m_selection - m_columns);
        }
    } else if (hit >= 0 && hit != m_selection) {
        changeSelection(hit);
    }
}

void CVextoListbox::OnLButtonUp(UINT, CPoint)
{
    if (!m_tracking)
        return;
    // Cleared before endTracking, which in the pop-up may notify another window and close this
    // one.
    m_tracking = 0;
    endTracking();
}

void CVextoListbox::endTracking()
{
    if (GetCapture() == this)
        ReleaseCapture();
    vxTrace("Selected %d\n", m_selection);
}

void CVextoListbox::moveByKey(UINT key)
{
    const int count = itemCount();
    // Without a selection the first visible cell is the starting point, so the right arrow then
    // selects the second one.
    const int start = m_selection >= 0 ? m_selection : m_topIndex;
    int next = start;
    switch (key) {
    case VK_LEFT:
        next = start - 1;
        break;
    case VK_RIGHT:
        next = start + 1;
        break;
    case VK_UP:
        next = start - m_columns;
        break;
    case VK_DOWN:
        next = start + m_columns;
        break;
    default:
        return;
    }
    // Scrolls before selecting, so that changeSelection finds the new cell in the item area and
    // repaints it. One key press scrolls by one row at most.
    if (next < m_topIndex && m_topIndex > 0)
        scroll(SB_LINEUP);
    else if (next >= lastIndex() && canLineDown())
        scroll(SB_LINEDOWN);
    if (next >= 0 && next < count)
        changeSelection(next);
}

void CVextoListbox::OnKeyDown(UINT key, UINT, UINT)
{
    moveByKey(key);
}

INT_PTR CVextoListbox::OnToolHitTest(CPoint point, TOOLINFO* info) const
{
    const int index = hitTest(point);
    const int previous = m_lastTipIndex;
    // Recorded on every call, even for a HitCode, so leaving a cell and coming back needs two hit
    // tests again.
    m_lastTipIndex = index;
    if (index < 0 || index != previous)
        return -1;
    if (info) {
        info->hwnd = m_hWnd;
        // One more than the index, which keeps the first cell's id from being 0; OnNotify
        // subtracts it again.
        info->uId = static_cast<UINT_PTR>(index) + 1;
        info->uFlags = 0;
        info->rect = getCellRect(index);
        info->lpszText = LPSTR_TEXTCALLBACK;
    }
    return index + 1;
}

BOOL CVextoListbox::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header || header->code != TTN_NEEDTEXT)
        return CWnd::OnNotify(wParam, lParam, result);
    auto* request = reinterpret_cast<TOOLTIPTEXT*>(lParam);
    request->szText[0] = 0;
    CFBItem* item = m_items ? m_items->getItem(static_cast<int>(header->idFrom) - 1) : nullptr;
    AString text;
    if (item && item->getToolTipText(text)) {
        // Longer texts are cut to the size of the buffer inside the request.
        std::snprintf(request->szText, sizeof request->szText, "%s", text.c_str());
        request->lpszText = request->szText;
    }
    if (result)
        *result = 0;
    return TRUE;
}

void CVextoListbox::OnClickedOther()
{
    Beep(2341, 500);
}
