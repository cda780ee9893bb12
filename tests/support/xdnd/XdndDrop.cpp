// vx_test_xdnd_drop WINDOW X Y FILE...: drops files on a window as a desktop's file manager does,
// through the X drag-and-drop protocol (XDND version 5): it offers "text/uri-list" to WINDOW (an X
// window id that takes drops), moves the drag to the screen point (X, Y), drops, hands the list
// of file:// URIs when the target asks for them and waits for the target's "finished". Exit
// status 0 when the target took the drop, 1 when it refused or never answered (every wait is
// bounded: 15 s in all), 2 for a wrong command line or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/select.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// "file://" and the path with the bytes outside the unreserved set and '/' written as %XX.
std::string uriOf(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '_' || c == '.' || c == '~')
            uri += static_cast<char>(c);
        else
            uri += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return uri;
}

void send(Display* display, Window target, Atom type, const long (&data)[5])
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// The next event, waiting until `deadline`; false when none came.
bool nextEvent(Display* display, XEvent& event, Clock::time_point deadline)
{
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        const int fd = ConnectionNumber(display);
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval wait{static_cast<time_t>(left.count() / 1000000),
                     static_cast<suseconds_t>(left.count() % 1000000)};
        select(fd + 1, &read, nullptr, nullptr, &wait);
    }
    XNextEvent(display, &event);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: vx_test_xdnd_drop WINDOW X Y FILE...\n");
        return 2;
    }
    const Window target = std::strtoul(argv[1], nullptr, 0);
    const long x = std::strtol(argv[2], nullptr, 10), y = std::strtol(argv[3], nullptr, 10);
    std::string list;
    for (int i = 4; i < argc; ++i)
        list += uriOf(argv[i]) + "\r\n";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "vx_test_xdnd_drop: no display\n");
        return 2;
    }
    const Atom aware = XInternAtom(display, "XdndAware", False);
    const Atom enter = XInternAtom(display, "XdndEnter", False);
    const Atom position = XInternAtom(display, "XdndPosition", False);
    const Atom status = XInternAtom(display, "XdndStatus", False);
    const Atom drop = XInternAtom(display, "XdndDrop", False);
    const Atom finished = XInternAtom(display, "XdndFinished", False);
    const Atom selection = XInternAtom(display, "XdndSelection", False);
    const Atom copy = XInternAtom(display, "XdndActionCopy", False);
    const Atom uriList = XInternAtom(display, "text/uri-list", False);
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, source, CurrentTime);
    // The version the target takes drops of.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    long version = 5;
    if (XGetWindowProperty(display, target, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &value) == Success &&
        value && count == 1) {
        version = std::min<long>(5, static_cast<long>(*reinterpret_cast<Atom*>(value)));
    } else {
        std::fprintf(stderr, "vx_test_xdnd_drop: the window takes no drops\n");
        if (value)
            XFree(value);
        XCloseDisplay(display);
        return 1;
    }
    XFree(value);
    const long from = static_cast<long>(source);
    send(display, target, enter, {from, version << 24, static_cast<long>(uriList), 0, 0});
    send(display, target, position,
         {from, 0, (x << 16) | (y & 0xFFFF), CurrentTime, static_cast<long>(copy)});
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    bool accepted = false, dropped = false, done = false;
    XEvent event{};
    while (!done && nextEvent(display, event, deadline)) {
        if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
            accepted = (event.xclient.data.l[1] & 1) != 0;
            if (!accepted)
                break;
            send(display, target, drop, {from, 0, CurrentTime, 0, 0});
            dropped = true;
        } else if (event.type == SelectionRequest) {
            // The target asks for the list.
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent answer{};
            answer.xselection.type = SelectionNotify;
            answer.xselection.display = display;
            answer.xselection.requestor = request.requestor;
            answer.xselection.selection = request.selection;
            answer.xselection.target = request.target;
            answer.xselection.time = request.time;
            answer.xselection.property = None;
            if (request.target == uriList && request.property != None) {
                XChangeProperty(display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()),
                                static_cast<int>(list.size()));
                answer.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &answer);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            accepted = version < 5 || (event.xclient.data.l[1] & 1) != 0;
            done = true;
        }
    }
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    if (!done)
        std::fprintf(stderr, "vx_test_xdnd_drop: %s\n",
                     !dropped ? (accepted ? "no status" : "the target refused the drag") : "no finish");
    return done && accepted ? 0 : 1;
}
