#include "quellix/engine/JobTypeQuery.h"

#include "win/WinLibrary.h"
#include "win/WinPath.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr int kPathBufferSize = 256;
constexpr int kInfoRecordSize = 1124;

using FileInfoProc = int (*)(const char* path, void* info);

} // namespace

int PMCheckJobType(const char* path)
{
    if (!path)
        return -1;
    // The path, at most 255 characters, in a buffer of 256 (a longer one is refused rather than cut
    // to a different file's name).
    if (std::strlen(path) >= kPathBufferSize)
        return -1;
    char buffer[kPathBufferSize] = {};
    std::strcpy(buffer, path);
    // The library stays loaded once loaded (the lookup is the same for every call).
    static HMODULE library = LoadLibrary("LTFIL80N.DLL");
    if (!library)
        return -1;
    auto entry = reinterpret_cast<FileInfoProc>(
        GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(100))));
    if (!entry)
        return -1;
    alignas(4) unsigned char info[kInfoRecordSize] = {};
    const std::string host = vxHostPath(buffer);
    if (entry(host.c_str(), info) < 0)
        return -1;
    std::int32_t code = 0;
    std::memcpy(&code, info, sizeof code);
    return code;
}
