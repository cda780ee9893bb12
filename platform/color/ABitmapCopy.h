// Colour management of raster copies: the record that says which profiles a raster is shown or
// copied with, and the copies of pixel rows into 8-bit RGB.
#pragma once

#include "vxutil/AFilePath.h"

#include <cstddef>
#include <cstdint>

// Profile paths (null when not used), the engine intent (RenderingIntentQ27ToColorDev) and the
// flags of the colour settings (getICCProfileFlags: bit 0 colour-managed, bit 1 printer simulated).
struct ICCProfile {
    AFilePath* inputProfile = nullptr;
    AFilePath* monitorProfile = nullptr;
    AFilePath* separationsPrinterProfile = nullptr;
    AFilePath* compositePrinterProfile = nullptr;
    int intent = 0;
    unsigned long flags = 0;
};

// Copies count RGB pixels (3 bytes each) as they stand. Returns 10.
long BI_CopyBmp(const uint8_t* rgbIn, uint8_t* rgbOut, size_t count);
// Converts count pixels of `channels` bytes each (1 grey, 3 RGB, 4 CMYK) into RGB: through the
// record's input profile to its monitor profile when the record is given and colour management is
// on (an empty input stands for the built-in profile of the format; CMYK needs one), else by the
// plain rule (grey as it stands, CMYK as 255 − ink − black). Returns 10, or -1 when the profiles
// cannot be linked.
long BI_CopyBmpToRGBTrueColor(const uint8_t* in, int channels, uint8_t* rgbOut, size_t count,
                              const ICCProfile* record);
