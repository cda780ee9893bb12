// Message identifiers of the link and the DDE items they are bound to.
#pragma once

#include "comm/ACommTypes.h"

#include <cstddef>
#include <cstdint>

enum ACMMsgId : uint32_t {
    kMsgSetupAdd = 0x1900,
    kMsgSetupDelete = 0x1A00,
    kMsgSetupUpdate = 0x1B00,
    kMsgRequestJobInfo = 0x2B00,
    kMsgCutterInteractive = 0x2C00,
    kMsgCutterPollSize = 0x2D00,
    kMsgCutterReqPollSize = 0x3600,
    kMsgCutterShowMe = 0x2E00,
    kMsgJobAdd = 0x1100,
    kMsgJobDelete = 0x1200,
    kMsgJobStatus = 0x1300,
    kMsgJobError = 0x1400,
    kMsgJobRip = 0x1500,
    kMsgJobOutput = 0x1600,
    kMsgJobPause = 0x1700,
    kMsgJobAbort = 0x1800,
    kMsgConfigureSetup = 0x2100,
    kMsgSetupNumber = 0x2200,
    kMsgSetupCommInfo = 0x2300,
    kMsgSetupPrintInfo = 0x2400,
    kMsgSetupCutInfo = 0x2500,
    kMsgSetupICCProfiles = 0x2600,
    kMsgSetupICCInfo = 0x2700,
    kMsgSetupChange = 0x2800,
    kMsgSetupList = 0x2900,
    kMsgSetupReqInfo = 0x2A00,
    kMsgSendFileStart = 0x3100,
    kMsgSendPreview = 0x3200,
    kMsgSendFileData = 0x3300,
    kMsgSendFileEnd = 0x3400,
    kMsgSendJobInfo = 0x3500,
    kMsgOpenProperties = 0x2F00,
    kMsgICCProfileInfo = 0x3000,
    kMsgIccData = 0x4400,
    kMsgShowDrvOpt = 0x4500,
    kMsgSendLocalJob = 0x4600,
};

// One item of the table: identifier, DDE item name, the class carrying it (empty: none).
struct ACMMsgItem {
    uint32_t id;
    const char* itemName;
    const char* className;
};

// The 36 items in the order they are entered into a DDE object's table.
extern const ACMMsgItem kACMMsgItems[36];
constexpr size_t kACMMsgItemCount = 36;

// The item of an identifier, or null.
const ACMMsgItem* vxFindMsgItem(uint32_t id);

// Enters the 36 items at entry `*count` of `table` (64 entries), each with a string handle created
// for its name in the DDE instance, and adds 36 to `*count`. When they do not fit, nothing is
// written, the count is left, "Too many DDE messages" is reported and the result is 0.
int PSAddDdeMsgItem(uint32_t idInst, DDEMessageID* table, int32_t* count);
