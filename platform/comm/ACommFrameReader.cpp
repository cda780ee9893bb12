/*
 * Reassembles frames with two alternating states: collect 12 header bytes, then the body, then
 * call the handler and start over. Progress is kept in the members, so a call may end at any byte
 * and the next one continues there. Once broken, the reader refuses further input.
 */
#include "comm/ACommFrameReader.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr size_t kInitialReserve = 64 * 1024;
}

bool ACommFrameReader::Feed(const uint8_t* p, size_t n, const FrameHandler& onFrame)
{
    if (m_broken)
        return false;
    while (n > 0) {
        if (!m_inBody) {
            const size_t take = std::min(n, kCommFrameHeader - m_headerGot);
            std::memcpy(m_header + m_headerGot, p, take);
            m_headerGot += take;
            p += take;
            n -= take;
            if (m_headerGot < kCommFrameHeader)
                return true;
            m_headerGot = 0;
            if (!vxCommDecodeHeader(m_header, m_current, &m_error)) {
                m_broken = true;
                return false;
            }
            m_inBody = true;
            m_body.clear();
            // A header announcing 4 MiB reserves just 64 KiB here.
            m_body.reserve(std::min<size_t>(m_current.length, kInitialReserve));
        }
        const size_t take = std::min<size_t>(n, m_current.length - m_body.size());
        // Room grows by doubling, never past the frame's length: what is held for an unfinished
        // frame stays within what its header announced.
        if (m_body.capacity() < m_body.size() + take)
            m_body.reserve(
                std::min<size_t>(m_current.length, std::max(2 * m_body.capacity(), m_body.size() + take)));
        m_body.insert(m_body.end(), p, p + take);
        p += take;
        n -= take;
        // An empty body completes in the same pass as its header, even with no input left.
        if (m_body.size() == m_current.length) {
            m_inBody = false;
            std::vector<uint8_t> body = std::move(m_body);
            // A fresh vector makes HeldBytes zero while the handler owns the body.
            m_body = {};
            if (!onFrame(m_current.id, std::move(body), m_current.swap)) {
                m_error = "frame refused";
                m_broken = true;
                return false;
            }
        }
    }
    return true;
}
