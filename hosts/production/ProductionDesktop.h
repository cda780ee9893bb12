#pragma once

#include <string>

// Runs the production host on the desktop: the core starts with its hot folders watched and the
// queue window (AQueueWindow) shows on the display `display` ("sdl" or a name OpenDisplay takes)
// until it is closed; the core is then ended through QuellixExit. `home` as for the service.
// Returns the program's exit status: 0 after the window was closed, 1 when the display, the
// window or the core did not start.
int vxRunQueueDesktop(const std::string& home, const std::string& display);
