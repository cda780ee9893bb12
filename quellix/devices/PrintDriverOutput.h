#pragma once

// The block a print job shares with its printer-driver library's flat print entries
// ("INITIALIZEPRINT", "RESUMEPRINT", "ABORTPRINT": int entry(tagPrintDriverOutput*)). The engine
// fills it before the first call (raster file, driver output file, port index, output kind,
// media size); the driver reads the tile's raster, writes what the printer takes into the driver
// output file (appending at each call) and sets `state` to -1 once the tile is complete. A driver
// that has something to say sets `pendingKind` and `message`: 1 an error text, 3 a progress text
// ("<number>%"), 5 a notice for the operator, 6 an answer request; the engine acts on it after
// the call and clears the kind. The layout is fixed (no pointers): it crosses the library boundary
// as it is.

#include <cstdint>

struct tagPrintDriverOutput {
    static constexpr int kPathSize = 260;
    static constexpr int kMessageSize = 256;

    int16_t state = 0;      // -1: the tile's output is complete
    int16_t outputKind = 0; // 1 print, 2 rip only, 0 other
    int32_t portIndex = 0;
    float mediaWidth = 0;  // inches
    float mediaHeight = 0; // inches
    int32_t pendingKind = 0;
    int32_t answer = 0;
    int32_t jobId = 0;
    int32_t reserved = 0;
    char rasterFile[kPathSize] = {0}; // the tile file the RIP wrote (host path)
    char outputFile[kPathSize] = {0}; // the driver output file (host path)
    char message[kMessageSize] = {0};
};

using PrintDriverEntryFn = int (*)(tagPrintDriverOutput*);
using PrintDriverRowNumberFn = int (*)();
