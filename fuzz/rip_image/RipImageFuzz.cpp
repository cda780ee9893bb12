// Turns arbitrary bytes, taken as a TIFF, JPEG or BMP job file, into the RIP's image program. The
// writer either fails with a message or writes a PostScript program; it never reads outside the
// file or allocates beyond its image limits.
#include "rip/ARipImageProgram.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    char folder[] = "/tmp/vxripimage-XXXXXX";
    if (!::mkdtemp(folder))
        return 0;
    const std::string image = std::string(folder) + "/job";
    const std::string program = std::string(folder) + "/image.ps";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const ARipInputKind kind = vxRipInputKind(image);
    for (ARipInputKind asked : {ARipInputKind::Jpeg, ARipInputKind::Tiff, ARipInputKind::Bmp}) {
        std::string error;
        if (vxWriteRipImageProgram(asked, image, program, error)) {
            std::ifstream in(program, std::ios::binary);
            char head[4] = {};
            in.read(head, 4);
            check(std::string(head, 4) == "%!PS");
            ::unlink(program.c_str());
        } else {
            check(!error.empty());
        }
    }
    check(kind == ARipInputKind::AsIs || size >= 3);
    ::unlink(image.c_str());
    ::rmdir(folder);
    return 0;
}
