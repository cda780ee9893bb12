/*
 * Answers clock requests through one process-wide atomic pointer, where null means the shared
 * system clock. Setting the pointer directly or through a scope object redirects later lookups.
 * The manual clock keeps its own time and passes each advance to its registered observers.
 */
#include "win/AClock.h"

#include <chrono>
#include <thread>

namespace
{

std::atomic<AClock*> g_current{nullptr};

} // namespace

AClock& AClock::current()
{
    AClock* clock = g_current.load();
    return clock ? *clock : ASystemClock::instance();
}

void AClock::setCurrent(AClock* clock)
{
    g_current.store(clock);
}

std::uint64_t ASystemClock::milliseconds() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void ASystemClock::sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ASystemClock& ASystemClock::instance()
{
    static ASystemClock clock;
    return clock;
}

void AManualClock::advance(std::uint64_t milliseconds)
{
    // fetch_add returns the time before the addition, so adding the step again gives the moment
    // this call reached, even if another thread advances the clock meanwhile: 1000 advanced by 500
    // reports 1500.
    const std::uint64_t now = m_now.fetch_add(milliseconds) + milliseconds;
    // Call a copy so an observer may add or remove observers.
    std::vector<std::pair<int, Observer>> observers;
    {
        std::lock_guard guard(m_mutex);
        observers = m_observers;
    }
    for (auto& [id, observer] : observers)
        observer(now);
}

int AManualClock::addObserver(Observer observer)
{
    std::lock_guard guard(m_mutex);
    const int id = m_nextId++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void AManualClock::removeObserver(int id)
{
    std::lock_guard guard(m_mutex);
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

// The exchange installs the new clock and fetches the old one in one step. Nested scopes must end
// in reverse order for each to restore the right clock.
AClockScope::AClockScope(AClock& clock) : m_previous(g_current.exchange(&clock)) {}

AClockScope::~AClockScope()
{
    g_current.store(m_previous);
}
