#pragma once

// Synchronisation objects: the waitable events, mutexes and semaphores (handles for
// WaitForSingleObject and WaitForMultipleObjects).
//
// Objects given a name are shared by the process: creating one whose name exists returns a new
// handle to the existing object and sets ERROR_ALREADY_EXISTS (a name used by another kind of
// object fails with ERROR_INVALID_HANDLE). Security attributes are accepted and ignored.

#include "win/WinHandle.h"

#include <mutex>

inline constexpr LONG ERROR_NOT_OWNER = 288;
inline constexpr LONG ERROR_TOO_MANY_POSTS = 298;

// An event: a manual-reset one stays signalled until reset and releases every waiter; an
// auto-reset one releases one waiter and resets itself.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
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
