// The one codec every message body goes through. A message keeps its body as bytes in wire layout
// (host order once decoded); its swap list is a table of fields { offset, width, count, stride }
// that `vxSwapFields` reverses in place. Reads of received bodies go through `AMsgReader`, which
// never hands out bytes beyond the received length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// `count` fields of `width` bytes (2, 4 or 8) starting at `offset`, `stride` bytes apart
// (0: packed, stride = width).
struct AMsgField {
    uint32_t offset;
    uint16_t width;
    uint16_t count = 1;
    uint32_t stride = 0;
};

// Copies a block of bytes. Kept out of line so that block copies of a size known when compiling go
// through the C library's copy, which is faster for large blocks than the inline copy the compiler
// would make of them.
void vxCopyBytes(void* dst, const void* src, size_t n);

// A block copy of a size known when compiling: inline when small, the C library's copy otherwise.
template <size_t N> inline void vxCopyFixed(void* dst, const void* src)
{
    if constexpr (N <= 256)
        std::memcpy(dst, src, N);
    else
        vxCopyBytes(dst, src, N);
}

// Reverses every field of the table within `base`. The table must fit the block it describes.
void vxSwapFields(uint8_t* base, const AMsgField* fields, size_t n);
template <size_t N> inline void vxSwapFields(uint8_t* base, const AMsgField (&fields)[N])
{
    vxSwapFields(base, fields, N);
}
// The end of the furthest field of the table (to check a table against its block's size).
size_t vxFieldsEnd(const AMsgField* fields, size_t n);

// Typed access to a body in host order; unaligned offsets are fine.
template <typename T> inline T vxGetField(const uint8_t* body, size_t offset)
{
    T v;
    std::memcpy(&v, body + offset, sizeof v);
    return v;
}
template <typename T> inline void vxSetField(uint8_t* body, size_t offset, T v)
{
    std::memcpy(body + offset, &v, sizeof v);
}

// A 32-bit number of a received body, in host order (`swap`: the body is in the other order).
inline int32_t vxPeekI32(const uint8_t* p, int swap)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(swap ? __builtin_bswap32(v) : v);
}

// The text of a char[n] field: the bytes up to the first NUL, never more than n.
std::string vxGetText(const uint8_t* field, size_t n);
// Writes a text into a char[n] field: at most n - 1 bytes, the rest zero-filled.
void vxSetText(uint8_t* field, size_t n, std::string_view text);

// Bounded reading of a received body.
class AMsgReader
{
  public:
    AMsgReader(const void* data, size_t length) : m_data(static_cast<const uint8_t*>(data)), m_length(length)
    {
    }
    // The next `n` bytes, or null (position unchanged) when fewer remain.
    const uint8_t* Take(size_t n)
    {
        if (n > m_length - m_pos)
            return nullptr;
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    // The next `n` bytes without consuming them, or null.
    const uint8_t* Peek(size_t n) const { return n > m_length - m_pos ? nullptr : m_data + m_pos; }
    size_t Remaining() const { return m_length - m_pos; }
    size_t Position() const { return m_pos; }

  private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_pos = 0;
};

// True when `count` entries of `entrySize` bytes fit the bytes that remain (negative counts never).
inline bool vxCountFits(int64_t count, size_t entrySize, size_t remaining)
{
    // Once the count is bounded by the remaining bytes the product cannot overflow 64 bits.
    if (count < 0)
        return false;
    if (static_cast<uint64_t>(count) > remaining)
        return entrySize == 0;
    return static_cast<uint64_t>(count) * entrySize <= remaining;
}
