#pragma once

// Time for the whole process comes from one clock. Hosts run on the system clock; tests install
// a manual clock and move time forward themselves, so nothing waits on real time.
//
//     AManualClock clock;
//     AClockScope scope(clock);   // GetTickCount and Sleep now use `clock`
//     clock.advance(500);         // time moves by exactly 500 ms; observers run in order
//
// Clocks count milliseconds from an arbitrary start. All members are thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class AClock
{
  public:
    virtual ~AClock() = default;

    virtual std::uint64_t milliseconds() const = 0;
    virtual void sleep(std::uint32_t milliseconds) = 0;

    // The clock in use: the system clock unless one was installed.
    static AClock& current();
    // Installs `clock` (not owned; it must outlive its use). Null restores the system clock.
    static void setCurrent(AClock* clock);
};

// Monotonic system time; sleep() really waits.
class ASystemClock : public AClock
{
  public:
    std::uint64_t milliseconds() const override;
    void sleep(std::uint32_t milliseconds) override;

    static ASystemClock& instance();
};

// Time that only moves when told. sleep() advances the clock by the time asked for, so code that
// polls with Sleep makes progress deterministically.
class AManualClock : public AClock
{
  public:
    using Observer = std::function<void(std::uint64_t now)>;

    explicit AManualClock(std::uint64_t start = 0) : m_now(start) {}

    std::uint64_t milliseconds() const override { return m_now.load(); }
    void sleep(std::uint32_t milliseconds) override { advance(milliseconds); }

    // Moves time forward, then calls every observer with the new time, in the order they were added.
    void advance(std::uint64_t milliseconds);

    // Observers let timer services fire what became due; the id removes the observer again.
    int addObserver(Observer observer);
    void removeObserver(int id);

  private:
    std::atomic<std::uint64_t> m_now;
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
