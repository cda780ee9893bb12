// Setup, cutter, profile and signature messages: arbitrary bodies in both byte orders.
#include "MessagesFuzzCommon.h"

#include <iterator>

namespace
{
// The position matters: the first input byte modulo 18 is the index, and the quotient's low bit is
// the swap flag. Byte 20 picks ACMSetupRequireInfo with swapping on. Adding or reordering names
// changes what existing inputs reach.
const char* const kClasses[] = {
    "ACMSignature",         "ACMQueryForJobInfo",  "ACMSetupRequireInfo", "ACMICCProfileInfo",
    "ACMCutterInteractive", "ACMCutterPollSize",   "ACMCutterShowMe",     "ACMSetupICCINFO",
    "ACMSetupNumber",       "ACMSetupChange",      "ACMClientInfo",       "ACMICCData",
    "ACMShowDrvOpt",        "ACMSetupList",        "ACMSetupCommInfo",    "ACMPrinterRec",
    "ACMCutterRec",         "ACMSetupICCProfiles",
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxFuzzMessage(kClasses, std::size(kClasses), data, size);
    return 0;
}
