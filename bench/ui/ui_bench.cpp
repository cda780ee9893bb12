// Posts 1,000,000 messages to a window whose message map has 20 entries and dispatches them
// through the thread's queue (PeekMessage, DispatchMessage, the map), against a std::deque of the
// same records popped into a virtual call. Both work in batches of 1000 posts.

#include "support/BenchRatios.h"
#include "ui/window/CWnd.h"

#include <deque>

namespace
{

constexpr int kMessages = 1000000;
constexpr int kBatch = 1000;

long g_handled = 0;

class ABenchWnd : public CWnd
{
  public:
    LRESULT on(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(g_handled += static_cast<long>(wParam)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ABenchWnd, CWnd)
ON_MESSAGE(WM_USER + 0, on)
ON_MESSAGE(WM_USER + 1, on)
ON_MESSAGE(WM_USER + 2, on)
ON_MESSAGE(WM_USER + 3, on)
ON_MESSAGE(WM_USER + 4, on)
ON_MESSAGE(WM_USER + 5, on)
ON_MESSAGE(WM_USER + 6, on)
ON_MESSAGE(WM_USER + 7, on)
ON_MESSAGE(WM_USER + 8, on)
ON_MESSAGE(WM_USER + 9, on)
ON_MESSAGE(WM_USER + 10, on)
ON_MESSAGE(WM_USER + 11, on)
ON_MESSAGE(WM_USER + 12, on)
ON_MESSAGE(WM_USER + 13, on)
ON_MESSAGE(WM_USER + 14, on)
ON_MESSAGE(WM_USER + 15, on)
ON_MESSAGE(WM_USER + 16, on)
ON_MESSAGE(WM_USER + 17, on)
ON_MESSAGE(WM_USER + 18, on)
ON_MESSAGE(WM_USER + 19, on)
END_MESSAGE_MAP()

void BM_WindowMessages(benchmark::State& state)
{
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "BenchWindow";
    RegisterClass(&c);
    ABenchWnd wnd;
    wnd.CreateEx(0, "BenchWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    HWND window = wnd.m_hWnd;
    for (auto _ : state) {
        g_handled = 0;
        for (int done = 0; done < kMessages; done += kBatch) {
            for (int i = 0; i < kBatch; ++i)
                PostMessage(window, WM_USER + static_cast<UINT>(i % 20), 1, 0);
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
        if (g_handled != kMessages)
            state.SkipWithError("messages lost");
    }
}
BENCHMARK(BM_WindowMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Record {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class AHandler
{
  public:
    virtual ~AHandler() = default;
    virtual LRESULT handle(const Record& record) = 0;
};

class ACounter : public AHandler
{
  public:
    LRESULT handle(const Record& record) override
    {
        return static_cast<LRESULT>(g_handled += static_cast<long>(record.wParam));
    }
};

void BM_DequeVirtual(benchmark::State& state)
{
    ACounter counter;
    AHandler* handler = &counter;
    benchmark::DoNotOptimize(handler);
    std::deque<Record> queue;
    for (auto _ : state) {
        g_handled = 0;
        for (int done = 0; done < kMessages; done += kBatch) {
            for (int i = 0; i < kBatch; ++i)
                queue.push_back(Record{nullptr, WM_USER + static_cast<UINT>(i % 20), 1, 0});
            while (!queue.empty()) {
                handler->handle(queue.front());
                queue.pop_front();
            }
        }
        if (g_handled != kMessages)
            state.SkipWithError("messages lost");
    }
}
BENCHMARK(BM_DequeVirtual)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv,
                                 {{"window messages / deque and virtual call", "BM_WindowMessages",
                                   "BM_DequeVirtual", 10.0, vxbench::Goal::atMost}});
}
