/*
 * Turns a requested display name into at most one SDL display held in g_opened. OpenDisplay picks
 * the name, has DisplayUnavailable vet it, and stores the display only once its open has
 * succeeded, so a failed attempt leaves nothing behind. CloseDisplay closes and frees it, after
 * which OpenDisplay can open another.
 */
#include "ui/display/ASdlDisplay.h"

#include "linux/ASdlBackEnd.h"

#include <cstdlib>
#include <memory>
#include <string_view>

ASdlDisplay::ASdlDisplay() : ABackEndDisplay(std::make_unique<ASdlBackEnd>()) {}

namespace
{

std::unique_ptr<ASdlDisplay> g_opened;

} // namespace

std::string DisplayUnavailable(const std::string& name)
{
    if (name.empty() || name == "headless")
        return std::string();
    if (name != "sdl")
        return "unknown display \"" + name + "\" (use sdl or headless)";
    // One non-empty variable is enough; a variable set to an empty string counts as unset.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return std::string();
    }
    return "no display: set DISPLAY or WAYLAND_DISPLAY, or use VX_DISPLAY=headless";
}

bool OpenDisplay(const char* option, std::string& error)
{
    const char* name = option && *option ? option : std::getenv("VX_DISPLAY");
    const std::string_view chosen = name ? name : "";
    if (chosen.empty() || chosen == "headless")
        return true;
    error = DisplayUnavailable(std::string(chosen));
    if (!error.empty())
        return false;
    // A repeated request succeeds without opening a second display.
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
