/*
 * Holds the process-wide pointer to the display in use, swapped and read atomically, with a static
 * headless display answering while it is null; also composes a window into a bitmap and writes
 * that as a PNG.
 */
#include "ui/window/ADisplay.h"

#include "gdi/CBitmap.h"
#include "linux/APngWriter.h"
#include "ui/window/WinWindow.h"

#include <atomic>

namespace
{

AHeadlessDisplay g_headless;
std::atomic<ADisplay*> g_display{nullptr};

} // namespace

ADisplay& ADisplay::current()
{
    ADisplay* display = g_display.load();
    return display ? *display : g_headless;
}

void ADisplay::setCurrent(ADisplay* display)
{
    g_display.store(display);
}

UINT desktopDragQueryMessage()
{
    // Registered on the first call; later calls return the same id.
    static const UINT message = RegisterWindowMessage("VxDragsItself");
    return message;
}

int WriteWindowPNG(HWND topLevel, const char* path)
{
    CBitmap composed;
    if (!path || !composeWindow(topLevel, &composed))
        return 0;
    composed.flush();
    return vxWritePng(APixelBuffer{composed.data(), composed.GetWidth(), composed.GetHeight(),
                                   composed.stride(), false},
                      path)
               ? 1
               : 0;
}
