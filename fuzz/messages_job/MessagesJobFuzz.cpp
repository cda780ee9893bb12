// Job and file messages: arbitrary bodies in both byte orders.
#include "MessagesFuzzCommon.h"

#include <iterator>

namespace
{
const char* const kClasses[] = {
    "ACMSendFileDataInfo", "ACMJobInfo",        "ACMSendFileStartInfo", "ACMJobCommInfo",
    "ACMJobPrintInfo",     "ACMJobSettingInfo", "ACMSendLocalJob",
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxFuzzMessage(kClasses, std::size(kClasses), data, size);
    return 0;
}
