// The resource services of the production core: its user-visible words and its message box.
// Every text function fills a caller's buffer of `kPMBufferSize` bytes with a NUL-terminated text,
// truncated to fit, and returns 1 when the text is known (0 and an empty text otherwise). The
// message box goes to the current user agent (headless hosts log it and take the default answer).
#pragma once

constexpr int kPMBufferSize = 256;
// The name of the core's string table and the caption of its message box.
constexpr const char* kPMStringTableName = "Resquin";
constexpr const char* kPMMessageBoxCaption = "Quellix";

// String identifiers of the production core's table.
enum : int {
    kPMStrJobBusy = 30418, // a job cannot be changed while it is busy
    kPMStrGenericDriver = 30500,
    kPMStrTile = 30501,
    kPMStrPage = 30502,
    kPMStrSeparation = 30503,
    kPMStrDitherBase = 30600,    // + the RIP options' ditherType (0, 1, 3, 5, 6, 7)
    kPMStrColorModeBase = 30700, // + the RIP options' colorMode (1, 2, 4, 8)
    kPMStrColorNameBase = 30800, // + colour id (14: spot colours)
};
// Every code below the count may have a text; a code without one gives 0 and the empty text.
constexpr int kPMDitherCount = 8;
constexpr int kPMColorModeCount = 9;
constexpr int kPMColorNameCount = 16;

int PMGetStr(int id, char* buffer);
int PMMessageBox(const char* text, unsigned style, unsigned flags);
int PMGetGenericDriverString(char* buffer);
int PMGetTileStr(char* buffer);
int PMGetPageStr(char* buffer);
// The symbol of the unit a display unit type converts to: 1 feet, 3 millimetres, 4 centimetres,
// 5 metres, any other type inches (as the flat interface's inch-to-unit conversion does).
int PMLoadUnitText(char* buffer, int unitType);
// The name of a dither type: 0 KF diffusion, 1 error diffusion, 3 random diffusion, 5 LX
// diffusion, 6 angled screen, 7 FM diffusion.
int PMGetDitherMethodByID(char* buffer, int ditherType);
// The name of a colour mode: 1 CMYK, 2 CMYK with light cyan and light magenta, 4 CMYK with
// orange and green, 8 gray.
int PMGetColorModeStr(char* buffer, int colorMode);
int PMGetPrintSeparationStr(char* buffer, int separationFlags);
int PMGetColorNameStr(char* buffer, int colorId);

// The calling thread's last system error in words ("access is denied", ...; "system error N" for
// a code without words of its own).
const char* vxSystemErrorText(unsigned long error);
// Shows the calling thread's last system error to the user (a message box through the current
// user agent) and writes it to the log (standard error); `what` names what failed ("" or null:
// nothing). The last error is left as it was. 1.
int vxShowLastError(const char* what);
extern "C" {
// The flat interface's form: the last system error without a word on what failed. 1.
int ShowLastError();
}
