#pragma once

#include "quellix/devices/APort.h"

// A new port of a shipped kind (null for an index the library does not make).
APort* vxCreateStdPort(unsigned index, const char* name);
