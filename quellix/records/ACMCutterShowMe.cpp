/*
 * Ties the 160-byte body to a swap table that reverses only its four leading doubles.
 */
#include "quellix/records/ACMCutterShowMe.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 8, 4}};
} // namespace

const ACMLayout ACMCutterShowMe::kLayout = {"ACMCutterShowMe", kSwap, std::size(kSwap)};

ACMCutterShowMe::ACMCutterShowMe() : ACMFixedMsg(kLayout) {}

ACMCutterShowMe::~ACMCutterShowMe() = default;
