/*
 * Ties the 1388-byte body to a swap table of 27 four-byte numbers, the last ending at the body's
 * end.
 */
#include "quellix/records/ACMICCProfileInfo.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 4}, {912, 4, 6}, {1320, 4, 16}, {1384, 4, 1}};
} // namespace

const ACMLayout ACMICCProfileInfo::kLayout = {"ACMICCProfileInfo", kSwap, std::size(kSwap)};

ACMICCProfileInfo::ACMICCProfileInfo() : ACMFixedMsg(kLayout) {}

ACMICCProfileInfo::~ACMICCProfileInfo() = default;
