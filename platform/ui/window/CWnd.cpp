/*
 * Binds CWnd objects to window handles and carries each window's messages to its object.
 * SubclassWindow enters the pair in a process-wide map and installs AfxWndProc, which finds the
 * object, records the message on its stack and calls WindowProc. That tries the handlers through
 * OnWndMsg and otherwise falls back to the window's earlier procedure. Commands and notifications
 * are offered to the child control's object before the parent's own handlers. WM_NCDESTROY undoes
 * the binding in OnNcDestroy. Many other methods just pass the handle to the platform call, and
 * the paint context at the end pairs BeginPaint with EndPaint.
 */
#include "ui/window/CWnd.h"

#include "ui/controls/internal/ToolTipSupport.h"

#include "gdi/CDC.h"
#include "ui/menu/CMenu.h"
#include "ui/window/CPaintDC.h"
#include "vxutil/AException.h"
#include "win/WinThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{

// Attached objects, for every thread (a message sent from another thread runs on the window's
// thread, but FromHandle may be asked anywhere).
std::mutex g_mapMutex;
// Holds at most one object per handle and does not own it. Attach adds and Detach removes, both
// under g_mapMutex.
std::unordered_map<HWND, CWnd*> g_permanent;
// Moves on with every change of g_permanent, so that a thread's last answer can be reused while it
// has not moved.
std::atomic<std::uint64_t> g_permanentVersion{1};
// One remembered lookup, misses included. Version 0 marks it as unused, since the shared counter
// starts at 1.
struct LastFound {
    std::uint64_t version = 0;
    HWND window = nullptr;
    CWnd* object = nullptr;
};
[[gnu::tls_model("initial-exec")]] thread_local LastFound t_lastFound;

// Temporary objects of this thread for handles without one; detached before they are deleted.
struct TempMap {
    std::unordered_map<HWND, std::unique_ptr<CWnd>> objects;
    ~TempMap() { clear(); }
    void clear()
    {
        // With m_hWnd still set, the CWnd destructor would destroy the window, which these objects
        // only borrow.
        for (auto& [handle, object] : objects)
            object->m_hWnd = nullptr;
        objects.clear();
    }
};
thread_local TempMap t_temp;

// The messages being handled on this thread: each AfxWndProc keeps its message in a frame on its
// own stack, linked to the one it runs inside of. (Initial-exec, a plain pointer: read and set for
// every message without a call, a guard or an allocation.)
struct CurrentFrame {
    MSG message;
    const CurrentFrame* outer;
};
[[gnu::tls_model("initial-exec")]] thread_local const CurrentFrame* t_current = nullptr;

const char kSurfaceClass[] = "VxSurfaceWindow";

// The class has the default procedure because SubclassWindow puts AfxWndProc in its place for each
// window made.
void registerSurfaceClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS c{};
        c.lpfnWndProc = &::DefWindowProc;
        c.lpszClassName = kSurfaceClass;
        RegisterClass(&c);
    });
}

} // namespace

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

// The attached object of a handle (FromHandlePermanent, here so that the dispatch path inlines
// its quick answer).
static CWnd* permanentObject(HWND window)
{
    // An entry remembered at version 7 is good until an Attach or Detach makes it 8; the next call
    // then goes to the map again.
    const std::uint64_t version = g_permanentVersion.load(std::memory_order_acquire);
    if (t_lastFound.version == version && t_lastFound.window == window)
        return t_lastFound.object;
    std::lock_guard lock(g_mapMutex);
    auto at = g_permanent.find(window);
    CWnd* object = at == g_permanent.end() ? nullptr : at->second;
    // The version changes only under this lock, so the number stored here belongs to the very map
    // state just searched. A null answer is remembered too, which makes windows without an object
    // quick as well.
    t_lastFound = LastFound{g_permanentVersion.load(std::memory_order_relaxed), window, object};
    return object;
}

// The result points into the stack frame of the innermost AfxWndProc on this thread, so it must
// not be kept after that handler returns. Null outside message handling.
const MSG* AfxGetCurrentMessage()
{
    const CurrentFrame* current = t_current;
    return current ? &current->message : nullptr;
}

namespace
{
std::atomic<AWndProcExceptionHandler> g_wndProcExceptionHandler{nullptr};
} // namespace

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* object = permanentObject(window);
    // Also serves a window whose object has been detached while this procedure is still installed.
    if (!object)
        return ::DefWindowProc(window, message, wParam, lParam);
    // The frame is popped on every way out, exceptions included.
    struct Frame : CurrentFrame {
        Frame(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        {
            this->message.hwnd = window;
            this->message.message = message;
            this->message.wParam = wParam;
            this->message.lParam = lParam;
            // A window procedure is not given the time or the pointer position, so readers of the
            // current message find zeros here.
            this->message.time = 0;
            this->message.pt = POINT{0, 0};
            // A handler that sends another message gets a second frame; when that one ends, the
            // outer message is current again.
            outer = t_current;
            t_current = this;
        }
        ~Frame() { t_current = outer; }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
    } frame(window, message, wParam, lParam);
    try {
        return object->WindowProc(message, wParam, lParam); // may delete `object`
    } catch (AException& error) {
        // Only AException and what derives from it arrives here. The frame was declared outside
        // the try, so its message is still there for the handler, while the object may already be
        // deleted and is not used.
        AWndProcExceptionHandler handler = g_wndProcExceptionHandler.load(std::memory_order_acquire);
        if (!handler)
            throw;
        return handler(error, frame.message);
    }
}

// One handler serves all threads; null lets the exceptions leave AfxWndProc again.
void AfxSetWndProcExceptionHandler(AWndProcExceptionHandler handler)
{
    g_wndProcExceptionHandler.store(handler, std::memory_order_release);
}

namespace
{
thread_local CWndLifeWatch* tInnermostWatch = nullptr;
}

// Watches form a stack through m_outer and must end in the reverse order of their making, because
// the destructor simply puts the outer one back as head.
CWndLifeWatch::CWndLifeWatch(const CWnd* watched) : m_watched(watched), m_outer(tInnermostWatch)
{
    tInnermostWatch = this;
}

CWndLifeWatch::~CWndLifeWatch()
{
    tInnermostWatch = m_outer;
}

// Marks each matching watch, as nested calls may watch the same object. Only the calling thread's
// watches are walked.
void CWndLifeWatch::notifyDeleted(const CWnd* deleted)
{
    for (CWndLifeWatch* watch = tInnermostWatch; watch; watch = watch->m_outer)
        if (watch->m_watched == deleted)
            watch->m_gone = true;
}

CWnd::~CWnd()
{
    CWndLifeWatch::notifyDeleted(this);
    // A window can be destroyed only by its own thread; from another one the object just detaches
    // below. Derived parts are already gone at this point, so messages sent by DestroyWindow reach
    // CWnd's own virtuals and not the overrides.
    if (m_hWnd && ::IsWindow(m_hWnd) && GetWindowThreadId(m_hWnd) == GetCurrentThreadId()) {
        HWND window = m_hWnd;
        ::DestroyWindow(window);
    }
    // OnNcDestroy normally has cleared the handle by now; this is for a window that was left
    // standing.
    if (m_hWnd)
        Detach();
}

// Makes no temporary object: a handle without an attached one gives null.
CWnd* CWnd::FromHandlePermanent(HWND window)
{
    return permanentObject(window);
}

CWnd* CWnd::FromHandle(HWND window)
{
    if (!window || !::IsWindow(window))
        return nullptr;
    // Asked first, so an object attached later takes precedence over a temporary one made earlier
    // for the same handle.
    if (CWnd* attached = FromHandlePermanent(window))
        return attached;
    auto at = t_temp.objects.find(window);
    if (at != t_temp.objects.end())
        return at->second.get();
    auto object = std::make_unique<CWnd>();
    // Set directly and not through Attach: the temporary object stays out of g_permanent and is
    // sent no messages.
    object->m_hWnd = window;
    return t_temp.objects.emplace(window, std::move(object)).first->second.get();
}

// Pointers that FromHandle gave this thread for windows without an attached object dangle after
// this call.
void CWnd::DeleteTempMap()
{
    t_temp.clear();
}

// Refuses a null handle, an object that already has a window and a handle that already has an
// object, changing nothing. It does not route messages by itself; SubclassWindow also replaces the
// procedure.
BOOL CWnd::Attach(HWND window)
{
    if (!window || m_hWnd)
        return FALSE;
    std::lock_guard lock(g_mapMutex);
    if (!g_permanent.emplace(window, this).second)
        return FALSE;
    // Without this step, threads that remembered a miss for the handle would go on missing the new
    // object.
    g_permanentVersion.fetch_add(1, std::memory_order_acq_rel);
    m_hWnd = window;
    return TRUE;
}

// Gives the window up without destroying it or restoring its procedure, and returns the handle,
// null if there was none.
HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (window) {
        std::lock_guard lock(g_mapMutex);
        auto at = g_permanent.find(window);
        // A temporary object can carry a handle that is attached to another object, whose entry
        // must stay.
        if (at != g_permanent.end() && at->second == this) {
            g_permanent.erase(at);
            g_permanentVersion.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window)
{
    if (!::IsWindow(window) || !Attach(window))
        return FALSE;
    // Attach comes before the exchange, so that the first message through AfxWndProc already finds
    // its object.
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // Keeping AfxWndProc as its own fallback would make DefWindowProc call back into it without
    // end.
    if (old != &AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

// An override may change the structure, as CreateEx builds the window from it afterwards; FALSE
// stops the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    if (m_hWnd)
        return FALSE;
    // The values follow the structure's member order: height before width, y before x.
    CREATESTRUCT create{
        param,      nullptr,   idOrMenu, parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    if (!PreCreateWindow(create))
        return FALSE;
    // Attaching from the hook instead of after CreateWindowEx returns lets the object receive
    // messages sent during creation.
    SetWindowCreationHook([this](HWND made) { SubclassWindow(made); });
    CWndLifeWatch watch(this);
    HWND made = CreateWindowEx(create.dwExStyle, create.lpszClass, create.lpszName,
                               static_cast<DWORD>(create.style), create.x, create.y, create.cx, create.cy,
                               create.hwndParent, create.hMenu, nullptr, create.lpCreateParams);
    // The hook holds this object's address, so it is removed first, whether or not the creation
    // succeeded.
    SetWindowCreationHook(nullptr);
    // An object that deleted itself when its failed window ended is not touched again.
    if (watch.gone())
        return FALSE;
    // A handle left over from the failed window is dropped, so that the object can be used for
    // another CreateEx.
    if (!made) {
        if (m_hWnd)
            Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  LPVOID param)
{
    // WS_CHILD is always added. A rect of {10, 20, 110, 50} becomes position 10, 20 and size 100
    // by 30. For a child window the menu argument carries the control id.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), param);
}

// The destruction runs OnNcDestroy, so an object whose PostNcDestroy deletes it is gone when this
// returns.
BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

void CWnd::OnNcDestroy()
{
    // The order matters: Default needs both the handle and m_pfnSuper, and restoring the procedure
    // needs the handle, so Detach comes after them.
    Default();
    if (m_pfnSuper)
        SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy(); // may delete this
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Kept in a local because the object may be deleted once OnWndMsg has returned TRUE.
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// TRUE means handled. On FALSE the result is not set and WindowProc goes on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    LRESULT answer = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        // OnCommand yields no result of its own, so a handled command answers 1.
        answer = 1;
    } else if (message == WM_NOTIFY) {
        if (!OnNotify(wParam, lParam, &answer))
            return FALSE;
    } else {
        const AFX_MSGMAP_ENTRY* entry = findEntry(message, 0, 0);
        if (!entry)
            return OnMenuItemOwnerDraw(message, lParam, result);
        // The call record lives on this stack, so its result can be read even after the handler
        // deleted the object.
        AFX_MSGCALL call{message, wParam, lParam, 0, 0, nullptr};
        entry->pfn(this, call); // may delete this (WM_NCDESTROY)
        answer = call.result;
    }
    if (result)
        *result = answer;
    return TRUE;
}

// Hands menu items to their CMenu object. Items of controls, told apart by CtlType, return FALSE
// and get the default handling.
BOOL CWnd::OnMenuItemOwnerDraw(UINT message, LPARAM lParam, LRESULT* result)
{
    CMenu* menu = nullptr;
    if (message == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (!measure || measure->CtlType != ODT_MENU)
            return FALSE;
        // The measuring structure has no menu handle, unlike the drawing one, which carries it in
        // hwndItem.
        menu = CMenu::FromHandlePermanent(ui::measuredMenu());
        if (menu)
            menu->MeasureItem(measure);
    } else if (message == WM_DRAWITEM) {
        auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (!draw || draw->CtlType != ODT_MENU)
            return FALSE;
        menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(draw->hwndItem));
        if (menu)
            menu->DrawItem(draw);
    }
    if (!menu)
        return FALSE;
    if (result)
        *result = TRUE;
    return TRUE;
}

// The earlier procedure is preferred, so a subclassed control keeps its built-in behaviour.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Passes on the parameters as AfxWndProc received them, not as a handler may have altered
    // them. Outside message handling, or when the current message is for another window, the
    // answer is 0.
    const MSG* current = AfxGetCurrentMessage();
    if (!current || current->hwnd != m_hWnd)
        return 0;
    const MSG message = *current;
    return DefWindowProc(message.message, message.wParam, message.lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A wParam of 0x00010065 from a control splits into id 101 and code 1. Without a control
    // handle the high word is ignored and the code stays CN_COMMAND.
    const UINT id = LOWORD(wParam);
    auto control = reinterpret_cast<HWND>(lParam);
    int code = CN_COMMAND;
    if (control) {
        if (CWnd* child = FromHandlePermanent(control);
            child && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
            return TRUE;
        code = HIWORD(wParam);
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    if (CWnd* child = FromHandlePermanent(header->hwndFrom);
        child && child->OnChildNotify(WM_NOTIFY, 0, lParam, result))
        return TRUE;
    // Matched by code and sender id, where plain messages are looked up with zeros for both.
    const AFX_MSGMAP_ENTRY* entry = findEntry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    if (!entry)
        return FALSE;
    AFX_MSGCALL call{WM_NOTIFY, 0, lParam, 0, static_cast<UINT>(header->idFrom), nullptr};
    entry->pfn(this, call);
    if (result)
        *result = call.result;
    return TRUE;
}

// The parent's OnCommand and OnNotify call this on the child's object; TRUE keeps the notification
// from the parent's handlers.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    UINT code;
    if (message == WM_COMMAND)
        code = HIWORD(wParam);
    else if (message == WM_NOTIFY && lParam)
        code = reinterpret_cast<NMHDR*>(lParam)->code;
    else
        return FALSE;
    // The added base keeps a control's entries for its own notifications apart from those for
    // notifications its children send it.
    const AFX_MSGMAP_ENTRY* entry = findEntry(WM_REFLECT_BASE + message, code, 0);
    if (!entry)
        return FALSE;
    AFX_MSGCALL call{WM_REFLECT_BASE + message, wParam, lParam, 0, 0, nullptr};
    entry->pfn(this, call);
    if (result)
        *result = call.result;
    return TRUE;
}

// Lets the tool tips see the message without consuming it. An override that returns TRUE ends the
// walk in WalkPreTranslateTree.
BOOL CWnd::PreTranslateMessage(MSG* message)
{
    if (message && m_hWnd && ui::toolTipsEnabled(m_hWnd))
        FilterToolTipMessage(message);
    return FALSE;
}

// Goes from the target window up through its parents, stop included, passing over windows without
// an attached object. If stop is not among them, the walk ends where the parents do.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* message)
{
    if (!message)
        return FALSE;
    for (HWND at = message->hwnd; at; at = ::GetAncestor(at, GA_PARENT)) {
        if (CWnd* object = FromHandlePermanent(at); object && object->PreTranslateMessage(message))
            return TRUE;
        if (at == stop)
            break;
    }
    return FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::ShowWindow(int command)
{
    return ::ShowWindow(m_hWnd, command);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

void CWnd::Invalidate(BOOL erase)
{
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase)
{
    ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::ValidateRect(LPCRECT rect)
{
    ::ValidateRect(m_hWnd, rect);
}

void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT rect, const CRgn* region, UINT flags)
{
    return ::RedrawWindow(m_hWnd, rect, region, flags);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    return ::SetTimer(m_hWnd, id, elapse, procedure);
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hWnd, id);
}

// The result may be a temporary object, as with the other getters that go through FromHandle, so
// it should not be stored.
CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND top = ::GetAncestor(m_hWnd, GA_ROOT);
    // A window that is its own root gives null, not itself.
    return top == m_hWnd ? nullptr : FromHandle(top);
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(GetWindowLongPtr(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(GetWindowLongPtr(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    const DWORD old = GetStyle();
    // Bits are removed before others are added, so one named in both ends up set: old 0x6, remove
    // 0x2, add 0x3 gives 0x7.
    const DWORD style = (old & ~remove) | add;
    if (style == old)
        return FALSE;
    SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(style));
    // The position call moves and sizes nothing; it only carries the caller's flags, such as
    // SWP_FRAMECHANGED, and is left out when they are zero.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

// Works as ModifyStyle does: FALSE also means that the bits were already as asked.
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    const DWORD old = GetExStyle();
    const DWORD style = (old & ~remove) | add;
    if (style == old)
        return FALSE;
    SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(style));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::ClientToScreen(LPPOINT point) const
{
    ::ClientToScreen(m_hWnd, point);
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    // The rectangle is passed as two points, its top left and bottom right corners, hence the
    // count of 2.
    if (rect)
        ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::ScreenToClient(LPPOINT point) const
{
    ::ScreenToClient(m_hWnd, point);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    if (rect)
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags)
{
    // A null window is read by the platform as the top of the order unless SWP_NOZORDER is given.
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, width, height, flags);
}

void CWnd::SetWindowText(LPCSTR text)
{
    ::SetWindowText(m_hWnd, text);
}

int CWnd::GetWindowText(LPSTR out, int size) const
{
    return ::GetWindowText(m_hWnd, out, size);
}

int CWnd::GetWindowTextLength() const
{
    return ::GetWindowTextLength(m_hWnd);
}

// Returns the window that had the focus before, or null.
CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

CWnd* CWnd::SetCapture()
{
    return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture()
{
    return FromHandle(::GetCapture());
}

BOOL CWnd::IsChild(const CWnd* window) const
{
    return window ? ::IsChild(m_hWnd, window->m_hWnd) : FALSE;
}

int CWnd::Create(int clientWidth, int clientHeight)
{
    // Create and SetClientSize call each other on opposite states of m_hWnd, so the exchange ends
    // after one step.
    if (m_hWnd)
        return SetClientSize(clientWidth, clientHeight);
    if (clientWidth < 1 || clientHeight < 1 || clientWidth > CBitmap::kMaxSide ||
        clientHeight > CBitmap::kMaxSide)
        return 0;
    registerSurfaceClass();
    if (!CreateEx(0, kSurfaceClass, "", WS_POPUP, 0, 0, clientWidth, clientHeight, nullptr, nullptr))
        return 0;
    // Success requires a surface of exactly the requested size, not just a window.
    CBitmap* surface = clientSurface();
    return surface && surface->GetWidth() == clientWidth && surface->GetHeight() == clientHeight ? 1 : 0;
}

int CWnd::SetClientSize(int clientWidth, int clientHeight)
{
    if (!m_hWnd)
        return Create(clientWidth, clientHeight);
    if (clientWidth < 1 || clientHeight < 1 || clientWidth > CBitmap::kMaxSide ||
        clientHeight > CBitmap::kMaxSide)
        return 0;
    RECT r{0, 0, clientWidth, clientHeight};
    // Grows the client area by the frame of the current styles: with 4 on each side, 200 by 100
    // becomes {-4, -4, 204, 104}, and 208 by 108 is set.
    AdjustWindowRectEx(&r, GetStyle(), FALSE, GetExStyle());
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

void CWnd::GetClientRect(ARect* rect) const
{
    if (!rect)
        return;
    // Without a window the caller gets an empty rectangle in place of its old values.
    RECT r{0, 0, 0, 0};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    *rect = ARect(r.left, r.top, r.right, r.bottom);
}

int CWnd::WritePNG(const char* path) const
{
    CBitmap* surface = clientSurface();
    return surface ? surface->WritePNG(path) : 0;
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr)
{
    // After an early return the object still exists but has no surface attached.
    if (!m_hWnd || !::BeginPaint(m_hWnd, &m_ps))
        return;
    CBitmap* surface = windowSurface(m_hWnd);
    if (!surface)
        return;
    attachRaster(surface, kWindow);
    // The clip of BeginPaint's context is carried over to this one, which draws on the window's
    // surface directly.
    if (CDC* begun = dcFromHandle(m_ps.hdc)) {
        CRgn clip;
        if (begun->GetClipRgn(&clip))
            SelectClipRgn(&clip);
    }
}

CPaintDC::~CPaintDC()
{
    // m_ps starts zeroed, so a null hdc means no paint was begun. One that was begun is closed
    // even if no surface was found.
    if (m_hWnd && m_ps.hdc)
        ::EndPaint(m_hWnd, &m_ps);
}
