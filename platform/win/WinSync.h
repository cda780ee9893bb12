#pragma once

// Synchronisation objects: critical sections, and the waitable events, mutexes and semaphores
// (handles for WaitForSingleObject and WaitForMultipleObjects), and interlocked counters.
//
// Objects given a name are shared by the process: creating one whose name exists returns a new
// handle to the existing object and sets ERROR_ALREADY_EXISTS (a name used by another kind of
// object fails with ERROR_INVALID_HANDLE). Security attributes are accepted and ignored.

#include "win/WinHandle.h"

#include <mutex>

inline constexpr LONG ERROR_NOT_OWNER = 288;
inline constexpr LONG ERROR_TOO_MANY_POSTS = 298;

// A recursive lock for the threads of this process, not waitable through handles.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// An event: a manual-reset one stays signalled until reset and releases every waiter; an
// auto-reset one releases one waiter and resets itself.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
#define CreateEventA CreateEvent

// A mutex owned by one thread at a time, recursively. A wait takes ownership. When the owning
// thread ends without releasing it, the next wait that takes it returns WAIT_ABANDONED.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// Gives up one level of ownership; 0 and ERROR_NOT_OWNER when the caller does not own it.
BOOL ReleaseMutex(HANDLE mutex);
#define CreateMutexA CreateMutex

// A counting semaphore, signalled while its count is above zero; a wait takes one.
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
// Adds `count`; a count that would pass the maximum fails with ERROR_TOO_MANY_POSTS and changes
// nothing. `previous` (optional) receives the count before.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous);
#define CreateSemaphoreA CreateSemaphore

// Atomic operations on 32-bit counters shared between threads; each returns as Windows does.
LONG InterlockedIncrement(volatile LONG* value);                                       // the new value
LONG InterlockedDecrement(volatile LONG* value);                                       // the new value
LONG InterlockedExchange(volatile LONG* target, LONG value);                           // the old value
LONG InterlockedExchangeAdd(volatile LONG* target, LONG add);                          // the old value
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand); // the old value
