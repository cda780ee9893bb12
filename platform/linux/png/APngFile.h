#pragma once

// PNG files through cairo: the module liblinuxpng.so, which the layer's vxWritePng loads on its
// first call (linux/ALayerModules.h).

#include "linux/ADesktopTypes.h"

// The module's entry, looked up by this name with dlsym: vxWritePng's work.
extern "C" bool vxWritePngFile(const APixelBuffer& pixels, const char* path);
