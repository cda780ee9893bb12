// The window tree shown through a display back end of the Linux layer (linux/ADisplayBackEnd.h):
// every visible top-level window (frame, dialog, floating bar, menu) is one surface showing the
// window's composition (composeWindow), the same pixels the headless display writes to PNG; the
// back end's input feeds AInput. A window with a caption that is not a tool window is decorated
// by the desktop: its surface shows the composition without the frame and caption, which the
// desktop draws instead, and the desktop's moves, sizes, maximising, minimising and close
// requests reach the window as SetWindowPos (WM_MOVE, WM_SIZE) and WM_SYSCOMMAND. A floating
// tool window keeps its own caption, which the desktop drags (WM_NCHITTEST decides) unless the
// window answers desktopDragQueryMessage() that it drags itself.
//
// The display belongs to the thread that opens it, which must run the message loop: it becomes
// that thread's queue waiter, so the thread's message waits block in the back end with the time to
// the next timer, and anything that wakes the queue (a post or a send from any thread, a paint
// request) wakes the back end. Changed windows are shown when the loop is about to wait, so a
// burst of paints shows once.
//
// Activation follows the desktop both ways: a window activated in the program is raised with the
// desktop's keyboard focus, and the desktop's focus moving to a surface activates its window
// (AInput::desktopFocusIn). A focus loss that no gain on another surface follows within a short
// grace time means another program has the input (AInput::desktopFocusOut: a capture drag ends).
// SetCapture asks the back end for the pointer capture.
#pragma once

#include "linux/ADisplayBackEnd.h"
#include "ui/display/AScreenAgent.h"
#include "ui/window/ADisplay.h"
#include "win/WinHandle.h"
#include "win/WinMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class ABackEndDisplay : public ADisplay, public AQueueWaiter, private AInputSink
{
  public:
    explicit ABackEndDisplay(std::unique_ptr<ADisplayBackEnd> backEnd);
    ~ABackEndDisplay() override;
    ABackEndDisplay(const ABackEndDisplay&) = delete;
    ABackEndDisplay& operator=(const ABackEndDisplay&) = delete;

    // Opens the back end and makes this the current display and the calling thread's waiter.
    // False with `error` set when no display can be opened.
    bool open(std::string& error);
    // Closes the back end with every surface; the headless display is current again.
    void close();

    const char* name() const override { return m_backEnd->name(); }
    void windowChanged(HWND topLevel) override;
    void windowGone(HWND topLevel) override;
    bool placesWindow(HWND topLevel) override;
    void cursorChanged(HCURSOR cursor) override;

    void windowActivated(HWND topLevel) override;
    void raiseWindow(HWND topLevel) override;
    void captureChanged(HWND window) override;

    bool setDesktopText(const std::string& utf8) override;
    std::optional<std::string> desktopText() override;

    void wait(DWORD milliseconds) override;
    void wake() override;

    // Shows every changed window now (on the display's thread).
    void present();

  private:
    void pointerMoved(AScreenPoint at) override;
    void filesDropped(const std::vector<std::string>& paths, AScreenPoint at) override;
    void pointerButton(APointerButton button, bool down, AScreenPoint at) override;
    void wheelTurned(int notches, AScreenPoint at) override;
    void keyChanged(unsigned key, bool down) override;
    void textTyped(char32_t character) override;
    void surfaceExposed(ASurfaceId surface) override;
    void closeRequested(ASurfaceId surface) override;
    void surfaceMoved(ASurfaceId surface, const AScreenRect& rect) override;
    void surfaceStateChanged(ASurfaceId surface, ASurfaceState state) override;
    AHitArea hitTest(ASurfaceId surface, AScreenPoint at) override;
    void focusChanged(ASurfaceId surface, bool in) override;
    // Applies a focus loss that no gain followed within the grace time.
    void settleFocus();

    void show(HWND topLevel);
    void showCursor(HCURSOR cursor);

    std::unique_ptr<ADisplayBackEnd> m_backEnd;
    std::atomic<bool> m_open{false}; // read by wake on any thread
    std::atomic<DWORD> m_thread{0};  // the opening thread
    std::mutex m_mutex;              // guards m_changed and m_gone (filled from any thread)
    std::set<HWND> m_changed;
    std::set<HWND> m_gone;
    HCURSOR m_cursor = nullptr;   // the cursor set last (guarded by m_mutex)
    bool m_cursorChanged = false; // not shown yet
    // A window to bring forward with the desktop's focus, until it has it or the time runs out
    // (guarded by m_mutex; set from the display's thread and by activation on any thread).
    HWND m_raise = nullptr;
    std::uint64_t m_raiseUntil = 0; // steady milliseconds
    bool m_captured = false;        // the pointer capture asked (guarded by m_mutex)
    bool m_captureChanged = false;  // not applied yet
    // The display's thread only: a focus loss waiting for the gain that may follow it.
    bool m_lossPending = false;
    std::uint64_t m_lossAt = 0;

    // Asks the user on the screen while the display is open.
    std::unique_ptr<AScreenAgent> m_agent;
};
