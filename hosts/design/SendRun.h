// `vx_host_design --send HOST:PORT`: the document (a file, else the sample drawing the --batch page
// starts from, its seven figures without what the --batch run adds later)
// sent to a production host without a window, for scripts and tests. Its pages go to a printer
// setup and the paths of its first page to a cutter setup (the ones named, else the first of each
// kind the host lists; a kind the host has none of is left out). One line per job status report
// ("send: <job file> <setup> status 0x<word> <words>"; a status the host repeats is printed once);
// it waits until every job is done or failed, or the time-out has passed.
#pragma once

#include <string>

struct ASendRunOptions {
    std::string address;    // HOST:PORT
    std::string printSetup; // empty: the first printer setup listed
    std::string cutSetup;   // empty: the first cutter setup listed
    std::string file;       // empty: the sample drawing
    int timeoutSeconds = 120;
};

// 0 when every job sent reached done, 1 otherwise (no host, no setup, a refusal, a failed job or
// the time-out).
int vxRunSend(const ASendRunOptions& options);
