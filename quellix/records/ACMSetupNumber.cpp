/*
 * Reads a message of three 32-bit words straight into the body, reversed or not, leaving its swap
 * table to a compile-time check of the layout.
 */
#include "quellix/records/ACMSetupNumber.h"

#include <iterator>

namespace
{
constexpr AMsgField kSwap[] = {{0, 4, 1}, {4, 4, 1}, {8, 4, 1}};
// Save reverses the body word by word: the table must be exactly the body's words.
static_assert(AMsgSwapPlan(kSwap, std::size(kSwap)).LeadingWords() * 4 == ACMSetupNumber::kBodySize);
} // namespace

const ACMLayout ACMSetupNumber::kLayout = {"ACMSetupNumber", kSwap, std::size(kSwap)};

ACMSetupNumber::ACMSetupNumber() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMSetupNumber::~ACMSetupNumber() = default;

int ACMSetupNumber::Save(const char* buffer, uint32_t& length, int swap)
{
    // A longer buffer is accepted: 12 bytes are read and length is set to 12, the number consumed.
    if (!buffer || length < kBodySize)
        return 0;
    length = kBodySize;
    const auto* wire = reinterpret_cast<const uint8_t*>(buffer);
    if (swap)
        vxSwapWords<kBodySize / 4>(Body(), wire);
    else
        vxCopyFixed<kBodySize>(Body(), wire);
    return 1;
}
