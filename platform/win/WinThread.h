#pragma once

// Threads. Every thread is started with a name and a priority (a hint only), can be paused,
// resumed and asked to end, and is joined; none is ever killed or suspended from outside.
//
// Pausing and ending are requests that the thread honours at its safe points: each call of
// ThreadSafePoint() blocks while the thread is paused and returns FALSE once it was asked to end,
// and the thread then returns from its function. SuspendThread and TerminateThread are those
// requests, so callers written against them keep their behaviour: they return at once, and the
// thread stops at its next safe point. A thread handle is signalled when the thread has ended.
//
// Threads are joined when they end: RunningThreadCount() counts the started threads not yet
// joined, JoinAllThreads() waits for all of them (tests check that nothing is left running).
// At the process's exit every thread still running is asked to end and waited for a bounded
// time; one that does not end is reported and left to the process's end.

#include "win/WinHandle.h"

#include <cstddef>
#include <functional>

using SIZE_T = std::size_t;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Starts `body` on a new thread named `name` (shown by debuggers, cut to 15 characters). With
// CREATE_SUSPENDED the thread waits, before it runs `body`, until it is resumed. The handle is
// signalled when the thread ends; its exit code is what `body` returned (or the code given to
// TerminateThread). `threadId` (optional) receives the thread's id for PostThreadMessage.
HANDLE StartThread(const char* name, std::function<DWORD()> body, int priority = THREAD_PRIORITY_NORMAL,
                   DWORD flags = 0, LPDWORD threadId = nullptr);
// The same for a routine and its parameter; the thread is named "thread".
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);

// Asks the thread to pause at its next safe point; returns the previous pause count, or
// 0xFFFFFFFF for an invalid handle. Pauses nest.
DWORD SuspendThread(HANDLE thread);
// Takes back one pause; the thread continues when none is left. Returns the previous count.
DWORD ResumeThread(HANDLE thread);
// Asks the thread to end at its next safe point with `exitCode` (a paused thread is released to
// do so). Returns at once; wait on the handle to know that it ended.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

// A hint kept with the thread; 0 for an invalid handle or priority.
BOOL SetThreadPriority(HANDLE thread, int priority);
// The hint, or THREAD_PRIORITY_ERROR_RETURN for an invalid handle.
int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// The calling thread's id: unique in the process, never 0, the same for the thread's life.
DWORD GetCurrentThreadId();

// A safe point of the calling thread: blocks while the thread is paused; FALSE once it was asked
// to end (the thread should then return). TRUE on threads not started by StartThread.
BOOL ThreadSafePoint();

// For a test that must know a thread reached its pause: blocks until the thread of `thread` is
// held at a safe point, or has ended.
void WaitUntilThreadPaused(HANDLE thread);

// Started threads that have not been joined yet (ended threads are joined as this is called).
std::size_t RunningThreadCount();
// Waits for every started thread to end and joins it.
void JoinAllThreads();
// Asks every started thread that still runs to end (as TerminateThread with `exitCode`; paused
// threads are released to do so), then waits at most `milliseconds` of the current clock in all
// and joins the threads that ended. Each thread still running then is reported on standard error
// by name and stays started (RunningThreadCount counts it). Returns how many still run.
std::size_t StopAndJoinAllThreads(DWORD milliseconds, DWORD exitCode = 0);
