// Reads a RIP parameter file from arbitrary bytes. A read either fails with a message or yields
// a job inside the reader's bounds: a known mode, positive resolutions and sizes, a bounded
// colorant list and a raster of bounded size.
#include "rip/ARipJob.h"

#include <cstdint>
#include <string>

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ARipJob job;
    std::string error;
    if (!vxReadRipJob(reinterpret_cast<const char*>(data), size, job, error)) {
        check(!error.empty());
        return 0;
    }
    check(job.mode >= 0 && job.mode <= 2);
    check(job.xRes >= 1 && job.yRes >= 1 && job.xRes <= 10000 && job.yRes <= 10000);
    check(job.xSize > 0 && job.ySize > 0 && job.scale > 0);
    check(job.colorants.size() <= kMaxRipColorants);
    check(job.xSize * job.scale * job.xRes <= 200000.0 || job.mode == 0);
    check(!job.inFile.empty() && !job.outFile.empty());
    return 0;
}
