#include "quellix/engine/PMResource.h"

#include "ui/AMessageBox.h"
#include "vxutil/AString.h"
#include "vxutil/AStringTable.h"
#include "vxutil/AUnits.h"

#include <algorithm>
#include <cstring>

namespace
{
const AStringTable s_resources(kPMStringTableName,
                               {
                                   {kPMStrJobBusy, "The job is being processed and cannot be changed now."},
                                   {kPMStrGenericDriver, "Generic PostScript Printer"},
                                   {kPMStrTile, "Tile"},
                                   {kPMStrPage, "Page"},
                                   {kPMStrSeparation, "Separation"},
                                   {kPMStrDitherBase + 0, "None"},
                                   {kPMStrDitherBase + 1, "Ordered"},
                                   {kPMStrDitherBase + 2, "Error Diffusion"},
                                   {kPMStrDitherBase + 3, "Stochastic"},
                                   {kPMStrDitherBase + 4, "Halftone Screen"},
                                   {kPMStrDitherBase + 5, "Standard"},
                                   {kPMStrDitherBase + 6, "Fine"},
                                   {kPMStrDitherBase + 7, "Coarse"},
                                   {kPMStrColorModeBase + 0, "Black and White"},
                                   {kPMStrColorModeBase + 1, "CMYK"},
                                   {kPMStrColorModeBase + 2, "RGB"},
                                   {kPMStrColorModeBase + 3, "Grayscale"},
                                   {kPMStrColorModeBase + 4, "CMY"},
                                   {kPMStrColorModeBase + 5, "CMYK + Light Cyan, Light Magenta"},
                                   {kPMStrColorModeBase + 6, "CMYK + Orange, Green"},
                                   {kPMStrColorModeBase + 7, "Spot Colors"},
                                   {kPMStrColorModeBase + 8, "CMYK + Spot Colors"},
                                   {kPMStrColorModeBase + 9, "Device Colors"},
                                   {kPMStrColorNameBase + 0, "Cyan"},
                                   {kPMStrColorNameBase + 1, "Magenta"},
                                   {kPMStrColorNameBase + 2, "Yellow"},
                                   {kPMStrColorNameBase + 3, "Black"},
                                   {kPMStrColorNameBase + 4, "Light Cyan"},
                                   {kPMStrColorNameBase + 5, "Light Magenta"},
                                   {kPMStrColorNameBase + 6, "Orange"},
                                   {kPMStrColorNameBase + 7, "Green"},
                                   {kPMStrColorNameBase + 8, "Red"},
                                   {kPMStrColorNameBase + 9, "Blue"},
                                   {kPMStrColorNameBase + 10, "White"},
                                   {kPMStrColorNameBase + 11, "Varnish"},
                                   {kPMStrColorNameBase + 12, "Spot Color"},
                                   {kPMStrColorNameBase + 13, "Registration"},
                                   {kPMStrColorNameBase + 14, "All Colors"},
                                   {kPMStrColorNameBase + 15, "Custom"},
                               });

// Copies a text into a caller's buffer of kPMBufferSize bytes, truncated.
int fill(char* buffer, const char* text, bool known)
{
    if (!buffer)
        return 0;
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(kPMBufferSize - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return known ? 1 : 0;
}

int fillId(char* buffer, int id)
{
    AString text;
    const bool known = id >= 0 && AStringTable::loadString(static_cast<unsigned>(id), text);
    return fill(buffer, known ? text.c_str() : "", known);
}

// An identifier from a base and an index within its range, or -1.
int ranged(int base, int index, int count)
{
    return index >= 0 && index < count ? base + index : -1;
}
} // namespace

int PMGetStr(int id, char* buffer)
{
    return fillId(buffer, id);
}

int PMMessageBox(const char* text, unsigned /*style*/, unsigned /*flags*/)
{
    return vxMessageBox(text ? text : "", kPMMessageBoxCaption, MB_OK);
}

int PMGetGenericDriverString(char* buffer)
{
    return fillId(buffer, kPMStrGenericDriver);
}
int PMGetTileStr(char* buffer)
{
    return fillId(buffer, kPMStrTile);
}
int PMGetPageStr(char* buffer)
{
    return fillId(buffer, kPMStrPage);
}

int PMLoadUnitText(char* buffer, int unitType)
{
    const char* symbol = AUnits::symbol(unitType);
    return fill(buffer, symbol, *symbol != '\0');
}

int PMGetDitherMethodByID(char* buffer, int ditherType)
{
    return fillId(buffer, ranged(kPMStrDitherBase, ditherType, kPMDitherCount));
}

int PMGetColorModeStr(char* buffer, int colorMode)
{
    return fillId(buffer, ranged(kPMStrColorModeBase, colorMode, kPMColorModeCount));
}

int PMGetPrintSeparationStr(char* buffer, int /*separationFlags*/)
{
    return fillId(buffer, kPMStrSeparation);
}

int PMGetColorNameStr(char* buffer, int colorId)
{
    return fillId(buffer, ranged(kPMStrColorNameBase, colorId, kPMColorNameCount));
}
