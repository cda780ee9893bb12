// File > Send to Production: a dialog asks for the production host and port (by default this
// computer and the link's default port, which VX_COMM_PORT may name), the host is connected as a
// client, a second dialog lists its printer and cutter setups and the one picked gets the active
// view's document (ASendToProduction: the pages as PostScript to a printer setup, the paths of the
// page shown as a cut file to a cutter setup). What cannot be done (no host, a refused setup,
// nothing to cut) is said in a message box. The job's status reports are shown in the main
// frame's status bar as they arrive: a timer of the frame polls the link without waiting, and
// stops once the job is done or failed.
#pragma once

#include "win/WinMessage.h"

#include <memory>
#include <string>

class ASendToProduction;
class APCMainFrame;

class ASendToProductionCommand
{
  public:
    // The command's id in the command profile ("FileSendToProduction").
    static constexpr UINT kCommandId = 0x8120;
    // The frame's timer that follows the job.
    static constexpr UINT_PTR kTimerId = 0x5E4D;
    static constexpr UINT kTimerMs = 200;

    explicit ASendToProductionCommand(APCMainFrame& frame);
    ~ASendToProductionCommand();
    ASendToProductionCommand(const ASendToProductionCommand&) = delete;
    ASendToProductionCommand& operator=(const ASendToProductionCommand&) = delete;

    // Runs the command on the active view's document; false when nothing was sent (cancelled,
    // or the reason was shown).
    bool run();
    // Takes the status reports that have arrived and shows the last one in the status bar.
    void poll();
    // Whether a job sent is still followed.
    bool following() const;
    // The last status text shown.
    const std::string& lastStatus() const { return m_lastStatus; }

  private:
    void showStatus(const std::string& text);
    // A failure of the command: the status bar says "Not sent to production" and a message box
    // says why.
    void fail(const std::string& why);
    bool send();
    void stopFollowing();

    APCMainFrame& m_frame;
    std::unique_ptr<ASendToProduction> m_sender;
    std::string m_host = "127.0.0.1";
    std::string m_lastStatus;
    HWND m_timerWindow = nullptr; // the frame's window while its timer follows a job
};
