/*
 * Byte-swaps the integers at 0, 4 and 328 and leaves the 320-byte name between them alone.
 */
#include "quellix/records/ACMSetupChange.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 1}, {4, 4, 1}, {328, 4, 1}};
} // namespace

const ACMLayout ACMSetupChange::kLayout = {"ACMSetupChange", kSwap, std::size(kSwap)};

ACMSetupChange::ACMSetupChange() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMSetupChange::~ACMSetupChange() = default;
