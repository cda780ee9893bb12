/*
 * Carries one file block of up to 16384 bytes in a fixed body, with the byte count at 328 telling
 * how much of the data area is meaningful.
 */
#include "quellix/records/ACMSendFileDataInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 1}, {324, 4, 1}, {328, 4, 1}, {16716, 4, 1}, {16720, 4, 1}};
} // namespace

const ACMLayout ACMSendFileDataInfo::kLayout = {"ACMSendFileDataInfo", kSwap, std::size(kSwap)};

ACMSendFileDataInfo::ACMSendFileDataInfo() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMSendFileDataInfo::~ACMSendFileDataInfo() = default;

uint32_t ACMSendFileDataInfo::GetDataLength() const
{
    const int32_t n = GetByteCount();
    return n >= 0 && static_cast<uint32_t>(n) <= kDataMax ? static_cast<uint32_t>(n) : 0;
}

void ACMSendFileDataInfo::SetData(const void* data, uint32_t n)
{
    // A longer input is cut, not refused: 20000 bytes store 16384, and bytes past a shorter block
    // keep their old contents.
    n = std::min(n, kDataMax);
    if (n && data)
        vxCopyBytes(m_body.data() + kDataOffset, data, n);
    SetByteCount(static_cast<int32_t>(data ? n : 0));
}
