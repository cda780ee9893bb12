// The window object: a command target attached to a window handle.
//
// A CWnd made with Create/CreateEx is attached to its handle before the window's first message
// and takes the window's messages through its message map (WindowProc -> OnWndMsg); whatever it
// does not handle goes to the default processing: the procedure it replaced (subclassing) or
// DefWindowProc. A CWnd can also be attached to an existing handle (Attach, SubclassWindow);
// FromHandle gives the attached object or a temporary one of this thread.
//
// Commands: WM_COMMAND goes to OnCommand, which first lets the control that sent it take its own
// notification back (reflection), then routes the command through OnCmdMsg; WM_NOTIFY likewise.
// After WM_NCDESTROY the object is detached and PostNcDestroy runs (it may delete the object).
//
// The small form Create(width, height) makes a hidden pop-up window of that client size, whose
// client surface a CClientDC draws on.
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "gdi/CBitmap.h"
#include "ui/window/CCmdTarget.h"
#include "ui/window/CGeometry.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

class CDC;
struct TOOLINFO;

// The procedure of windows attached to CWnd objects.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The message the calling thread is handling now (the innermost), or null.
const MSG* AfxGetCurrentMessage();
// What becomes of an AException thrown out of a window's message handler: the handler's result is
// the message's result. The framework installs its application's handling; without a handler
// (or when the handler rethrows) the exception passes on to the sender.
class AException;
using AWndProcExceptionHandler = LRESULT (*)(AException& error, const MSG& message);
void AfxSetWndProcExceptionHandler(AWndProcExceptionHandler handler);

class CWnd : public CCmdTarget
{
    DECLARE_DYNCREATE(CWnd)

  public:
    HWND m_hWnd = nullptr;

    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Destroys a window still attached (on its own thread).
    ~CWnd() override;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object attached to a handle, or a temporary one of this thread (deleted by
    // DeleteTempMap or when the thread ends); null for null or a handle that is no window.
    static CWnd* FromHandle(HWND window);
    static CWnd* FromHandlePermanent(HWND window);
    static void DeleteTempMap();
    BOOL Attach(HWND window);
    HWND Detach();
    // Attaches and routes the window's messages through this object.
    BOOL SubclassWindow(HWND window);

    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, LPVOID param = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCT& create);
    virtual BOOL DestroyWindow();
    virtual void PostNcDestroy() {}

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_MEASUREITEM and WM_DRAWITEM of an owner-drawn menu item that the message map does not take:
    // the permanent CMenu holding the item measures or draws it (TRUE then).
    BOOL OnMenuItemOwnerDraw(UINT message, LPARAM lParam, LRESULT* result);
    // The default processing of the message being handled.
    LRESULT Default();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A parent hands a child's notification to it first; TRUE when the child took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Hands mouse messages to the tool-tip filter when tool tips are enabled for the window.
    virtual BOOL PreTranslateMessage(MSG* message);
    // Offers the message to PreTranslateMessage of its window and its parents up to `stop`.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* message);

    // Wrappers of the window functions on m_hWnd.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL ShowWindow(int command);
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const
    {
        return ::GetWindowPlacement(m_hWnd, placement);
    }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement)
    {
        return ::SetWindowPlacement(m_hWnd, placement);
    }
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT rect = nullptr, const CRgn* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure);
    BOOL KillTimer(UINT_PTR id);
    CWnd* GetParent() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags);
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR out, int size) const;
    int GetWindowTextLength() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    BOOL IsChild(const CWnd* window) const;

    // Tool tips (ui/controls/ToolTip.h): the previous setting.
    BOOL EnableToolTips(BOOL enable = TRUE);
    // The tool under a client point: its id, with `info` filled (window, id, flags, rectangle,
    // text); -1 for none. The default answers the child window under the point.
    virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const;
    // Keeps the thread's tooltip on the tool under the pointer of a mouse message.
    void FilterToolTipMessage(MSG* message);

    // The surface form (a hidden pop-up window of that client size; 0 for a size outside
    // 1..32767 on either side), kept for the code that draws off screen.
    int Create(int clientWidth, int clientHeight);
    int SetClientSize(int clientWidth, int clientHeight);
    void GetClientRect(ARect* rect) const;
    bool IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    CBitmap* clientSurface() const { return m_hWnd ? windowSurface(m_hWnd) : nullptr; }
    int WritePNG(const char* path) const;

    // Default handlers (the default processing); derived classes map their own.
    int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    void OnDestroy() { Default(); }
    void OnNcDestroy();
    void OnClose() { Default(); }
    void OnPaint() { Default(); }
    void OnNcPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnSize(UINT, int, int) { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnRButtonDown(UINT, CPoint) { Default(); }
    void OnRButtonUp(UINT, CPoint) { Default(); }
    void OnNcLButtonDown(UINT, CPoint) { Default(); }
    void OnNcLButtonDblClk(UINT, CPoint) { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    int OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    void OnContextMenu(CWnd*, CPoint) { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    void OnCaptureChanged(CWnd*) { Default(); }
    void OnActivate(UINT, CWnd*, BOOL) { Default(); }
    BOOL OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    void OnWindowPosChanged(WINDOWPOS*) { Default(); }
    void OnSysColorChange() { Default(); }

    DECLARE_MESSAGE_MAP()

  protected:
    WNDPROC m_pfnSuper = nullptr; // the procedure replaced by AfxWndProc
};

// Tells whether a window object was deleted while the watch was on, on this thread. A window whose
// creation fails is destroyed at once, and objects that delete themselves when their window ends
// (frames) are gone before the create call returns: callers must not touch them then.
class CWndLifeWatch
{
  public:
    explicit CWndLifeWatch(const CWnd* watched);
    ~CWndLifeWatch();
    CWndLifeWatch(const CWndLifeWatch&) = delete;
    CWndLifeWatch& operator=(const CWndLifeWatch&) = delete;

    bool gone() const { return m_gone; }
    // Marks every watch of `deleted` on this thread (called by the object's destructor).
    static void notifyDeleted(const CWnd* deleted);

  private:
    const CWnd* m_watched;
    bool m_gone = false;
    CWndLifeWatch* m_outer;
};
