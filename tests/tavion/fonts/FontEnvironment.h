// Every font test runs on a private fontconfig configuration that lists only the Liberation
// fonts (and the system's aliases), set before anything asks fontconfig, so that results do not
// depend on the fonts of the machine.
#pragma once

#include <string>

namespace vxtest
{
inline constexpr const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation";
// The folder holding the configuration and its cache (removed at exit).
const std::string& fontTestFolder();
} // namespace vxtest
