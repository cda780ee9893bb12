/*
 * Routes the main frame's commands and its closing for the design host. OnCmdMsg tries the host's
 * own targets first (new document, production send, readouts), then the framework's route, and
 * last ADesignCommands; a stage that takes a command returns TRUE, which hides it from the later
 * ones. Helper objects are made at first use and kept by the frame. File > Exit is turned into a
 * close request, so both ways out pass through OnClose.
 */
#include "AHostMainFrame.h"

#include "framework/CWinApp.h"
#include "framework/FrameworkDefs.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "ui/window/CCmdTarget.h"
#include "ui/window/WinWindow.h"

BEGIN_MESSAGE_MAP(AHostMainFrame, APCMainFrame)
ON_WM_CLOSE()
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

BOOL AHostMainFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (id == ID_FILE_NEW && m_newDocument) {
        if (code == CN_COMMAND) {
            // A non-null handlerInfo means the framework is only asking whether the command has a
            // handler, so the answer is TRUE and nothing runs. The branches below keep the same
            // rule.
            if (!handlerInfo) {
                // A copy: the handler may replace itself while it runs.
                const std::function<void()> handler = m_newDocument;
                handler();
            }
            return TRUE;
        }
        if (code == CN_UPDATE_COMMAND_UI) {
            if (auto* state = static_cast<CCmdUI*>(extra))
                state->Enable(TRUE);
            return TRUE;
        }
    }
    if (id == ASendToProductionCommand::kCommandId && AApplication::getApp()) {
        if (code == CN_COMMAND && !extra) {
            if (!handlerInfo) {
                if (!m_send)
                    m_send = std::make_unique<ASendToProductionCommand>(*this);
                m_send->run();
            }
            return TRUE;
        }
        if (code == CN_UPDATE_COMMAND_UI && extra) {
            static_cast<CCmdUI*>(extra)->Enable(ADocView::GetActiveView() ? TRUE : FALSE);
            return TRUE;
        }
    }
    if (AHostReadouts::isCommand(id) && m_readouts) {
        if (code == CN_COMMAND && !extra) {
            if (!handlerInfo)
                m_readouts->run(id);
            return TRUE;
        }
        if (code == CN_UPDATE_COMMAND_UI && extra) {
            m_readouts->update(id, *static_cast<CCmdUI*>(extra));
            return TRUE;
        }
    }
    if (APCMainFrame::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    // Reached only when the framework's route declined. The application check also guards
    // commands(), which dereferences getApp() without a test.
    if (!ADesignCommands::isHostCommand(id) || !AApplication::getApp())
        return FALSE;
    if (code == CN_COMMAND && !extra) {
        if (!handlerInfo)
            commands().run(id);
        return TRUE;
    }
    if (code == CN_UPDATE_COMMAND_UI && extra) {
        commands().update(id, *static_cast<CCmdUI*>(extra));
        return TRUE;
    }
    return FALSE;
}

LRESULT AHostMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // wParam TRUE: a pop-up menu tracked on its own (not the menu bar's).
    if (m_menuLog && (message == WM_ENTERMENULOOP || message == WM_EXITMENULOOP) && wParam) {
        // Copied for the same reason as the new-document handler: the call may replace m_menuLog.
        const std::function<void(const std::string&)> log = m_menuLog;
        log(message == WM_ENTERMENULOOP ? "popup menu opened" : "popup menu closed");
    }
    return APCMainFrame::WindowProc(message, wParam, lParam);
}

void AHostMainFrame::enableReadouts(bool on)
{
    if (on && !m_readouts)
        m_readouts = std::make_unique<AHostReadouts>(this);
    else if (!on)
        m_readouts.reset();
}

ADesignCommands& AHostMainFrame::commands()
{
    if (!m_commands)
        m_commands = std::make_unique<ADesignCommands>(*AApplication::getApp());
    return *m_commands;
}

void AHostMainFrame::OnClose()
{
    // Every modified document is asked about first (save, don't save, or cancel the close).
    if (CWinApp* app = AfxGetApp(); m_askBeforeClose && app && !app->SaveAllModified())
        return;
    if (m_endLoopOnClose) {
        // Cleared first, so a second close request goes to the base class instead of posting
        // another quit.
        m_endLoopOnClose = false;
        ShowWindow(SW_HIDE);
        PostQuitMessage(0);
        return;
    }
    APCMainFrame::OnClose();
}

void AHostMainFrame::OnAppExit()
{
    // Posted, not called, so the command handler returns before OnClose asks its questions or
    // hides the frame.
    PostMessage(WM_CLOSE, 0, 0);
}
