// A small program for the display test: a frame with a menu-like bar, an edit-like child and a
// button-like child, and a floating tool window with a caption of its own, shown on the display
// VX_DISPLAY names. It logs to stdout what the user did ("button click", "edit text ...",
// "menu 100"), what the desktop did to the frame ("moved"/"sized" with the window and client
// rectangles, "syscommand <hex>" then "state" with its placement, "close asked", refused the
// first time, "bar moved") and obeys commands on stdin: "png" writes the frame's own PNG to the
// path given as its argument and shows the frame again; "box <style>" asks a message box of that
// style (decimal MB_* bits) captioned "Question <style>", first logging "box layout <id> <x> <y> ..."
// (each button's centre in the box's client area), then "box answer <id>"; end of input quits. Exit code 2
// when the display cannot be opened.
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/AMessageBox.h"
#include "ui/dialog/AMessageBoxDialog.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int kMenuId = 1;
constexpr int kEditId = 2;
constexpr int kButtonId = 3;
constexpr int kOpenItem = 100;
constexpr int kCloseItem = 101;

HWND g_frame = nullptr;
HWND g_popup = nullptr;
HWND g_menu = nullptr;
int g_closeAsked = 0;
std::string g_editText;
std::string g_pngPath;
UINT g_command = 0; // registered: wParam 1 "png", 2 quit, 3 a message box of style lParam

void log(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void present()
{
    if (auto* display = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
        display->present();
}

POINT centreOnScreen(HWND window, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(window, &p);
    return p;
}

// Fills the client area and writes one line of text in each band of `lines` bands.
void paintText(HWND window, std::initializer_list<const char*> lines, COLORREF background, UINT format)
{
    PAINTSTRUCT paint;
    HDC handle = BeginPaint(window, &paint);
    if (CDC* dc = dcFromHandle(handle)) {
        RECT r{};
        GetClientRect(window, &r);
        ARect box(r.left, r.top, r.right, r.bottom);
        dc->FillSolidRect(box, background);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(0, 0, 0));
        const int band = box.Height() / static_cast<int>(lines.size());
        int top = box.top;
        for (const char* line : lines) {
            ARect inner(box.left + 4, top, box.right - 4, top + band);
            dc->DrawText(line, -1, &inner, format | DT_VCENTER | DT_SINGLELINE);
            top += band;
        }
    }
    EndPaint(window, &paint);
}

LRESULT popupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintText(window, {"Open", "Close"}, RGB(255, 255, 224), DT_LEFT);
        return 0;
    case WM_LBUTTONUP: {
        const int item = GET_Y_LPARAM(lParam) < 20 ? kOpenItem : kCloseItem;
        DestroyWindow(window);
        g_popup = nullptr;
        log("menu " + std::to_string(item));
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT childProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int id = GetDlgCtrlID(window);
    switch (message) {
    case WM_PAINT:
        if (id == kMenuId)
            paintText(window, {"File"}, gdi::GetSysColor(COLOR_BTNFACE), DT_LEFT);
        else if (id == kEditId)
            paintText(window, {g_editText.c_str()}, RGB(255, 255, 255), DT_LEFT);
        else
            paintText(window, {"Push"}, RGB(160, 200, 160), DT_CENTER);
        return 0;
    case WM_LBUTTONDOWN:
        if (id == kEditId) {
            SetFocus(window);
            log("edit focus");
        } else if (id == kMenuId && !g_popup) {
            const POINT at = centreOnScreen(window, 0, 20);
            g_popup = CreateWindowEx(WS_EX_TOOLWINDOW, "DisplayAppPopup", "", WS_POPUP | WS_VISIBLE, at.x,
                                     at.y, 100, 40, g_frame, nullptr, nullptr, nullptr);
            UpdateWindow(g_popup);
            present();
            const POINT item = centreOnScreen(g_popup, 50, 10);
            log("menu open " + std::to_string(item.x) + " " + std::to_string(item.y));
        }
        return 0;
    case WM_LBUTTONUP:
        if (id == kButtonId)
            log("button click");
        return 0;
    case WM_SETCURSOR:
        // The button shows the program's own cursor, the edit the text cursor.
        if (id == kButtonId || id == kEditId) {
            HCURSOR cursor = id == kButtonId ? LoadResourceCursor("displayapp", 1)
                                             : LoadCursor(nullptr, MAKEINTRESOURCE(IDC_IBEAM));
            if (GetCursor() != cursor) {
                SetCursor(cursor);
                log(id == kButtonId ? "cursor own" : "cursor ibeam");
            }
            return 1;
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_CHAR:
        if (id == kEditId && wParam >= 0x20 && wParam < 0x7F) {
            g_editText.push_back(static_cast<char>(wParam));
            InvalidateRect(window, nullptr, TRUE);
            log("edit text " + g_editText);
        }
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

std::string rectText(const RECT& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// moved|sized <window rect> client <left> <top> <width> <height> (screen)
void logGeometry(HWND window, const char* what)
{
    RECT r{};
    GetWindowRect(window, &r);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    log(std::string(what) + " " + rectText(r) + " client " + std::to_string(origin.x) + " " +
        std::to_string(origin.y) + " " + std::to_string(client.right) + " " + std::to_string(client.bottom));
}

LRESULT barProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOVE) {
        RECT r{};
        GetWindowRect(window, &r);
        log("bar moved " + rectText(r));
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOVE:
        logGeometry(window, "moved");
        return 0;
    case WM_SIZE: {
        RECT client{};
        GetClientRect(window, &client);
        if (g_menu)
            MoveWindow(g_menu, 0, 0, client.right, 20, TRUE);
        logGeometry(window, "sized");
        return 0;
    }
    case WM_SYSCOMMAND: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(wParam));
        log(std::string("syscommand ") + hex);
        const LRESULT result = DefWindowProc(window, message, wParam, lParam);
        WINDOWPLACEMENT placement{};
        GetWindowPlacement(window, &placement);
        log("state zoomed " + std::to_string(IsZoomed(window)) + " iconic " +
            std::to_string(IsIconic(window)) + " show " + std::to_string(placement.showCmd) + " normal " +
            rectText(placement.rcNormalPosition));
        return result;
    }
    case WM_CLOSE:
        // The first close is refused (as a frame whose user keeps an unsaved document open).
        if (++g_closeAsked == 1) {
            log("close asked: refused");
            return 0;
        }
        log("close asked: closing");
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (window == g_frame)
            PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    if (message == g_command && g_command) {
        if (wParam == 1) {
            const int written = WriteWindowPNG(g_frame, g_pngPath.c_str());
            ADisplay::current().windowChanged(g_frame);
            present();
            log(written ? "png" : "png failed");
        } else if (wParam == 3) {
            const auto style = static_cast<unsigned>(lParam);
            const char* text = "The drawing has changed.\nSave the changes before closing?";
            const std::string caption = "Question " + std::to_string(style);
            std::string layout = "box layout";
            for (const AMessageBoxLayout::Button& b : layoutMessageBox(text, caption, style).buttons)
                layout += " " + std::to_string(b.id) + " " +
                          std::to_string((b.rect.left + b.rect.right) / 2) + " " +
                          std::to_string((b.rect.top + b.rect.bottom) / 2);
            log(layout);
            log("box answer " + std::to_string(vxMessageBox(text, caption.c_str(), style)));
        } else {
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: ui_display_app <png path>\n", stderr);
        return 1;
    }
    g_pngPath = argv[1];
    std::string error;
    if (!OpenDisplay(nullptr, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 2;
    }
    g_command = RegisterWindowMessage("DisplayAppCommand");
    WNDCLASS c{};
    c.lpfnWndProc = &frameProcedure;
    c.lpszClassName = "DisplayAppFrame";
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    RegisterClass(&c);
    c.lpfnWndProc = &childProcedure;
    c.lpszClassName = "DisplayAppChild";
    RegisterClass(&c);
    c.lpfnWndProc = &popupProcedure;
    c.lpszClassName = "DisplayAppPopup";
    RegisterClass(&c);
    c.lpfnWndProc = &barProcedure;
    c.lpszClassName = "DisplayAppBar";
    RegisterClass(&c);

    g_frame = CreateWindowEx(0, "DisplayAppFrame", "Display test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                             360, 200, nullptr, nullptr, nullptr, nullptr);
    auto child = [](int id, int x, int y, int cx, int cy) {
        return CreateWindowEx(0, "DisplayAppChild", "", WS_CHILD | WS_VISIBLE, x, y, cx, cy, g_frame,
                              reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    };
    RECT client{};
    GetClientRect(g_frame, &client);
    HWND menu = g_menu = child(kMenuId, 0, 0, client.right, 20);
    HWND edit = child(kEditId, 10, 40, 200, 24);
    HWND button = child(kButtonId, 230, 40, 90, 24);
    UpdateWindow(g_frame);
    UpdateWindow(menu);
    UpdateWindow(edit);
    UpdateWindow(button);
    HWND bar = CreateWindowEx(WS_EX_TOOLWINDOW, "DisplayAppBar", "Bar", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                              660, 520, 120, 60, g_frame, nullptr, nullptr, nullptr);
    UpdateWindow(bar);
    SetActiveWindow(g_frame);
    present();

    // The screen as the program sees it: the display's.
    const RECT work = screenWorkArea();
    CDC screenDc;
    screenDc.CreateCompatibleDC(nullptr);
    log("screen " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " +
        std::to_string(GetSystemMetrics(SM_CYSCREEN)) + " work " + rectText(work) + " dpi " +
        std::to_string(screenDc.GetDeviceCaps(LOGPIXELSX)) + " " +
        std::to_string(screenDc.GetDeviceCaps(LOGPIXELSY)));

    RECT frame{};
    GetWindowRect(g_frame, &frame);
    // The desktop draws the frame's border and caption: the frame's pixels on the screen are those
    // inside them.
    const RECT in = nonClientInsets(WS_OVERLAPPEDWINDOW, 0);
    RECT barRect{};
    GetWindowRect(bar, &barRect);
    const POINT file = centreOnScreen(menu, 15, 10);
    const POINT text = centreOnScreen(edit, 100, 12);
    const POINT push = centreOnScreen(button, 45, 12);
    log("ready " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " " +
        std::to_string(frame.right - frame.left) + " " + std::to_string(frame.bottom - frame.top) + " menu " +
        std::to_string(file.x) + " " + std::to_string(file.y) + " edit " + std::to_string(text.x) + " " +
        std::to_string(text.y) + " button " + std::to_string(push.x) + " " + std::to_string(push.y) +
        " inset " + std::to_string(in.left) + " " + std::to_string(in.top) + " " + std::to_string(in.right) +
        " " + std::to_string(in.bottom) + " bar " + rectText(barRect));

    // Commands arrive on another thread and are posted to the frame: the loop wakes for them.
    const HWND target = g_frame;
    const UINT command = g_command;
    std::thread reader([target, command] {
        // Plain reads, not stdio: the program may end while this thread still waits here.
        std::string pending;
        char chunk[64];
        ssize_t got;
        while ((got = ::read(0, chunk, sizeof chunk)) > 0) {
            pending.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (pending.compare(0, end, "png") == 0)
                    PostMessage(target, command, 1, 0);
                else if (pending.compare(0, 4, "box ") == 0 && end > 4)
                    PostMessage(target, command, 3, std::strtol(pending.c_str() + 4, nullptr, 10));
        }
        PostMessage(target, command, 2, 0);
    });
    MSG message;
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    reader.detach(); // a frame closed by the desktop leaves it waiting for input
    if (IsWindow(g_frame))
        DestroyWindow(g_frame);
    CloseDisplay();
    return 0;
}
