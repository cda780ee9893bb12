// The bitmap marquee animation runs on timer 0xB001 of the application's main window: the window
// the application names as its main one (m_pMainWnd: the main frame, or before it exists the
// top-level window the host made). The timer carries its own routine, so it ticks whatever window
// class that is; the animation draws into the active view's device and measures its time on the
// process clock (the manual clock in tests). Installed when the library is loaded.
#include "framework/CWinApp.h"
#include "tavion/app/ADocView.h"
#include "tavion/figures/ABitmap.h"
#include "ui/window/CWnd.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"

namespace
{

void marqueeTimerRoutine(HWND, UINT, UINT_PTR id, DWORD)
{
    if (id == ABitmap::kMarqueeTimerId)
        ABitmap::marqueeTick();
}

class AMainWindowMarqueeHost final : public ABitmap::MarqueeHost
{
  public:
    void setTimer(unsigned id, unsigned milliseconds) override
    {
        CWnd* main = AfxGetMainWnd();
        HWND window = main ? main->GetSafeHwnd() : nullptr;
        if (!window)
            return;
        if (m_window && m_window != window)
            ::KillTimer(m_window, id);
        if (::SetTimer(window, id, milliseconds, &marqueeTimerRoutine))
            m_window = window;
    }
    void killTimer(unsigned id) override
    {
        if (m_window)
            ::KillTimer(m_window, id);
        m_window = nullptr;
    }
    ADevice* getViewDevice() override
    {
        ADocView* view = ADocView::GetActiveView();
        if (!view || !view->GetSafeHwnd())
            return nullptr;
        m_deviceView = view;
        return view->getDrawDevice();
    }
    void releaseViewDevice(ADevice* device) override
    {
        if (m_deviceView)
            m_deviceView->releaseDrawDevice(device);
        m_deviceView = nullptr;
    }
    unsigned tickCount() override { return ::GetTickCount(); }

  private:
    HWND m_window = nullptr;          // where the timer runs
    ADocView* m_deviceView = nullptr; // the view whose device a tick holds
};

AMainWindowMarqueeHost s_host;

[[maybe_unused]] const bool s_installed = [] {
    ABitmap::setMarqueeHost(&s_host);
    return true;
}();

} // namespace
