/*
 * Sets up a fixed 128-byte request that is a single setup name, so nothing in it is byte-swapped.
 */
#include "quellix/records/ACMQueryForJobInfo.h"

#include <iterator>

namespace
{
const AMsgField* const kSwap = nullptr;
} // namespace

const ACMLayout ACMQueryForJobInfo::kLayout = {"ACMQueryForJobInfo", kSwap, 0};

ACMQueryForJobInfo::ACMQueryForJobInfo() : ACMFixedMsg(kLayout) {}

ACMQueryForJobInfo::~ACMQueryForJobInfo() = default;
