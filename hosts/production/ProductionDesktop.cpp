// The production host as a desktop program: the queue window is the application's main window,
// so the core's status broadcasts come to it; the message loop hands the thread messages the core
// posts to PMDllMsg, runs the link's clients (the server wakes the loop with a thread message when
// one has sent something) and runs until the window is closed.
#include "ProductionDesktop.h"

#include "AQueueWindow.h"
#include "ProductionService.h"

#include "framework/CWinApp.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/Quellix.h"
#include "ui/dialog/ModalThreadMessages.h"
#include "ui/display/ASdlDisplay.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#ifdef VX_HOST_HAS_LINK
#include "quellix/engine/AProductionServer.h"
#endif

#include <cstdio>

namespace
{

void say(const std::string& line)
{
    std::printf("queue: %s\n", line.c_str());
    std::fflush(stdout);
}

void present()
{
    if (auto* sdl = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
        sdl->present();
}

// The link's server runs its clients on this (the owner) thread: its socket thread posts this
// message to the thread whenever a client sent something, and the loop (or a dialog's loop) pumps.
class ALinkPump
{
  public:
    ALinkPump()
    {
#ifdef VX_HOST_HAS_LINK
        m_server = AProductionServer::GetServer();
        if (!m_server)
            return;
        m_wake = RegisterWindowMessage("VextoProductionLinkWake");
        const DWORD owner = GetCurrentThreadId();
        const UINT wake = m_wake;
        m_server->SetWakeHandler([owner, wake] { PostThreadMessage(owner, wake, 0, 0); });
        m_server->PumpMessages(0); // what came before the handler was set
#endif
    }
    ~ALinkPump()
    {
#ifdef VX_HOST_HAS_LINK
        if (m_server)
            m_server->SetWakeHandler(nullptr);
#endif
    }
    ALinkPump(const ALinkPump&) = delete;
    ALinkPump& operator=(const ALinkPump&) = delete;
    // True (and the clients served) for the server's wake message.
    bool take(const MSG& message)
    {
#ifdef VX_HOST_HAS_LINK
        if (!m_server || message.hwnd || message.message != m_wake)
            return false;
        m_server->PumpMessages(0);
        return true;
#else
        (void)message;
        return false;
#endif
    }

  private:
#ifdef VX_HOST_HAS_LINK
    AProductionServer* m_server = nullptr;
    UINT m_wake = 0;
#endif
};

class AQueueApp : public CWinApp
{
  public:
    AQueueApp() : CWinApp("Production manager") {}
    ~AQueueApp() override { m_pMainWnd = nullptr; }
};

} // namespace

int vxRunQueueDesktop(const std::string& home, const std::string& display)
{
    if (!home.empty() && !vxUseHome(home))
        return 1;
    std::string error;
    if (!OpenDisplay(display.c_str(), error)) {
        say("FAILED: the display could not be opened: " + error);
        return 1;
    }
    int status = 0;
    {
        AQueueApp app;
        auto* window = new AQueueWindow(say); // deletes itself with its window
        if (!window->make()) {
            say("FAILED: the queue window could not be made");
            // A window made in part goes with its object; an object without one is deleted.
            if (window->GetSafeHwnd())
                window->DestroyWindow();
            else
                delete window;
            CloseDisplay();
            return 1;
        }
        // The core posts its broadcasts to the application's main window.
        app.m_pMainWnd = window;
        const int services = vxProductionServices();
        if (!QuellixInit(services, 0xFFFF, nullptr, nullptr, &app, 2)) {
            say("FAILED: the core did not start (" + gCorePref->GetLastErrorText().str() + ")");
            status = 1;
        } else {
            say("core started; settings " + vxHostPath(gCorePref->GetFileName().str()) + ", jobs in " +
                vxHostPath(GetCorePreferences()->jobFolder.str()));
            if (const AString notice = gCorePref->TakeLoadNotice(); !notice.IsEmpty())
                say("settings not read: " + notice.str());
            window->ShowWindow(SW_SHOW);
            window->RecalcLayout();
            window->start();
            window->UpdateWindow();
            present();
            window->logPlaces();
            // One loop serves the window, the core and the link's clients. The core's thread
            // messages and the clients reach them also while one of the window's dialogs is open.
            ALinkPump link;
            SetModalThreadMessageHandler(
                [&link](MSG* m) { return link.take(*m) || PMDllMsg(m) ? TRUE : FALSE; });
            MSG message;
            while (GetMessage(&message, nullptr, 0, 0) > 0) {
                if (link.take(message))
                    continue;
                if (!message.hwnd && PMDllMsg(&message))
                    continue;
                if (!window->PreTranslateMessage(&message)) {
                    TranslateMessage(&message);
                    DispatchMessage(&message);
                }
            }
            SetModalThreadMessageHandler(nullptr);
            window->stop();
        }
        QuellixExit();
        say("core ended through QuellixExit");
        app.m_pMainWnd = nullptr;
        window->DestroyWindow();
    }
    CloseDisplay();
    return status;
}
