// Scroll bars: the control (SB_CTL), the bars of a window's frame (SB_HORZ, SB_VERT) with their
// thumb drags; ScrollDC; up-down controls with their buddy.

#include "gdi/CBitmap.h"
#include "ui/controls/internal/ControlSupport.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui::controls
{

namespace
{

// Keeps range, page and position for scroll bar controls, window frame bars and up-down controls,
// and turns presses, drags and keys into messages. For the scroll bars geometryOf is the common
// base: painting, hit tests (partAt) and drags (dragPosition) all start from its rectangles. A
// control's state belongs to its window, while frame bars live in g_bars behind a mutex. User
// input never moves a scroll bar's nPos: the receiver of the message has to set it, through
// SetScrollInfo or an SBM_ message, and apply bounds the value. An up-down control moves its own
// position in step and then reports it.
enum class Part { none, lineUp, pageUp, thumb, pageDown, lineDown };

struct BarInfo {
    // Range 0..0 with no page counts as one position, so geometryOf gives no thumb until a real
    // range is set.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    bool enabled = true;
    bool shown = true;
};

// The largest position the thumb can take.
int maxPos(const SCROLLINFO& s)
{
    // The last page must still fit: range 0..99 with page 10 stops at 90, so that 90..99 fill the
    // view. A page larger than the range yields nMin, never less.
    return s.nPage ? std::max(s.nMin, s.nMax - static_cast<int>(s.nPage) + 1) : s.nMax;
}

// Merges the fields selected by from.fMask into the stored state. The order matters: the page is
// bounded by the new range, and the position by both. nTrackPos is not touched, so a drag in
// progress keeps its value.
void apply(SCROLLINFO& to, const SCROLLINFO& from)
{
    if (from.fMask & SIF_RANGE) {
        to.nMin = from.nMin;
        // An inverted range collapses to the single position nMin. That keeps nMax >= nMin, which
        // the clamp below and the division in geometryOf rely on.
        to.nMax = std::max(from.nMin, from.nMax);
    }
    if (from.fMask & SIF_PAGE)
        to.nPage = std::min<UINT>(from.nPage, static_cast<UINT>(to.nMax - to.nMin + 1));
    if (from.fMask & SIF_POS)
        to.nPos = from.nPos;
    // Runs whatever the mask says, because a new range or page alone can leave the old position
    // too high: at 90 in 0..99 with page 10, a page of 20 pulls it back to 80.
    to.nPos = std::clamp(to.nPos, to.nMin, maxPos(to));
}

// The caller's fMask picks what is copied; fields it did not ask for keep the caller's values.
void read(const SCROLLINFO& from, SCROLLINFO* to)
{
    if (to->fMask & SIF_RANGE) {
        to->nMin = from.nMin;
        to->nMax = from.nMax;
    }
    if (to->fMask & SIF_PAGE)
        to->nPage = from.nPage;
    if (to->fMask & SIF_POS)
        to->nPos = from.nPos;
    if (to->fMask & SIF_TRACKPOS)
        to->nTrackPos = from.nTrackPos;
}

// All four rectangles are in the coordinates of the rectangle given to geometryOf: client
// coordinates for the control, window coordinates for tracking a frame bar.
struct Geometry {
    RECT up, down, thumb, track;
};

// Works along the bar's length and turns the offsets into rectangles at the end. Example: a
// vertical bar 16 wide and 200 high, range 0..99, page 10, position 45. The arrows take 16 each,
// the track 168, the thumb 168*10/100 = 16. Travel is 152 over a span of 90, so the thumb sits 76
// into the track, from 92 to 108.
Geometry geometryOf(const RECT& r, bool vertical, const SCROLLINFO& s)
{
    Geometry g{};
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    const int breadth = vertical ? r.right - r.left : r.bottom - r.top;
    // On a bar too short for two square arrows they share the length: 20 long and 16 wide gives
    // two arrows of 10 and no track.
    const int arrow = std::min(breadth, length / 2);
    const int trackLength = std::max(0, length - 2 * arrow);
    const int range = s.nMax - s.nMin + 1;
    // The product is taken in 64 bits since a large page times the track length can exceed an int.
    // Without a page the thumb is square.
    int thumb =
        s.nPage ? static_cast<int>(static_cast<long long>(trackLength) * static_cast<int>(s.nPage) / range)
                : breadth;
    // At least 8 pixels, so a huge range still leaves something to grab, but never longer than the
    // track; the inner min also keeps the clamp's bounds in order.
    thumb = std::clamp(thumb, std::min(8, trackLength), trackLength);
    const int travel = trackLength - thumb;
    const int span = maxPos(s) - s.nMin;
    // Scaled over the thumb's travel rather than the whole track, so the largest position puts the
    // thumb exactly against the far arrow.
    const int offset =
        span > 0 ? static_cast<int>(static_cast<long long>(travel) * (s.nPos - s.nMin) / span) : 0;
    auto along = [&](int a, int b) {
        return vertical ? RECT{r.left, r.top + a, r.right, r.top + b}
                        : RECT{r.left + a, r.top, r.left + b, r.bottom};
    };
    g.up = along(0, arrow);
    g.down = along(length - arrow, length);
    g.track = along(arrow, length - arrow);
    g.thumb = along(arrow + offset, arrow + offset + thumb);
    // Everything fits, so there is nothing to drag. The empty rectangle is the sign for "no thumb"
    // that partAt and drawBar test for.
    if (range <= 1 || s.nMax <= s.nMin || (s.nPage && static_cast<int>(s.nPage) >= range))
        g.thumb = RECT{};
    return g;
}

Part partAt(const Geometry& g, POINT p)
{
    // Arrows are tested first and the track last, because the track rectangle also contains the
    // thumb.
    if (contains(g.up, p))
        return Part::lineUp;
    if (contains(g.down, p))
        return Part::lineDown;
    if (contains(g.thumb, p))
        return Part::thumb;
    if (contains(g.track, p)) {
        // No thumb: the range fits, there is nothing to page.
        if (g.thumb.right <= g.thumb.left)
            return Part::none;
        const bool vertical = g.track.right - g.track.left < g.track.bottom - g.track.top;
        const bool before = vertical ? p.y < g.thumb.top : p.x < g.thumb.left;
        const bool after = vertical ? p.y >= g.thumb.bottom : p.x >= g.thumb.right;
        return before ? Part::pageUp : after ? Part::pageDown : Part::none;
    }
    return Part::none;
}

// The position for a thumb dragged by `delta` pixels from where it was at `startPos`.
int dragPosition(const RECT& r, bool vertical, const SCROLLINFO& s, int startPos, int delta)
{
    // Only sizes are taken from this geometry, not the thumb's place, so a position changed during
    // the drag does not disturb the result.
    const Geometry g = geometryOf(r, vertical, s);
    const int trackLength = vertical ? g.track.bottom - g.track.top : g.track.right - g.track.left;
    const int thumb = vertical ? g.thumb.bottom - g.thumb.top : g.thumb.right - g.thumb.left;
    const int travel = trackLength - thumb;
    const int span = maxPos(s) - s.nMin;
    // No room to move or only one position: the current position stands, and the division below
    // never sees a zero travel.
    if (travel <= 0 || span <= 0)
        return s.nPos;
    // Inverse of the offset in geometryOf. With travel 152 and span 90, 76 pixels give 45
    // positions; a single pixel gives 90/152, cut to 0.
    const int moved = static_cast<int>(static_cast<long long>(delta) * span / travel);
    return std::clamp(startPos + moved, s.nMin, maxPos(s));
}

// Builds a triangle from four one-pixel strips around the centre. Up and left widen from 1 to 7
// pixels (1, 3, 5, 7), down and right narrow from 7 to 1.
void drawArrow(CDC* dc, const RECT& r, int direction, bool enabled)
{
    // direction: 0 up, 1 down, 2 left, 3 right.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const COLORREF c = gdi::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int i = 0; i < 4; ++i) {
        switch (direction) {
        case 0:
            dc->FillSolidRect(ARect{cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i}, c);
            break;
        case 1:
            dc->FillSolidRect(ARect{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i}, c);
            break;
        case 2:
            dc->FillSolidRect(ARect{cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1}, c);
            break;
        default:
            dc->FillSolidRect(ARect{cx - 1 + i, cy - 3 + i, cx + i, cy + 4 - i}, c);
            break;
        }
    }
}

// Only the arrows can look pressed; a pressed page area or thumb is drawn as usual. A disabled bar
// has grey arrows and no thumb.
void drawBar(CDC* dc, const RECT& r, bool vertical, const SCROLLINFO& s, bool enabled, Part pressed)
{
    const Geometry g = geometryOf(r, vertical, s);
    fill(dc, r, COLOR_SCROLLBAR);
    for (Part part : {Part::lineUp, Part::lineDown}) {
        const RECT& a = part == Part::lineUp ? g.up : g.down;
        fill(dc, a, COLOR_BTNFACE);
        edge(dc, a, pressed == part);
        drawArrow(dc, a, vertical ? (part == Part::lineUp ? 0 : 1) : (part == Part::lineUp ? 2 : 3), enabled);
    }
    if (enabled && g.thumb.right > g.thumb.left) {
        fill(dc, g.thumb, COLOR_BTNFACE);
        edge(dc, g.thumb, false);
    }
}

// ---- The control ----

struct ScrollState : State {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    // Also the state of the mouse interaction: anything but none means a press is being tracked,
    // and the release or lost capture resets it.
    Part pressed = Part::none;
    // The press point in client coordinates, set together with dragStartPos and used only while
    // pressed is the thumb.
    POINT dragStart{};
    int dragStartPos = 0;
};

bool verticalControl(HWND window)
{
    return (GetWindowLongPtr(window, GWL_STYLE) & SBS_VERT) != 0;
}

// The position travels in the high word of wParam, so only 16 bits arrive: 70000 is seen as 4464.
// During a drag the full value is in nTrackPos, which a receiver can read with SIF_TRACKPOS.
// control is null for a frame bar, which is how the receiver tells the two apart.
void sendScroll(HWND target, bool vertical, WORD code, int pos, HWND control)
{
    if (target)
        SendMessage(target, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                    reinterpret_cast<LPARAM>(control));
}

WORD codeOf(Part part)
{
    switch (part) {
    case Part::lineUp:
        return SB_LINEUP;
    case Part::lineDown:
        return SB_LINEDOWN;
    case Part::pageUp:
        return SB_PAGEUP;
    case Part::pageDown:
        return SB_PAGEDOWN;
    // The callers pass arrows and page areas only; none and the thumb are handled before they get
    // here.
    default:
        return SB_ENDSCROLL;
    }
}

// ---- Window bars ----

struct WindowBars {
    BarInfo horizontal, vertical;
};
// Guards g_bars. It is not recursive, and drawing a frame takes it too, so no message may be sent
// and no redraw started while it is held.
std::mutex g_barsMutex;
std::unordered_map<HWND, WindowBars> g_bars;

// Runs fn on the bar of a window, made on first use (entries of windows gone are dropped).
// The window table is asked outside the bars' lock: composing a window holds the table's lock
// while it draws the bars, so taking the two the other way round could deadlock. A handle found
// gone stays gone (handles carry a generation), so dropping it later is safe.
template <class F> auto withBar(HWND window, int bar, F fn)
{
    std::vector<HWND> known;
    {
        std::lock_guard lock(g_barsMutex);
        // Only a window without an entry triggers the sweep for dead handles, so repeated calls
        // for a known window stay cheap.
        if (!g_bars.count(window))
            for (const auto& entry : g_bars)
                known.push_back(entry.first);
    }
    std::vector<HWND> gone;
    for (HWND h : known)
        if (!IsWindow(h))
            gone.push_back(h);
    std::lock_guard lock(g_barsMutex);
    for (HWND h : gone)
        g_bars.erase(h);
    // Looked up again after the erasures, since the lock was dropped in between; a missing entry
    // is created here with default bars.
    WindowBars& bars = g_bars[window];
    return fn(bar == SB_VERT ? bars.vertical : bars.horizontal);
}

RECT windowBarRect(HWND window, int bar)
{
    // The bar beside the client area, in window coordinates.
    RECT w{}, c{};
    GetWindowRect(window, &w);
    GetClientRect(window, &c);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // Thickness of the frame to the left of and above the client area. With the window at 100,100
    // and the client origin at 104,123 on screen this gives 4 and 23; a client 300 wide then puts
    // the vertical bar at x = 304.
    const int left = origin.x - w.left, top = origin.y - w.top;
    const int size = GetSystemMetrics(bar == SB_VERT ? SM_CXVSCROLL : SM_CYHSCROLL);
    // Each bar spans just the client's extent, so the corner where the two would meet belongs to
    // neither.
    return bar == SB_VERT ? RECT{left + c.right, top, left + c.right + size, top + c.bottom}
                          : RECT{left, top + c.bottom, left + c.right, top + c.bottom + size};
}

// The pointer of a mouse message in screen coordinates: non-client messages carry them already
// (input queued before the capture was taken comes as those).
POINT screenPointOf(const MSG& m)
{
    POINT at = pointOf(m.lParam);
    // Converted from m.hwnd, not from the tracked window: the loops take messages for any window
    // of the thread.
    if (m.message != WM_NCMOUSEMOVE && m.message != WM_NCLBUTTONUP)
        ClientToScreen(m.hwnd, &at);
    return at;
}

bool isMove(UINT message)
{
    return message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE;
}

bool isRelease(UINT message)
{
    return message == WM_LBUTTONUP || message == WM_NCLBUTTONUP;
}

// Timer id on the scrolled window itself; the loop matches both window and id, so other timers are
// dispatched as usual.
constexpr UINT_PTR kRepeatTimer = 0xFB01;
constexpr UINT kRepeatMs = 80;

// While the button stays down on an arrow or the track, the step repeats; a track press stops
// once the thumb has reached the pointer (the part under it is no longer the one pressed). The
// pointer may move along the bar; the loop ends with the button, a lost capture or WM_QUIT.
void repeatWindowScroll(HWND window, int bar, const RECT& r, Part part, POINT p)
{
    const bool vertical = bar == SB_VERT;
    RECT w{};
    GetWindowRect(window, &w);
    SetCapture(window);
    const UINT_PTR timer = SetTimer(window, kRepeatTimer, kRepeatMs, nullptr);
    // Checked on every turn, because a handler run from here may destroy the window or take the
    // capture.
    while (IsWindow(window) && GetCapture() == window) {
        MSG m{};
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (isRelease(m.message))
            break;
        if (isMove(m.message)) {
            const POINT at = screenPointOf(m);
            // Moves only update the point that the next timer tick tests; they are not dispatched.
            p = POINT{at.x - w.left, at.y - w.top};
            continue;
        }
        if (m.message == WM_TIMER && m.hwnd == window && m.wParam == kRepeatTimer) {
            // Read anew at each tick, since the last step has probably moved the thumb. It is a
            // copy: the handler called by sendScroll may set the position and so needs the lock.
            const SCROLLINFO s = withBar(window, bar, [](BarInfo& b) { return b.info; });
            // Leaving the pressed part only pauses the repeat; it goes on when the pointer comes
            // back.
            if (partAt(geometryOf(r, vertical, s), p) == part)
                sendScroll(window, vertical, codeOf(part), 0, nullptr);
            continue;
        }
        if (m.message == WM_QUIT) {
            // Put back for the outer message loop, which would otherwise never learn that the
            // thread is to end.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    if (timer)
        KillTimer(window, kRepeatTimer);
    // Someone else may hold the capture by now, and it is not ours to release.
    if (GetCapture() == window)
        ReleaseCapture();
}

} // namespace

// Window procedure of the control. Mouse and keys only notify the parent and record nTrackPos;
// nPos changes through the SBM_ messages alone, so the thumb stays put unless the parent answers.
LRESULT scrollBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    ScrollState* st = stateOf<ScrollState>(window);
    const bool vertical = verticalControl(window);
    RECT client{};
    GetClientRect(window, &client);
    switch (message) {
    case WM_PAINT: {
        Painter paint(window);
        if (paint.dc())
            drawBar(paint.dc(), paint.client(), vertical, st->info, IsWindowEnabled(window), st->pressed);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reported as erased because drawBar fills the whole client area.
        return 1;
    case SBM_SETSCROLLINFO: {
        if (!lParam)
            return 0;
        apply(st->info, *reinterpret_cast<const SCROLLINFO*>(lParam));
        if (wParam)
            InvalidateRect(window, nullptr, TRUE);
        // The position after bounding, which can differ from the request: 95 in 0..99 with page 10
        // returns 90.
        return st->info.nPos;
    }
    case SBM_GETSCROLLINFO:
        if (!lParam)
            return FALSE;
        read(st->info, reinterpret_cast<SCROLLINFO*>(lParam));
        return TRUE;
    case SBM_SETPOS: {
        // Saved before apply, as the message returns the old position.
        const int previous = st->info.nPos;
        SCROLLINFO s{sizeof s, SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
        apply(st->info, s);
        if (lParam)
            InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case SBM_GETPOS:
        return st->info.nPos;
    case SBM_SETRANGE: {
        // The page is kept and the position is pulled into the new range by apply.
        SCROLLINFO s{sizeof s, SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0, 0, 0};
        apply(st->info, s);
        InvalidateRect(window, nullptr, TRUE);
        return st->info.nPos;
    }
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = st->info.nMin;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = st->info.nMax;
        return 0;
    case WM_LBUTTONDOWN: {
        const POINT p = pointOf(lParam);
        st->pressed = partAt(geometryOf(client, vertical, st->info), p);
        if (st->pressed == Part::none)
            return 0;
        SetCapture(window);
        InvalidateRect(window, nullptr, TRUE);
        if (st->pressed == Part::thumb) {
            st->dragStart = p;
            st->dragStartPos = st->info.nPos;
            // Starting from the current position means a click without movement sends no
            // SB_THUMBTRACK, and the release reports an unchanged position.
            st->info.nTrackPos = st->info.nPos;
        } else {
            sendScroll(GetParent(window), vertical, codeOf(st->pressed), 0, window);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->pressed == Part::thumb) {
            const POINT p = pointOf(lParam);
            // Measured from the press and not from the last move, so rounding in dragPosition does
            // not add up over the drag.
            const int delta = vertical ? p.y - st->dragStart.y : p.x - st->dragStart.x;
            const int pos = dragPosition(client, vertical, st->info, st->dragStartPos, delta);
            if (pos != st->info.nTrackPos) {
                // Stored before the message goes out, so that the parent can read the full value
                // while handling it.
                st->info.nTrackPos = pos;
                sendScroll(GetParent(window), vertical, SB_THUMBTRACK, pos, window);
            }
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
        if (st->pressed == Part::none)
            return 0;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case. With
        // pressed already none that nested call returns at once; otherwise the parent would get
        // the closing messages twice.
        const Part was = std::exchange(st->pressed, Part::none);
        // On WM_CAPTURECHANGED the capture has already gone to someone else and must be left
        // alone.
        if (message == WM_LBUTTONUP)
            ReleaseCapture();
        // A drag cut short by a lost capture ends here too, with the last tracked position as the
        // final one.
        if (was == Part::thumb)
            sendScroll(GetParent(window), vertical, SB_THUMBPOSITION, st->info.nTrackPos, window);
        sendScroll(GetParent(window), vertical, SB_ENDSCROLL, 0, window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN: {
        WORD code = 0xFFFF;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            code = SB_LINEUP;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            return 0;
        }
        // A key press counts as a complete action, so the end follows the step directly. Both
        // arrow key pairs work whatever the bar's direction.
        sendScroll(GetParent(window), vertical, code, 0, window);
        sendScroll(GetParent(window), vertical, SB_ENDSCROLL, 0, window);
        return 0;
    }
    case WM_GETDLGCODE:
        // Lets the arrow keys reach the control inside a dialog, where they would otherwise move
        // the focus.
        return DLGC_WANTARROWS;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Copies the bars under the lock and draws after releasing it. It looks in g_bars directly instead
// of using withBar, which would query the window table. A window without an entry gets default
// bars: arrows, no thumb.
void drawWindowScrollBars(HWND window, DWORD style, CDC* dc, const RECT& client)
{
    BarInfo bars[2];
    {
        std::lock_guard lock(g_barsMutex);
        auto found = g_bars.find(window);
        if (found != g_bars.end()) {
            // SB_HORZ is 0 and SB_VERT is 1, so they serve as indexes.
            bars[SB_HORZ] = found->second.horizontal;
            bars[SB_VERT] = found->second.vertical;
        }
    }
    const int size = 16; // as the frame's insets reserve
    if (style & WS_VSCROLL)
        drawBar(dc, RECT{client.right, client.top, client.right + size, client.bottom}, true,
                bars[SB_VERT].info, bars[SB_VERT].enabled, Part::none);
    if (style & WS_HSCROLL)
        drawBar(dc, RECT{client.left, client.bottom, client.right, client.bottom + size}, false,
                bars[SB_HORZ].info, bars[SB_HORZ].enabled, Part::none);
}

// A press on a frame bar: arrows and the track scroll once; the thumb is dragged in a loop of its
// own until the button is released (headless: until the queued input runs out).
void trackWindowScrollBar(HWND window, int bar, POINT screen)
{
    const bool vertical = bar == SB_VERT;
    RECT w{};
    GetWindowRect(window, &w);
    const RECT r = windowBarRect(window, bar);
    // Window coordinates, to match the rectangle from windowBarRect.
    const POINT p{screen.x - w.left, screen.y - w.top};
    SCROLLINFO s = withBar(window, bar, [](BarInfo& b) { return b.info; });
    const Part part = partAt(geometryOf(r, vertical, s), p);
    if (part == Part::none)
        return;
    const bool headless = dynamic_cast<AHeadlessDisplay*>(&ADisplay::current()) != nullptr;
    if (part != Part::thumb) {
        sendScroll(window, vertical, codeOf(part), 0, nullptr);
        // The repeat loop waits whenever the queue is empty, so it is skipped where no further
        // input is to be expected.
        if (!headless)
            repeatWindowScroll(window, bar, r, part, p);
        sendScroll(window, vertical, SB_ENDSCROLL, 0, nullptr);
        return;
    }
    SetCapture(window);
    const int startPos = s.nPos;
    int track = s.nPos;
    POINT last = screen;
    while (IsWindow(window) && GetCapture() == window) {
        MSG m{};
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (headless)
                break;
            WaitMessage();
            continue;
        }
        // The release is handled like a move first, so its own point counts towards the final
        // position.
        if (isMove(m.message) || isRelease(m.message)) {
            last = screenPointOf(m);
            const int delta = vertical ? last.y - screen.y : last.x - screen.x;
            // Range and page may have been changed by the handler of the last message, so they are
            // fetched for each move.
            s = withBar(window, bar, [](BarInfo& b) { return b.info; });
            // From where the drag began: the view may follow the track and move the position.
            const int pos = dragPosition(r, vertical, s, startPos, delta);
            if (pos != track) {
                track = pos;
                // Set in its own locked step before sending, so the handler finds the full
                // position in nTrackPos and can take the lock itself.
                withBar(window, bar, [&](BarInfo& b) { return b.info.nTrackPos = pos; });
                sendScroll(window, vertical, SB_THUMBTRACK, pos, nullptr);
            }
            if (isRelease(m.message))
                break;
            continue;
        }
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    if (GetCapture() == window)
        ReleaseCapture();
    // Sent however the loop ended; without any movement track is still the starting position.
    sendScroll(window, vertical, SB_THUMBPOSITION, track, nullptr);
    sendScroll(window, vertical, SB_ENDSCROLL, 0, nullptr);
}

// ---- Up-down controls ----

namespace
{
// lower and upper may be in either order. Their order gives the direction of a step, so code that
// bounds pos has to take the min and max first.
struct UpDownState : State {
    int lower = 100, upper = 0, pos = 0; // the platform's default range runs backwards
    HWND buddy = nullptr;
    int pressed = 0; // +1 upper arrow, -1 lower arrow
};

DWORD udStyle(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

void setBuddyText(HWND window, UpDownState* st)
{
    // Without UDS_SETBUDDYINT the buddy's text is left to the application.
    if (!st->buddy || !(udStyle(window) & UDS_SETBUDDYINT))
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%d", st->pos);
    SetWindowText(st->buddy, text);
}

// Reads the buddy's number back (the user may have typed one).
void readBuddy(UpDownState* st)
{
    if (!st->buddy)
        return;
    char text[32] = {};
    GetWindowText(st->buddy, text, sizeof text);
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text that does not start with a number, or is empty, keeps the old position, while "12abc"
    // gives 12. There is no range check here; step does the bounding.
    if (end != text)
        st->pos = static_cast<int>(value);
}

// Remembers the buddy and, with an alignment style, carves the control's width out of it. Example:
// a buddy 100 wide at x = 10 and a control 20 wide. Right alignment leaves the buddy at 10 with
// width 80 and puts the control at 90; left alignment puts the control at 10 and the buddy at 30.
void attachBuddy(HWND window, UpDownState* st, HWND buddy)
{
    st->buddy = buddy;
    const DWORD style = udStyle(window);
    if (!buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)))
        return;
    RECT b{}, self{};
    GetWindowRect(buddy, &b);
    GetWindowRect(window, &self);
    HWND parent = GetParent(window);
    POINT corner{b.left, b.top};
    // MoveWindow expects a child's place in its parent's client coordinates, while GetWindowRect
    // reports the screen.
    ScreenToClient(parent, &corner);
    const int width = self.right - self.left;
    const int height = b.bottom - b.top;
    const int buddyWidth = b.right - b.left;
    if (style & UDS_ALIGNRIGHT) {
        MoveWindow(buddy, corner.x, corner.y, std::max(0, buddyWidth - width), height, TRUE);
        MoveWindow(window, corner.x + buddyWidth - width, corner.y, width, height, TRUE);
    } else {
        MoveWindow(window, corner.x, corner.y, width, height, TRUE);
        MoveWindow(buddy, corner.x + width, corner.y, std::max(0, buddyWidth - width), height, TRUE);
    }
}

// One step (+1 towards the upper arrow): UDN_DELTAPOS to the parent, which may refuse it, then
// the new position with WM_VSCROLL/WM_HSCROLL.
void step(HWND window, UpDownState* st, int direction)
{
    // First, so that the step starts from a number the user has just typed.
    readBuddy(st);
    // The upper arrow always moves towards upper. With the default range of 100 down to 0 that
    // means a delta of -1: 40 becomes 39.
    const int delta = st->lower <= st->upper ? direction : -direction;
    HWND parent = GetParent(window);
    NMUPDOWN notice{{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), UDN_DELTAPOS}, st->pos, delta};
    // A nonzero answer refuses the step and leaves buddy and position without the change. The
    // parent may also alter iDelta, which is why the sum below uses the notice and not delta.
    if (parent && SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(window)),
                              reinterpret_cast<LPARAM>(&notice)))
        return;
    const int low = std::min(st->lower, st->upper), high = std::max(st->lower, st->upper);
    // 64 bits, since the parent's delta added to a position near the int limits could overflow.
    long long next = static_cast<long long>(st->pos) + notice.iDelta;
    if (next < low || next > high) {
        if (udStyle(window) & UDS_WRAP)
            next = next < low ? high : low;
        else
            next = std::clamp<long long>(next, low, high);
    }
    st->pos = static_cast<int>(next);
    // Before the parent is told, so it finds the new number if it reads the buddy.
    setBuddyText(window, st);
    const bool horizontal = (udStyle(window) & UDS_HORZ) != 0;
    if (parent) {
        SendMessage(parent, horizontal ? WM_HSCROLL : WM_VSCROLL,
                    MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(st->pos)),
                    reinterpret_cast<LPARAM>(window));
        SendMessage(parent, horizontal ? WM_HSCROLL : WM_VSCROLL,
                    MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(st->pos)), reinterpret_cast<LPARAM>(window));
    }
}
} // namespace

// Window procedure of the up-down control. Mouse and keys go through step, which asks the parent
// first; the UDM_ messages set the state without notifying it.
LRESULT upDownProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (commonMessage(window, message, wParam, lParam, &result))
        return result;
    UpDownState* st = stateOf<UpDownState>(window);
    const bool horizontal = (udStyle(window) & UDS_HORZ) != 0;
    switch (message) {
    case WM_CREATE:
        if (udStyle(window) & UDS_AUTOBUDDY) {
            std::vector<HWND> siblings = windowChildren(GetParent(window));
            // After the reversal the buddy is the sibling just before this control. The first in
            // that order has none before it and stays without a buddy.
            std::reverse(siblings.begin(), siblings.end());
            auto self = std::find(siblings.begin(), siblings.end(), window);
            if (self != siblings.end() && self != siblings.begin())
                attachBuddy(window, st, *(self - 1));
        }
        return 0;
    case WM_PAINT: {
        Painter paint(window);
        CDC* dc = paint.dc();
        if (!dc)
            return 0;
        const RECT r = paint.client();
        const RECT first = horizontal ? RECT{r.left, r.top, (r.left + r.right) / 2, r.bottom}
                                      : RECT{r.left, r.top, r.right, (r.top + r.bottom) / 2};
        // Starts where the first half ends, so an odd size leaves no gap: 17 pixels split into 8
        // and 9.
        const RECT second = horizontal ? RECT{first.right, r.top, r.right, r.bottom}
                                       : RECT{r.left, first.bottom, r.right, r.bottom};
        const bool enabled = IsWindowEnabled(window);
        fill(dc, first, COLOR_BTNFACE);
        fill(dc, second, COLOR_BTNFACE);
        // The first half is the upper arrow (+1) on a vertical control but the left, downward one
        // (-1) on a horizontal one.
        edge(dc, first, st->pressed == (horizontal ? -1 : 1));
        edge(dc, second, st->pressed == (horizontal ? 1 : -1));
        drawArrow(dc, first, horizontal ? 2 : 0, enabled);
        drawArrow(dc, second, horizontal ? 3 : 1, enabled);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN: {
        RECT r{};
        GetClientRect(window, &r);
        const POINT p = pointOf(lParam);
        // Vertical: the upper half steps up; horizontal: the right half steps up.
        const int direction =
            horizontal ? (p.x >= (r.left + r.right) / 2 ? 1 : -1) : (p.y < (r.top + r.bottom) / 2 ? 1 : -1);
        st->pressed = direction;
        SetCapture(window);
        InvalidateRect(window, nullptr, TRUE);
        // Last, because it runs the parent's handlers; pressed state and capture are already in
        // place by then.
        step(window, st, direction);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (st->pressed) {
            // Reset before ReleaseCapture for the same reason as in the scroll bar: the
            // WM_CAPTURECHANGED it causes comes back here and must find nothing to do.
            st->pressed = 0;
            if (message == WM_LBUTTONUP)
                ReleaseCapture();
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == (horizontal ? VK_RIGHT : VK_UP))
            step(window, st, 1);
        else if (wParam == (horizontal ? VK_LEFT : VK_DOWN))
            step(window, st, -1);
        return 0;
    case UDM_SETRANGE:
        // Upper is in the low word and lower in the high word, both signed 16-bit: 0xFFFF means
        // -1. The current position is left as it is.
        st->upper = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        st->lower = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        return 0;
    case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(st->upper), static_cast<WORD>(st->lower));
    case UDM_SETRANGE32:
        st->lower = static_cast<int>(wParam);
        st->upper = static_cast<int>(lParam);
        return 0;
    case UDM_GETRANGE32:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = st->lower;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = st->upper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        const int previous = st->pos;
        const int wanted = message == UDM_SETPOS
                               ? static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)))
                               : static_cast<int>(lParam);
        // std::clamp needs its bounds in order, and the range may run backwards.
        st->pos = std::clamp(wanted, std::min(st->lower, st->upper), std::max(st->lower, st->upper));
        setBuddyText(window, st);
        return previous;
    }
    case UDM_GETPOS:
        readBuddy(st);
        // The zero high word is the platform's sign that the position is valid.
        return MAKELONG(static_cast<WORD>(st->pos), 0);
    case UDM_GETPOS32:
        readBuddy(st);
        // This output is an error flag, so FALSE reports success.
        if (lParam)
            *reinterpret_cast<BOOL*>(lParam) = FALSE;
        return st->pos;
    case UDM_SETBUDDY: {
        HWND previous = st->buddy;
        // A null handle detaches the current buddy.
        attachBuddy(window, st, reinterpret_cast<HWND>(wParam));
        return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(st->buddy);
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace ui::controls

using namespace ui::controls;

// A control gets the request as a message and keeps its own state; frame bars are changed in
// g_bars. Returns the bounded position, so 0 can mean either a failure or a real position 0.
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    if (!info || !IsWindow(window))
        return 0;
    if (bar == SB_CTL)
        return static_cast<int>(
            SendMessage(window, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    if (bar != SB_HORZ && bar != SB_VERT)
        return 0;
    const int pos = withBar(window, bar, [&](BarInfo& b) {
        apply(b.info, *info);
        return b.info.nPos;
    });
    // Outside withBar's lock, because redrawing the frame ends up in drawWindowScrollBars, which
    // takes the same mutex.
    if (redraw)
        RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    return pos;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info)
{
    if (!info || !IsWindow(window))
        return FALSE;
    if (bar == SB_CTL)
        return static_cast<BOOL>(SendMessage(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    if (bar != SB_HORZ && bar != SB_VERT)
        return FALSE;
    withBar(window, bar, [&](BarInfo& b) {
        read(b.info, info);
        return 0;
    });
    return TRUE;
}

// Returns the position before the change. The read comes first and also filters out a dead window
// or an unknown bar.
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw)
{
    SCROLLINFO previous{sizeof previous, SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(window, bar, &previous))
        return 0;
    SCROLLINFO s{sizeof s, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(window, bar, &s, redraw);
    return previous.nPos;
}

int GetScrollPos(HWND window, int bar)
{
    SCROLLINFO s{sizeof s, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(window, bar, &s) ? s.nPos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw)
{
    // Page and position are not in the mask, but apply still moves the position if it falls
    // outside the new range.
    SCROLLINFO s{sizeof s, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    return IsWindow(window) ? (SetScrollInfo(window, bar, &s, redraw), TRUE) : FALSE;
}

BOOL GetScrollRange(HWND window, int bar, int* minPos, int* maxPos)
{
    SCROLLINFO s{sizeof s, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(window, bar, &s))
        return FALSE;
    if (minPos)
        *minPos = s.nMin;
    if (maxPos)
        *maxPos = s.nMax;
    return TRUE;
}

// Shifts the pixels of one area by dx, dy and reports what has to be painted again. The area is
// both source and limit: pixels pushed across its edge are dropped, and nothing outside it
// changes.
BOOL ScrollDC(HDC handle, int dx, int dy, LPCRECT scroll, LPCRECT clip, CRgn* update, LPRECT updateRect)
{
    CDC* dc = dcFromHandle(handle);
    if (!dc)
        return FALSE;
    const APoint size = dc->targetSize();
    RECT area = scroll ? *scroll : RECT{0, 0, size.x, size.y};
    if (clip) {
        area.left = std::max(area.left, clip->left);
        area.top = std::max(area.top, clip->top);
        area.right = std::min(area.right, clip->right);
        area.bottom = std::min(area.bottom, clip->bottom);
    }
    const int w = area.right - area.left, h = area.bottom - area.top;
    // Nothing to move counts as success; update and updateRect then stay as the caller passed
    // them.
    if (w <= 0 || h <= 0)
        return TRUE;
    // Through a copy: source and destination overlap.
    CBitmap copy;
    // Declared before the memory DC, so the DC is destroyed first and the bitmap is not deleted
    // while still selected.
    copy.CreateBitmap(w, h, 1, 24);
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    memory.SelectObject(&copy);
    memory.BitBlt(0, 0, w, h, dc, area.left, area.top, SRCCOPY);
    CRgn keep;
    keep.CreateRectRgn(area.left, area.top, area.right, area.bottom);
    // The clip region is set only for the copy back; the restore returns the caller's own
    // clipping.
    dc->SaveDC();
    dc->SelectClipRgn(&keep);
    dc->BitBlt(area.left + dx, area.top + dy, w, h, &memory, 0, 0, SRCCOPY);
    dc->RestoreDC(-1);
    // What the move uncovered.
    CRgn whole, moved, uncovered;
    whole.CreateRectRgn(area.left, area.top, area.right, area.bottom);
    moved.CreateRectRgn(area.left + dx, area.top + dy, area.right + dx, area.bottom + dy);
    // CombineRgn needs an existing region to write its result into.
    uncovered.CreateRectRgn(0, 0, 0, 0);
    // The old area minus its shifted copy. For 100 by 100 moved by dy = -10 that is the strip from
    // y = 90 to 100.
    uncovered.CombineRgn(&whole, &moved, RGN_DIFF);
    if (update)
        update->CopyRgn(&uncovered);
    if (updateRect) {
        ARect box{};
        // A diagonal move uncovers an L shape, whose bounding box is larger than the region: with
        // dx = dy = 5 it is the whole area.
        uncovered.GetRgnBox(&box);
        *updateRect = RECT{box.left, box.top, box.right, box.bottom};
    }
    return TRUE;
}
