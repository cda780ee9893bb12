// Byte buffers kept for reuse. Saving a large document fills buffers of many megabytes; freed, they
// go back to the system, and the next save pays for touching fresh pages again. A pool that the
// document or the archive context owns keeps them: the archive takes its block buffer from it, a
// compound-file stream that takes a buffer over gives it back once the file is written (or the
// stream dropped), and the next save finds its memory warm. The pool is bounded by a number of
// buffers and a number of bytes; what does not fit is freed. It may be shared between threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ABufferPool
{
  public:
    // Buffers smaller than this are not worth keeping (the allocator reuses them cheaply).
    static constexpr size_t kMinKept = 64 * 1024;

    explicit ABufferPool(size_t maxBuffers = 16, size_t maxBytes = size_t{512} << 20);
    ABufferPool(const ABufferPool&) = delete;
    ABufferPool& operator=(const ABufferPool&) = delete;

    // An empty buffer: the smallest kept one with room for atLeast bytes, else a new one with no
    // room (a kept one too small would only be given up when the caller grows it).
    std::vector<uint8_t> take(size_t atLeast);
    // As take, but the buffer comes as it was given, with its size and bytes: a reader or writer
    // that writes over every byte it uses then grows into bytes already there instead of
    // clearing megabytes first.
    std::vector<uint8_t> takeAsGiven(size_t atLeast);
    // Keeps the buffer (its room and its bytes, for takeAsGiven) for a later take when it fits the
    // bounds, giving up smaller kept buffers for a larger one; frees it otherwise. The vector is
    // left empty.
    void give(std::vector<uint8_t>& bytes);
    // Frees every kept buffer, the stamped table too.
    void clear();

    // The process's pool for the buffers that loads read streams into (a few, bounded): the next
    // load of a large document finds its memory touched already.
    static const std::shared_ptr<ABufferPool>& forReading();

    size_t keptBuffers() const;
    size_t keptBytes() const;

    // What the saves through this pool needed at most: the largest outermost block and the
    // largest object-identity table, so that the next save starts with that room instead of
    // growing into it (growing copies, and a small kept buffer taken first would be outgrown).
    void noteBlockSize(size_t bytes) { raise(m_blockHint, bytes); }
    size_t blockSizeHint() const { return m_blockHint.load(std::memory_order_relaxed); }
    void noteTableSize(size_t bytes) { raise(m_tableHint, bytes); }
    size_t tableSizeHint() const { return m_tableHint.load(std::memory_order_relaxed); }

    // A table whose entries carry the stamp of the store that wrote them (an object-identity
    // table): kept apart from the other buffers, with the last stamp its stores used and how many
    // of its leading bytes hold only entries stamped so (up to that stamp, or zero), so that the
    // next store takes it with a later stamp and reads every older entry as empty instead of
    // clearing the table first. One is kept (a larger one given replaces it); one larger than the
    // pool's byte bound is freed.
    struct StampedTable {
        std::vector<uint8_t> bytes;
        uint8_t stamp = 0;       // 0: no store stamped it
        size_t stampedBytes = 0; // the leading bytes whose entries carry a stamp up to `stamp`
    };
    // The kept table (the vector left empty when none is kept).
    StampedTable takeStampedTable();
    // Keeps the table for the next take (its vector left empty).
    void giveStampedTable(StampedTable& table);

  private:
    std::vector<uint8_t> takeKept(size_t atLeast);
    static void raise(std::atomic<size_t>& hint, size_t bytes)
    {
        size_t now = hint.load(std::memory_order_relaxed);
        while (bytes > now && !hint.compare_exchange_weak(now, bytes, std::memory_order_relaxed)) {
        }
    }

    const size_t m_maxBuffers;
    const size_t m_maxBytes;
    mutable std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_kept; // ascending by capacity
    size_t m_keptBytes = 0;
    std::atomic<size_t> m_blockHint{0};
    std::atomic<size_t> m_tableHint{0};
    StampedTable m_stamped; // under m_lock
};

// Sets how the process's allocator hands freed memory back to the system. A design document of a
// hundred thousand figures frees tens of megabytes when it is closed or read again; by default the
// allocator returns the top of its heap as soon as more than a little lies free there (and moves
// its limits as large blocks come and go), so the next load touches fresh pages again, at the cost
// of a page fault for every 4 KiB. After this call up to 128 MiB of freed heap stay with the
// process, and blocks under 32 MiB come from the heap (larger ones are mapped and unmapped on
// their own). Called once at start-up by the applications; calling it again does nothing more.
void vxKeepFreedMemory();
