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
