// Shared by the window tests: a recording window procedure and classes using it.
#pragma once

#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinThread.h"

#include <mutex>
#include <vector>

// Captures messages as they reach a window procedure, so that tests can compare them with an
// expected sequence. The make helpers register the recording classes on demand, recordingProcedure
// adds to the one shared MessageLog, and a test empties that log with take, usually after
// pumpWaiting.
struct Logged {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    friend bool operator==(const Logged&, const Logged&) = default;
};

// Records every message of the windows of the recording classes, then runs the default
// processing.
class MessageLog
{
  public:
    // One log serves the whole process, including windows on other threads, which is why access is
    // locked.
    static MessageLog& instance()
    {
        static MessageLog log;
        return log;
    }
    void add(const Logged& entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<Logged> take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Logged> out;
        // Swapping hands over the entries and empties the log in one locked step, so no message is
        // lost or returned twice.
        out.swap(m_entries);
        return out;
    }
    // Only the messages in `wanted`, in order.
    std::vector<Logged> take(std::initializer_list<UINT> wanted)
    {
        std::vector<Logged> out;
        // This empties the whole log: messages not in the list are discarded and cannot be fetched
        // by a later call.
        for (const Logged& entry : take())
            for (UINT message : wanted)
                if (entry.message == message)
                    out.push_back(entry);
        return out;
    }

  private:
    std::mutex m_mutex;
    std::vector<Logged> m_entries;
};

inline LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logged before the default processing, so messages sent from within it follow their cause, as
    // WM_ERASEBKGND follows WM_PAINT.
    MessageLog::instance().add(Logged{window, message, wParam, lParam});
    return DefWindowProc(window, message, wParam, lParam);
}

inline const char kRecording[] = "TestRecording";           // with CS_DBLCLKS
inline const char kRecordingPlain[] = "TestRecordingPlain"; // without

inline void registerRecordingClasses()
{
    static std::once_flag once;
    // The helpers may run on several threads; the flag registers the classes just once.
    std::call_once(once, [] {
        WNDCLASS c{};
        c.lpfnWndProc = &recordingProcedure;
        c.style = CS_DBLCLKS;
        c.lpszClassName = kRecording;
        // A system colour index plus one stands for a brush here, so that index 0 is not mistaken
        // for no brush.
        c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
        c.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_CROSS));
        RegisterClass(&c);
        c.style = 0;
        c.lpszClassName = kRecordingPlain;
        RegisterClass(&c);
    });
}

// Takes and dispatches every message waiting now.
inline int pumpWaiting()
{
    int count = 0;
    MSG message;
    // Also takes messages posted by the handlers it runs. WM_PAINT returns until the window is
    // validated, so a handler must validate or this never ends.
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
        ++count;
    }
    return count;
}

inline HWND makeTopLevel(const char* className, int x, int y, int cx, int cy,
                         DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE)
{
    registerRecordingClasses();
    return CreateWindowEx(0, className, "top", style, x, y, cx, cy, nullptr, nullptr, nullptr, nullptr);
}

inline HWND makeChild(const char* className, HWND parent, int id, int x, int y, int cx, int cy,
                      DWORD style = WS_CHILD | WS_VISIBLE)
{
    registerRecordingClasses();
    // For a child window the menu argument carries the control id.
    return CreateWindowEx(0, className, "child", style, x, y, cx, cy, parent,
                          reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}
