// One thread posts 1,000,000 messages to another, which takes them one by one: through the
// kernel's thread queue (PostThreadMessage / GetMessage), and through a bare std::mutex +
// std::condition_variable + std::deque queue carrying the same MSG records. The "ratio" benchmark runs both
// in turn and reports ours/bare; the goal is at most 1.5.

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

// Seconds to pass kMessages through the thread queue; the sum of the wParams is checked.
double throughThreadQueue()
{
    HANDLE ready = CreateEvent(nullptr, 1, 0, nullptr);
    long long sum = 0;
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
            return DWORD{0};
        },
        THREAD_PRIORITY_NORMAL, 0, &id);
    WaitForSingleObject(ready, INFINITE);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kMessages; ++i)
        PostThreadMessage(id, WM_APP, static_cast<WPARAM>(i), 0);
    WaitForSingleObject(receiver, INFINITE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CloseHandle(receiver);
    CloseHandle(ready);
    JoinAllThreads();
    if (sum != static_cast<long long>(kMessages) * (kMessages - 1) / 2)
        std::fprintf(stderr, "queue_bench: thread queue lost messages\n");
    return seconds;
}

double throughBareQueue()
{
    BareQueue queue;
    long long sum = 0;
    std::thread receiver([&] {
        for (int i = 0; i < kMessages; ++i)
            sum += static_cast<long long>(queue.take().wParam);
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kMessages; ++i)
        queue.post(MSG{nullptr, WM_APP, static_cast<WPARAM>(i), 0, 0, POINT{0, 0}});
    receiver.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sum != static_cast<long long>(kMessages) * (kMessages - 1) / 2)
        std::fprintf(stderr, "queue_bench: bare queue lost messages\n");
    return seconds;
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

// Both in turn, so that both see the same state of the machine; reports ours/bare.
void BM_QueueRatio(benchmark::State& state)
{
    double ours = 0;
    double bare = 0;
    for (auto _ : state) {
        const double a = throughThreadQueue();
        const double b = throughBareQueue();
        ours += a;
        bare += b;
        state.SetIterationTime(a + b);
    }
    const double ratio = bare > 0 ? ours / bare : 0;
    state.counters["ratio"] = ratio;
    std::printf("thread queue / bare queue, 1,000,000 messages: ratio %.2f (goal <= 1.5)\n", ratio);
}

} // namespace

BENCHMARK(BM_ThreadQueue)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_BareQueue)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_QueueRatio)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

BENCHMARK_MAIN();
