#pragma once

// Marks the moment a program's first window picture reached the display, for timing a start from
// outside. Only with the environment variable VX_FIRST_FRAME set: at the first call the process
// prints "first frame <ns>" on its standard output, <ns> being CLOCK_MONOTONIC in nanoseconds
// (the clock every process of the machine shares), and with VX_FIRST_FRAME=exit it then ends at
// once with status 0 (nothing after the first frame is of interest to such a timing). Without the
// variable it does nothing.
void vxMarkFirstFrame();
