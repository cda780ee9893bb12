#pragma once

// Time for the whole process comes from one clock: tick counts, sleeps, wait time-outs, timers,
// and the wall-clock time behind dates (ATime::GetCurrentTime, local and system time, file
// times). Hosts run on the system clock; tests install a manual clock and move time themselves,
// so nothing waits on real time.
//
//     AManualClock clock;
//     AClockScope scope(clock);     // GetTickCount, Sleep, waits and dates now use `clock`
//     clock.waitForSleepers(1);     // a worker is now blocked in Sleep(10)
//     clock.advance(10);            // time moves by exactly 10 ms; the worker wakes
//
// On the manual clock a thread that sleeps or waits with a time-out blocks until the test
// advances the clock to its deadline. Clocks count milliseconds from an arbitrary start. All
// members are thread-safe.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

class AClock
{
  public:
    virtual ~AClock() = default;

    virtual std::uint64_t milliseconds() const = 0;
    // The same time, allowed to lag by a few milliseconds where that is cheaper to read (the time
    // stamp of queued messages, which Windows also takes from a coarse tick).
    virtual std::uint64_t coarseMilliseconds() const { return milliseconds(); }
    // Wall-clock time: milliseconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t wallMilliseconds() const = 0;

    // Blocks on `wake` until it is notified or the clock reaches `deadline` (in milliseconds()).
    // `lock` holds waitLock(); it is released while blocked. May return early (spuriously): the
    // caller re-checks its condition and the time.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::uint64_t deadline) = 0;

    // Whether timers deliver every tick that came due (in due-time order) after time jumped,
    // rather than one tick for the ones missed.
    virtual bool catchesUpTimers() const { return false; }

    // Blocks the calling thread for `milliseconds` of this clock.
    void sleep(std::uint32_t milliseconds);

    // The one lock under which every kernel wait checks its condition and blocks.
    static std::mutex& waitLock();

    // The clock in use: the system clock unless one was installed.
    static AClock& current();
    // current().coarseMilliseconds(), read inline from the system clock when it is the one in use
    // (message time stamps take it for every post).
    static std::uint64_t currentCoarseMilliseconds()
    {
        if (AClock* clock = s_installed.load(std::memory_order_acquire))
            return clock->coarseMilliseconds();
        timespec now{};
        if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
            return current().milliseconds();
        return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
               static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
    }
    // Installs `clock` (not owned; it must outlive its use). Null restores the system clock.
    static void setCurrent(AClock* clock);
    // Called with the installed clock (null: the system clock) whenever setCurrent or a scope
    // changes it, and once at once: the layer above makes the dates it keeps follow the clock.
    // One listener for the process; null removes it. Returns the listener it replaces.
    using ChangeListener = void (*)(AClock* installed);
    static ChangeListener setChangeListener(ChangeListener listener);

    // The installed clock, or null for the system clock (changed only by setCurrent and AClockScope).
    static std::atomic<AClock*> s_installed;
};

// Monotonic system time for ticks, the system's real-time clock for dates; waits really wait.
class ASystemClock : public AClock
{
  public:
    std::uint64_t milliseconds() const override;
    std::uint64_t coarseMilliseconds() const override;
    std::int64_t wallMilliseconds() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   std::uint64_t deadline) override;

    static ASystemClock& instance();
};

// Time that only moves when told. A sleep or timed wait blocks until advance() reaches its
// deadline. The wall-clock time starts at `wallStart` (default 2001-01-01 00:00:00 UTC) and moves
// with the clock.
class AManualClock : public AClock
{
  public:
    using Observer = std::function<void(std::uint64_t now)>;

    static constexpr std::int64_t defaultWallStart = 978307200000; // 2001-01-01 00:00:00 UTC

    explicit AManualClock(std::uint64_t start = 0, std::int64_t wallStart = defaultWallStart)
        : m_start(start), m_wallStart(wallStart), m_now(start)
    {
    }

    std::uint64_t milliseconds() const override { return m_now.load(); }
    std::int64_t wallMilliseconds() const override;
    bool catchesUpTimers() const override { return true; }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   std::uint64_t deadline) override;

    // Moves time forward and wakes the threads whose deadline came, then calls every observer with
    // the new time, in the order they were added.
    void advance(std::uint64_t milliseconds);

    // The number of threads now blocked on this clock with a deadline.
    std::size_t sleepers() const;
    // Blocks until at least `count` threads are blocked on this clock (no time passes), so a test
    // knows a worker has reached its sleep before it advances the clock.
    void waitForSleepers(std::size_t count);

    // Observers let timer services fire what became due; the id removes the observer again.
    int addObserver(Observer observer);
    void removeObserver(int id);

  private:
    const std::uint64_t m_start;
    const std::int64_t m_wallStart;
    std::atomic<std::uint64_t> m_now;
    // Guarded by AClock::waitLock().
    std::vector<std::condition_variable*> m_sleepers;
    std::condition_variable m_sleepersChanged;

    std::mutex m_mutex;
    std::vector<std::pair<int, Observer>> m_observers;
    int m_nextId = 1;
};

// Installs a clock for the lifetime of the scope and restores the previous one afterwards.
class AClockScope
{
  public:
    explicit AClockScope(AClock& clock);
    ~AClockScope();
    AClockScope(const AClockScope&) = delete;
    AClockScope& operator=(const AClockScope&) = delete;

  private:
    AClock* m_previous;
};
