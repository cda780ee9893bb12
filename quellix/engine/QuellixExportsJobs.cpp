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

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Status bits the flat interface reads (beside AJob's own).
constexpr int kWorking = 0x307E;       // a job doing something: deleting it aborts it first
constexpr int kChangeRefused = 0x303E; // a job that cannot be changed or checked now
constexpr int kMoveRefused = 0xD03E;
constexpr int kSelected = 0x4000000;
// The job information's word (jobWord3) of a job PMAutoJob added and started.
constexpr int32_t kAutomaticJob = 1;
// The flag word of a job whose changed information made it rip again.
constexpr int16_t kRestartFlags = 4;

AJob* jobOf(unsigned jobId)
{
    AJobDatabase* jobs = gCoreJobDB;
    return jobs ? jobs->GetJob(jobId) : nullptr;
}

// Writes a cut job's placement and sizes into its file's header: those of the first tile of its
// print job (`printJob`, else the linked job) when that tile's job information can be read, else
// the job's own.
void rewriteCutHeader(AJob& job, AJob* printJob = nullptr)
{
    AJobCommonInfo values = job.GetJobCommonInfo();
    const uint32_t linkedId = values.associatedJobId;
    AJob* linked = printJob ? printJob : linkedId && gCoreJobDB ? gCoreJobDB->GetJob(linkedId) : nullptr;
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
// job's file.
void rewriteJobFiles(AJob& job)
{
    const int16_t type = job.GetJobCommonInfo().jobType;
    if ((type & 0x1) && !(type & 0x2))
        rewriteCutHeader(job);
}

// Writes a print job's information into the header of each of its tile files that is not marked
// deleted, exists and has a header that reads: the placement (the job's offsets on the tile that
// carries the registration, flag 4 of the tile, else 0), the tile's position across with the job's
// horizontal offset, the job's sizes, copy gap and settings, and its colour list with the use of
// each colorant. The raster after the header is kept. 0 when the job has no setup or a header
// cannot be written, else 1.
int rewriteTileFiles(APrintJob& job)
{
    const AJobCommonInfo& info = job.GetJobCommonInfo();
    if (!(info.jobType & 0x2) || !job.FindSetup())
        return 0;
    std::vector<ACvColorEntry> colors;
    for (const ANewColorOpt& opt : job.GetJobPrintInfo().ripOptions.colorList) {
        if (colors.size() >= kCvMaxColors)
            break;
        ACvColorEntry entry;
        std::memcpy(entry.name, opt.colorModeEntry.colorantName, sizeof entry.name - 1);
        entry.spot = opt.colorModeEntry.isSpotColor;
        entry.used = opt.colorModeEntry.enabled;
        colors.push_back(entry);
    }
    for (const APageInfo& page : info.pages)
        for (const ATileInfo& tile : page.tiles) {
            if ((tile.tileFlags & 1) || tile.tileFile.IsEmpty())
                continue;
            const std::string host = vxHostPath(tile.tileFile.str());
            ACvJobInfo record;
            std::vector<ACvColorEntry> kept;
            if (!GetJobInfoFromJobFile(host.c_str(), record, kept))
                continue; // missing, or no header of ours
            const bool registered = (tile.tileFlags & 4) != 0;
            record.placement1 = registered ? info.centerOffsetV : 0.0;
            record.placement2 = registered ? info.centerOffsetH : 0.0;
            record.xMin = tile.tileBox[0] + info.centerOffsetH;
            record.scaledHeight = info.scaledHeight;
            record.scaledWidth = info.scaledWidth;
            record.mediaWidth = info.mediaWidth;
            record.mediaHeight = info.mediaHeight;
            record.copyGap = info.copyGap;
            record.value6 = info.jobValue6;
            record.submitTime = info.submitTime;
            record.resolutionH = static_cast<int16_t>(info.resolutionH);
            record.resolutionV = static_cast<int16_t>(info.resolutionV);
            record.copies = static_cast<int16_t>(info.jobCount);
            record.word4 = static_cast<int16_t>(info.jobWord4);
            record.short2 = info.jobShort2;
            if (!SetJobInfoToJobFile(host.c_str(), record, colors, 1))
                return 0;
        }
    return 1;
}

// The cut file linked with a print job (its own cut part's, or the linked cut job's) takes the
// placement and sizes of the print job's first tile, as the cut then has to follow the print.
void updateLinkedCutFile(APrintJob& job)
{
    if (AContourCutJob* part = job.GetCutJob()) {
        rewriteCutHeader(*part, &job);
        return;
    }
    const uint32_t linkedId = job.GetJobCommonInfo().associatedJobId;
    AJob* linked = linkedId ? jobOf(linkedId) : nullptr;
    if (linked && (linked->GetJobCommonInfo().jobType & 0x1) && !(linked->GetJobCommonInfo().jobType & 0x2))
        rewriteCutHeader(*linked, &job);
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
    // The job's information says that it was added and started without the operator.
    job->JobCommonInfo().jobWord3 = kAutomaticJob;
    const unsigned id = job->GetJobId();
    if (PMStartJob(id, 2, nullptr))
        return 1;
    // A job that cannot start is not left behind in the queue.
    PMDeleteJob(id);
    return 0;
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
    if (type & 0x2) {
        if (auto* printJob = dynamic_cast<APrintJob*>(job)) {
            if (print) {
                AJobPrintInfo info = *print;
                const AJobCommonInfo& now = job->GetJobCommonInfo();
                vxPutDriverResolutions(info.driverOptions, now.resolutionH, now.resolutionV);
                printJob->SetJobPrintInfo(info);
            }
            // A job that rips again writes its tile files anew; the others keep their raster
            // under the new information.
            if (!startAgain && !rewriteTileFiles(*printJob))
                return 0;
            updateLinkedCutFile(*printJob);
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
    if (startAgain) {
        job->JobCommonInfo().jobFlags = kRestartFlags;
        job->ChangeStatus(AJob::kWaiting, 1);
    }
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
