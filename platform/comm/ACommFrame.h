// Framing of the link. Every message travels as a 12-byte header and its body:
//   0  'Q' 'X'   magic
//   2  u8        the sender's byte order: 'L' little-endian, 'B' big-endian
//   3  u8        frame version (1)
//   4  u32       message identifier, in the sender's order
//   8  u32       body length, in the sender's order
// The receiver swaps identifier and length when the orders differ and hands the difference on as
// the swap flag of `AMsg::Save`. A body longer than `kCommMaxBody` is refused from the header
// alone, before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kCommFrameHeader = 12;
constexpr uint32_t kCommMaxBody = 4u << 20;

struct ACommFrameHeader {
    uint32_t id = 0;
    uint32_t length = 0;
    bool swap = false; // the sender's byte order differs from ours
};

// Writes a header in our own byte order.
void vxCommEncodeHeader(uint8_t* out, uint32_t id, uint32_t length);
// Writes a header in the given byte order ('L' or 'B'); used by peers that stand for another host.
void vxCommEncodeHeaderAs(uint8_t* out, uint32_t id, uint32_t length, char order);
// Reads a header; false with a reason for a bad magic, version, byte order or an oversize body.
bool vxCommDecodeHeader(const uint8_t* in, ACommFrameHeader& header, std::string* error);
// Our own byte order mark.
char vxCommHostOrder();

// Where the local sockets live: $VX_COMM_DIR, else $XDG_RUNTIME_DIR, else /tmp.
std::string vxCommSocketFolder();
// The local socket of a service and topic in that folder: "<service>.<topic>.<port>.comm" for a
// server that also listens on TCP port `port` (so servers on other ports do not meet), else
// "<service>.<topic>.comm".
std::string vxCommLocalPath(const std::string& service, const std::string& topic, int port = 0);
