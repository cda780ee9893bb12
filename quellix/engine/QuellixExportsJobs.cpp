// The flat interface's job family: adding, starting, holding, pausing, aborting, moving, saving
// and changing jobs, and looking them up.

#include "production/CvJobFile.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/PMJobFileHeader.h"
#include "quellix/engine/PMResource.h"
#include "quellix/engine/internal/QuellixExports.h"
#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/AJobPrintInfo.h"
#include "quellix/records/QuellixProtocol.h"
#include "win/WinPath.h"

#include <string>
#include <vector>

namespace
{

// Status bits the flat interface reads (beside AJob's own).
constexpr int kWorking = 0x307E;       // a job doing something: deleting it aborts it first
constexpr int kChangeRefused = 0x303E; // a job that cannot be changed or checked now
constexpr int kMoveRefused = 0xD03E;
constexpr int kSelected = 0x4000000;

AJob* jobOf(unsigned jobId)
{
    AJobDatabase* jobs = gCoreJobDB;
    return jobs ? jobs->GetJob(jobId) : nullptr;
}

// Writes a cut job's placement and sizes into its file's header: those of the first tile of its
// linked print job when that tile's job information can be read, else the job's own.
void rewriteCutHeader(AJob& job)
{
    AJobCommonInfo values = job.GetJobCommonInfo();
    const uint32_t linkedId = values.associatedJobId;
    AJob* linked = linkedId && gCoreJobDB ? gCoreJobDB->GetJob(linkedId) : nullptr;
    if (linked && (linked->GetJobCommonInfo().jobType & 0x2)) {
        const AJobCommonInfo& print = linked->GetJobCommonInfo();
        if (!print.pages.empty() && !print.pages.front().tiles.empty()) {
            ACvJobInfo tile;
            std::vector<ACvColorEntry> colors;
            const std::string host = vxHostPath(print.pages.front().tiles.front().tileFile.c_str());
            if (GetJobInfoFromJobFile(host.c_str(), tile, colors)) {
                values.centerOffsetV = tile.placement1;
                values.centerOffsetH = tile.placement2;
                values.scaledHeight = tile.scaledHeight;
                values.scaledWidth = tile.scaledWidth;
                values.mediaWidth = tile.mediaWidth;
                values.mediaHeight = tile.mediaHeight;
            }
        }
    }
    PMUpdateCutFilePlacement(values.jobFile, values);
}

// Brings the job information kept in a job's files in step with the job: the header of a cut
// job's file. A print job's tile files are not rewritten here.
void rewriteJobFiles(AJob& job)
{
    const int16_t type = job.GetJobCommonInfo().jobType;
    if ((type & 0x1) && !(type & 0x2))
        rewriteCutHeader(job);
}

} // namespace

extern "C" int PMAddJob(const char* filePath, const char* setupName, int printMark)
{
    AJobDatabase* jobs = gCoreJobDB;
    if (!jobs || !filePath || !setupName)
        return 0;
    return jobs->AddaJob(filePath, setupName, nullptr, 0, printMark) ? 1 : 0;
}

extern "C" int PMAutoJob(const char* setupName, const char* filePath)
{
    AJobDatabase* jobs = gCoreJobDB;
    if (!jobs || !filePath || !setupName)
        return 0;
    AJob* job = jobs->AddaJob(filePath, setupName, nullptr, 0, 0);
    if (!job)
        return 0;
    return PMStartJob(job->GetJobId(), 2, nullptr);
}

extern "C" int PMDeleteJob(unsigned jobId)
{
    AJobDatabase* jobs = gCoreJobDB;
    if (!jobs)
        return 0;
    AJob* job = jobs->GetJob(jobId);
    if (!job) {
        vxFlatBroadcast(kBroadcastDeleteJob, jobId, 0);
        return 1;
    }
    const int status = job->GetJobStatus();
    if ((status & kWorking) && !(status & AJob::kDone)) {
        job->Abort(0);
        job->ChangeStatus(job->GetJobStatus() | AJob::kDone, 1);
    }
    if (!job->HasWorker()) {
        jobs->ForceDeleteJob(jobId);
    } else if (!(job->GetJobStatus() & AJob::kDone)) {
        // The check removes a job marked done once its thread has ended.
        job->ChangeStatus(job->GetJobStatus() | AJob::kDone, 1);
    }
    return 1;
}

extern "C" int PMStartJob(unsigned jobId, unsigned short sendingMode, const char* outputFile)
{
    AJob* job = jobOf(jobId);
    if (!job)
        return 0;
    job->SetSendingMode(sendingMode);
    if (outputFile)
        job->JobCommonInfo().outputFile = outputFile;
    return job->SetJobStatus(AJob::kStarted, 1);
}

extern "C" int PMPauseJob(unsigned jobId)
{
    AJob* job = jobOf(jobId);
    return job ? job->SetJobStatus(AJob::kPaused, 1) : 0;
}

extern "C" int PMAbortJob(unsigned jobId)
{
    AJob* job = jobOf(jobId);
    return job ? job->SetJobStatus(AJob::kAborted, 1) : 0;
}

extern "C" int PMResumeJob(unsigned jobId)
{
    AJob* job = jobOf(jobId);
    if (!job)
        return 0;
    job->Resume(0);
    return 1;
}

extern "C" int PMAbortSeveralJobs(int count, const unsigned* jobIds)
{
    if (!gCoreJobDB || count < 0 || (count > 0 && !jobIds))
        return 0;
    // Started jobs first, so a waiting job cannot take a thread that an abort just freed.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            AJob* job = jobOf(jobIds[i]);
            if (!job)
                continue;
            const bool started = (job->GetJobStatus() & AJob::kStarted) != 0;
            if (started != (pass == 0))
                continue;
            if (!job->SetJobStatus(AJob::kAborted, 1))
                return 0;
        }
    }
    return 1;
}

extern "C" int PMMoveJob(unsigned jobId, const char* setupName)
{
    AJob* job = jobOf(jobId);
    if (!job || !setupName || (job->GetJobStatus() & kMoveRefused))
        return 0;
    job->DeleteJobFile(2);
    return job->Move(setupName);
}

extern "C" int PMSaveJob(unsigned jobId, const char* filePath, short mode)
{
    AJob* job = jobOf(jobId);
    return job && filePath ? job->SaveAs(filePath, mode) : 0;
}

extern "C" int PMHoldJob(unsigned jobId)
{
    AJob* job = jobOf(jobId);
    if (!job)
        return 0;
    job->ChangeStatus(AJob::kWaiting, 1);
    job->ChangeJobQueue(2, 1);
    return 1;
}

extern "C" int PMSelectJob(unsigned jobId, int select)
{
    AJob* job = jobOf(jobId);
    if (!job)
        return 0;
    const int status = job->GetJobStatus();
    const int next = select ? (status | kSelected) : (status & ~kSelected);
    if (next != status)
        job->ChangeStatus(next, 1);
    return 1;
}

extern "C" int PMSaveFileName(unsigned jobId, const char* filePath, int cancel)
{
    AJob* job = jobOf(jobId);
    if (!job)
        return 0;
    const bool saveJob = (job->GetJobStatus() & AJob::kSaveAs) != 0;
    if (cancel) {
        if (saveJob)
            return PMDeleteJob(jobId);
        job->ChangeStatus(AJob::kAborted, 1);
        return 1;
    }
    if (!filePath)
        return 0;
    if (saveJob)
        return PMSaveJob(jobId, filePath, 4);
    job->JobCommonInfo().outputFile = filePath;
    job->ChangeStatus(AJob::kStarted, 1);
    return 1;
}

extern "C" CBitmap* PMGetPageBitmap(unsigned jobId, int page, HGLOBAL__** bits)
{
    AJob* job = jobOf(jobId);
    return job ? job->GetPageBitmap(page, bits) : nullptr;
}

extern "C" int PMCheckNeedRip(unsigned jobId, AJobCommonInfo* common, AJobPrintInfo* print)
{
    AJob* job = jobOf(jobId);
    if (!job || (job->GetJobStatus() & kChangeRefused))
        return 0;
    return job->NeedDeleteRip(common, print) ? 1 : 0;
}

extern "C" int PMPrintContourJob(unsigned jobId)
{
    AJob* job = jobOf(jobId);
    return job && job->GetJobCommonInfo().jobType == APrintJob::kKindWithCut ? 1 : 0;
}

extern "C" int PMChangeJobInfo(unsigned jobId, AJobCommonInfo* common, AJobPrintInfo* print, AJobCutInfo* cut)
{
    AJob* job = jobOf(jobId);
    if (!job)
        return 0;
    if (job->GetJobStatus() & kChangeRefused) {
        char text[kPMBufferSize];
        PMGetStr(kPMStrJobBusy, text);
        PMMessageBox(text, 0, 0);
        return 0;
    }
    bool startAgain = false;
    if (job->NeedDeleteRip(common, print)) {
        job->DeleteJobFile(2);
        startAgain = job->GetQueueNumber() == 1;
    }
    if (common) {
        job->SetJobCommonInfo(*common);
        job->SetLinkJobCommInfo();
    }
    const int16_t type = job->GetJobCommonInfo().jobType;
    if ((type & 0x2) && print) {
        if (auto* printJob = dynamic_cast<APrintJob*>(job)) {
            AJobPrintInfo info = *print;
            const AJobCommonInfo& now = job->GetJobCommonInfo();
            vxPutDriverResolutions(info.driverOptions, now.resolutionH, now.resolutionV);
            printJob->SetJobPrintInfo(info);
        }
    }
    if (type & 0x1) {
        if (cut)
            job->SetJobCutInfo(*cut);
        const uint32_t linkedId = job->GetJobCommonInfo().associatedJobId;
        if (AJob* linked = linkedId ? jobOf(linkedId) : nullptr)
            rewriteJobFiles(*linked);
        if (!(type & 0x2))
            rewriteJobFiles(*job);
    }
    vxFlatBroadcast(kBroadcastUpdateJobStatus, job->GetJobId(), static_cast<uint32_t>(job->GetJobStatus()));
    if (startAgain)
        job->ChangeStatus(AJob::kWaiting, 1);
    return 1;
}

extern "C" AJob* PMGetJobByID(unsigned jobId)
{
    return jobOf(jobId);
}

extern "C" int PMGetJobString(unsigned jobId, AString* text)
{
    AJob* job = jobOf(jobId);
    if (!job || !text)
        return 0;
    *text = job->GetJobErrString();
    return 1;
}

extern "C" int PMGetJobType(unsigned jobId)
{
    AJob* job = jobOf(jobId);
    return job ? job->GetJobCommonInfo().jobType : 0;
}
