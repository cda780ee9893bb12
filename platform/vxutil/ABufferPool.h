// Byte buffers kept for reuse. Saving a large document fills buffers of many megabytes; freed, they
// go back to the system, and the next save pays for touching fresh pages again. A pool that the
// document or the archive context owns keeps them: the archive takes its block buffer from it, a
// compound-file stream that takes a buffer over gives it back once the file is written (or the
// stream dropped), and the next save finds its memory warm. The pool is bounded by a number of
// buffers and a number of bytes; what does not fit is freed. It may be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Keeps the buffer's room for a later take (its contents are dropped) when it fits the bounds,
    // giving up smaller kept buffers for a larger one; frees it otherwise. The vector is left empty.
    void give(std::vector<uint8_t>& bytes);
    // Frees every kept buffer.
    void clear();

    size_t keptBuffers() const;
    size_t keptBytes() const;

  private:
    const size_t m_maxBuffers;
    const size_t m_maxBytes;
    mutable std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_kept; // ascending by capacity
    size_t m_keptBytes = 0;
};
