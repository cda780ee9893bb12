// A point in time: whole seconds since 1970-01-01 00:00:00 UTC, 64-bit.
#pragma once

#include "vxutil/AString.h"

#include <cstdint>

class ATime
{
  public:
    constexpr ATime() = default;
    constexpr explicit ATime(int64_t seconds) : m_time(seconds) {}
    // Local date and time parts (month 1-12, day 1-31).
    ATime(int year, int month, int day, int hour, int minute, int second);

    static ATime GetCurrentTime();

    // Where the current time comes from: milliseconds since 1970-01-01 UTC. The kernel layer
    // installs its clock here so that tests on a manual clock get their dates from it too; null
    // restores the system time.
    using NowSource = int64_t (*)();
    static void SetNowSource(NowSource source);
    // Milliseconds since 1970-01-01 UTC from the installed source.
    static int64_t NowMilliseconds();

    constexpr int64_t GetTime() const { return m_time; }
    // Local-time parts.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday .. 7 = Saturday
    // strftime-style text of the local time ("C" locale names).
    AString Format(const char* format) const;

    constexpr int64_t operator-(const ATime& other) const { return m_time - other.m_time; }
    constexpr ATime operator+(int64_t seconds) const { return ATime(m_time + seconds); }
    friend constexpr auto operator<=>(const ATime&, const ATime&) = default;

  private:
    int64_t m_time = 0;
};
