#pragma once

// Opens a file the way the desktop does: with the program named in $VX_OPENER, else
// /usr/bin/xdg-open. The opener runs on its own; nothing waits for it to finish.

#include <string>

// Starts the opener for `path`; false when it could not be started.
bool vxOpenWithDesktop(const std::string& path);
