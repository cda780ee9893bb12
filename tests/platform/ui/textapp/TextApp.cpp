// A small program for the desktop text test: a frame holding one edit control, shown on the
// display VX_DISPLAY names. It logs to stdout every character the edit gets ("char <hex>"), its
// focus ("edit focus") and, after each change, its text in hexadecimal ("text <hex>"); on stdin
// "text" logs the text again. End of input quits. Exit code 2 when the display cannot be opened.
#include "gdi/GdiSystem.h"
#include "ui/controls/ControlDefs.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinMessage.h"

#include <cstdio>
#include <string>
#include <thread>

namespace
{

// Input is seen in two places: editSpy stands in front of the edit's own procedure, and
// frameProcedure takes the change notices the edit sends to its parent. The main thread creates
// the windows and runs the message loop. A second thread reads stdin and does nothing but post
// messages to the frame, so the windows are used from the main thread alone. The "ready" line
// comes after both windows are drawn and gives a screen point inside the edit.
constexpr int kEditId = 10;
HWND g_edit = nullptr;
WNDPROC g_editProcedure = nullptr;
// Zero until registered; frameProcedure tests for that, so message 0 (WM_NULL) is not taken for a
// command.
UINT g_command = 0;

void log(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    // Stdout to a pipe is normally buffered in blocks; the flush lets a waiting reader see each
    // line at once.
    std::fflush(stdout);
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte of 0x80 or more does not become a negative index into digits. "A\n"
    // gives "410a".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void logText()
{
    char text[256] = {};
    GetWindowText(g_edit, text, sizeof text);
    log("text " + hex(text));
}

LRESULT editSpy(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR) {
        char code[16];
        std::snprintf(code, sizeof code, "%02x", static_cast<unsigned>(wParam));
        log(std::string("char ") + code);
    }
    if (message == WM_SETFOCUS)
        log("edit focus");
    // Logged messages are passed on too; otherwise the edit would neither take the character nor
    // the focus.
    return CallWindowProc(g_editProcedure, window, message, wParam, lParam);
}

LRESULT frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == kEditId && HIWORD(wParam) == EN_CHANGE) {
        logText();
        return 0;
    }
    if (message == g_command && g_command) {
        if (wParam == 1)
            logText();
        else
            PostQuitMessage(0);
        return 0;
    }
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
    g_command = RegisterWindowMessage("TextAppCommand");
    WNDCLASS c{};
    c.lpfnWndProc = &frameProcedure;
    c.lpszClassName = "TextAppFrame";
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    RegisterClass(&c);
    HWND frame = CreateWindowEx(0, "TextAppFrame", "Text test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320,
                                120, nullptr, nullptr, nullptr, nullptr);
    g_edit = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 20, 280, 24, frame,
                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kEditId)), nullptr, nullptr);
    // Hooked in after creation, so messages sent while the edit is being created are not logged.
    g_editProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(g_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editSpy)));
    UpdateWindow(frame);
    UpdateWindow(g_edit);
    if (auto* display = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
        display->present();
    // The middle of the 280 by 24 edit, in its own coordinates until ClientToScreen converts it.
    POINT at{140, 12};
    ClientToScreen(g_edit, &at);
    log("ready " + std::to_string(at.x) + " " + std::to_string(at.y));

    const HWND target = frame;
    const UINT command = g_command;
    std::thread reader([target, command] {
        char line[64];
        // The comparison includes the newline, so a last "text" without one is ignored.
        while (std::fgets(line, sizeof line, stdin))
            if (std::string(line) == "text\n")
                PostMessage(target, command, 1, 0);
        PostMessage(target, command, 2, 0);
    });
    MSG message;
    // Stops on WM_QUIT (0) and also on an error (-1).
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    reader.join();
    DestroyWindow(frame);
    CloseDisplay();
    return 0;
}
