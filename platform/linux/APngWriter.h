#pragma once

// Writes a picture as a PNG file (8 bits a channel; RGB, or RGBA when the picture has alpha),
// through cairo in the module liblinuxpng.so, loaded on the first call.

#include "linux/ADesktopTypes.h"

// False when the file cannot be written.
bool vxWritePng(const APixelBuffer& pixels, const char* path);
