#include "FramePicture.h"

#include "framework/ASystemPrinters.h"
#include "framework/CFrameWnd.h"
#include "framework/CStatusBar.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCChildFrame.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AListener.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include "ui/resources/AResources.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace
{

constexpr char kModule[] = "design_host";
constexpr UINT kMenuId = 128;
constexpr UINT kMenuBarId = AFX_IDW_CONTROLBAR_FIRST + 0x20;
constexpr UINT kIdleMessage = 0xE001;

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

// A menu bar made on the heap: it goes with its window.
class AOwnedMenuBar : public AMenuBar
{
  public:
    void PostNcDestroy() override { delete this; }
};

// The frame: the design core's main frame with the host's menu bar; its commands show in the
// status bar; Exit closes it, and its end ends the loop.
class AHostFrame : public APCMainFrame
{
  public:
    AMenuBar m_menuBar;
    HMENU m_menu = nullptr;

    ~AHostFrame() override
    {
        if (m_menu)
            DestroyMenu(m_menu);
    }
    void OnAppExit() { PostMessage(WM_CLOSE, 0, 0); }
    void PostNcDestroy() override
    {
        if (m_quitWhenGone)
            PostQuitMessage(0);
        APCMainFrame::PostNcDestroy();
    }
    bool m_quitWhenGone = false;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AHostFrame, APCMainFrame)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

// Stands in for the built-in tools: logs where a press lands on the drawing.
class ALoggingTool : public ATool
{
  public:
    explicit ALoggingTool(std::function<void(const std::string&)> log) : m_log(std::move(log)) {}
    int onFWButtonDown(unsigned, const AFPoint& point) override
    {
        m_log("press at " + pointText(point));
        return 1;
    }
    static std::string pointText(const AFPoint& point)
    {
        char text[64];
        std::snprintf(text, sizeof text, "(%.3f, %.3f)", point.x, point.y);
        return text;
    }

  private:
    std::function<void(const std::string&)> m_log;
};

// Logs the status bar's message pane after each pointer position (the bar hears it first).
struct AStatusLog : AListener {
    APCStatusBar* bar = nullptr;
    std::function<void(const std::string&)> log;
    long listenMessage(unsigned, unsigned message, long) override
    {
        if (message == kStatusPointer && bar)
            log("status " + std::string(bar->GetPaneText(0).c_str()));
        return 0;
    }
};

void pumpWaiting()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

void present()
{
    if (auto* display = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
        display->present();
}

} // namespace

bool showHostFrame(AApplication& app, AOSDocument& document, const std::filesystem::path& outDir,
                   const char* display, std::string& picture, std::string& error,
                   const std::function<void(const std::string&)>& log)
{
    const bool shown = display && *display;
    if (shown && !OpenDisplay(display, error))
        return false;
    // A person at the desktop prints on its printers (and always to PDF).
    if (shown)
        ASystemPrinters::load();
    ADocView* batchView = ADocView::GetActiveView();
    auto* frame = new AHostFrame; // deletes itself when its window ends
    if (!frame->Create(nullptr, "Vexto Design", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(40, 40, 680, 520))) {
        delete frame;
        error = "the main frame could not be made";
        if (shown)
            CloseDisplay();
        return false;
    }
    frame->setTitle("Vexto Design");
    std::string why;
    frame->m_menu = LoadMenu(kModule, kMenuId, &why);
    bool ok = frame->m_menu != nullptr;
    if (!ok)
        error = "the menu " + std::to_string(kMenuId) + " could not be loaded: " + why;
    if (ok && !frame->m_menuBar.Create(frame, frame->m_menu)) {
        ok = false;
        error = "the menu bar could not be made";
    }
    frame->RecalcLayout();
    // One drawing window with its rulers and a view of the sample document.
    auto* child = ok ? new APCChildFrame : nullptr; // deletes itself with its window
    if (ok && !child->LoadFrame(0, WS_CHILD | WS_OVERLAPPEDWINDOW, frame, nullptr)) {
        if (!child->IsWindow())
            delete child; // a frame whose creation failed is its creator's
        child = nullptr;
        ok = false;
        error = "the drawing window could not be made";
    }
    ADocView* view = ok ? new ADocView(&document) : nullptr; // deletes itself with its window
    if (ok && !view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, child->m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST)))) {
        delete view;
        view = nullptr;
        ok = false;
        error = "the drawing's view could not be made";
    }
    auto* tool = ok ? new ALoggingTool(log) : nullptr; // the engine owns it
    AStatusLog statusLog;
    if (ok) {
        child->SetActiveView(view, FALSE);
        child->RecalcLayout();
        view->OnInitialUpdate();
        child->ActivateFrame();
        view->SetFocus();
        pumpWaiting();
        // The press goes to the logging tool.
        AToolEngine* engine = app.getToolEngine();
        engine->addTool(tool);
        engine->onToolCommand(tool, nullptr, nullptr);
        statusLog.bar = frame->getStatusBar();
        statusLog.log = log;
        app.attachListener(kChannelStatus, &statusLog);
        std::string idle = "Ready";
        if (const ui::AResourceSet* set = ui::AResourceSet::find(kModule))
            if (const std::string* text = set->string(kIdleMessage))
                idle = *text;
        frame->getStatusBar()->setStatusMessage(AString(idle.c_str()));
        frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        pumpWaiting();
        picture = (outDir / "window.png").string();
        if (!WriteWindowPNG(frame->m_hWnd, picture.c_str())) {
            ok = false;
            error = "the frame could not be written to " + picture;
        }
    }
    if (ok && shown) {
        present();
        // Where the frame lies and a point of the drawing with the press it makes, for whoever
        // drives the display.
        RECT placed{};
        ::GetWindowRect(frame->m_hWnd, &placed);
        CRect client;
        view->GetClientRect(&client);
        CPoint at(client.Width() / 3, client.Height() / 3);
        const AFPoint drawing = view->clientToDrawing(at);
        view->ClientToScreen(&at);
        // The desktop draws the frame's border and caption around the rest of its pixels.
        const RECT inset = nonClientInsets(
            static_cast<DWORD>(::GetWindowLongPtr(frame->m_hWnd, GWL_STYLE)) & ~(WS_VSCROLL | WS_HSCROLL),
            static_cast<DWORD>(::GetWindowLongPtr(frame->m_hWnd, GWL_EXSTYLE)));
        log("ready " + std::to_string(placed.left) + " " + std::to_string(placed.top) + " " +
            std::to_string(placed.right - placed.left) + " " + std::to_string(placed.bottom - placed.top) +
            " view " + std::to_string(at.x) + " " + std::to_string(at.y) + " inset " +
            std::to_string(inset.left) + " " + std::to_string(inset.top) + " " + std::to_string(inset.right) +
            " " + std::to_string(inset.bottom) + " press " + ALoggingTool::pointText(drawing));
        // The pane the view fills with its scroll bars (and print preview in its place), on the
        // screen.
        CRect pane;
        view->GetWindowRect(&pane);
        log("pane " + std::to_string(pane.left) + " " + std::to_string(pane.top) + " " +
            std::to_string(pane.right) + " " + std::to_string(pane.bottom));
        // Until the frame is closed; the display wakes the loop for input, posts and paints.
        frame->m_quitWhenGone = true;
        MSG message;
        while (GetMessage(&message, nullptr, 0, 0) > 0) {
            if (!frame->PreTranslateMessage(&message)) {
                TranslateMessage(&message);
                DispatchMessage(&message);
            }
        }
    } else {
        frame->DestroyWindow();
        pumpWaiting();
    }
    app.detachListener(kChannelStatus, &statusLog);
    ADocView::SetActiveView(batchView);
    if (shown)
        CloseDisplay();
    return ok;
}

bool writeProfilePictures(AApplication& app, const std::filesystem::path& outDir, std::string& error,
                          const std::function<void(const std::string&)>& log)
{
    auto* frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
    if (!frame || !frame->IsWindow()) {
        error = "there is no main frame";
        return false;
    }
    const HMENU menu = frame->GetMenuHandle();
    if (!menu) {
        error = "the main frame has no menu from the command profile";
        return false;
    }
    std::string titles;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = {};
        GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        titles += (titles.empty() ? "" : ", ") + std::string(text);
    }
    AToolGUIManager* manager = app.getToolGUIManager();
    const int palettes = manager ? manager->getNumberOfToolPalettes() : 0;
    log("command profile: menus " + titles + "; " + std::to_string(palettes) + " tool palettes");
    auto* bar = new AOwnedMenuBar; // goes with its window
    if (!bar->Create(frame, menu)) {
        delete bar;
        error = "the menu bar of the profile's menu could not be made";
        return false;
    }
    frame->ShowWindow(SW_SHOWNA);
    frame->RecalcLayout();
    frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpWaiting();
    bool ok = true;
    const std::string palettesPicture = (outDir / "palettes.png").string();
    if (!WriteWindowPNG(frame->m_hWnd, palettesPicture.c_str())) {
        ok = false;
        error = "the frame could not be written to " + palettesPicture;
    }
    // The File menu opened from the bar; its pop-up is written, then Escape closes it.
    const std::string menuPicture = (outDir / "menu.png").string();
    bool menuWritten = false;
    if (ok) {
        AScriptedAgent agent;
        agent.answerMenuWithInput([&](HWND window) {
            menuWritten = WriteWindowPNG(window, menuPicture.c_str()) != 0;
            AInput::keyDown(VK_ESCAPE);
            AInput::keyUp(VK_ESCAPE);
        });
        AUserAgentScope scope(agent);
        CRect screen;
        bar->GetWindowRect(&screen);
        ui::trackMenuBar(frame->m_hWnd, menu, screen, 0);
        pumpWaiting();
        if (!menuWritten) {
            ok = false;
            error = "the open File menu could not be written to " + menuPicture;
        }
    }
    if (ok)
        log("pictures " + palettesPicture + " and " + menuPicture);
    bar->DestroyWindow();
    frame->ShowWindow(SW_HIDE);
    pumpWaiting();
    return ok;
}
