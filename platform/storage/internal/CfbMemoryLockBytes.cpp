/*
 * Implements lock bytes over a vector that grows on demand, with a mutex around access to the
 * block and an atomic count deciding its lifetime. ReadAt and WriteAt copy ranges, while bytes,
 * replace and take pass the whole block in or out.
 */
#include "storage/internal/CfbMemoryLockBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cfb
{

namespace
{
// 1 TiB; the cap also keeps offset plus count from wrapping 64 bits.
constexpr uint64_t kMaxBytes = uint64_t{1} << 40;
}

ULONG MemoryLockBytes::AddRef()
{
    return ++m_refs;
}

ULONG MemoryLockBytes::Release()
{
    // Kept in a local because no member may be touched after delete.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT MemoryLockBytes::ReadAt(uint64_t offset, void* buffer, ULONG count, ULONG* read)
{
    if (read)
        *read = 0;
    if (!buffer && count > 0)
        return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (offset >= m_bytes.size())
        return S_OK;
    // Clips at the end: with 100 bytes held, reading 20 at offset 90 gives 10. Starting at or past
    // the end succeeds with 0 read.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, m_bytes.size() - offset));
    std::memcpy(buffer, m_bytes.data() + offset, n);
    if (read)
        *read = static_cast<ULONG>(n);
    return S_OK;
}

HRESULT MemoryLockBytes::WriteAt(uint64_t offset, const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (!buffer && count > 0)
        return STG_E_INVALIDPOINTER;
    // Testing offset first keeps the subtraction from wrapping.
    if (offset > kMaxBytes || count > kMaxBytes - offset)
        return STG_E_MEDIUMFULL;
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        // Growth fills any gap with zeros: 4 bytes written at offset 10 of a 6-byte block leave
        // bytes 6 to 9 zero.
        if (offset + count > m_bytes.size())
            m_bytes.resize(static_cast<size_t>(offset + count));
    } catch (const std::bad_alloc&) {
        return STG_E_MEDIUMFULL;
    }
    if (count > 0)
        std::memcpy(m_bytes.data() + offset, buffer, count);
    if (written)
        *written = count;
    return S_OK;
}

HRESULT MemoryLockBytes::SetSize(uint64_t size)
{
    if (size > kMaxBytes)
        return STG_E_MEDIUMFULL;
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        m_bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return STG_E_MEDIUMFULL;
    }
    return S_OK;
}

HRESULT MemoryLockBytes::Stat(STATSTG* stat, DWORD)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *stat = STATSTG{};
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize = m_bytes.size();
    return S_OK;
}

std::vector<uint8_t> MemoryLockBytes::bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

void MemoryLockBytes::replace(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes = std::move(bytes);
}

std::vector<uint8_t> MemoryLockBytes::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> out;
    // The swap hands over the storage without copying.
    out.swap(m_bytes);
    return out;
}

} // namespace cfb
