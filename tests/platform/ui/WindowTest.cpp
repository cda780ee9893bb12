// The window tree: structure and geometry, creation and destruction order, stale handles, nested
// and cross-thread sends, post order with paint and timers after posts, invalid regions, timers on
// the manual clock (also inside a modal loop), subclassing, and the composed picture of a frame.

#include "WindowTestSupport.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "ui/window/ADisplay.h"
#include "win/WinKernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace
{

// Exercises a Win32-style window system through its public calls and checks return values, logged
// messages and pixels. The fixture gives each test an empty message log and destroys this thread's
// windows afterwards, so tests share the process but not their windows. Most tests make windows
// with the support helpers, let pumpWaiting dispatch what is pending, empty the log, act, and
// compare what was logged since. Tests that need special handling register their own window
// procedure, which reports back through globals because a plain function pointer carries no state.
// Timing tests install a manual clock before setting timers, so due times follow from the test's
// own steps.
class Windows : public ::testing::Test
{
  protected:
    // Dispatches leftovers before emptying the log, because dispatching them can itself add
    // entries; the other order would leave those for the test to trip over.
    void SetUp() override
    {
        registerRecordingClasses();
        AInput::reset();
        pumpWaiting();
        MessageLog::instance().take();
    }
    void TearDown() override
    {
        // Windows of other threads are skipped, since DestroyWindow refuses a caller that does not
        // own the window.
        for (HWND top : windowChildren(nullptr))
            if (GetWindowThreadId(top) == GetCurrentThreadId())
                DestroyWindow(top);
        pumpWaiting();
        AInput::reset();
    }
};

TEST_F(Windows, TreeGeometryAndZOrder)
{
    HWND top = makeTopLevel(kRecording, 100, 50, 300, 200);
    ASSERT_TRUE(top);
    // Both children are placed so that they overlap: in client coordinates a covers x 10 to 60 and
    // y 10 to 50, b covers x 30 to 80 and y 20 to 60. The hit tests below depend on that shared
    // area.
    HWND a = makeChild(kRecording, top, 7, 10, 10, 50, 40);
    HWND b = makeChild(kRecording, top, 8, 30, 20, 50, 40);
    EXPECT_EQ(GetParent(a), top);
    EXPECT_EQ(GetWindow(top, GW_CHILD), b) << "the newest child is on top";
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    EXPECT_EQ(GetDlgItem(top, 7), a);
    EXPECT_EQ(GetDlgCtrlID(b), 8);
    EXPECT_TRUE(IsChild(top, a));
    EXPECT_EQ(GetAncestor(a, GA_ROOT), top);

    RECT client{};
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 300 - 8);       // thick frame of 4 on both sides
    EXPECT_EQ(client.bottom, 200 - 8 - 19); // and the caption
    POINT p{0, 0};
    // Child positions count from the parent's client origin, which here is (104, 73) on the
    // screen, so a's corner lands on (114, 83).
    ClientToScreen(a, &p);
    EXPECT_EQ(p.x, 100 + 4 + 10);
    EXPECT_EQ(p.y, 50 + 4 + 19 + 10);
    // p still holds a's corner (114, 83). The origin of b is (134, 93), which gives -20 and -10: a
    // point outside the window converts to negative values and is not clamped.
    ScreenToClient(b, &p);
    EXPECT_EQ(p.x, -20);
    EXPECT_EQ(p.y, -10);
    // The point is (35, 25) in client coordinates, inside both children, so only the z-order
    // decides which one is found.
    EXPECT_EQ(WindowFromPoint(POINT{100 + 4 + 35, 50 + 23 + 25}), b) << "b lies above a where they overlap";
    SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint(POINT{100 + 4 + 35, 50 + 23 + 25}), a);
    // Two pixels from the left edge lies on the 4 pixel frame, outside the client area, yet the
    // hit still belongs to the window.
    EXPECT_EQ(WindowFromPoint(POINT{100 + 2, 50 + 10}), top);
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), nullptr);

    // The parent argument is the child a, but a popup cannot be owned by a child window, so
    // ownership moves up to the top-level window.
    HWND owned = CreateWindowEx(0, kRecording, "owned", WS_POPUP, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top) << "the owner is the top-level window above the parent";

    EXPECT_EQ(SetWindowText(a, "Hello"), 1);
    char text[16];
    // The size includes the terminating zero: a buffer of 4 takes 3 characters, and the return
    // value counts only those.
    EXPECT_EQ(GetWindowText(a, text, 4), 3);
    EXPECT_STREQ(text, "Hel");
    EXPECT_EQ(GetWindowTextLength(a), 5);

    EXPECT_TRUE(IsWindowVisible(a));
    // ShowWindow returns the earlier visibility, not success: 1 means the window was visible
    // before it was hidden.
    EXPECT_EQ(ShowWindow(top, SW_HIDE), 1);
    EXPECT_FALSE(IsWindowVisible(a)) << "a child shows only with its parent";
    // EnableWindow returns whether the window was disabled before the call, so disabling an
    // enabled window gives 0 and enabling it again gives 1.
    EXPECT_EQ(EnableWindow(a, FALSE), 0);
    EXPECT_EQ(EnableWindow(a, TRUE), 1);
}

TEST_F(Windows, CreateAndDestroyOrderAndStaleHandles)
{
    HWND top = makeTopLevel(kRecording, 0, 0, 200, 100, WS_POPUP);
    HWND child = makeChild(kRecording, top, 1, 0, 0, 10, 10);
    HWND grandchild = makeChild(kRecording, child, 2, 0, 0, 5, 5);
    // Three windows with two messages each make six entries. Each window completes WM_NCCREATE and
    // WM_CREATE before its CreateWindowEx returns, so the first pair belongs to top.
    const std::vector<Logged> created = MessageLog::instance().take({WM_NCCREATE, WM_CREATE});
    ASSERT_EQ(created.size(), 6u);
    EXPECT_EQ(created[0].window, top);
    EXPECT_EQ(created[1].message, static_cast<UINT>(WM_CREATE));

    ASSERT_EQ(DestroyWindow(top), 1);
    // WM_DESTROY travels from the parent down while the children still exist; WM_NCDESTROY comes
    // back from the innermost window up, so a parent gets its last message after its children got
    // theirs.
    const std::vector<Logged> expected{{top, WM_DESTROY, 0, 0},        {child, WM_DESTROY, 0, 0},
                                       {grandchild, WM_DESTROY, 0, 0}, {grandchild, WM_NCDESTROY, 0, 0},
                                       {child, WM_NCDESTROY, 0, 0},    {top, WM_NCDESTROY, 0, 0}};
    EXPECT_EQ(MessageLog::instance().take({WM_DESTROY, WM_NCDESTROY}), expected);

    // One row for each call that is given a dead handle. The lambdas capture by reference and run
    // only in the loop below, after the whole tree is gone; the child and grandchild handles died
    // with top.
    struct Case {
        const char* what;
        std::function<LRESULT()> call;
    };
    const Case cases[] = {
        {"IsWindow", [&] { return IsWindow(child); }},
        {"SendMessage", [&] { return SendMessage(child, WM_USER, 0, 0); }},
        {"PostMessage", [&] { return PostMessage(grandchild, WM_USER, 0, 0); }},
        {"GetWindowLongPtr", [&] { return GetWindowLongPtr(top, GWL_STYLE); }},
        {"SetWindowText", [&] { return SetWindowText(top, "x"); }},
        {"InvalidateRect", [&] { return InvalidateRect(top, nullptr, TRUE); }},
        {"DestroyWindow", [&] { return DestroyWindow(child); }},
        {"SetTimer", [&] { return static_cast<LRESULT>(SetTimer(top, 1, 10, nullptr)); }},
        {"GetParent", [&] { return reinterpret_cast<LRESULT>(GetParent(child)); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), 0) << c.what << " on a destroyed window";
    // A new window may take the freed slot; the old handle still names nothing.
    HWND again = makeTopLevel(kRecording, 0, 0, 10, 10, WS_POPUP);
    // Comparing handles shows that a reused slot must still produce a different handle value;
    // otherwise code holding the old one would silently act on the new window.
    EXPECT_NE(again, top);
    EXPECT_FALSE(IsWindow(top));
    // The earlier take emptied the log, so a WM_USER found here could only come from the refused
    // calls above.
    EXPECT_TRUE(MessageLog::instance().take({WM_USER}).empty());
}

// Starts at -1 so that the expected 0 proves the handler got past DestroyWindow and stored its
// result.
std::atomic<int> g_afterDestroy{-1};

LRESULT destroyingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        DestroyWindow(window);
        // The handler still runs after its window is gone; the handle is refused.
        g_afterDestroy = static_cast<int>(IsWindow(window)) + GetWindowTextLength(window);
        return 5;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(Windows, AWindowDestroyedInItsOwnHandlerIsFreedAfterwards)
{
    WNDCLASS c{};
    c.lpfnWndProc = &destroyingProcedure;
    c.lpszClassName = "TestSelfDestroying";
    RegisterClass(&c);
    HWND window = CreateWindowEx(0, "TestSelfDestroying", "gone soon", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    // The return value 5 must reach the sender although the window was destroyed before the
    // handler returned.
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 5);
    EXPECT_EQ(g_afterDestroy.load(), 0);
    EXPECT_FALSE(IsWindow(window));
    // Posted to itself before: the message is dropped with the window.
    HWND second = CreateWindowEx(0, "TestSelfDestroying", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    PostMessage(second, WM_USER, 0, 0);
    // The first WM_USER destroys the window when dispatched, while this second one is still
    // waiting in the queue.
    PostMessage(second, WM_USER, 0, 0);
    pumpWaiting();
    EXPECT_FALSE(IsWindow(second));
}

// The two windows that send to each other. It is filled only after both exist, so nestingProcedure
// must not use it for the messages that arrive during creation.
std::vector<HWND> g_pair;

// Bounces one send between both windows and adds a different amount at each level, so the result
// shows that every level ran: 100 from the innermost, 110 after the middle one, 111 from the outer
// one. wParam grows by one per hop and records the depth in the log.
LRESULT nestingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageLog::instance().add(Logged{window, message, wParam, lParam});
    if (message == WM_USER)
        return 1 + SendMessage(g_pair[1], WM_USER + 1, wParam + 1, 0);
    if (message == WM_USER + 1)
        return 10 + SendMessage(g_pair[0], WM_USER + 2, wParam + 1, 0);
    if (message == WM_USER + 2)
        return 100;
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(Windows, NestedSendsRunInsideEachOther)
{
    WNDCLASS c{};
    c.lpfnWndProc = &nestingProcedure;
    c.lpszClassName = "TestNesting";
    RegisterClass(&c);
    g_pair = {CreateWindowEx(0, "TestNesting", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
              CreateWindowEx(0, "TestNesting", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr)};
    MessageLog::instance().take();
    EXPECT_EQ(SendMessage(g_pair[0], WM_USER, 0, 0), 111);
    // Entries are added on entry to the procedure, so the order is outermost first, with wParam 0,
    // 1 and 2.
    const std::vector<Logged> expected{
        {g_pair[0], WM_USER, 0, 0}, {g_pair[1], WM_USER + 1, 1, 0}, {g_pair[0], WM_USER + 2, 2, 0}};
    EXPECT_EQ(MessageLog::instance().take({WM_USER, WM_USER + 1, WM_USER + 2}), expected);
}

TEST_F(Windows, PostOrderThenPaintThenTimersAsOftenAsDue)
{
    AManualClock clock(0);
    // The scope must be in place before SetTimer, so that the due times are counted from the
    // manual clock's 0.
    AClockScope scope(clock);
    HWND top = makeTopLevel(kRecording, 0, 0, 100, 80);
    // Showing the window leaves a paint pending. It is used up here so that the WM_PAINT seen
    // later comes from the InvalidateRect below.
    pumpWaiting(); // the first paint
    MessageLog::instance().take();
    ASSERT_EQ(SetTimer(top, 1, 10, nullptr), 1u);
    ASSERT_EQ(SetTimer(top, 2, 25, nullptr), 2u);
    // The period becomes 15 instead of 25. Had the old timer stayed as well, an extra tick at 25
    // would show up in the result.
    ASSERT_EQ(SetTimer(top, 2, 15, nullptr), 2u) << "SetTimer replaces the timer (window, id)";
    PostMessage(top, WM_USER, 1, 0);
    RECT part{0, 0, 10, 10};
    // Invalidated between the two posts on purpose: the paint must still wait until both posted
    // messages have been handled.
    InvalidateRect(top, &part, TRUE);
    PostMessage(top, WM_USER, 2, 0);
    // Everything becomes due in one jump, before any message is taken, so the order seen is the
    // queue's own choice and not the order in which time passed.
    clock.advance(30);
    pumpWaiting();
    const std::vector<Logged> got = MessageLog::instance().take({WM_USER, WM_PAINT, WM_ERASEBKGND, WM_TIMER});
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (const Logged& entry : got)
        seen.emplace_back(entry.message, entry.message == WM_ERASEBKGND ? 0 : entry.wParam);
    // At 30 both timers are due. Timer 2 was last re-armed at 15 and timer 1 at 20, so timer 2
    // goes first. Missed periods are delivered one by one and not merged.
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_USER, 1},       {WM_USER, 2},  {WM_PAINT, 0},
                                                        {WM_ERASEBKGND, 0}, {WM_TIMER, 1}, {WM_TIMER, 2},
                                                        {WM_TIMER, 1},      {WM_TIMER, 2}, {WM_TIMER, 1}};
    EXPECT_EQ(seen, expected) << "timer 1 due at 10, 20, 30 and timer 2 at 15 and 30 (re-armed first)";
    // The first call removes the timer and returns 1; the second finds nothing to remove and
    // returns 0.
    EXPECT_EQ(KillTimer(top, 1), 1);
    EXPECT_EQ(KillTimer(top, 1), 0);
}

std::atomic<int> g_modalTimers{0};

// Handles WM_USER by running a message loop inside the handler. The ticks dispatched by that loop
// re-enter this procedure and raise the counter that ends the loop.
LRESULT modalProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER) {
        ++g_modalTimers;
        return 0;
    }
    if (message == WM_USER) {
        // A modal loop of its own: runs until three timer ticks were handled.
        MSG msg;
        // The counter is tested before GetMessage, because after the third tick another GetMessage
        // would block with no further time coming. A WM_QUIT ends the loop too.
        while (g_modalTimers < 3 && GetMessage(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        return 1;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(Windows, TimersFireInsideAModalLoop)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    WNDCLASS c{};
    c.lpfnWndProc = &modalProcedure;
    c.lpszClassName = "TestModal";
    RegisterClass(&c);
    HWND window =
        CreateWindowEx(0, "TestModal", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    SetTimer(window, 9, 20, nullptr);
    // SendMessage below does not return until the modal loop ends, so the clock has to be moved by
    // a second thread. It waits until the loop is asleep, then advances 60, which is three periods
    // of 20 and exactly the ticks the loop needs.
    std::thread mover([&] {
        clock.waitForSleepers(1); // the modal loop waits for its timer
        clock.advance(60);
    });
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 1);
    mover.join();
    EXPECT_EQ(g_modalTimers.load(), 3);
}

TEST_F(Windows, ASendFromAnotherThreadRunsOnTheWindowsThread)
{
    std::promise<HWND> made;
    std::atomic<DWORD> owner{0};
    std::thread worker([&] {
        // Stored before the promise is fulfilled, so the id is set by the time the main thread has
        // the window handle.
        owner = GetCurrentThreadId();
        HWND window = makeTopLevel(kRecordingPlain, 0, 0, 10, 10, WS_POPUP);
        made.set_value(window);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) {
            DispatchMessage(&msg);
            // Dispatching WM_CLOSE lets the default processing destroy the window on its own
            // thread; only then is the quit posted that makes GetMessage return 0 and ends the
            // worker.
            if (msg.message == WM_CLOSE)
                PostQuitMessage(0);
        }
    });
    HWND window = made.get_future().get();
    MessageLog::instance().take();
    std::atomic<DWORD> handledOn{0};
    // A subclassing procedure records the thread it runs on.
    static std::atomic<DWORD>* s_handledOn = nullptr;
    s_handledOn = &handledOn;
    static WNDPROC s_old = nullptr;
    s_old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER) {
                *s_handledOn = GetCurrentThreadId();
                return 42;
            }
            // Everything but WM_USER goes on to the old procedure, including the WM_CLOSE that
            // later ends the worker.
            return CallWindowProc(s_old, h, m, w, l);
        })));
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 42);
    EXPECT_EQ(handledOn.load(), owner.load());
    EXPECT_NE(handledOn.load(), GetCurrentThreadId());
    EXPECT_EQ(DestroyWindow(window), 0) << "only the owner thread destroys a window";
    PostMessage(window, WM_CLOSE, 0, 0);
    // Joining first makes sure the close was processed before the handle is checked, and that
    // handledOn outlives the thread that writes to it.
    worker.join();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Windows, InvalidRegionsAccumulateAndPaintValidates)
{
    HWND top = makeTopLevel(kRecording, 0, 0, 200, 100, WS_POPUP | WS_VISIBLE);
    pumpWaiting();
    MessageLog::instance().take();
    RECT update{};
    EXPECT_EQ(GetUpdateRect(top, &update, FALSE), 0);
    RECT a{10, 10, 20, 20};
    RECT b{50, 30, 60, 40};
    InvalidateRect(top, &a, FALSE);
    InvalidateRect(top, &b, FALSE);
    // GetUpdateRect gives the bounding box of the whole region: from a's left edge at 10 to b's
    // bottom edge at 40, although the area between them is not invalid.
    ASSERT_EQ(GetUpdateRect(top, &update, FALSE), 1);
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.bottom, 40);
    // With a removed only b remains, so the box now starts at 50.
    ValidateRect(top, &a);
    GetUpdateRect(top, &update, FALSE);
    EXPECT_EQ(update.left, 50) << "validating a part leaves the rest";
    // UpdateWindow paints at once; the paint validates, so no WM_PAINT is left queued.
    UpdateWindow(top);
    EXPECT_EQ(MessageLog::instance().take({WM_PAINT}).size(), 1u);
    MSG msg;
    EXPECT_EQ(PeekMessage(&msg, top, WM_PAINT, WM_PAINT, PM_NOREMOVE), 0);
    // A paint's context is clipped to the update region.
    InvalidateRect(top, &a, FALSE);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(top, &paint);
    ASSERT_TRUE(dc);
    EXPECT_EQ(paint.rcPaint.left, 10);
    EXPECT_EQ(paint.rcPaint.right, 20);
    // Fills the whole client area on purpose. Only the invalid square from 10 to 20 may turn red,
    // so (15, 15) changes while (30, 30) keeps the class background.
    dcFromHandle(dc)->FillSolidRect(ARect(0, 0, 200, 100), RGB(255, 0, 0));
    EndPaint(top, &paint);
    EXPECT_EQ(windowSurface(top)->GetPixel(15, 15), RGB(255, 0, 0));
    EXPECT_EQ(windowSurface(top)->GetPixel(30, 30), RGB(255, 255, 255));
    // RedrawWindow with RDW_UPDATENOW paints the children too.
    HWND child = makeChild(kRecording, top, 1, 5, 5, 20, 20);
    // Uses up the paint caused by creating the child, so that exactly one paint per window is
    // counted after RedrawWindow.
    pumpWaiting();
    MessageLog::instance().take();
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::vector<Logged> painted = MessageLog::instance().take({WM_PAINT});
    ASSERT_EQ(painted.size(), 2u);
    // The parent paints first and the child second, so that the child ends up over its parent's
    // background.
    EXPECT_EQ(painted[1].window, child);
}

// Paints the client area directly, without invalidating or validating anything. Callers that have
// a paint pending must pump first, or that paint could erase the colour again.
void fill(HWND window, COLORREF colour)
{
    RECT r{};
    GetClientRect(window, &r);
    HDC dc = GetDC(window);
    dcFromHandle(dc)->FillSolidRect(ARect(0, 0, r.right, r.bottom), colour);
    ReleaseDC(window, dc);
}

// A window's surface has its client size whenever it is drawn into or looked at, through moves,
// resizes and style changes (scroll bars taking room): what was drawn stays while the client size
// does; a new size starts with the class background.
TEST_F(Windows, TheSurfaceFollowsTheClientSize)
{
    HWND top = makeTopLevel(kRecording, 0, 0, 200, 100, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(top);
    // The steps run in order on one window, each starting from the state the previous one left.
    // The corner colour is expected at both ends of the client area: the last drawn colour if the
    // surface was kept, white if it was made anew.
    struct Step {
        const char* what;
        std::function<void()> change;
        COLORREF corner;
    };
    const Step steps[] = {
        {"created", [] {}, RGB(255, 255, 255)},
        {"drawn", [&] { fill(top, RGB(255, 0, 0)); }, RGB(255, 0, 0)},
        {"moved", [&] { SetWindowPos(top, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         RGB(255, 0, 0)},
        {"scroll bars added",
         [&] {
             // The outer size stays the same, but the bars take room from the client area, so the
             // red drawn before must be gone.
             SetWindowLongPtr(top, GWL_STYLE, GetWindowLongPtr(top, GWL_STYLE) | WS_VSCROLL | WS_HSCROLL);
         },
         RGB(255, 255, 255)},
        {"drawn again", [&] { fill(top, RGB(0, 0, 255)); }, RGB(0, 0, 255)},
        {"resized twice",
         [&] {
             // Nothing looks at the surface between the two sizes; it has to match the last one.
             SetWindowPos(top, nullptr, 0, 0, 150, 90, SWP_NOMOVE | SWP_NOZORDER);
             SetWindowPos(top, nullptr, 0, 0, 120, 70, SWP_NOMOVE | SWP_NOZORDER);
         },
         RGB(255, 255, 255)},
        {"scroll bars taken away",
         [&] {
             SetWindowLongPtr(top, GWL_STYLE,
                              GetWindowLongPtr(top, GWL_STYLE) & ~LONG_PTR(WS_VSCROLL | WS_HSCROLL));
         },
         RGB(255, 255, 255)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        RECT client{};
        GetClientRect(top, &client);
        CBitmap* surface = windowSurface(top);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->GetWidth(), client.right);
        EXPECT_EQ(surface->GetHeight(), client.bottom);
        EXPECT_EQ(surface->GetPixel(1, 1), step.corner);
        // The far corner catches a surface that has the right size but was filled only in part.
        EXPECT_EQ(surface->GetPixel(client.right - 1, client.bottom - 1), step.corner);
    }
}

TEST_F(Windows, ATopLevelWindowComposesWithItsFrameAndChildren)
{
    HWND top = makeTopLevel(kRecording, 40, 40, 240, 160);
    HWND left = makeChild(kRecording, top, 1, 10, 10, 100, 60, WS_CHILD | WS_VISIBLE | WS_BORDER);
    HWND right = makeChild(kRecording, top, 2, 90, 40, 120, 80, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    HWND inner = makeChild(kRecording, right, 3, 100, 10, 40, 20); // runs past its parent's edge
    // The pending paints run before the fills, so that their background does not cover the
    // colours.
    pumpWaiting();
    fill(left, RGB(255, 0, 0));
    fill(right, RGB(0, 128, 0));
    fill(inner, RGB(0, 0, 255));
    CBitmap composed;
    ASSERT_EQ(composeWindow(top, &composed), 1);
    EXPECT_EQ(composed.GetWidth(), 240);
    EXPECT_EQ(composed.GetPixel(0, 0), RGB(0, 0, 0)) << "the frame's outline";
    EXPECT_EQ(composed.GetPixel(50, 10), RGB(0, 0, 128)) << "the active caption";
    // The composed picture starts at the window's outer corner, not at its screen position, so
    // only the frame and the caption are added to client coordinates.
    const int cx = 4, cy = 4 + 19; // client origin
    EXPECT_EQ(composed.GetPixel(cx + 10, cy + 10), RGB(0, 0, 0)) << "the left child's border";
    EXPECT_EQ(composed.GetPixel(cx + 20, cy + 20), RGB(255, 0, 0));
    // Client point (95, 45) lies in both children: left reaches to x 110 and y 70, right starts at
    // (90, 40). The newer one is on top and wins.
    EXPECT_EQ(composed.GetPixel(cx + 95, cy + 45), RGB(0, 128, 0)) << "the right child lies above the left";
    EXPECT_EQ(composed.GetPixel(cx + 90 + 102, cy + 40 + 15), RGB(0, 0, 255));
    // This is (112, 22) within the right child. The grandchild's rectangle runs from x 100 to 140
    // and y 10 to 30 and would cover the point, so blue here would mean it was not clipped.
    EXPECT_EQ(composed.GetPixel(cx + 90 + 120 - 8, cy + 40 + 22), RGB(192, 192, 192))
        << "the scroll bar's track below its arrow; the grandchild is clipped to its parent's client area";
    EXPECT_EQ(composed.GetPixel(cx + 5, cy + 100), RGB(255, 255, 255)) << "the frame's own client area";
    const std::string path = std::string(VX_BINARY_DIR) + "/ui-composed-window.png";
    EXPECT_EQ(WriteWindowPNG(top, path.c_str()), 1);
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(composeWindow(top, &composed), 0) << "a hidden window is not composed";
    EXPECT_EQ(composeWindow(left, &composed), 0) << "a child is composed with its top-level window";
}

TEST_F(Windows, ComposingAgainIntoTheSameSurfaceLeavesNothingOfTheLastPicture)
{
    HWND top = makeTopLevel(kRecording, 40, 40, 200, 140);
    HWND child = makeChild(kRecording, top, 1, 10, 10, 60, 40, WS_CHILD | WS_VISIBLE);
    pumpWaiting();
    fill(child, RGB(255, 0, 0));
    CBitmap reused;
    ASSERT_EQ(composeWindow(top, &reused), 1);
    // The old place, x 10 to 70 and y 10 to 50, and the new one, x 100 to 160 and y 60 to 100, do
    // not overlap, so any red left over would stay visible.
    MoveWindow(child, 100, 60, 60, 40, TRUE);
    pumpWaiting();
    fill(child, RGB(0, 0, 255));
    ASSERT_EQ(composeWindow(top, &reused), 1);
    // A bitmap that has never been used gives the reference picture; each pixel of the reused one
    // must equal it.
    CBitmap fresh;
    ASSERT_EQ(composeWindow(top, &fresh), 1);
    ASSERT_EQ(reused.GetWidth(), fresh.GetWidth());
    ASSERT_EQ(reused.GetHeight(), fresh.GetHeight());
    for (int y = 0; y < fresh.GetHeight(); ++y)
        for (int x = 0; x < fresh.GetWidth(); ++x)
            ASSERT_EQ(reused.GetPixel(x, y), fresh.GetPixel(x, y)) << x << "," << y;
    // Another size makes a new surface.
    MoveWindow(top, 40, 40, 160, 100, TRUE);
    pumpWaiting();
    ASSERT_EQ(composeWindow(top, &reused), 1);
    EXPECT_EQ(reused.GetWidth(), 160);
    EXPECT_EQ(reused.GetHeight(), 100);
}

TEST_F(Windows, SubclassingReplacesTheProcedure)
{
    HWND window = makeTopLevel(kRecording, 0, 0, 10, 10, WS_POPUP);
    static WNDPROC s_previous = nullptr;
    // SetWindowLongPtr returns the procedure it replaces, which the new one needs for passing
    // messages on.
    s_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) {
            return m == WM_USER ? LRESULT{7} : CallWindowProc(s_previous, h, m, w, l);
        })));
    EXPECT_EQ(s_previous, &recordingProcedure);
    MessageLog::instance().take();
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 7);
    SendMessage(window, WM_USER + 1, 0, 0);
    // WM_USER was answered by the subclass and never reached the recording procedure, so only the
    // passed-on WM_USER + 1 is in the log.
    const std::vector<Logged> passed = MessageLog::instance().take({WM_USER, WM_USER + 1});
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].message, WM_USER + 1);
}

} // namespace

namespace
{

// Without a desktop that places windows, maximising fills the work area and restoring gives the
// rectangle back; the placement keeps it meanwhile, and the system commands do the same.
TEST_F(Windows, MaximisedWindowsFillTheWorkAreaAndKeepTheirNormalRectangle)
{
    gdi::ScreenInfo screen;
    screen.width = 1280;
    screen.height = 800;
    screen.workTop = 30;
    screen.workBottom = 770;
    screen.workRight = 1280;
    screen.dpiX = screen.dpiY = 120;
    gdi::setScreenInfo(screen);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
    // The work area runs from 30 to 770, which makes a maximised window 740 high.
    EXPECT_EQ(GetSystemMetrics(SM_CYMAXIMIZED), 740);
    CDC screenDc;
    screenDc.CreateCompatibleDC(nullptr);
    EXPECT_EQ(screenDc.GetDeviceCaps(LOGPIXELSY), 120);

    HWND top = makeTopLevel(kRecording, 100, 50, 300, 200);
    ASSERT_TRUE(top);
    ShowWindow(top, SW_SHOW);
    SendMessage(top, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(top));
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.bottom, 770);
    EXPECT_EQ(r.right, 1280);
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(GetWindowPlacement(top, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    // The normal rectangle is in screen coordinates: bottom is 50 + 200 = 250, with no shift for
    // the work area that starts at 30.
    EXPECT_EQ(placement.rcNormalPosition.left, 100);
    EXPECT_EQ(placement.rcNormalPosition.bottom, 250);
    SendMessage(top, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsZoomed(top));
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 250);

    // A stored placement: maximised over the work area, restored to the stored rectangle.
    placement.showCmd = SW_SHOWMAXIMIZED;
    // Differs from the rectangle used so far, so the restore below shows that the stored one is
    // used and not the earlier one.
    placement.rcNormalPosition = RECT{10, 20, 210, 170};
    ASSERT_TRUE(SetWindowPlacement(top, &placement));
    EXPECT_TRUE(IsZoomed(top));
    SendMessage(top, WM_SYSCOMMAND, SC_RESTORE, 0);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 170);

    // Nonsense from a display is refused for the headless values.
    screen.width = -5;
    gdi::setScreenInfo(screen);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), gdi::kScreenWidth);
    // The screen values are shared by the whole process, so they are put back for the tests that
    // follow.
    gdi::resetScreenInfo();
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), gdi::kScreenHeight);
}

} // namespace
