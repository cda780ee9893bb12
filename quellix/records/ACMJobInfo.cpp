#include "ACMJobInfo.h"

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
    std::memcpy(body_.data(), other.body_.data(), both ? kBodySize : kHeadSize);
    size = other.size;
    return *this;
}

int ACMJobInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer || length < kHeadSize)
        return 0;
    std::array<uint8_t, kHeadSize> head;
    std::memcpy(head.data(), buffer, kHeadSize);
    if (swap)
        vxSwapFields(head.data(), kSwap);
    const bool second = vxGetField<int32_t>(head.data(), 0) > 1;
    if (second && length < kBodySize)
        return 0;
    std::memcpy(body_.data(), head.data(), kHeadSize);
    if (second)
        std::memcpy(body_.data() + kHeadSize, buffer + kHeadSize, kBodySize - kHeadSize);
    length = length >= kBodySize ? kBodySize : kHeadSize;
    return 1;
}
