#include "vxutil/AObjectHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vxheap
{
namespace
{

constexpr uintptr_t kPageBytes = 4096;

// The end of the main heap's memory advised so far (at first, the heap's end when the first object
// came). Threads that see the heap grown race for the new stretch: the one that moves this end
// past it advises it, the others go on.
std::atomic<uintptr_t> g_advisedEnd{0};

// The heap's end as the kernel has it (the C library's own note of it is written under its
// allocator's lock, which is not ours to take).
uintptr_t heapEnd()
{
    return static_cast<uintptr_t>(syscall(SYS_brk, 0));
}

bool startAdvising()
{
    // The heap grows in steps that hold many whole huge pages: a grown stretch of a few pages
    // would end before its first 2 MiB boundary and get none.
    mallopt(M_TOP_PAD, static_cast<int>(kHeapGrowthStep));
    g_advisedEnd.store(heapEnd(), std::memory_order_relaxed);
    return true;
}

// Other threads' heaps and blocks mapped on their own lie tens of TiB above the main heap.
constexpr uintptr_t kMainHeapReach = uintptr_t{1} << 40;

// An object at address `at`, at or past the advised end (and less than kMainHeapReach past it),
// is in memory the main heap grew by since the last growth seen. That stretch is advised before
// the objects that come next touch it: a page is made huge (or not) when it is first touched.
void adviseGrowth(uintptr_t at)
{
    static const bool started = startAdvising();
    (void)started;
    uintptr_t advised = g_advisedEnd.load(std::memory_order_relaxed);
    if (at < advised || at - advised >= kMainHeapReach)
        return;
    const uintptr_t end = heapEnd();
    if (end <= advised || !g_advisedEnd.compare_exchange_strong(advised, end, std::memory_order_relaxed))
        return;
    const uintptr_t from = (advised + kPageBytes - 1) & ~(kPageBytes - 1);
    // A hint: a failure leaves the stretch in 4 KiB pages.
    if (end > from)
        madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}

} // namespace

void* takeObject(size_t bytes)
{
    // The global operator new (the C library's heap), so that whoever counts or replaces the
    // process's allocations sees the objects too.
    void* object = ::operator new(bytes);
    if constexpr (kAdvised)
        adviseGrowth(reinterpret_cast<uintptr_t>(object));
    return object;
}

void giveObject(void* object) noexcept
{
    ::operator delete(object);
}

} // namespace vxheap
