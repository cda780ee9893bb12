// The manual clock: sleepers wake exactly when time reaches them, observers see each advance, and
// an installed clock is the process's clock until its scope ends.

#include "linux/AClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(Clock, ManualSleepWakesExactlyAtItsDeadline)
{
    AManualClock clock(100);
    std::atomic<bool> woke{false};
    // A plain integer is enough: the test reads it after join(), which orders the write before the
    // read.
    std::uint64_t wokeAt = 0;
    std::thread sleeper([&] {
        clock.sleep(10);
        wokeAt = clock.milliseconds();
        woke = true;
    });
    // Without this wait, advance(9) could run before the thread sleeps. Its deadline would then be
    // 109 + 10 = 119, the clock would stop at 110 and join() would never return.
    clock.waitForSleepers(1);
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(9);
    EXPECT_FALSE(woke.load());
    clock.advance(1);
    sleeper.join();
    EXPECT_EQ(wokeAt, 110u);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Clock, ObserversSeeEveryAdvanceUntilRemoved)
{
    // Monotonic time starts at 0 and wall time at 1000; the three advances add 26 to both.
    AManualClock clock(0, 1000);
    std::vector<std::uint64_t> seen;
    const int id = clock.addObserver([&](std::uint64_t now) { seen.push_back(now); });
    clock.advance(5);
    clock.advance(20);
    clock.removeObserver(id);
    clock.advance(1);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{5, 25}));
    // Wall-clock time moves with the clock.
    EXPECT_EQ(clock.wallMilliseconds(), 1026);
}

namespace
{

// Kept outside the test so that the listener can append to it without capturing anything.
std::vector<AClock*> g_changes;

} // namespace

TEST(Clock, ScopeInstallsTheClockAndTellsTheListener)
{
    AClock& system = AClock::current();
    const AClock::ChangeListener previous =
        AClock::setChangeListener([](AClock* installed) { g_changes.push_back(installed); });
    // A null pointer stands for the system clock.
    ASSERT_EQ(g_changes, std::vector<AClock*>{nullptr}); // told the clock in use at once
    {
        AManualClock clock(7);
        AClockScope scope(clock);
        EXPECT_EQ(&AClock::current(), &clock);
        EXPECT_EQ(AClock::currentCoarseMilliseconds(), 7u);
        {
            AManualClock inner(9);
            AClockScope innerScope(inner);
            EXPECT_EQ(&AClock::current(), &inner);
            EXPECT_EQ(g_changes, (std::vector<AClock*>{nullptr, &clock, &inner}));
        }
        EXPECT_EQ(&AClock::current(), &clock);
        EXPECT_EQ(g_changes.back(), &clock);
    }
    EXPECT_EQ(&AClock::current(), &system);
    EXPECT_EQ(g_changes.back(), nullptr);
    // Null on registration, then clock, inner, clock again and null: each scope's end reports the
    // clock that it restores.
    EXPECT_EQ(g_changes.size(), 5u);
    // Puts the earlier listener back, so that later tests do not add to g_changes.
    AClock::setChangeListener(previous);
}
