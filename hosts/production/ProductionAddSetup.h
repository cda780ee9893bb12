#pragma once

#include <string>

// What `vx_host_production --add-setup` takes from the command line.
struct AAddSetupRequest {
    std::string home;   // host folder of the settings and job folders (empty: the program's parent)
    std::string name;   // the setup's name
    std::string device; // "MAKER/MODEL" of a device definition
    std::string port;   // a port name ("FILE:", "COM1:", a mapped name, or a path for a user port)
    int rips = 0;       // jobs ripped at once (0: leave the setting as it is)
    bool autoStart = false;
};

// Starts the core without its server or folder watching, adds the setup through the flat
// interface (PMAddSetup), prints its id and hot folder and ends the core. Returns the program's
// exit status: 0 when the setup was added, 1 when it was not (with the reason on standard error).
int vxRunAddSetup(const AAddSetupRequest& request);

// Handles the command line when it asks for --add-setup: sets `status` to the exit status and
// returns true; false when the command line is not one of this command's.
bool vxAddSetupCommandLine(int argc, char** argv, int& status);
