// The one codec every message body goes through. A message keeps its body as bytes in wire layout
// (host order once decoded); its swap list is a table of fields { offset, width, count, stride }
// that `vxSwapFields` reverses in place. Reads of received bodies go through `AMsgReader`, which
// never hands out bytes beyond the received length.
#pragma once

#include <algorithm>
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

// Copies a block of bytes through the C library's copy, which is faster for large blocks than the
// inline copy the compiler would make of a size known when compiling: the size is hidden from the
// optimiser, so the call goes straight to the library (no call of a wrapper on the way).
inline void vxCopyBytes(void* dst, const void* src, size_t n)
{
    asm("" : "+r"(n));
    if (n)
        std::memcpy(dst, src, n);
}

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

// A swap table prepared once per message class, so that decoding a small body of the other byte
// order costs little more than copying it: fields that follow each other in the table with the same
// width and spacing are merged into runs, and each run is reversed by one loop of its width (the
// width is looked at once per run, not once per field). Each field is read from the received bytes
// rather than from the copy just made of them, so that no read waits for that copy's stores. A
// table whose fields overlap, or that needs more runs than the plan holds, is swapped through
// `vxSwapFields`; either way the result is that of `vxSwapFields` on the copy.
class AMsgSwapPlan
{
  public:
    static constexpr size_t kMaxRuns = 8;

    constexpr AMsgSwapPlan(const AMsgField* fields, size_t n) : m_fields(fields), m_fieldCount(n)
    {
        for (size_t i = 0; i < n && m_planned; ++i) {
            const AMsgField& f = fields[i];
            if (f.count == 0)
                continue;
            const uint32_t stride = f.stride ? f.stride : f.width;
            if (m_runCount > 0) {
                Run& last = m_runs[m_runCount - 1];
                // The spacing of the merged run: the run's own, the field's own, or the distance
                // between two single elements.
                const uint64_t spacing = last.count > 1           ? last.stride
                                         : f.count > 1            ? stride
                                         : f.offset > last.offset ? f.offset - last.offset
                                                                  : 0;
                if (last.width == f.width && spacing >= f.width && spacing <= UINT32_MAX &&
                    f.offset == last.offset + uint64_t(last.count) * spacing &&
                    (f.count == 1 || stride == spacing) && uint64_t(last.count) + f.count <= UINT32_MAX) {
                    last.stride = static_cast<uint32_t>(spacing);
                    last.count += f.count;
                    continue;
                }
            }
            if (m_runCount == kMaxRuns || (f.count > 1 && stride < f.width))
                m_planned = false;
            else
                m_runs[m_runCount++] = Run{f.offset, f.count, stride, f.width};
        }
        for (size_t i = 0; i < m_runCount && m_planned; ++i)
            for (size_t j = i + 1; j < m_runCount; ++j)
                if (m_runs[i].overlaps(m_runs[j]))
                    m_planned = false;
        if (!m_planned)
            m_runCount = 0;
        if (m_runCount == 1 && m_runs[0].offset == 0 && m_runs[0].width == 4 && m_runs[0].stride == 4)
            m_leadingWords = m_runs[0].count;
        planElements();
    }

    // The number of 32-bit fields when the table is one packed run of them from the body's first
    // byte, else 0. A body of exactly that many words is swapped whole by `vxSwapWords`.
    constexpr uint32_t LeadingWords() const { return m_leadingWords; }

    // `body` holds a copy of the received bytes `wire` (or is `wire` itself): reverses every field
    // of the table in `body`, which must hold the table's fields.
    void Apply(uint8_t* body, const uint8_t* wire) const
    {
        // A small table (its fields end at m_end2, never 0 then): one loop per width over the
        // fields' offsets, nothing else to decide.
        const uint8_t end2 = m_end2;
        if (end2) {
            const uint8_t end8 = m_end8;
            const uint8_t endPairs = m_endPairs;
            const uint8_t end4 = m_end4;
            size_t i = 0;
            for (; i < end8; ++i)
                swapInto<uint64_t>(body + m_offsets[i], wire + m_offsets[i]);
            for (; i < endPairs; ++i)
                swapPairInto(body + m_offsets[i], wire + m_offsets[i]);
            for (; i < end4; ++i)
                swapInto<uint32_t>(body + m_offsets[i], wire + m_offsets[i]);
            for (; i < end2; ++i)
                swapInto<uint16_t>(body + m_offsets[i], wire + m_offsets[i]);
            return;
        }
        applyRuns(body, wire);
    }

    // The number of runs (0 when the table is swapped field by field).
    size_t RunCount() const { return m_runCount; }

  private:
    // The general form: every run by its width, or field by field when the table has no plan
    // (out of line, so that the small-table form above stays short where it is inlined).
    void applyRuns(uint8_t* body, const uint8_t* wire) const;

    struct Run {
        uint32_t offset = 0;
        uint32_t count = 0;
        uint32_t stride = 0;
        uint16_t width = 0;

        constexpr uint64_t end() const { return offset + uint64_t(count - 1) * stride + width; }
        constexpr bool overlaps(const Run& other) const
        {
            return offset < other.end() && other.offset < end();
        }
    };

    // A planned table of at most kMaxElements fields of 2, 4 or 8 bytes within the first 64 KiB is
    // also kept as the list of its fields' offsets, grouped by width (8, then pairs of packed
    // 4-byte fields, then single 4-byte fields, then 2): the per-message cost of a small body is
    // then that of its fields alone, and two neighbouring 32-bit fields cost one step.
    constexpr void planElements()
    {
        if (!m_planned)
            return;
        size_t total = 0;
        for (size_t i = 0; i < m_runCount; ++i) {
            const Run& r = m_runs[i];
            if ((r.width != 2 && r.width != 4 && r.width != 8) || r.end() > 0x10000)
                return;
            total += r.count;
            if (total > kMaxElements)
                return;
        }
        size_t n = 0;
        // Widths 8, 4 in pairs (0), 4 left single, 2.
        for (uint16_t width : {uint16_t(8), uint16_t(0), uint16_t(4), uint16_t(2)}) {
            for (size_t i = 0; i < m_runCount; ++i) {
                const Run& r = m_runs[i];
                const bool packedWords = r.width == 4 && r.stride == 4;
                if (width == 0) {
                    if (packedWords)
                        for (uint32_t k = 0; k + 1 < r.count; k += 2)
                            m_offsets[n++] = static_cast<uint16_t>(r.offset + k * 4);
                    continue;
                }
                if (r.width != width)
                    continue;
                // A packed run of 32-bit fields went in pairs above but for its odd last field.
                for (uint32_t k = packedWords ? r.count & ~1u : 0; k < r.count; ++k)
                    m_offsets[n++] = static_cast<uint16_t>(r.offset + k * r.stride);
            }
            if (width == 8)
                m_end8 = static_cast<uint8_t>(n);
            else if (width == 0)
                m_endPairs = static_cast<uint8_t>(n);
            else if (width == 4)
                m_end4 = static_cast<uint8_t>(n);
            else
                m_end2 = static_cast<uint8_t>(n);
        }
        if (n == 0)
            m_end8 = m_endPairs = m_end4 = m_end2 = 0;
    }

    // Two neighbouring 32-bit fields, each reversed: the 64-bit word reversed and its halves
    // exchanged back.
    static void swapPairInto(uint8_t* to, const uint8_t* from)
    {
        uint64_t v;
        std::memcpy(&v, from, sizeof v);
        v = __builtin_bswap64(v);
        v = (v << 32) | (v >> 32);
        std::memcpy(to, &v, sizeof v);
    }

    template <typename T> static void swapInto(uint8_t* to, const uint8_t* from)
    {
        T v;
        std::memcpy(&v, from, sizeof v);
        if constexpr (sizeof(T) == 2)
            v = __builtin_bswap16(v);
        else if constexpr (sizeof(T) == 4)
            v = __builtin_bswap32(v);
        else
            v = __builtin_bswap64(v);
        std::memcpy(to, &v, sizeof v);
    }

    const AMsgField* m_fields;
    size_t m_fieldCount;
    uint32_t m_leadingWords = 0;
    Run m_runs[kMaxRuns]{};
    size_t m_runCount = 0;
    bool m_planned = true;
    // The small-table form (planElements; m_end2 is 0 without it).
    static constexpr size_t kMaxElements = 24;
    uint8_t m_end8 = 0;
    uint8_t m_endPairs = 0;
    uint8_t m_end4 = 0;
    uint8_t m_end2 = 0;
    uint16_t m_offsets[kMaxElements]{};
};

// Copies `Words` 32-bit fields from `from` to `to`, each reversed: the decode of a body of the other
// byte order that holds nothing else, with no copy made first.
template <size_t Words> inline void vxSwapWords(uint8_t* to, const uint8_t* from)
{
    for (size_t i = 0; i < Words; ++i) {
        uint32_t v;
        std::memcpy(&v, from + 4 * i, 4);
        v = __builtin_bswap32(v);
        std::memcpy(to + 4 * i, &v, 4);
    }
}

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
