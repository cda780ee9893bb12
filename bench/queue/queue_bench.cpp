// One thread posts 1,000,000 messages to another, which takes them one by one: through the
// kernel's thread queue (PostThreadMessage / GetMessage), and through a bare std::mutex +
// std::condition_variable + std::deque queue carrying the same MSG records. The "ratio" benchmark
// alternates both and reports the median of ours/bare; the goal is at most 1.5.

#include "support/BenchRatios.h"
#include "win/WinHandle.h"
#include "win/WinMessage.h"
#include "win/WinSync.h"
#include "win/WinThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace
{

constexpr int kMessages = 1000000;

// The bare queue carries the same messages.
using Item = MSG;

// The bare queue: what a hand-written hand-off between two threads costs.
class BareQueue
{
  public:
    void post(Item item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(item);
        }
        m_ready.notify_one();
    }
    Item take()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_items.empty(); });
        Item item = m_items.front();
        m_items.pop_front();
        return item;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Item> m_items;
};

using Clock = std::chrono::steady_clock;

// Both sides do the same: the receiver is started and has said it is ready before the clock starts;
// the clock runs from the first post until the receiver has taken the last message (the receiver
// notes that time itself, so that neither the end of its thread nor the join is counted); the
// sum of the wParams is checked.

// Seconds to pass kMessages through the thread queue.
double throughThreadQueue()
{
    HANDLE ready = CreateEvent(nullptr, 1, 0, nullptr);
    long long sum = 0;
    Clock::time_point end;
    DWORD id = 0;
    HANDLE receiver = StartThread(
        "receiver",
        [&] {
            MSG message{};
            PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
            SetEvent(ready);
            for (int i = 0; i < kMessages; ++i) {
                GetMessage(&message, nullptr, 0, 0);
                sum += static_cast<long long>(message.wParam);
            }
            end = Clock::now();
            return DWORD{0};
        },
        THREAD_PRIORITY_NORMAL, 0, &id);
    WaitForSingleObject(ready, INFINITE);
    const auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i)
        PostThreadMessage(id, WM_APP, static_cast<WPARAM>(i), 0);
    WaitForSingleObject(receiver, INFINITE);
    CloseHandle(receiver);
    CloseHandle(ready);
    JoinAllThreads();
    if (sum != static_cast<long long>(kMessages) * (kMessages - 1) / 2)
        std::fprintf(stderr, "queue_bench: thread queue lost messages\n");
    return std::chrono::duration<double>(end - start).count();
}

double throughBareQueue()
{
    BareQueue queue;
    std::mutex readyMutex;
    std::condition_variable readyWake;
    bool isReady = false;
    long long sum = 0;
    Clock::time_point end;
    std::thread receiver([&] {
        {
            std::lock_guard lock(readyMutex);
            isReady = true;
        }
        readyWake.notify_one();
        for (int i = 0; i < kMessages; ++i)
            sum += static_cast<long long>(queue.take().wParam);
        end = Clock::now();
    });
    {
        std::unique_lock lock(readyMutex);
        readyWake.wait(lock, [&] { return isReady; });
    }
    const auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i)
        queue.post(MSG{nullptr, WM_APP, static_cast<WPARAM>(i), 0, 0, POINT{0, 0}});
    receiver.join();
    if (sum != static_cast<long long>(kMessages) * (kMessages - 1) / 2)
        std::fprintf(stderr, "queue_bench: bare queue lost messages\n");
    return std::chrono::duration<double>(end - start).count();
}

void BM_ThreadQueue(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(throughThreadQueue());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
}

void BM_BareQueue(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(throughBareQueue());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
}

// Both alternated in one loop (which goes first alternates too), after one untimed run of each, so
// that both see the same state of the machine; the ratio ours/bare is the median of the pairs. One
// run of either can take from 60 to 400 ms on a busy machine (whether the two threads run side by
// side, how often the receiver catches up and sleeps), so it takes many pairs to settle.
void BM_QueueRatio(benchmark::State& state)
{
    throughThreadQueue();
    throughBareQueue();
    vxbench::PairedRuns runs;
    for (auto _ : state) {
        runs.Pair(throughThreadQueue, throughBareQueue);
        state.SetIterationTime(runs.Last());
    }
    runs.Report(state, "thread queue / bare queue, 1,000,000 messages", 1.5, vxbench::Goal::atMost);
}

} // namespace

BENCHMARK(BM_ThreadQueue)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_BareQueue)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_QueueRatio)->Unit(benchmark::kMillisecond)->Iterations(21)->UseManualTime();

int main(int argc, char** argv)
{
    // BM_QueueRatio records its ratio itself.
    return vxbench::runAndReport(argc, argv, {});
}
