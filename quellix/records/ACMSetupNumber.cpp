#include "quellix/records/ACMSetupNumber.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4, 1}, {4, 4, 1}, {8, 4, 1}};
} // namespace

const ACMLayout ACMSetupNumber::kLayout = {"ACMSetupNumber", kSwap, std::size(kSwap)};

ACMSetupNumber::ACMSetupNumber() : ACMFixedMsg(kLayout)
{
    SetVersion(1);
}

ACMSetupNumber::~ACMSetupNumber() = default;
