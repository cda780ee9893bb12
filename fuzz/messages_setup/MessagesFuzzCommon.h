// Shared by the message fuzz targets: the first byte picks the class (and the swap flag), the rest
// is the body handed to `Save`. A body that decodes must encode again, and what it encodes must
// decode to the same bytes.
#pragma once

#include "quellix/records/ACMMsgFactory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline void vxFuzzMessage(const char* const* classes, size_t count, const uint8_t* data, size_t size)
{
    if (size < 1 || count == 0)
        return;
    const size_t pick = data[0] % count;
    const int swap = (data[0] / count) & 1;
    auto m = vxCreateMsgByClass(classes[pick]);
    if (!m)
        __builtin_trap();
    uint32_t n = static_cast<uint32_t>(size - 1);
    if (!m->Save(reinterpret_cast<const char*>(data + 1), n, swap))
        return;
    if (n > size - 1)
        __builtin_trap(); // consumed more than it received
    std::vector<char> out(m->Size());
    uint32_t len = static_cast<uint32_t>(out.size());
    if (!m->Get(out.data(), len) || len != out.size())
        __builtin_trap();
    auto again = vxCreateMsgByClass(classes[pick]);
    uint32_t n2 = len;
    if (!again->Save(out.data(), n2, 0))
        __builtin_trap();
    std::vector<char> out2(again->Size());
    uint32_t len2 = static_cast<uint32_t>(out2.size());
    if (!again->Get(out2.data(), len2) || out2 != out)
        __builtin_trap();
}
