// What the window tree tells the input state when a window goes away, hides or is disabled,
// the window below a top-level window at a point, and the caret drawn when a window is composed.
#pragma once

#include "ui/window/WindowDefs.h"

class CDC;

void windowDestroyed(HWND window);
void windowHidden(HWND window);
void windowDisabled(HWND window);
// The window inside `topLevel` that had the focus when it was last deactivated, while it can
// still take the focus; else null.
HWND focusToRestore(HWND topLevel);
// The deepest visible window under a screen point, as WindowFromPoint, in the top-level windows
// below `above` in the z-order (the window under a top-level window the pointer passes through).
HWND windowFromPointBelow(POINT screen, HWND above);
// Inverts the caret's pixels when `window` owns a visible caret; (x, y) is the client origin on dc.
void drawCaretOn(HWND window, CDC& dc, int x, int y);
