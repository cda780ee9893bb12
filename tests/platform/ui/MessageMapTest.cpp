// Message maps and window objects: handlers by message, command and update ranges, registered
// messages, reflected notifications, the base class's map behind the derived one, default
// processing, paint through CPaintDC, run-time classes, and objects deleted after their window.

#include "WindowTestSupport.h"

#include "gdi/CBitmap.h"
#include "linux/AClock.h"
#include "ui/window/CClientDC.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/CWnd.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Drives small CWnd subclasses with sent, posted and synthesised input messages and judges them by
// return values and by the text their handlers append to the shared g_calls list, in calling
// order. The fixture registers the one window class, resets the input state and empties the list
// before a test; tests clear the list again before a step whose calls they compare whole. Queued
// messages, such as paint and input, reach a handler only when a test pumps the queue, while
// SendMessage runs it at once. The nesting test keeps its record in the window objects instead.
const char kMapClass[] = "TestMapWindow";
// Still 0 at program start and set by registerMapClass, so the map entry that names it has to work
// with the later value: the test sends that value and expects OnRegistered to answer.
UINT g_registered = 0;
std::vector<std::string> g_calls;

// SetUp calls this before each test; the static flag keeps the class from being registered a
// second time in the same process.
void registerMapClass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = kMapClass;
    c.style = CS_DBLCLKS;
    RegisterClass(&c);
    g_registered = RegisterWindowMessage("TestMapRegistered");
}

class ABaseWnd : public CWnd
{
  public:
    // ATestWnd has no timer handler, so a "base timer" entry shows that the lookup went on from
    // the derived map to this one.
    void OnTimer(UINT_PTR id) { g_calls.push_back("base timer " + std::to_string(id)); }
    // ATestWnd maps the same message, so its own handler must win and this text must not appear
    // for its windows.
    void OnLButtonDown(UINT flags, CPoint point)
    {
        g_calls.push_back("base down " + std::to_string(flags) + " " + std::to_string(point.x) + "," +
                          std::to_string(point.y));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ABaseWnd, CWnd)
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class ATestWnd : public ABaseWnd
{
    DECLARE_DYNCREATE(ATestWnd)

  public:
    bool m_enableRange = true;
    int OnCreate(LPCREATESTRUCT create)
    {
        g_calls.push_back(std::string("create ") + create->lpszName);
        // The base result is passed on because the answer to WM_CREATE decides whether the
        // window's creation goes on.
        return CWnd::OnCreate(create);
    }
    void OnDestroy() { g_calls.push_back("destroy"); }
    void OnLButtonDown(UINT, CPoint) { g_calls.push_back("derived down"); }
    void OnPaint()
    {
        // Constructing the paint context validates the window's update region. Without it WM_PAINT
        // would stay pending and the tests' PeekMessage loops would not run dry.
        CPaintDC dc(this);
        dc.FillSolidRect(ARect(0, 0, 500, 500), RGB(10, 20, 30));
        g_calls.push_back("paint");
    }
    void OnSize(UINT kind, int cx, int cy)
    {
        g_calls.push_back("size " + std::to_string(kind) + " " + std::to_string(cx) + "x" +
                          std::to_string(cy));
    }
    void OnCopy() { g_calls.push_back("copy"); }
    void OnTool(UINT id) { g_calls.push_back("tool " + std::to_string(id)); }
    // The return value tells the router whether the command was taken. Both ids record a call, but
    // 301 returns TRUE and the send yields 1, while 300 returns FALSE, finds no other handler and
    // yields 0.
    BOOL OnMaybe(UINT id)
    {
        g_calls.push_back("maybe " + std::to_string(id));
        return id == 301;
    }
    void OnUpdateCopy(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdateTool(CCmdUI* ui) { ui->SetCheck(ui->m_nID == 205 ? 1 : 0); }
    // The arithmetic proves that the parameter arrives and the result returns: wParam 5 gives 15
    // here, and lParam 41 gives 42 in OnPrivate.
    LRESULT OnRegistered(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) * 3; }
    LRESULT OnPrivate(WPARAM, LPARAM lParam) { return lParam + 1; }
    // Repeat count and flags are the low and high words of lParam: 0x00100003 splits into 3 and
    // 0x0010, recorded for 'Q' as "key 81 3 16".
    void OnKey(UINT key, UINT repeat, UINT flags)
    {
        g_calls.push_back("key " + std::to_string(key) + " " + std::to_string(repeat) + " " +
                          std::to_string(flags));
    }
    void OnKeyDown(UINT key, UINT repeat, UINT flags) { OnKey(key, repeat, flags); }
    // The pointer comparison checks that the handle was turned back into this very object and not
    // into a temporary wrapper.
    void OnContextMenu(CWnd* window, CPoint point)
    {
        g_calls.push_back(std::string("context ") + (window == this ? "self " : "other ") +
                          std::to_string(point.x));
    }

    DECLARE_MESSAGE_MAP()
};

// CWnd is named as the base because ABaseWnd declares no run-time class of its own.
IMPLEMENT_DYNCREATE(ATestWnd, CWnd)

BEGIN_MESSAGE_MAP(ATestWnd, ABaseWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_WM_CONTEXTMENU()
ON_COMMAND(100, OnCopy)
ON_COMMAND_RANGE(200, 210, OnTool)
ON_COMMAND_EX(300, OnMaybe)
ON_COMMAND_EX(301, OnMaybe)
ON_UPDATE_COMMAND_UI(100, OnUpdateCopy)
ON_UPDATE_COMMAND_UI_RANGE(200, 210, OnUpdateTool)
ON_REGISTERED_MESSAGE(g_registered, OnRegistered)
ON_MESSAGE(WM_USER + 5, OnPrivate)
END_MESSAGE_MAP()

// A control that takes its own notifications back from its parent.
class AReflectingCtrl : public CWnd
{
  public:
    void OnClicked() { g_calls.push_back("reflected click"); }
    void OnDelta(NMHDR* header, LRESULT* result)
    {
        // The value stored through result becomes what the parent's WM_NOTIFY send returns, hence
        // the 9 the test expects.
        g_calls.push_back("reflected notify " + std::to_string(header->code));
        *result = 9;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AReflectingCtrl, CWnd)
ON_CONTROL_REFLECT(5, OnClicked)
ON_NOTIFY_REFLECT(static_cast<UINT>(-722), OnDelta)
END_MESSAGE_MAP()

// Records what an update sets.
class ARecordingCmdUI : public CCmdUI
{
  public:
    // -1 means never set, which keeps "left alone" apart from an explicit 0.
    int enabled = -1;
    int checked = -1;
    void Enable(BOOL on) override
    {
        CCmdUI::Enable(on);
        enabled = on;
    }
    void SetCheck(int check) override { checked = check; }
};

class MessageMaps : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        registerMapClass();
        AInput::reset();
        g_calls.clear();
    }
    // Leftover messages are dispatched so that none reaches the next test. The temporary wrappers
    // go last, since dispatching can still create some.
    void TearDown() override
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        AInput::reset();
        CWnd::DeleteTempMap();
    }
};

TEST_F(MessageMaps, HandlersByMessageCommandAndRange)
{
    ATestWnd wnd;
    // A plain popup has no frame, so the client area is the full 120x80 that OnSize reports.
    ASSERT_TRUE(
        wnd.CreateEx(0, kMapClass, "mapped", WS_POPUP | WS_VISIBLE, 10, 10, 120, 80, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"create mapped", "size 0 120x80", "paint"}));
    EXPECT_EQ(wnd.clientSurface()->GetPixel(5, 5), RGB(10, 20, 30));
    g_calls.clear();

    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        const char* call; // "" for none
    };
    // Id 211 lies just past the 200 to 210 range, so it yields 0 and no call. The registered and
    // private messages record nothing and are judged by their result alone.
    const Case cases[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4), 0, "derived down"},
        {WM_TIMER, 7, 0, 0, "base timer 7"},
        {WM_COMMAND, 100, 0, 1, "copy"},
        {WM_COMMAND, 205, 0, 1, "tool 205"},
        {WM_COMMAND, 211, 0, 0, ""},
        {WM_COMMAND, 300, 0, 0, "maybe 300"},
        {WM_COMMAND, 301, 0, 1, "maybe 301"},
        {g_registered, 5, 0, 15, ""},
        {WM_USER + 5, 0, 41, 42, ""},
        {WM_KEYDOWN, 'Q', 0x00100003, 0, "key 81 3 16"},
        {WM_USER + 6, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, c.lParam), c.result) << c.message << " " << c.wParam;
        EXPECT_EQ(g_calls, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << c.message << " " << c.wParam;
    }

    // Updates: single ids and ranges; without handler the element is disabled on request.
    ARecordingCmdUI copy;
    copy.m_nID = 100;
    EXPECT_TRUE(copy.DoUpdate(&wnd, TRUE));
    EXPECT_EQ(copy.enabled, 0);
    ARecordingCmdUI tool;
    tool.m_nID = 205;
    EXPECT_TRUE(tool.DoUpdate(&wnd, TRUE));
    EXPECT_EQ(tool.checked, 1);
    EXPECT_EQ(tool.enabled, -1) << "a handler exists: left as it is";
    ARecordingCmdUI orphan;
    // No update handler and no command handler knows 999, so DoUpdate returns FALSE and its TRUE
    // argument makes it disable the element.
    orphan.m_nID = 999;
    EXPECT_FALSE(orphan.DoUpdate(&wnd, TRUE));
    EXPECT_EQ(orphan.enabled, 0);
    ARecordingCmdUI handled;
    handled.m_nID = 301;
    EXPECT_FALSE(handled.DoUpdate(&wnd, TRUE));
    EXPECT_EQ(handled.enabled, -1) << "a command handler exists";

    g_calls.clear();
    wnd.DestroyWindow();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"destroy"}));
    EXPECT_EQ(wnd.m_hWnd, nullptr) << "detached after WM_NCDESTROY";
}

TEST_F(MessageMaps, ParentsReflectNotificationsToTheirControls)
{
    ATestWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, kMapClass, "parent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    AReflectingCtrl control;
    // Id 201 falls inside the parent's own command range, so the parent could take whatever the
    // control does not.
    ASSERT_TRUE(control.Create(kMapClass, "control", WS_VISIBLE, RECT{0, 0, 20, 20}, &parent, 201));
    g_calls.clear();
    // The low word of wParam is the control id and the high word the notification code; lParam
    // names the control to reflect to.
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(201, 5), reinterpret_cast<LPARAM>(control.m_hWnd));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reflected click"})) << "the control took it: no command";
    g_calls.clear();
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(201, 6), reinterpret_cast<LPARAM>(control.m_hWnd));
    EXPECT_TRUE(g_calls.empty()) << "code 6 is neither reflected nor mapped by the parent";
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(201, 0), reinterpret_cast<LPARAM>(control.m_hWnd));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"tool 201"})) << "code 0 is the command itself";
    g_calls.clear();
    NMHDR header{control.m_hWnd, 201, static_cast<UINT>(-722)};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 201, reinterpret_cast<LPARAM>(&header)), 9);
    // The code is unsigned, so -722 is recorded as 4294966574.
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"reflected notify " + std::to_string(static_cast<UINT>(-722))}));
}

TEST_F(MessageMaps, DefaultProcessingAndInputThroughTheMap)
{
    ATestWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, kMapClass, "input", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    g_calls.clear();
    // The unhandled right release makes the context-menu request through the default processing.
    AInput::click(AInput::Button::right, 30, 40);
    AInput::keyDown('Z', 2);
    // Each message is offered to the pre-translate step first and dispatched only if that did not
    // consume it, as a framework message loop does.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!CWnd::WalkPreTranslateTree(nullptr, &msg))
            DispatchMessage(&msg);
    // The window sits at 0,0, so screen and client x are both 30. The key entry holds 'Z' as 90,
    // the repeat count 2 and the key's scan code 44.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"context self 30", "key 90 2 44"}));
    AInput::keyUp('Z');
    EXPECT_EQ(wnd.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTCLIENT);
    wnd.SetWindowText("renamed");
    char text[16];
    wnd.GetWindowText(text, sizeof text);
    EXPECT_STREQ(text, "renamed");
}

// The window owns its object: PostNcDestroy, the last call for a window, deletes it. Instances
// must therefore come from new, and the count is static so it can be read once the object is gone.
class ASelfDeletingWnd : public CWnd
{
  public:
    static int s_deleted;
    ~ASelfDeletingWnd() override { ++s_deleted; }
    void PostNcDestroy() override { delete this; }
    void OnLButtonDown(UINT, CPoint) { DestroyWindow(); } // the object is gone after this
    DECLARE_MESSAGE_MAP()
};
int ASelfDeletingWnd::s_deleted = 0;

BEGIN_MESSAGE_MAP(ASelfDeletingWnd, CWnd)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST_F(MessageMaps, AnObjectDeletedWithItsWindowInsideItsOwnHandler)
{
    auto* wnd = new ASelfDeletingWnd;
    ASSERT_TRUE(wnd->CreateEx(0, kMapClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // The handle is copied now because wnd dangles after the send below.
    HWND handle = wnd->m_hWnd;
    // The handler destroys the window, which deletes the object while this send is still running,
    // so the dispatch code must not touch the object on its way back.
    SendMessage(handle, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(ASelfDeletingWnd::s_deleted, 1);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(CWnd::FromHandlePermanent(handle), nullptr);
}

TEST_F(MessageMaps, RunTimeClassesAndTheSurfaceForm)
{
    // Only the object is made, with no window behind it, so a plain delete is enough to end it.
    CObject* made = RUNTIME_CLASS(ATestWnd)->CreateObject();
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->GetRuntimeClass()->m_lpszClassName, "ATestWnd");
    EXPECT_EQ(RUNTIME_CLASS(CCmdTarget)->CreateObject(), nullptr) << "not made dynamically";
    delete made;

    CWnd surface;
    ASSERT_TRUE(surface.Create(30, 20));
    ARect client;
    surface.GetClientRect(&client);
    EXPECT_EQ(client, ARect(0, 0, 30, 20));
    EXPECT_TRUE(surface.SetClientSize(40, 25));
    EXPECT_EQ(surface.clientSurface()->GetWidth(), 40);
    // A zero height is refused and must leave the earlier 40x25 surface in place, which the height
    // check confirms.
    EXPECT_FALSE(surface.SetClientSize(40, 0));
    EXPECT_EQ(surface.clientSurface()->GetHeight(), 25);
    CClientDC dc(&surface);
    dc.FillSolidRect(ARect(0, 0, 5, 5), RGB(1, 2, 3));
    EXPECT_EQ(surface.clientSurface()->GetPixel(2, 2), RGB(1, 2, 3));
}

} // namespace

// A window whose handlers look at the message being handled while they send others.
class ANestingWnd : public CWnd
{
  public:
    HWND m_other = nullptr;
    // Kept per object, so the outer and the inner window's observations stay apart.
    std::vector<UINT> m_seen;
    LRESULT OnOuter(WPARAM, LPARAM)
    {
        m_seen.push_back(AfxGetCurrentMessage()->message);
        ::SendMessage(m_other, WM_USER + 2, 0, 0);
        m_seen.push_back(AfxGetCurrentMessage()->message); // the outer message again
        try {
            ::SendMessage(m_other, WM_USER + 3, 0, 0);
        } catch (const AException&) {
            m_seen.push_back(AfxGetCurrentMessage()->message); // still the outer one after the throw
        }
        return 7;
    }
    LRESULT OnInner(WPARAM, LPARAM)
    {
        m_seen.push_back(AfxGetCurrentMessage()->message);
        return 0;
    }
    // The exception leaves through the nested send, so the current message must be restored during
    // unwinding and not just on a normal return.
    LRESULT OnThrow(WPARAM, LPARAM) { throw AException("inner failure"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ANestingWnd, CWnd)
ON_MESSAGE(WM_USER + 1, OnOuter)
ON_MESSAGE(WM_USER + 2, OnInner)
ON_MESSAGE(WM_USER + 3, OnThrow)
END_MESSAGE_MAP()

TEST_F(MessageMaps, TheCurrentMessageFollowsNestedSendsAndThrows)
{
    ANestingWnd outer;
    ANestingWnd inner;
    ASSERT_TRUE(outer.CreateEx(0, kMapClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    ASSERT_TRUE(inner.CreateEx(0, kMapClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    outer.m_other = inner.m_hWnd;
    EXPECT_EQ(AfxGetCurrentMessage(), nullptr);
    ASSERT_TRUE(PostMessage(outer.m_hWnd, WM_USER + 1, 5, 6));
    MSG msg;
    // The filter admits only this message, so nothing else queued for the window can be picked up
    // in its place.
    ASSERT_TRUE(PeekMessage(&msg, outer.m_hWnd, WM_USER + 1, WM_USER + 1, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&msg), 7);
    // Three entries also prove that the throw reached OnOuter's catch block; without it there
    // would be two. OnThrow records nothing, so the inner window has just one.
    EXPECT_EQ(outer.m_seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 1, WM_USER + 1}));
    EXPECT_EQ(inner.m_seen, (std::vector<UINT>{WM_USER + 2}));
    // Outside any handler there is no current message, so the pointer must be null again, as it
    // was before the dispatch.
    EXPECT_EQ(AfxGetCurrentMessage(), nullptr);
}
