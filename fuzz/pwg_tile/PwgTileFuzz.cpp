// Prints arbitrary bytes as a tile file through the printer driver's tile reader and PWG writer.
// A print either fails with a message or ends after a bounded number of steps, each producing
// PWG raster that starts with the sync word.
#include "../../plugins/printers/PwgPrint.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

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
    char path[] = "/tmp/vx_fuzz_tile_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written) {
        APwgPrint print;
        if (!print.open(path, static_cast<int32_t>(size % 5)) || !print.begin()) {
            check(!print.error().empty());
        } else {
            check(print.output().compare(0, 4, "RaS2") == 0);
            // The raster is bounded by the file, so the steps are too.
            for (std::size_t steps = 0; !print.done(); ++steps) {
                check(steps <= size + 1);
                if (!print.step()) {
                    check(!print.error().empty());
                    break;
                }
            }
        }
    }
    ::unlink(path);
    return 0;
}
