// What the window tree tells the input contexts when a window goes away.
#pragma once

#include "ui/window/WindowDefs.h"

void inputContextWindowDestroyed(HWND window);
