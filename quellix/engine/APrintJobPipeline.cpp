// The print job's road from start to paper: the periodic check that rips the job and starts its
// output, pause, abort, save-as, the preview and contour parts and the destruction that stops
// both of its threads.
#include "production/RipLibrary.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/ARipManager.h"
#include "quellix/engine/IdentType.h"
#include "win/WinFile.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Moves a print job from start to paper by a status word that CheckJobStatus reads on each
// periodic check. Depending on status bits and sending mode, the check starts a RIP run, the
// driver output thread or the cut part, or leaves the job alone until the next check. SaveAs
// leaves ripping and printing to that check, while Pause, Resume and Abort also act on the threads
// directly. A second thread makes previews; its handle and the path of a postponed preview are
// guarded by m_previewLock. ChangeStatus filters the statuses that arrive while the cut part runs,
// and the destructor joins the threads before the object goes.
constexpr int kPreviewing = 0x8000;
constexpr int kAllSent = 0x2000;
constexpr int kWaitCut = 0x80000;
constexpr int kCrptKind = 64;

// Without preferences, one RIP at a time is allowed.
int ripLimit()
{
    const auto prefs = GetCorePreferences();
    return prefs ? prefs->ripThreadLimit : 1;
}

} // namespace

// With a non-zero argument the job owns a cut part from the start. The part holds a pointer back
// to this job, so it must not outlive it.
APrintJob::APrintJob(int printAndCut)
{
    if (printAndCut) {
        m_info.jobType = kKindWithCut;
        m_cutJob = std::make_unique<AContourCutJob>();
        m_cutJob->JobCommonInfo().jobType = AContourCutJob::kKind;
        m_cutJob->SetParent(this);
    }
}

APrintJob::~APrintJob()
{
    // Aborting first lets the threads notice the end, so that the joins below don't wait for a
    // whole print. A status without one of these bits goes straight to the joins.
    if (GetJobStatus() & 0xF06C)
        Abort(0);
    // The cut part's thread hands its statuses to this job: it ends first.
    if (m_cutJob)
        m_cutJob->StopWorkerForDestruction();
    StopPreviewThread();
    StopWorkerForDestruction();
}

// Makes the destructor's joins without its abort; the job object stays usable for reading
// afterwards.
void APrintJob::StopThreadsForExit()
{
    // The cut part's thread reads the job database when it ends: it is joined before that goes.
    if (m_cutJob)
        m_cutJob->StopWorkerForDestruction();
    StopPreviewThread();
    StopWorkerForDestruction();
}

// Takes the handle out under the lock but waits outside it: the preview thread locks m_previewLock
// itself when it postpones a preview, and waiting with the lock held would deadlock.
void APrintJob::StopPreviewThread()
{
    HANDLE thread = nullptr;
    {
        std::lock_guard lock(m_previewLock);
        thread = m_previewThread;
        m_previewThread = nullptr;
    }
    if (!thread)
        return;
    // Pause may have suspended the thread, and a suspended thread would never end.
    ResumeThread(thread);
    // The timeout only leads to a message. The second wait has no limit because the thread still
    // uses this object.
    if (WaitForSingleObject(thread, kJoinWorkerMs) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "quellix: the preview thread of job %lu is slow to end; waiting for it\n",
                     static_cast<unsigned long>(GetJobId()));
        WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
}

// Also true for a thread that has finished but whose handle wasn't collected yet.
bool APrintJob::HasPreviewThread() const
{
    std::lock_guard lock(m_previewLock);
    return m_previewThread != nullptr;
}

// Collects a finished preview thread and returns at once while one is still running, so it can be
// called on each check.
void APrintJob::ReapPreviewThread()
{
    HANDLE thread = nullptr;
    {
        std::lock_guard lock(m_previewLock);
        if (!m_previewThread || !m_previewDone.load())
            return;
        thread = m_previewThread;
        m_previewThread = nullptr;
    }
    WaitForSingleObject(thread, kJoinWorkerMs);
    CloseHandle(thread);
}

// Returns 1 when nothing is left to cut: the job's own cut part is done, or without one, the
// linked job is done or can't be found.
int APrintJob::AssociateJobDone()
{
    if (m_cutJob)
        return (m_cutJob->GetJobStatus() & (ACutJob::kCutPartDone | kFinished)) ? 1 : 0;
    AJobDatabase* db = gCoreJobDB;
    AJob* linked = db && m_info.associatedJobId ? db->GetJob(m_info.associatedJobId) : nullptr;
    return !linked || (linked->GetJobStatus() & (ACutJob::kCutPartDone | kFinished)) ? 1 : 0;
}

// Passes the settings on to the cut part as a copy that keeps the part's own file and kind. Flag
// 0x2 is set before copying so that both carry it.
int APrintJob::SetJobCommonInfo(const AJobCommonInfo& info)
{
    AJob::SetJobCommonInfo(info);
    if (m_cutJob) {
        m_info.jobFlags |= 0x2;
        AJobCommonInfo copy = m_info;
        copy.jobFile = m_cutJob->GetJobCommonInfo().jobFile;
        copy.jobType = AContourCutJob::kKind;
        m_cutJob->SetJobCommonInfo(copy);
    }
    return 1;
}

// Copies the printer setup's settings into the job, where they stay until the next call. If the
// setup isn't a printer the name has changed all the same, and the result is 0.
int APrintJob::SetSetupName(const char* name)
{
    AJob::SetSetupName(name);
    auto* printer = dynamic_cast<APrinterSetup*>(FindSetup());
    if (!printer)
        return 0;
    const ASetupCommonRec record = printer->GetCommonRec();
    const APrinterRec& rec = printer->GetPrinterRec();
    m_info.manufacturerName = record.manufacturerName;
    m_info.modelName = record.modelName;
    m_info.mediaWidth = record.mediaWidth;
    m_info.mediaHeight = record.mediaHeight;
    m_info.resolutionH = rec.resolutionH;
    m_info.resolutionV = rec.resolutionV;
    m_info.jobShort2 = record.setupShort1;
    m_info.centerOffsetV = record.offsetV;
    m_info.centerOffsetH = record.offsetH;
    m_printInfo.separationMask = rec.separationMask;
    m_printInfo.label = rec.label;
    m_printInfo.ripOptions = rec.ripOptions;
    std::memcpy(m_printInfo.driverOptions, rec.driverOptions, sizeof m_printInfo.driverOptions);
    return 1;
}

// Suspends the threads where they stand and then adds the paused bit to the status; the other bits
// stay, so Resume can go on from them.
int APrintJob::Pause()
{
    {
        // Held during the suspend so that ReapPreviewThread can't close the handle meanwhile.
        std::lock_guard lock(m_previewLock);
        if (m_previewThread && !m_previewDone.load())
            SuspendThread(m_previewThread);
    }
    if (HANDLE worker = GetWorkerHandle())
        SuspendThread(worker);
    // The cut part is paused along only while it has the output.
    if (m_cutJob && (GetJobStatus() & kWaitCut) && (GetJobStatus() & kOutput))
        m_cutJob->Pause();
    ChangeStatus(GetJobStatus() | kPaused, 1);
    return 1;
}

int APrintJob::Resume(int quiet)
{
    {
        std::lock_guard lock(m_previewLock);
        if (m_previewThread)
            ResumeThread(m_previewThread);
    }
    if (HasWorker())
        return AJob::Resume(quiet);
    // Paused while ripping or waiting: no thread holds the job, the status alone goes back.
    const int status = GetJobStatus();
    if (status & kPaused)
        ChangeStatus(status & ~kPaused, 1);
    return 1;
}

// Stops whatever the status says is running. With a worker thread alive the final aborted status
// is left to that thread; without one it is set here.
int APrintJob::Abort(int how)
{
    // A suspended thread could not notice the abort, so it has to run again first.
    if (GetJobStatus() & kPaused)
        Resume(1);
    // Taken after Resume; the tests below use this copy and don't see the aborted bit that is
    // added in between.
    const int status = GetJobStatus();
    if ((status & 0xB008) && (static_cast<uint16_t>(m_info.fileKind) & 0x3794))
        ReleaseRips();
    if (status & kOutputPrt) {
        // Set before the port is stopped, so that the output thread finds the bit when its port
        // call returns.
        ChangeStatus(GetJobStatus() | kAborted, 1);
        AbortPortOutput(how);
    }
    if (m_cutJob && (status & kWaitCut) && (status & kOutput))
        m_cutJob->Abort(how);
    if (status & 0xC000)
        DeleteJobFile(1);
    if (status & 0x1008)
        DeleteJobFile(2);
    // Wakes an output thread that waits for a raster; otherwise it would see the abort only at the
    // end of its 500 ms wait.
    SignalTiles();
    if (!HasWorker())
        ChangeStatus(kAborted, 1);
    return 1;
}

// Type 1 copies the job file at once. Types 2 and 4 only set the mode and status, and the next
// CheckJobStatus does the work, so 1 then means accepted, not written.
int APrintJob::SaveAs(const char* path, short type)
{
    if (GetJobStatus() & kBusy)
        return 0;
    const int saved = GetJobStatus();
    // Has to come before the change to kSaveAs, or the status to go back to would be lost.
    SetSavedStatus(saved);
    ChangeStatus(kSaveAs, 1);
    if (!path)
        return 0;
    m_saveAsPath = AString(path);
    m_saveAsType = type;
    switch (type) {
    case 1:
        // A copy of the job file; the job goes back to where it was, as the base class does.
        if (!m_info.jobFile.IsEmpty() && CopyFile(m_info.jobFile.c_str(), path, FALSE)) {
            ChangeStatus(saved, 1);
            return 1;
        }
        broadcast(kBroadcastQuellixError, kErrNoJobFile);
        ChangeStatus(kError, 1);
        return 0;
    case 2:
        // Mode 4 is the branch of CheckJobStatus that rips without printing and then restores the
        // old mode and status.
        SetSendingMode(4);
        ChangeStatus(kSaveAs | kStarted, 1);
        return 1;
    case 4: {
        // With a name already set, CheckJobStatus won't ask the host for one because of a "FILE:"
        // setup.
        m_info.outputFile = AString(path);
        SetSendingMode(2);
        if (!GetPort()) {
            APort* port = APortMgr::getInstance() ? APortMgr::getInstance()->createPort("FILE:") : nullptr;
            if (!port) {
                broadcast(kBroadcastQuellixError, kErrNoPort);
                ChangeStatus(kError, 1);
                return 0;
            }
            SetPort(port);
        }
        ChangeStatus(kSaveAs | kStarted, 1);
        return 1;
    }
    default:
        return 0;
    }
}

// Returns 0 when the job isn't marked as linked, -1 when the linked job is missing or in a status
// that forbids a start, and 1 otherwise. A non-zero argument skips the test for the mark.
int APrintJob::startAssociateJob(int force)
{
    if (!((m_info.jobFlags & 0x10) && m_info.associatedJobId) && !force)
        return 0;
    AJobDatabase* db = gCoreJobDB;
    AJob* linked = db ? db->GetJob(m_info.associatedJobId) : nullptr;
    if (!linked)
        return -1;
    linked->SetSendingMode(2);
    const int status = linked->GetJobStatus();
    if (status & 0xC022)
        return -1;
    // A linked job in another status keeps it, and the result is still 1.
    if (status == 0 || (status & 0x800281))
        linked->ChangeStatus(kStarted, 0);
    return 1;
}

// While the cut part runs, its statuses arrive here as those of this job. Done, error or aborted
// ends that phase, with done turned into kFinished; other statuses get kWaitCut added.
void APrintJob::ChangeStatus(int status, int now)
{
    if (m_cutRunning.load()) {
        if (status & (ACutJob::kCutPartDone | kError | kAborted)) {
            m_cutRunning.store(false);
            if (status & ACutJob::kCutPartDone)
                status = kFinished;
        } else {
            // Keeps CheckJobStatus in its cut branch, so that it doesn't start a RIP run or a
            // print meanwhile.
            status |= kWaitCut;
        }
    } else if (m_cutJob && (status & ACutJob::kCutPartDone)) {
        return; // the cut part's own done handling after its end: this job is finished already
    }
    AJob::ChangeStatus(status, now);
}

// Hands the open port, the setup, the output file and the sending mode to the cut part and starts
// it.
int APrintJob::StartChildOutput()
{
    if (!m_cutJob)
        return startAssociateJob(0) >= 0 ? 1 : 1;
    if (APort* port = TakePort())
        m_cutJob->SetPort(port);
    m_cutJob->SetSetupName(GetSetupName().c_str());
    // The cut part writes where the print went, through the port handed to it.
    AJobCommonInfo& cut = m_cutJob->JobCommonInfo();
    cut.outputFile = m_info.outputFile;
    cut.jobFlags |= 0x2;
    // Must be set before the part is started, because ChangeStatus handles the part's first
    // statuses by this flag.
    m_cutRunning.store(true);
    m_cutJob->SetSendingMode(GetSendingMode());
    if (GetJobStatus() & kSaveAs)
        m_cutJob->SaveAs(m_saveAsPath.c_str(), m_saveAsType);
    else
        m_cutJob->SetJobStatus(kStarted, 0);
    // Checked at once, so the cut doesn't wait for the next periodic check.
    m_cutJob->CheckJobStatus(0);
    return 1;
}

// Returns 1 for an own cut part whose file exists, 2 for a linked job and 0 for nothing to cut.
// Without an own part, a linked job gives 2 with flags 0x2 but 0 with flags 0x10; flag 0x8 rules
// out both.
int APrintJob::GetCutJobState()
{
    if (m_info.jobFlags & 0x8)
        return 0;
    if (m_cutJob)
        return vxJobFileExists(m_cutJob->GetJobCommonInfo().jobFile) ? 1 : 0;
    return (m_info.associatedJobId && !(m_info.jobFlags & 0x18)) ? 2 : 0;
}

// Replaces the cut part by a new one for the given contour file. The setup must have type bit 1,
// else 0 is returned and nothing changes.
int APrintJob::AttachContourJob(const char* contourFile, int identify)
{
    ASetup* setup = FindSetup();
    if (!setup || !(setup->GetSetupType() & 1) || !contourFile)
        return 0;
    AJobCutInfo kept;
    bool haveCut = false;
    if (m_cutJob) {
        // The cut settings are copied out before the old part is destroyed, and given to the new
        // one below.
        kept = *m_cutJob->GetJobCutInfo();
        haveCut = true;
        m_cutJob.reset();
    }
    auto cut = std::make_unique<AContourCutJob>();
    cut->JobCommonInfo().jobType = AContourCutJob::kKind;
    cut->SetParent(this);
    cut->SetSetupName(GetSetupName().c_str());
    if (identify && gCoreJobDB && gCoreJobDB->GetIdentType()) {
        if (RipBase* filter = gCoreJobDB->GetIdentType()->Identify(contourFile))
            delete filter;
    }
    m_info.jobFlags |= 0x2;
    m_info.jobType = kKindWithCut;
    AJobCommonInfo common = m_info;
    common.jobFile = AString(contourFile);
    common.jobType = AContourCutJob::kKind;
    cut->SetJobCommonInfo(common);
    cut->SetSendingMode(GetSendingMode());
    if (haveCut)
        cut->SetJobCutInfo(kept);
    // The new part is installed once it is fully set up.
    m_cutJob = std::move(cut);
    m_contourFile = AString(contourFile);
    return 1;
}

int APrintJob::DeleteContourFile()
{
    if (GetJobStatus() & kPreviewing)
        return 0;
    if (m_info.fileKind != 1024 && m_info.fileKind != 4)
        return 0;
    if (!m_contourFile.IsEmpty())
        ::unlink(vxHostPath(m_contourFile.str()).c_str());
    m_contourFile = AString();
    m_cutJob.reset();
    // Clears 0x2 and 0x4 together: flags 0x17 become 0x11.
    m_info.jobFlags &= static_cast<int16_t>(~0x6);
    m_info.jobType = kKind;
    return 1;
}

// Returns 1 when a preview was accepted, which for the filter kinds is before it is made; the
// thread reports the outcome through the job status. A preview that is still running is left
// alone.
int APrintJob::CreatePreviewFile(char* path)
{
    if (GetJobStatus() & 0xF42C)
        return 0;
    if (!path)
        return 0;
    const uint16_t kind = static_cast<uint16_t>(m_info.fileKind);
    if (kind & 0x3794) {
        if (std::strlen(path) > 255)
            return 0; // longer than the record holds: refused
        std::lock_guard lock(m_previewLock);
        // A finished thread's handle must be collected here, since a handle that is still set
        // blocks a new start.
        if (m_previewThread && m_previewDone.load()) {
            WaitForSingleObject(m_previewThread, kJoinWorkerMs);
            CloseHandle(m_previewThread);
            m_previewThread = nullptr;
        }
        if (!m_previewThread) {
            m_previewWaiting.clear();
            // Cleared before the start: a quick thread could otherwise set it to true and have
            // that overwritten.
            m_previewDone.store(false);
            // The thread gets its own copy, as the caller's buffer may be gone by the time it
            // runs.
            const std::string target(path);
            m_previewThread = StartThread(
                "print preview", [this, target]() { return RunPreviewHandOff(target); },
                vxJobThreadPriority());
        }
        return 1;
    }
    if (kind == kCrptKind)
        return CopyCrptPreview(path);
    return 1;
}

// Copies the preview stored inside the job file to the given path. With a distance of 100, the
// 4-byte head lies at 3940 + 100 = 4040 and the data at 4044; a length of 500 then needs a file of
// at least 4544 bytes.
int APrintJob::CopyCrptPreview(const char* path)
{
    ChangeStatus(kWaiting, 1);
    const std::string out = vxHostPath(path);
    const std::string in = vxHostPath(m_info.jobFile.str());
    // O_NONBLOCK keeps the open from hanging on a pipe, and the test for a regular file on the
    // open descriptor then refuses it.
    const int source = ::open(in.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    bool ok = source >= 0 && ::fstat(source, &st) == 0 && S_ISREG(st.st_mode);
    std::FILE* target = ok ? std::fopen(out.c_str(), "wb") : nullptr;
    ok = ok && target;
    unsigned char header[3940];
    ok = ok && ::pread(source, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    int16_t kind = 0, distance = 0;
    if (ok) {
        // memcpy avoids unaligned reads from the byte buffer; the fields are taken in the host's
        // byte order.
        std::memcpy(&kind, header + 870, 2);
        std::memcpy(&distance, header + 3934, 2);
        ok = kind == 7 && distance >= 0;
    }
    unsigned char head[4];
    const off_t at = 3940 + static_cast<off_t>(distance);
    ok = ok && ::pread(source, head, 4, at) == 4 && head[0] == 21;
    uint16_t length = 0;
    if (ok) {
        // A 16-bit length keeps the buffer below at 65535 bytes or less. The check against the
        // file size refuses a block that runs past the end.
        std::memcpy(&length, head + 2, 2);
        ok = at + 4 + length <= st.st_size;
    }
    if (ok) {
        std::string data(length, '\0');
        ok = ::pread(source, data.data(), length, at + 4) == static_cast<ssize_t>(length) &&
             std::fwrite(data.data(), 1, length, target) == length;
    }
    // Closing flushes the last bytes and can fail, so its result counts. It stands first in the
    // expression, so the file is closed even after an earlier failure.
    if (target)
        ok = std::fclose(target) == 0 && ok;
    if (source >= 0)
        ::close(source);
    if (!ok) {
        ::unlink(out.c_str());
        return 0;
    }
    m_info.jobFlags |= 0x1;
    return 1;
}

// Body of the preview thread. It first asks the filter for a preview and, for four file kinds,
// falls back to a RIP run. Each return sets m_previewDone, without which ReapPreviewThread would
// leave the handle in place and block later previews.
DWORD APrintJob::RunPreviewHandOff(const std::string& target)
{
    RipBase* filter = GetFilter();
    if (!filter) {
        m_previewDone.store(true);
        return 0;
    }
    SetBroadStatus(3, static_cast<int>(GetJobId()), 0);
    // Kept so that a preview that can't start yet can put the job back.
    const int before = GetJobStatus();
    ChangeStatus((before | kPreviewing) & ~(kWaiting | kRipped), 0);
    const std::string jobPath = vxHostPath(m_info.jobFile.str());
    const std::string previewPath = vxHostPath(target);
    if (filter->MakePreview(jobPath.c_str(), previewPath.c_str(), 500, 500)) {
        ChangeStatus(kWaiting, 0);
        SetBroadStatus(5, 2048, 0);
        m_previewDone.store(true);
        return 1;
    }
    const uint16_t kind = static_cast<uint16_t>(m_info.fileKind);
    if (!(kind == 4 || kind == 512 || kind == 1024 || kind == 4096)) {
        ChangeStatus(kError, 0);
        m_previewDone.store(true);
        return 0;
    }
    const int limit = ripLimit();
    bool started = false;
    // The RIP slot is taken before the start and given back here only if the start is refused; a
    // started run keeps it after this thread ends.
    if (vxTryRaiseRunningRips(limit)) {
        ARipParams params;
        params.inputFile = m_info.jobFile;
        params.outputFile = AString(target.c_str());
        params.thread = vxRipChannelId();
        if (const auto prefs = GetCorePreferences())
            params.logFile = prefs->cpsiLogFile;
        params.jobId = static_cast<int32_t>(GetJobId());
        if (!m_info.pages.empty()) {
            const APageInfo& page = m_info.pages[0];
            // The box is the page's origin plus its size: left 10 and width 200 give 10 to 210.
            params.xMin = page.left;
            params.yMin = page.bottom;
            params.xMax = page.left + page.width;
            params.yMax = page.bottom + page.height;
        }
        if (auto* printer = dynamic_cast<APrinterSetup*>(FindSetup()))
            params.ApplyRipOptions(printer->GetPrinterRec().ripOptions);
        SetBroadStatus(3, static_cast<int>(GetJobId()), 0);
        started = PMStartRip(&params, 0, 0) != 0;
        if (!started)
            vxLowerRunningRips();
    }
    if (!started) {
        // At the RIP limit (or a refused start) the job goes back to where it was instead of
        // staying in previewing, and the preview waits for a free RIP slot: the check starts it
        // again then (nobody else asks twice).
        ChangeStatus((before & ~kPreviewing) ? (before & ~kPreviewing) : kWaiting, 0);
        std::lock_guard lock(m_previewLock);
        m_previewWaiting = target;
    }
    // Set after the postponed path is stored, so that the check that collects this thread also
    // finds the path.
    m_previewDone.store(true);
    return started ? 1 : 0;
}

// One step of the job per call. Error, abort and pause are tested first, then the cut part, the
// finished state and a missing file name, and last the sending mode. Mode bit 4 comes before 2 and
// 2 before 1, so mode 6 is handled as 4.
int APrintJob::CheckJobStatus(int now)
{
    (void)now;
    if (!gCorePref) {
        ChangeStatus(kError, 1);
        return 0;
    }
    // Goes before RetryWaitingPreview, which does nothing while a thread handle is still set.
    ReapPreviewThread();
    int status = GetJobStatus();
    const unsigned mode = GetSendingMode();
    RetryWaitingPreview(status);
    if ((status & (kError | kAborted | kPaused)) || (mode & 0x40))
        return 1;
    // Bit 0x80 starts a waiting job by itself; the next check then carries it on.
    if (status == kWaiting && (mode & 0x80)) {
        ChangeStatus(kStarted, 1);
        return 1;
    }
    if (status == 0)
        return 0;
    if (m_cutJob && (status & kWaitCut)) {
        // The cut part was handed the output and cuts on its own thread; its end finishes the job.
        if (!m_cutRunning.load() && !(status & kOutput)) {
            m_cutJob->SetJobStatus(kStarted, 1);
            ChangeStatus(GetJobStatus() | kOutput, 1);
        }
        return 1;
    }
    if (status & kFinished) {
        if (status & kSaveAs) {
            // A finished save-as gives the job back the mode and status it had before.
            SetSendingMode(m_info.sendingMode);
            ChangeStatus(GetSavedStatus(), 1);
        }
        return 1;
    }
    if (status == 0x4000) {
        GetPreviewFile(nullptr, 0);
        return 1;
    }
    if (status & (0x8001 | kWaitFileName))
        return 1;
    ASetup* setup = FindSetup();
    if (setup && m_info.outputFile.IsEmpty() &&
        (((status & kStarted) && setup->GetSetupPortName().CompareNoCase("FILE:") == 0 && !(mode & 4)) ||
         m_fileNameRequest)) {
        // The added bit makes later checks return above, so the host is asked for a name once.
        ChangeStatus(status | kWaitFileName, 1);
        broadcast(kBroadcastShowSaveAs, GetJobStatus());
        return 1;
    }
    const int limit = ripLimit();
    const bool crpt = m_info.fileKind == kCrptKind;
    if (mode & 4) {
        if ((status & kRipped) && (status & kSaveAs)) {
            SetSendingMode(m_info.sendingMode);
            ChangeStatus(GetSavedStatus(), 1);
        } else if (!(status & kRipped) && !(status & kAllSent)) {
            // This kind is marked as ripped without a RIP run.
            if (crpt)
                ChangeStatus((status & kSaveAs) | kRipped, 1);
            else if (vxRunningRips() < limit) {
                ChangeStatus((status & kSaveAs) | kRipping, 1);
                RipJob();
            }
        }
        return 1;
    }
    if (mode & 2) {
        if (status & (kOutput | kOutputPrt))
            return 1;
        if (crpt && !(status & 0x30100)) {
            ChangeStatus((status & kSaveAs) | kRipped, 1);
            return 1;
        }
        if (status & 0x30100) {
            ChangeJobQueue(0, 1);
            // With flag 0x10 and an own cut part, this branch doesn't run the printer driver: it
            // starts the part if the port checks out, or finishes the job if the part is done.
            if ((m_info.jobFlags & 0x10) && m_cutJob) {
                if (m_cutJob->GetJobStatus() & ACutJob::kCutPartDone)
                    ChangeStatus(kFinished, 1);
                else if (CheckSetupPort()) {
                    StartChildOutput();
                    ChangeStatus(GetJobStatus() | kOutput, 1);
                }
                return 1;
            }
            return StartDriverOutput();
        }
        if (status & kAllSent)
            return 1;
        if (vxRunningRips() < limit) {
            ChangeStatus((status & ~kStarted) | kRipping, 1);
            RipJob();
        }
        return 1;
    }
    if (mode & 1) {
        // Print without waiting for the RIP run: the output thread starts at once and waits for
        // each tile's raster as the RIP delivers it.
        if (!HasWorker() && (m_selectedTile >= 0 || (status & kRipped))) {
            AJobDatabase* db = gCoreJobDB;
            const bool saveAs = (status & kSaveAs) != 0;
            // Without an output slot the job waits for a later check; a save-as goes ahead without
            // one.
            const bool took = db && db->TakeOutputThread(this);
            if (!took && !saveAs)
                return 1;
            if (!CheckSetupPort()) {
                if (db && took)
                    db->GiveBackOutputThread(this);
                return 1;
            }
            // Set before the thread starts, or it could overwrite a status the thread has already
            // set.
            ChangeStatus((GetJobStatus() & ~0x1100) | kOutputPrt, 1);
            if (!StartWorker("driver output", [this]() { return RunDriverOutput(); })) {
                broadcast(kBroadcastQuellixError, kErrThread);
                if (db)
                    db->GiveBackOutputThread(this);
                // Marked as a failed start (0x1000): the next check tries again.
                ChangeStatus((GetJobStatus() & ~kOutputPrt) | 0x1100, 1);
                return 1;
            }
        }
        // Read again because the start above changed it. The RIP run is started in the same check,
        // as the output thread is waiting for its tiles.
        status = GetJobStatus();
        if (status & (kAllSent | kRipped | kError | kAborted))
            return 1;
        if (crpt) {
            ChangeStatus((status & kSaveAs) | kRipped, 1);
            return 1;
        }
        if (vxRunningRips() < limit) {
            ChangeStatus((status & ~kStarted) | kRipping, 1);
            RipJob();
        }
        return 1;
    }
    return 1;
}

// Starts a postponed preview again when no preview thread is left and a RIP slot is free.
void APrintJob::RetryWaitingPreview(int status)
{
    std::string target;
    {
        std::lock_guard lock(m_previewLock);
        if (m_previewWaiting.empty() || m_previewThread)
            return;
        // An ended job wants no preview any more; a paused one waits with it.
        if (status & (kError | kAborted | kFinished)) {
            m_previewWaiting.clear();
            return;
        }
        if ((status & kPaused) || vxRunningRips() >= ripLimit())
            return;
        // Empties the stored path; if the limit is reached again by then, the thread stores it
        // anew.
        target.swap(m_previewWaiting);
    }
    // Called after the lock is released, since CreatePreviewFile takes m_previewLock itself.
    CreatePreviewFile(target.data());
}

// Starts the output thread for a ripped job. Without a slot or a usable port it returns 1 with the
// status unchanged, so the next check tries again.
int APrintJob::StartDriverOutput()
{
    AJobDatabase* db = gCoreJobDB;
    const int status = GetJobStatus();
    const bool saveAs = (status & kSaveAs) != 0;
    const bool took = db && db->TakeOutputThread(this);
    if (!took && !saveAs)
        return 1;
    if (!CheckSetupPort()) {
        if (db && took)
            db->GiveBackOutputThread(this);
        return 1;
    }
    if (!saveAs) {
        m_saveAsPath = AString();
        m_saveAsType = 0;
    }
    SetPercentageString(0, 0);
    // Set before the thread starts, so that it can't overwrite the thread's own statuses.
    ChangeStatus((status & kSaveAs) | kOutputPrt, 1);
    if (!StartWorker("driver output", [this]() { return RunDriverOutput(); })) {
        broadcast(kBroadcastQuellixError, kErrThread);
        // A thread that can't be started ends the job in error here, while the mode 1 branch of
        // CheckJobStatus marks it for another try.
        ChangeStatus(kError, 1);
        if (db)
            db->GiveBackOutputThread(this);
        return 0;
    }
    return 1;
}
