/*
 * Carries a drag from its first step to the drop. DoDragDrop takes pointer steps from StepSource,
 * asks the drop source whether to go on, and passes the position to DragRoute, which picks a
 * DropSession in this process or a visit to another one. DropSession finds the window and reaches
 * its COleDropTarget through onTargetThread, so handlers run on the thread that registered them.
 * The window map is shared by all threads: Register and Revoke change it, and each delivery looks
 * its target up afresh. Dropped files go through a DropSession too, as a block built by
 * makeFileDrop.
 */
#include "ui/dragdrop/DragDrop.h"

#include "linux/AUserAgent.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dragdrop/ADragRegistry.h"
#include "ui/dragdrop/internal/DropSession.h"
#include "ui/window/ADisplay.h"
#include "win/WinKernel.h"
#include "win/WinThread.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace
{

// The drop targets of the process by window, with the queue-only window of the target's thread
// that runs the target's events there.
struct TargetEntry {
    // Not owned: the target takes its own entry out in Revoke, which its destructor runs as well.
    COleDropTarget* target = nullptr;
    HWND sink = nullptr;
};

// Guards g_targets and is not recursive. It is released before a target's handler runs, so a
// handler may itself call Register or Revoke without deadlock.
std::mutex g_mutex;
std::map<HWND, TargetEntry> g_targets;

UINT runMessage()
{
    static const UINT message = RegisterWindowMessage("VxDropTargetCall");
    return message;
}

LRESULT sinkProc(HWND, UINT message, WPARAM, LPARAM lParam)
{
    // lParam is the address of a std::function in this process, on the stack of the thread that
    // waits in SendMessage. The registered message number keeps ordinary messages from being taken
    // for such a call.
    if (message == runMessage() && lParam)
        return (*reinterpret_cast<std::function<LRESULT()>*>(lParam))();
    return 0;
}

// The calling thread's sink, made on first use and destroyed with the thread.
struct ThreadSink {
    HWND window = nullptr;
    ~ThreadSink()
    {
        if (window)
            DestroyMessageWindow(window);
    }
};
thread_local ThreadSink t_sink;

HWND threadSink()
{
    // A sink that was destroyed early is replaced here. The result is null when no window can be
    // made, and Register then refuses.
    if (!t_sink.window || !IsMessageTarget(t_sink.window))
        t_sink.window = CreateMessageWindow(sinkProc);
    return t_sink.window;
}

COleDropTarget* targetOf(HWND window)
{
    std::lock_guard lock(g_mutex);
    auto at = g_targets.find(window);
    return at == g_targets.end() ? nullptr : at->second.target;
}

// Runs `call` with the window's target on the window's thread; 0 when the window has none.
LRESULT onTargetThread(HWND window, const std::function<LRESULT(COleDropTarget*, CWnd*)>& call)
{
    HWND sink = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto at = g_targets.find(window);
        if (at == g_targets.end())
            return 0;
        // Only the sink is copied out under the lock. The target pointer is not kept, because it
        // could be revoked before the call reaches its thread.
        sink = at->second.sink;
    }
    std::function<LRESULT()> run = [&]() -> LRESULT {
        // Looked up again on the owning thread: the target may have gone meanwhile.
        COleDropTarget* target = targetOf(window);
        CWnd* object = target && IsWindow(window) ? CWnd::FromHandle(window) : nullptr;
        return object ? call(target, object) : 0;
    };
    if (GetWindowThreadId(sink) == GetCurrentThreadId())
        return run();
    // SendMessage returns only after the sink has run the call, so `run` and the caller's locals
    // it refers to stay valid. The calling thread waits for the handler meanwhile.
    return SendMessage(sink, runMessage(), 0, reinterpret_cast<LPARAM>(&run));
}

CPoint clientPoint(HWND window, POINT screen)
{
    POINT p = screen;
    ScreenToClient(window, &p);
    return CPoint(p);
}

bool isChildWindow(HWND window)
{
    return (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0;
}

bool headless()
{
    return dynamic_cast<AHeadlessDisplay*>(&ADisplay::current()) != nullptr;
}

HCURSOR dragCursor(DROPEFFECT effect)
{
    // The order of the tests decides which cursor wins when several bits are set. A scroll answer
    // also carries move or copy, so 0x80000002 shows the scroll cursor, and 3 (copy and move)
    // shows the move cursor. With no known bit the refusal cursor stays.
    std::uintptr_t id = IDC_NO;
    if (effect & DROPEFFECT_SCROLL)
        id = VX_IDC_DRAGSCROLL;
    else if (effect & DROPEFFECT_MOVE)
        id = VX_IDC_DRAGMOVE;
    else if (effect & DROPEFFECT_COPY)
        id = VX_IDC_DRAGCOPY;
    else if (effect & DROPEFFECT_LINK)
        id = VX_IDC_DRAGLINK;
    return reinterpret_cast<HCURSOR>(id);
}

// Reads byte by byte, lowest first, so neither the alignment of the block nor the byte order of
// the machine matters: 14 00 00 00 (hex) gives 20.
std::uint32_t readU32(const BYTE* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void writeU32(BYTE* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

// The names of a dropped file list, checked against the block's size.
bool parseFileDrop(HDROP drop, std::vector<std::string>* names)
{
    if (!drop)
        return false;
    const SIZE_T size = GlobalSize(drop);
    // The fixed header fields fill 20 bytes, so a smaller block is refused before any of them is
    // read.
    if (size < 20)
        return false;
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(drop));
    if (!bytes)
        return false;
    bool ok = true;
    DROPFILES h{};
    h.pFiles = readU32(bytes);
    h.pt.x = static_cast<LONG>(static_cast<std::int32_t>(readU32(bytes + 4)));
    h.pt.y = static_cast<LONG>(static_cast<std::int32_t>(readU32(bytes + 8)));
    h.fNC = static_cast<BOOL>(readU32(bytes + 12));
    h.fWide = static_cast<BOOL>(readU32(bytes + 16));
    const std::size_t unit = h.fWide ? 2 : 1;
    std::size_t at = h.pFiles;
    // The offset comes from the block itself. It may not point into the header or past the end; an
    // offset equal to the size passes here but fails below, as no terminator can be read.
    if (at < 20 || at > size)
        ok = false;
    while (ok) {
        std::string name;
        bool ended = false;
        // The bound is tested for a whole character, so a wide list with one odd byte left at its
        // end is not read past the block.
        while (at + unit <= size) {
            const unsigned code = h.fWide ? static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8) : bytes[at];
            at += unit;
            if (code == 0) {
                ended = true;
                break;
            }
            // Names are kept in 8 bits: the wide code 0x0041 becomes 'A', while a code of 256 or
            // more, such as 0x20AC, becomes '?'.
            name.push_back(code < 256 ? static_cast<char>(code) : '?');
        }
        if (!ended) {
            ok = false; // the list runs past the block
            break;
        }
        // An empty name is the end mark of the list. Names already stored stay in `names` even if
        // a later one fails, so callers must look at the result first.
        if (name.empty())
            break;
        if (names)
            names->push_back(std::move(name));
    }
    GlobalUnlock(drop);
    return ok;
}

} // namespace

namespace dragdrop
{

bool hasTargets()
{
    std::lock_guard lock(g_mutex);
    return !g_targets.empty();
}

HWND dropWindowAt(POINT screen, HWND topLevel)
{
    HWND window = WindowFromPoint(screen);
    // The system's hit is kept when it lies in the wanted tree. Otherwise, for instance when
    // another window covers the point, the search goes down from topLevel, one child per round,
    // until no deeper child contains the point.
    if (topLevel && (!window || GetAncestor(window, GA_ROOT) != topLevel)) {
        // Down from the named top-level window.
        window = IsWindow(topLevel) ? topLevel : nullptr;
        for (int depth = 0; window && depth < 64; ++depth) {
            HWND child = ChildWindowFromPoint(window, clientPoint(window, screen));
            if (!child || child == window)
                break;
            window = child;
        }
    }
    // Climbs from the deepest window to the first one with a target, so a control without a target
    // passes the drag to its parent. The depth limit ends the walk even if the window relations
    // change during it.
    for (int depth = 0; window && depth < 64; ++depth) {
        if (targetOf(window))
            return window;
        // GetParent gives the owner of a window that is not a child. Stopping here keeps a drag
        // over a popup from reaching the target of the window that owns it.
        if (!isChildWindow(window))
            break;
        window = GetParent(window);
    }
    return nullptr;
}

DROPEFFECT DropSession::over(POINT screen, DWORD keyState, DROPEFFECT allowed)
{
    HWND window = dropWindowAt(screen, m_topLevel);
    DROPEFFECT effect = DROPEFFECT_NONE;
    if (window != m_window) {
        leave();
        // Stored even if the target then refuses in OnDragEnter, so later steps still ask it and
        // it still gets its leave.
        m_window = window;
        if (!window)
            return DROPEFFECT_NONE;
        effect = static_cast<DROPEFFECT>(onTargetThread(window, [&](COleDropTarget* target, CWnd* object) {
            return static_cast<LRESULT>(
                target->OnDragEnter(object, m_data, keyState, clientPoint(window, screen)));
        }));
    } else if (window) {
        effect = static_cast<DROPEFFECT>(onTargetThread(window, [&](COleDropTarget* target, CWnd* object) {
            const CPoint point = clientPoint(window, screen);
            // While the target scrolls, OnDragOver is not called for that step and the scroll
            // answer stands as the effect.
            const DROPEFFECT scroll = target->OnDragScroll(object, keyState, point);
            if (scroll & DROPEFFECT_SCROLL)
                return static_cast<LRESULT>(scroll);
            return static_cast<LRESULT>(target->OnDragOver(object, m_data, keyState, point));
        }));
    }
    // A target may answer more than the source offers. With copy (1) allowed, an answer of 3
    // becomes 1, and a bare move (2) becomes 0, a refusal.
    return effect & (allowed | DROPEFFECT_SCROLL);
}

void DropSession::leave()
{
    if (!m_window)
        return;
    HWND window = m_window;
    // Cleared before the handler runs, so a nested leave, or the destructor later, does not send
    // the event twice.
    m_window = nullptr;
    onTargetThread(window, [](COleDropTarget* target, CWnd* object) {
        target->OnDragLeave(object);
        return LRESULT{0};
    });
}

DROPEFFECT DropSession::drop(POINT screen, DWORD keyState, DROPEFFECT allowed)
{
    // Asks once more at the drop point, since the pointer may have reached another target since
    // the last step; that target is then entered first. The scroll bit is stripped, so a scroll
    // answer leaves the move or copy it came with.
    const DROPEFFECT effect = over(screen, keyState, allowed) & ~DROPEFFECT_SCROLL;
    if (!m_window)
        return DROPEFFECT_NONE;
    // A refused drop is reported to the target as a leave, so it can clear whatever it showed for
    // the drag.
    if (!effect) {
        leave();
        return DROPEFFECT_NONE;
    }
    HWND window = m_window;
    m_window = nullptr; // a drop ends the visit without a leave
    const auto taken =
        static_cast<DROPEFFECT>(onTargetThread(window, [&](COleDropTarget* target, CWnd* object) {
            const CPoint point = clientPoint(window, screen);
            DROPEFFECT result = target->OnDropEx(object, m_data, effect, allowed, point);
            // -1 means that OnDropEx did not handle the drop. OnDrop tells only yes or no, so a
            // yes counts as the effect agreed on above.
            if (result == static_cast<DROPEFFECT>(-1))
                result = target->OnDrop(object, m_data, effect, point) ? effect : DROPEFFECT_NONE;
            return static_cast<LRESULT>(result);
        }));
    return taken & allowed;
}

} // namespace dragdrop

// ---- COleDropTarget ----

COleDropTarget::~COleDropTarget()
{
    // The qualified call runs this class's version; an override of Revoke in a derived class does
    // not take part in destruction.
    COleDropTarget::Revoke();
}

BOOL COleDropTarget::Register(CWnd* window)
{
    if (!window || !window->IsWindow() || m_hWnd)
        return FALSE;
    {
        std::lock_guard lock(g_mutex);
        auto at = g_targets.find(window->m_hWnd);
        if (at != g_targets.end()) {
            if (IsWindow(at->first))
                return FALSE;
            g_targets.erase(at); // left behind by a destroyed window
        }
    }
    // Made on the calling thread, which therefore becomes the thread all events of this target run
    // on. It has to handle its messages for drags started by other threads to get through.
    HWND sink = threadSink();
    if (!sink)
        return FALSE;
    {
        std::lock_guard lock(g_mutex);
        g_targets[window->m_hWnd] = TargetEntry{this, sink};
    }
    m_hWnd = window->m_hWnd;
    dragdrop::publishDropWindows();
    return TRUE;
}

void COleDropTarget::Revoke()
{
    if (!m_hWnd)
        return;
    {
        std::lock_guard lock(g_mutex);
        auto at = g_targets.find(m_hWnd);
        // The entry is removed only while it still names this object, so the target of another
        // object under the same handle stays registered.
        if (at != g_targets.end() && at->second.target == this)
            g_targets.erase(at);
    }
    m_hWnd = nullptr;
    dragdrop::publishDropWindows();
}

DROPEFFECT ADropTargetWindow::OnDragEnter(COleDataObject*, DWORD, CPoint)
{
    return DROPEFFECT_NONE;
}

DROPEFFECT ADropTargetWindow::OnDragOver(COleDataObject*, DWORD, CPoint)
{
    return DROPEFFECT_NONE;
}

void ADropTargetWindow::OnDragLeave() {}

BOOL ADropTargetWindow::OnDrop(COleDataObject*, DROPEFFECT, CPoint)
{
    return FALSE;
}

DROPEFFECT ADropTargetWindow::OnDropEx(COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint)
{
    return static_cast<DROPEFFECT>(-1);
}

DROPEFFECT ADropTargetWindow::OnDragScroll(DWORD, CPoint)
{
    return DROPEFFECT_SCROLL;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point)
{
    auto* own = dynamic_cast<ADropTargetWindow*>(window);
    return own ? own->OnDragEnter(data, keyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point)
{
    auto* own = dynamic_cast<ADropTargetWindow*>(window);
    return own ? own->OnDragOver(data, keyState, point) : DROPEFFECT_NONE;
}

void COleDropTarget::OnDragLeave(CWnd* window)
{
    m_scrolled = false;
    if (auto* own = dynamic_cast<ADropTargetWindow*>(window))
        own->OnDragLeave();
}

BOOL COleDropTarget::OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    auto* own = dynamic_cast<ADropTargetWindow*>(window);
    return own ? own->OnDrop(data, effect, point) : FALSE;
}

DROPEFFECT COleDropTarget::OnDropEx(CWnd* window, COleDataObject* data, DROPEFFECT effect, DROPEFFECT allowed,
                                    CPoint point)
{
    auto* own = dynamic_cast<ADropTargetWindow*>(window);
    return own ? own->OnDropEx(data, effect, allowed, point) : static_cast<DROPEFFECT>(-1);
}

DROPEFFECT COleDropTarget::OnDragScroll(CWnd* window, DWORD keyState, CPoint point)
{
    if (!window || !window->IsWindow())
        return DROPEFFECT_NONE;
    if (auto* own = dynamic_cast<ADropTargetWindow*>(window)) {
        const DROPEFFECT answer = own->OnDragScroll(keyState, point);
        // An answer of DROPEFFECT_NONE goes back as it is and leads to OnDragOver. One with the
        // scroll bit and an effect, such as 0x80000001, means that the window scrolled by itself,
        // so nothing is scrolled here.
        if (answer != DROPEFFECT_SCROLL)
            return answer;
    }
    const DWORD style = window->GetStyle();
    CRect client;
    window->GetClientRect(static_cast<LPRECT>(client));
    // With a client area of 200 by 100 and an inset of 11, the inner rectangle runs from (11, 11)
    // to (189, 89). The point (100, 5) then scrolls up a line and (100, 92) scrolls down.
    const CRect inner(client.left + nScrollInset, client.top + nScrollInset, client.right - nScrollInset,
                      client.bottom - nScrollInset);
    UINT message = 0;
    WORD code = 0;
    if (client.PtInRect(point) && !inner.PtInRect(point)) {
        // Vertical edges are tested first, so in a corner of a window with both scroll bars the
        // vertical one moves.
        if ((style & WS_VSCROLL) && point.y < inner.top) {
            message = WM_VSCROLL;
            code = SB_LINEUP;
        } else if ((style & WS_VSCROLL) && point.y >= inner.bottom) {
            message = WM_VSCROLL;
            code = SB_LINEDOWN;
        } else if ((style & WS_HSCROLL) && point.x < inner.left) {
            message = WM_HSCROLL;
            code = SB_LINELEFT;
        } else if ((style & WS_HSCROLL) && point.x >= inner.right) {
            message = WM_HSCROLL;
            code = SB_LINERIGHT;
        }
    }
    if (!message) {
        // Out of the band the pause is forgotten, so coming back scrolls at once.
        m_scrolled = false;
        return DROPEFFECT_NONE;
    }
    const DWORD now = GetTickCount();
    // The first step in the band scrolls without delay, later ones once the interval has passed:
    // after a scroll at 1000, a step at 1030 does nothing and one at 1050 scrolls. The unsigned
    // difference stays right when the tick count wraps to 0.
    if (!m_scrolled || now - m_lastScroll >= nScrollInterval) {
        window->SendMessage(message, MAKEWPARAM(code, 0), 0);
        m_lastScroll = now;
        m_scrolled = true;
    }
    // Also returned for steps that fall inside the interval, so the effect does not flicker
    // between two scrolls.
    return DROPEFFECT_SCROLL | ((keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE);
}

// ---- COleDropSource ----

SCODE COleDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    // Tested before the release, so a step that brings both a cancel and a release of the drop
    // button cancels.
    if (escapePressed || (keyState & m_dwButtonCancel))
        return DRAGDROP_S_CANCEL;
    if (!(keyState & m_dwButtonDrop))
        return m_bDragStarted ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
    return S_OK;
}

SCODE COleDropSource::GiveFeedback(DROPEFFECT)
{
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

BOOL COleDropSource::OnBeginDrag(CWnd*)
{
    // GetKeyState is negative while a key is down. The right button drags only when the left one
    // is up; with both or neither held, the left one is taken.
    if (GetKeyState(VK_RBUTTON) < 0 && GetKeyState(VK_LBUTTON) >= 0) {
        m_dwButtonDrop = MK_RBUTTON;
        m_dwButtonCancel = MK_LBUTTON;
    } else {
        m_dwButtonDrop = MK_LBUTTON;
        m_dwButtonCancel = MK_RBUTTON;
    }
    // Reads m_rectStartDrag, which must be set before this call. An override that leaves this line
    // out has to set the flag itself.
    m_bDragStarted = m_rectStartDrag.IsRectEmpty();
    return TRUE;
}

// ---- the drag loop ----

namespace
{

// The pointer's steps: the agent's path headless, the thread's mouse and key messages on a
// display. Nothing when the path ends, the loop is to quit or the origin window is gone.
class StepSource
{
  public:
    explicit StepSource(HWND origin) : m_origin(origin), m_headless(headless())
    {
        if (!m_headless && origin) {
            m_previousCapture = SetCapture(origin);
            m_captured = true;
        }
        // Gives a key message that arrives before the first mouse message a position to report.
        GetCursorPos(&m_last.screen);
    }
    ~StepSource()
    {
        // The capture may have passed to another window during the drag; it is then left alone.
        if (m_captured && GetCapture() == m_origin)
            ReleaseCapture();
    }
    StepSource(const StepSource&) = delete;
    StepSource& operator=(const StepSource&) = delete;

    std::optional<ADragStep> next()
    {
        if (m_headless)
            return AUserAgent::current().dragStep(m_origin, m_count++);
        for (;;) {
            MSG m{};
            if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                WaitMessage();
                continue;
            }
            if (m.message == WM_QUIT) {
                // The quit message has been taken off the queue here, so it is posted again with
                // its exit code for the message loop outside the drag.
                PostQuitMessage(static_cast<int>(m.wParam));
                return std::nullopt;
            }
            // Covers moves and the presses and releases of the three buttons. These messages
            // become steps and are not dispatched, so the windows do not react to them during the
            // drag. Wheel messages lie above the range and go on to their windows.
            if (m.message >= WM_MOUSEFIRST && m.message <= WM_MBUTTONUP) {
                POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
                ClientToScreen(m.hwnd, &p);
                m_last.screen = p;
                // The wParam of a mouse message has bits for buttons, Shift and Ctrl but none for
                // Alt, which is added here.
                m_last.keyState = static_cast<DWORD>(m.wParam) | (GetKeyState(VK_MENU) < 0 ? MK_ALT : 0);
                m_last.escape = false;
                return m_last;
            }
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
                m.message == WM_SYSKEYUP) {
                // Key messages carry no button state, so the buttons are kept from the last step
                // and the modifiers read anew. This lets the effect change when Ctrl is pressed
                // while the pointer rests.
                DWORD keys = m_last.keyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
                keys |= GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0;
                keys |= GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0;
                keys |= GetKeyState(VK_MENU) < 0 ? MK_ALT : 0;
                m_last.keyState = keys;
                m_last.escape = m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE;
                return m_last;
            }
            // Everything else, such as painting and timers, is dispatched as usual, so the windows
            // of this thread stay alive during the drag.
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }

  private:
    HWND m_origin;
    bool m_headless;
    bool m_captured = false;
    HWND m_previousCapture = nullptr;
    int m_count = 0;
    ADragStep m_last;
};

using Formats = std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>>;

// Where the drag is: this process's targets or a visit to another process's window.
class DragRoute
{
  public:
    DragRoute(COleDataObject* data, const Formats& formats) : m_local(data), m_formats(formats) {}

    DROPEFFECT over(POINT screen, DWORD keys, DROPEFFECT allowed)
    {
        return route(screen, keys, allowed, false);
    }
    DROPEFFECT drop(POINT screen, DWORD keys, DROPEFFECT allowed)
    {
        return route(screen, keys, allowed, true);
    }
    void leave()
    {
        m_local.leave();
        if (m_remote)
            m_remote->leave();
        m_remote.reset();
    }

  private:
    DROPEFFECT route(POINT screen, DWORD keys, DROPEFFECT allowed, bool dropping)
    {
        const dragdrop::AListedWindow listed = dragdrop::listedWindowAt(screen);
        if (listed.pid != 0 && listed.pid != static_cast<int>(getpid())) {
            // A visit belongs to one window of one process. When either differs, both sides are
            // left before the new visit starts, so the drag is never over a local and a remote
            // target at once.
            if (!m_remote || m_remote->window().pid != listed.pid ||
                m_remote->window().handle != listed.handle) {
                leave();
                m_remote = std::make_unique<dragdrop::ARemoteVisit>(listed, m_formats);
            }
            const DROPEFFECT effect =
                dropping ? m_remote->drop(screen, keys, allowed) : m_remote->over(screen, keys, allowed);
            // The drop ends the visit, so no leave is sent after it.
            if (dropping)
                m_remote.reset();
            return effect & (allowed | DROPEFFECT_SCROLL);
        }
        if (m_remote) {
            m_remote->leave();
            m_remote.reset();
        }
        return dropping ? m_local.drop(screen, keys, allowed) : m_local.over(screen, keys, allowed);
    }

    dragdrop::DropSession m_local;
    // A reference, so the formats must outlive the route; DoDragDrop declares them first.
    const Formats& m_formats;
    std::unique_ptr<dragdrop::ARemoteVisit> m_remote;
};

} // namespace

DWORD COleDataSource::DoDragDrop(DWORD allowed, LPCRECT startRect, COleDropSource* source)
{
    COleDropSource fallback;
    if (!source)
        source = &fallback;
    // Has to come before OnBeginDrag, which decides from this rectangle whether the drag starts at
    // once.
    if (startRect)
        source->m_rectStartDrag = CRect(*startRect);
    HWND origin = GetCapture();
    if (!origin)
        origin = GetActiveWindow();
    if (!source->OnBeginDrag(origin ? CWnd::FromHandle(origin) : nullptr))
        return DROPEFFECT_NONE;
    // Leaves just the three real effects, so a scroll bit in the caller's value cannot count as
    // allowed.
    allowed &= DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

    // Rendered once, before the loop, so all targets get the same bytes however long the drag
    // lasts.
    const Formats formats = renderedFormats();
    COleDataObject data;
    data.attachFormats(formats, false);
    dragdrop::publishDropWindows();

    const HCURSOR cursorBefore = GetCursor();
    DROPEFFECT result = DROPEFFECT_NONE;
    {
        // The inner scope ends the route and then the mouse capture before the old cursor is put
        // back.
        StepSource steps(origin);
        DragRoute route(&data, formats);
        for (;;) {
            const std::optional<ADragStep> step = steps.next();
            if (!step) {
                route.leave();
                break;
            }
            // Asked before the start rectangle is checked, so a button released inside it cancels,
            // as for a plain click.
            const SCODE code = source->QueryContinueDrag(step->escape ? TRUE : FALSE, step->keyState);
            if (code == DRAGDROP_S_CANCEL) {
                route.leave();
                break;
            }
            if (code == DRAGDROP_S_DROP) {
                result = route.drop(step->screen, step->keyState, allowed) & ~DROPEFFECT_SCROLL;
                break;
            }
            // Until the pointer leaves the rectangle, given in screen coordinates, no target hears
            // of the drag. Once started, the drag goes on even if the pointer returns into it.
            if (!source->m_bDragStarted) {
                if (source->m_rectStartDrag.PtInRect(step->screen))
                    continue;
                source->m_bDragStarted = TRUE;
            }
            const DROPEFFECT effect = route.over(step->screen, step->keyState, allowed);
            if (source->GiveFeedback(effect) == DRAGDROP_S_USEDEFAULTCURSORS)
                SetCursor(dragCursor(effect));
        }
    }
    SetCursor(cursorBefore);
    return result;
}

// ---- dropped file lists ----

HGLOBAL makeFileDrop(const std::vector<std::string>& paths, POINT point)
{
    // The header plus the empty name at the end. For "/a" and "/bc" this gives 21 + 3 + 4 = 28
    // bytes.
    std::size_t size = 20 + 1;
    for (const std::string& path : paths)
        size += std::strlen(path.c_str()) + 1;
    // GHND fills the block with zeros. The terminators, the end mark and the two flags rely on
    // that, as they are not written below.
    HGLOBAL block = GlobalAlloc(GHND, size);
    auto* bytes = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        GlobalFree(block);
        return nullptr;
    }
    writeU32(bytes, 20);
    writeU32(bytes + 4, static_cast<std::uint32_t>(point.x));
    writeU32(bytes + 8, static_cast<std::uint32_t>(point.y));
    std::size_t at = 20;
    for (const std::string& path : paths) {
        // Measured up to the first zero byte, as in the size above, so a zero inside a path cuts
        // it short instead of splitting it into two names.
        const std::size_t length = std::strlen(path.c_str());
        std::memcpy(bytes + at, path.c_str(), length);
        at += length + 1;
    }
    GlobalUnlock(block);
    return block;
}

DROPEFFECT dropFilesAt(const std::vector<std::string>& paths, POINT screen)
{
    HWND under = paths.empty() ? nullptr : WindowFromPoint(screen);
    HWND top = under ? GetAncestor(under, GA_ROOT) : nullptr;
    if (!top)
        return DROPEFFECT_NONE;
    // The list carries the point in the client area of the window it lands on.
    POINT client = screen;
    ScreenToClient(under, &client);
    HGLOBAL block = makeFileDrop(paths, client);
    if (!block)
        return DROPEFFECT_NONE;
    std::vector<BYTE> bytes(GlobalSize(block));
    if (const auto* locked = static_cast<const BYTE*>(GlobalLock(block))) {
        std::memcpy(bytes.data(), locked, bytes.size());
        GlobalUnlock(block);
    }
    GlobalFree(block);
    COleDataObject data;
    data.attachFormats({{CLIPFORMAT(CF_HDROP), std::move(bytes)}}, true);
    // Entered, then dragged over once (a target may answer only the drag over), then dropped.
    constexpr DROPEFFECT allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    // Bound to the top-level window found above, so the later steps stay in its tree even if
    // another window comes to the front.
    dragdrop::DropSession session(&data, top);
    session.over(screen, 0, allowed);
    // A bare scroll answer has none of the allowed bits and counts as a refusal.
    if ((session.over(screen, 0, allowed) & allowed) == DROPEFFECT_NONE) {
        session.leave();
        return DROPEFFECT_NONE;
    }
    return session.drop(screen, 0, allowed);
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR out, UINT size)
{
    std::vector<std::string> names;
    // The whole list is parsed on each call, so one broken entry makes every index answer 0.
    if (!parseFileDrop(drop, &names))
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(names.size());
    if (index >= names.size())
        return 0;
    const std::string& name = names[index];
    if (!out)
        return static_cast<UINT>(name.size());
    // Without this test `size - 1` would wrap to a huge value and the copy would run past the
    // buffer.
    if (size == 0)
        return 0;
    // For "abcdef" and a size of 4, "abc" and a zero are written and 3 is returned. Lengths leave
    // out the terminator, so a buffer needs one more than the length asked for.
    const std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(out, name.data(), copied);
    out[copied] = '\0';
    return static_cast<UINT>(copied);
}

void DragFinish(HDROP drop)
{
    GlobalFree(drop);
}
