// The window tree on the SDL2 back end of the Linux layer (linux/ASdlBackEnd.h), and the display
// a host asks for.
#pragma once

#include "ui/display/ABackEndDisplay.h"

#include <string>

class ASdlDisplay : public ABackEndDisplay
{
  public:
    ASdlDisplay();
};

// The display a host asked for: `option` (the host's --display value) or, when that is null or
// empty, the VX_DISPLAY environment variable. "sdl" opens the SDL display on the calling thread;
// "headless" or nothing keeps the headless one. False with `error` set for an unknown name or
// a display that cannot be opened.
bool OpenDisplay(const char* option, std::string& error);
// Why the display named `name` ("sdl", "headless" or empty for headless) cannot be opened, for a
// host to say before its start-up: empty when it may be. SDL shows windows on a desktop, so "sdl"
// needs DISPLAY or WAYLAND_DISPLAY (unless SDL_VIDEODRIVER names another video driver).
std::string DisplayUnavailable(const std::string& name);
// Closes the display OpenDisplay opened (if any).
void CloseDisplay();
