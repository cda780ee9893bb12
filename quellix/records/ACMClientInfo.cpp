/*
 * Sets up a fixed message whose three 32-bit numbers are swapped by table and whose version starts
 * at 1.
 */
#include "quellix/records/ACMClientInfo.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 1}, {132, 4, 1}, {136, 4, 1}};
} // namespace

const ACMLayout ACMClientInfo::kLayout = {"ACMClientInfo", kSwap, std::size(kSwap)};

ACMClientInfo::ACMClientInfo() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMClientInfo::~ACMClientInfo() = default;
