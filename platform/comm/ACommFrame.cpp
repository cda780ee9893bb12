/*
 * Builds and parses the 12-byte frame header and derives the path of the local socket. Encoding
 * and decoding share one conversion, which swaps a 32-bit value when the frame's order mark
 * differs from the host's. Decoding checks magic, version and order mark before it reads the two
 * numbers, and the body length last.
 */
#include "comm/ACommFrame.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace
{
// A swap is its own inverse, so one function serves both directions: on an 'L' host, order 'B'
// turns 0x00000102 into 0x02010000 and back.
uint32_t toOrder(uint32_t v, char order)
{
    return order == vxCommHostOrder() ? v : __builtin_bswap32(v);
}
} // namespace

char vxCommHostOrder()
{
    return std::endian::native == std::endian::little ? 'L' : 'B';
}

void vxCommEncodeHeaderAs(uint8_t* out, uint32_t id, uint32_t length, char order)
{
    out[0] = 'Q';
    out[1] = 'X';
    out[2] = static_cast<uint8_t>(order);
    out[3] = 1;
    uint32_t i = toOrder(id, order);
    uint32_t n = toOrder(length, order);
    std::memcpy(out + 4, &i, 4);
    std::memcpy(out + 8, &n, 4);
}

void vxCommEncodeHeader(uint8_t* out, uint32_t id, uint32_t length)
{
    vxCommEncodeHeaderAs(out, id, length, vxCommHostOrder());
}

bool vxCommDecodeHeader(const uint8_t* in, ACommFrameHeader& header, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (in[0] != 'Q' || in[1] != 'X')
        return fail("bad frame magic");
    if (in[3] != 1)
        return fail("unknown frame version");
    const char order = static_cast<char>(in[2]);
    if (order != 'L' && order != 'B')
        return fail("bad byte order mark");
    uint32_t id, length;
    std::memcpy(&id, in + 4, 4);
    std::memcpy(&length, in + 8, 4);
    header.swap = order != vxCommHostOrder();
    header.id = toOrder(id, order);
    header.length = toOrder(length, order);
    // The header is already filled in when the length is refused; a body of exactly 4 MiB still
    // passes.
    if (header.length > kCommMaxBody)
        return fail("frame body too long");
    return true;
}

std::string vxCommSocketFolder()
{
    for (const char* name : {"VX_COMM_DIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return v;
    }
    return "/tmp";
}

std::string vxCommLocalPath(const std::string& service, const std::string& topic, int port)
{
    // Port 7000 gives ".7000"; zero, a negative port or one above 65535 leaves the number out.
    const std::string number = port > 0 && port <= 0xFFFF ? "." + std::to_string(port) : std::string();
    return vxCommSocketFolder() + "/" + service + "." + topic + number + ".comm";
}
