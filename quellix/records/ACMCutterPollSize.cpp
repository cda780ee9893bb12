/*
 * Ties a fixed message to its swap table: two doubles are swapped, the setup name after them is
 * not.
 */
#include "quellix/records/ACMCutterPollSize.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 8, 1}, {8, 8, 1}};
} // namespace

const ACMLayout ACMCutterPollSize::kLayout = {"ACMCutterPollSize", kSwap, std::size(kSwap)};

ACMCutterPollSize::ACMCutterPollSize() : ACMFixedMsg(kLayout) {}

ACMCutterPollSize::~ACMCutterPollSize() = default;
