// Words for the status words the production core reports: a job's status as its number and the
// names of its bits, and a setup's status as the names of its bits. The service's log and the
// operator's command line say them the same way.
#pragma once

#include <cstdint>
#include <string>

std::string vxJobStatusText(uint32_t status);
std::string vxSetupStatusText(int32_t status);
