/*
 * Carries a cut job from its setup to the worker thread that runs the cutter output. SetSetupName
 * copies the setup's cutter texts, device data and lists into m_cutInfo, where the option dialog
 * may change the two texts. CheckJobStatus later takes the job through its gates in order (file
 * name, setup type, media size, port), and makeOutputStart then takes a snapshot of job, cut
 * information and cutter record for the thread. The status bits steer these steps, and TakePort
 * hands the port to whoever must close it. AContourCutJob passes its status and percentage on to
 * the print job that owns it.
 */
#include "quellix/engine/ACutJob.h"

#include "production/RipLibrary.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/CutterDriver.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/ACutterRec.h"
#include "vxutil/AArchive.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

ACutJob::ACutJob()
{
    m_info.jobType = kKind;
}

ACutJob::~ACutJob()
{
    // The cutter output reads this object: stop and join it before the members go.
    StopWorkerForDestruction();
}

int ACutJob::vextoSerialize(AArchive& ar)
{
    // The base part comes first in both directions, because the archive gives data back in the
    // order it was written.
    AJob::vextoSerialize(ar);
    if (ar.IsStoring()) {
        m_cutInfo.version = 1;
        ar << m_cutInfo;
    } else {
        ar >> m_cutInfo;
    }
    return 1;
}

bool ACutJob::TakesSetupType(int16_t type)
{
    // The cutter type is tested as a bit and the engraver type as a whole value: 3 passes by its
    // bit 0x1, 4 by equality, and 6 passes neither.
    return (type & ASetupCommonRec::kCutter) != 0 || type == ASetupCommonRec::kEngraver;
}

int ACutJob::SetSetupName(const char* name)
{
    ASetupDatabase* setups = gCoreSetupDB;
    ASetup* setup = setups && name ? setups->GetSetup(name) : nullptr;
    // The type is checked before the base class takes the name, so a refused setup leaves the job
    // as it was.
    if (!setup || !TakesSetupType(setup->GetSetupType()))
        return 0;
    if (!AJob::SetSetupName(name))
        return 0;
    // A fitting setup without a cutter record is still accepted here and leaves the cut
    // information unchanged; CheckJobStatus fails such a job later.
    if (const ACutterRec* cutter = setup->GetCutterRec()) {
        m_cutInfo.cutString1 = cutter->cutterText2;
        m_cutInfo.cutString2 = cutter->cutterText3;
        // The device data is a text: copied up to its first zero, the rest of the block cleared.
        size_t n = 0;
        // Stops at the source's end, at its first zero, or one byte short of the destination: 8
        // bytes would take at most 7 characters, so a closing zero remains.
        while (n < sizeof cutter->cutterData && cutter->cutterData[n] != '\0' &&
               n + 1 < sizeof m_cutInfo.cutData)
            ++n;
        std::memset(m_cutInfo.cutData, 0, sizeof m_cutInfo.cutData);
        std::memcpy(m_cutInfo.cutData, cutter->cutterData, n);
        m_cutInfo.cutShort2 = cutter->cutterShort3;
        m_cutInfo.cutShort3 = cutter->cutterShort4;
        m_cutInfo.cutList1 = cutter->cutterList1;
        m_cutInfo.cutList2 = cutter->cutterList2;
        m_cutInfo.cutList3 = cutter->cutterList3;
    }
    return 1;
}

AString ACutJob::GetColorString()
{
    return m_cutInfo.colorEntries.empty() ? AString() : m_cutInfo.colorEntries.front().colorText1;
}

int ACutJob::AssociateJobDone()
{
    AJobDatabase* db = gCoreJobDB;
    // A job without a link, or whose linked job is no longer in the database, counts as done, so
    // nothing waits for a job that cannot end.
    AJob* linked = db && m_info.associatedJobId ? db->GetJob(m_info.associatedJobId) : nullptr;
    if (!linked)
        return 1;
    return (linked->GetJobStatus() & (kAborted | kFinished | kError)) ? 1 : 0;
}

int ACutJob::startAssociateJob(int force)
{
    // Three answers: 0 when no start is asked for (flag 0x8 or the linked id is missing and force
    // is not set), -1 when the linked job is not found or is busy, 1 otherwise.
    if (!force && (!(m_info.jobFlags & 0x8) || m_info.associatedJobId == 0))
        return 0;
    AJobDatabase* db = gCoreJobDB;
    AJob* linked = db ? db->GetJob(m_info.associatedJobId) : nullptr;
    if (!linked)
        return -1;
    const int status = linked->GetJobStatus();
    if (status & kBusy)
        return -1;
    // A linked job in another status, such as one that has ended, is not started again, yet the
    // answer is still 1. The sending mode is set first, so it is in place when the started status
    // is announced.
    if ((status & kStartAccepted) || status == 0) {
        linked->SetSendingMode(2);
        linked->ChangeStatus(kStarted, 1);
    }
    return 1;
}

int ACutJob::Abort(int how)
{
    if (GetJobStatus() & kPaused)
        Resume(1);
    if (HasWorker()) {
        // The status is read again because Resume may have changed it. The abort bit joins the
        // bits already set, and this call does not wait for the worker to end.
        ChangeStatus(GetJobStatus() | kAborted, 1);
        AbortPortOutput(how);
        return 1;
    }
    // A job that neither runs nor has ended (started and waiting for its check or its setup, or
    // for a file name) is aborted at once: left as it was, it would start at the next check
    // although the abort was answered with success.
    if (GetJobStatus() & kAbortable)
        ChangeStatus(kAborted, 1);
    return 1;
}

int ACutJob::DoDriverOptionsDLG(int a, int quiet, HWND b)
{
    if (quiet)
        return 0;
    ASetup* setup = FindSetup();
    if (!setup) {
        ChangeStatus(kError, 1);
        return 0;
    }
    // The two texts travel in the cut information's two 256-character blocks at its start.
    ACutterDriverRecord::SetText(*reinterpret_cast<char(*)[256]>(m_cutInfo.cutData),
                                 m_cutInfo.cutString1.c_str());
    ACutterDriverRecord::SetText(*reinterpret_cast<char(*)[256]>(m_cutInfo.cutData + 256),
                                 m_cutInfo.cutString2.c_str());
    if (!setup->DoDriverOptionsDLG(a, m_cutInfo.cutData, 0, m_info.mediaWidth, m_info.mediaHeight,
                                   m_cutInfo.cutList1, m_cutInfo.cutList2, b))
        return 0;
    // The driver may have filled a block to its last byte; these zeros end both texts inside their
    // own 256 characters before they are read as strings.
    m_cutInfo.cutData[255] = '\0';
    m_cutInfo.cutData[511] = '\0';
    m_cutInfo.cutString1 = AString(m_cutInfo.cutData);
    m_cutInfo.cutString2 = AString(m_cutInfo.cutData + 256);
    return 1;
}

int AEngraveJob::DoDriverOptionsDLG(int, int quiet, HWND)
{
    if (quiet)
        return 0;
    if (!FindSetup()) {
        ChangeStatus(kError, 1);
        return 0;
    }
    return 1;
}

int ACutJob::CreatePreviewFile(char* path)
{
    RipBase* filter = GetFilter();
    if (!filter || !path)
        return 0;
    const std::string job = vxHostPath(m_info.jobFile.c_str());
    const std::string preview = vxHostPath(path);
    // When the drawing fails, nothing is broadcast and flag 0x1 stays as it was.
    if (!filter->MakePreview(job.c_str(), preview.c_str(), kPreviewSide, kPreviewSide))
        return 0;
    broadcast(kBroadcastPreviewDone, 2048);
    m_info.jobFlags = static_cast<int16_t>(m_info.jobFlags | 0x1);
    return 1;
}

// Returns 0 when there are no preferences or no start record could be made, and 1 in the other
// cases, even when the job was held or put in error; the outcome is in the status.
int ACutJob::CheckJobStatus(int now)
{
    if (!gCorePref) {
        ChangeStatus(kError, now);
        return 0;
    }
    // The output thread sets this flag, so it is read and cleared in one atomic step: each cancel
    // is acted on once.
    if (m_holdWhenDone.exchange(false))
        m_info.doneMode = 2;
    int status = GetJobStatus();
    if ((GetSendingMode() & 0x40) || (status & kWaitFileName))
        return 1;
    ASetup* setup = FindSetup();
    if (setup &&
        (((status & kStarted) && setup->GetSetupPortName().CompareNoCase("FILE:") == 0) ||
         m_fileNameRequest) &&
        m_info.outputFile.IsEmpty()) {
        // With kWaitFileName set, the following checks return at the test above, so the save-as
        // request is not broadcast again at each check.
        ChangeStatus(status | kWaitFileName, now);
        broadcast(kBroadcastShowSaveAs, GetJobStatus());
        return 1;
    }
    if (!(status & kReadyForThread))
        return 1;
    // Only a cutter or an engraver with its cutter record can cut: any other setup fails the job
    // with a word for the operator instead of leaving it started for ever.
    if (setup && (!TakesSetupType(setup->GetSetupType()) || !setup->GetCutterRec())) {
        m_errorText = "the setup is no cutter";
        std::fprintf(stderr, "job %u: %s is not cut: %s\n", GetJobId(), m_info.jobFile.c_str(),
                     m_errorText.c_str());
        SetErrorNumber(kErrNotACutter);
        broadcast(kBroadcastQuellixError, kErrNotACutter);
        ChangeStatus(kError, now);
        return 1;
    }
    // A cut larger than the media would be cut as far as the media goes and reported done: it is
    // held, and the operator is told both sizes.
    std::string tooLarge;
    // Flag 0x2 in the job's flags skips both this size check and the port check below.
    if (setup && !(m_info.jobFlags & 0x2) && !fitsTheMedia(*setup, tooLarge)) {
        m_errorText = AString(tooLarge.c_str());
        std::fprintf(stderr, "job %u: %s is held: %s\n", GetJobId(), m_info.jobFile.c_str(),
                     tooLarge.c_str());
        SetErrorNumber(kErrLargerThanMedia);
        broadcast(kBroadcastQuellixError, kErrLargerThanMedia);
        ChangeStatus(kWaiting, now);
        ChangeJobQueue(2, now);
        return 1;
    }
    if (!(m_info.jobFlags & 0x2) && !CheckSetupPort())
        return 1;
    // Looked up again after the port check, so the rest does not rely on the pointer found before
    // it.
    setup = FindSetup();
    SetPercentageString(0, 0);
    std::unique_ptr<ACutterOutputStart> record = setup ? makeOutputStart(setup) : nullptr;
    if (!record) {
        // Without its setup (gone meanwhile) there is no driver to run: the port goes back.
        if (APort* port = TakePort()) {
            port->ClosePort(1);
            delete port;
        }
        if (!setup)
            broadcast(kBroadcastQuellixError, kErrNoSetup);
        ChangeStatus(kError, now);
        return 0;
    }
    // Of the old bits only kSaveAs survives. The status is set before the worker starts, so it
    // cannot overwrite one that the worker sets.
    ChangeStatus((GetJobStatus() & kSaveAs) | kOutput, now);
    // A lambda that held the unique_ptr itself could not be copied, as a std::function target must
    // be. The shared_ptr makes it copyable; the body moves the record out and so can run on it
    // once.
    auto shared = std::make_shared<std::unique_ptr<ACutterOutputStart>>(std::move(record));
    if (!StartWorker("cutter output", [this, shared]() { return RunCutterOutput(std::move(*shared)); })) {
        broadcast(kBroadcastQuellixError, kErrThread);
        ChangeStatus(kError, now);
        if (APort* port = TakePort()) {
            port->ClosePort(1);
            delete port;
        }
        setup->SetSetupStatus(ASetup::kActive, 1);
    }
    return 1;
}

bool ACutJob::fitsTheMedia(const ASetup& setup, std::string& why) const
{
    const ASetupCommonRec media = setup.GetCommonRec();
    const double width = m_info.scaledWidth, height = m_info.scaledHeight;
    // Written as !(x > 0), the test catches NaN as well as zero and negative sizes.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return true;
    // Copies lie in rows across the media width, a gap apart, as the driver lays them out.
    const int copies = static_cast<int>(std::clamp<uint32_t>(m_info.jobCount, 1, 9999));
    const double gap = m_info.copyGap > 0 && std::isfinite(m_info.copyGap) ? m_info.copyGap : 0;
    int perRow = 1;
    double row = width;
    // Example: 5 copies of 5 x 3 with a gap of 1 on media 24 wide. The row grows 5, 11, 17, 23 and
    // stops, since another 6 does not fit: 4 per row, 2 rows, 2 * 3 + 1 = 7 along. Media of width
    // 0 keeps one copy per row.
    while (perRow < copies && media.mediaWidth - row - gap - width > 0) {
        row += gap + width;
        ++perRow;
    }
    const int rows = (copies + perRow - 1) / perRow;
    // A negative offset counts as 0 and does not make the job smaller.
    const double across = std::max(0.0, m_info.centerOffsetH) + row;
    const double along = std::max(0.0, m_info.centerOffsetV) + rows * height + (rows - 1) * gap;
    // The 1e-6 absorbs rounding in the sums, so a job exactly as wide as the media passes. A media
    // side of 0 sets no limit.
    const bool wide = media.mediaWidth > 0 && across > media.mediaWidth + 1e-6;
    const bool long_ = media.mediaHeight > 0 && along > media.mediaHeight + 1e-6;
    if (!wide && !long_)
        return true;
    char text[256];
    std::snprintf(text, sizeof text,
                  "the job (%.2f x %.2f in) is larger than the media of \"%s\" (%.2f x %.2f in)", across,
                  along, media.setupName.c_str(), media.mediaWidth, media.mediaHeight);
    why = text;
    return false;
}

ACutterOutputStart::ACutterOutputStart() = default;
ACutterOutputStart::~ACutterOutputStart() = default;

std::unique_ptr<ACutterOutputStart> ACutJob::makeOutputStart(ASetup* setup)
{
    const ACutterRec* cutterPtr = setup->GetCutterRec();
    if (!cutterPtr)
        return nullptr;
    const ACutterRec cutter = *cutterPtr;
    std::unique_ptr<ACutterOutputStart> start(new (std::nothrow) ACutterOutputStart());
    if (!start)
        return nullptr;
    start->record.reset(new (std::nothrow) ACutterDriverRecord());
    if (!start->record)
        return nullptr;
    start->driverName = cutter.cutterText1;
    start->list1 = m_cutInfo.cutList1;
    start->list2 = m_cutInfo.cutList2;
    start->jobFlags = m_info.jobFlags;
    start->jobType = m_info.jobType;
    start->sendingMode = m_info.sendingMode;
    start->fileNameRequest = m_fileNameRequest;
    ACutterDriverRecord* rec = start->record.get();
    rec->version = kCutterRecordVersion;
    rec->hostWindow =
        static_cast<int32_t>(reinterpret_cast<std::uintptr_t>(vxQuellixState().hostWindow) & 0xFFFFFFFFu);
    rec->recordSize = kCutterRecordSize;
    ACutterDriverRecord::SetText(rec->jobFile, m_info.jobFile.c_str());
    ACutterDriverRecord::SetText(rec->manufacturerName, m_info.manufacturerName.c_str());
    ACutterDriverRecord::SetText(rec->modelName, m_info.modelName.c_str());
    rec->cutterValue1[0] = rec->cutterValue1[1] = rec->cutterValue1[2] = cutter.cutterValue1;
    rec->cutterShort1 = cutter.cutterShort1;
    rec->cutterShort2 = cutter.cutterShort2;
    // Bit 0x100 comes from the job's cut flags alone.
    rec->cutFlags = (m_cutInfo.cutShort2 & 0xFFFF) | (cutter.cutterShort3 & 0xFFFF & ~0x100);
    ACutterDriverRecord::SetText(rec->text1, m_cutInfo.cutString1.c_str());
    ACutterDriverRecord::SetText(rec->text2, m_cutInfo.cutString2.c_str());
    rec->cutterValue5 = cutter.cutterValue5;
    rec->cutterValue4 = cutter.cutterValue4;
    rec->progress = 0;
    rec->command = kCutCmdOutput;
    rec->mediaWidth = m_info.mediaWidth;
    rec->mediaHeight = m_info.mediaHeight;
    rec->centerOffsetV = m_info.centerOffsetV;
    rec->centerOffsetH = m_info.centerOffsetH;
    rec->jobId = GetJobId();
    rec->jobCount = static_cast<int32_t>(m_info.jobCount);
    rec->cutShort3 = m_cutInfo.cutShort3;
    // The record borrows the port and the job keeps it, so the port must outlive the output.
    // Without a port the index is 0 and the pointer null.
    APort* port = GetPort();
    rec->portIndex = port ? static_cast<int32_t>(port->getPortIndex()) : 0;
    rec->copyGap = m_info.copyGap;
    rec->callback = &vxCutterPortIO;
    rec->port = port;
    return start;
}

// ---- The contour-cut job ----

AContourCutJob::~AContourCutJob()
{
    // The base destructor would be too late: by then m_parent is gone and virtual calls from the
    // worker would reach ACutJob's versions, not the overrides here.
    StopWorkerForDestruction();
}

void AContourCutJob::ChangeStatus(int status, int now)
{
    // The old kDone bit is or'ed in, so this call can set it but not clear it. The parent gets the
    // status without that addition, after this job has stored its own.
    SetRawStatus(status | (GetJobStatus() & kDone));
    if (m_parent)
        m_parent->ChangeStatus(status, now);
}

void AContourCutJob::SetPercentageString(unsigned percent, unsigned unused)
{
    if (m_parent)
        m_parent->SetPercentageString(percent, unused);
}

int AEngraveJob::vextoSerialize(AArchive& ar)
{
    // Goes past ACutJob's version on purpose of the stored form: reading such a record there would
    // run on into cut information that was not written.
    return AJob::vextoSerialize(ar);
}
