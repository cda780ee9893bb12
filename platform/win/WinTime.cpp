/*
 * Converts between milliseconds since 1970, FILETIME ticks and calendar parts, and makes ATime
 * follow the installed clock. File times are shifted by the 1970 offset or by the zone's offset,
 * and rounding goes through floorDiv so that times before 1970 come out right. The C library
 * splits a time into parts, while the way back is worked out here with day arithmetic. Refused
 * arguments end in invalid(), which sets the last error.
 */
#include "win/WinTime.h"

#include "linux/AClock.h"
#include "vxutil/ATime.h"
#include "win/WinKernel.h"

#include <ctime>

namespace
{

// Asks for the current clock at each call, so no pointer to the installed one is kept.
std::int64_t currentWallMilliseconds()
{
    return AClock::current().wallMilliseconds();
}

// Dates (ATime) follow the installed clock as soon as this library is loaded; without an
// installed clock, vxutil reads the system time itself.
[[maybe_unused]] const bool g_datesFollowTheClock = [] {
    AClock::setChangeListener(
        [](AClock* installed) { ATime::SetNowSource(installed ? &currentWallMilliseconds : nullptr); });
    return true;
}();

// 134774 days of 86400 seconds, times 10000000 ticks.
constexpr std::int64_t unixEpochTicks = 116444736000000000; // 1970-01-01 in FILETIME ticks
constexpr std::int64_t ticksPerMs = 10000;

std::int64_t ticksOf(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

FILETIME fileTimeOf(std::int64_t ticks)
{
    const auto value = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

// Milliseconds as floor division, also before 1970.
std::int64_t floorDiv(std::int64_t value, std::int64_t by)
{
    // `by` must be positive. Plain division rounds towards zero: -1 / 1000 is 0, whereas this
    // gives -((1 + 999) / 1000) = -1.
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

// For -1 ms the seconds are -1 and the remainder is -1 + 1000 = 999, so the UTC parts read
// 1969-12-31 23:59:59.999.
SYSTEMTIME partsOf(std::int64_t milliseconds, bool local)
{
    const std::time_t seconds = static_cast<std::time_t>(floorDiv(milliseconds, 1000));
    std::tm parts{};
    if (local)
        localtime_r(&seconds, &parts);
    else
        gmtime_r(&seconds, &parts);
    return SYSTEMTIME{static_cast<WORD>(parts.tm_year + 1900),
                      static_cast<WORD>(parts.tm_mon + 1),
                      static_cast<WORD>(parts.tm_wday),
                      static_cast<WORD>(parts.tm_mday),
                      static_cast<WORD>(parts.tm_hour),
                      static_cast<WORD>(parts.tm_min),
                      static_cast<WORD>(parts.tm_sec),
                      static_cast<WORD>(milliseconds - floorDiv(milliseconds, 1000) * 1000)};
}

// The zone's offset from UTC in seconds at the UTC time `seconds`.
long offsetAt(std::time_t seconds)
{
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts.tm_gmtoff;
}

BOOL invalid()
{
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return 0;
}

} // namespace

FILETIME FileTimeFromUnixMilliseconds(std::int64_t milliseconds)
{
    return fileTimeOf(unixEpochTicks + milliseconds * ticksPerMs);
}

std::int64_t UnixMillisecondsFromFileTime(const FILETIME& time)
{
    return floorDiv(ticksOf(time) - unixEpochTicks, ticksPerMs);
}

void GetLocalTime(LPSYSTEMTIME time)
{
    if (time)
        *time = partsOf(AClock::current().wallMilliseconds(), true);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    // Ticks with the top bit set turn negative in ticksOf and are refused.
    if (!fileTime || !systemTime || ticksOf(*fileTime) < 0)
        return invalid();
    *systemTime = partsOf(UnixMillisecondsFromFileTime(*fileTime), false);
    return 1;
}

// wDayOfWeek is neither checked nor used.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, PFILETIME fileTime)
{
    if (!systemTime || !fileTime)
        return invalid();
    const SYSTEMTIME& t = *systemTime;
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes days; February passes with 29 here and the leap year
    // is tested below.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > days[t.wMonth - 1] || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999)
        return invalid();
    const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
    if (t.wMonth == 2 && t.wDay == 29 && !leap)
        return invalid();
    // Days since 1970-01-01 of a civil date (proleptic Gregorian).
    const int y = t.wYear - (t.wMonth <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    // Years are counted from March, so the leap day comes last: March is 0, January 10, February
    // 11.
    const int mp = (t.wMonth + 9) % 12;
    // (153 * mp + 2) / 5 is the number of days before the month: 31 for April, 61 for May.
    const int doy = (153 * mp + 2) / 5 + t.wDay - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 = 719468, so
    // the result is 0.
    const std::int64_t daysSince = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    const std::int64_t ms =
        ((daysSince * 24 + t.wHour) * 60 + t.wMinute) * 60000 + t.wSecond * 1000 + t.wMilliseconds;
    *fileTime = FileTimeFromUnixMilliseconds(ms);
    return 1;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, PFILETIME localFileTime)
{
    if (!fileTime || !localFileTime)
        return invalid();
    const std::int64_t ticks = ticksOf(*fileTime);
    const auto seconds = static_cast<std::time_t>(floorDiv(ticks - unixEpochTicks, ticksPerMs * 1000));
    *localFileTime = fileTimeOf(ticks + static_cast<std::int64_t>(offsetAt(seconds)) * ticksPerMs * 1000);
    return 1;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, PFILETIME fileTime)
{
    if (!localFileTime || !fileTime)
        return invalid();
    const std::int64_t ticks = ticksOf(*localFileTime);
    // The offset at the local time read as UTC, then corrected once for a change of offset between.
    const auto guess = static_cast<std::time_t>(floorDiv(ticks - unixEpochTicks, ticksPerMs * 1000));
    // Where the offset goes from +1 to +2 hours at 01:00 UTC, local 01:30 first finds +2, then
    // looks at 23:30 UTC and finds +1, giving 00:30 UTC.
    long offset = offsetAt(guess);
    offset = offsetAt(guess - offset);
    *fileTime = fileTimeOf(ticks - static_cast<std::int64_t>(offset) * ticksPerMs * 1000);
    return 1;
}

// Compared as unsigned, so values with the top bit set come last. Neither pointer may be null.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second)
{
    const auto a = static_cast<std::uint64_t>(ticksOf(*first));
    const auto b = static_cast<std::uint64_t>(ticksOf(*second));
    return a < b ? -1 : (a > b ? 1 : 0);
}
