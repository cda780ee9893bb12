// A small program for the modality display test: a frame with a "Print" button and a view, shown
// on the display VX_DISPLAY names. Ctrl+P (in the view) and the button open the modal "Print"
// dialog, whose "Nested" button opens the modal "Inner" dialog over it. The view takes the focus
// when clicked, zooms with Ctrl+wheel and drags with the mouse capture. It logs what happens, one
// line each:
//   ready <frame left> <top> <right> <bottom> view <x> <y> button <x> <y>
//   view focus | view killfocus | zoom <n> | drag start | drag move <x> <y> | drag end |
//   drag aborted | activateapp <0|1> | button click | opened <count>
//   dialog <caption> shown
//   check <caption> <state> | dialog <caption> ended <result>
//   where <dialog> checkleft <x> <y> check <x> <y> nested <x> <y> ok <x> <y> cancel <x> <y>
// and obeys commands on stdin: "state" logs "state beeps <n> active <name> focus <name>" (names:
// frame, view, button, Print, Inner, a dialog's control as <dialog>.<id>, none, other), "where"
// logs where the top dialog's controls are (screen centres); end of input quits. The frame's
// title is the first argument ("Modal test" without one).
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/window/WinBeep.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <cstdio>
#include <string>
#include <thread>

namespace
{

constexpr int kViewId = 1;
constexpr int kButtonId = 2;
constexpr int kCheckId = 14;
constexpr int kNestedId = 20;

HWND g_frame = nullptr;
HWND g_view = nullptr;
HWND g_button = nullptr;
HWND g_print = nullptr;
HWND g_inner = nullptr;
UINT g_command = 0; // registered: wParam 1 "state", 2 "where", 3 quit
int g_opened = 0;
int g_zoom = 0;
bool g_dragging = false;
bool g_control = false;

void log(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string nameOf(HWND window)
{
    if (!window)
        return "none";
    if (window == g_frame)
        return "frame";
    if (window == g_view)
        return "view";
    if (window == g_button)
        return "button";
    if (window == g_print)
        return "Print";
    if (window == g_inner)
        return "Inner";
    if (HWND parent = GetParent(window); parent && (parent == g_print || parent == g_inner))
        return nameOf(parent) + "." + std::to_string(GetDlgCtrlID(window));
    return "other";
}

std::string centre(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

// A point just inside the window's left edge, half way down.
std::string leftEdge(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return std::to_string(r.left + 3) + " " + std::to_string((r.top + r.bottom) / 2);
}

ui::ADialogItem item(const char* className, const char* text, int id, int x, int y, int cx, int cy,
                     DWORD style)
{
    ui::ADialogItem i;
    i.className = className;
    i.text = text;
    i.id = id;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.style = style | WS_CHILD | WS_VISIBLE;
    return i;
}

void runDialog(const char* caption, HWND owner);

INT_PTR dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case kCheckId:
            log("check " + nameOf(dialog) + " " + std::to_string(IsDlgButtonChecked(dialog, kCheckId)));
            return TRUE;
        case kNestedId:
            runDialog("Inner", dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

void runDialog(const char* caption, HWND owner)
{
    ui::ADialogTemplate t;
    t.caption = caption;
    // The inner dialog is narrower, so the left part of the one below stays uncovered.
    t.cx = std::string(caption) == "Inner" ? 150 : 220;
    t.cy = 70;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.items = {
        item("Edit", "", 10, 7, 7, 140, 12, WS_TABSTOP | WS_BORDER),
        item("Button", "Check", kCheckId, 7, 26, 60, 12, WS_TABSTOP | BS_AUTOCHECKBOX),
        item("Button", "Nested", kNestedId, 80, 26, 60, 14, WS_TABSTOP),
        item("Button", "OK", IDOK, 20, 48, 50, 14, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON),
        item("Button", "Cancel", IDCANCEL, 90, 48, 50, 14, WS_TABSTOP),
    };
    HWND dialog = CreateDialogIndirectParam(&t, owner, &dialogProcedure, 0);
    if (!dialog) {
        log("dialog failed");
        return;
    }
    (std::string(caption) == "Inner" ? g_inner : g_print) = dialog;
    log(std::string("dialog ") + caption + " shown");
    const INT_PTR result = RunModalDialog(dialog);
    DestroyWindow(dialog);
    (std::string(caption) == "Inner" ? g_inner : g_print) = nullptr;
    log(std::string("dialog ") + caption + " ended " + std::to_string(result));
}

void openPrint()
{
    log("opened " + std::to_string(++g_opened));
    runDialog("Print", g_frame);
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
    case WM_MOUSEACTIVATE:
        // As a document view: a click gives it the focus.
        if (GetFocus() != window)
            SetFocus(window);
        return MA_ACTIVATE;
    case WM_SETFOCUS:
        log("view focus");
        return 0;
    case WM_KILLFOCUS:
        log("view killfocus");
        return 0;
    case WM_KEYDOWN:
        // Ctrl as the key messages had it (the keyboard state may be ahead of the queue).
        if (wParam == VK_CONTROL)
            g_control = true;
        else if (wParam == 'P' && g_control)
            openPrint();
        return 0;
    case WM_KEYUP:
        if (wParam == VK_CONTROL)
            g_control = false;
        return 0;
    case WM_MOUSEWHEEL:
        if (LOWORD(wParam) & MK_CONTROL) {
            g_zoom += GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            log("zoom " + std::to_string(g_zoom));
        }
        return 0;
    case WM_LBUTTONDOWN:
        SetCapture(window);
        g_dragging = true;
        log("drag start");
        return 0;
    case WM_MOUSEMOVE:
        if (g_dragging && GetCapture() == window)
            log("drag move " + std::to_string(GET_X_LPARAM(lParam)) + " " +
                std::to_string(GET_Y_LPARAM(lParam)));
        return 0;
    case WM_LBUTTONUP:
        if (g_dragging) {
            g_dragging = false;
            ReleaseCapture();
            log("drag end");
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (g_dragging) {
            g_dragging = false;
            log("drag aborted");
        }
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_command && g_command) {
        if (wParam == 1) {
            log("state beeps " + std::to_string(vxMessageBeepCount()) + " active " +
                nameOf(GetActiveWindow()) + " focus " + nameOf(GetFocus()));
        } else if (wParam == 2) {
            // Where the top dialog's controls are now (the window manager may have placed it).
            HWND dialog = g_inner ? g_inner : g_print;
            if (!dialog)
                log("where none");
            else
                log("where " + nameOf(dialog) + " checkleft " + leftEdge(GetDlgItem(dialog, kCheckId)) +
                    " check " + centre(GetDlgItem(dialog, kCheckId)) + " nested " +
                    centre(GetDlgItem(dialog, kNestedId)) + " ok " + centre(GetDlgItem(dialog, IDOK)) +
                    " cancel " + centre(GetDlgItem(dialog, IDCANCEL)));
        } else {
            PostQuitMessage(0);
        }
        return 0;
    }
    switch (message) {
    case WM_ACTIVATEAPP:
        log("activateapp " + std::to_string(wParam ? 1 : 0));
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
            log("button click");
            openPrint();
        }
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string title = argc > 1 ? argv[1] : "Modal test";
    std::string error;
    if (!OpenDisplay(nullptr, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 2;
    }
    g_command = RegisterWindowMessage("ModalAppCommand");
    WNDCLASS c{};
    c.lpfnWndProc = &frameProcedure;
    c.lpszClassName = "ModalAppFrame";
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    RegisterClass(&c);
    c.lpfnWndProc = &viewProcedure;
    c.lpszClassName = "ModalAppView";
    RegisterClass(&c);

    g_frame = CreateWindowEx(0, "ModalAppFrame", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 600,
                             420, nullptr, nullptr, nullptr, nullptr);
    g_button =
        CreateWindowEx(0, "Button", "Print", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, g_frame,
                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kButtonId)), nullptr, nullptr);
    g_view = CreateWindowEx(0, "ModalAppView", "", WS_CHILD | WS_VISIBLE, 10, 44, 200, 300, g_frame,
                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kViewId)), nullptr, nullptr);
    UpdateWindow(g_frame);
    UpdateWindow(g_view);
    if (auto* display = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
        display->present();

    RECT frame{};
    GetWindowRect(g_frame, &frame);
    log("ready " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " " +
        std::to_string(frame.right) + " " + std::to_string(frame.bottom) + " view " + centre(g_view) +
        " button " + centre(g_button));

    const HWND target = g_frame;
    const UINT command = g_command;
    std::thread reader([target, command] {
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            if (std::string(line) == "state\n")
                PostMessage(target, command, 1, 0);
            else if (std::string(line) == "where\n")
                PostMessage(target, command, 2, 0);
        }
        PostMessage(target, command, 3, 0);
    });
    MSG message;
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    reader.join();
    DestroyWindow(g_frame);
    CloseDisplay();
    return 0;
}
