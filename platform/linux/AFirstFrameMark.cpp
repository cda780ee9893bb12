/*
 * Prints the time of the first call that gets past an atomic flag, and may then end the process.
 */
#include "linux/AFirstFrameMark.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

void vxMarkFirstFrame()
{
    static std::atomic<bool> marked{false};
    // The exchange lets exactly one caller through, even when several threads arrive together.
    if (marked.exchange(true))
        return;
    const char* mode = std::getenv("VX_FIRST_FRAME");
    if (!mode || !*mode)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    std::printf("first frame %lld\n", ns);
    std::fflush(stdout);
    // _exit flushes no stdio buffers, hence the fflush before it.
    if (std::strcmp(mode, "exit") == 0)
        ::_exit(0);
}
