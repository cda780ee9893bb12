/*
 * Runs Win32-style threads on std::thread, with suspending and ending done by cooperation: the
 * calls only record a request, and the thread obeys it when it next reaches ThreadSafePoint.
 * StartThread puts each thread in g_threads, which keeps the object alive until the thread is
 * joined, and run() publishes the exit code at the end. The changing thread state is guarded by
 * AClock::waitLock() and the list by g_threadsMutex; where both are held, the list mutex is taken
 * first. Ended threads are joined by later calls, such as the next StartThread, or at exit.
 */
#include "win/WinThread.h"

#include "linux/AClock.h"
#include "win/WinKernel.h"
#include "win/internal/KernelThreads.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>

namespace
{

std::atomic<DWORD> g_nextThreadId{1};
std::set<DWORD> g_liveIds; // guarded by the wait lock

// The calling thread's id; it is alive from its first use until the thread ends.
struct ThreadRecord {
    // 0 means that the thread has no id yet; the counter starts at 1.
    DWORD id = 0;
    ~ThreadRecord()
    {
        if (!id)
            return;
        // The id and the thread's queue go under one hold of the lock, so code holding it does not
        // see a dead id that still has a queue.
        std::lock_guard lock(AClock::waitLock());
        g_liveIds.erase(id);
        DropThreadQueueLocked(id);
    }
};
thread_local ThreadRecord t_record;

class AThreadObject : public AWaitObject
{
  public:
    AThreadObject(std::string name, std::function<DWORD()> body, int priority, bool paused, DWORD id)
        : m_name(std::move(name)), m_body(std::move(body)), m_id(id), m_priority(priority),
          m_pauses(paused ? 1 : 0)
    {
    }

    bool signalled() const override { return m_ended; }

    void run();

    const std::string m_name;
    // Used only by the new thread once it has started, so it needs no lock.
    std::function<DWORD()> m_body;
    const DWORD m_id;
    std::thread m_thread;

    // Guarded by the wait lock.
    int m_priority;
    // Number of suspensions not yet resumed. CREATE_SUSPENDED starts it at 1, which holds the
    // thread at the safe point before its body.
    DWORD m_pauses;
    bool m_endRequested = false;
    DWORD m_endCode = 0;
    // True while the thread is stopped at a safe point, not merely asked to stop.
    bool m_held = false;
    bool m_ended = false;
    DWORD m_exitCode = STILL_ACTIVE;
    // Shared by the paused thread, by WaitUntilThreadPaused and by stopAndJoin, each waiting for
    // something different. Changes must use notify_all, since notify_one could wake the wrong one.
    std::condition_variable m_gate;
};

// Null on threads that StartThread did not make, such as the main thread; these cannot be paused
// or ended here.
thread_local AThreadObject* t_self = nullptr;

// Started threads not yet joined.
std::mutex g_threadsMutex;
std::vector<std::shared_ptr<AThreadObject>> g_threads;

// Asks every running thread to end, waits at most `milliseconds` in all (of `clock`, or of the
// system's steady time when null) and joins those that ended; reports and counts the others.
std::size_t stopAndJoin(AClock* clock, DWORD milliseconds, DWORD exitCode);

// At exit, whatever still runs is asked to end and waited for in steady real time (a test's
// manual clock no longer moves then, and the clock objects may be gone); a thread that does not end is
// reported and let go, so the exit goes on rather than waiting for ever.
constexpr DWORD kExitJoinMs = 5000;
// Must stay defined after g_threadsMutex and g_threads: statics are destroyed in reverse order, so
// the destructor still finds both alive.
struct JoinAtExit {
    ~JoinAtExit()
    {
        if (stopAndJoin(nullptr, kExitJoinMs, 0) == 0)
            return;
        std::lock_guard guard(g_threadsMutex);
        // The objects stay alive (the threads still use them) for the rest of the process.
        auto* kept = new std::vector<std::shared_ptr<AThreadObject>>();
        // A std::thread destroyed while joinable ends the process, so the ones left are detached
        // first.
        for (auto& thread : g_threads) {
            thread->m_thread.detach();
            kept->push_back(thread);
        }
        g_threads.clear();
    }
} g_joinAtExit;

// The name is cut to 15 characters because Linux refuses a longer thread name. A thread told to
// end while still suspended skips its body. A requested end code wins over the body's result:
// after TerminateThread(h, 7), a body returning 3 still gives 7.
void AThreadObject::run()
{
    t_self = this;
    t_record.id = m_id;
    ::pthread_setname_np(::pthread_self(), m_name.substr(0, 15).c_str());
    DWORD code = 0;
    if (ThreadSafePoint())
        code = m_body();
    m_body = nullptr; // what the body holds is released on its own thread
    std::lock_guard lock(AClock::waitLock());
    m_exitCode = m_endRequested ? m_endCode : code;
    m_ended = true;
    m_gate.notify_all();
    wakeWaitersLocked();
}

// Joins the threads that have ended.
void joinEnded()
{
    // Ended threads are moved out under the locks but joined without them. A thread sets m_ended
    // before its thread_local destructors run, and those take the wait lock, so joining with it
    // held would deadlock.
    std::vector<std::shared_ptr<AThreadObject>> ended;
    {
        std::lock_guard guard(g_threadsMutex);
        std::lock_guard lock(AClock::waitLock());
        std::erase_if(g_threads, [&](auto& thread) {
            if (!thread->m_ended)
                return false;
            ended.push_back(thread);
            return true;
        });
    }
    for (auto& thread : ended)
        thread->m_thread.join();
}

bool validPriority(int priority)
{
    // Accepts the two extreme levels and the range from lowest to highest, but not the values
    // between that range and the extremes.
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

} // namespace

bool ThreadAliveLocked(DWORD id)
{
    return g_liveIds.count(id) != 0;
}

// An unknown priority becomes normal here, whereas SetThreadPriority refuses it. The priority is
// only stored and reported back, not passed to the operating system.
HANDLE StartThread(const char* name, std::function<DWORD()> body, int priority, DWORD flags, LPDWORD threadId)
{
    if (!body) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    joinEnded();
    const DWORD id = g_nextThreadId.fetch_add(1);
    auto thread = std::make_shared<AThreadObject>(name && *name ? name : "thread", std::move(body),
                                                  validPriority(priority) ? priority : THREAD_PRIORITY_NORMAL,
                                                  (flags & CREATE_SUSPENDED) != 0, id);
    {
        // The id is made alive before the thread starts, so it already counts as alive when the
        // caller receives it.
        std::lock_guard lock(AClock::waitLock());
        g_liveIds.insert(id);
    }
    {
        // Held until the object is in the list, so that even a thread that ends at once is not
        // looked at by joinEnded before m_thread is set. The raw pointer given to the thread
        // relies on the list's reference.
        std::lock_guard guard(g_threadsMutex);
        thread->m_thread = std::thread([object = thread.get()] { object->run(); });
        g_threads.push_back(thread);
    }
    if (threadId)
        *threadId = id;
    return AddKernelHandle(thread);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                    DWORD flags, LPDWORD threadId)
{
    if (!routine) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    return StartThread(
        "thread", [routine, parameter] { return routine(parameter); }, THREAD_PRIORITY_NORMAL, flags,
        threadId);
}

DWORD SuspendThread(HANDLE thread)
{
    auto object = LookupKernelHandleAs<AThreadObject>(thread);
    if (!object)
        return 0xFFFFFFFF;
    std::lock_guard lock(AClock::waitLock());
    // Returns the count before the call, without waiting for the thread to stop. For a thread
    // created suspended this gives 1 and leaves 2, so two resumes are then needed.
    return object->m_pauses++;
}

DWORD ResumeThread(HANDLE thread)
{
    auto object = LookupKernelHandleAs<AThreadObject>(thread);
    if (!object)
        return 0xFFFFFFFF;
    std::lock_guard lock(AClock::waitLock());
    const DWORD previous = object->m_pauses;
    // A thread that is not suspended stays at 0 and the call returns 0.
    if (previous > 0 && --object->m_pauses == 0)
        object->m_gate.notify_all();
    return previous;
}

// Returns without waiting for the end. The first request fixes the exit code, and later ones
// succeed without changing it. The request also frees a suspended thread, whatever its pause
// count.
BOOL TerminateThread(HANDLE thread, DWORD exitCode)
{
    auto object = LookupKernelHandleAs<AThreadObject>(thread);
    if (!object)
        return 0;
    std::lock_guard lock(AClock::waitLock());
    if (!object->m_endRequested && !object->m_ended) {
        object->m_endRequested = true;
        object->m_endCode = exitCode;
        object->m_gate.notify_all();
    }
    return 1;
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    auto object = LookupKernelHandleAs<AThreadObject>(thread);
    if (!object)
        return 0;
    if (!validPriority(priority)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    std::lock_guard lock(AClock::waitLock());
    object->m_priority = priority;
    return 1;
}

int GetThreadPriority(HANDLE thread)
{
    auto object = LookupKernelHandleAs<AThreadObject>(thread);
    if (!object)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lock(AClock::waitLock());
    return object->m_priority;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    auto object = LookupKernelHandleAs<AThreadObject>(thread);
    if (!object || !exitCode) {
        // With a bad handle the last error stays as the lookup left it. Before the thread ends,
        // the code read below is STILL_ACTIVE.
        if (object)
            SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    std::lock_guard lock(AClock::waitLock());
    *exitCode = object->m_exitCode;
    return 1;
}

DWORD GetCurrentThreadId()
{
    // Threads from StartThread got their id in run(); any other thread draws one from the same
    // counter at its first call.
    if (!t_record.id) {
        const DWORD id = g_nextThreadId.fetch_add(1);
        std::lock_guard lock(AClock::waitLock());
        g_liveIds.insert(id);
        t_record.id = id;
    }
    return t_record.id;
}

// Returns 0 when the thread should end, so a body must check the result and return. Long-running
// bodies need to call this regularly, or suspending and ending have no effect on them.
BOOL ThreadSafePoint()
{
    AThreadObject* self = t_self;
    if (!self)
        return 1;
    std::unique_lock lock(AClock::waitLock());
    // Looped because the gate is also notified for other reasons, and a wake-up alone does not
    // mean that the pause is over.
    while (self->m_pauses > 0 && !self->m_endRequested) {
        if (!self->m_held) {
            self->m_held = true;
            self->m_gate.notify_all();
        }
        self->m_gate.wait(lock);
    }
    self->m_held = false;
    return self->m_endRequested ? 0 : 1;
}

// Meant to follow SuspendThread: a thread that is not suspended satisfies the wait only by ending.
// The test for m_ended covers a thread that finishes before reaching a safe point.
void WaitUntilThreadPaused(HANDLE thread)
{
    auto object = LookupKernelHandleAs<AThreadObject>(thread);
    if (!object)
        return;
    std::unique_lock lock(AClock::waitLock());
    object->m_gate.wait(lock, [&] { return object->m_held || object->m_ended; });
}

namespace
{

std::size_t stopAndJoin(AClock* clock, DWORD milliseconds, DWORD exitCode)
{
    std::vector<std::shared_ptr<AThreadObject>> threads;
    {
        // Works on a copy, so the list is not locked during the wait. Threads started after this
        // point are not asked to end.
        std::lock_guard guard(g_threadsMutex);
        threads = g_threads;
    }
    std::vector<std::shared_ptr<AThreadObject>> running;
    {
        std::unique_lock lock(AClock::waitLock());
        // Every thread is asked first, so that they all wind down together.
        for (auto& thread : threads) {
            if (thread->m_ended)
                continue;
            // A code already set by TerminateThread is kept.
            if (!thread->m_endRequested) {
                thread->m_endRequested = true;
                thread->m_endCode = exitCode;
            }
            thread->m_gate.notify_all();
        }
        if (clock) {
            // One deadline serves all the threads: with 5000 ms, if the first takes 4000, the
            // others have 1000 left.
            const std::uint64_t deadline = clock->milliseconds() + milliseconds;
            for (auto& thread : threads)
                while (!thread->m_ended && clock->milliseconds() < deadline)
                    clock->waitUntil(lock, thread->m_gate, deadline);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            for (auto& thread : threads)
                while (!thread->m_ended && std::chrono::steady_clock::now() < deadline)
                    thread->m_gate.wait_until(lock, deadline);
        }
        // Counted under the same lock as the wait. These threads stay in g_threads, so a later
        // call can still join them.
        for (auto& thread : threads)
            if (!thread->m_ended)
                running.push_back(thread);
    }
    joinEnded();
    for (auto& thread : running)
        std::fprintf(stderr, "threads: \"%s\" (thread %lu) did not end within %lu ms of being asked to\n",
                     thread->m_name.c_str(), static_cast<unsigned long>(thread->m_id),
                     static_cast<unsigned long>(milliseconds));
    return running.size();
}

} // namespace

std::size_t StopAndJoinAllThreads(DWORD milliseconds, DWORD exitCode)
{
    return stopAndJoin(&AClock::current(), milliseconds, exitCode);
}

std::size_t RunningThreadCount()
{
    // Joining first leaves out the threads that have ended; suspended ones still count.
    joinEnded();
    std::lock_guard guard(g_threadsMutex);
    return g_threads.size();
}

// Waits without limit and asks no thread to end, so a suspended thread blocks it until it is
// resumed or terminated. It repeats until the list is empty, because a thread being joined may
// start others. The swapped-out copy keeps the objects alive during the joins, while
// RunningThreadCount no longer sees them.
void JoinAllThreads()
{
    for (;;) {
        std::vector<std::shared_ptr<AThreadObject>> threads;
        {
            std::lock_guard guard(g_threadsMutex);
            threads.swap(g_threads);
        }
        if (threads.empty())
            return;
        for (auto& thread : threads)
            thread->m_thread.join();
    }
}
