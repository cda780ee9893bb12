#include "AHostMainFrame.h"

#include "framework/FrameworkDefs.h"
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
    return APCMainFrame::OnCmdMsg(id, code, extra, handlerInfo);
}

void AHostMainFrame::OnClose()
{
    if (m_endLoopOnClose) {
        m_endLoopOnClose = false;
        ShowWindow(SW_HIDE);
        PostQuitMessage(0);
        return;
    }
    APCMainFrame::OnClose();
}

void AHostMainFrame::OnAppExit()
{
    PostMessage(WM_CLOSE, 0, 0);
}
