// A small program for the scroll display test: a frame with a scrolled child (both window bars,
// a range of 0..999 on each axis, a page of 100, a line of 10) and a list box of 60 items, shown
// on the display VX_DISPLAY names. It logs "ready" with the places the test needs, and obeys
// commands on stdin: "state" logs "state <horizontal> <vertical> <list top>", "png" writes the
// frame's own PNG to the path given as its argument; end of input quits.
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/controls/ControlDefs.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace
{

// Keeps the view's two scroll positions in g_pos and copies them to the window's bars through
// setBar. Bar messages and the wheel change a position; the list box keeps its own, which is only
// queried. A reader thread turns stdin lines into messages posted to the frame, so the windows and
// positions are touched only by the thread that runs the message loop. main creates the windows,
// sets the bars and logs the ready line before it starts that reader.
constexpr int kViewId = 1;
constexpr int kListId = 2;
constexpr int kRange = 1000;
constexpr int kPage = 100;
constexpr int kLine = 10;

HWND g_frame = nullptr;
HWND g_view = nullptr;
HWND g_list = nullptr;
std::string g_pngPath;
UINT g_command = 0; // registered: wParam 1 "state", 2 "png", 3 quit
// Indexed by SB_HORZ (0) and SB_VERT (1); each value stays within 0..kRange - kPage, that is
// 0..900.
int g_pos[2] = {0, 0};

void log(const std::string& line)
{
    // Flushed line by line, because stdout into a pipe is otherwise buffered and a process waiting
    // for a reply would not see it.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void present()
{
    if (auto* display = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
        display->present();
}

void setBar(int bar)
{
    // The maximum is inclusive, so 1000 units end at 999. With a page of 100 the last position is
    // 999 - 100 + 1 = 900, the same limit the clamps use.
    SCROLLINFO s{sizeof s, SIF_RANGE | SIF_PAGE | SIF_POS, 0, kRange - 1, kPage, g_pos[bar], 0};
    SetScrollInfo(g_view, bar, &s, TRUE);
}

// Applies one bar message: the cases only move the position, and the shared tail limits it and
// updates the bar. SB_ENDSCROLL and unknown codes return early and change nothing.
void scroll(int bar, WORD code, int thumb)
{
    int& pos = g_pos[bar];
    switch (code) {
    case SB_LINEUP:
        pos -= kLine;
        break;
    case SB_LINEDOWN:
        pos += kLine;
        break;
    case SB_PAGEUP:
        pos -= kPage;
        break;
    case SB_PAGEDOWN:
        pos += kPage;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The thumb position is absolute, unlike the steps above. It comes from a 16-bit half of
        // wParam, which is wide enough for this range.
        pos = thumb;
        break;
    case SB_ENDSCROLL:
        log("end " + std::to_string(bar) + " " + std::to_string(pos));
        return;
    default:
        return;
    }
    // The steps may overshoot: a page down from 850 gives 950, which becomes 900 here.
    pos = std::clamp(pos, 0, kRange - kPage);
    setBar(bar);
    InvalidateRect(g_view, nullptr, TRUE);
}

LRESULT viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC handle = BeginPaint(window, &paint);
        if (CDC* dc = dcFromHandle(handle)) {
            RECT r{};
            GetClientRect(window, &r);
            dc->FillSolidRect(ARect(r.left, r.top, r.right, r.bottom), RGB(255, 255, 255));
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        scroll(message == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        // A positive delta means the wheel turned away from the user, so it is subtracted. Each
        // notch is three lines: a delta of 240 is 2 notches, and position 100 becomes 100 - 3 * 10
        // * 2 = 40.
        g_pos[SB_VERT] = std::clamp(g_pos[SB_VERT] - 3 * kLine * notches, 0, kRange - kPage);
        setBar(SB_VERT);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(window);
        log("view focus");
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The second test keeps message 0 (WM_NULL) from passing as a command while g_command is still
    // zero.
    if (message == g_command && g_command) {
        if (wParam == 1) {
            log("state " + std::to_string(g_pos[SB_HORZ]) + " " + std::to_string(g_pos[SB_VERT]) + " " +
                std::to_string(SendMessage(g_list, LB_GETTOPINDEX, 0, 0)));
        } else if (wParam == 2) {
            const int written = WriteWindowPNG(g_frame, g_pngPath.c_str());
            ADisplay::current().windowChanged(g_frame);
            present();
            // Logged last, so whoever waits for this line finds the write already attempted and
            // its result known.
            log(written ? "png" : "png failed");
        } else {
            PostQuitMessage(0);
        }
        return 0;
    }
    // The list sends this notification because it was created with LBS_NOTIFY. The message still
    // goes on to DefWindowProc.
    if (message == WM_COMMAND && HIWORD(wParam) == LBN_SETFOCUS)
        log("list focus");
    return DefWindowProc(window, message, wParam, lParam);
}

std::string place(HWND window, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(window, &p);
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: ui_scroll_app <png path>\n", stderr);
        return 1;
    }
    g_pngPath = argv[1];
    std::string error;
    if (!OpenDisplay(nullptr, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 2;
    }
    g_command = RegisterWindowMessage("ScrollAppCommand");
    WNDCLASS c{};
    c.lpfnWndProc = &frameProcedure;
    c.lpszClassName = "ScrollAppFrame";
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    RegisterClass(&c);
    c.lpfnWndProc = &viewProcedure;
    c.lpszClassName = "ScrollAppView";
    RegisterClass(&c);

    g_frame = CreateWindowEx(0, "ScrollAppFrame", "Scroll test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                             560, 380, nullptr, nullptr, nullptr, nullptr);
    // The view's client area is 300 x 300; its bars lie beside it.
    RECT outer{0, 0, 300, 300};
    AdjustWindowRectEx(&outer, WS_CHILD | WS_HSCROLL | WS_VSCROLL, FALSE, 0);
    g_view = CreateWindowEx(0, "ScrollAppView", "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 10, 10,
                            outer.right - outer.left, outer.bottom - outer.top, g_frame,
                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kViewId)), nullptr, nullptr);
    g_list = CreateWindowEx(0, WC_LISTBOX, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 350, 10, 180,
                            200, g_frame, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kListId)),
                            nullptr, nullptr);
    // Each temporary string lives until SendMessage returns, and SendMessage returns only after
    // the list has handled the item.
    for (int i = 0; i < 60; ++i)
        SendMessage(g_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("item " + std::to_string(i)).c_str()));
    // setBar works on g_view, so the bars can be set only after the view exists.
    setBar(SB_HORZ);
    setBar(SB_VERT);
    // Paints at once instead of waiting for the message loop, so that present() below comes after
    // the first painting.
    UpdateWindow(g_frame);
    UpdateWindow(g_view);
    UpdateWindow(g_list);
    present();

    RECT frame{};
    GetWindowRect(g_frame, &frame);
    RECT client{};
    // A client rectangle starts at 0,0, so right and bottom serve as width and height in the ready
    // line. The list's point there is 40,40 inside its client area, not its origin.
    GetClientRect(g_view, &client);
    // ready <left> <top> <width> <height> view <x> <y> (client origin) <width> <height> list <x> <y>
    log("ready " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " " +
        std::to_string(frame.right - frame.left) + " " + std::to_string(frame.bottom - frame.top) + " view " +
        place(g_view, 0, 0) + " " + std::to_string(client.right) + " " + std::to_string(client.bottom) +
        " list " + place(g_list, 40, 40));

    const HWND target = g_frame;
    const UINT command = g_command;
    std::thread reader([target, command] {
        // fgets keeps the newline, hence the "\n" in the comparisons; unknown lines are ignored.
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            const std::string text(line);
            if (text == "state\n")
                PostMessage(target, command, 1, 0);
            else if (text == "png\n")
                PostMessage(target, command, 2, 0);
        }
        PostMessage(target, command, 3, 0);
    });
    MSG message;
    // GetMessage returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    // The quit is requested by the last message the reader posts at end of input, so the join has
    // no further input to wait for.
    reader.join();
    DestroyWindow(g_frame);
    CloseDisplay();
    return 0;
}
