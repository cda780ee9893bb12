// The progress display of long geometry-engine operations (welds, outlines, bitmap operations):
// it owns one progress reporter of the utility library while running, which the status bar shows
// and which answers whether the user asked to cancel. The engine's operations take the reporter
// (reporter()); callers that count their own work report through setProgress.
#pragma once

#include "vxutil/AProgressReporter.h"
#include "vxutil/AString.h"

class AAlgoProgressBar
{
  public:
    // Stores the style; begins at once when begin is non-zero.
    explicit AAlgoProgressBar(AProgressReporter::ProgressStyle style = AProgressReporter::kStyleBar,
                              int begin = 1);
    virtual ~AAlgoProgressBar();
    AAlgoProgressBar(const AAlgoProgressBar&) = delete;
    AAlgoProgressBar& operator=(const AAlgoProgressBar&) = delete;

    // Creates the reporter (style, started); a running one is kept.
    void beginProgress();
    // Deletes the reporter, which removes the display.
    void endProgress();
    bool isRunning() const { return m_reporter != nullptr; }
    // The running reporter for the engine's operations; null when idle.
    AProgressReporter* reporter() const { return m_reporter; }

    // The engine's full-scale value is 100: the percentage truncated to a whole number.
    virtual int updateBar(double percent);
    // Non-zero when the user asked to cancel (0 when idle).
    virtual int checkCancel();
    // Forward to the reporter; the cancel answer (0 when idle).
    int setProgress(short percent);
    int setProgress(const AString* text, short percent);
    void setPrefix(const AString& prefix);

  private:
    AProgressReporter* m_reporter = nullptr; // owned while running
    AProgressReporter::ProgressStyle m_style;
    AString m_prefix; // kept empty
};
