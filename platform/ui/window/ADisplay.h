// The seam between the window tree and what shows it. The tree tells the display when a
// top-level window's pixels may have changed (after a paint) and when it goes away; a back end
// shows the composed window (composeWindow) its own way (display/ABackEndDisplay.h hands it to a
// back end of the Linux layer). The headless display, the default, shows nothing: tests and hosts
// compose windows and write them to PNG files on demand.
#pragma once

#include "ui/window/WindowDefs.h"

#include <optional>
#include <string>

class ADisplay
{
  public:
    virtual ~ADisplay() = default;
    virtual const char* name() const = 0;
    // The pixels of a top-level window may have changed (it was painted, shown or moved).
    virtual void windowChanged(HWND topLevel) = 0;
    // A top-level window is being destroyed.
    virtual void windowGone(HWND topLevel) = 0;
    // True when the desktop places the window: maximising, minimising and restoring it are asked
    // of the desktop, and the rectangle it gives comes back as a move and size. False: the window
    // layer places it itself (maximised over the work area).
    virtual bool placesWindow(HWND) { return false; }
    // The cursor was set (SetCursor), from any thread.
    virtual void cursorChanged(HCURSOR) {}
    // Sounds the warning beep (nothing where the display has no sound).
    virtual void beep() {}
    // A top-level window was activated: the desktop's keyboard focus should follow.
    virtual void windowActivated(HWND) {}
    // A top-level window must come forward and take the desktop's focus (the modal dialog over a
    // window the user clicked).
    virtual void raiseWindow(HWND) {}
    // The mouse capture moved to `window` (null: released): while a window has it, the pointer's
    // events come to the application wherever the pointer goes.
    virtual void captureChanged(HWND) {}
    // The desktop's clipboard text (UTF-8): `setDesktopText` offers text to other programs (true
    // when the desktop took it), `desktopText` reads what the desktop holds (nothing when there is
    // no desktop clipboard, or it cannot be asked from the calling thread).
    virtual bool setDesktopText(const std::string& utf8)
    {
        (void)utf8;
        return false;
    }
    virtual std::optional<std::string> desktopText() { return std::nullopt; }

    // The display in use: the headless one unless another was installed.
    static ADisplay& current();
    // Installs `display` (not owned; it must outlive its use); null restores the headless one.
    static void setCurrent(ADisplay* display);
};

class AHeadlessDisplay : public ADisplay
{
  public:
    const char* name() const override { return "headless"; }
    void windowChanged(HWND) override {}
    void windowGone(HWND) override {}
};

// The question a display whose desktop drags undecorated windows by their caption asks such a
// window before it shows it: a nonzero answer means the window drags itself (the presses on its
// caption reach it as WM_NCLBUTTONDOWN and WM_NCLBUTTONDBLCLK), so the desktop leaves them alone.
UINT desktopDragQueryMessage();

// Composes a visible top-level window (frame, client area and children) and writes it as a PNG;
// 1 on success.
int WriteWindowPNG(HWND topLevel, const char* path);
