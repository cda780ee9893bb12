#include "ACMMsgFactory.h"

#include "ACMClientInfo.h"
#include "ACMCutterInteractive.h"
#include "ACMCutterPollSize.h"
#include "ACMCutterRec.h"
#include "ACMCutterShowMe.h"
#include "ACMICCData.h"
#include "ACMICCProfileInfo.h"
#include "ACMJobCommInfo.h"
#include "ACMJobInfo.h"
#include "ACMJobPrintInfo.h"
#include "ACMJobSettingInfo.h"
#include "ACMMsgId.h"
#include "ACMPrinterRec.h"
#include "ACMQueryForJobInfo.h"
#include "ACMSendFileDataInfo.h"
#include "ACMSendFileStartInfo.h"
#include "ACMSendLocalJob.h"
#include "ACMSetupChange.h"
#include "ACMSetupCommInfo.h"
#include "ACMSetupICCINFO.h"
#include "ACMSetupICCProfiles.h"
#include "ACMSetupList.h"
#include "ACMSetupNumber.h"
#include "ACMSetupRequireInfo.h"
#include "ACMShowDrvOpt.h"
#include "ACMSignature.h"

#include <cstring>

namespace {
template <typename T> std::unique_ptr<AMsg> make() { return std::make_unique<T>(); }

struct Maker {
    const char* name;
    std::unique_ptr<AMsg> (*create)();
};

const Maker kMakers[] = {
    {"ACMSignature", make<ACMSignature>},
    {"ACMQueryForJobInfo", make<ACMQueryForJobInfo>},
    {"ACMSetupRequireInfo", make<ACMSetupRequireInfo>},
    {"ACMICCProfileInfo", make<ACMICCProfileInfo>},
    {"ACMCutterInteractive", make<ACMCutterInteractive>},
    {"ACMCutterPollSize", make<ACMCutterPollSize>},
    {"ACMCutterShowMe", make<ACMCutterShowMe>},
    {"ACMSetupICCINFO", make<ACMSetupICCINFO>},
    {"ACMSetupNumber", make<ACMSetupNumber>},
    {"ACMSetupChange", make<ACMSetupChange>},
    {"ACMClientInfo", make<ACMClientInfo>},
    {"ACMICCData", make<ACMICCData>},
    {"ACMShowDrvOpt", make<ACMShowDrvOpt>},
    {"ACMSetupList", make<ACMSetupList>},
    {"ACMSetupCommInfo", make<ACMSetupCommInfo>},
    {"ACMPrinterRec", make<ACMPrinterRec>},
    {"ACMCutterRec", make<ACMCutterRec>},
    {"ACMSetupICCProfiles", make<ACMSetupICCProfiles>},
    {"ACMSendFileDataInfo", make<ACMSendFileDataInfo>},
    {"ACMJobInfo", make<ACMJobInfo>},
    {"ACMSendFileStartInfo", make<ACMSendFileStartInfo>},
    {"ACMJobCommInfo", make<ACMJobCommInfo>},
    {"ACMJobPrintInfo", make<ACMJobPrintInfo>},
    {"ACMJobSettingInfo", make<ACMJobSettingInfo>},
    {"ACMSendLocalJob", make<ACMSendLocalJob>},
};
} // namespace

std::unique_ptr<AMsg> vxCreateMsgByClass(const char* className)
{
    if (!className)
        return nullptr;
    for (const Maker& m : kMakers)
        if (std::strcmp(m.name, className) == 0)
            return m.create();
    return nullptr;
}

std::unique_ptr<AMsg> vxCreateMsg(uint32_t id)
{
    const ACMMsgItem* item = vxFindMsgItem(id);
    return item ? vxCreateMsgByClass(item->className) : nullptr;
}
