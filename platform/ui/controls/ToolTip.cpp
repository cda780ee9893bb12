/*
 * Shows a small pop-up text for the tool under the pointer. Mouse messages relayed to a tip window
 * choose its current tool; one timer then shows the text, and others hide it after a while or once
 * the pointer has left. The text is stored with the tool, asked from its window with TTN_NEEDTEXT,
 * or read from string resources. Tool bars feed their tip through relayToolBarTips, windows feed a
 * tip shared per thread through CWnd::FilterToolTipMessage, and CToolTipCtrl wraps a tip whose
 * tools the caller adds. The window class has to be registered before a tip is created.
 */
#include "ui/controls/ToolTip.h"

#include "ui/controls/internal/ControlSupport.h"
#include "ui/controls/internal/ToolTipSupport.h"
#include "ui/resources/AResources.h"
#include "ui/window/WinInput.h"
#include "win/WinThread.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace
{

// A private flag of tools made by the tool-tip filter: an unanswered TTN_NEEDTEXT falls back to
// the string resource of the tool's id.
constexpr UINT kResourceFallback = 0x80000000u;
// Runs from the pointer's arrival on a tool until the tip shows; it is killed at its first tick,
// so it fires once per arrival.
constexpr UINT_PTR kInitialTimer = 1;
// Limits how long a shown tip stays.
constexpr UINT_PTR kAutoPopTimer = 2;
// While the pointer is on a tool, how often the tip looks whether it is still there: the window
// the tool belongs to hears no more of the pointer once it moved onto another window.
constexpr UINT_PTR kLeaveTimer = 3;
// In milliseconds, so a tip outlives the pointer's departure by about a tenth of a second.
constexpr UINT kLeaveCheck = 100;
constexpr int kMargin = 3;

// A tool is known by the pair of hwnd and id. With TTF_IDISHWND the id is itself a window handle
// and that window's area counts; otherwise rect does, in client coordinates of hwnd. Notifications
// go to hwnd in both cases.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{0, 0, 0, 0};
    // The text is not stored but asked for each time the tip is about to show.
    bool callback = false;
    std::string text;
    LPARAM lParam = 0;
};

// current is an index into tools, so code that removes a tool has to adjust it. Delays are in
// milliseconds.
struct TipState : ui::controls::State {
    std::vector<Tool> tools;
    bool active = true;
    UINT initial = 500;
    UINT autopop = 5000;
    // Zero or a negative value sets no limit.
    int maxWidth = -1;
    int current = -1;        // the tool under the pointer
    bool suppressed = false; // a button was pressed on the current tool
    bool shown = false;
    // What the window shows now, kept for painting; empty while the tip is hidden.
    std::string text;
    // In screen coordinates, taken from the relayed message; the tip is placed by it.
    POINT pointer{0, 0};
    POINT heard{0, 0}; // where the input layer had the pointer when the last event was relayed
};

// MAKEINTRESOURCE stores a 16-bit id in the pointer itself, so id 100 arrives as address 0x64.
// Such a value must not be read as a string, and neither must the callback marker, which is why it
// is ruled out first.
bool isResourceId(LPCSTR text)
{
    return text && text != LPSTR_TEXTCALLBACK && reinterpret_cast<std::uintptr_t>(text) < 0x10000;
}

// The tool keeps its own copy, so the caller's buffer may go after the call. A resource id is
// resolved here once, not each time the tip shows.
void setText(Tool& tool, LPCSTR text)
{
    tool.callback = text == LPSTR_TEXTCALLBACK;
    if (tool.callback || !text)
        tool.text.clear();
    else if (isResourceId(text))
        tool.text = ui::loadResourceString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(text)));
    else
        tool.text = text;
}

int findTool(const TipState* st, HWND hwnd, UINT_PTR id)
{
    for (std::size_t i = 0; i < st->tools.size(); ++i)
        if (st->tools[i].hwnd == hwnd && st->tools[i].id == id)
            return static_cast<int>(i);
    return -1;
}

bool toolContains(const Tool& tool, POINT screen)
{
    if (tool.flags & kResourceFallback)
        return true; // the filter keeps its one tool only while the hit test answers it
    // A window tool is compared in screen coordinates and its rect is ignored; being asked for the
    // current window rectangle, it follows a window that moves.
    if (tool.flags & TTF_IDISHWND) {
        HWND window = reinterpret_cast<HWND>(tool.id);
        RECT r{};
        return IsWindowVisible(window) && GetWindowRect(window, &r) && ui::controls::contains(r, screen);
    }
    if (!IsWindowVisible(tool.hwnd))
        return false;
    // The stored rectangle is relative to the client area, so the screen point is converted before
    // comparing.
    POINT p = screen;
    ScreenToClient(tool.hwnd, &p);
    return ui::controls::contains(tool.rect, p);
}

// Whether the pointer (where the input layer last saw it) is still on `tool`: inside its
// rectangle, and over its window rather than another one in front of it.
bool pointerStillOn(HWND tip, const Tool& tool, POINT heard)
{
    POINT screen{};
    // A failed query counts as not moved too, so the tip stays when the position is unknown.
    if (!GetCursorPos(&screen) || (screen.x == heard.x && screen.y == heard.y))
        return true; // not moved since the tool's window heard of it
    if (!toolContains(tool, screen))
        return false;
    const HWND under = WindowFromPoint(screen);
    // No window below means the pointer left. The tip itself below does not, as it may lie over
    // its own tool.
    if (!under || under == tip)
        return under == tip;
    const HWND owner = (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.hwnd;
    // Child windows count as part of the tool, for instance the edit field inside a combo box. For
    // a window tool the window that receives its notifications is accepted as well.
    return under == owner || IsChild(owner, under) || under == tool.hwnd || IsChild(tool.hwnd, under);
}

void notify(HWND tip, const Tool& tool, UINT code)
{
    // The header can live on the stack because SendMessage returns after the receiver has handled
    // it.
    NMHDR header{tip, tool.id, code};
    SendMessage(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&header));
}

std::string toolText(HWND tip, const Tool& tool)
{
    if (!tool.callback)
        return tool.text;
    TOOLTIPTEXT request{};
    request.hdr = NMHDR{tip, tool.id, TTN_NEEDTEXT};
    // Preset to the built-in buffer, so an unchanged pointer afterwards means that the answer, if
    // there is one, was written into szText.
    request.lpszText = request.szText;
    // The private flag is masked out so that the receiver sees the public flags alone.
    request.uFlags = tool.flags & ~kResourceFallback;
    request.lParam = tool.lParam;
    SendMessage(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&request));
    std::string text;
    // The receiver may fill the buffer to its last byte without a terminator, so the length is
    // bounded. Otherwise it may have set lpszText to its own string or to a resource id, which the
    // next branches handle.
    if (request.lpszText == request.szText || !request.lpszText)
        text.assign(request.szText, strnlen(request.szText, sizeof request.szText));
    else if (isResourceId(request.lpszText))
        text = ui::loadResourceString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(request.lpszText)));
    else if (request.lpszText != LPSTR_TEXTCALLBACK)
        text = request.lpszText;
    if (text.empty() && (tool.flags & kResourceFallback)) {
        // For a window tool the id is a handle, so the string is looked up by the window's control
        // id instead.
        const UINT id = (tool.flags & TTF_IDISHWND)
                            ? static_cast<UINT>(GetDlgCtrlID(reinterpret_cast<HWND>(tool.id)))
                            : static_cast<UINT>(tool.id);
        const std::string full = ui::loadResourceString(id);
        const std::size_t lineBreak = full.find('\n');
        // The part after the first line break is the tip: "Open a file\nOpen" gives "Open". A
        // string without a break gives no text, and no tip is shown.
        if (lineBreak != std::string::npos)
            text = full.substr(lineBreak + 1);
    }
    return text;
}

// Callers hide before they change current or erase the tool, because TTN_POP goes to the tool that
// current still names.
void hide(HWND window, TipState* st)
{
    KillTimer(window, kAutoPopTimer);
    if (!st->shown)
        return;
    // Cleared before the calls below, so that a nested hide from the notification returns early
    // and TTN_POP is not sent twice.
    st->shown = false;
    st->text.clear();
    SetWindowText(window, "");
    ShowWindow(window, SW_HIDE);
    if (st->current >= 0 && st->current < static_cast<int>(st->tools.size()))
        notify(window, st->tools[static_cast<std::size_t>(st->current)], TTN_POP);
}

void show(HWND window, TipState* st)
{
    if (st->current < 0 || st->current >= static_cast<int>(st->tools.size()) || !st->active)
        return;
    // A copy, because the text request runs code of the tool's window, which may add or delete
    // tools and so move the vector's elements.
    const Tool tool = st->tools[static_cast<std::size_t>(st->current)];
    const std::string text = toolText(window, tool);
    st = ui::controls::stateOf<TipState>(window); // the notification may have changed the tools
    if (text.empty() || !st->active)
        return;
    // Lines: at the line breaks, and wrapped at the maximum width when one is set.
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A carriage return followed by a line feed is one break; a carriage return alone stays in
        // the line.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (text[i] == '\r')
                ++i;
            flush();
            continue;
        }
        line.push_back(text[i]);
        if (st->maxWidth > 0 && ui::controls::textWidth(line) > st->maxWidth - 2 * kMargin) {
            const std::size_t space = line.rfind(' ');
            if (space != std::string::npos && space > 0) {
                const std::string rest = line.substr(space + 1);
                line.resize(space);
                flush();
                line = rest;
            }
        }
    }
    flush();
    int width = 0;
    for (const std::string& l : lines)
        width = std::max(width, ui::controls::textWidth(l));
    // A widest line of 100 pixels gives 100 + 6 + 2 = 108. Two lines of height 13 give 26 + 6 =
    // 32.
    const int cx = width + 2 * kMargin + 2;
    const int cy = static_cast<int>(lines.size()) * ui::controls::lineHeight() + 2 * kMargin;
    st->shown = true;
    st->text = text;
    SetWindowText(window, text.c_str());
    // The tip appears 20 pixels below the pointer's position, clear of most of the arrow, and
    // without taking activation from the window the user works in.
    SetWindowPos(window, HWND_TOPMOST, st->pointer.x, st->pointer.y + 20, cx, cy,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(window, nullptr, TRUE);
    notify(window, tool, TTN_SHOW);
    // Started again on each showing; hide stops it.
    SetTimer(window, kAutoPopTimer, st->autopop, nullptr);
}

// Looks for the pointer leaving while a tool is current.
void watchLeaving(HWND window, const TipState* st)
{
    if (st->current >= 0)
        SetTimer(window, kLeaveTimer, kLeaveCheck, nullptr);
    else
        KillTimer(window, kLeaveTimer);
}

// The pointer left the current tool without its window hearing of it: the tip goes, and the
// next move onto a tool starts it again.
void checkLeaving(HWND window, TipState* st)
{
    if (st->current >= 0 && st->current < static_cast<int>(st->tools.size()) &&
        pointerStillOn(window, st->tools[static_cast<std::size_t>(st->current)], st->heard))
        return;
    KillTimer(window, kLeaveTimer);
    KillTimer(window, kInitialTimer);
    // hide has to come before current is reset, or the tool would get no TTN_POP. With current at
    // -1, coming back to the same tool counts as a new arrival in relay.
    hide(window, st);
    st->current = -1;
    st->suppressed = false;
}

void relay(HWND window, TipState* st, const MSG& m)
{
    // The wheel message is left out because its lParam holds screen coordinates, which the
    // conversion below would shift once more.
    if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST || m.message == WM_MOUSEWHEEL)
        return;
    // The signed macros matter: during a capture, or on a monitor left of the main one,
    // coordinates can be negative.
    POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    ClientToScreen(m.hwnd, &screen);
    st->pointer = screen;
    // pointerStillOn compares against this position, so a pointer at rest is not checked any
    // further.
    GetCursorPos(&st->heard);
    int under = -1;
    // The first match wins, so where tools overlap the one added earlier shows its tip.
    for (std::size_t i = 0; i < st->tools.size() && under < 0; ++i)
        if (toolContains(st->tools[i], screen))
            under = static_cast<int>(i);
    if (m.message != WM_MOUSEMOVE) {
        // A press or release hides the tip; it comes back only on another tool.
        KillTimer(window, kInitialTimer);
        hide(window, st);
        st->current = under;
        st->suppressed = under >= 0;
        watchLeaving(window, st);
        return;
    }
    // Moving within one tool neither restarts the delay nor brings back a tip that a press or the
    // time limit has hidden.
    if (under == st->current)
        return;
    KillTimer(window, kInitialTimer);
    // Done while current still names the old tool, which gets the TTN_POP.
    hide(window, st);
    st->current = under;
    st->suppressed = false;
    if (under >= 0 && st->active)
        SetTimer(window, kInitialTimer, st->initial, nullptr);
    watchLeaving(window, st);
}

void paint(HWND window, TipState* st)
{
    ui::controls::Painter painter(window);
    CDC* dc = painter.dc();
    if (!dc)
        return;
    const RECT r = painter.client();
    dc->FillSolidRect(ARect(r.left, r.top, r.right, r.bottom), gdi::GetSysColor(COLOR_INFOBK));
    const COLORREF frame = gdi::GetSysColor(COLOR_INFOTEXT);
    // Four strips of one pixel form the frame, drawn over the background fill.
    dc->FillSolidRect(ARect(r.left, r.top, r.right, r.top + 1), frame);
    dc->FillSolidRect(ARect(r.left, r.bottom - 1, r.right, r.bottom), frame);
    dc->FillSolidRect(ARect(r.left, r.top, r.left + 1, r.bottom), frame);
    dc->FillSolidRect(ARect(r.right - 1, r.top, r.right, r.bottom), frame);
    int y = r.top + kMargin;
    std::size_t from = 0;
    const std::string& text = st->text;
    // For "ab\ncd" the lines start at 0 and 3; after the second, from is 6, past the size 5, and
    // the loop ends. The comparison includes the size, so a text ending in a break still gets its
    // last, empty line.
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(from, end - from);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        ui::controls::text(dc, l,
                           RECT{r.left + kMargin + 1, y, r.right - kMargin, y + ui::controls::lineHeight()},
                           DT_LEFT | DT_NOPREFIX, frame);
        y += ui::controls::lineHeight();
        from = end + 1;
    }
}

// Tools are managed and events relayed with the TTM messages, while the timers drive showing and
// hiding. The state is created and released outside this switch, which is why commonMessage runs
// first.
LRESULT toolTipProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (ui::controls::commonMessage(window, message, wParam, lParam, &result))
        return result;
    TipState* st = ui::controls::stateOf<TipState>(window);
    switch (message) {
    case WM_NCHITTEST:
        // Mouse input goes through the tip to the window of the same thread below it, so the tip
        // does not block clicks on its tool.
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        // A click must not activate the tip and take the focus from the window in use.
        return MA_NOACTIVATE;
    case WM_PAINT:
        paint(window, st);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam == kInitialTimer) {
            // Window timers repeat until killed, so the delay has to be stopped by hand.
            KillTimer(window, kInitialTimer);
            if (!st->suppressed)
                show(window, st);
        } else if (wParam == kAutoPopTimer) {
            hide(window, st);
        } else if (wParam == kLeaveTimer) {
            checkLeaving(window, st);
        }
        return 0;
    case TTM_ACTIVATE:
        // Switching off keeps the tools and the current one; moves are still tracked, but no tip
        // shows.
        st->active = wParam != 0;
        if (!st->active) {
            KillTimer(window, kInitialTimer);
            hide(window, st);
        }
        return 0;
    case TTM_SETDELAYTIME: {
        // The low word is read as signed: a negative value, such as -1, asks for the default,
        // which is the double-click time here.
        const UINT ms = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam))) < 0
                            ? GetDoubleClickTime()
                            : LOWORD(static_cast<std::uintptr_t>(lParam));
        if (wParam == TTDT_AUTOMATIC || wParam == TTDT_INITIAL)
            st->initial = std::max(1u, ms);
        // The automatic setting derives both delays from one number: 500 gives 500 ms until the
        // tip shows and 5000 ms until it goes. The lower limit of 1 keeps the timers from getting
        // a zero delay.
        if (wParam == TTDT_AUTOMATIC)
            st->autopop = std::max(1u, ms * 10);
        if (wParam == TTDT_AUTOPOP)
            st->autopop = std::max(1u, ms);
        return 0;
    }
    case TTM_ADDTOOL: {
        const auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
        // A tool needs a live window for its notifications, and for a window tool the window named
        // by the id must exist too.
        if (!info || !IsWindow(info->hwnd) ||
            ((info->uFlags & TTF_IDISHWND) && !IsWindow(reinterpret_cast<HWND>(info->uId))))
            return FALSE;
        Tool tool;
        tool.flags = info->uFlags;
        tool.hwnd = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        tool.lParam = info->lParam;
        setText(tool, info->lpszText);
        // Adding a pair of hwnd and id that is already there replaces the tool in its place, so
        // the list does not grow and current stays valid.
        const int existing = findTool(st, tool.hwnd, tool.id);
        if (existing >= 0)
            st->tools[static_cast<std::size_t>(existing)] = std::move(tool);
        else
            st->tools.push_back(std::move(tool));
        return TRUE;
    }
    case TTM_DELTOOL: {
        const auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
        const int index = info ? findTool(st, info->hwnd, info->uId) : -1;
        if (index < 0)
            return 0;
        // The current tool is hidden while it is still in the list, so that TTN_POP can be sent.
        if (index == st->current) {
            KillTimer(window, kInitialTimer);
            KillTimer(window, kLeaveTimer);
            hide(window, st);
            st->current = -1;
        } else if (index < st->current) {
            // Tools behind the erased one move up: with current at 4, deleting tool 2 makes it 3.
            --st->current;
        }
        st->tools.erase(st->tools.begin() + index);
        return 0;
    }
    case TTM_NEWTOOLRECT: {
        const auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
        const int index = info ? findTool(st, info->hwnd, info->uId) : -1;
        // The tool keeps its text and position in the list; the new rectangle counts from the next
        // hit test on.
        if (index >= 0)
            st->tools[static_cast<std::size_t>(index)].rect = info->rect;
        return 0;
    }
    case TTM_UPDATETIPTEXT: {
        const auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
        const int index = info ? findTool(st, info->hwnd, info->uId) : -1;
        // This changes the stored text alone; a tip already on screen keeps the old text until it
        // is shown again.
        if (index >= 0)
            setText(st->tools[static_cast<std::size_t>(index)], info->lpszText);
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(st->tools.size());
    case TTM_SETMAXTIPWIDTH:
        // The answer is the previous limit.
        return std::exchange(st->maxWidth, static_cast<int>(lParam));
    case TTM_GETMAXTIPWIDTH:
        return st->maxWidth;
    case TTM_RELAYEVENT:
        if (const auto* m = reinterpret_cast<const MSG*>(lParam))
            relay(window, st, *m);
        return 0;
    case TTM_POP:
        // The current tool stays current, so the tip does not return until the pointer arrives on
        // a tool anew.
        KillTimer(window, kInitialTimer);
        hide(window, st);
        return 0;
    case TTM_GETTEXT:
        // wParam is the buffer's size with the terminator, so at most wParam - 1 characters are
        // copied: a size of 5 turns "Print all" into "Prin". A callback tool or an unknown one
        // gives an empty string.
        if (auto* info = reinterpret_cast<TOOLINFO*>(lParam); info && info->lpszText && wParam > 0) {
            const int index = findTool(st, info->hwnd, info->uId);
            const std::string text =
                index >= 0 ? st->tools[static_cast<std::size_t>(index)].text : std::string();
            const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
            std::memcpy(info->lpszText, text.data(), n);
            info->lpszText[n] = '\0';
        }
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Windows with tool tips enabled and the thread's tooltip of the filter, with the tool it shows.
struct FilterState {
    HWND tip = nullptr;
    HWND owner = nullptr; // the window whose hit test made the tool
    TOOLINFO tool{};
    bool hasTool = false;
};
// A window belongs to the thread that created it, so each thread keeps its own tip. The set of
// enabled windows is shared between threads and needs the mutex.
thread_local FilterState t_filter;
std::mutex g_enabledMutex;
std::set<HWND> g_enabled;

HWND makeTip(HWND owner)
{
    ui::registerToolTipClass();
    // Owned by the top-level window, the tip stays above it and is destroyed together with it.
    // Holders of the handle therefore check IsWindow before using it again.
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    return CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, "", WS_POPUP, 0, 0, 0, 0, top, nullptr, nullptr,
                          nullptr);
}

} // namespace

namespace ui
{

// Can be called before each creation; the class is registered once per process, even when several
// threads arrive together.
void registerToolTipClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS c{};
        c.lpfnWndProc = &toolTipProcedure;
        // The system may keep the screen content behind the tip and restore it when it hides,
        // sparing the windows below a repaint.
        c.style = CS_SAVEBITS;
        c.lpszClassName = TOOLTIPS_CLASS;
        c.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        RegisterClass(&c);
    });
}

// Modules are asked in the order of the list and the first one that has the id wins; the result is
// empty when none does.
std::string loadResourceString(UINT id)
{
    for (const std::string& module : AResourceSet::modules())
        if (const AResourceSet* set = AResourceSet::find(module))
            if (const std::string* found = set->string(id))
                return *found;
    return {};
}

namespace controls
{

// tips belongs to the caller and is written when there is no live tip yet, so the first mouse
// message creates the window.
void relayToolBarTips(HWND bar, HWND& tips, const std::vector<std::pair<UINT_PTR, RECT>>& buttons,
                      const MSG& m)
{
    if (!tips || !IsWindow(tips))
        tips = makeTip(bar);
    if (!tips)
        return;
    // The tools follow the buttons as they are now (they wrap and change).
    const auto count = static_cast<int>(SendMessage(tips, TTM_GETTOOLCOUNT, 0, 0));
    TipState* st = stateOf<TipState>(tips);
    // The counts are compared first, so st->tools[i] stays in range in the loop. The list is
    // rebuilt only on a difference: deleting the current tool hides the tip, so doing it on each
    // move would keep one from showing.
    bool same = count == static_cast<int>(buttons.size());
    for (std::size_t i = 0; same && i < buttons.size(); ++i) {
        const Tool& t = st->tools[i];
        same = t.id == buttons[i].first && std::memcmp(&t.rect, &buttons[i].second, sizeof(RECT)) == 0;
    }
    if (!same) {
        // Deleted from the end, one message at a time, so that the tip can hide and notify
        // properly. The state is fetched again because that notification runs other code.
        while (!st->tools.empty()) {
            TOOLINFO info{sizeof(TOOLINFO), 0, st->tools.back().hwnd, st->tools.back().id, {}, nullptr,
                          nullptr,          0};
            SendMessage(tips, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&info));
            st = stateOf<TipState>(tips);
        }
        for (const auto& [command, rect] : buttons) {
            // The bar is the tool's window, so text requests go to the bar, and the text is asked
            // for at each showing instead of being stored.
            TOOLINFO info{sizeof(TOOLINFO), 0, bar, command, rect, nullptr, LPSTR_TEXTCALLBACK, 0};
            SendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info));
        }
    }
    SendMessage(tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

} // namespace controls
} // namespace ui

// ---- CToolTipCtrl ----

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    ui::registerToolTipClass();
    // The owner is the top-level window, not the parent passed in, because a pop-up cannot be
    // owned by a child window.
    HWND owner = parent && parent->m_hWnd ? GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 0, 0, owner, nullptr);
}

void CToolTipCtrl::fill(TOOLINFO& info, CWnd* window, LPCSTR text, LPCRECT rect, UINT_PTR id)
{
    info = TOOLINFO{};
    info.cbSize = sizeof(TOOLINFO);
    HWND hwnd = window ? window->m_hWnd : nullptr;
    // Id 0 makes the whole window the tool: its parent gets the notifications, or the window
    // itself when it has no parent. Any other id names a rectangle inside the window, which then
    // gets the notifications itself.
    if (id == 0) {
        info.hwnd = hwnd ? ::GetParent(hwnd) : nullptr;
        if (!info.hwnd)
            info.hwnd = hwnd;
        info.uFlags = TTF_IDISHWND;
        info.uId = reinterpret_cast<UINT_PTR>(hwnd);
    } else {
        info.hwnd = hwnd;
        info.uId = id;
    }
    if (rect)
        info.rect = *rect;
    // The cast serves the structure's type alone; adding a tool reads the text and copies it.
    info.lpszText = const_cast<LPSTR>(text);
}

BOOL CToolTipCtrl::AddTool(CWnd* window, LPCSTR text, LPCRECT rect, UINT_PTR id)
{
    TOOLINFO info;
    fill(info, window, text, rect, id);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CToolTipCtrl::AddTool(CWnd* window, UINT textId, LPCRECT rect, UINT_PTR id)
{
    // The id travels inside the text pointer and is turned into the string when the tool is added.
    return AddTool(window, MAKEINTRESOURCE(textId), rect, id);
}

void CToolTipCtrl::Activate(BOOL activate)
{
    SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate));
}

void CToolTipCtrl::Pop()
{
    SendMessage(TTM_POP);
}

// ---- tool tips of windows ----

BOOL CWnd::EnableToolTips(BOOL enable)
{
    std::lock_guard lock(g_enabledMutex);
    // The answer is the setting before the call. The set is keyed by the handle, so the window has
    // to exist already.
    const bool was = g_enabled.count(m_hWnd) != 0;
    if (enable)
        g_enabled.insert(m_hWnd);
    else
        g_enabled.erase(m_hWnd);
    return was ? TRUE : FALSE;
}

bool ui::toolTipsEnabled(HWND window)
{
    std::lock_guard lock(g_enabledMutex);
    return g_enabled.count(window) != 0;
}

// The point is in client coordinates of this window. The result is the control id of the direct
// child there, or -1 for no tool, so children with the id 0 or -1 cannot have one. info may be
// null when just the id is wanted.
INT_PTR CWnd::OnToolHitTest(CPoint point, TOOLINFO* info) const
{
    HWND child = ::ChildWindowFromPoint(m_hWnd, point);
    if (!child || child == m_hWnd || !::IsWindowVisible(child))
        return -1;
    const int id = ::GetDlgCtrlID(child);
    if (id == 0 || id == -1)
        return -1;
    if (info) {
        // This window, not the child, is asked for the text; the child's handle is the tool's id.
        info->hwnd = m_hWnd;
        info->uId = reinterpret_cast<UINT_PTR>(child);
        info->uFlags |= TTF_IDISHWND;
        info->lpszText = LPSTR_TEXTCALLBACK;
    }
    return id;
}

void CWnd::FilterToolTipMessage(MSG* message)
{
    if (!message || !m_hWnd)
        return;
    const UINT m = message->message;
    const bool mouse = m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && m != WM_MOUSEWHEEL;
    if (!mouse)
        return;
    // Messages of other windows are ignored; those of children at any depth count, since the
    // pointer is mostly over them.
    if (message->hwnd != m_hWnd && !::IsChild(m_hWnd, message->hwnd))
        return;
    FilterState& f = t_filter;
    // Besides the first use, this covers a tip destroyed with its owner. The fresh state also
    // forgets the old tool, which went with that window.
    if (!f.tip || !::IsWindow(f.tip))
        f = FilterState{makeTip(m_hWnd)};
    if (!f.tip)
        return;
    // The position is relative to the window the message is for, often a child, so it goes through
    // screen coordinates into this window's own for the hit test.
    POINT point{GET_X_LPARAM(message->lParam), GET_Y_LPARAM(message->lParam)};
    ::ClientToScreen(message->hwnd, &point);
    ::ScreenToClient(m_hWnd, &point);
    TOOLINFO hit{};
    hit.cbSize = sizeof(TOOLINFO);
    const INT_PTR result = OnToolHitTest(CPoint(point), &hit);
    // The same hit as before keeps its tool, since replacing it would hide the tip on each move.
    // No hit counts as a change, so that the old tool is removed.
    const bool changed =
        !f.hasTool || result == -1 || hit.hwnd != f.tool.hwnd || hit.uId != f.tool.uId || f.owner != m_hWnd;
    if (changed && f.hasTool) {
        ::SendMessage(f.tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&f.tool));
        f.hasTool = false;
    }
    if (result != -1 && changed && ::IsWindow(hit.hwnd)) {
        if (!(hit.uFlags & TTF_IDISHWND) && hit.rect.right <= hit.rect.left) {
            // A tool without a rectangle covers the window's client area.
            ::GetClientRect(hit.hwnd, &hit.rect);
        }
        // The flag makes toolContains accept the tool anywhere, leaving the decision to the hit
        // test, and lets toolText fall back to the string resource.
        hit.uFlags |= kResourceFallback;
        // The tool is in place before the message is relayed below, so that relay already finds it
        // and starts the delay. It is remembered only if the tip accepted it.
        if (::SendMessage(f.tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&hit))) {
            f.tool = hit;
            f.owner = m_hWnd;
            f.hasTool = true;
        }
    }
    ::SendMessage(f.tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
}
