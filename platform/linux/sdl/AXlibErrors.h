#pragma once

// Installs an Xlib error handler that lets the display survive the errors of requests about
// windows the server no longer or not yet shows (AXlibErrors.cpp says which). Every other error
// goes to the handler that was there before. Called before SDL opens its connections: SDL's own
// handler then passes on to this one, and SDL puts this one back when it quits. Installing it
// again (a display opened again) changes nothing.
void InstallStaleWindowErrorFilter();
