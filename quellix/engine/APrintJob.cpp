/*
 * Stores and loads the print job records, with one method for both directions, so writes and reads
 * must keep the same order: the base job's part, the print information and error number, the cut
 * part if flagged, and last the document record for that kind.
 */
#include "quellix/engine/APrintJob.h"

#include "vxutil/AArchive.h"

int APrintJob::vextoSerialize(AArchive& ar)
{
    AJob::vextoSerialize(ar);
    if (ar.IsStoring()) {
        m_printInfo.version = AJobPrintInfo::kVersion;
        ar << m_printInfo << static_cast<int32_t>(GetErrorNumber());
        if (m_info.jobFlags & kHasCutJob) {
            // The reader makes a cut part whenever the flags say so: one is always written then.
            if (!m_cutJob) {
                m_cutJob = std::make_unique<AContourCutJob>();
                m_cutJob->JobCommonInfo().jobType = AContourCutJob::kKind;
                m_cutJob->SetParent(this);
            }
            m_cutJob->vextoSerialize(ar);
        }
        return 1;
    }
    int32_t error = 0;
    ar >> m_printInfo >> error;
    SetErrorNumber(error);
    // Without either flag nothing is read here, and a cut part the job already has stays.
    if (m_info.jobFlags & kHasCutJob) {
        m_cutJob.reset();
        auto cut = std::make_unique<AContourCutJob>();
        cut->vextoSerialize(ar);
        cut->SetParent(this);
        m_cutJob = std::move(cut);
    }
    return 1;
}

AString APrintJob::GetChildFileName()
{
    return m_cutJob ? m_cutJob->GetJobCommonInfo().jobFile : AString();
}

int ADocuPrintJob::vextoSerialize(AArchive& ar)
{
    APrintJob::vextoSerialize(ar);
    if (ar.IsStoring()) {
        m_docuPrintInfo.version = 1;
        ar << m_docuPrintInfo;
    } else {
        ar >> m_docuPrintInfo;
    }
    return 1;
}
