// The production host as a desktop program: the queue window is the application's main window,
// so the core's status broadcasts come to it; the message loop hands the thread messages the core
// posts to PMDllMsg and runs until the window is closed.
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
            // The core's thread messages reach it also while one of the window's dialogs is open.
            SetModalThreadMessageHandler([](MSG* m) { return PMDllMsg(m) ? TRUE : FALSE; });
            MSG message;
            while (GetMessage(&message, nullptr, 0, 0) > 0) {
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
