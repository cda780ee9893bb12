// Ticks and sleeping on the manual clock, and the computer name's buffer protocol.

#include "linux/AClock.h"
#include "win/WinKernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>

TEST(Clock, ManualClockDrivesTicksAndSleep)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    EXPECT_EQ(GetTickCount(), 1000u);
    clock.advance(250);
    EXPECT_EQ(GetTickCount(), 1250u);
    // A sleep on a manual clock blocks until the test moves time past its deadline.
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(5000);
        woke = true;
    });
    clock.waitForSleepers(1);
    clock.advance(4999);
    EXPECT_FALSE(woke.load());
    clock.advance(1);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(GetTickCount(), 6250u);

    // Observers see each new time, in the order they were added; a removed one sees no more.
    std::vector<std::pair<int, std::uint64_t>> seen;
    const int first = clock.addObserver([&](std::uint64_t now) { seen.emplace_back(1, now); });
    clock.addObserver([&](std::uint64_t now) { seen.emplace_back(2, now); });
    clock.advance(10);
    clock.removeObserver(first);
    clock.advance(5);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::uint64_t>>{{1, 6260}, {2, 6260}, {2, 6265}}));
}

TEST(Clock, TickCountWrapsAt32Bits)
{
    AManualClock clock(0xFFFFFFFFull - 9);
    AClockScope scope(clock);
    const DWORD start = GetTickCount();
    clock.advance(20);
    // Elapsed time computed the usual way stays right across the wrap.
    EXPECT_EQ(GetTickCount(), 10u);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - start), 20u);
}

TEST(Clock, ScopesRestoreThePreviousClock)
{
    AClock* system = &AClock::current();
    {
        AManualClock outer(5);
        AClockScope a(outer);
        {
            AManualClock inner(7);
            AClockScope b(inner);
            EXPECT_EQ(GetTickCount(), 7u);
        }
        EXPECT_EQ(GetTickCount(), 5u);
    }
    EXPECT_EQ(&AClock::current(), system);
}

TEST(ComputerName, BufferProtocol)
{
    char name[64];
    DWORD size = sizeof name;
    ASSERT_NE(GetComputerName(name, &size), 0);
    EXPECT_EQ(size, std::strlen(name));
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
    for (const char* p = name; *p; ++p) {
        EXPECT_NE(*p, '.');
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(*p)));
    }
    const DWORD length = size;

    char small[64];
    std::memset(small, '#', sizeof small);
    size = length; // no room for the terminator
    EXPECT_EQ(GetComputerName(small, &size), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, length + 1);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(GetComputerName(name, nullptr), 0);
}
