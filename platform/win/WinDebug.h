#pragma once

// The debugger's output channel and the kernel's tone beep. Neither has a device here: debug
// lines go to standard error when VX_DEBUG_OUTPUT is set in the environment, and tones are
// silent. Both are recorded (the last kKeptLines lines, every tone) so that tests can read what
// was written and sounded.

#include "win/WinTypes.h"

#include <string>
#include <vector>

// Writes one line of debugger output (a missing newline is not added).
void OutputDebugString(const char* text);
// A formatted line of debugger output (printf formats), at most 1023 characters.
void vxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Records a tone of `frequency` Hz lasting `duration` ms; TRUE.
BOOL Beep(DWORD frequency, DWORD duration);

struct AToneRecord {
    DWORD frequency = 0;
    DWORD duration = 0;
};

inline constexpr std::size_t kKeptDebugLines = 256;
// The debugger output written so far, oldest first (at most kKeptDebugLines entries).
std::vector<std::string> vxDebugOutput();
// Every tone sounded so far, oldest first.
std::vector<AToneRecord> vxToneLog();
// Forgets the recorded output and tones (tests).
void vxClearDebugRecord();
