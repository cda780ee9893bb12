/*
 * Forwards to a function looked up in a module at run time and returns false when that lookup
 * fails.
 */
#include "linux/APngWriter.h"

#include "linux/ALayerModules.h"

#include <cstdio>
#include <mutex>
#include <string>

bool vxWritePng(const APixelBuffer& pixels, const char* path)
{
    using WritePng = bool (*)(const APixelBuffer&, const char*);
    std::string error;
    // The cast is unchecked: the module's function must have exactly the signature of WritePng.
    const auto write =
        reinterpret_cast<WritePng>(vxLayerModuleEntry("liblinuxpng.so", "vxWritePngFile", error));
    if (!write) {
        // Said once: every later PNG fails alike.
        static std::once_flag said;
        std::call_once(said, [&] { std::fprintf(stderr, "cannot write PNG files: %s\n", error.c_str()); });
        return false;
    }
    return write(pixels, path);
}
