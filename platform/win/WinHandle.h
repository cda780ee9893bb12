#pragma once

// Kernel handles and the waits on them.
//
// A HANDLE names a kernel object (event, mutex, semaphore, thread, process, change notification,
// ...) held in one process-wide table. Values are never reused, so a closed handle stays invalid:
// every call on it fails with ERROR_INVALID_HANDLE instead of reaching a destroyed object. An
// object lives while its handle is open or a call is using it (the table hands out shared_ptr).
//
// Every object that can be waited on derives from AWaitObject. All waits check and change object
// state under one kernel lock (AClock::waitLock()), which makes WaitForMultipleObjects with
// wait-all atomic and lets the manual clock wake time-outs without lost wake-ups. An object whose
// state changes from outside (a process that exits, a watched folder that changes) calls
// update() with the change; waiting threads re-check and return.

#include "win/WinTypes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using HANDLE = void*;
using LPHANDLE = HANDLE*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
// The exit code of a thread or process that has not ended yet (GetExitCodeThread, GetExitCodeProcess).
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Base of every kernel object a handle can name.
class AKernelObject
{
  public:
    virtual ~AKernelObject() = default;
};

// Base of every object WaitForSingleObject and WaitForMultipleObjects accept (a wait on another
// kernel object fails with ERROR_INVALID_HANDLE).
class AWaitObject : public AKernelObject
{
  public:
    // How a satisfied wait took the object.
    enum class Taken { Signalled, Abandoned };

    // The two members below are called with the kernel lock held.
    // Whether a wait of the calling thread would be satisfied by this object now.
    virtual bool signalled() const = 0;
    // Takes the object for a satisfied wait of the calling thread: an auto-reset event resets, a
    // semaphore counts down, a mutex becomes owned. Only called right after signalled() was true.
    virtual Taken take() { return Taken::Signalled; }

    // Runs `change` under the kernel lock and wakes every thread waiting on this object, which
    // then re-checks signalled(). For state changed from outside the waits.
    void update(const std::function<void()>& change);
    // Wakes the waiting threads; the caller holds the kernel lock and has just changed the state.
    void wakeWaitersLocked();

    // A waiting thread's wake-up signal, registered while it waits (kernel lock held).
    void addWaiterLocked(std::condition_variable* waiter) { m_waiters.push_back(waiter); }
    void removeWaiterLocked(std::condition_variable* waiter);

  private:
    std::vector<std::condition_variable*> m_waiters; // guarded by the kernel lock
};

void SetLastErrorInvalidHandle();

// Enters `object` into the handle table and returns its new handle.
HANDLE AddKernelHandle(std::shared_ptr<AKernelObject> object);
// The object of an open handle, or null (and ERROR_INVALID_HANDLE) for a closed or unknown one.
std::shared_ptr<AKernelObject> LookupKernelHandle(HANDLE handle);
// The object of an open handle when it is of type T, else null (and ERROR_INVALID_HANDLE).
template <class T> std::shared_ptr<T> LookupKernelHandleAs(HANDLE handle)
{
    auto object = std::dynamic_pointer_cast<T>(LookupKernelHandle(handle));
    if (!object)
        SetLastErrorInvalidHandle();
    return object;
}

// Closes a handle: non-zero on success; 0 and ERROR_INVALID_HANDLE for a closed or unknown one.
BOOL CloseHandle(HANDLE handle);

// Waits until the object is signalled or `milliseconds` pass on the current clock (INFINITE never
// times out, 0 only tests). WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner thread ended
// without releasing it; the caller now owns it), WAIT_TIMEOUT, or WAIT_FAILED with the last error.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits on 1 to MAXIMUM_WAIT_OBJECTS handles. With `waitAll` the wait is satisfied when all are
// signalled at once and takes all of them together (WAIT_OBJECT_0, or WAIT_ABANDONED_0 + the index
// of an abandoned mutex among them); otherwise by the lowest-indexed signalled one (WAIT_OBJECT_0
// + index or WAIT_ABANDONED_0 + index). A count of 0 or above the maximum, or the same handle
// twice with `waitAll`, fails with ERROR_INVALID_PARAMETER; a closed handle with
// ERROR_INVALID_HANDLE.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
