// The loopback exchange of the production host: a communication server on a free TCP port of this
// machine, one client that connects, asks one question and gets its answer, then both end.
#pragma once

#include <string>

// Runs the exchange and logs each step to `log` (one line per call). `setupCount` is what the
// server answers to the client's "SetupNumber" question. Returns true when the answer came back
// as sent and every thread was joined.
bool vxRunLoopbackExchange(int setupCount, void (*log)(const std::string& line));
