// The application a test or benchmark hands to the production core while it makes a setup before
// the service runs: no display, its main window a message window that ignores what reaches it.
// Header only; the program links framework, ui and win.
#pragma once

#include "framework/CWinApp.h"
#include "ui/window/CWnd.h"
#include "win/WinMessage.h"

namespace vxtest
{

class SetupApp : public CWinApp
{
  public:
    explicit SetupApp(LPCSTR name) : CWinApp(name)
    {
        m_window.Attach(CreateMessageWindow(quietWindow));
        m_pMainWnd = &m_window;
    }
    ~SetupApp() override
    {
        m_pMainWnd = nullptr;
        DestroyMessageWindow(m_window.Detach());
    }

  private:
    static LRESULT quietWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }
    CWnd m_window;
};

} // namespace vxtest
