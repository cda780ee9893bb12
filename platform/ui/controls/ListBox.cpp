// List boxes (sorted, owner-drawn, multiple selection, prefix search, LBN_*) and drop-down-list
// combo boxes (CBN_*) whose list shows in a pop-up window.

#include "linux/AClock.h"
#include "ui/controls/internal/ControlSupport.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <utility>

namespace ui::controls
{

namespace
{

// Typed characters closer together than this join into one prefix. The time is measured from the
// last accepted character, not from the first, so slow but steady typing keeps extending it.
constexpr std::uint64_t kSearchPauseMs = 1000;

// List boxes keep their selection in `selected`. Combo boxes leave it false and are drawn from
// `ItemList::current` instead. `data` holds the caller's value, and it is the whole content of an
// item when the control keeps no strings.
struct Item {
    std::string text;
    ULONG_PTR data = 0;
    bool selected = false;
    int height = 0;
};

// The items of a list box or of a combo box's list, with the rules both share.
struct ItemList {
    // Indexes into this vector are the item indexes callers see, so the code that inserts or
    // erases also has to move `current` to keep it on the same item.
    std::vector<Item> items;
    int current = -1; // LB_GETCURSEL / CB_GETCURSEL; the caret item for multiple selection
    // Index of the item drawn in the first row. Hit testing and painting both count from it, so
    // they agree only while they read the same value.
    int top = 0;
    // Zero means not measured yet. heightOf and comboItemHeight fill it on first use, and a
    // set-height message overwrites it.
    int itemHeight = 0;
    std::string typed; // prefix search
    std::uint64_t typedAt = 0;

    // WPARAM is unsigned, so a caller's -1 arrives as a huge number and fails this one comparison.
    // No separate test for negative indexes is needed.
    bool valid(WPARAM index) const { return index < items.size(); }

    // Case-insensitive prefix (or exact) search starting after `start`, wrapping.
    int find(int start, const std::string& wanted, bool exact) const
    {
        // With no items the loop below does not run, so the remainder by `n` is never taken with
        // zero.
        const int n = static_cast<int>(items.size());
        // Counting k from 1 to n visits the item after `start` first and `start` itself last. With
        // 3 items and start 1 the order is 2, 0, 1; with a negative start it is 0, 1, 2. An item
        // that is the sole match is therefore still found when the search starts on it.
        for (int k = 1; k <= n; ++k) {
            const int i = ((start < 0 ? -1 : start) + k) % n;
            const std::string& t = items[static_cast<std::size_t>(i)].text;
            // The size test comes first so that an item shorter than the wanted prefix is
            // rejected. An empty prefix matches whichever item is tested first, so callers that do
            // not want this must exclude it.
            const bool hit = exact ? strcasecmp(t.c_str(), wanted.c_str()) == 0
                                   : t.size() >= wanted.size() &&
                                         strncasecmp(t.c_str(), wanted.c_str(), wanted.size()) == 0;
            if (hit)
                return i;
        }
        return -1;
    }
};

// A linear scan for the first item that must come after the new one. It relies on the existing
// items being in order already. Inserting into "ant", "cow" the text "bee" compares greater than
// "ant" and less than "cow", and gives 1.
int sortedPosition(HWND window, const ItemList& list, const Item& item, bool hasStrings, UINT ctlType)
{
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        int order = 0;
        if (hasStrings) {
            // Strings are ordered without regard to case, matching the way `find` compares them.
            order = strcasecmp(item.text.c_str(), list.items[i].text.c_str());
        } else if (HWND parent = GetParent(window)) {
            // Without strings the order is known to the parent alone, so it is asked about each
            // pair. The new item has no index yet and is passed as -1 with its data; the item it
            // is compared with has both index and data.
            COMPAREITEMSTRUCT compare{ctlType,
                                      static_cast<UINT>(GetDlgCtrlID(window)),
                                      window,
                                      static_cast<UINT>(-1),
                                      item.data,
                                      static_cast<UINT>(i),
                                      list.items[i].data,
                                      0};
            order = static_cast<int>(SendMessage(parent, WM_COMPAREITEM,
                                                 static_cast<WPARAM>(GetDlgCtrlID(window)),
                                                 reinterpret_cast<LPARAM>(&compare)));
        }
        // Strictly less, so an item equal to existing ones goes after them and equal items keep
        // the order in which they were added. With neither strings nor a parent to ask, `order`
        // stays 0 and the item is appended.
        if (order < 0)
            return static_cast<int>(i);
    }
    return static_cast<int>(list.items.size());
}

// LB_/CB_ add and insert: the index, or -1.
LRESULT insertItem(HWND window, ItemList& list, int at, LPARAM lParam, bool hasStrings, bool sorted,
                   UINT ctlType)
{
    Item item;
    // The meaning of lParam depends on the control: text to copy when strings are kept, otherwise
    // the item's data value itself. A null text becomes an empty string.
    if (hasStrings)
        item.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    else
        item.data = static_cast<ULONG_PTR>(lParam);
    // Sorting overrides the requested position. The callers pass `sorted` for the add message
    // alone, so an explicit insert stays where it was asked for even in a sorted control.
    if (sorted)
        at = sortedPosition(window, list, item, hasStrings, ctlType);
    // Both -1 and a position past the end mean append, so the iterator arithmetic below stays
    // within the vector.
    if (at < 0 || at > static_cast<int>(list.items.size()))
        at = static_cast<int>(list.items.size());
    list.items.insert(list.items.begin() + at, std::move(item));
    // The current item moves down one when something is put at or before it. With current 2,
    // inserting at 2 makes it 3, still the same item. A current of -1 is never changed, because
    // `at` is not negative here.
    if (list.current >= at)
        ++list.current;
    InvalidateRect(window, nullptr, TRUE);
    return at;
}

// Returns the length without the terminator but writes the terminator too, so the caller's buffer
// needs one byte more than the length message reports. Without strings the data value is written
// and its size returned. A null `out` gives just the length.
LRESULT copyText(const ItemList& list, WPARAM index, LPARAM out, bool hasStrings)
{
    if (!list.valid(index))
        return -1;
    const Item& item = list.items[index];
    if (!hasStrings) {
        if (out)
            std::memcpy(reinterpret_cast<void*>(out), &item.data, sizeof item.data);
        return sizeof item.data;
    }
    if (out)
        std::memcpy(reinterpret_cast<char*>(out), item.text.c_str(), item.text.size() + 1);
    return static_cast<LRESULT>(item.text.size());
}

// A typed character: items starting with what was typed lately (after a pause, just this
// character; a repeated first character steps through the items starting with it).
int prefixSearch(ItemList& list, char32_t c)
{
    // Control characters such as Enter and Backspace are not searched for, nor is anything that
    // does not fit one byte, since the prefix is kept as single bytes.
    if (c < 0x20 || c > 0xFF || list.items.empty())
        return -1;
    const std::uint64_t now = AClock::current().milliseconds();
    if (now - list.typedAt > kSearchPauseMs)
        list.typed.clear();
    list.typedAt = now;
    const char ch = static_cast<char>(c);
    // The prefix stays at one letter here and the search starts after the current item, so
    // pressing b, b, b steps through the items beginning with b. The casts to unsigned char are
    // needed because tolower is undefined for negative values.
    if (list.typed.size() == 1 && std::tolower(static_cast<unsigned char>(list.typed[0])) ==
                                      std::tolower(static_cast<unsigned char>(ch)))
        return list.find(list.current, list.typed, false);
    list.typed += ch;
    // Starting one before the current item makes the current item the first one tested. After "b"
    // has led to "bat", typing "a" stays on "bat" instead of jumping ahead to another "ba" item.
    int found = list.find(list.current - 1, list.typed, false);
    // When the longer prefix matches nothing, the new character starts a prefix of its own. "bx"
    // with no such item becomes "x", searched for from the item after the current one.
    if (found < 0) {
        list.typed = std::string(1, ch);
        found = list.find(list.current, list.typed, false);
    }
    return found;
}

// ---- List boxes ----

struct ListState : State {
    ItemList list;
    // The fixed end of a range in an extended-selection list; -1 until the first selection sets
    // it.
    int anchor = -1;
    // True while a button press in a single-selection list holds the capture and the selection
    // follows the pointer.
    bool tracking = false;
};

// Read from the window each time rather than stored, so a style changed later is honoured on the
// next message.
DWORD styleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

bool ownerDrawn(DWORD style)
{
    return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
// An owner-drawn list keeps text when LBS_HASSTRINGS asks for it; otherwise its items are data
// values. The answer decides how lParam is read on insertion, so it must stay the same for the
// life of the items.
bool hasStrings(DWORD style)
{
    return !ownerDrawn(style) || (style & LBS_HASSTRINGS);
}
bool multiple(DWORD style)
{
    return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

// Measured once, on first need, and then kept. An owner-drawn list offers its parent the default
// height and takes back whatever the parent leaves in the structure. One height serves all rows,
// and positions are found by multiplying or dividing by it.
int heightOf(HWND window, ListState* st)
{
    if (st->list.itemHeight <= 0) {
        st->list.itemHeight = lineHeight() + 2;
        if (ownerDrawn(styleOf(window)))
            if (HWND parent = GetParent(window)) {
                MEASUREITEMSTRUCT measure{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(window)), 0,
                                          0,           static_cast<UINT>(st->list.itemHeight),  0};
                SendMessage(parent, WM_MEASUREITEM, static_cast<WPARAM>(GetDlgCtrlID(window)),
                            reinterpret_cast<LPARAM>(&measure));
                // At least 1, because callers divide by the height.
                st->list.itemHeight = std::max<int>(1, static_cast<int>(measure.itemHeight));
            }
    }
    return st->list.itemHeight;
}

// Counts whole rows: a client height of 100 with rows of 18 gives 5, though part of a sixth is
// painted. The minimum of 1 keeps paging and scrolling working in a window lower than one row.
int visibleCount(HWND window, ListState* st)
{
    RECT r{};
    GetClientRect(window, &r);
    return std::max(1, static_cast<int>(r.bottom) / heightOf(window, st));
}

void updateScrollBar(HWND window, ListState* st)
{
    if (!(styleOf(window) & WS_VSCROLL))
        return;
    // The range ends at the last index and the page is the number of whole rows, so the thumb's
    // last position equals the limit in setTop. With 20 items and 5 rows the range is 0 to 19 and
    // the last position is 15.
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    static_cast<int>(st->list.items.size()) - 1,
                    static_cast<UINT>(visibleCount(window, st)),
                    st->list.top,
                    0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
}

// Callers may pass any value, such as one above the top or a page past the end, because it is
// clamped so that the last page stays full. Passing the present top again is how the list corrects
// itself after a deletion, a resize or a new row height.
void setTop(HWND window, ListState* st, int top)
{
    const int most = std::max(0, static_cast<int>(st->list.items.size()) - visibleCount(window, st));
    st->list.top = std::clamp(top, 0, most);
    updateScrollBar(window, st);
    InvalidateRect(window, nullptr, TRUE);
}

// Scrolls as little as possible. An item above the window becomes the first row and one below it
// the last: with 5 rows, index 12 gives top 8, showing 8 to 12. An index of -1 leaves the scroll
// position alone.
void ensureVisible(HWND window, ListState* st, int index)
{
    if (index < 0)
        return;
    const int visible = visibleCount(window, st);
    if (index < st->list.top)
        setTop(window, st, index);
    else if (index >= st->list.top + visible)
        setTop(window, st, index - visible + 1);
}

// A list without LBS_NOTIFY works in the same way but tells its parent nothing through these
// codes.
void notifyList(HWND window, WORD code)
{
    if (styleOf(window) & LBS_NOTIFY)
        notifyParent(window, code);
}

// Moves the selection without telling the parent, so the messages by which a program sets it cause
// no LBN_SELCHANGE. userSelect adds the notification for moves by the user. An index of -1 equals
// no item and so deselects everything.
void setCurrent(HWND window, ListState* st, int index)
{
    st->list.current = index;
    if (!multiple(styleOf(window)))
        for (std::size_t i = 0; i < st->list.items.size(); ++i)
            st->list.items[i].selected = static_cast<int>(i) == index;
    ensureVisible(window, st, index);
    InvalidateRect(window, nullptr, TRUE);
}

// A user's move of the selection to `index` (click, key, typed prefix).
void userSelect(HWND window, ListState* st, int index, bool toggle, bool extend)
{
    // Out-of-range indexes are dropped here, which lets callers pass on the -1 of itemAt or
    // prefixSearch, or a key move in an empty list, without testing it.
    if (index < 0 || index >= static_cast<int>(st->list.items.size()))
        return;
    const DWORD style = styleOf(window);
    // The caret moves in either case, but the item's mark flips only on `toggle`. Clicks and the
    // space bar toggle; the arrow keys just move the caret over the items.
    if (style & LBS_MULTIPLESEL) {
        st->list.current = index;
        if (toggle)
            st->list.items[static_cast<std::size_t>(index)].selected ^= true;
    } else if (style & LBS_EXTENDEDSEL) {
        // Without `extend` the anchor moves to the new item and the range is that item alone. With
        // it the anchor stays: from anchor 2, extending to 5 selects 2 to 5, and extending next to
        // 1 selects 1 to 2, dropping 3 to 5.
        if (!extend || st->anchor < 0)
            st->anchor = index;
        const int a = std::min(st->anchor, index), b = std::max(st->anchor, index);
        for (int i = 0; i < static_cast<int>(st->list.items.size()); ++i)
            st->list.items[static_cast<std::size_t>(i)].selected = i >= a && i <= b;
        st->list.current = index;
    } else {
        // Nothing changed, so no notification goes out. While the pointer is dragged within one
        // row this keeps the parent from getting LBN_SELCHANGE for each mouse move.
        if (st->list.current == index)
            return;
        setCurrent(window, st, index);
    }
    ensureVisible(window, st, index);
    InvalidateRect(window, nullptr, TRUE);
    notifyList(window, LBN_SELCHANGE);
}

int itemAt(HWND window, ListState* st, POINT p)
{
    const int index = st->list.top + p.y / heightOf(window, st);
    // The sign is tested separately because integer division rounds towards zero: y = -5 with rows
    // of 18 would give 0 and hit the top row. The horizontal position is not looked at.
    return p.y >= 0 && index < static_cast<int>(st->list.items.size()) ? index : -1;
}

// Used for list boxes and for a combo's dropped list. For the latter `window` is the combo, not
// the pop-up, so that the control id and window handle in WM_DRAWITEM are those the parent knows.
void drawItems(HWND window, CDC* dc, HDC handle, const RECT& client, ItemList& list, int height, bool focused,
               bool owner, UINT ctlType, HWND notifyTo, bool enabled)
{
    // The whole client area is filled before the rows, which is why the window procedures can
    // answer WM_ERASEBKGND with 1 and avoid painting the background twice.
    fill(dc, client, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    for (int i = list.top; i < static_cast<int>(list.items.size()); ++i) {
        const int y = (i - list.top) * height;
        // Stops at the first row that starts below the client area. A row that is partly inside is
        // still drawn.
        if (y >= client.bottom)
            break;
        const Item& item = list.items[static_cast<std::size_t>(i)];
        const RECT r{client.left, y, client.right, y + height};
        // In a combo the highlight follows the current item, since its items do not carry
        // `selected`.
        const bool selected = item.selected || (ctlType == ODT_COMBOBOX && i == list.current);
        if (owner && notifyTo) {
            UINT state = selected ? ODS_SELECTED : 0;
            if (focused && i == list.current)
                state |= ODS_FOCUS;
            DRAWITEMSTRUCT draw{ctlType,
                                static_cast<UINT>(GetDlgCtrlID(window)),
                                static_cast<UINT>(i),
                                ODA_DRAWENTIRE,
                                state,
                                window,
                                handle,
                                r,
                                item.data};
            SendMessage(notifyTo, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(window)),
                        reinterpret_cast<LPARAM>(&draw));
            // The parent has drawn the row, so the default highlight and text must not go over it.
            continue;
        }
        if (selected)
            fill(dc, r, COLOR_HIGHLIGHT);
        // DT_NOPREFIX keeps an ampersand in an item's text visible instead of turning it into an
        // underline.
        text(dc, item.text, rectOf(r.left + 2, r.top, r.right, r.bottom),
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
             gdi::GetSysColor(selected  ? COLOR_HIGHLIGHTTEXT
                              : enabled ? COLOR_WINDOWTEXT
                                        : COLOR_GRAYTEXT));
    }
}

} // namespace

// commonMessage sees each message first, and what it handles ends there. The remaining messages
// work on the window's ListState. Those that change the number of items, the row height or the
// window size must end in setTop or updateScrollBar, or the scroll bar no longer matches the list.
LRESULT listBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    ListState* st = stateOf<ListState>(window);
    ItemList& list = st->list;
    const DWORD style = styleOf(window);
    switch (message) {
    case WM_PAINT: {
        Painter paint(window);
        if (paint.dc())
            drawItems(window, paint.dc(), paint.handle(), paint.client(), list, heightOf(window, st),
                      GetFocus() == window, ownerDrawn(style), ODT_LISTBOX, GetParent(window),
                      IsWindowEnabled(window));
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    // In a dialog the arrow keys and characters would otherwise go to dialog navigation and never
    // reach the list's key handling.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
        // Both messages share insertItem. Adding passes -1, which appends unless LBS_SORT chooses
        // the place, while inserting passes the caller's index and is never sorted.
        result = insertItem(window, list, message == LB_ADDSTRING ? -1 : static_cast<int>(wParam), lParam,
                            hasStrings(style), message == LB_ADDSTRING && (style & LBS_SORT), ODT_LISTBOX);
        updateScrollBar(window, st);
        return result;
    case LB_DELETESTRING:
        if (!list.valid(wParam))
            return LB_ERR;
        list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(wParam));
        // Deleting the current item leaves none current. Deleting one above it moves the index up,
        // so with current 5 and item 2 deleted it becomes 4 and still names the same item.
        if (list.current == static_cast<int>(wParam))
            list.current = -1;
        else if (list.current > static_cast<int>(wParam))
            --list.current;
        setTop(window, st, list.top);
        return static_cast<LRESULT>(list.items.size());
    case LB_RESETCONTENT:
        list.items.clear();
        list.current = -1;
        setTop(window, st, 0);
        return 0;
    case LB_GETCOUNT:
        return static_cast<LRESULT>(list.items.size());
    case LB_GETTEXT:
        return copyText(list, wParam, lParam, hasStrings(style));
    case LB_GETTEXTLEN:
        return list.valid(wParam) ? (hasStrings(style) ? static_cast<LRESULT>(list.items[wParam].text.size())
                                                       : static_cast<LRESULT>(sizeof(ULONG_PTR)))
                                  : LB_ERR;
    case LB_GETCURSEL:
        // For multiple selection this is the caret item, which need not be selected.
        return multiple(style) ? list.current : (list.current >= 0 ? list.current : LB_ERR);
    case LB_SETCURSEL: {
        if (multiple(style))
            return LB_ERR;
        const int index = static_cast<int>(wParam);
        // An invalid index, including the usual -1, clears the selection and still returns LB_ERR,
        // so that result does not mean the call had no effect.
        setCurrent(window, st, list.valid(wParam) ? index : -1);
        return list.valid(wParam) ? index : LB_ERR;
    }
    case LB_SETSEL: {
        if (!multiple(style))
            return LB_ERR;
        const int index = static_cast<int>(lParam);
        // An index of -1 sets or clears every item. The caret does not move and the parent is not
        // told.
        for (std::size_t i = 0; i < list.items.size(); ++i)
            if (index == -1 || static_cast<int>(i) == index)
                list.items[i].selected = wParam != 0;
        InvalidateRect(window, nullptr, TRUE);
        return index == -1 || list.valid(static_cast<WPARAM>(index)) ? 0 : LB_ERR;
    }
    case LB_GETSEL:
        return list.valid(wParam) ? (list.items[wParam].selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
        if (!multiple(style))
            return LB_ERR;
        return std::count_if(list.items.begin(), list.items.end(), [](const Item& i) { return i.selected; });
    case LB_GETSELITEMS: {
        if (!multiple(style))
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // Stops when the caller's array of wParam entries is full. The indexes come out in
        // ascending order.
        for (std::size_t i = 0; i < list.items.size() && n < static_cast<int>(wParam); ++i)
            if (list.items[i].selected)
                out[n++] = static_cast<int>(i);
        return n;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
        if (!hasStrings(style) || !lParam)
            return LB_ERR;
        const int found = list.find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam),
                                    message == LB_FINDSTRINGEXACT);
        // In a multiple-selection list LB_SELECTSTRING just reports the match and changes nothing.
        if (found >= 0 && message == LB_SELECTSTRING && !multiple(style))
            setCurrent(window, st, found);
        return found >= 0 ? found : LB_ERR;
    }
    case LB_GETITEMDATA:
        return list.valid(wParam) ? static_cast<LRESULT>(list.items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!list.valid(wParam))
            return LB_ERR;
        list.items[wParam].data = static_cast<ULONG_PTR>(lParam);
        return 0;
    case LB_GETTOPINDEX:
        return list.top;
    case LB_SETTOPINDEX:
        // Index 0 is accepted even when the list is empty, so a caller can always scroll to the
        // start.
        if (!list.valid(wParam) && wParam != 0)
            return LB_ERR;
        setTop(window, st, static_cast<int>(wParam));
        return 0;
    case LB_GETITEMHEIGHT:
        return heightOf(window, st);
    case LB_SETITEMHEIGHT:
        // A height of zero is refused because row positions are found by dividing by it. The new
        // height changes how many rows fit, hence the setTop after it.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) == 0)
            return LB_ERR;
        list.itemHeight = LOWORD(static_cast<std::uintptr_t>(lParam));
        setTop(window, st, list.top);
        return 0;
    case LB_GETITEMRECT: {
        if (!list.valid(wParam) || !lParam)
            return LB_ERR;
        RECT client{};
        GetClientRect(window, &client);
        // The result is relative to the scroll position, so an item above the window gets negative
        // coordinates. With top 3 and rows of 18, item 1 spans -36 to -18.
        const int y = (static_cast<int>(wParam) - list.top) * heightOf(window, st);
        *reinterpret_cast<RECT*>(lParam) = RECT{0, y, client.right, y + heightOf(window, st)};
        return 1;
    }
    case LB_ITEMFROMPOINT: {
        const int index = itemAt(window, st, pointOf(lParam));
        // A miss is told by the 1 in the high word; the low word then holds the number of items.
        return index >= 0 ? index : MAKELONG(static_cast<WORD>(list.items.size()), 1);
    }
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        const int index = itemAt(window, st, pointOf(lParam));
        // A click below the last item gives -1 and is ignored, though the list still takes the
        // focus. `toggle` matters for LBS_MULTIPLESEL and Shift for LBS_EXTENDEDSEL, and
        // userSelect picks by style.
        userSelect(window, st, index, true, (wParam & MK_SHIFT) != 0);
        st->tracking = !multiple(style);
        // The capture keeps mouse moves and the release coming when the pointer leaves the window,
        // so that tracking ends even if the button is let go elsewhere.
        if (st->tracking)
            SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->tracking)
            userSelect(window, st, itemAt(window, st, pointOf(lParam)), false, false);
        return 0;
    case WM_LBUTTONUP:
        if (st->tracking) {
            st->tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        if (itemAt(window, st, pointOf(lParam)) >= 0)
            notifyList(window, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN: {
        const int n = static_cast<int>(list.items.size());
        const int page = visibleCount(window, st);
        // This may be -1 when nothing is current. The moves below allow for it: Down gives item 0,
        // and Up is held at 0. In an empty list whatever results is out of range and userSelect
        // drops it.
        int to = list.current;
        switch (wParam) {
        case VK_UP:
            to = std::max(0, to - 1);
            break;
        case VK_DOWN:
            to = std::min(n - 1, to + 1);
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = n - 1;
            break;
        case VK_PRIOR:
            // Paging keeps one row in common: with 5 rows, Page Down from item 4 goes to 8 and
            // Page Up from 8 goes back to 4.
            to = std::max(0, to - page + 1);
            break;
        case VK_NEXT:
            to = std::min(n - 1, std::max(0, to) + page - 1);
            break;
        case VK_SPACE:
            if (style & LBS_MULTIPLESEL)
                userSelect(window, st, list.current, true, false);
            return 0;
        default:
            return 0;
        }
        userSelect(window, st, to, false, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    case WM_CHAR:
        // Space is left out because its key press already toggles the caret item in a
        // multiple-selection list.
        if (hasStrings(style) && wParam != ' ')
            userSelect(window, st, prefixSearch(list, static_cast<char32_t>(wParam)), false, false);
        return 0;
    case WM_VSCROLL: {
        const int page = visibleCount(window, st);
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            setTop(window, st, list.top - 1);
            break;
        case SB_LINEDOWN:
            setTop(window, st, list.top + 1);
            break;
        case SB_PAGEUP:
            setTop(window, st, list.top - page);
            break;
        case SB_PAGEDOWN:
            setTop(window, st, list.top + page);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            setTop(window, st, HIWORD(wParam));
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Three lines a notch; the selection stays where it is.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        // The division drops anything less than a full notch, so a wheel delta of 60 does nothing
        // and 240 counts as two notches, or six lines.
        if (notches == 0 || list.items.empty())
            return 0;
        setTop(window, st, list.top - 3 * notches);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, TRUE);
        notifyList(window, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_SIZE:
        // A new height changes the number of rows, so the top may have to move back to keep the
        // last page full.
        setTop(window, st, list.top);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---- Combo boxes (drop-down list; drop-down with an edit field) ----

namespace
{

struct ComboState : State {
    ItemList list;
    HWND dropped = nullptr; // the pop-up list while shown
    int droppedHeight = 0;
    // The selection to return to if the list is cancelled. Browsing an open list changes
    // `list.current` directly, so this is also what the final choice is compared with to see
    // whether it is a change.
    int selectionWhenDropped = -1;
    // CBS_DROPDOWN: the edit field the user types in (child id 1001), and whether the combo itself
    // is setting its text (a selection shown there is no edit by the user).
    HWND edit = nullptr;
    // The edit's procedure from before comboEditProcedure took its place; messages the combo does
    // not want are passed on to it.
    WNDPROC editProcedure = nullptr;
    bool settingEdit = false;
};

constexpr int kComboEditId = 1001;

// Gives null when the window's state is not a ComboState, so callers that may run while the combo
// is being created or destroyed have to test the result.
ComboState* comboOf(HWND combo)
{
    return dynamic_cast<ComboState*>(findState(combo));
}

bool comboOwnerDrawn(HWND combo)
{
    return (styleOf(combo) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
}
bool comboHasStrings(HWND combo)
{
    return !comboOwnerDrawn(combo) || (styleOf(combo) & CBS_HASSTRINGS);
}

// Works as heightOf does, with the combo's own id and control type in the question to the parent.
// The result is at least 1, and the dropped list's size, hit testing and scrolling divide or
// multiply by it.
int comboItemHeight(HWND combo, ComboState* st)
{
    if (st->list.itemHeight <= 0) {
        st->list.itemHeight = lineHeight() + 2;
        if (comboOwnerDrawn(combo))
            if (HWND parent = GetParent(combo)) {
                MEASUREITEMSTRUCT measure{ODT_COMBOBOX,
                                          static_cast<UINT>(GetDlgCtrlID(combo)),
                                          0,
                                          0,
                                          static_cast<UINT>(st->list.itemHeight),
                                          0};
                SendMessage(parent, WM_MEASUREITEM, static_cast<WPARAM>(GetDlgCtrlID(combo)),
                            reinterpret_cast<LPARAM>(&measure));
                st->list.itemHeight = std::max<int>(1, static_cast<int>(measure.itemHeight));
            }
    }
    return st->list.itemHeight;
}

// The edit field's place: the combo's field left of the arrow button, inside the border.
RECT comboFieldRect(HWND combo)
{
    RECT r{};
    GetClientRect(combo, &r);
    const int button = GetSystemMetrics(SM_CXVSCROLL);
    // The lower bounds keep the width and height from going negative in a very small combo. With a
    // client area of 100 by 24 and a button 16 wide the field runs from (3, 3) to (81, 21).
    return RECT{r.left + 3, r.top + 3, std::max(r.left + 3, r.right - 3 - button),
                std::max(r.top + 3, r.bottom - 3)};
}

// A drop-down combo shows the current item's text in its edit field, selected whole.
void showSelectionInEdit(ComboState* st)
{
    if (!st->edit || st->list.current < 0 || st->list.current >= static_cast<int>(st->list.items.size()))
        return;
    // Setting the text makes the edit send EN_UPDATE and EN_CHANGE back to the combo before
    // SetWindowText returns. While the flag is up the combo does not report them, so the parent
    // does not take a chosen item for typing.
    st->settingEdit = true;
    SetWindowText(st->edit, st->list.items[static_cast<std::size_t>(st->list.current)].text.c_str());
    SendMessage(st->edit, EM_SETSEL, 0, -1);
    st->settingEdit = false;
}

// An index of -1 is accepted and clears the selection, but showSelectionInEdit then leaves the
// edit's text as it is. Choosing the item already current does nothing and sends nothing.
void comboSelect(HWND combo, ComboState* st, int index, bool notify)
{
    if (index < -1 || index >= static_cast<int>(st->list.items.size()) || index == st->list.current)
        return;
    st->list.current = index;
    showSelectionInEdit(st);
    InvalidateRect(combo, nullptr, TRUE);
    if (st->dropped)
        InvalidateRect(st->dropped, nullptr, TRUE);
    if (notify) {
        notifyParent(combo, CBN_SELCHANGE);
        // With no open list there is no later moment of acceptance, so a change in a closed combo
        // is reported as final at once: first CBN_SELCHANGE, then CBN_SELENDOK.
        if (!st->dropped)
            notifyParent(combo, CBN_SELENDOK);
    }
}

void showDropDown(HWND combo, ComboState* st, bool show, bool accept)
{
    // Asking for the state the list is already in does nothing. This also stops the nested calls
    // that closing can cause.
    if (show == (st->dropped != nullptr))
        return;
    if (show) {
        // Sent before anything is measured, so a parent that fills the list in answer to it gets a
        // pop-up sized for the new items.
        notifyParent(combo, CBN_DROPDOWN);
        RECT r{};
        GetWindowRect(combo, &r);
        const int h = comboItemHeight(combo, st);
        // Room for one to eight rows, plus 2 pixels for the border: three items of 18 pixels make
        // a height of 56, and an empty list still shows one blank row.
        const int rows = std::clamp(static_cast<int>(st->list.items.size()), 1, 8);
        st->droppedHeight = rows * h + 2;
        st->selectionWhenDropped = st->list.current;
        st->dropped =
            CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "ComboLBox", "", WS_POPUP | WS_BORDER, r.left,
                           r.bottom, r.right - r.left, st->droppedHeight, combo, nullptr, nullptr, nullptr);
        if (st->dropped) {
            // The pop-up keeps no items of its own. Its paint code finds the combo through this
            // value, so it has to be set before the window is shown.
            SetWindowLongPtr(st->dropped, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(combo));
            // Shown without being activated, so the keyboard focus stays with the combo or its
            // edit field. Losing it would close the list again.
            ShowWindow(st->dropped, SW_SHOWNA);
            UpdateWindow(st->dropped);
        }
        // The combo takes all mouse input while the list is down. That is how it notices a click
        // anywhere outside, and why points must be mapped to the pop-up before hit testing.
        SetCapture(combo);
        return;
    }
    // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED to
    // the combo. With `dropped` still set, that handler would close the list a second time and
    // treat it as a cancel.
    HWND list = std::exchange(st->dropped, nullptr);
    if (GetCapture() == combo)
        ReleaseCapture();
    if (list)
        DestroyWindow(list);
    if (accept) {
        notifyParent(combo, CBN_SELENDOK);
    } else {
        // Cancelling undoes what browsing did: the old item becomes current again and its text
        // goes back into the edit field.
        if (st->list.current != st->selectionWhenDropped) {
            st->list.current = st->selectionWhenDropped;
            showSelectionInEdit(st);
            InvalidateRect(combo, nullptr, TRUE);
        }
        notifyParent(combo, CBN_SELENDCANCEL);
    }
    // Always the last of the closing notifications, after the parent has learnt whether the choice
    // was accepted or cancelled.
    notifyParent(combo, CBN_CLOSEUP);
}

// The item of the dropped list under a point in the combo's client coordinates, or -1 (-2 when
// outside the list).
int droppedItemAt(HWND combo, ComboState* st, POINT clientPoint)
{
    if (!st->dropped)
        return -2;
    POINT p = clientPoint;
    // The point is relative to the combo, which holds the capture, while the rows are laid out in
    // the pop-up's client area.
    MapWindowPoints(combo, st->dropped, &p, 1);
    RECT r{};
    GetClientRect(st->dropped, &r);
    if (!contains(r, p))
        return -2;
    const int index = st->list.top + p.y / comboItemHeight(combo, st);
    return index < static_cast<int>(st->list.items.size()) ? index : -1;
}

void paintCombo(HWND combo, ComboState* st)
{
    Painter paint(combo);
    CDC* dc = paint.dc();
    if (!dc)
        return;
    const RECT r = paint.client();
    const bool enabled = IsWindowEnabled(combo);
    edge(dc, r, true);
    const int button = GetSystemMetrics(SM_CXVSCROLL);
    const RECT field{r.left + 2, r.top + 2, r.right - 2 - button, r.bottom - 2};
    // While the list is down the highlight belongs to the row in the list, so the field is drawn
    // without it.
    const bool focused = GetFocus() == combo && !st->dropped;
    fill(dc, field, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    if (st->list.current >= 0 && !st->edit) { // the edit field shows its own text
        const Item& item = st->list.items[static_cast<std::size_t>(st->list.current)];
        const RECT area{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
        if (comboOwnerDrawn(combo)) {
            DRAWITEMSTRUCT draw{ODT_COMBOBOX,
                                static_cast<UINT>(GetDlgCtrlID(combo)),
                                static_cast<UINT>(st->list.current),
                                ODA_DRAWENTIRE,
                                focused ? ODS_SELECTED | ODS_FOCUS : 0u,
                                combo,
                                paint.handle(),
                                area,
                                item.data};
            if (HWND parent = GetParent(combo))
                SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(combo)),
                            reinterpret_cast<LPARAM>(&draw));
        } else {
            if (focused)
                fill(dc, area, COLOR_HIGHLIGHT);
            text(dc, item.text, rectOf(area.left + 1, area.top, area.right, area.bottom),
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                 gdi::GetSysColor(focused   ? COLOR_HIGHLIGHTTEXT
                                  : enabled ? COLOR_WINDOWTEXT
                                            : COLOR_GRAYTEXT));
        }
    }
    const RECT arrow{r.right - 2 - button, r.top + 2, r.right - 2, r.bottom - 2};
    fill(dc, arrow, COLOR_BTNFACE);
    edge(dc, arrow, st->dropped != nullptr);
    const int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2;
    // Draws the arrow as four rows one pixel high, each a pixel shorter at both ends than the one
    // above: 7, 5, 3 and 1 pixels wide.
    for (int i = 0; i < 4; ++i)
        dc->FillSolidRect(ARect{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i},
                          gdi::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

} // namespace

// The edit field of a drop-down combo: the keys that work the list go to the combo; everything
// else is the edit's own.
LRESULT comboEditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // This procedure replaces the edit's own, so whatever it does not return from has to reach
    // CallWindowProc at the end, or the field stops working as an edit.
    HWND combo = GetParent(window);
    ComboState* st = comboOf(combo);
    // Without the combo's state (it is being destroyed) the field is a plain edit.
    const WNDPROC own = st && st->editProcedure ? st->editProcedure : &editProcedure;
    if (!st)
        return CallWindowProc(own, window, message, wParam, lParam);
    switch (message) {
    case WM_KEYDOWN:
        // VK_F1 + 3 is F4. These keys go to the combo instead of the edit, so Up and Down change
        // the item and do not move the caret. Enter and Escape are taken just while the list is
        // down.
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_F1 + 3 ||
            (st->dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE)))
            return SendMessage(combo, WM_KEYDOWN, wParam, lParam);
        break;
    case WM_SYSKEYDOWN:
        // Alt with Up or Down is passed on as F4, which the combo's key handler treats as a
        // request to open or close the list.
        if (wParam == VK_DOWN || wParam == VK_UP)
            return SendMessage(combo, WM_KEYDOWN, VK_F1 + 3, lParam);
        break;
    case WM_CHAR:
        if (st->dropped && (wParam == '\r' || wParam == 27))
            return 0; // the key closed the list
        break;
    case WM_GETDLGCODE:
        // While the list is down, Enter and Escape are the list's.
        return CallWindowProc(own, window, message, wParam, lParam) | (st->dropped ? DLGC_WANTALLKEYS : 0);
    default:
        break;
    }
    return CallWindowProc(own, window, message, wParam, lParam);
}

// The dropped list is a display surface. It paints the combo's items, while mouse and keys are
// handled in comboBoxProcedure, which holds the capture.
LRESULT comboListProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEACTIVATE:
        // A click must not activate the pop-up, as that would take the focus from the combo and
        // cancel the list.
        return MA_NOACTIVATE;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        Painter paint(window);
        HWND combo = reinterpret_cast<HWND>(GetWindowLongPtr(window, GWLP_USERDATA));
        ComboState* st = comboOf(combo);
        if (paint.dc() && st)
            drawItems(combo, paint.dc(), paint.handle(), paint.client(), st->list, comboItemHeight(combo, st),
                      true, comboOwnerDrawn(combo), ODT_COMBOBOX, GetParent(combo), true);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT comboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The pop-up is destroyed before commonMessage gets the message, while the combo's state can
    // still be found. It does not go through showDropDown, which would send the parent a cancel
    // and a close-up during destruction.
    if (message == WM_NCDESTROY || message == WM_DESTROY)
        if (ComboState* st = comboOf(window); st && st->dropped) {
            DestroyWindow(st->dropped);
            st->dropped = nullptr;
        }
    // The edit field gets the font too, and the message then goes on for the combo itself.
    if (message == WM_SETFONT)
        if (ComboState* st = comboOf(window); st && st->edit)
            SendMessage(st->edit, WM_SETFONT, wParam, lParam);
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    ComboState* st = stateOf<ComboState>(window);
    ItemList& list = st->list;
    const DWORD style = styleOf(window);
    switch (message) {
    case WM_CREATE:
        // The two low style bits hold one of three kinds, and the drop-down list has the
        // CBS_DROPDOWN bit set as well. The bits must therefore be compared as a number, not
        // tested as a flag.
        if ((style & 0x3) == CBS_DROPDOWN) {
            const RECT field = comboFieldRect(window);
            const std::string initial = windowText(window);
            st->edit = CreateWindowEx(
                0, WC_EDIT, initial.c_str(),
                WS_CHILD | WS_VISIBLE | (style & CBS_AUTOHSCROLL ? ES_AUTOHSCROLL : 0u) |
                    (style & WS_DISABLED),
                field.left, field.top, field.right - field.left, field.bottom - field.top, window,
                reinterpret_cast<HMENU>(std::uintptr_t{kComboEditId}), nullptr, nullptr);
            // Returning -1 from WM_CREATE makes the creation of the combo fail, so no drop-down
            // combo exists without its edit field.
            if (!st->edit)
                return -1;
            st->editProcedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(st->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&comboEditProcedure)));
        }
        return 0;
    case WM_SIZE:
        if (st->edit) {
            const RECT field = comboFieldRect(window);
            MoveWindow(st->edit, field.left, field.top, field.right - field.left, field.bottom - field.top,
                       TRUE);
        }
        return 0;
    case WM_COMMAND:
        // Notifications of the edit field are turned into the combo's CBN_ codes, so the parent
        // deals with one control and never sees the inner edit.
        if (st->edit && reinterpret_cast<HWND>(lParam) == st->edit) {
            switch (HIWORD(wParam)) {
            case EN_UPDATE:
                if (!st->settingEdit)
                    notifyParent(window, CBN_EDITUPDATE);
                break;
            case EN_CHANGE:
                if (st->settingEdit)
                    break;
                // While the list is down, the first item the text begins with is highlighted.
                if (st->dropped) {
                    const std::string typed = windowText(st->edit);
                    // Searching from -1 tests the items from the first on. Empty text is left out
                    // because it would match the first item. The highlight moves but the edit's
                    // text is left as typed; with no match the highlight stays where it was.
                    const int found = typed.empty() ? -1 : list.find(-1, typed.c_str(), false);
                    if (found >= 0 && found != list.current) {
                        list.current = found;
                        InvalidateRect(st->dropped, nullptr, TRUE);
                    }
                }
                notifyParent(window, CBN_EDITCHANGE);
                break;
            case EN_SETFOCUS:
                notifyParent(window, CBN_SETFOCUS);
                break;
            case EN_KILLFOCUS:
                // Closed as a cancel, and before CBN_KILLFOCUS, so the parent sees the list end
                // before the focus leaves.
                if (st->dropped)
                    showDropDown(window, st, false, false);
                notifyParent(window, CBN_KILLFOCUS);
                break;
            default:
                break;
            }
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        // The text of a drop-down combo is that of its edit field, so reading or setting the
        // window's text works on what the user typed.
        if (st->edit)
            return SendMessage(st->edit, message, wParam, lParam);
        return DefWindowProc(window, message, wParam, lParam);
    case CB_GETEDITSEL:
        return st->edit ? SendMessage(st->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
        if (!st->edit)
            return CB_ERR;
        // Both ends arrive in one lParam, the start low and the end high. Going through short
        // turns 0xFFFF into -1, so the edit gets the -1 that stands for the end of the text and
        // not 65535.
        SendMessage(st->edit, EM_SETSEL,
                    static_cast<WPARAM>(static_cast<int>(static_cast<short>(LOWORD(lParam)))),
                    static_cast<LPARAM>(static_cast<short>(HIWORD(lParam))));
        return TRUE;
    case CB_LIMITTEXT:
        if (!st->edit)
            return CB_ERR;
        SendMessage(st->edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case WM_PAINT:
        paintCombo(window, st);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
        return insertItem(window, list, message == CB_ADDSTRING ? -1 : static_cast<int>(wParam), lParam,
                          comboHasStrings(window), message == CB_ADDSTRING && (style & CBS_SORT),
                          ODT_COMBOBOX);
    case CB_DELETESTRING:
        if (!list.valid(wParam))
            return CB_ERR;
        list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(wParam));
        if (list.current == static_cast<int>(wParam))
            list.current = -1;
        else if (list.current > static_cast<int>(wParam))
            --list.current;
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(list.items.size());
    case CB_RESETCONTENT:
        list.items.clear();
        list.current = -1;
        if (st->edit) {
            // The emptying comes from the program, so the flag keeps it from being reported as an
            // edit by the user.
            st->settingEdit = true;
            SetWindowText(st->edit, "");
            st->settingEdit = false;
        }
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(list.items.size());
    case CB_GETLBTEXT:
        return copyText(list, wParam, lParam, comboHasStrings(window));
    case CB_GETLBTEXTLEN:
        return list.valid(wParam)
                   ? static_cast<LRESULT>(comboHasStrings(window) ? list.items[wParam].text.size()
                                                                  : sizeof(ULONG_PTR))
                   : CB_ERR;
    case CB_GETCURSEL:
        return list.current;
    case CB_SETCURSEL:
        list.current = list.valid(wParam) ? static_cast<int>(wParam) : -1;
        // showSelectionInEdit does nothing when no item is current, so the old text has to be
        // removed here. No notification is sent for a selection set by message.
        if (st->edit && list.current < 0) {
            st->settingEdit = true;
            SetWindowText(st->edit, "");
            st->settingEdit = false;
        }
        showSelectionInEdit(st);
        InvalidateRect(window, nullptr, TRUE);
        return list.current >= 0 ? list.current : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
        if (!comboHasStrings(window) || !lParam)
            return CB_ERR;
        const int found = list.find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam),
                                    message == CB_FINDSTRINGEXACT);
        if (found >= 0 && message == CB_SELECTSTRING) {
            list.current = found;
            showSelectionInEdit(st);
            InvalidateRect(window, nullptr, TRUE);
        }
        return found >= 0 ? found : CB_ERR;
    }
    case CB_GETITEMDATA:
        return list.valid(wParam) ? static_cast<LRESULT>(list.items[wParam].data) : CB_ERR;
    case CB_SETITEMDATA:
        if (!list.valid(wParam))
            return CB_ERR;
        list.items[wParam].data = static_cast<ULONG_PTR>(lParam);
        return 0;
    case CB_GETITEMHEIGHT:
        return comboItemHeight(window, st);
    case CB_SETITEMHEIGHT:
        // A negative wParam is accepted but changes nothing. For other values the height is kept
        // at 1 or more, since it is used as a divisor.
        if (static_cast<int>(wParam) >= 0)
            list.itemHeight = std::max(1, static_cast<int>(lParam));
        return 0;
    case CB_SHOWDROPDOWN:
        showDropDown(window, st, wParam != 0, true);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return st->dropped != nullptr;
    case CB_GETTOPINDEX:
        return list.top;
    case CB_SETTOPINDEX: {
        const int n = static_cast<int>(list.items.size());
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= n)
            return CB_ERR;
        // The number of rows is worked back from the pop-up's height less its border. Closed, it
        // counts as one row, so any item may be the top; open with 8 rows and 20 items, the top is
        // held to 12.
        const int rows = st->dropped ? std::max(1, (st->droppedHeight - 2) / comboItemHeight(window, st)) : 1;
        list.top = std::min(static_cast<int>(wParam), std::max(0, n - rows));
        if (st->dropped)
            InvalidateRect(st->dropped, nullptr, TRUE);
        return 0;
    }
    case CB_GETDROPPEDCONTROLRECT: {
        if (!lParam)
            return CB_ERR;
        RECT r{};
        GetWindowRect(window, &r);
        // Adds the list's height to the combo's own rectangle. For a closed combo it uses the
        // sizing rule of showDropDown, and the two must change together or the reported rectangle
        // will not fit the list that opens.
        r.bottom +=
            st->dropped
                ? st->droppedHeight
                : (std::clamp(static_cast<int>(list.items.size()), 1, 8) * comboItemHeight(window, st) + 2);
        *reinterpret_cast<RECT*>(lParam) = r;
        return TRUE;
    }
    case WM_LBUTTONDOWN: {
        if (st->dropped) {
            const int index = droppedItemAt(window, st, pointOf(lParam));
            // A press outside the list, including on the combo's own field or arrow, cancels it. A
            // press inside waits for the release, which makes the choice.
            if (index == -2)
                showDropDown(window, st, false, false);
            return 0;
        }
        SetFocus(window);
        showDropDown(window, st, true, true);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->dropped) {
            const int index = droppedItemAt(window, st, pointOf(lParam));
            // Moving over the rows changes the current item without telling the parent. Over blank
            // space or outside the list the last row stays highlighted.
            if (index >= 0 && index != list.current) {
                list.current = index;
                InvalidateRect(st->dropped, nullptr, TRUE);
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (st->dropped) {
            const int index = droppedItemAt(window, st, pointOf(lParam));
            // The release of the click that opened the list falls on the combo, outside the
            // pop-up, and gives -2, so the list stays open. Pressing, dragging onto a row and
            // letting go chooses that row.
            if (index >= 0) {
                const int before = st->selectionWhenDropped;
                list.current = index;
                showSelectionInEdit(st);
                // Compared with the selection from when the list opened, because the mouse moves
                // have already made this row current. The edit's text is set before the
                // notification so that the parent reads the new text, and CBN_SELENDOK and
                // CBN_CLOSEUP follow.
                if (index != before)
                    notifyParent(window, CBN_SELCHANGE);
                showDropDown(window, st, false, true);
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        // lParam names the window that gains the capture. When another one takes it the combo can
        // no longer see clicks outside the list, so the list is cancelled. The combo's own release
        // does not come this far, as `dropped` is already null.
        if (st->dropped && reinterpret_cast<HWND>(lParam) != window)
            showDropDown(window, st, false, false);
        return 0;
    case WM_KEYDOWN: {
        const int n = static_cast<int>(list.items.size());
        // F4, or Alt with Down, opens a closed list and closes an open one, keeping the item then
        // highlighted.
        if (wParam == VK_F1 + 3 || (wParam == VK_DOWN && GetKeyState(VK_MENU) < 0)) {
            showDropDown(window, st, !st->dropped, true);
            return 0;
        }
        if (st->dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            // CBN_SELCHANGE is sent on Enter if browsing ended on another item than it began with.
            // Escape sends none, and showDropDown puts the earlier selection back.
            if (wParam == VK_RETURN && list.current != st->selectionWhenDropped) {
                showSelectionInEdit(st);
                notifyParent(window, CBN_SELCHANGE);
            }
            showDropDown(window, st, false, wParam == VK_RETURN);
            return 0;
        }
        int to = list.current;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            to = std::max(0, to - 1);
            break;
        case VK_DOWN:
        case VK_RIGHT:
            to = std::min(n - 1, to + 1);
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = n - 1;
            break;
        default:
            return 0;
        }
        // In an open list the keys move the highlight and the edit's text but tell the parent
        // nothing until Enter. In a closed combo each step is a finished choice and is reported at
        // once.
        if (st->dropped) {
            list.current = to;
            showSelectionInEdit(st);
            InvalidateRect(st->dropped, nullptr, TRUE);
            InvalidateRect(window, nullptr, TRUE);
        } else {
            comboSelect(window, st, to, true);
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Dropped: the list scrolls three lines a notch; closed: the selection steps one item a
        // notch, as the arrow keys do.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        const int n = static_cast<int>(list.items.size());
        if (notches == 0 || n == 0)
            return 0;
        if (st->dropped) {
            const int rows = std::max(1, (st->droppedHeight - 2) / comboItemHeight(window, st));
            // Held so that the last page stays full: with 20 items and 8 rows the top runs from 0
            // to 12. The selection does not move.
            list.top = std::clamp(list.top - 3 * notches, 0, std::max(0, n - rows));
            InvalidateRect(st->dropped, nullptr, TRUE);
        } else {
            // Turning the wheel up is positive and goes towards the first item, so one notch up
            // from item 3 gives 2. At either end the clamp yields the same index, and comboSelect
            // then sends nothing.
            comboSelect(window, st, std::clamp(list.current - notches, 0, n - 1), true);
        }
        return 0;
    }
    case WM_CHAR:
        if (comboHasStrings(window)) {
            const int found = prefixSearch(list, static_cast<char32_t>(wParam));
            if (found >= 0) {
                if (st->dropped) {
                    list.current = found;
                    InvalidateRect(st->dropped, nullptr, TRUE);
                } else {
                    comboSelect(window, st, found, true);
                }
            }
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // A drop-down combo's focus is its edit field's, which tells the parent.
        if (st->edit) {
            // The focus is handed on to the edit field with its text selected, so typing replaces
            // it. The combo sends nothing itself here; the edit's own focus notifications lead to
            // CBN_SETFOCUS and CBN_KILLFOCUS, which would otherwise be sent twice.
            if (message == WM_SETFOCUS && IsWindow(st->edit)) {
                SetFocus(st->edit);
                SendMessage(st->edit, EM_SETSEL, 0, -1);
            }
            return 0;
        }
        // The list is cancelled first, so its closing notifications reach the parent before
        // CBN_KILLFOCUS.
        if (message == WM_KILLFOCUS && st->dropped)
            showDropDown(window, st, false, false);
        InvalidateRect(window, nullptr, TRUE);
        notifyParent(window, message == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        // The edit is a window of its own and would keep its own enabled state if it were not
        // changed along with the combo.
        if (st->edit)
            EnableWindow(st->edit, wParam != 0);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace ui::controls
