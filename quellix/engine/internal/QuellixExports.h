#pragma once

// What the flat interface's families share: the text copy into a caller's buffer, broadcasts and
// the engine-wide objects they look up.

#include "quellix/engine/Quellix.h"
#include "vxutil/AString.h"

#include <cstdint>

// Copies `text` into a caller's buffer of PM_TEXT_BUFFER_SIZE bytes, truncated to fit, always
// zero-terminated. 0 for a null buffer, else 1.
int vxCopyFlatText(char* buffer, const AString& text);
// The empty text in a caller's buffer (when given); 0.
int vxClearFlatText(char* buffer);
// Sends a broadcast through the running engine's broadcaster (nothing without one).
void vxFlatBroadcast(unsigned type, uint32_t wParam, uint32_t lParam);
// Writes the two resolutions, cut to whole dots, at their places in a printer-driver option block
// (offsets 252 and 254, 16-bit; values out of range are held at the ends).
void vxPutDriverResolutions(uint8_t* driverOptions, double resolutionH, double resolutionV);
// A null text counts as the empty text.
inline AString vxFlatText(const char* text)
{
    return AString(text ? text : "");
}
