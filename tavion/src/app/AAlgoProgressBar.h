// The progress display of long geometry-engine operations (welds, outlines, bitmap operations):
// it owns one progress reporter of the utility library while running, which the status bar shows
// and which answers whether the user asked to cancel. The engine's bitmap operations take the bar
// itself as their progress information; its geometry operations take the reporter (reporter());
// callers that count their own work report through setProgress. Every call made while no
// reporter runs does nothing and answers 0.
#pragma once

#include "tevral/HTOProgressInfo.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AString.h"

class AAlgoProgressBar : public HTOProgressInfo
{
  public:
    // Stores the style; begins at once when begin is non-zero.
    explicit AAlgoProgressBar(AProgressReporter::ProgressStyle style = AProgressReporter::kStyleBar,
                              int begin = 1);
    ~AAlgoProgressBar() override;
    AAlgoProgressBar(const AAlgoProgressBar&) = delete;
    AAlgoProgressBar& operator=(const AAlgoProgressBar&) = delete;

    // Creates the reporter (style, started); a running one is kept.
    void beginProgress();
    // Deletes the reporter, which removes the display.
    void endProgress();
    bool isRunning() const { return m_reporter != nullptr; }
    // The running reporter for the engine's operations; null when idle.
    AProgressReporter* reporter() const { return m_reporter; }

    // The engine's full-scale value is 100: the percentage held to 0..100 (NaN as 0) and
    // truncated to a whole number; the cancel answer.
    int updateBar(double percent) override;
    // Non-zero when the user asked to cancel (0 when idle).
    int checkCancel() override;
    // Forward to the reporter; the cancel answer (0 when idle).
    int setProgress(short percent);
    int setProgress(const AString* text, short percent);
    void setPrefix(const AString& prefix);

  private:
    AProgressReporter* m_reporter = nullptr; // owned while running
    AProgressReporter::ProgressStyle m_style;
    AString m_prefix; // kept empty
};
