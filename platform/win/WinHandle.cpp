/*
 * Maps handle values to shared kernel objects and lets threads wait on those objects.
 * AddKernelHandle enters an object, LookupKernelHandle hands out a further reference and
 * CloseHandle drops the table's own, so an object closed during a wait lives until that wait
 * returns. Two locks are in play: the table's mutex guards the map, and AClock::waitLock() guards
 * object state and waiter lists. A wait does all its lookups first and takes the second lock only
 * afterwards.
 */
#include "win/WinHandle.h"

#include "linux/AClock.h"
#include "win/WinKernel.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace
{

// The handle table. Values count up in steps of 4 (as Windows handles do) and are never reused.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<AKernelObject>> objects;
    // The first handle is 0x100, the next 0x104; starting above 0 keeps a valid handle from being
    // null.
    std::uintptr_t next = 0x100;
};

HandleTable& table()
{
    static HandleTable handles;
    return handles;
}

DWORD fail(LONG error)
{
    SetLastError(static_cast<DWORD>(error));
    return WAIT_FAILED;
}

} // namespace

// `change` runs with the kernel lock held, and that lock is not recursive, so it must not call
// update() or start a wait.
void AWaitObject::update(const std::function<void()>& change)
{
    std::lock_guard lock(AClock::waitLock());
    change();
    wakeWaitersLocked();
}

// Woken threads cannot go on until the caller releases the kernel lock, so they see the finished
// change. They stay registered until their wait returns.
void AWaitObject::wakeWaitersLocked()
{
    for (std::condition_variable* waiter : m_waiters)
        waiter->notify_all();
}

void AWaitObject::removeWaiterLocked(std::condition_variable* waiter)
{
    // Removes one entry per call. A wait for any of several handles may list an object twice; it
    // is then registered twice and removed twice.
    auto at = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (at != m_waiters.end())
        m_waiters.erase(at);
}

HANDLE AddKernelHandle(std::shared_ptr<AKernelObject> object)
{
    if (!object)
        return nullptr;
    HandleTable& handles = table();
    std::lock_guard lock(handles.mutex);
    const std::uintptr_t value = handles.next;
    handles.next += 4;
    handles.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<AKernelObject> LookupKernelHandle(HANDLE handle)
{
    HandleTable& handles = table();
    {
        std::lock_guard lock(handles.mutex);
        auto at = handles.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (at != handles.objects.end())
            return at->second;
    }
    SetLastErrorInvalidHandle();
    return nullptr;
}

void SetLastErrorInvalidHandle()
{
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<AKernelObject> object; // released after the table's lock
    HandleTable& handles = table();
    {
        std::lock_guard lock(handles.mutex);
        auto at = handles.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (at != handles.objects.end()) {
            // Moving the reference out lets the object's destructor run without the table's mutex,
            // so it may use handles itself.
            object = std::move(at->second);
            handles.objects.erase(at);
        }
    }
    if (!object) {
        SetLastErrorInvalidHandle();
        return 0;
    }
    return 1;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, 0, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
        return fail(ERROR_INVALID_PARAMETER);
    // Declared before the lock so that the last references drop after it is released.
    std::vector<std::shared_ptr<AWaitObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = std::dynamic_pointer_cast<AWaitObject>(LookupKernelHandle(handles[i]));
        if (!object)
            return fail(ERROR_INVALID_HANDLE);
        // Compares objects, not handle values, so two handles to one object are refused as well.
        // Otherwise one signalled state would be taken twice.
        if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
            return fail(ERROR_INVALID_PARAMETER);
        objects.push_back(std::move(object));
    }

    // One signal per thread serves all its waits, as a thread is in one wait at a time.
    thread_local std::condition_variable wake;
    AClock& clock = AClock::current();
    std::unique_lock lock(AClock::waitLock());
    const bool forever = milliseconds == INFINITE;
    // An absolute time keeps early wake-ups from stretching the wait: 200 ms begun at 5000 end at
    // 5200, however often the thread wakes.
    const std::uint64_t deadline = forever ? 0 : clock.milliseconds() + milliseconds;
    bool registered = false;
    // Must run before each return once registered, or the objects would keep a pointer to a signal
    // that ends with this thread.
    auto unregister = [&] {
        if (registered)
            for (auto& object : objects)
                object->removeWaiterLocked(&wake);
    };
    for (;;) {
        if (waitAll) {
            // Nothing is taken until all are signalled, so a failed round leaves every object
            // untouched.
            if (std::all_of(objects.begin(), objects.end(),
                            [](auto& object) { return object->signalled(); })) {
                DWORD result = WAIT_OBJECT_0;
                for (DWORD i = 0; i < count; ++i)
                    if (objects[i]->take() == AWaitObject::Taken::Abandoned && result == WAIT_OBJECT_0)
                        result = WAIT_ABANDONED_0 + i;
                unregister();
                return result;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->signalled()) {
                    const bool abandoned = objects[i]->take() == AWaitObject::Taken::Abandoned;
                    unregister();
                    return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                }
            }
        }
        // Tested after the objects, so one signalled right at the deadline still wins. With 0
        // milliseconds the first round ends here, without registering.
        if (!forever && clock.milliseconds() >= deadline) {
            unregister();
            return WAIT_TIMEOUT;
        }
        if (!registered) {
            for (auto& object : objects)
                object->addWaiterLocked(&wake);
            registered = true;
        }
        // The lock is held from the check up to this wait, which releases it atomically, so no
        // change made under the lock can slip in between unnoticed.
        if (forever)
            wake.wait(lock);
        else
            clock.waitUntil(lock, wake, deadline);
    }
}
