#pragma once

// Icons read from icon files (".ico"). An icon handle holds the chosen image of the file (its
// size and its bytes, PNG or device-independent bitmap as stored) until DestroyIcon. The reader
// checks the file's header and directory and every image's place within the file: a damaged
// file gives no icons.

#include "ui/window/WindowDefs.h"

// Icons of the icon file `fileName` (a Windows path, mapped with vxHostPath); an icon file holds
// one icon, so only index 0 gives any. With index -1 returns the number of icons in the file.
// `large` receives the largest image, `small` the one nearest 16 x 16 (each when not null).
// Returns the number of handles made; 0 for a missing or damaged file.
UINT ExtractIconEx(LPCSTR fileName, int index, HICON* large, HICON* small, UINT icons);
#define ExtractIconExA ExtractIconEx
// Frees an icon made here; FALSE for another handle.
BOOL DestroyIcon(HICON icon);
// The size of an icon made here; FALSE for another handle.
BOOL vxGetIconSize(HICON icon, int* width, int* height);
