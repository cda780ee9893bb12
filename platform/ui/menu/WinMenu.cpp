/*
 * Holds the process's menus in a table behind numeric handles and runs the pop-ups and menu bars
 * that show them. The editing functions look an item up and change it under one mutex. Tracking
 * works on copies of the items, so the owner's message handlers can call the menu functions
 * without a deadlock. A session lives in a Tracker, found through a thread-local pointer, with one
 * Level per open pop-up window; the loop feeds it input until done is set, and result then holds
 * the command, or 0 for none.
 */
#include "ui/menu/WinMenu.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AUserAgent.h"
#include "ui/resources/AResources.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <unordered_map>

using gdi::GetSysColor;

namespace
{

// A non-null sub makes this a sub-menu item, which makeItem() leaves with id 0. Bitmaps and data
// are the caller's and are not freed here.
struct MenuItem {
    UINT type = MFT_STRING; // MFT_* bits
    UINT state = 0;         // MFS_* bits
    UINT id = 0;
    HMENU sub = nullptr;
    std::string text;
    ULONG_PTR data = 0;
    HBITMAP checkedBitmap = nullptr; // SetMenuItemBitmaps: shown in place of the check mark
    HBITMAP uncheckedBitmap = nullptr;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

// Menus by handle. Handles count up and are never given twice, so a
// destroyed one is refused, never followed.
std::mutex g_mutex;
// g_mutex guards this table, the menus in it and g_nextHandle.
std::unordered_map<std::uintptr_t, std::unique_ptr<Menu>> g_menus;
std::uintptr_t g_nextHandle = 0x10000;

constexpr UINT kTypeBits =
    MFT_BITMAP | MFT_OWNERDRAW | MFT_SEPARATOR | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_RIGHTJUSTIFY;
// makeItem() does not take MF_DEFAULT from its flags, so the default mark enters through
// SetMenuItemInfo() alone, and modifyLocked() carries it over.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

// The caller must hold g_mutex, and the pointer is good only while it does. Null for a handle that
// names no menu; a null handle is one of those, as handles start at 0x10000.
Menu* menuOf(HMENU handle)
{
    auto found = g_menus.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == g_menus.end() ? nullptr : found->second.get();
}

// Takes the mutex itself, so it must not be called with the lock held: std::mutex is not
// recursive.
HMENU newMenu(bool popup)
{
    std::lock_guard lock(g_mutex);
    const std::uintptr_t handle = g_nextHandle++;
    auto menu = std::make_unique<Menu>();
    menu->popup = popup;
    g_menus.emplace(handle, std::move(menu));
    return reinterpret_cast<HMENU>(handle);
}

// Destroys a menu and, through its items, the menus below it. The caller holds g_mutex; an unknown
// handle is passed over.
void destroyLocked(HMENU handle)
{
    auto found = g_menus.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == g_menus.end())
        return;
    // Taken out of the table before its items are walked: should a sub-menu lead back here, the
    // lookup fails and the recursion ends.
    std::unique_ptr<Menu> menu = std::move(found->second);
    g_menus.erase(found);
    for (const MenuItem& item : menu->items)
        if (item.sub)
            destroyLocked(item.sub);
}

// The menu and index of an item: by position, or by command id anywhere in the menu's tree.
struct ItemRef {
    // Points into the menu's item vector, so inserting or erasing there, or releasing the lock,
    // makes the reference stale.
    Menu* menu = nullptr;
    std::size_t index = 0;
    MenuItem* operator->() const { return &menu->items[index]; }
    explicit operator bool() const { return menu != nullptr; }
};

// Finds an item with g_mutex held. By position it looks in the given menu alone; otherwise it
// searches the tree. The depth limit of 64 ends the search if menus contain each other.
ItemRef findLocked(Menu* menu, UINT item, UINT flags, int depth = 0)
{
    if (!menu || depth > 64)
        return {};
    if (flags & MF_BYPOSITION) {
        if (item < menu->items.size())
            return {menu, item};
        return {};
    }
    // Depth first in item order: if the first item is a sub-menu holding command 5 and the second
    // item is itself command 5, the one inside the sub-menu is found.
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& at = menu->items[i];
        if (!at.sub && !(at.type & MFT_SEPARATOR) && at.id == item)
            return {menu, i};
        if (at.sub)
            if (ItemRef inner = findLocked(menuOf(at.sub), item, flags, depth + 1))
                return inner;
    }
    // A sub-menu named by its handle.
    for (std::size_t i = 0; i < menu->items.size(); ++i)
        if (menu->items[i].sub && reinterpret_cast<std::uintptr_t>(menu->items[i].sub) == item)
            return {menu, i};
    return {};
}

// Builds an item from the flags of the append, insert and modify calls. It works on a local item,
// so *out is untouched on failure. The caller holds g_mutex, since a sub-menu's handle is looked
// up.
bool makeItem(UINT flags, UINT_PTR item, const char* text, ULONG_PTR data, MenuItem* out)
{
    MenuItem made;
    made.type = flags & kTypeBits;
    made.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE);
    if (flags & MF_POPUP) {
        // With MF_POPUP the item value is a menu handle, not a command, and must name a living
        // menu.
        made.sub = reinterpret_cast<HMENU>(item);
        if (!menuOf(made.sub))
            return false;
    } else if (!(flags & MF_SEPARATOR)) {
        made.id = static_cast<UINT>(item);
    }
    // An owner-drawn item keeps the caller's value and no text; a separator drops its text.
    if (made.type & MFT_OWNERDRAW)
        made.data = data;
    else if (!(made.type & MFT_SEPARATOR) && text)
        made.text = text;
    *out = std::move(made);
    return true;
}

// Despite its name it takes g_mutex itself, as modifyLocked() does, so callers must not hold it.
BOOL insertLocked(HMENU handle, UINT position, UINT flags, UINT_PTR item, const char* text, ULONG_PTR data,
                  bool append)
{
    std::lock_guard lock(g_mutex);
    Menu* menu = menuOf(handle);
    MenuItem made;
    if (!menu || !makeItem(flags, item, text, data, &made))
        return FALSE;
    // A position past the end appends: position 5 in a menu of three items makes the new one the
    // fourth. A command that is not found fails instead.
    if (append || ((flags & MF_BYPOSITION) && position >= menu->items.size())) {
        menu->items.push_back(std::move(made));
        return TRUE;
    }
    const ItemRef at = findLocked(menu, position, flags);
    if (!at)
        return FALSE;
    // The item goes before the one found, in the menu that holds that one, which may be a sub-menu
    // of the given menu.
    at.menu->items.insert(at.menu->items.begin() + static_cast<std::ptrdiff_t>(at.index), std::move(made));
    return TRUE;
}

// Replaces an item whole. The new item is complete before anything changes, so a failure leaves
// the old one; check bitmaps set on the old one are not kept.
BOOL modifyLocked(HMENU handle, UINT position, UINT flags, UINT_PTR item, const char* text, ULONG_PTR data)
{
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(handle), position, flags);
    MenuItem made;
    if (!at || !makeItem(flags, item, text, data, &made))
        return FALSE;
    // A sub-menu replaced by another item is destroyed, as the platform does.
    if (at->sub && at->sub != made.sub)
        destroyLocked(at->sub);
    // The flags cannot carry the default mark, so it is copied while the old item still exists.
    made.state |= at->state & MF_DEFAULT;
    *at.operator->() = std::move(made);
    return TRUE;
}

// The text without mnemonic marks ("&&" stays one "&"), and the mnemonic character (upper case).
std::string plainText(const std::string& text, char* mnemonic = nullptr)
{
    std::string out;
    if (mnemonic)
        *mnemonic = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "&File" gives "File" and mnemonic F; "A&&B" gives "A&B" and none. A lone & at the end is
        // kept as text, and the first marked character wins.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && mnemonic && !*mnemonic)
                *mnemonic = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        }
        out += text[i];
    }
    return out;
}

// Returns 0 outside ASCII, which onCharacter() treats as matching no mnemonic.
char upper(char32_t c)
{
    return c < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(c))) : 0;
}

// A context for measuring text in the menu font.
CDC& measuringDC()
{
    thread_local CDC dc;
    thread_local CBitmap bitmap;
    // Set up once per thread, on first use: the 1 by 1 bitmap gives the context something to draw
    // on, and its existence marks the set-up as done.
    if (!bitmap.isCreated()) {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateBitmap(1, 1, 1, 24);
        dc.SelectObject(&bitmap);
    }
    return dc;
}

int textWidth(const std::string& text)
{
    return text.empty() ? 0 : measuringDC().GetTextExtent(text.c_str(), static_cast<int>(text.size())).cx;
}

int itemHeight()
{
    TEXTMETRIC tm{};
    measuringDC().GetTextMetrics(&tm);
    // Three pixels above and below the text, but at least 19: a font 13 high gives 19, one 16 high
    // gives 22.
    return std::max<int>(static_cast<int>(tm.tmHeight) + 6, 19);
}

constexpr int kFrame = 3;        // raised edge around a pop-up
// The check and arrow columns are counted in layoutPopup() and left free in drawPopupItem(); both
// must use the same values or text is cut off.
constexpr int kCheckColumn = 18; // check marks
constexpr int kArrowColumn = 16; // sub-menu arrows
constexpr int kSeparatorHeight = 9;
constexpr int kBarPadding = 7;

// Either bit disables the item; drawing makes no difference between the two.
bool enabled(const MenuItem& item)
{
    return !(item.state & (MF_GRAYED | MF_DISABLED));
}
bool isSeparator(const MenuItem& item)
{
    return (item.type & MFT_SEPARATOR) != 0;
}

void fill(CDC* dc, int l, int t, int r, int b, int colour)
{
    dc->FillSolidRect(ARect{l, t, r, b}, GetSysColor(colour));
}

// Draws two one-pixel rings, so the edge fits within kFrame. The light lines stop one pixel short
// and leave the top right and bottom left corners to the dark ones.
void drawRaisedEdge(CDC* dc, const RECT& r)
{
    fill(dc, r.left, r.top, r.right - 1, r.top + 1, COLOR_3DLIGHT);
    fill(dc, r.left, r.top, r.left + 1, r.bottom - 1, COLOR_3DLIGHT);
    fill(dc, r.left, r.bottom - 1, r.right, r.bottom, COLOR_3DDKSHADOW);
    fill(dc, r.right - 1, r.top, r.right, r.bottom, COLOR_3DDKSHADOW);
    fill(dc, r.left + 1, r.top + 1, r.right - 2, r.top + 2, COLOR_BTNHIGHLIGHT);
    fill(dc, r.left + 1, r.top + 1, r.left + 2, r.bottom - 2, COLOR_BTNHIGHLIGHT);
    fill(dc, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1, COLOR_BTNSHADOW);
    fill(dc, r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, COLOR_BTNSHADOW);
}

constexpr int kCheckBitmapMax = 16; // the largest check-mark bitmap drawn

void drawCheck(CDC* dc, int cx, int cy, COLORREF colour)
{
    // A tick of three-pixel-high strokes: down to the right, then up to the right.
    for (int i = 0; i < 3; ++i)
        dc->FillSolidRect(ARect{cx - 3 + i, cy - 1 + i, cx - 2 + i, cy + 2 + i}, colour);
    // At i = 3 the stroke stands at cx + 3 and covers rows cy - 2 to cy; with the first stroke the
    // tick is seven pixels wide.
    for (int i = 0; i < 4; ++i)
        dc->FillSolidRect(ARect{cx + i, cy + 1 - i, cx + 1 + i, cy + 4 - i}, colour);
}

// A check-mark bitmap of SetMenuItemBitmaps centred on the point; its light grey (192, 192, 192)
// pixels leave the item's background.
void drawCheckBitmap(CDC* dc, HBITMAP handle, int cx, int cy)
{
    // The handle is a CBitmap pointer in disguise, so a bitmap destroyed while the item still
    // names it would be read here.
    const auto* bitmap = reinterpret_cast<const CBitmap*>(handle);
    if (!bitmap || !bitmap->isCreated())
        return;
    // A larger bitmap is cropped, not scaled: of 20 by 20 pixels the top left 16 by 16 are drawn.
    const int w = std::min(bitmap->GetWidth(), kCheckBitmapMax);
    const int h = std::min(bitmap->GetHeight(), kCheckBitmapMax);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = bitmap->GetPixel(x, y);
            if (c != RGB(192, 192, 192) && c != CLR_INVALID)
                dc->SetPixel(cx - w / 2 + x, cy - h / 2 + y, c);
        }
}

void drawArrow(CDC* dc, int x, int cy, COLORREF colour)
{
    // Columns of 7, 5, 3 and 1 pixels make a triangle pointing right.
    for (int i = 0; i < 4; ++i)
        dc->FillSolidRect(ARect{x + i, cy - 3 + i, x + i + 1, cy + 4 - i}, colour);
}

void drawText(CDC* dc, const std::string& text, ARect rect, unsigned format, COLORREF colour)
{
    dc->SetTextColor(colour);
    dc->SetBkMode(TRANSPARENT);
    // The text goes in with its & marks, which DrawText turns into underlines; widths are measured
    // on plainText() for that reason.
    dc->DrawText(text.c_str(), static_cast<int>(text.size()), &rect, format | DT_SINGLELINE | DT_VCENTER);
}

// Draws a text item of a pop-up (not owner-drawn) in its rectangle.
void drawPopupItem(CDC* dc, const MenuItem& item, const RECT& r, bool selected)
{
    // A separator is a dark line over a light one, which looks engraved, and ignores the
    // selection.
    if (isSeparator(item)) {
        const int mid = (r.top + r.bottom) / 2;
        fill(dc, r.left + 1, mid - 1, r.right - 1, mid, COLOR_BTNSHADOW);
        fill(dc, r.left + 1, mid, r.right - 1, mid + 1, COLOR_BTNHIGHLIGHT);
        return;
    }
    if (selected)
        fill(dc, r.left, r.top, r.right, r.bottom, COLOR_HIGHLIGHT);
    const COLORREF ink = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    const bool on = enabled(item);
    // A tab splits the text: "Open\tCtrl+O" gives the label "Open" on the left and "Ctrl+O" on the
    // right. Without a tab, substr(0, npos) takes the whole text as label.
    const std::size_t tab = item.text.find('\t');
    const std::string label = item.text.substr(0, tab);
    const std::string shortcut = tab == std::string::npos ? std::string() : item.text.substr(tab + 1);
    auto draw = [&](int dx, COLORREF colour) {
        ARect left{r.left + kCheckColumn + dx, r.top + dx, r.right - kArrowColumn + dx, r.bottom + dx};
        drawText(dc, label, left, DT_LEFT, colour);
        if (!shortcut.empty())
            drawText(dc, shortcut, left, DT_RIGHT, colour);
    };
    if (on) {
        draw(0, ink);
    } else {
        // A disabled item gets a light copy one pixel down and right, under the grey text. On the
        // selection colour that copy is left out.
        if (!selected)
            draw(1, GetSysColor(COLOR_BTNHIGHLIGHT));
        draw(0, GetSysColor(COLOR_GRAYTEXT));
    }
    const COLORREF mark = on ? ink : GetSysColor(COLOR_GRAYTEXT);
    const bool checked = (item.state & MF_CHECKED) != 0;
    // The item's own bitmap for its present state comes first, so an unchecked item can show one
    // too; the tick is drawn only for a checked item without a bitmap.
    if (HBITMAP own = checked ? item.checkedBitmap : item.uncheckedBitmap)
        drawCheckBitmap(dc, own, r.left + kCheckColumn / 2, (r.top + r.bottom) / 2);
    else if (checked)
        drawCheck(dc, r.left + kCheckColumn / 2, (r.top + r.bottom) / 2, mark);
    if (item.sub)
        drawArrow(dc, r.right - kArrowColumn / 2 - 2, (r.top + r.bottom) / 2, mark);
}

// ---- Tracking ----

struct Level {
    HMENU menu = nullptr;
    HWND window = nullptr;
    // A copy taken when the pop-up opened, so later changes to the menu do not show in it. Item i
    // lies in rects[i].
    std::vector<MenuItem> items;
    std::vector<RECT> rects; // client coordinates of the window
    int selected = -1;
};

struct Tracker {
    HWND owner = nullptr;
    UINT flags = 0;
    // Outermost pop-up first; the last one takes the keyboard.
    std::vector<Level> levels;
    bool done = false;
    // 0 means nothing was chosen, so an item with id 0 ends the menu without a command.
    UINT result = 0;
    bool asked = false; // the agent was asked when the menu showed (menu bars: the first pop-up)
    // Menu-bar tracking: the bar's items in screen coordinates and the item open.
    HMENU barMenu = nullptr;
    std::vector<RECT> barRects;
    int barIndex = -1;
    int barTarget = -1; // another bar item to open when the loop ends
};

// Set while a pop-up session runs on this thread. The window procedure finds its level through it,
// and a second session is refused while it is set.
thread_local Tracker* t_tracker = nullptr;
// The menu whose owner-drawn items are being measured on this thread (WM_MEASUREITEM carries no
// menu handle, so the owner's menu object is found through this).
thread_local HMENU t_measured = nullptr;

// Asked before each notification because a handler may have destroyed the owner. Measuring,
// drawing and WM_MENUCHAR do not obey TPM_NONOTIFY and test only the window.
bool notify(const Tracker& t)
{
    return !(t.flags & TPM_NONOTIFY) && IsWindow(t.owner);
}

// Copies the items so that messages can be sent after the mutex is released. A destroyed menu and
// an empty one both give an empty list.
std::vector<MenuItem> snapshot(HMENU menu)
{
    std::lock_guard lock(g_mutex);
    Menu* m = menuOf(menu);
    return m ? m->items : std::vector<MenuItem>();
}

// Lays the items out in columns (a break starts a new one); the client size.
SIZE layoutPopup(Tracker& t, Level& level)
{
    const int height = itemHeight();
    std::vector<int> widths(level.items.size(), 0);
    std::vector<int> heights(level.items.size(), height);
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        const MenuItem& item = level.items[i];
        // A separator keeps width 0 and so never widens its column.
        if (isSeparator(item)) {
            heights[i] = kSeparatorHeight;
        } else if (item.type & MFT_OWNERDRAW) {
            // Filled in with the normal row height and width 0, which stand if the owner does not
            // answer.
            MEASUREITEMSTRUCT measure{ODT_MENU,
                                      0,
                                      item.sub ? static_cast<UINT>(reinterpret_cast<std::uintptr_t>(item.sub))
                                               : item.id,
                                      0,
                                      static_cast<UINT>(height),
                                      item.data};
            if (IsWindow(t.owner)) {
                // The previous value is put back afterwards, in case the handler leads to another
                // measurement within this one.
                const HMENU outer = t_measured;
                t_measured = level.menu;
                SendMessage(t.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
                t_measured = outer;
            }
            widths[i] = static_cast<int>(measure.itemWidth);
            heights[i] = static_cast<int>(measure.itemHeight);
        } else {
            const std::size_t tab = item.text.find('\t');
            // Label and shortcut share the space between the columns, 16 pixels apart: a label 40
            // wide and a shortcut 35 wide need 18 + 40 + 16 + 16 + 35 = 125.
            int w = kCheckColumn + textWidth(plainText(item.text.substr(0, tab))) + kArrowColumn;
            if (tab != std::string::npos)
                w += 16 + textWidth(item.text.substr(tab + 1));
            widths[i] = w;
        }
    }
    level.rects.assign(level.items.size(), RECT{});
    int x = kFrame, y = kFrame, columnStart = 0, columnWidth = 0, bottom = kFrame;
    // Left and right edges wait until the column ends, since its width is that of its widest item.
    auto closeColumn = [&](std::size_t end) {
        for (std::size_t k = static_cast<std::size_t>(columnStart); k < end; ++k) {
            level.rects[k].left = x;
            level.rects[k].right = x + columnWidth;
        }
        x += columnWidth;
    };
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        // A break on the first item is ignored, as it would only close an empty column.
        if (i > 0 && (level.items[i].type & (MFT_MENUBREAK | MFT_MENUBARBREAK))) {
            closeColumn(i);
            columnStart = static_cast<int>(i);
            columnWidth = 0;
            y = kFrame;
        }
        level.rects[i].top = y;
        level.rects[i].bottom = y + heights[i];
        y += heights[i];
        bottom = std::max(bottom, y);
        columnWidth = std::max(columnWidth, widths[i]);
    }
    closeColumn(level.items.size());
    // One column 125 wide with three rows of 19 gives 3 + 125 + 3 = 131 by 3 + 57 + 3 = 63. The
    // width is never below 46, even for an empty menu.
    return SIZE{std::max(x + kFrame, 2 * kFrame + 40), bottom + kFrame};
}

LRESULT menuWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

const char kMenuClass[] = "#32768";

void registerMenuClass()
{
    static std::once_flag once;
    // Any thread may open the first menu; call_once registers the class a single time.
    std::call_once(once, [] {
        WNDCLASS c{};
        c.lpfnWndProc = &menuWindowProcedure;
        c.style = CS_SAVEBITS;
        c.lpszClassName = kMenuClass;
        c.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        RegisterClass(&c);
    });
}

// Null outside a session and for a window whose level has been removed. The pointer goes stale
// when levels are added or removed.
Level* levelOf(HWND window)
{
    if (!t_tracker)
        return nullptr;
    for (Level& level : t_tracker->levels)
        if (level.window == window)
            return &level;
    return nullptr;
}

void paintLevel(const Tracker& t, const Level& level, CDC* dc, HDC handle)
{
    RECT client{};
    GetClientRect(level.window, &client);
    fill(dc, client.left, client.top, client.right, client.bottom, COLOR_MENU);
    drawRaisedEdge(dc, client);
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        const MenuItem& item = level.items[i];
        const bool selected = static_cast<int>(i) == level.selected;
        // The owner paints its own items; once its window is gone they are drawn as text items
        // instead.
        if ((item.type & MFT_OWNERDRAW) && IsWindow(t.owner)) {
            UINT state = selected ? ODS_SELECTED : 0;
            if (item.state & MF_GRAYED)
                state |= ODS_GRAYED;
            if (item.state & MF_DISABLED)
                state |= ODS_DISABLED;
            if (item.state & MF_CHECKED)
                state |= ODS_CHECKED;
            // For menus hwndItem carries the menu handle, not a window, as the platform defines
            // it.
            DRAWITEMSTRUCT draw{ODT_MENU, 0,
                                item.id,  ODA_DRAWENTIRE,
                                state,    reinterpret_cast<HWND>(level.menu),
                                handle,   level.rects[i],
                                item.data};
            SendMessage(t.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
        } else {
            drawPopupItem(dc, item, level.rects[i], selected);
        }
    }
}

LRESULT menuWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // A click on a pop-up must not take the activation away from the owner.
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    // paintLevel() fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC handle = BeginPaint(window, &paint);
        if (CDC* dc = dcFromHandle(handle); dc && t_tracker)
            if (const Level* level = levelOf(window))
                paintLevel(*t_tracker, *level, dc, handle);
        // Runs even when nothing was drawn: without it the window would stay invalid and be asked
        // to paint again and again.
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Closes pop-ups from the innermost outwards until `first` of them are left.
void closeLevelsFrom(Tracker& t, std::size_t first)
{
    while (t.levels.size() > first) {
        HWND window = t.levels.back().window;
        // Removed before its window is destroyed, so messages sent during the destruction no
        // longer find the level.
        t.levels.pop_back();
        if (IsWindow(window))
            DestroyWindow(window);
    }
}

void repaint(const Level& level)
{
    InvalidateRect(level.window, nullptr, FALSE);
    UpdateWindow(level.window);
}

// Moves the selection of one level and tells the owner. Deeper pop-ups close first, even when the
// index stays the same; index -1 clears the selection without a message.
void select(Tracker& t, std::size_t depth, int index, bool byMouse)
{
    closeLevelsFrom(t, depth + 1);
    Level& level = t.levels[depth];
    // An unchanged selection sends no second WM_MENUSELECT.
    if (level.selected == index)
        return;
    level.selected = index;
    repaint(level);
    if (index < 0 || !notify(t))
        return;
    const MenuItem& item = level.items[static_cast<std::size_t>(index)];
    UINT flags = (item.type & kTypeBits) | (item.state & kStateBits) | MF_HILITE;
    if (item.sub)
        flags |= MF_POPUP;
    if (byMouse)
        flags |= MF_MOUSESELECT;
    // The owner gets a sub-menu by its position and a command by its id: a sub-menu at index 2 is
    // reported as 2 with MF_POPUP set.
    const UINT idOrIndex = item.sub ? static_cast<UINT>(index) : item.id;
    SendMessage(t.owner, WM_MENUSELECT, MAKEWPARAM(static_cast<WORD>(idOrIndex), static_cast<WORD>(flags)),
                reinterpret_cast<LPARAM>(level.menu));
}

// Shows a pop-up level for `menu` with its top-left corner near (x, y).
bool openLevel(Tracker& t, HMENU menu, int position, int x, int y, UINT align, const RECT* exclude)
{
    // Sent before the items are copied, because the owner may fill or update the menu in its
    // answer.
    if (notify(t))
        SendMessage(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                    MAKELPARAM(static_cast<WORD>(position), 0));
    Level level;
    level.menu = menu;
    level.items = snapshot(menu);
    // The handler may have destroyed the menu. One that exists but is empty still opens.
    if (level.items.empty() && !IsMenu(menu))
        return false;
    const SIZE size = layoutPopup(t, level);
    // x and y are the anchor, and the flags say which edge lies on it: right-aligned at 500, a
    // pop-up 131 wide starts at 369.
    if (align & TPM_RIGHTALIGN)
        x -= size.cx;
    else if (align & TPM_CENTERALIGN)
        x -= size.cx / 2;
    if (align & TPM_BOTTOMALIGN)
        y -= size.cy;
    else if (align & TPM_VCENTERALIGN)
        y -= size.cy / 2;
    // Past the right edge the pop-up is pushed back: 131 wide at x = 950 on a screen of 1024 it
    // moves to 893. Past the bottom it goes above the excluded rectangle if there is one, so a bar
    // item stays uncovered.
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    if (x + size.cx > screenW)
        x = std::max(0, screenW - size.cx);
    if (y + size.cy > screenH)
        y = exclude ? exclude->top - size.cy : screenH - size.cy;
    // Last, so that a pop-up larger than the screen keeps its top left corner visible.
    x = std::max(0, x);
    y = std::max(0, y);
    registerMenuClass();
    level.window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClass, "", WS_POPUP, x, y, size.cx,
                                  size.cy, t.owner, nullptr, nullptr, nullptr);
    if (!level.window)
        return false;
    // Must precede showing the window, since painting looks the level up in t.levels. Adding it
    // may move the vector, which invalidates the callers' references to other levels.
    t.levels.push_back(std::move(level));
    ShowWindow(t.levels.back().window, SW_SHOWNA);
    UpdateWindow(t.levels.back().window);
    return true;
}

// Opens the sub-menu of the selected item. True also when it is open already; false when there is
// none to open, which onKey() takes as leave to move along the menu bar.
bool openSelected(Tracker& t, std::size_t depth, bool selectFirst)
{
    Level& level = t.levels[depth];
    if (level.selected < 0)
        return false;
    // A copy, because openLevel() sends messages and may move the levels; `level` and `r` are not
    // used after it for the same reason.
    const MenuItem item = level.items[static_cast<std::size_t>(level.selected)];
    if (!item.sub || !enabled(item))
        return false;
    if (t.levels.size() > depth + 1)
        return true;
    RECT frame{};
    GetWindowRect(level.window, &frame);
    const RECT& r = level.rects[static_cast<std::size_t>(level.selected)];
    // Overlaps the parent by its frame and puts the first row beside the chosen one: with the
    // parent at 100 and the item at 22, y is 119 and the first row starts at 122.
    int x = frame.right - kFrame;
    const int y = frame.top + r.top - kFrame;
    if (!openLevel(t, item.sub, level.selected, x, y, 0, nullptr))
        return false;
    // Against the right edge of the screen the sub-menu opens to the left of its parent.
    Level& opened = t.levels.back();
    RECT placed{};
    GetWindowRect(opened.window, &placed);
    // openLevel() pushed the pop-up back from the screen edge, so it would cover its parent. With
    // the parent at 800 and a width of 131 it goes to 800 - 131 + 3 = 672.
    if (placed.left < x) {
        x = std::max<int>(0, frame.left - (placed.right - placed.left) + kFrame);
        SetWindowPos(opened.window, nullptr, x, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Opened by keyboard, the sub-menu starts with its first item that is no separator; the mouse
    // makes its own selection.
    if (selectFirst)
        for (std::size_t i = 0; i < opened.items.size(); ++i)
            if (!isSeparator(opened.items[i])) {
                select(t, t.levels.size() - 1, static_cast<int>(i), false);
                break;
            }
    return true;
}

// Ends the session with the item's command. Sub-menus, separators and disabled items change
// nothing, so the menu stays open.
void choose(Tracker& t, const MenuItem& item)
{
    if (item.sub || isSeparator(item) || !enabled(item))
        return;
    t.result = item.id;
    t.done = true;
}

void cancel(Tracker& t)
{
    t.result = 0;
    t.done = true;
}

// Moves the selection in the innermost pop-up, wrapping at the ends and skipping separators;
// disabled items can be selected.
void moveSelection(Tracker& t, int step)
{
    Level& level = t.levels.back();
    const int count = static_cast<int>(level.items.size());
    if (count == 0)
        return;
    int at = level.selected;
    // Bounded by the item count, so a menu of nothing but separators ends the search.
    for (int tries = 0; tries < count; ++tries) {
        // Adding count keeps the remainder from going negative: of five items, -1 from index 0
        // gives 4. With nothing selected, down starts at the first item and up at the last.
        at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
        if (!isSeparator(level.items[static_cast<std::size_t>(at)])) {
            select(t, t.levels.size() - 1, at, false);
            return;
        }
    }
}

// Does nothing for a plain pop-up. On a bar it ends this pass and leaves the neighbour in
// barTarget for trackMenuBar(): one step left from item 0 of four gives 3.
void switchBar(Tracker& t, int step)
{
    if (!t.barMenu || t.barRects.empty())
        return;
    const int n = static_cast<int>(t.barRects.size());
    t.barTarget = (t.barIndex + step + n) % n;
    t.done = true;
}

// Looks the character up among the innermost pop-up's mnemonics and asks the owner only when none
// matches.
void onCharacter(Tracker& t, char32_t character)
{
    Level& level = t.levels.back();
    const char wanted = upper(character);
    std::vector<int> matches;
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        const MenuItem& item = level.items[i];
        // Owner-drawn items are left out here, so their keys are for the owner to resolve through
        // WM_MENUCHAR.
        if (isSeparator(item) || (item.type & MFT_OWNERDRAW))
            continue;
        char mnemonic = 0;
        plainText(item.text, &mnemonic);
        if (wanted && mnemonic == wanted)
            matches.push_back(static_cast<int>(i));
    }
    const std::size_t depth = t.levels.size() - 1;
    // A single match acts at once: it opens its sub-menu or chooses the command.
    if (matches.size() == 1) {
        select(t, depth, matches[0], false);
        const MenuItem item = level.items[static_cast<std::size_t>(matches[0])];
        if (item.sub)
            openSelected(t, depth, true);
        else
            choose(t, item);
        return;
    }
    // Several matches only move the selection, in turn: with matches 1 and 4, the first press from
    // 1 goes to 4 and the next back to 1.
    if (matches.size() > 1) {
        auto next = std::find_if(matches.begin(), matches.end(), [&](int i) { return i > level.selected; });
        select(t, depth, next == matches.end() ? matches[0] : *next, false);
        return;
    }
    if (!IsWindow(t.owner))
        return;
    const LRESULT answer = SendMessage(t.owner, WM_MENUCHAR,
                                       MAKEWPARAM(static_cast<WORD>(character), static_cast<WORD>(MF_POPUP)),
                                       reinterpret_cast<LPARAM>(level.menu));
    // The owner's answer has the action in its high word and an item index in its low word; an
    // index past the end is ignored.
    const WORD how = HIWORD(static_cast<std::uintptr_t>(answer));
    const int index = LOWORD(static_cast<std::uintptr_t>(answer));
    if (how == MNC_CLOSE) {
        cancel(t);
    } else if ((how == MNC_EXECUTE || how == MNC_SELECT) && index < static_cast<int>(level.items.size())) {
        select(t, depth, index, false);
        if (how == MNC_EXECUTE) {
            const MenuItem item = level.items[static_cast<std::size_t>(index)];
            if (item.sub)
                openSelected(t, depth, true);
            else
                choose(t, item);
        }
    }
}

// Keys act on the innermost pop-up. There must be at least one level, which runLoop() checks
// before handing over input.
void onKey(Tracker& t, UINT key)
{
    const std::size_t depth = t.levels.size() - 1;
    Level& level = t.levels.back();
    switch (key) {
    case VK_DOWN:
        moveSelection(t, 1);
        break;
    case VK_UP:
        moveSelection(t, -1);
        break;
    case VK_RIGHT:
        // Right opens a sub-menu if it can, else moves to the next bar item.
        if (!openSelected(t, depth, true))
            switchBar(t, 1);
        break;
    case VK_LEFT:
        // Left closes one sub-menu; in the outermost pop-up it moves to the previous bar item.
        // Escape goes back in the same way, but cancels at the outermost.
        if (depth > 0)
            closeLevelsFrom(t, depth);
        else
            switchBar(t, -1);
        break;
    case VK_RETURN:
        // Return on a disabled item closes the menu without a command; with nothing selected it
        // does nothing.
        if (level.selected >= 0) {
            const MenuItem item = level.items[static_cast<std::size_t>(level.selected)];
            if (item.sub)
                openSelected(t, depth, true);
            else if (enabled(item))
                choose(t, item);
            else
                cancel(t);
        }
        break;
    case VK_ESCAPE:
        if (depth > 0)
            closeLevelsFrom(t, depth);
        else
            cancel(t);
        break;
    case VK_MENU:
    case VK_F10:
        cancel(t);
        break;
    default:
        break;
    }
}

// The level and item under a screen point; depth -1 when outside every pop-up.
std::pair<int, int> hitTest(const Tracker& t, POINT screen)
{
    // Innermost first, because a sub-menu overlaps the frame of its parent.
    for (std::size_t d = t.levels.size(); d-- > 0;) {
        const Level& level = t.levels[d];
        RECT frame{};
        GetWindowRect(level.window, &frame);
        if (screen.x < frame.left || screen.x >= frame.right || screen.y < frame.top ||
            screen.y >= frame.bottom)
            continue;
        const POINT p{screen.x - frame.left, screen.y - frame.top};
        for (std::size_t i = 0; i < level.rects.size(); ++i) {
            const RECT& r = level.rects[i];
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
                return {static_cast<int>(d), static_cast<int>(i)};
        }
        // On the frame or beside the items: inside the pop-up, so a press here does not cancel the
        // menu.
        return {static_cast<int>(d), -1};
    }
    return {-1, -1};
}

int barItemAt(const Tracker& t, POINT screen)
{
    for (std::size_t i = 0; i < t.barRects.size(); ++i) {
        const RECT& r = t.barRects[i];
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

bool onMouse(Tracker& t, const MSG& m)
{
    POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    const bool client = m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST;
    // The wheel is swallowed before the conversion below, as its position is already in screen
    // coordinates.
    if (client && m.message == WM_MOUSEWHEEL)
        return true;
    // Client messages count from the window they were sent to, non-client ones already from the
    // screen.
    if (client)
        ClientToScreen(m.hwnd, &screen);
    const auto [depth, index] = hitTest(t, screen);
    // Maps non-client messages onto client ones, which are numbered in the same order:
    // WM_NCLBUTTONDOWN, 0xA1 - 0xA0 + 0x200, becomes 0x201, WM_LBUTTONDOWN.
    const UINT kind = client ? m.message : m.message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
    const bool down = kind == WM_LBUTTONDOWN || kind == WM_RBUTTONDOWN || kind == WM_MBUTTONDOWN ||
                      kind == WM_LBUTTONDBLCLK || kind == WM_RBUTTONDBLCLK;
    // The right button chooses only if the caller passed TPM_RIGHTBUTTON.
    const bool up = kind == WM_LBUTTONUP || (kind == WM_RBUTTONUP && (t.flags & TPM_RIGHTBUTTON));
    if (depth < 0) {
        const int bar = barItemAt(t, screen);
        // Outside the pop-ups, moving to or pressing another bar item switches to it. A press
        // elsewhere, the open bar item included, cancels; a release is ignored, so letting go
        // after opening the menu does not close it.
        if (bar >= 0 && bar != t.barIndex && (kind == WM_MOUSEMOVE || down)) {
            t.barTarget = bar;
            t.done = true;
        } else if (down) {
            cancel(t);
        }
        return true;
    }
    const auto d = static_cast<std::size_t>(depth);
    if (index >= 0 && (kind == WM_MOUSEMOVE || down)) {
        const MenuItem& item = t.levels[d].items[static_cast<std::size_t>(index)];
        // While the item's own sub-menu is open it must not be selected again: select() closes
        // deeper levels, and each small mouse move would close and reopen it.
        if (t.levels[d].selected != index || t.levels.size() <= d + 1 || !item.sub)
            select(t, d, isSeparator(item) ? -1 : index, true);
        if (item.sub)
            openSelected(t, d, false);
    } else if (index >= 0 && up) {
        // A copy, because opening a sub-menu may move the levels this item lies in.
        const MenuItem item = t.levels[d].items[static_cast<std::size_t>(index)];
        if (item.sub)
            openSelected(t, d, false);
        else
            choose(t, item);
    }
    return true;
}

// True means the input was used up by the menu; for false the loop dispatches the message as
// usual.
bool handleInput(Tracker& t, const MSG& m)
{
    if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
        (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK))
        return onMouse(t, m);
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        onKey(t, static_cast<UINT>(m.wParam));
        return true;
    case WM_CHAR:
    case WM_SYSCHAR:
        onCharacter(t, static_cast<char32_t>(m.wParam));
        return true;
    // Key releases are swallowed, so the windows below do not see the end of a key press meant for
    // the menu.
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return true;
    default:
        return false;
    }
}

bool headless()
{
    return dynamic_cast<AHeadlessDisplay*>(&ADisplay::current()) != nullptr;
}

// The items of a menu's tree that a user can pick, for checking an agent's answer.
bool pickable(HMENU menu, UINT command, int depth = 0)
{
    // Stops if menus contain each other. Commands below a disabled sub-menu do not count, since a
    // user could not reach them.
    if (depth > 64)
        return false;
    for (const MenuItem& item : snapshot(menu)) {
        if (item.sub && enabled(item) && pickable(item.sub, command, depth + 1))
            return true;
        if (!item.sub && !isSeparator(item) && enabled(item) && item.id == command)
            return true;
    }
    return false;
}

AUserPrompt menuPrompt(const Level& level)
{
    AUserPrompt prompt;
    prompt.kind = AUserPrompt::Kind::Menu;
    prompt.menuWindow = level.window;
    // Separators stay in as "-", so the choices keep the same positions as the items.
    for (const MenuItem& item : level.items)
        prompt.choices.push_back(isSeparator(item) ? std::string("-") : plainText(item.text));
    return prompt;
}

// Asks the agent about the innermost open menu; false when the answer ends the menu.
void askAgent(Tracker& t)
{
    const AMenuAnswer answer = AUserAgent::current().trackMenu(menuPrompt(t.levels.back()));
    if (answer.kind == AMenuAnswer::Kind::Command) {
        // The command may lie anywhere in the tree of the outermost menu, not just in the pop-up
        // shown; one that cannot be picked cancels.
        if (pickable(t.levels.front().menu, answer.command)) {
            t.result = answer.command;
            t.done = true;
        } else {
            cancel(t);
        }
    } else if (answer.kind == AMenuAnswer::Kind::Cancel) {
        cancel(t);
    }
}

// Runs the loop until a command is chosen, the menu is cancelled or (menu bars) another bar
// item is to open. Headless, the agent is asked when the menu shows and again whenever the
// input it fed has run out; an answer that feeds nothing cancels.
void runLoop(Tracker& t)
{
    const bool ask = headless();
    bool fedNothing = false;
    // asked outlives a single pass, so moving along a menu bar does not ask at once for each
    // pop-up.
    if (ask && !t.asked) {
        t.asked = true;
        askAgent(t);
        fedNothing = true;
    }
    while (!t.done) {
        // Checked on each round, because a message handled in the last one may have destroyed the
        // owner or the menu window.
        if (!IsWindow(t.owner) || t.levels.empty() || !IsWindow(t.levels.front().window)) {
            cancel(t);
            break;
        }
        // On a display, a menu that lost the capture (the application lost the desktop's focus,
        // WM_CANCELMODE) closes.
        if (!ask && GetCapture() != t.levels.front().window) {
            cancel(t);
            break;
        }
        MSG m{};
        // No window filter: paints and timers of the thread's other windows go on while the menu
        // is open.
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (!ask) {
                WaitMessage();
                continue;
            }
            // The agent has been asked and no message has come since; asking once more could go on
            // for ever.
            if (fedNothing) {
                cancel(t);
                break;
            }
            askAgent(t);
            fedNothing = true;
            continue;
        }
        fedNothing = false;
        if (m.message == WM_QUIT) {
            // The quit message has been taken off the queue, so it is posted again for the loop
            // outside this one.
            PostQuitMessage(static_cast<int>(m.wParam));
            cancel(t);
            break;
        }
        if (handleInput(t, m))
            continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Clears the pointer on leaving the scope, also by an exception, so it never points to a finished
// session's Tracker.
struct TrackerScope {
    explicit TrackerScope(Tracker* t) { t_tracker = t; }
    ~TrackerScope() { t_tracker = nullptr; }
    TrackerScope(const TrackerScope&) = delete;
    TrackerScope& operator=(const TrackerScope&) = delete;
};

// One pop-up session: opens the menu, runs the loop, closes every level.
void trackOnce(Tracker& t, HMENU menu, int x, int y, const RECT* exclude)
{
    TrackerScope scope(&t);
    if (!openLevel(t, menu, 0, x, y, t.flags, exclude)) {
        cancel(t);
        return;
    }
    // With the capture, mouse input outside the pop-ups comes here too, which is how a press
    // elsewhere can cancel the menu.
    SetCapture(t.levels.front().window);
    runLoop(t);
    // Another window may have taken the capture in the meantime; then it is not ours to release.
    if (GetCapture() == t.levels.front().window)
        ReleaseCapture();
    // Done while the tracker is still set, so windows that remain can find their levels until each
    // one closes.
    closeLevelsFrom(t, 0);
}

void endLoop(Tracker& t)
{
    if (notify(t)) {
        // Flags of 0xFFFF with a null menu tell the owner that the menu has closed.
        SendMessage(t.owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessage(t.owner, WM_EXITMENULOOP, t.barMenu ? FALSE : TRUE, 0);
    }
}

} // namespace

HMENU CreateMenu()
{
    return newMenu(false);
}

HMENU CreatePopupMenu()
{
    return newMenu(true);
}

// Sub-menus go with it. An item elsewhere that still names a destroyed menu keeps its handle,
// which is then found to name nothing.
BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard lock(g_mutex);
    if (!menuOf(menu))
        return FALSE;
    destroyLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    std::lock_guard lock(g_mutex);
    return menuOf(menu) != nullptr;
}

namespace
{
// Builds the items of a resource menu, sub-menus first. Nesting deeper than 64 fails, and
// LoadMenu() then destroys what was built.
bool fillFromTemplate(HMENU menu, const std::vector<ui::AMenuItem>& items, int depth)
{
    if (depth > 64)
        return false;
    for (const ui::AMenuItem& item : items) {
        const UINT flags = item.flags & ~static_cast<UINT>(MF_POPUP);
        if (item.flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            if (!fillFromTemplate(sub, item.items, depth + 1) ||
                !AppendMenu(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item.text.c_str())) {
                // The sub-menu does not belong to the parent yet, so destroying the parent would
                // leave it behind.
                DestroyMenu(sub);
                return false;
            }
        } else if (!AppendMenu(menu, flags, static_cast<UINT_PTR>(item.id), item.text.c_str())) {
            return false;
        }
    }
    return true;
}
} // namespace

// Gives the caller a new menu, or null when the module, the resource or the building fails; a
// half-built menu is destroyed first.
HMENU LoadMenu(const char* module, UINT id, std::string* error)
{
    const ui::AResourceSet* set = ui::AResourceSet::find(module ? module : "", error);
    const ui::AMenuTemplate* resource = set ? set->menu(static_cast<int>(id), error) : nullptr;
    if (!resource)
        return nullptr;
    HMENU menu = CreateMenu();
    if (!fillFromTemplate(menu, resource->items, 0)) {
        DestroyMenu(menu);
        if (error)
            *error = "menu " + std::to_string(id) + " could not be built";
        return nullptr;
    }
    return menu;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text)
{
    // The overload decides between text and owner-drawn, whatever the flag says. The position is
    // unused when appending.
    return insertLocked(menu, 0, flags & ~MF_OWNERDRAW, item, text, 0, true);
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, ULONG_PTR ownerDrawData)
{
    return insertLocked(menu, 0, flags | MF_OWNERDRAW, item, nullptr, ownerDrawData, true);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text)
{
    return insertLocked(menu, position, flags & ~MF_OWNERDRAW, item, text, 0, false);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, ULONG_PTR ownerDrawData)
{
    return insertLocked(menu, position, flags | MF_OWNERDRAW, item, nullptr, ownerDrawData, false);
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text)
{
    return modifyLocked(menu, position, flags & ~MF_OWNERDRAW, item, text, 0);
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, ULONG_PTR ownerDrawData)
{
    return modifyLocked(menu, position, flags | MF_OWNERDRAW, item, nullptr, ownerDrawData);
}

namespace
{
BOOL removeItem(HMENU menu, UINT position, UINT flags, bool destroySub)
{
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(menu), position, flags);
    if (!at)
        return FALSE;
    // Read before erasing, after which `at` would refer to the following item or to none.
    const HMENU sub = at->sub;
    at.menu->items.erase(at.menu->items.begin() + static_cast<std::ptrdiff_t>(at.index));
    if (sub && destroySub)
        destroyLocked(sub);
    return TRUE;
}
} // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    // The sub-menu stays alive, and whoever holds its handle must destroy it or attach it again.
    return removeItem(menu, position, flags, false);
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    return removeItem(menu, position, flags, true);
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    // The one flag argument says both how to find the item and what its new state is; with neither
    // grey nor disabled set, the item is enabled. The result is the former state, or -1 when there
    // is no such item.
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(menu), item, enable);
    if (!at)
        return static_cast<UINT>(-1);
    const UINT previous = at->state & (MF_GRAYED | MF_DISABLED);
    at->state = (at->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(menu), item, check);
    if (!at)
        return static_cast<DWORD>(-1);
    const DWORD previous = at->state & MF_CHECKED;
    // A flag argument without MF_CHECKED removes the mark; the other state bits stay.
    at->state = (at->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT item, UINT flags)
{
    std::lock_guard lock(g_mutex);
    Menu* m = menuOf(menu);
    if (!m)
        return FALSE;
    bool found = false;
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& at = m->items[i];
        const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : at.id;
        // Sub-menus, separators and items outside first to last keep their marks; both ends belong
        // to the group.
        if (at.sub || isSeparator(at) || key < first || key > last)
            continue;
        if (key == item) {
            at.state |= MF_CHECKED;
            found = true;
        } else {
            at.state &= ~MF_CHECKED;
        }
    }
    // With ids 10 to 13 and item 12, 12 is checked and the others are cleared. An item outside the
    // range clears the whole group and gives FALSE.
    return found;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard lock(g_mutex);
    const Menu* m = menuOf(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard lock(g_mutex);
    const Menu* m = menuOf(menu);
    // An item with a sub-menu has no command id to give and reads as -1, like a bad position.
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size() ||
        m->items[static_cast<std::size_t>(position)].sub)
        return static_cast<UINT>(-1);
    return m->items[static_cast<std::size_t>(position)].id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard lock(g_mutex);
    const Menu* m = menuOf(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size())
        return nullptr;
    return m->items[static_cast<std::size_t>(position)].sub;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(menu), item, flags);
    if (!at)
        return static_cast<UINT>(-1);
    UINT state = (at->type & kTypeBits) | (at->state & kStateBits);
    if (at->sub) {
        const Menu* sub = menuOf(at->sub);
        // The number of sub-menu items goes in the second byte, so it is capped at 255: five items
        // add 0x500.
        state |= MF_POPUP | (static_cast<UINT>(sub ? std::min<std::size_t>(sub->items.size(), 255) : 0) << 8);
    }
    return state;
}

int GetMenuString(HMENU menu, UINT item, LPSTR out, int size, UINT flags)
{
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(menu), item, flags);
    if (!at)
        return 0;
    const std::string& text = at->text;
    // Without a buffer the result is the length needed, not counting the terminator.
    if (!out || size <= 0)
        return static_cast<int>(text.size());
    // One byte is kept for the terminator: "Open file" into 5 bytes gives "Open" and returns 4.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return static_cast<int>(n);
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFO info)
{
    if (!info)
        return FALSE;
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(menu), item, byPosition ? MF_BYPOSITION : 0);
    if (!at)
        return FALSE;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
        info->fType = at->type;
    if (info->fMask & MIIM_STATE)
        info->fState = at->state & kStateBits;
    if (info->fMask & MIIM_ID)
        info->wID = at->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = at->sub;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = at->data;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = at->checkedBitmap;
        info->hbmpUnchecked = at->uncheckedBitmap;
    }
    if (info->fMask & (MIIM_TYPE | MIIM_STRING)) {
        const bool textual = !(at->type & (MFT_OWNERDRAW | MFT_SEPARATOR | MFT_BITMAP));
        const std::string& text = at->text;
        // cch is the buffer size on entry and the number of characters copied on return. Without a
        // buffer it returns the full length, so a caller can ask first and then pass a buffer one
        // byte larger.
        if (info->dwTypeData && info->cch > 0 && textual) {
            const std::size_t n = std::min<std::size_t>(text.size(), info->cch - 1);
            std::copy_n(text.data(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
            info->cch = static_cast<UINT>(n);
        } else {
            info->cch = textual ? static_cast<UINT>(text.size()) : 0;
        }
    }
    return TRUE;
}

namespace
{
// Copies just the fields named in fMask. The caller holds g_mutex, because the sub-menu's handle
// is looked up.
void applyInfo(MenuItem& item, const MENUITEMINFO& info)
{
    // The type goes first: the text step below tests the new type.
    if (info.fMask & (MIIM_TYPE | MIIM_FTYPE))
        item.type = info.fType & kTypeBits;
    if (info.fMask & MIIM_STATE)
        item.state = info.fState & kStateBits;
    if (info.fMask & MIIM_ID)
        item.id = info.wID;
    // A handle that names no menu turns the item into one without a sub-menu.
    if (info.fMask & MIIM_SUBMENU)
        item.sub = menuOf(info.hSubMenu) ? info.hSubMenu : nullptr;
    if (info.fMask & MIIM_DATA)
        item.data = info.dwItemData;
    if (info.fMask & MIIM_CHECKMARKS) {
        item.checkedBitmap = info.hbmpChecked;
        item.uncheckedBitmap = info.hbmpUnchecked;
    }
    // A null text pointer empties the text; owner-drawn items and separators keep what they have.
    if ((info.fMask & (MIIM_TYPE | MIIM_STRING)) && !(item.type & (MFT_OWNERDRAW | MFT_SEPARATOR)))
        item.text = info.dwTypeData ? info.dwTypeData : "";
}
} // namespace

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFO info)
{
    if (!info)
        return FALSE;
    std::lock_guard lock(g_mutex);
    const ItemRef at = findLocked(menuOf(menu), item, byPosition ? MF_BYPOSITION : 0);
    if (!at)
        return FALSE;
    applyInfo(*at.operator->(), *info);
    return TRUE;
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked)
{
    std::lock_guard lock(g_mutex);
    // Other flag bits are masked off, so just the choice between position and command counts.
    const ItemRef at = findLocked(menuOf(menu), item, flags & MF_BYPOSITION);
    if (!at)
        return FALSE;
    at->checkedBitmap = checked;
    at->uncheckedBitmap = unchecked;
    return TRUE;
}

BOOL DrawMenuBar(HWND window)
{
    if (!IsWindow(window))
        return FALSE;
    // The bar is drawn by the frame or by a bar of its own among the frame's children.
    return RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params)
{
    // One session per thread: a handler that tries to open a second menu while one is tracked gets
    // FALSE.
    if (t_tracker || !IsMenu(menu) || !IsWindow(owner))
        return FALSE;
    Tracker t;
    t.owner = owner;
    t.flags = flags;
    if (notify(t))
        SendMessage(owner, WM_ENTERMENULOOP, TRUE, 0);
    trackOnce(t, menu, x, y, params ? &params->rcExclude : nullptr);
    endLoop(t);
    if (!t.result)
        return FALSE;
    // The command is the return value here, and nothing is posted.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(t.result);
    // Posted, not sent, so the command runs after the pop-ups are closed. The message carries the
    // low 16 bits of the id.
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(t.result), 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, LPCRECT)
{
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, LPRECT rect)
{
    // Item rectangles exist only while a menu is open on the calling thread.
    if (!t_tracker || !rect)
        return FALSE;
    for (const Level& level : t_tracker->levels) {
        if (level.menu != menu || position >= level.rects.size())
            continue;
        RECT frame{};
        GetWindowRect(level.window, &frame);
        *rect = level.rects[position];
        // The pop-up's rectangles count from its window's corner; adding the window's position
        // makes them screen coordinates.
        rect->left += frame.left;
        rect->right += frame.left;
        rect->top += frame.top;
        rect->bottom += frame.top;
        return TRUE;
    }
    return FALSE;
}

namespace ui
{

// Null except while an owner answers WM_MEASUREITEM on this thread.
HMENU measuredMenu()
{
    return t_measured;
}

// Gives one rectangle per item, in the coordinates of `bar`, wrapping into further rows; the
// bottom of `bar` is not used.
std::vector<RECT> layoutMenuBar(HMENU menu, const RECT& bar)
{
    const std::vector<MenuItem> items = snapshot(menu);
    const int rowHeight = GetSystemMetrics(SM_CYMENU);
    std::vector<RECT> rects;
    int x = bar.left, y = bar.top;
    for (const MenuItem& item : items) {
        int w = isSeparator(item) ? 6 : textWidth(plainText(item.text)) + 2 * kBarPadding;
        // Widths 90, 80 and 60 in a bar 200 wide put the third item on a second row, as 170 + 60
        // is over 200. An item at the start of a row stays there even if it is too wide, so no row
        // is empty.
        if (x > bar.left && (x + w > bar.right || (item.type & (MFT_MENUBREAK | MFT_MENUBARBREAK)))) {
            x = bar.left;
            y += rowHeight;
        }
        rects.push_back(RECT{x, y, x + w, y + rowHeight});
        x += w;
    }
    return rects;
}

int menuBarHeight(HMENU menu, int width)
{
    // The bottom of the last item is the height, as the layout starts at 0; an empty menu still
    // gets one row.
    const std::vector<RECT> rects = layoutMenuBar(menu, RECT{0, 0, width, 0});
    const int rowHeight = GetSystemMetrics(SM_CYMENU);
    return rects.empty() ? rowHeight : static_cast<int>(rects.back().bottom);
}

void drawMenuBar(CDC* dc, HMENU menu, const RECT& bar, int hot)
{
    if (!dc)
        return;
    fill(dc, bar.left, bar.top, bar.right, bar.bottom, COLOR_MENU);
    const std::vector<MenuItem> items = snapshot(menu);
    const std::vector<RECT> rects = layoutMenuBar(menu, bar);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        if (isSeparator(item))
            continue;
        const RECT& r = rects[i];
        const bool selected = static_cast<int>(i) == hot;
        if (selected)
            fill(dc, r.left, r.top, r.right, r.bottom, COLOR_HIGHLIGHT);
        const ARect area{r.left, r.top, r.right, r.bottom};
        // Disabled items look as they do in a pop-up: grey over a light copy, without the copy
        // when highlighted.
        if (!enabled(item)) {
            if (!selected)
                drawText(dc, item.text, ARect{area.left + 1, area.top + 1, area.right + 1, area.bottom + 1},
                         DT_CENTER, GetSysColor(COLOR_BTNHIGHLIGHT));
            drawText(dc, item.text, area, DT_CENTER, GetSysColor(COLOR_GRAYTEXT));
        } else {
            drawText(dc, item.text, area, DT_CENTER,
                     GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        }
    }
}

// The same layout as for drawing, so a hit matches what is seen. Separators are hit too; -1 is
// returned outside the items.
int menuBarHitTest(HMENU menu, const RECT& bar, POINT point)
{
    const std::vector<RECT> rects = layoutMenuBar(menu, bar);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const RECT& r = rects[i];
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

UINT trackMenuBar(HWND frame, HMENU menu, const RECT& barScreen, int index)
{
    if (t_tracker || !IsMenu(menu) || !IsWindow(frame))
        return 0;
    // One copy serves the whole session, so the indexes keep matching barRects even if a handler
    // changes the menu.
    const std::vector<MenuItem> items = snapshot(menu);
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return 0;
    Tracker t;
    t.owner = frame;
    t.barMenu = menu;
    t.barRects = layoutMenuBar(menu, barScreen);
    SendMessage(frame, WM_ENTERMENULOOP, FALSE, 0);
    SendMessage(frame, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    // Each pass opens one bar item's pop-up; a pass that ends on another bar item starts the next.
    for (int passes = 0; passes < 1000 && index >= 0; ++passes) {
        // Each pass starts without a target or result, while asked and the owner carry over.
        t.barIndex = index;
        t.barTarget = -1;
        t.done = false;
        t.result = 0;
        const MenuItem& item = items[static_cast<std::size_t>(index)];
        const RECT& r = t.barRects[static_cast<std::size_t>(index)];
        // A bar item without a sub-menu is a command and is chosen at once, with no pop-up.
        if (!item.sub) {
            if (enabled(item) && !isSeparator(item))
                t.result = item.id;
            break;
        }
        if (!enabled(item))
            break;
        // The pop-up hangs from the item's lower left corner; passing the item as the excluded
        // rectangle lets it open above when there is no room below.
        trackOnce(t, item.sub, r.left, r.bottom, &r);
        // A command ends the loop, and so does a cancelled menu, which leaves barTarget at -1.
        index = t.result ? -1 : t.barTarget;
    }
    endLoop(t);
    // The command is both posted to the frame and returned, so a caller must not run it a second
    // time.
    if (t.result)
        PostMessage(frame, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(t.result), 0), 0);
    return t.result;
}

} // namespace ui
