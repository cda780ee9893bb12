// Waits on events, mutexes and semaphores: a table of single and multiple waits with the Win32
// results, waits woken by other threads and time-outs on the manual clock.

#include "linux/AClock.h"
#include "win/WinHandle.h"
#include "win/WinKernel.h"
#include "win/WinSync.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{

HANDLE event(bool manual, bool set)
{
    return CreateEvent(nullptr, manual, set, nullptr);
}

// A mutex whose owner thread ended without releasing it.
HANDLE abandonedMutex()
{
    HANDLE mutex = CreateMutex(nullptr, 0, nullptr);
    // The lambda returns without ReleaseMutex, and the join makes sure the owner has ended before
    // the handle is handed out.
    std::thread owner([mutex] { EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0); });
    owner.join();
    return mutex;
}

HANDLE closedHandle()
{
    // The event is set before the close, so a wait that still reached the object would succeed
    // instead of failing.
    HANDLE handle = event(true, true);
    CloseHandle(handle);
    return handle;
}

// Marks rows whose first handle gets no follow-up wait, because the case itself is about handles
// or counts that are refused.
constexpr DWORD skip = 0xDEADBEEF;

// One row of the table. The objects come from a factory, so they are created on the test thread
// only when the row's turn comes, and a mutex taken by the row's wait belongs to that thread.
struct WaitCase {
    const char* name;
    std::function<std::vector<HANDLE>()> make;
    BOOL waitAll;
    DWORD result;
    DWORD error;      // the last error when the result is WAIT_FAILED
    DWORD afterFirst; // WaitForSingleObject(first, 0) afterwards, or skip
};

} // namespace

TEST(Wait, TableOfWaitsGivesTheWin32Results)
{
    AManualClock clock;
    AClockScope scope(clock);
    const std::vector<WaitCase> cases = {
        {"manual event set", [] { return std::vector{event(true, true)}; }, 0, WAIT_OBJECT_0, 0,
         WAIT_OBJECT_0},
        {"auto event set resets", [] { return std::vector{event(false, true)}; }, 0, WAIT_OBJECT_0, 0,
         WAIT_TIMEOUT},
        {"event not set times out", [] { return std::vector{event(true, false)}; }, 0, WAIT_TIMEOUT, 0,
         WAIT_TIMEOUT},
        {"semaphore counts down", [] { return std::vector{CreateSemaphore(nullptr, 1, 5, nullptr)}; }, 0,
         WAIT_OBJECT_0, 0, WAIT_TIMEOUT},
        {"free mutex, then again by its owner", [] { return std::vector{CreateMutex(nullptr, 0, nullptr)}; },
         0, WAIT_OBJECT_0, 0, WAIT_OBJECT_0},
        {"abandoned mutex", [] { return std::vector{abandonedMutex()}; }, 0, WAIT_ABANDONED, 0,
         WAIT_OBJECT_0},
        {"any: the signalled one",
         [] {
             // Only index 1 is set, which gives WAIT_OBJECT_0 + 1; the unset first event then
             // times out in the follow-up wait.
             return std::vector{event(true, false), event(false, true)};
         },
         0, WAIT_OBJECT_0 + 1, 0, WAIT_TIMEOUT},
        {"any: the lowest of several",
         [] {
             // Both are set, but a wait for any takes just index 0, so the follow-up wait on that
             // auto-reset event times out.
             return std::vector{event(false, true), event(false, true)};
         },
         0, WAIT_OBJECT_0, 0, WAIT_TIMEOUT},
        {"any: abandoned mutex by index",
         [] {
             return std::vector{event(true, false), abandonedMutex()};
         },
         0, WAIT_ABANDONED_0 + 1, 0, WAIT_TIMEOUT},
        {"all: one missing takes nothing",
         [] {
             // The first event is auto-reset and set. The failed wait-all must not consume it,
             // which the follow-up wait shows by still succeeding.
             return std::vector{event(false, true), event(true, false)};
         },
         1, WAIT_TIMEOUT, 0, WAIT_OBJECT_0},
        {"all: every one takes all",
         [] {
             return std::vector{event(false, true), event(false, true)};
         },
         1, WAIT_OBJECT_0, 0, WAIT_TIMEOUT},
        {"all: with an abandoned mutex",
         [] {
             return std::vector{event(false, true), abandonedMutex()};
         },
         1, WAIT_ABANDONED_0 + 1, 0, WAIT_TIMEOUT},
        {"all: the same handle twice",
         [] {
             // A manual event stays set, so the follow-up wait succeeds and shows that the refusal
             // came from the duplicate, not from the event's state.
             HANDLE e = event(true, true);
             return std::vector{e, e};
         },
         1, WAIT_FAILED, static_cast<DWORD>(ERROR_INVALID_PARAMETER), WAIT_OBJECT_0},
        {"64 handles, the last signalled",
         [] {
             std::vector<HANDLE> handles;
             // Fills indices 0 to 62 with unset events, so the set one lands on index 63, the last
             // place a wait accepts; the next row has one handle more and fails.
             for (int i = 0; i < 63; ++i)
                 handles.push_back(event(true, false));
             handles.push_back(event(true, true));
             return handles;
         },
         0, WAIT_OBJECT_0 + 63, 0, WAIT_TIMEOUT},
        {"65 handles", [] { return std::vector<HANDLE>(65, event(true, true)); }, 0, WAIT_FAILED,
         static_cast<DWORD>(ERROR_INVALID_PARAMETER), skip},
        {"closed handle", [] { return std::vector{closedHandle()}; }, 0, WAIT_FAILED,
         static_cast<DWORD>(ERROR_INVALID_HANDLE), skip},
        {"a handle that is no object", [] { return std::vector{INVALID_HANDLE_VALUE}; }, 0, WAIT_FAILED,
         static_cast<DWORD>(ERROR_INVALID_HANDLE), skip},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HANDLE> handles = c.make();
        // Clears the last error so that a code read after WAIT_FAILED comes from this row's wait.
        SetLastError(0);
        // Rows with one handle go through WaitForSingleObject and the others through
        // WaitForMultipleObjects, both with a zero time-out, so no row can block on the manual
        // clock.
        const DWORD result = handles.size() == 1 ? WaitForSingleObject(handles[0], 0)
                                                 : WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                                          handles.data(), c.waitAll, 0);
        EXPECT_EQ(result, c.result);
        if (result == WAIT_FAILED) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // The second wait shows what the first one did to the object: consumed it, left it set or
        // left it unset.
        if (c.afterFirst != skip) {
            EXPECT_EQ(WaitForSingleObject(handles[0], 0), c.afterFirst);
        }
        for (HANDLE handle : handles)
            CloseHandle(handle);
    }
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, 0, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(clock.milliseconds(), 0u);
}

TEST(Wait, ObjectsReleaseTheRightWaiters)
{
    // A manual event releases every waiter, an auto-reset one a single waiter per set.
    HANDLE manual = event(true, false);
    HANDLE single = event(false, false);
    // Reports back to the test thread: it starts at 0, so each wait on it below blocks until a
    // waiter has got past the auto event.
    HANDLE through = CreateSemaphore(nullptr, 0, 3, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
            EXPECT_EQ(WaitForSingleObject(single, INFINITE), WAIT_OBJECT_0);
            // Counted before the semaphore is released, so the test thread already sees the new
            // count when its wait returns.
            ++released;
            ReleaseSemaphore(through, 1, nullptr);
        });
    SetEvent(manual);
    // Each set of the auto event lets exactly one waiter through.
    for (int i = 0; i < 3; ++i) {
        // The next set must come after the previous waiter has reported back: setting an
        // auto-reset event that is still set has no further effect, and one waiter would stay
        // blocked for ever.
        SetEvent(single);
        EXPECT_EQ(WaitForSingleObject(through, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(released.load(), i + 1);
    }
    HANDLE more = event(true, false);
    // Wait-all across threads: the waiter returns only when both are set.
    std::thread all([&] {
        // The manual event is still set from above, so the unset one alone holds this wait back.
        HANDLE both[] = {more, manual};
        EXPECT_EQ(WaitForMultipleObjects(2, both, 1, INFINITE), WAIT_OBJECT_0);
    });
    SetEvent(more);
    all.join();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(single, 0), WAIT_TIMEOUT);

    // A semaphore lets as many through as were released; over the maximum is refused.
    HANDLE semaphore = CreateSemaphore(nullptr, 0, 2, nullptr);
    // Starts at -1 so that the 0 checked below can only have been written by ReleaseSemaphore.
    LONG previous = -1;
    EXPECT_EQ(ReleaseSemaphore(semaphore, 2, &previous), 1);
    EXPECT_EQ(previous, 0);
    // The count is already 2 of 2, so one more is refused and the count stays at 2: the taker gets
    // exactly two waits through and the third, below, times out.
    EXPECT_EQ(ReleaseSemaphore(semaphore, 1, &previous), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    std::thread taker([&] {
        EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
    });
    taker.join();
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);

    // A mutex is owned by one thread: others wait until it is released, and only the owner releases.
    HANDLE mutex = CreateMutex(nullptr, 1, nullptr);
    // The thread owns the mutex from its creation, so this wait raises the ownership to two; it
    // takes two releases to free it, and a third fails.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // recursive
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
        EXPECT_EQ(ReleaseMutex(mutex), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    });
    other.join();
    EXPECT_EQ(ReleaseMutex(mutex), 1);
    EXPECT_EQ(ReleaseMutex(mutex), 1);
    EXPECT_EQ(ReleaseMutex(mutex), 0);
    // Another thread can take the mutex only if the two releases really freed it.
    std::thread next([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(ReleaseMutex(mutex), 1);
    });
    next.join();
    for (HANDLE h : {manual, single, more, semaphore, mutex, through})
        EXPECT_EQ(CloseHandle(h), 1);
    EXPECT_EQ(CloseHandle(mutex), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Wait, TimeOutsRunOnTheManualClock)
{
    AManualClock clock(500);
    AClockScope scope(clock);
    HANDLE e = event(true, false);

    // Nothing signals: the wait ends exactly when the clock reaches its deadline.
    std::atomic<bool> done{false};
    // A plain variable is enough because the test reads it only after joining the thread that
    // writes it.
    DWORD result = 0;
    std::thread waiter([&] {
        result = WaitForSingleObject(e, 100);
        done = true;
    });
    // The clock may move only once the waiter is asleep. A wait that began after the advance to
    // 599 would have its deadline at 699 instead of 600, and the join would never return.
    clock.waitForSleepers(1);
    clock.advance(99);
    EXPECT_FALSE(done.load());
    clock.advance(1);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);

    // Signalled before the deadline: the wait returns without time passing.
    HANDLE pair[] = {event(false, false), e};
    std::thread second([&] { result = WaitForMultipleObjects(2, pair, 0, 1000); });
    // Makes sure the second wait is really blocked before the event is set, so that it is woken by
    // the signal and does not merely find it set.
    clock.waitForSleepers(1);
    SetEvent(e);
    second.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    // 500 + 99 + 1 = 600: the second wait ended without the clock moving towards its deadline of
    // 1600.
    EXPECT_EQ(GetTickCount(), 600u);
    CloseHandle(pair[0]);
    CloseHandle(e);
}

TEST(Wait, NamedObjectsAreShared)
{
    HANDLE first = CreateEvent(nullptr, 1, 0, "job done");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEvent(nullptr, 1, 0, "job done");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Two different handles lead to one object, so setting the event through the first satisfies a
    // wait on the second.
    EXPECT_NE(first, second);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CreateMutex(nullptr, 0, "job done"), nullptr); // another kind of object
    CloseHandle(first);
    CloseHandle(second);
    // With its last handle closed the name is free again.
    HANDLE again = CreateEvent(nullptr, 1, 0, "job done");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // The earlier event was manual and left set, so a time-out here proves that this is a new
    // object and not the old one found again by name.
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
}
