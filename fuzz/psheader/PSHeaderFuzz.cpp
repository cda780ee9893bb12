// Scans arbitrary bytes as a job file's PostScript header. The scan stays inside the file, keeps
// the PostScript part inside it, lists only non-empty driver parameters of bounded length and ends
// in bounded time.
#include "quellix/engine/PSHeader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    if (size == 0)
        return 0;
    auto* info = static_cast<PSHeaderInfo*>(std::calloc(1, sizeof(PSHeaderInfo)));
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file || !info) {
        std::free(info);
        if (file)
            std::fclose(file);
        return 0;
    }
    PSHeaderScanStream(info, file);
    std::fclose(file);
    check(info->psOffset >= 0 && info->psLength >= 0);
    check(int64_t(info->psOffset) + info->psLength <= int64_t(size));
    for (PSDriverParam* p = info->driverParams; p; p = p->next) {
        size_t n = std::strlen(p->text);
        check(n > 0 && n < size_t(kPSHeaderLineSize));
    }
    PSHeaderFree(info);
    return 0;
}
