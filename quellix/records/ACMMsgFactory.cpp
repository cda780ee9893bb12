/*
 * Creates empty message objects for a decoder that knows only an identifier or a class name. An
 * identifier is first turned into a class name through the item table, and the name is then looked
 * up in the table of makers here. Both lookups end in null when nothing matches, so a caller has
 * to test the result before decoding into it. The caller owns what it gets.
 */
#include "quellix/records/ACMMsgFactory.h"

#include "comm/ACMSignature.h"
#include "quellix/records/ACMClientInfo.h"
#include "quellix/records/ACMCutterInteractive.h"
#include "quellix/records/ACMCutterPollSize.h"
#include "quellix/records/ACMCutterRec.h"
#include "quellix/records/ACMCutterShowMe.h"
#include "quellix/records/ACMICCData.h"
#include "quellix/records/ACMICCProfileInfo.h"
#include "quellix/records/ACMJobCommInfo.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMJobPrintInfo.h"
#include "quellix/records/ACMJobSettingInfo.h"
#include "quellix/records/ACMMsgId.h"
#include "quellix/records/ACMPrinterRec.h"
#include "quellix/records/ACMQueryForJobInfo.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSendFileStartInfo.h"
#include "quellix/records/ACMSendLocalJob.h"
#include "quellix/records/ACMSetupChange.h"
#include "quellix/records/ACMSetupCommInfo.h"
#include "quellix/records/ACMSetupICCINFO.h"
#include "quellix/records/ACMSetupICCProfiles.h"
#include "quellix/records/ACMSetupList.h"
#include "quellix/records/ACMSetupNumber.h"
#include "quellix/records/ACMSetupRequireInfo.h"
#include "quellix/records/ACMShowDrvOpt.h"

#include <cstring>

namespace
{
// Gives each class a plain function of one signature, so that constructors of unrelated messages
// can stand in one table.
template <typename T> std::unique_ptr<AMsg> make()
{
    return std::make_unique<T>();
}

struct Maker {
    const char* name;
    std::unique_ptr<AMsg> (*create)();
};

// A name here has to match the class name in `kACMMsgItems` letter for letter, or its identifier
// yields null. Some classes, such as `ACMSignature` and `ACMClientInfo`, are named by no item and
// are reached by class name alone.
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
    // `kMsgJobRip`, for example, finds the item "JobRip" with class "ACMJobInfo", and so a fresh
    // `ACMJobInfo`. The message does not get the identifier, which the caller has to keep.
    const ACMMsgItem* item = vxFindMsgItem(id);
    return item ? vxCreateMsgByClass(item->className) : nullptr;
}
