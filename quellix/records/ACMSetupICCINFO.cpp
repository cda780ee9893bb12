/*
 * Byte-swaps eleven integers at the start and seventeen filling bytes 1196 to 1263; what lies
 * between is carried as is.
 */
#include "quellix/records/ACMSetupICCINFO.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 11}, {1196, 4, 16}, {1260, 4, 1}};
} // namespace

const ACMLayout ACMSetupICCINFO::kLayout = {"ACMSetupICCINFO", kSwap, std::size(kSwap)};

ACMSetupICCINFO::ACMSetupICCINFO() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMSetupICCINFO::~ACMSetupICCINFO() = default;
