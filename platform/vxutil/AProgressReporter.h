// Progress and cancel reporting for long operations. The reporter keeps the prefix, text and
// percentage of the running operation and answers whether the user asked to cancel. There is no
// drawing here: the window layer installs a display (AProgressDisplay) that shows the state of a
// running reporter, looks for the user's cancel at each report and removes the bar at the end;
// without one, whoever offers the user a cancel calls requestCancel().
#pragma once

#include "vxutil/AFRect.h"
#include "vxutil/AString.h"

#include <atomic>

class AProgressReporter;

// What shows progress: called on the reporting thread at every report of a running reporter
// (after the state changed) and once when it ends.
class AProgressDisplay
{
  public:
    virtual ~AProgressDisplay() = default;
    // Shows the reporter's state; may call requestCancel when the user asked to stop.
    virtual void showProgress(AProgressReporter& reporter) = 0;
    // The reporter ended (or went away): the display is removed.
    virtual void endProgress(AProgressReporter& reporter) = 0;
};

class AProgressReporter
{
  public:
    enum ProgressStyle { kStyleNone = 0, kStyleBar = 1, kStyleText = 2 };

    // begin non-zero starts at once (as beginProgress); the last argument is not used.
    explicit AProgressReporter(int style = kStyleBar, int begin = 0, int reserved = 0);
    ~AProgressReporter();
    AProgressReporter(const AProgressReporter&) = delete;
    AProgressReporter& operator=(const AProgressReporter&) = delete;

    void beginProgress();
    void endProgress();
    bool isRunning() const { return m_running; }

    void setPrefix(const AString& prefix) { m_prefix = prefix; }
    const AString& getPrefix() const { return m_prefix; }
    // Sets the percentage (clamped to 0..100) and, when given, the text. Returns the cancel
    // answer: non-zero when the user asked to cancel.
    int setProgress(short percent);
    int setProgress(const AString* text, short percent);
    int checkCancel() const { return m_cancel.load() ? 1 : 0; }
    // Asks the running operation to stop at its next progress report (any thread).
    void requestCancel() { m_cancel.store(true); }

    int getStyle() const { return m_style; }
    int getPercent() const { return m_percent; }
    const AString& getText() const { return m_text; }

    // The display of every reporter of the process (not owned; null: none). Set it on the
    // thread that reports, while no reporter runs.
    static void setDisplay(AProgressDisplay* display);
    static AProgressDisplay* getDisplay();

    // Where the status bar shows progress (client coordinates of its message pane; empty when
    // the bar is hidden).
    static AFRect m_rectStatusPane;

  private:
    int m_style;
    bool m_running = false;
    int m_percent = 0;
    AString m_prefix;
    AString m_text;
    std::atomic<bool> m_cancel{false};
};

// The process-wide reporter used for load and save progress (not owned here; null when none).
void VXSetProgressReporter(AProgressReporter* reporter);
AProgressReporter* VXGetProgressReporter();
