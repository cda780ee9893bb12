#include "quellix/records/ACMJobInfo.h"

#include <iterator>

namespace
{
constexpr AMsgField kSwap[] = {{0, 4}, {388, 4, 6}};
// Save reverses these two runs itself: the table must stay exactly them.
static_assert(std::size(kSwap) == 2 && kSwap[0].offset == 0 && kSwap[0].width == 4 && kSwap[0].count == 1 &&
              kSwap[1].offset == 388 && kSwap[1].width == 4 && kSwap[1].count == 6);
const ACMLayout kJobInfoLayout = {"ACMJobInfo", kSwap, std::size(kSwap)};
} // namespace

ACMJobInfo::ACMJobInfo() : ACMVersionedMsg(kJobInfoLayout, nullptr, 0)
{
    SetVersion(2);
}

ACMJobInfo::~ACMJobInfo() = default;

int ACMJobInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer || length < kHeadSize)
        return 0;
    const auto* wire = reinterpret_cast<const uint8_t*>(buffer);
    const bool second = vxPeekI32(wire, swap) > 1;
    if (second && length < kBodySize)
        return 0;
    if (second)
        vxCopyFixed<kBodySize>(Body(), wire);
    else
        vxCopyFixed<kHeadSize>(Body(), wire);
    length = length >= kBodySize ? kBodySize : kHeadSize;
    if (swap) {
        // Read from the received bytes, so that no load waits for the copy's stores.
        vxSwapWords<1>(Body(), wire);
        vxSwapWords<6>(Body() + 388, wire + 388);
    }
    return 1;
}
