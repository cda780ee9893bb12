/*
 * Measures and paints owner-drawn menu entries, each with an icon square, a caption and an
 * optional shortcut after a tab. The native menu carries a pointer to a CIconMenuItem as item
 * data, while m_items owns the objects; adopt enters them there and holds checks a pointer before
 * it is used. MeasureItem reserves the room that DrawItem later divides up, so the margins in
 * entrySize and DrawItem must change together. DrawItem paints in layers, and drawDisabled works
 * on the pixels those layers left.
 */
#include "tavion/ui/CIconMenu.h"

#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "tavion/ui/AToolBitmaps.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A context for measuring texts in the font the menus draw their entries with.
CDC& measuringDC()
{
    // One context per thread, set up on first use; the bitmap doubles as the sign that this has
    // been done. A single pixel is enough because texts are only measured here, never drawn.
    thread_local CDC dc;
    thread_local CBitmap bitmap;
    if (!bitmap.isCreated()) {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateBitmap(1, 1, 1, 24);
        dc.SelectObject(&bitmap);
    }
    return dc;
}

// The gap a tab stands for between the caption and the shortcut.
constexpr const char* kTabGap = "    ";

// The rectangle moved in by d on every side.
CRect inset(const CRect& r, int d)
{
    return CRect(r.left + d, r.top + d, r.right - d, r.bottom - d);
}

COLORREF sys(int index)
{
    return gdi::GetSysColor(index);
}

void fill(CDC* dc, int left, int top, int right, int bottom, COLORREF c)
{
    if (right > left && bottom > top)
        dc->FillSolidRect(ARect(left, top, right, bottom), c);
}

// A one-pixel frame: topLeft along the top and left edges, bottomRight along the others.
void frame(CDC* dc, const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    // The top and left lines stop one pixel short, so the top right and bottom left corners take
    // the second colour. For a 10 by 10 rectangle at 0,0 the top line covers x 0 to 8 and the
    // right line all of column 9.
    fill(dc, r.left, r.top, r.right - 1, r.top + 1, topLeft);
    fill(dc, r.left, r.top, r.left + 1, r.bottom - 1, topLeft);
    fill(dc, r.right - 1, r.top, r.right, r.bottom, bottomRight);
    fill(dc, r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
}

// Two nested one-pixel frames, dark at the top left. Callers shrink their square by 2 afterwards
// to stay inside them; r is a copy, so the caller's rectangle is unchanged.
void sunken(CDC* dc, CRect r)
{
    frame(dc, r, sys(COLOR_WINDOWFRAME), sys(COLOR_BTNHIGHLIGHT));
    r = inset(r, 1);
    frame(dc, r, sys(COLOR_BTNSHADOW), sys(COLOR_BTNFACE));
}

void raised(CDC* dc, CRect r)
{
    frame(dc, r, sys(COLOR_BTNHIGHLIGHT), sys(COLOR_WINDOWFRAME));
    r = inset(r, 1);
    frame(dc, r, sys(COLOR_BTNFACE), sys(COLOR_BTNSHADOW));
}

// The 16 x 15 image stretched into the square (as wide as the square in both directions).
void drawIcon(CDC* dc, const CBitmap& image, const CRect& square)
{
    const int side = square.Width();
    if (side <= 0 || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Nearest source pixel, rounded down, which stays below the image size: for 16 pixels
            // across a side of 20, x = 19 gives 19 * 16 / 20 = 15.
            const int sx = x * image.GetWidth() / side;
            const int sy = y * image.GetHeight() / side;
            dc->SetPixel(square.left + x, square.top + y, image.GetPixel(sx, sy));
        }
}

} // namespace

// Measures the text as it will appear: the first tab becomes the gap and mnemonic marks are
// dropped, so "&File\tCtrl+O" is measured as "File    Ctrl+O". The icon square and margins are
// added by the menu, not here.
CSize CIconMenuItem::getItemSize() const
{
    std::string text = m_text.str();
    const std::size_t tab = text.find('\t');
    if (tab != std::string::npos)
        text.replace(tab, 1, kTabGap);
    // Mnemonic marks take no room: '&&' shows one ampersand.
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A mark is consumed together with the character after it: "&File" gives "File" and "A &&
        // B" gives "A & B". A lone ampersand at the very end has no successor and is kept.
        if (text[i] == '&' && i + 1 < text.size()) {
            if (text[i + 1] == '&')
                shown += '&';
            ++i;
            if (text[i] != '&')
                shown += text[i];
            continue;
        }
        shown += text[i];
    }
    CDC& dc = measuringDC();
    ASize extent = shown.empty() ? ASize{} : dc.GetTextExtent(shown.c_str(), static_cast<int>(shown.size()));
    // An empty caption has no extent, so the font height stands in and the entry still gets a
    // height.
    if (extent.cy <= 0) {
        TEXTMETRIC tm{};
        dc.GetTextMetrics(&tm);
        extent.cy = static_cast<int32_t>(tm.tmHeight);
    }
    return CSize(extent.cx, extent.cy);
}

CIconMenuItem::CIconMenuItem(uint32_t kind, const AString& text, uint32_t commandId, uint32_t iconId)
    : m_kind(kind), m_commandId(commandId), m_iconId(iconId), m_text(text)
{
}

CIconMenuItem& CIconMenuItem::operator=(const CIconMenuItem& other)
{
    if (this != &other) {
        m_kind = other.m_kind;
        m_commandId = other.m_commandId;
        m_iconId = other.m_iconId;
        m_text = other.m_text;
        // The owner is copied too, but the copy does not enter that menu's m_items; only adopt
        // does that.
        m_owner = other.m_owner;
    }
    return *this;
}

CIconMenu::~CIconMenu()
{
    for (CIconMenuItem* item : m_items)
        delete item;
    // With the list empty, holds refuses the item pointers that the native entries still carry
    // until DestroyMenu.
    m_items.clear();
    DestroyMenu();
}

void CIconMenu::adopt(CIconMenuItem* item)
{
    if (!item)
        return;
    // An item used for several entries is listed once, so the destructor deletes it once.
    if (std::find(m_items.begin(), m_items.end(), item) == m_items.end())
        m_items.push_back(item);
    item->setOwner(this);
}

BOOL CIconMenu::mAppendMenu(HMENU menu, UINT flags, UINT_PTR id, CIconMenuItem* item)
{
    // Ownership passes before the native call, so the menu deletes the item even when AppendMenu
    // fails; the caller must not.
    adopt(item);
    return ::AppendMenu(menu, flags, id, reinterpret_cast<ULONG_PTR>(item));
}

BOOL CIconMenu::mModifyMenu(UINT position, UINT flags, UINT_PTR id, CIconMenuItem* item)
{
    return mModifyMenu(m_hMenu, position, flags, id, item);
}

BOOL CIconMenu::mModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, CIconMenuItem* item)
{
    // The item the entry showed before stays in m_items until removeItem or the destructor deletes
    // it.
    adopt(item);
    return ::ModifyMenu(menu, position, flags, id, reinterpret_cast<ULONG_PTR>(item));
}

bool CIconMenu::holds(const CIconMenuItem* item) const
{
    // Compares addresses only and never follows the pointer, so it can be asked about item data
    // that may not be one of this menu's items.
    return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
}

void CIconMenu::removeItem(CIconMenuItem* item)
{
    // Deletes only what the list holds; the native entry is not touched and keeps the old pointer,
    // which holds then refuses.
    auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return;
    m_items.erase(found);
    delete item;
}

void CIconMenu::MeasureItemForSubMenu(MEASUREITEMSTRUCT* measure)
{
    if (!measure)
        return;
    measure->itemWidth = 120;
    measure->itemHeight = 20;
}

CSize CIconMenu::entrySize(CSize text)
{
    // Two pixels above and below the text, at least 20 in all. A text of 60 by 13 gives 65 by 20;
    // MeasureItem adds the square for a width of 85, and DrawItem takes off 20 for the square and
    // 5 at the right, leaving exactly 60.
    const int height = std::max<int>(text.cy + 4, 20);
    return CSize(text.cx + 5, height);
}

void CIconMenu::MeasureItem(LPMEASUREITEMSTRUCT measure)
{
    if (!measure)
        return;
    const auto* item = reinterpret_cast<const CIconMenuItem*>(measure->itemData);
    if (!item || !holds(item))
        return;
    const CSize size = entrySize(item->getItemSize());
    // The entries draw their icon square themselves, as wide as the entry is high.
    measure->itemWidth = static_cast<UINT>(size.cx + size.cy);
    measure->itemHeight = static_cast<UINT>(size.cy);
}

void CIconMenu::DrawItem(LPDRAWITEMSTRUCT draw)
{
    if (!draw || draw->CtlType != ODT_MENU)
        return;
    const auto* item = reinterpret_cast<const CIconMenuItem*>(draw->itemData);
    CDC* dc = dcFromHandle(draw->hDC);
    if (!item || !dc || !holds(item))
        return;
    const bool disabled = (draw->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    const bool checked = (draw->itemState & ODS_CHECKED) != 0;
    // A disabled entry does not change when the selection moves over it, so its existing picture
    // stays.
    if ((draw->itemAction & ODA_SELECT) && disabled)
        return;
    // Tests for equality, so a focus change combined with another action is still drawn.
    if (draw->itemAction == ODA_FOCUS)
        return;
    const CRect entry(draw->rcItem);
    CRect square(entry.left, entry.top, entry.left + entry.Height(), entry.bottom);
    const CRect textRect(square.right, entry.top, entry.right - 5, entry.bottom);
    // An entry's own icon wins; the check mark appears only for a checked entry without one, and
    // from here on counts as its icon.
    unsigned iconId = item->getIconID();
    if (iconId == 0 && checked)
        iconId = kCheckMarkBitmap;
    const bool hasIcon = iconId != 0;

    const COLORREF oldText = dc->SetTextColor(sys(COLOR_MENUTEXT));
    const COLORREF oldBack = dc->SetBkColor(sys(COLOR_MENU));
    fill(dc, entry.left, entry.top, entry.right, entry.bottom, sys(COLOR_MENU));
    if (selected) {
        if (hasIcon && !disabled) {
            if (checked)
                sunken(dc, square);
            else
                raised(dc, square);
            square = inset(square, 2);
        }
        if (!disabled) {
            dc->SetTextColor(sys(COLOR_HIGHLIGHTTEXT));
            dc->SetBkColor(sys(COLOR_HIGHLIGHT));
            // The square has already shrunk by 2, so adding 2 finds its old edge: with a height of
            // 20 at left 0, right is 18 and the highlight starts at 20, leaving the frame visible.
            if (hasIcon)
                fill(dc, square.right + 2, entry.top, entry.right, entry.bottom, sys(COLOR_HIGHLIGHT));
            else
                fill(dc, entry.left, entry.top, entry.right, entry.bottom, sys(COLOR_HIGHLIGHT));
        }
    } else if (!disabled && checked && hasIcon) {
        sunken(dc, square);
        square = inset(square, 2);
    }

    const std::string& text = item->getText().str();
    const std::size_t tab = text.find('\t');
    ARect left(textRect.left, textRect.top, textRect.right, textRect.bottom);
    // Text must not paint its own background over the highlight filled above.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (tab != std::string::npos) {
        // Caption and shortcut share one rectangle, aligned left and right; the gap counted in
        // getItemSize keeps them apart.
        dc->DrawText(text.c_str(), static_cast<int>(tab), &left, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        ARect right(textRect.left, textRect.top, textRect.right, textRect.bottom);
        dc->DrawText(text.c_str() + tab + 1, static_cast<int>(text.size() - tab - 1), &right,
                     DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    } else {
        dc->DrawText(text.c_str(), static_cast<int>(text.size()), &left,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    dc->SetBkMode(oldMode);

    if (hasIcon) {
        // Light grey becomes the menu colour, or for a checked entry at rest a little darker
        // than the highlight, so the sunken square reads as pressed.
        COLORREF background = sys(COLOR_MENU);
        if (checked && !selected) {
            const COLORREF h = sys(COLOR_BTNHIGHLIGHT);
            // Stops at 0 instead of wrapping: 255 becomes 239 and 8 becomes 0.
            auto lower = [](int v) { return v >= 0x10 ? v - 0x10 : 0; };
            background = RGB(lower(GetRValue(h)), lower(GetGValue(h)), lower(GetBValue(h)));
        }
        // When no image is loaded the square stays as painted so far.
        if (std::unique_ptr<CBitmap> image = tool_bitmaps::load(iconId, background))
            drawIcon(dc, *image,
                     CRect(square.left, square.top + (square.Height() - square.Width()) / 2, square.right,
                           square.top + (square.Height() + square.Width()) / 2));
    }
    // Comes after text and icon because it reads the painted pixels back to find their shapes.
    if (disabled)
        drawDisabled(dc, draw->rcItem);
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBack);
}

// Gives the entry an embossed look: pixels that differ from face and highlight are taken as ink
// and repainted as a shadow shape with a highlight at its lower right.
void CIconMenu::drawDisabled(CDC* dc, const RECT& rect)
{
    if (!dc)
        return;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // From 5 pixels on, both passes below have at least one row and column, and the mask sizes
    // stay positive.
    if (width < 5 || height < 5)
        return;
    const COLORREF face = sys(COLOR_BTNFACE);
    const COLORREF highlight = sys(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = sys(COLOR_BTNSHADOW);
    // The mask of the area from 1 pixel in, 3 pixels smaller: set where the pixel is neither
    // button face nor highlight.
    const int mw = width - 3;
    const int mh = height - 3;
    // The whole mask is gathered before anything is painted, otherwise the new shadow pixels would
    // be read as ink.
    std::vector<bool> ink(static_cast<std::size_t>(mw) * static_cast<std::size_t>(mh));
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x) {
            const COLORREF c = dc->GetPixel(rect.left + 1 + x, rect.top + 1 + y);
            ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(mw) + static_cast<std::size_t>(x)] =
                c != face && c != highlight;
        }
    // Offset and shrink together keep both passes within the same right and bottom limit: at a
    // width of 100 the highlight covers columns 2 to 97 and the shadow 1 to 97.
    auto paint = [&](int offset, int shrink, COLORREF colour) {
        for (int y = 0; y < height - shrink && y < mh; ++y)
            for (int x = 0; x < width - shrink && x < mw; ++x)
                if (ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(mw) +
                        static_cast<std::size_t>(x)])
                    dc->SetPixel(rect.left + offset + x, rect.top + offset + y, colour);
    };
    // Where the mask is set: highlight at 2 pixels in, then shadow at 1 pixel in.
    paint(2, 4, highlight);
    // Painted second, and at the offset the mask was read from, so the shadow replaces every ink
    // pixel it covers and the highlight remains only beside it.
    paint(1, 3, shadow);
}
