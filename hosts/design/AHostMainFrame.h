// The design host's main frame: the design core's main frame, made before the start so that the
// start puts the command profile's menus, accelerator tables and tool palettes into it. Shown on a
// display, closing it (or File > Exit) hides it and ends the message loop; the frame itself stays
// for the application's clean-up, which also ends the palettes it holds. New-document commands
// (File > New, Ctrl+N, the command bar's button) go to the handler the host sets while it shows
// the frame. The Edit and View commands that the core leaves to its host, and that nothing on the
// framework's route took, go to the host's handlers (ADesignCommands) on the active view. Where
// people edit (not in the sample run), closing it asks about every modified document first; a
// cancelled question keeps it open. File > Send to Production goes to ASendToProductionCommand;
// Window > Tool Readout and Fill/Stroke Readout to AHostReadouts.
#pragma once

#include "ADesignCommands.h"
#include "AHostReadouts.h"
#include "ASendToProductionCommand.h"
#include "tavion/app/APCMainFrame.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

class AHostMainFrame : public APCMainFrame
{
  public:
    AHostMainFrame() = default;

    // With on set, a close request hides the frame and posts the loop's quit instead of closing.
    void endLoopOnClose(bool on) { m_endLoopOnClose = on; }
    // With on set, a close request first asks about every modified document.
    void askBeforeClose(bool on) { m_askBeforeClose = on; }
    // Null: new-document commands take the framework's routing.
    void setNewDocumentHandler(std::function<void()> handler) { m_newDocument = std::move(handler); }

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    // Where the frame says that a pop-up menu it owns (a contextual menu) opened or closed;
    // null says nothing.
    void setMenuLog(std::function<void(const std::string&)> log) { m_menuLog = std::move(log); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnClose();
    void OnAppExit();
    DECLARE_MESSAGE_MAP()

  private:
    ADesignCommands& commands();

    std::unique_ptr<ADesignCommands> m_commands;
    bool m_endLoopOnClose = false;
    bool m_askBeforeClose = false;
    std::function<void()> m_newDocument;
    std::function<void(const std::string&)> m_menuLog;
    // File > Send to Production, made at its first use; it follows the job sent last.
    std::unique_ptr<ASendToProductionCommand> m_send;

  public:
    // Null until the command first ran.
    ASendToProductionCommand* sendToProduction() const { return m_send.get(); }
    // The readouts of the Window menu, while the frame is shown to a person (null otherwise).
    void enableReadouts(bool on);
    AHostReadouts* readouts() const { return m_readouts.get(); }

  private:
    std::unique_ptr<AHostReadouts> m_readouts;
};
