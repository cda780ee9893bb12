// Reads a preview file's directory from arbitrary bytes (the whole input is the file). A read
// either fails with a message or yields at least one page, each bitmap at least 54 bytes long
// and inside the file before the directory.
#include "quellix/engine/APreviewFile.h"

#include <cstdint>
#include <string>
#include <vector>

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
    std::vector<APreviewEntry> entries;
    std::string error;
    if (!vxReadPreviewDirectory(data, size, size, entries, error)) {
        check(!error.empty());
        return 0;
    }
    check(!entries.empty());
    const uint64_t end = size - entries.size() * kPreviewEntrySize - 4;
    for (const APreviewEntry& e : entries)
        check(e.offset >= 0 && e.size >= kMinPreviewBitmap &&
              static_cast<uint64_t>(e.offset) + static_cast<uint64_t>(e.size) <= end);
    return 0;
}
