#include "quellix/records/ACMJobInfo.h"

#include <iterator>

namespace {
const AMsgField kSwap[] = {{0, 4}, {388, 4, 6}};
const ACMLayout kJobInfoLayout = {"ACMJobInfo", kSwap, std::size(kSwap)};
} // namespace

ACMJobInfo::ACMJobInfo() : ACMFixedMsg(kJobInfoLayout) { SetI32(0, 2); }

ACMJobInfo::~ACMJobInfo() = default;

ACMJobInfo& ACMJobInfo::operator=(const ACMJobInfo& other)
{
    if (this == &other)
        return *this;
    const bool both = GetVersion() > 1 && other.GetVersion() > 1;
    vxCopyBytes(m_body.data(), other.m_body.data(), both ? kBodySize : kHeadSize);
    size = other.size;
    return *this;
}

int ACMJobInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer || length < kHeadSize)
        return 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer);
    const bool second = vxPeekI32(b, swap) > 1;
    if (second && length < kBodySize)
        return 0;
    vxCopyBytes(m_body.data(), b, second ? kBodySize : kHeadSize);
    if (swap)
        vxSwapFields(m_body.data(), kSwap);
    length = length >= kBodySize ? kBodySize : kHeadSize;
    return 1;
}
