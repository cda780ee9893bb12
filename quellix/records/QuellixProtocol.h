// What the production core says to others, in one place: the conversation its communication
// server opens, the identifiers of the link's messages (each bound to a DDE item name and a message
// class by ACMMsgId.h), and the registered message names it posts to its host and exchanges with
// the RIP process. Every value here is sent or registered as it is: none may change.
#pragma once

#include <cstdint>

// The service and topic of the production server's conversation.
constexpr const char* kProductionService = "PRODUCTION";
constexpr const char* kProductionTopic = "PRODUCTION";

// Message identifiers of the link (multiples of 256; the communication library keeps 1 to 4 for
// its own hello, admission, connected and departed reports).
enum ACMMsgId : uint32_t {
    kMsgJobAdd = 0x1100,
    kMsgJobDelete = 0x1200,
    kMsgJobStatus = 0x1300,
    kMsgJobError = 0x1400,
    kMsgJobRip = 0x1500,
    kMsgJobOutput = 0x1600,
    kMsgJobPause = 0x1700,
    kMsgJobAbort = 0x1800,
    kMsgSetupAdd = 0x1900,
    kMsgSetupDelete = 0x1A00,
    kMsgSetupUpdate = 0x1B00,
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
    kMsgRequestJobInfo = 0x2B00,
    kMsgCutterInteractive = 0x2C00,
    kMsgCutterPollSize = 0x2D00,
    kMsgCutterShowMe = 0x2E00,
    kMsgOpenProperties = 0x2F00,
    kMsgICCProfileInfo = 0x3000,
    kMsgSendFileStart = 0x3100,
    kMsgSendPreview = 0x3200,
    kMsgSendFileData = 0x3300,
    kMsgSendFileEnd = 0x3400,
    kMsgSendJobInfo = 0x3500,
    kMsgCutterReqPollSize = 0x3600,
    kMsgIccData = 0x4400,
    kMsgShowDrvOpt = 0x4500,
    kMsgSendLocalJob = 0x4600,
};

// The changes the core reports to its host, each posted as the window message registered under
// its name (kPMBroadcastNames, by type); most are also forwarded to the link's clients.
enum PMBroadcastType : unsigned {
    kBroadcastUpdateJobStatus = 0,
    kBroadcastAddJob = 1,
    kBroadcastDeleteJob = 2,
    kBroadcastCPSIPreviewStart = 3,
    kBroadcastCPSIPreviewOnePageDone = 4,
    kBroadcastPreviewDone = 5,
    kBroadcastQuellixError = 6,
    kBroadcastNumOfThread = 7,
    kBroadcastCPSIProgress = 8,
    kBroadcastCPSIDisplayLog = 9,
    kBroadcastCPSIRipOnePageDone = 10,
    kBroadcastAddSetup = 11,
    kBroadcastDeleteSetup = 12,
    kBroadcastUpdateSetup = 13,
    kBroadcastShowAddSetupDlg = 14,
    kBroadcastQuitUIApp = 15,
    kBroadcastSetupProperty = 16,
    kBroadcastShowSaveAs = 17,
    kBroadcastUpdateJobque = 18,
    kBroadcastPMTop = 19,
    kBroadcastTypeCount = 20,
};

constexpr const char* kPMBroadcastNames[kBroadcastTypeCount] = {
    "BroadcastMessageUpdateJobStatus",
    "BroadcastMessageAddJob",
    "BroadcastMessageDeleteJob",
    "BroadcastMessageCPSIPreviewStart",
    "BroadcastMessageCPSIPreviewOnePageDone",
    "BroadcastMessagePreviewDone",
    "BroadcastMessageQuellixError",
    "BroadcastNumOfThread",
    "BroadCPSIProgress",
    "BroadCPSIDisplayLog",
    "BroadcastMessageCPSIRipOnePageDone",
    "BroadcastMessageAddSetup",
    "BroadcastMessageDeleteSetup",
    "BroadcastMessageUpdateSetup",
    "BroadcastMessageShowAddSetupDlg",
    "BroadcastMessageQuitUIApp",
    "BroadcastMessageSetupProperty",
    "BroadcastMessageShowSaveAs",
    "BroadcastMessageUpdateJobque",
    "BroadcastMessagePMTop",
};

// The answer to a cutter's media poll, posted to the host.
constexpr const char* kPMPollSizeMessageName = "BroadcastMessagePollSize";

// The thread messages the engine and the RIP process exchange.
constexpr const char* kRipMsgProgress = "WM_CPSIProgress";
constexpr const char* kRipMsgDisplayLog = "WM_CPSIDisplayLog";
constexpr const char* kRipMsgError = "WM_CPSIError";
constexpr const char* kRipMsgStart = "WM_CPSIStart";
constexpr const char* kRipMsgOnePageDone = "WM_CPSI_OnePageDone";
constexpr const char* kRipMsgOneBandDone = "WM_CPSIRip_OneBandDone";
constexpr const char* kRipMsgDone = "WM_CPSI_Done";
constexpr const char* kRipMsgDoJob = "WM_CPSIDoJob";
constexpr const char* kRipMsgKill = "WM_Q28KillCPSI"; // engine to RIP
constexpr const char* kRipMsgRipPrint = "WM_CPSIRipPrint";
constexpr const char* kRipMsgJobKilled = "WM_CPSIJobKilled";
