/*
 * Turns identifiers and option codes into display texts in a caller's buffer, and system error
 * codes into messages for the user. The getters for fixed words pass their identifier straight to
 * fillId, while those taking a code go through ranged first, so a code outside its range becomes
 * -1 and ends as an empty text. Unit symbols bypass the table and go to fill directly. The error
 * functions share the thread's last error, which has to be read before other calls can change it.
 */
#include "quellix/engine/PMResource.h"

#include "ui/AMessageBox.h"
#include "vxutil/AString.h"
#include "vxutil/AStringTable.h"
#include "vxutil/AUnits.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Lookups go through the static AStringTable::loadString by number, so this object is not named
// again below. The numbers left out, such as dither types 2 and 4, are inside the accepted range
// but have no entry.
const AStringTable s_resources(kPMStringTableName,
                               {
                                   {kPMStrJobBusy, "The job is being processed and cannot be changed now."},
                                   {kPMStrGenericDriver, "Generic PostScript Printer"},
                                   {kPMStrTile, "Tile"},
                                   {kPMStrPage, "Page"},
                                   {kPMStrSeparation, "Separation"},
                                   // Keyed by the codes the callers pass (ditherType, colorMode of
                                   // the RIP options); codes without a meaning have no text.
                                   {kPMStrDitherBase + 0, "KF Diffusion"},
                                   {kPMStrDitherBase + 1, "Error Diffusion"},
                                   {kPMStrDitherBase + 3, "Random Diffusion"},
                                   {kPMStrDitherBase + 5, "LX Diffusion"},
                                   {kPMStrDitherBase + 6, "Angled Screen"},
                                   {kPMStrDitherBase + 7, "FM Diffusion"},
                                   {kPMStrColorModeBase + 1, "CMYK"},
                                   {kPMStrColorModeBase + 2, "CMYK + Light Cyan, Light Magenta"},
                                   {kPMStrColorModeBase + 4, "CMYK + Orange, Green"},
                                   {kPMStrColorModeBase + 8, "Gray"},
                                   {kPMStrColorNameBase + 14, "Spot Colors"},
                               });

// Copies a text into a caller's buffer of kPMBufferSize bytes, truncated.
int fill(char* buffer, const char* text, bool known)
{
    if (!buffer)
        return 0;
    // One byte is kept for the terminator: a text of 300 bytes is stored as its first 255 plus the
    // NUL.
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(kPMBufferSize - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return known ? 1 : 0;
}

int fillId(char* buffer, int id)
{
    AString text;
    // The sign is tested before the cast, because -1 from ranged would otherwise be looked up as a
    // huge unsigned identifier.
    const bool known = id >= 0 && AStringTable::loadString(static_cast<unsigned>(id), text);
    return fill(buffer, known ? text.c_str() : "", known);
}

// An identifier from a base and an index within its range, or -1.
int ranged(int base, int index, int count)
{
    // The bound keeps a code out of the next group: dither type 101 would give 30701, which is the
    // text "CMYK". Type 6 gives 30606, and type 8 gives -1 because the count is 8.
    return index >= 0 && index < count ? base + index : -1;
}
} // namespace

int PMGetStr(int id, char* buffer)
{
    return fillId(buffer, id);
}

int PMMessageBox(const char* text, unsigned /*style*/, unsigned /*flags*/)
{
    // Style and flags have no effect; the box has just an OK button, and a null text is shown as
    // an empty one.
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
    // The unit the value shown beside it was converted to: types without a conversion of their
    // own stay in inches.
    switch (unitType) {
    case kUnitFeet:
    case kUnitMillimeters:
    case kUnitCentimeters:
    case kUnitMeters:
        break;
    default:
        unitType = kUnitInches;
    }
    const char* symbol = AUnits::symbol(unitType);
    // The symbol is dereferenced here, so it must not be null; an empty one counts as unknown and
    // returns 0.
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
    // The flags do not select anything: the same word is returned for whatever value is passed.
    return fillId(buffer, kPMStrSeparation);
}

int PMGetColorNameStr(char* buffer, int colorId)
{
    return fillId(buffer, ranged(kPMStrColorNameBase, colorId, kPMColorNameCount));
}

// Works on the code passed in and does not read the thread's last error itself. A code without
// words gives null, so a caller needs its own fallback.
const char* vxSystemErrorText(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return "the file does not exist";
    case ERROR_PATH_NOT_FOUND:
        return "the path does not exist";
    case ERROR_ACCESS_DENIED:
        return "access is denied";
    case ERROR_SHARING_VIOLATION:
        return "the file is in use";
    case ERROR_DIR_NOT_EMPTY:
        return "the folder is not empty";
    case ERROR_ALREADY_EXISTS:
        return "the file exists already";
    default:
        return nullptr;
    }
}

int vxShowLastError(const char* what)
{
    // Taken first, since building the text, writing the log and showing the box may each change
    // the thread's last error; it is put back at the end. For access denied (5) and "a.prt" the
    // text is "a.prt: access is denied (error 5)".
    const DWORD error = GetLastError();
    const char* words = vxSystemErrorText(error);
    std::string text = what && *what ? std::string(what) + ": " : std::string();
    text += words ? words : "system error";
    text += " (error " + std::to_string(error) + ")";
    std::fprintf(stderr, "quellix: %s\n", text.c_str());
    vxMessageBox(text.c_str(), kPMMessageBoxCaption, MB_OK | MB_ICONEXCLAMATION);
    SetLastError(error);
    return 1;
}

int ShowLastError()
{
    return vxShowLastError(nullptr);
}
