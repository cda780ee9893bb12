/*
 * Sets up a 588-byte request whose numbers at 0, 580 and 584 are swapped, its texts not.
 */
#include "quellix/records/ACMShowDrvOpt.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 1}, {580, 4, 1}, {584, 4, 1}};
} // namespace

const ACMLayout ACMShowDrvOpt::kLayout = {"ACMShowDrvOpt", kSwap, std::size(kSwap)};

ACMShowDrvOpt::ACMShowDrvOpt() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMShowDrvOpt::~ACMShowDrvOpt() = default;
