// Prints the X server's current cursor as XFixes gives it:
// "cursor <width> <height> <hot x> <hot y> <serial> <sum of its pixels>". Exit code 1 without a
// server or the extension.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) {
        XCloseDisplay(display);
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) {
        XCloseDisplay(display);
        return 1;
    }
    unsigned long long sum = 0;
    for (long at = 0; at < static_cast<long>(image->width) * image->height; ++at)
        sum += image->pixels[at] & 0xFFFFFFFFul;
    std::printf("cursor %d %d %d %d %lu %llu\n", image->width, image->height, image->xhot, image->yhot,
                image->cursor_serial, sum);
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
