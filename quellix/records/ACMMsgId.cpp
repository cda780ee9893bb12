/*
 * Ties the link's message identifiers to DDE item names and message classes, in one constant
 * table. Lookups by identifier scan that table, and registration copies its identifiers into a DDE
 * object's table with a string handle for each name. Registration appends after the entries
 * already there, so several sets of items can share a table as long as there is room.
 */
#include "quellix/records/ACMMsgId.h"

#include "comm/ACommLog.h"
#include "comm/ADdeObject.h"
#include "comm/ADdeString.h"

// Several identifiers may share a class: the eight job items from JobAdd to JobAbort all carry
// `ACMJobInfo`, so the class alone does not tell which event arrived. The position of a row
// decides its place in the DDE table, and the array size must stay equal to `kACMMsgItemCount`,
// which bounds the registration loop.
const ACMMsgItem kACMMsgItems[36] = {
    {kMsgSetupAdd, "SetupAdd", "ACMSetupList"},
    {kMsgSetupDelete, "SetupDelete", "ACMSetupList"},
    {kMsgSetupUpdate, "SetupUpdate", "ACMSetupList"},
    {kMsgRequestJobInfo, "RequestJobInfo", "ACMQueryForJobInfo"},
    {kMsgCutterInteractive, "CutterInteractive", "ACMCutterInteractive"},
    {kMsgCutterPollSize, "CutterPollSize", "ACMCutterPollSize"},
    {kMsgCutterReqPollSize, "CutterReqPollSize", "ACMCutterPollSize"},
    {kMsgCutterShowMe, "CutterShowMe", "ACMCutterShowMe"},
    {kMsgJobAdd, "JobAdd", "ACMJobInfo"},
    {kMsgJobDelete, "JobDelete", "ACMJobInfo"},
    {kMsgJobStatus, "JobStatus", "ACMJobInfo"},
    {kMsgJobError, "JobError", "ACMJobInfo"},
    {kMsgJobRip, "JobRip", "ACMJobInfo"},
    {kMsgJobOutput, "JobOutput", "ACMJobInfo"},
    {kMsgJobPause, "JobPause", "ACMJobInfo"},
    {kMsgJobAbort, "JobAbort", "ACMJobInfo"},
    {kMsgConfigureSetup, "ConfigureSetup", "ACMSetupNumber"},
    {kMsgSetupNumber, "SetupNumber", "ACMSetupNumber"},
    {kMsgSetupCommInfo, "SetupCommInfo", "ACMSetupCommInfo"},
    {kMsgSetupPrintInfo, "SetupPrintInfo", "ACMPrinterRec"},
    {kMsgSetupCutInfo, "SetupCutInfo", "ACMCutterRec"},
    {kMsgSetupICCProfiles, "SetupICCProfiles", "ACMSetupICCProfiles"},
    {kMsgSetupICCInfo, "SetupICCInfo", ""},
    {kMsgSetupChange, "SetupChange", "ACMSetupChange"},
    {kMsgSetupList, "SetupList", "ACMSetupList"},
    {kMsgSetupReqInfo, "SetupReqInfo", "ACMSetupRequireInfo"},
    {kMsgSendFileStart, "SendFileStart", "ACMSendFileStartInfo"},
    {kMsgSendPreview, "SendPreview", "ACMSendFileDataInfo"},
    {kMsgSendFileData, "SendFileData", "ACMSendFileDataInfo"},
    {kMsgSendFileEnd, "SendFileEnd", ""},
    {kMsgSendJobInfo, "SendJobInfo", "ACMJobSettingInfo"},
    {kMsgOpenProperties, "Open Properties", "ACMSetupChange"},
    {kMsgICCProfileInfo, "ICC Profile Info", "ACMSetupICCINFO"},
    {kMsgIccData, "IccData", "ACMICCData"},
    {kMsgShowDrvOpt, "ShowDrvOpt", "ACMShowDrvOpt"},
    {kMsgSendLocalJob, "SendLocalJob", "ACMSendLocalJob"},
};

// The result points into the constant table, so it stays valid and is not to be freed.
const ACMMsgItem* vxFindMsgItem(uint32_t id)
{
    for (const ACMMsgItem& item : kACMMsgItems)
        if (item.id == id)
            return &item;
    return nullptr;
}

int PSAddDdeMsgItem(uint32_t idInst, DDEMessageID* table, int32_t* count)
{
    if (!table || !count)
        return 0;
    const int32_t start = *count;
    // Checked before any write, so that a refusal leaves the table untouched. With 64 entries the
    // last start that fits is 64 - 36 = 28; a second call after a first one at 0 starts at 36 and
    // is refused.
    if (start < 0 || start > ADdeObject::kMaxItems - static_cast<int32_t>(kACMMsgItemCount)) {
        vxCommMessageBox("Too many DDE messages", "PSAddDdeMsgItem");
        return 0;
    }
    for (size_t i = 0; i < kACMMsgItemCount; ++i) {
        DDEMessageID& entry = table[start + static_cast<int32_t>(i)];
        entry.msgId = static_cast<int32_t>(kACMMsgItems[i].id);
        // The handle belongs to the DDE instance `idInst`, and its use stays counted until it is
        // freed there.
        entry.hszItem = DdeCreateStringHandleA(idInst, kACMMsgItems[i].itemName, CP_WINANSI);
    }
    *count = start + static_cast<int32_t>(kACMMsgItemCount);
    return 1;
}
