// Thread message queues: registered messages, posting in order from other threads, SendMessage
// running on the owner's thread, timers firing as WM_TIMER at the manual clock's times in deadline
// order, and the wait that pumps messages.

#include "linux/AClock.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinSync.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::atomic<DWORD> g_handledOn{0};
std::atomic<int> g_handled{0};

LRESULT recordingProcedure(HWND, UINT message, WPARAM wParam, LPARAM)
{
    g_handledOn = GetCurrentThreadId();
    ++g_handled;
    return message == WM_USER ? static_cast<LRESULT>(wParam * 2) : 0;
}

} // namespace

TEST(Messages, RegisteredIdsAreSharedByTheProcess)
{
    const UINT id = RegisterWindowMessage("VX_JobStatus");
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("vx_jobstatus"), id); // names ignore case
    EXPECT_NE(RegisterWindowMessage("VX_JobAdded"), id);
    UINT fromThread = 0;
    std::thread other([&] { fromThread = RegisterWindowMessage("VX_JobStatus"); });
    other.join();
    EXPECT_EQ(fromThread, id);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST(Messages, PostedFromAWorkerArriveInOrderOnTheOwnersQueue)
{
    const UINT status = RegisterWindowMessage("VX_UpdateJobStatus");
    HWND window = CreateMessageWindow(&recordingProcedure);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowThreadId(window), GetCurrentThreadId());
    constexpr int count = 1000;
    std::thread worker([&] {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(PostMessage(window, status, static_cast<WPARAM>(i), -i), 1);
    });
    for (int i = 0; i < count; ++i) {
        MSG message{};
        ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), 1);
        EXPECT_EQ(message.hwnd, window);
        EXPECT_EQ(message.message, status);
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(message.lParam, -i);
    }
    worker.join();
    MSG none{};
    EXPECT_EQ(PeekMessage(&none, nullptr, 0, 0, PM_REMOVE), 0);
    EXPECT_EQ(DestroyMessageWindow(window), 1);
    EXPECT_EQ(PostMessage(window, status, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, PeekFiltersKeepsAndRemoves)
{
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 1, 1, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 5, 5, 0);
    MSG message{};
    EXPECT_EQ(PeekMessage(&message, nullptr, WM_USER + 5, WM_USER + 5, PM_NOREMOVE), 1);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_EQ(PeekMessage(&message, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE), 1);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_EQ(PeekMessage(&message, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE), 0);
    PostQuitMessage(3);
    // WM_QUIT comes after the posted messages.
    EXPECT_EQ(GetMessage(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, WM_USER + 1);
    EXPECT_EQ(GetMessage(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_EQ(WaitForThreadMessage(0), 0);
}

TEST(Messages, ThreadMessagesReachALivingThreadOnly)
{
    HANDLE ready = CreateEvent(nullptr, 1, 0, nullptr);
    std::vector<WPARAM> got;
    DWORD id = 0;
    HANDLE thread = StartThread(
        "queue reader",
        [&] {
            MSG message{};
            PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE); // make the queue
            SetEvent(ready);
            while (GetMessage(&message, nullptr, 0, 0))
                got.push_back(message.wParam);
            return static_cast<DWORD>(message.wParam);
        },
        THREAD_PRIORITY_NORMAL, 0, &id);
    EXPECT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
    for (WPARAM i = 1; i <= 3; ++i)
        EXPECT_EQ(PostThreadMessage(id, WM_APP, i, 0), 1);
    EXPECT_EQ(PostThreadMessage(id, WM_QUIT, 8, 0), 1);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 8u);
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3}));
    CloseHandle(thread);
    CloseHandle(ready);
    JoinAllThreads();
    EXPECT_EQ(PostThreadMessage(id, WM_APP, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    EXPECT_EQ(RunningThreadCount(), 0u);
}

TEST(Messages, SendAcrossThreadsRunsOnTheOwnersThread)
{
    HANDLE ready = CreateEvent(nullptr, 1, 0, nullptr);
    std::atomic<HWND> window{nullptr};
    DWORD ownerId = 0;
    HANDLE owner = StartThread(
        "window owner",
        [&] {
            window = CreateMessageWindow(&recordingProcedure);
            SetEvent(ready);
            MSG message{};
            while (GetMessage(&message, nullptr, 0, 0))
                DispatchMessage(&message);
            return DWORD{0};
        },
        THREAD_PRIORITY_NORMAL, 0, &ownerId);
    EXPECT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
    g_handled = 0;
    EXPECT_EQ(SendMessage(window, WM_USER, 21, 0), 42);
    EXPECT_EQ(g_handledOn.load(), ownerId);
    // Posted to the window, dispatched by the owner's loop, then the owner ends.
    EXPECT_EQ(PostMessage(window, WM_USER, 1, 0), 1);
    EXPECT_EQ(PostThreadMessage(ownerId, WM_QUIT, 0, 0), 1);
    EXPECT_EQ(WaitForSingleObject(owner, INFINITE), WAIT_OBJECT_0);
    JoinAllThreads();
    EXPECT_EQ(g_handled.load(), 2);
    // The owner's windows ended with it.
    EXPECT_EQ(SendMessage(window, WM_USER, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    // On the owner's own thread SendMessage calls the procedure directly.
    HWND mine = CreateMessageWindow(&recordingProcedure);
    EXPECT_EQ(SendMessage(mine, WM_USER, 4, 0), 8);
    EXPECT_EQ(g_handledOn.load(), GetCurrentThreadId());
    DestroyMessageWindow(mine);
    CloseHandle(owner);
    CloseHandle(ready);
}

TEST(Messages, TimersFireAtTheClocksTimesInDeadlineOrder)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    HWND window = CreateMessageWindow(&recordingProcedure);
    const UINT_PTR slow = SetTimer(nullptr, 0, 30, nullptr);
    const UINT_PTR fast = SetTimer(nullptr, 0, 20, nullptr);
    EXPECT_NE(slow, fast);
    EXPECT_EQ(SetTimer(window, 7, 25, nullptr), 7u);
    MSG message{};
    EXPECT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 0);
    clock.advance(19);
    EXPECT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 0);
    clock.advance(16); // 35 ms: all three due, taken in deadline order
    std::vector<std::pair<HWND, UINT_PTR>> fired;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(message.message, WM_TIMER);
        fired.emplace_back(message.hwnd, message.wParam);
    }
    EXPECT_EQ(fired, (std::vector<std::pair<HWND, UINT_PTR>>{{nullptr, fast}, {window, 7}, {nullptr, slow}}));
    // Next ticks keep each timer's rhythm: fast at 40, window at 50, slow at 60.
    EXPECT_EQ(KillTimer(nullptr, slow), 1);
    EXPECT_EQ(KillTimer(nullptr, slow), 0);
    clock.advance(15);
    fired.clear();
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        fired.emplace_back(message.hwnd, message.wParam);
    EXPECT_EQ(fired, (std::vector<std::pair<HWND, UINT_PTR>>{{nullptr, fast}, {window, 7}}));
    EXPECT_EQ(KillTimer(nullptr, fast), 1);
    EXPECT_EQ(KillTimer(window, 7), 1);
    DestroyMessageWindow(window);

    // A thread waiting in GetMessage wakes when the clock reaches its timer; the procedure runs
    // through DispatchMessage.
    static std::atomic<int> procedureCalls{0};
    MSG got{};
    std::thread waiter([&] {
        SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++procedureCalls; });
        EXPECT_EQ(GetMessage(&got, nullptr, 0, 0), 1);
        DispatchMessage(&got);
    });
    clock.waitForSleepers(1);
    clock.advance(10);
    waiter.join();
    EXPECT_EQ(got.message, WM_TIMER);
    EXPECT_EQ(got.time, 1060u);
    EXPECT_EQ(procedureCalls.load(), 1);
}

TEST(Messages, StaleHandlesAreRefusedAfterTheirSlotIsReused)
{
    HWND first = CreateMessageWindow(&recordingProcedure);
    ASSERT_TRUE(first);
    ASSERT_EQ(DestroyMessageWindow(first), 1);
    HWND second = CreateMessageWindow(&recordingProcedure); // takes the freed slot again
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(IsMessageTarget(first), 0);
    EXPECT_EQ(IsMessageTarget(second), 1);
    g_handled = 0;
    EXPECT_EQ(PostMessage(first, WM_USER, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessage(first, WM_USER, 1, 0), 0);
    EXPECT_EQ(SetTimer(first, 1, 10, nullptr), 0u);
    EXPECT_EQ(DestroyMessageWindow(first), 0);
    EXPECT_EQ(g_handled.load(), 0);
    EXPECT_EQ(SendMessage(second, WM_USER, 4, 0), 8);
    DestroyMessageWindow(second);
}

TEST(Messages, PaintComesAfterPostsAndBeforeTimersAndTicksAreMadeUpOnTheManualClock)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    HWND window = CreateMessageWindow(&recordingProcedure);
    ASSERT_EQ(SetTimer(window, 3, 10, nullptr), 3u);
    ASSERT_EQ(SetTimer(window, 4, 25, nullptr), 4u);
    ASSERT_EQ(SetMessageTargetPaint(window, TRUE), 1);
    PostMessage(window, WM_USER, 1, 0);
    PostMessage(window, WM_USER, 2, 0);
    clock.advance(50);
    std::vector<std::pair<UINT, WPARAM>> got;
    MSG message{};
    for (int guard = 0; guard < 20 && PeekMessage(&message, nullptr, 0, 0, PM_REMOVE); ++guard) {
        got.emplace_back(message.message, message.wParam);
        if (message.message == WM_PAINT)
            SetMessageTargetPaint(window, FALSE); // what a paint does: validate
    }
    // Timer 3 came due at 10, 20, 30, 40, 50 and timer 4 at 25 and 50, delivered in due order (at
    // 50 timer 4 first: it was re-armed earlier).
    const std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_USER, 1},  {WM_USER, 2},  {WM_PAINT, 0}, {WM_TIMER, 3}, {WM_TIMER, 3},
        {WM_TIMER, 4}, {WM_TIMER, 3}, {WM_TIMER, 3}, {WM_TIMER, 4}, {WM_TIMER, 3}};
    EXPECT_EQ(got, expected);
    // A destroyed target's timers and paint go with it.
    SetMessageTargetPaint(window, TRUE);
    DestroyMessageWindow(window);
    clock.advance(100);
    EXPECT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 0);
}

namespace
{

// A stand-in for a display's event source: blocks on its own condition, woken by the queues or by
// an "event" of its own, which it handles by posting a message to its thread (as a display turns
// its input into messages).
class TestWaiter : public AQueueWaiter
{
  public:
    void wait(DWORD milliseconds) override
    {
        std::unique_lock lock(m_mutex);
        timeouts.push_back(milliseconds);
        ++m_entered;
        m_changed.notify_all();
        auto ready = [this] { return m_woken || m_event; };
        if (milliseconds == INFINITE)
            m_changed.wait(lock, ready);
        else
            m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
        m_woken = false;
        const bool event = m_event;
        m_event = false;
        lock.unlock();
        if (event)
            PostMessage(nullptr, WM_APP + 7, 0, 0);
    }
    void wake() override
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_changed.notify_all();
    }
    void raiseEvent()
    {
        std::lock_guard lock(m_mutex);
        m_event = true;
        m_changed.notify_all();
    }
    // For another thread: waits (at most 10 s) until the owner has blocked in the waiter, so that
    // what the other thread does next must wake it rather than find the queue before it waits.
    bool waitUntilEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered > 0; });
    }

    std::vector<DWORD> timeouts; // the waiting thread only

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
    bool m_event = false;
    int m_entered = 0;
};

} // namespace

TEST(Messages, AThreadWithAWaiterBlocksInItAndIsWokenByPostsSendsAndItsOwnEvents)
{
    struct Case {
        const char* name;
        std::function<void(DWORD owner, HWND target, TestWaiter& waiter)> fromOtherThread;
        UINT expected; // the message GetMessage gives
    };
    const Case cases[] = {
        {"post", [](DWORD, HWND target, TestWaiter&) { PostMessage(target, WM_USER + 1, 0, 0); },
         WM_USER + 1},
        {"thread message",
         [](DWORD owner, HWND, TestWaiter&) { PostThreadMessage(owner, WM_USER + 2, 0, 0); }, WM_USER + 2},
        // The send runs inside the wait; the sender's own post then ends it.
        {"send",
         [](DWORD, HWND target, TestWaiter&) {
             EXPECT_EQ(SendMessage(target, WM_USER, 21, 0), 42);
             PostMessage(target, WM_USER + 3, 0, 0);
         },
         WM_USER + 3},
        {"own event", [](DWORD, HWND, TestWaiter& waiter) { waiter.raiseEvent(); }, WM_APP + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWaiter waiter;
        SetThreadQueueWaiter(&waiter);
        HWND target = CreateMessageWindow(&recordingProcedure);
        const DWORD owner = GetCurrentThreadId();
        std::thread other([&] {
            EXPECT_TRUE(waiter.waitUntilEntered());
            c.fromOtherThread(owner, target, waiter);
        });
        MSG message{};
        ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), 1);
        EXPECT_EQ(message.message, c.expected);
        other.join();
        SetThreadQueueWaiter(nullptr);
        ASSERT_FALSE(waiter.timeouts.empty());
        EXPECT_EQ(waiter.timeouts.front(), INFINITE); // no timer: no time limit, no polling
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        DestroyMessageWindow(target);
    }
}

TEST(Messages, AWaiterIsGivenTheTimeToTheNextTimer)
{
    TestWaiter waiter;
    SetThreadQueueWaiter(&waiter);
    HWND target = CreateMessageWindow(&recordingProcedure);
    ASSERT_EQ(SetTimer(target, 5, 40, nullptr), 5u);
    MSG message{};
    ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, WM_TIMER);
    SetThreadQueueWaiter(nullptr);
    KillTimer(target, 5);
    DestroyMessageWindow(target);
    ASSERT_FALSE(waiter.timeouts.empty());
    for (DWORD timeout : waiter.timeouts)
        EXPECT_LE(timeout, 40u);
}

TEST(Messages, OwnPostsKeepTheirPlaceBehindPostsOfOtherThreads)
{
    // A thread's posts to its own window skip the lock once it posted there; a post another thread
    // made before must still come first, and a destroyed window takes no more posts.
    HWND window = CreateMessageWindow(&recordingProcedure);
    ASSERT_TRUE(window);
    struct Step {
        const char* who; // "own" or "worker"
        WPARAM value;
    };
    const Step steps[] = {{"own", 1}, {"own", 2},    {"own", 3},    {"worker", 4}, {"own", 5},
                          {"own", 6}, {"worker", 7}, {"worker", 8}, {"own", 9}};
    for (const Step& step : steps) {
        if (std::string(step.who) == "own") {
            EXPECT_EQ(PostMessage(window, WM_USER, step.value, 0), 1);
        } else {
            std::thread worker([&] { EXPECT_EQ(PostMessage(window, WM_USER, step.value, 0), 1); });
            worker.join();
        }
        if (step.value == 5) {
            // Some are taken in between: the rest keep their order.
            MSG message{};
            for (WPARAM expected = 1; expected <= 2; ++expected) {
                ASSERT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 1);
                EXPECT_EQ(message.wParam, expected);
            }
        }
    }
    MSG message{};
    for (WPARAM expected : {3, 4, 5, 6, 7, 8, 9}) {
        ASSERT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 1);
        EXPECT_EQ(message.wParam, expected);
        EXPECT_EQ(message.hwnd, window);
    }
    EXPECT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 0);
    ASSERT_EQ(DestroyMessageWindow(window), 1);
    EXPECT_EQ(PostMessage(window, WM_USER, 10, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 0);
}

TEST(Messages, QueuesGrowPastTheirBlockAndKeepOrderWithFilteredTakes)
{
    HWND window = CreateMessageWindow(&recordingProcedure);
    ASSERT_TRUE(window);
    constexpr int count = 5000; // beyond several doublings of the queue's block
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(PostMessage(window, WM_USER + static_cast<UINT>(i % 3), static_cast<WPARAM>(i), 0), 1);
    MSG message{};
    // Every third one taken from the middle first, by filter.
    for (int i = 2; i < count; i += 3) {
        ASSERT_EQ(PeekMessage(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE), 1);
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(i));
    }
    for (int i = 0; i < count; ++i) {
        if (i % 3 == 2)
            continue;
        ASSERT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 1);
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(i));
    }
    EXPECT_EQ(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE), 0);
    DestroyMessageWindow(window);
}
