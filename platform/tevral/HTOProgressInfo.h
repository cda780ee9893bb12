// How the engine's long operations (bitmap operations, and whoever else takes one) report their
// progress and learn that the user wants them cancelled. The caller derives its display from
// this class and hands it to the operation, which calls updateBar with the share done (0 to the
// full scale, 100) and checkCancel between steps; a non-zero answer of either stops the operation.
//
// The object is not copyable: a display owns what it shows.
#pragma once

class AProgressReporter;

class HTOProgressInfo
{
  public:
    static constexpr double kFullScale = 100.0;

    HTOProgressInfo() = default;
    HTOProgressInfo(const HTOProgressInfo&) = delete;
    HTOProgressInfo& operator=(const HTOProgressInfo&) = delete;

    // The share done, 0 to getFullScale(); non-zero when the operation should stop.
    virtual int updateBar(double percent) = 0;
    // Non-zero when the operation should stop.
    virtual int checkCancel() = 0;
    virtual ~HTOProgressInfo();

    double getFullScale() const { return m_fullScale; }

  protected:
    // Kept for the engine's own bookkeeping; the engine here reads only the full scale.
    int m_engineState = 0;
    int m_engineStep = 0;
    double m_fullScale = kFullScale;
};

// Progress information shown by a utility-library reporter (not owned): the share held to
// 0..100 (NaN as 0) and truncated to a whole percentage; the reporter's cancel answer.
class HTOReporterProgress : public HTOProgressInfo
{
  public:
    explicit HTOReporterProgress(AProgressReporter& reporter) : m_reporter(reporter) {}
    int updateBar(double percent) override;
    int checkCancel() override;

    // The whole percentage a share shows as: NaN as 0, held to 0..fullScale, truncated.
    static short wholePercent(double percent, double fullScale);

  private:
    AProgressReporter& m_reporter;
};
