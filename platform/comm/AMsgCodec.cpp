/*
 * Reverses the byte order of table-described fields, measures how far a table reaches, and moves
 * text in and out of fixed-size fields. A prepared plan handles whole runs of fields in one loop
 * each and falls back to the field-by-field swap when the table could not be planned. Both forms
 * go through `memcpy`, so fields need no alignment.
 */
#include "comm/AMsgCodec.h"

#include <algorithm>

void vxSwapFields(uint8_t* base, const AMsgField* fields, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const AMsgField& f = fields[i];
        const uint32_t stride = f.stride ? f.stride : f.width;
        uint8_t* p = base + f.offset;
        for (uint16_t k = 0; k < f.count; ++k, p += stride) {
            switch (f.width) {
            case 2: {
                uint16_t v;
                std::memcpy(&v, p, 2);
                v = __builtin_bswap16(v);
                std::memcpy(p, &v, 2);
                break;
            }
            case 4: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v = __builtin_bswap32(v);
                std::memcpy(p, &v, 4);
                break;
            }
            case 8: {
                uint64_t v;
                std::memcpy(&v, p, 8);
                v = __builtin_bswap64(v);
                std::memcpy(p, &v, 8);
                break;
            }
            default:
                std::reverse(p, p + f.width);
            }
        }
    }
}

void AMsgSwapPlan::applyRuns(uint8_t* body, const uint8_t* wire) const
{
    // The fallback ignores `wire` and reverses `body` in place, so the received bytes must already
    // have been copied there.
    if (!m_planned) {
        vxSwapFields(body, m_fields, m_fieldCount);
        return;
    }
    // The plan is read into locals: the stores into the body could otherwise be taken to
    // change it, and every loop would read it again.
    const size_t runs = m_runCount;
    for (size_t i = 0; i < runs; ++i) {
        const Run r = m_runs[i];
        uint8_t* to = body + r.offset;
        const uint8_t* from = wire + r.offset;
        // With a stride wider than the field, `end` lies past the last field's bytes. It is only
        // compared against, and whole strides from the start land on it exactly.
        const uint8_t* const end = from + size_t(r.count) * r.stride;
        switch (r.width) {
        case 4:
            if (r.stride == 4) {
                // Packed: two fields at a time, as one 64-bit word reversed and its halves
                // exchanged back.
                for (; end - from >= 8; to += 8, from += 8) {
                    uint64_t v;
                    std::memcpy(&v, from, 8);
                    // Bytes 01 02 03 04 05 06 07 08 must become 04 03 02 01 08 07 06 05. The full
                    // reversal gives 08 to 01, and exchanging the halves puts the two fields back
                    // in order.
                    v = __builtin_bswap64(v);
                    v = (v << 32) | (v >> 32);
                    std::memcpy(to, &v, 8);
                }
            }
            // Takes what the pairs left over: a packed run of 5 fields goes as two pairs and one
            // single here. Spaced runs are done entirely by this loop.
            for (; from != end; to += r.stride, from += r.stride)
                swapInto<uint32_t>(to, from);
            break;
        case 8:
            for (; from != end; to += r.stride, from += r.stride)
                swapInto<uint64_t>(to, from);
            break;
        case 2:
            for (; from != end; to += r.stride, from += r.stride)
                swapInto<uint16_t>(to, from);
            break;
        default:
            for (; from != end; to += r.stride, from += r.stride)
                std::reverse(to, to + r.width);
        }
    }
}

size_t vxFieldsEnd(const AMsgField* fields, size_t n)
{
    size_t end = 0;
    for (size_t i = 0; i < n; ++i) {
        const AMsgField& f = fields[i];
        const uint32_t stride = f.stride ? f.stride : f.width;
        // An empty entry must be skipped, since `count - 1` would turn into a huge unsigned factor
        // below.
        if (f.count == 0)
            continue;
        // The gap after the last element is not counted: offset 4, width 2, count 3 and stride 8
        // end at 4 + 16 + 2 = 22. The maximum is needed because entries may come in any order.
        end = std::max<size_t>(end, f.offset + static_cast<size_t>(stride) * (f.count - 1) + f.width);
    }
    return end;
}

std::string vxGetText(const uint8_t* field, size_t n)
{
    const void* nul = std::memchr(field, 0, n);
    size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : n;
    return std::string(reinterpret_cast<const char*>(field), len);
}

void vxSetText(uint8_t* field, size_t n, std::string_view text)
{
    // Without this exit `n - 1` would wrap around and the copy would overrun the field.
    if (n == 0)
        return;
    // A 4-byte field given "abcd" holds "abc" and a NUL. `text` must not overlap the field, as
    // `memcpy` requires.
    size_t len = std::min(text.size(), n - 1);
    std::memcpy(field, text.data(), len);
    std::memset(field + len, 0, n - len);
}
