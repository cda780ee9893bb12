#pragma once

#include <string>

// Runs the production core as a service until SIGTERM or SIGINT: hot folders watched, one log line
// per job event on standard output, the core ended through QuellixExit. `home` (a host folder,
// may be empty) holds the settings file and the folders instead of the program's parent. Returns
// the program's exit status: 0 after a clean stop, 1 when the core did not start. A job on a
// "FILE:" port that asks for its file's name is given one in the home's "Output" folder. With
// `previews` (a host folder, may be empty) the first page of each print job's preview is written
// there as "<job file name>.png" once the RIP made it.
// The service flags a long-running host (the queue window and the service alike) starts the core
// with; the link's server (0x100) only when the communication library is built in.
int vxProductionServices();

int vxRunProductionService(const std::string& home, const std::string& previews = std::string());

// Puts the settings file and the folders the preferences name into the host folder `home` (made
// when missing); false, with a message on standard error, when it cannot be made.
bool vxUseHome(const std::string& home);
