// Kept apart from the SDL display because Xlib's headers define names (None, Bool, Window, ...)
// that clash with the window layer's.
#include "linux/sdl/AXlibErrors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>

namespace
{

XErrorHandler g_previous = nullptr;

// SDL wakes a thread blocked in its event wait by sending a client message, from the waking
// thread, to the newest of its windows. When the display thread has just destroyed that window
// (a closed popup), the server answers with BadWindow on the waking thread's connection, and
// Xlib's default handler would end the whole process from that thread. The message only had to
// wake a thread that was already awake (it destroyed the window after its wait returned), and the
// event it announces is in SDL's queue, so nothing is lost by ignoring the error.
//
// The keyboard focus is asked for a window (a click's, a raised window's) that the server may no
// longer or not yet show: a window the window manager has mapped but whose frame it has not
// mapped yet, or one that has just gone. The server refuses with BadMatch (BadWindow when the
// window is gone); the focus simply stays where it was, and the window takes it when the window
// manager activates it.
int filterStaleWindow(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    if ((error->error_code == BadMatch || error->error_code == BadWindow) &&
        error->request_code == X_SetInputFocus)
        return 0;
    return g_previous ? g_previous(display, error) : 0;
}

} // namespace

void InstallStaleWindowErrorFilter()
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> held(lock);
    // Xlib has one handler for the whole process. SDL installs its own on top while it runs and
    // restores the one it found when it quits, closing its connections around that time: an error
    // of a wake still on its way (read when the connection closes) must meet this filter then too.
    const XErrorHandler previous = XSetErrorHandler(&filterStaleWindow);
    if (previous != &filterStaleWindow)
        g_previous = previous;
}
