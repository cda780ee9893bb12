/*
 * Keeps the process's windows and carries out the platform's window calls on them: creation and
 * destruction, tree and z-order, geometry, painting and default message processing. Window records
 * live in g_windows, and g_mutex guards them together with the class, z-order and DC tables.
 * Functions ending in Locked expect that lock to be held, while the public calls take it for a
 * short block and send messages after letting it go, since default processing locks again.
 * Invalidation collects an update region, WM_PAINT draws through a DC into the window's client
 * surface, and EndPaint tells the display. composeWindow then joins frames, captions and client
 * surfaces into one picture of a top-level window.
 */
#include "ui/window/WinWindow.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"
#include "ui/window/internal/InputContextState.h"
#include "ui/window/internal/WindowState.h"
#include "win/WinKernel.h"
#include "win/WinThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{

// The registered description, shared by the windows made from it. They read style, cursor and
// background through it for as long as they live, while the procedure is copied into each window
// at creation.
struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
};

// The record behind an HWND. g_windows keeps it alive, and code that needs it beyond the lock
// holds a shared_ptr. Apart from `procedure`, which is atomic, its fields are read and written
// under g_mutex once the window is in the table.
struct Window : AMessageTarget {
    HWND handle = nullptr;
    DWORD thread = 0;
    std::shared_ptr<WindowClass> windowClass;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;      // children only
    HWND owner = nullptr;       // top-level windows only
    std::vector<HWND> children; // z-order, topmost first
    RECT rect{};                // parent's client coordinates, or screen for top-level windows
    std::string text;
    HICON smallIcon = nullptr; // WM_SETICON / WM_GETICON (not owned)
    HICON bigIcon = nullptr;
    std::atomic<WNDPROC> procedure{nullptr}; // read without the lock on every message
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    // Client coordinates of what still needs painting. After a change markPaintLocked must run, so
    // that the message queue knows whether a WM_PAINT is due.
    CRgn update;
    // Whether the next BeginPaint sends WM_ERASEBKGND. Invalidations add to it, and it falls back
    // to false when the update region becomes empty.
    bool erase = false;
    // Set once by destroyTree and not cleared, so a nested or repeated destruction of the same
    // window stops early.
    bool destroying = false;
    // Set by the default WM_NCACTIVATE and read when the caption is drawn, to choose between
    // active and inactive colours.
    bool captionActive = false;
    RECT normalRect{}; // a maximised or minimised top-level window's rectangle when restored
    // The pixels of the client area without the frame. It may be null or of an old size until
    // surfaceLocked is called.
    std::unique_ptr<CBitmap> surface;

    // Entry point for the message layer, which knows a window as an AMessageTarget.
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Guards every table and window field below; never held while a procedure runs.
std::mutex g_mutex;
// Keyed by classKey, so lookups ignore ASCII case while the record keeps the name as it was
// registered.
std::map<std::string, std::shared_ptr<WindowClass>> g_classes;
std::unordered_map<HWND, std::shared_ptr<Window>> g_windows;
std::vector<HWND> g_topLevels; // z-order, topmost first
// DCs handed out by GetDC and BeginPaint. Each stays here until ReleaseDC, which EndPaint also
// calls.
std::unordered_map<HDC, std::unique_ptr<CDC>> g_dcs;
// Handles are running numbers and not pointers, so one already released is simply not found in
// g_dcs.
std::uintptr_t g_nextDc = 0x100;

// One per thread, so a hook set by one thread does not catch a window that another thread creates
// at the same time.
thread_local AWindowCreationHook t_creationHook;

// Folds only A to Z, independent of the locale: "Edit" and "EDIT" both give "edit". A null name
// gives the empty key.
std::string classKey(LPCSTR name)
{
    std::string key = name ? name : "";
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// The caller must hold g_mutex, and the pointer must not be used after the lock is released,
// because another thread may then erase the record.
Window* findLocked(HWND window)
{
    auto at = g_windows.find(window);
    return at == g_windows.end() ? nullptr : at->second.get();
}

// Takes the lock itself, so it must not be called with g_mutex held (the mutex is not recursive).
// The shared_ptr keeps the record alive after the lock is gone; its fields still need the lock.
std::shared_ptr<Window> share(HWND window)
{
    std::lock_guard lock(g_mutex);
    auto at = g_windows.find(window);
    return at == g_windows.end() ? nullptr : at->second;
}

// Despite taking a pointer it looks at nothing but null, and sets the thread's last error as a
// side effect. Callers use it directly as their early-out test.
bool invalid(Window* window)
{
    if (!window)
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    return !window;
}

LONG width(const RECT& r)
{
    return r.right - r.left;
}
LONG height(const RECT& r)
{
    return r.bottom - r.top;
}

// Worked out from the style bits on each call and not cached, so a style change alters the client
// size at once.
RECT insetsOf(const Window& w)
{
    return nonClientInsets(w.style, w.exStyle);
}

// Never negative: a window 10 wide with a sizing frame and a client edge has insets of 6 on both
// sides, and 10 - 12 becomes 0.
LONG clientWidth(const Window& w)
{
    const RECT in = insetsOf(w);
    return std::max<LONG>(0, width(w.rect) - in.left - in.right);
}
LONG clientHeight(const Window& w)
{
    const RECT in = insetsOf(w);
    return std::max<LONG>(0, height(w.rect) - in.top - in.bottom);
}

// The screen position of the window's top-left corner.
POINT windowOriginLocked(const Window& w)
{
    // A child's rect is relative to its parent's client area, so each level adds the parent's
    // corner and its insets. A child at (10, 20) in a top-level window at (100, 100) with a sizing
    // frame and caption (insets 4 and 23) is at (114, 143).
    POINT p{w.rect.left, w.rect.top};
    for (const Window* at = &w; at->parent;) {
        Window* parent = findLocked(at->parent);
        // A parent no longer in the table ends the walk with the sum so far.
        if (!parent)
            break;
        const RECT in = insetsOf(*parent);
        p.x += parent->rect.left + in.left;
        p.y += parent->rect.top + in.top;
        at = parent;
    }
    return p;
}

// The window's origin plus its own insets; the walk in windowOriginLocked adds those of the
// ancestors alone.
POINT clientOriginLocked(const Window& w)
{
    POINT p = windowOriginLocked(w);
    const RECT in = insetsOf(w);
    return POINT{p.x + in.left, p.y + in.top};
}

COLORREF backgroundColour(const WindowClass& c, bool* has)
{
    // The class background is a system colour index plus one and not a brush object, which leaves
    // 0 to mean "none": a value of 6 is colour index 5. Without a background the result is white
    // and `*has` is false, so callers can tell it from a chosen white.
    const auto value = reinterpret_cast<std::uintptr_t>(c.background);
    *has = value != 0;
    return value ? gdi::GetSysColor(static_cast<int>(value - 1)) : RGB(255, 255, 255);
}

// The client surface at the client size (at least 1 × 1): a fresh one, filled with the class
// background, when there is none of that size yet. It is made when it is drawn into or shown,
// not at each change of size or style, so that a window laid out several times before it is
// first drawn (a new frame and its view) makes one surface and not one per step; its pixels
// before a resize are not kept anyway. False when none can be made.
bool surfaceLocked(Window& w)
{
    // An empty client area still gets a 1 × 1 bitmap, so drawing into it needs no special case.
    const int cw = std::clamp<LONG>(clientWidth(w), 1, CBitmap::kMaxSide);
    const int ch = std::clamp<LONG>(clientHeight(w), 1, CBitmap::kMaxSide);
    if (w.surface && w.surface->GetWidth() == cw && w.surface->GetHeight() == ch)
        return true;
    auto surface = std::make_unique<CBitmap>();
    // When the new bitmap cannot be made, an existing surface of another size stays in use. A true
    // result therefore promises a surface, but not its size.
    if (!surface->CreateBitmap(cw, ch, 1, 24))
        return w.surface != nullptr;
    bool has = false;
    const COLORREF fill = backgroundColour(*w.windowClass, &has);
    CDC dc;
    // Filled before it is put in place, so w.surface never holds a bitmap with undefined pixels.
    dc.attachRaster(surface.get(), CDC::kWindow);
    dc.FillSolidRect(ARect(0, 0, cw, ch), fill);
    w.surface = std::move(surface);
    return true;
}

// A window shows only when it and each window above it have WS_VISIBLE; its own bit may be set
// while a hidden parent keeps it off the screen.
bool visibleLocked(const Window& w)
{
    for (const Window* at = &w; at; at = at->parent ? findLocked(at->parent) : nullptr)
        if (!(at->style & WS_VISIBLE))
            return false;
    return true;
}

// Passes the state of the update region on to the message queue. It runs under g_mutex and belongs
// after each change to w.update.
void markPaintLocked(Window& w)
{
    SetMessageTargetPaint(w.handle, w.update.isEmpty() ? FALSE : TRUE);
}

// Adds a region in w's client coordinates (null for the whole client area) to what needs painting.
// Hidden windows collect nothing, which is why ShowWindow sets WS_VISIBLE before it calls this.
void invalidateLocked(Window& w, const CRgn* region, bool erase, bool children)
{
    if (!visibleLocked(w))
        return;
    CRgn area;
    // Clipping to the client area keeps the update region within pixels that can be painted. When
    // nothing is left, the children are not visited either.
    area.CreateRectRgn(0, 0, clientWidth(w), clientHeight(w));
    if (region)
        area.CombineRgn(&area, region, RGN_AND);
    if (area.isEmpty())
        return;
    w.update.CombineRgn(&w.update, &area, RGN_OR);
    // Sticky: a later invalidation without erase does not cancel an earlier request to erase.
    w.erase = w.erase || erase;
    markPaintLocked(w);
    if (!children)
        return;
    for (HWND child : w.children) {
        Window* c = findLocked(child);
        if (!c)
            continue;
        CRgn part;
        part.CopyRgn(&area);
        const RECT in = insetsOf(*c);
        // Moves the region into the child's client coordinates by taking off its corner and its
        // insets. With a child at x = 30 and a 1-pixel border, an area starting at x = 50 starts
        // at 19 in the child, and the recursive call clips it there.
        part.OffsetRgn(-(c->rect.left + in.left), -(c->rect.top + in.top));
        invalidateLocked(*c, &part, erase, true);
    }
}

// Takes a region out of the pending update; null clears it all. The children's own update regions
// are not touched.
void validateLocked(Window& w, const CRgn* region)
{
    if (region)
        w.update.CombineRgn(&w.update, region, RGN_DIFF);
    else
        w.update.CreateRectRgn(0, 0, 0, 0);
    // The erase request lasts as long as a part is still pending, and goes with the last of it.
    if (w.update.isEmpty())
        w.erase = false;
    markPaintLocked(w);
}

// Returns the live list and not a copy, so callers change the z-order through it. The list is
// chosen by w.parent, which must still hold the old parent when the window is being unlinked.
std::vector<HWND>& siblingsLocked(Window& w)
{
    if (w.parent)
        if (Window* parent = findLocked(w.parent))
            return parent->children;
    return g_topLevels;
}

void unlinkLocked(Window& w)
{
    std::erase(siblingsLocked(w), w.handle);
}

// Call it with g_mutex released: the receiving procedure, or DefWindowProc after it, takes the
// lock again and would otherwise deadlock.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(window, message, wParam, lParam);
}

} // namespace

LRESULT Window::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Loaded once into a local, so a procedure replaced by SetWindowLongPtr between the test and
    // the call cannot matter. The acquire pairs with the release store there.
    const WNDPROC current = procedure.load(std::memory_order_acquire);
    return current ? current(window, message, wParam, lParam)
                   : DefWindowProc(window, message, wParam, lParam);
}

// The widths that the frame, caption and scroll bars take from each side. Client size, hit testing
// and composing all rest on these numbers, so they must change here together. A sizing frame with
// client edge and caption gives 4 + 2 = 6 on each side and 6 + 19 = 25 at the top.
RECT nonClientInsets(DWORD style, DWORD exStyle)
{
    RECT in{0, 0, 0, 0};
    int frame = 0;
    // The frame kinds exclude one another and the widest wins; the client edge below is added to
    // whichever was chosen.
    if (style & WS_THICKFRAME)
        frame = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = 3;
    else if (style & WS_BORDER)
        frame = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        frame += 2;
    in = RECT{frame, frame, frame, frame};
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both are compared. A plain
    // non-zero test would give a caption to a window that has just a border.
    if ((style & WS_CAPTION) == WS_CAPTION)
        in.top += (exStyle & WS_EX_TOOLWINDOW) ? 15 : 19;
    if (style & WS_VSCROLL)
        in.right += 16;
    if (style & WS_HSCROLL)
        in.bottom += 16;
    return in;
}

// Grows a wanted client rectangle to the window rectangle around it. With a sizing frame and
// caption, (0, 0, 200, 100) becomes (-4, -23, 204, 104). The menu's 19 pixels are added here
// because nonClientInsets counts no menu.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return 0;
    const RECT in = nonClientInsets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top + (menu ? 19 : 0);
    rect->right += in.right;
    rect->bottom += in.bottom;
    return 1;
}

ATOM RegisterClass(const WNDCLASS* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = windowClass->lpszClassName;
    c->style = windowClass->style;
    c->procedure = windowClass->lpfnWndProc;
    c->cursor = windowClass->hCursor;
    c->background = windowClass->hbrBackground;
    c->icon = windowClass->hIcon;
    std::lock_guard lock(g_mutex);
    // emplace leaves an existing entry alone, so a second registration of a name fails and the
    // first class stays in force, even if the names differ only in case.
    if (!g_classes.emplace(classKey(windowClass->lpszClassName), std::move(c)).second) {
        SetLastError(1410); // the class exists
        return 0;
    }
    // Classes are not removed from the table, so its growing size gives each one a different atom:
    // the first gets 0xC001. Windows are created by class name and not by this number.
    return static_cast<ATOM>(0xC000 + g_classes.size());
}

UINT GetClassStyle(HWND window)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    return w ? w->windowClass->style : 0;
}

int GetClassName(HWND window, LPSTR out, int size)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (!w || !out || size <= 0)
        return 0;
    // One byte is kept for the terminator: with size 5, "Button" comes out as "Butt" and the
    // result is 4.
    const int n = std::min<int>(size - 1, static_cast<int>(w->windowClass->name.size()));
    std::memcpy(out, w->windowClass->name.data(), static_cast<std::size_t>(n));
    out[n] = 0;
    return n;
}

// Arms the hook for the next window this thread creates. Setting it again before then replaces the
// earlier one.
void SetWindowCreationHook(AWindowCreationHook hook)
{
    t_creationHook = std::move(hook);
}

// Builds the record under the lock, registers it for messages, links it into the tree, then runs
// the creation hook and sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE before showing it. Any
// of these handlers may destroy the window, so the result is null unless it still exists at the
// end.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    ui::registerControlClasses();
    auto w = std::make_shared<Window>();
    {
        std::lock_guard lock(g_mutex);
        auto at = g_classes.find(classKey(className));
        if (at == g_classes.end()) {
            SetLastError(1407); // no such class
            return nullptr;
        }
        Window* parentWindow = parent ? findLocked(parent) : nullptr;
        // A given parent must exist whatever the style, and a WS_CHILD window must have one.
        if ((parent && !parentWindow) || ((style & WS_CHILD) && !parentWindow)) {
            SetLastError(static_cast<DWORD>(parent ? ERROR_INVALID_WINDOW_HANDLE : 1406));
            return nullptr;
        }
        w->windowClass = at->second;
        // Each window has its own copy, so subclassing one window through SetWindowLongPtr leaves
        // its class and the other windows as they are.
        w->procedure.store(at->second->procedure);
        w->style = style;
        w->exStyle = exStyle;
        if (style & WS_CHILD) {
            w->parent = parent;
            // For a child window the menu argument carries the control id that GetDlgItem searches
            // for.
            w->id = static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(menu));
        } else if (parentWindow) {
            // The owner of a top-level window is the top-level window above the given one.
            Window* top = parentWindow;
            // Climbs from the given window to its root, so passing a control inside a frame makes
            // the frame the owner.
            while (top->parent && findLocked(top->parent))
                top = findLocked(top->parent);
            w->owner = top->handle;
        }
        // The default in x settles y too, and below the default in cx settles cy, whatever the
        // caller passed for the second value.
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        if (cx == CW_USEDEFAULT) {
            cx = 640;
            cy = 480;
        }
        // Negative sizes become 0, so right and bottom are never smaller than left and top.
        w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
        w->text = windowName ? windowName : "";
        w->update.CreateRectRgn(0, 0, 0, 0);
        // DestroyWindow refuses calls from any other thread.
        w->thread = GetCurrentThreadId();
    }
    // Done without g_mutex. The window has a handle from here on, but the calls in this layer do
    // not find it until it is in g_windows.
    HWND handle = RegisterMessageTarget(w);
    if (!handle)
        return nullptr;
    {
        std::lock_guard lock(g_mutex);
        // Looked up again because the lock was released in between; a pointer kept from the first
        // block could be stale.
        Window* parentWindow = w->parent ? findLocked(w->parent) : nullptr;
        if (w->parent && !parentWindow) {
            // The parent went away meanwhile (destroyed by its thread).
            UnregisterMessageTarget(handle);
            SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
            return nullptr;
        }
        w->handle = handle;
        // Entered in the table and linked at the front of its siblings under one lock, so no other
        // thread sees one without the other. The newest window is the topmost.
        g_windows.emplace(handle, w);
        if (parentWindow)
            parentWindow->children.insert(parentWindow->children.begin(), handle);
        else
            g_topLevels.insert(g_topLevels.begin(), handle);
    }
    if (t_creationHook) {
        // Taken out and cleared before the call, so a window created from inside the hook does not
        // run it again. The hook comes before WM_NCCREATE, so it can subclass the window and see
        // its first messages.
        AWindowCreationHook hook = std::move(t_creationHook); // runs once
        t_creationHook = nullptr;
        hook(handle);
    }
    // x, y, cx and cy already hold the values that replaced CW_USEDEFAULT, so handlers do not meet
    // the marker.
    CREATESTRUCT create{param,      instance,  menu,   parent, cy, cx, y, x, static_cast<LONG>(style),
                        windowName, className, exStyle};
    // A zero answer refuses the window, while for WM_CREATE below the refusal is -1. In both cases
    // the window is already linked, so it is taken down through DestroyWindow.
    if (!send(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (send(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // A WM_CREATE handler can accept and still have destroyed the window.
    if (!IsWindow(handle))
        return nullptr;
    RECT client{};
    GetClientRect(handle, &client);
    send(handle, WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    send(handle, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    if (style & WS_VISIBLE) {
        {
            std::lock_guard lock(g_mutex);
            // WS_VISIBLE has been in the style since the start. It is taken off so that ShowWindow
            // sees a change from hidden to shown; otherwise it would send no WM_SHOWWINDOW and
            // invalidate nothing.
            if (Window* made = findLocked(handle))
                made->style &= ~WS_VISIBLE;
        }
        ShowWindow(handle, SW_SHOW);
    }
    return IsWindow(handle) ? handle : nullptr;
}

namespace
{

// Sends WM_DESTROY down the tree (the window first), collecting the windows in the order they
// receive WM_NCDESTROY (children first).
void destroyTree(HWND window, std::vector<HWND>& order)
{
    std::vector<HWND> children;
    std::vector<HWND> owned;
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (!w || w->destroying)
            return;
        // Marked under the same lock as the test, before any message goes out, so a DestroyWindow
        // from a handler cannot walk this window a second time.
        w->destroying = true;
        // Copies are taken because handlers below may create, destroy or reorder windows while the
        // lists are being walked.
        children = w->children;
        // A window keeps no list of those it owns, so the whole table is searched.
        for (auto& [handle, other] : g_windows)
            if (other->owner == window && !other->destroying)
                owned.push_back(handle);
    }
    // Owned windows are destroyed completely, WM_NCDESTROY included, before their owner gets its
    // WM_DESTROY.
    for (HWND each : owned)
        DestroyWindow(each);
    windowDestroyed(window);
    inputContextWindowDestroyed(window);
    send(window, WM_DESTROY, 0, 0);
    for (HWND child : children)
        destroyTree(child, order);
    // Added after its children. For A with children B and C, and D in B, WM_DESTROY goes A, B, D,
    // C, while the list reads D, B, C, A.
    order.push_back(window);
}

} // namespace

// Works in two passes: destroyTree sends WM_DESTROY down the tree, then each collected window gets
// WM_NCDESTROY and leaves the tables. Until its turn comes in the second pass, its handle still
// answers calls, so handlers can ask for its text, parent or user data.
BOOL DestroyWindow(HWND window)
{
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (invalid(w))
            return 0;
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
            return 0;
        }
        // A WM_DESTROY handler may call this again for the same window; that counts as success and
        // does nothing.
        if (w->destroying)
            return 1;
        if (w->style & WS_VISIBLE)
            if (Window* parent = w->parent ? findLocked(w->parent) : nullptr) {
                // The parent must repaint what the window covered. It is done here, while the
                // window is still linked and its rectangle known.
                CRgn area;
                area.CreateRectRgn(w->rect.left, w->rect.top, w->rect.right, w->rect.bottom);
                invalidateLocked(*parent, &area, true, false);
            }
    }
    // GetParent also returns the owner of a top-level window, so a parent alone does not make it a
    // child; the style bit decides. The display is told about the windows that are not children.
    if (!GetParent(window) || !(GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD))
        ADisplay::current().windowGone(window);
    std::vector<HWND> order;
    destroyTree(window, order);
    for (HWND each : order) {
        send(each, WM_NCDESTROY, 0, 0);
        // Declared outside the locked block, so the record, with its surface, is released after
        // the mutex is free and after the message target is unregistered.
        std::shared_ptr<Window> keep; // freed once no handler holds it
        {
            std::lock_guard lock(g_mutex);
            auto at = g_windows.find(each);
            if (at == g_windows.end())
                continue;
            keep = at->second;
            unlinkLocked(*keep);
            g_windows.erase(at);
        }
        UnregisterMessageTarget(each);
    }
    return 1;
}

BOOL IsWindow(HWND window)
{
    std::lock_guard lock(g_mutex);
    return g_windows.count(window) ? 1 : 0;
}

// Lets a subclassing procedure pass a message on to the one it replaced. A null procedure goes to
// the default processing, as in Window::handleMessage.
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure ? procedure(window, message, wParam, lParam)
                     : DefWindowProc(window, message, wParam, lParam);
}

// Returns 0 for a bad handle or index, but 0 can also be the stored value; the last error is set
// in the failing cases.
LONG_PTR GetWindowLongPtr(HWND window, int index)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w))
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->procedure.load());
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_HWNDPARENT:
        // The parent for a child, the owner for an owned top-level window, as GetParent returns.
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    default:
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
}

// Changes the stored value and nothing else: no message is sent, nothing is repainted and the
// window is not relinked. After a style change that alters the frame, SetWindowPos with
// SWP_FRAMECHANGED makes the window repaint. GWLP_HWNDPARENT can be read but not set.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w))
        return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->procedure.load());
        w->procedure.store(reinterpret_cast<WNDPROC>(value), std::memory_order_release);
        break;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        break;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        break;
    default:
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    return old;
}

HWND GetParent(HWND window)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    return w ? (w->parent ? w->parent : w->owner) : nullptr;
}

// Relinks the window as topmost child of the new parent, or as topmost top-level window for null.
// Its rect keeps its numbers, which from then on count from the new parent's client area. Null is
// returned for a failure and also for a window that had no parent.
HWND SetParent(HWND window, HWND parent)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    Window* p = parent ? findLocked(parent) : nullptr;
    if (!w || (parent && !p))
        return nullptr;
    // Starts at the new parent itself, so making a window its own parent is refused as well. A
    // cycle would keep the walks up the tree from ending.
    for (Window* at = p; at; at = at->parent ? findLocked(at->parent) : nullptr)
        if (at == w)
            return nullptr; // a window cannot become its own descendant
    HWND old = w->parent;
    // Must come before w->parent changes, because the old sibling list is found through it.
    unlinkLocked(*w);
    w->parent = parent;
    if (parent) {
        // Keeps the style in step with the link: DefWindowProc and DestroyWindow go by WS_CHILD to
        // tell children from top-level windows.
        w->style = (w->style & ~WS_POPUP) | WS_CHILD;
        p->children.insert(p->children.begin(), window);
    } else {
        w->style &= ~WS_CHILD;
        g_topLevels.insert(g_topLevels.begin(), window);
    }
    return old;
}

// Returns a copy in z-order, so the caller can send messages or destroy windows while going
// through it. Null stands for the desktop and gives the top-level windows.
std::vector<HWND> windowChildren(HWND window)
{
    std::lock_guard lock(g_mutex);
    if (!window)
        return g_topLevels;
    Window* w = findLocked(window);
    return w ? w->children : std::vector<HWND>{};
}

// Child and owner are answered from the record itself; the other relations are neighbours in the
// z-order list, where "next" means further down.
HWND GetWindow(HWND window, UINT relation)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (!w)
        return nullptr;
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER)
        return w->owner;
    const std::vector<HWND>& siblings = siblingsLocked(*w);
    auto at = std::find(siblings.begin(), siblings.end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return at + 1 < siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV:
        return at > siblings.begin() ? *(at - 1) : nullptr;
    default:
        return nullptr;
    }
}

// GA_PARENT gives the direct parent, null for a top-level window. Any other flag climbs to the
// root. Owners are not followed.
HWND GetAncestor(HWND window, UINT flags)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (!w)
        return nullptr;
    if (flags == GA_PARENT)
        return w->parent;
    while (w->parent && findLocked(w->parent))
        w = findLocked(w->parent);
    return w->handle;
}

HWND GetTopWindow(HWND window)
{
    std::vector<HWND> list = windowChildren(window);
    return list.empty() ? nullptr : list.front();
}

// True at any depth below `parent`, but not for the window itself.
BOOL IsChild(HWND parent, HWND window)
{
    std::lock_guard lock(g_mutex);
    for (Window* w = findLocked(window); w && w->parent; w = findLocked(w->parent))
        if (w->parent == parent)
            return 1;
    return 0;
}

HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(dialog);
    if (!w)
        return nullptr;
    // Searches direct children only, topmost first, so with duplicate ids the one highest in the
    // z-order is found.
    for (HWND child : w->children)
        if (Window* c = findLocked(child); c && c->id == id)
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND window)
{
    return static_cast<int>(GetWindowLongPtr(window, GWLP_ID));
}

// Changes the state bits and the visibility under the lock, and sends the messages, moves and
// activation after it. The result is whether the window was visible before, not whether the call
// succeeded.
BOOL ShowWindow(HWND window, int command)
{
    bool wasVisible;
    bool show = command != SW_HIDE;
    bool topLevel;
    DWORD oldState = 0;
    DWORD newState = 0;
    RECT normal{};
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (invalid(w))
            return 0;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = !w->parent;
        // Compared with the state after the command to see whether the window has to move. SW_SHOW
        // and SW_HIDE leave these bits alone, so a maximised window hidden and shown again stays
        // maximised.
        oldState = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
        if (command == SW_MAXIMIZE)
            w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        else if (command == SW_RESTORE || command == SW_SHOWNORMAL)
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        newState = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
        // The rectangle it had before it was maximised or minimised is the one it gets back.
        if (!oldState && newState)
            w->normalRect = w->rect;
        // Going from maximised to minimised leaves normalRect as it was, because oldState is not
        // zero then; restoring leads back to the rectangle from before the first step.
        normal = w->normalRect;
    }
    if (wasVisible != show) {
        // Sent while the style still shows the old visibility, which changes after the handler
        // returns.
        send(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
        std::lock_guard lock(g_mutex);
        // Looked up again, since the WM_SHOWWINDOW handler may have destroyed the window.
        if (Window* w = findLocked(window)) {
            if (show) {
                // The bit must be set first, because invalidateLocked ignores hidden windows.
                w->style |= WS_VISIBLE;
                invalidateLocked(*w, nullptr, true, true);
            } else {
                w->style &= ~WS_VISIBLE;
                // Drops the pending update, so a hidden window gets no WM_PAINT for it. The parent
                // then repaints the area that was covered.
                validateLocked(*w, nullptr);
                if (Window* parent = w->parent ? findLocked(w->parent) : nullptr) {
                    CRgn area;
                    area.CreateRectRgn(w->rect.left, w->rect.top, w->rect.right, w->rect.bottom);
                    invalidateLocked(*parent, &area, true, false);
                }
            }
        }
    }
    if (!show)
        windowHidden(window);
    if (topLevel && oldState != newState) {
        // Back to normal from either state. The width test skips a window that has no normal
        // rectangle recorded.
        if (!newState && normal.right > normal.left) {
            SetWindowPos(window, nullptr, normal.left, normal.top, normal.right - normal.left,
                         normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (ADisplay::current().placesWindow(window)) {
            // The desktop is asked; the rectangle it gives comes back as a move and a size.
            ADisplay::current().windowChanged(window);
        } else if (newState & WS_MAXIMIZE) {
            // No desktop places the window, so maximising means moving it over the work area.
            // Minimising moves nothing here.
            const RECT area = screenWorkArea();
            SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (topLevel && wasVisible != show)
        ADisplay::current().windowChanged(window);
    // Children, minimising and the commands that say "no activate" leave the active window as it
    // is.
    if (show && topLevel && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
        command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE)
        SetActiveWindow(window);
    return wasVisible ? 1 : 0;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    if (!placement)
        return 0;
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w))
        return 0;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // A maximised or minimised window reports the rectangle it will return to, not the one it has
    // now.
    placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return 1;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement)
{
    if (!placement || !IsWindow(window))
        return 0;
    const RECT& normal = placement->rcNormalPosition;
    // Reversed rectangles are refused, while empty ones pass.
    if (normal.right < normal.left || normal.bottom < normal.top)
        return 0;
    const UINT command = placement->showCmd;
    if (command == SW_SHOWMAXIMIZED || command == SW_SHOWMINIMIZED || command == SW_MINIMIZE ||
        command == SW_SHOWMINNOACTIVE) {
        // A window in its normal state is moved first, so the rectangle ShowWindow saves is
        // already the wanted one. A maximised or minimised window is not moved, as that would
        // disturb its present place.
        if (!(GetWindowLongPtr(window, GWL_STYLE) & (WS_MINIMIZE | WS_MAXIMIZE)))
            SetWindowPos(window, nullptr, normal.left, normal.top, normal.right - normal.left,
                         normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(window, static_cast<int>(command));
        std::lock_guard lock(g_mutex);
        // Covers the window that was maximised or minimised already, for which ShowWindow saves no
        // new rectangle.
        if (Window* w = findLocked(window))
            w->normalRect = normal;
        return 1;
    }
    // Shown first, because leaving the maximised state moves the window to its old normal
    // rectangle; the wanted one must be set after that.
    ShowWindow(window, static_cast<int>(command));
    SetWindowPos(window, nullptr, normal.left, normal.top, normal.right - normal.left,
                 normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

BOOL IsWindowVisible(HWND window)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    return w && visibleLocked(*w) ? 1 : 0;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    bool wasDisabled;
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (invalid(w))
            return 0;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Equal means the window is already in the wanted state, so no WM_ENABLE is sent. The
        // result tells whether it was disabled before, not whether the call worked.
        if (wasDisabled == !enable)
            return wasDisabled ? 1 : 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // The input state learns of it before the window's own handler runs.
    if (!enable)
        windowDisabled(window);
    send(window, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled ? 1 : 0;
}

BOOL IsWindowEnabled(HWND window)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    // Looks at the window's own bit only; a disabled parent does not show here, unlike hidden
    // parents in IsWindowVisible.
    return w && !(w->style & WS_DISABLED) ? 1 : 0;
}

BOOL IsIconic(HWND window)
{
    return (GetWindowLongPtr(window, GWL_STYLE) & WS_MINIMIZE) ? 1 : 0;
}

BOOL IsZoomed(HWND window)
{
    return (GetWindowLongPtr(window, GWL_STYLE) & WS_MAXIMIZE) ? 1 : 0;
}

BOOL SetWindowText(HWND window, LPCSTR text)
{
    if (!IsWindow(window))
        return 0;
    // Goes through a message so that a control can keep its text in its own way; DefWindowProc
    // stores it in the record.
    return send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? 1 : 0;
}

int GetWindowText(HWND window, LPSTR out, int size)
{
    if (!out || size <= 0)
        return 0;
    // The buffer is a valid empty string even when the window does not exist or its procedure
    // leaves the buffer alone.
    out[0] = 0;
    return static_cast<int>(
        send(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLength(HWND window)
{
    return static_cast<int>(send(window, WM_GETTEXTLENGTH, 0, 0));
}

// Always in screen coordinates, for children too, while the stored rect of a child is relative to
// its parent.
BOOL GetWindowRect(HWND window, LPRECT rect)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w) || !rect)
        return 0;
    const POINT p = windowOriginLocked(*w);
    *rect = RECT{p.x, p.y, p.x + width(w->rect), p.y + height(w->rect)};
    return 1;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w) || !rect)
        return 0;
    *rect = RECT{0, 0, clientWidth(*w), clientHeight(*w)};
    return 1;
}

BOOL ClientToScreen(HWND window, LPPOINT point)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w) || !point)
        return 0;
    const POINT o = clientOriginLocked(*w);
    point->x += o.x;
    point->y += o.y;
    return 1;
}

BOOL ScreenToClient(HWND window, LPPOINT point)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w) || !point)
        return 0;
    const POINT o = clientOriginLocked(*w);
    point->x -= o.x;
    point->y -= o.y;
    return 1;
}

// A null window stands for the screen, whose origin is (0, 0). From a window whose client origin
// is (114, 143) to the screen, each point moves by +114 and +143. The shift is returned with dx in
// the low word, so 0 may mean a failure or no distance.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    std::lock_guard lock(g_mutex);
    POINT a{0, 0};
    POINT b{0, 0};
    if (from) {
        Window* w = findLocked(from);
        if (invalid(w))
            return 0;
        a = clientOriginLocked(*w);
    }
    if (to) {
        Window* w = findLocked(to);
        if (invalid(w))
            return 0;
        b = clientOriginLocked(*w);
    }
    const LONG dx = a.x - b.x;
    const LONG dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// Works out the new rectangle, z-order and invalidations under the lock, then shows or hides, and
// then sends WM_WINDOWPOSCHANGED. When neither place, order nor frame changed, no such message is
// sent.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WINDOWPOS pos{window, insertAfter, x, y, cx, cy, flags};
    bool changed = false;
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (invalid(w))
            return 0;
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // The far edges move by the distance before left and top are overwritten, which keeps
            // the size: with left 10 and right 60, moving to 30 gives right 80.
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(cx, 0);
            r.bottom = r.top + std::max(cy, 0);
        }
        // The message carries the resulting rectangle, also for the parts the flags told the call
        // to leave alone.
        pos.x = r.left;
        pos.y = r.top;
        pos.cx = width(r);
        pos.cy = height(r);
        if (!(flags & SWP_NOZORDER)) {
            std::vector<HWND>& siblings = siblingsLocked(*w);
            // Taken out first, so the position after insertAfter is found in a list that no longer
            // contains the window. A null insertAfter or one that is not a sibling puts it on top,
            // as do HWND_TOPMOST and HWND_NOTOPMOST, for which no separate layer is kept.
            std::erase(siblings, window);
            if (insertAfter == HWND_BOTTOM)
                siblings.push_back(window);
            else if (insertAfter && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST &&
                     std::find(siblings.begin(), siblings.end(), insertAfter) != siblings.end())
                siblings.insert(std::find(siblings.begin(), siblings.end(), insertAfter) + 1, window);
            else
                siblings.insert(siblings.begin(), window);
            changed = true;
        }
        const bool moved = r.left != w->rect.left || r.top != w->rect.top || r.right != w->rect.right ||
                           r.bottom != w->rect.bottom;
        if (moved || (flags & SWP_FRAMECHANGED)) {
            Window* parent = w->parent ? findLocked(w->parent) : nullptr;
            if (parent && !(flags & SWP_NOREDRAW)) {
                // Uses the old rectangle, so it must come before w->rect is replaced: the parent
                // repaints what the window uncovers.
                CRgn old;
                old.CreateRectRgn(w->rect.left, w->rect.top, w->rect.right, w->rect.bottom);
                invalidateLocked(*parent, &old, true, false);
            }
            const bool resized = width(r) != width(w->rect) || height(r) != height(w->rect);
            w->rect = r;
            // A pure move repaints nothing in the window itself, since its pixels are in its own
            // surface and are composed at the new place.
            if (resized || (flags & SWP_FRAMECHANGED)) {
                if (!(flags & SWP_NOREDRAW))
                    invalidateLocked(*w, nullptr, true, false);
            }
            changed = true;
        }
    }
    // ShowWindow takes g_mutex, so this must stay below the locked block.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    if (changed) {
        // DefWindowProc turns this into WM_MOVE and WM_SIZE, so a procedure that keeps the message
        // to itself does not get those two.
        send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
        if (GetAncestor(window, GA_ROOT) == window)
            ADisplay::current().windowChanged(window);
    }
    return 1;
}

BOOL MoveWindow(HWND window, int x, int y, int cx, int cy, BOOL repaint)
{
    return SetWindowPos(window, nullptr, x, y, cx, cy,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window)
{
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

namespace
{

// The point and the children's rects are both in w's client coordinates. Topmost first, so the one
// in front wins where children overlap; right and bottom edges are outside.
HWND childFromPointLocked(Window& w, POINT client)
{
    for (HWND child : w.children) {
        Window* c = findLocked(child);
        if (c && (c->style & WS_VISIBLE) && client.x >= c->rect.left && client.x < c->rect.right &&
            client.y >= c->rect.top && client.y < c->rect.bottom)
            return child;
    }
    return nullptr;
}

} // namespace

namespace
{

// The deepest visible window under `screen` in the top-level windows after the first `skip` ones.
HWND windowFromPointLocked(POINT screen, std::size_t skip)
{
    for (HWND top : g_topLevels) {
        if (skip > 0) {
            --skip;
            continue;
        }
        Window* w = findLocked(top);
        if (!w || !(w->style & WS_VISIBLE) || screen.x < w->rect.left || screen.x >= w->rect.right ||
            screen.y < w->rect.top || screen.y >= w->rect.bottom)
            continue;
        // Goes down one level per turn until no visible child holds the point, converting the
        // screen point anew with each window's own client origin.
        for (;;) {
            const POINT o = clientOriginLocked(*w);
            HWND child = childFromPointLocked(*w, POINT{screen.x - o.x, screen.y - o.y});
            if (!child)
                return w->handle;
            w = findLocked(child);
        }
    }
    return nullptr;
}

} // namespace

HWND WindowFromPoint(POINT screen)
{
    std::lock_guard lock(g_mutex);
    return windowFromPointLocked(screen, 0);
}

// Finds what lies behind a top-level window, such as the target under a drag image. If `above` is
// the third in z-order, skip is 3 and the search begins at the fourth. Null when `above` is not a
// top-level window.
HWND windowFromPointBelow(POINT screen, HWND above)
{
    std::lock_guard lock(g_mutex);
    std::size_t skip = 0;
    for (HWND top : g_topLevels) {
        ++skip;
        if (top == above)
            return windowFromPointLocked(screen, skip);
    }
    return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT client)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(parent);
    if (!w)
        return nullptr;
    // A point outside the client area gives null, while a point inside it without a child gives
    // the parent itself. Deeper levels are not searched.
    if (client.x < 0 || client.y < 0 || client.x >= clientWidth(*w) || client.y >= clientHeight(*w))
        return nullptr;
    HWND child = childFromPointLocked(*w, client);
    return child ? child : parent;
}

BOOL InvalidateRect(HWND window, LPCRECT rect, BOOL erase)
{
    UINT flags = RDW_INVALIDATE | (erase ? RDW_ERASE : 0);
    // A null window is refused here without touching the last error.
    if (!window)
        return 0;
    if (!rect)
        return RedrawWindow(window, nullptr, nullptr, flags);
    return RedrawWindow(window, rect, nullptr, flags);
}

BOOL ValidateRect(HWND window, LPCRECT rect)
{
    return RedrawWindow(window, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

// Marks or clears an area and, if asked, paints at once. A region takes precedence over the
// rectangle, and with neither the whole client area is meant.
BOOL RedrawWindow(HWND window, LPCRECT rect, const CRgn* region, UINT flags)
{
    std::vector<HWND> paintNow;
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (invalid(w))
            return 0;
        CRgn area;
        const CRgn* part = region;
        if (rect && !region) {
            area.CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
            part = &area;
        }
        // Without RDW_ALLCHILDREN the parent's WS_CLIPCHILDREN decides whether the children are
        // included; RDW_NOCHILDREN overrides both.
        bool children = (flags & RDW_ALLCHILDREN) || !(w->style & WS_CLIPCHILDREN);
        if (flags & RDW_NOCHILDREN)
            children = false;
        if (flags & RDW_INVALIDATE)
            invalidateLocked(*w, part, (flags & RDW_ERASE) != 0, children);
        else if (flags & RDW_VALIDATE)
            validateLocked(*w, part);
        if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
            // Collected here and painted after the lock is released, the window first and then its
            // direct children.
            paintNow.push_back(window);
            if (children)
                for (HWND child : w->children)
                    paintNow.push_back(child);
        }
    }
    for (HWND each : paintNow)
        UpdateWindow(each);
    return 1;
}

// Sends WM_PAINT straight to the procedure without waiting for the message loop. With nothing
// pending it does nothing and still returns 1.
BOOL UpdateWindow(HWND window)
{
    bool pending;
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (invalid(w))
            return 0;
        pending = !w->update.isEmpty();
    }
    if (pending)
        send(window, WM_PAINT, 0, 0);
    return 1;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (!w)
        return 0;
    ARect box;
    w->update.GetRgnBox(&box);
    if (rect)
        *rect = RECT{box.left, box.top, box.right, box.bottom};
    return w->update.isEmpty() ? 0 : 1;
}

// Hands out a DC clipped to the pending region and clears that region. It must be paired with
// EndPaint, which removes the DC and tells the display.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (!paint)
        return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase;
    CRgn region;
    auto dc = std::make_unique<CDC>();
    HDC handle;
    {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (invalid(w) || !surfaceLocked(*w))
            return nullptr;
        erase = w->erase;
        region.CopyRgn(&w->update);
        // Cleared before any drawing, so an invalidation made while painting is kept for the next
        // WM_PAINT and not lost at EndPaint.
        validateLocked(*w, nullptr);
        // The DC draws straight into the window's surface and does not own it. It must not be used
        // after that surface has been replaced by a resize.
        dc->attachRaster(w->surface.get(), CDC::kWindow);
        // With nothing pending no clip is set, so painting on such a call can reach the whole
        // client area.
        if (!region.isEmpty())
            dc->SelectClipRgn(&region);
        handle = reinterpret_cast<HDC>(g_nextDc++);
        g_dcs.emplace(handle, std::move(dc));
    }
    ARect box;
    region.GetRgnBox(&box);
    paint->hdc = handle;
    paint->rcPaint = RECT{box.left, box.top, box.right, box.bottom};
    paint->fErase = erase ? 1 : 0;
    // Sent after the DC is in g_dcs, because the handler receives only the handle and looks the DC
    // up. fErase stays 1 when the handler did not erase, which leaves the background to the
    // WM_PAINT code.
    if (erase)
        paint->fErase = send(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(handle), 0) ? 0 : 1;
    return handle;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (!paint)
        return 0;
    ReleaseDC(window, paint->hdc);
    // Children have no place of their own on the display, so the root window is reported as
    // changed.
    if (HWND top = GetAncestor(window, GA_ROOT))
        ADisplay::current().windowChanged(top);
    return 1;
}

// Unlike BeginPaint it neither clips to the update region nor clears it. ReleaseDC does not tell
// the display about what was drawn.
HDC GetDC(HWND window)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (invalid(w) || !surfaceLocked(*w))
        return nullptr;
    auto dc = std::make_unique<CDC>();
    dc->attachRaster(w->surface.get(), CDC::kWindow);
    HDC handle = reinterpret_cast<HDC>(g_nextDc++);
    g_dcs.emplace(handle, std::move(dc));
    return handle;
}

int ReleaseDC(HWND, HDC dc)
{
    // Declared before the lock, so it is destroyed after it: the CDC goes away with the mutex
    // already free.
    std::unique_ptr<CDC> released;
    std::lock_guard lock(g_mutex);
    auto at = g_dcs.find(dc);
    if (at == g_dcs.end())
        return 0;
    released = std::move(at->second);
    g_dcs.erase(at);
    return 1;
}

// The pointer belongs to g_dcs and is good until ReleaseDC is called for the handle.
CDC* dcFromHandle(HDC dc)
{
    std::lock_guard lock(g_mutex);
    auto at = g_dcs.find(dc);
    return at == g_dcs.end() ? nullptr : at->second.get();
}

// The bitmap stays the window's own. A later call after a resize may replace it, so the pointer
// should not be kept.
CBitmap* windowSurface(HWND window)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    return w && surfaceLocked(*w) ? w->surface.get() : nullptr;
}

namespace
{

// Works in coordinates from the window's top-left corner. The client area is tested first, then
// the sizing frame, the caption and the scroll bars. In a sizable window with a caption, (2, 2) is
// the top-left corner, (50, 2) the top edge and (50, 10) the caption.
LRESULT hitTest(HWND window, POINT screen)
{
    std::lock_guard lock(g_mutex);
    Window* w = findLocked(window);
    if (!w)
        return HTNOWHERE;
    const POINT o = windowOriginLocked(*w);
    const LONG x = screen.x - o.x;
    const LONG y = screen.y - o.y;
    const LONG cx = width(w->rect);
    const LONG cy = height(w->rect);
    if (x < 0 || y < 0 || x >= cx || y >= cy)
        return HTNOWHERE;
    const RECT in = insetsOf(*w);
    if (x >= in.left && x < cx - in.right && y >= in.top && y < cy - in.bottom)
        return HTCLIENT;
    const int frame = (w->style & WS_THICKFRAME) ? 4 : 0;
    if (frame) {
        // Corners satisfy two of these tests at once, so they are asked before the plain edges.
        const bool left = x < frame, right = x >= cx - frame, top = y < frame, bottom = y >= cy - frame;
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    if ((w->style & WS_CAPTION) == WS_CAPTION && y < in.top)
        return HTCAPTION;
    // Where both bars meet at the bottom right, the vertical one is reported because it is asked
    // first.
    if ((w->style & WS_VSCROLL) && x >= cx - in.right)
        return HTVSCROLL;
    if ((w->style & WS_HSCROLL) && y >= cy - in.bottom)
        return HTHSCROLL;
    return HTBORDER;
}

} // namespace

// The behaviour of a window whose procedure does not handle a message. Cases hold g_mutex only
// while they touch the record and release it before sending, calling or drawing. Several pass the
// question to the parent of a child first, so a frame can decide for its controls.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        std::lock_guard lock(g_mutex);
        if (Window* w = findLocked(window); w && create && create->lpszName)
            w->text = create->lpszName;
        return 1;
    }
    case WM_SETTEXT: {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (!w)
            return 0;
        // Only stored; the caption shows the new text when the window is composed again.
        w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        return 1;
    }
    case WM_GETTEXT: {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        auto* out = reinterpret_cast<char*>(lParam);
        if (!w || !out || wParam == 0)
            return 0;
        // wParam counts the terminator, so a buffer of 4 takes three characters. The result is the
        // number copied without it.
        const std::size_t n = std::min<std::size_t>(wParam - 1, w->text.size());
        std::memcpy(out, w->text.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_SETICON: {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (!w)
            return 0;
        // Anything other than ICON_SMALL is the big icon. The previous handle goes back to the
        // sender, who stays responsible for it.
        HICON& slot = wParam == ICON_SMALL ? w->smallIcon : w->bigIcon;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON: {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        if (!w)
            return 0;
        return reinterpret_cast<LRESULT>(wParam == ICON_SMALL ? w->smallIcon : w->bigIcon);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(g_mutex);
        Window* w = findLocked(window);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are not part of it, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            send(window, WM_CLOSE, 0, 0);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_MAXIMIZE);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_PAINT: {
        // Even with nothing to draw, BeginPaint must run: it erases the background and empties the
        // update region, without which the window would stay marked for painting.
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint))
            EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        CDC* dc = dcFromHandle(reinterpret_cast<HDC>(wParam));
        // The shared pointer keeps the record, and with it the surface behind the DC, alive while
        // the fill runs without the lock.
        std::shared_ptr<Window> w = share(window);
        if (!dc || !w)
            return 0;
        bool has = false;
        COLORREF fill;
        RECT client{};
        {
            std::lock_guard lock(g_mutex);
            fill = backgroundColour(*w->windowClass, &has);
            client = RECT{0, 0, clientWidth(*w), clientHeight(*w)};
        }
        // Zero leaves PAINTSTRUCT's fErase set, so the painting code knows that the background is
        // still to be done.
        if (!has)
            return 0;
        dc->FillSolidRect(ARect(0, 0, client.right, client.bottom), fill);
        return 1;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: // a quick second press on a bar is one more press
        if (wParam == static_cast<WPARAM>(HTVSCROLL) || wParam == static_cast<WPARAM>(HTHSCROLL))
            ui::controls::trackWindowScrollBar(window,
                                               wParam == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ,
                                               POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_NCHITTEST:
        return hitTest(window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCACTIVATE: {
        std::lock_guard lock(g_mutex);
        // Changes the flag alone; the caption takes its new colour at the next composing.
        if (Window* w = findLocked(window))
            w->captionActive = wParam != 0;
        return 1;
    }
    case WM_ACTIVATE:
        // The focus returns to the window that had it when this one was deactivated.
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(window)) {
            // With no remembered window the focus goes to the activated window itself. A minimised
            // window is skipped by the test above.
            HWND focus = focusToRestore(window);
            SetFocus(focus ? focus : window);
        }
        return 0;
    case WM_SETCURSOR: {
        // The parent is asked first, and a non-zero answer means it has set the cursor. That goes
        // up level by level, as the parent's default processing does the same.
        if (HWND parent = (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr)
            if (send(parent, WM_SETCURSOR, wParam, lParam))
                return 1;
        // The low word is the hit-test code, read as signed because some codes are negative.
        if (static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam))) == HTCLIENT) {
            HCURSOR cursor = nullptr;
            {
                std::lock_guard lock(g_mutex);
                if (Window* w = findLocked(window))
                    cursor = w->windowClass->cursor;
            }
            // A class without a cursor leaves the present one, so that a window can set its own in
            // WM_MOUSEMOVE.
            if (cursor)
                SetCursor(cursor);
            return 0;
        }
        SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
        return 0;
    }
    case WM_MOUSEACTIVATE: {
        // A parent's non-zero answer is final; the root's default answer is to activate.
        if (HWND parent = (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr)
            if (LRESULT answer = send(parent, WM_MOUSEACTIVATE, wParam, lParam))
                return answer;
        return MA_ACTIVATE;
    }
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The click arrives in client coordinates, but WM_CONTEXTMENU carries screen coordinates.
        ClientToScreen(window, &p);
        send(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), pointToLParam(p.x, p.y));
        return 0;
    }
    case WM_KEYUP:
        // The Menu key asks for the contextual menu from the keyboard: no point (-1, -1).
        if (wParam == VK_APPS)
            send(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), static_cast<LPARAM>(-1));
        return 0;
    case WM_SYSKEYDOWN:
        // So does Shift+F10 (F10 is a system key).
        if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000))
            send(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), static_cast<LPARAM>(-1));
        return 0;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        // Passed up with its parameters unchanged, so whichever ancestor handles it still sees in
        // WM_CONTEXTMENU which window was clicked. It ends at the first window that is not a
        // child.
        if (HWND parent = (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr)
            return send(parent, message, wParam, lParam);
        return 0;
    case WM_CANCELMODE:
        if (GetCapture() == window)
            ReleaseCapture();
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos)
            return 0;
        RECT client{};
        // Read before WM_MOVE is sent, so the size reported below is the one from before that
        // handler ran.
        GetClientRect(window, &client);
        if (!(pos->flags & SWP_NOMOVE))
            send(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(pos->x), static_cast<WORD>(pos->y)));
        if (!(pos->flags & SWP_NOSIZE))
            send(window, WM_SIZE, IsZoomed(window) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
        return 0;
    }
    default:
        return 0;
    }
}

namespace
{
// Atomic so that composeWindow can read it without a lock.
std::atomic<AComposeOverlay> g_overlay{nullptr};

// Draws the top-level window with its frame and all visible children into `out`. Returns 0 for a
// child, a hidden or unknown window, or when the bitmap cannot be made.
int composeTree(HWND topLevel, CBitmap* out)
{
    if (!out)
        return 0;
    // Held for the whole drawing, so the tree cannot change halfway. The icon, scroll bar and
    // caret helpers called below run under it and must not call back into functions that take
    // g_mutex.
    std::lock_guard lock(g_mutex);
    Window* top = findLocked(topLevel);
    if (!top || top->parent || !(top->style & WS_VISIBLE))
        return 0;
    const int cx = std::clamp<LONG>(width(top->rect), 1, CBitmap::kMaxSide);
    const int cy = std::clamp<LONG>(height(top->rect), 1, CBitmap::kMaxSide);
    // A surface of the right size is drawn over again (every pixel of it is drawn below).
    const bool reuse = out->isCreated() && out->GetWidth() == cx && out->GetHeight() == cy && !out->isMono();
    if (!reuse && !out->CreateBitmap(cx, cy, 1, 24))
        return 0;
    CDC dc;
    dc.attachRaster(out, CDC::kWindow);
    // In a reused bitmap the last picture would show through where the top window has no surface
    // to copy, so it is blackened first.
    if (reuse && !surfaceLocked(*top))
        dc.FillSolidRect(ARect(0, 0, cx, cy), RGB(0, 0, 0));
    // Draws w with its top-left corner at (x, y), clipped to `clip` (device pixels).
    auto draw = [&](auto& self, Window& w, int x, int y, const ARect& clip) -> void {
        // Draws a window and then calls itself for the children through `self`, since a lambda
        // cannot name itself. Each level passes on a smaller clip.
        const RECT in = insetsOf(w);
        const ARect outer(x, y, x + width(w.rect), y + height(w.rect));
        const ARect visible = ARect::intersect(outer, clip);
        // Children lie within the client area, so when nothing of the window is visible they are
        // skipped along with it.
        if (visible.IsRectEmpty())
            return;
        CRgn clipRegion;
        clipRegion.CreateRectRgnIndirect(visible);
        dc.SelectClipRgn(&clipRegion);
        // The frame: a dark outline, the face colour between it and the client area.
        if (in.left || in.top || in.right || in.bottom) {
            // Fills the whole window, client area included; the client pixels copied later cover
            // the middle and leave the frame.
            dc.FillSolidRect(outer, gdi::GetSysColor(COLOR_BTNFACE));
            CBrush frameBrush(gdi::GetSysColor(COLOR_WINDOWFRAME));
            const ARect edges[] = {ARect(outer.left, outer.top, outer.right, outer.top + 1),
                                   ARect(outer.left, outer.bottom - 1, outer.right, outer.bottom),
                                   ARect(outer.left, outer.top, outer.left + 1, outer.bottom),
                                   ARect(outer.right - 1, outer.top, outer.right, outer.bottom)};
            for (const ARect& edge : edges)
                dc.FillRect(edge, &frameBrush);
        }
        if ((w.style & WS_CAPTION) == WS_CAPTION) {
            // The left inset is the frame alone, because a scroll bar adds only to the right and
            // bottom. With a sizing frame the top inset is 23, so the bar runs from 4 to 22 and
            // one row of face colour separates it from the client area.
            const int frame = in.left;
            const ARect caption(outer.left + frame, outer.top + frame, outer.right - in.right,
                                outer.top + in.top - 1);
            dc.FillSolidRect(caption,
                             gdi::GetSysColor(w.captionActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
            int titleLeft = caption.left + 3;
            if (w.smallIcon && caption.Height() >= 12) {
                // The small icon (WM_SETICON) at the bar's left, 16 pixels or the bar's height.
                const int side = std::min(16, caption.Height() - 2);
                // In that bar of 18 pixels the icon is 16 high and 1 pixel down, and the title
                // starts 2 + 16 + 3 = 21 from the left. If the icon cannot be drawn, the title
                // keeps its place 3 pixels in.
                if (vxDrawIcon(&dc, caption.left + 2, caption.top + (caption.Height() - side) / 2,
                               w.smallIcon, side, side))
                    titleLeft = caption.left + 2 + side + 3;
            }
            if (!w.text.empty()) {
                // The title in the GUI font, left aligned and centred vertically in the bar.
                ARect title(titleLeft, caption.top, caption.right - 3, caption.bottom);
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextColor(
                    gdi::GetSysColor(w.captionActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
                dc.DrawText(w.text.c_str(), static_cast<int>(w.text.size()), &title,
                            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            }
        }
        const ARect client(x + in.left, y + in.top, x + in.left + clientWidth(w),
                           y + in.top + clientHeight(w));
        if (w.style & (WS_VSCROLL | WS_HSCROLL))
            ui::controls::drawWindowScrollBars(w.handle, w.style, &dc,
                                               RECT{client.left, client.top, client.right, client.bottom});
        const ARect clientVisible = ARect::intersect(client, clip);
        // Without a visible client area or a surface the children are left out too.
        if (clientVisible.IsRectEmpty() || !surfaceLocked(w))
            return;
        // A narrower clip than for the frame, so neither the client pixels nor the caret can run
        // over the frame or outside the parent.
        clipRegion.CreateRectRgnIndirect(clientVisible);
        dc.SelectClipRgn(&clipRegion);
        CDC source;
        source.attachRaster(w.surface.get(), CDC::kMemory);
        dc.BitBlt(client.left, client.top, client.Width(), client.Height(), &source, 0, 0, SRCCOPY);
        // Drawn into the composed picture and not into the surface, so a blinking caret never has
        // to be erased from the window's own pixels. The children come after it and may cover it.
        drawCaretOn(w.handle, dc, client.left, client.top);
        // The list is topmost first, so it is walked backwards: the topmost child is drawn last
        // and covers its siblings.
        for (auto at = w.children.rbegin(); at != w.children.rend(); ++at) {
            Window* child = findLocked(*at);
            if (child && (child->style & WS_VISIBLE))
                self(self, *child, client.left + child->rect.left, client.top + child->rect.top,
                     clientVisible);
        }
    };
    // The picture starts at the window's own corner, so its screen position plays no part.
    draw(draw, *top, 0, 0, ARect(0, 0, cx, cy));
    dc.SelectClipRgn(nullptr);
    return 1;
}
} // namespace

// One overlay for the process, replacing the last; null turns it off.
void setComposeOverlay(AComposeOverlay overlay)
{
    g_overlay.store(overlay);
}

namespace
{
// Separate from g_mutex. IsWindow is called while it is held, so the order is this one first and
// g_mutex second; taking it with g_mutex held could deadlock.
std::mutex g_painterMutex;
std::map<HWND, std::function<void(CDC*)>> g_nonClientPainters;
} // namespace

// An empty painter removes the entry, and so does a handle that is no longer a window.
void vxSetNonClientPainter(HWND topLevel, std::function<void(CDC*)> painter)
{
    std::lock_guard lock(g_painterMutex);
    if (painter && IsWindow(topLevel))
        g_nonClientPainters[topLevel] = std::move(painter);
    else
        g_nonClientPainters.erase(topLevel);
}

// Builds the final picture in layers: the window tree, the non-client painter on top, and last the
// overlay. Later layers cover earlier ones, and nothing more is drawn when the tree could not be.
int composeWindow(HWND topLevel, CBitmap* out)
{
    if (!composeTree(topLevel, out))
        return 0;
    // Copied out under its lock and called after it, so a painter can replace or remove itself
    // while it runs.
    std::function<void(CDC*)> painter;
    {
        std::lock_guard lock(g_painterMutex);
        if (auto at = g_nonClientPainters.find(topLevel); at != g_nonClientPainters.end()) {
            if (IsWindow(topLevel))
                painter = at->second;
            else
                g_nonClientPainters.erase(at); // a window gone without removing its painter
        }
    }
    if (painter) {
        // Painted outside the window layer's lock: the painter may ask the window layer.
        CDC dc;
        dc.attachRaster(out, CDC::kWindow);
        painter(&dc);
    }
    // Drawn without the tree's lock: the overlay asks for window rectangles.
    if (AComposeOverlay overlay = g_overlay.load())
        overlay(topLevel, out);
    return 1;
}
