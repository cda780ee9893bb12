/*
 * Holds one spare heap block in an atomic pointer; whoever exchanges it for null frees it, so two
 * threads running out of memory together cannot free it twice.
 */
#include "vxutil/AReservedMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<void*> g_reserve{nullptr};
}

bool AllocateReservedMemory(size_t bytes)
{
    if (g_reserve.load())
        return true;
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block)
        return false;
    void* expected = nullptr;
    // Another thread may have stored its block meanwhile; this one is then surplus.
    if (!g_reserve.compare_exchange_strong(expected, block))
        std::free(block);
    return true;
}

void ReleaseReservedMemory()
{
    std::free(g_reserve.exchange(nullptr));
}

bool HasReservedMemory()
{
    return g_reserve.load() != nullptr;
}

void NewMemoryHandler()
{
    void* block = g_reserve.exchange(nullptr);
    if (!block)
        throw std::bad_alloc();
    std::free(block);
}
