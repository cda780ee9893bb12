// A stand-in for the hot-folder sharing library: it counts its calls, and its start answers what
// the environment variable VX_TEST_QUIVLINK_INIT says (1 when unset).
#include <atomic>
#include <cstdlib>

extern "C" {

std::atomic<int> vxTestQuivlinkInitCalls{0};
std::atomic<int> vxTestQuivlinkCloseCalls{0};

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
}
