#pragma once

// The per-user folder: where the registry hive, the port map and other user-writable files live.
// $VX_USER_DIR, else $XDG_CONFIG_HOME/vexto, else $HOME/.config/vexto (and /tmp/vexto without a
// home). It is not created here.

#include <string>

std::string vxUserFolderPath();
