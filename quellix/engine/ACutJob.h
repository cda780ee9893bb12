#pragma once

// The cut job family: the cut job (kind 1) with its cut information, the engrave job (kind 4),
// whose stored form is the job's own part only, and the contour-cut job (kind 16), the cut part of
// a print-and-cut job, owned by its print job and stored inside that job's record. The job table
// keeps them whole; their output (the cutter driver and its thread) is not part of this engine yet,
// so they wait in the queue as they were stored.

#include "quellix/engine/AJob.h"
#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/AJobEngraveInfo.h"

class APrintJob;

class ACutJob : public AJob
{
  public:
    static constexpr int16_t kKind = 1;

    ACutJob() = default;
    ~ACutJob() override = default;

    // The job's part, then the cut information (stored with its version 1).
    int vextoSerialize(AArchive& ar) override;
    AJobCutInfo* GetJobCutInfo() override { return &m_cutInfo; }

  protected:
    AJobCutInfo m_cutInfo;
};

class AEngraveJob : public ACutJob
{
  public:
    static constexpr int16_t kKind = 4;

    AEngraveJob() = default;
    ~AEngraveJob() override = default;

    // Only the job's part is stored: neither the cut nor the engrave information.
    int vextoSerialize(AArchive& ar) override;

  protected:
    AJobEngraveInfo m_engraveInfo;
};

class AContourCutJob : public ACutJob
{
  public:
    static constexpr int16_t kKind = 16;

    AContourCutJob() = default;
    ~AContourCutJob() override = default;

    // The print job that owns this one (null when it stands alone).
    APrintJob* GetParent() const { return m_parent; }
    void SetParent(APrintJob* parent) { m_parent = parent; }

  private:
    APrintJob* m_parent = nullptr;
};
