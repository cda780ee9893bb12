#pragma once

// The whole road of a shop, from a design to a cut and a print, run by one command: the
// production host as a service (a child process), its setups, the test plotter on a pty, the
// jobs sent over the link and dropped into the hot folders, and the pictures of what came out.

#include <string>

// Runs the road in the host folder `out`; returns the program's exit status (0 when every job
// was done and the three pictures were written, 1 otherwise).
int vxRunRoad(const std::string& out);

// Handles the command line when it asks for --road: sets `status` and returns true; false when
// the command line is not this command's.
bool vxRoadCommandLine(int argc, char** argv, int& status);
