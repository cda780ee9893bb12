/*
 * Implements a control of 48 colour cells whose one piece of state is the index of the selected
 * cell, -1 for none. The window procedure offers each message to the shared control code first,
 * then handles painting, clicks, arrow keys and the two colour messages itself. Clicks and keys go
 * through select() with notification on, while CGM_SETCOLOR turns it off, so a parent that sets
 * the colour is not told of its own change. Painting and hit testing both use cellRect(), which
 * keeps the clicked cell the same as the drawn one.
 */
#include "ui/dialog/ColorGrid.h"

#include "ui/controls/internal/ControlSupport.h"
#include "ui/window/WinInput.h"

#include <mutex>

namespace ui
{

namespace
{

constexpr int kColumns = 8;
constexpr int kRows = 6;

// Row by row, so index 10 is column 2 of row 1. RGB(64, 0, 64) stands at both 38 and 46;
// CGM_SETCOLOR searches from the start and selects 38.
const COLORREF kColors[kColumns * kRows] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),   RGB(128, 255, 255),
    RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255), RGB(255, 0, 0),     RGB(255, 255, 0),
    RGB(128, 255, 0),   RGB(0, 255, 64),    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192),
    RGB(255, 0, 255),   RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),   RGB(128, 0, 0),
    RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),    RGB(0, 0, 255),     RGB(0, 0, 160),
    RGB(128, 0, 128),   RGB(128, 0, 255),   RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),
    RGB(0, 64, 64),     RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128),
    RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255),
};

struct GridState : controls::State {
    int selected = -1;
};

// Cells have whole pixel sizes, so a remainder stays unused at the right and bottom: a client 170
// wide gives cells of 21 and leaves 2 pixels that belong to no cell.
RECT cellRect(HWND window, int index)
{
    RECT client{};
    GetClientRect(window, &client);
    const int w = (client.right - client.left) / kColumns;
    const int h = (client.bottom - client.top) / kRows;
    const int col = index % kColumns;
    const int row = index / kColumns;
    return RECT{col * w, row * h, col * w + w, row * h + h};
}

void select(HWND window, GridState* s, int index, bool notify)
{
    if (index < 0 || index >= kColumns * kRows)
        return;
    // Stored before the parent is notified, so a CGM_GETCOLOR sent from its handler already reads
    // the new colour.
    s->selected = index;
    InvalidateRect(window, nullptr, TRUE);
    if (notify)
        controls::notifyParent(window, 0);
}

void paint(HWND window, const GridState& s)
{
    controls::Painter painter(window);
    CDC* dc = painter.dc();
    if (!dc)
        return;
    controls::fill(dc, painter.client(), COLOR_BTNFACE);
    for (int i = 0; i < kColumns * kRows; ++i) {
        const RECT r = cellRect(window, i);
        const RECT swatch{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
        // Drawn before the swatch and 2 pixels larger on each side, so only a black frame stays
        // visible around it.
        if (i == s.selected)
            dc->FillSolidRect(ARect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, RGB(0, 0, 0));
        controls::edge(dc, swatch, true);
        dc->FillSolidRect(ARect{swatch.left + 2, swatch.top + 2, swatch.right - 2, swatch.bottom - 2},
                          kColors[i]);
    }
}

LRESULT gridProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (controls::commonMessage(window, message, wParam, lParam, &result))
        return result;
    GridState* s = controls::stateOf<GridState>(window);
    switch (message) {
    case WM_PAINT:
        paint(window, *s);
        return 0;
    case WM_ERASEBKGND:
        // Nothing to erase: paint() fills the whole client area first.
        return 1;
    case WM_GETDLGCODE:
        return 0x0001; // arrows
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        const POINT p = controls::pointOf(lParam);
        for (int i = 0; i < kColumns * kRows; ++i)
            if (controls::contains(cellRect(window, i), p))
                select(window, s, i, true);
        return 0;
    }
    case WM_KEYDOWN: {
        // Without a selection the keys start from cell 0: Left or Up selects 0 itself, Right
        // selects 1. At an edge `next` stays equal to `at`, so the selection does not wrap and the
        // parent hears nothing.
        const int at = s->selected < 0 ? 0 : s->selected;
        int next = at;
        if (wParam == VK_LEFT && at % kColumns > 0)
            next = at - 1;
        else if (wParam == VK_RIGHT && at % kColumns < kColumns - 1)
            next = at + 1;
        else if (wParam == VK_UP && at >= kColumns)
            next = at - kColumns;
        else if (wParam == VK_DOWN && at + kColumns < kColumns * kRows)
            next = at + kColumns;
        if (next != s->selected)
            select(window, s, next, true);
        return 0;
    }
    case CGM_GETCOLOR:
        return s->selected < 0 ? static_cast<LRESULT>(0xFFFFFFFFu)
                               : static_cast<LRESULT>(kColors[s->selected]);
    case CGM_SETCOLOR:
        for (int i = 0; i < kColumns * kRows; ++i)
            if (kColors[i] == static_cast<COLORREF>(wParam)) {
                select(window, s, i, false);
                return TRUE;
            }
        s->selected = -1;
        InvalidateRect(window, nullptr, TRUE);
        return FALSE;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void registerColorGridClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS c{};
        c.lpfnWndProc = &gridProcedure;
        c.lpszClassName = WC_COLORGRID;
        c.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        RegisterClass(&c);
    });
}

} // namespace ui
