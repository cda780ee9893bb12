/*
 * Ties a fixed message to its swap table: two doubles and one 32-bit number are swapped, the setup
 * name is not.
 */
#include "quellix/records/ACMCutterInteractive.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 8, 1}, {8, 8, 1}, {16, 4, 1}};
} // namespace

const ACMLayout ACMCutterInteractive::kLayout = {"ACMCutterInteractive", kSwap, std::size(kSwap)};

ACMCutterInteractive::ACMCutterInteractive() : ACMFixedMsg(kLayout) {}

ACMCutterInteractive::~ACMCutterInteractive() = default;
