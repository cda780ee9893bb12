// The SDL2 display: every visible top-level window (frame, dialog, floating bar, menu) is one
// borderless SDL window at the window's screen position showing the window's composition
// (composeWindow), the same pixels the headless display writes to PNG. SDL's mouse, wheel, key
// and text events feed AInput.
//
// The display belongs to the thread that opens it, which must run the message loop: it becomes
// that thread's queue waiter, so the thread's message waits block in SDL_WaitEventTimeout (on the
// X connection) with the time to the next timer, and anything that wakes the queue (a post or a
// send from any thread, a paint request) pushes an SDL event that ends the wait. Nothing polls.
// Changed windows are shown when the loop is about to wait, so a burst of paints shows once.
#pragma once

#include "ui/window/ADisplay.h"
#include "win/WinHandle.h"
#include "win/WinMessage.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

struct SDL_Window;
union SDL_Event;

class ASdlDisplay : public ADisplay, public AQueueWaiter
{
  public:
    ASdlDisplay() = default;
    ~ASdlDisplay() override;
    ASdlDisplay(const ASdlDisplay&) = delete;
    ASdlDisplay& operator=(const ASdlDisplay&) = delete;

    // Starts SDL's video and makes this the current display and the calling thread's waiter.
    // False with `error` set when no display can be opened.
    bool open(std::string& error);
    // Closes every SDL window and SDL; the headless display is current again.
    void close();

    const char* name() const override { return "sdl"; }
    void windowChanged(HWND topLevel) override;
    void windowGone(HWND topLevel) override;

    void wait(DWORD milliseconds) override;
    void wake() override;

    // Shows every changed window now (on the display's thread) and waits until the display
    // server has drawn it.
    void present();

  private:
    struct Shown {
        SDL_Window* window = nullptr;
        RECT rect{};
    };

    void handle(const SDL_Event& event);
    HWND windowOf(std::uint32_t sdlWindowId) const;
    bool toScreen(std::uint32_t sdlWindowId, int x, int y, POINT& screen) const;
    void show(HWND topLevel);
    void drop(HWND topLevel);

    std::atomic<bool> m_open{false}; // read by wake on any thread
    std::uint32_t m_wakeEvent = 0;
    std::atomic<bool> m_wakePending{false};
    std::mutex m_mutex; // guards m_changed and m_gone (filled from any thread)
    std::set<HWND> m_changed;
    std::set<HWND> m_gone;
    std::map<HWND, Shown> m_shown; // the display's thread only
    POINT m_pointer{0, 0};         // the last pointer position, screen coordinates
};

// The display a host asked for: `option` (the host's --display value) or, when that is null or
// empty, the VX_DISPLAY environment variable. "sdl" opens the SDL display on the calling thread;
// "headless" or nothing keeps the headless one. False with `error` set for an unknown name or
// a display that cannot be opened.
bool OpenDisplay(const char* option, std::string& error);
// Closes the display OpenDisplay opened (if any).
void CloseDisplay();
