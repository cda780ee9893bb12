/*
 * Answers questions about the screen, the system colours and the built-in icons from data held in
 * the process. The screen record is shared and guarded by one mutex; it is replaced and read only
 * as a whole, and new values are checked before they are installed. Colours come from a fixed
 * table in code. The icons are computed from simple geometry the first time one is asked for and
 * never change afterwards.
 */
#include "gdi/GdiSystem.h"

#include <array>
#include <cmath>
#include <mutex>

namespace gdi
{

namespace
{

std::mutex g_screenMutex;
ScreenInfo g_screen;

} // namespace

ScreenInfo screenInfo()
{
    // The caller gets a copy taken under the lock, so its fields always belong to the same screen.
    std::lock_guard lock(g_screenMutex);
    return g_screen;
}

void setScreenInfo(const ScreenInfo& info)
{
    ScreenInfo checked = info;
    constexpr int kMaxSide = 1 << 15;
    // The size is checked first because the work area is measured against it. A bad size resets
    // the whole record, work area and resolution included.
    if (checked.width <= 0 || checked.height <= 0 || checked.width > kMaxSide || checked.height > kMaxSide)
        checked = ScreenInfo{};
    // A work area that is empty or reaches outside becomes the full screen: on 1920 × 1080, a
    // workRight of 2000 gives 0, 0, 1920, 1080.
    if (checked.workLeft < 0 || checked.workTop < 0 || checked.workRight > checked.width ||
        checked.workBottom > checked.height || checked.workLeft >= checked.workRight ||
        checked.workTop >= checked.workBottom) {
        checked.workLeft = checked.workTop = 0;
        checked.workRight = checked.width;
        checked.workBottom = checked.height;
    }
    // One resolution outside 24 to 1200 resets both, so the pair stays consistent.
    if (checked.dpiX < 24 || checked.dpiX > 1200 || checked.dpiY < 24 || checked.dpiY > 1200)
        checked.dpiX = checked.dpiY = kScreenDpi;
    std::lock_guard lock(g_screenMutex);
    g_screen = checked;
}

void resetScreenInfo()
{
    std::lock_guard lock(g_screenMutex);
    g_screen = ScreenInfo{};
}

COLORREF GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT:
    case COLOR_ACTIVECAPTION:
        return RGB(0, 0, 128);
    case COLOR_INACTIVECAPTION:
    case COLOR_DESKTOP:
        return RGB(128, 128, 128);
    case COLOR_SCROLLBAR:
    case COLOR_INACTIVECAPTIONTEXT:
        return RGB(192, 192, 192);
    case COLOR_CAPTIONTEXT:
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
    case COLOR_MENU:
    case COLOR_3DLIGHT:
        return RGB(192, 192, 192);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
        return RGB(128, 128, 128);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    case COLOR_WINDOWTEXT:
    case COLOR_MENUTEXT:
    case COLOR_INFOTEXT:
    case COLOR_3DDKSHADOW:
    case COLOR_BTNTEXT:
    case COLOR_WINDOWFRAME:
    default:
        return RGB(0, 0, 0);
    }
}

namespace
{
constexpr uint32_t bit(int x)
{
    // x runs from 0, the top bit, to 31, the lowest; a larger shift would be undefined.
    return 0x80000000u >> x;
}

BuiltinIcon makeIcon(int id)
{
    BuiltinIcon icon{id, {}, {}};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The centre lies between pixels 15 and 16, which makes the circle symmetric. On row
            // 15, x = 24 has r ≈ 8.51 and is inside, while x = 25 has r ≈ 9.51 and is outline.
            const double dx = x - 15.5, dy = y - 15.5;
            const double r = std::sqrt(dx * dx + dy * dy);
            bool out = false, in = false;
            switch (id) {
            case kIconCross:
                out = (x == 15 || x == 16 || y == 15 || y == 16) && (x >= 4 && x < 28 && y >= 4 && y < 28);
                break;
            case kIconSquare:
                out = (x >= 8 && x < 24 && (y == 8 || y == 23)) || (y >= 8 && y < 24 && (x == 8 || x == 23));
                in = x > 8 && x < 23 && y > 8 && y < 23;
                break;
            case kIconCircle:
                out = r >= 9.0 && r < 10.0;
                in = r < 9.0;
                break;
            case kIconArrow:
                // A diagonal from (8, 8) to (23, 23) with the top and left edges that meet at its
                // start; this icon has no inside pixels.
                out = (x >= 8 && x < 24 && (x - 8 == y - 8 || y == 8)) || (x == 8 && y >= 8 && y < 24);
                break;
            default:
                break;
            }
            if (out)
                icon.outline[y] |= bit(x);
            if (in)
                icon.inside[y] |= bit(x);
        }
    }
    return icon;
}

const std::array<BuiltinIcon, 4>& icons()
{
    // Built once on first use, and lasting until the program ends, so the pointers builtinIcon
    // hands out stay valid.
    static const std::array<BuiltinIcon, 4> table{makeIcon(kIconCross), makeIcon(kIconSquare),
                                                  makeIcon(kIconCircle), makeIcon(kIconArrow)};
    return table;
}
} // namespace

const BuiltinIcon* builtinIcon(int id)
{
    for (const BuiltinIcon& icon : icons())
        if (icon.id == id)
            return &icon;
    return nullptr;
}

} // namespace gdi
