#include "win/WinMessage.h"

#include "linux/AClock.h"
#include "win/WinKernel.h"
#include "win/WinThread.h"
#include "win/internal/KernelThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

// A message sent from another thread, waiting to run on the target's owner thread.
struct SentCall {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::condition_variable* senderWake; // the sender's queue signal
};

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC procedure;
    std::uint64_t due;
    std::uint64_t order; // ties on `due` go in the order the timers were set
};

// A first-in first-out run of messages in one power-of-two block that grows and is kept: once a
// queue has seen its busiest moment, posting and taking allocate nothing.
class MessageRing
{
  public:
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    MSG& operator[](std::size_t i) { return m_slots[(m_head + i) & m_mask]; }
    MSG& front() { return m_slots[m_head]; }
    void push_back(const MSG& message)
    {
        if (m_count == m_capacity)
            grow();
        m_slots[(m_head + m_count) & m_mask] = message;
        ++m_count;
    }
    void pop_front()
    {
        m_head = (m_head + 1) & m_mask;
        --m_count;
    }
    // Removes the message at `i`, keeping the order of the others.
    void erase(std::size_t i)
    {
        for (; i + 1 < m_count; ++i)
            (*this)[i] = (*this)[i + 1];
        --m_count;
    }
    // Moves every message of `other` behind these, leaving `other` empty.
    void takeAll(MessageRing& other)
    {
        if (m_count == 0 && other.m_capacity >= m_capacity) {
            std::swap(m_slots, other.m_slots);
            std::swap(m_capacity, other.m_capacity);
            std::swap(m_mask, other.m_mask);
            std::swap(m_head, other.m_head);
            std::swap(m_count, other.m_count);
            return;
        }
        for (std::size_t i = 0; i < other.m_count; ++i)
            push_back(other[i]);
        other.m_head = 0;
        other.m_count = 0;
    }

  private:
    void grow()
    {
        const std::size_t capacity = m_capacity == 0 ? 64 : m_capacity * 2;
        std::unique_ptr<MSG[]> bigger(new MSG[capacity]);
        for (std::size_t i = 0; i < m_count; ++i)
            bigger[i] = (*this)[i];
        m_slots = std::move(bigger);
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_head = 0;
    }

    // The block, its size (0 or a power of two) and that size less one, kept beside it so that
    // posting and taking index without dividing by the record size.
    std::unique_ptr<MSG[]> m_slots;
    std::size_t m_capacity = 0;
    std::size_t m_mask = 0;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

// One thread's queue. Everything here is guarded by the wait lock.
struct Queue {
    MessageRing posted;
    // Posted messages the owner thread has already moved out of `posted`, oldest first. Only the
    // owner touches it, so it takes them one by one without the lock.
    MessageRing taken;
    // Messages waiting in `sent` (read by the owner without the lock).
    std::atomic<int> sentCount{0};
    // Messages in `posted` (changed under the lock, read by the owner without it).
    std::atomic<std::size_t> postedCount{0};
    std::deque<std::shared_ptr<SentCall>> sent;
    std::vector<Timer> timers;
    int paintPending = 0; // owned targets that wait for WM_PAINT
    bool quit = false;
    int quitCode = 0;
    // The owner is blocked waiting for this queue and nobody has woken it yet: a post wakes it once,
    // not once per message (the owner takes everything posted meanwhile when it runs).
    bool waiting = false;
    UINT_PTR nextTimerId = 1;
    std::condition_variable wake;
    // What the owner blocks in instead of `wake` while set (a display's event source).
    AQueueWaiter* waiter = nullptr;
};

// Wakes the owner of `queue` blocked in waitLocked (the wait lock is held).
void wakeLocked(Queue& queue)
{
    queue.wake.notify_one();
    if (queue.waiter)
        queue.waiter->wake();
}

// A slot of the handle table. A handle is the slot's index (low 16 bits) and its generation
// (above them); the generation moves on when the slot is freed, so a stale handle names no target.
struct Target {
    DWORD owner = 0;
    // The owner's queue, once known; it lives as long as the slot (a thread's queue is dropped
    // only together with the slots it owns).
    Queue* queue = nullptr;
    std::shared_ptr<AMessageTarget> target; // null: the slot is free
    std::uintptr_t generation = 1;
    bool needsPaint = false;
};

constexpr unsigned kIndexBits = 16;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
constexpr std::size_t kMaxTargets = std::size_t{1} << kIndexBits;

// Guarded by the wait lock.
std::unordered_map<DWORD, std::shared_ptr<Queue>> g_queues;
std::vector<Target> g_targets;
std::vector<std::uint32_t> g_freeSlots;
std::uint64_t g_nextTimerOrder = 1;

HWND handleOf(std::size_t index)
{
    return reinterpret_cast<HWND>((g_targets[index].generation << kIndexBits) | index);
}

// The living slot a handle names, or null (unknown, freed or reused slot).
Target* slotLocked(HWND window)
{
    const auto value = reinterpret_cast<std::uintptr_t>(window);
    const std::size_t index = value & kIndexMask;
    if (index >= g_targets.size())
        return nullptr;
    Target& slot = g_targets[index];
    if (!slot.target || slot.generation != value >> kIndexBits)
        return nullptr;
    return &slot;
}

// Moves on whenever a slot is freed, so that a thread's remembered lookup can be reused while it
// has not moved.
std::atomic<std::uint64_t> g_slotsVersion{1};

void freeSlotLocked(Target& slot, std::uint32_t index)
{
    g_slotsVersion.fetch_add(1, std::memory_order_acq_rel);
    slot.target.reset();
    slot.queue = nullptr;
    slot.needsPaint = false;
    ++slot.generation;
    g_freeSlots.push_back(index);
}

std::mutex g_namesMutex;
std::map<std::string, UINT> g_names;
UINT g_nextName = 0xC000;

const std::shared_ptr<Queue>* findQueueLocked(DWORD id, bool create)
{
    auto at = g_queues.find(id);
    if (at != g_queues.end())
        return &at->second;
    if (!create || !ThreadAliveLocked(id))
        return nullptr;
    return &g_queues.emplace(id, std::make_shared<Queue>()).first->second;
}

Queue* queueLocked(DWORD id, bool create)
{
    const std::shared_ptr<Queue>* queue = findQueueLocked(id, create);
    return queue ? queue->get() : nullptr;
}

// The calling thread's queue, kept at hand for the thread's life (its entry in g_queues goes when
// the thread ends).
struct OwnQueue {
    std::shared_ptr<Queue> queue;
    ~OwnQueue();
};
thread_local OwnQueue t_own;
// The hot paths read plain pointers of the initial-exec model (the library is loaded with the
// program): an address relative to the thread pointer, without a call, a guard or a destructor.
[[gnu::tls_model("initial-exec")]] thread_local Queue* t_ownQueue = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local DWORD t_ownId = 0;

// The window of this thread that PostMessage reached last on this thread (by the lock), and the
// slot version then.
struct PostCache {
    std::uint64_t version = 0;
    HWND window = nullptr;
};
[[gnu::tls_model("initial-exec")]] thread_local PostCache t_lastPost;

// The target DispatchMessage reached last on this thread, and the ones it let go of while a
// dispatch was still running.
struct DispatchCache {
    std::uint64_t version = 0;
    HWND window = nullptr;
    std::shared_ptr<AMessageTarget> target;
    int depth = 0;
    std::vector<std::shared_ptr<AMessageTarget>> retired;
};
[[gnu::tls_model("initial-exec")]] thread_local DispatchCache* t_dispatch = nullptr;
struct DispatchCacheOwner {
    std::unique_ptr<DispatchCache> cache;
    ~DispatchCacheOwner() { t_dispatch = nullptr; }
};
thread_local DispatchCacheOwner t_dispatchOwner;

OwnQueue::~OwnQueue()
{
    t_ownQueue = nullptr;
}

DispatchCache& dispatchCache()
{
    if (!t_dispatch) {
        t_dispatchOwner.cache = std::make_unique<DispatchCache>();
        t_dispatch = t_dispatchOwner.cache.get();
    }
    return *t_dispatch;
}

// The calling thread's queue (made on first use), with the wait lock taken into `lock`.
Queue& ownQueue(std::unique_lock<std::mutex>& lock, DWORD& id)
{
    if (!t_own.queue) {
        id = GetCurrentThreadId(); // takes the wait lock itself on the first call
        lock = std::unique_lock(AClock::waitLock());
        t_own.queue = *findQueueLocked(id, true);
        t_ownQueue = t_own.queue.get();
        t_ownId = id;
        return *t_own.queue;
    }
    id = t_ownId;
    lock = std::unique_lock(AClock::waitLock());
    return *t_own.queue;
}

void postLocked(Queue& queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time)
{
    queue.posted.push_back(MSG{window, message, wParam, lParam, time, POINT{0, 0}});
    queue.postedCount.store(queue.posted.size(), std::memory_order_release);
    if (queue.waiting) {
        queue.waiting = false;
        wakeLocked(queue);
    }
}

std::shared_ptr<AMessageTarget> targetLocked(HWND window)
{
    Target* slot = slotLocked(window);
    return slot ? slot->target : nullptr;
}

// Runs the messages other threads sent to this one; the lock is released around each call.
void serveSentLocked(std::unique_lock<std::mutex>& lock, Queue& queue)
{
    while (!queue.sent.empty()) {
        std::shared_ptr<SentCall> call = queue.sent.front();
        queue.sent.pop_front();
        queue.sentCount.fetch_sub(1);
        std::shared_ptr<AMessageTarget> target = targetLocked(call->window);
        lock.unlock();
        const LRESULT result =
            target ? target->handleMessage(call->window, call->message, call->wParam, call->lParam) : 0;
        target.reset();
        lock.lock();
        call->result = result;
        call->done = true;
        call->senderWake->notify_all();
    }
}

bool matches(const MSG& message, HWND window, UINT first, UINT last)
{
    if (window && message.hwnd != window)
        return false;
    if (first == 0 && last == 0)
        return true;
    return message.message >= first && message.message <= last;
}

// The earliest due timer of the queue, or null.
Timer* dueTimerLocked(Queue& queue, std::uint64_t now)
{
    Timer* best = nullptr;
    for (Timer& timer : queue.timers)
        if (timer.due <= now &&
            (!best || timer.due < best->due || (timer.due == best->due && timer.order < best->order)))
            best = &timer;
    return best;
}

bool wants(UINT message, UINT first, UINT last)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// The first target of thread `owner` that waits for WM_PAINT (and is `window` when given).
HWND paintTargetLocked(DWORD owner, HWND window)
{
    for (std::size_t index = 0; index < g_targets.size(); ++index) {
        const Target& slot = g_targets[index];
        if (slot.target && slot.needsPaint && slot.owner == owner) {
            HWND handle = handleOf(index);
            if (!window || handle == window)
                return handle;
        }
    }
    return nullptr;
}

// Takes the next message as GetMessage orders them; false when there is none now.
bool takeLocked(Queue& queue, DWORD owner, MSG& out, HWND window, UINT first, UINT last, bool remove)
{
    // Newly posted messages go behind the ones already moved out, in one move.
    if (!queue.posted.empty()) {
        queue.taken.takeAll(queue.posted);
        queue.postedCount.store(0, std::memory_order_release);
    }
    for (std::size_t at = 0; at < queue.taken.size(); ++at) {
        if (matches(queue.taken[at], window, first, last)) {
            out = queue.taken[at];
            if (remove)
                queue.taken.erase(at);
            return true;
        }
    }
    if (queue.quit) {
        out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), POINT{0, 0}};
        if (remove)
            queue.quit = false;
        return true;
    }
    // WM_PAINT stays until the window layer clears the target's flag (its paint validates).
    if (queue.paintPending > 0 && wants(WM_PAINT, first, last)) {
        if (HWND target = paintTargetLocked(owner, window)) {
            out = MSG{target,     WM_PAINT, 0, 0, static_cast<DWORD>(AClock::current().milliseconds()),
                      POINT{0, 0}};
            return true;
        }
    }
    if (wants(WM_TIMER, first, last)) {
        AClock& clock = AClock::current();
        const std::uint64_t now = clock.milliseconds();
        if (Timer* timer = dueTimerLocked(queue, now); timer && (!window || timer->window == window)) {
            out = MSG{
                timer->window,           WM_TIMER,   timer->id, reinterpret_cast<LPARAM>(timer->procedure),
                static_cast<DWORD>(now), POINT{0, 0}};
            if (remove) {
                // The next tick in the timer's own rhythm. On a clock that catches up, every tick
                // that came due is delivered in turn; otherwise missed ticks are not made up.
                if (clock.catchesUpTimers())
                    timer->due += timer->elapse;
                else
                    timer->due += timer->elapse * ((now - timer->due) / timer->elapse + 1);
                timer->order = g_nextTimerOrder++;
            }
            return true;
        }
    }
    return false;
}

// Takes the oldest of the messages the calling thread already moved out of its queue, without
// the lock, when nothing may come before it (no filter, no message sent from another thread).
bool takeOwnFast(MSG& out, HWND window, UINT first, UINT last, bool remove)
{
    Queue* queue = t_ownQueue;
    if (!queue || window || first || last || queue->taken.empty() || queue->sentCount.load() != 0)
        return false;
    out = queue->taken.front();
    if (remove)
        queue->taken.pop_front();
    return true;
}

// Blocks until something may have arrived or `deadline` (clock time; 0 for none) or the next timer.
void waitLocked(std::unique_lock<std::mutex>& lock, Queue& queue, std::uint64_t deadline)
{
    std::uint64_t until = deadline;
    for (const Timer& timer : queue.timers)
        if (until == 0 || timer.due < until)
            until = timer.due;
    queue.waiting = true;
    if (AQueueWaiter* waiter = queue.waiter) {
        // The waiter blocks on its own events and is woken by wakeLocked; a wake that comes
        // between the unlock and its wait is kept by the waiter, not lost.
        DWORD timeout = INFINITE;
        if (until != 0) {
            const std::uint64_t now = AClock::current().milliseconds();
            timeout =
                until > now ? static_cast<DWORD>(std::min<std::uint64_t>(until - now, INFINITE - 1)) : 0;
        }
        lock.unlock();
        waiter->wait(timeout);
        lock.lock();
    } else if (until == 0) {
        queue.wake.wait(lock);
    } else {
        AClock::current().waitUntil(lock, queue.wake, until);
    }
    queue.waiting = false;
}

} // namespace

void DropThreadQueueLocked(DWORD id)
{
    auto at = g_queues.find(id);
    if (at != g_queues.end()) {
        // Senders still waiting on this thread get 0.
        for (auto& call : at->second->sent) {
            call->done = true;
            call->senderWake->notify_all();
        }
        g_queues.erase(at);
    }
    for (std::size_t index = 0; index < g_targets.size(); ++index)
        if (g_targets[index].target && g_targets[index].owner == id)
            freeSlotLocked(g_targets[index], static_cast<std::uint32_t>(index));
}

UINT RegisterWindowMessage(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    std::lock_guard lock(g_namesMutex);
    auto at = g_names.find(key);
    if (at != g_names.end())
        return at->second;
    if (g_nextName > 0xFFFF) {
        SetLastError(static_cast<DWORD>(ERROR_OUTOFMEMORY));
        return 0;
    }
    const UINT id = g_nextName++;
    g_names.emplace(std::move(key), id);
    return id;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    const DWORD time = static_cast<DWORD>(AClock::currentCoarseMilliseconds()); // before the lock
    std::unique_lock lock(AClock::waitLock());
    const std::shared_ptr<Queue>* found = findQueueLocked(threadId, true);
    if (!found) {
        lock.unlock();
        SetLastError(static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
        return 0;
    }
    Queue& queue = **found;
    queue.posted.push_back(MSG{nullptr, message, wParam, lParam, time, POINT{0, 0}});
    queue.postedCount.store(queue.posted.size(), std::memory_order_release);
    if (queue.waiting) {
        // Woken once, after the lock is released, so that the reader does not wake into a held
        // lock; the reference keeps the queue alive should its thread end meanwhile.
        queue.waiting = false;
        if (queue.waiter)
            queue.waiter->wake();
        std::shared_ptr<Queue> keep = *found;
        lock.unlock();
        keep->wake.notify_one();
    }
    return 1;
}

BOOL GetMessage(LPMSG message, HWND window, UINT first, UINT last)
{
    if (!message) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return -1;
    }
    if (takeOwnFast(*message, window, first, last, true))
        return message->message == WM_QUIT ? 0 : 1;
    std::unique_lock<std::mutex> lock;
    DWORD id = 0;
    Queue& queue = ownQueue(lock, id);
    for (;;) {
        serveSentLocked(lock, queue);
        if (takeLocked(queue, id, *message, window, first, last, true))
            return message->message == WM_QUIT ? 0 : 1;
        waitLocked(lock, queue, 0);
    }
}

namespace
{

// PeekMessage past the quick take: sent messages served, then the whole order under the lock.
[[gnu::noinline]] BOOL peekLocked(LPMSG message, HWND window, UINT first, UINT last, UINT remove)
{
    std::unique_lock<std::mutex> lock;
    DWORD id = 0;
    Queue& queue = ownQueue(lock, id);
    serveSentLocked(lock, queue);
    return takeLocked(queue, id, *message, window, first, last, (remove & PM_REMOVE) != 0) ? 1 : 0;
}

} // namespace

BOOL PeekMessage(LPMSG message, HWND window, UINT first, UINT last, UINT remove)
{
    if (!message) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    if (takeOwnFast(*message, window, first, last, (remove & PM_REMOVE) != 0))
        return 1;
    return peekLocked(message, window, first, last, remove);
}

BOOL WaitForThreadMessage(DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock;
    DWORD id = 0;
    Queue& queue = ownQueue(lock, id);
    const bool forever = milliseconds == INFINITE;
    const std::uint64_t deadline = forever ? 0 : AClock::current().milliseconds() + milliseconds;
    for (;;) {
        serveSentLocked(lock, queue);
        MSG message;
        if (takeLocked(queue, id, message, nullptr, 0, 0, false))
            return 1;
        if (!forever && AClock::current().milliseconds() >= deadline)
            return 0;
        // A deadline of clock time 0 cannot be pending: at least 1 ms was asked for.
        waitLocked(lock, queue, deadline);
    }
}

void SetThreadQueueWaiter(AQueueWaiter* waiter)
{
    std::unique_lock<std::mutex> lock;
    DWORD id = 0;
    ownQueue(lock, id).waiter = waiter;
}

BOOL WaitMessage()
{
    return WaitForThreadMessage(INFINITE);
}

void PostQuitMessage(int exitCode)
{
    std::unique_lock<std::mutex> lock;
    DWORD id = 0;
    Queue& queue = ownQueue(lock, id);
    queue.quit = true;
    queue.quitCode = exitCode;
}

BOOL TranslateMessage(const MSG*)
{
    return 0;
}

namespace
{

// Looks the window's target up under the lock and keeps it in the cache; false when it is gone.
[[gnu::noinline]] bool refreshDispatchTarget(DispatchCache& cache, HWND window, std::uint64_t version)
{
    std::shared_ptr<AMessageTarget> target;
    {
        std::lock_guard lock(AClock::waitLock());
        target = targetLocked(window);
    }
    if (!target)
        return false;
    if (cache.depth > 0 && cache.target)
        cache.retired.push_back(std::move(cache.target));
    cache.version = version;
    cache.window = window;
    cache.target = std::move(target);
    return true;
}

[[gnu::noinline]] void releaseRetired(DispatchCache& cache)
{
    cache.retired.clear();
}

} // namespace

LRESULT DispatchMessage(const MSG* message)
{
    if (!message)
        return 0;
    if (message->message == WM_TIMER && message->lParam) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, message->time);
        return 0;
    }
    if (!message->hwnd)
        return 0;
    // The target of the window this thread dispatched to last is kept at hand and reused while no
    // slot was freed since. The reference held here keeps a target alive through its handler (which
    // may destroy its window); one replaced while a dispatch runs is released once none runs.
    DispatchCache& cache = dispatchCache();
    const std::uint64_t version = g_slotsVersion.load(std::memory_order_acquire);
    if ((cache.version != version || cache.window != message->hwnd || !cache.target) &&
        !refreshDispatchTarget(cache, message->hwnd, version))
        return 0;
    AMessageTarget* target = cache.target.get();
    ++cache.depth;
    struct Depth {
        DispatchCache& cache;
        ~Depth()
        {
            if (--cache.depth == 0 && !cache.retired.empty())
                releaseRetired(cache);
        }
    } depth{cache};
    return target->handleMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

HWND RegisterMessageTarget(std::shared_ptr<AMessageTarget> target)
{
    if (!target)
        return nullptr;
    const DWORD owner = GetCurrentThreadId();
    std::lock_guard lock(AClock::waitLock());
    std::size_t index;
    if (!g_freeSlots.empty()) {
        index = g_freeSlots.back();
        g_freeSlots.pop_back();
    } else if (g_targets.size() < kMaxTargets) {
        index = g_targets.size();
        g_targets.emplace_back();
    } else {
        SetLastError(static_cast<DWORD>(ERROR_OUTOFMEMORY));
        return nullptr;
    }
    g_targets[index].owner = owner;
    g_targets[index].target = std::move(target);
    return handleOf(index);
}

BOOL UnregisterMessageTarget(HWND window)
{
    std::shared_ptr<AMessageTarget> target; // released after the lock
    std::lock_guard lock(AClock::waitLock());
    Target* slot = slotLocked(window);
    if (!slot) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    if (Queue* queue = queueLocked(slot->owner, false)) {
        if (slot->needsPaint)
            --queue->paintPending;
        std::erase_if(queue->timers, [window](const Timer& timer) { return timer.window == window; });
    }
    target = std::move(slot->target);
    freeSlotLocked(*slot, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window) & kIndexMask));
    return 1;
}

BOOL SetMessageTargetPaint(HWND window, BOOL pending)
{
    std::lock_guard lock(AClock::waitLock());
    Target* slot = slotLocked(window);
    if (!slot) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    const bool wanted = pending != 0;
    if (slot->needsPaint == wanted)
        return 1;
    slot->needsPaint = wanted;
    if (Queue* queue = queueLocked(slot->owner, true)) {
        queue->paintPending += wanted ? 1 : -1;
        if (wanted && queue->waiting)
            wakeLocked(*queue);
    }
    return 1;
}

BOOL IsMessageTarget(HWND window)
{
    std::lock_guard lock(AClock::waitLock());
    return slotLocked(window) ? 1 : 0;
}

namespace
{

class AProcedureTarget : public AMessageTarget
{
  public:
    explicit AProcedureTarget(WNDPROC procedure) : m_procedure(procedure) {}
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return m_procedure(window, message, wParam, lParam);
    }

  private:
    WNDPROC m_procedure;
};

} // namespace

HWND CreateMessageWindow(WNDPROC procedure)
{
    if (!procedure) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    return RegisterMessageTarget(std::make_shared<AProcedureTarget>(procedure));
}

BOOL DestroyMessageWindow(HWND window)
{
    return UnregisterMessageTarget(window);
}

DWORD GetWindowThreadId(HWND window)
{
    std::lock_guard lock(AClock::waitLock());
    Target* slot = slotLocked(window);
    return slot ? slot->owner : 0;
}

namespace
{

// PostMessage under the lock: to every target, or to the queue of the window's thread.
[[gnu::noinline]] BOOL postByLock(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time)
{
    const std::uint64_t version = g_slotsVersion.load(std::memory_order_acquire);
    std::lock_guard lock(AClock::waitLock());
    if (window == HWND_BROADCAST) {
        for (std::size_t index = 0; index < g_targets.size(); ++index)
            if (g_targets[index].target)
                if (Queue* queue = queueLocked(g_targets[index].owner, true))
                    postLocked(*queue, handleOf(index), message, wParam, lParam, time);
        return 1;
    }
    Target* slot = slotLocked(window);
    Queue* queue = nullptr;
    if (slot) {
        if (!slot->queue)
            slot->queue = queueLocked(slot->owner, true);
        queue = slot->queue;
    }
    if (!queue) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    postLocked(*queue, window, message, wParam, lParam, time);
    if (Queue* own = t_ownQueue; own && queue == own)
        t_lastPost = PostCache{version, window};
    return 1;
}

} // namespace

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
    const DWORD time = static_cast<DWORD>(AClock::currentCoarseMilliseconds());
    // A window of this thread that it posted to before, while no slot was freed since: the message
    // goes straight behind the ones the thread already took out of its queue, without the lock,
    // when no other thread's post waits to go before it.
    PostCache& last = t_lastPost;
    Queue* own = t_ownQueue;
    if (own && last.window == window && last.version == g_slotsVersion.load(std::memory_order_acquire) &&
        own->postedCount.load(std::memory_order_acquire) == 0) {
        own->taken.push_back(MSG{window, message, wParam, lParam, time, POINT{0, 0}});
        return 1;
    }
    return postByLock(window, message, wParam, lParam, time);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == HWND_BROADCAST) {
        std::vector<HWND> windows;
        {
            std::lock_guard lock(AClock::waitLock());
            for (std::size_t index = 0; index < g_targets.size(); ++index)
                if (g_targets[index].target)
                    windows.push_back(handleOf(index));
        }
        for (HWND each : windows)
            SendMessage(each, message, wParam, lParam);
        return 0;
    }
    std::unique_lock<std::mutex> lock;
    DWORD self = 0;
    Queue& own = ownQueue(lock, self);
    Target* slot = slotLocked(window);
    if (!slot) {
        lock.unlock();
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    if (slot->owner == self) {
        std::shared_ptr<AMessageTarget> target = slot->target;
        lock.unlock();
        return target->handleMessage(window, message, wParam, lParam);
    }
    Queue* queue = queueLocked(slot->owner, true);
    if (!queue)
        return 0;
    auto call = std::make_shared<SentCall>(SentCall{window, message, wParam, lParam, 0, false, &own.wake});
    queue->sent.push_back(call);
    queue->sentCount.fetch_add(1);
    wakeLocked(*queue);
    while (!call->done) {
        serveSentLocked(lock, own);
        if (call->done)
            break;
        own.waiting = true;
        own.wake.wait(lock);
        own.waiting = false;
    }
    return call->result;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    std::unique_lock<std::mutex> lock;
    DWORD self = 0;
    Queue& queue = ownQueue(lock, self);
    if (window) {
        Target* slot = slotLocked(window);
        if (!slot || slot->owner != self) {
            lock.unlock();
            SetLastError(static_cast<DWORD>(!slot ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED));
            return 0;
        }
    }
    elapse = std::max(elapse, USER_TIMER_MINIMUM);
    const std::uint64_t due = AClock::current().milliseconds() + elapse;
    auto existing = std::find_if(queue.timers.begin(), queue.timers.end(), [&](const Timer& timer) {
        return timer.window == window && timer.id == id;
    });
    if (existing != queue.timers.end() && (window || id != 0)) {
        *existing = Timer{window, id, elapse, procedure, due, g_nextTimerOrder++};
    } else {
        if (!window) {
            id = queue.nextTimerId++;
            while (std::any_of(queue.timers.begin(), queue.timers.end(),
                               [&](const Timer& timer) { return !timer.window && timer.id == id; }))
                id = queue.nextTimerId++;
        }
        queue.timers.push_back(Timer{window, id, elapse, procedure, due, g_nextTimerOrder++});
    }
    // A thread waiting in its own queue is this one; nothing else to wake.
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    std::unique_lock<std::mutex> lock;
    DWORD self = 0;
    Queue& queue = ownQueue(lock, self);
    const auto removed = std::erase_if(
        queue.timers, [&](const Timer& timer) { return timer.window == window && timer.id == id; });
    return removed ? 1 : 0;
}
