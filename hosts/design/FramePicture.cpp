#include "FramePicture.h"

#include "framework/CFrameWnd.h"
#include "framework/CStatusBar.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinWindow.h"

#include "ui/resources/AResources.h"

#include <array>
#include <cstdio>

namespace
{

constexpr char kModule[] = "design_host";
constexpr UINT kMenuId = 128;
constexpr UINT kMenuBarId = AFX_IDW_CONTROLBAR_FIRST + 0x20;
constexpr UINT kIdleMessage = 0xE001;
constexpr std::array<UINT, 4> kIndicators = {ID_SEPARATOR, 0xE701, 0xE702, 0xE703};

// The menu bar: a bar along the frame's top showing the menu, opening its pop-ups on a click.
class AMenuBar : public CControlBar
{
  public:
    BOOL Create(CFrameWnd* frame, HMENU menu)
    {
        m_menu = menu;
        return CreateBar(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP, kMenuBarId,
                         CSize(0, ui::menuBarHeight(menu, 640)));
    }
    CSize CalcFixedLayout(BOOL, BOOL) override
    {
        CRect frame;
        if (CWnd* parent = GetParent())
            parent->GetClientRect(&frame);
        return CSize(0x7FFF, ui::menuBarHeight(m_menu, frame.Width() > 0 ? frame.Width() : 640));
    }
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        ui::drawMenuBar(&dc, m_menu, client, -1);
    }
    void OnLButtonDown(UINT, CPoint point)
    {
        CRect client;
        GetClientRect(&client);
        const int index = ui::menuBarHitTest(m_menu, client, point);
        if (index < 0)
            return;
        CRect screen = client;
        ClientToScreen(&screen);
        ui::trackMenuBar(::GetParent(m_hWnd), m_menu, screen, index);
    }
    DECLARE_MESSAGE_MAP()

  private:
    HMENU m_menu = nullptr;
};

BEGIN_MESSAGE_MAP(AMenuBar, CControlBar)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// The frame: its commands show in the status bar; Exit closes it, and its end ends the loop.
class AHostFrame : public CFrameWnd
{
  public:
    CStatusBar m_statusBar;
    AMenuBar m_menuBar;
    HMENU m_menu = nullptr;

    ~AHostFrame() override
    {
        if (m_menu)
            DestroyMenu(m_menu);
    }
    void OnCommandItem(UINT id)
    {
        char text[64];
        std::snprintf(text, sizeof text, "Command 0x%04X", id);
        m_statusBar.SetPaneText(0, text);
    }
    void OnAppExit() { PostMessage(WM_CLOSE, 0, 0); }
    void PostNcDestroy() override
    {
        if (m_quitWhenGone)
            PostQuitMessage(0);
        CFrameWnd::PostNcDestroy();
    }
    bool m_quitWhenGone = false;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AHostFrame, CFrameWnd)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
ON_COMMAND_RANGE(0xE100, 0xE140, OnCommandItem)
ON_COMMAND_RANGE(0xE801, 0xE801, OnCommandItem)
END_MESSAGE_MAP()

void pumpWaiting()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

} // namespace

bool showHostFrame(const std::filesystem::path& outDir, const char* display, std::string& picture,
                   std::string& error)
{
    const bool shown = display && *display;
    if (shown && !OpenDisplay(display, error))
        return false;
    auto* frame = new AHostFrame; // deletes itself when its window ends
    if (!frame->Create(nullptr, "Vexto Design", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(40, 40, 680, 520))) {
        delete frame;
        error = "the frame window could not be made";
        if (shown)
            CloseDisplay();
        return false;
    }
    std::string why;
    frame->m_menu = LoadMenu(kModule, kMenuId, &why);
    bool ok = frame->m_menu != nullptr;
    if (!ok)
        error = "the menu " + std::to_string(kMenuId) + " could not be loaded: " + why;
    if (ok && !frame->m_menuBar.Create(frame, frame->m_menu)) {
        ok = false;
        error = "the menu bar could not be made";
    }
    if (ok && (!frame->m_statusBar.Create(frame) ||
               !frame->m_statusBar.SetIndicators(kIndicators.data(), static_cast<int>(kIndicators.size())))) {
        ok = false;
        error = "the status bar could not be made from its indicator texts";
    }
    CWnd pane;
    if (ok && !pane.CreateEx(WS_EX_CLIENTEDGE, "Static", "", WS_CHILD | WS_VISIBLE | SS_WHITERECT, 0, 0, 0, 0,
                             frame->m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST)))) {
        ok = false;
        error = "the frame's pane could not be made";
    }
    if (ok) {
        std::string idle = "Ready";
        if (const ui::AResourceSet* set = ui::AResourceSet::find(kModule))
            if (const std::string* text = set->string(kIdleMessage))
                idle = *text;
        frame->m_statusBar.SetPaneText(0, idle.c_str(), FALSE);
        frame->RecalcLayout();
        frame->UpdateWindow();
        pumpWaiting();
        picture = (outDir / "frame.png").string();
        if (!WriteWindowPNG(frame->m_hWnd, picture.c_str())) {
            ok = false;
            error = "the frame could not be written to " + picture;
        }
    }
    if (ok && shown) {
        // Until the frame is closed; the display wakes the loop for input, posts and paints.
        frame->m_quitWhenGone = true;
        MSG message;
        while (GetMessage(&message, nullptr, 0, 0) > 0) {
            if (!frame->PreTranslateMessage(&message)) {
                TranslateMessage(&message);
                DispatchMessage(&message);
            }
        }
        CloseDisplay();
        return true;
    }
    if (pane.m_hWnd)
        pane.DestroyWindow();
    frame->DestroyWindow();
    pumpWaiting();
    if (shown)
        CloseDisplay();
    return ok;
}
