#include "vxutil/AListNodePool.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace vxlist
{
namespace
{

struct FreeNode {
    FreeNode* next;
};

struct Heap;

// A slab of nodes, aligned on its size so that a node finds its slab by its address. Its owner
// heap takes and gives its nodes without a lock; another thread gives a node through the atomic
// remote list, and the first node given that way queues the slab on its heap, which takes the
// nodes back when it next runs out.
struct Slab {
    Heap* owner; // for the process's life
    // Owner only:
    FreeNode* free;
    char* bump; // nodes never handed out since the slab was last empty
    char* end;
    uint32_t used;
    bool inAvail;
    Slab* availPrev;
    Slab* availNext;
    // Other threads:
    std::atomic<FreeNode*> remote{nullptr};
    Slab* nextQueued; // written by the thread that queues, read by the owner after taking the queue
};

constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kSlabsPerArena = 32;
constexpr size_t kFirstNode = (sizeof(Slab) + kNodeBytes - 1) / kNodeBytes * kNodeBytes;
static_assert(sizeof(FreeNode) <= kNodeBytes, "a free node fits in a node");

// A heap serves one thread at a time. Heaps and their slabs live as long as the process: a
// thread that ends leaves its heap (with the nodes still in use elsewhere) to the next thread.
struct Heap {
    Slab* current[kStreams] = {}; // the slab each stream hands out nodes from
    Slab* avail = nullptr;        // slabs other than the current ones with nodes to hand out
    std::atomic<Slab*> queued{nullptr};
    Heap* nextIdle = nullptr;
};

struct Shared {
    std::mutex lock;
    Heap* idle = nullptr;      // under lock
    char* arena = nullptr;     // under lock: the rest of the last arena
    char* arenaEnd = nullptr;  // under lock
    std::vector<void*> arenas; // under lock: every arena, kept for the process's life
    // The heap of threads whose own heap is gone (objects destroyed while the process ends).
    std::mutex endingLock;
    Heap ending; // under endingLock
};

// Constant-initialised, so that no thread ever waits on its first use (a child forked while
// another thread was setting it up would wait for ever), and never destroyed: lists of static
// objects give their nodes back while the process ends.
union SharedStorage {
    Shared value;
    constexpr SharedStorage() : value() {}
    ~SharedStorage() {}
};
constinit SharedStorage g_shared;

Shared& shared()
{
    return g_shared.value;
}

// A child forked while another thread held a lock would wait for it for ever the first time it
// needs a slab or a heap (a child may run list code before it execs or exits): the forking thread
// holds both locks across the fork, and each side lets them go.
void lockForFork()
{
    Shared& s = shared();
    s.lock.lock();
    s.endingLock.lock();
}

void unlockAfterFork()
{
    Shared& s = shared();
    s.endingLock.unlock();
    s.lock.unlock();
}

[[maybe_unused]] const int g_forkHandlers = pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);

Slab* slabOf(void* node)
{
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(node) & ~(uintptr_t{kSlabBytes} - 1));
}

enum class ThreadState : unsigned char { fresh, running, ended };

// Constant-initialised and never destroyed: lists destroyed after the thread's end still find it.
struct ThreadSlot {
    Heap* heap;
    ThreadState state;
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadSlot t_slot{nullptr, ThreadState::fresh};

Slab* newSlab(Heap& heap)
{
    Shared& s = shared();
    char* memory;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.arena == s.arenaEnd) {
            s.arenas.reserve(s.arenas.size() + 1);
            void* arena = std::aligned_alloc(kSlabBytes, kSlabBytes * kSlabsPerArena);
            if (!arena)
                throw std::bad_alloc();
            s.arenas.push_back(arena);
            s.arena = static_cast<char*>(arena);
            s.arenaEnd = s.arena + kSlabBytes * kSlabsPerArena;
        }
        memory = s.arena;
        s.arena += kSlabBytes;
    }
    auto* slab = new (memory) Slab();
    slab->owner = &heap;
    slab->free = nullptr;
    slab->bump = memory + kFirstNode;
    slab->end = memory + kFirstNode + (kSlabBytes - kFirstNode) / kNodeBytes * kNodeBytes;
    slab->used = 0;
    slab->inAvail = false;
    slab->availPrev = slab->availNext = nullptr;
    slab->nextQueued = nullptr;
    return slab;
}

void addAvail(Heap& heap, Slab* slab)
{
    slab->inAvail = true;
    slab->availPrev = nullptr;
    slab->availNext = heap.avail;
    if (heap.avail)
        heap.avail->availPrev = slab;
    heap.avail = slab;
}

void removeAvail(Heap& heap, Slab* slab)
{
    (slab->availPrev ? slab->availPrev->availNext : heap.avail) = slab->availNext;
    if (slab->availNext)
        slab->availNext->availPrev = slab->availPrev;
    slab->inAvail = false;
    slab->availPrev = slab->availNext = nullptr;
}

// An empty slab hands its nodes out from its start again, in order.
void resetIfEmpty(Slab* slab)
{
    if (slab->used == 0) {
        slab->free = nullptr;
        slab->bump = reinterpret_cast<char*>(slab) + kFirstNode;
    }
}

// The owner's bookkeeping after a node of slab came back.
bool isCurrent(const Heap& heap, const Slab* slab)
{
    for (const Slab* current : heap.current)
        if (slab == current)
            return true;
    return false;
}

bool canHandOut(const Slab* slab)
{
    return slab && (slab->free || slab->bump != slab->end);
}

void cameBack(Heap& heap, Slab* slab)
{
    resetIfEmpty(slab);
    if (!isCurrent(heap, slab) && !slab->inAvail)
        addAvail(heap, slab);
}

// Takes back the nodes other threads gave to the heap's slabs.
void collectRemote(Heap& heap)
{
    Slab* slab = heap.queued.exchange(nullptr, std::memory_order_acquire);
    while (slab) {
        Slab* next = slab->nextQueued; // read before the slab can be queued again
        FreeNode* node = slab->remote.exchange(nullptr, std::memory_order_acq_rel);
        while (node) {
            FreeNode* after = node->next;
            node->next = slab->free;
            slab->free = node;
            --slab->used;
            node = after;
        }
        cameBack(heap, slab);
        slab = next;
    }
}

void giveRemote(Slab* slab, FreeNode* node)
{
    FreeNode* old = slab->remote.load(std::memory_order_relaxed);
    do
        node->next = old;
    while (
        !slab->remote.compare_exchange_weak(old, node, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (old)
        return; // the slab is queued already
    Heap* heap = slab->owner;
    Slab* top = heap->queued.load(std::memory_order_relaxed);
    do
        slab->nextQueued = top;
    while (
        !heap->queued.compare_exchange_weak(top, slab, std::memory_order_release, std::memory_order_relaxed));
}

void* takeFrom(Heap& heap, Stream stream)
{
    Slab*& current = heap.current[static_cast<int>(stream)];
    for (;;) {
        if (Slab* slab = current) {
            if (FreeNode* node = slab->free) {
                slab->free = node->next;
                ++slab->used;
                return node;
            }
            if (slab->bump != slab->end) {
                char* node = slab->bump;
                slab->bump += kNodeBytes;
                ++slab->used;
                return node;
            }
        }
        if (heap.queued.load(std::memory_order_relaxed)) {
            collectRemote(heap);
            if (canHandOut(current))
                continue;
        }
        if (Slab* next = heap.avail) {
            removeAvail(heap, next);
            current = next;
            continue;
        }
        current = newSlab(heap);
    }
}

void giveTo(Heap& heap, Slab* slab, FreeNode* node)
{
    node->next = slab->free;
    slab->free = node;
    --slab->used;
    if (slab->used == 0 || (!isCurrent(heap, slab) && !slab->inAvail))
        cameBack(heap, slab);
}

struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd()
    {
        if (!armed)
            return;
        ThreadSlot& slot = t_slot;
        slot.state = ThreadState::ended;
        Heap* heap = slot.heap;
        slot.heap = nullptr;
        if (!heap)
            return;
        Shared& s = shared();
        std::lock_guard<std::mutex> hold(s.lock);
        heap->nextIdle = s.idle;
        s.idle = heap;
    }
};
thread_local ThreadEnd t_end;

Heap* startThread(ThreadSlot& slot)
{
    Shared& s = shared();
    Heap* heap;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        heap = s.idle;
        if (heap)
            s.idle = heap->nextIdle;
    }
    if (!heap)
        heap = new Heap(); // kept for the process's life, like its slabs
    heap->nextIdle = nullptr;
    slot.heap = heap;
    slot.state = ThreadState::running;
    t_end.armed = true;
    return heap;
}

#if defined(__SANITIZE_ADDRESS__)
// The address checker sees every node as an allocation of its own (a use after its removal is found).
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

} // namespace

void* takeNode(Stream stream)
{
    if constexpr (!kPooled)
        return ::operator new(kNodeBytes);
    ThreadSlot& slot = t_slot;
    Heap* heap = slot.heap;
    if (heap) {
        if (Slab* slab = heap->current[static_cast<int>(stream)]) {
            if (FreeNode* node = slab->free) {
                slab->free = node->next;
                ++slab->used;
                return node;
            }
        }
        return takeFrom(*heap, stream);
    }
    if (slot.state == ThreadState::fresh)
        return takeFrom(*startThread(slot), stream);
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.endingLock);
    return takeFrom(s.ending, stream);
}

void giveNode(void* node) noexcept
{
    if (!node)
        return;
    if constexpr (!kPooled) {
        ::operator delete(node);
        return;
    }
    auto* free = static_cast<FreeNode*>(node);
    Slab* slab = slabOf(node);
    Heap* heap = t_slot.heap;
    if (heap && slab->owner == heap)
        giveTo(*heap, slab, free);
    else
        giveRemote(slab, free);
}

} // namespace vxlist
