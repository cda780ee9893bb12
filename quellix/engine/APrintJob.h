#pragma once

// The print job family: the print job (kind 2), the print-and-cut job (kind 3, a print job whose
// cut part is a contour-cut job it owns) and the document-printer job (kind 34, a print job with
// the document printer's record). The job table keeps them whole: the print information, the
// error number, the contour-cut job and the document record. Their pipeline (the RIP and the
// printer driver) is not part of this engine yet, so they wait in the queue as they were stored.

#include "quellix/engine/ACutJob.h"
#include "quellix/records/ADocuPrinterRec.h"
#include "quellix/records/AJobPrintInfo.h"

#include <memory>

class APrintJob : public AJob
{
  public:
    static constexpr int16_t kKind = 2;
    static constexpr int16_t kKindWithCut = 3;
    // Flags of the common information's flag word that mark a print job with a cut part.
    static constexpr int16_t kHasCutJob = 0x2 | 0x4;

    APrintJob() = default;
    ~APrintJob() override;

    // The job's part, the print information (version 4), the error number (i32) and, when the
    // flag word has 0x2 or 0x4, the contour-cut job's own record. A job whose flags ask for a cut
    // part but that has none stores a default one, so that the table reads back as it was written.
    int vextoSerialize(AArchive& ar) override;

    AString GetChildFileName() override;
    // Reads the driver keys of the job file's setup section into the job (APrintJobKeys.h) and
    // hands the driver's own items to its library's "DECODESTRING". 1 when done or not needed
    // (file kinds in 0xC9FB), 0 when the setup is missing.
    int ParseJobInfo() override;
    AJobCutInfo* GetJobCutInfo() override { return m_cutJob ? m_cutJob->GetJobCutInfo() : nullptr; }

    const AJobPrintInfo& GetJobPrintInfo() const { return m_printInfo; }
    AJobPrintInfo& JobPrintInfo() { return m_printInfo; }
    // The contour-cut job (null without one); owned by this job.
    AContourCutJob* GetCutJob() const { return m_cutJob.get(); }

  protected:
    AJobPrintInfo m_printInfo;
    std::unique_ptr<AContourCutJob> m_cutJob;
};

class ADocuPrintJob : public APrintJob
{
  public:
    static constexpr int16_t kKind = 34;

    ADocuPrintJob() = default;
    ~ADocuPrintJob() override = default;

    // The print job's record, then the document record (stored with its version 1).
    int vextoSerialize(AArchive& ar) override;

    const AJobDocuPrintInfo& GetDocuPrintInfo() const { return m_docuPrintInfo; }

  private:
    AJobDocuPrintInfo m_docuPrintInfo;
};
