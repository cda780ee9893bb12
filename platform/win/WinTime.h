#pragma once

// Dates and file times of the current clock (AClock): system time is UTC, local time follows the
// process's time zone. FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.

#include "win/WinTypes.h"

#include <cstdint>

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1-12
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

void GetLocalTime(LPSYSTEMTIME time);

// 0 (ERROR_INVALID_PARAMETER) for a time out of range (years 1601 to 30827) or invalid parts.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, PFILETIME fileTime);
// Between UTC and local file times, with the zone's offset at that time.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, PFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, PFILETIME fileTime);
// -1, 0 or 1 as the first time is earlier, equal or later.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

// The FILETIME of milliseconds since 1970-01-01 UTC, and back.
FILETIME FileTimeFromUnixMilliseconds(std::int64_t milliseconds);
std::int64_t UnixMillisecondsFromFileTime(const FILETIME& time);
