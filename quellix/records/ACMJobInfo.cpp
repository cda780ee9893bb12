#include "quellix/records/ACMJobInfo.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4}, {388, 4, 6}};
const ACMLayout kJobInfoLayout = {"ACMJobInfo", kSwap, std::size(kSwap)};
} // namespace

ACMJobInfo::ACMJobInfo() : ACMVersionedMsg(kJobInfoLayout, nullptr, 0)
{
    SetVersion(2);
}

ACMJobInfo::~ACMJobInfo() = default;
