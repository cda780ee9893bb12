// The production manager's queue window: the setups (name, kind, port, status, hot folder) and the
// jobs of the selected setup (name, kind, size, status, progress, time) in two lists, a tool bar
// with the job and setup commands, a page preview of the selected job and a status bar with the
// selected job's message.
//
// The lists follow the core's status broadcasts, which the core posts to this window (it is the
// host application's main window when the core starts): a job or setup added, changed or deleted
// rebuilds the rows it touches; nothing polls. A timer runs the core's periodic check
// (QuellixCheck). Every command goes through the core's flat interface (Quellix.h).
//
// What the window does is also written as lines through the log function ("queue: ..."), so a
// person or a test reading the program's output can follow it: where the lists and buttons are on
// the screen when it is ready, the rows of each list whenever they change, and each command with
// its result.
#pragma once

#include "framework/CFrameWnd.h"
#include "framework/CStatusBar.h"
#include "framework/CToolBar.h"
#include "gdi/CBitmap.h"
#include "ui/controls/CControls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AQueueWindow : public CFrameWnd
{
  public:
    using Log = std::function<void(const std::string&)>;

    explicit AQueueWindow(Log log);

    // Makes the window with its bars and lists (hidden); false when a part cannot be made.
    bool make();
    // Fills both lists from the core's tables and starts the check timer.
    void start();
    // Stops the check timer.
    void stop();
    // Writes where the window's client area, lists and tool buttons are on the screen.
    void logPlaces();

    // The tool bar's commands.
    enum Command : UINT {
        kStart = 200,
        kHold,
        kPause,
        kResume,
        kAbort,
        kDelete,
        kMoveUp,
        kMoveDown,
        kSaveAs,
        kPreview,
        kNewSetup,
        kSetupProperties,
        kDeleteSetup,
        kActivate,
        kShowShare,
        kCommandEnd
    };
    static const char* commandName(UINT command);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void RecalcLayout(BOOL notify = TRUE) override;

  private:
    struct SetupRow {
        std::string name;
        std::string text; // the columns, tab-separated
    };
    struct JobRow {
        uint32_t id = 0;
        std::string text;
    };

    void runCommand(UINT command);
    void jobCommand(UINT command, uint32_t job);
    void setupCommand(UINT command);
    void newSetup();
    void setupProperties();
    void askOutputFile(uint32_t job);
    void showPreview(uint32_t job, bool ask);

    void refreshSetups();
    void refreshJobs();
    void refreshStatus();
    std::string selectedSetup() const;
    uint32_t selectedJob() const;
    void selectSetup(int index);

    void drawItem(const DRAWITEMSTRUCT& item);
    void paintPreview(HDC dc);
    bool makeToolBar();

    Log m_log;
    CToolBar m_toolBar;
    CStatusBar m_statusBar;
    CListBox m_setups;
    CListBox m_jobs;
    CStatic m_setupHeader;
    CStatic m_jobHeader;
    HWND m_preview = nullptr;
    CBitmap m_buttonImages;
    std::unique_ptr<CBitmap> m_page; // the preview shown, as the core gave it
    uint32_t m_pageJob = 0;
    std::vector<SetupRow> m_setupRows;
    std::vector<JobRow> m_jobRows;
    // What the log said last of each list (the first change is always said).
    std::string m_setupsLogged = "\n";
    std::string m_jobsLogged = "\n";
    std::string m_statusText;
    UINT m_broadcasts[20] = {};
};
