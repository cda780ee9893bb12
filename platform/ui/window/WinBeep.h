// The warning sound of refused input. Every beep is counted (tests read the count); a display
// that can sound one is asked to.
#pragma once

#include "ui/window/WindowDefs.h"

BOOL MessageBeep(UINT type);
// How many beeps the process has sounded.
unsigned vxMessageBeepCount();
