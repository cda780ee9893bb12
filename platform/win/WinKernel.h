#pragma once

// The little of the kernel that callers use everywhere: the per-thread last error, the tick
// count and sleeping (both through the current AClock, so tests run on a manual clock), and the
// computer name.

#include "win/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// Milliseconds of the current clock, wrapping at 2^32 as on Windows.
DWORD GetTickCount();
// Blocks for `milliseconds` of the current clock; on a manual clock, until the test advances it
// past the deadline.
void Sleep(DWORD milliseconds);

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// The host name up to its first dot, in capitals, cut to MAX_COMPUTERNAME_LENGTH characters.
// `size` holds the buffer size in characters; on success it receives the length without the
// terminator and the result is non-zero. A buffer too small gives 0, ERROR_BUFFER_OVERFLOW and the
// needed size (with the terminator) in `size`.
BOOL GetComputerName(LPSTR buffer, LPDWORD size);
#define GetComputerNameA GetComputerName
