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
    kPMStrDitherBase = 30600,    // + dither type 0 .. kPMDitherCount - 1
    kPMStrColorModeBase = 30700, // + colour mode 0 .. kPMColorModeCount - 1
    kPMStrColorNameBase = 30800, // + colour id 0 .. kPMColorNameCount - 1
};
constexpr int kPMDitherCount = 8;
constexpr int kPMColorModeCount = 10;
constexpr int kPMColorNameCount = 16;

int PMGetStr(int id, char* buffer);
int PMMessageBox(const char* text, unsigned style, unsigned flags);
int PMGetGenericDriverString(char* buffer);
int PMGetTileStr(char* buffer);
int PMGetPageStr(char* buffer);
// The symbol of a display unit (the preference's unit type).
int PMLoadUnitText(char* buffer, int unitType);
int PMGetDitherMethodByID(char* buffer, int ditherType);
int PMGetColorModeStr(char* buffer, int colorMode);
int PMGetPrintSeparationStr(char* buffer, int separationFlags);
int PMGetColorNameStr(char* buffer, int colorId);
