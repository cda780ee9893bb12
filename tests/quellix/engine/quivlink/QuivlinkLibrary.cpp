// A stand-in for the hot-folder sharing library: it counts its calls, and its start answers what
// the environment variable VX_TEST_QUIVLINK_INIT says (1 when unset). A share takes as many
// milliseconds as VX_TEST_QUIVLINK_SHARE_MS says (0 when unset) before it is counted.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" {

std::atomic<int> vxTestQuivlinkInitCalls{0};
std::atomic<int> vxTestQuivlinkCloseCalls{0};
std::atomic<int> vxTestQuivlinkSharesDone{0};

__attribute__((visibility("default"))) int InitAQuivlink()
{
    ++vxTestQuivlinkInitCalls;
    const char* answer = std::getenv("VX_TEST_QUIVLINK_INIT");
    return answer ? std::atoi(answer) : 1;
}

__attribute__((visibility("default"))) void CloseAQuivlink()
{
    ++vxTestQuivlinkCloseCalls;
}

__attribute__((visibility("default"))) int AQuivlink(const char*, const char*, int on)
{
    if (on) {
        if (const char* ms = std::getenv("VX_TEST_QUIVLINK_SHARE_MS"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
        ++vxTestQuivlinkSharesDone;
    }
    return 1;
}
}
