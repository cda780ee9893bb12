// What the drawing interface answers about the system: the screen, system colours and the small
// built-in icons (32 × 32 pixels) drawn by identifier.
#pragma once

#include "gdi/GdiTypes.h"

#include <cstdint>

namespace gdi
{

// The screen without a display (headless).
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kScreenDpi = 96;

// The screen drawing contexts and the window layer answer for: the display's once one is open,
// else the constants above. The work area is the part windows are maximised over (screen
// pixels, right and bottom exclusive).
struct ScreenInfo {
    int width = kScreenWidth;
    int height = kScreenHeight;
    int workLeft = 0;
    int workTop = 0;
    int workRight = kScreenWidth;
    int workBottom = kScreenHeight;
    int dpiX = kScreenDpi;
    int dpiY = kScreenDpi;
};
ScreenInfo screenInfo();
// Installs the display's screen (values out of bounds are replaced by the headless ones).
void setScreenInfo(const ScreenInfo& info);
// Back to the headless screen.
void resetScreenInfo();

// The classic system colours; black for an unknown index.
COLORREF GetSysColor(int index);

// A built-in icon: rows top first, bit 31 the leftmost pixel; outline pixels are drawn in the pen
// colour, inside pixels in the brush colour.
struct BuiltinIcon {
    int id;
    uint32_t outline[32];
    uint32_t inside[32];
};
// Identifiers of the built-in icons.
enum : int { kIconCross = 1, kIconSquare = 2, kIconCircle = 3, kIconArrow = 4 };
// The icon of that identifier, or null.
const BuiltinIcon* builtinIcon(int id);

} // namespace gdi
