#include "linux/ASdlBackEnd.h"

#include "linux/AXlibErrors.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{

// The AKey code of an SDL key, 0 for keys without one.
unsigned keyOf(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<unsigned>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<unsigned>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return AKey::f1 + static_cast<unsigned>(key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return AKey::numpad0 + 1 + static_cast<unsigned>(key - SDLK_KP_1);
    struct Pair {
        SDL_Keycode key;
        unsigned code;
    };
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
    if (modifiers & KMOD_ALT)
        return 0;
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
        const int length = lead < 0x80         ? 1
                           : (lead >> 5) == 6  ? 2
                           : (lead >> 4) == 14 ? 3
                           : (lead >> 3) == 30 ? 4
                                               : 0;
        if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
            ++at;
            continue;
        }
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool good = true;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
            good = good && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        at += static_cast<std::size_t>(good ? length : 1);
        if (good && code <= 0x10FFFF)
            out.push_back(code);
    }
    return out;
}

APointerButton buttonOf(Uint8 button)
{
    return button == SDL_BUTTON_RIGHT    ? APointerButton::right
           : button == SDL_BUTTON_MIDDLE ? APointerButton::middle
                                         : APointerButton::left;
}

} // namespace

ASdlBackEnd::~ASdlBackEnd()
{
    close();
}

bool ASdlBackEnd::open(std::string& error)
{
    if (m_open)
        return true;
    // A desktop's display server, never a console or off-screen driver that would show nothing.
    if (!std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A click that gives a window the focus is a click too, as on the desktop.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The pixels go to the server as they are, without a GL texture in between.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    if (std::string_view(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") == "x11")
        InstallStaleWindowErrorFilter();
    m_wakeEvent = SDL_RegisterEvents(1);
    if (m_wakeEvent == static_cast<std::uint32_t>(-1)) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_StartTextInput();
    m_open = true;
    return true;
}

void ASdlBackEnd::close()
{
    if (!m_open)
        return;
    m_open = false; // wakes from other threads stop here
    for (auto& [surface, shown] : m_shown)
        SDL_DestroyWindow(shown.window);
    m_shown.clear();
    SDL_Quit();
}

void ASdlBackEnd::wake()
{
    if (!m_open || m_wakePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = m_wakeEvent;
    if (SDL_PushEvent(&event) <= 0)
        m_wakePending.store(false); // not queued (a full queue): the next wake tries again
}

void ASdlBackEnd::wait(std::optional<std::uint32_t> milliseconds, AInputSink& sink)
{
    SDL_Event event;
    int got = !milliseconds
                  ? SDL_WaitEvent(&event)
                  : SDL_WaitEventTimeout(
                        &event, static_cast<int>(std::min<std::uint32_t>(*milliseconds, 0x7FFFFFFF)));
    while (got) {
        handle(event, sink);
        got = SDL_PollEvent(&event);
    }
}

void ASdlBackEnd::flush()
{
    SDL_PumpEvents(); // lets SDL see what the server answered (exposures among them)
}

void ASdlBackEnd::showSurface(ASurfaceId surface, const AScreenRect& rect, const std::string& title,
                              bool toolSurface, const APixelBuffer& pixels)
{
    const int cx = pixels.width;
    const int cy = pixels.height;
    auto at = m_shown.find(surface);
    if (at != m_shown.end() && (at->second.rect.width() != cx || at->second.rect.height() != cy)) {
        // A new size: a new SDL window, whose surface matches it from the start.
        SDL_DestroyWindow(at->second.window);
        m_shown.erase(at);
        at = m_shown.end();
    }
    if (at == m_shown.end()) {
        Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
        if (toolSurface)
            flags |= SDL_WINDOW_SKIP_TASKBAR;
        SDL_Window* window = SDL_CreateWindow(title.c_str(), rect.left, rect.top, cx, cy, flags);
        if (!window)
            return;
        at = m_shown.emplace(surface, Shown{window, rect}).first;
    } else if (at->second.rect.left != rect.left || at->second.rect.top != rect.top) {
        SDL_SetWindowPosition(at->second.window, rect.left, rect.top);
        at->second.rect = rect;
    }
    SDL_ShowWindow(at->second.window);
    SDL_Surface* shown = SDL_GetWindowSurface(at->second.window);
    if (!shown || shown->w != cx || shown->h != cy)
        return;
    if (SDL_MUSTLOCK(shown))
        SDL_LockSurface(shown);
    SDL_ConvertPixels(cx, cy, pixels.alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888, pixels.data,
                      pixels.stride, shown->format->format, shown->pixels, shown->pitch);
    if (SDL_MUSTLOCK(shown))
        SDL_UnlockSurface(shown);
    SDL_UpdateWindowSurface(at->second.window);
}

void ASdlBackEnd::dropSurface(ASurfaceId surface)
{
    auto at = m_shown.find(surface);
    if (at == m_shown.end())
        return;
    SDL_DestroyWindow(at->second.window);
    m_shown.erase(at);
}

ASurfaceId ASdlBackEnd::surfaceOf(std::uint32_t sdlWindowId) const
{
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    for (const auto& [surface, shown] : m_shown)
        if (shown.window == window)
            return surface;
    return nullptr;
}

bool ASdlBackEnd::toScreen(std::uint32_t sdlWindowId, int x, int y, AScreenPoint& screen) const
{
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    for (const auto& [surface, shown] : m_shown)
        if (shown.window == window) {
            screen = AScreenPoint{shown.rect.left + x, shown.rect.top + y};
            return true;
        }
    return false;
}

void ASdlBackEnd::handle(const SDL_Event& event, AInputSink& sink)
{
    if (event.type == m_wakeEvent) {
        m_wakePending.store(false);
        return;
    }
    AScreenPoint at{};
    switch (event.type) {
    case SDL_MOUSEMOTION:
        if (toScreen(event.motion.windowID, event.motion.x, event.motion.y, at)) {
            m_pointer = at;
            sink.pointerMoved(at);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (toScreen(event.button.windowID, event.button.x, event.button.y, at)) {
            m_pointer = at;
            // A click gives the window the display's keyboard focus, as a desktop does.
            SDL_SetWindowInputFocus(SDL_GetWindowFromID(event.button.windowID));
            sink.pointerButton(buttonOf(event.button.button), true, at);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (toScreen(event.button.windowID, event.button.x, event.button.y, at)) {
            m_pointer = at;
            sink.pointerButton(buttonOf(event.button.button), false, at);
        }
        break;
    case SDL_MOUSEWHEEL: {
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (notches)
            sink.wheelTurned(notches, m_pointer);
        break;
    }
    case SDL_KEYDOWN:
        if (const unsigned key = keyOf(event.key.keysym.sym)) {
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
        for (char32_t c :
             decodeUtf8(std::string_view(event.text.text, strnlen(event.text.text, sizeof event.text.text))))
            sink.textTyped(c);
        break;
    case SDL_WINDOWEVENT:
        if (const ASurfaceId surface = surfaceOf(event.window.windowID)) {
            // The server lost the pixels (the window was covered or mapped late).
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                sink.surfaceExposed(surface);
            else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                sink.closeRequested(surface);
        }
        break;
    default:
        break;
    }
}

bool ASdlBackEnd::setClipboardText(const std::string& utf8)
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(utf8.c_str()) == 0;
}

std::optional<std::string> ASdlBackEnd::clipboardText()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return std::nullopt;
    // SDL answers an empty string both for an empty clipboard and for one it could not read.
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::nullopt;
    std::string taken(text);
    SDL_free(text);
    return taken;
}
