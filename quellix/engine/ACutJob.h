#pragma once

// The cut job family: the cut job (kind 1) with its cut information, the engrave job (kind 4),
// whose stored form is the job's own part only, and the contour-cut job (kind 16), the cut part of
// a print-and-cut job, owned by its print job and stored inside that job's record.
//
// A cut job is sent to its setup's cutter through the cutter-driver library the setup's cutter
// record names ("OutputDrivers" in the installation folder), on a worker thread of its own (the cutter
// output thread, ACutterOutput.cpp). The family binds cutter setups (type bit 0x1) and engraver
// setups (type 4, through the engraver's cutter record). The cut family does not count output
// threads against the database's limit.

#include "quellix/devices/ACutterConnection.h" // vxCutterPortIO, the port I/O callback
#include "quellix/engine/AJob.h"
#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/AJobEngraveInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class APrintJob;
class APort;
class ASetup;
struct ACutterDriverRecord;

// What the cutter output thread works from, taken on the host's thread at the start: the driver
// record, the driver's name and the parts of the job's information the thread reads, so that the
// host may go on changing the job while the thread runs.
struct ACutterOutputStart {
    std::unique_ptr<ACutterDriverRecord> record;
    AString driverName;
    AStringArray list1;
    AStringArray list2;
    int16_t jobFlags = 0;
    int16_t jobType = 0;
    uint16_t sendingMode = 0;
    int fileNameRequest = 0;
    ACutterOutputStart();
    ~ACutterOutputStart();
};

// One page of a job's preview file as a bitmap (ACutJobPreview.cpp): with `multiPage` the page of
// the file's page directory, else the whole file as the one page (page 0). The page's
// device-independent bitmap goes to `bits` (the caller frees it; null on failure), and `opened`
// says whether the file was there to read. Every number read is checked against the file; a
// damaged file gives no bitmap (null).
CBitmap* vxReadPreviewPage(AJob& job, const std::string& path, bool multiPage, int page, HGLOBAL* bits,
                           bool* opened);

class ACutJob : public AJob
{
  public:
    static constexpr int16_t kKind = 1;
    // Exit code of an output that was aborted (or cancelled by the user in the driver).
    static constexpr DWORD kAbortExitCode = 128;
    // A status the cut output ends in when it keeps its port for the next job, or when it is the
    // cut part of a print-and-cut job.
    static constexpr int kCutPartDone = 0x100000;
    // The job's setup is no cutter (nor an engraver) or has no cutter record.
    static constexpr int kErrNotACutter = kErrSetupMismatch;
    // The setup's cutter driver cannot cut: its library does not load, or it offers no driver
    // object (a library of the flat form only serves the setups' device operations).
    static constexpr int kErrNoCutterDriver = -35;
    // The job (its copies laid out as the driver lays them) is larger than the setup's media: it
    // is held instead of cut as far as the media goes.
    static constexpr int kErrLargerThanMedia = -36;
    // The side of the preview the filter draws, in pixels.
    static constexpr int kPreviewSide = 500;

    ACutJob();
    ~ACutJob() override;

    // The job's part, then the cut information (stored with its version 1).
    int vextoSerialize(AArchive& ar) override;
    int AssociateJobDone() override;
    AString GetColorString() override;
    int SetSetupName(const char* name) override;
    int Abort(int how) override;
    int CheckJobStatus(int now) override;
    int DoDriverOptionsDLG(int a, int quiet, HWND b) override;
    AJobCutInfo* GetJobCutInfo() override { return &m_cutInfo; }
    void SetJobCutInfo(const AJobCutInfo& info) override { m_cutInfo = info; }
    int startAssociateJob(int force) override;
    int CreatePreviewFile(char* path) override;
    CBitmap* GetPageBitmap(int page, HGLOBAL* bits) override;

    // Whether a setup of that type takes cut jobs: cutters (bit 0x1) and engravers (4).
    static bool TakesSetupType(int16_t type);

    // The cutter output (the worker thread's body) on what the start took; its result is the
    // thread's exit code.
    DWORD RunCutterOutput(std::unique_ptr<ACutterOutputStart> start);

  protected:
    AJobCutInfo m_cutInfo;

  private:
    // Fills the driver record from the job, its cut information, the setup's cutter record, the
    // host window and the job's port, and takes what the thread reads (host thread, at the start).
    std::unique_ptr<ACutterOutputStart> makeOutputStart(ASetup* setup);
    // Whether the job's extent fits the setup's media; when it does not, `why` names both sizes.
    // A job or a media without a size (a plain plot file, an endless roll) fits.
    bool fitsTheMedia(const ASetup& setup, std::string& why) const;
    // Set by the output when the user cancelled in the driver: the next check holds the job.
    std::atomic<bool> m_holdWhenDone{false};
};

class AEngraveJob : public ACutJob
{
  public:
    static constexpr int16_t kKind = 4;

    AEngraveJob() = default;
    ~AEngraveJob() override = default;

    // Only the job's part is stored: neither the cut nor the engrave information.
    int vextoSerialize(AArchive& ar) override;
    // Checks only that the setup is there.
    int DoDriverOptionsDLG(int a, int quiet, HWND b) override;

  protected:
    AJobEngraveInfo m_engraveInfo;
};

class AContourCutJob : public ACutJob
{
  public:
    static constexpr int16_t kKind = 16;

    AContourCutJob() = default;
    ~AContourCutJob() override;

    // The print job that owns this one (null when it stands alone).
    APrintJob* GetParent() const { return m_parent; }
    void SetParent(APrintJob* parent) { m_parent = parent; }

    // Stores the status (keeping the done bit) and hands the change to the parent, which
    // reports it; the job sends nothing itself.
    void ChangeStatus(int status, int now) override;
    // The percentage goes to the parent only.
    void SetPercentageString(unsigned percent, unsigned unused) override;

  private:
    APrintJob* m_parent = nullptr;
};
