/*
 * Keeps a stream's bytes in one vector, with a single position that reads, writes and seeks share.
 * The position may lie past the end: a read there gives nothing, while a write extends the vector
 * if growth is allowed. Attaching, detaching and closing all put the position back to 0.
 */
#include "vxutil/AMemFile.h"

#include "vxutil/AException.h"

#include <algorithm>
#include <cstring>

AMemFile::AMemFile(unsigned growBytes) : m_grow(growBytes) {}

AMemFile::AMemFile(const void* data, size_t size, unsigned growBytes) : m_grow(growBytes)
{
    Attach(data, size, growBytes);
}

void AMemFile::Attach(std::vector<uint8_t> bytes, unsigned growBytes)
{
    m_data = std::move(bytes);
    m_pos = 0;
    m_grow = growBytes;
}

void AMemFile::Attach(const void* data, size_t size, unsigned growBytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // Null data gives an empty stream, whatever size says.
    Attach(std::vector<uint8_t>(p, p + (p ? size : 0)), growBytes);
}

std::vector<uint8_t> AMemFile::Detach()
{
    std::vector<uint8_t> out;
    out.swap(m_data);
    m_pos = 0;
    return out;
}

bool AMemFile::Open(const char*, unsigned, AFileException* error)
{
    // A memory file has no name to open.
    if (error)
        *error = AFileException(AFileException::generic);
    return false;
}

size_t AMemFile::Read(void* buffer, size_t count)
{
    if (m_pos >= m_data.size())
        return 0;
    size_t n = std::min<uint64_t>(count, m_data.size() - m_pos);
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return n;
}

void AMemFile::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return;
    uint64_t end = m_pos + count;
    if (end > m_data.size()) {
        // Thrown before anything is copied, so a refused write leaves content and position
        // unchanged.
        if (m_grow == 0) // a fixed buffer cannot grow
            throw AFileException(AFileException::diskFull);
        if (m_pos == m_data.size()) {
            // Appending (the common case): copied once, without zeroing the new room first.
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            m_data.insert(m_data.end(), bytes, bytes + count);
            m_pos = end;
            return;
        }
        // The write overlaps the end or starts beyond it. A gap is filled with zeros: with 10
        // bytes and position 14, writing 2 bytes resizes to 16 and zeroes bytes 10 to 13.
        m_data.resize(end);
    }
    std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos = end;
}

uint64_t AMemFile::Seek(int64_t offset, SeekPosition from)
{
    int64_t base = from == begin ? 0 : (from == current ? int64_t(m_pos) : int64_t(m_data.size()));
    int64_t target = base + offset;
    // Checked before m_pos changes, so a failed seek keeps the old position.
    if (target < 0)
        throw AFileException(AFileException::badSeek);
    m_pos = static_cast<uint64_t>(target);
    return m_pos;
}

void AMemFile::SetLength(uint64_t length)
{
    m_data.resize(length);
    if (m_pos > length)
        m_pos = length;
}

void AMemFile::Close()
{
    m_data.clear();
    m_data.shrink_to_fit();
    m_pos = 0;
}
