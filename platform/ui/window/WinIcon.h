#pragma once

// Icons and cursors with their pixels.
//
// An icon handle made here holds one decoded image (0xAARRGGBB pixels, rows top first), its hot
// spot and whether it is a cursor. Icons come from icon files (".ico", ExtractIconEx: PNG images or
// device-independent bitmaps with their AND mask, as stored) and from the icon and cursor
// resources of a resource module (LoadResourceIcon, LoadResourceCursor, LoadCursor with a
// library's instance). The standard cursors (IDC_*, and the drag feedback cursors of the drag and
// drop loop) are their own handles; their images are drawn by the layer. The reader checks an
// icon file's header and directory and every image's place within the file: a damaged file gives
// no icons; an image inside it that does not decode gives an icon of the directory's size without
// pixels (it draws nothing).

#include "ui/window/WindowDefs.h"

#include <cstdint>
#include <vector>

class CDC;

// Icons of the icon file `fileName` (a Windows path, mapped with vxHostPath); an icon file holds
// one icon, so only index 0 gives any. With index -1 returns the number of icons in the file.
// `large` receives the largest image, `small` the one nearest 16 x 16 (each when not null).
// Returns the number of handles made; 0 for a missing or damaged file.
UINT ExtractIconEx(LPCSTR fileName, int index, HICON* large, HICON* small, UINT icons);
#define ExtractIconExA ExtractIconEx
// Frees an icon made by ExtractIconEx; TRUE without freeing for a shared resource icon or cursor
// (they live as long as the process); FALSE for another handle.
BOOL DestroyIcon(HICON icon);
// The size of an icon or cursor (32 x 32 for the standard cursors); FALSE for another handle.
BOOL vxGetIconSize(HICON icon, int* width, int* height);

// The icon or cursor resource `id` of resource module `module` (null: the first registered module
// that has one, in the order of AResourceSet::modules()). Loading the same resource again gives
// the same handle. Null when there is none or its image does not decode.
HICON LoadResourceIcon(const char* module, UINT id);
HCURSOR LoadResourceCursor(const char* module, UINT id);

// The pixels of an icon or cursor.
struct AIconImage {
    int width = 0;
    int height = 0;
    POINT hotspot{0, 0}; // cursors; icons have theirs in the middle
    bool cursor = false;
    std::vector<std::uint32_t> argb; // 0xAARRGGBB, rows top first; empty for an image without pixels
};
// FALSE for a handle that is no icon or cursor.
BOOL vxGetIconImage(HICON icon, AIconImage* out);

// Draws the icon or cursor with its top-left corner at (x, y), blending its transparency over
// what is there: at its own size, or at cx x cy (each > 0) by nearest pixel. FALSE for a handle
// that is no icon or cursor.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL vxDrawIcon(CDC* dc, int x, int y, HICON icon, int cx = 0, int cy = 0);
