#pragma once

// The flat entries of a printer-driver library that the engine and the printer setups look up by
// name, and the driver output block the engine's driver output thread hands to the print entries
// ("INITIALIZEPRINT", "RESUMEPRINT", "ABORTPRINT").
//
// The engine fills the block before "INITIALIZEPRINT" (the tile's raster file, the file the driver
// writes its output into, the port index, the output kind, the media size, the job id and a copy
// of the job's driver options); each print entry replaces the driver output file with the bytes
// the engine is then to send to the port and answers non-zero, or 0 on a failure. The driver sets
// `state` to -1 when the tile's output is complete. `driverContext` belongs to the driver between
// its calls for one tile; "ABORTPRINT" and the last "RESUMEPRINT" release it. A driver that has
// something to say sets `pendingKind` and `message`: 1 an error text, 3 a progress text
// ("<number>%"), 5 a notice for the operator, 6 an answer request; the engine acts on it after the
// call (writing `answer` for kinds 5 and 6) and clears the kind.

#include <cstddef>
#include <cstdint>

class ASetupCommonRec;

inline constexpr std::size_t kDriverOutputPathSize = 256;

struct tagDriverOutput {
    static constexpr std::size_t kMessageSize = 256;

    // The tile's raster file and the driver output file, host paths (the path helper leaves them
    // as they are), NUL-terminated.
    char rasterFile[kDriverOutputPathSize] = {};
    char outputFile[kDriverOutputPathSize] = {};
    int32_t portIndex = 0;
    // 1 print, 2 RIP only, 0 otherwise.
    int32_t outputKind = 0;
    // Inches.
    float mediaWidth = 0;
    float mediaHeight = 0;
    // -1 once the tile's output is complete.
    int16_t state = 0;
    int16_t reserved1 = 0;
    int32_t jobId = 0;
    // The engine's own send position in the driver output file and the bytes it sent of it.
    int64_t sendOffset = 0;
    int64_t sendLength = 0;
    // The job's 256-byte driver-option block.
    uint8_t driverOptions[256] = {};
    // The driver's own state for the tile being printed; null before "INITIALIZEPRINT".
    void* driverContext = nullptr;
    // A driver message for the engine (kind 0: none) and the engine's answer.
    int32_t pendingKind = 0;
    int32_t answer = 0;
    char message[kMessageSize] = {};
};
static_assert(offsetof(tagDriverOutput, portIndex) == 512 && offsetof(tagDriverOutput, state) == 528 &&
              offsetof(tagDriverOutput, driverOptions) == 552 &&
              offsetof(tagDriverOutput, pendingKind) == 816 && sizeof(tagDriverOutput) == 1080);

inline constexpr int16_t kDriverOutputDone = -1;

// The flat entries, by the names the callers look up.
using AGetRowNumberFn = int (*)();
using APrintEntryFn = int (*)(tagDriverOutput* block);
using ASetJobFileNameFn = int (*)(const ASetupCommonRec* common, const char* jobFileName);
using APopUpDriverOptionDialogFn = int (*)(std::uintptr_t parent, void* data, int mode);
using AHasConfigDialogFn = int (*)();
using APrinterControlFn = int (*)(int, char* folder, int, int, unsigned setupId);
using ADecodeStringFn = int (*)(const char* items, uint8_t* driverOptions);

inline constexpr const char* kGetRowNumberEntry = "GetRowNumber";
inline constexpr const char* kInitializePrintEntry = "INITIALIZEPRINT";
inline constexpr const char* kResumePrintEntry = "RESUMEPRINT";
inline constexpr const char* kAbortPrintEntry = "ABORTPRINT";
inline constexpr const char* kSetJobFileNameEntry = "SETJOBFILENAME";
inline constexpr const char* kPopUpDriverOptionDialogEntry = "PopUpDriverOptionDialog";
inline constexpr const char* kHasConfigDialogEntry = "HASCONFIGDIALOG";
inline constexpr const char* kPrinterControlEntry = "_PRINTERCONTROL";
inline constexpr const char* kDecodeStringEntry = "DECODESTRING";
