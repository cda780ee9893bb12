#pragma once

#include "quellix/devices/APort.h"

// The CUPS queue kind: "CUPS:<queue>" for every queue of the print server libcups names for this
// process, and every name the port map binds to "cups:<queue>".
inline constexpr unsigned kCupsPortIndex = 7;

// Whether a port name or a map target names a queue ("CUPS:<queue>", "cups:<queue>").
bool vxIsCupsPortName(const std::string& name);
APort* vxCreateCupsPort(unsigned index, const char* name);
