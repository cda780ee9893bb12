// Threads: names and priority hints, the cooperative pause, resume and end at safe points,
// exit codes, and that every thread started is joined.

#include "linux/AClock.h"
#include "win/WinHandle.h"
#include "win/WinKernel.h"
#include "win/WinSync.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace
{

// Every test ends with no thread of StartThread left running.
class Threads : public ::testing::Test
{
  protected:
    void TearDown() override { EXPECT_EQ(RunningThreadCount(), 0u); }
};

} // namespace

TEST_F(Threads, StartWithNameAndPriorityHint)
{
    std::string name;
    DWORD seenId = 0;
    DWORD id = 0;
    HANDLE thread = StartThread(
        "port copy",
        [&] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
            seenId = GetCurrentThreadId();
            return DWORD{17};
        },
        THREAD_PRIORITY_BELOW_NORMAL, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST), 1);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(SetThreadPriority(thread, 7), 0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(thread, &code), 1);
    EXPECT_EQ(code, 17u);
    EXPECT_EQ(name, "port copy");
    EXPECT_EQ(seenId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(CloseHandle(thread), 1);
}

TEST_F(Threads, PauseResumeAndEndAtSafePoints)
{
    std::atomic<long> passes{0};
    HANDLE thread = StartThread("worker", [&] {
        while (ThreadSafePoint())
            ++passes;
        return DWORD{1};
    });
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(thread, &code), 1);
    EXPECT_EQ(code, STILL_ACTIVE);

    // Pauses nest; the thread holds at its next safe point and passes none while paused.
    EXPECT_EQ(SuspendThread(thread), 0u);
    EXPECT_EQ(SuspendThread(thread), 1u);
    WaitUntilThreadPaused(thread);
    const long held = passes.load();
    EXPECT_EQ(ResumeThread(thread), 2u);
    WaitUntilThreadPaused(thread); // still paused once
    EXPECT_EQ(passes.load(), held);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(ResumeThread(thread), 0u); // not paused: nothing to take back

    // Ending is a request: the call returns at once and the thread leaves at its next safe point,
    // with the code given, also when it was paused.
    EXPECT_EQ(SuspendThread(thread), 0u);
    WaitUntilThreadPaused(thread);
    EXPECT_EQ(TerminateThread(thread, 99), 1);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeThread(thread, &code), 1);
    EXPECT_EQ(code, 99u);
    CloseHandle(thread);
}

TEST_F(Threads, StartedPausedRunsOnlyWhenResumed)
{
    std::atomic<bool> ran{false};
    HANDLE thread = StartThread(
        "later",
        [&] {
            ran = true;
            return DWORD{5};
        },
        THREAD_PRIORITY_NORMAL, CREATE_SUSPENDED);
    WaitUntilThreadPaused(thread);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    CloseHandle(thread);

    // Ended before it was ever resumed: the body never runs.
    std::atomic<bool> never{false};
    HANDLE ended = StartThread(
        "never",
        [&] {
            never = true;
            return DWORD{0};
        },
        THREAD_PRIORITY_NORMAL, CREATE_SUSPENDED);
    EXPECT_EQ(TerminateThread(ended, 3), 1);
    EXPECT_EQ(WaitForSingleObject(ended, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(ended, &code);
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(never.load());
    CloseHandle(ended);
}

TEST_F(Threads, CreateThreadRunsTheRoutineAndClosedHandlesFail)
{
    struct Job {
        static DWORD run(LPVOID parameter)
        {
            auto* value = static_cast<int*>(parameter);
            *value *= 2;
            return static_cast<DWORD>(*value);
        }
    };
    int value = 21;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &Job::run, &value, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(value, 42);
    CloseHandle(thread);
    EXPECT_EQ(SuspendThread(thread), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(TerminateThread(thread, 0), 0);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST_F(Threads, ClosingTheHandleOfARunningThreadDoesNotLoseIt)
{
    HANDLE go = CreateEvent(nullptr, 1, 0, nullptr);
    HANDLE thread = StartThread("detached handle", [go] { return WaitForSingleObject(go, INFINITE); });
    EXPECT_EQ(CloseHandle(thread), 1); // the thread runs on
    EXPECT_EQ(RunningThreadCount(), 1u);
    SetEvent(go);
    JoinAllThreads();
    EXPECT_EQ(RunningThreadCount(), 0u);
    CloseHandle(go);
}

TEST_F(Threads, StoppingAllAsksEveryThreadToEndWaitsABoundedTimeAndReportsOneThatDoesNot)
{
    AManualClock clock;
    AClockScope scope(clock);
    // Threads that would run for ever but honour their safe points: one looping, one paused.
    HANDLE looping = StartThread("looping", [] {
        while (ThreadSafePoint())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return DWORD{1};
    });
    HANDLE paused = StartThread(
        "paused", [] { return DWORD{2}; }, THREAD_PRIORITY_NORMAL, CREATE_SUSPENDED);
    // A thread blocked outside any safe point until the test lets it go.
    std::mutex lock;
    std::condition_variable gate;
    bool inside = false;
    bool released = false;
    HANDLE stuck = StartThread("stuck outside", [&] {
        std::unique_lock guard(lock);
        inside = true;
        gate.notify_all();
        gate.wait(guard, [&] { return released; });
        return DWORD{3};
    });
    ASSERT_TRUE(looping && paused && stuck);
    {
        // Past its start (itself a safe point): from here on it cannot see a request to end.
        std::unique_lock guard(lock);
        gate.wait(guard, [&] { return inside; });
    }

    // Time passes only once the two others have ended: the wait then is for the stuck one alone.
    std::thread time([&] {
        WaitForSingleObject(looping, INFINITE);
        WaitForSingleObject(paused, INFINITE);
        clock.waitForSleepers(1);
        clock.advance(2000);
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(StopAndJoinAllThreads(2000, 99), 1u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    time.join();

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(looping, &code));
    EXPECT_EQ(code, 99u) << "asked to end at its safe point";
    EXPECT_TRUE(GetExitCodeThread(paused, &code));
    EXPECT_EQ(code, 99u) << "a paused thread is released to end";
    EXPECT_TRUE(GetExitCodeThread(stuck, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_NE(log.find("\"stuck outside\""), std::string::npos) << log;
    EXPECT_EQ(log.find("looping"), std::string::npos) << log;
    EXPECT_EQ(RunningThreadCount(), 1u) << "the stuck thread is still counted";

    {
        std::lock_guard guard(lock);
        released = true;
    }
    gate.notify_all();
    EXPECT_EQ(WaitForSingleObject(stuck, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(StopAndJoinAllThreads(0), 0u);
    for (HANDLE h : {looping, paused, stuck})
        CloseHandle(h);
}
