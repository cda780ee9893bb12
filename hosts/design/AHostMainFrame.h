// The design host's main frame: the design core's main frame, made before the start so that the
// start puts the command profile's menus, accelerator tables and tool palettes into it. Shown on a
// display, closing it (or File > Exit) hides it and ends the message loop; the frame itself stays
// for the application's clean-up, which also ends the palettes it holds. New-document commands
// (File > New, Ctrl+N, the command bar's button) go to the handler the host sets while it shows
// the frame.
#pragma once

#include "tavion/app/APCMainFrame.h"

#include <functional>
#include <utility>

class AHostMainFrame : public APCMainFrame
{
  public:
    AHostMainFrame() = default;

    // With on set, a close request hides the frame and posts the loop's quit instead of closing.
    void endLoopOnClose(bool on) { m_endLoopOnClose = on; }
    // Null: new-document commands take the framework's routing.
    void setNewDocumentHandler(std::function<void()> handler) { m_newDocument = std::move(handler); }

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

    void OnClose();
    void OnAppExit();
    DECLARE_MESSAGE_MAP()

  private:
    bool m_endLoopOnClose = false;
    std::function<void()> m_newDocument;
};
