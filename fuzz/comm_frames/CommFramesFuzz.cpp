// Arbitrary bytes on the server's receiving side: the frame reader, in pieces whose size the first
// byte picks, then what the server does with each frame: the first must be a signature, every
// later one is decoded by the class its identifier names, with the frame's swap flag.
#include "comm/ACMSignature.h"
#include "comm/ACommFrameReader.h"
#include "comm/ACommTypes.h"
#include "quellix/records/ACMMsgFactory.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = static_cast<size_t>(data[0] % 32) + 1;
    ++data;
    --size;
    ACommFrameReader reader;
    bool helloSeen = false;
    auto onFrame = [&](uint32_t id, std::vector<uint8_t>&& body, bool swap) {
        if (body.size() > kCommMaxBody)
            __builtin_trap();
        const char* b = reinterpret_cast<const char*>(body.data());
        uint32_t n = static_cast<uint32_t>(body.size());
        if (!helloSeen) {
            if (id != kCommHello)
                return false;
            helloSeen = true;
            ACMSignature sig;
            return n != ACMSignature::kSize || sig.Save(b, n, swap) == 1;
        }
        if (auto m = vxCreateMsg(id)) {
            if (m->Save(b, n, swap) && n > body.size())
                __builtin_trap();
        }
        return true;
    };
    for (size_t off = 0; off < size; off += piece)
        if (!reader.Feed(data + off, std::min(piece, size - off), onFrame))
            break;
    return 0;
}
