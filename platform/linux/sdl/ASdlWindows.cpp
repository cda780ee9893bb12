/*
 * Shows the program's surfaces as SDL windows and turns SDL's events into calls on an input sink.
 * open starts SDL and has to succeed before windows, cursors or waits are used; close releases
 * them and stops SDL. showSurface makes or updates a window and copies the pixels into it, while
 * wait takes events from the queue and passes them to handle, which translates them for the sink.
 * The map m_shown ties surfaces to windows and remembers the last known place and state, so that
 * changes the program asked for itself are not reported back as news. Other threads end a wait
 * through wake.
 */
#include "linux/sdl/ASdlWindows.h"

#include "linux/AFirstFrameMark.h"
#include "linux/sdl/AXlibErrors.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

// A drop from another program hands on at most this many files.
constexpr std::size_t kMaxDroppedFiles = 4096;

// The AKey code of an SDL key, 0 for keys without one.
unsigned keyOf(SDL_Keycode key)
{
    // SDL's letter keys are the lower case ASCII codes in order, and the result is the capital:
    // SDLK_c is 2 after SDLK_a, which gives 'A' + 2 = 'C'.
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<unsigned>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<unsigned>('0' + (key - SDLK_0));
    // The run stops at F12 because SDL numbers F13 and the later ones elsewhere; those get 0.
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return AKey::f1 + static_cast<unsigned>(key - SDLK_F1);
    // SDL puts keypad 0 after keypad 9, so it cannot join this range and stands in the table
    // below. Keypad 3 gives numpad0 + 1 + 2.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return AKey::numpad0 + 1 + static_cast<unsigned>(key - SDLK_KP_1);
    struct Pair {
        SDL_Keycode key;
        unsigned code;
    };
    // Left and right variants of a modifier share one code, as do the two Enter keys, so the sink
    // cannot tell them apart.
    static constexpr Pair kKeys[] = {
        {SDLK_BACKSPACE, AKey::backspace},
        {SDLK_TAB, AKey::tab},
        {SDLK_RETURN, AKey::enter},
        {SDLK_KP_ENTER, AKey::enter},
        {SDLK_ESCAPE, AKey::escape},
        {SDLK_SPACE, AKey::space},
        {SDLK_PAGEUP, AKey::pageUp},
        {SDLK_PAGEDOWN, AKey::pageDown},
        {SDLK_END, AKey::end},
        {SDLK_HOME, AKey::home},
        {SDLK_LEFT, AKey::left},
        {SDLK_UP, AKey::up},
        {SDLK_RIGHT, AKey::right},
        {SDLK_DOWN, AKey::down},
        {SDLK_INSERT, AKey::insert},
        {SDLK_DELETE, AKey::del},
        {SDLK_LSHIFT, AKey::shift},
        {SDLK_RSHIFT, AKey::shift},
        {SDLK_LCTRL, AKey::control},
        {SDLK_RCTRL, AKey::control},
        {SDLK_LALT, AKey::alt},
        {SDLK_RALT, AKey::alt},
        {SDLK_CAPSLOCK, AKey::capsLock},
        {SDLK_PAUSE, AKey::pause},
        {SDLK_PRINTSCREEN, AKey::printScreen},
        {SDLK_NUMLOCKCLEAR, AKey::numLock},
        {SDLK_SCROLLLOCK, AKey::scrollLock},
        {SDLK_APPLICATION, AKey::application},
        {SDLK_KP_0, AKey::numpad0},
        {SDLK_KP_MULTIPLY, AKey::multiply},
        {SDLK_KP_PLUS, AKey::add},
        {SDLK_KP_MINUS, AKey::subtract},
        {SDLK_KP_PERIOD, AKey::decimal},
        {SDLK_KP_DIVIDE, AKey::divide},
        {SDLK_SEMICOLON, AKey::semicolon},
        {SDLK_EQUALS, AKey::equals},
        {SDLK_COMMA, AKey::comma},
        {SDLK_MINUS, AKey::minus},
        {SDLK_PERIOD, AKey::period},
        {SDLK_SLASH, AKey::slash},
        {SDLK_BACKQUOTE, AKey::backquote},
        {SDLK_LEFTBRACKET, AKey::leftBracket},
        {SDLK_BACKSLASH, AKey::backslash},
        {SDLK_RIGHTBRACKET, AKey::rightBracket},
        {SDLK_QUOTE, AKey::quote},
    };
    for (const Pair& pair : kKeys)
        if (pair.key == key)
            return pair.code;
    return 0;
}

// The character a key makes besides SDL's text events (which carry printable text only): the
// control characters of Enter, Backspace, Tab and Escape, and Ctrl with a letter. 0 for none.
char32_t controlCharacterOf(SDL_Keycode key, Uint16 modifiers)
{
    // With Alt held no character is made, not even for Enter or Tab; the key change itself is
    // still reported by handle.
    if (modifiers & KMOD_ALT)
        return 0;
    // Tested before Ctrl, so Ctrl with Enter still gives a carriage return.
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return U'\r';
    case SDLK_BACKSPACE:
        return U'\b';
    case SDLK_TAB:
        return U'\t';
    case SDLK_ESCAPE:
        return U'\x1b';
    default:
        break;
    }
    // Ctrl+A is 1 and Ctrl+Z is 26; Ctrl+C gives 1 + 2 = 3. A letter without Ctrl gives 0 here,
    // since it arrives as a text event and would otherwise be typed twice.
    if ((modifiers & KMOD_CTRL) && key >= SDLK_a && key <= SDLK_z)
        return static_cast<char32_t>(1 + (key - SDLK_a));
    return 0;
}

// Decodes UTF-8 text; malformed bytes are skipped.
std::u32string decodeUtf8(std::string_view text)
{
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The high bits of the first byte tell the length of the sequence; a continuation byte or
        // an unknown pattern gives 0.
        const int length = lead < 0x80         ? 1
                           : (lead >> 5) == 6  ? 2
                           : (lead >> 4) == 14 ? 3
                           : (lead >> 3) == 30 ? 4
                                               : 0;
        // A sequence cut off by the end of the text is treated like a bad first byte, which keeps
        // the loop below from reading past the end.
        if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
            ++at;
            continue;
        }
        // The mask keeps the payload bits of the first byte. For C3 A9 the length is 2 and the
        // mask 0x1F, so code starts as 3; the next byte adds 0x29, and 3 * 64 + 41 = 233 is
        // U+00E9.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool good = true;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
            good = good && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // After a bad sequence the reading goes on one byte later, so a valid character starting
        // inside it is still found.
        at += static_cast<std::size_t>(good ? length : 1);
        if (good && code <= 0x10FFFF)
            out.push_back(code);
    }
    return out;
}

// The callback with the exact signature SDL asks for; the member of the same name does the work
// and answers a plain int.
SDL_HitTestResult hitTestOf(SDL_Window* window, const SDL_Point* area, void* data)
{
    return static_cast<SDL_HitTestResult>(ASdlWindows::hitTestOf(window, area, data));
}

// The dots per inch of the X server's screen as its other clients see them: the desktop's font
// setting (Xft.dpi) when there is one, else the screen's size in pixels over its size in
// millimetres. False when the server does not answer.
bool xServerDpi(float& horizontal, float& vertical)
{
    // A connection of its own, separate from SDL's, closed again before the return.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    bool found = false;
    if (const char* setting = XGetDefault(display, "Xft", "dpi")) {
        const float dpi = std::strtof(setting, nullptr);
        if (dpi > 0) {
            horizontal = vertical = dpi;
            found = true;
        }
    }
    // Servers may report a size of 0 millimetres, which would divide by zero. With 1920 pixels
    // over 508 millimetres the result is 1920 * 25.4 / 508 = 96.
    if (!found && DisplayWidthMM(display, screen) > 0 && DisplayHeightMM(display, screen) > 0) {
        horizontal = static_cast<float>(DisplayWidth(display, screen)) * 25.4f /
                     static_cast<float>(DisplayWidthMM(display, screen));
        vertical = static_cast<float>(DisplayHeight(display, screen)) * 25.4f /
                   static_cast<float>(DisplayHeightMM(display, screen));
        found = true;
    }
    XCloseDisplay(display);
    return found;
}

APointerButton buttonOf(Uint8 button)
{
    return button == SDL_BUTTON_RIGHT    ? APointerButton::right
           : button == SDL_BUTTON_MIDDLE ? APointerButton::middle
                                         : APointerButton::left;
}

// The modifiers held as the input trace names them: "ctrl+shift", "-" for none.
std::string traceModifiers(unsigned modifiers)
{
    // The order is fixed as ctrl, shift, alt whatever was pressed first, so equal combinations
    // give equal text. The SDL masks cover the left and right keys.
    std::string held;
    for (const auto& [mask, word] :
         {std::pair<unsigned, const char*>{KMOD_CTRL, "ctrl"}, {KMOD_SHIFT, "shift"}, {KMOD_ALT, "alt"}})
        if (modifiers & mask)
            held += (held.empty() ? "" : "+") + std::string(word);
    return held.empty() ? "-" : held;
}

// A key as the input trace names it: SDL's name in lower case without spaces ("z", "return",
// "pagedown"), then the modifiers held.
std::string traceKey(const SDL_Keysym& key)
{
    // Z with Ctrl held becomes "key z ctrl"; a key SDL has no name for is written as "?".
    std::string name;
    for (const char* at = SDL_GetKeyName(key.sym); at && *at; ++at)
        if (*at != ' ')
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*at))));
    return "key " + (name.empty() ? std::string("?") : name) + " " + traceModifiers(key.mod);
}

// Modifiers pressed by themselves get no trace line, as the line of the key that follows already
// names them.
bool isModifier(SDL_Keycode key)
{
    return key == SDLK_LSHIFT || key == SDLK_RSHIFT || key == SDLK_LCTRL || key == SDLK_RCTRL ||
           key == SDLK_LALT || key == SDLK_RALT || key == SDLK_LGUI || key == SDLK_RGUI;
}

} // namespace

// Closing twice does no harm, because close returns at once when nothing is open.
ASdlWindows::~ASdlWindows()
{
    close();
}

// Opens the display once; a second call while open returns true without doing anything. On failure
// the reason is put in error and m_open stays false, so the call may be repeated. The hints have
// to be set before SDL_Init, which reads the driver choice and the signal setting.
bool ASdlWindows::open(std::string& error)
{
    if (m_open)
        return true;
    // A desktop's display server, never a console or off-screen driver that would show nothing.
    if (!std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // Otherwise SDL would turn an interrupt or terminate signal into a quit event, which handle
    // has no case for, and the signal would no longer end the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL keeps the screen saver off by default, which suits games but not a desktop program.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A click that gives a window the focus is a click too, as on the desktop.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The pixels go to the server as they are, without a GL texture in between.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Before SDL's own handler: SDL passes on to the handler it found and puts it back when it
    // quits, so that the filter also stands while SDL closes its connections (see AXlibErrors).
    InstallStaleWindowErrorFilter();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    // Reserves an event type of our own, which handle can tell from SDL's events. The value -1
    // means that SDL has none left, and SDL is stopped again because m_open is not yet set and
    // close would skip it.
    m_wakeEvent = SDL_RegisterEvents(1);
    if (m_wakeEvent == static_cast<std::uint32_t>(-1)) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    // Without this SDL may send no text events, and handle would see keys but no typed characters.
    SDL_StartTextInput();
    // An optional log of the input. The flags append to an existing file, refuse a symbolic link
    // and keep the open from blocking on a pipe without a reader. If it fails, m_trace is negative
    // and trace does nothing.
    if (const char* trace = std::getenv("VX_INPUT_TRACE"); trace && *trace)
        m_trace = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    m_open = true;
    return true;
}

// Releases everything in an order SDL allows: windows and cursors go while the video system still
// runs, and SDL_Quit comes last.
void ASdlWindows::close()
{
    if (!m_open)
        return;
    m_open = false; // wakes from other threads stop here
    for (auto& [surface, shown] : m_shown)
        SDL_DestroyWindow(shown.window);
    m_shown.clear();
    // The default cursor is put in place first, so that no cursor freed below is the one in use.
    SDL_SetCursor(SDL_GetDefaultCursor());
    for (auto& [kind, cursor] : m_systemCursors)
        SDL_FreeCursor(cursor);
    m_systemCursors.clear();
    for (auto& [key, cursor] : m_imageCursors)
        SDL_FreeCursor(cursor);
    m_imageCursors.clear();
    if (m_trace >= 0)
        ::close(m_trace);
    m_trace = -1;
    SDL_Quit();
}

// Describes the first display. False when not open or when SDL cannot give its bounds; without a
// usable area the whole display counts as the work area.
bool ASdlWindows::screen(AScreenInfo& info)
{
    SDL_Rect bounds{};
    SDL_Rect usable{};
    if (!m_open || SDL_GetDisplayBounds(0, &bounds) != 0)
        return false;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        usable = bounds;
    // SDL gives a width and height, the rectangle wants edges: right and bottom lie one past the
    // last pixel, so a display at 0 with 1920 pixels ends at 1920.
    info.bounds = AScreenRect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    info.workArea = AScreenRect{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    float horizontal = 0;
    float vertical = 0;
    const bool x11 =
        std::string_view(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") == "x11";
    // On X11 the server's own values come first, and SDL's are the fallback. If neither gives
    // positive values, the dpi fields keep what the caller put there.
    if (((x11 && xServerDpi(horizontal, vertical)) ||
         SDL_GetDisplayDPI(0, nullptr, &horizontal, &vertical) == 0) &&
        horizontal > 0 && vertical > 0) {
        // Adding a half rounds to the nearest whole number: 95.6 becomes 96, where a plain cast
        // would give 95.
        info.dpiX = static_cast<int>(horizontal + 0.5f);
        info.dpiY = static_cast<int>(vertical + 0.5f);
    }
    return true;
}

// Ends a wait from another thread by queueing an event. The flag lets one wake event stand for
// many calls: while one is queued, further calls return at once, so a busy thread cannot fill the
// queue. handle clears the flag when the event is taken.
void ASdlWindows::wake()
{
    if (!m_open || m_wakePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = m_wakeEvent;
    if (SDL_PushEvent(&event) <= 0)
        m_wakePending.store(false); // not queued (a full queue): the next wake tries again
}

// Waits for one event, then handles what else is queued until the queue is empty or a key or
// button changed. No value waits without limit; otherwise the wait ends after the given time even
// if nothing came.
void ASdlWindows::wait(std::optional<std::uint32_t> milliseconds, AInputSink& sink)
{
    // SDL may call the hit test while it collects events, and that callback has no other way to
    // reach the sink. The pointer is taken back at the end, since the sink need not outlive this
    // call.
    m_sink = &sink;
    SDL_Event event;
    // SDL takes a signed int, where a larger unsigned value could turn negative and mean an
    // endless wait; it is capped at the largest int.
    int got = !milliseconds
                  ? SDL_WaitEvent(&event)
                  : SDL_WaitEventTimeout(
                        &event, static_cast<int>(std::min<std::uint32_t>(*milliseconds, 0x7FFFFFFF)));
    while (got) {
        handle(event, sink);
        // A key or button change ends this wait: its message is read before the next change
        // reaches the key state (see ADisplayBackEnd::wait).
        const bool changed = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ||
                             event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
        got = changed ? 0 : SDL_PollEvent(&event);
    }
    m_sink = nullptr;
}

void ASdlWindows::flush()
{
    SDL_PumpEvents(); // lets SDL see what the server answered (exposures among them)
}

// Brings the window of a surface in line with what is given, making it on first use, and then
// paints it. The size comes from the pixels and the position from rect. The decoration and popup
// kinds are compared first, because a change in either leads to a new window.
void ASdlWindows::showSurface(ASurfaceId surface, const AScreenRect& rect, const ASurfaceStyle& style,
                              ASurfaceState state, const APixelBuffer& pixels)
{
    const int cx = pixels.width;
    const int cy = pixels.height;
    auto at = m_shown.find(surface);
    if (at != m_shown.end() && (at->second.decorated != style.decorated || at->second.popup != style.popup)) {
        // Another kind of window: made again.
        SDL_DestroyWindow(at->second.window);
        m_shown.erase(at);
        at = m_shown.end();
    }
    if (at == m_shown.end()) {
        Uint32 flags = SDL_WINDOW_SHOWN;
        if (!style.decorated)
            flags |= SDL_WINDOW_BORDERLESS;
        if (style.decorated && style.resizable)
            flags |= SDL_WINDOW_RESIZABLE;
        if (style.tool)
            flags |= SDL_WINDOW_SKIP_TASKBAR;
        if (style.popup)
            flags |= SDL_WINDOW_POPUP_MENU; // above everything, no window manager in between
        else if (style.tool)
            flags |= SDL_WINDOW_UTILITY;
        SDL_Window* window = SDL_CreateWindow(style.title.c_str(), rect.left, rect.top, cx, cy, flags);
        if (!window)
            return;
        // Recorded as normal whatever was asked, so that requestState below sees a difference and
        // applies a maximized or minimized start.
        at =
            m_shown.emplace(surface, Shown{window, rect, ASurfaceState::normal, style.decorated, style.popup})
                .first;
        // Borderless windows have no frame from the desktop, so moving and resizing them depends
        // on our hit test. SDL keeps the pointer to this object, which is why the windows have to
        // be destroyed before it goes.
        if (style.hitTest && !style.decorated)
            SDL_SetWindowHitTest(window, &::hitTestOf, this);
    } else {
        Shown& shown = at->second;
        requestState(shown, state); // first: a restored window takes its size after
        if (shown.rect.width() != cx || shown.rect.height() != cy)
            SDL_SetWindowSize(shown.window, cx, cy);
        if (shown.rect.left != rect.left || shown.rect.top != rect.top)
            SDL_SetWindowPosition(shown.window, rect.left, rect.top);
        // Stored before the server answers. When the move or size event for this request arrives,
        // handle finds the same numbers and does not report it.
        shown.rect = rect;
        // Compared first, so that a repaint does not send the title to the window manager again.
        if (style.title != SDL_GetWindowTitle(shown.window))
            SDL_SetWindowTitle(shown.window, style.title.c_str());
    }
    Shown& shown = at->second;
    SDL_ShowWindow(shown.window);
    requestState(shown, state);
    // Asked for on every call, because SDL drops the old surface when the window changes size.
    SDL_Surface* target = SDL_GetWindowSurface(shown.window);
    if (!target)
        return;
    // Until the server has the window at its new size, the part both sizes share is shown.
    const int w = std::min(cx, target->w);
    const int h = std::min(cy, target->h);
    if (SDL_MUSTLOCK(target))
        SDL_LockSurface(target);
    // Converts from our 32 bit layout to the one the window uses, row by row with both strides, so
    // neither side needs tightly packed rows.
    SDL_ConvertPixels(w, h, pixels.alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888, pixels.data,
                      pixels.stride, target->format->format, target->pixels, target->pitch);
    if (SDL_MUSTLOCK(target))
        SDL_UnlockSurface(target);
    SDL_UpdateWindowSurface(shown.window);
    vxMarkFirstFrame();
}

// Asks for a state when it differs from the last known one. It is noted at once, so the event that
// confirms it finds no change: after a maximize request, the maximized event compares equal and
// the sink is not told.
void ASdlWindows::requestState(Shown& shown, ASurfaceState state)
{
    if (state == shown.state)
        return;
    shown.state = state;
    if (state == ASurfaceState::maximized)
        SDL_MaximizeWindow(shown.window);
    else if (state == ASurfaceState::minimized)
        SDL_MinimizeWindow(shown.window);
    else
        SDL_RestoreWindow(shown.window);
}

// Tells SDL what part of a window lies under the pointer, so that the desktop can move or resize
// it. Outside wait there is no sink to ask and the answer is the normal one, which leaves the
// press to the program.
int ASdlWindows::hitTestOf(SDL_Window* window, const SDL_Point* area, void* data)
{
    auto* self = static_cast<ASdlWindows*>(data);
    if (!self || !self->m_sink || !area)
        return SDL_HITTEST_NORMAL;
    for (const auto& [surface, shown] : self->m_shown) {
        if (shown.window != window)
            continue;
        // SDL counts from the window's corner, the sink from the screen's: point (5, 3) in a
        // window at (100, 50) is asked as (105, 53).
        switch (self->m_sink->hitTest(surface,
                                      AScreenPoint{shown.rect.left + area->x, shown.rect.top + area->y})) {
        case AHitArea::caption:
            return SDL_HITTEST_DRAGGABLE;
        case AHitArea::left:
            return SDL_HITTEST_RESIZE_LEFT;
        case AHitArea::right:
            return SDL_HITTEST_RESIZE_RIGHT;
        case AHitArea::top:
            return SDL_HITTEST_RESIZE_TOP;
        case AHitArea::bottom:
            return SDL_HITTEST_RESIZE_BOTTOM;
        case AHitArea::topLeft:
            return SDL_HITTEST_RESIZE_TOPLEFT;
        case AHitArea::topRight:
            return SDL_HITTEST_RESIZE_TOPRIGHT;
        case AHitArea::bottomLeft:
            return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        case AHitArea::bottomRight:
            return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        case AHitArea::client:
            break;
        }
        break;
    }
    return SDL_HITTEST_NORMAL;
}

// Kinds without a case below show the arrow. Hiding does not change the chosen cursor, and a later
// call with another kind makes the pointer visible again.
void ASdlWindows::setStandardCursor(AStandardCursor cursor)
{
    if (!m_open)
        return;
    if (cursor == AStandardCursor::none) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SystemCursor system = SDL_SYSTEM_CURSOR_ARROW;
    switch (cursor) {
    case AStandardCursor::ibeam:
        system = SDL_SYSTEM_CURSOR_IBEAM;
        break;
    case AStandardCursor::wait:
        system = SDL_SYSTEM_CURSOR_WAIT;
        break;
    case AStandardCursor::crosshair:
        system = SDL_SYSTEM_CURSOR_CROSSHAIR;
        break;
    case AStandardCursor::waitArrow:
        system = SDL_SYSTEM_CURSOR_WAITARROW;
        break;
    case AStandardCursor::sizeNWSE:
        system = SDL_SYSTEM_CURSOR_SIZENWSE;
        break;
    case AStandardCursor::sizeNESW:
        system = SDL_SYSTEM_CURSOR_SIZENESW;
        break;
    case AStandardCursor::sizeWE:
        system = SDL_SYSTEM_CURSOR_SIZEWE;
        break;
    case AStandardCursor::sizeNS:
        system = SDL_SYSTEM_CURSOR_SIZENS;
        break;
    case AStandardCursor::sizeAll:
        system = SDL_SYSTEM_CURSOR_SIZEALL;
        break;
    case AStandardCursor::no:
        system = SDL_SYSTEM_CURSOR_NO;
        break;
    case AStandardCursor::hand:
        system = SDL_SYSTEM_CURSOR_HAND;
        break;
    default:
        break;
    }
    // A reference into the cache: the cursor is made on first use and kept until close. When
    // making it fails the slot stays null, the earlier cursor remains, and the next call tries
    // again.
    SDL_Cursor*& made = m_systemCursors[static_cast<int>(system)];
    if (!made)
        made = SDL_CreateSystemCursor(system);
    if (made)
        SDL_SetCursor(made);
    SDL_ShowCursor(SDL_ENABLE);
}

// Shows a cursor made from pixels and kept under key. Once made, the cursor is found by its key
// and the pixels are not looked at again, so a changed picture needs another key. Empty pictures
// and those over 256 pixels a side are ignored.
void ASdlWindows::setImageCursor(const void* key, const APixelBuffer& pixels, AScreenPoint hotSpot)
{
    if (!m_open || pixels.width <= 0 || pixels.height <= 0 || pixels.width > 256 || pixels.height > 256)
        return;
    SDL_Cursor*& made = m_imageCursors[key];
    if (!made) {
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<void*>(static_cast<const void*>(pixels.data)), pixels.width, pixels.height, 32,
            pixels.stride, pixels.alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
        if (!picture)
            return;
        // SDL refuses a hot spot outside the picture, so it is moved to the nearest edge: 40 in a
        // 32 pixel wide picture becomes 31. The cursor gets its own copy, so the surface, which
        // merely borrows the pixels, can be freed right after.
        made = SDL_CreateColorCursor(picture, std::clamp(hotSpot.x, 0, pixels.width - 1),
                                     std::clamp(hotSpot.y, 0, pixels.height - 1));
        SDL_FreeSurface(picture);
        if (!made) {
            m_imageCursors.erase(key);
            return;
        }
    }
    SDL_SetCursor(made);
    SDL_ShowCursor(SDL_ENABLE);
}

// True means that the window already has the keyboard focus. After a request the answer is still
// false, since the focus comes later, if at all, and is then reported through focusChanged. Popups
// are not raised.
bool ASdlWindows::raiseSurface(ASurfaceId surface)
{
    auto at = m_shown.find(surface);
    if (at == m_shown.end() || at->second.popup)
        return false;
    if (SDL_GetKeyboardFocus() == at->second.window)
        return true;
    // Asked of the window manager, and of the server directly (a window manager may refuse a
    // program's request for the focus).
    SDL_RaiseWindow(at->second.window);
    SDL_SetWindowInputFocus(at->second.window);
    return false;
}

void ASdlWindows::capturePointer(bool captured)
{
    if (!m_open)
        return;
    // Fails when no surface has the pointer's focus; the drag then goes on inside the window.
    SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
}

// Destroys the window of a surface; an unknown surface is ignored. Events still queued for it are
// dropped later, as surfaceOf and toScreen no longer find it.
void ASdlWindows::dropSurface(ASurfaceId surface)
{
    auto at = m_shown.find(surface);
    if (at == m_shown.end())
        return;
    SDL_DestroyWindow(at->second.window);
    m_shown.erase(at);
}

// For a window already destroyed SDL gives null, which matches no entry because showSurface stores
// no null window; the result is then null.
ASurfaceId ASdlWindows::surfaceOf(std::uint32_t sdlWindowId) const
{
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    for (const auto& [surface, shown] : m_shown)
        if (shown.window == window)
            return surface;
    return nullptr;
}

// Adds the remembered window corner to a point inside the window. False, with screen unchanged,
// when the window is not one of ours.
bool ASdlWindows::toScreen(std::uint32_t sdlWindowId, int x, int y, AScreenPoint& screen) const
{
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    for (const auto& [surface, shown] : m_shown)
        if (shown.window == window) {
            screen = AScreenPoint{shown.rect.left + x, shown.rect.top + y};
            return true;
        }
    return false;
}

void ASdlWindows::trace(const std::string& what, std::uint32_t sdlWindowId) const
{
    if (m_trace < 0)
        return;
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    const char* title = window ? SDL_GetWindowTitle(window) : nullptr;
    // One write per line, so that lines of several programs on one file never mix.
    const std::string line = what + " | " + (title ? title : "") + "\n";
    (void)!::write(m_trace, line.data(), line.size());
}

// Translates one SDL event into calls on the sink. Pointer places are turned into screen
// coordinates and kept in m_pointer for the events that carry none. Trace lines are written before
// the sink is called, so they stand in the log ahead of whatever the sink does.
void ASdlWindows::handle(const SDL_Event& event, AInputSink& sink)
{
    if (event.type == m_wakeEvent) {
        // Cleared as soon as the event is taken, so a wake that comes from now on queues a new one
        // and is not lost. The event has no other effect than ending the wait.
        m_wakePending.store(false);
        return;
    }
    AScreenPoint at{};
    switch (event.type) {
    case SDL_MOUSEMOTION:
        if (toScreen(event.motion.windowID, event.motion.x, event.motion.y, at)) {
            m_pointer = at;
            if (event.motion.state != 0) // moves with a button held: the steps of a drag
                trace("move " + std::to_string(at.x) + " " + std::to_string(at.y), event.motion.windowID);
            sink.pointerMoved(at);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (toScreen(event.button.windowID, event.button.x, event.button.y, at)) {
            m_pointer = at;
            trace("press " + std::to_string(event.button.button) + " " + std::to_string(at.x) + " " +
                      std::to_string(at.y),
                  event.button.windowID);
            // A click gives the window the display's keyboard focus, as a desktop does.
            SDL_SetWindowInputFocus(SDL_GetWindowFromID(event.button.windowID));
            sink.pointerButton(buttonOf(event.button.button), true, at);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (toScreen(event.button.windowID, event.button.x, event.button.y, at)) {
            m_pointer = at;
            trace("release " + std::to_string(event.button.button) + " " + std::to_string(at.x) + " " +
                      std::to_string(at.y),
                  event.button.windowID);
            sink.pointerButton(buttonOf(event.button.button), false, at);
        }
        break;
    case SDL_MOUSEWHEEL: {
        // With the flipped direction SDL's sign is reversed, so it is turned back: -1 flipped
        // counts as 1. A purely sideways turn has y = 0 and is not reported.
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (notches) {
            trace("wheel " + std::to_string(notches) + " " + traceModifiers(SDL_GetModState()),
                  event.wheel.windowID);
            sink.wheelTurned(notches, m_pointer);
        }
        break;
    }
    case SDL_KEYDOWN:
        // Keys without a code are neither traced nor reported. A held key repeats as further key
        // down events, so the sink can get several presses before one release.
        if (const unsigned key = keyOf(event.key.keysym.sym)) {
            if (!isModifier(event.key.keysym.sym))
                trace(traceKey(event.key.keysym), event.key.windowID);
            // The key goes first and its character second, so the sink knows the key is down when
            // the text arrives.
            sink.keyChanged(key, true);
            if (const char32_t c = controlCharacterOf(event.key.keysym.sym, event.key.keysym.mod))
                sink.textTyped(c);
        }
        break;
    case SDL_KEYUP:
        if (const unsigned key = keyOf(event.key.keysym.sym))
            sink.keyChanged(key, false);
        break;
    case SDL_TEXTINPUT:
        // The text sits in an array of fixed size inside the event; the length is bounded by that
        // size.
        trace("text " + std::string(event.text.text, strnlen(event.text.text, sizeof event.text.text)),
              event.text.windowID);
        for (char32_t c :
             decodeUtf8(std::string_view(event.text.text, strnlen(event.text.text, sizeof event.text.text))))
            sink.textTyped(c);
        break;
    case SDL_DROPBEGIN:
        // Forgets files left from a drop that did not complete.
        m_dropped.clear();
        break;
    case SDL_DROPFILE:
        // One file of a drop from another program (XDND); the list is handed on whole.
        if (event.drop.file) {
            // Files beyond the limit are left out, but their names are freed all the same, as SDL
            // hands the string over to us.
            if (m_dropped.size() < kMaxDroppedFiles)
                m_dropped.emplace_back(event.drop.file);
            SDL_free(event.drop.file);
        }
        break;
    // Dropped text is not used, yet its string is ours to free.
    case SDL_DROPTEXT:
        if (event.drop.file)
            SDL_free(event.drop.file);
        break;
    case SDL_DROPCOMPLETE: {
        // Where the pointer let go: the drop lands there.
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        m_pointer = AScreenPoint{x, y};
        trace("drop " + std::to_string(m_dropped.size()) + " " + std::to_string(x) + " " + std::to_string(y),
              event.drop.windowID);
        std::vector<std::string> dropped;
        // The list is emptied before the sink is called, so a new drop starts fresh even if the
        // sink handles events itself.
        dropped.swap(m_dropped);
        if (!dropped.empty())
            sink.filesDropped(dropped, m_pointer);
        break;
    }
    case SDL_WINDOWEVENT:
        if (const ASurfaceId surface = surfaceOf(event.window.windowID)) {
            // surfaceOf has just found this key, so the lookup does not add an entry.
            Shown& shown = m_shown[surface];
            switch (event.window.event) {
            case SDL_WINDOWEVENT_EXPOSED: // the server lost the pixels (covered or mapped late)
                sink.surfaceExposed(surface);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                sink.closeRequested(surface);
                break;
            case SDL_WINDOWEVENT_LEAVE: {
                // The pointer went where no motion of this window tells: its place on the
                // screen, so that what follows the pointer (a shown tooltip) knows it left.
                int x = 0, y = 0;
                SDL_GetGlobalMouseState(&x, &y);
                m_pointer = AScreenPoint{x, y};
                sink.pointerMoved(m_pointer);
                break;
            }
            case SDL_WINDOWEVENT_HIT_TEST: // a press the desktop took over (a caption's move)
                trace("press 1 desktop", event.window.windowID);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                trace("focus in", event.window.windowID);
                // A popup such as a menu does not count as gaining or losing the focus, so the
                // sink goes on seeing its owner as it was.
                if (!shown.popup)
                    sink.focusChanged(surface, true);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                trace("focus out", event.window.windowID);
                if (!shown.popup)
                    sink.focusChanged(surface, false);
                break;
            case SDL_WINDOWEVENT_MOVED:
                // Equal numbers mean the answer to our own request. For a real move the size is
                // kept: a window from 100 to 500 moved to 250 now reaches from 250 to 650.
                if (event.window.data1 != shown.rect.left || event.window.data2 != shown.rect.top) {
                    shown.rect = AScreenRect{event.window.data1, event.window.data2,
                                             event.window.data1 + shown.rect.width(),
                                             event.window.data2 + shown.rect.height()};
                    sink.surfaceMoved(surface, shown.rect);
                }
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // SDL sends this for sizes set by the program as well as by the user; those
                // already noted in showSurface are passed over. The top left corner stays.
                if (event.window.data1 != shown.rect.width() || event.window.data2 != shown.rect.height()) {
                    shown.rect.right = shown.rect.left + event.window.data1;
                    shown.rect.bottom = shown.rect.top + event.window.data2;
                    sink.surfaceMoved(surface, shown.rect);
                }
                break;
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN: {
                // A minimised window the desktop shows again (activated from its task bar) is
                // restored, as the state SDL keeps says.
                if (event.window.event == SDL_WINDOWEVENT_SHOWN && shown.state != ASurfaceState::minimized)
                    break;
                const Uint32 flags = SDL_GetWindowFlags(shown.window);
                // A restored window need not be a normal one: if it was maximized before it was
                // minimized, SDL still has the maximized flag set and that state is reported.
                const ASurfaceState state =
                    event.window.event == SDL_WINDOWEVENT_MAXIMIZED   ? ASurfaceState::maximized
                    : event.window.event == SDL_WINDOWEVENT_MINIMIZED ? ASurfaceState::minimized
                    : (flags & SDL_WINDOW_MAXIMIZED)                  ? ASurfaceState::maximized
                                                                      : ASurfaceState::normal;
                if (state != shown.state) {
                    shown.state = state;
                    sink.surfaceStateChanged(surface, state);
                }
                break;
            }
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
}

// False when SDL's video system is not running or refuses the text. The text is passed as a C
// string, so it ends at the first zero byte.
bool ASdlWindows::setClipboardText(const std::string& utf8)
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(utf8.c_str()) == 0;
}

// No value means that there is no video system or SDL gave no string.
std::optional<std::string> ASdlWindows::clipboardText()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return std::nullopt;
    // SDL answers an empty string both for an empty clipboard and for one it could not read.
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::nullopt;
    // Copied first, because the string belongs to SDL's allocator and has to go back through
    // SDL_free.
    std::string taken(text);
    SDL_free(text);
    return taken;
}

// The caller owns the new object. Nothing is opened yet; that takes a call of open, which can
// report an error.
extern "C" ADisplayBackEnd* vxMakeSdlWindows()
{
    return new ASdlWindows();
}
