/*
 * Holds one chunk of file bytes in a fixed body and keeps its byte count within the data block.
 */
#include "quellix/records/ACMICCData.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 1}, {324, 4, 1}, {16712, 4, 1}, {16716, 4, 1}, {16720, 4, 1}};
} // namespace

const ACMLayout ACMICCData::kLayout = {"ACMICCData", kSwap, std::size(kSwap)};

ACMICCData::ACMICCData() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMICCData::~ACMICCData() = default;

uint32_t ACMICCData::GetDataLength() const
{
    const int32_t n = GetByteCount();
    return n >= 0 && static_cast<uint32_t>(n) <= kDataMax ? static_cast<uint32_t>(n) : 0;
}

void ACMICCData::SetData(const void* data, uint32_t n)
{
    // A length of 20000 is cut to 16384; bytes past n keep their earlier content, so readers must
    // go by the count.
    n = std::min(n, kDataMax);
    if (n && data)
        vxCopyBytes(m_body.data() + kDataOffset, data, n);
    SetByteCount(static_cast<int32_t>(data ? n : 0));
}
