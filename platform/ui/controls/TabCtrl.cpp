// The tab control.

#include "ui/controls/TabCtrl.h"

#include "ui/controls/ImageList.h"
#include "ui/controls/internal/ControlSupport.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ui::controls
{

namespace
{

// Keeps a row of tabs, paints it and reports the user's choices to the parent window.
// tabControlProcedure changes the TabState and invalidates; painting, hit testing and the
// rectangle queries all recompute the layout through tabRects, so no cached positions can go
// stale. Clicks and arrow keys go through choose, which asks the parent before the change and
// tells it afterwards, whereas TCM_SETCURSEL, insertion and deletion move the selection without
// notifying.
struct TabItem {
    std::string text;
    int image = -1;
    LPARAM param = 0;
};

// selected is an index into items, or -1 for none. Insertion and deletion must adjust it so that
// it stays in range and follows the same item. imageList is a handle kept as the LPARAM it came
// in; nothing here destroys it.
struct TabState : State {
    std::vector<TabItem> items;
    int selected = -1;
    LPARAM imageList = 0;
};

constexpr int kPadding = 6;
constexpr int kImageGap = 3; // between an item's image and its text

// The size of the item's image from the control's image list; nothing (0 by 0) without a list,
// or with an index the list does not hold.
SIZE imageSize(const TabState& s, const TabItem& item)
{
    auto* list = reinterpret_cast<HIMAGELIST>(s.imageList);
    int cx = 0;
    int cy = 0;
    // An index past the end counts as no image, so the callers need only test cx > 0 before they
    // reserve room or draw.
    if (!list || item.image < 0 || item.image >= ImageList_GetImageCount(list) ||
        !ImageList_GetIconSize(list, &cx, &cy))
        return SIZE{0, 0};
    return SIZE{cx, cy};
}

int headerHeight()
{
    return lineHeight() + 8;
}

// The tabs' rectangles in client coordinates; the selected one stands 2 pixels larger.
std::vector<RECT> tabRects(const TabState& s)
{
    std::vector<RECT> out;
    int x = 2;
    const int h = headerHeight();
    for (const TabItem& item : s.items) {
        // A text 30 wide with a 16-pixel image takes 30 + 12 + 16 + 3 = 61 pixels, so as the first
        // tab it spans 2 to 63 and the next starts at 63.
        int w = textWidth(item.text) + 2 * kPadding;
        if (const SIZE image = imageSize(s, item); image.cx > 0)
            w += image.cx + kImageGap;
        w = std::max(w, 2 * kPadding);
        out.push_back(rectOf(x, 2, x + w, h));
        x += w;
    }
    // Only this rectangle grows; the neighbours stay put, so it overlaps them by 2 pixels on each
    // side. Its bottom goes one pixel below the header, onto the display area's border. The result
    // keeps one entry per item, in item order.
    if (s.selected >= 0 && static_cast<std::size_t>(s.selected) < out.size()) {
        RECT& r = out[static_cast<std::size_t>(s.selected)];
        r = rectOf(r.left - 2, r.top - 2, r.right + 2, r.bottom + 1);
    }
    return out;
}

// Takes client coordinates and returns the tab's index, or -1 when the point is on none.
int hitTest(const TabState& s, POINT p)
{
    const std::vector<RECT> rects = tabRects(s);
    // The selected tab overlaps its neighbours: it answers first.
    if (s.selected >= 0 && static_cast<std::size_t>(s.selected) < rects.size() &&
        contains(rects[static_cast<std::size_t>(s.selected)], p))
        return s.selected;
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (contains(rects[i], p))
            return static_cast<int>(i);
    return -1;
}

// Returns the parent's answer, or 0 without a parent, which choose reads as consent. The header
// lives on this stack frame, so the parent may use it only during the call.
LRESULT notify(HWND window, UINT code)
{
    HWND parent = GetParent(window);
    if (!parent)
        return 0;
    NMHDR header{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), code};
    return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(header.idFrom),
                       reinterpret_cast<LPARAM>(&header));
}

// A user's change of the selection: asked, made, told.
void choose(HWND window, TabState* s, int index)
{
    // Choosing the tab that is already selected stops here, so the parent hears only of real
    // changes.
    if (index < 0 || static_cast<std::size_t>(index) >= s->items.size() || index == s->selected)
        return;
    // A nonzero answer is the parent's veto, and the selection stays as it was.
    if (notify(window, TCN_SELCHANGING))
        return;
    // The parent's handler may have destroyed the control, so the window is checked before the
    // state is touched again.
    if (!IsWindow(window))
        return;
    s->selected = index;
    InvalidateRect(window, nullptr, TRUE);
    // Sent after the index is stored, so a handler that asks for TCM_GETCURSEL gets the new tab.
    // Nothing uses the state after this call, as the handler may destroy the window.
    notify(window, TCN_SELCHANGE);
}

void paintTabs(HWND window, const TabState& s)
{
    Painter painter(window);
    CDC* dc = painter.dc();
    if (!dc)
        return;
    const RECT client = painter.client();
    fill(dc, client, COLOR_BTNFACE);
    const int h = headerHeight();
    // The display area's border comes before the tabs, so that the selected tab can paint over
    // part of it.
    edge(dc, rectOf(client.left, h, client.right, client.bottom), false);
    const std::vector<RECT> rects = tabRects(s);
    const bool focused = GetFocus() == window;
    for (std::size_t pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const bool selected = static_cast<int>(i) == s.selected;
            if (selected != (pass == 1))
                continue; // the selected tab last, over its neighbours
            const RECT& r = rects[i];
            fill(dc, r, COLOR_BTNFACE);
            fill(dc, rectOf(r.left, r.top, r.left + 1, r.bottom), COLOR_BTNHIGHLIGHT);
            fill(dc, rectOf(r.left + 1, r.top, r.right - 1, r.top + 1), COLOR_BTNHIGHLIGHT);
            fill(dc, rectOf(r.right - 2, r.top + 1, r.right - 1, r.bottom), COLOR_BTNSHADOW);
            fill(dc, rectOf(r.right - 1, r.top + 1, r.right, r.bottom), COLOR_3DDKSHADOW);
            // The selected tab's bottom is the header height plus 1, so this strip covers the
            // first two rows of the display area's border and joins the tab to the page below.
            if (selected) // open towards the display area
                fill(dc, rectOf(r.left + 1, r.bottom - 1, r.right - 2, r.bottom + 1), COLOR_BTNFACE);
            RECT textArea = rectOf(r.left + kPadding, r.top + 2, r.right - kPadding, r.bottom);
            // The image left of the text, centred in the tab's height.
            if (const SIZE image = imageSize(s, s.items[i]); image.cx > 0) {
                // With 20 pixels of height and a 16-pixel image, the image starts 2 pixels down.
                const int y = textArea.top + (textArea.bottom - textArea.top - image.cy) / 2;
                drawImage(reinterpret_cast<HIMAGELIST>(s.imageList), s.items[i].image, dc, textArea.left, y,
                          ILD_TRANSPARENT);
                // The text is then centred in what is left beside the image, not in the whole tab.
                textArea.left += image.cx + kImageGap;
            }
            text(dc, s.items[i].text, textArea, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                 gdi::GetSysColor(IsWindowEnabled(window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            if (selected && focused) {
                // The focus mark is a closed box: the fifth point repeats the first. The old pen
                // must be selected back before dots goes out of scope, or the context would still
                // hold a destroyed pen.
                CPen dots(PS_DOT, 1, gdi::GetSysColor(COLOR_BTNTEXT));
                CPen* old = dc->SelectObject(&dots);
                const APoint box[] = {{r.left + 3, r.top + 3},
                                      {r.right - 4, r.top + 3},
                                      {r.right - 4, r.bottom - 3},
                                      {r.left + 3, r.bottom - 3},
                                      {r.left + 3, r.top + 3}};
                dc->Polyline(box, 5);
                dc->SelectObject(old);
            }
        }
}

// The caller's mask says which fields to fill; the others are left alone.
void readItem(const TabItem& item, TCITEM* out)
{
    if (out->mask & TCIF_TEXT) {
        if (out->pszText && out->cchTextMax > 0) {
            // One place is kept for the terminator: with cchTextMax 5, "General" is returned as
            // "Gene".
            const std::size_t n = std::min(item.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
            std::memcpy(out->pszText, item.text.data(), n);
            out->pszText[n] = '\0';
        }
    }
    if (out->mask & TCIF_IMAGE)
        out->iImage = item.image;
    if (out->mask & TCIF_PARAM)
        out->lParam = item.param;
}

// Fields outside the mask keep their values, so TCM_SETITEM can change one alone, and a new item
// keeps the defaults of no image and param 0. A null text with TCIF_TEXT clears the text.
void writeItem(TabItem* item, const TCITEM& in)
{
    if (in.mask & TCIF_TEXT)
        item->text = in.pszText ? in.pszText : "";
    if (in.mask & TCIF_IMAGE)
        item->image = in.iImage;
    if (in.mask & TCIF_PARAM)
        item->param = in.lParam;
}

} // namespace

LRESULT tabControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    TabState* s = stateOf<TabState>(window);
    // Both are taken before the message is handled: count is the number of items before any
    // insertion or deletion, and index means something only for messages that carry an item in
    // wParam.
    const auto count = static_cast<int>(s->items.size());
    const auto index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        paintTabs(window, *s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move between controls, and WM_KEYDOWN
        // would not see them.
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click, so it is handled like a single
    // one.
    case WM_LBUTTONDBLCLK: {
        const int hit = hitTest(*s, pointOf(lParam));
        if (hit >= 0) {
            if (!(GetWindowLongPtr(window, GWL_STYLE) & TCS_FOCUSNEVER))
                SetFocus(window);
            choose(window, s, hit);
        }
        return 0;
    }
    case WM_KEYDOWN:
        // The arrows stop at the ends and do not wrap. With nothing selected, left does nothing
        // and right chooses tab 0.
        if (wParam == VK_LEFT && s->selected > 0)
            choose(window, s, s->selected - 1);
        else if (wParam == VK_RIGHT && s->selected + 1 < count)
            choose(window, s, s->selected + 1);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case TCM_GETITEMCOUNT:
        return count;
    case TCM_INSERTITEM: {
        const auto* in = reinterpret_cast<const TCITEM*>(lParam);
        if (!in || index < 0)
            return -1;
        // An index past the end appends.
        const int at = std::min(index, count);
        TabItem item;
        writeItem(&item, *in);
        s->items.insert(s->items.begin() + at, std::move(item));
        // With no selection, tab 0 becomes selected, whatever position the new item took.
        // Otherwise an insertion at or before the selected tab moves the index along: with tab 1
        // selected, inserting at 1 makes it 2, still the same item.
        if (s->selected < 0)
            s->selected = 0;
        else if (at <= s->selected)
            ++s->selected;
        InvalidateRect(window, nullptr, TRUE);
        return at;
    }
    case TCM_DELETEITEM:
        if (index < 0 || index >= count)
            return FALSE;
        s->items.erase(s->items.begin() + index);
        // Deleting tab 0 while tab 2 is selected makes the index 1, the same item; deleting a tab
        // after the selected one changes nothing.
        if (s->items.empty())
            s->selected = -1;
        else if (index < s->selected)
            --s->selected;
        else if (index == s->selected)
            s->selected = -1; // the owner chooses the next one
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->items.clear();
        s->selected = -1;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEM:
        if (index < 0 || index >= count || !lParam)
            return FALSE;
        readItem(s->items[static_cast<std::size_t>(index)], reinterpret_cast<TCITEM*>(lParam));
        return TRUE;
    case TCM_SETITEM:
        if (index < 0 || index >= count || !lParam)
            return FALSE;
        writeItem(&s->items[static_cast<std::size_t>(index)], *reinterpret_cast<const TCITEM*>(lParam));
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case TCM_GETCURSEL:
        return s->selected;
    case TCM_SETCURSEL: {
        // Returned on success, and is itself -1 if nothing was selected. An index out of range
        // also gives -1 and leaves the selection alone.
        const int previous = s->selected;
        if (index < 0 || index >= count)
            return -1;
        s->selected = index;
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case TCM_GETITEMRECT: {
        if (index < 0 || index >= count || !lParam)
            return FALSE;
        // The copy has no selection, so the caller gets the tab's plain rectangle without the
        // enlargement.
        TabState plain = *s;
        plain.selected = -1;
        *reinterpret_cast<RECT*>(lParam) = tabRects(plain)[static_cast<std::size_t>(index)];
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        const int hit = hitTest(*s, info->pt);
        info->flags = hit < 0 ? TCHT_NOWHERE : TCHT_ONITEM;
        return hit;
    }
    case TCM_GETROWCOUNT:
        return 1;
    case TCM_SETIMAGELIST: {
        const LPARAM previous = s->imageList;
        s->imageList = lParam;
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case TCM_GETIMAGELIST:
        return s->imageList;
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return 0;
        const int h = headerHeight();
        // The two directions undo each other. With a header height of 24, the window rectangle 0,
        // 0, 200, 100 gives the display area 4, 26, 196, 96, and converting that back restores the
        // first.
        if (wParam) { // display area -> window rectangle
            r->left -= 4;
            r->right += 4;
            r->top -= h + 2;
            r->bottom += 4;
        } else {
            r->left += 4;
            r->right -= 4;
            r->top += h + 2;
            r->bottom -= 4;
        }
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace ui::controls
