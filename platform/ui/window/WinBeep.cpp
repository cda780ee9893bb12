/*
 * Counts each beep in a process-wide atomic counter, then asks the current display to sound it.
 */
#include "ui/window/WinBeep.h"

#include "ui/window/ADisplay.h"

#include <atomic>

namespace
{
std::atomic<unsigned> g_beeps{0};
}

BOOL MessageBeep(UINT)
{
    g_beeps.fetch_add(1, std::memory_order_relaxed);
    ADisplay::current().beep();
    return TRUE;
}

unsigned vxMessageBeepCount()
{
    return g_beeps.load(std::memory_order_relaxed);
}
