/*
 * Runs the server end of the link to the clients: takes in their numbered messages, answers them
 * from the setup and job databases, and sends job and setup changes out. Start opens the link and
 * then publishes the server in g_server; Stop withdraws it there before closing and deleting it,
 * both under g_serverLock. An arriving message goes through Dispatch, which builds and reads its
 * record, to dispatchMessage, whose cases fill an answer and pass it to SendMsg. Changes raised
 * elsewhere enter at vxForwardToServerClients and are posted to the owner thread. Handlers return
 * 0 to refuse a message, and Dispatch turns that into one log line.
 */
#include "quellix/engine/AProductionServer.h"

#include "comm/ACommLog.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APollSizeMgr.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/ACMCutterInteractive.h"
#include "quellix/records/ACMCutterPollSize.h"
#include "quellix/records/ACMCutterRec.h"
#include "quellix/records/ACMCutterShowMe.h"
#include "quellix/records/ACMICCData.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMJobSettingInfo.h"
#include "quellix/records/ACMMsgFactory.h"
#include "quellix/records/ACMMsgId.h"
#include "quellix/records/ACMPrinterRec.h"
#include "quellix/records/ACMQueryForJobInfo.h"
#include "quellix/records/ACMRecordLayouts.h"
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
#include "quellix/records/QuellixProtocol.h"
#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// The window layer spells the message loop's dispatch under this name; here it is the link's.
#ifdef DispatchMessageA
#undef DispatchMessageA
#endif

namespace
{

// The running server; the lock keeps it alive for a broadcast forwarded from another thread.
std::mutex g_serverLock;
AProductionServer* g_server = nullptr;

// Class-wide numbering: 0 until the first admission seeds it.
int32_t g_nextNumber = 0;

void serverLog(const char* what, const std::string& detail)
{
    vxCommLog(std::string(what) + (detail.empty() ? "" : ": ") + detail, "production server");
}

std::string hexId(uint32_t id)
{
    // A 32-bit number needs at most eight digits, the prefix and the terminator, 11 bytes in all,
    // so 16 hold it.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", id);
    return text;
}

// Gives null for an empty name, a name the database does not find, or no database at all. Callers
// pass the result on unchecked only to the fill functions, which test it themselves.
ASetup* setupNamed(const std::string& name)
{
    ASetupDatabase* db = gCoreSetupDB;
    return db && !name.empty() ? db->GetSetup(name.c_str()) : nullptr;
}

AJob* jobWithId(uint32_t id)
{
    AJobDatabase* db = gCoreJobDB;
    return db ? db->GetJob(id) : nullptr;
}

// Tests one bit and not the whole value: a job type of 2 or 3 counts as a print job, a type of 1
// does not.
bool isPrintJob(const AJob* job)
{
    return (job->GetJobType() & 2) != 0;
}

// Adds the backslash only where it is lacking: "C:\Icc" and "C:\Icc\" with "a.icc" both give
// "C:\Icc\a.icc". An empty folder gives the bare name, with no leading backslash.
AString joinPath(const AString& folder, const std::string& name)
{
    AString path = folder;
    if (!path.IsEmpty() && path.GetAt(path.GetLength() - 1) != '\\')
        path += "\\";
    path += name.c_str();
    return path;
}

// The message a broadcast type goes to the clients as.
uint32_t broadcastMessageId(unsigned type)
{
    switch (type) {
    case kBroadcastUpdateJobStatus:
        return kMsgJobStatus;
    case kBroadcastAddJob:
        return kMsgJobAdd;
    case kBroadcastDeleteJob:
        return kMsgJobDelete;
    case kBroadcastAddSetup:
        return kMsgSetupAdd;
    case kBroadcastDeleteSetup:
        return kMsgSetupDelete;
    case kBroadcastUpdateSetup:
        return kMsgSetupUpdate;
    // A value with no case here passes through unchanged, so a caller may also hand in something
    // that is already a message number.
    default:
        return type;
    }
}

// Expects the number that broadcastMessageId returned, not the broadcast type itself.
bool isSetupBroadcast(uint32_t id)
{
    return id == kMsgSetupAdd || id == kMsgSetupDelete || id == kMsgSetupUpdate;
}

// A job broadcast's report, from the job as it is now.
void fillJobBroadcast(ACMJobInfo& info, uint32_t id, uint32_t jobId, uint32_t status)
{
    // A deletion carries just the two numbers and does not look the job up, so it can be reported
    // after the job has left the database.
    if (id == kMsgJobDelete) {
        info.SetMsgId(static_cast<int32_t>(id));
        info.SetJobId(static_cast<int32_t>(jobId));
    } else if (id == kMsgJobAdd || (id >= kMsgJobStatus && id <= kMsgJobAbort)) {
        // The range test above depends on the numbers from kMsgJobStatus to kMsgJobAbort staying
        // consecutive job messages. When the job is not found, the record stays as the caller
        // passed it, its message number included.
        if (AJob* job = jobWithId(jobId)) {
            vxFillJobInfo(info, job, status);
            info.SetMsgId(static_cast<int32_t>(id));
        }
    }
}

// The list of setups of a type mask (with the broadcasts' type suffix when asked).
void fillSetupList(ACMSetupList& list, int32_t mask, bool withType)
{
    // The list may be the client's own message being reused for the answer, so entries that came
    // with it must go first.
    list.ClearEntries();
    ASetupDatabase* db = gCoreSetupDB;
    if (!db)
        return;
    for (ASetup* setup : db->GetSetups()) {
        const ASetupCommonRec rec = setup->GetCommonRec();
        // One shared bit is enough: mask 3 takes setups of type 1 and of type 2, while mask 0
        // takes none.
        if (!(rec.setupType & mask))
            continue;
        // Builds name@port, and for broadcasts name@port#type with a closing ~ when the lowest bit
        // of setupValue1 is set. A setup "Roll" on "COM1" with type 1 and setupValue1 3 becomes
        // "Roll@COM1#1~", or just "Roll@COM1" without the type.
        std::string text = std::string(rec.setupName.c_str()) + "@" + rec.portName.c_str();
        if (withType) {
            text += "#" + std::to_string(rec.setupType);
            if (rec.setupValue1 & 0x1)
                text += "~";
        }
        list.AddEntry(text, setup->GetSetupStatus());
    }
}

// Returns 0 and leaves the message untouched when there is no setup. dispatchMessage sends the
// record in either case, so an unknown name is answered with a record as it was constructed.
int fillCommInfo(ACMSetupCommInfo& msg, ASetup* setup)
{
    if (!setup)
        return 0;
    const ASetupCommonRec rec = setup->GetCommonRec();
    msg.SetMediaWidth(rec.mediaWidth);
    msg.SetMediaHeight(rec.mediaHeight);
    msg.SetMediaValue3(rec.mediaValue3);
    msg.SetMediaValue4(rec.mediaValue4);
    msg.SetSetupName(rec.setupName.c_str());
    msg.SetManufacturerName(rec.manufacturerName.c_str());
    msg.SetModelName(rec.modelName.c_str());
    msg.SetPortName(rec.portName.c_str());
    msg.SetJobFolder(rec.jobFolder.c_str());
    msg.SetSetupValue3(rec.setupValue3);
    msg.SetSetupValue1(rec.setupValue1);
    msg.SetSetupValue2(rec.setupValue2);
    msg.SetSetupType(rec.setupType);
    msg.SetSetupShort1(rec.setupShort1);
    msg.SetSetupStatus(setup->GetSetupStatus());
    const auto prefs = GetCorePreferences();
    // The preference bit is cleared before it is set again, so it follows the preferences alone
    // and is off when there are none. The other flag bits keep their values.
    int32_t flags = msg.GetFlags() & ~ACMSetupCommInfo::kFlagPrefValue3;
    if (prefs && prefs->prefValue3)
        flags |= ACMSetupCommInfo::kFlagPrefValue3;
    msg.SetFlags(flags);
    // AddString appends, so without the clearing a message filled twice would hold the strings
    // twice.
    msg.ClearStrings();
    for (int i = 0; i < rec.setupStrings.GetSize(); ++i)
        msg.AddString(rec.setupStrings.GetAt(i).c_str());
    msg.SetExtraValue(0, rec.extraValue1);
    msg.SetExtraValue(1, rec.extraValue2);
    msg.SetExtraValue(2, rec.extraValue3);
    msg.SetExtraValue(3, rec.extraValue4);
    return 1;
}

// Copies a fixed text field (at most n - 1 bytes, NUL-terminated).
void putText(uint8_t* at, size_t n, const char* text)
{
    // A null text is written as an empty one. strnlen looks at no more than n - 1 bytes, so a
    // source array without a terminator is not read beyond that. n must be at least 1, as n - 1 is
    // unsigned.
    vxSetText(at, n, text ? std::string_view(text, ::strnlen(text, n - 1)) : std::string_view());
}

// The printer record's RIP options in the output block's layout.
void fillOutputBlock(uint8_t* block, const ARipOpt& rip)
{
    // The order of this array is the order in the block. The five names start at 4, 260, 516, 772
    // and 1028, and the last one ends at 1284, where the colour adjustments begin.
    const AString* names[5] = {&rip.cmykProfile, &rip.rgbProfile, &rip.grayProfile, &rip.outputProfile,
                               &rip.densityCurve};
    for (int i = 0; i < 5; ++i)
        putText(block + 4 + 256 * i, 256, names[i]->c_str());
    // The slots are 8 bytes apart. The next field sits at 1396, which leaves room for (1396 -
    // 1284) / 8 = 14 of them; more slots would run into it.
    for (int i = 0; i < ARipOpt::kSlots; ++i)
        vxSetField(block, 1284 + 8 * static_cast<size_t>(i), rip.colorOpts[i].colorAdjust);
    vxSetField(block, 1396, rip.colorMode);
    vxSetField(block, 1400, rip.colorCalibration);
    vxSetField(block, 1404, rip.ditherType);
    vxSetField(block, 1406, rip.renderingIntent);
    vxSetField(block, 1408, rip.ripFlags);
    // The same flags are stored at two offsets, here and at 1416, so a change to one write has to
    // be made to the other.
    vxSetField(block, 1410, rip.screenFlags);
    vxSetField(block, 1416, rip.screenFlags);
    for (size_t i = 0; i < ACMRecordLayouts::kScreenEntryCount; ++i) {
        // The text starts 4 bytes into the entry and its 128 bytes end at 132, where the frequency
        // follows. The first 4 bytes of the entry are not written here.
        uint8_t* entry = block + 1420 + ACMRecordLayouts::kScreenEntrySize * i;
        const ANewColorOpt& opt = rip.colorOpts[i];
        putText(entry + 4, 128, opt.spotFunction);
        vxSetField(entry, 132, opt.frequency);
        vxSetField(entry, 136, opt.angle);
        vxSetField(entry, 140, opt.colorantIndex);
    }
}

// A colour option in the 428-byte record layout.
void colorRecordOf(const ANewColorOpt& opt, uint8_t* record)
{
    // This layout has no 4 bytes ahead of the text, so the frequency is at 128 and not at 132 as
    // in the fixed colour entries. The two sets of offsets cannot be exchanged, although the
    // option text is at 156 in both.
    putText(record, 128, opt.spotFunction);
    vxSetField(record, 128, opt.frequency);
    vxSetField(record, 132, opt.angle);
    vxSetField(record, 136, opt.colorantIndex);
    vxSetField(record, 140, opt.colorAdjust);
    vxSetField(record, 148, opt.optionValue);
    vxSetField(record, 152, opt.version);
    putText(record + 156, 128, opt.optionText);
    // The colour mode names take 64 bytes each, at 284 and 348, which brings the numbers to 412.
    const AColorModeEntry& mode = opt.colorModeEntry;
    putText(record + 284, 64, mode.colorantName);
    putText(record + 348, 64, mode.keyName);
    vxSetField(record, 412, mode.isSpotColor);
    vxSetField(record, 416, mode.enabled);
    vxSetField(record, 420, mode.bitsPerColor);
    vxSetField(record, 424, mode.entryValue);
}

// Needs both the printer class and the printer bit in the setup type. If either is lacking it
// returns 0 before anything is written to the message.
int fillPrinterRec(ACMPrinterRec& msg, ASetup* setup)
{
    auto* printer = dynamic_cast<APrinterSetup*>(setup);
    if (!printer || !(setup->GetSetupType() & 2))
        return 0;
    const APrinterRec& rec = printer->GetPrinterRec();
    // Copies as many bytes as the setup's array has, so the message's area must never become
    // smaller than that array.
    std::memcpy(msg.DriverOptions(), rec.driverOptions, sizeof rec.driverOptions);
    // The position in this array is the index the client reads by. Index 8 is a fixed 0.0 that
    // holds the place, and the two resolutions are at 12 and 13; dropping or adding an element
    // would shift those after it.
    const double values[16] = {rec.printerValue1,  rec.printerValue2,  rec.printerValue3,
                               rec.printerValue4,  rec.printerValue5,  rec.printerValue6,
                               rec.printerValue7,  rec.printerValue8,  0.0,
                               rec.printerValue10, rec.printerValue11, rec.printerValue12,
                               rec.resolutionH,    rec.resolutionV,    rec.printerValue14,
                               rec.printerValue15};
    for (int i = 0; i < 16; ++i)
        msg.SetPrinterValue(i, values[i]);
    AString text1 = rec.printerText1;
    // Only the part after the last backslash is sent: "C:\Drv\plot.drv" goes out as "plot.drv". A
    // text without a backslash is sent whole.
    const int slash = text1.ReverseFind('\\');
    if (slash >= 0)
        text1 = text1.Mid(slash + 1);
    msg.SetPrinterText1(text1.c_str());
    msg.SetPrinterText2(rec.printerText2.c_str());
    msg.SetPrinterText3(rec.printerText3.c_str());
    msg.SetPrinterText4(rec.printerText4.c_str());
    msg.SetPrinterText5(rec.printerText5.c_str());
    const uint32_t words[5] = {rec.printerWord1, rec.printerWord2, rec.printerWord3, rec.printerWord4,
                               rec.printerWord5};
    for (int i = 0; i < 5; ++i)
        msg.SetPrinterWord(i, static_cast<int32_t>(words[i]));
    msg.SetPrintScale(rec.printScale);
    // Here too the position is the index on the other side: the separation mask is 0, the page
    // mode 4.
    const int16_t shorts[5] = {rec.separationMask, rec.printerShort1, rec.printerShort2, rec.printerShort3,
                               rec.pageMode};
    for (int i = 0; i < 5; ++i)
        msg.SetPrinterShort(i, shorts[i]);
    msg.SetLabelFlags(static_cast<int32_t>(rec.label.labelFlags));
    msg.SetText(ACMPrinterRec::kLabelTextOffset, ACMPrinterRec::kLabelTextSize,
                vxGetText(reinterpret_cast<const uint8_t*>(rec.label.labelText), sizeof rec.label.labelText));
    // Has to come before the resolutions and the spot-function names are added below, as it would
    // otherwise empty them again.
    msg.ClearTables();
    for (int i = 0; i < rec.printerStrings.GetSize(); ++i)
        msg.AddResolution(rec.printerStrings.GetAt(i).c_str());
    // The spot-function names: the table's own reader caps the count it takes.
    const auto prefs = GetCorePreferences();
    // Without preferences or a file name the table stays empty and the rest of the record is still
    // filled. The preference holds a Windows path, so it is turned into one of the host before the
    // file is opened.
    if (prefs && !prefs->screenSpotIndexFile.IsEmpty())
        msg.LoadSpotIndexFile(vxHostPath(prefs->screenSpotIndexFile.c_str()));
    fillOutputBlock(msg.OutputBlock(), rec.ripOptions);
    // The 14 colour entries: the colour options field by field.
    for (size_t i = 0; i < ACMRecordLayouts::kColorEntryCount; ++i) {
        // These entries overlap in content with those in the output block but carry more: the
        // adjustment at 144, the option value at 152 and the option text at 156.
        uint8_t* entry = msg.ColorEntries() + ACMRecordLayouts::kColorEntrySize * i;
        const ANewColorOpt& opt = rec.ripOptions.colorOpts[i];
        putText(entry + 4, 128, opt.spotFunction);
        vxSetField(entry, 132, opt.frequency);
        vxSetField(entry, 136, opt.angle);
        vxSetField(entry, 140, opt.colorantIndex);
        vxSetField(entry, 144, opt.colorAdjust);
        vxSetField(entry, 152, opt.optionValue);
        putText(entry + 156, 128, opt.optionText);
    }
    msg.ClearColorRecords();
    // Unlike the fixed entries above, this list has as many records as the setup has options, none
    // if it is empty.
    for (const ANewColorOpt& opt : rec.ripOptions.colorList) {
        // Zeroed for each option, so bytes that colorRecordOf does not write go out as zero and
        // not as leftovers from the stack.
        uint8_t record[ACMRecordLayouts::kColorOptionSize] = {};
        colorRecordOf(opt, record);
        msg.AddColorRecord(record);
    }
    msg.SetAdjustValue1(rec.ripOptions.adjustValue1);
    msg.SetAdjustValue2(rec.ripOptions.adjustValue2);
    msg.SetListColorMode(rec.ripOptions.listColorMode);
    return 1;
}

// Returns 0 with the message untouched unless the setup has the cutter bit and also gives a cutter
// record.
int fillCutterRec(ACMCutterRec& msg, ASetup* setup)
{
    if (!setup || !(setup->GetSetupType() & 1))
        return 0;
    const ACutterRec* rec = setup->GetCutterRec();
    if (!rec)
        return 0;
    msg.SetCutterData(vxGetText(reinterpret_cast<const uint8_t*>(rec->cutterData), sizeof rec->cutterData));
    msg.SetCutterText1(rec->cutterText1.c_str());
    msg.SetCutterText2(rec->cutterText2.c_str());
    msg.SetCutterText3(rec->cutterText3.c_str());
    const double values[5] = {rec->cutterValue1, rec->cutterValue2, rec->cutterValue3, rec->cutterValue4,
                              rec->cutterValue5};
    for (int i = 0; i < 5; ++i)
        msg.SetCutterValue(i, values[i]);
    msg.SetCutterShort1(rec->cutterShort1);
    msg.SetCutterShort2(rec->cutterShort2);
    msg.SetCutterShort3(rec->cutterShort3);
    msg.SetCutterWord(rec->cutterWord);
    msg.SetCutterValue6(rec->cutterValue6);
    msg.SetCutterValue7(rec->cutterValue7);
    // Both lists are appended to below, so they start empty.
    msg.ClearLists();
    for (int i = 0; i < rec->cutterList1.GetSize(); ++i)
        msg.AddList1(rec->cutterList1.GetAt(i).c_str());
    for (int i = 0; i < rec->cutterList2.GetSize(); ++i)
        msg.AddList2(rec->cutterList2.GetAt(i).c_str());
    return 1;
}

} // namespace

// The status comes from the caller and not from the job: a report shows the state that was
// broadcast, even if the job has moved on since. A null job leaves the record unchanged.
void vxFillJobInfo(ACMJobInfo& info, AJob* job, uint32_t status)
{
    if (!job)
        return;
    const AJobCommonInfo& c = job->GetJobCommonInfo();
    info.SetSetupName(c.setupName.c_str());
    info.SetJobFile(c.jobFile.c_str());
    info.SetJobString6(c.jobString6.c_str());
    info.SetSubmitTime(c.submitTime);
    info.SetJobNumber(job->GetQueueNumber());
    // For other jobs the print number and text are not touched, so they keep what the record held
    // before.
    if (isPrintJob(job)) {
        info.SetPrintNumber(static_cast<int32_t>(c.jobCount));
        info.SetPrintText(c.jobString4.c_str());
    }
    info.SetStatus(static_cast<int32_t>(status));
    info.SetJobId(static_cast<int32_t>(job->GetJobId()));
    // The text is emptied explicitly when the error bit is off, so a reused record does not show
    // an old error. The error number below is set in both cases.
    if (status & ACMJobInfo::kStatusError)
        info.SetErrorText(job->GetJobErrString().c_str());
    else
        info.SetErrorText("");
    info.SetErrorNumber(job->GetErrorNumber());
}

AProductionServer::AProductionServer(const ACMSignature& sig) : ACommServer(sig) {}

AProductionServer::~AProductionServer()
{
    // Files still arriving go; finished ones belong to their jobs and stay.
    while (!m_transfers.empty()) {
        // The loop ends only if removeTransfer takes the record out of m_transfers. An open
        // descriptor, fd >= 0, is what marks a file as still arriving; a finished one has a
        // negative fd.
        ATransferRecord* record = m_transfers.back().get();
        removeTransfer(record, false, record->fd >= 0);
    }
}

int AProductionServer::DDeAddHSZItem(uint32_t idInst, DDEMessageID* table, int32_t* count)
{
    return PSAddDdeMsgItem(idInst, table, count);
}

// Going back to 0 makes the next admission pick a new seed. Clients already listed keep their
// numbers.
void AProductionServer::ResetNumbering()
{
    g_nextNumber = 0;
}

// The lock covers reading the pointer, not its use afterwards. A caller must not keep the result
// past Stop, which deletes the server.
AProductionServer* AProductionServer::GetServer()
{
    std::lock_guard<std::mutex> lock(g_serverLock);
    return g_server;
}

// Returns 0 only when the server cannot be allocated. A host that did not ask for the comm server
// gets 1, and no server is created.
int AProductionServer::Start(ACMSignature* hostSig, int serviceFlags)
{
    if (!(serviceFlags & kServiceCommServer))
        return 1;
    ACMSignature sig;
    // The computer name is written into the caller's own signature, which is then copied. With a
    // null pointer the server runs on a default signature.
    if (hostSig) {
        hostSig->SetComputerName(vxQuellixState().computerName.c_str());
        sig = *hostSig;
    }
    AProductionServer* server = nullptr;
    try {
        server = new AProductionServer(sig);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // A failed Init is logged but does not end the start: the server goes on with whatever
    // transports did open.
    if (!server->Init(sig, kProductionService, kProductionTopic, sig.GetNumber(), sig.GetNumber() + 1, 0))
        serverLog("the link did not open every transport", "clients may not reach this server");
    const int port = server->GetTcpPort();
    const std::string local = server->GetLocalPath();
    serverLog("listening", (port ? "TCP port " + std::to_string(port) : std::string("no TCP port")) + ", " +
                               (local.empty() ? std::string("no local socket") : "local socket " + local));
    {
        // Published after Init, so a broadcast forwarded from another thread does not meet a
        // server whose link is still being opened.
        std::lock_guard<std::mutex> lock(g_serverLock);
        g_server = server;
    }
    if (APollSizeMgr* polls = vxQuellixState().pollSizeMgr)
        polls->SetClientAnswer([](const APollSizeRequest& request, const AString& setupName) {
            // The server is looked up when an answer arrives and is not captured here. An answer
            // that comes after Stop finds null and is dropped, and the lock held through SendMsg
            // keeps Stop from deleting the server meanwhile.
            std::lock_guard<std::mutex> lock(g_serverLock);
            if (!g_server)
                return;
            ACMCutterPollSize answer;
            answer.SetValue1(request.result[0]);
            answer.SetValue2(request.result[1]);
            answer.SetSetupName(setupName.c_str());
            g_server->SendMsg(APollSizeMgr::kClientAnswerId, &answer, request.socket,
                              reinterpret_cast<HCONV>(request.conversation), nullptr);
        });
    return 1;
}

void vxForwardToServerClients(unsigned type, uint32_t wParam, uint32_t lParam)
{
    // The caller may hold the setup table's lock (a hot-folder scan) or any other of the core's:
    // the broadcast is handed to the server's owner thread, which sends it holding none. A job's
    // report is made now, as the job is (it may be gone when the owner runs); the setup list is
    // made by the owner, as it takes the setup table's lock.
    const uint32_t id = broadcastMessageId(type);
    // Stays null for a setup broadcast, which is how the branch below tells the two kinds apart.
    // For a job, wParam is its id and lParam its status. The posted task holds a share of the
    // record, so it outlives this call.
    std::shared_ptr<ACMJobInfo> info;
    if (!isSetupBroadcast(id)) {
        info = std::make_shared<ACMJobInfo>();
        fillJobBroadcast(*info, id, wParam, lParam);
    }
    // Taken after the report is made, so the job lookup does not run under this lock. It is held
    // across PostToOwner because Stop needs it to withdraw the server before deleting it.
    std::lock_guard<std::mutex> lock(g_serverLock);
    AProductionServer* server = g_server;
    if (!server)
        return;
    if (info)
        server->PostToOwner(
            [server, id, info] { server->DispatchMessageA(id, info.get(), nullptr, nullptr); });
    else
        server->PostToOwner([server, type] { server->BroadcastToClients(type, 0, 0, nullptr, nullptr); });
}

// The order matters: first the poll-size callback is removed, then the pointer is cleared under
// the lock, and only then is the server disconnected and deleted. The last two run without the
// lock, so a thread waiting for it gets on and finds null. Returns 1 also when no server is
// running.
int AProductionServer::Stop()
{
    if (APollSizeMgr* polls = vxQuellixState().pollSizeMgr)
        polls->SetClientAnswer(nullptr);
    AProductionServer* server = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_serverLock);
        server = g_server;
        g_server = nullptr;
    }
    if (server) {
        server->Disconnect();
        delete server;
    }
    return 1;
}

// Decides on a client by its signature, 1 to take it and 0 to turn it away, and writes the number
// the client is to use back into that signature.
int AProductionServer::AdmitClient(ACMSignature& sig)
{
    // A version peer is judged by its two version numbers alone, neither above 2. It gets no
    // number and is not entered in the list.
    if (sig.GetFlags() & ACMSignature::kFlagVersionPeer)
        return sig.GetVersion1() <= 2 && sig.GetVersion2() <= 2 ? 1 : 0;
    // The seed lies between kFirstNumberBase and kFirstNumberBase + kFirstNumberSpan - 1: a tick
    // count of kFirstNumberSpan + 5 gives the base plus 5. It must not come out as 0, which stands
    // for not yet seeded.
    if (g_nextNumber == 0)
        g_nextNumber = static_cast<int32_t>(GetTickCount() % kFirstNumberSpan) + kFirstNumberBase;
    if (!(sig.GetFlags() & ACMSignature::kFlagNumbered))
        return 0;
    const int16_t number = sig.GetClientNumber();
    // Mode 1 is a client signing off. It is answered with 1 even if its number is not in the list,
    // and its signature is marked as disconnected.
    if (sig.GetMode() == 1) {
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
            if (it->number == number) {
                // Erasing invalidates the iterator, so the loop has to be left at once.
                m_clients.erase(it);
                break;
            }
        sig.SetClientNumber(kDisconnected);
        return 1;
    }
    if (sig.GetMode() != 0)
        return 0;
    // A client that brings a number still in the list keeps it; one with an unknown number falls
    // through and gets a new one. A client without a number is matched by computer name, unless it
    // asked for no lookup, and shares the number of the first entry with that name.
    if (number != 0) {
        for (const ClientEntry& entry : m_clients)
            if (entry.number == number)
                return 1;
    } else if (sig.GetNoLookup() == 0) {
        const std::string name = sig.GetComputerName();
        for (const ClientEntry& entry : m_clients)
            if (entry.computerName == name) {
                sig.SetClientNumber(static_cast<int16_t>(entry.number));
                return 1;
            }
    }
    // Entry and counter move together: at 500 the client is told 500, the list stores 500 with its
    // name, and the next client gets 501.
    const int32_t next = g_nextNumber++;
    sig.SetClientNumber(static_cast<int16_t>(next));
    m_clients.push_back({sig.GetComputerName(), next});
    return 1;
}

// Reports a job that exists already as if it had just been added, to the one client given by the
// socket or conversation. This is how a client is brought up to date on the queue.
void AProductionServer::sendJobReport(AClientSocket* sock, HCONV conv, AJob* job)
{
    BroadcastToClients(kBroadcastAddJob, job->GetJobId(), static_cast<uint32_t>(job->GetJobStatus()), sock,
                       conv);
}

void AProductionServer::BroadcastToClients(unsigned type, uint32_t jobId, uint32_t status,
                                           AClientSocket* sock, HCONV conv)
{
    const uint32_t id = broadcastMessageId(type);
    // A setup change is told by sending the whole list of cutters and printers, not the one that
    // changed, so jobId and status are not used on this path.
    if (isSetupBroadcast(id)) {
        ACMSetupList list;
        list.SetTypeMask(ASetupCommonRec::kCutter | ASetupCommonRec::kPrinter);
        fillSetupList(list, list.GetTypeMask(), true);
        DispatchMessageA(id, &list, sock, conv);
        return;
    }
    ACMJobInfo info;
    fillJobBroadcast(info, id, jobId, status);
    DispatchMessageA(id, &info, sock, conv);
}

// Returns 1 on every path: a refused message counts as handled, and the log line is the only trace
// of it here.
int AProductionServer::Dispatch(uint32_t id, const char* buffer, uint32_t length, int swap,
                                AClientSocket* sock, HCONV conv, HDDEDATA* result)
{
    // Serves as the key that ties file transfers to their client: the socket if there is one,
    // otherwise the conversation. It has to be formed the same way for each message, or the
    // transfers would not be found again.
    const void* client = sock ? static_cast<const void*>(sock) : static_cast<const void*>(conv);
    // Numbers 3 and 4 are dealt with before the table lookup, so they need no entry there and
    // their body is not read. Number 3 brings a report of every job in the database.
    if (id == 3) {
        if (AJobDatabase* db = gCoreJobDB)
            for (AJob* job : db->GetJobs())
                sendJobReport(sock, conv, job);
        return 1;
    }
    if (id == 4) {
        // Number 4 ends the client's unfinished business before the count is looked at. The quit
        // broadcast goes out only if exactly one client is counted at that moment.
        DropClientTransfers(client);
        if (CountClient() == 1)
            if (APMBroadcaster* b = vxQuellixState().broadcaster.load())
                b->Broadcast(kBroadcastQuitUIApp, 0, 0, 0);
        return 1;
    }
    const ACMMsgItem* item = vxFindMsgItem(id);
    if (!item)
        return logRefusal(id, nullptr, sock, conv, "no message has this number");
    std::unique_ptr<AMsg> msg = vxCreateMsg(id);
    if (!msg)
        return logRefusal(id, item, sock, conv, "this message is not taken from clients");
    // Save works with its own variable, so the refusal text below still gives the length that
    // arrived.
    uint32_t taken = length;
    if (!buffer || length == 0)
        return logRefusal(id, item, sock, conv, "the message came without a body");
    if (!msg->Save(buffer, taken, swap))
        return logRefusal(id, item, sock, conv,
                          "its body of " + std::to_string(length) + " bytes does not read as " +
                              (item->className && *item->className ? item->className : "the message"));
    // Emptied before the handler runs, so a reason left there cannot be logged against this
    // message.
    m_refusal.clear();
    const int done = dispatchMessage(id, *msg, sock, conv, client, result);
    // A reason alone is enough for a log line, even if the handler returned success. A handler
    // that returns 0 without giving one is logged as plainly "refused".
    if (!done || !m_refusal.empty())
        logRefusal(id, item, sock, conv, m_refusal.empty() ? "refused" : m_refusal);
    m_refusal.clear();
    return 1;
}

// Keeps the first reason and ignores later ones, so a general message from an outer step does not
// replace the specific one. The 0 lets a handler refuse and return in one statement.
int AProductionServer::refuse(const std::string& reason)
{
    if (m_refusal.empty())
        m_refusal = reason;
    return 0;
}

int AProductionServer::logRefusal(uint32_t id, const ACMMsgItem* item, AClientSocket* sock, HCONV conv,
                                  const std::string& reason)
{
    // The client can be gone by the time its message is refused, so the lookup may give null and
    // the line then says so.
    AClientSocket* client = FindClient(sock, conv);
    std::string what = "message " + hexId(id);
    if (item && item->itemName)
        what += std::string(" \"") + item->itemName + "\"";
    serverLog("refused",
              what + " from " + (client ? client->Describe() : std::string("a client gone")) + ": " + reason);
    return 1;
}

// The casts below are unchecked: they rely on vxCreateMsg making the class that belongs to the
// number. A new case must cast to that same class. Returning 0 refuses the message; a number
// without a case is accepted and nothing is done.
int AProductionServer::dispatchMessage(uint32_t id, AMsg& message, AClientSocket* sock, HCONV conv,
                                       const void* client, HDDEDATA* result)
{
    AMsg* msg = &message;
    switch (id) {
    case kMsgConfigureSetup: {
        auto& m = static_cast<ACMSetupNumber&>(*msg);
        // Becomes 1 only for a client on a non-local socket whose computer name differs from this
        // one's. A client on a DDE conversation, or one connecting over the network from this same
        // computer, stays 0.
        int remote = 0;
        if (sock && !sock->IsLocal())
            remote = sock->GetSig().GetComputerName() != std::string(vxQuellixState().computerName.c_str())
                         ? 1
                         : 0;
        if (APMBroadcaster* b = vxQuellixState().broadcaster.load())
            b->Broadcast(kBroadcastShowAddSetupDlg, static_cast<uint32_t>(remote),
                         static_cast<uint32_t>(m.GetSelector()), 0);
        return 1;
    }
    case kMsgSetupNumber: {
        auto& m = static_cast<ACMSetupNumber&>(*msg);
        ASetupDatabase* db = gCoreSetupDB;
        // The answer goes back in the message that asked, under the same number. Without a
        // database the count is 0.
        m.SetAnswer(db ? db->GetNumberOfSetups(m.GetSelector()) : 0);
        SendMsg(id, &m, sock, conv, result);
        return 1;
    }
    case kMsgSetupList: {
        auto& m = static_cast<ACMSetupList&>(*msg);
        fillSetupList(m, m.GetTypeMask(), false);
        SendMsg(id, &m, sock, conv, result);
        return 1;
    }
    case kMsgSetupReqInfo: {
        auto& m = static_cast<ACMSetupRequireInfo&>(*msg);
        // May be null. The fill functions accept that and the answer is sent regardless, so their
        // return values are not needed. An info kind not listed below gets no answer.
        ASetup* setup = setupNamed(m.GetSetupName());
        switch (m.GetInfoKind()) {
        case ACMSetupRequireInfo::kCommInfo: {
            ACMSetupCommInfo answer;
            fillCommInfo(answer, setup);
            SendMsg(kMsgSetupCommInfo, &answer, sock, conv, result);
            break;
        }
        case ACMSetupRequireInfo::kPrinterRec: {
            ACMPrinterRec answer;
            fillPrinterRec(answer, setup);
            SendMsg(kMsgSetupPrintInfo, &answer, sock, conv, result);
            break;
        }
        case ACMSetupRequireInfo::kCutterRec: {
            ACMCutterRec answer;
            fillCutterRec(answer, setup);
            SendMsg(kMsgSetupCutInfo, &answer, sock, conv, result);
            break;
        }
        case ACMSetupRequireInfo::kICCProfiles: {
            ACMSetupICCProfiles answer;
            SendMsg(kMsgSetupICCProfiles, &answer, sock, conv, result);
            break;
        }
        case ACMSetupRequireInfo::kICCInfo: {
            ACMSetupICCINFO answer;
            SendMsg(kMsgICCProfileInfo, &answer, sock, conv, result);
            break;
        }
        default:
            break;
        }
        return 1;
    }
    case kMsgRequestJobInfo: {
        auto& m = static_cast<ACMQueryForJobInfo&>(*msg);
        // Sends one report per job whose setup name matches exactly. If none does, the client
        // receives nothing.
        const std::string name = m.GetSetupName();
        if (AJobDatabase* db = gCoreJobDB)
            for (AJob* job : db->GetJobs())
                if (name == job->GetSetupName().c_str())
                    sendJobReport(sock, conv, job);
        return 1;
    }
    case kMsgCutterInteractive: {
        auto& m = static_cast<ACMCutterInteractive&>(*msg);
        PMInteractive(m.GetSetupName().c_str(), m.GetValue1(), m.GetValue2(), m.GetCommand());
        return 1;
    }
    case kMsgCutterShowMe: {
        auto& m = static_cast<ACMCutterShowMe&>(*msg);
        PMShowMe(m.GetSetupName().c_str(), m.GetValue1(), m.GetValue2(), m.GetValue3(), m.GetValue4());
        return 1;
    }
    case kMsgOpenProperties: {
        auto& m = static_cast<ACMSetupChange&>(*msg);
        if (ASetup* setup = setupNamed(m.GetSetupName()))
            if (APMBroadcaster* b = vxQuellixState().broadcaster.load())
                b->Broadcast(kBroadcastSetupProperty, setup->GetSetupID(), 0, 0);
        return 1;
    }
    case kMsgSendFileStart: {
        auto& m = static_cast<ACMSendFileStartInfo&>(*msg);
        // SendFileStart works on the same record that is then sent back, so the answer must wait
        // until it has returned. On a refusal no answer is sent.
        if (!SendFileStart(m, client))
            return 0;
        SendMsg(id, &m, sock, conv, result);
        return 1;
    }
    case kMsgSendPreview:
        return SendPreview(static_cast<ACMSendFileDataInfo&>(*msg), client);
    case kMsgSendFileData:
        return SendFileData(static_cast<ACMSendFileDataInfo&>(*msg));
    case kMsgSendJobInfo:
        return SendJobInfo(static_cast<ACMJobSettingInfo&>(*msg), nullptr);
    case kMsgCutterReqPollSize: {
        auto& m = static_cast<ACMCutterPollSize&>(*msg);
        // Nothing is answered here. The socket and conversation go along with the request because
        // the callback set in Start needs them to send the sizes later.
        PMNewPollSize(m.GetSetupName().c_str(), 0, nullptr, sock, reinterpret_cast<AConv*>(conv),
                      reinterpret_cast<HDDEDATA__***>(result));
        return 1;
    }
    case kMsgIccData: {
        auto& m = static_cast<ACMICCData&>(*msg);
        return sendIccData(m.GetSetupName(), m.GetFileName(), sock, conv, result);
    }
    case kMsgShowDrvOpt:
        return showDriverOptions(id, *msg, sock, conv, result);
    case kMsgSendLocalJob:
        return SendLocalJob(static_cast<ACMSendLocalJob&>(*msg), sock, conv);
    default:
        return 1;
    }
}

// Sends one profile file to the client as a row of kMsgIccData messages, each with a chunk number
// and a state that tells the client where it is in the file.
int AProductionServer::sendIccData(const std::string& setupName, const std::string& fileName,
                                   AClientSocket* sock, HCONV conv, HDDEDATA* result)
{
    // Ends the request for the client as well as here: it gets a message with the names it asked
    // for, the failed state and no data. The 0 makes Dispatch log the refusal.
    auto fail = [&]() {
        ACMICCData answer;
        answer.SetSetupName(setupName);
        answer.SetFileName(fileName);
        answer.SetChunkState(ACMICCData::kChunkFailed);
        answer.SetData(nullptr, 0);
        SendMsg(kMsgIccData, &answer, sock, conv, result);
        return 0;
    };
    auto* printer = dynamic_cast<APrinterSetup*>(setupNamed(setupName));
    if (!printer || !(printer->GetSetupType() & 2))
        return fail();
    const AString folder = printer->GetPrinterRec().printerText4;
    // Only a plain file name inside the profile folder: a client may not name any other file.
    if (folder.IsEmpty() || !IsPlainName(fileName))
        return fail();
    const std::string host = vxHostPath(joinPath(folder, fileName).c_str());
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, which could lead out of the
    // folder. O_NONBLOCK keeps the open from hanging on a pipe with no writer, before the type is
    // checked below.
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail();
    struct stat st {
    };
    // Checks the opened descriptor and not the path, so the file examined is the one that is read.
    // Sizes above INT32_MAX are turned away because the length and the running total are 32-bit.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        ::close(fd);
        return fail();
    }
    const auto total = static_cast<int32_t>(st.st_size);
    // One record serves the whole file: names and length are set once, and data, number and state
    // are replaced for each chunk.
    auto answer = std::make_unique<ACMICCData>();
    answer->SetSetupName(setupName);
    answer->SetFileName(fileName);
    answer->SetFileLength(total);
    std::vector<uint8_t> chunk(kChunk);
    int32_t sent = 0;
    int32_t number = 0;
    // The test is at the end so that an empty file still sends one message.
    do {
        size_t got = 0;
        // read may return less than was asked for, so this goes on until the chunk is full or
        // nothing more comes. An interrupted call is repeated; an end of file and a read error
        // both leave the loop and are told apart from success by the byte count.
        while (got < kChunk) {
            const ssize_t n = ::read(fd, chunk.data() + got, kChunk - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        sent += static_cast<int32_t>(got);
        int32_t state;
        // The order of the tests matters. A file of two and a half chunks gives first, middle,
        // last; one of exactly two chunks gives first, last, as the second already reaches the
        // total; one of exactly one chunk is whole, since that is tested before last.
        if (number == 0 && got == static_cast<size_t>(total))
            state = ACMICCData::kChunkWhole; // the whole file in one chunk (also an empty one)
        else if (sent == total)
            state = ACMICCData::kChunkLast;
        else if (got < kChunk)
            state = -1; // short of the length: the file shrank while it was read
        else
            state = number == 0 ? ACMICCData::kChunkFirst : ACMICCData::kChunkMiddle;
        // Chunks sent earlier cannot be taken back, so the failed message follows them and ends
        // the row.
        if (state < 0) {
            ::close(fd);
            return fail();
        }
        answer->SetData(chunk.data(), static_cast<uint32_t>(got));
        answer->SetChunkNumber(number++);
        answer->SetChunkState(state);
        SendMsg(kMsgIccData, answer.get(), sock, conv, result);
    } while (sent < total);
    ::close(fd);
    return 1;
}

// Opens the driver's options for a setup and then sends the message back under the same number. An
// unknown setup is refused before anything is shown.
int AProductionServer::showDriverOptions(uint32_t id, AMsg& msg, AClientSocket* sock, HCONV conv,
                                         HDDEDATA* result)
{
    auto& m = static_cast<ACMShowDrvOpt&>(msg);
    ASetup* setup = setupNamed(m.GetSetupName());
    if (!setup)
        return 0;
    std::string text = m.GetOptionText();
    // The dialog is given a writable buffer and not the string itself. A shorter text is filled up
    // with zeros to 512 bytes.
    std::vector<char> texts(text.begin(), text.end());
    texts.resize(512, '\0');
    AStringArray list1, list2;
    // Only a printer setup has a colour mode and resolutions to pass; any other is called with
    // zeros in their place.
    if (auto* printer = dynamic_cast<APrinterSetup*>(setup); printer && (setup->GetSetupType() & 2)) {
        const APrinterRec& rec = printer->GetPrinterRec();
        setup->DoDriverOptionsDLG(rec.ripOptions.listColorMode, texts.data(), m.GetValue1(), rec.resolutionH,
                                  rec.resolutionV, list1, list2, nullptr);
    } else {
        setup->DoDriverOptionsDLG(0, texts.data(), m.GetValue1(), 0.0, 0.0, list1, list2, nullptr);
    }
    SendMsg(id, &m, sock, conv, result);
    return 1;
}
