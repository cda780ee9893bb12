/*
 * Turns a subclassed dialog button into a picture picker. The button paints itself from WM_PAINT,
 * and a left click runs a modal pop-up menu whose owner-drawn items carry pointers to pictures
 * loaded for that one menu. The parallel arrays of bitmap and prompt ids, with count and current,
 * are the state that painting, the menu and the status-bar prompts all read. AttachButton empties
 * the list, so items are added after it. Only a choice made in the menu notifies the parent;
 * setCurItem and setCurIndex just repaint.
 */
#include "tavion/ui/APopupMenu.h"

#include "framework/CFrameWnd.h"
#include "framework/CStatusBar.h"
#include "framework/CWinApp.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "tavion/ui/AToolBitmaps.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// Shared by the menus of all pickers; mappedBitmapsAlive reports it.
int s_mappedAlive = 0;

// A picture mapped to the system colours for one menu; counted while it lives.
struct MappedBitmap {
    std::unique_ptr<CBitmap> bitmap;
    explicit MappedBitmap(UINT id) : bitmap(tool_bitmaps::load(id, gdi::GetSysColor(COLOR_BTNFACE)))
    {
        // A picture that failed to load is not counted, and the destructor makes the same test, so
        // the counter stays balanced. Copying is disabled for the same reason.
        if (bitmap)
            ++s_mappedAlive;
    }
    ~MappedBitmap()
    {
        if (bitmap)
            --s_mappedAlive;
    }
    MappedBitmap(const MappedBitmap&) = delete;
    MappedBitmap& operator=(const MappedBitmap&) = delete;
};

void fill(CDC* dc, const CRect& r, COLORREF c)
{
    // Empty or inverted rectangles draw nothing, so a button too small for its frames does no harm
    // here.
    if (r.right > r.left && r.bottom > r.top)
        dc->FillSolidRect(ARect(r.left, r.top, r.right, r.bottom), c);
}

// A one-pixel 3-D frame: top and left in one colour, bottom and right in the other.
void frame3d(CDC* dc, const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    // The top and left strips stop one pixel short, leaving the top-right and bottom-left corners
    // to the second colour. For a 10 x 10 rectangle at 0 the top covers x 0 to 8 and the right
    // column is x 9 over the full height.
    fill(dc, CRect(r.left, r.top, r.right - 1, r.top + 1), topLeft);
    fill(dc, CRect(r.left, r.top, r.left + 1, r.bottom - 1), topLeft);
    fill(dc, CRect(r.right - 1, r.top, r.right, r.bottom), bottomRight);
    fill(dc, CRect(r.left, r.bottom - 1, r.right, r.bottom), bottomRight);
}

void frame(CDC* dc, const CRect& r, COLORREF c)
{
    frame3d(dc, r, c, c);
}

CRect deflated(const CRect& r, int by)
{
    return CRect(r.left + by, r.top + by, r.right - by, r.bottom - by);
}

// Draws the bitmap into the rectangle (cut to the smaller of the two).
void drawBitmap(CDC* dc, const CBitmap& bitmap, const CRect& r)
{
    CDC memory;
    if (!memory.CreateCompatibleDC(dc))
        return;
    // The bitmap is only read as the source of the copy. The previous one is selected back below,
    // so the picture is free of the memory DC before its owner deletes it.
    CBitmap* old = memory.SelectObject(const_cast<CBitmap*>(&bitmap));
    dc->BitBlt(r.left, r.top, std::min<int>(r.right - r.left, bitmap.GetWidth()),
               std::min<int>(r.bottom - r.top, bitmap.GetHeight()), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

} // namespace

// ---------------------------------------------------------------- CCMenu

CCMenu::CCMenu(CSize itemSize) : m_itemSize(itemSize)
{
    CreatePopupMenu();
}

CCMenu::~CCMenu()
{
    DestroyMenu();
}

void CCMenu::MeasureItem(LPMEASUREITEMSTRUCT measure)
{
    if (!measure)
        return;
    // A negative size would turn into a huge UINT, so it is cut to 0 first.
    measure->itemWidth = UINT(std::max<LONG>(0, m_itemSize.cx));
    measure->itemHeight = UINT(std::max<LONG>(0, m_itemSize.cy));
}

void CCMenu::DrawItem(LPDRAWITEMSTRUCT draw)
{
    CDC* dc = draw ? dcFromHandle(draw->hDC) : nullptr;
    if (!dc)
        return;
    const CRect r(draw->rcItem);
    // The item data is null when the picture could not be loaded; the item then stays blank but
    // can still be chosen.
    if (draw->itemAction & ODA_DRAWENTIRE)
        if (const auto* bitmap = reinterpret_cast<const CBitmap*>(draw->itemData))
            drawBitmap(dc, *bitmap, r);
    // The frame marks the selected item. When the selection moves away, the same frame is drawn in
    // the face colour to wipe it, without drawing the picture again.
    if (draw->itemState & ODS_SELECTED)
        frame(dc, r, gdi::GetSysColor(COLOR_ACTIVECAPTION));
    else if (draw->itemAction & ODA_SELECT)
        frame(dc, r, gdi::GetSysColor(COLOR_BTNFACE));
}

// ---------------------------------------------------------------- APopupMenu

APopupMenu::APopupMenu() : itemSize(6, 16) {}

APopupMenu::~APopupMenu() = default;

int APopupMenu::mappedBitmapsAlive()
{
    return s_mappedAlive;
}

BOOL APopupMenu::AttachButton(UINT id, CWnd* parent)
{
    CWnd* button = parent ? parent->GetDlgItem(int(id)) : nullptr;
    // When the button is missing or cannot be subclassed, the held list is left untouched.
    if (!button || !SubclassWindow(button->GetSafeHwnd()))
        return FALSE;
    count = 0;
    current = 0;
    return TRUE;
}

BOOL APopupMenu::addItem(UINT bitmapID, UINT promptID)
{
    if (count >= kMaxItems) {
        AfxMessageBox("Greater than 20!", MB_OK);
        return FALSE;
    }
    bitmapIDs[count] = bitmapID;
    promptIDs[count] = promptID;
    ++count;
    return TRUE;
}

int APopupMenu::findIndex(UINT bitmapID) const
{
    // addItem accepts duplicates, and the first match wins here, so a later duplicate can be
    // reached by index but not by bitmap id.
    for (int i = 0; i < count; ++i)
        if (bitmapIDs[i] == bitmapID)
            return i;
    return -1;
}

BOOL APopupMenu::deleteItem(UINT bitmapID)
{
    const int index = findIndex(bitmapID);
    if (index < 0)
        return FALSE;
    // Keeps current inside the shorter list: with 3 items and current 2, it becomes 1 before count
    // drops to 2. With a single item it stays 0, the value an empty list uses.
    if (current == count - 1 && current > 0)
        --current;
    for (int i = index; i + 1 < count; ++i) {
        bitmapIDs[i] = bitmapIDs[i + 1];
        promptIDs[i] = promptIDs[i + 1];
    }
    --count;
    bitmapIDs[count] = 0;
    promptIDs[count] = 0;
    repaint();
    return TRUE;
}

BOOL APopupMenu::setCurItem(UINT bitmapID)
{
    const int index = findIndex(bitmapID);
    return index < 0 ? FALSE : setCurIndex(index);
}

BOOL APopupMenu::setCurIndex(int index)
{
    if (index < 0 || index >= count)
        return FALSE;
    current = index;
    repaint();
    return TRUE;
}

UINT APopupMenu::getCurItem() const
{
    // current is 0 in an empty list too, so count has to be tested.
    return count > 0 ? bitmapIDs[current] : 0;
}

int APopupMenu::getCurIndex() const
{
    return count > 0 ? current : -1;
}

void APopupMenu::repaint()
{
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        // No erase is needed because DrawItem covers the whole button. UpdateWindow paints at
        // once, so the pressed look shows before the menu's modal loop starts. Without a window
        // only the state changes.
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void APopupMenu::onClick()
{
    // One owner-drawn item per held item; their pictures live until the menu has closed.
    std::vector<std::unique_ptr<MappedBitmap>> pictures;
    CCMenu menu(itemSize);
    for (int i = 0; i < count; ++i) {
        pictures.push_back(std::make_unique<MappedBitmap>(bitmapIDs[i]));
        // Command ids start at 1 because TrackPopupMenu returns 0 when nothing is chosen. The item
        // keeps a raw pointer into pictures, which must therefore outlive the tracking.
        menu.AppendMenu(MF_OWNERDRAW, UINT_PTR(i + 1),
                        reinterpret_cast<ULONG_PTR>(pictures.back()->bitmap.get()));
    }
    CRect button;
    GetWindowRect(&button);
    pressed = 1;
    repaint();
    const int chosen = int(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD, button.left,
                                               button.bottom, this));
    pressed = 0;
    repaint();
    pictures.clear();
    // Cancelling or choosing the current item again sends nothing. Otherwise id 3 becomes index 2,
    // and with bitmap id 300 the parent gets lParam 0x012C0002.
    if (chosen > 0 && chosen <= count && chosen - 1 != current) {
        current = chosen - 1;
        repaint();
        if (CWnd* parent = GetParent())
            parent->SendMessage(kNotifyMessage, WPARAM(GetDlgCtrlID()),
                                LPARAM(MAKELONG(current, bitmapIDs[current])));
    }
}

void APopupMenu::drawIcon(CDC* dc, CRect& r)
{
    // An empty picker shows a diagonal cross.
    if (count == 0) {
        dc->MoveTo(r.left, r.top);
        dc->LineTo(r.right, r.bottom);
        dc->MoveTo(r.left, r.bottom);
        dc->LineTo(r.right, r.top);
        return;
    }
    if (std::unique_ptr<CBitmap> picture =
            tool_bitmaps::load(bitmapIDs[current], gdi::GetSysColor(COLOR_BTNFACE)))
        drawBitmap(dc, *picture, r);
    if (!pressed) {
        const COLORREF black = RGB(0, 0, 0);
        const int x = r.right, y = r.bottom;
        // Six pixels form a small triangle in the corner: for right and bottom 20 they are
        // (19,17), (19,18), (19,19), (18,18), (18,19) and (17,19).
        for (const POINT p : {POINT{x - 1, y - 1}, POINT{x - 1, y - 2}, POINT{x - 1, y - 3},
                              POINT{x - 2, y - 1}, POINT{x - 2, y - 2}, POINT{x - 3, y - 1}})
            dc->SetPixel(p.x, p.y, black);
    }
}

void APopupMenu::DrawItem(LPDRAWITEMSTRUCT draw)
{
    CDC* dc = draw ? dcFromHandle(draw->hDC) : nullptr;
    // A change of focus alone needs no repaint.
    if (!dc || !(draw->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
        return;
    CRect r(draw->rcItem);
    // Dark edges at the top and left make the button look sunk, light ones raised. Two frame rings
    // and one pixel of margin leave 14 x 14 of a 20 x 20 button for the picture.
    if (pressed) {
        frame3d(dc, r, gdi::GetSysColor(COLOR_WINDOWFRAME), gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
        r = deflated(r, 1);
        frame3d(dc, r, gdi::GetSysColor(COLOR_BTNSHADOW), gdi::GetSysColor(COLOR_BTNFACE));
        r = deflated(r, 1);
        fill(dc, r, gdi::GetSysColor(COLOR_3DLIGHT));
    } else {
        frame3d(dc, r, gdi::GetSysColor(COLOR_BTNFACE), gdi::GetSysColor(COLOR_BTNSHADOW));
        r = deflated(r, 1);
        frame3d(dc, r, gdi::GetSysColor(COLOR_BTNHIGHLIGHT), gdi::GetSysColor(COLOR_WINDOWFRAME));
        r = deflated(r, 1);
        fill(dc, r, gdi::GetSysColor(COLOR_BTNFACE));
    }
    r = deflated(r, 1);
    drawIcon(dc, r);
}

LRESULT APopupMenu::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // The button is drawn here rather than by its parent.
        PAINTSTRUCT paint{};
        // BeginPaint also validates the window; without it WM_PAINT would keep coming.
        HDC hdc = ::BeginPaint(m_hWnd, &paint);
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_BUTTON;
        draw.CtlID = UINT(GetDlgCtrlID());
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = pressed ? ODS_SELECTED : 0;
        draw.hwndItem = m_hWnd;
        draw.hDC = hdc;
        GetClientRect(&draw.rcItem);
        DrawItem(&draw);
        ::EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The click is not passed on, so the button's own press handling does not run beside the
        // menu.
        onClick();
        return 0;
    case WM_MENUSELECT: {
        const UINT item = LOWORD(wParam);
        // The menu is tracked with this window as owner, so its selection messages arrive here.
        // Ids outside 1 to count, and items with prompt 0, leave the status text as it is.
        if (item >= 1 && int(item) <= count && promptIDs[item - 1] != 0) {
            auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
            auto* bar = main ? dynamic_cast<CStatusBar*>(main->GetControlBar(AFX_IDW_STATUS_BAR)) : nullptr;
            if (bar)
                bar->SetPaneText(0, AStringTable::getString(promptIDs[item - 1]).c_str());
        }
        return 0;
    }
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
