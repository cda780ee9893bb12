// Splits a received byte stream into frames (see ACommFrame.h). Bytes may come in pieces of any
// size; each complete frame is handed on with its identifier, body and swap flag. A malformed or
// oversize header stops the stream: nothing is allocated for an oversize body, and the body of a
// frame grows only with the bytes that actually arrive.
#pragma once

#include "comm/ACommFrame.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ACommFrameReader
{
  public:
    // Returns false to stop reading (the stream is then treated as broken).
    using FrameHandler = std::function<bool(uint32_t id, std::vector<uint8_t>&& body, bool swap)>;

    // False when the stream is broken: a bad header (see `Error`) or a handler that refused.
    bool Feed(const uint8_t* data, size_t n, const FrameHandler& onFrame);
    // Why the stream broke.
    const std::string& Error() const { return m_error; }
    // True while part of a frame has been received.
    bool InFrame() const { return m_inBody || m_headerGot > 0; }
    // Memory held for the frame being received.
    size_t HeldBytes() const { return m_body.capacity(); }
    // Gives that memory back (the stream is not read again).
    void Release()
    {
        std::vector<uint8_t>().swap(m_body);
        m_broken = true;
    }

  private:
    uint8_t m_header[kCommFrameHeader] = {};
    size_t m_headerGot = 0;
    bool m_inBody = false;
    ACommFrameHeader m_current;
    std::vector<uint8_t> m_body;
    std::string m_error;
    bool m_broken = false;
};
