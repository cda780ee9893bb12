// Time from the one clock: sleeps that wake exactly when the manual clock reaches them, dates
// and file times of the same clock, and the conversions between system and file times.

#include "linux/AClock.h"
#include "vxutil/ATime.h"
#include "win/WinKernel.h"
#include "win/WinTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Time, SleepWakesExactlyWhenTheClockReachesIt)
{
    AManualClock clock(100);
    AClockScope scope(clock);
    std::atomic<bool> woke{false};
    DWORD wokeAt = 0;
    std::thread sleeper([&] {
        Sleep(10);
        wokeAt = GetTickCount();
        woke = true;
    });
    clock.waitForSleepers(1);
    clock.advance(9);
    EXPECT_FALSE(woke.load());
    clock.advance(1);
    sleeper.join();
    EXPECT_EQ(wokeAt, 110u);
    Sleep(0); // returns at once
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Time, DatesComeFromTheSameClock)
{
    AManualClock clock(0, AManualClock::defaultWallStart); // 2001-01-01 00:00:00 UTC, a Monday
    {
        AClockScope scope(clock);
        EXPECT_EQ(ATime::GetCurrentTime().GetTime(), 978307200);

        clock.advance(90061001); // one day, one hour, one minute, one second and 1 ms later
        EXPECT_EQ(ATime::GetCurrentTime().GetTime(), 978307200 + 90061);
        // Local time is the same instant in the process's zone, as ATime shows it.
        SYSTEMTIME local{};
        GetLocalTime(&local);
        const ATime now = ATime::GetCurrentTime();
        EXPECT_EQ(local.wYear, now.GetYear());
        EXPECT_EQ(local.wMonth, now.GetMonth());
        EXPECT_EQ(local.wDay, now.GetDay());
        EXPECT_EQ(local.wHour, now.GetHour());
        EXPECT_EQ(local.wMinute, now.GetMinute());
    }
    // Without a clock installed, dates are the system's again.
    EXPECT_GT(ATime::GetCurrentTime().GetTime(), 1600000000);
}

TEST(Time, SystemAndFileTimesConvert)
{
    struct Case {
        SYSTEMTIME time;
        std::uint64_t ticks;
    };
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
        {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.wYear);
        FILETIME file{};
        ASSERT_EQ(SystemTimeToFileTime(&c.time, &file), 1);
        EXPECT_EQ((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime, c.ticks);
        SYSTEMTIME back{};
        ASSERT_EQ(FileTimeToSystemTime(&file, &back), 1);
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);

        FILETIME local{};
        FILETIME again{};
        ASSERT_EQ(FileTimeToLocalFileTime(&file, &local), 1);
        ASSERT_EQ(LocalFileTimeToFileTime(&local, &again), 1);
        EXPECT_EQ(CompareFileTime(&again, &file), 0);
    }
    const SYSTEMTIME bad[] = {
        {2001, 2, 0, 29, 0, 0, 0, 0}, {2001, 13, 0, 1, 0, 0, 0, 0},   {1600, 12, 0, 31, 0, 0, 0, 0},
        {2001, 1, 0, 1, 24, 0, 0, 0}, {2001, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& time : bad) {
        FILETIME file{};
        EXPECT_EQ(SystemTimeToFileTime(&time, &file), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    const FILETIME early{1, 0};
    const FILETIME late{0, 1};
    EXPECT_EQ(CompareFileTime(&early, &late), -1);
    EXPECT_EQ(CompareFileTime(&late, &early), 1);
}
