#pragma once

// Installs, once per process, an Xlib error handler that lets the display survive the one error
// another thread can cause: a wake message sent to a window that the display thread destroyed
// meanwhile. Every other error goes to the handler that was there before.
void InstallStaleWindowErrorFilter();
