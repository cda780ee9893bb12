/*
 * Supplies separate swap tables for the 584-byte head and the second block; the second table's
 * offsets 1416 and 1420 count from the message start.
 */
#include "quellix/records/ACMSendFileStartInfo.h"

#include <iterator>

namespace
{
const AMsgField kSwap[] = {{0, 4}, {580, 4}};
const AMsgField kSecondSwap[] = {{1416, 4}, {1420, 4}};
const ACMLayout kSendFileStartLayout = {"ACMSendFileStartInfo", kSwap, std::size(kSwap)};
} // namespace

ACMSendFileStartInfo::ACMSendFileStartInfo()
    : ACMVersionedMsg(kSendFileStartLayout, kSecondSwap, std::size(kSecondSwap))
{
    SetVersion(2);
}

ACMSendFileStartInfo::~ACMSendFileStartInfo() = default;
