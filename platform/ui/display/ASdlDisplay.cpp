#include "ui/display/ASdlDisplay.h"

#include "gdi/CBitmap.h"
#include "ui/display/AXlibErrors.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinHandle.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace
{

// The virtual-key code of an SDL key, 0 for keys without one.
UINT virtualKeyOf(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + static_cast<UINT>(key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<UINT>(key - SDLK_KP_1);
    struct Pair {
        SDL_Keycode key;
        UINT vk;
    };
    static constexpr Pair kKeys[] = {
        {SDLK_BACKSPACE, VK_BACK},
        {SDLK_TAB, VK_TAB},
        {SDLK_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, VK_RETURN},
        {SDLK_ESCAPE, VK_ESCAPE},
        {SDLK_SPACE, VK_SPACE},
        {SDLK_PAGEUP, VK_PRIOR},
        {SDLK_PAGEDOWN, VK_NEXT},
        {SDLK_END, VK_END},
        {SDLK_HOME, VK_HOME},
        {SDLK_LEFT, VK_LEFT},
        {SDLK_UP, VK_UP},
        {SDLK_RIGHT, VK_RIGHT},
        {SDLK_DOWN, VK_DOWN},
        {SDLK_INSERT, VK_INSERT},
        {SDLK_DELETE, VK_DELETE},
        {SDLK_LSHIFT, VK_SHIFT},
        {SDLK_RSHIFT, VK_SHIFT},
        {SDLK_LCTRL, VK_CONTROL},
        {SDLK_RCTRL, VK_CONTROL},
        {SDLK_LALT, VK_MENU},
        {SDLK_RALT, VK_MENU},
        {SDLK_CAPSLOCK, VK_CAPITAL},
        {SDLK_PAUSE, VK_PAUSE},
        {SDLK_PRINTSCREEN, VK_SNAPSHOT},
        {SDLK_NUMLOCKCLEAR, VK_NUMLOCK},
        {SDLK_SCROLLLOCK, VK_SCROLL},
        {SDLK_APPLICATION, VK_APPS},
        {SDLK_KP_0, VK_NUMPAD0},
        {SDLK_KP_MULTIPLY, VK_MULTIPLY},
        {SDLK_KP_PLUS, VK_ADD},
        {SDLK_KP_MINUS, VK_SUBTRACT},
        {SDLK_KP_PERIOD, VK_DECIMAL},
        {SDLK_KP_DIVIDE, VK_DIVIDE},
        {SDLK_SEMICOLON, VK_OEM_1},
        {SDLK_EQUALS, VK_OEM_PLUS},
        {SDLK_COMMA, VK_OEM_COMMA},
        {SDLK_MINUS, VK_OEM_MINUS},
        {SDLK_PERIOD, VK_OEM_PERIOD},
        {SDLK_SLASH, VK_OEM_2},
        {SDLK_BACKQUOTE, VK_OEM_3},
        {SDLK_LEFTBRACKET, VK_OEM_4},
        {SDLK_BACKSLASH, VK_OEM_5},
        {SDLK_RIGHTBRACKET, VK_OEM_6},
        {SDLK_QUOTE, VK_OEM_7},
    };
    for (const Pair& pair : kKeys)
        if (pair.key == key)
            return pair.vk;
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

AInput::Button buttonOf(Uint8 button)
{
    return button == SDL_BUTTON_RIGHT    ? AInput::Button::right
           : button == SDL_BUTTON_MIDDLE ? AInput::Button::middle
                                         : AInput::Button::left;
}

} // namespace

ASdlDisplay::~ASdlDisplay()
{
    close();
}

bool ASdlDisplay::open(std::string& error)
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
    // The composed pixels go to the server as they are, without a GL texture in between.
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
    ADisplay::setCurrent(this);
    SetThreadQueueWaiter(this);
    // Windows shown before the display opened.
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT))
        if (IsWindowVisible(top))
            windowChanged(top);
    return true;
}

void ASdlDisplay::close()
{
    if (!m_open)
        return;
    m_open = false; // wakes from other threads stop here
    SetThreadQueueWaiter(nullptr);
    if (&ADisplay::current() == this)
        ADisplay::setCurrent(nullptr);
    for (auto& [handle, shown] : m_shown)
        SDL_DestroyWindow(shown.window);
    m_shown.clear();
    SDL_Quit();
}

void ASdlDisplay::windowChanged(HWND topLevel)
{
    {
        std::lock_guard lock(m_mutex);
        m_changed.insert(topLevel);
    }
    wake();
}

void ASdlDisplay::windowGone(HWND topLevel)
{
    {
        std::lock_guard lock(m_mutex);
        m_gone.insert(topLevel);
        m_changed.erase(topLevel);
    }
    wake();
}

void ASdlDisplay::wake()
{
    if (!m_open || m_wakePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = m_wakeEvent;
    if (SDL_PushEvent(&event) <= 0)
        m_wakePending.store(false); // not queued (a full queue): the next wake tries again
}

void ASdlDisplay::wait(DWORD milliseconds)
{
    present();
    SDL_Event event;
    int got = milliseconds == INFINITE
                  ? SDL_WaitEvent(&event)
                  : SDL_WaitEventTimeout(&event, static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF)));
    while (got) {
        handle(event);
        got = SDL_PollEvent(&event);
    }
}

void ASdlDisplay::present()
{
    std::set<HWND> changed;
    std::set<HWND> gone;
    {
        std::lock_guard lock(m_mutex);
        changed.swap(m_changed);
        gone.swap(m_gone);
    }
    for (HWND top : gone)
        drop(top);
    bool drew = false;
    for (HWND top : changed) {
        if (!IsWindow(top) || !IsWindowVisible(top) || GetAncestor(top, GA_ROOT) != top) {
            drop(top);
            continue;
        }
        show(top);
        drew = true;
    }
    if (drew)
        SDL_PumpEvents(); // lets SDL see what the server answered (exposures among them)
}

void ASdlDisplay::show(HWND topLevel)
{
    CBitmap composed;
    RECT rect{};
    if (!GetWindowRect(topLevel, &rect) || !composeWindow(topLevel, &composed))
        return;
    const int cx = composed.GetWidth();
    const int cy = composed.GetHeight();
    auto at = m_shown.find(topLevel);
    if (at != m_shown.end() && (at->second.rect.right - at->second.rect.left != cx ||
                                at->second.rect.bottom - at->second.rect.top != cy)) {
        // A new size: a new SDL window, whose surface matches it from the start.
        SDL_DestroyWindow(at->second.window);
        m_shown.erase(at);
        at = m_shown.end();
    }
    if (at == m_shown.end()) {
        char title[256] = {};
        GetWindowText(topLevel, title, sizeof title);
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtr(topLevel, GWL_EXSTYLE));
        Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
        if (exStyle & WS_EX_TOOLWINDOW)
            flags |= SDL_WINDOW_SKIP_TASKBAR;
        SDL_Window* window = SDL_CreateWindow(title, rect.left, rect.top, cx, cy, flags);
        if (!window)
            return;
        at = m_shown.emplace(topLevel, Shown{window, rect}).first;
    } else if (at->second.rect.left != rect.left || at->second.rect.top != rect.top) {
        SDL_SetWindowPosition(at->second.window, rect.left, rect.top);
        at->second.rect = rect;
    }
    SDL_ShowWindow(at->second.window);
    SDL_Surface* surface = SDL_GetWindowSurface(at->second.window);
    if (!surface || surface->w != cx || surface->h != cy)
        return;
    composed.flush();
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    SDL_ConvertPixels(cx, cy, SDL_PIXELFORMAT_RGB888, composed.data(), composed.stride(),
                      surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(at->second.window);
}

void ASdlDisplay::drop(HWND topLevel)
{
    auto at = m_shown.find(topLevel);
    if (at == m_shown.end())
        return;
    SDL_DestroyWindow(at->second.window);
    m_shown.erase(at);
}

HWND ASdlDisplay::windowOf(std::uint32_t sdlWindowId) const
{
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    for (const auto& [handle, shown] : m_shown)
        if (shown.window == window)
            return handle;
    return nullptr;
}

bool ASdlDisplay::toScreen(std::uint32_t sdlWindowId, int x, int y, POINT& screen) const
{
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    for (const auto& [handle, shown] : m_shown)
        if (shown.window == window) {
            screen = POINT{shown.rect.left + x, shown.rect.top + y};
            return true;
        }
    return false;
}

void ASdlDisplay::handle(const SDL_Event& event)
{
    if (event.type == m_wakeEvent) {
        m_wakePending.store(false);
        return;
    }
    POINT at{};
    switch (event.type) {
    case SDL_MOUSEMOTION:
        if (toScreen(event.motion.windowID, event.motion.x, event.motion.y, at)) {
            m_pointer = at;
            AInput::mouseMove(at.x, at.y);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (toScreen(event.button.windowID, event.button.x, event.button.y, at)) {
            m_pointer = at;
            // A click gives the window the display's keyboard focus, as a desktop does.
            SDL_SetWindowInputFocus(SDL_GetWindowFromID(event.button.windowID));
            AInput::mouseDown(buttonOf(event.button.button), at.x, at.y);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (toScreen(event.button.windowID, event.button.x, event.button.y, at)) {
            m_pointer = at;
            AInput::mouseUp(buttonOf(event.button.button), at.x, at.y);
        }
        break;
    case SDL_MOUSEWHEEL: {
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (notches)
            AInput::wheel(notches, m_pointer.x, m_pointer.y);
        break;
    }
    case SDL_KEYDOWN:
        if (const UINT vk = virtualKeyOf(event.key.keysym.sym)) {
            AInput::keyDown(vk);
            if (const char32_t c = controlCharacterOf(event.key.keysym.sym, event.key.keysym.mod))
                AInput::character(c);
        }
        break;
    case SDL_KEYUP:
        if (const UINT vk = virtualKeyOf(event.key.keysym.sym))
            AInput::keyUp(vk);
        break;
    case SDL_TEXTINPUT:
        for (char32_t c :
             decodeUtf8(std::string_view(event.text.text, strnlen(event.text.text, sizeof event.text.text))))
            AInput::character(c);
        break;
    case SDL_WINDOWEVENT:
        // The server lost the pixels (the window was covered or mapped late): show them again.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            if (HWND top = windowOf(event.window.windowID)) {
                std::lock_guard lock(m_mutex);
                m_changed.insert(top);
            }
        break;
    default:
        break;
    }
}

namespace
{

std::unique_ptr<ASdlDisplay> g_opened;

} // namespace

bool OpenDisplay(const char* option, std::string& error)
{
    const char* name = option && *option ? option : std::getenv("VX_DISPLAY");
    const std::string_view chosen = name ? name : "";
    if (chosen.empty() || chosen == "headless")
        return true;
    if (chosen != "sdl") {
        error = "unknown display \"" + std::string(chosen) + "\" (use sdl or headless)";
        return false;
    }
    if (g_opened)
        return true;
    auto display = std::make_unique<ASdlDisplay>();
    if (!display->open(error))
        return false;
    g_opened = std::move(display);
    return true;
}

void CloseDisplay()
{
    if (g_opened)
        g_opened->close();
    g_opened.reset();
}
