/*
 * Converts between a count of seconds and local calendar parts through the C library, and reads
 * the clock. Each part getter breaks the stored seconds down anew. The current time comes from one
 * process-wide source, with the system clock used while none is installed.
 */
#include "vxutil/ATime.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace
{
std::atomic<ATime::NowSource> g_nowSource{nullptr};

std::tm local(int64_t t)
{
    std::tm parts{};
    time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, &parts);
    return parts;
}
} // namespace

ATime::ATime(int year, int month, int day, int hour, int minute, int second)
{
    // tm counts years from 1900 and months from 0. mktime normalises parts outside their range, so
    // January 32 becomes February 1.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative flag makes mktime work out whether daylight saving time applies.
    parts.tm_isdst = -1;
    m_time = static_cast<int64_t>(std::mktime(&parts));
}

void ATime::SetNowSource(NowSource source)
{
    g_nowSource.store(source);
}

int64_t ATime::NowMilliseconds()
{
    // Loaded once, so the pointer tested is the one called even if another thread replaces the
    // source in between.
    if (NowSource source = g_nowSource.load())
        return source();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

ATime ATime::GetCurrentTime()
{
    // Plain division would round towards zero: -1500 ms gives -((1500 + 999) / 1000) = -2, while
    // -1000 ms gives exactly -1.
    const int64_t ms = NowMilliseconds();
    // Whole seconds, rounded down also before 1970.
    return ATime(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
}

int ATime::GetYear() const
{
    return local(m_time).tm_year + 1900;
}
int ATime::GetMonth() const
{
    return local(m_time).tm_mon + 1;
}
int ATime::GetDay() const
{
    return local(m_time).tm_mday;
}
int ATime::GetHour() const
{
    return local(m_time).tm_hour;
}
int ATime::GetMinute() const
{
    return local(m_time).tm_min;
}
int ATime::GetSecond() const
{
    return local(m_time).tm_sec;
}
int ATime::GetDayOfWeek() const
{
    return local(m_time).tm_wday + 1;
}

AString ATime::Format(const char* format) const
{
    if (!format || !*format)
        return AString();
    std::tm parts = local(m_time);
    char buf[512];
    // strftime returns 0 when the text and its terminator do not fit the buffer; the result is
    // then empty.
    size_t n = std::strftime(buf, sizeof buf, format, &parts);
    return AString(std::string(buf, n));
}
