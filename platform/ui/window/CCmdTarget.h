// Objects that take commands and window messages through message maps.
//
// A class lists its handlers in a table between BEGIN_MESSAGE_MAP(Class, Base) and
// END_MESSAGE_MAP(); a lookup searches the class's table, then its base's, and so on. Each entry
// is a message (or a registered message's id variable, or a command id range with a notification
// code) and a small adapter that unpacks the message's parameters for the handler:
//
//     BEGIN_MESSAGE_MAP(AView, CWnd)
//         ON_WM_LBUTTONDOWN()                                // void OnLButtonDown(UINT, CPoint)
//         ON_COMMAND(ID_EDIT_COPY, OnEditCopy)                // void OnEditCopy()
//         ON_COMMAND_RANGE(100, 120, OnTool)                  // void OnTool(UINT id)
//         ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateCopy)    // void OnUpdateCopy(CCmdUI*)
//         ON_REGISTERED_MESSAGE(g_myMessage, OnMine)          // LRESULT OnMine(WPARAM, LPARAM)
//         ON_NOTIFY_REFLECT(UDN_DELTAPOS, OnDelta)            // void OnDelta(NMHDR*, LRESULT*)
//     END_MESSAGE_MAP()
//
// Commands (WM_COMMAND ids from menus, accelerators and controls) reach OnCmdMsg with the id and
// a code: CN_COMMAND for the command itself, CN_UPDATE_COMMAND_UI with a CCmdUI for the update of
// its menu item, button or pane, or a control's notification code.
#pragma once

#include "ui/window/CObject.h"
#include "ui/window/WindowDefs.h"

class CCmdTarget;
class CCmdUI;
class CWnd;

inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

// One message as the adapters see it.
struct AFX_MSGCALL {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    UINT commandId; // commands: the command id
    void* extra;    // commands: the CCmdUI of an update
};

// Calls the handler; false when the handler declined (ON_COMMAND_EX).
using AFX_MSGTHUNK = BOOL (*)(CCmdTarget* target, AFX_MSGCALL& call);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;           // WM_*, WM_COMMAND for commands, 0 ends the table
    UINT nCode;              // command or notification code
    UINT nID;                // first command id
    UINT nLastID;            // last command id
    const UINT* pRegistered; // a registered message's id, read when the map is searched
    AFX_MSGTHUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled by OnCmdMsg when a caller only asks whether a handler exists.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

class CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)

  public:
    CCmdTarget() = default;

    // Runs the handler of command `id` with `code` from the message maps; TRUE when one took it.
    // With `handlerInfo` the handler is only looked for, not run.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

    // The first entry of the class's map chain that takes `message` (code and id 0 for plain
    // window messages), or null.
    const AFX_MSGMAP_ENTRY* findEntry(UINT message, UINT code, UINT id) const;
    // The search itself: this class's table, then its bases'.
    const AFX_MSGMAP_ENTRY* searchEntry(UINT message, UINT code, UINT id) const;

    void BeginWaitCursor();
    void EndWaitCursor();

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

  private:
    int m_waitCursors = 0;
};

// The state of a command's user-interface element while it is updated.
class CCmdUI
{
  public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    UINT m_nIndexMax = 0;
    void* m_pMenu = nullptr;    // the CMenu of a menu item
    void* m_pSubMenu = nullptr; // the pop-up menu an item opens
    CWnd* m_pOther = nullptr;   // the window of a bar's button or pane
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    virtual ~CCmdUI() = default;
    // The base enables the window `m_pOther` and sets its text; bars and menus override.
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);
    virtual void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
    virtual void SetText(LPCSTR text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    // Asks `target` to update this element; with `disableIfNoHandler` an element whose command has
    // no handler is disabled. TRUE when an update handler ran.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// Message map tables.
#define DECLARE_MESSAGE_MAP()                                                                                \
  public:                                                                                                    \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                        \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                          \
    {                                                                                                        \
        using ThisClass = theClass;                                                                          \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        0, 0, 0, 0, nullptr, nullptr                                                                         \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &entries[0]};                    \
    return &messageMap;                                                                                      \
    }

// An entry whose adapter runs `body` with `self` (ThisClass*) and `call` (AFX_MSGCALL&).
#define VX_MSG_ENTRY(message, code, id, lastId, registered, body)                                            \
    {static_cast<UINT>(message),                                                                             \
     static_cast<UINT>(code),                                                                                \
     static_cast<UINT>(id),                                                                                  \
     static_cast<UINT>(lastId),                                                                              \
     registered,                                                                                             \
     [](CCmdTarget* target, AFX_MSGCALL& call) -> BOOL {                                                     \
         ThisClass* self = static_cast<ThisClass*>(target);                                                  \
         (void)self;                                                                                         \
         (void)call;                                                                                         \
         body                                                                                                \
     }},

#define VX_CALL_POINT(lParam) CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))

// Commands.
#define ON_COMMAND(id, memberFxn)                                                                            \
    VX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, id, id, nullptr, self->memberFxn(); return TRUE;)
#define ON_COMMAND_EX(id, memberFxn)                                                                         \
    VX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, id, id, nullptr, return self->memberFxn(call.commandId);)
#define ON_COMMAND_RANGE(id, lastId, memberFxn)                                                              \
    VX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, id, lastId, nullptr, self->memberFxn(call.commandId); return TRUE;)
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                                  \
    VX_MSG_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, nullptr,                                          \
                 self->memberFxn(static_cast<CCmdUI*>(call.extra));                                          \
                 return TRUE;)
#define ON_UPDATE_COMMAND_UI_RANGE(id, lastId, memberFxn)                                                    \
    VX_MSG_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, lastId, nullptr,                                      \
                 self->memberFxn(static_cast<CCmdUI*>(call.extra));                                          \
                 return TRUE;)
#define ON_CONTROL(code, id, memberFxn)                                                                      \
    VX_MSG_ENTRY(WM_COMMAND, code, id, id, nullptr, self->memberFxn(); return TRUE;)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_NOTIFY(code, id, memberFxn)                                                                       \
    VX_MSG_ENTRY(WM_NOTIFY, code, id, id, nullptr,                                                           \
                 self->memberFxn(reinterpret_cast<NMHDR*>(call.lParam), &call.result);                       \
                 return TRUE;)
#define ON_NOTIFY_RANGE(code, id, lastId, memberFxn)                                                         \
    VX_MSG_ENTRY(WM_NOTIFY, code, id, lastId, nullptr,                                                       \
                 self->memberFxn(call.commandId, reinterpret_cast<NMHDR*>(call.lParam), &call.result);       \
                 return TRUE;)
// Notifications a control's parent hands back to the control.
#define ON_CONTROL_REFLECT(code, memberFxn)                                                                  \
    VX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, nullptr, self->memberFxn(); return TRUE;)
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                                   \
    VX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, nullptr,                                           \
                 self->memberFxn(reinterpret_cast<NMHDR*>(call.lParam), &call.result);                       \
                 return TRUE;)

// Messages by number: LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn)                                                                       \
    VX_MSG_ENTRY(message, 0, 0, 0, nullptr, call.result = self->memberFxn(call.wParam, call.lParam);         \
                 return TRUE;)
// `idVariable` is a UINT holding a RegisterWindowMessage id, read when a message is looked up.
#define ON_REGISTERED_MESSAGE(idVariable, memberFxn)                                                         \
    VX_MSG_ENTRY(0xFFFFFFFFu, 0, 0, 0, &idVariable, call.result = self->memberFxn(call.wParam, call.lParam); \
                 return TRUE;)

// Window messages with unpacked parameters.
#define ON_WM_CREATE()                                                                                       \
    VX_MSG_ENTRY(WM_CREATE, 0, 0, 0, nullptr,                                                                \
                 call.result = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(call.lParam));                \
                 return TRUE;)
#define VX_ON_VOID(message, memberFxn)                                                                       \
    VX_MSG_ENTRY(message, 0, 0, 0, nullptr, self->memberFxn(); return TRUE;)
#define ON_WM_DESTROY() VX_ON_VOID(WM_DESTROY, OnDestroy)
#define ON_WM_NCDESTROY() VX_ON_VOID(WM_NCDESTROY, OnNcDestroy)
#define ON_WM_CLOSE() VX_ON_VOID(WM_CLOSE, OnClose)
#define ON_WM_PAINT() VX_ON_VOID(WM_PAINT, OnPaint)
#define ON_WM_NCPAINT() VX_ON_VOID(WM_NCPAINT, OnNcPaint)
#define ON_WM_SYSCOLORCHANGE() VX_ON_VOID(WM_SYSCOLORCHANGE, OnSysColorChange)
#define ON_WM_ERASEBKGND()                                                                                   \
    VX_MSG_ENTRY(WM_ERASEBKGND, 0, 0, 0, nullptr,                                                            \
                 call.result = self->OnEraseBkgnd(dcFromHandle(reinterpret_cast<HDC>(call.wParam)));         \
                 return TRUE;)
#define ON_WM_SIZE()                                                                                         \
    VX_MSG_ENTRY(WM_SIZE, 0, 0, 0, nullptr,                                                                  \
                 self->OnSize(static_cast<UINT>(call.wParam),                                                \
                              LOWORD(static_cast<std::uintptr_t>(call.lParam)),                              \
                              HIWORD(static_cast<std::uintptr_t>(call.lParam)));                             \
                 return TRUE;)
#define ON_WM_TIMER() VX_MSG_ENTRY(WM_TIMER, 0, 0, 0, nullptr, self->OnTimer(call.wParam); return TRUE;)
#define VX_ON_MOUSE(message, memberFxn)                                                                      \
    VX_MSG_ENTRY(message, 0, 0, 0, nullptr,                                                                  \
                 self->memberFxn(static_cast<UINT>(call.wParam), VX_CALL_POINT(call.lParam));                \
                 return TRUE;)
#define ON_WM_MOUSEMOVE() VX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() VX_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() VX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() VX_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() VX_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() VX_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_NCLBUTTONDOWN() VX_ON_MOUSE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCLBUTTONDBLCLK() VX_ON_MOUSE(WM_NCLBUTTONDBLCLK, OnNcLButtonDblClk)
#define ON_WM_MOUSEWHEEL()                                                                                   \
    VX_MSG_ENTRY(WM_MOUSEWHEEL, 0, 0, 0, nullptr,                                                            \
                 call.result = self->OnMouseWheel(LOWORD(call.wParam), GET_WHEEL_DELTA_WPARAM(call.wParam),  \
                                                  VX_CALL_POINT(call.lParam));                               \
                 return TRUE;)
#define ON_WM_SETCURSOR()                                                                                    \
    VX_MSG_ENTRY(WM_SETCURSOR, 0, 0, 0, nullptr,                                                             \
                 call.result = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam)),      \
                                                 LOWORD(static_cast<std::uintptr_t>(call.lParam)),           \
                                                 HIWORD(static_cast<std::uintptr_t>(call.lParam)));          \
                 return TRUE;)
#define ON_WM_MOUSEACTIVATE()                                                                                \
    VX_MSG_ENTRY(WM_MOUSEACTIVATE, 0, 0, 0, nullptr,                                                         \
                 call.result = self->OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam)),  \
                                                     LOWORD(static_cast<std::uintptr_t>(call.lParam)),       \
                                                     HIWORD(static_cast<std::uintptr_t>(call.lParam)));      \
                 return TRUE;)
#define VX_ON_KEY(message, memberFxn)                                                                        \
    VX_MSG_ENTRY(message, 0, 0, 0, nullptr,                                                                  \
                 self->memberFxn(static_cast<UINT>(call.wParam),                                             \
                                 LOWORD(static_cast<std::uintptr_t>(call.lParam)),                           \
                                 HIWORD(static_cast<std::uintptr_t>(call.lParam)));                          \
                 return TRUE;)
#define ON_WM_KEYDOWN() VX_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() VX_ON_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() VX_ON_KEY(WM_CHAR, OnChar)
#define ON_WM_CONTEXTMENU()                                                                                  \
    VX_MSG_ENTRY(WM_CONTEXTMENU, 0, 0, 0, nullptr,                                                           \
                 self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam)),                  \
                                     VX_CALL_POINT(call.lParam));                                            \
                 return TRUE;)
#define VX_ON_WINDOW(message, memberFxn)                                                                     \
    VX_MSG_ENTRY(message, 0, 0, 0, nullptr,                                                                  \
                 self->memberFxn(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam)));                     \
                 return TRUE;)
#define ON_WM_SETFOCUS() VX_ON_WINDOW(WM_SETFOCUS, OnSetFocus)
#define ON_WM_KILLFOCUS() VX_ON_WINDOW(WM_KILLFOCUS, OnKillFocus)
#define ON_WM_CAPTURECHANGED()                                                                               \
    VX_MSG_ENTRY(WM_CAPTURECHANGED, 0, 0, 0, nullptr,                                                        \
                 self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam)));              \
                 return TRUE;)
#define ON_WM_ACTIVATE()                                                                                     \
    VX_MSG_ENTRY(WM_ACTIVATE, 0, 0, 0, nullptr,                                                              \
                 self->OnActivate(LOWORD(call.wParam),                                                       \
                                  CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam)),                     \
                                  HIWORD(call.wParam));                                                      \
                 return TRUE;)
#define ON_WM_NCACTIVATE()                                                                                   \
    VX_MSG_ENTRY(WM_NCACTIVATE, 0, 0, 0, nullptr,                                                            \
                 call.result = self->OnNcActivate(static_cast<BOOL>(call.wParam != 0));                      \
                 return TRUE;)
#define ON_WM_SHOWWINDOW()                                                                                   \
    VX_MSG_ENTRY(WM_SHOWWINDOW, 0, 0, 0, nullptr,                                                            \
                 self->OnShowWindow(static_cast<BOOL>(call.wParam != 0), static_cast<UINT>(call.lParam));    \
                 return TRUE;)
#define ON_WM_WINDOWPOSCHANGED()                                                                             \
    VX_MSG_ENTRY(WM_WINDOWPOSCHANGED, 0, 0, 0, nullptr,                                                      \
                 self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(call.lParam));                        \
                 return TRUE;)
