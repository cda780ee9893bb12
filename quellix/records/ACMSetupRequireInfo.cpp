/*
 * Sets up a 200-byte request in which the numbers at 0 and 196 are swapped and the name between
 * them is not.
 */
#include "quellix/records/ACMSetupRequireInfo.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 1}, {196, 4, 1}};
} // namespace

const ACMLayout ACMSetupRequireInfo::kLayout = {"ACMSetupRequireInfo", kSwap, std::size(kSwap)};

ACMSetupRequireInfo::ACMSetupRequireInfo() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMSetupRequireInfo::~ACMSetupRequireInfo() = default;
