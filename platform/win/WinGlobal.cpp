/*
 * Hands out memory blocks through handles that are looked up in a table of slots, so a handle is a
 * number checked on each use and not an address. GlobalAlloc and GlobalAllocFromBytes both end in
 * storeBlock, which reuses a freed slot before it adds one. GlobalFree empties the slot and raises
 * its generation, which invalidates the old handle. HGlobalLockBytes presents a block as a byte
 * store and looks the handle up afresh in ReadAt, WriteAt, SetSize and Stat, so these report an
 * error once the block is freed. One mutex guards the table throughout.
 */
#include "win/WinGlobal.h"

#include "win/WinKernel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace
{

// A slot of the block table; the handle is the index (low bits) and the generation.
struct Block {
    std::vector<BYTE> bytes;
    UINT locks = 0;
    // Goes up with each GlobalFree, which tells the new handle of a reused slot from the old ones.
    std::uintptr_t generation = 1;
    bool used = false;
};

constexpr unsigned kIndexBits = 20;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;

std::mutex g_mutex; // guards the table and every block's bytes and lock count
std::vector<Block> g_blocks;
std::vector<std::size_t> g_free;

// Stores index + 1, so the low bits are never 0 and no handle is null. Index 0 in generation 1
// gives 0x100001; after one free and reuse it gives 0x200001. The caller holds g_mutex.
HGLOBAL handleOf(std::size_t index)
{
    return reinterpret_cast<HGLOBAL>(((g_blocks[index].generation) << kIndexBits) | (index + 1));
}

// Null for the null handle, a slot beyond the table, a free slot or an outdated generation. The
// caller holds g_mutex and must not keep the pointer after releasing it, since a new block may
// move the table.
Block* findLocked(HGLOBAL memory)
{
    const auto value = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t slot = value & kIndexMask;
    if (slot == 0 || slot > g_blocks.size())
        return nullptr;
    Block& block = g_blocks[slot - 1];
    return block.used && block.generation == (value >> kIndexBits) ? &block : nullptr;
}

} // namespace

namespace
{
// A new block holding data (moved in only when the block is made).
HGLOBAL storeBlock(std::vector<BYTE>&& data)
{
    std::lock_guard lock(g_mutex);
    std::size_t index;
    if (!g_free.empty()) {
        index = g_free.back();
        g_free.pop_back();
    } else {
        // The highest slot number is kIndexMask itself, 1048575; one more would spill into the
        // generation bits.
        if (g_blocks.size() >= kIndexMask) {
            SetLastError(static_cast<DWORD>(ERROR_OUTOFMEMORY));
            return nullptr;
        }
        // Growth may move the Block objects, but a moved vector keeps its buffer, so addresses
        // given out by GlobalLock stay valid.
        g_blocks.emplace_back();
        index = g_blocks.size() - 1;
    }
    Block& block = g_blocks[index];
    block.bytes = std::move(data);
    block.locks = 0;
    block.used = true;
    return handleOf(index);
}
} // namespace

// The flags are not looked at: resize zero-fills in any case. The buffer is made before storeBlock
// takes the mutex, so a large request does not hold up other threads. A request for 0 bytes gives
// a valid handle to an empty block.
HGLOBAL GlobalAlloc(UINT, SIZE_T bytes)
{
    if (bytes > kGlobalMaxSize) {
        SetLastError(static_cast<DWORD>(ERROR_OUTOFMEMORY));
        return nullptr;
    }
    std::vector<BYTE> data;
    try {
        data.resize(bytes);
    } catch (const std::bad_alloc&) {
        SetLastError(static_cast<DWORD>(ERROR_OUTOFMEMORY));
        return nullptr;
    }
    return storeBlock(std::move(data));
}

HGLOBAL GlobalAllocFromBytes(std::vector<BYTE>&& bytes)
{
    if (bytes.empty() || bytes.size() > kGlobalMaxSize) {
        SetLastError(static_cast<DWORD>(bytes.empty() ? ERROR_INVALID_PARAMETER : ERROR_OUTOFMEMORY));
        return nullptr;
    }
    return storeBlock(std::move(bytes));
}

LPVOID GlobalLock(HGLOBAL memory)
{
    std::lock_guard lock(g_mutex);
    Block* block = findLocked(memory);
    if (!block) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
        return nullptr;
    }
    // An empty block gains no lock here, and the last error is left as it was.
    if (block->bytes.empty())
        return nullptr;
    // The count stops at 255, which keeps it apart from GMEM_INVALID_HANDLE in the answer of
    // GlobalFlags.
    if (block->locks < GMEM_LOCKCOUNT)
        ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    std::lock_guard lock(g_mutex);
    Block* block = findLocked(memory);
    if (!block || block->locks == 0)
        return FALSE;
    --block->locks;
    // Two locks need two calls: the first leaves 1 and returns TRUE, the second leaves 0 and
    // returns FALSE.
    return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    std::lock_guard lock(g_mutex);
    Block* block = findLocked(memory);
    return block ? block->bytes.size() : 0;
}

UINT GlobalFlags(HGLOBAL memory)
{
    std::lock_guard lock(g_mutex);
    Block* block = findLocked(memory);
    return block ? block->locks : GMEM_INVALID_HANDLE;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::vector<BYTE> freed; // released after the lock
    std::lock_guard lock(g_mutex);
    Block* block = findLocked(memory);
    if (!block) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
        return memory;
    }
    freed.swap(block->bytes);
    block->used = false;
    block->locks = 0;
    // From here on the old handle fails in findLocked, even after storeBlock has given the slot to
    // a new block.
    ++block->generation;
    g_free.push_back(static_cast<std::size_t>(block - g_blocks.data()));
    return nullptr;
}

namespace
{

// Counts references from 1, the creator's own, and is deleted by Release; the private destructor
// keeps others from doing so. The handle and the delete flag are set once, so they are read
// without the mutex.
class HGlobalLockBytes : public ILockBytes
{
  public:
    HGlobalLockBytes(HGLOBAL memory, bool deleteOnRelease)
        : m_memory(memory), m_deleteOnRelease(deleteOnRelease)
    {
    }

    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        // While references remain, another thread may delete the object right after the decrement,
        // so only `left` is used from here unless it is 0.
        const ULONG left = --m_references;
        if (left == 0) {
            // GlobalFree takes g_mutex itself, so Release must not be called with it held.
            if (m_deleteOnRelease)
                GlobalFree(m_memory);
            delete this;
        }
        return left;
    }

    HRESULT ReadAt(uint64_t offset, void* buffer, ULONG count, ULONG* read) override
    {
        if (read)
            *read = 0;
        if (!buffer && count > 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(g_mutex);
        Block* block = findLocked(m_memory);
        if (!block)
            return STG_E_INVALIDHANDLE;
        // Reading at or past the end succeeds with 0 bytes.
        if (offset >= block->bytes.size())
            return S_OK;
        // Cuts the read at the end of the block: 5 bytes asked for at offset 8 of a 10-byte block
        // give 2. The minimum is at most `count`, so the cast loses nothing.
        const auto n = static_cast<ULONG>(std::min<uint64_t>(count, block->bytes.size() - offset));
        std::memcpy(buffer, block->bytes.data() + offset, n);
        if (read)
            *read = n;
        return S_OK;
    }

    HRESULT WriteAt(uint64_t offset, const void* buffer, ULONG count, ULONG* written) override
    {
        if (written)
            *written = 0;
        if (!buffer && count > 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(g_mutex);
        Block* block = findLocked(m_memory);
        if (!block)
            return STG_E_INVALIDHANDLE;
        const uint64_t end = offset + count;
        // A write inside the present size works on a locked block too; growth does not. Writing 2
        // bytes at offset 6 of a 4-byte block makes it 8 bytes long, with bytes 4 and 5 zero.
        if (end > block->bytes.size()) {
            const HRESULT grown = resizeLocked(*block, end);
            if (FAILED(grown))
                return grown;
        }
        if (count > 0)
            std::memcpy(block->bytes.data() + offset, buffer, count);
        if (written)
            *written = count;
        return S_OK;
    }

    HRESULT Flush() override { return S_OK; }

    HRESULT SetSize(uint64_t size) override
    {
        std::lock_guard lock(g_mutex);
        Block* block = findLocked(m_memory);
        if (!block)
            return STG_E_INVALIDHANDLE;
        return resizeLocked(*block, size);
    }

    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(g_mutex);
        Block* block = findLocked(m_memory);
        if (!block)
            return STG_E_INVALIDHANDLE;
        *stat = STATSTG{};
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize = block->bytes.size();
        return S_OK;
    }

    HGLOBAL memory() const { return m_memory; }

  private:
    ~HGlobalLockBytes() = default;

    // A locked block keeps its address: it cannot grow or shrink meanwhile.
    static HRESULT resizeLocked(Block& block, uint64_t size)
    {
        // Comes before the lock test, so asking for the size the block already has succeeds even
        // while it is locked.
        if (size == block.bytes.size())
            return S_OK;
        if (block.locks > 0 || size > kGlobalMaxSize)
            return STG_E_MEDIUMFULL;
        try {
            // If this throws, the block keeps its old bytes and size.
            block.bytes.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

    std::atomic<ULONG> m_references{1};
    HGLOBAL m_memory;
    bool m_deleteOnRelease;
};

} // namespace

HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, ILockBytes** lockBytes)
{
    if (!lockBytes)
        return E_INVALIDARG;
    *lockBytes = nullptr;
    if (!memory) {
        // The block starts with no bytes and gets them through WriteAt or SetSize.
        memory = GlobalAlloc(GHND, 0);
        if (!memory)
            return E_OUTOFMEMORY;
    } else if (GlobalFlags(memory) == GMEM_INVALID_HANDLE) {
        return E_INVALIDARG;
    }
    try {
        *lockBytes = new HGlobalLockBytes(memory, deleteOnRelease != FALSE);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* lockBytes, HGLOBAL* memory)
{
    if (!memory)
        return E_INVALIDARG;
    *memory = nullptr;
    // The cast gives null both for a null pointer and for another implementation of ILockBytes.
    // The handle returned is not a new reference: with deleteOnRelease it dies with the last
    // Release.
    auto* ours = dynamic_cast<HGlobalLockBytes*>(lockBytes);
    if (!ours)
        return E_INVALIDARG;
    *memory = ours->memory();
    return S_OK;
}
