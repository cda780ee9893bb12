/*
 * Hands out byte vectors that earlier users gave back and decides which ones are worth holding on
 * to. give files a vector by capacity into the ascending list m_kept; take and takeAsGiven both go
 * through takeKept, whose first match is therefore the smallest that fits. m_keptBytes must equal
 * the summed capacities in m_kept, so whatever changes the list changes the count under the same
 * lock. The stamped table has a slot of its own and is in neither figure.
 */
#include "vxutil/ABufferPool.h"

#include <algorithm>
#include <mutex>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

ABufferPool::ABufferPool(size_t maxBuffers, size_t maxBytes) : m_maxBuffers(maxBuffers), m_maxBytes(maxBytes)
{
}

std::vector<uint8_t> ABufferPool::take(size_t atLeast)
{
    std::vector<uint8_t> bytes = takeKept(atLeast);
    bytes.clear();
    return bytes;
}

std::vector<uint8_t> ABufferPool::takeAsGiven(size_t atLeast)
{
    return takeKept(atLeast);
}

std::vector<uint8_t> ABufferPool::takeKept(size_t atLeast)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_kept.empty())
        return {};
    auto it = std::find_if(m_kept.begin(), m_kept.end(),
                           [atLeast](const std::vector<uint8_t>& b) { return b.capacity() >= atLeast; });
    if (it == m_kept.end())
        return {};
    std::vector<uint8_t> bytes = std::move(*it);
    m_kept.erase(it);
    // Moving a vector carries its storage along, so capacity() here is still the figure that give
    // added.
    m_keptBytes -= bytes.capacity();
    return bytes;
}

void ABufferPool::give(std::vector<uint8_t>& bytes)
{
    // Declared outside the locked block, so a refused buffer is freed only after the lock is
    // released.
    std::vector<uint8_t> buffer = std::move(bytes);
    bytes.clear();
    const size_t room = buffer.capacity();
    if (room < kMinKept || room > m_maxBytes || m_maxBuffers == 0)
        return; // freed on leaving
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Make way by giving up the smallest kept buffers, as long as they are smaller than this one.
        size_t freeable = 0, count = 0;
        // Only counts at first, so a refusal at the check below leaves the pool as it was. With a
        // 100 MiB bound and 10, 20 and 60 MiB kept, a 30 MiB buffer marks the 10 and the 20, since
        // 60 + 30 fits.
        while ((m_kept.size() - count + 1 > m_maxBuffers || m_keptBytes - freeable + room > m_maxBytes) &&
               count < m_kept.size() && m_kept[count].capacity() < room)
            freeable += m_kept[count++].capacity();
        if (m_kept.size() - count + 1 > m_maxBuffers || m_keptBytes - freeable + room > m_maxBytes)
            return;
        for (size_t i = 0; i < count; ++i)
            std::vector<uint8_t>().swap(m_kept[i]);
        m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(count));
        m_keptBytes -= freeable;
        auto at = std::lower_bound(m_kept.begin(), m_kept.end(), room,
                                   [](const std::vector<uint8_t>& b, size_t r) { return b.capacity() < r; });
        m_kept.insert(at, std::move(buffer));
        m_keptBytes += room;
    }
}

ABufferPool::StampedTable ABufferPool::takeStampedTable()
{
    std::lock_guard<std::mutex> hold(m_lock);
    StampedTable table = std::move(m_stamped);
    // The move empties the vector but only copies stamp and stampedBytes; without this reset the
    // empty slot would still claim stamped bytes.
    m_stamped = StampedTable{};
    return table;
}

void ABufferPool::giveStampedTable(StampedTable& table)
{
    StampedTable given = std::move(table);
    table = StampedTable{};
    if (given.bytes.capacity() > m_maxBytes || m_maxBuffers == 0)
        return; // freed on leaving
    std::lock_guard<std::mutex> hold(m_lock);
    if (given.bytes.capacity() >= m_stamped.bytes.capacity())
        std::swap(given, m_stamped); // the smaller one is freed on leaving
}

const std::shared_ptr<ABufferPool>& ABufferPool::forReading()
{
    // Lives until the process ends (archives of static objects may be destroyed late).
    static const auto* pool =
        new std::shared_ptr<ABufferPool>(std::make_shared<ABufferPool>(4, size_t{256} << 20));
    return *pool;
}

void ABufferPool::clear()
{
    // Swapped into locals so that the memory is freed after the lock is released.
    std::vector<std::vector<uint8_t>> kept;
    StampedTable stamped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        kept.swap(m_kept);
        m_keptBytes = 0;
        std::swap(stamped, m_stamped);
    }
}

size_t ABufferPool::keptBuffers() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_kept.size();
}

size_t ABufferPool::keptBytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_keptBytes;
}

void vxKeepFreedMemory()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    });
#endif
}
