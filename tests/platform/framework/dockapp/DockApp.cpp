// A small program for the docking display test: a frame with a white view and a red "Tools" bar
// with a gripper docked at its top, shown on the display VX_DISPLAY names. After each layout of the
// frame it logs "layout <top|bottom|left|right|float> bar <l t r b> pane <l t r b>" (screen
// rectangles); on stdin "where" answers "where client <x> <y> <width> <height> grip <x> <y>
// caption <x> <y> dragging <0|1>" (the client area on the screen, a point on the gripper while
// docked, a point on the mini frame's caption while floating, 0 0 where there is none, and whether
// a press started a drag of the bar); end of input quits. Exit code 2
// when the display cannot be opened.
#include "framework/CDockContext.h"
#include "framework/CFrameWnd.h"
#include "gdi/CDC.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

constexpr UINT kToolsId = 0xE810;
UINT g_command = 0; // registered: wParam 1 "where", 2 quit

void log(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string rectText(const RECT& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

class ToolsBar : public CControlBar
{
  public:
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(client, RGB(200, 60, 60));
        DrawGripper(&dc);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ToolsBar, CControlBar)
ON_WM_PAINT()
END_MESSAGE_MAP()

ToolsBar* g_tools = nullptr;

const char* sideName(const CControlBar& bar)
{
    switch (bar.GetDockBarID()) {
    case AFX_IDW_DOCKBAR_TOP:
        return "top";
    case AFX_IDW_DOCKBAR_BOTTOM:
        return "bottom";
    case AFX_IDW_DOCKBAR_LEFT:
        return "left";
    case AFX_IDW_DOCKBAR_RIGHT:
        return "right";
    case AFX_IDW_DOCKBAR_FLOAT:
        return "float";
    default:
        return "none";
    }
}

class DockFrame : public CFrameWnd
{
  public:
    void RecalcLayout(BOOL notify = TRUE) override
    {
        CFrameWnd::RecalcLayout(notify);
        if (!g_tools || !g_tools->IsWindow())
            return;
        CRect bar;
        g_tools->GetWindowRect(&bar);
        CRect pane;
        if (HWND view = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST)))
            ::GetWindowRect(view, &pane);
        log(std::string("layout ") + sideName(*g_tools) + " bar " + rectText(bar) + " pane " +
            rectText(pane));
    }
    void where()
    {
        CRect client;
        GetClientRect(&client);
        CPoint origin(0, 0);
        ClientToScreen(&origin);
        CPoint grip(0, 0);
        CPoint caption(0, 0);
        if (CFrameWnd* mini = g_tools->GetFloatingFrame()) {
            CRect r;
            mini->GetWindowRect(&r);
            const RECT in = nonClientInsets(WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW);
            caption = CPoint(r.left + 40, r.top + in.top / 2);
        } else {
            grip = CPoint(3, 10);
            g_tools->ClientToScreen(&grip);
        }
        log("where client " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
            std::to_string(client.Width()) + " " + std::to_string(client.Height()) + " grip " +
            std::to_string(grip.x) + " " + std::to_string(grip.y) + " caption " + std::to_string(caption.x) +
            " " + std::to_string(caption.y) + " dragging " +
            std::to_string(g_tools->m_pDockContext && g_tools->m_pDockContext->IsDragging() ? 1 : 0));
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == g_command && g_command) {
            if (wParam == 1)
                where();
            else
                PostQuitMessage(0);
            return 0;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

LRESULT paneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

int main()
{
    std::string error;
    if (!OpenDisplay(nullptr, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 2;
    }
    g_command = RegisterWindowMessage("DockAppCommand");
    WNDCLASS pane{};
    pane.lpfnWndProc = &paneProcedure;
    pane.lpszClassName = "DockAppPane";
    pane.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&pane);

    auto* frame = new DockFrame;
    if (!frame->Create(nullptr, "Dock test", WS_OVERLAPPEDWINDOW, CRect(40, 40, 520, 380))) {
        std::fputs("error: no frame\n", stderr);
        return 1;
    }
    frame->EnableDocking(CBRS_ALIGN_ANY);
    CreateWindowEx(0, "DockAppPane", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame->m_hWnd,
                   reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST)), nullptr,
                   nullptr);
    ToolsBar tools;
    if (!tools.CreateBar(frame, WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER, kToolsId, CSize(200, 28))) {
        std::fputs("error: no bar\n", stderr);
        return 1;
    }
    tools.SetWindowText("Tools");
    tools.EnableDocking(CBRS_ALIGN_ANY);
    g_tools = &tools;
    frame->DockControlBar(&tools, AFX_IDW_DOCKBAR_TOP);
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    SetActiveWindow(frame->m_hWnd);
    log("ready");

    // Commands arrive on another thread and are posted to the frame: the loop wakes for them.
    const HWND target = frame->m_hWnd;
    const UINT command = g_command;
    std::thread reader([target, command] {
        // Plain reads, not stdio: the program may end while this thread still waits here.
        std::string pending;
        char chunk[64];
        ssize_t got;
        while ((got = ::read(0, chunk, sizeof chunk)) > 0) {
            pending.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (pending.compare(0, end, "where") == 0)
                    PostMessage(target, command, 1, 0);
        }
        PostMessage(target, command, 2, 0);
    });
    MSG message;
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    reader.join();
    g_tools = nullptr;
    if (frame->IsWindow())
        frame->DestroyWindow();
    CloseDisplay();
    return 0;
}
