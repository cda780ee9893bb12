#include "linux/AUserFolders.h"

#include <cstdlib>

std::string vxUserFolderPath()
{
    if (const char* dir = std::getenv("VX_USER_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vexto";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/vexto";
    return "/tmp/vexto";
}
