/*
 * Builds a drawing window's two rulers while the window is being created and ends them when it is
 * destroyed. Activation is passed on to the application as a broadcast. A failed ruler makes the
 * whole creation fail, and a flag then decides who deletes the frame object.
 */
#include "tavion/app/APCChildFrame.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AFrameBarServices.h"

IMPLEMENT_DYNCREATE(APCChildFrame, CMDIChildWnd)

BEGIN_MESSAGE_MAP(APCChildFrame, CMDIChildWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace
{
// The application's channel of drawing windows and palettes (12): a drawing window was activated.
constexpr unsigned kChannelWindows = 12;
constexpr unsigned kMsgChildActivated = 1007;
} // namespace

APCChildFrame::~APCChildFrame()
{
    destroyRulers();
}

// Clearing the pointers makes a second call harmless, which matters because both OnDestroy and the
// destructor call this.
void APCChildFrame::destroyRulers()
{
    AFrameBarServices& bars = AFrameBarServices::get();
    if (m_horizontal)
        bars.destroyRuler(m_horizontal);
    if (m_vertical)
        bars.destroyRuler(m_vertical);
    m_horizontal = m_vertical = nullptr;
}

void APCChildFrame::updateMenu(HMENU menu)
{
    m_hMenuShared = menu;
}

BOOL APCChildFrame::PreCreateWindow(CREATESTRUCT& create)
{
    create.style |= WS_VISIBLE | WS_MAXIMIZE;
    return CMDIChildWnd::PreCreateWindow(create);
}

void APCChildFrame::OnUpdateFrameMenu(BOOL activate)
{
    CMDIChildWnd::OnUpdateFrameMenu(activate);
    if (activate)
        if (AApplication* app = AApplication::getApp())
            app->broadcastMessage(kChannelWindows, kMsgChildActivated, 0);
}

int APCChildFrame::OnCreate(LPCREATESTRUCT create)
{
    if (CMDIChildWnd::OnCreate(create) == -1)
        return -1;
    EnableDocking(CBRS_ALIGN_ANY);
    AFrameBarServices& bars = AFrameBarServices::get();
    m_horizontal = bars.createRuler(this, 1, kHorizontalRulerId);
    if (m_horizontal)
        m_vertical = bars.createRuler(this, 0, kVerticalRulerId);
    if (!m_horizontal || !m_vertical) {
        // Set before returning -1, because the failed creation destroys the window and so reaches
        // PostNcDestroy while the creator still holds the frame.
        m_createFailed = true;
        return -1;
    }
    // Lays the frame out again now that the rulers take space from the view.
    RecalcLayout();
    return 0;
}

void APCChildFrame::OnDestroy()
{
    // The rulers' windows go with the frame's; their objects go now, while the frame still knows them.
    destroyRulers();
    CMDIChildWnd::OnDestroy();
}

void APCChildFrame::PostNcDestroy()
{
    // The base class deletes the frame object here; skipping it leaves that to the creator.
    if (m_createFailed)
        return;
    CMDIChildWnd::PostNcDestroy();
}
