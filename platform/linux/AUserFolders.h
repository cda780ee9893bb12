#pragma once

// The per-user folder: where the registry hive, the port map and other user-writable files live.
// $VX_USER_DIR, else $XDG_CONFIG_HOME/vexto, else $HOME/.config/vexto (and /tmp/vexto without a
// home). It is not created here.

#include <string>

std::string vxUserFolderPath();

// The user's documents folder as the desktop names it: XDG_DOCUMENTS_DIR of the user-dirs.dirs
// file in $XDG_CONFIG_HOME (else ~/.config), where a leading "$HOME" stands for the home folder;
// else $XDG_DOCUMENTS_DIR when it is absolute; else $HOME/Documents. Empty without a home folder.
// It is not created here.
std::string vxUserDocumentsPath();
