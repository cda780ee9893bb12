/*
 * Implements events, mutexes and semaphores as wait objects: signalled() tells whether a wait may
 * go on, and take() makes the change that a granted wait causes. Both use the state without
 * locking, so they count on the caller holding AClock::waitLock(). The releasing calls take that
 * lock themselves, then change the state and wake the waiters in one step, so a waiter cannot test
 * the old state and sleep through the change. Creation runs through createNamed, which shares
 * objects by name; the other entry points turn a handle back into its object and report a refusal
 * through the last error.
 */
#include "win/WinSync.h"

#include "linux/AClock.h"
#include "win/WinKernel.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace
{

class AEvent : public AWaitObject
{
  public:
    AEvent(bool manualReset, bool state) : m_manualReset(manualReset), m_state(state) {}
    bool signalled() const override { return m_state; }
    // An auto-reset event is cleared by the wait it lets through. Two SetEvent calls with no wait
    // between them therefore let one wait through, not two.
    Taken take() override
    {
        if (!m_manualReset)
            m_state = false;
        return Taken::Signalled;
    }
    // Takes the wait lock, a plain std::mutex, so the caller must not already hold it.
    void set(bool state)
    {
        std::lock_guard lock(AClock::waitLock());
        m_state = state;
        if (state)
            wakeWaitersLocked();
    }

  private:
    const bool m_manualReset;
    bool m_state; // guarded by the wait lock
};

class AMutexObject;

// The mutexes the calling thread owns; when the thread ends, the ones it still owns are abandoned.
struct OwnedMutexes {
    // Weak, so that owning a mutex does not keep it alive once its last handle is gone.
    std::vector<std::weak_ptr<AMutexObject>> mutexes;
    ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;

class AMutexObject : public AWaitObject, public std::enable_shared_from_this<AMutexObject>
{
  public:
    // The owner finds its own mutex signalled; otherwise a second wait by the same thread would
    // block on itself.
    bool signalled() const override { return m_count == 0 || m_owner == std::this_thread::get_id(); }
    Taken take() override
    {
        // Only the first level records the owner and the list entry. Two waits give a count of 2
        // but one entry, and two releases are needed to free the mutex.
        if (m_count++ == 0) {
            m_owner = std::this_thread::get_id();
            t_owned.mutexes.push_back(weak_from_this());
        }
        // Abandonment is reported to one wait, which still becomes the owner.
        if (m_abandoned) {
            m_abandoned = false;
            return Taken::Abandoned;
        }
        return Taken::Signalled;
    }
    bool release()
    {
        std::lock_guard lock(AClock::waitLock());
        if (m_count == 0 || m_owner != std::this_thread::get_id())
            return false;
        if (--m_count == 0) {
            m_owner = std::thread::id();
            // Runs on the owning thread, so t_owned is the list that take() filled. Entries of
            // mutexes that no longer exist are dropped on the way.
            std::erase_if(t_owned.mutexes, [this](const auto& weak) {
                auto mutex = weak.lock();
                return !mutex || mutex.get() == this;
            });
            wakeWaitersLocked();
        }
        return true;
    }
    // The owning thread ended (wait lock held).
    void abandonLocked()
    {
        if (m_count == 0 || m_owner != std::this_thread::get_id())
            return;
        // Drops all levels of recursion at once. The entry in t_owned stays, because the
        // destructor calling this is still walking that list.
        m_count = 0;
        m_owner = std::thread::id();
        m_abandoned = true;
        wakeWaitersLocked();
    }

  private:
    // Guarded by the wait lock.
    std::thread::id m_owner;
    LONG m_count = 0;
    bool m_abandoned = false;
};

OwnedMutexes::~OwnedMutexes()
{
    std::lock_guard lock(AClock::waitLock());
    for (auto& weak : mutexes)
        if (auto mutex = weak.lock())
            mutex->abandonLocked();
}

class ASemaphore : public AWaitObject
{
  public:
    ASemaphore(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
    bool signalled() const override { return m_count > 0; }
    Taken take() override
    {
        --m_count;
        return Taken::Signalled;
    }
    bool release(LONG count, LONG* previous)
    {
        std::lock_guard lock(AClock::waitLock());
        // Compares with the room left instead of adding first, which could overflow. With a
        // maximum of 5 and a count of 3, releasing 2 passes and releasing 3 is refused whole.
        if (count <= 0 || count > m_maximum - m_count)
            return false;
        if (previous)
            *previous = m_count;
        m_count += count;
        wakeWaitersLocked();
        return true;
    }

  private:
    LONG m_count; // guarded by the wait lock
    const LONG m_maximum;
};

// Named objects of the process. The map holds them weakly: a name lives while a handle does.
std::mutex g_namesMutex;
// Call with g_namesMutex held, and keep holding it while using an entry.
std::map<std::string, std::weak_ptr<AKernelObject>>& names()
{
    static std::map<std::string, std::weak_ptr<AKernelObject>> map;
    return map;
}

// Makes (or, for a known name, finds) a named object and returns a new handle to it.
template <class T, class Make> HANDLE createNamed(LPCSTR name, Make make)
{
    if (!name || !*name) {
        SetLastError(static_cast<DWORD>(ERROR_SUCCESS));
        return AddKernelHandle(make());
    }
    std::lock_guard lock(g_namesMutex);
    // A new name gets an empty entry here, and a name whose object has died has an expired one.
    // Both fail lock() and are filled below, so a dead name can be used again, even for another
    // kind of object.
    auto& entry = names()[name];
    if (auto existing = entry.lock()) {
        if (!std::dynamic_pointer_cast<T>(existing)) {
            SetLastErrorInvalidHandle();
            return nullptr;
        }
        HANDLE handle = AddKernelHandle(existing);
        // Set after the handle is made, because CreateMutex reads it to tell a found mutex from a
        // new one.
        SetLastError(static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        return handle;
    }
    std::shared_ptr<T> object = make();
    entry = object;
    SetLastError(static_cast<DWORD>(ERROR_SUCCESS));
    return AddKernelHandle(object);
}

} // namespace

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return createNamed<AEvent>(name,
                               [&] { return std::make_shared<AEvent>(manualReset != 0, initialState != 0); });
}

BOOL SetEvent(HANDLE event)
{
    auto object = LookupKernelHandleAs<AEvent>(event);
    if (!object)
        return 0;
    object->set(true);
    return 1;
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    HANDLE handle = createNamed<AMutexObject>(name, [] { return std::make_shared<AMutexObject>(); });
    // Like Windows, an existing named mutex is not taken for the creator.
    if (handle && initialOwner && GetLastError() != static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
        // A new mutex has a count of 0, so a wait of 0 ms can take it at once for the calling
        // thread.
        WaitForSingleObject(handle, 0);
        SetLastError(static_cast<DWORD>(ERROR_SUCCESS));
    }
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto object = LookupKernelHandleAs<AMutexObject>(mutex);
    if (!object)
        return 0;
    if (!object->release()) {
        SetLastError(static_cast<DWORD>(ERROR_NOT_OWNER));
        return 0;
    }
    return 1;
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    // Checked before the name is looked up, so bad counts fail even when the name exists. With
    // good counts, an existing semaphore keeps its own count and maximum.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    return createNamed<ASemaphore>(name,
                                   [&] { return std::make_shared<ASemaphore>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous)
{
    auto object = LookupKernelHandleAs<ASemaphore>(semaphore);
    if (!object)
        return 0;
    if (!object->release(count, previous)) {
        SetLastError(static_cast<DWORD>(count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS));
        return 0;
    }
    return 1;
}
