/*
 * Keeps one process-wide current clock and blocks threads against it, in real time or in time that
 * a caller moves by hand. sleep() turns a duration into a deadline and repeats the virtual
 * waitUntil() until milliseconds() reaches it. Sleepers and advance() meet under the single
 * waitLock(), which also guards the manual clock's list of blocked threads. A change of clock
 * stores the pointer first and then calls the listener, so a listener that asks for current() gets
 * the new clock.
 */
#include "linux/AClock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{

std::atomic<void (*)(AClock*)> g_listener{nullptr};

void install(AClock* clock)
{
    if (auto listener = g_listener.load())
        listener(clock);
}

} // namespace

void AClock::sleep(std::uint32_t milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    thread_local std::condition_variable wake;
    std::unique_lock lock(waitLock());
    const std::uint64_t deadline = this->milliseconds() + milliseconds;
    // waitUntil() may return before the deadline. On a manual clock at 0, sleep(10) sets deadline
    // 10; advance(4) wakes the thread, which finds 4 < 10 and blocks again until advance(6).
    while (this->milliseconds() < deadline)
        waitUntil(lock, wake, deadline);
}

std::mutex& AClock::waitLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<AClock*> AClock::s_installed{nullptr};

AClock& AClock::current()
{
    AClock* clock = AClock::s_installed.load();
    return clock ? *clock : ASystemClock::instance();
}

void AClock::setCurrent(AClock* clock)
{
    AClock::s_installed.store(clock);
    install(clock);
}

AClock::ChangeListener AClock::setChangeListener(ChangeListener listener)
{
    const ChangeListener previous = g_listener.exchange(listener);
    // A clock installed earlier is reported at once, so the new listener needs no separate first
    // query.
    if (listener)
        listener(AClock::s_installed.load());
    return previous;
}

std::uint64_t ASystemClock::milliseconds() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t ASystemClock::coarseMilliseconds() const
{
    // The same clock as steady_clock, read from the last timer tick.
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
        return milliseconds();
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

std::int64_t ASystemClock::wallMilliseconds() const
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void ASystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                             std::uint64_t deadline)
{
    const std::uint64_t now = milliseconds();
    if (now >= deadline)
        return;
    wake.wait_for(lock, std::chrono::milliseconds(deadline - now));
}

ASystemClock& ASystemClock::instance()
{
    static ASystemClock clock;
    return clock;
}

std::int64_t AManualClock::wallMilliseconds() const
{
    // Only the time elapsed since the start counts: a clock started at 500 and now at 750 gives
    // m_wallStart + 250.
    return m_wallStart + static_cast<std::int64_t>(m_now.load() - m_start);
}

void AManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                             std::uint64_t deadline)
{
    // Blocking on a deadline already reached would last until some later advance().
    if (m_now.load() >= deadline)
        return;
    m_sleepers.push_back(&wake);
    m_sleepersChanged.notify_all();
    // advance() changes the time and notifies under the wait lock, so no wake-up is lost.
    wake.wait(lock);
    // wait() returns with the lock held again, so the list can be changed here. Removing the entry
    // before returning keeps advance() from notifying a variable that is no longer waited on.
    m_sleepers.erase(std::find(m_sleepers.begin(), m_sleepers.end(), &wake));
    m_sleepersChanged.notify_all();
}

void AManualClock::advance(std::uint64_t milliseconds)
{
    std::uint64_t now = 0;
    {
        std::lock_guard lock(waitLock());
        // fetch_add() returns the old time, so the step is added again to get the new one.
        now = m_now.fetch_add(milliseconds) + milliseconds;
        for (std::condition_variable* sleeper : m_sleepers)
            sleeper->notify_all();
    }
    // Call a copy so an observer may add or remove observers.
    std::vector<std::pair<int, Observer>> observers;
    {
        std::lock_guard guard(m_mutex);
        observers = m_observers;
    }
    for (auto& [id, observer] : observers)
        observer(now);
}

std::size_t AManualClock::sleepers() const
{
    std::lock_guard lock(waitLock());
    return m_sleepers.size();
}

void AManualClock::waitForSleepers(std::size_t count)
{
    std::unique_lock lock(waitLock());
    // The wait releases waitLock(), which lets threads register in waitUntil() meanwhile.
    m_sleepersChanged.wait(lock, [&] { return m_sleepers.size() >= count; });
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

// Scopes must end in reverse order of creation, because each restores the pointer it replaced.
AClockScope::AClockScope(AClock& clock) : m_previous(AClock::s_installed.exchange(&clock))
{
    install(&clock);
}

AClockScope::~AClockScope()
{
    AClock::s_installed.store(m_previous);
    install(m_previous);
}
